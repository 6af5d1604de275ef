// bc::ClientInterface: the front end of one channel of a video server. It
// owns a thread of its own; when that thread starts it creates the channel
// worker bc::ClientCore there and wires the interface's command signals to
// the worker's slots (queued) and the worker's answers back. The interface
// does no engine work itself: commands mark the channel busy, reach the
// worker queued and are followed by an idle notice.
//
// It also owns the preview decoder with its two frame pools, the channel's
// four timecode converters, its project and a status client that asks the
// engine while no worker is connected.
//
// The channel thread is a cms::SuspendableThread member that runs the
// interface's ThreadInit and ThreadExit: the interface itself is a QObject
// through bc::ClientTiming, and a QObject cannot also be a QThread.
//
// Locks: mServerInfoLock (recursive) before mCoreLock (not recursive);
// neither is held across the wait for the worker's creation nor across the
// pause of the worker's release. The worker pointer is read without a lock
// through atomic shared-pointer operations.
#pragma once

#include "broadcast/lib/ClientInterfaceTimecodeConverter.h"
#include "broadcast/lib/ClientProject.h"
#include "broadcast/lib/RawBufferPool.h"
#include "cms/browser/core/SuspendableThread.h"
#include "qemcore/Message.h"
#include "qemcore/ServerInfo.h"

#include <QDomElement>
#include <QMutex>
#include <QString>
#include <QWaitCondition>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class OmekClient;

namespace bc {

class ClientCore;
class DecoderThread;

class ClientInterface : public ClientTiming {
    Q_OBJECT

public:
    using Ptr = std::shared_ptr<ClientInterface>;
    // Reasons of the last refused or failed Connect.
    enum ConnectResult : int {
        ConnectOk = 0,
        ConnectInit = 1,
        ConnectLimit = 2,
        ConnectStartTimeout = 3,
        ConnectStatusUnknown = 4,
        ConnectInUse = 5,
        ConnectOther = 6,
    };
    static constexpr std::uint32_t StateBusy = 0x1;

    explicit ClientInterface(const QemCore::ServerInfo& info);
    ~ClientInterface() override;
    ClientInterface(const ClientInterface&) = delete;
    ClientInterface& operator=(const ClientInterface&) = delete;

    // How long StartCore waits for the worker (10000 ms; tests shorten it),
    // and the pause before the worker's last reference is dropped (500 ms).
    void SetStartTimeout(int ms) { mStartTimeout = ms; }
    void SetReleasePause(int ms) { mReleasePause = ms; }
    // Runs in the channel thread before the worker is made (tests stall it).
    void SetThreadInitHook(std::function<void()> hook) { mThreadInitHook = std::move(hook); }
    // Delay of a preview stream restart after an error (1000 ms).
    void SetStreamRetryDelay(int ms) { mStreamRetryDelay = ms; }

    std::shared_ptr<ClientCore> GetCore() const;
    int GetConnectResult() const { return mConnectResult; }
    std::uint32_t GetStateWord() const { return mStateWord.load(); }
    bool IsBusy() const { return (mStateWord.load() & StateBusy) != 0; }
    int GetStreamRetries() const { return mStreamRetries; }
    DecoderThread* GetDecoder() const { return mDecoder.get(); }
    QemCore::ServerInfo GetServerInfo() const;
    QemCore::ServerInfo RefreshServerInfo();
    ClientProject& Project() { return mProject; }

    // ---- Accessors of the worker's state (defaults without a worker)
    bool IsConnected() const;
    Mode_t GetMode() const;
    bool IsPlayOut() const;
    bool IsIngestMode() const;
    bool IsSlaveMode() const;
    bool IsFieldStepMode() const;
    double GetAspectRatio() const;
    RecordSettings GetRecordSettings() const;

    // ---- What the timecode converters ask (under the worker's lock)
    bool HasCore() const override;
    bool IsTranscodePlayOut() const override;
    int GetPositionField() const override;
    double GetCoreFrameRate(int flags) const override;
    bool GetCoreDropFrame(int flags) const override;
    ChannelSettings GetOutputSettings() const override;
    ChannelSettings GetInputSettings() const override;
    RecordSettings GetTranscodeSettings() const override;

    // The user logged on to this computer (UTF-8); empty, and logged, when
    // it cannot be read. Replaceable for tests.
    void SetUserNameSource(std::function<std::string()> source) { mUserNameSource = std::move(source); }

public slots:
    bool Connect(bool forceConnect, bool noPreview, bool ignoreInit, const QDomElement& project);
    bool Connect(bool forceConnect, bool noPreview, bool ignoreInit) { return Connect(forceConnect, noPreview, ignoreInit, QDomElement()); }
    bool Connect(bool forceConnect, bool noPreview) { return Connect(forceConnect, noPreview, false, QDomElement()); }
    bool Connect(bool forceConnect) { return Connect(forceConnect, false, false, QDomElement()); }
    bool Connect() { return Connect(false, false, false, QDomElement()); }
    void Disconnect();
    void SlotStreamingEstablished();
    void SlotStreamingError();

private slots:
    void OnCoreIdle();
    void OnCoreBusy();

signals:
    // To the users of the interface.
    void SigState();
    void SigConnected(QString address, bool engineReady, QDomElement project);
    void SigDisconnected(QString url);
    void SigModeChanged();
    void SigZombie(QDomElement project);
    void SigLostServerConnection(QString url);
    void SigAspectRatio(double aspect);
    void SigCoreSettingsChangedDone();
    void SigLostPreset();
    void SigClipChanged();
    void SigPlaylistChanged();
    void SigDropped(int count);
    void SigAncDropped(int count);
    void SigResetDrops();
    void SigPosition(int position);
    void SigTimecode(int timecode, int flags);
    void SigDiskCapacity(long long used, long long free);
    void SigVdcpInfo(QString info);
    void SigSyncLocked();
    void SigVtrStatus();
    void SigVtrTapeRemoved();
    void SigVtrTapeInserted();
    void SigVtrPosition(int position, int flags);
    void SigVtrCommandDone();
    void SigVtrStepDone();
    void SigMessage(QemCore::MessageDialogHelper message);
    void SigInternalMessageQueued(QemCore::MessageDialogHelper message);

    // To the worker.
    void SigCoreConnect(QString address, bool kickOut, bool headless, QDomElement project);
    void SigCoreDisconnect();
    void SigCoreNotifyIdle();

private:
    class ChannelThread : public cms::SuspendableThread {
    public:
        explicit ChannelThread(ClientInterface& owner) : mOwner(owner) {}
        ~ChannelThread() override;

    protected:
        void ThreadInit() override { mOwner.ThreadInit(); }
        void ThreadExit() override { mOwner.ThreadExit(); }

    private:
        ClientInterface& mOwner;
    };

    void ThreadInit();
    void ThreadExit();
    bool StartCore();
    void ReleaseCore();
    void SetBusy();
    bool CheckConnectAllowed(bool forceConnect);
    bool GetChannelState(int& state);
    void StartPreview();
    void StopPreview();
    void CreateStatusClient();
    void WireCore(ClientCore* core);
    std::string ReadUserName() const;

    QemCore::ServerInfo mServerInfo;
    mutable QMutex mServerInfoLock{QMutex::Recursive};
    QMutex mCoreLock;
    QWaitCondition mCoreCreated;
    std::shared_ptr<ClientCore> mClientCore;  // atomic shared-pointer access only
    std::atomic<bool> mCoreStarted{false};
    // Whether the thread run that is starting makes its worker with a decoder.
    std::atomic<bool> mNoPreview{false};
    // StartCore stopped waiting: the run's ThreadInit makes no worker.
    std::atomic<bool> mStartGaveUp{false};
    std::unique_ptr<DecoderThread> mDecoder;
    std::shared_ptr<QemCore::VideoBufferPool> mVideoPool;
    std::shared_ptr<QemCore::AudioBufferPool> mAudioPool;
    std::atomic<std::uint32_t> mStateWord{0};
    ClientInterfaceTimecodeConverter mPlayoutConverter;
    ClientInterfaceTimecodeConverter mIngestConverter;
    ClientInterfaceTimecodeConverter mPlayoutVtrConverter;
    ClientInterfaceTimecodeConverter mIngestVtrConverter;
    int mPendingGoto = -1;
    double mVtrSpeed = 0.0;
    bool mVtrStepPending = false;
    ClientProject mProject;
    QString mProjectFileName;
    bool mSettingsApplied = true;
    int mStreamRetries = 0;
    std::shared_ptr<OmekClient> mStatusClient;  // guarded by mCoreLock
    int mConnectResult = ConnectOther;
    int mStartTimeout = 10000;
    int mReleasePause = 500;
    int mStreamRetryDelay = 1000;
    std::function<void()> mThreadInitHook;
    std::function<std::string()> mUserNameSource;
    // Last member: stopped first, before anything it uses goes.
    ChannelThread mThread{*this};
};

}  // namespace bc
