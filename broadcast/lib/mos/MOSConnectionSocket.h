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
// replaces) and the log goes on in a new file of the same name.
//
// Only the configured NCS address is served: a connection from any other
// address, and every connection while no NCS address is configured, is
// closed at once and the log says why. Each port serves one connection at a
// time; a newer one replaces the one served. A remote close of a served
// connection restarts the transport with a new log file.
//
// The transport lives in the thread that creates it; its signals are
// delivered directly and pass documents that live only during the emission.
#pragma once

#include "qemcore/XmlDocumentAssembler.h"

#include <QAbstractSocket>
#include <QFile>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QTextStream>

#include <cstdint>

class QDomDocument;
class QTcpServer;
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

    MOSConnectionSocket();
    ~MOSConnectionSocket() override;

    // Opens a new MOS log and listens on both ports; true when both listen.
    // Ports are used with their low 16 bits.
    bool Start(const QHostAddress& localAddress, std::int32_t upperPort, std::int32_t lowerPort,
               const QHostAddress& ncsAddress, std::int32_t ncsUpperPort, std::int32_t ncsLowerPort);
    // Closes the connections, the servers and the log; always true.
    bool Stop();
    // One entry of the MOS log; dropped while no log file is open.
    void Log(const QString& tag, const QString& text);
    bool IsListening() const;
    // An NCS connection on the upper port is open.
    bool IsConnected() const;
    // The NCS connection served on the upper port: a number no other
    // connection of any transport in the process had; 0 while none is.
    quint64 GetUpperConnectionId() const { return mUpperConnection ? mUpperConnectionId : 0; }
    // The client connection to the NCS: a number that changes with every
    // connection the transport begins; what is sent goes on the current one.
    quint64 GetClientConnectionId() const { return mClientConnectionId; }
    // The path of the open (or last) MOS log file.
    QString GetLogFileName() const { return mLogFile.fileName(); }
    // The size on the wire of the document being handed up (during a
    // signal's emission).
    std::int64_t GetDeliveredSize() const { return mDeliveredSize; }
    // The ports the servers listen on (the configured ones, or the ones the
    // system chose for port 0); 0 while not listening.
    quint16 GetUpperServerPort() const;
    quint16 GetLowerServerPort() const;

signals:
    void SigMOSServerReceiveRequest(QDomDocument& rMessageDom);
    void SigMOSClientReceiveResponse(QDomDocument& rMessageDom);
    void SigMOSServerReceiveLowerRequest(QDomDocument& rMessageDom);
    // A message on the upper (lower false) or lower port that could not be
    // taken: not well-formed, longer or deeper than the transport takes.
    void SigMOSServerReceiveFault(bool lower, const QString& reason);
    // The client connection to the NCS stands anew (a new NCS connection to
    // the upper port made it): what was sent on the one before it may not
    // have arrived.
    void SigMOSClientConnected();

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
    enum class Port { Upper, Lower };

    void TearDown(QTcpSocket*& connection);
    // Takes the new connections of a server; the newest admitted one is
    // served.
    void Accept(Port port);
    // Takes the next pending connection of the server when its peer is the
    // NCS; null (connection closed, reason logged) otherwise.
    QTcpSocket* Admit(QTcpServer* server, Port port);
    void ReadServed(Port port);
    // The document of one piece the assembler handed out; false with the
    // reason (for the log and the refusal) when it cannot be taken.
    static bool ReadDocument(const QemCore::XmlDocumentAssembler::Document& piece,
                             const QemCore::XmlDocumentAssembler& assembler, QDomDocument& document, QString& reason);
    // One log line (MOS log and program log) per run of bytes the assembler
    // skipped.
    void LogSkipped(QemCore::XmlDocumentAssembler& assembler, const QString& errorTag, const QString& where);
    // Opens the log file of that name anew (replacing it).
    void OpenLog(const QString& name);
    void HandleServedError(Port port, QAbstractSocket::SocketError error);
    // Logs, encodes and writes the text (not written without a connection).
    void Send(QTcpSocket* connection, const QString& tag, const QString& errorTag, QString& text,
              const QString& encoding);
    QString Address(const QHostAddress& address) const;

    QTcpServer* mUpperServer;
    QTcpSocket* mNcsClient;
    QTcpSocket* mUpperConnection = nullptr;
    quint64 mUpperConnectionId = 0;
    quint64 mClientConnectionId = 0;
    QTcpServer* mLowerServer;
    QTcpSocket* mLowerConnection = nullptr;
    QemCore::XmlDocumentAssembler mUpperPending{kMaxDocumentSize, kMaxDocumentDepth, QStringLiteral("mos")};
    QemCore::XmlDocumentAssembler mLowerPending{kMaxDocumentSize, kMaxDocumentDepth, QStringLiteral("mos")};
    QemCore::XmlDocumentAssembler mClientPending{kMaxDocumentSize, kMaxDocumentDepth, QStringLiteral("mos")};
    std::int64_t mDeliveredSize = 0;
    QHostAddress mLocalAddress;
    std::int32_t mUpperPort = 0;
    std::int32_t mLowerPort = 0;
    QHostAddress mNcsAddress;
    std::int32_t mNcsUpperPort = 0;
    std::int32_t mNcsLowerPort = 0;
    QFile mLogFile;
    QTextStream mLogStream;
};
