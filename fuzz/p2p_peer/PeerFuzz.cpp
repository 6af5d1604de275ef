// A <peer> element as description blocks carry it (within the bounds of a
// received envelope): read into a peer, its log text made, and the peer
// written back and read again. An ip that is neither empty nor an address
// is always named as a problem.
#include "cms/P2P/PeerXml.h"
#include "qemcore/XmlBounds.h"

#include <boost/asio/ip/address.hpp>

#include <QDomDocument>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QDomDocument document;
    if (!QemCore::SetBoundedContent(document,
                                    QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<int>(size)),
                                    QemCore::XmlBounds{256, 64 * 1024 * 1024}))
        return 0;
    QString problem;
    const auto peer = cms::P2P::readPeerDescription(document.documentElement(), &problem);
    boost::system::error_code error;
    boost::asio::ip::make_address(peer->getIp(), error);
    if (!peer->getIp().empty() && error && problem.isEmpty())
        std::abort();
    (void)peer->toString();
    const auto again = cms::P2P::readPeerDescription(cms::P2P::writePeerDescription(*peer).documentElement());
    // What was read must survive its own writer.
    if (again->getId() != peer->getId() || again->getPort() != peer->getPort() ||
        again->getVirtualAgentMounts() != peer->getVirtualAgentMounts())
        std::abort();
    return 0;
}
