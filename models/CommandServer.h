// CommandServer: a small remote-control front end over TCP. A client sends
// XML documents, each a "command" element addressed to a context; the
// dispatcher (CommandDispatcher.h) runs the context's handler and the server
// answers with one "response" document carrying the status ("ok" or
// "failed") and the handler's result parameters. The connection stays open
// for further commands. The server's slots, and with them the handlers, run
// in the thread that owns the server.
//
// A request is gathered over as many reads as it takes and ends where its
// root element ends (QemCore::XmlDocumentAssembler); several in one read are
// answered one by one, in order. The whole request is bounded in size and
// nesting, and checked within those bounds before a DOM is built of it: a
// request beyond them gets one "failed" answer, and the connection goes on.
// A "command" start tag ends whatever request is still open (one of another
// root, one never closed, a comment or CDATA section that never ends), which
// is answered "failed"; bytes before a request that are no XML are skipped
// and logged, and a request in another character width than the
// connection's first one is answered "failed".
#pragma once

#include "qemcore/XmlDocumentAssembler.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QTcpServer>

#include <unordered_map>

class QTcpSocket;

namespace QemCore {

class CommandServer : public QTcpServer {
    Q_OBJECT
public:
    // Requests larger than this get "failed" without being parsed.
    static constexpr qint64 MaxRequestSize = 1 << 20;
    // A command nests two levels (command, parameter); deeper requests get
    // "failed" without being parsed.
    static constexpr int MaxRequestDepth = 32;

    explicit CommandServer(QObject* parent = nullptr);

    // Listens on the address (the loopback address unless another is given)
    // and port (0: one the system chooses, see serverPort()).
    bool Start(quint16 port = 0, const QHostAddress& address = QHostAddress(QHostAddress::LocalHost));

    // The response document for the bytes of one whole request: what the
    // server writes back to the client.
    static QByteArray HandleRequest(const QByteArray& request);
    // The responses, in order, to the requests that the bytes of one read
    // complete on a connection whose pending request the assembler holds
    // (made with MaxRequestSize and MaxRequestDepth).
    static QList<QByteArray> HandleRead(XmlDocumentAssembler& pending, const QByteArray& bytes);

private slots:
    void NewClient();
    void ClientRead();
    void ClientDisconnect();

private:
    // The request each connection has begun and not yet ended.
    std::unordered_map<QTcpSocket*, XmlDocumentAssembler> mPending;
};

}  // namespace QemCore
