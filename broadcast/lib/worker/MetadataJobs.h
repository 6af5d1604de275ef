// bc::MetadataHandler: writes the descriptive metadata of recorded clips
// into the content system. One job per written file waits until the
// content system reports the file, then locks it, writes the metadata and
// saves it. A job whose lock is refused waits for the next report of its
// file; a job that does not finish within 48 hours is dropped, and the user
// is told.
//
// The content system is reached through MetadataContentSystem; the
// program's one (the channel code's content port) is used unless another is
// set. The handler lives on the thread that made it (the channel worker's)
// and its jobs are touched there only: the content system's notices reach
// it queued.
#pragma once

#include "broadcast/lib/content/ContentPort.h"
#include "broadcast/lib/values/ClipParameter.h"
#include "qemcore/Message.h"

#include <QDateTime>
#include <QDomDocument>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace cms {
class Content;
}

namespace bc {

class MetadataContentSystem {
public:
    virtual ~MetadataContentSystem();
    virtual void SendQuery(const QString& peerId, const QDomDocument& document) = 0;
    // The peer id of the server at a host address; empty when unknown.
    virtual QString PeerIdOf(const QString& host) = 0;
    // The online members of a virtual peer; empty for any other peer.
    virtual QStringList OnlineMembers(const QString& peerId) = 0;
    // The edit of a reported content; null when none can be made. content
    // is null for files a stand-in reports.
    virtual std::shared_ptr<MetadataEdit> MakeEdit(const cms::Content* content, const QString& peerId,
                                                   const QString& path, const ClipParameter::MetadataMap& fields) = 0;
    // Whether the handler hears of new and updated contents.
    virtual void Listen(class MetadataHandler* handler, bool on) = 0;
};

class MetadataJob {
public:
    enum State : std::int32_t { Waiting = 0, Editing = 1, Done = 2, SearchKey = 3 };

    MetadataJob(const QString& peerId, const QString& path, const ClipParameter& clip, std::int32_t state);
    virtual ~MetadataJob();
    MetadataJob(const MetadataJob&) = default;
    MetadataJob& operator=(const MetadataJob&) = default;
    // Same peer and path.
    bool operator==(const MetadataJob& other) const
    {
        return mPeerId == other.mPeerId && mPath == other.mPath;
    }

    ClipParameter mClip;
    QString mPeerId;
    QString mPath;
    std::int32_t mState;
    std::shared_ptr<MetadataEdit> mProcessor;
    QDateTime mStartTime;
};

class MetadataHandler : public QObject {
    Q_OBJECT

public:
    static constexpr qint64 kTimeoutSeconds = 172800;

    explicit MetadataHandler(QObject* parent = nullptr);
    ~MetadataHandler() override;

    void SetContentSystem(std::shared_ptr<MetadataContentSystem> system);
    QString PeerIdOf(const QString& host);
    // The local clock (tests move it).
    void SetClock(std::function<QDateTime()> clock);

    void AddJob(const QString& path, const ClipParameter& clip, const QString& peerId);
    void RemoveTimedOutJobs();
    bool HasJobInState(std::int32_t state) const;
    void DisconnectIfIdle();
    QList<MetadataJob> GetJobs() const;

    // The query that asks a peer for a file.
    static QDomDocument BuildMediaQuery(const QString& path);

public slots:
    void SlotContentReceived(const cms::Content& content);
    // A file the content system reports, by its peer and path.
    void SlotFileReported(const QString& peerId, const QString& path);
    void SlotContentMetaEdit(const QString& path, const QString& peerId, bool locked);

signals:
    void SigMessage(QemCore::MessageDialogHelper message);

private:
    MetadataContentSystem& System();
    void Received(const cms::Content* content, const QString& peerId, const QString& path);
    void Drop(int index, const QString& reason);
    int Find(const QString& peerId, const QString& path) const;

    QList<MetadataJob> mJobs;
    std::shared_ptr<MetadataContentSystem> mSystem;
    std::function<QDateTime()> mClock;
    bool mListening = false;
};

}  // namespace bc
