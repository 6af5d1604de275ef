// The port in place, and the peer id and name read from a peer's node.
#include "broadcast/lib/content/ContentPort.h"

#include "broadcast/lib/content/CoreContentPort.h"
#include "cms/browser/core/avid/AvidAccessInformation.h"

#include <atomic>

namespace bc {

namespace {

std::atomic<ContentPort*> gPort{nullptr};

}  // namespace

MetadataEdit::~MetadataEdit() = default;
ContentPort::~ContentPort() = default;

ContentPort& ContentPort::Current()
{
    if (ContentPort* port = gPort.load())
        return *port;
    static CoreContentPort program;
    return program;
}

void ContentPort::SetCurrent(ContentPort* port)
{
    gPort.store(port);
}

QString ContentPort::PeerIdOf(const QString& host)
{
    if (host.isEmpty())
        return QString();
    const cms::Content peer = PeerOfHost(host);
    cms::DataNodeLocker lock(peer.GetNode());
    return peer.GetNode() && !peer.IsNull() ? peer->Info().id : QString();
}

QString ContentPort::PeerNameOf(const QString& host)
{
    const cms::Content peer = PeerOfHost(host);
    if (peer.IsNull())
        return QString();
    cms::DataNodeLocker lock(peer.GetNode());
    return peer->Info().name;
}

QString GetPeerNameByIp(const QString& address)
{
    return ContentPort::Current().PeerNameOf(address);
}

QHash<QString, QString> MetadataKeysForWriter(const QHash<QString, QString>& values, const QString& writerKey,
                                              int pixelType)
{
    return cms::translateMetadataKeys(values, cms::isAs11MetadataWriter(writerKey, pixelType) ? 1 : 0);
}

}  // namespace bc
