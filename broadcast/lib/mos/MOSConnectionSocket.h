// MOSConnectionSocket: the TCP transport of a channel's MOS device.
//
// It listens on the device's lower and upper MOS ports, keeps one client
// connection to the upper port of the newsroom computer system (NCS), cuts
// what arrives into XML documents (QemCore::XmlDocumentAssembler) and hands
// the MOS documents up, sends texts in the configured encoding, and writes every
// event into a MOS log file in the settings folder ("log/MOS-<time>.log").
//
// Connections:
// - upper-port server: the NCS's requests, handed up through
//   SigMOSServerReceiveRequest; the answers go back through
//   SlotMOSServerSendResponse;
// - client connection to the NCS upper port, made each time the NCS connects
//   to our upper port: our own messages (SlotMOSClientSendRequest) and the
//   NCS's answers to them (SigMOSClientReceiveResponse);
// - lower-port server: the NCS's lower-port requests (heartbeat, machine
//   information), handed up through SigMOSServerReceiveLowerRequest and
//   answered through SlotMOSServerSendLowerResponse.
//
// A document is taken within bounds of size and nesting, checked before any
// DOM is built of it; one that is refused, too large, too deep, not well
// formed, not closed before the next message began or in another character
// width than the connection's, is logged with its sender and reported
// (SigMOSServerReceiveFault), and the documents behind it are served as
// usual. A "mos" start tag ends whatever message is still open, and bytes
// before a message that are no XML are skipped (one log line a run).
//
// The MOS log holds each entry's text up to kMaxLogText characters, and a
// file up to kMaxLogFileSize bytes: then it is moved to "<name>.1" (which it
// replaces) and the log goes on in a new file of the same name. Each start
// opens a file of its own: a start within the same second as an earlier one
// whose file is still there gets the name "MOS-<time>-<n>.log" (n from 1),
// and the folder keeps at most kMaxLogFiles files of these names, of at most
// kMaxLogFolderBytes in all: the oldest go first (never the open one).
//
// Reading and writing are bounded per connection. Each connection holds at
// most kReadBufferSize bytes read from the system and not yet taken (beyond
// them the system holds them, and TCP makes the peer wait); one turn of the
// event loop takes at most kReadSlice bytes of a connection, in pieces of
// kReadPiece, and serves their documents one at a time until it has taken
// kReadTurnMs: the rest is served in a later turn, so that a flood on one
// connection delays it alone while the other connections, the channel's
// notices and answers are served in between. A message is written whole,
// behind what waits to be sent on its connection; what waits behind the
// message being written (the peer does not read it) is held up to
// kMaxUnsentBytes (kUnsentQueue, the bound over what the socket holds,
// message by message): a message that would take it past that closes the
// connection, with the reason in the logs (a message that finds nothing
// behind the one being written is always written, however large, so a
// large answer goes out whole behind the acknowledgements before it); the
// NCS then connects again.
//
// Only the configured NCS address is served: a connection from any other
// address, and every connection while no NCS address is configured, is
// closed at once and the log says why. Each port serves one connection at a
// time; a newer one replaces the one served. A remote close of a served
// connection restarts the transport with a new log file; what the peer sent
// before and a turn of reading did not reach yet is not served (no answer
// could reach it), and the log says how much.
//
// A document of kParseAsideSize bytes or more is parsed (and its log text
// made) on a thread of its own while the other connections are served;
// what came behind it on its connection waits for it, so every connection's
// documents are still handed up in their order. Such a document goes off
// the thread too, and the heap's free memory back to the system after it,
// whether it was served or dropped unserved (its connection went).
//
// The transport lives in the thread that creates it; its signals are
// delivered directly and pass documents that live only during the emission.
#pragma once

#include "broadcast/lib/mos/MOSBoundedQueue.h"
#include "qemcore/XmlDocumentAssembler.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QDomDocument>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QTextStream>

#include <cstdint>
#include <functional>
#include <memory>

class QTcpServer;

namespace bc {
class MOSAside;
}
class QTcpSocket;

class MOSConnectionSocket : public QObject {
    Q_OBJECT

public:
    // A 1,000-story running order is about 3 MB in UTF-16; 32 MiB leaves room.
    static constexpr int kMaxDocumentSize = 32 * 1024 * 1024;
    // A MOS message nests some ten levels (mos, roCreate, story, item,
    // mosExternalMetadata, mosPayload and the payload's own few); 128 leaves
    // room and keeps QDom's recursive walks shallow.
    static constexpr int kMaxDocumentDepth = 128;
    // The MOS log: characters of one entry's text (a running order of 20
    // stories fits), and bytes of a file before it is rotated.
    static constexpr int kMaxLogText = 64 * 1024;
    static constexpr qint64 kMaxLogFileSize = 16 * 1024 * 1024;
    // The MOS log folder: files and bytes kept (the ".1" files count).
    static constexpr int kMaxLogFiles = 40;
    static constexpr qint64 kMaxLogFolderBytes = 256 * 1024 * 1024;
    // Bytes waiting to be sent on one connection behind the message being
    // written, which its socket holds: a message that would take them past
    // the bound closes the connection.
    static constexpr qint64 kMaxUnsentBytes = 8 * 1024 * 1024;
    static constexpr bc::MOSQueueBound kUnsentQueue{"message",
                                                    "to be sent on it behind the message being written",
                                                    0,
                                                    kMaxUnsentBytes,
                                                    bc::MOSWhenFull::Close,
                                                    "the peer does not read what it is sent"};
    // Reading: what a connection holds read from the system, what one turn
    // takes of it and in which pieces, and how long a turn goes on.
    static constexpr qint64 kReadBufferSize = 1024 * 1024;
    static constexpr int kReadSlice = 256 * 1024;
    static constexpr int kReadPiece = 4 * 1024;
    static constexpr int kReadTurnMs = 2;
    // A document of this many bytes or more is parsed off the transport's
    // thread (and its log text made there): its connection waits for it,
    // the others are served meanwhile.
    static constexpr int kParseAsideSize = 256 * 1024;

    MOSConnectionSocket();
    ~MOSConnectionSocket() override;

    // Opens a new MOS log and listens on both ports; true when both listen.
    // Ports are used with their low 16 bits.
    bool Start(const QHostAddress& localAddress, std::int32_t upperPort, std::int32_t lowerPort,
               const QHostAddress& ncsAddress, std::int32_t ncsUpperPort, std::int32_t ncsLowerPort);
    // Closes the connections, the servers and the log; always true.
    bool Stop();
    // One entry of the MOS log; dropped while no log file is open. length:
    // the characters of the whole text when text is only its head.
    void Log(const QString& tag, const QString& text, qint64 length = -1);
    bool IsListening() const;
    // An NCS connection on the upper port is open.
    bool IsConnected() const;
    // The NCS connection served on the upper port: a number no other
    // connection of any transport in the process had; 0 while none is.
    quint64 GetUpperConnectionId() const { return mUpperConnection ? mUpperConnectionId : 0; }
    // The path of the open (or last) MOS log file.
    QString GetLogFileName() const { return mLogFile.fileName(); }
    // How many bytes the upper connection has received from the system so
    // far: those its turns of reading took and those it holds (0 while
    // none is served). Turns reach a burst a while after it came.
    std::int64_t GetUpperReceived() const;
    // The ports the servers listen on (the configured ones, or the ones the
    // system chose for port 0); 0 while not listening.
    quint16 GetUpperServerPort() const;
    quint16 GetLowerServerPort() const;

    // A message made ready to be sent on any thread (Encode): the head of
    // its text for the log, how many characters the whole text has, its
    // bytes in the encoding, and why another encoding was used ("" when
    // none was).
    struct Encoded {
        QString head;
        qint64 length = 0;
        QByteArray bytes;
        QString reason;
    };
    // The text's bytes in the encoding as a message goes on the wire: no
    // byte-order mark in UTF-16BE or UTF-16LE, UTF-8 for an encoding that
    // names no codec. Reads nothing of a transport: any thread may call it.
    static Encoded Encode(const QString& text, const QString& encoding);
    // A response made ready by Encode, logged and written as
    // SlotMOSServerSendResponse does with its text.
    void SendEncodedResponse(const Encoded& message);

signals:
    // A request on the upper port: size its bytes on the wire; position the
    // bytes its connection had received up to the end of the piece that
    // completed it (it had come whole once its connection had received that
    // many; turns of reading reach a burst a while after it came).
    void SigMOSServerReceiveRequest(QDomDocument& rMessageDom, std::int64_t size, std::int64_t position);
    void SigMOSClientReceiveResponse(QDomDocument& rMessageDom);
    void SigMOSServerReceiveLowerRequest(QDomDocument& rMessageDom);
    // A message on the upper (lower false) or lower port that could not be
    // taken: not well-formed, longer or deeper than the transport takes.
    // position as for a request.
    void SigMOSServerReceiveFault(bool lower, const QString& reason, std::int64_t position);
    // A new NCS connection is served on the upper port, and the client
    // connection to the NCS is being made anew (unless the address rule
    // forbids it): what was sent on the one before may not have arrived,
    // and what is sent now goes on the new one once it stands.
    void SigMOSNcsConnected();

public slots:
    void SlotMOSServerSendResponse(QString& rText, QString& rEncoding);
    void SlotMOSClientSendRequest(QString& rText, QString& rEncoding);
    void SlotMOSServerSendLowerResponse(QString& rText, QString& rEncoding);

private slots:
    void SlotServerUPAcceptConnection();
    void SlotServerUPReadBytes();
    void SlotServerUPHandleError(QAbstractSocket::SocketError error);
    void SlotClientUPReadBytes();
    void SlotClientUPHandleError(QAbstractSocket::SocketError error);
    void SlotServerLPAcceptConnection();
    void SlotServerLPReadBytes();
    void SlotServerLPHandleError(QAbstractSocket::SocketError error);

private:
    enum class Port { Upper, Lower, Client };
    // One document read: its DOM, or why it could not be read; with the log
    // text when it was made already (off the thread), and where its
    // connection stood when it came.
    struct Parsed {
        QemCore::XmlDocumentAssembler::Document piece;
        QDomDocument document;
        QString reason;
        bool ok = false;
        QString text;
        qint64 textLength = -1; // when text is only the head of it
        bool hasText = false;
        std::int64_t position = 0; // its connection's bytes received when it had come
    };
    using Serve = std::function<bool(const QemCore::XmlDocumentAssembler::Document&, Parsed&)>;

    // Forgets the connection (aborted at once when abort: what waits to be
    // sent is dropped) and closes it.
    void TearDown(QTcpSocket*& connection, bool abort = false);
    // The connection of the port (null while none is served).
    QTcpSocket* Connection(Port port) const;
    // Takes the new connections of a server; the newest admitted one is
    // served.
    void Accept(Port port);
    // Takes the next pending connection of the server when its peer is the
    // NCS; null (connection closed, reason logged) otherwise.
    QTcpSocket* Admit(QTcpServer* server, Port port);
    // One turn of reading a served connection; the rest is read in a later
    // turn.
    void ReadServed(Port port);
    // One turn of reading a connection: the document parsed off the thread
    // that came back, the documents of its last piece that were not served
    // yet, then further pieces, each document read and handed to serve
    // (false: the connection it came on is gone, and so is the turn), until
    // the connection holds nothing more or the turn's time or bytes are
    // spent (then a later turn is asked for), or a large document goes to be
    // parsed off the thread (the turn after it comes when it is back).
    // False when serve ended it.
    bool ReadTurn(Port port, QTcpSocket* connection, const QString& errorTag, const QString& where,
                  const Serve& serve);
    // Parses the document (come at position) on a thread of its own;
    // TakeParsed gets it back on this thread, unless what the port holds
    // was forgotten since.
    void ParseAside(Port port, const QemCore::XmlDocumentAssembler::Document& piece, std::int64_t position);
    void TakeParsed(Port port, quint64 generation, const std::shared_ptr<Parsed>& parsed);
    // Lets a document read off the thread go there, and the heap's free
    // memory back to the system after it (served or dropped unserved).
    void ReleaseParsed(std::shared_ptr<Parsed> parsed);
    // Hands the heap's free memory back to the system.
    static void ReleaseFreedMemory();
    // A later turn of reading the port, once.
    void ReadLater(Port port);
    // The port's assembler; forgetting what it and the turns hold.
    QemCore::XmlDocumentAssembler& Pending(Port port);
    void ClearPending(Port port);
    // The document of one piece the assembler handed out; false with the
    // reason (for the log and the refusal) when it cannot be taken.
    static bool ReadDocument(const QemCore::XmlDocumentAssembler::Document& piece,
                             const QemCore::XmlDocumentAssembler& assembler, QDomDocument& document, QString& reason);
    // The bounded read of a document's bytes (on any thread).
    static bool ParseDocument(const QByteArray& bytes, QDomDocument& document, QString& reason);
    // One log line (MOS log and program log) per run of bytes the assembler
    // skipped.
    void LogSkipped(QemCore::XmlDocumentAssembler& assembler, const QString& errorTag, const QString& where);
    // Opens the log file of that name anew (replacing it).
    void OpenLog(const QString& name);
    // The name of a new log file in the folder: no start's file is taken.
    static QString NewLogName(const QString& folder);
    // Removes the oldest MOS log files of the folder beyond its bounds,
    // counting a file about to be opened (adding one more); never the open
    // file nor its ".1". The log line for what was removed ("" when none).
    QString PruneLogFolder(const QString& folder, bool adding);
    void HandleServedError(Port port, QAbstractSocket::SocketError error);
    // Logs, encodes and writes the text (not written without a connection);
    // a connection whose unsent bytes would pass their bound is closed.
    void Send(Port port, const QString& tag, const QString& errorTag, QString& text, const QString& encoding);
    void Send(Port port, const QString& tag, const QString& errorTag, const Encoded& message);
    QString Address(const QHostAddress& address) const;

    QTcpServer* mUpperServer;
    QTcpSocket* mNcsClient;
    QTcpSocket* mUpperConnection = nullptr;
    quint64 mUpperConnectionId = 0;
    QTcpServer* mLowerServer;
    QTcpSocket* mLowerConnection = nullptr;
    QemCore::XmlDocumentAssembler mUpperPending{kMaxDocumentSize, kMaxDocumentDepth, QStringLiteral("mos")};
    QemCore::XmlDocumentAssembler mLowerPending{kMaxDocumentSize, kMaxDocumentDepth, QStringLiteral("mos")};
    QemCore::XmlDocumentAssembler mClientPending{kMaxDocumentSize, kMaxDocumentDepth, QStringLiteral("mos")};
    // Per port: a later turn of reading is asked for; the documents of the
    // last piece read that no turn served yet; the bytes the turns took of
    // the connection.
    bool mReadLater[3] = {false, false, false};
    QemCore::XmlDocumentAssembler::Output mUnserved[3];
    std::int64_t mTaken[3] = {0, 0, 0};
    // Per port: the messages its connection's socket has still to send.
    bc::MOSUnsentMessages mUnsent[3];
    // A message is being handed to the system (Send): a failure the socket
    // reports meanwhile is handled after it.
    bool mFlushing = false;
    // Per port: a document is being parsed off the thread, the one that came
    // back and waits for its turn, and what the port holds now (a new
    // connection or a restart counts on, dropping a parse under way).
    bool mParsing[3] = {false, false, false};
    std::shared_ptr<Parsed> mParsed[3];
    quint64 mGeneration[3] = {0, 0, 0};
    std::unique_ptr<bc::MOSAside> mAside;
    QHostAddress mLocalAddress;
    std::int32_t mUpperPort = 0;
    std::int32_t mLowerPort = 0;
    QHostAddress mNcsAddress;
    std::int32_t mNcsUpperPort = 0;
    std::int32_t mNcsLowerPort = 0;
    QFile mLogFile;
    QTextStream mLogStream;
};
