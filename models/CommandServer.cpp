#include "models/CommandServer.h"

#include "models/CommandDispatcher.h"

#include "platform/qemlog/QemLog.h"
#include "qemcore/XmlBounds.h"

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
    // Read once by a streaming reader within the bounds before QDom, whose
    // parse and walks recurse, builds a tree of it.
    XmlBounds bounds;
    bounds.maxDepth = MaxRequestDepth;
    bounds.maxSize = MaxRequestSize;
    XmlRefusal refusal;
    QDomDocument document;
    if (!SetBoundedContent(document, request, bounds, &refusal)) {
        data.mResponse.insert(QStringLiteral("error"),
                              tr("error: %1 at %2, %3").arg(refusal.reason).arg(refusal.line).arg(refusal.column));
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
        // What Qt holds between two reads of the connection.
        socket->setReadBufferSize(MaxRequestSize + 1);
        mPending.try_emplace(socket, static_cast<int>(MaxRequestSize), MaxRequestDepth, QStringLiteral("command"));
        connect(socket, &QTcpSocket::readyRead, this, &CommandServer::ClientRead);
        connect(socket, &QTcpSocket::disconnected, this, &CommandServer::ClientDisconnect);
        connect(socket, &QObject::destroyed, this, [this, socket] { mPending.erase(socket); });
    }
}

QList<QByteArray> CommandServer::HandleRead(XmlDocumentAssembler& pending, const QByteArray& bytes)
{
    // Every request the bytes complete, in order; a request beyond the
    // bounds or malformed is answered with an error, without being held.
    QList<QByteArray> responses;
    const XmlDocumentAssembler::Output requests = pending.Append(bytes);
    // Bytes before a request that are no XML are passed over; the log says
    // how many.
    for (const XmlDocumentAssembler::SkippedRun& run : pending.TakeSkippedRuns())
        QEM_LOG(LogNotice, 0, "CommandServer",
                QStringLiteral("%1 bytes before a request skipped (first bytes %2)")
                    .arg(run.size)
                    .arg(QString::fromLatin1(run.head.toHex(' ')))
                    .toUtf8()
                    .constData());
    for (const XmlDocumentAssembler::Document& request : requests) {
        if (request.refusal == XmlDocumentAssembler::Refusal::None) {
            responses.append(HandleRequest(request.bytes));
            continue;
        }
        CommandData data;
        QString error;
        switch (request.refusal) {
        case XmlDocumentAssembler::Refusal::TooLarge:
            error = tr("request too large");
            break;
        case XmlDocumentAssembler::Refusal::TooDeep:
            error = tr("request nested too deeply");
            break;
        case XmlDocumentAssembler::Refusal::Unclosed:
            error = tr("request not closed before the next one began");
            break;
        case XmlDocumentAssembler::Refusal::OtherWidth:
            error = tr("request in %1 on a connection that sends %2")
                        .arg(QLatin1String(XmlDocumentAssembler::WidthName(request.width)),
                             QLatin1String(XmlDocumentAssembler::WidthName(pending.ConnectionWidth())));
            break;
        case XmlDocumentAssembler::Refusal::Malformed:
        case XmlDocumentAssembler::Refusal::None:
            error = tr("request is not well-formed XML");
            break;
        }
        data.mResponse.insert(QStringLiteral("error"), error);
        responses.append(Response(false, QString(), data.mResponse));
    }
    return responses;
}

void CommandServer::ClientRead()
{
    auto* socket = qobject_cast<QTcpSocket*>(sender());
    if (!socket)
        return;
    const auto pending = mPending.find(socket);
    if (pending == mPending.end())
        return;
    for (const QByteArray& response : HandleRead(pending->second, socket->readAll()))
        socket->write(response);
}

void CommandServer::ClientDisconnect()
{
    if (QObject* socket = sender()) {
        mPending.erase(static_cast<QTcpSocket*>(socket));
        socket->deleteLater();
    }
}

}  // namespace QemCore
