// Metadata jobs of recorded clips: registration, the query that asks the
// content system for the file, the metadata edit once the file is reported,
// retries after a refused lock, and the 48-hour expiry.
#include "broadcast/lib/worker/MetadataJobs.h"

#include "broadcast/lib/content/ContentPort.h"
#include "cms/P2P/MessageBlocks.h"
#include "cms/browser/core/config/FileNameRules.h"
#include "platform/qemlog/QemLog.h"

// Carries the metadata of a recorded clip into the content system once that system knows the file.
// AddJob stores a waiting job, turns listening on and sends a query; a report then reaches
// Received, which finds the job by peer and path, makes an edit and asks for its lock.
// SlotContentMetaEdit takes the result, and either saves and removes the job or sets it back to
// waiting. Listening is on only while needed, and mListening must match what the content system
// was last told.
#define METADATA_LOG(level, text, function) \
    ::QemCore::Log((level), 0, "MetadataHandler", (text), __FILE__, __LINE__, (function), 0)

namespace bc {

namespace {

// The program's content system.
class ProgramContentSystem : public MetadataContentSystem {
public:
    void SendQuery(const QString& peerId, const QDomDocument& document) override
    {
        ContentPort::Current().SendQuery(peerId, document);
    }
    QString PeerIdOf(const QString& host) override
    {
        return ContentPort::Current().PeerIdOf(host);
    }
    QStringList OnlineMembers(const QString& peerId) override
    {
        return ContentPort::Current().MountedOnlineAgents(peerId);
    }
    std::shared_ptr<MetadataEdit> MakeEdit(const cms::Content* content, const QString&, const QString&,
                                           const ClipParameter::MetadataMap& fields) override
    {
        // A report by path alone has no content, so no edit is made here and Received drops its
        // job with a message.
        if (!content || content->IsNull())
            return nullptr;
        return ContentPort::Current().MakeMetadataEdit(*content, fields);
    }
    void Listen(MetadataHandler* handler, bool on) override
    {
        ContentPort& port = ContentPort::Current();
        if (on) {
            // The unique connection keeps a repeated Listen(true) from delivering each report
            // twice.
            QObject::connect(&port, &ContentPort::SigNewContent, handler, &MetadataHandler::SlotContentReceived,
                             Qt::UniqueConnection);
            QObject::connect(&port, &ContentPort::SigUpdatedContent, handler, &MetadataHandler::SlotContentReceived,
                             Qt::UniqueConnection);
        } else {
            QObject::disconnect(&port, &ContentPort::SigNewContent, handler, &MetadataHandler::SlotContentReceived);
            QObject::disconnect(&port, &ContentPort::SigUpdatedContent, handler,
                                &MetadataHandler::SlotContentReceived);
        }
    }
};

}  // namespace

MetadataContentSystem::~MetadataContentSystem() = default;

// The start time set here is the system's; AddJob replaces it with the handler's own clock, which
// the expiry is measured by.
MetadataJob::MetadataJob(const QString& peerId, const QString& path, const ClipParameter& clip, std::int32_t state)
    : mClip(clip), mPeerId(peerId), mPath(path), mState(state), mStartTime(QDateTime::currentDateTime())
{
}

MetadataJob::~MetadataJob() = default;

MetadataHandler::MetadataHandler(QObject* parent) : QObject(parent), mClock([] { return QDateTime::currentDateTime(); })
{
}

MetadataHandler::~MetadataHandler()
{
    // The content system must stop reporting to this handler before it is gone.
    if (mListening && mSystem)
        mSystem->Listen(this, false);
    mJobs.clear();
}

void MetadataHandler::SetContentSystem(std::shared_ptr<MetadataContentSystem> system)
{
    // The old system is told to stop before it is replaced, since afterwards the handler could no
    // longer reach it.
    if (mListening && mSystem)
        mSystem->Listen(this, false);
    mListening = false;
    mSystem = std::move(system);
}

QString MetadataHandler::PeerIdOf(const QString& host)
{
    return System().PeerIdOf(host);
}

void MetadataHandler::SetClock(std::function<QDateTime()> clock)
{
    mClock = std::move(clock);
}

// The program's system is made on first use, so one set earlier is used instead. Setting a null
// system brings the program's back at the next call.
MetadataContentSystem& MetadataHandler::System()
{
    if (!mSystem)
        mSystem = std::make_shared<ProgramContentSystem>();
    return *mSystem;
}

QDomDocument MetadataHandler::BuildMediaQuery(const QString& path)
{
    // The document writer escapes the attribute itself: the path goes in as
    // it is, so that an "&" reaches the peer escaped once.
    return cms::P2P::buildMediaContentQuery(path, true, QString());
}

void MetadataHandler::AddJob(const QString& path, const ClipParameter& clip, const QString& peerId)
{
    // A clip without descriptive metadata has nothing to write, and without peer or path no report
    // could be matched.
    if (peerId.isEmpty() || path.isEmpty() || clip.mDescriptiveMetadata.isEmpty())
        return;
    // That format carries its metadata in the file.
    if (clip.mVideoFormat == QLatin1String("OP1AAS11FREEMXF"))
        return;
    QString jobPeer = peerId;
    QString jobPath = path;
    if (cms::IsInterplayPath(path)) {
        if (path.endsWith(QLatin1String(".zolt"), Qt::CaseInsensitive))
            return;
        // With exactly one online member the job goes to that member, and the path loses its
        // extension: "clip.mxf" becomes "clip". With several members no job is made; with none,
        // peer and path stay as given.
        const QStringList members = System().OnlineMembers(peerId);
        if (members.size() > 1)
            return;
        if (members.size() == 1) {
            jobPeer = members.front();
            const int dot = jobPath.lastIndexOf(QLatin1Char('.'));
            if (dot >= 0)
                jobPath = jobPath.left(dot);
        }
    }
    RemoveTimedOutJobs();
    // A new job replaces an older one for the same file, so that Find has one match at most. The
    // walk runs backwards because removal shifts the later entries.
    for (int i = mJobs.size() - 1; i >= 0; --i)
        if (mJobs.at(i).mPeerId == jobPeer && mJobs.at(i).mPath == jobPath)
            mJobs.removeAt(i);
    DisconnectIfIdle();
    if (!HasJobInState(MetadataJob::Waiting) && !mListening) {
        // Listening starts before the query is sent, so that a quick answer is not missed.
        System().Listen(this, true);
        mListening = true;
    }
    MetadataJob job(jobPeer, jobPath, clip, MetadataJob::Waiting);
    job.mStartTime = mClock();
    // The job is in the list before the query goes out, so an answer that arrives during the call
    // already finds it.
    mJobs.append(job);
    System().SendQuery(jobPeer, BuildMediaQuery(jobPath));
}

void MetadataHandler::RemoveTimedOutJobs()
{
    const QDateTime now = mClock();
    for (int i = mJobs.size() - 1; i >= 0; --i) {
        const MetadataJob& job = mJobs.at(i);
        // A job exactly 172800 seconds old is still kept; one second more and it is dropped,
        // whatever its state.
        if (job.mStartTime.addSecs(kTimeoutSeconds) >= now)
            continue;
        // The text is built before Drop, which removes the entry that job refers to.
        const QString text = QStringLiteral("RemoveTimedOutJobs() path=") + job.mPath +
                             QStringLiteral(", peer_id=") + job.mPeerId + QStringLiteral(", start_time=") +
                             job.mStartTime.toString();
        METADATA_LOG(2, text.toUtf8().constData(), "bc::MetadataHandler::RemoveTimedOutJobs");
        Drop(i, tr("The file was not reported by the content system within 48 hours."));
    }
    DisconnectIfIdle();
}

bool MetadataHandler::HasJobInState(std::int32_t state) const
{
    for (const MetadataJob& job : mJobs)
        if (job.mState == state)
            return true;
    return false;
}

// Jobs being edited need no reports, so only waiting ones keep the listening on.
void MetadataHandler::DisconnectIfIdle()
{
    if (mListening && !HasJobInState(MetadataJob::Waiting)) {
        System().Listen(this, false);
        mListening = false;
    }
}

QList<MetadataJob> MetadataHandler::GetJobs() const
{
    return mJobs;
}

int MetadataHandler::Find(const QString& peerId, const QString& path) const
{
    for (int i = 0; i < mJobs.size(); ++i)
        if (mJobs.at(i).mPeerId == peerId && mJobs.at(i).mPath == path)
            return i;
    return -1;
}

// The path is copied before the entry is removed, and the message is sent last, so a receiver that
// asks for the jobs no longer sees this one.
void MetadataHandler::Drop(int index, const QString& reason)
{
    const QString path = mJobs.at(index).mPath;
    mJobs.removeAt(index);
    emit SigMessage(QemCore::MessageDialogHelper(
        2, tr("Metadata").toStdString(),
        (tr("The metadata of \"%1\" could not be written.\n").arg(path) + reason).toStdString(), 1, 0, 0, 0, 0));
}

void MetadataHandler::SlotContentReceived(const cms::Content& content)
{
    if (content.IsNull())
        return;
    QString peerId;
    {
        // The node is locked just for reading the attribute; the block ends before Received, so
        // the edit is not started with the lock held.
        cms::DataNodeLocker lock(content.GetNode());
        peerId = content.GetAttribute(QStringLiteral("PeerId"));
    }
    Received(&content, peerId, content.GetFilePath());
}

void MetadataHandler::SlotFileReported(const QString& peerId, const QString& path)
{
    Received(nullptr, peerId, path);
}

void MetadataHandler::Received(const cms::Content* content, const QString& peerId, const QString& path)
{
    if (mJobs.isEmpty())
        return;
    // Expiry is tested on every report, so that a job whose file never
    // comes is not kept until the next recording.
    RemoveTimedOutJobs();
    // The search comes after the expiry, which may have shifted the indexes. A further report of a
    // file already being edited is ignored, so one job never has two edits.
    const int index = Find(peerId, path);
    if (index < 0 || mJobs.at(index).mState == MetadataJob::Editing)
        return;
    MetadataJob& job = mJobs[index];
    // The state changes before DisconnectIfIdle, so that the last waiting job ends the listening.
    job.mState = MetadataJob::Editing;
    DisconnectIfIdle();
    std::shared_ptr<MetadataEdit> edit = System().MakeEdit(content, peerId, path, job.mClip.mDescriptiveMetadata);
    if (!edit) {
        const QString text =
            QStringLiteral("SlotContentReceived() !p_processor - path=") + path + QStringLiteral(", peer_id=") + peerId;
        METADATA_LOG(2, text.toUtf8().constData(), "bc::MetadataHandler::SlotContentReceived");
        Drop(index, tr("The content system could not edit it."));
        return;
    }
    // Connected before TryLock, so that a result emitted during that call is not lost.
    connect(edit.get(), &MetadataEdit::Finished, this, &MetadataHandler::SlotContentMetaEdit);
    job.mProcessor = edit;
    // The slot may remove the job during this call, so job must not be used after it. The local
    // pointer keeps the edit alive until the call returns.
    edit->TryLock();
}

void MetadataHandler::SlotContentMetaEdit(const QString& path, const QString& peerId, bool)
{
    // A job that expired or was removed during its edit is no longer found, and its result is
    // ignored.
    const int index = Find(peerId, path);
    if (index < 0)
        return;
    MetadataJob& job = mJobs[index];
    std::shared_ptr<MetadataEdit> edit = job.mProcessor;
    if (edit) {
        disconnect(edit.get(), &MetadataEdit::Finished, this, &MetadataHandler::SlotContentMetaEdit);
        // The edit is still emitting this signal: it is released later, from
        // the event loop.
        QMetaObject::invokeMethod(this, [edit] {}, Qt::QueuedConnection);
    }
    // The edit itself is asked whether it holds the lock; the signal's flag is not used.
    if (edit && edit->IsLocked()) {
        job.mState = MetadataJob::Done;
        edit->Save();
        mJobs.removeAt(index);
        return;
    }
    const QString text = QStringLiteral("SlotContentMetaEdit( ") + path + QStringLiteral(", ") + peerId +
                         QStringLiteral(" ) TryLock() failed. Content has been locked concurrently.");
    METADATA_LOG(2, text.toUtf8().constData(), "bc::MetadataHandler::SlotContentMetaEdit");
    // The lock is taken by someone else for now: the job waits for the next
    // report of its file (until it expires) instead of losing the metadata.
    job.mState = MetadataJob::Waiting;
    job.mProcessor.reset();
    // Listening may have ended when this job went into editing, and without it the next report
    // would not arrive. The start time is untouched, so retries do not extend the 48 hours.
    if (!mListening) {
        System().Listen(this, true);
        mListening = true;
    }
}

}  // namespace bc
