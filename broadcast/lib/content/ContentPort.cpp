// The port in place, the port without a content system, and the peer id
// and name read from a peer's node.
#include "broadcast/lib/content/ContentPort.h"

#include "broadcast/lib/content/ClipAvidAccess.h"

#include <atomic>

namespace bc {

namespace {

// Neither pointer is owned. The atomics protect the exchange of the pointer, not the object behind
// it: a reference already handed out by Current still leads to the old port after a change.
std::atomic<ContentPort*> gPort{nullptr};
std::atomic<ContentPort*> gProgram{nullptr};

// The port while the program has put none in place: no peer is known, no
// request goes out, no notice comes.
class NoContentPort : public ContentPort {
public:
    cms::Content PeerOfHost(const QString&) override { return cms::Content(); }
    bool BrowseTo(const QString&, const QString&) override { return false; }
    bool Rescan(const cms::Content&) override { return false; }
    bool CheckDir(const QString&, const QString&) override { return false; }
    void SendQuery(const QString&, const QDomDocument&) override {}
    QStringList MountedOnlineAgents(const QString&) override { return QStringList(); }
    void QueryServiceStatus() override {}
    std::shared_ptr<MetadataEdit> MakeMetadataEdit(const cms::Content&, const QHash<QString, QString>&) override
    {
        // Callers have to test for null before they lock or save.
        return nullptr;
    }
    // The signals belong to this object, so a subscription made here does not move to a port put
    // in place later.
    cms::Signal_1<const QDomElement&>& ConfigNotices() override { return mConfig; }
    cms::Signal_4<const cms::Content&, const QString&, const QString&, const bool&>& BrowseNotices() override
    {
        return mBrowse;
    }

private:
    cms::Signal_1<const QDomElement&> mConfig;
    cms::Signal_4<const cms::Content&, const QString&, const QString&, const bool&> mBrowse;
};

}  // namespace

MetadataEdit::~MetadataEdit() = default;
ContentPort::~ContentPort() = default;

ContentPort& ContentPort::Current()
{
    // The test's port goes before the program's. Each pointer is loaded once into a local, so the
    // value tested is the value used even if another thread clears it in between.
    if (ContentPort* port = gPort.load())
        return *port;
    if (ContentPort* program = gProgram.load())
        return *program;
    // Built when first needed, in a way the language makes thread-safe, and kept until the program
    // ends, so the reference stays usable.
    static NoContentPort none;
    return none;
}

void ContentPort::SetCurrent(ContentPort* port)
{
    gPort.store(port);
}

void ContentPort::SetProgram(ContentPort* port)
{
    gProgram.store(port);
}

QString ContentPort::PeerIdOf(const QString& host)
{
    // An empty host is answered here without asking PeerOfHost; PeerNameOf passes it on.
    if (host.isEmpty())
        return QString();
    const cms::Content peer = PeerOfHost(host);
    cms::DataNodeLocker lock(peer.GetNode());
    // The id is read while the lock is held and returned as a string of its own.
    return peer.GetNode() && !peer.IsNull() ? peer->Info().id : QString();
}

QString ContentPort::PeerNameOf(const QString& host)
{
    const cms::Content peer = PeerOfHost(host);
    // Tested before locking, because a null content has no peer whose name could be read.
    if (peer.IsNull())
        return QString();
    cms::DataNodeLocker lock(peer.GetNode());
    return peer->Info().name;
}

// The default for ports that do not override it: the clip stays unchanged even when force is set.
bool ContentPort::UpdateAvidAccess(ClipParameter&, const QString&, bool)
{
    return false;
}

QHash<QString, QString> ContentPort::MetadataKeysFor(const QHash<QString, QString>&, const QString&, int)
{
    return QHash<QString, QString>();
}

QString GetPeerNameByIp(const QString& address)
{
    // The port is looked up anew on every call, so a change by SetCurrent or SetProgram takes
    // effect with the next one.
    return ContentPort::Current().PeerNameOf(address);
}

QHash<QString, QString> MetadataKeysForWriter(const QHash<QString, QString>& values, const QString& writerKey,
                                              int pixelType)
{
    return ContentPort::Current().MetadataKeysFor(values, writerKey, pixelType);
}

bool UpdateAvidAccessInfoCache(ClipParameter& clip, const QString& ip, bool force)
{
    return ContentPort::Current().UpdateAvidAccess(clip, ip, force);
}

}  // namespace bc
