// A <peer> element as description blocks carry it: read into a peer, its
// log text made, and the peer written back and read again.
#include "cms/P2P/PeerXml.h"

#include <QDomDocument>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QDomDocument document;
    if (!document.setContent(QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<int>(size))))
        return 0;
    QString problem;
    const auto peer = cms::P2P::readPeerDescription(document.documentElement(), &problem);
    (void)peer->toString();
    const auto again = cms::P2P::readPeerDescription(cms::P2P::writePeerDescription(*peer).documentElement());
    // What was read must survive its own writer.
    if (again->getId() != peer->getId() || again->getPort() != peer->getPort() ||
        again->getVirtualAgentMounts() != peer->getVirtualAgentMounts())
        std::abort();
    return 0;
}
