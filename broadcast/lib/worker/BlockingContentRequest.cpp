/*
 * Turns the content system's asynchronous directory check into a call that blocks until an answer
 * or a timeout. CheckDir normalises the folder, connects to the port's signal, sends the query and
 * sleeps on a condition variable. The signal's handler fills a shared Answers record, filtered by
 * folder and peer, and wakes the caller, which copies the record into its members under the lock.
 */
#include "broadcast/lib/worker/BlockingContentRequest.h"

#include "broadcast/lib/content/ContentPort.h"
#include "platform/qemlog/QemLog.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace bc {

namespace {

const char* const kModule = "ClientInterface";

// The answers of one query as the content system's thread hands them over.
struct Answers {
    std::mutex lock;
    std::condition_variable arrived;
    QString folder;
    QString peerId;
    cms::Content content;
    unsigned int count = 0;
    bool done = false;
    bool error = false;
    QString errorText;

    // A failed answer raises count but leaves done false, so a later good one can still replace
    // it; once done is set, nothing more is taken.
    void Take(const cms::Content& answer, const QString& peer, const QString& key, bool failed, const QString& text)
    {
        std::lock_guard<std::mutex> guard(lock);
        if (done || key != folder || peer != peerId)
            return;
        error = failed;
        errorText = text;
        if (!failed) {
            content = answer;
            done = true;
        }
        ++count;
        arrived.notify_all();
    }
};

}  // namespace

// "a\b" becomes "a/b/" and an empty folder becomes "/". Take compares folders exactly, so the
// query and the record need this same form.
QString BlockingContentRequest::NormalisedFolder(const QString& folder)
{
    QString normalised = QString(folder).replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!normalised.endsWith(QLatin1Char('/')))
        normalised += QLatin1Char('/');
    return normalised;
}

bool BlockingContentRequest::CheckDir(const QString& folder, const QString& peerId, unsigned int timeoutMs)
{
    mContent = cms::Content();
    mFolder = NormalisedFolder(folder);
    mDone = mError = false;
    mErrorText.clear();
    mAnswers = mExpected = 0;
    mPeers.append(peerId);

    // The answers are taken on the thread that raises them; a late one
    // after the wait only reaches the shared record it keeps alive.
    const auto answers = std::make_shared<Answers>();
    answers->folder = mFolder;
    answers->peerId = peerId;
    ContentPort& port = ContentPort::Current();
    // Connected before the query goes out, since an answer could arrive before CheckDir returns
    // and would otherwise be lost.
    const QMetaObject::Connection connection = QObject::connect(
        &port, &ContentPort::SigCheckedDir,
        [answers](const cms::Content& content, const QString& peer, const QString& key, bool error,
                  const QString& text) { answers->Take(content, peer, key, error, text); });
    if (!port.CheckDir(mFolder, peerId)) {
        QObject::disconnect(connection);
        return false;
    }
    mExpected = 1;
    {
        std::unique_lock<std::mutex> wait(answers->lock);
        // The predicate catches an answer that came before the wait began and ignores spurious
        // wakeups.
        answers->arrived.wait_for(wait, std::chrono::milliseconds(timeoutMs),
                                  [&] { return answers->done || answers->count >= mExpected; });
        mContent = answers->content;
        mAnswers = answers->count;
        mDone = answers->done;
        mError = answers->error;
        mErrorText = answers->errorText;
    }
    QObject::disconnect(connection);
    if (mAnswers == 0) {
        const QString line = QStringLiteral("CheckDir: no answer for '%1' from peer '%2' within %3 ms")
                                 .arg(mFolder, peerId)
                                 .arg(timeoutMs);
        QEM_LOG(QemCore::LogWarning, 0, kModule, line.toUtf8().constData());
    }
    // True means answered, not succeeded: mError may still be set.
    return mAnswers != 0;
}

}  // namespace bc
