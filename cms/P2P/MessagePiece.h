// The pieces of a received message, one per block of its envelope, and the
// text by which log lines show a message.
#pragma once

#include "cms/P2P/Peer.h"

#include <QDomDocument>
#include <QString>

#include <functional>
#include <iosfwd>
#include <memory>
#include <vector>

class QDomNode;

namespace cms {
namespace P2P {

// A block without content of its own (discovery, disconnect).
class MessagePiece {
public:
    explicit MessagePiece(const QString& type) : mType(type) {}
    virtual ~MessagePiece() = default;
    // "MessagePiece (@address) of type T", for log lines.
    virtual void print(std::ostream& out) const;

    const QString& getType() const { return mType; }

protected:
    // "Name (@address) of type T".
    void printHead(std::ostream& out, const char* className) const;

private:
    QString mType;
};

// A block kept as a document whose root element is a copy of the block.
class XmlDocumentMessagePiece : public MessagePiece {
public:
    XmlDocumentMessagePiece(const QString& type, const QDomDocument& document)
        : MessagePiece(type), mDocument(document)
    {
    }
    // The head, " with content " and the document's text (printableXml).
    void print(std::ostream& out) const override;

    const QDomDocument& getDocument() const { return mDocument; }

private:
    QDomDocument mDocument;
};

// A description block: one peer per <peer> element, in order.
class PeerInfoMessagePiece : public MessagePiece {
public:
    explicit PeerInfoMessagePiece(std::vector<std::shared_ptr<Peer>> peers)
        : MessagePiece(QStringLiteral("description")), mPeers(std::move(peers))
    {
    }
    void print(std::ostream& out) const override;

    const std::vector<std::shared_ptr<Peer>>& getPeers() const { return mPeers; }
    void forEachPeer(const std::function<void(const std::shared_ptr<Peer>&)>& function) const;

private:
    std::vector<std::shared_ptr<Peer>> mPeers;
};

using MessagePiecePtr = std::shared_ptr<MessagePiece>;

// The XML text of a node for a log line: white space runs collapsed to one
// blank, the ends trimmed, and the values of "pass" and "runaspass"
// attributes masked, since the documents of peers carry passwords. A text
// longer than 8 KiB is cut there, followed by " ... (N bytes)".
std::string printableXml(const QDomNode& node);

// The address of an object as a stream prints a pointer.
std::string addressText(const void* object);

}  // namespace P2P
}  // namespace cms
