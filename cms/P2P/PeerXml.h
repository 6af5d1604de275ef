// The <peer> element by which a peer describes itself to the others.
#pragma once

#include "cms/P2P/Peer.h"

#include <QDomDocument>
#include <QDomElement>

#include <memory>

class QString;

namespace cms {
namespace P2P {

// A new document whose element is the peer's <peer>: the type attribute and
// every child, always, in the order peers expect.
QDomDocument writePeerDescription(const Peer& peer);

// Reads a <peer> element (its tag is not checked). Never fails: an absent
// value takes its default, any other state text reads as Offline and an
// unreadable port as 0. When problem is given it receives, for a port text
// that is no number or lies outside 0..65535 or an ip text that is neither
// empty nor an IPv4 or IPv6 address, what was wrong with it (the peer is
// still read as above), and is cleared otherwise.
std::shared_ptr<Peer> readPeerDescription(const QDomElement& element, QString* problem = nullptr);

}  // namespace P2P
}  // namespace cms
