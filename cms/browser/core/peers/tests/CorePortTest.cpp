// The port through which the provider, the peer manager and the header
// request listeners reach the started core: without an installed port they
// know no started core; an installed port (here a double in place of the
// started system) hands them the system object's parts and what start-up
// read.
#include "cms/browser/core/peers/ContentProvider.h"
#include "cms/browser/core/peers/CorePort.h"
#include "cms/browser/core/peers/HeaderRequestListener.h"
#include "cms/browser/core/peers/PeerManager.h"
#include "cms/browser/core/tree/DataRootPool.h"

#include <QMetaObject>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using cms::ContentProvider;
using cms::CorePort;
using cms::PeerManager;
using cms::SysInternal;

// The handlers of a system object: a tree, a peer manager over it and a
// header listener; the others are not there.
class PartsDouble final : public cms::SystemParts {
public:
    cms::DataRootPool* GetRootPool() const override { return &mPool; }
    cms::HeaderRequestListener* GetHeaderListener() const override { return &mListener; }
    cms::FolderRegistry* GetFolderRegistry() const override { return nullptr; }
    cms::SecurityManager* GetSecurityManager() const override { return nullptr; }
    PeerManager* GetPeerManager() const override { return &mPeers; }
    cms::ConfigManager* GetConfigManager() const override { return nullptr; }
    cms::netservice::Provider* GetNetserviceProvider() const override { return nullptr; }
    cms::JobListProcessor* GetJobListProcessor() const override { return nullptr; }
    cms::PreviewNetworkLoadManager* GetNetworkPreviewManager() const override { return nullptr; }
    cms::TaskHandler* GetTaskHandler() const override { return nullptr; }
    cms::SegmentHandler* GetSegmentHandler() const override { return nullptr; }
    cms::MarkerDelegate* GetMarkerDelegate() const override { return nullptr; }
    cms::KeyStoreDelegate* GetKeyStoreDelegate() const override { return nullptr; }
    void ForgetDirectPreviews(const cms::Content&) const override {}

private:
    mutable cms::DataRootPool mPool;
    mutable PeerManager mPeers{&mPool, nullptr, PeerManager::DescriptionLookup(), nullptr};
    mutable cms::HeaderRequestListener mListener;
};

// A started core whose live system object is the token's address.
class PortDouble final : public CorePort {
public:
    explicit PortDouble(const void* token) : mToken(token) {}
    cms::SystemParts* LiveParts(SysInternal* sys) const override
    {
        return sys && static_cast<const void*>(sys) == mToken ? &mParts : nullptr;
    }
    cms::SystemParts* StartedSystem() const override { return &mParts; }
    QString NetworkIdentity() const override { return QStringLiteral("{identity}"); }
    cms::P2P::Configuration NetworkConfiguration() const override
    {
        cms::P2P::Configuration configuration;
        configuration.name = "desk";
        return configuration;
    }

private:
    const void* const mToken;
    mutable PartsDouble mParts;
};

// A pointer that only stands for a system object: the port compares it and
// never reads through it.
SysInternal* Token(const int& object)
{
    return reinterpret_cast<SysInternal*>(const_cast<int*>(&object));
}

TEST(CorePort, WithoutAPortNoCoreIsStartedAndNothingStartsOne)
{
    const int someObject = 0;
    const CorePort& port = CorePort::Get();
    EXPECT_EQ(port.LiveParts(Token(someObject)), nullptr);
    EXPECT_EQ(port.StartedSystem(), nullptr);
    EXPECT_TRUE(port.NetworkIdentity().isEmpty());
    // The peer manager before start-up knows no peer.
    EXPECT_TRUE(PeerManager::Instance().GetLocalPeer().IsNull());
    EXPECT_TRUE(PeerManager::Instance().FindById(QStringLiteral("peer-1")).IsNull());
    for (SysInternal* sys : {static_cast<SysInternal*>(nullptr), Token(someObject)}) {
        EXPECT_THROW(ContentProvider::Instance().SetSysInternal(sys), std::invalid_argument);
        EXPECT_THROW(cms::HeaderRequestListenerController::Init(sys), std::invalid_argument);
    }
    EXPECT_FALSE(ContentProvider::Instance().HasSystem());
}

TEST(CorePort, AnInstalledPortHandsTheProviderTheLiveSystemsParts)
{
    static const int live = 0;
    const int other = 0;
    static const PortDouble port(&live);
    CorePort::Install(port);
    ContentProvider& provider = ContentProvider::Instance();

    EXPECT_THROW(provider.SetSysInternal(Token(other)), std::invalid_argument);
    EXPECT_FALSE(provider.HasSystem());
    provider.SetSysInternal(Token(live));
    cms::SystemParts* parts = port.StartedSystem();
    EXPECT_TRUE(provider.HasSystem());
    EXPECT_EQ(provider.GetBrowseRoot(), parts->GetRootPool()->GetBrowseRoot());
    EXPECT_FALSE(parts->GetRootPool()->FindSearchRoot(QStringLiteral("0")).IsNull());
    EXPECT_EQ(&PeerManager::Instance(), parts->GetPeerManager());
    EXPECT_NO_THROW(cms::HeaderRequestListenerController::Init(Token(live)));

    // The connection the provider asks for once the network is ready: the
    // port's settings under this installation's identity.
    cms::P2P::Configuration asked;
    QObject::connect(&provider, &ContentProvider::Connect,
                     [&asked](const cms::P2P::Configuration& configuration) { asked = configuration; });
    ASSERT_TRUE(QMetaObject::invokeMethod(&provider, "OnNetworkReady", Qt::DirectConnection,
                                          Q_ARG(QStringList, QStringList())));
    EXPECT_EQ(asked.name, "desk");
    EXPECT_EQ(asked.type, "Browser");
    EXPECT_EQ(asked.peerId, "{identity}");
}

}  // namespace
