// Job type names, job snapshots, the job store with its time indexes, the
// job observers and the handler of the job lists that peers send.
#include "cms/browser/core/jobs/Jobs.h"

#include "cms/browser/core/jobs/TaskTypes.h"
#include "cms/browser/core/tree/Log.h"

#include <QDate>
#include <QTime>

#include <cstdio>
#include <ctime>

namespace cms {

// Takes a plain integer, so that a code without an enumerator, such as 9, is also allowed; it
// yields "unknown", just as Unknown itself does.
QString JobType::GetName(std::int32_t type)
{
    switch (type) {
    case Copy: return QStringLiteral("copy");
    case Move: return QStringLiteral("move");
    case Rename: return QStringLiteral("rename");
    case Defrag: return QStringLiteral("defrag");
    case Delete: return QStringLiteral("delete");
    case Scan: return QStringLiteral("scan");
    case Folder: return QStringLiteral("folder");
    case MetaEdit: return QStringLiteral("meta edit");
    case Proxy: return QStringLiteral("proxy");
    case Convert: return QStringLiteral("convert");
    case Search: return QStringLiteral("search");
    case ShellCommand: return QStringLiteral("shell command");
    case CreateMetaclip: return QStringLiteral("create metaclip");
    case MountDevice: return QStringLiteral("mount p2/sony device");
    case ImportMetadata: return QStringLiteral("(re) import metadata");
    case Sync: return QStringLiteral("sync");
    case RescanProxyWatchFolder: return QStringLiteral("rescan proxy watch folder");
    case DriveOperations: return QStringLiteral("drive operations");
    case Transform: return QStringLiteral("transform");
    case Refresh: return QStringLiteral("refresh");
    default: return QStringLiteral("unknown");
    }
}

// --- Status and time stamps -------------------------------------------------------

JobStatus JobStatusFromText(const QString& text)
{
    // The order is tied to the values of JobStatus: the index plus one is the status, so "pending"
    // at index 0 becomes 1 and "canceled" at index 9 becomes 10. A new status needs its text at
    // the matching place and a higher loop limit.
    static const char* const texts[] = {"pending",  "running",  "paused",   "paused (RT detected)", "interrupted",
                                        "resuming", "finished", "failed",   "canceling",            "canceled"};
    for (int i = 0; i < 10; ++i)
        if (text == QLatin1String(texts[i]))
            return static_cast<JobStatus>(i + 1);
    // Reached for an empty text too, and for one that differs only in case, since the comparison
    // is exact.
    return JobStatus::Unknown;
}

// Decides which index of the store a job belongs to and which of its times get recorded. Whatever
// is neither pending nor ended counts as active, which includes Unknown, paused, interrupted and
// canceling.
JobStatusClass ClassOfStatus(JobStatus status)
{
    switch (status) {
    case JobStatus::Pending: return JobStatusClass::Pending;
    case JobStatus::Finished:
    case JobStatus::Failed:
    case JobStatus::Canceled: return JobStatusClass::Final;
    default: return JobStatusClass::Active;
    }
}

// Returns -1 if the range lies outside the text or holds anything but the digits 0 to 9. Signs and
// spaces are refused as well, which a general number parser might accept. For "2024-03-09" with at
// 5 and count 2 it reads 0, then 3, and returns 3.
int DecimalDigits(const QString& text, int at, int count)
{
    if (at < 0 || count <= 0 || at + count > text.size())
        return -1;
    int value = 0;
    for (int i = at; i < at + count; ++i) {
        const QChar c = text.at(i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return -1;
        value = value * 10 + (c.unicode() - '0');
    }
    return value;
}

namespace {

// Seconds since 1970 of a local time, kept to 32 bits as peers' times are.
// The fields are read as UTC and moved by the zone's offset at that moment,
// found with localtime_r; a second step settles a time next to an offset
// change as mktime does. (glibc's mktime reads the zone file's status again
// on every call, which made it most of a job list's cost; localtime_r uses
// the zone as loaded, and tzset() loads it again.)
std::int64_t LocalSeconds(std::tm parts)
{
    // Reads the fields as if they were UTC; the result is only a starting point for finding the
    // offset. At an offset of two hours, local 12:00 first becomes 12:00 UTC, and the first round
    // below moves it to 10:00 UTC.
    const std::time_t asUtc = timegm(&parts);
    if (asUtc == static_cast<std::time_t>(-1))
        return 0;
    std::time_t seconds = asUtc;
    for (int step = 0; step < 2; ++step) {
        std::tm local{};
        if (!localtime_r(&seconds, &local))
            return 0;
        // Subtracts from asUtc and not from the last result, so that the second round replaces the
        // first offset instead of applying it twice.
        seconds = asUtc - local.tm_gmtoff;
    }
    // The unsigned step wraps times before 1970 to large positive numbers: -3600 becomes
    // 4294963696. The result is therefore never negative.
    return static_cast<std::int64_t>(static_cast<std::uint32_t>(seconds));
}

}  // namespace

// Reads exactly "yyyy-MM-dd hh:mm:ss" with a valid date and time of day.
TimeStamp::TimeStamp(const QString& text) : mText(text)
{
    // The length check comes first, because the at() calls after it need those positions to exist.
    // On any early return the text is kept as given, but no seconds are computed.
    if (text.size() != 19 || text.at(4) != QLatin1Char('-') || text.at(7) != QLatin1Char('-') ||
        text.at(10) != QLatin1Char(' ') || text.at(13) != QLatin1Char(':') || text.at(16) != QLatin1Char(':'))
        return;
    const int year = DecimalDigits(text, 0, 4), month = DecimalDigits(text, 5, 2), day = DecimalDigits(text, 8, 2);
    const int hour = DecimalDigits(text, 11, 2), minute = DecimalDigits(text, 14, 2), second = DecimalDigits(text, 17, 2);
    // Catches fields that are numbers but make no date or time, such as 2023-02-29 or hour 24.
    // Without this, timegm would silently roll them over into the next day.
    if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0 || !QDate::isValid(year, month, day) ||
        !QTime::isValid(hour, minute, second))
        return;
    std::tm parts{};
    // std::tm counts years from 1900 and months from 0, so March 2024 is stored as 124 and 2.
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    mSeconds = LocalSeconds(parts);
}

TimeStamp TimeStamp::Now()
{
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    localtime_r(&now, &parts);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
    TimeStamp stamp;
    stamp.mText = QString::fromLatin1(text);
    // Goes through LocalSeconds rather than using now directly, so that the stamp has the same
    // seconds as one parsed from its text.
    stamp.mSeconds = LocalSeconds(parts);
    return stamp;
}

// --- Snapshots ----------------------------------------------------------------------

JobSnapshot::Ptr JobSnapshot::Create(const Content& peerNode, const P2P::PeerDescription& peer,
                                     const QDomElement& job)
{
    // Fills in here what stays fixed for the life of a snapshot: the peer, the ids and the
    // creator. No lock is needed, as nobody else holds the new object yet.
    auto snapshot = std::make_shared<JobSnapshot>();
    snapshot->peerNode = peerNode;
    snapshot->peerGroupId = peer.getGroupId();
    snapshot->peerName = peer.getName();
    snapshot->id = job.attribute(QStringLiteral("id"));
    snapshot->key = job.attribute(QStringLiteral("key"));
    snapshot->creatorPeerId = job.attribute(QStringLiteral("creatorpeerid"));
    // Relies on the creator's peer id having been read just above. The fallback applies only if
    // the attribute is missing; one that is present but empty stays empty.
    snapshot->creatorGroupId = job.attribute(QStringLiteral("creatorgroupid"), snapshot->creatorPeerId);
    snapshot->creatorPeerName = job.attribute(QStringLiteral("creatorpeername"));
    // "runaspass" is never read: a password of a peer's job has no place here.
    snapshot->runAsUser = job.attribute(QStringLiteral("runasuser"));
    snapshot->srcPeerId = job.attribute(QStringLiteral("srcpeerid"));
    snapshot->srcPeerName = job.attribute(QStringLiteral("srcpeername"));
    // The changing fields and the times are read by the same code as for later reports.
    snapshot->Update(job);
    return snapshot;
}

namespace {

// A reported time, or now when the attribute is missing or empty.
TimeStamp ReportedTime(const QDomElement& job, const QString& name)
{
    // A text that is present but malformed does not turn into the current time; it is kept as the
    // stamp's text.
    const QString text = job.attribute(name);
    return text.isEmpty() ? TimeStamp::Now() : TimeStamp(text);
}

}  // namespace

// Overwrites the descriptive fields with each report, while a time that is already set stays as it
// is. The store is not told: after a change of status the caller must also run
// JobSnapshotStore::Update with the status from before, or the job stays in its old index.
void JobSnapshot::Update(const QDomElement& job)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    type = job.attribute(QStringLiteral("type"));
    src = job.attribute(QStringLiteral("src"));
    dest = job.attribute(QStringLiteral("dest"));
    additional = job.attribute(QStringLiteral("additional"));
    time = job.attribute(QStringLiteral("time"));
    logFile = job.attribute(QStringLiteral("logfile"));
    bool ok = false;
    const int value = job.attribute(QStringLiteral("progress")).toInt(&ok);
    // -1 stands for a progress that is missing or not a number, which keeps it apart from a real
    // 0.
    progress = ok ? value : -1;
    status = JobStatusFromText(job.attribute(QStringLiteral("status"), QStringLiteral("unknown")));

    const JobStatusClass statusClass = ClassOfStatus(status);
    if (!timeCreate.IsSet())
        timeCreate = ReportedTime(job, QStringLiteral("timecreate"));
    // A job first reported as finished passes this check and the next one, so it gets its start
    // and end time in the same call.
    if (!timeStart.IsSet() && statusClass != JobStatusClass::Pending)
        timeStart = ReportedTime(job, QStringLiteral("timestart"));
    if (!timeEnd.IsSet() && statusClass == JobStatusClass::Final) {
        timeEnd = ReportedTime(job, QStringLiteral("timeend"));
        // Taken together with the end time, so only the report that sets that time supplies the
        // error text.
        lastError = job.attribute(QStringLiteral("lasterror"));
    }
}

// Copies under the snapshot's lock, so the caller gets one consistent state that later reports do
// not alter. The index key is left out because the copy is not filed in the store. A new field of
// the snapshot has to be added here by hand.
JobSnapshot::Ptr JobSnapshot::Clone() const
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    auto copy = std::make_shared<JobSnapshot>();
    copy->peerNode = peerNode;
    copy->status = status;
    copy->timeCreate = timeCreate;
    copy->timeStart = timeStart;
    copy->timeEnd = timeEnd;
    copy->key = key;
    copy->id = id;
    copy->type = type;
    copy->creatorPeerId = creatorPeerId;
    copy->creatorGroupId = creatorGroupId;
    copy->creatorPeerName = creatorPeerName;
    copy->runAsUser = runAsUser;
    copy->src = src;
    copy->srcPeerId = srcPeerId;
    copy->srcPeerName = srcPeerName;
    copy->dest = dest;
    copy->peerGroupId = peerGroupId;
    copy->peerName = peerName;
    copy->progress = progress;
    copy->time = time;
    copy->additional = additional;
    copy->lastError = lastError;
    copy->logFile = logFile;
    return copy;
}

// --- Store ----------------------------------------------------------------------------

JobSnapshot::Ptr JobSnapshotStore::Get(const QString& id, bool copy) const
{
    QReadLocker guard(&mLock);
    const auto found = mById.constFind(id);
    if (found == mById.constEnd())
        return nullptr;
    // The id table holds weak references while the time indexes own the snapshots, so this can be
    // null even for an id that was found.
    JobSnapshot::Ptr job = found->lock();
    if (job && copy)
        return job->Clone();
    // Without copy the caller shares the live object and must take its lock to read fields that
    // Update may change.
    return job;
}

JobSnapshotStore::Index& JobSnapshotStore::IndexOf(JobStatusClass statusClass)
{
    switch (statusClass) {
    case JobStatusClass::Pending: return mPending;
    case JobStatusClass::Final: return mFinished;
    default: return mActive;
    }
}

// Expects the caller to hold the store's write lock and the job's lock. The key is remembered in
// the job because its times may no longer give the place where it was filed.
void JobSnapshotStore::File(const JobSnapshot::Ptr& job, JobStatusClass statusClass, const TimeStamp& key)
{
    job->mIndexKey = key;
    IndexOf(statusClass).emplace(key.Seconds(), job);
    if (statusClass == JobStatusClass::Final)
        TrimFinished();
}

// Drops the oldest finished entry beyond the limit, and its id with it, so
// that the id table does not grow with every job ever reported.
void JobSnapshotStore::TrimFinished()
{
    // Runs after each filing into the finished index, so removing a single entry is enough to get
    // back to the limit.
    if (mFinished.size() <= static_cast<std::size_t>(FinishedLimit))
        return;
    const auto oldest = mFinished.begin();
    // This reference keeps the snapshot alive after its index entry is gone, as the id lookup
    // below still needs it.
    const JobSnapshot::Ptr job = oldest->second;
    mFinished.erase(oldest);
    const auto entry = mById.find(job->id);
    // The id may meanwhile belong to a newer snapshot; only an entry that still leads to the
    // dropped one is removed.
    if (entry != mById.end() && entry->lock() == job)
        mById.erase(entry);
}

void JobSnapshotStore::Insert(const JobSnapshot::Ptr& job)
{
    if (!job)
        return;
    QWriteLocker guard(&mLock);
    std::lock_guard<std::recursive_mutex> snapshotGuard(job->lock);
    mById.insert(job->id, job);
    // Each class is sorted by its own time: pending by creation, active by start, finished by end.
    // A job inserted as finished with an end time older than the rest can itself be the one
    // trimmed when the index is full.
    switch (ClassOfStatus(job->status)) {
    case JobStatusClass::Pending: File(job, JobStatusClass::Pending, job->timeCreate); break;
    case JobStatusClass::Final: File(job, JobStatusClass::Final, job->timeEnd); break;
    case JobStatusClass::Active: File(job, JobStatusClass::Active, job->timeStart); break;
    }
}

// Moves a job to another index after its status changed. The argument previous must be the status
// under which it was last filed, since it selects the index to search.
void JobSnapshotStore::Update(const JobSnapshot::Ptr& job, JobStatus previous)
{
    if (!job)
        return;
    // Store first, then snapshot: the order Get takes them in.
    QWriteLocker guard(&mLock);
    std::lock_guard<std::recursive_mutex> snapshotGuard(job->lock);
    const JobStatusClass from = ClassOfStatus(previous);
    const JobStatusClass to = ClassOfStatus(job->status);
    // A change within a class, such as running to paused, keeps both the entry and its key.
    if (from == to)
        return;
    // The entry is looked up under the key it was filed with: a job that
    // entered the final class was filed under that moment, not its timeEnd.
    Index& old = IndexOf(from);
    // Several jobs can share a second, so the key only narrows the search and the pointer
    // identifies the entry. This must happen before File, which overwrites the remembered key.
    const auto range = old.equal_range(job->mIndexKey.Seconds());
    for (auto it = range.first; it != range.second; ++it)
        if (it->second == job) {
            old.erase(it);
            break;
        }
    switch (to) {
    case JobStatusClass::Pending: File(job, to, job->timeCreate); break;
    case JobStatusClass::Final: File(job, to, TimeStamp::Now()); break;
    case JobStatusClass::Active: File(job, to, job->timeStart); break;
    }
}

int JobSnapshotStore::Count(JobStatusClass statusClass) const
{
    QReadLocker guard(&mLock);
    // IndexOf is not const because it hands out a reference for changing; here the index is only
    // read, so the read lock is enough.
    return static_cast<int>(const_cast<JobSnapshotStore*>(this)->IndexOf(statusClass).size());
}

int JobSnapshotStore::IdCount() const
{
    QReadLocker guard(&mLock);
    return mById.size();
}

// Lists the jobs in ascending order of their keys, oldest first. The list holds the live
// snapshots, not copies, and keeps them alive even if the store drops them later.
QList<JobSnapshot::Ptr> JobSnapshotStore::Jobs(JobStatusClass statusClass) const
{
    QReadLocker guard(&mLock);
    QList<JobSnapshot::Ptr> jobs;
    for (const auto& entry : const_cast<JobSnapshotStore*>(this)->IndexOf(statusClass))
        jobs << entry.second;
    return jobs;
}

// --- Observers ----------------------------------------------------------------------

void JobListenerList::Register(const std::shared_ptr<JobListener>& listener)
{
    if (!listener)
        return;
    QMutexLocker guard(&mMutex);
    // Registering a listener twice has no effect, so it is called once per event and a single
    // Unregister removes it.
    if (!mListeners.contains(listener))
        mListeners << listener;
}

void JobListenerList::Unregister(const std::shared_ptr<JobListener>& listener)
{
    QMutexLocker guard(&mMutex);
    mListeners.removeAll(listener);
}

// May include listeners that nobody else owns any more, as those are removed only during the next
// notification.
int JobListenerList::Count() const
{
    QMutexLocker guard(&mMutex);
    return mListeners.size();
}

// Calls the listeners with mMutex held, so Unregister on another thread waits for the round to
// end, and once it returns that listener gets no further call. A slow listener delays registration
// in the same way.
template <typename Call>
void JobListenerList::Notify(Call call)
{
    QMutexLocker guard(&mMutex);
    for (auto it = mListeners.begin(); it != mListeners.end();) {
        // A count of 1 means that only this list still holds the listener. It is dropped without a
        // call, so an owner may simply let go of its listener without unregistering.
        if (it->use_count() == 1) {
            it = mListeners.erase(it);
            continue;
        }
        call(**it);
        ++it;
    }
}

void JobListenerList::NotifyAdded(const JobSnapshot::Ptr& job)
{
    Notify([&job](JobListener& listener) { listener.JobAdded(job); });
}

void JobListenerList::NotifyChanged(const JobSnapshot::Ptr& job, JobStatus previous)
{
    Notify([&job, previous](JobListener& listener) { listener.JobChanged(job, previous); });
}

// --- Job lists ----------------------------------------------------------------------

void JobListProcessor::OnJobList(const Content& node, const P2P::PeerDescription& peer, const QDomElement& root)
{
    // With tracking off the list is dropped entirely, and neither the store nor the listeners
    // learn of it.
    if (!mTracking)
        return;
    if (root.isNull()) {
        Log::Write(QStringLiteral("JobListProcessor - OnJobList: unreadable job list of peer %1 ignored")
                       .arg(peer.getId()),
                   QStringLiteral("system"), LogLevel::Warning);
        return;
    }
    // Backwards from the last "job": a later element of an id creates the
    // snapshot, earlier ones of the same id then update it.
    const QString jobTag = QStringLiteral("job");
    for (QDomElement job = root.lastChildElement(jobTag); !job.isNull(); job = job.previousSiblingElement(jobTag)) {
        // Asks for the live snapshot, because an update to a copy would never reach the store.
        const JobSnapshot::Ptr known = mStore->Get(job.attribute(QStringLiteral("id")), false);
        if (known) {
            JobStatus previous;
            {
                // The old status must be read before Update overwrites it. The lock is released
                // again at the end of the block, so that the store can take its own lock first and
                // the snapshot's second.
                std::lock_guard<std::recursive_mutex> guard(known->lock);
                previous = known->status;
            }
            known->Update(job);
            mStore->Update(known, previous);
            // Sent for each report of a known job, even with an unchanged status. The store is
            // already up to date and unlocked by now, so a listener can query it.
            mListeners->NotifyChanged(known, previous);
        } else {
            const JobSnapshot::Ptr created = JobSnapshot::Create(node, peer, job);
            // Stored before the listeners hear of it, so that they can already find the job by its
            // id.
            mStore->Insert(created);
            mListeners->NotifyAdded(created);
        }
    }
}

}  // namespace cms
