/*
 * Builds small XML trees for the network and query families. The public functions differ in tags
 * and attributes and share helpers that create an element, append it and hand back a handle. This
 * rests on Qt's DOM handles sharing their node when copied: an attribute set through a handle
 * after the helper has returned still lands in the document.
 */
#include "cms/P2P/MessageBlocks.h"

#include "cms/P2P/PeerXml.h"

namespace cms {
namespace P2P {

namespace {

QDomElement appendNetworkElement(QDomDocument& document, const QString& type)
{
    QDomElement element = document.createElement(QStringLiteral("network"));
    element.setAttribute(QStringLiteral("type"), type);
    document.appendChild(element);
    return element;
}

// A null peer leaves the description element empty instead of dropping the block.
void appendDescription(QDomDocument& document, const std::shared_ptr<Peer>& peer)
{
    QDomElement block = appendNetworkElement(document, QStringLiteral("description"));
    // The peer's element belongs to another document, so a copy is imported before it is appended;
    // true takes its children along.
    if (peer)
        block.appendChild(document.importNode(writePeerDescription(*peer).documentElement(), true));
}

// A query with one inner element.
QDomDocument queryWith(const QString& type, const QString& innerTag, QDomElement& inner)
{
    QDomDocument document;
    QDomElement query;
    buildQueryElement(document, query, type);
    inner = document.createElement(innerTag);
    // inner stays linked to the returned document, so callers set their attributes afterwards.
    query.appendChild(inner);
    return document;
}

// <query type=TYPE><object WHAT=PATH key=KEY FLAG=1/></query>: the key only
// when not empty, the flag only when set.
QDomDocument objectQuery(const QString& type, const char* pathAttribute, const QString& path, const QString& key,
                         const char* flagAttribute, bool flag)
{
    QDomElement object;
    QDomDocument document = queryWith(type, QStringLiteral("object"), object);
    object.setAttribute(QLatin1String(pathAttribute), path);
    if (!key.isEmpty())
        object.setAttribute(QStringLiteral("key"), key);
    // A clear flag leaves the attribute out rather than writing 0. Folder "7" with an empty key
    // and the limit set gives an object with just folder="7" and limitresultsize="1".
    if (flag)
        object.setAttribute(QLatin1String(flagAttribute), 1);
    return document;
}

}  // namespace

QDomDocument buildDisconnectBlock()
{
    QDomDocument document;
    appendNetworkElement(document, QStringLiteral("disconnect"));
    return document;
}

QDomDocument buildDescriptionBlock(const std::shared_ptr<Peer>& peer)
{
    QDomDocument document;
    appendDescription(document, peer);
    return document;
}

QDomDocument buildDiscoveryBlock(const std::shared_ptr<Peer>& peer)
{
    QDomDocument document;
    // Both elements go straight under the document, so documentElement() yields just the
    // description; a reader of all blocks must walk the siblings.
    appendDescription(document, peer);
    appendNetworkElement(document, QStringLiteral("discovery"));
    return document;
}

void buildQueryElement(QDomDocument& document, QDomElement& element, const QString& type)
{
    element = document.createElement(QStringLiteral("query"));
    element.setAttribute(QStringLiteral("type"), type);
    // Added behind whatever the document already holds at top level.
    document.appendChild(element);
}

QDomDocument buildObjectQuery(const QString& folder, const QString& type, const QString& key, bool limitResultSize)
{
    return objectQuery(type, "folder", folder, key, "limitresultsize", limitResultSize);
}

QDomDocument buildMediaContentQuery(const QString& content, bool scanOnMiss, const QString& key)
{
    return objectQuery(QStringLiteral("media"), "content", content, key, "scanonmiss", scanOnMiss);
}

QDomDocument buildFolderQuery(const QString& folderId, const QString& type)
{
    QDomElement folder;
    QDomDocument document = queryWith(type, QStringLiteral("folder"), folder);
    folder.setAttribute(QStringLiteral("id"), folderId);
    return document;
}

// The uid sits on a content element, whereas buildMediaContentQuery names the content in an
// attribute of an object element.
QDomDocument buildMediaUidQuery(const QString& uid)
{
    QDomElement content;
    QDomDocument document = queryWith(QStringLiteral("media"), QStringLiteral("content"), content);
    content.setAttribute(QStringLiteral("uid"), uid);
    return document;
}

}  // namespace P2P
}  // namespace cms
