#include "models/CommandServer.h"

#include "models/CommandDispatcher.h"

#include <QCoreApplication>
#include <QDomDocument>
#include <QDomElement>
#include <QTcpSocket>

namespace QemCore {

namespace {

QByteArray Response(bool ok, const QString& id, const QHash<QString, QString>& entries)
{
    QDomDocument document;
    QDomElement root = document.createElement(QStringLiteral("response"));
    document.appendChild(root);
    root.setAttribute(QStringLiteral("status"), ok ? QStringLiteral("ok") : QStringLiteral("failed"));
    if (!id.isEmpty())
        root.setAttribute(QStringLiteral("id"), id);
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        QDomElement parameter = document.createElement(QStringLiteral("parameter"));
        parameter.setAttribute(QStringLiteral("name"), it.key());
        parameter.appendChild(document.createTextNode(it.value()));
        root.appendChild(parameter);
    }
    return document.toByteArray(1);
}

}  // namespace

CommandServer::CommandServer(QObject* parent) : QTcpServer(parent) {}

bool CommandServer::Start(quint16 port, const QHostAddress& address)
{
    connect(this, &QTcpServer::newConnection, this, &CommandServer::NewClient, Qt::UniqueConnection);
    return listen(address, port);
}

QByteArray CommandServer::HandleRequest(const QByteArray& request)
{
    CommandData data;
    if (request.size() > MaxRequestSize) {
        data.mResponse.insert(QStringLiteral("error"), tr("request too large"));
        return Response(false, QString(), data.mResponse);
    }
    QDomDocument document;
    QString message;
    int line = 0;
    int column = 0;
    if (!document.setContent(request, false, &message, &line, &column)) {
        data.mResponse.insert(QStringLiteral("error"),
                              tr("error: %1 at %2, %3")
                                  .arg(QCoreApplication::translate("QXml", message.toUtf8().constData()))
                                  .arg(line)
                                  .arg(column));
        return Response(false, QString(), data.mResponse);
    }
    const QDomElement root = document.documentElement();
    const QString context = root.attribute(QStringLiteral("context"));
    const QString name = root.attribute(QStringLiteral("name"));
    const QString id = root.attribute(QStringLiteral("id"));
    if (root.tagName() != QLatin1String("command") || name.isEmpty()) {
        data.mResponse.insert(QStringLiteral("error"), tr("invalid command"));
        return Response(false, id, data.mResponse);
    }
    for (QDomElement parameter = root.firstChildElement(QStringLiteral("parameter")); !parameter.isNull();
         parameter = parameter.nextSiblingElement(QStringLiteral("parameter"))) {
        const QString key = parameter.attribute(QStringLiteral("name"));
        if (key.isEmpty())
            continue;
        data.mParameters.insert(key, parameter.firstChild().nodeValue());
    }
    const bool ok = DispatchCommand(context, name, &data);
    return Response(ok, id, data.mResponse);
}

void CommandServer::NewClient()
{
    while (QTcpSocket* socket = nextPendingConnection()) {
        // Qt stops reading ahead once a read would be too large anyway.
        socket->setReadBufferSize(MaxRequestSize + 1);
        connect(socket, &QTcpSocket::readyRead, this, &CommandServer::ClientRead);
        connect(socket, &QTcpSocket::disconnected, this, &CommandServer::ClientDisconnect);
    }
}

void CommandServer::ClientRead()
{
    auto* socket = qobject_cast<QTcpSocket*>(sender());
    if (!socket)
        return;
    const QByteArray request = socket->readAll();
    if (request.isEmpty())
        return;
    socket->write(HandleRequest(request));
}

void CommandServer::ClientDisconnect()
{
    if (QObject* socket = sender())
        socket->deleteLater();
}

}  // namespace QemCore
