#include "cms/P2P/MessageParser.h"

#include "cms/P2P/Cipher.h"
#include "cms/P2P/FrameReader.h"
#include "cms/P2P/NetworkLog.h"
#include "cms/P2P/PeerTable.h"
#include "cms/P2P/PeerXml.h"
#include "qemcore/XmlBounds.h"

#include <QDomDocument>
#include <QDomElement>
#include <QXmlStreamReader>

#include <exception>

namespace cms {
namespace P2P {

namespace {

const char* const kMessageParserSource = "vrel/cms/P2P/MessageParser";

QDomDocument copyOf(const QDomElement& element)
{
    QDomDocument document;
    document.appendChild(document.importNode(element, true));
    return document;
}

// What the documents of peers need: the envelope and its block, a folder
// listing nested one level per folder of a path (a full Windows path has at
// most about 130), a content item's metadata a few levels below, with room
// to spare. QDom's parse time grows with the square of the depth and its
// tree, walks and print forms recurse, so a deeper document never becomes a
// tree. No frame is larger than the frame limit.
const QemCore::XmlBounds kEnvelopeBounds{256, FrameReader::kLengthLimit};

// The sender of an envelope that was refused, as far as the streaming
// reader finds it right behind the root; empty when it is not there.
QString senderOfRefused(const QString& text)
{
    QXmlStreamReader reader(text);
    int depth = 0;
    for (int tokens = 0; tokens < 16 && !reader.atEnd(); ++tokens) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            if (depth == 2 && reader.name() == QLatin1String("sender"))
                return reader.readElementText(QXmlStreamReader::SkipChildElements).left(256);
            if (depth > 2)
                break;
        } else if (token == QXmlStreamReader::EndElement) {
            --depth;
        }
    }
    return QString();
}

}  // namespace

MessageParser::MessageParser(const QString& ownId, const PeerTable* peerTable)
    : mOwnId(ownId), mOwnIdUtf8(ownId.toUtf8()), mPeerTable(peerTable),
      mLogPrefix("MessageParser (@" + addressText(this) + ")")
{
}

void MessageParser::logMalformed(const std::string& what, const std::string& source) const
{
    writeLog(kLogInfo, mLogPrefix + " encountered malformed message: " + what +
                           (source.empty() ? std::string() : " Source: " + source + "."));
}

MessageParserResult MessageParser::parse(const std::vector<char>& received, const std::string& source) const
{
    try {
        QByteArray plain;
        // A failed decipher leaves no text, which is refused as "No header".
        decipherMessage(received, plain);
        return parseText(plain, source);
    } catch (const std::exception& e) {
        writeLog(kLogInfo, mLogPrefix + " failed while parsing. (" + e.what() + ")");
    }
    return MessageParserResult();
}

MessageParserResult MessageParser::parseText(const QByteArray& plain, const std::string& source) const
{
    QDomDocument document;
    // Parse errors are not reported: an unparsable text has no root element.
    // (A cut message is not taken in part.) A document beyond the bounds is
    // refused before any tree exists, with the sender and the source.
    const QString text = QString::fromUtf8(plain);
    QemCore::XmlRefusal refusal;
    if (!QemCore::SetBoundedContent(document, text, kEnvelopeBounds, &refusal) && refusal.outOfBounds) {
        writeLogAt(kLogError,
                   mLogPrefix + " refused a message: " + refusal.reason.toStdString() + " (line " +
                       std::to_string(refusal.line) + ", column " + std::to_string(refusal.column) +
                       "). Sender: \"" + senderOfRefused(text).toStdString() + "\"." +
                       (source.empty() ? std::string() : " Source: " + source + "."),
                   kMessageParserSource, __LINE__, "cms::P2P::MessageParser::parse");
        return MessageParserResult();
    }
    QDomElement root = document.documentElement();
    if (root.tagName() != QLatin1String("cms") || !root.hasAttribute(QStringLiteral("version")) ||
        root.attribute(QStringLiteral("version")) != QLatin1String("0.3")) {
        const std::string version = root.hasAttribute(QStringLiteral("version"))
                                        ? root.attribute(QStringLiteral("version")).toStdString()
                                        : std::string("<not found>");
        logMalformed("No header. (Tag: " + root.tagName().toStdString() + ", Version: " + version + ").", source);
        return MessageParserResult();
    }
    const QDomElement senderElement = root.firstChildElement(QStringLiteral("sender"));
    if (senderElement.isNull()) {
        logMalformed("No sender.", source);
        return MessageParserResult();
    }
    const QString sender = senderElement.text();
    if (sender.toUtf8() == mOwnIdUtf8)
        return MessageParserResult();
    root.removeChild(senderElement);
    if (!root.hasChildNodes()) {
        logMalformed("No content blocks. (Sender: " + sender.toStdString() + ")", source);
        return MessageParserResult();
    }

    MessageParserResult result;
    result.setSender(sender);
    const bool onlyRoot = document.childNodes().count() == 1;
    QDomElement next;
    for (QDomElement block = root.firstChildElement(); !block.isNull(); block = next) {
        next = block.nextSiblingElement();
        // The block as a document of its own. The last block takes over the
        // envelope's document, which nothing needs any more: one copy fewer
        // of the most common message, which has one block.
        auto documentOf = [&](const QDomElement& element) {
            if (!next.isNull() || !onlyRoot)
                return copyOf(element);
            root.removeChild(element);
            document.removeChild(root);
            document.appendChild(element);
            return document;
        };
        const QString tag = block.tagName();
        if (tag == QLatin1String("network")) {
            result.setNetworkMessage(true);
            const QString type = block.attribute(QStringLiteral("type"));
            if (type == QLatin1String("description")) {
                std::vector<std::shared_ptr<Peer>> peers;
                for (QDomElement element = block.firstChildElement(QStringLiteral("peer")); !element.isNull();
                     element = element.nextSiblingElement(QStringLiteral("peer"))) {
                    QString problem;
                    std::shared_ptr<Peer> peer = readPeerDescription(element, &problem);
                    if (!problem.isEmpty()) {
                        // A peer that names a port it cannot have would be
                        // sent to some other port: it is not taken.
                        writeLogAt(kLogError,
                                   mLogPrefix + " dropped the description of peer \"" + peer->getId().toStdString() +
                                       "\" sent by \"" + sender.toStdString() + "\": " + problem.toStdString() + ".",
                                   kMessageParserSource, __LINE__, "cms::P2P::MessageParser::parse");
                        continue;
                    }
                    peers.push_back(std::move(peer));
                }
                if (!peers.empty()) {
                    result.setPeer(peers.front());
                    result.addPiece(std::make_shared<PeerInfoMessagePiece>(std::move(peers)));
                }
            } else if (type == QLatin1String("discovery") || type == QLatin1String("disconnect")) {
                result.addPiece(std::make_shared<MessagePiece>(type));
                result.setKeepIfSenderUnknown(false);
            } else {
                result.addPiece(std::make_shared<XmlDocumentMessagePiece>(type, documentOf(block)));
            }
        } else if (tag == QLatin1String("update") || tag == QLatin1String("result")) {
            result.addPiece(std::make_shared<XmlDocumentMessagePiece>(tag, documentOf(block)));
            result.setKeepIfSenderUnknown(false);
        } else if (tag == QLatin1String("query") && block.attribute(QStringLiteral("type")) == QLatin1String("omek")) {
            result.addPiece(std::make_shared<XmlDocumentMessagePiece>(QStringLiteral("query"), documentOf(block)));
            result.setKeepIfSenderUnknown(false);
        } else {
            result.addPiece(std::make_shared<XmlDocumentMessagePiece>(tag, documentOf(block)));
        }
    }
    if (!result.hasKnownPeer() && mPeerTable)
        result.setPeer(mPeerTable->findPeer(sender));
    return result;
}

}  // namespace P2P
}  // namespace cms
