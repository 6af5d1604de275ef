// bc::ViewChannelInfo: one remote output channel shown by the viewer, named
// by its engine address ("tcp:" host ":" port) for its whole life.
//
// A channel owns its current value (bc::ViewChannelValueBase until its state
// has been read), its current client interface (engine connection), its
// media (decoder and buffer pools, kept across client interfaces, so that a
// rebuild reuses them) and a worker thread. Everything that waits on the
// server runs on the worker thread: building the client interface (which
// connects to the engine), the first channel-state read of each build and
// every later channel-state request; the results come back to the GUI
// thread in queued signals. A stalling engine therefore never blocks the
// GUI thread: the channel simply waits for its one outstanding request.
//
// Life of a channel:
// - building: from a build request until the new interface has been taken
//   over;
// - waiting: the value is the empty base value (the display shows its
//   defaults) until a build's state read succeeds; while the channel runs, a
//   waiting channel builds again every RetryDelayMs, and its log says why
//   once, then when the reason changes and once every SummaryMs, and when
//   the channel is reachable again (SetRetryTimes, QemLog::RepeatedFailure);
//   its tile says why in the user's words (GetOfflineText), the same
//   words as its log;
// - running: every UpdateChannelInfo (the display calls it every 500 ms)
//   asks the engine for the state; a failed request starts a rebuild, and
//   from that request on the tile says why (and the log, once); a change of
//   the state text or the clip's timecode type restarts the decoder.
//
// Nothing here waits: the engine requests run on the worker thread, the
// decoder stops without waiting (DecoderThread::StopStreaming), and the
// channel's media end off the GUI thread when the channel goes
// (DecoderThread::Retire).
//
// All operations run on the GUI thread.
#pragma once

#include "broadcast/view/ViewClientInterface.h"
#include "platform/qemlog/RepeatLog.h"
#include "qemcore/ChannelState.h"

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVector>

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

class OmekTlParameters;

namespace QemCore {
class QThreadWrapper;
}

namespace bc {

class ViewChannelValueBase;

// Why a channel's last build found no channel state: the engine refused the
// connection, could not be reached (no route, no such address), did not
// answer in time (connect or reply), or answered without a state.
enum class ViewOfflineReason { None, Refused, Unreachable, TimedOut, NoState };
// The reason in the user's words ("the engine refuses the connection", ...);
// empty for None.
QString viewOfflineText(ViewOfflineReason reason);

// The channel's current timecode as its engine's timeline report gives it,
// for a stream of timecode type tcType (an OmekTcType) at rate pictures a
// second, as a frame count: the report's timecode of that kind (LTC, VITC,
// time of day, ...) or, for the internal timecode, its position's timecode
// frame; -1 when the report has none of that kind, or the kind has none.
std::int64_t viewCurrentTimecodeFrames(const OmekTlParameters& timeline, int tcType, double rate);

// What a channel does with its pictures, as its status says.
struct ViewChannelMotion {
    // Its pictures stand: it is stopped, steps (its pictures come as it is
    // stepped), or plays or shuttles at the speed 0 (a pause, a still, a
    // channel with nothing to play).
    bool stands = false;
    // How fast its timecode runs against the clock while it plays or
    // shuttles: the status's output speed ("osspeed"; 8 shuttling forward,
    // -1 playing backwards); 1 where the status gives none and for the
    // operations that do not play (record, preview, transcode, transwrap).
    double speed = 1.0;
};
// The motion of a channel in the status record state; speedGiven: its
// status texts carry the output speed (see viewStatusGivesSpeed). A channel
// not in use does not stand.
ViewChannelMotion viewChannelMotion(const QemCore::ChannelState& state, bool speedGiven);
// Whether a channel status text carries the channel's output speed.
bool viewStatusGivesSpeed(const std::string& text);

// The engine address of channel number channel of a discovered service
// whose first transport address is serviceAddress: "http://" becomes "tcp:"
// (or "tcp:" is put in front), everything after the last ':' is replaced by
// the port 4710 + channel.
QString makeChannelEngineAddress(const QString& serviceAddress, int channel);

// Builds a channel's client interface and makes its channel-state requests,
// on the channel's worker thread.
class ViewChannelInfoWorker : public QObject {
    Q_OBJECT

public:
    ViewChannelInfoWorker(const QString& address, std::shared_ptr<ViewChannelMedia> media);
    ~ViewChannelInfoWorker() override;

    // Any thread: ends the engine request the worker is making and lets it
    // make no more, so that its thread can end at once.
    void AbortRequests();

    // How far the report's timecode may stray from its run, in ms of the
    // channel's time, before it counts as a cut; and how far a picture may
    // seem ahead of the channel (the report is older than the picture
    // read after it).
    enum : int { CutToleranceMs = 1000, AheadToleranceMs = 500 };

public slots:
    // Builds a client interface for the address, hands it to the GUI thread
    // and reads the channel state through it once; emits the interface with
    // that status text (empty when the engine gave none) and, without one,
    // why (a ViewOfflineReason). A worker without an address emits no
    // interface.
    void SlotStart();
    // Asks the engine of clientInterface for the channel state; emits the
    // status text (empty when the engine gave none) and, without one, why
    // (a ViewOfflineReason), logged as a build's is. With live (a channel
    // in use whose pictures carry a timecode of type tcType), it then asks
    // for the timeline report too and emits how far the picture the
    // decoder converted last lags the channel's current timecode, in ms (-1
    // while that is not known: no report, no timecode, a channel that
    // stands or whose timecode did not run since the last report, or a cut
    // whose new clip is not shown yet); a report the engine does not answer
    // in time is a failed request, as the state's.
    //
    // The lag is the channel's own time: the timecode difference within
    // the timecode's day (its length at the stream's rate, drop frame
    // included, so that midnight between the two is no jump), at the
    // channel's speed (a picture 30 frames behind a channel shuttling at 8
    // times is 0.15 s behind). A cut (the clip changes, or the report's
    // timecode jumps by more than its run since the last report explains,
    // CutToleranceMs of the channel's time) leaves the figure out until a
    // picture of the new clip is shown: until the picture fits the new run
    // better than the old one's (the old run carried on from the last report
    // before the cut).
    void SlotReadChannelState(std::shared_ptr<bc::ViewClientInterface> clientInterface, int tcType, bool live);

signals:
    void SignalClientInterfaceBuilded(std::shared_ptr<bc::ViewClientInterface> clientInterface, QByteArray state,
                                      int offlineReason);
    void SignalChannelStateRead(std::shared_ptr<bc::ViewClientInterface> clientInterface, QByteArray state,
                                int offlineReason, qint64 behindMs);

private:
    // The interface's channel status text, as an abortable request.
    std::string Request(const std::shared_ptr<ViewClientInterface>& clientInterface);
    // The interface's timeline report, as an abortable request.
    bool RequestTimeline(const std::shared_ptr<ViewClientInterface>& clientInterface, OmekTlParameters& timeline);
    // How far the decoder's last picture lags the channel's timecode the
    // report gives, in ms; -1 when not known (see SlotReadChannelState).
    std::int64_t BehindLive(const ViewClientInterface& clientInterface, const OmekTlParameters& timeline,
                            int tcType);
    // The run of the reports is not known any more (a channel not live).
    void ForgetRun();
    // After a build: what its attempt logged (held) is written, or left out
    // when the channel stays unreachable for the same reason (see
    // ViewChannelInfo::SetRetryTimes).
    void Reached(bool reached, ViewOfflineReason reason, QemLog::Hold& said);

    const QString mAddress;
    const std::shared_ptr<ViewChannelMedia> mpMedia;
    std::mutex mRequestLock;
    std::shared_ptr<ViewClientInterface> mpRequesting;  // under the lock
    bool mAborted = false;                              // under the lock
    // Builds that found no channel state, as they repeat, and since when.
    QemLog::RepeatedFailure mUnreachable;
    QDateTime mUnreachableSince;
    // The channel's status as the requests give it (parsed as its value
    // parses it) and whether its texts carry the output speed.
    QemCore::ChannelState mReported;
    bool mSpeedGiven = false;
    // The channel's timecode as a report gave it: the frame count (-1:
    // none), the same counted on from the first report of its run without
    // the day's wrap, when the report came (steady clock), the speed it
    // ran at (0: it stood) and the clip it played (name, the report's id).
    struct Run {
        std::int64_t frames = -1;
        std::int64_t onFrames = 0;
        std::int64_t atNs = 0;
        double speed = 1.0;
        std::string clip;
        std::int64_t clipId = -1;
    };
    // The reports since the last cut, oldest first (at most RunReports):
    // where the channel was when, so that a picture's lag is the time since
    // the channel was at it, whatever speeds it ran at meanwhile.
    enum : int { RunReports = 64 };
    std::deque<Run> mRuns;
    // After a cut until the new clip's picture is shown: the report before
    // it.
    bool mCut = false;
    Run mBeforeCut;
    // How long ago the channel was at onFrames, as the reports tell, in ms
    // (negative: the channel has not got there yet; NaN: a place its path
    // since the oldest report does not lead through); rate pictures a
    // second. Between two reports the channel ran at the first one's speed
    // and from some moment at the second one's.
    double MsSinceAt(double onFrames, double rate) const;
};

class ViewChannelInfo : public QObject {
    Q_OBJECT

public:
    // A waiting channel that runs builds again after this many ms; a channel
    // that stays unreachable is said to be so again after SummaryMs.
    enum { RetryDelayMs = 2000, SummaryMs = 60000 };
    // The times used from now on (the defaults above; tests shorten them).
    // A channel whose builds find no channel state logs the first failure
    // with its reason, then only a failure whose reason changed, and after
    // summaryMs without a line "still no channel state (reason)" with the
    // attempts made; the first build that finds the state again says so.
    // Each line names the channel as its tile does, with the address, and
    // says the reason its tile shows.
    static void SetRetryTimes(int retryMs, int summaryMs);
    static int RetryDelay();
    static int SummaryDelay();

    // Starts the worker thread and the first build.
    explicit ViewChannelInfo(const QString& address);
    // Ends a channel-state request in progress and quits the worker thread.
    // A thread with work in hand (a connection being made, which no abort
    // ends, waits up to its time-out) is joined on a thread of its own, so
    // that the channel's end waits for nothing; an idle one is joined here.
    ~ViewChannelInfo() override;
    // Waits up to milliseconds for the worker threads of destroyed channels
    // to end (at program exit); true when none is left.
    static bool WaitForEndingThreads(int milliseconds);

    // The channel runs: it refreshes, and starts its decoder when in use.
    void Start();
    // Stops the decoder; the channel no longer refreshes.
    void Stop();
    // The periodic refresh (see the header comment).
    void UpdateChannelInfo();

    const QString& GetAddress() const { return mAddress; }
    // The value's channel name; else the last non-empty one; else host +
    // "[" + (port - 4710) + "]" from the address.
    QString GetChannelName() const;
    QString GetStateText() const;
    QString GetOperationText() const;
    QString GetUserName() const;
    // The decoder's frame timecode as hh:mm:ss:ff; "--:--:--:--" without one.
    QString GetTimecodeText() const;
    // The value's clip name, sync text, server time and storage entries
    // (total, available); without a value an empty text, "Unknown", a null
    // time and no entries.
    QString GetClipName() const;
    QString GetSyncText() const;
    QDateTime GetServerTime() const;
    QVector<std::pair<std::int64_t, std::int64_t>> GetStorageInfo() const;

    std::shared_ptr<ViewChannelValueBase> GetValue() const { return mpValue; }
    std::shared_ptr<ViewClientInterface> GetClientInterface() const { return mpClientInterface; }
    // The channel's media, the same for every client interface.
    const std::shared_ptr<ViewChannelMedia>& GetMedia() const { return mpMedia; }
    // Whether the stream delivers no pictures and why (false while there
    // is no decoder yet).
    bool IsPictureLost(QString* reason = nullptr) const;
    // Whether the stream's pictures come at under three quarters of its own
    // rate (see DecoderThread::IsSlow); perSecond and rate receive the rate
    // they came at over the last second and the stream's.
    bool IsSlow(int* perSecond = nullptr, double* rate = nullptr) const;
    // How many whole seconds the picture shown lags the channel's current
    // timecode as the engine reports it, while that is more than
    // BehindLiveMs; 0 otherwise (live, or not known).
    enum : int { BehindLiveMs = 1000 };
    int GetSecondsBehindLive() const;
    // While the channel waits for its state: why its last request or build
    // found none, in the user's words; empty while it has its state or
    // before a request has said.
    QString GetOfflineText() const;
    // Consumers of the current interface's pools; consumers of no pool while
    // the channel has no interface yet.
    ViewClientInterface::VideoConsumer GetVideoConsumer() const;
    ViewClientInterface::AudioConsumer GetAudioConsumer() const;

    // A build runs.
    bool IsBuilding() const { return mBuilding; }
    // The worker thread has work in hand: a build or a channel-state
    // request. A busy channel's thread ends after it is destroyed.
    bool IsBusy() const { return mBuilding || mRequestPending; }
    bool IsWaiting() const { return mWaiting; }
    bool IsActive() const { return mActive; }

signals:
    void SignalBuildClientInterface();
    void SignalReadChannelState(std::shared_ptr<bc::ViewClientInterface> clientInterface, int tcType, bool live);

private slots:
    void SlotClientInterfaceBuilded(std::shared_ptr<bc::ViewClientInterface> clientInterface, QByteArray state,
                                    int offlineReason);
    void SlotChannelStateRead(std::shared_ptr<bc::ViewClientInterface> clientInterface, QByteArray state,
                              int offlineReason, qint64 behindMs);

private:
    void BuildClientInterface();
    void UpdateState(bool restart);
    // The lag of the pictures behind the channel's timecode, measured now
    // (-1: not known): the tile's words and the log's line follow it.
    void NoteBehindLive(std::int64_t behindMs);

    std::shared_ptr<ViewChannelValueBase> mpValue;
    std::shared_ptr<ViewClientInterface> mpClientInterface;
    const QString mAddress;
    const std::shared_ptr<ViewChannelMedia> mpMedia;
    int mTimecodeType = 1;
    QString mStateText;
    bool mWaiting = true;
    bool mActive = false;
    mutable QString mLastChannelName;
    std::unique_ptr<QemCore::QThreadWrapper> mpWorkerThread;
    QPointer<ViewChannelInfoWorker> mpWorker;
    bool mBuilding = false;
    bool mRequestPending = false;
    // Since the last build that found no channel state, and why it found
    // none.
    QElapsedTimer mSinceFailedBuild;
    ViewOfflineReason mOfflineReason = ViewOfflineReason::None;
    // How far the pictures lag the channel's timecode (-1: not known), and
    // the lag beyond BehindLiveMs as it comes and goes, for the log.
    std::int64_t mBehindMs = -1;
    QemLog::RepeatedFailure mBehind;
    // The channel's status texts carry its output speed.
    bool mSpeedGiven = false;
    // Tells the decoder whether the channel stands (as its value says).
    void NoteMotion();
};

}  // namespace bc

Q_DECLARE_METATYPE(std::shared_ptr<bc::ViewClientInterface>)
