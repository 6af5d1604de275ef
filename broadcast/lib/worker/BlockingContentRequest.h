// bc::BlockingContentRequest: asks the content system whether a folder
// exists on a peer and waits a bounded time for the answer, so that a
// synchronous caller can use it at once. One object serves one CheckDir
// call: make it on the stack, call CheckDir, read the results, drop it.
#pragma once

#include "cms/browser/core/tree/DataNode.h"

#include <QObject>
#include <QString>
#include <QStringList>

namespace bc {

class BlockingContentRequest : public QObject {
    Q_OBJECT

public:
    BlockingContentRequest();
    ~BlockingContentRequest() override;

    // Sends the query for folder (separators turned into "/", a final "/"
    // added) to the peer and keeps the calling thread's events turning
    // until a positive answer, as many answers as queries, or the timeout.
    // True when at least one answer arrived; false at once when the content
    // system does not know the peer.
    bool CheckDir(const QString& folder, const QString& peerId, unsigned int timeoutMs);
    cms::Content GetContent() const { return mContent; }

    // The folder in the form the query and its answers carry.
    static QString NormalisedFolder(const QString& folder);

    QString mFolder;
    QStringList mPeers;
    cms::Content mContent;
    unsigned int mAnswers = 0;
    unsigned int mExpected = 0;
    bool mDone = false;
    // Of the latest answer taken: answers are taken until a positive one.
    bool mError = false;
    QString mErrorText;

private slots:
    void OnCheckedDir(const cms::Content& content, const QString& peerId, const QString& key, bool error,
                      const QString& errorText);
};

}  // namespace bc
