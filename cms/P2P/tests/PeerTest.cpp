// Peer states, the <peer> element written and read, the peer's log text and
// the value copies the content core gets.
#include "cms/P2P/Peer.h"
#include "cms/P2P/PeerDescription.h"
#include "cms/P2P/PeerTable.h"
#include "cms/P2P/PeerXml.h"
#include "cms/P2P/tests/P2PTestSupport.h"

#include <QDomDocument>

#include <gtest/gtest.h>

#include <sstream>

namespace {

using namespace cms::P2P;

// Parses the text and hands its root element to the reader under test, so the cases below can
// state their input as plain XML.
std::shared_ptr<Peer> readText(const QString& xml)
{
    QDomDocument document;
    // EXPECT rather than ASSERT, because ASSERT returns without a value and so can't be used in a
    // function that returns one. Malformed text is therefore recorded as a failure and the read
    // still runs, on a null element.
    EXPECT_TRUE(document.setContent(xml)) << xml.toStdString();
    return readPeerDescription(document.documentElement());
}

TEST(PeerState, TextsAndTheirReading)
{
    // The named values run from 0 to 3. The rows with 7 and -1 check a number on either side of
    // that range, which must give a text instead of failing.
    const struct {
        std::int32_t value;
        const char* text;
    } states[] = {{0, "Offline"}, {1, "Online"}, {2, "Not Responding"}, {3, "Busy"}, {7, "<Invalid>"}, {-1, "<Invalid>"}};
    for (const auto& s : states) {
        const PeerState state = PeerState::fromValue(s.value);
        EXPECT_EQ(state.toString().toStdString(), s.text);
        // The stream operator is checked apart from toString, since log lines and XML must show
        // the same text for a state.
        std::ostringstream out;
        out << state;
        EXPECT_EQ(out.str(), s.text);
    }
    EXPECT_TRUE(PeerState::fromString("Busy").isBusy());
    EXPECT_TRUE(PeerState::fromString("Not Responding").isNotResponding());
    EXPECT_TRUE(PeerState::fromString("Online").isOnline());
    // Reading is exact: other case, a trailing blank, an empty text and even the text printed for
    // an invalid value all end as Offline. So <Invalid> doesn't read back as an invalid state.
    for (const char* other : {"busy", "", "<Invalid>", "Online "})
        EXPECT_TRUE(PeerState::fromString(other).isOffline()) << other;
}

// Every row names only what differs from a <peer type="Agent"/>.
struct ReaderCase {
    const char* xml;
    const char* type = "Agent";
    const char* id = "";
    const char* groupId = "";
    const char* name = "unnamed";
    const char* ip = "";
    // An absent state element means Online, while one that is present but not understood means
    // Offline, as cases 7 and 8 show.
    PeerState state = PeerState::Online;
    const char* version = "1.1";
    std::uint16_t port = 9961;
    bool persistent = false;
    QStringList mounts;
};

TEST(PeerXml, ReaderDefaultsAndEdgeCases)
{
    // The count must match the highest index used below plus one. Every row also has to set its
    // xml, the one text member without a default.
    std::vector<ReaderCase> cases(15);
    cases[0].xml = "<peer type=\"Agent\"/>";
    cases[1].xml = "<peer type=\"Manager\"/>", cases[1].type = "Manager";
    // The default port depends on the type: 9961 for Agent and Manager, 9971 for Browser and for a
    // missing type.
    cases[2].xml = "<peer type=\"Browser\"/>", cases[2].type = "Browser", cases[2].port = 9971;
    cases[3].xml = "<peer/>", cases[3].type = "Unknown", cases[3].port = 9971;
    // Without a groupid element the peer's own id serves as its group id, so A1 appears twice.
    // Case 5 has both elements and keeps them apart.
    cases[4].xml = "<peer type=\"Agent\"><id>A1</id></peer>", cases[4].id = "A1", cases[4].groupId = "A1";
    cases[5].xml = "<peer type=\"Agent\"><id>A1</id><groupid>G</groupid><name/><ip>10.1.2.3</ip></peer>";
    // An empty name element gives an empty name. Only a missing one gives "unnamed".
    cases[5].id = "A1", cases[5].groupId = "G", cases[5].name = "", cases[5].ip = "10.1.2.3";
    cases[6].xml = "<peer type=\"Agent\"><state>Busy</state></peer>", cases[6].state = PeerState::Busy;
    cases[7].xml = "<peer type=\"Agent\"><state>busy</state></peer>", cases[7].state = PeerState::Offline;
    cases[8].xml = "<peer type=\"Agent\"><state></state></peer>", cases[8].state = PeerState::Offline;
    // The number is cut to 16 bits: 70000 - 65536 = 4464. The peer is still returned with that
    // port.
    cases[9].xml = "<peer type=\"Agent\"><port>70000</port></peer>", cases[9].port = 4464;
    // Text that is no number gives port 0 and not the type's default, which is used only when the
    // element is missing.
    cases[10].xml = "<peer type=\"Agent\"><port>x</port></peer>", cases[10].port = 0;
    // The flag counts only inside capabilities. Here it stands beside that element, so persistent
    // keeps its default of false.
    cases[11].xml = "<peer type=\"Agent\"><capabilities/><persistent-receive-socket/></peer>";
    cases[12].xml = "<peer type=\"Agent\"><capabilities><persistent-receive-socket/></capabilities></peer>";
    cases[12].persistent = true;
    cases[13].xml =
        "<peer type=\"Agent\"><virtualagentmounts><agent>a</agent><other>b</other><agent>c</agent>"
        "</virtualagentmounts></peer>";
    // Children with another tag are skipped, and the remaining agents keep their document order.
    cases[13].mounts = QStringList{"a", "c"};
    cases[14].xml = "<peer type=\"Agent\"><version>1.3</version><name>first</name><name>second</name></peer>";
    // When an element is repeated, the first one decides.
    cases[14].version = "1.3", cases[14].name = "first";

    for (const ReaderCase& c : cases) {
        SCOPED_TRACE(c.xml);
        const auto peer = readText(c.xml);
        // Stops the whole test on a null peer, because the lines below dereference it. The trace
        // above names the row that failed.
        ASSERT_TRUE(peer);
        EXPECT_EQ(peer->getType().toStdString(), c.type);
        EXPECT_EQ(peer->getId().toStdString(), c.id);
        EXPECT_EQ(peer->getGroupId().toStdString(), c.groupId);
        // Unlike the group id, the machine id has no fallback: it stays empty even in the rows
        // that give an id.
        EXPECT_EQ(peer->getMachineId().toStdString(), "");
        EXPECT_EQ(peer->getName().toStdString(), c.name);
        EXPECT_EQ(peer->getIp(), c.ip);
        EXPECT_EQ(peer->getState(), c.state);
        EXPECT_EQ(peer->getVersion().toStdString(), c.version);
        EXPECT_EQ(peer->getPort(), c.port);
        EXPECT_EQ(peer->hasPersistentReceiveSocket(), c.persistent);
        EXPECT_EQ(peer->getAdminGroup().toStdString(), "");
        EXPECT_EQ(peer->getNetGroup().toStdString(), "");
        EXPECT_EQ(peer->getVirtualAgentMounts(), c.mounts);
    }
}

TEST(PeerXml, UnreadablePortsAreReported)
{
    // Both ends of the 16-bit range, 0 and 65535, count as readable. Text, an empty element, a
    // number above the range and a negative one are problems.
    const struct {
        const char* port;
        bool problem;
    } cases[] = {{"9961", false}, {"0", false}, {"65535", false}, {"x", true}, {"", true}, {"70000", true}, {"-1", true}};
    for (const auto& c : cases) {
        QDomDocument document;
        ASSERT_TRUE(document.setContent(QStringLiteral("<peer type=\"Agent\"><port>%1</port></peer>").arg(c.port)));
        // Starts non-empty so that the readable ports prove something: the reader has to clear the
        // text itself, or "stale" would be taken for a problem.
        QString problem = "stale";
        readPeerDescription(document.documentElement(), &problem);
        EXPECT_EQ(!problem.isEmpty(), c.problem) << c.port << ": " << problem.toStdString();
    }
}

TEST(PeerXml, WrittenPeerReadsBack)
{
    // Runs once with mounts and once without, since an empty list is still written, as an empty
    // element.
    for (const QStringList& mounts : {QStringList{"agent-1", "agent-2"}, QStringList{}}) {
        // The false after the version is the persistent flag. The written document is nevertheless
        // expected to carry the persistent-receive-socket capability, and the peer read back has
        // the flag set, so this one value doesn't survive the round trip.
        const Peer peer("Manager", "Studio 1", "id-1", "group-1", "machine-1", "10.0.0.7", 30004, PeerState::Busy,
                        "1.3", false, "admins", "net-a", mounts);
        const QDomDocument document = writePeerDescription(peer);
        const QString mountText = mounts.isEmpty() ? QString("<virtualagentmounts/>")
                                                   : QString("<virtualagentmounts><agent>agent-1</agent>"
                                                             "<agent>agent-2</agent></virtualagentmounts>");
        std::string why;
        EXPECT_TRUE(p2ptest::sameXml(document,
                                     "<peer type=\"Manager\"><id>id-1</id><groupid>group-1</groupid>"
                                     "<machineid>machine-1</machineid><name>Studio 1</name><ip>10.0.0.7</ip>"
                                     "<state>Busy</state><version>1.3</version><port>30004</port>"
                                     "<capabilities><persistent-receive-socket/></capabilities>"
                                     "<admingroup>admins</admingroup><netgroup>net-a</netgroup>" +
                                         mountText + "</peer>",
                                     &why))
            << why;
        // Through text, as a peer receives it.
        const auto read = readText(document.toString(0));
        ASSERT_TRUE(read);
        EXPECT_EQ(read->getType(), peer.getType());
        EXPECT_EQ(read->getName(), peer.getName());
        EXPECT_EQ(read->getId(), peer.getId());
        EXPECT_EQ(read->getGroupId(), peer.getGroupId());
        EXPECT_EQ(read->getMachineId(), peer.getMachineId());
        EXPECT_EQ(read->getIp(), peer.getIp());
        EXPECT_EQ(read->getPort(), peer.getPort());
        EXPECT_EQ(read->getState(), peer.getState());
        EXPECT_EQ(read->getVersion(), peer.getVersion());
        EXPECT_TRUE(read->hasPersistentReceiveSocket());
        EXPECT_EQ(read->getAdminGroup(), peer.getAdminGroup());
        EXPECT_EQ(read->getNetGroup(), peer.getNetGroup());
        EXPECT_EQ(read->getVirtualAgentMounts(), mounts);
    }
}

TEST(PeerXml, EmptyValuesAreWrittenAsEmptyTextsAndReadAsEmpty)
{
    const Peer peer("", "", "", "", "", "", 0, PeerState::Online, "", false, "", "", {});
    // Elements that are present but empty must not trigger the defaults for missing ones: the type
    // stays "" instead of "Unknown", the name "" instead of "unnamed" and the version "" instead
    // of "1.1".
    const auto read = readText(writePeerDescription(peer).toString(0));
    EXPECT_EQ(read->getType().toStdString(), "");
    EXPECT_EQ(read->getName().toStdString(), "");
    EXPECT_EQ(read->getVersion().toStdString(), "");
    // A written 0 is a real value and is not replaced by the default port of a missing element.
    EXPECT_EQ(read->getPort(), 0);
}

TEST(Peer, TextAndIdentity)
{
    Peer peer("Agent", "Ingest", "id-9", "g", "m", "192.168.1.4", 9961, PeerState::NotResponding, "1.3", true, "", "",
              {});
    EXPECT_EQ(peer.toString(), "Ingest-Agent [Not Responding] @ 192.168.1.4:9961 id-9");
    // Shares only the id with the first peer, which is enough for the two to count as equal.
    const Peer renamed("Browser", "Other", "id-9", "", "", "", 1, PeerState::Offline, "", false, "", "", {});
    EXPECT_FALSE(peer != renamed);
    // Here nearly everything matches but the id, and the peers differ. Comparing peers therefore
    // says nothing about whether their other values have changed.
    const Peer other("Agent", "Ingest", "id-10", "g", "m", "192.168.1.4", 9961, PeerState::Online, "1.3", true, "",
                     "", {});
    EXPECT_TRUE(peer != other);
    EXPECT_TRUE(isServerRole(QString("Agent")) && isServerRole(std::string("Manager")));
    // The role check is case-sensitive in the QString overload, and Browser is no server role.
    EXPECT_FALSE(isServerRole(QString("agent")) || isServerRole(std::string("Browser")));
}

TEST(PeerDescription, DefaultAndPrivateCopies)
{
    const PeerDescription empty;
    // Checks for null strings, which is stricter than empty: a QString holding "" would fail here.
    EXPECT_TRUE(empty.getType().isNull() && empty.getId().isNull() && empty.getIp().isNull());
    EXPECT_TRUE(empty.getState().isOnline());
    EXPECT_FALSE(empty.isSelf() || empty.isSameMachine());

    const QString name = "Studio";
    const QString id = "id-1";
    const PeerDescription description("Agent", name, id, id, "m", PeerState::Busy, "1.3", true, false, "a", "n",
                                      "10.0.0.1", {});
    EXPECT_EQ(description.getName(), name);
    // QString normally shares its buffer between copies, so equal text at a different address
    // shows that the description made a deep copy. A plain assignment in the constructor would
    // keep the address and fail here.
    EXPECT_NE(description.getName().constData(), name.constData());
    EXPECT_NE(description.getId().constData(), id.constData());
}

TEST(PeerTable, DescriptionsOfSelfAndOthers)
{
    auto self = std::make_shared<Peer>("Browser", "me", "self", "self-group", "m", "10.0.0.1", 30001,
                                       PeerState::Online, "1.3", true, "", "", QStringList{});
    PeerTable table(self);
    auto other = std::make_shared<Peer>("Agent", "a", "A", "A", "m2", "10.0.0.1", 9961, PeerState::Online, "1.3",
                                        true, "", "", QStringList{"x"});
    // True means that the id was new to the table. The second call below brings the same id and
    // returns false.
    EXPECT_TRUE(table.addOrUpdatePeer(other));
    auto renamed = std::make_shared<Peer>("Agent", "a2", "A", "A", "m2", "10.0.0.9", 9961, PeerState::Busy, "1.3",
                                          true, "", "", QStringList{});
    // The known peer is updated in place, so everyone who already holds its pointer sees the new
    // name, address and state.
    EXPECT_FALSE(table.addOrUpdatePeer(renamed));
    EXPECT_EQ(table.findPeer("A"), other);  // the stored object stays ...
    EXPECT_EQ(other->getName().toStdString(), "a2");  // ... with the new values
    // The table's own peer is found by id although it was never added.
    EXPECT_EQ(table.findPeer("self"), self);
    EXPECT_EQ(table.findPeer("B"), nullptr);

    const PeerDescription own = table.describePeer(self);
    EXPECT_TRUE(own.isSelf() && own.isSameMachine());
    const PeerDescription a = table.describePeer(other);
    EXPECT_FALSE(a.isSelf() || a.isSameMachine());
    EXPECT_EQ(a.getIp().toStdString(), "10.0.0.9");
    EXPECT_TRUE(a.getState().isBusy());
    // A null peer gives an empty description instead of a crash.
    EXPECT_TRUE(table.describePeer(nullptr).getType().isEmpty());

    table.removePeer(renamed);  // another object of the same id stays
    EXPECT_EQ(table.findPeer("A"), other);
    table.removePeer(other);
    EXPECT_EQ(table.findPeer("A"), nullptr);
}

}  // namespace
