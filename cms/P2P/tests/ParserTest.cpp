// The parser's refusals, its block table with the routing flags, the sender
// escaping of the envelope writer and the dropping of unusable <peer>s.
#include "cms/P2P/Envelope.h"
#include "cms/P2P/MessageParser.h"
#include "cms/P2P/PeerTable.h"
#include "cms/P2P/tests/P2PTestSupport.h"

#include <QDomElement>

#include <gtest/gtest.h>

namespace {

using namespace cms::P2P;

// Parses as a receiver whose own id is "self-id" and whose peer table is built around its own
// peer. The order of the members matters: the key is loaded first, and the parser keeps working
// with the table it gets by pointer, so the table is declared before it and destroyed after it.
class Parser : public ::testing::Test {
protected:
    Parser()
        : self(std::make_shared<Peer>("Browser", "me", "self-id", "self-id", "m", "10.0.0.1", 30001,
                                      PeerState::Online, "1.3", true, "", "", QStringList{})),
          table(self),
          parser("self-id", &table)
    {
    }

    // Enciphers with the key that the fixture has loaded, so the tests can write envelopes as
    // plain text and still take the path of received bytes.
    MessageParserResult parse(const std::string& envelope) { return parser.parse(p2ptest::encipherText(envelope)); }

    // Keeps the order of the pieces, so a comparison also checks that they follow the order of the
    // blocks.
    static std::vector<std::string> types(const MessageParserResult& result)
    {
        std::vector<std::string> out;
        for (const auto& piece : result.pieces())
            out.push_back(piece->getType().toStdString());
        return out;
    }

    p2ptest::KeyFolder key;
    std::shared_ptr<Peer> self;
    PeerTable table;
    MessageParser parser;
};

// A refused envelope yields neither a piece nor a sender, even where the sender could be read. The
// version is compared as text, so "0.30" is refused although it equals 0.3 as a number, and the
// tag is case-sensitive. Text that is not well-formed is logged with an empty tag.
TEST_F(Parser, Refusals)
{
    const struct {
        const char* envelope;
        const char* logged;  // after the parser's prefix; empty: no line at all
    } cases[] = {
        {"<cms><sender>X</sender><job/></cms>", "No header. (Tag: cms, Version: <not found>)."},
        {"<cms version=\"0.30\"><sender>X</sender><job/></cms>", "No header. (Tag: cms, Version: 0.30)."},
        {"<cms version=\"0.4\"><sender>X</sender><job/></cms>", "No header. (Tag: cms, Version: 0.4)."},
        {"<CMS version=\"0.3\"><sender>X</sender><job/></CMS>", "No header. (Tag: CMS, Version: 0.3)."},
        {"<cms version=\"0.3\"><sender>X</sender><job></cms>", "No header. (Tag: , Version: <not found>)."},
        {"garbage", "No header. (Tag: , Version: <not found>)."},
        {"<cms version=\"0.3\"><job/></cms>", "No sender."},
        {"<cms version=\"0.3\"><sender>X</sender></cms>", "No content blocks. (Sender: X)"},
        {"<cms version=\"0.3\"><sender>self-id</sender><job/><result/></cms>", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.envelope);
        // A new capture for each case starts with an empty list, so the count below covers this
        // envelope alone.
        p2ptest::LogCapture log;
        const MessageParserResult result = parse(c.envelope);
        EXPECT_FALSE(result.hasAnyPiece());
        EXPECT_TRUE(result.sender().isEmpty());
        const auto lines = log.lines();
        // The envelope with our own id as sender: it is dropped like the others, but without a
        // line.
        if (*c.logged == '\0') {
            EXPECT_TRUE(lines.empty());
            continue;
        }
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].severity, "Info");
        // The prefix contains an address that differs between runs, so the start of the message
        // and the part after the address are checked separately.
        EXPECT_EQ(lines[0].message.rfind("MessageParser (@0x", 0), 0u) << lines[0].message;
        EXPECT_NE(lines[0].message.find(std::string(") encountered malformed message: ") + c.logged),
                  std::string::npos)
            << lines[0].message;
    }
    // Nothing received at all.
    p2ptest::LogCapture log;
    // The empty buffer goes to the parser directly, without enciphering, and is reported in the
    // same way as unreadable text.
    EXPECT_FALSE(parser.parse({}).hasAnyPiece());
    EXPECT_EQ(log.find("No header. (Tag: , Version: <not found>).").size(), 1u);
}

// Text after the sender counts as content, so this is not the "No content blocks" refusal. Pieces
// come from elements only, which leaves a valid result with a sender and no pieces.
TEST_F(Parser, TextOnlyContentIsAcceptedWithoutPieces)
{
    p2ptest::LogCapture log;
    const MessageParserResult result = parse("<cms version=\"0.3\"><sender>X</sender>just text</cms>");
    EXPECT_FALSE(result.hasAnyPiece());
    EXPECT_EQ(result.sender().toStdString(), "X");
    EXPECT_TRUE(log.empty());
}

// The flags describe the whole envelope. One network block makes it a network message, and one
// block that need not be kept clears the keep flag for all: <job/> with a discovery gives false,
// while <task/> with a browse query stays true. A network block is typed by its type attribute,
// which may be empty, other blocks by their tag. Tags are case-sensitive, so <Query type="omek"/>
// is not treated like the lower-case query.
TEST_F(Parser, BlockTableAndFlags)
{
    const char* const agentA = "<peer type=\"Agent\"><id>A</id><ip>10.0.0.2</ip></peer>";
    const struct {
        std::string blocks;
        std::vector<std::string> types;
        bool network;
        bool keep;
        const char* peer;  // the id of the result's peer, or null
    } cases[] = {
        {std::string("<network type=\"description\">") + agentA + "</network><network type=\"discovery\"/>",
         {"description", "discovery"}, true, false, "A"},
        {"<network type=\"disconnect\"/>", {"disconnect"}, true, false, nullptr},
        {"<network type=\"description\"/>", {}, true, true, nullptr},
        {"<network type=\"stream-response\"><request-id>1</request-id></network><network/>",
         {"stream-response", ""}, true, true, nullptr},
        {"<result/>", {"result"}, false, false, nullptr},
        {"<update/>", {"update"}, false, false, nullptr},
        {"<query type=\"omek\"/><job/>", {"query", "job"}, false, false, nullptr},
        {"<query type=\"browse\"/><task/>", {"query", "task"}, false, true, nullptr},
        {"<Query type=\"omek\"/>", {"Query"}, false, true, nullptr},
        {"<sender>Y</sender><job/>", {"sender", "job"}, false, true, nullptr},
        {"<job/><network type=\"discovery\"/><query type=\"x\"/>", {"job", "discovery", "query"}, true, false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.blocks);
        const MessageParserResult result = parse("<cms version=\"0.3\"><sender>X</sender>" + c.blocks + "</cms>");
        EXPECT_EQ(types(result), c.types);
        EXPECT_EQ(result.isNetworkMessage(), c.network);
        EXPECT_EQ(result.keepIfSenderUnknown(), c.keep);
        // Holds for the case with a second <sender> too: the first one names the sender, the later
        // one is an ordinary block.
        EXPECT_EQ(result.sender().toStdString(), "X");
        // The sender X is not in the table, so a peer found here comes from the description in the
        // envelope.
        if (c.peer) {
            ASSERT_TRUE(result.peer());
            EXPECT_EQ(result.peer()->getId().toStdString(), c.peer);
        } else {
            EXPECT_FALSE(result.hasKnownPeer());
        }
    }
}

TEST_F(Parser, PiecesHoldTheirBlocks)
{
    // The line breaks between the blocks make no pieces, and <other/> between the two peers is
    // skipped without ending the list.
    const MessageParserResult result = parse(
        "<cms version=\"0.3\"><sender>X</sender>\n<network type=\"description\">"
        "<peer type=\"Agent\"><id>A</id><ip>10.0.0.2</ip></peer><other/><peer type=\"Manager\"><id>B</id></peer>"
        "</network>\n<job id=\"7\"><step n=\"1\">go</step></job></cms>");
    ASSERT_EQ(result.pieces().size(), 2u);
    const auto info = std::dynamic_pointer_cast<PeerInfoMessagePiece>(result.pieces()[0]);
    ASSERT_TRUE(info);
    ASSERT_EQ(info->getPeers().size(), 2u);
    EXPECT_EQ(info->getPeers()[0]->getId().toStdString(), "A");
    EXPECT_EQ(info->getPeers()[1]->getId().toStdString(), "B");
    // B gives no port and receives 9961 as the default.
    EXPECT_EQ(info->getPeers()[1]->getPort(), 9961);
    // With several peers described, the first becomes the peer of the result. The pointers are
    // compared, so it is the same object and not a copy.
    EXPECT_EQ(result.peer(), info->getPeers()[0]);
    const auto job = std::dynamic_pointer_cast<XmlDocumentMessagePiece>(result.pieces()[1]);
    ASSERT_TRUE(job);
    std::string why;
    EXPECT_TRUE(p2ptest::sameXml(job->getDocument(), "<job id=\"7\"><step n=\"1\">go</step></job>", &why)) << why;

    // Each block's document holds that block alone, whatever stands around
    // the envelope.
    for (const char* around : {"", "<!-- before -->"}) {
        // The text between the two blocks must not become a piece or end up in either document.
        const MessageParserResult two = parse(std::string(around) +
                                              "<cms version=\"0.3\"><sender>X</sender><task n=\"1\"/>text"
                                              "<job n=\"2\"><x/></job></cms>");
        ASSERT_EQ(two.pieces().size(), 2u);
        const char* expected[] = {"<task n=\"1\"/>", "<job n=\"2\"><x/></job>"};
        for (int i = 0; i < 2; ++i) {
            const auto piece = std::dynamic_pointer_cast<XmlDocumentMessagePiece>(two.pieces()[i]);
            ASSERT_TRUE(piece);
            EXPECT_TRUE(p2ptest::sameXml(piece->getDocument(), expected[i], &why)) << around << why;
        }
    }
}

// Without a description in the envelope, the peer is looked up in the table by the sender's id. An
// unknown sender is no refusal; its result just has no peer.
TEST_F(Parser, KnownSenderGetsItsPeer)
{
    auto agent = std::make_shared<Peer>("Agent", "a", "A", "A", "m", "10.0.0.2", 9961, PeerState::Online, "1.3", true,
                                        "", "", QStringList{});
    table.addOrUpdatePeer(agent);
    // Compares pointers: the result shares the object held by the table.
    EXPECT_EQ(parse("<cms version=\"0.3\"><sender>A</sender><job/></cms>").peer(), agent);
    EXPECT_EQ(parse("<cms version=\"0.3\"><sender>B</sender><job/></cms>").peer(), nullptr);
}

// Each id breaks a different shortcut: markup characters, the "]]>" that would end a CDATA
// section, and a text that already looks like an entity. The last one has to come back as "&amp;"
// and not as "&".
TEST_F(Parser, SenderIdsAreEscaped)
{
    for (const QString& id : {QString("a<b&c"), QString("x]]>y\"z"), QString("&amp;")}) {
        SCOPED_TRACE(id.toStdString());
        std::vector<char> wire;
        ASSERT_TRUE(buildEnvelope(id, "<job/>", wire));
        const MessageParserResult result = parser.parse(wire);
        EXPECT_EQ(result.sender(), id);
        EXPECT_EQ(result.pieces().size(), 1u);
        // A receiver whose own id it is drops it silently.
        p2ptest::LogCapture log;
        // The own id is compared after unescaping; otherwise a receiver with such an id would not
        // recognize its own messages.
        EXPECT_FALSE(MessageParser(id, &table).parse(wire).hasAnyPiece());
        EXPECT_TRUE(log.empty());
    }
}

// Port 99999 is above 65535, the highest TCP port, and "x" is not a number. Such a peer is left
// out by itself, while the others in the same block remain.
TEST_F(Parser, PeerWithAnUnusablePortIsDroppedAndLogged)
{
    p2ptest::LogCapture log;
    const MessageParserResult result = parse(
        "<cms version=\"0.3\"><sender>S</sender><network type=\"description\">"
        "<peer type=\"Agent\"><id>bad</id><ip>10.0.0.3</ip><port>99999</port></peer>"
        "<peer type=\"Agent\"><id>good</id><ip>10.0.0.4</ip><port>30002</port></peer>"
        "</network></cms>");
    ASSERT_EQ(result.pieces().size(), 1u);
    const auto info = std::dynamic_pointer_cast<PeerInfoMessagePiece>(result.pieces()[0]);
    ASSERT_EQ(info->getPeers().size(), 1u);
    // The dropped peer stood first, so the result's peer is the first usable one.
    EXPECT_EQ(result.peer()->getId().toStdString(), "good");
    // The line names both the peer described and the sender, which can differ as they do here.
    const auto lines = log.find("dropped the description of peer \"bad\" sent by \"S\": port 99999");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].severity, "Error");

    // The only peer dropped: no piece, as for a description without peers.
    const MessageParserResult none = parse(
        "<cms version=\"0.3\"><sender>S</sender><network type=\"description\">"
        "<peer type=\"Agent\"><id>bad</id><port>x</port></peer></network></cms>");
    EXPECT_FALSE(none.hasAnyPiece());
    // The flag follows from the network block itself, so it is set even when the block yields no
    // piece.
    EXPECT_TRUE(none.isNetworkMessage());
}

}  // namespace
