// The job and task objects that the content system's internal object owns:
// the task handler, the job snapshot store, the job listeners and the job
// list processor.
#pragma once

#include "cms/P2P/PeerDescription.h"
#include "cms/browser/core/ContentMetaTypes.h"

#include <QDomDocument>
#include <QDomElement>

#include <QHash>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QReadWriteLock>
#include <QString>

#include <atomic>

namespace cms {

class TaskHandler : public QObject {
    Q_OBJECT

public:
    explicit TaskHandler(int value, QObject* parent = nullptr);
    int Value() const { return mValue; }
    // A task message of a peer.
    void ReceivedTask(const P2P::PeerDescription& peer, const QDomDocument& document);

signals:
    void ResultArrived();

private:
    const int mValue;
};

class JobListener;

class JobSnapshotStore {
public:
    JobSnapshotStore() = default;
    JobSnapshotStore(const JobSnapshotStore&) = delete;
    JobSnapshotStore& operator=(const JobSnapshotStore&) = delete;

private:
    mutable QReadWriteLock mLock;
    QHash<QString, QString> mJobs;
    QMap<QString, QString> mByPeer;
    QMap<QString, QString> mByType;
    QMap<QString, QString> mFinished;
};

class JobListenerList {
public:
    JobListenerList() = default;
    JobListenerList(const JobListenerList&) = delete;
    JobListenerList& operator=(const JobListenerList&) = delete;

private:
    QMutex mMutex;
    QList<JobListener*> mListeners;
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

}  // namespace cms
