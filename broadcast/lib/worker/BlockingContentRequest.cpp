#include "broadcast/lib/worker/BlockingContentRequest.h"

#include "broadcast/lib/content/ContentPort.h"
#include "platform/qemlog/QemLog.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

namespace bc {

namespace {

constexpr int kStepMs = 100;
const char* const kModule = "ClientInterface";

}  // namespace

BlockingContentRequest::BlockingContentRequest() = default;

BlockingContentRequest::~BlockingContentRequest() = default;

QString BlockingContentRequest::NormalisedFolder(const QString& folder)
{
    QString normalised = QString(folder).replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!normalised.endsWith(QLatin1Char('/')))
        normalised += QLatin1Char('/');
    return normalised;
}

bool BlockingContentRequest::CheckDir(const QString& folder, const QString& peerId, unsigned int timeoutMs)
{
    ContentPort& port = ContentPort::Current();
    const QMetaObject::Connection connection =
        connect(&port, &ContentPort::SigCheckedDir, this, &BlockingContentRequest::OnCheckedDir);

    mContent = cms::Content();
    mFolder = NormalisedFolder(folder);
    mDone = false;
    mError = false;
    mAnswers = 0;
    mExpected = 0;
    mPeers.append(peerId);

    if (!port.CheckDir(mFolder, peerId)) {
        disconnect(connection);
        return false;
    }
    ++mExpected;

    // Steps of about 100 ms, each turning the events first, until the
    // answers are in or the time is up.
    unsigned int elapsed = 0;
    while (!mDone && mAnswers < mExpected && elapsed < timeoutMs) {
        QElapsedTimer step;
        step.start();
        QCoreApplication::processEvents(QEventLoop::AllEvents, kStepMs);
        if (mDone || mAnswers >= mExpected)
            break;
        const qint64 rest = kStepMs - step.elapsed();
        if (rest > 0)
            QThread::msleep(static_cast<unsigned long>(rest));
        elapsed += kStepMs;
    }
    disconnect(connection);
    if (mAnswers == 0) {
        const QString line = QStringLiteral("CheckDir: no answer for '%1' from peer '%2' within %3 ms")
                                 .arg(mFolder, peerId)
                                 .arg(timeoutMs);
        QEM_LOG(QemCore::LogWarning, 0, kModule, line.toUtf8().constData());
    }
    return mAnswers != 0;
}

void BlockingContentRequest::OnCheckedDir(const cms::Content& content, const QString& peerId, const QString& key,
                                          bool error, const QString& errorText)
{
    if (key != mFolder || !mPeers.contains(peerId))
        return;
    if (!mDone) {
        mError = error;
        mErrorText = errorText;
        if (!error) {
            mContent = content;
            mDone = true;
        }
    }
    ++mAnswers;
}

}  // namespace bc
