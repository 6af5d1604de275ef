#include "cms/P2P/MessagePiece.h"
#include "cms/P2P/MessageParserResult.h"

#include <QDomElement>
#include <QDomNamedNodeMap>
#include <QDomNode>
#include <QIODevice>
#include <QTextStream>

#include <algorithm>
#include <ostream>
#include <sstream>

namespace cms {
namespace P2P {

namespace {

// A log line shows this much of a document.
constexpr qint64 kPrintLimit = 8192;

bool isSecretAttribute(const QString& name)
{
    return name == QLatin1String("pass") || name == QLatin1String("runaspass");
}

// The node after this one in document order below root, or null: a walk
// without recursion, whatever the depth.
QDomNode nextNodeInTree(const QDomNode& node, const QDomNode& root)
{
    if (!node.firstChild().isNull())
        return node.firstChild();
    for (QDomNode at = node; !at.isNull() && at != root; at = at.parentNode())
        if (!at.nextSibling().isNull())
            return at.nextSibling();
    return QDomNode();
}

bool hasSecret(const QDomNode& root)
{
    for (QDomNode node = root; !node.isNull(); node = nextNodeInTree(node, root)) {
        if (!node.isElement())
            continue;
        const QDomNamedNodeMap attributes = node.attributes();
        for (int i = 0; i < attributes.count(); ++i)
            if (isSecretAttribute(attributes.item(i).nodeName()))
                return true;
    }
    return false;
}

void maskSecrets(const QDomNode& root)
{
    for (QDomNode node = root; !node.isNull(); node = nextNodeInTree(node, root)) {
        if (!node.isElement())
            continue;
        QDomElement element = node.toElement();
        const QDomNamedNodeMap attributes = element.attributes();
        for (int i = 0; i < attributes.count(); ++i) {
            const QString name = attributes.item(i).nodeName();
            if (isSecretAttribute(name))
                element.setAttribute(name, QStringLiteral("***"));
        }
    }
}

// Keeps the first bytes written to it, up to its limit, and counts all.
class PrintSink : public QIODevice {
public:
    explicit PrintSink(qint64 limit) : mLimit(limit) { open(QIODevice::WriteOnly); }
    const QByteArray& kept() const { return mKept; }
    qint64 total() const { return mTotal; }

protected:
    qint64 writeData(const char* data, qint64 length) override
    {
        mTotal += length;
        const qint64 room = mLimit - mKept.size();
        if (room > 0)
            mKept.append(data, static_cast<int>(std::min(room, length)));
        return length;
    }
    qint64 readData(char*, qint64) override { return -1; }

private:
    qint64 mLimit;
    qint64 mTotal = 0;
    QByteArray mKept;
};

// The node's XML text, cut after kPrintLimit bytes with a note of the size.
QString nodeText(const QDomNode& node)
{
    PrintSink sink(kPrintLimit);
    {
        QTextStream stream(&sink);
        stream.setCodec("UTF-8");
        node.save(stream, 0);
    }
    QString text = QString::fromUtf8(sink.kept());
    if (sink.total() > kPrintLimit)
        text += QStringLiteral(" ... (%1 bytes)").arg(sink.total());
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
