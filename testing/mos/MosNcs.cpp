#include "testing/mos/MosNcs.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextCodec>
#include <QTextDecoder>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <array>
#include <atomic>
#include <random>
#include <set>

namespace qemtest {

namespace {

const char* CodecName(MosNcs::Encoding encoding)
{
    switch (encoding) {
    case MosNcs::Encoding::Utf16Be:
    case MosNcs::Encoding::Utf16BeBom:
        return "UTF-16BE";
    case MosNcs::Encoding::Utf16Le:
    case MosNcs::Encoding::Utf16LeBom:
        return "UTF-16LE";
    case MosNcs::Encoding::Utf8:
        return "UTF-8";
    }
    return "UTF-8";
}

int Index(MosNcs::Link link)
{
    return static_cast<int>(link);
}

const QString kNotMos = QStringLiteral("Not a MOS-compatible message!");

} // namespace

QString MosNcs::Message::Text(const QString& tag) const
{
    return document.documentElement().elementsByTagName(tag).at(0).toElement().text();
}

QString MosNcs::Message::Command() const
{
    for (QDomElement child = document.documentElement().firstChildElement(); !child.isNull();
         child = child.nextSiblingElement()) {
        const QString tag = child.tagName();
        if (tag != QLatin1String("mosID") && tag != QLatin1String("ncsID") && tag != QLatin1String("messageID"))
            return tag;
    }
    return QString();
}

class MosNcs::Worker : public QObject {
public:
    Worker()
    {
        mThread.setObjectName(QStringLiteral("MosNcs"));
        moveToThread(&mThread);
        mThread.start();
        Run([this] {
            mServer = new QTcpServer(this);
            QObject::connect(mServer, &QTcpServer::newConnection, this, [this] { Accept(); });
            mServer->listen(QHostAddress::LocalHost, 0);
            mReportPort = mServer->serverPort();
            SetDecoders();
        });
    }

    ~Worker() override
    {
        Run([this] {
            for (QTcpSocket*& socket : mLinks) {
                delete socket;
                socket = nullptr;
            }
            delete mServer;
            mServer = nullptr;
        });
        mThread.quit();
        mThread.wait();
    }

    template <class F> void Run(F f) { QMetaObject::invokeMethod(this, f, Qt::BlockingQueuedConnection); }

    void SetDecoders()
    {
        for (auto& decoder : mDecoders)
            decoder.reset(QTextCodec::codecForName(CodecName(mExpected))->makeDecoder());
        for (QString& text : mText)
            text.clear();
        mScanned.fill(0);
    }

    void Accept()
    {
        while (QTcpSocket* socket = mServer->nextPendingConnection()) {
            Adopt(Link::Reports, socket);
            ++mReportConnections;
        }
    }

    void Adopt(Link link, QTcpSocket* socket)
    {
        const int at = Index(link);
        delete mLinks[at];
        mLinks[at] = socket;
        mDecoders[at].reset(QTextCodec::codecForName(CodecName(mExpected))->makeDecoder());
        mText[at].clear();
        mScanned[at] = 0;
        mConnected[at] = socket->state() == QAbstractSocket::ConnectedState;
        QObject::connect(socket, &QTcpSocket::readyRead, this, [this, link, socket] { Read(link, socket); });
        QObject::connect(socket, &QTcpSocket::disconnected, this, [this, at, socket] {
            if (mLinks[at] == socket)
                mConnected[at] = false;
        });
    }

    bool Connect(Link link, quint16 port, const QHostAddress& source)
    {
        auto* socket = new QTcpSocket(this);
        if (source != QHostAddress(QHostAddress::LocalHost) && !socket->bind(source, 0)) {
            delete socket;
            return false;
        }
        socket->connectToHost(QHostAddress::LocalHost, port);
        if (!socket->waitForConnected(5000)) {
            delete socket;
            return false;
        }
        Adopt(link, socket);
        return true;
    }

    void Read(Link link, QTcpSocket* socket)
    {
        const int at = Index(link);
        if (mLinks[at] != socket)
            return;
        QString& text = mText[at];
        // How far the text was searched for the end of a message: a large
        // answer, read in many pieces, is searched once.
        int& scanned = mScanned[at];
        text += mDecoders[at]->toUnicode(socket->readAll());
        // A byte-order mark stays in the text: the MOS transport sends none.
        for (;;) {
            int begin = 0;
            while (begin < text.size() && text[begin].isSpace())
                ++begin;
            text.remove(0, begin);
            scanned = std::max(0, scanned - begin);
            int end = -1;
            if (text.startsWith(kNotMos)) {
                end = kNotMos.size();
            } else {
                const QLatin1String tail("</mos>");
                const int close = text.indexOf(tail, std::max(0, scanned - tail.size() + 1));
                if (close >= 0)
                    end = close + tail.size();
                else
                    scanned = text.size();
            }
            if (end < 0)
                break;
            Message message;
            message.text = text.left(end);
            text.remove(0, end);
            scanned = 0;
            message.document.setContent(message.text);
            {
                QMutexLocker lock(&mMutex);
                mReceived[at].append(message);
            }
            if (link == Link::Reports)
                Acknowledge(message);
        }
    }

    QByteArray Ack(const Message& report, const QString& status) const
    {
        const QString id = report.Text(QStringLiteral("messageID"));
        const QString command = QStringLiteral("<roAck><roID>") + report.Text(QStringLiteral("roID")) +
                                QStringLiteral("</roID><roStatus>") + status + QStringLiteral("</roStatus></roAck>");
        return Encode(Envelope(mAckMessageId ? mAckMessageId(id) : id, command, report.Text(QStringLiteral("mosID"))),
                      mExpected);
    }

    void Acknowledge(const Message& report)
    {
        QTcpSocket* socket = mLinks[Index(Link::Reports)];
        if (!socket || report.Command() != QLatin1String("roElementStat"))
            return;
        switch (mAckMode) {
        case AckMode::Ok:
            socket->write(Ack(report, QStringLiteral("OK")));
            break;
        case AckMode::NotOk:
            socket->write(Ack(report, QStringLiteral("Not OK: refused by the test NCS")));
            break;
        case AckMode::Late:
            mHeld.append(report);
            break;
        case AckMode::Split: {
            const QByteArray bytes = Ack(report, QStringLiteral("OK"));
            const int half = bytes.size() / 2 & ~1;
            socket->write(bytes.left(half));
            socket->flush();
            // The rest a moment later, so that it arrives as a read of its own.
            QTimer::singleShot(30, socket, [socket, rest = bytes.mid(half)] { socket->write(rest); });
            break;
        }
        case AckMode::None:
            break;
        }
    }

    QThread mThread;
    QTcpServer* mServer = nullptr;
    quint16 mReportPort = 0;
    std::array<QTcpSocket*, 3> mLinks{};
    std::array<std::unique_ptr<QTextDecoder>, 3> mDecoders;
    std::array<QString, 3> mText;
    std::array<int, 3> mScanned{};
    std::array<std::atomic<bool>, 3> mConnected{};
    std::atomic<int> mReportConnections{0};
    Encoding mExpected = Encoding::Utf16Be;
    AckMode mAckMode = AckMode::Ok;
    std::function<QString(const QString&)> mAckMessageId;
    QList<Message> mHeld;
    mutable QMutex mMutex;
    std::array<QList<Message>, 3> mReceived;
};

MosNcs::MosNcs() : mWorker(std::make_unique<Worker>()) {}

MosNcs::~MosNcs() = default;

quint16 MosNcs::ReportPort() const
{
    return mWorker->mReportPort;
}

bool MosNcs::Connect(Link link, quint16 port, const QHostAddress& source)
{
    bool ok = false;
    mWorker->Run([&] { ok = mWorker->Connect(link, port, source); });
    return ok;
}

bool MosNcs::IsConnected(Link link) const
{
    return mWorker->mConnected[Index(link)];
}

void MosNcs::Close(Link link)
{
    mWorker->Run([this, link] {
        QTcpSocket*& socket = mWorker->mLinks[Index(link)];
        if (socket) {
            socket->disconnectFromHost();
            socket->deleteLater();
            socket = nullptr;
        }
        mWorker->mConnected[Index(link)] = false;
    });
}

int MosNcs::ReportConnectionCount() const
{
    return mWorker->mReportConnections;
}

QByteArray MosNcs::Encode(const QString& text, Encoding encoding)
{
    QByteArray bytes = QTextCodec::codecForName(CodecName(encoding))->fromUnicode(text);
    // Qt's UTF-16 codecs write a byte-order mark; MOS peers usually do not.
    const bool utf16 = encoding != Encoding::Utf8;
    const bool bom = encoding == Encoding::Utf16BeBom || encoding == Encoding::Utf16LeBom;
    const bool hasBom = bytes.startsWith("\xFE\xFF") || bytes.startsWith("\xFF\xFE");
    if (utf16 && hasBom && !bom)
        bytes.remove(0, 2);
    else if (utf16 && !hasBom && bom)
        bytes.prepend(encoding == Encoding::Utf16BeBom ? QByteArray("\xFE\xFF") : QByteArray("\xFF\xFE"));
    return bytes;
}

QString MosNcs::Envelope(const QString& messageId, const QString& command, const QString& mosId, const QString& ncsId)
{
    return QStringLiteral("<mos><mosID>") + mosId + QStringLiteral("</mosID><ncsID>") + ncsId +
           QStringLiteral("</ncsID><messageID>") + messageId + QStringLiteral("</messageID>") + command +
           QStringLiteral("</mos>");
}

void MosNcs::Write(Link link, const QByteArray& bytes, int segment)
{
    mWorker->Run([this, link, &bytes, segment] {
        QTcpSocket* socket = mWorker->mLinks[Index(link)];
        if (!socket)
            return;
        const int step = segment > 0 ? segment : bytes.size();
        for (int at = 0; at < bytes.size(); at += step) {
            socket->write(bytes.constData() + at, std::min(step, bytes.size() - at));
            socket->flush();
        }
    });
}

void MosNcs::SetExpectedEncoding(Encoding encoding)
{
    mWorker->Run([this, encoding] {
        mWorker->mExpected = encoding;
        mWorker->SetDecoders();
    });
}

void MosNcs::SetAckMode(AckMode mode, std::function<QString(const QString&)> messageId)
{
    mWorker->Run([this, mode, messageId] {
        mWorker->mAckMode = mode;
        mWorker->mAckMessageId = messageId;
    });
}

void MosNcs::ReleaseAcks(bool ok)
{
    mWorker->Run([this, ok] {
        QTcpSocket* socket = mWorker->mLinks[Index(Link::Reports)];
        for (const Message& report : mWorker->mHeld)
            if (socket)
                socket->write(mWorker->Ack(report, ok ? QStringLiteral("OK")
                                                      : QStringLiteral("Not OK: refused by the test NCS")));
        mWorker->mHeld.clear();
    });
}

QList<MosNcs::Message> MosNcs::Received(Link link) const
{
    QMutexLocker lock(&mWorker->mMutex);
    return mWorker->mReceived[Index(link)];
}

void MosNcs::ForgetReceived(Link link)
{
    // (What is dropped goes after the lock, on the caller's thread.)
    QList<Message> dropped;
    QMutexLocker lock(&mWorker->mMutex);
    dropped.swap(mWorker->mReceived[Index(link)]);
    lock.unlock();
}

int MosNcs::ReceivedCount(Link link) const
{
    QMutexLocker lock(&mWorker->mMutex);
    return mWorker->mReceived[Index(link)].size();
}

bool WaitWithEvents(const std::function<bool()>& pred, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (pred())
            return true;
        if (timer.elapsed() > timeoutMs)
            return pred();
        QThread::msleep(1);
    }
}

quint16 FreeLoopbackPort()
{
    // Below the kernel's ephemeral ports (32768 and up), from which the
    // outgoing connections of tests running beside this one take their local
    // ports, picked at random so that parallel test programs rarely meet, and
    // never the same port twice in one process (a device listens on two).
    static QMutex lock;
    static std::set<quint16> given;
    static std::mt19937 random{std::random_device{}()};
    QMutexLocker locker(&lock);
    std::uniform_int_distribution<int> pick(20000, 32000);
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const auto port = static_cast<quint16>(pick(random));
        QTcpServer server;
        if (given.count(port) == 0 && server.listen(QHostAddress::LocalHost, port)) {
            given.insert(port);
            return port;
        }
    }
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

} // namespace qemtest
