// The blocks of the two families that the network and the content side
// build: <network type="..."> by which peers announce, describe and take
// leave of themselves, and <query type="..."> by which the content side asks
// a peer for a folder's content, its sub-folders or a content's media data.
// Every top-level element of a returned document becomes one block of the
// message's envelope.
#pragma once

#include "cms/P2P/Peer.h"

#include <QDomDocument>
#include <QDomElement>
#include <QString>

#include <memory>

namespace cms {
namespace P2P {

// <network type="disconnect"/>
QDomDocument buildDisconnectBlock();
// <network type="description"><peer .../></network> of the peer.
QDomDocument buildDescriptionBlock(const std::shared_ptr<Peer>& peer);
// Two sibling elements: the description block of the peer, then
// <network type="discovery"/>.
QDomDocument buildDiscoveryBlock(const std::shared_ptr<Peer>& peer);

// Appends <query type=TYPE> to the document and sets element to it.
void buildQueryElement(QDomDocument& document, QDomElement& element, const QString& type);
// <query type=TYPE><object folder=FOLDER key=KEY limitresultsize=1/></query>;
// key only when not empty, limitresultsize only when set.
QDomDocument buildObjectQuery(const QString& folder, const QString& type, const QString& key,
                              bool limitResultSize);
// <query type="media"><object content=CONTENT key=KEY scanonmiss=1/></query>;
// key only when not empty, scanonmiss only when set.
QDomDocument buildMediaContentQuery(const QString& content, bool scanOnMiss, const QString& key);
// <query type=TYPE><folder id=ID/></query>
QDomDocument buildFolderQuery(const QString& folderId, const QString& type);
// <query type="media"><content uid=UID/></query>
QDomDocument buildMediaUidQuery(const QString& uid);

}  // namespace P2P
}  // namespace cms
