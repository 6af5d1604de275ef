// The channel client's thread, the creation and wiring of its worker,
// connect and disconnect, the busy protocol, the server-info refresh, the
// accessors of the worker's state and the preview stream slots.
#include "broadcast/lib/client/ClientInterface.h"

#include "broadcast/lib/worker/ClientCore.h"
#include "broadcast/lib/client/ClientInterfaceMOS.h"
#include "broadcast/lib/client/ConnectionManager.h"
#include "broadcast/lib/preview/DecoderThread.h"
#include "broadcast/lib/values/LocalSettings.h"
#include "broadcast/lib/mos/MOSChannel.h"
#include "broadcast/lib/mos/MOSInterface.h"
#include "broadcast/lib/content/ContentPort.h"
#include "broadcast/lib/content/core/CoreContentPort.h"
#include "omek/client/OmekClient.h"
#include "platform/qemlog/QemLog.h"
#include "qemcore/ChannelState.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHostInfo>
#include <QMutexLocker>
#include <QThread>
#include <QTimer>

#include <pthread.h>

#include <algorithm>
#include <cstdlib>
#include <system_error>
#include <thread>

#define CLIENTINTERFACE_LOG(level, text, function) \
    ::QemCore::Log((level), 0, "ClientInterface", (text), __FILE__, __LINE__, (function), 0)

namespace bc {

namespace {

cms::OmekServerServiceStatus ToServiceStatus(const QemCore::ServerInfo& info)
{
    cms::OmekServerServiceStatus status;
    status.mStatusCode = info.mState;
    status.mServerName = info.mName;
    status.mHostAddress = info.mIp;
    status.mPort = info.mPort;
    status.mChannel = info.mChannel;
    status.mUserName = info.mIdentUser;
    status.mSystemName = info.mIdentSystem;
    status.mClientAddress = info.mIdentIp;
    status.mMessage = info.mError;
    status.mState = info.mStateText;
    return status;
}

std::string EnvironmentUserName()
{
    for (const char* name : {"USER", "LOGNAME", "USERNAME"}) {
        const char* value = std::getenv(name);
        if (value && *value)
            return value;
    }
    return std::string();
}

}  // namespace

ClientInterface::ChannelThread::~ChannelThread()
{
    quit();
    WaitForEnd();
}

bool ClientInterface::ChannelThread::WaitForEnd(unsigned long ms)
{
    if (!wait(ms))
        return false;
    std::lock_guard<std::mutex> ended(mEnded);
    return true;
}

void ClientInterface::ChannelThread::run()
{
    mOwner.ThreadInit();
    exec();
    mOwner.ThreadExit();
    std::lock_guard<std::mutex> ended(mEnded);
}

ClientInterface::ClientInterface(const QemCore::ServerInfo& info)
    : mServerInfo(info),
      mVideoPool(std::make_shared<QemCore::VideoBufferPool>()),
      mAudioPool(std::make_shared<QemCore::AudioBufferPool>()),
      mPlayoutConverter(this, ClientInterfaceTimecodeConverter::Playout, this),
      mIngestConverter(this, ClientInterfaceTimecodeConverter::Ingest, this),
      mPlayoutVtrConverter(this, ClientInterfaceTimecodeConverter::PlayoutVtr, this),
      mIngestVtrConverter(this, ClientInterfaceTimecodeConverter::IngestVtr, this),
      mProject(10000),
      mUserNameSource(&EnvironmentUserName)
{
    qRegisterMetaType<QemCore::MessageDialogHelper>("QemCore::MessageDialogHelper");
    qRegisterMetaType<bc::ChannelSettings>("bc::ChannelSettings");
    qRegisterMetaType<bc::ClipParameter>("bc::ClipParameter");
    qRegisterMetaType<QDomElement>("QDomElement");
    qRegisterMetaType<bc::CoreSettings>();
    qRegisterMetaType<bc::StorageCapacitySettings>();
    qRegisterMetaType<bc::FileFormatOptionsSettings>();
    qRegisterMetaType<bc::Playlist>();
    qRegisterMetaType<bc::Playlist::SelectionList>();
    qRegisterMetaType<QemCore::AudioPeaks>();
    // Every type a queued signal between the interface and its worker
    // carries, under the name its signature spells.
    qRegisterMetaType<bc::RecordSettings>("bc::RecordSettings");
    qRegisterMetaType<bc::VtrSettings>("bc::VtrSettings");
    qRegisterMetaType<bc::VDCPSettings>("bc::VDCPSettings");
    qRegisterMetaType<bc::MOSSettings>("bc::MOSSettings");
    qRegisterMetaType<bc::ProxySettings>("bc::ProxySettings");
    qRegisterMetaType<bc::IngestSettings>("bc::IngestSettings");
    qRegisterMetaType<bc::PlayoutSettings>("bc::PlayoutSettings");
    qRegisterMetaType<bc::TransformSettings>("bc::TransformSettings");
    qRegisterMetaType<bc::InOutSettings>("bc::InOutSettings");
    qRegisterMetaType<bc::StillSettings>("bc::StillSettings");
    qRegisterMetaType<bc::GangSettings>("bc::GangSettings");
    qRegisterMetaType<bc::ZoomSettings>("bc::ZoomSettings");
    qRegisterMetaType<bc::ExtMetadataSettings>("bc::ExtMetadataSettings");
    qRegisterMetaType<bc::NamePathOptionsSettings>("bc::NamePathOptionsSettings");
    qRegisterMetaType<QemCore::CodecConfigMPEG2>("QemCore::CodecConfigMPEG2");
    qRegisterMetaType<QemCore::CodecConfigJPEG2000>("QemCore::CodecConfigJPEG2000");
    qRegisterMetaType<QemCore::CodecConfigH264>("QemCore::CodecConfigH264");
    qRegisterMetaType<QemCore::CodecConfigMOV>("QemCore::CodecConfigMOV");
    qRegisterMetaType<QemCore::CodecConfigAS11>("QemCore::CodecConfigAS11");
    qRegisterMetaType<QemCore::ChannelStateGroupInfo>("QemCore::ChannelStateGroupInfo");
    qRegisterMetaType<OmekTcType>("OmekTcType");
    qRegisterMetaType<cms::ConfigJobProxy>("cms::ConfigJobProxy");
    qRegisterMetaType<cms::Content>("cms::Content");
    qRegisterMetaType<QVector<double>>("QVector<double>");
    qRegisterMetaType<bc::SyncSettings>("bc::SyncSettings");
    qRegisterMetaType<bc::ClipParameter::MetadataMap>("bc::ClipParameter::MetadataMap");
    qRegisterMetaType<bc::OmekConnection::S3DMode>("bc::OmekConnection::S3DMode");
    qRegisterMetaType<bc::OmekConnection::eTilePosition>("bc::OmekConnection::eTilePosition");
    qRegisterMetaType<bc::Playlist::ValueType>("bc::Playlist::ValueType");
    qRegisterMetaType<QVector<int>>("QVector<int>");
    qRegisterMetaType<std::map<std::string, long long>>("std::map<std::string,long long>");
    // The channel code reaches the content core through the program's port.
    UseCoreContentPort();
    ContentPort& port = ContentPort::Current();
    mConfigConnection = port.ConfigNotices().Connect(this, &ClientInterface::OnProviderConfig);
    mBrowseConnection = port.BrowseNotices().Connect(this, &ClientInterface::OnProviderBrowsedTo);
    CreateStatusClient();
    connect(this, &ClientInterface::SigInternalMessageQueued, this, &ClientInterface::SigMessage,
            Qt::QueuedConnection);
    connect(this, &ClientInterface::SigInternalAudioPeaks, this, &ClientInterface::SigAudioPeaks,
            Qt::QueuedConnection);
}

// A Connect whose checks ask the engine: its request (this interface's
// thread only), and the thread that asks.
struct ClientInterface::ConnectCheck {
    ConnectRequest request;
    std::atomic<bool> cancelled{false};
    std::atomic<bool> finished{false};
    std::thread thread;
};

ClientInterface::~ClientInterface()
{
    // No provider notice reaches the object once these have returned.
    mBrowseConnection.Disconnect();
    mConfigConnection.Disconnect();
    // A Connect's checks still asking the engine end with the interface:
    // their status client is closed for good (and no new one is made), so
    // that their queries fail at once, and their threads are waited for (a
    // connection being made, at most kStatusConnectMs).
    mEnding = true;
    CancelConnect();
    for (const std::shared_ptr<ConnectCheck>& check : mConnectChecks)
        check->cancelled = true;
    std::shared_ptr<OmekClient> statusClient;
    {
        QMutexLocker lock(&mCoreLock);
        statusClient = mStatusClient;
    }
    if (statusClient)
        statusClient->EndConnection();
    ReapConnectChecks(true);
    // The MOS device reads the interface through its channel view: it goes
    // while the interface is whole, not with the Qt children at the end.
    DeleteMosDevice();
    mCoreStarted = false;
    StopPreview();
    // The thread ends (its ThreadExit destroys the worker) before any member
    // it reaches is destroyed.
    if (const auto handle = std::atomic_load(&mCoreHandle))
        handle->DropQueued();
    // A worker a disconnect left waiting for its engine waits no longer.
    if (mLeavingCore)
        mLeavingCore->EndEngineConnection();
    mThread.quit();
    mThread.WaitForEnd();
    ReleaseCore();
}

std::shared_ptr<ClientCoreHandle> ClientInterface::GetCore() const
{
    if (!mCoreStarted.load())
        return nullptr;
    return std::atomic_load(&mCoreHandle);
}

QemCore::ServerInfo ClientInterface::GetServerInfo() const
{
    std::lock_guard<std::recursive_mutex> lock(mServerInfoLock);
    return mServerInfo;
}

// ---- Thread and worker

bool ClientInterface::EndRunWithoutWorker()
{
    if (std::atomic_load(&mCoreHandle))
        return true;
    mThread.quit();
    // The worker a disconnect left to end on its own sends nothing more.
    if (mLeavingCore)
        mLeavingCore->EndEngineConnection();
    if (mThread.WaitForEnd(0))
        return true;
    CLIENTINTERFACE_LOG(1, "The channel's last worker has not ended yet: no new one is started.",
                        "EndRunWithoutWorker");
    return false;
}

bool ClientInterface::StartCore()
{
    if (!EndRunWithoutWorker()) {
        mConnectResult = ConnectStartTimeout;
        return false;
    }
    if (!mThread.isRunning()) {
        mLeavingCore.reset();  // ended: a new run begins
        QMutexLocker lock(&mCoreLock);
        mStartGaveUp = false;
        mThread.start(QThread::InheritPriority);
        const QDeadlineTimer deadline(mStartTimeout);
        while (!std::atomic_load(&mCoreHandle) && !deadline.hasExpired())
            mCoreCreated.wait(&mCoreLock, deadline);
        // A ThreadInit that comes after this makes no worker.
        if (!std::atomic_load(&mCoreHandle))
            mStartGaveUp = true;
    }
    if (std::atomic_load(&mCoreHandle)) {
        mCoreStarted = true;
        ResetCurrentSettingsToDefaults();
        return true;
    }
    CLIENTINTERFACE_LOG(0, "ClientInterface() - Could not start ClientCore thread within 10 secs.", "StartCore");
    mConnectResult = ConnectStartTimeout;
    return false;
}

void ClientInterface::ThreadInit()
{
    if (mThreadInitHook)
        mThreadInitHook();
    QMutexLocker lock(&mCoreLock);
    if (mStartGaveUp.load()) {
        CLIENTINTERFACE_LOG(1, "The channel thread started after its connect gave up: no worker is made.", "ThreadInit");
        return;
    }
    // The worker is made here, on its thread, and destroyed here by
    // ThreadExit; other threads get its handle.
    QemCore::ServerInfo info = GetServerInfo();
    mWorker = std::make_unique<ClientCore>(ToServiceStatus(info));
    WireCore(mWorker.get());
    std::atomic_store(&mCoreHandle, mWorker->Handle());
    mCoreCreated.wakeAll();
}

void ClientInterface::ThreadExit()
{
    // The worker's take-down (the engine stopped and told good-bye) runs
    // here, after its last call; what was queued to it and not begun goes
    // with it unrun.
    mWorker.reset();
}

void ClientInterface::ReleaseCore()
{
    std::unique_ptr<DecoderThread> decoder;
    std::shared_ptr<QemCore::VideoBufferPool> video;
    std::shared_ptr<QemCore::AudioBufferPool> audio;
    {
        QMutexLocker lock(&mCoreLock);
        mStatusClient.reset();
        std::atomic_store(&mCoreHandle, std::shared_ptr<ClientCoreHandle>());
        // The decoder belongs to the interface's thread (its restart timers
        // run there): only that thread takes it down.
        if (QThread::currentThread() == thread())
            decoder = std::move(mDecoder);
        video = mVideoPool;
        audio = mAudioPool;
        if (decoder) {
            // The decoder writes its pools until it has ended: they go with
            // it, and the next decoder gets pools of its own.
            mVideoPool = std::make_shared<QemCore::VideoBufferPool>();
            mAudioPool = std::make_shared<QemCore::AudioBufferPool>();
        }
    }
    if (!decoder) {
        video->Free();
        audio->Free();
        return;
    }
    // It ends off this thread, which waits for nothing (a stalled stream's
    // connection is cut), and its pools' entries go once it has.
    mStreamRetries = 0;
    DecoderThread::Retire(std::move(decoder), [video, audio] {
        video->Free();
        audio->Free();
    });
}

void ClientInterface::WireCore(ClientCore* core)
{
    // Interface to worker, both lists of ChannelCommands.h: queued, the
    // worker lives in the channel thread. Each slot is reached through a
    // functor in the worker's context (still queued), which also fills in
    // the defaults of slots with more parameters than their signal.
#define BC_CLIENT_WORKER_SIGNAL_CONNECT(signal, slot, params, args, own) \
    connect(this, &ClientInterface::signal, core, [core] params { core->slot args; });
#define BC_CLIENT_COMMAND_CONNECT(command, signal, slot, busy, params, args, own) \
    BC_CLIENT_WORKER_SIGNAL_CONNECT(signal, slot, params, args, own)
    BC_CLIENT_COMMANDS(BC_CLIENT_COMMAND_CONNECT)
    BC_CLIENT_WORKER_SIGNALS(BC_CLIENT_WORKER_SIGNAL_CONNECT)
#undef BC_CLIENT_WORKER_SIGNAL_CONNECT
#undef BC_CLIENT_COMMAND_CONNECT
    // A mode command is counted off once the worker ran it: this call is
    // queued behind the command's, and the worker published its snapshot
    // after that one.
    const ClientCoreHandle* const handle = core->Handle().get();
    mModeRequests->Reset(handle);
    mPlayAfterWriteRequests->Reset(handle);
    connect(this, &ClientInterface::SigCoreChangeMode, core,
            [requests = mModeRequests, handle] { requests->Done(handle); });

    // Worker to interface: the notices of ChannelCommands.h, each to its
    // signal or slot of the interface, then the relays that do more than
    // forward. Each is dropped where it is delivered once a newer worker
    // was wired: a notice of a worker a Disconnect left (queued before it
    // went, or sent while it ended) says nothing of the new one.
    const std::uint64_t wired = ++mWiredWorker;
    const auto current = [this, wired] { return mWiredWorker.load() == wired; };
#define BC_CLIENT_NOTICE_CONNECT(signal, params, target, relay)                                \
    connect(                                                                                   \
        core, &ClientCore::signal, this,                                                       \
        [this, current](const auto&... values) -> void {                                       \
            if (current())                                                                     \
                (this->*&ClientInterface::target)(values...);                                  \
        } BC_CHANNEL_NOTICE_CONNECTION_##relay);
    BC_CHANNEL_NOTICES(BC_CLIENT_NOTICE_CONNECT)
#undef BC_CLIENT_NOTICE_CONNECT
    // The worker's engine connection is gone (lost, or a connect failed):
    // the engine's status is asked through a status client again, so that a
    // later Connect sees the channel as the engine sees it.
    connect(core, &ClientCore::SigDisconnected, this, [this, current] {
        if (!current())
            return;
        bool missing = false;
        {
            QMutexLocker lock(&mCoreLock);
            missing = !mStatusClient;
        }
        if (missing)
            CreateStatusClient();
    });
    // The worker sends the engine's levels as a list: relayed as the record
    // the interface's users take, in the interface's thread.
    connect(core, &ClientCore::SigAudioPeaks, this, [this, current](const QVector<double>& levels) {
        if (!current())
            return;
        QemCore::AudioPeaks peaks;
        peaks.channelCount = std::min<int>(levels.size(), QemCore::AudioPeaks::MaxChannels);
        for (int i = 0; i < peaks.channelCount; ++i)
            peaks.channelLevels[i] = levels[i];
        emit SigAudioPeaks(peaks);
    });
    // The overloaded record notices.
    connect(core, QOverload<bc::ClipParameter>::of(&ClientCore::SigRecordFinished), this,
            [this, current](const bc::ClipParameter& clip) {
                if (current())
                    emit SigRecordFinished(clip);
            });
    connect(core, QOverload<>::of(&ClientCore::SigRecordFinished), this, [this, current] {
        if (current())
            emit SigRecordFinished();
    });
    connect(core, QOverload<bc::ClipParameter>::of(&ClientCore::SigDropsDuringRecordOccured), this,
            [this, current](const bc::ClipParameter& clip) {
                if (current())
                    emit SigDropsDuringRecordOccured(clip);
            });
    connect(core, QOverload<QVector<int>>::of(&ClientCore::SigDropsDuringRecordOccured), this,
            [this, current](const QVector<int>& drops) {
                if (current())
                    emit SigDropsDuringRecordOccured(drops);
            });
}

// ---- Connect and disconnect

bool ClientInterface::OverConnectionLimit()
{
    // At most twelve single-channel connections (groups do not count).
    return ConnectionManager::Instance()->CountConnections(false) > 11;
}

bool ClientInterface::CheckConnectAllowed(bool forceConnect, int& result)
{
    result = ConnectOther;
    QemCore::ChannelState channelState;
    if (GetChannelState(channelState) && channelState.state == QemCore::ChannelState::Init) {
        result = ConnectInit;
        return false;
    }
    switch (GetServerInfo().mState) {
    case QemCore::ServerInfo::StateNotFound:
    case QemCore::ServerInfo::StateZombie:
        return true;
    case QemCore::ServerInfo::StateFound:
        result = ConnectInUse;
        return false;
    case QemCore::ServerInfo::StateConnected:
        if (forceConnect) {
            result = ConnectOk;
            return true;
        }
        result = ConnectInUse;
        return false;
    case QemCore::ServerInfo::StateUnknown:
    case QemCore::ServerInfo::StateQueryFailed:
        result = ConnectStatusUnknown;
        return false;
    default:
        result = ConnectOther;
        return false;
    }
}

bool ClientInterface::Connect(bool forceConnect, bool noPreview, bool ignoreInit, const QDomElement& project)
{
    ReapConnectChecks(false);
    if (mConnectCheck) {
        CLIENTINTERFACE_LOG(2, "A connect of the channel is under way: this one is not made.", "Connect");
        return false;
    }
    mConnectResult = ConnectOk;
    if (OverConnectionLimit()) {
        mConnectResult = ConnectLimit;
        return false;
    }
    const ConnectRequest request{forceConnect, noPreview, ignoreInit, project};
    // A connected worker answers the checks from the status it published,
    // at once. Otherwise they ask the engine, which may not answer for
    // seconds: on a thread of their own, so that this thread (the channel
    // manager's, where every channel's notices and the user's calls run)
    // waits for no engine.
    QemCore::ServerInfo info = GetServerInfo();
    std::uint64_t refresh = 0;
    if (ReadWorkerStatus(info, refresh)) {
        StoreServerInfo(info, refresh);
        int result = ConnectOther;
        const bool allowed = CheckConnectAllowed(forceConnect, result);
        return CompleteConnect(request, allowed, result, false);
    }
    if (!StartConnectCheck(request)) {
        mConnectResult = ConnectOther;
        return false;
    }
    return true;
}

bool ClientInterface::StartConnectCheck(const ConnectRequest& request)
{
    auto check = std::make_shared<ConnectCheck>();
    check->request = request;
    // A run a disconnect left to end on its own (its worker was let go) is
    // told to end here; the check waits for its end, a bounded time.
    const bool endRun = !std::atomic_load(&mCoreHandle);
    if (endRun) {
        mThread.quit();
        if (mLeavingCore)
            mLeavingCore->EndEngineConnection();
        // What that worker still sends says nothing of this Connect (a late
        // disconnect notice would read as its end): it is dropped from now
        // on, as once a new worker is wired.
        ++mWiredWorker;
    }
    const QElapsedTimer leftAt = mLeftAt;
    const EngineIdentity left = mLeftIdentity;
    const bool forceConnect = request.forceConnect;
    try {
        check->thread = std::thread([this, check, endRun, forceConnect, leftAt, left] {
            pthread_setname_np(pthread_self(), "bc::ConnectCheck");
            ConnectAnswer answer;
            if (endRun)
                answer.runEnded = mThread.WaitForEnd(kDisconnectWaitMs);
            if (answer.runEnded && !check->cancelled)
                answer = AskConnectChecks(forceConnect, leftAt, left, check->cancelled);
            QMetaObject::invokeMethod(
                this, [this, check, answer] { OnConnectChecked(check, answer); }, Qt::QueuedConnection);
            check->finished = true;
        });
    } catch (const std::system_error&) {
        CLIENTINTERFACE_LOG(0, "No thread could be started for the connect's checks: the channel is not connected.",
                            "Connect");
        return false;
    }
    mConnectChecks.push_back(check);
    mConnectCheck = check;
    mConnecting = true;
    return true;
}

ClientInterface::ConnectAnswer ClientInterface::AskConnectChecks(bool forceConnect, const QElapsedTimer& leftAt,
                                                                 const EngineIdentity& left,
                                                                 const std::atomic<bool>& cancelled)
{
    ConnectAnswer answer;
    RefreshServerInfo();
    if (cancelled)
        return answer;
    answer.allowed = CheckConnectAllowed(forceConnect, answer.result);
    // The engine may answer before it has taken the good-bye (or the closed
    // connection) of this client's own last worker.
    if (!answer.allowed && answer.result == ConnectInUse && !cancelled)
        answer.allowed = WaitForOwnLeave(forceConnect, leftAt, left, cancelled, answer.result);
    return answer;
}

void ClientInterface::OnConnectChecked(const std::shared_ptr<ConnectCheck>& check, const ConnectAnswer& answer)
{
    if (check->cancelled || mConnectCheck != check)
        return;
    mConnectCheck.reset();
    mConnecting = false;
    if (!answer.runEnded) {
        CLIENTINTERFACE_LOG(1, "The channel's last worker has not ended yet: no new one is started.", "Connect");
        mConnectResult = ConnectStartTimeout;
        emit SigDisconnected(QString::fromStdString(GetServerInfo().GetAddress()));
        return;
    }
    CompleteConnect(check->request, answer.allowed, answer.result, true);
}

bool ClientInterface::CompleteConnect(const ConnectRequest& request, bool allowed, int result, bool told)
{
    // Connections may have been made while the engine was asked.
    if (told && OverConnectionLimit()) {
        allowed = false;
        result = ConnectLimit;
    }
    mConnectResult = result;
    if (result == ConnectInit && request.ignoreInit) {
        mConnectResult = ConnectOk;
    } else if (!allowed) {
        if (told) {
            const QString address = QString::fromStdString(GetServerInfo().GetAddress());
            CLIENTINTERFACE_LOG(
                3, QStringLiteral("Connect( %1 ) refused (reason %2)").arg(address).arg(result).toUtf8().constData(),
                "Connect");
            emit SigDisconnected(address);
        }
        return false;
    }

    std::unique_lock<std::recursive_mutex> infoLock(mServerInfoLock);
    {
        QMutexLocker lock(&mCoreLock);
        mStatusClient.reset();
    }
    const QString address = QString::fromStdString(mServerInfo.GetAddress());
    CLIENTINTERFACE_LOG(3, QStringLiteral("Connect( %1 )").arg(address).toUtf8().constData(), "Connect");
    mVtrSpeed = 0.0;
    mPendingGoto = -1;
    mVtrStepPending = false;
    if (!request.noPreview) {
        StartPreview();
        CreateMosDevice();
    }
    // The worker is waited for without the server-info lock: readers of the
    // server info do not stall behind a slow channel thread.
    infoLock.unlock();
    const bool started = StartCore();
    if (started) {
        LocalSettings::Instance().AddServerInfo(GetServerInfo());
        SetBusy();
        emit SigCoreConnect(address, request.forceConnect, request.noPreview, request.project);
        emit SigCoreNotifyIdle();
    } else {
        // The status as the worker tells it, if one came late; the engine is
        // not asked here (the status client was let go for the worker).
        QemCore::ServerInfo info = GetServerInfo();
        std::uint64_t refresh = 0;
        if (ReadWorkerStatus(info, refresh))
            StoreServerInfo(info, refresh);
        if (told)
            emit SigDisconnected(address);
    }
    return started;
}

bool ClientInterface::CancelConnect()
{
    if (!mConnectCheck)
        return false;
    mConnectCheck->cancelled = true;
    mConnectCheck.reset();
    mConnecting = false;
    return true;
}

void ClientInterface::ReapConnectChecks(bool wait)
{
    for (auto it = mConnectChecks.begin(); it != mConnectChecks.end();) {
        if (wait || (*it)->finished) {
            if ((*it)->thread.joinable())
                (*it)->thread.join();
            it = mConnectChecks.erase(it);
        } else {
            ++it;
        }
    }
}

void ClientInterface::Disconnect()
{
    // A Connect whose checks still ask the engine ends here; what they
    // answer later is dropped.
    const bool cancelled = CancelConnect();
    mCoreStarted = false;
    if (mDecoder) {
        mDecoder->StopStreaming();
        mStreamRetries = 0;
    }
    DeleteMosDevice();
    SetBusy();
    // What the worker was asked and has not begun is dropped: it ends the
    // call it runs, stops its engine, says good-bye and ends its thread,
    // where it is destroyed. A worker still waiting for its engine after the
    // grace (the engine may be slow to answer) has its engine connection
    // closed: the call returns at once, nothing more is sent, and the
    // thread ends within the bound. One that has still not ended (in a wait
    // of its own) ends on its own, and a later Connect waits for it.
    const auto handle = std::atomic_load(&mCoreHandle);
    if (handle)
        handle->DropQueued();
    emit SigCoreDisconnect();
    mThread.quit();
    if (!mThread.WaitForEnd(kDisconnectGraceMs)) {
        if (handle && handle->EndEngineConnection())
            CLIENTINTERFACE_LOG(2, "The channel's worker still waits for its engine: its engine connection is closed.",
                                "Disconnect");
        if (!mThread.WaitForEnd(kDisconnectWaitMs - kDisconnectGraceMs))
            CLIENTINTERFACE_LOG(2, "The channel's worker ends its last call and disconnects on its own.",
                                "Disconnect");
    }
    if (handle) {
        mLeavingCore = handle;
        mLeftIdentity = handle->GetIdentity();
        mLeftAt.start();
    }
    ReleaseCore();
    emit SigCoreNotifyIdle();
    // No worker answers an idle notice any more: the channel is not busy.
    if (ResetBusy())
        emit SigState();
    CreateStatusClient();
    if (cancelled)
        emit SigDisconnected(QString::fromStdString(GetServerInfo().GetAddress()));
}

bool ClientInterface::HeldByOwnLastConnection(const EngineIdentity& left) const
{
    const QemCore::ServerInfo info = GetServerInfo();
    return info.mState == QemCore::ServerInfo::StateFound && !left.IsEmpty() &&
           EngineIdentity{info.mIdentIp, info.mIdentSystem, info.mIdentUser} == left;
}

bool ClientInterface::WaitForOwnLeave(bool forceConnect, const QElapsedTimer& leftAt, const EngineIdentity& left,
                                      const std::atomic<bool>& cancelled, int& result)
{
    if (!leftAt.isValid() || leftAt.hasExpired(kLeaveWaitMs) || !HeldByOwnLastConnection(left))
        return false;
    CLIENTINTERFACE_LOG(3, "The engine still names this client's last connection as the channel's holder: "
                           "waiting for it to see the channel free.",
                        "Connect");
    while (!leftAt.hasExpired(kLeaveWaitMs)) {
        QThread::msleep(kLeavePollMs);
        if (cancelled)
            return false;
        RefreshServerInfo();
        if (CheckConnectAllowed(forceConnect, result))
            return true;
        if (result != ConnectInUse || !HeldByOwnLastConnection(left))
            return false;
    }
    CLIENTINTERFACE_LOG(1, "The engine did not see the channel free in time after this client's disconnect.",
                        "Connect");
    return false;
}

// ---- Busy protocol: the busy bit holds until the worker has answered the
// idle notice of every busy command in flight, and the end of each busy
// stretch of its own.

void ClientInterface::SetBusy()
{
    CLIENTINTERFACE_LOG(3, "SetBusy()", "SetBusy");
    // A command sent while no worker is wired is not counted: no worker
    // answers its idle notice, the next idle clears the bit.
    if (ChangeBusy(std::atomic_load(&mCoreHandle) ? 1 : 0, true))
        emit SigState();
}

void ClientInterface::OnCoreIdle()
{
    CLIENTINTERFACE_LOG(3, "OnCoreIdle()", "OnCoreIdle");
    ChangeBusy(-1, false);
    emit SigState();
}

void ClientInterface::OnCoreBusy()
{
    if (ChangeBusy(1, true))
        emit SigState();
}

bool ClientInterface::ChangeBusy(int delta, bool setBit)
{
    std::lock_guard<std::mutex> lock(mBusyLock);
    mBusyCount = std::max(0, mBusyCount + delta);
    return StoreBusyBit(setBit || mBusyCount > 0);
}

bool ClientInterface::ResetBusy()
{
    std::lock_guard<std::mutex> lock(mBusyLock);
    mBusyCount = 0;
    return StoreBusyBit(false);
}

bool ClientInterface::StoreBusyBit(bool busy)
{
    const std::uint32_t old = busy ? mStateWord.fetch_or(StateBusy) : mStateWord.fetch_and(~StateBusy);
    return ((old & StateBusy) != 0) != busy;
}

// ---- MOS device

void ClientInterface::CreateMosDevice()
{
    if (mMosDevice)
        return;
    mMosChannel = new ClientInterfaceMOSChannel(*this);
    mMosDevice = new MOSInterface(mMosChannel);
}

void ClientInterface::DeleteMosDevice()
{
    // The device is a Qt child of its channel view and goes with it.
    delete mMosChannel;
    mMosChannel = nullptr;
    mMosDevice = nullptr;
}

// ---- Preview stream

void ClientInterface::StartPreview()
{
    if (!mDecoder) {
        std::shared_ptr<QemCore::VideoBufferPool> video;
        std::shared_ptr<QemCore::AudioBufferPool> audio;
        {
            QMutexLocker lock(&mCoreLock);
            video = mVideoPool;
            audio = mAudioPool;
        }
        mDecoder = std::make_unique<DecoderThread>(GetServerInfo().GetAddress(), video, audio, true);
        connect(mDecoder.get(), &DecoderThread::SigEstablished, this, &ClientInterface::SlotStreamingEstablished,
                Qt::QueuedConnection);
        connect(mDecoder.get(), &DecoderThread::SigError, this, &ClientInterface::SlotStreamingError,
                Qt::QueuedConnection);
    }
    mDecoder->StartStreaming(OmekTcType(1));
}

void ClientInterface::StopPreview()
{
    // The stream is closed by the decoder's thread; nothing waits for it.
    if (mDecoder)
        mDecoder->StopStreaming();
}

void ClientInterface::SlotStreamingEstablished()
{
    mStreamRetries = 0;
}

void ClientInterface::SlotStreamingError()
{
    if (!mDecoder)
        return;
    ++mStreamRetries;
    mDecoder->StopStreaming();
    if (mStreamRetries <= 10) {
        // The retry belongs to this decoder: one that a disconnect let go
        // meanwhile (it ends on a thread of its own) is not started again.
        QTimer::singleShot(mStreamRetryDelay, this, [this, decoder = mDecoder.get()] {
            if (mDecoder.get() == decoder)
                decoder->StartStreaming();
        });
        return;
    }
    const QString caption = QCoreApplication::translate("bc::ClientInterface", "Streaming error");
    const QString text = QCoreApplication::translate("bc::ClientInterface", "The streaming could not be started!");
    emit SigMessage(QemCore::MessageDialogHelper(2, caption.toUtf8().toStdString(), text.toUtf8().toStdString(), 1,
                                                 0, 0, 0, 0));
}

// ---- Server info

void ClientInterface::CreateStatusClient()
{
    // Made without connecting: its first query connects, on the thread that
    // asks, and gives up after kStatusConnectMs on a link that does not
    // answer. So a Disconnect, or the handling of a lost connection, never
    // waits for such a link, and a refresh that asks over it fails soon.
    // The interface is going: the ended client stays, its queries fail.
    if (mEnding)
        return;
    const std::string address = GetServerInfo().GetAddress();
    auto client = std::make_shared<OmekClient>(address.c_str(), false, OmekConnect::Later);
    client->SetConnectTimeout(kStatusConnectMs);
    QMutexLocker lock(&mCoreLock);
    mStatusClient = std::move(client);
}

std::string ClientInterface::ReadUserName() const
{
    std::string name = mUserNameSource ? mUserNameSource() : std::string();
    if (name.empty())
        CLIENTINTERFACE_LOG(1, "The name of the logged-on user could not be read.", "RefreshServerInfo");
    return name;
}

bool ClientInterface::ReadWorkerStatus(QemCore::ServerInfo& info, std::uint64_t& refresh) const
{
    const auto snapshot = Snapshot();
    refresh = ++mRefreshes;
    if (!snapshot || !snapshot->connected)
        return false;
    QString text;
    if (!snapshot->running)
        text = snapshot->HasMode(ClientCore::ModeSlave) ? QStringLiteral("STOP (slave)")
                                                        : QStringLiteral("STOP (master)");
    else if (snapshot->HasMode(ClientCore::ModeIngest))
        text = QStringLiteral("RECORD");
    else if (snapshot->transcodeRunning)
        text = QStringLiteral("TRANSFORMING");
    else
        text = QStringLiteral("PLAY");
    info.mState = QemCore::ServerInfo::StateConnected;
    info.mStateText = text.toStdString();
    info.mError.clear();
    info.mIdentIp = snapshot->connectionText.toUtf8().toStdString();
    info.mIdentUser = ReadUserName();
    info.mIdentSystem = QHostInfo::localHostName().toUtf8().toStdString();
    return true;
}

QemCore::ServerInfo ClientInterface::StoreServerInfo(const QemCore::ServerInfo& info, std::uint64_t refresh)
{
    std::lock_guard<std::recursive_mutex> infoLock(mServerInfoLock);
    // A query that read the channel before a refresh that has stored since
    // (the worker connected meanwhile) says less than that one.
    if (refresh > mStoredRefresh) {
        mServerInfo = info;
        mStoredRefresh = refresh;
    }
    return mServerInfo;
}

QemCore::ServerInfo ClientInterface::RefreshServerInfo()
{
    // The worker's snapshot answers at once; only the status query waits
    // for the engine, and it holds none of the locks that Disconnect, the
    // start of a worker or the accessors take.
    QemCore::ServerInfo info = GetServerInfo();
    std::uint64_t refresh = 0;
    if (ReadWorkerStatus(info, refresh))
        return StoreServerInfo(info, refresh);
    std::lock_guard<std::mutex> query(mStatusQueryLock);
    // The query that ran before may have taken a while: the channel is read
    // again (the worker may have connected meanwhile), and so is the status
    // client (a failed query replaced it).
    info = GetServerInfo();
    if (ReadWorkerStatus(info, refresh))
        return StoreServerInfo(info, refresh);
    std::shared_ptr<OmekClient> client;
    {
        QMutexLocker lock(&mCoreLock);
        client = mStatusClient;
    }
    if (client) {
        std::int32_t state = 0, v1 = 0, v2 = 0, v3 = 0, v4 = 0, v5 = 0;
        if (!client->GetState(state, v1, v2, v3, v4, v5)) {
            // The engine went away since the last query (or restarted):
            // later refreshes ask through a new client, not the one whose
            // connection just failed; this one still asks its own.
            CreateStatusClient();
        }
        const cms::OmekServerServiceStatus status = client->GetServiceStatus(ToServiceStatus(info));
        info.mState = status.mStatusCode;
        info.mStateText = status.mState;
        info.mIdentUser = status.mUserName;
        info.mIdentSystem = status.mSystemName;
        info.mIdentIp = status.mClientAddress;
        info.mError.clear();
    }
    return StoreServerInfo(info, refresh);
}

bool ClientInterface::GetChannelState(QemCore::ChannelState& state)
{
    if (const auto core = GetCore()) {
        // The status the worker published last, at once; the worker reads
        // a fresh one for the next call between its commands.
        const auto snapshot = core->GetSnapshot();
        state = snapshot ? snapshot->engineState : QemCore::ChannelState();
        core->RequestEngineState();
        return true;
    }
    std::lock_guard<std::mutex> query(mStatusQueryLock);
    std::shared_ptr<OmekClient> client;
    {
        QMutexLocker lock(&mCoreLock);
        client = mStatusClient;
    }
    if (!client)
        return false;
    const std::string text = client->GetChannelState();
    if (text.empty())
        return false;
    QemCore::ChannelState parsed;
    if (!parsed.Parse(text.c_str()))
        return false;
    state = parsed;
    return true;
}

// ---- Accessors: the worker's published snapshot, read without its lock

std::shared_ptr<const ChannelSnapshot> ClientInterface::Snapshot() const
{
    const auto core = GetCore();
    return core ? core->GetSnapshot() : nullptr;
}

Mode_t ClientInterface::WorkerMode() const
{
    const auto core = GetCore();
    if (!core)
        return 0;
    Mode_t asked = 0;
    if (mModeRequests->Pending(core.get(), asked))
        return asked;
    const auto snapshot = core->GetSnapshot();
    return snapshot ? snapshot->mode : 0;
}

bool ClientInterface::IsConnected() const
{
    const auto snapshot = Snapshot();
    return snapshot && snapshot->connected;
}

Mode_t ClientInterface::GetMode() const
{
    const auto snapshot = Snapshot();
    return snapshot ? snapshot->mode : 0;
}

bool ClientInterface::IsPlayOut() const
{
    const Mode_t mode = GetMode();
    return (mode & ClientCore::ModePlayOut) && !(mode & ClientCore::ModeTranscode);
}

bool ClientInterface::IsIngestMode() const
{
    return (GetMode() & ClientCore::ModeIngest) != 0;
}

bool ClientInterface::IsSlaveMode() const
{
    return (GetMode() & ClientCore::ModeSlave) != 0;
}

bool ClientInterface::IsFieldStepMode() const
{
    return (GetMode() & ClientCore::ModeFieldStep) != 0;
}

double ClientInterface::GetAspectRatio() const
{
    const auto snapshot = Snapshot();
    return snapshot ? snapshot->displayAspect : 16.0 / 9.0;
}

RecordSettings ClientInterface::GetRecordSettings() const
{
    const auto snapshot = Snapshot();
    return snapshot ? snapshot->settings.mRecord : RecordSettings(RecordSettings::Record);
}

bool ClientInterface::IsShuttling() const
{
    const auto snapshot = Snapshot();
    return snapshot && snapshot->IsShuttling();
}

IngestSettings ClientInterface::GetIngestSettings() const
{
    const auto snapshot = Snapshot();
    return snapshot ? snapshot->settings.mIngest : IngestSettings();
}

ClipParameter ClientInterface::GetPlayoutClip() const
{
    const auto snapshot = Snapshot();
    return snapshot ? snapshot->playoutClip : ClipParameter();
}

ClipParameter ClientInterface::GetRecordClip() const
{
    const auto snapshot = Snapshot();
    return snapshot ? snapshot->recordClip : ClipParameter();
}

ClipParameter ClientInterface::GetTranscodeClip(bool currentItem) const
{
    const auto snapshot = Snapshot();
    return snapshot ? snapshot->TranscodeClip(currentItem) : ClipParameter();
}

CoreSettings ClientInterface::GetCoreSettings() const
{
    const auto snapshot = Snapshot();
    return snapshot ? snapshot->settings : CoreSettings();
}

Playlist ClientInterface::GetCorePlaylist() const
{
    const auto snapshot = Snapshot();
    return snapshot ? snapshot->playlist : Playlist(10000, QString());
}

bool ClientInterface::HasCore() const
{
    return GetCore() != nullptr;
}

bool ClientInterface::IsTranscodePlayOut() const
{
    const Mode_t mode = GetMode();
    return (mode & ClientCore::ModePlayOut) && (mode & ClientCore::ModeTranscode);
}

int ClientInterface::GetPositionField() const
{
    // The worker does not report the field of its position yet.
    return 0;
}

double ClientInterface::GetCoreFrameRate(int flags) const
{
    (void)flags;
    const auto snapshot = Snapshot();
    return snapshot ? snapshot->FrameRate() : 0.0;
}

bool ClientInterface::GetCoreDropFrame(int flags) const
{
    (void)flags;
    const auto snapshot = Snapshot();
    return snapshot && snapshot->DropFrame();
}

ChannelSettings ClientInterface::GetOutputSettings() const
{
    const auto snapshot = Snapshot();
    return snapshot ? snapshot->settings.mOutput : ChannelSettings();
}

ChannelSettings ClientInterface::GetInputSettings() const
{
    const auto snapshot = Snapshot();
    return snapshot ? snapshot->settings.mInput : ChannelSettings();
}

RecordSettings ClientInterface::GetTranscodeSettings() const
{
    const auto snapshot = Snapshot();
    return snapshot ? snapshot->settings.mTranscode : RecordSettings();
}

}  // namespace bc
