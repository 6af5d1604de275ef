// Dispatch by tag into the signal hub, the choice of handler, the backlog of
// unknown senders on an injected clock, and the masking of passwords in the
// lines that print a message.
#include "cms/P2P/MessageDispatcher.h"
#include "cms/P2P/MessageParser.h"
#include "cms/P2P/NetworkSignals.h"
#include "cms/P2P/PeerTable.h"
#include "cms/P2P/tests/P2PTestSupport.h"

#include <QDomElement>

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

namespace {

using namespace cms::P2P;

std::shared_ptr<Peer> makePeer(const char* id)
{
    return std::make_shared<Peer>("Agent", id, id, id, "m", "10.0.0.2", 9961, PeerState::Online, "1.3", true, "", "",
                                  QStringList{});
}

std::shared_ptr<MessagePiece> documentPiece(const QString& xml)
{
    QDomDocument document;
    EXPECT_TRUE(document.setContent(xml));
    return std::make_shared<XmlDocumentMessagePiece>(document.documentElement().tagName(), document);
}

TEST(NetworkSignals, SignalByTag)
{
    using Signal = void (NetworkSignals::*)(const PeerDescription&, const QDomDocument&);
    const struct {
        const char* name;
        Signal signal;
    } signalList[] = {
        {"NewQueryMessage", &NetworkSignals::NewQueryMessage},
        {"NewResultMessage", &NetworkSignals::NewResultMessage},
        {"NewUpdateMessage", &NetworkSignals::NewUpdateMessage},
        {"NewJobMessage", &NetworkSignals::NewJobMessage},
        {"NewNotificationMessage", &NetworkSignals::NewNotificationMessage},
        {"NewMetaEditMessage", &NetworkSignals::NewMetaEditMessage},
        {"NewPropertiesMessage", &NetworkSignals::NewPropertiesMessage},
        {"NewConfigMessage", &NetworkSignals::NewConfigMessage},
        {"NewConversionTypesMessage", &NetworkSignals::NewConversionTypesMessage},
        {"NewTaskMessage", &NetworkSignals::NewTaskMessage},
        {"NewServiceQueryMessage", &NetworkSignals::NewServiceQueryMessage},
        {"NewServiceResultMessage", &NetworkSignals::NewServiceResultMessage},
        {"NewCommandControlMessage", &NetworkSignals::NewCommandControlMessage},
    };
    const auto agent = makePeer("A");
    PeerTable table(makePeer("self"));
    table.addOrUpdatePeer(agent);
    NetworkSignals hub;
    hub.setPeerTable(&table);
    std::vector<std::string> emitted;
    std::vector<std::string> senders;
    for (const auto& s : signalList)
        QObject::connect(&hub, s.signal, [&, name = s.name](const PeerDescription& peer, const QDomDocument& document) {
            emitted.push_back(std::string(name) + ":" + document.documentElement().tagName().toStdString());
            senders.push_back(peer.getId().toStdString());
        });

    const struct {
        const char* tag;
        const char* signal;  // null: none
        bool logged;
    } cases[] = {
        {"query", "NewQueryMessage", false},
        {"result", "NewResultMessage", false},
        {"update", "NewUpdateMessage", false},
        {"job", "NewJobMessage", false},
        {"notification", "NewNotificationMessage", false},
        {"metaedit", "NewMetaEditMessage", false},
        {"properties", "NewPropertiesMessage", false},
        {"config", "NewConfigMessage", false},
        {"conversiontypes", "NewConversionTypesMessage", false},
        {"netservice-query", "NewServiceQueryMessage", false},
        {"netservice-result", "NewServiceResultMessage", false},
        {"commandcontrol", "NewCommandControlMessage", false},
        {"task", "NewTaskMessage", false},
        {"sender", nullptr, false},
        {"Query", nullptr, true},
        {"stream-request", nullptr, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        emitted.clear();
        senders.clear();
        p2ptest::LogCapture log;
        hub.handleMessage(agent, documentPiece(QString("<%1 a=\"1\"/>").arg(c.tag)));
        if (c.signal) {
            EXPECT_EQ(emitted, std::vector<std::string>{std::string(c.signal) + ":" + c.tag});
            EXPECT_EQ(senders, std::vector<std::string>{"A"});
        } else {
            EXPECT_TRUE(emitted.empty());
        }
        const auto lines = log.lines();
        ASSERT_EQ(lines.size(), c.logged ? 1u : 0u);
        if (c.logged) {
            EXPECT_EQ(lines[0].severity, "Critical error");
            EXPECT_EQ(lines[0].message, std::string("NetworkSignals cannot handle message with tag \"") + c.tag +
                                            "\" in message: <" + c.tag + " a=\"1\"/>.");
            EXPECT_EQ(lines[0].file, "vrel/cms/P2P/NetworkSignals");
            EXPECT_EQ(lines[0].function, "cms::P2P::NetworkSignals::handleMessage");
        }
    }
    // Pieces without a document are not the hub's.
    emitted.clear();
    hub.handleMessage(agent, std::make_shared<MessagePiece>("discovery"));
    EXPECT_TRUE(emitted.empty());
}

TEST(MessagePrint, PasswordsAreMasked)
{
    const auto piece = documentPiece(
        "<metaedit type=\"save\" runasuser=\"bob\" runaspass=\"s3cret\">\n   <drive name=\"d\" pass=\"pw1\" "
        "user=\"u\">  text  </drive></metaedit>");
    std::ostringstream out;
    piece->print(out);
    const std::string text = out.str();
    EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
    EXPECT_EQ(text.find("pw1"), std::string::npos) << text;
    EXPECT_NE(text.find("runaspass=\"***\""), std::string::npos) << text;
    EXPECT_NE(text.find("pass=\"***\""), std::string::npos) << text;
    EXPECT_NE(text.find("runasuser=\"bob\""), std::string::npos) << text;
    EXPECT_NE(text.find("> text </drive>"), std::string::npos) << text;  // white space collapsed
    EXPECT_EQ(text.rfind("XmlDocumentMessagePiece (@0x", 0), 0u) << text;
    // The piece's own document keeps its values.
    const auto& document = std::static_pointer_cast<XmlDocumentMessagePiece>(piece)->getDocument();
    EXPECT_EQ(document.documentElement().attribute("runaspass").toStdString(), "s3cret");

    // A long document is shown up to 8 KiB, with its size.
    std::ostringstream longOut;
    documentPiece("<notes>" + QString(20000, QLatin1Char('n')) + "</notes>")->print(longOut);
    const std::string longText = longOut.str();
    EXPECT_LT(longText.size(), 8192u + 200u);
    EXPECT_NE(longText.find("nnn ... (2001"), std::string::npos) << longText.substr(longText.size() - 80);

    // The unknown-tag line of the hub masks too.
    p2ptest::LogCapture log;
    NetworkSignals hub;
    hub.handleMessage(makePeer("A"), documentPiece("<login user=\"u\" pass=\"pw2\"/>"));
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].message.find("pw2"), std::string::npos);
}

// A dispatcher whose two handlers record what reaches them, on a clock the
// test sets.
class Dispatch : public ::testing::Test {
protected:
    using Clock = MessageDispatcherBacklog::Clock;

    Dispatch()
        : self(makePeer("self-id")),
          table(self),
          parser("self-id", &table),
          dispatcher(
              [this](const std::shared_ptr<Peer>& peer, const std::shared_ptr<MessagePiece>& piece) {
                  record("network", peer, piece);
              },
              [this](const std::shared_ptr<Peer>& peer, const std::shared_ptr<MessagePiece>& piece) {
                  record("content", peer, piece);
              },
              [this] { return now; })
    {
    }

    void record(const char* handler, const std::shared_ptr<Peer>& peer, const std::shared_ptr<MessagePiece>& piece)
    {
        std::string text = std::string(handler) + ":" + piece->getType().toStdString() + ":" +
                           (peer ? peer->getId().toStdString() : std::string("-"));
        if (auto document = std::dynamic_pointer_cast<XmlDocumentMessagePiece>(piece))
            text += ":" + document->getDocument().documentElement().attribute("n").toStdString();
        delivered.push_back(text);
    }

    // Parses an envelope from sender with the blocks and dispatches it.
    void receive(const std::string& sender, const std::string& blocks)
    {
        const MessageParserResult result = parser.parse(
            p2ptest::encipherText("<cms version=\"0.3\"><sender>" + sender + "</sender>" + blocks + "</cms>"));
        if (result.hasAnyPiece())
            dispatcher.dispatch(result);
    }

    void at(int seconds) { now = start + std::chrono::seconds(seconds); }

    p2ptest::KeyFolder key;
    std::shared_ptr<Peer> self;
    PeerTable table;
    MessageParser parser;
    const Clock::time_point start = Clock::time_point(std::chrono::hours(24 * 365 * 50));
    Clock::time_point now = start;
    MessageDispatcher dispatcher;
    std::vector<std::string> delivered;
};

TEST_F(Dispatch, KnownSendersAndNetworkMessagesGoStraightThrough)
{
    table.addOrUpdatePeer(makePeer("A"));
    receive("A", "<job n=\"1\"/>");
    receive("Z", "<network type=\"description\"><peer type=\"Agent\"><id>B</id><ip>10.0.0.8</ip></peer></network>");
    receive("A", "<network type=\"stream-request\" n=\"2\"/><query type=\"browse\" n=\"3\"/>");
    EXPECT_EQ(delivered, (std::vector<std::string>{"content:job:A:1", "network:description:B",
                                                   "network:stream-request:A:2", "network:query:A:3"}));
    EXPECT_EQ(dispatcher.backlog().size(), 0u);
}

TEST_F(Dispatch, UnknownSenders)
{
    p2ptest::LogCapture log;
    // Dropped at once, without a log line.
    receive("A", "<result n=\"1\"/>");
    receive("A", "<update n=\"2\"/>");
    receive("A", "<query type=\"omek\" n=\"3\"/>");
    receive("A", "<network type=\"discovery\"/>");
    EXPECT_TRUE(log.empty());
    // Held back.
    receive("A", "<job n=\"4\"/>");
    receive("B", "<job n=\"5\"/>");
    receive("A", "<query type=\"browse\" n=\"6\"/><task n=\"7\"/>");
    EXPECT_EQ(dispatcher.backlog().size(), 3u);
    EXPECT_EQ(log.find("MessageDispatcherBacklog memorized MessageParserResult (@0x").size(), 3u);
    EXPECT_TRUE(delivered.empty());

    // Bad input meanwhile loses nothing that is held.
    receive("A", "<job n=\"8\">");
    parser.parse({'x', 'y'});
    log.clear();
    const auto a = makePeer("A");
    table.addOrUpdatePeer(a);
    dispatcher.peerAppeared(a);
    EXPECT_EQ(delivered, (std::vector<std::string>{"content:job:A:4", "content:query:A:6", "content:task:A:7"}));
    EXPECT_EQ(dispatcher.backlog().size(), 1u);  // B's stays
    EXPECT_TRUE(log.empty());
}

TEST_F(Dispatch, BacklogLifetime)
{
    const struct {
        int releasedAt;
        bool delivered;
    } cases[] = {{0, true}, {15, true}, {16, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.releasedAt);
        delivered.clear();
        p2ptest::LogCapture log;
        at(0);
        receive("A", "<job n=\"1\"/>");
        at(c.releasedAt);
        dispatcher.peerAppeared(makePeer("A"));
        EXPECT_EQ(delivered.size(), c.delivered ? 1u : 0u);
        EXPECT_EQ(log.find("MessageDispatcherBacklog discards the expired MessageParserResult").size(),
                  c.delivered ? 0u : 1u);
        EXPECT_EQ(dispatcher.backlog().size(), 0u);
    }
    // Expiry happens only on a release, and only of entries in front.
    at(0);
    receive("A", "<job n=\"1\"/>");
    at(10);
    receive("B", "<job n=\"2\"/>");
    at(20);
    EXPECT_EQ(dispatcher.backlog().size(), 2u);
    dispatcher.peerAppeared(makePeer("C"));
    EXPECT_EQ(dispatcher.backlog().size(), 1u);
}

TEST_F(Dispatch, BacklogOverflowEvictsTheOldest)
{
    for (int i = 0; i < 50; ++i)
        receive("A", "<job n=\"" + std::to_string(i) + "\"/>");
    p2ptest::LogCapture log;
    receive("A", "<job n=\"50\"/>");
    EXPECT_EQ(dispatcher.backlog().size(), 50u);
    const auto lines = log.find("MessageDispatcherBacklog discards the oldest MessageParserResult");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].message.find("n=\"0\""), std::string::npos) << lines[0].message;
    dispatcher.peerAppeared(makePeer("A"));
    ASSERT_EQ(delivered.size(), 50u);
    EXPECT_EQ(delivered.front(), "content:job:A:1");
    EXPECT_EQ(delivered.back(), "content:job:A:50");
}

TEST_F(Dispatch, ReleaseMatchesTheSenderText)
{
    p2ptest::LogCapture log;
    dispatcher.peerAppeared(makePeer("A"));  // empty backlog: nothing, no line
    EXPECT_TRUE(log.empty());
    receive("A-old", "<job n=\"1\"/>");
    // Same address, other id: not this peer's message.
    dispatcher.peerAppeared(makePeer("A"));
    EXPECT_TRUE(delivered.empty());
    EXPECT_EQ(dispatcher.backlog().size(), 1u);
}

TEST_F(Dispatch, BacklogLinesMaskPasswords)
{
    p2ptest::LogCapture log;
    receive("A", "<task n=\"1\"><job type=\"copy\" runasuser=\"bob\" runaspass=\"hunter2\"/></task>");
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].message.find("hunter2"), std::string::npos) << log.lines()[0].message;
    EXPECT_NE(log.lines()[0].message.find("runaspass=\"***\""), std::string::npos);
}

}  // namespace

namespace {

using namespace cms::P2P;

// Several receiving threads at once, as the network's I/O threads run:
// each enciphers, parses and dispatches on its own cipher contexts, known
// senders' messages are delivered at once, unknown ones wait and all come
// out when the sender appears.
TEST(DispatchThreads, ConcurrentReceiversLoseNothing)
{
    p2ptest::KeyFolder key;
    PeerTable table(makePeer("self-id"));
    table.addOrUpdatePeer(makePeer("A"));
    const MessageParser parser("self-id", &table);
    std::mutex mutex;
    std::vector<std::string> delivered;
    auto record = [&](const std::shared_ptr<Peer>& peer, const std::shared_ptr<MessagePiece>& piece) {
        const auto document = std::static_pointer_cast<XmlDocumentMessagePiece>(piece);
        std::lock_guard<std::mutex> lock(mutex);
        delivered.push_back(peer->getId().toStdString() + ":" +
                            document->getDocument().documentElement().attribute("n").toStdString());
    };
    MessageDispatcher dispatcher(record, record);
    constexpr int kThreads = 4, kMessages = 200, kUnknownEvery = 20;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kMessages; ++i) {
                const std::string sender = i % kUnknownEvery == 0 ? "U" : "A";
                const std::string n = std::to_string(t) + "." + std::to_string(i);
                const std::string padding(static_cast<std::size_t>((t * 37 + i * 11) % 300), 'p');
                const MessageParserResult result = parser.parse(p2ptest::encipherText(
                    "<cms version=\"0.3\"><sender>" + sender + "</sender><job n=\"" + n + "\">" + padding +
                    "</job></cms>"));
                if (result.hasAnyPiece())
                    dispatcher.dispatch(result);
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    const std::size_t unknown = kThreads * kMessages / kUnknownEvery;
    EXPECT_EQ(delivered.size(), static_cast<std::size_t>(kThreads * kMessages) - unknown);
    EXPECT_EQ(dispatcher.backlog().size(), unknown);
    dispatcher.peerAppeared(makePeer("U"));
    std::set<std::string> all(delivered.begin(), delivered.end());
    EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kMessages));
    EXPECT_EQ(std::count_if(delivered.begin(), delivered.end(), [](const std::string& d) { return d[0] == 'U'; }),
              static_cast<long>(unknown));
}

}  // namespace
