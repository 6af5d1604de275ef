#include "broadcast/view/ViewChannelInfo.h"

#include "broadcast/lib/preview/DecoderThread.h"
#include "broadcast/view/DeleteLaterDeleter.h"
#include "broadcast/view/ViewChannelValue.h"
#include "broadcast/view/ViewerLog.h"
#include "omek/client/OmekClientIo.h"
#include "platform/qemlog/RepeatLog.h"
#include "qemcore/QThreadWrapper.h"
#include "qemcore/Timecode.h"

#include <QCoreApplication>
#include <QStringList>

#include <atomic>
#include <cerrno>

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

void ViewChannelInfoWorker::SlotReadChannelState(std::shared_ptr<bc::ViewClientInterface> clientInterface)
{
    // The first request that fails says why, as a build that finds no
    // state does (the rebuild that follows repeats it, left out).
    const auto said = std::make_shared<QemLog::Hold>();
    std::string state;
    {
        const QemLog::HoldScope scope(said);
        state = Request(clientInterface);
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
    emit SignalChannelStateRead(clientInterface, QByteArray::fromStdString(state), static_cast<int>(reason));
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

ViewChannelInfo::~ViewChannelInfo()
{
    // A request that waits on the engine ends now; the worker thread ends
    // once the work in hand is done.
    if (mpWorker)
        mpWorker->AbortRequests();
    mpWorkerThread.reset();
    // The ending thread deletes the worker; without an application (at
    // program exit) nothing does, and the thread is gone by now.
    delete mpWorker.data();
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
    if (!mpClientInterface || mWaiting)
        return;
    mpMedia->SetChannelName(GetChannelName().toStdString());
    if (mpValue && mpValue->IsInUse())
        mpClientInterface->StartDecoder(static_cast<OmekTcType>(mTimecodeType));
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
    emit SignalReadChannelState(mpClientInterface);
}

void ViewChannelInfo::SlotChannelStateRead(std::shared_ptr<ViewClientInterface> clientInterface, QByteArray state,
                                           int offlineReason)
{
    mRequestPending = false;
    // An answer of an interface that has been replaced in the meantime, or
    // one that came while a rebuild runs, says nothing about the channel now.
    if (clientInterface != mpClientInterface || mWaiting || !mActive || !mpValue)
        return;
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
