#include "broadcast/lib/mos/MOSConnectionSocket.h"

#include "broadcast/lib/values/LocalSettings.h"
#include "broadcast/lib/mos/MOSAside.h"
#include "broadcast/lib/mos/MOSText.h"
#include "qemcore/XmlBounds.h"

#include <QDateTime>
#include <QDir>
#include <QDomDocument>
#include <QFileInfo>
#include <QIODevice>
#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextCodec>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <tuple>

namespace {

const QString kChunked = QStringLiteral("Chunked message received. Waiting for more bytes.");

// Keeps the first characters a text stream writes to it and counts them
// all: a large document's serialization for the log holds no more than the
// log takes of it. The stream's codec (which the document sets when it is
// saved) is asked for at the first write.
class HeadOfText : public QIODevice {
public:
    HeadOfText(int keep, const QTextStream& stream) : mKeep(keep), mStream(stream) { open(QIODevice::WriteOnly); }
    const QString& Head() const { return mHead; }
    qint64 Length() const { return mLength; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override
    {
        if (!mDecoder)
            mDecoder.reset((mStream.codec() ? mStream.codec() : QTextCodec::codecForName("UTF-8"))->makeDecoder());
        const QString text = mDecoder->toUnicode(data, static_cast<int>(size));
        if (mHead.size() < mKeep)
            mHead += text.left(mKeep - mHead.size());
        mLength += text.size();
        return size;
    }

private:
    int mKeep;
    const QTextStream& mStream;
    std::unique_ptr<QTextDecoder> mDecoder;
    QString mHead;
    qint64 mLength = 0;
};

// The document serialized as toString(1) gives it, up to keep characters,
// and how many characters the whole serialization has.
QString SerializedHead(const QDomDocument& document, int keep, qint64& length)
{
    QTextStream stream;
    HeadOfText head(keep, stream);
    stream.setDevice(&head);
    document.save(stream, 1);
    stream.flush();
    length = head.Length();
    return head.Head();
}

} // namespace

MOSConnectionSocket::MOSConnectionSocket()
    : QObject(nullptr), mUpperServer(new QTcpServer(this)), mNcsClient(new QTcpSocket(this)),
      mLowerServer(new QTcpServer(this)), mAside(std::make_unique<bc::MOSAside>(this))
{
    connect(mUpperServer, &QTcpServer::newConnection, this, &MOSConnectionSocket::SlotServerUPAcceptConnection);
    connect(mLowerServer, &QTcpServer::newConnection, this, &MOSConnectionSocket::SlotServerLPAcceptConnection);
    connect(mNcsClient, &QTcpSocket::readyRead, this, &MOSConnectionSocket::SlotClientUPReadBytes);
    connect(mNcsClient, &QAbstractSocket::errorOccurred, this, &MOSConnectionSocket::SlotClientUPHandleError);
    mNcsClient->setReadBufferSize(kReadBufferSize);
}

MOSConnectionSocket::~MOSConnectionSocket()
{
    // A parse under way finds no transport to hand its document to.
    mAside.reset();
    Stop();
}

QString MOSConnectionSocket::Address(const QHostAddress& address) const
{
    return address.isNull() ? QString() : address.toString();
}

bool MOSConnectionSocket::Start(const QHostAddress& localAddress, std::int32_t upperPort, std::int32_t lowerPort,
                                const QHostAddress& ncsAddress, std::int32_t ncsUpperPort, std::int32_t ncsLowerPort)
{
    // A new log file in <settings folder>/log, named by the local time.
    QString folder = bc::GetLocalSettingsFolder();
    while (folder.endsWith(QLatin1Char('/')) || folder.endsWith(QLatin1Char('\\')))
        folder.chop(1);
    folder += QStringLiteral("/log");
    if (!QDir(folder).exists())
        QDir().mkpath(folder);
    const QString name = NewLogName(folder);
    const QString removed = PruneLogFolder(folder, true);
    OpenLog(name);
    if (!removed.isEmpty())
        Log(QStringLiteral("MOSLOG"), removed);

    mLocalAddress = localAddress;
    mUpperPort = upperPort;
    mLowerPort = lowerPort;
    mNcsAddress = ncsAddress;
    mNcsUpperPort = ncsUpperPort;
    mNcsLowerPort = ncsLowerPort;
    for (const Port port : {Port::Upper, Port::Lower, Port::Client})
        ClearPending(port);

    const QString upper = Address(mLocalAddress) + QLatin1Char(':') + QString::number(mUpperPort);
    if (!mUpperServer->listen(mLocalAddress, static_cast<quint16>(mUpperPort))) {
        Log(QStringLiteral("SRVUPERR"),
            QStringLiteral("Listening on ") + upper + QStringLiteral(" failed: ") + mUpperServer->errorString());
        return false;
    }
    Log(QStringLiteral("SRVUPTCP"), QStringLiteral("Listening on ") + upper);
    const QString lower = Address(mLocalAddress) + QLatin1Char(':') + QString::number(mLowerPort);
    if (!mLowerServer->listen(mLocalAddress, static_cast<quint16>(mLowerPort))) {
        Log(QStringLiteral("SRVLPERR"),
            QStringLiteral("Listening on ") + lower + QStringLiteral(" failed: ") + mLowerServer->errorString());
        return false;
    }
    Log(QStringLiteral("SRVLPTCP"), QStringLiteral("Listening on ") + lower);
    return true;
}

void MOSConnectionSocket::TearDown(QTcpSocket*& connection, bool abort)
{
    if (!connection)
        return;
    disconnect(connection, nullptr, this, nullptr);
    connection->disconnect();
    if (abort)
        connection->abort();
    connection->close();
    // The connection may be the sender of the signal being handled.
    connection->deleteLater();
    connection = nullptr;
}

bool MOSConnectionSocket::Stop()
{
    TearDown(mUpperConnection);
    mUpperServer->close();
    mNcsClient->close();
    TearDown(mLowerConnection);
    mLowerServer->close();
    Log(QStringLiteral("SRVUPTCP"),
        QStringLiteral("Disconnect from ") + Address(mLocalAddress) + QLatin1Char(':') + QString::number(mUpperPort));
    Log(QStringLiteral("SRVLPTCP"),
        QStringLiteral("Disconnect from ") + Address(mLocalAddress) + QLatin1Char(':') + QString::number(mLowerPort));
    mLogStream.setDevice(nullptr);
    mLogFile.close();
    for (const Port port : {Port::Upper, Port::Lower, Port::Client})
        ClearPending(port);
    return true;
}

QString MOSConnectionSocket::NewLogName(const QString& folder)
{
    // A start in the same second as one before it whose file is still
    // there gets the next number: no start's log replaces another's.
    const QString stem =
        folder + QStringLiteral("/MOS-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmss"));
    QString name = stem + QStringLiteral(".log");
    for (int number = 1; number < 100000; ++number) {
        if (!QFileInfo::exists(name) && !QFileInfo::exists(name + QStringLiteral(".1")))
            break;
        name = stem + QLatin1Char('-') + QString::number(number) + QStringLiteral(".log");
    }
    return name;
}

QString MOSConnectionSocket::PruneLogFolder(const QString& folder, bool adding)
{
    // "MOS-<time>.log", "MOS-<time>-<n>.log" and their ".1" files, oldest
    // first: by time, then number, a ".1" before its file.
    static const QRegularExpression pattern(QStringLiteral("^MOS-(\\d{14})(?:-(\\d{1,9}))?\\.log(\\.1)?$"));
    struct Entry {
        QString stamp;
        int number;
        bool current;
        QString path;
        qint64 size;
    };
    const QString open = mLogFile.isOpen() ? QFileInfo(mLogFile.fileName()).fileName() : QString();
    QList<Entry> entries;
    int files = adding ? 1 : 0;
    qint64 bytes = 0;
    const QFileInfoList infos =
        QDir(folder).entryInfoList({QStringLiteral("MOS-*.log"), QStringLiteral("MOS-*.log.1")}, QDir::Files);
    for (const QFileInfo& info : infos) {
        const QRegularExpressionMatch match = pattern.match(info.fileName());
        if (!match.hasMatch())
            continue;
        ++files;
        bytes += info.size();
        if (!open.isEmpty() && (info.fileName() == open || info.fileName() == open + QStringLiteral(".1")))
            continue;
        entries.append(Entry{match.captured(1), match.captured(2).toInt(), match.captured(3).isEmpty(),
                             info.filePath(), info.size()});
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return std::tie(a.stamp, a.number, a.current) < std::tie(b.stamp, b.number, b.current);
    });
    int removed = 0;
    qint64 removedBytes = 0;
    for (const Entry& entry : entries) {
        if (files <= kMaxLogFiles && bytes <= kMaxLogFolderBytes)
            break;
        if (!QFile::remove(entry.path))
            continue;
        --files;
        bytes -= entry.size;
        ++removed;
        removedBytes += entry.size;
    }
    if (removed == 0)
        return QString();
    const QString text = QStringLiteral("%1 old MOS log file(s) of %2 bytes removed, the oldest first: %3 keeps at "
                                        "most %4 files of %5 bytes in all.")
                             .arg(QString::number(removed), QString::number(removedBytes), folder,
                                  QString::number(kMaxLogFiles), QString::number(kMaxLogFolderBytes));
    bc::MOSLog(QemCore::LogNotice, text);
    return text;
}

void MOSConnectionSocket::OpenLog(const QString& name)
{
    if (mLogFile.isOpen()) {
        mLogStream.setDevice(nullptr);
        mLogFile.close();
    }
    mLogFile.setFileName(name);
    if (mLogFile.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        mLogStream.setDevice(&mLogFile);
    else
        bc::MOSLog(
            QemCore::LogWarning,
            QStringLiteral("The MOS log '%1' cannot be opened: %2").arg(mLogFile.fileName(), mLogFile.errorString()));
}

void MOSConnectionSocket::Log(const QString& tag, const QString& text, qint64 length)
{
    if (!mLogFile.isOpen())
        return;
    mLogStream << tag << " - " << QTime::currentTime().toString(QStringLiteral("hh:mm:ss:zzz")) << '\n'
               << QString(60, QLatin1Char('-')) << '\n';
    if (length < text.size())
        length = text.size();
    if (length > kMaxLogText)
        mLogStream << QStringRef(&text, 0, std::min(text.size(), kMaxLogText)) << "\n[... " << length - kMaxLogText
                   << " more characters not logged]";
    else
        mLogStream << text;
    mLogStream << "\n\n\n";
    mLogStream.flush();
    if (mLogFile.pos() < kMaxLogFileSize)
        return;
    // Full: the entries so far go to "<name>.1", and the log goes on anew.
    const QString name = mLogFile.fileName();
    mLogStream.setDevice(nullptr);
    mLogFile.close();
    QFile::remove(name + QStringLiteral(".1"));
    QFile::rename(name, name + QStringLiteral(".1"));
    OpenLog(name);
    Log(QStringLiteral("MOSLOG"), QStringLiteral("The log goes on from %1.1, which holds the entries before.").arg(name));
    const QString removed = PruneLogFolder(QFileInfo(name).path(), false);
    if (!removed.isEmpty())
        Log(QStringLiteral("MOSLOG"), removed);
}

QTcpSocket* MOSConnectionSocket::Connection(Port port) const
{
    switch (port) {
    case Port::Upper:
        return mUpperConnection;
    case Port::Lower:
        return mLowerConnection;
    case Port::Client:
        return mNcsClient;
    }
    return nullptr;
}

bool MOSConnectionSocket::IsListening() const
{
    return mUpperServer->isListening();
}

bool MOSConnectionSocket::IsConnected() const
{
    return mUpperConnection && mUpperConnection->state() == QAbstractSocket::ConnectedState;
}

quint16 MOSConnectionSocket::GetUpperServerPort() const
{
    return mUpperServer->isListening() ? mUpperServer->serverPort() : 0;
}

quint16 MOSConnectionSocket::GetLowerServerPort() const
{
    return mLowerServer->isListening() ? mLowerServer->serverPort() : 0;
}

QTcpSocket* MOSConnectionSocket::Admit(QTcpServer* server, Port port)
{
    QTcpSocket* connection = server->nextPendingConnection();
    if (!connection)
        return nullptr;
    const QHostAddress peer = connection->peerAddress();
    const QString from = Address(peer) + QLatin1Char(':') + QString::number(connection->peerPort());
    QString reason;
    if (mNcsAddress.isNull() || mNcsAddress == QHostAddress::AnyIPv4 || mNcsAddress == QHostAddress::Any)
        reason = QStringLiteral("no NCS address is configured");
    else if (!peer.isEqual(mNcsAddress, QHostAddress::TolerantConversion))
        reason = QStringLiteral("the NCS address is ") + Address(mNcsAddress);
    if (reason.isEmpty())
        return connection;
    const QString text = QStringLiteral("Connection from ") + from + QStringLiteral(" refused: ") + reason + '.';
    Log(port == Port::Upper ? QStringLiteral("SRVUPERR") : QStringLiteral("SRVLPERR"), text);
    bc::MOSLog(QemCore::LogWarning, QStringLiteral("MOS ") +
                                        (port == Port::Upper ? QStringLiteral("upper") : QStringLiteral("lower")) +
                                        QStringLiteral(" port: ") + text);
    connection->abort();
    connection->deleteLater();
    return nullptr;
}

void MOSConnectionSocket::SlotServerUPAcceptConnection()
{
    Accept(Port::Upper);
}

void MOSConnectionSocket::SlotServerLPAcceptConnection()
{
    Accept(Port::Lower);
}

void MOSConnectionSocket::Accept(Port port)
{
    const bool upper = port == Port::Upper;
    QTcpServer* const server = upper ? mUpperServer : mLowerServer;
    while (server->hasPendingConnections()) {
        QTcpSocket* connection = Admit(server, port);
        if (!connection)
            continue;
        QTcpSocket*& served = upper ? mUpperConnection : mLowerConnection;
        TearDown(served);
        ClearPending(port);
        served = connection;
        connection->setReadBufferSize(kReadBufferSize);
        if (upper) {
            static std::atomic<quint64> lastConnectionId{0};
            mUpperConnectionId = ++lastConnectionId;
        }
        connect(connection, &QTcpSocket::readyRead, this,
                upper ? &MOSConnectionSocket::SlotServerUPReadBytes : &MOSConnectionSocket::SlotServerLPReadBytes);
        connect(connection, &QAbstractSocket::errorOccurred, this,
                upper ? &MOSConnectionSocket::SlotServerUPHandleError : &MOSConnectionSocket::SlotServerLPHandleError);
        Log(upper ? QStringLiteral("SRVUPTCP") : QStringLiteral("SRVLPTCP"),
            QStringLiteral("Connection from ") + Address(connection->peerAddress()) + QLatin1Char(':') +
                QString::number(connection->peerPort()));
        if (!upper) {
            // Nothing is connected to the NCS lower port.
            Log(QStringLiteral("CLILPERR"), QStringLiteral("Connection to ") + Address(mNcsAddress) + QLatin1Char(':') +
                                                QString::number(mNcsLowerPort) +
                                                QStringLiteral(" currently not implemented."));
            continue;
        }
        // Each NCS connection to our upper port makes our client connection
        // to the NCS's upper port anew.
        mNcsClient->abort();
        ClearPending(Port::Client);
        const QString target = Address(mNcsAddress) + QLatin1Char(':') + QString::number(mNcsUpperPort);
        if (mNcsAddress.isNull() || mNcsAddress == QHostAddress::AnyIPv4 ||
            (mNcsAddress == mLocalAddress && mNcsUpperPort == mUpperPort)) {
            Log(QStringLiteral("CLIUPERR"),
                QStringLiteral("Connection to ") + target + QStringLiteral(" not allowed."));
        } else {
            mNcsClient->connectToHost(mNcsAddress, static_cast<quint16>(mNcsUpperPort), QIODevice::ReadWrite);
            Log(QStringLiteral("CLIUPTCP"), QStringLiteral("Connection to ") + target);
        }
        emit SigMOSNcsConnected();
    }
}

void MOSConnectionSocket::SlotServerUPReadBytes()
{
    ReadServed(Port::Upper);
}

void MOSConnectionSocket::SlotServerLPReadBytes()
{
    ReadServed(Port::Lower);
}

bool MOSConnectionSocket::ReadDocument(const QemCore::XmlDocumentAssembler::Document& piece,
                                       const QemCore::XmlDocumentAssembler& assembler, QDomDocument& document,
                                       QString& reason)
{
    using Assembler = QemCore::XmlDocumentAssembler;
    using Refusal = Assembler::Refusal;
    switch (piece.refusal) {
    case Refusal::TooLarge:
        reason = QStringLiteral("Message of %1 bytes dropped: longer than %2 bytes.").arg(piece.size).arg(kMaxDocumentSize);
        return false;
    case Refusal::Malformed:
        reason = QStringLiteral("Message of %1 bytes is not well-formed XML: a '<' inside a tag, right after '<' or "
                                "before no name, or a comment that never ends.")
                     .arg(piece.size);
        return false;
    case Refusal::TooDeep:
        reason = QStringLiteral("Message of %1 bytes dropped: elements nested deeper than %2 levels.")
                     .arg(piece.size)
                     .arg(kMaxDocumentDepth);
        return false;
    case Refusal::Unclosed:
        reason = QStringLiteral("Message of %1 bytes dropped: the next message began before it was closed.")
                     .arg(piece.size);
        return false;
    case Refusal::OtherWidth:
        reason = QStringLiteral("Message in %1 refused: this connection sends %2.")
                     .arg(QLatin1String(Assembler::WidthName(piece.width)),
                          QLatin1String(Assembler::WidthName(assembler.ConnectionWidth())));
        return false;
    case Refusal::None:
        break;
    }
    return ParseDocument(piece.bytes, document, reason);
}

bool MOSConnectionSocket::ParseDocument(const QByteArray& bytes, QDomDocument& document, QString& reason)
{
    // The assembler counted the depth of the bytes; the bounded read also
    // sees what entities of a document type declaration would expand to.
    // A text with a character XML 1.0 excludes (a lone surrogate among
    // them) is refused whole: nothing of it is stored or sent back.
    QemCore::XmlBounds bounds;
    bounds.maxDepth = kMaxDocumentDepth;
    bounds.maxSize = kMaxDocumentSize;
    bounds.xmlCharactersOnly = true;
    QemCore::XmlRefusal refusal;
    if (QemCore::SetBoundedContent(document, bytes, bounds, &refusal))
        return true;
    reason = QStringLiteral("Message is not well-formed XML: %1 (line %2, column %3).")
                 .arg(refusal.reason, QString::number(refusal.line), QString::number(refusal.column));
    return false;
}

QemCore::XmlDocumentAssembler& MOSConnectionSocket::Pending(Port port)
{
    switch (port) {
    case Port::Upper:
        return mUpperPending;
    case Port::Lower:
        return mLowerPending;
    case Port::Client:
        break;
    }
    return mClientPending;
}

void MOSConnectionSocket::ClearPending(Port port)
{
    const int i = static_cast<int>(port);
    Pending(port).Clear();
    mUnserved[i].clear();
    mTaken[i] = 0;
    // A parse under way belongs to what went: its document is dropped.
    ++mGeneration[i];
    mParsing[i] = false;
    ReleaseParsed(std::move(mParsed[i]));
    mParsed[i].reset();
    mUnsent[i].Clear();
}

void MOSConnectionSocket::ParseAside(Port port, const QemCore::XmlDocumentAssembler::Document& piece,
                                     std::int64_t position)
{
    const int i = static_cast<int>(port);
    mParsing[i] = true;
    auto parsed = std::make_shared<Parsed>();
    parsed->piece = piece;
    parsed->position = position;
    const quint64 generation = mGeneration[i];
    mAside->Run(
        [port, parsed] {
            parsed->ok = ParseDocument(parsed->piece.bytes, parsed->document, parsed->reason);
            // What the log gets of it, made here too: the received text on
            // the client connection, else the document as read (or the text
            // that could not be read).
            if (port != Port::Client && parsed->ok)
                parsed->text = SerializedHead(parsed->document, kMaxLogText, parsed->textLength);
            else
                parsed->text = bc::MOSDecodeText(parsed->piece.bytes);
            parsed->hasText = true;
            parsed->piece.bytes.clear();
            return parsed;
        },
        [this, port, generation](const std::shared_ptr<Parsed>& done) { TakeParsed(port, generation, done); });
}

void MOSConnectionSocket::TakeParsed(Port port, quint64 generation, const std::shared_ptr<Parsed>& parsed)
{
    const int i = static_cast<int>(port);
    // A document of a connection that went (or of what a restart forgot)
    // is not served: its memory goes as a served one's does.
    if (generation != mGeneration[i])
        return ReleaseParsed(parsed);
    mParsing[i] = false;
    mParsed[i] = parsed;
    if (port == Port::Client)
        SlotClientUPReadBytes();
    else
        ReadServed(port);
}

void MOSConnectionSocket::ReleaseParsed(std::shared_ptr<Parsed> parsed)
{
    if (!parsed)
        return;
    // Whoever lets the last reference go, the document goes off this
    // thread, which serves the connections meanwhile, and the heap hands
    // its memory back to the system there. (While the transport goes, it
    // goes here.)
    if (!mAside)
        return;
    mAside->Run(
        [parsed = std::move(parsed)] {
            parsed->document.clear();
            parsed->text.clear();
            parsed->piece = QemCore::XmlDocumentAssembler::Document();
            ReleaseFreedMemory();
            return true;
        },
        [](bool) {});
}

void MOSConnectionSocket::ReleaseFreedMemory()
{
    // The heap keeps what a large document freed; handed back to the
    // system, the device stays at the size it had before the document.
    malloc_trim(0);
}

std::int64_t MOSConnectionSocket::GetUpperReceived() const
{
    return mUpperConnection ? mTaken[static_cast<int>(Port::Upper)] + mUpperConnection->bytesAvailable() : 0;
}

void MOSConnectionSocket::ReadLater(Port port)
{
    bool& asked = mReadLater[static_cast<int>(port)];
    if (asked)
        return;
    asked = true;
    QMetaObject::invokeMethod(
        this,
        [this, port] {
            mReadLater[static_cast<int>(port)] = false;
            if (port == Port::Client)
                SlotClientUPReadBytes();
            else
                ReadServed(port);
        },
        Qt::QueuedConnection);
}

bool MOSConnectionSocket::ReadTurn(Port port, QTcpSocket* connection, const QString& errorTag, const QString& where,
                                   const Serve& serve)
{
    const int i = static_cast<int>(port);
    // A document read off the transport's thread comes back by itself, and
    // what came behind it waits for it.
    if (mParsing[i])
        return true;
    if (mParsed[i]) {
        std::shared_ptr<Parsed> parsed = std::move(mParsed[i]);
        mParsed[i].reset();
        const bool served = serve(parsed->piece, *parsed);
        ReleaseParsed(std::move(parsed));
        if (!served)
            return false;
    }
    QElapsedTimer turn;
    turn.start();
    int taken = 0;
    QemCore::XmlDocumentAssembler::Output& unserved = mUnserved[i];
    for (;;) {
        // The documents of the last piece first, one at a time.
        while (!unserved.isEmpty()) {
            if (turn.elapsed() >= kReadTurnMs) {
                ReadLater(port);
                return true;
            }
            const QemCore::XmlDocumentAssembler::Document piece = unserved.takeFirst();
            if (piece.bytes.size() >= kParseAsideSize) {
                // Read off this thread: the other connections are served
                // meanwhile.
                ParseAside(port, piece, mTaken[i]);
                return true;
            }
            Parsed parsed;
            parsed.position = mTaken[i];
            parsed.ok = ReadDocument(piece, Pending(port), parsed.document, parsed.reason);
            if (!serve(piece, parsed))
                return false;
        }
        if (taken >= kReadSlice || turn.elapsed() >= kReadTurnMs) {
            if (connection->bytesAvailable() > 0)
                ReadLater(port);
            return true;
        }
        // A read that asks for more than the connection holds also lets it
        // take bytes from the system again, which it stops doing when its
        // buffer is full: so a turn that empties it ends with a short read.
        const QByteArray bytes = connection->read(kReadPiece);
        if (bytes.isEmpty())
            return true;
        taken += bytes.size();
        mTaken[i] += bytes.size();
        QemCore::XmlDocumentAssembler& pending = Pending(port);
        unserved = pending.Append(bytes);
        LogSkipped(pending, errorTag, where);
    }
}

void MOSConnectionSocket::ReadServed(Port port)
{
    const bool upper = port == Port::Upper;
    QTcpSocket* const connection = Connection(port);
    if (!connection)
        return;
    QemCore::XmlDocumentAssembler& pending = Pending(port);
    const QString errorTag = upper ? QStringLiteral("SRVUPERR") : QStringLiteral("SRVLPERR");
    const QString inTag = upper ? QStringLiteral("SRVUPIN") : QStringLiteral("SRVLPIN");
    const QString sender = Address(connection->peerAddress()) + QLatin1Char(':') + QString::number(connection->peerPort());
    const QString portName = upper ? QStringLiteral("upper") : QStringLiteral("lower");

    // Documents and refusals in the order they arrived: a refused message is
    // answered before the one behind it.
    const auto serve = [&](const QemCore::XmlDocumentAssembler::Document& piece, Parsed& parsed) {
        QDomDocument& document = parsed.document;
        const QString& reason = parsed.reason;
        if (!parsed.ok) {
            const QString text = parsed.hasText ? parsed.text : bc::MOSDecodeText(piece.bytes);
            Log(errorTag, text.isEmpty() ? reason : reason + QLatin1Char('\n') + text);
            bc::MOSLog(QemCore::LogError, QStringLiteral("MOS ") + portName + QStringLiteral(" port, message from ") +
                                              sender + QStringLiteral(" refused: ") + reason);
            emit SigMOSServerReceiveFault(!upper, reason, parsed.position);
        } else {
            if (parsed.hasText)
                Log(inTag, parsed.text, parsed.textLength);
            else
                Log(inTag, document.toString(1));
            if (document.documentElement().tagName() == QLatin1String("mos")) {
                if (upper)
                    emit SigMOSServerReceiveRequest(document, piece.size, parsed.position);
                else
                    emit SigMOSServerReceiveLowerRequest(document);
            }
        }
        // A handler may have stopped or restarted the transport.
        return Connection(port) == connection;
    };
    if (ReadTurn(port, connection, errorTag, portName + QStringLiteral(" port, from ") + sender, serve) &&
        mUnserved[static_cast<int>(port)].isEmpty() && pending.HasPending())
        Log(errorTag, kChunked);
}

void MOSConnectionSocket::SlotClientUPReadBytes()
{
    const QString sender = Address(mNcsClient->peerAddress()) + QLatin1Char(':') + QString::number(mNcsClient->peerPort());
    const auto serve = [&](const QemCore::XmlDocumentAssembler::Document& piece, Parsed& parsed) {
        if (parsed.hasText)
            Log(QStringLiteral("CLIUPIN"), parsed.text);
        else if (!piece.bytes.isEmpty())
            Log(QStringLiteral("CLIUPIN"), bc::MOSDecodeText(piece.bytes));
        if (!parsed.ok) {
            Log(QStringLiteral("CLIUPERR"), parsed.reason);
            bc::MOSLog(QemCore::LogError, QStringLiteral("MOS client connection, message from ") + sender +
                                              QStringLiteral(" refused: ") + parsed.reason);
        } else if (parsed.document.documentElement().tagName() == QLatin1String("mos")) {
            emit SigMOSClientReceiveResponse(parsed.document);
        }
        return true;
    };
    ReadTurn(Port::Client, mNcsClient, QStringLiteral("CLIUPERR"), QStringLiteral("client connection, from ") + sender,
             serve);
}

void MOSConnectionSocket::LogSkipped(QemCore::XmlDocumentAssembler& assembler, const QString& errorTag,
                                     const QString& where)
{
    for (const QemCore::XmlDocumentAssembler::SkippedRun& run : assembler.TakeSkippedRuns()) {
        const QString text = QStringLiteral("%1 bytes before the next message skipped (NUL, byte-order mark or no "
                                            "XML; first bytes %2).")
                                 .arg(run.size)
                                 .arg(QString::fromLatin1(run.head.toHex(' ')));
        Log(errorTag, text);
        bc::MOSLog(QemCore::LogNotice, QStringLiteral("MOS ") + where + QStringLiteral(": ") + text);
    }
}

void MOSConnectionSocket::HandleServedError(Port port, QAbstractSocket::SocketError error)
{
    QTcpSocket* const connection = port == Port::Upper ? mUpperConnection : mLowerConnection;
    if (mFlushing) {
        // Met while a message was handed to the system: handled once that
        // is over, from the event loop, as a failure the system reports
        // later is (a restart would pull the connection from under the
        // socket that reports it).
        const QPointer<QTcpSocket> failed(connection);
        QMetaObject::invokeMethod(
            this,
            [this, port, error, failed] {
                if (failed && Connection(port) == failed)
                    HandleServedError(port, error);
            },
            Qt::QueuedConnection);
        return;
    }
    const QString text = connection ? connection->errorString() : QString();
    Log(port == Port::Upper ? QStringLiteral("SRVUPERR") : QStringLiteral("SRVLPERR"),
        QStringLiteral("Connection error: ") + text);
    if (error != QAbstractSocket::RemoteHostClosedError)
        return;
    // What the peer sent and a turn did not reach yet (the connection holds
    // at most its read buffer of it) could not be answered any more.
    const qint64 unread = connection ? connection->bytesAvailable() : 0;
    if (unread > 0) {
        const QString text = QStringLiteral("%1 bytes the peer sent before it closed the connection are not served: "
                                            "no answer could reach it.")
                                 .arg(unread);
        Log(port == Port::Upper ? QStringLiteral("SRVUPERR") : QStringLiteral("SRVLPERR"), text);
        bc::MOSLog(QemCore::LogNotice, QStringLiteral("MOS ") +
                                           (port == Port::Upper ? QStringLiteral("upper") : QStringLiteral("lower")) +
                                           QStringLiteral(" port: ") + text);
    }
    // The NCS went away: start again with a new log.
    const QHostAddress local = mLocalAddress;
    const QHostAddress ncs = mNcsAddress;
    Stop();
    Start(local, mUpperPort, mLowerPort, ncs, mNcsUpperPort, mNcsLowerPort);
}

void MOSConnectionSocket::SlotServerUPHandleError(QAbstractSocket::SocketError error)
{
    HandleServedError(Port::Upper, error);
}

void MOSConnectionSocket::SlotServerLPHandleError(QAbstractSocket::SocketError error)
{
    HandleServedError(Port::Lower, error);
}

void MOSConnectionSocket::SlotClientUPHandleError(QAbstractSocket::SocketError)
{
    Log(QStringLiteral("CLIUPERR"), QStringLiteral("Connection error: ") + mNcsClient->errorString());
}

MOSConnectionSocket::Encoded MOSConnectionSocket::Encode(const QString& text, const QString& encoding)
{
    Encoded message;
    message.head = text.size() > kMaxLogText ? text.left(kMaxLogText) : text;
    message.length = text.size();
    QTextCodec* codec = QTextCodec::codecForName(encoding.toLatin1());
    if (!codec) {
        message.reason = QStringLiteral("Unknown encoding '%1': the message is sent in UTF-8.").arg(encoding);
        codec = QTextCodec::codecForName("UTF-8");
    }
    message.bytes = codec->fromUnicode(text);
    if (encoding == QLatin1String("UTF-16BE") && message.bytes.startsWith("\xFE\xFF"))
        message.bytes.remove(0, 2);
    else if (encoding == QLatin1String("UTF-16LE") && message.bytes.startsWith("\xFF\xFE"))
        message.bytes.remove(0, 2);
    return message;
}

void MOSConnectionSocket::Send(Port port, const QString& tag, const QString& errorTag, QString& text,
                               const QString& encoding)
{
    Send(port, tag, errorTag, Encode(text, encoding));
}

void MOSConnectionSocket::Send(Port port, const QString& tag, const QString& errorTag, const Encoded& message)
{
    Log(tag, message.head, message.length);
    if (!message.reason.isEmpty()) {
        Log(errorTag, message.reason);
        bc::MOSLog(QemCore::LogWarning, QStringLiteral("MOS: ") + message.reason);
    }
    const QByteArray& bytes = message.bytes;
    QTcpSocket* const connection = Connection(port);
    if (!connection || !connection->isOpen())
        return;
    // What waits is handed to the system as far as it takes it now, so that
    // the message being written is the one the peer reads. (A failure met
    // on the way is reported at once and may close the connection.)
    if (connection->state() == QAbstractSocket::ConnectedState) {
        mFlushing = true;
        connection->flush();
        mFlushing = false;
    }
    if (Connection(port) != connection || !connection->isOpen())
        return;
    // A message goes out whole behind the one being written; one that would
    // take what waits behind that one past the bound closes the connection
    // instead (the peer does not read what it is sent).
    bc::MOSUnsentMessages& unsent = mUnsent[static_cast<int>(port)];
    unsent.Sync(connection->bytesToWrite());
    const bc::MOSQueueLoad behind = unsent.Behind();
    if (!kUnsentQueue.Fits(behind, bytes.size())) {
        const QString where = port == Port::Upper   ? QStringLiteral("upper port")
                              : port == Port::Lower ? QStringLiteral("lower port")
                                                    : QStringLiteral("client connection");
        Log(errorTag, kUnsentQueue.LogLoss(behind, bytes.size(),
                                           QStringLiteral("Connection to %1:%2 (MOS %3)")
                                               .arg(Address(connection->peerAddress()),
                                                    QString::number(connection->peerPort()), where)));
        if (port == Port::Client)
            mNcsClient->abort();
        else
            TearDown(port == Port::Upper ? mUpperConnection : mLowerConnection, true);
        ClearPending(port);
        return;
    }
    connection->write(bytes);
    unsent.Add(bytes.size());
}

void MOSConnectionSocket::SlotMOSServerSendResponse(QString& rText, QString& rEncoding)
{
    Send(Port::Upper, QStringLiteral("SRVUPOUT"), QStringLiteral("SRVUPERR"), rText, rEncoding);
}

void MOSConnectionSocket::SendEncodedResponse(const Encoded& message)
{
    Send(Port::Upper, QStringLiteral("SRVUPOUT"), QStringLiteral("SRVUPERR"), message);
}

void MOSConnectionSocket::SlotMOSServerSendLowerResponse(QString& rText, QString& rEncoding)
{
    Send(Port::Lower, QStringLiteral("SRVLPOUT"), QStringLiteral("SRVLPERR"), rText, rEncoding);
}

void MOSConnectionSocket::SlotMOSClientSendRequest(QString& rText, QString& rEncoding)
{
    Send(Port::Client, QStringLiteral("CLIUPOUT"), QStringLiteral("CLIUPERR"), rText, rEncoding);
}
