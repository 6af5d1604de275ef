// Preview pictures of single frames: the request record, the per-pipe
// request queue, the load managers that move finished pictures onto their
// own thread, the direct loader (the media library on the workstation), the
// network loader (the peer that holds the item) and the router that hands
// every result to its requesters.
#pragma once

#include "cms/browser/core/previews/PreviewBuffers.h"
#include "cms/browser/core/tree/DataNode.h"
#include "cms/browser/core/tree/Signals.h"

#include <QByteArray>
#include <QDomDocument>
#include <QEvent>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QWaitCondition>

#include <deque>
#include <memory>
#include <utility>

class OmekIo;

namespace cms {

// What a requester wants: one frame of one item at a size. Equal requests
// have the same path, peer, size and frame.
class PreviewRequest {
public:
    QList<QPointer<QObject>> requesters;  // the first is the one the queues look at
    Content content;
    QString path;
    QString peerId;
    int userValue = 0;
    int width = 0;
    int height = 0;
    int frameNumber = 0;
    int firstFrame = 0;
    float pixelAspect = 1.0f;
    float displayAspect = 1.0f;
    bool thumbnail = false;

    bool operator==(const PreviewRequest& other) const;
    bool operator!=(const PreviewRequest& other) const { return !(*this == other); }
};

// The request queue of one loader or one peer: the request in flight and the
// waiting ones. Every requester has at most one waiting request per pipe.
class PreviewPipe {
public:
    // Stores a copy; false when refused (no requesters, the same requester
    // already waits for this picture, or its waiting request is shared).
    bool Push(const PreviewRequest& request);
    // Hands the current request over and makes the front of the queue current.
    std::unique_ptr<PreviewRequest> Advance();
    // Hands the current request over and leaves none current.
    std::unique_ptr<PreviewRequest> TakeCurrent();
    const PreviewRequest* Current() const { return mCurrent.get(); }
    int QueuedCount() const { return static_cast<int>(mQueue.size()); }

private:
    std::deque<std::unique_ptr<PreviewRequest>> mQueue;
    std::unique_ptr<PreviewRequest> mCurrent;
};

// One finished preview; owns its request and picture. A 0 x 0 picture means
// that none could be produced.
class PreviewResult {
public:
    // Takes both (they read null afterwards); throws std::logic_error when
    // either is missing.
    PreviewResult(std::unique_ptr<PreviewRequest>& request, std::unique_ptr<PreviewBufferView>& preview);
    virtual ~PreviewResult();
    PreviewResult(const PreviewResult&) = delete;
    PreviewResult& operator=(const PreviewResult&) = delete;

    const PreviewRequest& Request() const { return *mRequest; }
    const PreviewBufferView& Preview() const { return *mPreview; }

private:
    std::unique_ptr<PreviewRequest> mRequest;
    std::unique_ptr<PreviewBufferView> mPreview;
};

// The wake-up a manager posts to itself for every queued result.
class PreviewEvent : public QEvent {
public:
    PreviewEvent() : QEvent(QEvent::User) {}
};

// What a requester implements to receive its pictures (on the manager's
// thread; the result is valid for the call only).
class PreviewRequester : public QObject {
    Q_OBJECT

public:
    explicit PreviewRequester(QObject* parent = nullptr) : QObject(parent) {}
    virtual void OnPreviewResult(const PreviewResult& result) = 0;
};

class PreviewLoadManager : public QObject {
    Q_OBJECT

public:
    explicit PreviewLoadManager(QObject* parent = nullptr);
    ~PreviewLoadManager() override;

    Signal_1<const PreviewResult&>& ResultSignal() { return mResult; }

    // Queues a copy of the request in the loader.
    virtual void Load(const PreviewRequest& request) = 0;
    // Any thread: queues the pair (taking both) and posts a wake-up to the
    // manager's thread. Nothing happens (both stay with the caller) when
    // either is null.
    virtual void PostResult(std::unique_ptr<PreviewRequest>& request, std::unique_ptr<PreviewBufferView>& preview);
    // Emits the oldest queued result; one per wake-up.
    virtual void DeliverResult();
    virtual void Start() {}
    virtual bool Stop() { return true; }

    bool event(QEvent* event) override;

private:
    Signal_1<const PreviewResult&> mResult;
    QMutex mQueueMutex;
    std::deque<std::pair<std::unique_ptr<PreviewRequest>, std::unique_ptr<PreviewBufferView>>> mQueue;
};

class PreviewDirectLoadManager;

// One clip the direct loader keeps open, keyed by the file name it was
// opened with.
struct PreviewClipCacheEntry {
    QByteArray path;
    std::shared_ptr<OmekIo> clip;
    Content content;
};

// The thread that decodes frames of files the workstation can open, one
// request at a time, scaled into RGBA pictures of at most the requested size.
class PreviewDirectLoader : public QThread {
    Q_OBJECT

public:
    PreviewDirectLoader(PreviewDirectLoadManager* manager, int cacheCapacity, QObject* parent = nullptr);
    ~PreviewDirectLoader() override;

    void Enqueue(const PreviewRequest& request);
    void Start();
    bool Stop();
    // Closes and drops the cached clip of the content; true when there was one.
    bool ForgetContent(const Content& content);

    // The fitted picture size for a source of sourceWidth x sourceHeight
    // shown at displayAspect; 0 x 0 when nothing fits.
    static void FitSize(int sourceWidth, int sourceHeight, float displayAspect, int& width, int& height);
    // False for a camera-raw file whose index check fails.
    static bool IntegrityCheck(const QString& fileName);

    void SetMaximumSourceSize(int size) { mMaximumSourceSize = size; }
    int CachedClipCount();

protected:
    void run() override;

private:
    void Dispatch(std::unique_ptr<PreviewRequest>& request);

    PreviewDirectLoadManager* const mManager;
    PreviewPipe mPipe;
    QMutex mPipeMutex;
    QWaitCondition mWake;
    bool mRunning = false;
    int mMaximumSourceSize = 16384;
    QList<PreviewClipCacheEntry> mCache;
    const int mCacheCapacity;
    QMutex mCacheMutex;
};

class PreviewDirectLoadManager : public PreviewLoadManager {
    Q_OBJECT

public:
    explicit PreviewDirectLoadManager(int count, QObject* parent = nullptr);
    ~PreviewDirectLoadManager() override;

    int Count() const { return mCount; }
    PreviewDirectLoader& Loader() { return mLoader; }

    void Load(const PreviewRequest& request) override;
    void Start() override;
    bool Stop() override;
    bool ForgetContent(const Content& content);

private:
    const int mCount;
    PreviewDirectLoader mLoader;
};

class PreviewNetworkLoadManager;

// Asks the peer that holds an item for its picture, one query per peer at a
// time, and unpacks the answer (Base64 of a zlib stream of RGBA pixels). It
// works on the threads that call it.
class PreviewNetworkLoader {
public:
    explicit PreviewNetworkLoader(PreviewNetworkLoadManager* manager);
    ~PreviewNetworkLoader();
    PreviewNetworkLoader(const PreviewNetworkLoader&) = delete;
    PreviewNetworkLoader& operator=(const PreviewNetworkLoader&) = delete;

    void Enqueue(const PreviewRequest& request);
    // Ends the peer's waiting request (handed back) and sends its next query.
    std::unique_ptr<PreviewRequest> Pump(const QString& peerId);
    void HandleNetworkResult(const QString& peerId, const QDomDocument& answer);
    void HandleArchaicNetworkResult(const QString& peerId, const QDomDocument& answer);
    void OnPeerChangedOnline(const Content& peer);

    // The query document of a request: the uid form for content of a peer
    // older than 1.2, else the path form.
    static QDomDocument BuildPreviewQuery(const PreviewRequest& request);
    // The pixels of a preview element: x x y RGBA pixels inflated from its
    // Base64 zlib text. Throws std::logic_error or std::bad_alloc when the
    // size is refused; a picture whose data is short or broken comes back
    // as 0 x 0 (with a logged reason); null when no inflater can be had.
    static std::unique_ptr<PreviewBufferView> DecodePreview(const QDomElement& preview);

private:
    // Under mMutex; false when the request could not be sent.
    bool SendPreviewQuery(const PreviewRequest& request);
    void Dispatch(std::unique_ptr<PreviewRequest>& request, const QDomElement& preview);

    PreviewNetworkLoadManager* const mManager;
    QHash<QString, PreviewPipe*> mPipes;
    QMutex mMutex;
    Connection mPeerOnline;
};

class PreviewNetworkLoadManager : public PreviewLoadManager {
    Q_OBJECT

public:
    explicit PreviewNetworkLoadManager(QObject* parent = nullptr);
    ~PreviewNetworkLoadManager() override;

    void Load(const PreviewRequest& request) override;
    // A peer's answer to a preview query.
    void HandleNetworkResult(const QString& peerId, const QDomDocument& answer);
    // The preview answer of a version 1.1 peer.
    void HandleArchaicNetworkResult(const QString& peerId, const QDomDocument& answer);

    PreviewNetworkLoader& Loader() { return *mLoader; }

private:
    std::unique_ptr<PreviewNetworkLoader> mLoader;
};

// Hands every result of both managers to its requesters; subscribed to both
// result signals for as long as it lives.
class PreviewRouter {
public:
    PreviewRouter(PreviewNetworkLoadManager* network, PreviewDirectLoadManager* direct);
    PreviewRouter(const PreviewRouter&) = delete;
    PreviewRouter& operator=(const PreviewRouter&) = delete;

    void RouteResult(const PreviewResult& result);

private:
    PreviewNetworkLoadManager* const mNetwork;
    PreviewDirectLoadManager* const mDirect;
    Connection mNetworkConnection;
    Connection mDirectConnection;
};

}  // namespace cms
