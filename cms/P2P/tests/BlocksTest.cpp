// The network and query blocks, compared as parsed XML (attribute order is
// not kept by QDom), and the discovery message as a receiver splits it.
#include "cms/P2P/Envelope.h"
#include "cms/P2P/MessageBlocks.h"
#include "cms/P2P/MessageParser.h"
#include "cms/P2P/tests/P2PTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace cms::P2P;

std::shared_ptr<Peer> ownPeer()
{
    return std::make_shared<Peer>("Browser", "Desk 3", "own-id", "own-group", "machine-3", "10.0.0.5", 30002,
                                  PeerState::Online, "1.3", false, "admins", "net", QStringList{});
}

const char kOwnPeerXml[] =
    "<peer type=\"Browser\"><id>own-id</id><groupid>own-group</groupid><machineid>machine-3</machineid>"
    "<name>Desk 3</name><ip>10.0.0.5</ip><state>Online</state><version>1.3</version><port>30002</port>"
    "<capabilities><persistent-receive-socket/></capabilities><admingroup>admins</admingroup>"
    "<netgroup>net</netgroup><virtualagentmounts/></peer>";

TEST(Blocks, Documents)
{
    const QString description = QString("<network type=\"description\">") + kOwnPeerXml + "</network>";
    const struct {
        const char* what;
        QDomDocument document;
        QString expected;
    } cases[] = {
        {"disconnect", buildDisconnectBlock(), "<network type=\"disconnect\"/>"},
        {"description", buildDescriptionBlock(ownPeer()), description},
        {"discovery", buildDiscoveryBlock(ownPeer()), description + "<network type=\"discovery\"/>"},
        {"object query", buildObjectQuery("/clips/a", "content", "", true),
         "<query type=\"content\"><object folder=\"/clips/a\" limitresultsize=\"1\"/></query>"},
        {"object query with key, no limit", buildObjectQuery("/clips", "dir", "k-1", false),
         "<query type=\"dir\"><object folder=\"/clips\" key=\"k-1\"/></query>"},
        {"object query bare", buildObjectQuery("", "", "", false), "<query type=\"\"><object folder=\"\"/></query>"},
        {"media content query", buildMediaContentQuery("/clips/a.mxf", true, ""),
         "<query type=\"media\"><object content=\"/clips/a.mxf\" scanonmiss=\"1\"/></query>"},
        {"media content query, key, no scan", buildMediaContentQuery("/c", false, "k"),
         "<query type=\"media\"><object content=\"/c\" key=\"k\"/></query>"},
        {"folder query", buildFolderQuery("", "content"), "<query type=\"content\"><folder id=\"\"/></query>"},
        {"media uid query", buildMediaUidQuery("u-17"), "<query type=\"media\"><content uid=\"u-17\"/></query>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string why;
        EXPECT_TRUE(p2ptest::sameXml(c.document, c.expected, &why)) << why << "\n" << c.document.toString(0).toStdString();
    }
}

TEST(Blocks, DiscoveryArrivesAsTwoBlocks)
{
    p2ptest::KeyFolder key;
    std::vector<char> wire;
    ASSERT_TRUE(buildEnvelope("own-id", buildDiscoveryBlock(ownPeer()).toString(0), wire));
    const MessageParserResult result = MessageParser("receiver", nullptr).parse(wire);
    ASSERT_EQ(result.pieces().size(), 2u);
    EXPECT_EQ(result.pieces()[0]->getType().toStdString(), "description");
    EXPECT_EQ(result.pieces()[1]->getType().toStdString(), "discovery");
    ASSERT_TRUE(result.peer());
    EXPECT_EQ(result.peer()->getId().toStdString(), "own-id");
    EXPECT_TRUE(result.peer()->hasPersistentReceiveSocket());
    EXPECT_FALSE(result.keepIfSenderUnknown());
}

}  // namespace
