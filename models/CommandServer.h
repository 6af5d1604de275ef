// CommandServer: a small remote-control front end over TCP. Each read of a
// connection is taken as one XML document, a "command" element addressed to
// a context; the dispatcher (CommandDispatcher.h) runs the context's handler
// and the server answers with one "response" document carrying the status
// ("ok" or "failed") and the handler's result parameters. The connection
// stays open for further commands. The server's slots, and with them the
// handlers, run in the thread that owns the server.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QTcpServer>

namespace QemCore {

class CommandServer : public QTcpServer {
    Q_OBJECT
public:
    // Reads larger than this get "failed" without being parsed.
    static constexpr qint64 MaxRequestSize = 1 << 20;

    explicit CommandServer(QObject* parent = nullptr);

    // Listens on the address (the loopback address unless another is given)
    // and port (0: one the system chooses, see serverPort()).
    bool Start(quint16 port = 0, const QHostAddress& address = QHostAddress(QHostAddress::LocalHost));

    // The response document for the bytes of one read: what the server
    // writes back to the client.
    static QByteArray HandleRequest(const QByteArray& request);

private slots:
    void NewClient();
    void ClientRead();
    void ClientDisconnect();
};

}  // namespace QemCore
