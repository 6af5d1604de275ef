/*
 * Tests the text form of a channel's state: a comma-separated list of key=value items that Parse
 * reads and the static Add and ToOmekOption writers append to a string. Most cases feed a short
 * text to a fresh state and look at the resulting fields, while the round trip chains the writers
 * and parses their joined output. Group information is also tested alone, through its option
 * string, its XML form and the Set method that guards its indexes. Escaping matters throughout,
 * because commas, quotes and equals signs inside a value must not split the list.
 */
#include "qemcore/ChannelState.h"

#include "platform/qemlog/LogCapture.h"

#include <gtest/gtest.h>

#include <QDomDocument>

namespace {

using namespace QemCore;

TEST(ChannelState, EmptyTextKeepsTheInitialValues)
{
    ChannelState state;
    // Set by hand so that the last two checks prove something: parsing a text without status items
    // must reset the status to invalid and empty, not leave the old one.
    state.status.valid = true;
    state.status.storage = {{1, 2}};
    EXPECT_TRUE(state.Parse(""));
    EXPECT_EQ(state.state, ChannelState::Offline);
    EXPECT_EQ(state.stateDisplay, "OFFLINE");
    EXPECT_EQ(state.opModeDisplay, "---");
    EXPECT_EQ(state.control.protocol.type, ChannelStateProtocol::OstrelLegacy);
    EXPECT_EQ(state.control.protocol.display, "OSTREL");
    // -1 stands for "no position" and "no own index", since 0 is a usable value for both.
    EXPECT_EQ(state.clip.in, -1);
    EXPECT_EQ(state.clip.tcType, OmekTcInternal);
    EXPECT_EQ(state.clip.tcDisplay, "Internal TC");
    EXPECT_EQ(state.group.ownIndex, -1);
    EXPECT_FALSE(state.status.valid);
    EXPECT_TRUE(state.status.storage.empty());
}

TEST(ChannelState, ParseEdgeCases)
{
    // Pairs one input text with the checks that its parsed state must pass; the loop below gives
    // each case its own ChannelState, so no case sees the results of another.
    struct Case {
        const char* text;
        std::function<void(const ChannelState&)> check;
    };
    // The first case guards key matching: "state" must not be found inside "xstate", so the result
    // is InUse and not Free. The second shows that an unknown state word leaves both the state and
    // its display text at their initial values.
    const Case cases[] = {
        {"xstate=Free,state=InUse", [](const ChannelState& s) { EXPECT_EQ(s.state, ChannelState::InUse); }},
        {"state=Sleeping",
         [](const ChannelState& s) {
             EXPECT_EQ(s.state, ChannelState::Offline);
             EXPECT_EQ(s.stateDisplay, "OFFLINE");
         }},
        {"state=Free,statedisplay=\"Frei\"",
         [](const ChannelState& s) {
             EXPECT_EQ(s.state, ChannelState::Free);
             EXPECT_EQ(s.stateDisplay, "Frei");
         }},
        {"state=Free,statedisplay=", [](const ChannelState& s) { EXPECT_EQ(s.stateDisplay, "FREE"); }},
        {"coprtype=Unknwon,operation=Record,opmode=VtrEmulation",
         [](const ChannelState& s) {
             // An unrecognised protocol word gives Unknown and "---", unlike an unrecognised state
             // word, which falls back to the initial Offline. The operation and mode displays are
             // derived from their own words in the same text.
             EXPECT_EQ(s.control.protocol.type, ChannelStateProtocol::Unknown);
             EXPECT_EQ(s.control.protocol.display, "---");
             EXPECT_EQ(s.operationDisplay, "RECORD");
             EXPECT_EQ(s.opModeDisplay, "VTR-EMULATION");
         }},
        {"siip=\"10.1.2.3\"",
         [](const ChannelState& s) {
             // Without siport the port is 0, and the address is still composed from both parts.
             // The quotes around the IP are not part of the value.
             EXPECT_EQ(s.server.port, 0);
             EXPECT_EQ(s.server.address, "tcp:10.1.2.3:0");
         }},
        {"siip=10.1.2.3,siport=70000", [](const ChannelState& s) { EXPECT_EQ(s.server.port, 70000 & 0xFFFF); }},
        {"clipin=\"25\",clipout=100,osfps=25.5",
         [](const ChannelState& s) {
             EXPECT_EQ(s.clip.in, 0);  // a quoted number reads as 0
             EXPECT_EQ(s.clip.out, 100);
             // 25.5 has an exact binary representation, so comparing for equality is sound here.
             EXPECT_EQ(s.clip.outputFps, 25.5);
         }},
        {"cliptctype=OmekTcLtc",
         [](const ChannelState& s) {
             // The type is given by its name, and the display text follows from it without an item
             // of its own.
             EXPECT_EQ(s.clip.tcType, OmekTcLtc);
             EXPECT_EQ(s.clip.tcDisplay, "LTC");
         }},
        {"clipname=\"a\\054b\\075c\"", [](const ChannelState& s) { EXPECT_EQ(s.clip.name, "a,b=c"); }},
        {"giname=\"pair\",gitype=\"ab\",gimembers=\"tcp://a:1\"",
         [](const ChannelState& s) {
             // A group other than None needs at least two members. The refusal drops the type and
             // the members but keeps the name, which is read separately.
             EXPECT_EQ(s.group.type, ChannelStateGroupInfo::None);  // one member is refused
             EXPECT_EQ(s.group.name, "pair");
             EXPECT_TRUE(s.group.members.empty());
         }},
        {"gitype=\"clone\",gimaster=1,giown=-1,gimembers=\"tcp://a:1|tcp://b:2||tcp://c:3\","
         "gimembercolors=\"FF0000|00ff00\"",
         [](const ChannelState& s) {
             // The empty entry between the two bars in gimembers is skipped, so four pieces give
             // three members.
             ASSERT_EQ(s.group.type, ChannelStateGroupInfo::Clone);
             ASSERT_EQ(s.group.members.size(), 3u);
             for (const auto& m : s.group.members)
                 EXPECT_EQ(m.color, 0xFF000000u);  // two colours for three members
             EXPECT_EQ(s.group.members[2].address.toString(), "tcp://c:3");
         }},
        {"statusstorageinfo=[1,2,3]",
         [](const ChannelState& s) {
             // Storage numbers are read in pairs. An odd count discards the whole list, yet the
             // status still counts as valid because its item was present.
             EXPECT_TRUE(s.status.storage.empty());
             EXPECT_TRUE(s.status.valid);
         }},
        {"statusstorageinfo=[1,2,3,4],statusrefsync=7",
         [](const ChannelState& s) {
             // Four numbers make the pairs (1,2) and (3,4). The 7 given for statusrefsync shows
             // that a nonzero number other than 1 also reads as true.
             ASSERT_EQ(s.status.storage.size(), 2u);
             EXPECT_EQ(s.status.storage[1], (std::pair<std::int64_t, std::int64_t>(3, 4)));
             EXPECT_TRUE(s.status.refSync);
         }},
        {"osdrops=\"\\054ancdrops\\0752\"",
         [](const ChannelState& s) {
             // The value of osdrops is itself an item list with its separators escaped: \054 is a
             // comma and \075 an equals sign in octal, so it unescapes to ",ancdrops=2" and is
             // then parsed again.
             EXPECT_EQ(s.clip.drops.ancDrops, 2);
             EXPECT_EQ(s.clip.drops.videoDrops, 0);
         }},
    };
    for (const auto& c : cases) {
        // Names the input text in the failure message, since the checks run inside lambdas that do
        // not know which case they belong to.
        SCOPED_TRACE(c.text);
        ChannelState state;
        EXPECT_TRUE(state.Parse(c.text));
        c.check(state);
    }
}

TEST(ChannelState, DropsAreKeptWhenAbsentAndReplacedWhenPresent)
{
    ChannelState state;
    state.clip.drops.videoDrops = 5;
    state.clip.drops.ancDrops = 9;
    // This text has no osdrops item, so the counters set by hand must survive. Parsing an empty
    // text resets the status, but drops follow this different rule.
    state.Parse("state=Free");
    EXPECT_EQ(state.clip.drops.videoDrops, 5);
    std::string text;
    Drops drops;
    drops.videoDrops = 7;
    ASSERT_TRUE(ChannelState::AddDrops(text, drops));
    state.Parse(text.c_str());
    EXPECT_EQ(state.clip.drops.videoDrops, 7);
    // The earlier 9 is gone: a present osdrops item replaces the whole set of counters, and does
    // not merge the new values into the old ones.
    EXPECT_EQ(state.clip.drops.ancDrops, 0);
}

TEST(ChannelState, MultiDestinationDropsAreEscapedTwice)
{
    Drops drops;
    drops.multiDestVideoDrops = {1, -2, 3};
    drops.multiDestAudioDrops = {4};
    drops.audioDrops = 11;
    std::string text;
    // The first writer of a text still starts it with ",".
    ASSERT_TRUE(ChannelState::AddDrops(text, drops));
    EXPECT_EQ(text.substr(0, 10), ",osdrops=\"");
    // The comma between 1 and -2: "\054" in the list, whose backslash is
    // escaped once more as "\134" in the value of osdrops.
    EXPECT_NE(text.find("1\\134054-2"), std::string::npos) << text;
    ChannelState state;
    // Skips the leading comma, so that the text starts with its first key.
    state.Parse(text.c_str() + 1);
    // Getting the lists back needs two rounds of unescaping, one for the value of osdrops and one
    // for the list inside it. The negative number shows that the minus sign survives both.
    EXPECT_EQ(state.clip.drops.multiDestVideoDrops, (std::vector<std::int64_t>{1, -2, 3}));
    EXPECT_EQ(state.clip.drops.multiDestAudioDrops, (std::vector<std::int64_t>{4}));
    EXPECT_EQ(state.clip.drops.audioDrops, 11);
}

TEST(ChannelState, WritersRoundTripThroughTheParser)
{
    ChannelStateGroupInfo group;
    ChannelStateGroupMember a, b;
    a.address = QUrl("tcp://192.0.2.1:4711");
    a.color = 0xFF102030;
    b.address = QUrl("tcp://192.0.2.2:4712");
    b.color = 0xFFABCDEF;
    // The comma would end the item if the writer did not escape it.
    group.name = "A/B, left";
    // Set takes the master index before the own index; both differ here, so a swap of the two
    // would show in the checks below.
    ASSERT_TRUE(group.Set(ChannelStateGroupInfo::AB, {a, b}, 1, 0));
    ChannelStateStatus status;
    status.refSync = true;
    status.serverLocalTime = QDateTime::fromMSecsSinceEpoch(1700000000123);
    // The negative first number checks that storage values are read as signed.
    status.storage = {{100, 200}, {-1, 5}};
    Drops drops;
    drops.multiDestAudioDrops = {8, 9};
    drops.videoDrops = 3;

    std::string text;
    // The last argument says whether a comma goes before the item. It is false only for this first
    // one; the others must pass true or two items would run together.
    ASSERT_TRUE(ChannelState::AddOpMode(text, "Ingest", false));
    ASSERT_TRUE(ChannelState::AddOperation(text, "Play", true));
    ASSERT_TRUE(ChannelState::AddProtocolType(text, "Mos", true));
    ASSERT_TRUE(ChannelState::AddProtocolVersion(text, "2.8.4", true));
    ASSERT_TRUE(ChannelState::AddChannelName(text, "Studio \"1\", left", true));
    ASSERT_TRUE(ChannelState::AddClipName(text, "news=final,v2", true));
    ASSERT_TRUE(ChannelState::AddClipFormat(text, "mxf", true));
    ASSERT_TRUE(ChannelState::AddClipFormatDisplay(text, "MXF OP1a", true));
    ASSERT_TRUE(ChannelState::AddClipPixelType(text, 42, true));
    ASSERT_TRUE(ChannelState::AddClipIn(text, 10, true));
    // Larger than 32 bits can hold, so a narrowing anywhere between writer and parser would change
    // the number.
    ASSERT_TRUE(ChannelState::AddClipOut(text, 9000000000LL, true));
    ASSERT_TRUE(ChannelState::AddOutputIn(text, 11, true));
    ASSERT_TRUE(ChannelState::AddOutputOut(text, 12, true));
    ASSERT_TRUE(ChannelState::AddTcType(text, "OmekTcVitc", true));
    // A value that looks like a further item: written without escaping, its comma would start a
    // new key named ident.ip.
    ASSERT_TRUE(ChannelState::AddUserName(text, "op,ident.ip=1.2.3.4", true));
    ASSERT_TRUE(ChannelState::AddUserPeerName(text, "desk-7", true));
    ASSERT_TRUE(ChannelState::AddUserIp(text, "192.0.2.9", true));
    ASSERT_TRUE(ChannelState::AddDrops(text, drops));
    ASSERT_TRUE(ChannelStateGroupInfo::ToOmekOption(text, group, true));
    ASSERT_TRUE(ChannelStateStatus::ToOmekOption(text, status, true));

    ChannelState state;
    ASSERT_TRUE(state.Parse(text.c_str()));
    EXPECT_EQ(state.opMode, ChannelState::Ingest);
    EXPECT_EQ(state.operation, ChannelState::Play);
    EXPECT_EQ(state.control.protocol.type, ChannelStateProtocol::Mos);
    EXPECT_EQ(state.control.protocol.display, "MOS");
    EXPECT_EQ(state.control.protocol.version, "2.8.4");
    EXPECT_EQ(state.server.channelName, "Studio \"1\", left");
    EXPECT_EQ(state.clip.name, "news=final,v2");
    EXPECT_EQ(state.clip.formatDisplay, "MXF OP1a");
    EXPECT_EQ(state.clip.pixelType, 42);
    EXPECT_EQ(state.clip.in, 10);
    EXPECT_EQ(state.clip.out, 9000000000LL);
    EXPECT_EQ(state.clip.outputIn, 11);
    EXPECT_EQ(state.clip.outputOut, 12);
    EXPECT_EQ(state.clip.tcType, OmekTcVitc);
    EXPECT_EQ(state.control.userName, "op,ident.ip=1.2.3.4");  // one value, no extra key
    EXPECT_EQ(state.control.userPeerName, "desk-7");
    EXPECT_EQ(state.control.userIp, "192.0.2.9");
    EXPECT_EQ(state.clip.drops.multiDestAudioDrops, (std::vector<std::int64_t>{8, 9}));
    EXPECT_EQ(state.clip.drops.videoDrops, 3);
    EXPECT_EQ(state.group.type, ChannelStateGroupInfo::AB);
    EXPECT_EQ(state.group.name, "A/B, left");
    EXPECT_EQ(state.group.masterIndex, 1u);
    EXPECT_EQ(state.group.ownIndex, 0);
    ASSERT_EQ(state.group.members.size(), 2u);
    EXPECT_EQ(state.group.members[1].address, b.address);
    EXPECT_EQ(state.group.members[0].color, 0xFF102030u);
    EXPECT_EQ(state.group.members[1].color, 0xFFABCDEFu);
    EXPECT_TRUE(state.status.valid);
    EXPECT_TRUE(state.status.refSync);
    EXPECT_EQ(state.status.serverLocalTime.toMSecsSinceEpoch(), 1700000000123);
    EXPECT_EQ(state.status.storage, status.storage);
}

TEST(ChannelState, ItemWritersCutLongValues)
{
    std::string text;
    EXPECT_TRUE(AddOptionWord(text, std::string(3000, 'w'), "k", false));
    // An item is limited to 2047 characters. The word writer cuts silently and still returns true,
    // while the text writer below reports its cut by returning false.
    EXPECT_EQ(text.size(), 2047u);
    text.clear();
    // Each comma needs four bytes escaped: the text is cut before the first
    // escape that does not fit, and still closed.
    EXPECT_FALSE(AddOptionText(text, std::string(600, ','), "key", true));
    EXPECT_LE(text.size(), 2047u);
    EXPECT_EQ(text.back(), '"');
    EXPECT_EQ((text.size() - 7) % 4, 0u);  // ",key=\"" + whole escapes + "\""
    text.clear();
    EXPECT_TRUE(AddOptionInt64Array(text, {1, -2}, "a", false));
    EXPECT_EQ(text, "a=[1,-2]");
    text.clear();
    ChannelStateGroupInfo none;
    none.name = "solo";
    // A group of type None writes just its name and type; indexes and members would have no
    // meaning.
    EXPECT_TRUE(ChannelStateGroupInfo::ToOmekOption(text, none, false));
    EXPECT_EQ(text, "giname=\"solo\",gitype=\"none\"");
}

TEST(ChannelState, ColoursAsText)
{
    // The text form carries no alpha: writing drops the top byte, and reading puts 0xFF back in
    // its place, so a round trip gives an opaque colour.
    EXPECT_EQ(ColorToText(0xFF0A0BFF), "0A0BFF");
    EXPECT_EQ(TextToColor("0A0BFF"), 0xFF0A0BFFu);
    EXPECT_EQ(TextToColor(QString("ff8000")), 0xFFFF8000u);
    // Text that is too short or not hexadecimal gives opaque black, not a fully transparent zero.
    EXPECT_EQ(TextToColor("12"), 0xFF000000u);
    EXPECT_EQ(TextToColor("zz"), 0xFF000000u);
}

TEST(ChannelState, GroupSetKeepsItsInvariant)
{
    ChannelStateGroupInfo group;
    // Indexes run from 0 to one less than the member count, so for two members an index of 2 is
    // the first one out of range, both for the master and for the own index.
    std::vector<ChannelStateGroupMember> two(2), three(3);
    EXPECT_FALSE(group.Set(ChannelStateGroupInfo::AB, two, 2, 0));
    EXPECT_FALSE(group.Set(ChannelStateGroupInfo::AB, two, 0, 2));
    EXPECT_FALSE(group.Set(ChannelStateGroupInfo::AB, {ChannelStateGroupMember()}, 0, -1));
    EXPECT_EQ(group.type, ChannelStateGroupInfo::None);
    // An own index of -1 is accepted: it marks a group whose members do not include this channel.
    EXPECT_TRUE(group.Set(ChannelStateGroupInfo::Ostrel, three, 2, -1));
    group.name = "kept";
    // Setting None succeeds whatever else is passed, and it ignores those arguments: members are
    // cleared and the indexes return to 0 and -1. The name stays, because Set does not touch it.
    EXPECT_TRUE(group.Set(ChannelStateGroupInfo::None, three, 2, 1));
    EXPECT_TRUE(group.members.empty());
    EXPECT_EQ(group.masterIndex, 0u);
    EXPECT_EQ(group.ownIndex, -1);
    EXPECT_EQ(group.name, "kept");
}

TEST(ChannelState, GroupXmlWritesMinusOneUnsignedAndReadsItBack)
{
    ChannelStateGroupInfo group;
    ChannelStateGroupMember a, b;
    a.address = QUrl("tcp://192.0.2.1:4711");
    a.color = 0xFF112233;
    b.address = QUrl("tcp://192.0.2.2:4712");
    ASSERT_TRUE(group.Set(ChannelStateGroupInfo::Clone, {a, b}, 1, -1));
    // UTF-8 bytes for a two-byte character, to check that the name crosses QString and XML
    // unharmed.
    group.name = "gr\xc3\xbcn";

    QDomDocument document;
    QDomElement root = document.createElement("group");
    document.appendChild(root);
    group.WriteXml(root);
    // The own index of -1 is written as its unsigned 32-bit value, 2^32 - 1, and reading must turn
    // it back into -1.
    EXPECT_EQ(root.attribute("groupownindex"), "4294967295");
    EXPECT_EQ(root.attribute("grouptype"), "2");
    const QDomElement first = root.firstChildElement("groupmembers").firstChildElement("groupmember");
    EXPECT_EQ(first.attribute("groupmemberaddress"), "tcp://192.0.2.1:4711");
    // The colour is written as a signed decimal: 0xFF112233 becomes -15654349, because the alpha
    // byte sets the sign bit.
    EXPECT_EQ(first.attribute("groupmembercolor"), QString::number(static_cast<std::int32_t>(0xFF112233)));

    ChannelStateGroupInfo back;
    // A different name beforehand shows that ReadXml replaces it.
    back.name = "old";
    back.ReadXml(root);
    EXPECT_EQ(back.type, ChannelStateGroupInfo::Clone);
    EXPECT_EQ(back.ownIndex, -1);
    EXPECT_EQ(back.masterIndex, 1u);
    EXPECT_EQ(back.name, group.name);
    ASSERT_EQ(back.members.size(), 2u);
    EXPECT_EQ(back.members[0].color, 0xFF112233u);
    EXPECT_EQ(back.members[1].address, b.address);
}

// An address that QUrl cannot parse keeps its text through the option
// string and the XML form instead of turning empty.
TEST(ChannelState, UnparsableMemberAddressKeepsItsText)
{
    ChannelStateGroupInfo group;
    // 99999 is above the highest port, 65535, so QUrl rejects the first address while the second
    // parses normally.
    ASSERT_TRUE(ChannelStateGroupInfo::FromOmekOption(
        "gitype=\"clone\",gimaster=0,giown=0,gimembers=\"tcp://h:99999|tcp://ok:1\"", group));
    ASSERT_EQ(group.members.size(), 2u);
    EXPECT_FALSE(group.members[0].address.isValid());
    EXPECT_EQ(group.members[0].AddressText(), "tcp://h:99999");
    EXPECT_EQ(group.members[1].AddressText(), "tcp://ok:1");

    std::string text;
    ASSERT_TRUE(ChannelStateGroupInfo::ToOmekOption(text, group, false));
    // The writer escapes each colon as \072 but leaves the bar alone, as it separates the members.
    EXPECT_NE(text.find("gimembers=\"tcp\\072//h\\07299999|"), std::string::npos) << text;
    ChannelStateGroupInfo again;
    ASSERT_TRUE(ChannelStateGroupInfo::FromOmekOption(text.c_str(), again));
    ASSERT_EQ(again.members.size(), 2u);
    EXPECT_EQ(again.members[0].AddressText(), "tcp://h:99999");

    QDomDocument document;
    QDomElement root = document.createElement("group");
    document.appendChild(root);
    group.WriteXml(root);
    const QDomElement first = root.firstChildElement("groupmembers").firstChildElement("groupmember");
    EXPECT_EQ(first.attribute("groupmemberaddress"), "tcp://h:99999");
    ChannelStateGroupInfo back;
    back.ReadXml(root);
    ASSERT_EQ(back.members.size(), 2u);
    EXPECT_EQ(back.members[0].AddressText(), "tcp://h:99999");

    // A member whose URL is set directly answers with the URL's text.
    ChannelStateGroupMember member;
    member.address = QUrl("tcp://192.0.2.1:4711");
    EXPECT_EQ(member.AddressText(), "tcp://192.0.2.1:4711");
}

}  // namespace
