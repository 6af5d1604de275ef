// qemtest::MosNcs: a newsroom computer system (NCS) for tests, written from
// the public MOS protocol 2.8 (TCP transport, profiles 0 and 2).
//
// It runs in a thread of its own. It connects to a MOS device's lower and
// upper ports (from 127.0.0.1, or another loopback source address), sends
// messages in UTF-16BE, UTF-16LE or UTF-8 as the test composes them (whole,
// split over several writes, or several in one write), and records what the
// device answers on each connection. On its own upper port it accepts the
// device's connection, records the messages the device sends there (status
// reports) and acknowledges each with a roAck: "OK", not OK, late (held until
// the test releases them) or split over two writes. It can close any of its
// connections.
//
// Every member may be called from the test's thread; they wait for the
// peer's thread where needed and never process the caller's events.
#pragma once

#include <QByteArray>
#include <QDomDocument>
#include <QHostAddress>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace qemtest {

class MosNcs {
public:
    // Character encodings of the MOS TCP transport (2.8 uses UCS-2, big
    // endian by default); the BOM forms prefix a byte-order mark.
    enum class Encoding { Utf16Be, Utf16BeBom, Utf16Le, Utf16LeBom, Utf8 };
    // The connections: to the device's upper and lower port, and the
    // device's connection to our upper port.
    enum class Link { Upper, Lower, Reports };
    // How reports are acknowledged.
    enum class AckMode { Ok, NotOk, Late, Split, None };

    // One message as received: its text and, when it is XML, its document.
    struct Message {
        QString text;
        QDomDocument document;
        // The text of the first element of that tag below the root ("" when
        // none); the command is the first child after the header.
        QString Text(const QString& tag) const;
        QString Command() const;
    };

    MosNcs();
    ~MosNcs();
    MosNcs(const MosNcs&) = delete;
    MosNcs& operator=(const MosNcs&) = delete;

    // Our upper port (reports), listening on 127.0.0.1.
    quint16 ReportPort() const;

    // Connects to the device's port from the source address; true once the
    // connection stands (the device may still close it at once).
    bool Connect(Link link, quint16 port, const QHostAddress& source = QHostAddress::LocalHost);
    bool IsConnected(Link link) const;
    void Close(Link link);
    // Connections the device made to our upper port so far.
    int ReportConnectionCount() const;

    // The text in the encoding, as the bytes to write.
    static QByteArray Encode(const QString& text, Encoding encoding);
    // A MOS message: header (mosID, ncsID, messageID) and the command.
    static QString Envelope(const QString& messageId, const QString& command, const QString& mosId = "DEVICE",
                            const QString& ncsId = "NCS1");
    // Writes the bytes to the device in one write, or in writes of at most
    // segment bytes each, one after the other.
    void Write(Link link, const QByteArray& bytes, int segment = 0);

    // The encoding the device is expected to send in (default UTF-16BE).
    void SetExpectedEncoding(Encoding encoding);
    // Acknowledgement of reports; messageId gives the messageID text of an
    // acknowledgement from the report's own (default: the same text).
    void SetAckMode(AckMode mode, std::function<QString(const QString&)> messageId = nullptr);
    // Sends the acknowledgements held in Late mode, in order: "OK", or a
    // refusal.
    void ReleaseAcks(bool ok = true);

    // What arrived on the connection so far, in order.
    QList<Message> Received(Link link) const;
    // Drops what arrived on the connection so far: Received and
    // ReceivedCount start again from nothing (a test of large answers,
    // round after round, keeps one round's).
    void ForgetReceived(Link link);
    // Waits (without processing the caller's events: the device's thread
    // must run them) until count messages arrived; see WaitWithEvents.
    int ReceivedCount(Link link) const;

private:
    class Worker;
    std::unique_ptr<Worker> mWorker;
};

// Runs the caller's Qt events until pred is true or the timeout passes; its
// last value. The device under test lives in the caller's thread.
bool WaitWithEvents(const std::function<bool()>& pred, int timeoutMs = 10000);

// A loopback TCP port free at the time of the call, below the ephemeral
// ports and not handed out before in this process.
quint16 FreeLoopbackPort();

} // namespace qemtest
