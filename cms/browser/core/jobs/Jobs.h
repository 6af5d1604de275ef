// The job objects that the content system's internal object owns: the job
// store with its observers and the job-list handler that fills it from the
// job lists of peers. The task records are in TaskRecords.h.
#pragma once

#include "cms/P2P/PeerDescription.h"
#include "cms/browser/core/jobs/ContentMetaTypes.h"

#include <QDomDocument>
#include <QDomElement>

#include <QHash>
#include <QList>
#include <QMutex>
#include <QReadWriteLock>
#include <QString>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace cms {

// --- Jobs ---------------------------------------------------------------------

// The status of a job, from the "status" attribute of a "job" element.
enum class JobStatus : std::int32_t {
    Unknown = 0,
    Pending = 1,
    Running = 2,
    Paused = 3,
    PausedRealTime = 4,
    Interrupted = 5,
    Resuming = 6,
    Finished = 7,
    Failed = 8,
    Canceling = 9,
    Canceled = 10,
};

// The three classes by which the store files jobs.
enum class JobStatusClass { Pending, Active, Final };

JobStatus JobStatusFromText(const QString& text);
JobStatusClass ClassOfStatus(JobStatus status);

// A time as a job reports it: the text as received and its seconds since
// 1970 (UTC), read as a local "yyyy-MM-dd hh:mm:ss" time; 0 when unreadable.
// Time stamps are ordered by their seconds alone.
class TimeStamp {
public:
    TimeStamp() = default;
    explicit TimeStamp(const QString& text);
    // The current local time, written and read back as a reported time is.
    static TimeStamp Now();

    const QString& Text() const { return mText; }
    std::int64_t Seconds() const { return mSeconds; }
    bool IsSet() const { return mSeconds > 0; }
    bool operator<(const TimeStamp& other) const { return mSeconds < other.mSeconds; }
    bool operator==(const TimeStamp& other) const { return mSeconds == other.mSeconds; }

private:
    QString mText;
    std::int64_t mSeconds = 0;
};

// One job as a peer reports it. The fields are guarded by lock while
// Update or Clone runs; readers on other threads read a Clone.
class JobSnapshot {
public:
    using Ptr = std::shared_ptr<JobSnapshot>;

    static Ptr Create(const Content& peerNode, const P2P::PeerDescription& peer, const QDomElement& job);
    void Update(const QDomElement& job);
    Ptr Clone() const;

    mutable std::recursive_mutex lock;
    Content peerNode;
    JobStatus status = JobStatus::Unknown;
    TimeStamp timeCreate;
    TimeStamp timeStart;
    TimeStamp timeEnd;
    QString key;
    QString id;
    QString type;
    QString creatorPeerId;
    QString creatorGroupId;
    QString creatorPeerName;
    QString runAsUser;
    QString src;
    QString srcPeerId;
    QString srcPeerName;
    QString dest;
    QString peerGroupId;
    QString peerName;
    std::int32_t progress = -1;
    QString time;
    QString additional;
    QString lastError;
    QString logFile;

private:
    friend class JobSnapshotStore;
    // The key of the store's index entry; read and written under the store's lock.
    TimeStamp mIndexKey;
};

// An object that follows the jobs of the store.
class JobListener {
public:
    virtual ~JobListener() = default;
    virtual void JobAdded(const JobSnapshot::Ptr& job) = 0;
    virtual void JobChanged(const JobSnapshot::Ptr& job, JobStatus previous) = 0;
};

// The jobs by id, and three indexes by time that own them: pending jobs by
// creation time, active ones by start time, final ones by the time they
// ended (at most 1000 entries).
class JobSnapshotStore {
public:
    static constexpr int FinishedLimit = 1000;

    JobSnapshotStore() = default;
    JobSnapshotStore(const JobSnapshotStore&) = delete;
    JobSnapshotStore& operator=(const JobSnapshotStore&) = delete;

    // The job of an id (a clone of it when copy is set); null when unknown or gone.
    JobSnapshot::Ptr Get(const QString& id, bool copy) const;
    void Insert(const JobSnapshot::Ptr& job);
    // Moves the job to the index of its status class when the class changed.
    void Update(const JobSnapshot::Ptr& job, JobStatus previous);

    // The sizes of the indexes and of the id table.
    int Count(JobStatusClass statusClass) const;
    int IdCount() const;
    // The jobs of one index, in time order.
    QList<JobSnapshot::Ptr> Jobs(JobStatusClass statusClass) const;

private:
    using Index = std::multimap<std::int64_t, JobSnapshot::Ptr>;
    Index& IndexOf(JobStatusClass statusClass);
    void File(const JobSnapshot::Ptr& job, JobStatusClass statusClass, const TimeStamp& key);
    void TrimFinished();

    mutable QReadWriteLock mLock;
    QHash<QString, std::weak_ptr<JobSnapshot>> mById;
    Index mPending;
    Index mActive;
    Index mFinished;
};

// The registered job observers. An observer that only this list still holds
// is dropped at the next notification without being called.
class JobListenerList {
public:
    JobListenerList() = default;
    JobListenerList(const JobListenerList&) = delete;
    JobListenerList& operator=(const JobListenerList&) = delete;

    void Register(const std::shared_ptr<JobListener>& listener);
    void Unregister(const std::shared_ptr<JobListener>& listener);
    int Count() const;
    void NotifyAdded(const JobSnapshot::Ptr& job);
    void NotifyChanged(const JobSnapshot::Ptr& job, JobStatus previous);

private:
    template <typename Call>
    void Notify(Call call);

    mutable QMutex mMutex;
    QList<std::shared_ptr<JobListener>> mListeners;
};

class JobListProcessor {
public:
    JobListProcessor(JobSnapshotStore* store, JobListenerList* listeners) : mStore(store), mListeners(listeners) {}
    JobListProcessor(const JobListProcessor&) = delete;
    JobListProcessor& operator=(const JobListProcessor&) = delete;

    // While false, the "job" elements of peer answers are not kept.
    void SetJobTracking(bool tracking) { mTracking = tracking; }
    bool JobTracking() const { return mTracking; }
    JobSnapshotStore* Store() const { return mStore; }
    JobListenerList* Listeners() const { return mListeners; }
    // A peer's job list, for the node of its group.
    void OnJobList(const Content& node, const P2P::PeerDescription& peer, const QDomElement& root);

private:
    JobSnapshotStore* const mStore;
    JobListenerList* const mListeners;
    std::atomic<bool> mTracking{false};
};

using JobStore = JobSnapshotStore;
using JobObserver = JobListener;
using JobObserverList = JobListenerList;
using JobListHandler = JobListProcessor;

}  // namespace cms
