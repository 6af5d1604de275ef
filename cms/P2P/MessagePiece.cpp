#include "cms/P2P/MessagePiece.h"
#include "cms/P2P/MessageParserResult.h"

#include <QDomElement>
#include <QDomNamedNodeMap>
#include <QDomNode>
#include <QTextStream>

#include <ostream>
#include <sstream>

namespace cms {
namespace P2P {

namespace {

bool isSecretAttribute(const QString& name)
{
    return name == QLatin1String("pass") || name == QLatin1String("runaspass");
}

bool hasSecret(const QDomNode& node)
{
    if (node.isElement()) {
        const QDomNamedNodeMap attributes = node.attributes();
        for (int i = 0; i < attributes.count(); ++i)
            if (isSecretAttribute(attributes.item(i).nodeName()))
                return true;
    }
    for (QDomNode child = node.firstChild(); !child.isNull(); child = child.nextSibling())
        if (hasSecret(child))
            return true;
    return false;
}

void maskSecrets(QDomNode node)
{
    if (node.isElement()) {
        QDomElement element = node.toElement();
        const QDomNamedNodeMap attributes = element.attributes();
        for (int i = 0; i < attributes.count(); ++i) {
            const QString name = attributes.item(i).nodeName();
            if (isSecretAttribute(name))
                element.setAttribute(name, QStringLiteral("***"));
        }
    }
    for (QDomNode child = node.firstChild(); !child.isNull(); child = child.nextSibling())
        maskSecrets(child);
}

QString nodeText(const QDomNode& node)
{
    QString text;
    QTextStream stream(&text);
    node.save(stream, 0);
    return text;
}

}  // namespace

std::string addressText(const void* object)
{
    std::ostringstream out;
    out << object;
    return out.str();
}

std::string printableXml(const QDomNode& node)
{
    QString text;
    if (hasSecret(node)) {
        // Mask a copy: the caller's document stays as it is.
        const QDomNode copy = node.cloneNode(true);
        maskSecrets(copy);
        text = nodeText(copy);
    } else {
        text = nodeText(node);
    }
    return text.simplified().toStdString();
}

void MessagePiece::printHead(std::ostream& out, const char* className) const
{
    out << className << " (@" << static_cast<const void*>(this) << ") of type " << mType.toStdString();
}

void MessagePiece::print(std::ostream& out) const
{
    printHead(out, "MessagePiece");
}

void XmlDocumentMessagePiece::print(std::ostream& out) const
{
    printHead(out, "XmlDocumentMessagePiece");
    out << " with content " << printableXml(mDocument);
}

void PeerInfoMessagePiece::print(std::ostream& out) const
{
    printHead(out, "PeerInfoMessagePiece");
}

void PeerInfoMessagePiece::forEachPeer(const std::function<void(const std::shared_ptr<Peer>&)>& function) const
{
    for (const std::shared_ptr<Peer>& peer : mPeers)
        function(peer);
}

MessageParserResult::MessageParserResult() : mImpl(std::make_shared<Impl>()) {}

void MessageParserResult::reset()
{
    mImpl = std::make_shared<Impl>();
}

bool MessageParserResult::isFrom(const std::shared_ptr<Peer>& peer) const
{
    if (!peer)
        return false;
    if (mImpl->peer)
        return mImpl->peer == peer;
    return mImpl->sender == peer->getId();
}

void MessageParserResult::deliver(const MessageHandler& handler) const
{
    for (const std::shared_ptr<MessagePiece>& piece : mImpl->pieces)
        handler(mImpl->peer, piece);
}

void MessageParserResult::print(std::ostream& out) const
{
    out << "MessageParserResult (@" << static_cast<const void*>(mImpl.get()) << ") from "
        << mImpl->sender.toStdString() << " with ";
    bool first = true;
    for (const std::shared_ptr<MessagePiece>& piece : mImpl->pieces) {
        if (!first)
            out << ", ";
        first = false;
        piece->print(out);
    }
}

}  // namespace P2P
}  // namespace cms
