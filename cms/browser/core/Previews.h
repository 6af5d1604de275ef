// The preview system's managers, loader and router, as far as the content
// system builds and wires them; loading itself comes with the preview
// loaders.
#pragma once

#include "cms/browser/core/DataNode.h"
#include "cms/browser/core/Signals.h"

#include <QDomDocument>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QThread>

namespace cms {

class PreviewRequest;

// One finished preview, handed to the requesters through the managers'
// result signal.
class PreviewResult {
public:
    virtual ~PreviewResult();
};

class PreviewLoadManager : public QObject {
    Q_OBJECT

public:
    explicit PreviewLoadManager(QObject* parent = nullptr);
    ~PreviewLoadManager() override;

    Signal_1<const PreviewResult&>& ResultSignal() { return mResult; }

private:
    Signal_1<const PreviewResult&> mResult;
};

class PreviewDirectLoader : public QThread {
    Q_OBJECT

public:
    explicit PreviewDirectLoader(QObject* parent = nullptr);
    ~PreviewDirectLoader() override;

    // Removes the first pending entry of the node; true when one was removed.
    bool Withdraw(const Content& node);
    // Queues the node (the loading itself is the direct loader's).
    void AddPending(const Content& node);

protected:
    void run() override {}

private:
    QMutex mMutex;
    QList<Content> mPending;
};

class PreviewDirectLoadManager : public PreviewLoadManager {
    Q_OBJECT

public:
    explicit PreviewDirectLoadManager(int count, QObject* parent = nullptr);
    ~PreviewDirectLoadManager() override;

    int Count() const { return mCount; }
    PreviewDirectLoader& Loader() { return mLoader; }

private:
    const int mCount;
    PreviewDirectLoader mLoader;
};

class PreviewNetworkLoadManager : public PreviewLoadManager {
    Q_OBJECT

public:
    explicit PreviewNetworkLoadManager(QObject* parent = nullptr);
    ~PreviewNetworkLoadManager() override;
    // A peer's answer to a preview query.
    void HandleNetworkResult(const QString& peerId, const QDomDocument& answer);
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
    Connection mNetworkConnection;
    Connection mDirectConnection;
};

}  // namespace cms
