// The metadata jobs against the program's content system (started in this
// process without network): the query goes to the server's peer through the
// content provider, and the provider's report of the file starts the
// metadata edit of the content system.
#include "broadcast/lib/worker/MetadataJobs.h"
#include "testing/channel/ClientCoreTestSupport.h"
#include "cms/P2P/PeerDescription.h"
#include "cms/browser/core/system/CMSystem.h"
#include "cms/browser/core/tree/NodeTypes.h"
#include "cms/browser/core/peers/ContentProvider.h"
#include "cms/browser/core/peers/PeerManager.h"

#include <QList>
#include <QPair>

#include <gtest/gtest.h>

namespace {

// One job is followed through two queries: the one AddJob sends, and the lock request that the
// report triggers.
TEST(MetadataJobsContent, TheServersPeerIsAskedAndItsReportStartsTheEdit)
{
    clientcoretest::EnsureApp();
    CMSystem::GetPeerManager().Manager()->UpdatePeer(cms::P2P::PeerDescription(
        QStringLiteral("Agent"), QStringLiteral("Video-Server"), QStringLiteral("srv"), "{group}", "{machine}",
        cms::P2P::PeerState::fromValue(cms::P2P::PeerState::Online), QStringLiteral("3.3.0.0"), false, false,
        QString(), QString(), "127.0.0.1", QStringList()));
    cms::Content peer = cms::ContentProvider::Instance().FindPeerById(QStringLiteral("srv"));
    ASSERT_FALSE(peer.IsNull());
    cms::Content clip = peer->CreateChild(cms::DataNodeInfo(cms::NodeType::Video, QStringLiteral("take"),
                                                            QStringLiteral("Take001.mxf"), QStringLiteral("Take001.mxf")));
    {
        // The attribute is written under the node's lock, and the inner block ends the lock's
        // scope before the clip is used again.
        cms::DataNodeLocker lock(clip.GetNode());
        clip->Attributes().insert(QStringLiteral("PeerId"), QStringLiteral("srv"));
    }
    const QString path = clip.GetFilePath();
    ASSERT_FALSE(path.isEmpty());

    bc::MetadataHandler handler;
    const QString peerId = handler.PeerIdOf(QStringLiteral("127.0.0.1"));
    EXPECT_EQ(peerId, QStringLiteral("srv"));
    QList<QPair<QString, QDomDocument>> queries;
    // Connected before AddJob so that its query is caught. Without a receiver object the lambda
    // runs directly in the emitting thread, so the list can be checked right after each step
    // without running an event loop.
    const QMetaObject::Connection sent = QObject::connect(
        &cms::ContentProvider::Instance(), &cms::ContentProvider::SendQuery,
        [&queries](const QString& to, const QDomDocument& document) { queries.append(qMakePair(to, document)); });
    bc::ClipParameter written;
    written.mDescriptiveMetadata.insert(QStringLiteral("Title"), QStringLiteral("Evening news"));
    handler.AddJob(path, written, peerId);
    ASSERT_EQ(queries.size(), 1);
    EXPECT_EQ(queries.at(0).first, QStringLiteral("srv"));

    // The report of the file asks the peer for the edit lock.
    emit cms::ContentProvider::Instance().NewContent(clip);
    // The count stays at 1: the report moves the waiting job on to Editing and neither removes it
    // nor adds another.
    ASSERT_EQ(handler.GetJobs().size(), 1);
    EXPECT_EQ(handler.GetJobs().front().mState, bc::MetadataJob::Editing);
    // Entry 0 is still the query from AddJob, so the lock request is entry 1; the assertion also
    // guards the at(1) calls below.
    ASSERT_EQ(queries.size(), 2);
    EXPECT_EQ(queries.at(1).first, QStringLiteral("srv"));
    const QDomElement lock = queries.at(1).second.documentElement();
    EXPECT_EQ(lock.tagName(), QStringLiteral("metaedit"));
    EXPECT_EQ(lock.attribute(QStringLiteral("type")), QStringLiteral("lock"));
    // The lambda refers to the local list, while the provider outlives this test.
    QObject::disconnect(sent);
}

}  // namespace
