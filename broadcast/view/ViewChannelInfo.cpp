#include "broadcast/view/ViewChannelInfo.h"

#include "broadcast/lib/preview/DecoderThread.h"
#include "broadcast/view/DeleteLaterDeleter.h"
#include "broadcast/view/ViewChannelValue.h"
#include "broadcast/view/ViewerLog.h"
#include "omek/client/OmekClientIo.h"
#include "omek/client/OmekTlParameters.h"
#include "platform/qemlog/RepeatLog.h"
#include "qemcore/OmekOption.h"
#include "qemcore/QThreadWrapper.h"
#include "qemcore/Timecode.h"

#include <QCoreApplication>
#include <QStringList>

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <system_error>
#include <thread>

namespace bc {

namespace {

const int kEngineBasePort = 4710;

std::atomic<int> gRetryMs{ViewChannelInfo::RetryDelayMs};
std::atomic<int> gSummaryMs{ViewChannelInfo::SummaryMs};

// Why a build found no channel state, from the engine client's connection.
ViewOfflineReason OfflineReason(const ViewClientInterface& clientInterface)
{
    switch (clientInterface.GetConnectionError()) {
    case 0:
        // A connection that ended under the request: the engine went.
        return clientInterface.IsConnected() ? ViewOfflineReason::NoState : ViewOfflineReason::Unreachable;
    case ECONNREFUSED:
        return ViewOfflineReason::Refused;
    case ETIMEDOUT:
        return ViewOfflineReason::TimedOut;
    default:
        return ViewOfflineReason::Unreachable;
    }
}

// The frames of a timecode's day at rate pictures a second, as its frame
// counts go (QemCore::BcdTimecodeToFrames): the labels of 24 hours, with
// drop frame at the rates of 30 and its multiples, the fields of the high
// rates counted.
std::int64_t TimecodeDayFrames(double rate, bool dropFrame)
{
    const int rounded = std::max(24, static_cast<int>(std::lround(rate)));
    if (dropFrame && rounded % 30 == 0)
        return QemCore::FramesPerDay(29970, true) * (rounded / 30);
    return static_cast<std::int64_t>(rounded) * 86400;
}

// A difference of frame counts within the day: from -day / 2 to day / 2.
std::int64_t WithinDay(std::int64_t difference, std::int64_t day)
{
    std::int64_t d = difference % day;
    if (d < 0)
        d += day;
    return d > day / 2 ? d - day : d;
}

std::int64_t SteadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void RegisterMetaTypes()
{
    static const int registered = qRegisterMetaType<std::shared_ptr<bc::ViewClientInterface>>(
        "std::shared_ptr<bc::ViewClientInterface>");
    (void)registered;
}

}  // namespace

QString viewOfflineText(ViewOfflineReason reason)
{
    switch (reason) {
    // The connection's reasons in the words its decoder uses too.
    case ViewOfflineReason::Refused:
        return QString::fromUtf8(OmekConnectionErrorText(ECONNREFUSED));
    case ViewOfflineReason::Unreachable:
        return QString::fromUtf8(OmekConnectionErrorText(ENETUNREACH));
    case ViewOfflineReason::TimedOut:
        return QString::fromUtf8(OmekConnectionErrorText(ETIMEDOUT));
    case ViewOfflineReason::NoState:
        return QStringLiteral("the engine reports no channel state");
    case ViewOfflineReason::None:
        break;
    }
    return QString();
}

std::int64_t viewCurrentTimecodeFrames(const OmekTlParameters& timeline, int tcType, double rate)
{
    // The report's timecode of the stream's kind.
    int kind = -1;
    switch (static_cast<OmekTcType>(tcType)) {
    case OmekTcLtc:
        kind = OmekTlParameters::Ltc;
        break;
    case OmekTcVitc:
    case OmekTcVitc2:
        kind = OmekTlParameters::Vitc;
        break;
    case OmekTcDvitc:
    case OmekTcDvitc2:
        kind = OmekTlParameters::Dvitc;
        break;
    case OmekTcDltc:
        kind = OmekTlParameters::Dltc;
        break;
    case OmekTcTimeOfDay:
    case OmekTcInternalTimeOfDay:
        kind = OmekTlParameters::TimeOfDay;
        break;
    case OmekTcGeneric:
        kind = OmekTlParameters::Gst;
        break;
    case OmekTcFilmData:
    case OmekTcFilmData2:
        kind = OmekTlParameters::Film;
        break;
    case OmekTcAFilmData:
    case OmekTcAFilmData2:
        kind = OmekTlParameters::AudioFilm;
        break;
    case OmekTcFilmProdData:
    case OmekTcFilmProdData2:
        kind = OmekTlParameters::Production;
        break;
    case OmekTcAFilmProdData:
    case OmekTcAFilmProdData2:
        kind = OmekTlParameters::AudioProduction;
        break;
    case OmekTcUnknown:
    case OmekTcInternal:
        // The internal timecode: the one of the channel's position.
        return timeline.timecodeFrame >= 0 ? timeline.timecodeFrame : -1;
    default:
        // The VTR's, a film generic or edge code, a virtual one: none the
        // report gives as a timecode.
        return -1;
    }
    const QemCore::BasicTimeCode& timecode = timeline.timecodes[kind];
    std::int64_t frames = -1;
    bool dropFrame = false;
    if (!timecode.mTimecodeValid ||
        !QemCore::BcdTimecodeToFrames(frames, dropFrame, static_cast<std::uint32_t>(timecode.mTimecode), rate))
        return -1;
    return frames;
}

ViewChannelMotion viewChannelMotion(const QemCore::ChannelState& state, bool speedGiven)
{
    using Cs = QemCore::ChannelState;
    ViewChannelMotion motion;
    if (state.state != Cs::InUse && state.state != Cs::Zombie)
        return motion;
    switch (state.operation) {
    case Cs::Stop:
    case Cs::FieldStepping:
    case Cs::FrameStepping:
        motion.stands = true;
        break;
    case Cs::OperationUnknown:
    case Cs::Play:
    case Cs::Shuffle:
        if (speedGiven) {
            motion.stands = state.clip.outputSpeed == 0.0;
            if (!motion.stands && std::isfinite(state.clip.outputSpeed))
                motion.speed = state.clip.outputSpeed;
        }
        break;
    default:
        // Record, preview, transcode, transwrap: the pictures come as the
        // source gives them.
        break;
    }
    return motion;
}

bool viewStatusGivesSpeed(const std::string& text)
{
    const char* value = nullptr;
    return ::OmekGetOptionValue("osspeed", value, text.c_str());
}

QString makeChannelEngineAddress(const QString& serviceAddress, int channel)
{
    QString address = serviceAddress;
    if (address.startsWith(QLatin1String("http://")))
        address.replace(QLatin1String("http://"), QLatin1String("tcp:"));
    else
        address.prepend(QLatin1String("tcp:"));
    address.truncate(address.lastIndexOf(QLatin1Char(':')) + 1);
    return address + QString::number(kEngineBasePort + channel);
}

// ---- Worker -------------------------------------------------------------------

ViewChannelInfoWorker::ViewChannelInfoWorker(const QString& address, std::shared_ptr<ViewChannelMedia> media)
    : mAddress(address), mpMedia(std::move(media))
{
}

ViewChannelInfoWorker::~ViewChannelInfoWorker() = default;

void ViewChannelInfoWorker::SlotStart()
{
    if (mAddress.isEmpty()) {
        emit SignalClientInterfaceBuilded(nullptr, QByteArray(), static_cast<int>(ViewOfflineReason::None));
        return;
    }
    std::string state;
    std::shared_ptr<ViewClientInterface> clientInterface;
    // What the connection and the request log is written or left out once
    // it is known whether the engine was reached.
    const auto said = std::make_shared<QemLog::Hold>();
    {
        const QemLog::HoldScope scope(said);
        clientInterface.reset(new ViewClientInterface(mAddress, mpMedia), DeleteLaterDeleter<ViewClientInterface>());
        // The interface belongs to the GUI thread from here on: that thread
        // uses its decoder and deletes it.
        if (QCoreApplication* application = QCoreApplication::instance())
            clientInterface->moveToThread(application->thread());
        state = Request(clientInterface);
    }
    const ViewOfflineReason reason = state.empty() ? OfflineReason(*clientInterface) : ViewOfflineReason::None;
    // A new interface's status starts afresh, as the channel's new value.
    mReported = QemCore::ChannelState();
    mSpeedGiven = false;
    ForgetRun();
    if (!state.empty()) {
        mReported.Parse(state.c_str());
        mSpeedGiven = viewStatusGivesSpeed(state);
    }
    Reached(!state.empty(), reason, *said);
    emit SignalClientInterfaceBuilded(clientInterface, QByteArray::fromStdString(state), static_cast<int>(reason));
}

void ViewChannelInfoWorker::Reached(bool reached, ViewOfflineReason reason, QemLog::Hold& said)
{
    // The channel as its tile and its decoder name it, and the reason its
    // tile shows.
    const std::string address = DecoderThread::Label(mpMedia ? mpMedia->GetChannelName() : std::string(),
                                                     mAddress.toStdString());
    const std::string why = viewOfflineText(reason).toStdString();
    mUnreachable.SetSummaryMs(ViewChannelInfo::SummaryDelay());
    if (reached) {
        if (mUnreachable.Succeeded(&said) == QemLog::RepeatedFailure::Ended)
            VIEW_LOG(QemCore::LogImportant, "ViewChannelInfoWorker::SlotStart",
                     address + ": reachable again after " + std::to_string(mUnreachable.Attempts()) +
                         " attempts (no channel state since " + mUnreachableSince.toString(Qt::ISODate).toStdString() +
                         ")");
        return;
    }
    switch (mUnreachable.Failed(why, &said)) {
    case QemLog::RepeatedFailure::First:
        mUnreachableSince = QDateTime::currentDateTime();
        VIEW_LOG(QemCore::LogWarning, "ViewChannelInfoWorker::SlotStart",
                 address + ": " + why + " (no channel state); trying again every " +
                     std::to_string(ViewChannelInfo::RetryDelay()) +
                     " ms or so, said again when the reason changes, else once every " +
                     std::to_string(ViewChannelInfo::SummaryDelay()) + " ms");
        break;
    case QemLog::RepeatedFailure::Changed:
        VIEW_LOG(QemCore::LogWarning, "ViewChannelInfoWorker::SlotStart",
                 address + ": still no channel state, now " + why + " (" + std::to_string(mUnreachable.Attempts()) +
                     " attempts)");
        break;
    case QemLog::RepeatedFailure::Summary:
        VIEW_LOG(QemCore::LogImportant, "ViewChannelInfoWorker::SlotStart",
                 address + ": still no channel state (" + why + "), " + std::to_string(mUnreachable.Attempts()) +
                     " attempts since " +
                     mUnreachableSince.toString(Qt::ISODate).toStdString());
        break;
    default:
        break;
    }
}

void ViewChannelInfoWorker::SlotReadChannelState(std::shared_ptr<bc::ViewClientInterface> clientInterface, int tcType,
                                                 bool live)
{
    // The first request that fails says why, as a build that finds no
    // state does (the rebuild that follows repeats it, left out).
    const auto said = std::make_shared<QemLog::Hold>();
    std::string state;
    std::int64_t behindMs = -1;
    {
        const QemLog::HoldScope scope(said);
        state = Request(clientInterface);
        if (!state.empty()) {
            mReported.Parse(state.c_str());
            mSpeedGiven = mSpeedGiven || viewStatusGivesSpeed(state);
        }
        if (!state.empty() && live && clientInterface) {
            OmekTlParameters timeline;
            if (RequestTimeline(clientInterface, timeline)) {
                behindMs = BehindLive(*clientInterface, timeline, tcType);
            } else {
                ForgetRun();
                // The engine does not answer: the channel's state is lost
                // as by a failed state request.
                if (clientInterface->GetConnectionError() != 0)
                    state.clear();
            }
        } else {
            ForgetRun();
        }
    }
    bool aborted;
    {
        std::lock_guard<std::mutex> guard(mRequestLock);
        aborted = mAborted;
    }
    ViewOfflineReason reason = ViewOfflineReason::None;
    if (state.empty() && clientInterface && !aborted) {
        reason = OfflineReason(*clientInterface);
        Reached(false, reason, *said);
    } else if (aborted) {
        // The channel goes: what its ended request logged says nothing.
        said->Drop();
    } else {
        said->Release();
    }
    emit SignalChannelStateRead(clientInterface, QByteArray::fromStdString(state), static_cast<int>(reason), behindMs);
}

std::int64_t ViewChannelInfoWorker::BehindLive(const ViewClientInterface& clientInterface,
                                               const OmekTlParameters& timeline, int tcType)
{
    // The picture the decoder converted last, at once after the report.
    const std::int64_t now = SteadyNs();
    bool valid = false;
    const std::uint32_t timecode = clientInterface.GetTimecode(valid);
    const double rate = clientInterface.GetStreamRate();
    std::int64_t shown = -1;
    bool dropFrame = false;
    if (!valid || rate <= 0.0 || !QemCore::BcdTimecodeToFrames(shown, dropFrame, timecode, rate)) {
        ForgetRun();
        return -1;
    }
    const std::int64_t current = viewCurrentTimecodeFrames(timeline, tcType, rate);
    if (current < 0) {
        ForgetRun();
        return -1;
    }
    const std::int64_t day = TimecodeDayFrames(rate, dropFrame);
    const ViewChannelMotion motion = viewChannelMotion(mReported, mSpeedGiven);
    Run run;
    run.frames = current;
    run.onFrames = current;
    run.atNs = now;
    run.speed = motion.stands ? 0.0 : motion.speed;
    run.clip = mReported.clip.name;
    run.clipId = timeline.clipId;

    // A cut: another clip, or a timecode that its run since the last report
    // does not explain (between the speeds of the two reports).
    const Run last = mRuns.empty() ? Run() : mRuns.back();
    if (last.frames >= 0) {
        const std::int64_t step = WithinDay(current - last.frames, day);
        const double elapsedFrames = static_cast<double>(now - last.atNs) * 1e-9 * rate;
        const double low = elapsedFrames * std::min(last.speed, run.speed);
        const double high = elapsedFrames * std::max(last.speed, run.speed);
        const double tolerance = rate * std::max({1.0, std::fabs(last.speed), std::fabs(run.speed)}) *
                                 CutToleranceMs / 1000.0;
        const bool jumped = static_cast<double>(step) < low - tolerance || static_cast<double>(step) > high + tolerance;
        const bool otherClip =
            run.clip != last.clip || (run.clipId >= 0 && last.clipId >= 0 && run.clipId != last.clipId);
        if (jumped || otherClip) {
            // A second cut before the first's new clip was shown: the
            // picture still belongs to the run before the first.
            if (!mCut)
                mBeforeCut = last;
            mCut = true;
            mRuns.clear();
        } else {
            run.onFrames = last.onFrames + step;
        }
    }
    mRuns.push_back(run);
    if (mRuns.size() > RunReports)
        mRuns.pop_front();
    // Only a running channel's timecode says where live is: one that stands
    // (stopped, or a report that does not follow it) says nothing.
    if (last.frames < 0 || current == last.frames || run.speed == 0.0)
        return -1;

    if (mCut) {
        // Frames of the channel's timecode from the picture to the channel,
        // the way it runs: a picture of the old clip fits the run before the
        // cut carried on, one of the new clip fits the report.
        const auto lagFrames = [&](std::int64_t channelFrames, double speed) {
            return static_cast<double>(WithinDay(channelFrames - shown, day)) * (speed < 0.0 ? -1.0 : 1.0);
        };
        const double lag = lagFrames(current, run.speed);
        const double oldSpeed = mBeforeCut.speed != 0.0 ? mBeforeCut.speed : run.speed;
        const double carried = static_cast<double>(mBeforeCut.frames) +
                               static_cast<double>(now - mBeforeCut.atNs) * 1e-9 * rate * mBeforeCut.speed;
        const double oldLag = lagFrames(static_cast<std::int64_t>(std::llround(carried)), oldSpeed);
        // (Clearly better: a cut between clips whose timecodes follow on
        // fits both.)
        const double scale = rate * std::max(1.0, std::fabs(run.speed)) / 1000.0;
        const double ahead = scale * AheadToleranceMs;
        if (lag < -ahead || (oldLag >= -ahead && oldLag + scale * CutToleranceMs < lag))
            return -1;
        mCut = false;
    }
    // The picture on the run's count: the place nearest the channel's.
    const double at = static_cast<double>(run.onFrames + WithinDay(shown - current, day));
    const double ms = MsSinceAt(at, rate);
    if (std::isnan(ms))
        return -1;
    return std::max<std::int64_t>(0, static_cast<std::int64_t>(ms));
}

double ViewChannelInfoWorker::MsSinceAt(double onFrames, double rate) const
{
    const Run& newest = mRuns.back();
    // The latest time the channel was at the place on one even stretch of
    // its path (from place p0 at t0 to p1 at t1); false when it was not.
    double at = 0.0;
    const auto onStretch = [&](double t0, double p0, double t1, double p1) {
        if (onFrames < std::min(p0, p1) || onFrames > std::max(p0, p1))
            return false;
        at = p0 == p1 ? t1 : t0 + (onFrames - p0) / (p1 - p0) * (t1 - t0);
        return true;
    };
    // Between two reports the channel ran at the first one's speed, then
    // from some moment at the second one's (a shuttle turned back runs
    // through the same places twice): the latest time it was there.
    for (size_t j = mRuns.size() - 1; j > 0; --j) {
        const Run& a = mRuns[j - 1];
        const Run& b = mRuns[j];
        const double ta = static_cast<double>(a.atNs), tb = static_cast<double>(b.atNs);
        const double pa = static_cast<double>(a.onFrames), pb = static_cast<double>(b.onFrames);
        const double va = rate * a.speed * 1e-9, vb = rate * b.speed * 1e-9;  // frames a nanosecond
        double tc = tb;
        if (va != vb)
            tc = std::clamp(ta + (pb - pa - vb * (tb - ta)) / (va - vb), ta, tb);
        const double pc = va == vb ? pb : pa + va * (tc - ta);
        if (onStretch(tc, pc, tb, pb) || onStretch(ta, pa, tc, pc))
            return (static_cast<double>(newest.atNs) - at) * 1e-6;
    }
    // Past the newest place (the picture is ahead of the channel), or
    // before the oldest: at the speed of the report at that end.
    const double direction = newest.speed < 0.0 ? -1.0 : 1.0;
    const bool ahead = (onFrames - static_cast<double>(newest.onFrames)) * direction > 0.0;
    const Run& end = ahead ? newest : mRuns.front();
    const double speed = end.speed != 0.0 ? end.speed : newest.speed;
    const double seconds = (static_cast<double>(end.onFrames) - onFrames) / (rate * speed);
    // A place the channel's path does not lead to from the oldest report
    // is not known.
    if (!ahead && seconds < 0.0)
        return std::numeric_limits<double>::quiet_NaN();
    return static_cast<double>(newest.atNs - end.atNs) * 1e-6 + seconds * 1000.0;
}

void ViewChannelInfoWorker::ForgetRun()
{
    mRuns.clear();
    mCut = false;
}

bool ViewChannelInfoWorker::RequestTimeline(const std::shared_ptr<ViewClientInterface>& clientInterface,
                                            OmekTlParameters& timeline)
{
    {
        std::lock_guard<std::mutex> guard(mRequestLock);
        if (mAborted || !clientInterface)
            return false;
        mpRequesting = clientInterface;
    }
    const bool answered = clientInterface->RequestTimeline(timeline);
    std::lock_guard<std::mutex> guard(mRequestLock);
    mpRequesting.reset();
    return answered;
}

std::string ViewChannelInfoWorker::Request(const std::shared_ptr<ViewClientInterface>& clientInterface)
{
    {
        std::lock_guard<std::mutex> guard(mRequestLock);
        if (mAborted || !clientInterface)
            return std::string();
        mpRequesting = clientInterface;
    }
    const std::string state = clientInterface->RequestChannelState();
    std::lock_guard<std::mutex> guard(mRequestLock);
    mpRequesting.reset();
    return state;
}

void ViewChannelInfoWorker::AbortRequests()
{
    std::lock_guard<std::mutex> guard(mRequestLock);
    mAborted = true;
    if (mpRequesting)
        mpRequesting->AbortRequest();
}

// ---- Channel ------------------------------------------------------------------

void ViewChannelInfo::SetRetryTimes(int retryMs, int summaryMs)
{
    gRetryMs = retryMs;
    gSummaryMs = summaryMs;
}

int ViewChannelInfo::RetryDelay()
{
    return gRetryMs;
}

int ViewChannelInfo::SummaryDelay()
{
    return gSummaryMs;
}

ViewChannelInfo::ViewChannelInfo(const QString& address)
    : mpValue(std::make_shared<ViewChannelValueBase>()),
      mAddress(address),
      mpMedia(std::make_shared<ViewChannelMedia>()),
      mpWorkerThread(std::make_unique<QemCore::QThreadWrapper>())
{
    RegisterMetaTypes();

    // One worker for the channel's life, deleted when its thread finishes.
    auto* worker = new ViewChannelInfoWorker(mAddress, mpMedia);
    connect(this, &ViewChannelInfo::SignalBuildClientInterface, worker, &ViewChannelInfoWorker::SlotStart);
    connect(this, &ViewChannelInfo::SignalReadChannelState, worker, &ViewChannelInfoWorker::SlotReadChannelState);
    connect(worker, &ViewChannelInfoWorker::SignalClientInterfaceBuilded, this,
            &ViewChannelInfo::SlotClientInterfaceBuilded);
    connect(worker, &ViewChannelInfoWorker::SignalChannelStateRead, this, &ViewChannelInfo::SlotChannelStateRead);
    mpWorkerThread->AddObject(worker);
    mpWorker = worker;

    BuildClientInterface();
}

namespace {

// The worker threads of channels destroyed while their worker still had
// work in hand, each ending on a thread of its own.
struct EndingThreads {
    std::mutex lock;
    std::condition_variable done;
    int pending = 0;

    static EndingThreads& Instance()
    {
        // Never destroyed: a thread may end while the process exits.
        static EndingThreads* ending = new EndingThreads;
        return *ending;
    }
    void Finished()
    {
        std::lock_guard<std::mutex> guard(lock);
        --pending;
        done.notify_all();
    }
};

// Quits and joins a channel's worker thread, then deletes its worker if the
// thread's end did not (without an application nothing does).
void EndWorkerThread(std::unique_ptr<QemCore::QThreadWrapper> thread, const QPointer<ViewChannelInfoWorker>& worker)
{
    thread.reset();
    delete worker.data();
}

}  // namespace

bool ViewChannelInfo::WaitForEndingThreads(int milliseconds)
{
    EndingThreads& ending = EndingThreads::Instance();
    std::unique_lock<std::mutex> lock(ending.lock);
    return ending.done.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] { return ending.pending == 0; });
}

ViewChannelInfo::~ViewChannelInfo()
{
    // A request that waits on the engine ends now, and the worker makes no
    // more. Nothing it still says reaches this channel, and nothing of this
    // channel reaches it: the worker (alive until its thread is told to end
    // below) and the channel are no longer connected, so that neither's end
    // touches the other.
    if (mpWorker) {
        mpWorker->AbortRequests();
        QObject::disconnect(mpWorker.data(), nullptr, this, nullptr);
        QObject::disconnect(this, nullptr, mpWorker.data(), nullptr);
    }
    if (!IsBusy() || !QCoreApplication::instance() || QCoreApplication::closingDown()) {
        // Nothing in hand, the thread ends at once; or the program ends,
        // where the thread is not left to run on.
        EndWorkerThread(std::move(mpWorkerThread), mpWorker);
    } else {
        // The work in hand may be a connection being made, which no abort
        // ends (it waits up to its time-out): the thread is told to stop
        // and joined on a thread of its own, not on this one (the GUI
        // thread).
        EndingThreads& ending = EndingThreads::Instance();
        {
            std::lock_guard<std::mutex> guard(ending.lock);
            ++ending.pending;
        }
        // No event of the wrapper's is handled any more: it is destroyed
        // on the ending thread.
        QemCore::QThreadWrapper* const thread = mpWorkerThread.release();
        thread->moveToThread(nullptr);
        const QPointer<ViewChannelInfoWorker> worker = mpWorker;
        const auto end = [thread, worker, &ending] {
            EndWorkerThread(std::unique_ptr<QemCore::QThreadWrapper>(thread), worker);
            ending.Finished();
        };
        try {
            std::thread([end] {
                pthread_setname_np(pthread_self(), "bc::ViewChanEnd");
                end();
            }).detach();
        } catch (const std::system_error&) {
            // No thread to be had: it ends here.
            end();
        }
    }
    mpClientInterface.reset();
    mpValue.reset();
}

void ViewChannelInfo::Start()
{
    mActive = true;
    BuildClientInterface();
}

void ViewChannelInfo::Stop()
{
    if (mpClientInterface)
        mpClientInterface->StopDecoder();
    mActive = false;
}

void ViewChannelInfo::BuildClientInterface()
{
    if (mBuilding)
        return;
    mBuilding = true;
    mpValue = std::make_shared<ViewChannelValueBase>();
    mWaiting = true;
    mBehindMs = -1;
    mpMedia->SetChannelName(GetChannelName().toStdString());
    emit SignalBuildClientInterface();
}

void ViewChannelInfo::SlotClientInterfaceBuilded(std::shared_ptr<ViewClientInterface> clientInterface,
                                                 QByteArray state, int offlineReason)
{
    mOfflineReason = static_cast<ViewOfflineReason>(offlineReason);
    if (!clientInterface) {
        mBuilding = false;
        mSinceFailedBuild.start();
        return;
    }
    // Released, and so deleted later, when the slot returns.
    const std::shared_ptr<ViewClientInterface> old = mpClientInterface;
    if (mActive && old)
        old->StopDecoder();

    if (!state.isEmpty()) {
        mpValue = std::make_shared<ViewChannelValueChannelState>(clientInterface, state.toStdString());
        mSpeedGiven = viewStatusGivesSpeed(state.toStdString());
        mWaiting = false;
    } else {
        mSinceFailedBuild.start();
    }
    mpClientInterface = clientInterface;
    if (mActive)
        UpdateState(false);
    mBuilding = false;
}

void ViewChannelInfo::UpdateState(bool restart)
{
    mStateText = GetStateText();
    mTimecodeType = mpValue ? mpValue->GetTimecodeType() : 1;
    if (restart && mpClientInterface)
        mpClientInterface->StopDecoder();
    // The stream opened again says anew how far it lags.
    mBehindMs = -1;
    if (!mpClientInterface || mWaiting)
        return;
    mpMedia->SetChannelName(GetChannelName().toStdString());
    if (mpValue && mpValue->IsInUse())
        mpClientInterface->StartDecoder(static_cast<OmekTcType>(mTimecodeType));
    NoteMotion();
}

void ViewChannelInfo::NoteMotion()
{
    DecoderThread* decoder = mpMedia->GetDecoder();
    if (!decoder)
        return;
    const auto* value = dynamic_cast<const ViewChannelValueChannelState*>(mpValue.get());
    decoder->SetChannelStands(value && viewChannelMotion(value->GetState(), mSpeedGiven).stands);
}

void ViewChannelInfo::UpdateChannelInfo()
{
    if (!mActive || mRequestPending || !mpClientInterface || !mpValue)
        return;
    if (mWaiting) {
        // The last build found no channel state (the engine was not there):
        // try again after a while instead of waiting for ever.
        if (!mBuilding && mSinceFailedBuild.isValid() && mSinceFailedBuild.elapsed() >= RetryDelay())
            BuildClientInterface();
        return;
    }
    mRequestPending = true;
    // A channel in use whose pictures carry a timecode: how far they lag
    // the channel's is measured with the state.
    bool timed = false;
    mpClientInterface->GetTimecode(timed);
    emit SignalReadChannelState(mpClientInterface, mTimecodeType, mpValue->IsInUse() && timed);
}

void ViewChannelInfo::SlotChannelStateRead(std::shared_ptr<ViewClientInterface> clientInterface, QByteArray state,
                                           int offlineReason, qint64 behindMs)
{
    mRequestPending = false;
    // An answer of an interface that has been replaced in the meantime, or
    // one that came while a rebuild runs, says nothing about the channel now.
    if (clientInterface != mpClientInterface || mWaiting || !mActive || !mpValue)
        return;
    NoteBehindLive(behindMs);
    mSpeedGiven = mSpeedGiven || viewStatusGivesSpeed(state.toStdString());
    if (!mpValue->Update(state.toStdString())) {
        // The channel's state is lost: its tile says why from now on, not
        // only once the rebuild has found no state either.
        mOfflineReason = static_cast<ViewOfflineReason>(offlineReason);
        if (mOfflineReason == ViewOfflineReason::None)
            mOfflineReason = ViewOfflineReason::NoState;
        BuildClientInterface();
        return;
    }
    const int timecodeType = mpValue ? mpValue->GetTimecodeType() : 1;
    const bool changed = timecodeType != mTimecodeType || GetStateText() != mStateText;
    if (changed)
        UpdateState(true);
    else
        NoteMotion();
}

QString ViewChannelInfo::GetChannelName() const
{
    if (mpValue) {
        const QString name = mpValue->GetChannelName();
        if (!name.isEmpty()) {
            mLastChannelName = name;
            return name;
        }
    }
    if (!mLastChannelName.isEmpty())
        return mLastChannelName;
    const QStringList sections = mAddress.split(QLatin1Char(':'));
    return sections.value(1) + QLatin1Char('[') + QString::number(sections.last().toInt() - kEngineBasePort) +
           QLatin1Char(']');
}

QString ViewChannelInfo::GetStateText() const
{
    return mpValue ? mpValue->GetStateText() : ViewChannelValueBase().GetStateText();
}

QString ViewChannelInfo::GetOperationText() const
{
    return mpValue ? mpValue->GetOperationText() : ViewChannelValueBase().GetOperationText();
}

QString ViewChannelInfo::GetUserName() const
{
    return mpValue ? mpValue->GetUserName() : QString();
}

QString ViewChannelInfo::GetClipName() const
{
    return mpValue ? mpValue->GetClipName() : QString();
}

QString ViewChannelInfo::GetSyncText() const
{
    return mpValue ? mpValue->GetSyncText() : ViewChannelValueBase().GetSyncText();
}

QDateTime ViewChannelInfo::GetServerTime() const
{
    return mpValue ? mpValue->GetServerTime() : QDateTime();
}

QVector<std::pair<std::int64_t, std::int64_t>> ViewChannelInfo::GetStorageInfo() const
{
    return mpValue ? mpValue->GetStorageInfo() : QVector<ViewStorageEntry>();
}

ViewClientInterface::VideoConsumer ViewChannelInfo::GetVideoConsumer() const
{
    return mpClientInterface ? mpClientInterface->GetVideoConsumer() : ViewClientInterface::VideoConsumer();
}

ViewClientInterface::AudioConsumer ViewChannelInfo::GetAudioConsumer() const
{
    return mpClientInterface ? mpClientInterface->GetAudioConsumer() : ViewClientInterface::AudioConsumer();
}

QString ViewChannelInfo::GetOfflineText() const
{
    return mWaiting ? viewOfflineText(mOfflineReason) : QString();
}

bool ViewChannelInfo::IsPictureLost(QString* reason) const
{
    std::string why;
    const DecoderThread* decoder = mpMedia->GetDecoder();
    if (!decoder || !decoder->IsPictureLost(&why))
        return false;
    if (reason)
        *reason = QString::fromStdString(why);
    return true;
}

void ViewChannelInfo::NoteBehindLive(std::int64_t behindMs)
{
    mBehindMs = behindMs;
    const std::string label = DecoderThread::Label(GetChannelName().toStdString(), mAddress.toStdString());
    mBehind.SetSummaryMs(SummaryDelay());
    if (GetSecondsBehindLive() > 0) {
        if (mBehind.Failed("behind live") == QemLog::RepeatedFailure::First)
            VIEW_LOG(QemCore::LogWarning, "ViewChannelInfo::NoteBehindLive",
                     label + ": the pictures lag the channel's timecode by " + std::to_string(behindMs / 1000) +
                         " s (the engine's timeline report): the tile says it is behind live");
    } else if (behindMs >= 0 && !IsPictureLost() && mBehind.IsFailing() &&
               mBehind.Succeeded() == QemLog::RepeatedFailure::Ended) {
        // Measured live (a lost stream or a lag not known says nothing).
        VIEW_LOG(QemCore::LogImportant, "ViewChannelInfo::NoteBehindLive",
                 label + ": the pictures are live again after " +
                     QemLog::RepeatedFailure::Duration(mBehind.FailingForMs()));
    }
}

int ViewChannelInfo::GetSecondsBehindLive() const
{
    // Lost pictures say so themselves: a stream that stalls lags more and
    // more, but it is the stall the tile tells.
    if (mBehindMs <= BehindLiveMs || IsPictureLost())
        return 0;
    return static_cast<int>(mBehindMs / 1000);
}

bool ViewChannelInfo::IsSlow(int* perSecond, double* rate) const
{
    const DecoderThread* decoder = mpMedia->GetDecoder();
    return decoder && decoder->IsSlow(perSecond, rate);
}

QString ViewChannelInfo::GetTimecodeText() const
{
    QString text = QStringLiteral("--:--:--:--");
    if (mpClientInterface) {
        bool valid = false;
        const std::uint32_t timecode = mpClientInterface->GetTimecode(valid);
        bool dropFrame = false;
        QString formatted;
        if (valid && QemCore::BcdTimecodeToString(timecode, formatted, dropFrame))
            text = formatted;
    }
    return text;
}

}  // namespace bc
