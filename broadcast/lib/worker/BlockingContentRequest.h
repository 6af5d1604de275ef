// bc::BlockingContentRequest: asks the content system whether a folder
// exists on a peer and waits a bounded time for the answer, so that a
// synchronous caller can use it at once. One object serves one CheckDir
// call: make it on the stack, call CheckDir, read the results, drop it.
//
// The wait turns none of the calling thread's events: the content system
// answers on its own thread, and no other slot of the channel worker runs
// in the middle of the step that asks.
#pragma once

#include "cms/browser/core/tree/DataNode.h"

#include <QString>
#include <QStringList>

namespace bc {

class BlockingContentRequest {
public:
    // Sends the query for folder (separators turned into "/", a final "/"
    // added) to the peer and waits until a positive answer, as many answers
    // as queries, or the timeout. True when at least one answer arrived;
    // false at once when the content system does not know the peer. An
    // answer that comes on the calling thread itself is taken only while
    // the query is sent.
    bool CheckDir(const QString& folder, const QString& peerId, unsigned int timeoutMs);
    cms::Content GetContent() const { return mContent; }

    // The folder in the form the query and its answers carry.
    static QString NormalisedFolder(const QString& folder);

    // What the answers taken until the wait ended said; answers are taken
    // until a positive one, whose content is kept.
    QString mFolder;
    QStringList mPeers;
    cms::Content mContent;
    unsigned int mAnswers = 0;
    unsigned int mExpected = 0;
    bool mDone = false;
    // Of the latest answer taken.
    bool mError = false;
    QString mErrorText;
};

}  // namespace bc
