// The discovered service record: what an announcement or a static entry
// gives, group information, channel numbers, filters, equality and the XML
// form.
#include "qemwsdd/libclientmodel/WebServiceInfo.h"

#include "platform/qemlog/LogCapture.h"
#include "platform/qemlog/QemLog.h"

#include <gtest/gtest.h>

#include <QDomDocument>

#include <string>

namespace {

using QemWsdd::TypeList;
using QemWsdd::WebServiceInfo;

// A null QString and an empty one both come out as an empty std::string, so an expectation of ""
// made through this helper does not tell the two apart.
std::string Text(const QString& text)
{
    return text.toStdString();
}

TEST(WebServiceInfo, NamesFromAnnouncement)
{
    struct Case {
        const char* what;
        TypeList types;
        // Null and "" are separate inputs with the same outcome: no addresses, and "<unknown>" as
        // display name.
        const char* addresses;
        const char* display;
        const char* host;
        const char* firstAddress;
    };
    // In the row "address without port" the stripped text "A/S" has no colon to split at, so the
    // display name is empty rather than "<unknown>", which is kept for records with no address.
    // host_name replaces the host name alone; the display name of that row is still "A".
    const Case cases[] = {
        {"no name, no address", {"host_name__H"}, nullptr, "<unknown>", "H", ""},
        {"no name, no address, no host", {}, nullptr, "<unknown>", "", ""},
        {"address gives the names", {}, "http://A:8011/S http://B:1/T", "A", "A:8011/S", "A:8011/S"},
        {"host_name wins", {"host_name__srv"}, "http://A:8011/S", "A", "srv", "A:8011/S"},
        {"address without port", {}, "http://A/S", "", "A/S", "A/S"},
        {"description name", {"description_name__Studio1"}, "http://A:8011/S", "Studio1", "http://A:8011/S",
         "http://A:8011/S"},
        // Blanks around the XAddrs are no addresses of their own.
        {"leading blank", {}, " http://A:1/S ", "A", "A:1/S", "A:1/S"},
        {"empty XAddrs", {"host_name__H"}, "", "<unknown>", "H", ""},
    };
    for (const Case& c : cases) {
        const WebServiceInfo record("urn:e", c.types, c.addresses);
        EXPECT_EQ(Text(record.GetDisplayName()), c.display) << c.what;
        EXPECT_EQ(Text(record.GetHostName()), c.host) << c.what;
        EXPECT_EQ(Text(record.GetFirstXAddress()), c.firstAddress) << c.what;
    }
    const WebServiceInfo two("urn:e", {}, "http://A:8011/S http://B:1/T");
    EXPECT_EQ(two.GetXAddresses(), QStringList({"A:8011/S", "http://B:1/T"}));
    EXPECT_EQ(Text(two.GetHostFromXAddress()), "A");
    EXPECT_EQ(Text(WebServiceInfo("urn:e", {"description_name__D"}, "http://C/S").GetHostFromXAddress()), "C/S");
    EXPECT_EQ(Text(WebServiceInfo().GetHostFromXAddress()), "");
    // A null endpoint is accepted and stored as an empty string.
    EXPECT_EQ(WebServiceInfo(nullptr, {}, nullptr).GetEndpoint(), "");
}

TEST(WebServiceInfo, TypeStatusAndBlockerFromTypes)
{
    // The record is filled from entries of the form key, two underscores, value. Their order is
    // free: the status stands before the service name here.
    const WebServiceInfo record("urn:e", {"status_name__blocked", "service_name__MOS", "status_blockedby__OSTREL"},
                                "http://A:8011/S");
    EXPECT_EQ(record.GetServiceType(), WebServiceInfo::MOS);
    EXPECT_EQ(record.GetStatus(), QemWsdd::QemTypesMaster::STATUS_BLOCKED);
    EXPECT_EQ(record.GetBlockedByType(), WebServiceInfo::OSTREL);
    EXPECT_TRUE(record.IsChannelService());
    EXPECT_FALSE(record.IsStatic());
    // The record's own type, MOS, is not entered in its services list; that list is filled through
    // AddService.
    EXPECT_TRUE(record.GetServices().isEmpty());

    struct Blocker {
        const char* value;
        WebServiceInfo::eServiceType type;
    };
    // The lookup is case-sensitive, and it is narrower than the one for service names: QUILDO is a
    // valid service_name but gives UNKNOWN as a blocker. A new service type is therefore not a
    // blocker merely by being in the name table.
    const Blocker blockers[] = {{"FIMS_capture", WebServiceInfo::FIMS_CAPTURE},
                                {"FIMS_transfer", WebServiceInfo::FIMS_TRANSFER},
                                {"FIMS_transform", WebServiceInfo::FIMS_TRANSFORM},
                                {"MOS", WebServiceInfo::MOS},
                                {"mos", WebServiceInfo::UNKNOWN},
                                {"QUILDO", WebServiceInfo::UNKNOWN}};
    for (const Blocker& b : blockers)
        EXPECT_EQ(WebServiceInfo("e", {std::string("status_blockedby__") + b.value}, nullptr).GetBlockedByType(),
                  b.type)
            << b.value;
    // A record without a status_blockedby entry answers the same as one with an unusable value, so
    // UNKNOWN does not say which of the two it was.
    EXPECT_EQ(WebServiceInfo().GetBlockedByType(), WebServiceInfo::UNKNOWN);

    // Unknown, empty and missing service names.
    EXPECT_EQ(WebServiceInfo("e", {"service_name__Mos"}, nullptr).GetServiceType(), WebServiceInfo::UNKNOWN);
    EXPECT_EQ(WebServiceInfo("e", {"service_name__"}, nullptr).GetServiceType(), WebServiceInfo::UNKNOWN);
    EXPECT_EQ(WebServiceInfo("e", {}, nullptr).GetServiceType(), WebServiceInfo::UNKNOWN);
    EXPECT_EQ(WebServiceInfo("e", {}, nullptr).GetStatus(), QemWsdd::QemTypesMaster::STATUS_UNKNOWN);
}

// Three mappings are held together here: announced name to type, type to number, and type to
// display text. Name and text are different strings for most rows ("FIMS_capture" against "FIMS
// capture"), so one cannot stand in for the other.
TEST(WebServiceInfo, ServiceTypeTables)
{
    struct Row {
        const char* name;
        WebServiceInfo::eServiceType type;
        // This number is what WriteXml puts into the servicetype element, where MOS appears as
        // "0". Shifting an enumerator would change the meaning of records already written.
        int number;
        const char* text;
    };
    const Row rows[] = {
        {"MOS", WebServiceInfo::MOS, 0, "MOS"},
        {"FIMS_capture", WebServiceInfo::FIMS_CAPTURE, 1, "FIMS capture"},
        {"FIMS_transfer", WebServiceInfo::FIMS_TRANSFER, 2, "FIMS transfer"},
        {"FIMS_transform", WebServiceInfo::FIMS_TRANSFORM, 3, "FIMS transform"},
        {"QUILDO", WebServiceInfo::QUILDO, 4, "Quildo"},
        {"OSTREL", WebServiceInfo::OSTREL, 5, "Ostrel"},
        {"MORAVENT", WebServiceInfo::MORAVENT, 6, "Moravent"},
        {"MAINTENANCE", WebServiceInfo::MAINTENANCE, 7, "Maintenance"},
        {"CHANNEL", WebServiceInfo::CHANNEL, 9, "Channel"},
        {"MACHINE", WebServiceInfo::MACHINE, 10, "Machine"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(WebServiceInfo::ServiceTypeFromName(row.name), row.type) << row.name;
        EXPECT_EQ(static_cast<int>(row.type), row.number) << row.name;
        EXPECT_EQ(Text(WebServiceInfo::ServiceTypeToText(row.type)), row.text) << row.name;
    }
    // UNKNOWN sits in the gap between MAINTENANCE (7) and CHANNEL (9), not at the end. A range
    // check that stops at UNKNOWN would lose CHANNEL and MACHINE.
    EXPECT_EQ(static_cast<int>(WebServiceInfo::UNKNOWN), 8);
    EXPECT_EQ(WebServiceInfo::ServiceTypeFromName("Channel"), WebServiceInfo::UNKNOWN);
    EXPECT_EQ(WebServiceInfo::ServiceTypeFromName("ALL"), WebServiceInfo::UNKNOWN);
    EXPECT_EQ(Text(WebServiceInfo::ServiceTypeToText(WebServiceInfo::UNKNOWN)), "");
    // 11 is the first number after MACHINE. A value outside the table yields an empty text, as
    // UNKNOWN does.
    EXPECT_EQ(Text(WebServiceInfo::ServiceTypeToText(static_cast<WebServiceInfo::eServiceType>(11))), "");
    // These texts are the same lower-case words that group_type carries in an announcement, and
    // the number is the one stored as grouptype in the XML form. 4 is past the end of the table.
    EXPECT_EQ(Text(WebServiceInfo::GroupTypeToText(1)), "ab");
    EXPECT_EQ(Text(WebServiceInfo::GroupTypeToText(3)), "ostrel");
    EXPECT_EQ(Text(WebServiceInfo::GroupTypeToText(4)), "");
    for (auto type : {WebServiceInfo::QUILDO, WebServiceInfo::MORAVENT, WebServiceInfo::MAINTENANCE,
                      WebServiceInfo::UNKNOWN, WebServiceInfo::CHANNEL, WebServiceInfo::MACHINE})
        EXPECT_FALSE(WebServiceInfo::IsChannelServiceType(type)) << type;
}

// A group is built from several entries of the type list. Members are separated by "_", and within
// a member ";" separates the address from an RRGGBB colour. The result is all or nothing: a group
// that breaks a rule is dropped whole with one warning, while a bad colour only falls back to
// black.
TEST(WebServiceInfo, GroupFromTypes)
{
    // The capture must exist before the first record is built, since the warnings are written
    // during construction.
    QemLog::Capture log;
    // Two members; the second is the service itself (its first address).
    const WebServiceInfo grouped("urn:e",
                                 {"description_name__D", "group_type__ab", "group_master__1", "group_name__Pair",
                                  "group_members__http://A:8011/S;FF0000_http://B:8012/S"},
                                 "http://B:8012/S");
    const QemCore::ChannelStateGroupInfo& group = grouped.GetGroupInfo();
    EXPECT_EQ(group.type, QemCore::ChannelStateGroupInfo::AB);
    EXPECT_EQ(group.name, "Pair");
    EXPECT_EQ(group.masterIndex, 1u);
    EXPECT_EQ(group.ownIndex, 1);
    ASSERT_EQ(group.members.size(), 2u);
    EXPECT_EQ(group.members[0].address.toString().toStdString(), "http://a:8011/S");  // a URL: host in lower case
    // The six digits give the colour and the alpha byte is set to FF: "FF0000" becomes 0xFFFF0000.
    EXPECT_EQ(group.members[0].color, 0xFFFF0000u);
    EXPECT_EQ(group.members[1].color, 0xFF000000u);  // no ";": opaque black
    EXPECT_TRUE(log.Entries().empty());

    // Not a member itself; a colour that is no hexadecimal triple.
    const WebServiceInfo outside("urn:e",
                                 {"description_name__D", "group_type__clone", "group_members__X;0000FF_Y;zz"},
                                 "http://C:1/S");
    // -1 means that the record is not in its own group. The group is still valid, so code that
    // indexes members with ownIndex has to test for this first.
    EXPECT_EQ(outside.GetGroupInfo().ownIndex, -1);
    EXPECT_EQ(outside.GetGroupInfo().masterIndex, 0u);  // empty master
    EXPECT_EQ(outside.GetGroupInfo().members[0].color, 0xFF0000FFu);
    EXPECT_EQ(outside.GetGroupInfo().members[1].color, 0xFF000000u);

    // A type that differs only in case is no group, and no warning.
    const WebServiceInfo mismatch("urn:e", {"group_type__AB", "group_name__N", "group_members__X_Y"}, nullptr);
    EXPECT_EQ(mismatch.GetGroupInfo().type, QemCore::ChannelStateGroupInfo::None);
    EXPECT_TRUE(mismatch.GetGroupInfo().members.empty());
    EXPECT_TRUE(log.Entries().empty());

    // Rejected groups: the warning, and no group at all (name included).
    struct Rejected {
        TypeList types;
        const char* warning;
    };
    // The rules broken, row by row: an "ab" group with a single member; master index 2 where two
    // members allow 0 and 1; a master that is no number; a negative master. The count in the
    // warning is that of the members parsed, not of those kept.
    const Rejected rejected[] = {
        {{"group_type__ab", "group_name__N", "group_members__X;FF0000"},
         "Failed to set group info: Type = ab, members count = 1"},
        {{"group_type__ostrel", "group_master__2", "group_members__X_Y"},
         "Failed to set group info: Type = ostrel, members count = 2"},
        {{"group_type__ab", "group_master__x", "group_members__X_Y"},
         "Failed to set group info: Type = ab, members count = 2"},
        {{"group_type__ab", "group_master__-1", "group_members__X_Y"},
         "Failed to set group info: Type = ab, members count = 2"},
    };
    for (const Rejected& r : rejected) {
        // One capture serves the whole test, so it is emptied before each record; otherwise the
        // count of exactly one entry would fail from the second row on.
        log.Clear();
        const WebServiceInfo record("urn:e", r.types, "http://X:1/S");
        EXPECT_EQ(record.GetGroupInfo().type, QemCore::ChannelStateGroupInfo::None) << r.warning;
        EXPECT_EQ(record.GetGroupInfo().name, "") << r.warning;
        EXPECT_TRUE(record.GetGroupInfo().members.empty()) << r.warning;
        const auto entries = log.Entries();
        // This has to be an ASSERT, because the lines below index entries[0].
        ASSERT_EQ(entries.size(), 1u) << r.warning;
        EXPECT_EQ(entries[0].text, r.warning);
        EXPECT_EQ(entries[0].level, QemCore::LogWarning);
        EXPECT_EQ(entries[0].module, "WebServiceInfo");
    }
}

// description_number is tried first, then the port at the end of the endpoint. Ports 8011 to 8026
// give channels 1 to 16 (8012 - 8010 = 2); any other ending gives 0.
TEST(WebServiceInfo, ChannelNumber)
{
    struct Case {
        const char* descriptionNumber;  // null: no entry
        const char* endpoint;
        int channel;
        // Only a number that parses but lies out of range counts as refused. Text such as "3a"
        // falls through to the endpoint without a log entry.
        bool refused;  // logged as refused
    };
    // The limits follow from the port range 1 to 65535: 4710 + 60825 = 65535 is accepted and 60826
    // is one too many; 4710 - 4709 = 1 is accepted and -4710 would give port 0. After a refusal
    // the endpoint still decides, so 60826 with port 8014 yields 4, and -4710 with "urn:x" yields
    // 0. The 23-digit number does not fit an int and is refused too, not taken for text.
    const Case cases[] = {
        {"3", "urn:x:8015", 3, false},
        {"-5", "urn:x", -5, false},
        {"+7", "urn:x", 7, false},
        {nullptr, "urn:x:8012", 2, false},
        {nullptr, "urn:x:8011", 1, false},
        {nullptr, "urn:x:8026", 16, false},
        {nullptr, "urn:x:8027", 0, false},
        {nullptr, "urn:x:8010", 0, false},
        {nullptr, "urn:uuid:abc", 0, false},
        {nullptr, "", 0, false},
        {"3a", "urn:x:8013", 3, false},  // not a number: the endpoint decides
        {"+", "urn:x:8013", 3, false},
        // The engine port 4710 + number must stay a port.
        {"60825", "urn:x", 60825, false},
        {"60826", "urn:x:8014", 4, true},
        {"-4709", "urn:x", -4709, false},
        {"-4710", "urn:x", 0, true},
        {"99999999999999999999999", "urn:x:8012", 2, true},
    };
    for (const Case& c : cases) {
        // A new capture for each case keeps a refusal in one row from showing up in the next,
        // where the expected value may be false.
        QemLog::Capture log;
        TypeList types;
        // Null leaves the entry out altogether, which is not the same as an entry with an empty
        // value.
        if (c.descriptionNumber)
            types.push_back(std::string("description_number__") + c.descriptionNumber);
        const WebServiceInfo record(c.endpoint, types, "http://A:1/S");
        EXPECT_EQ(record.GetChannelNumber(), c.channel) << c.descriptionNumber << " " << c.endpoint;
        EXPECT_EQ(log.HasPart("Refused description_number"), c.refused) << c.descriptionNumber;
    }
}

TEST(WebServiceInfo, MatchesFilterTexts)
{
    const WebServiceInfo record("urn:e", {"description_name__D"}, "http://A5:9000/S http://10.0.0.2:8011/S");
    struct Case {
        const char* filter;
        bool matches;
    };
    const Case cases[] = {
        {"A:*", true},            // substring of the host
        {"A5:9000", true},        {" A5 : 9000 ", true},  {"A5:9001", false},
        {"10.0.0.2:8011", true},  {"10.0.0.2:*", true},   {"10.0.0.3:*", false},
        {"A5", false},            // no ":"
        {"A5:9000:1", false},     {"a5:*", false},        // case-sensitive
    };
    for (const Case& c : cases)
        EXPECT_EQ(record.Matches(c.filter), c.matches) << c.filter;
    EXPECT_FALSE(WebServiceInfo().Matches("A:*"));
}

// A static entry has no announcement behind it: the given address serves as endpoint and as sole
// address, the service type is passed in, and the type list stays empty.
TEST(WebServiceInfo, StaticEntry)
{
    const WebServiceInfo record(QString("10.1.1.1:8013"), true, WebServiceInfo::CHANNEL);
    EXPECT_EQ(record.GetEndpoint(), "10.1.1.1:8013");
    EXPECT_EQ(record.GetXAddresses(), QStringList({"10.1.1.1:8013"}));
    EXPECT_EQ(Text(record.GetDisplayName()), "10.1.1.1");
    EXPECT_EQ(Text(record.GetHostName()), "8013");
    EXPECT_EQ(record.GetStatus(), QemWsdd::QemTypesMaster::STATUS_UNKNOWN);
    EXPECT_TRUE(record.GetTypeList().empty());
    EXPECT_TRUE(record.IsStatic());
    EXPECT_EQ(record.GetServiceType(), WebServiceInfo::CHANNEL);
    // The address is also the endpoint, so its port sets the channel: 8013 - 8010 = 3.
    EXPECT_EQ(record.GetChannelNumber(), 3);
    EXPECT_EQ(record.GetGroupInfo().type, QemCore::ChannelStateGroupInfo::None);

    // An address that does not split in two leaves the names empty.
    const WebServiceInfo odd(QString(":-1:2"), true, WebServiceInfo::UNKNOWN);
    EXPECT_EQ(Text(odd.GetDisplayName()), "");
    EXPECT_EQ(Text(odd.GetHostName()), "");
}

// IsEqual asks whether two records mean the same service: endpoint and service type. IsIdentical
// also compares the addresses and the type list, so it notices a move or a new status that IsEqual
// passes over.
TEST(WebServiceInfo, EqualAndIdentical)
{
    const WebServiceInfo mos("urn:e", {"service_name__MOS"}, "http://A:1/S");
    const WebServiceInfo ostrel("urn:e", {"service_name__OSTREL"}, "http://A:1/S");
    const WebServiceInfo moved("urn:e", {"service_name__MOS"}, "http://B:1/S");
    const WebServiceInfo retyped("urn:e", {"service_name__MOS", "status_name__active"}, "http://A:1/S");
    const WebServiceInfo same("urn:e", {"service_name__MOS"}, "http://A:1/S");
    EXPECT_FALSE(mos.IsEqual(ostrel));
    EXPECT_TRUE(mos.IsEqual(moved));
    EXPECT_FALSE(mos.IsIdentical(moved));
    EXPECT_TRUE(mos.IsEqual(retyped));
    EXPECT_FALSE(mos.IsIdentical(retyped));
    EXPECT_TRUE(mos.IsIdentical(same));
    EXPECT_FALSE(mos.IsEqual(WebServiceInfo("urn:f", {"service_name__MOS"}, "http://A:1/S")));

    // Another kind of specification is never equal.
    struct Other : QemWsdd::IWebServiceSpecification {
        bool IsEqual(const IWebServiceSpecification&) const override { return true; }
        bool IsIdentical(const IWebServiceSpecification&) const override { return true; }
    } other;
    EXPECT_FALSE(mos.IsEqual(other));
    EXPECT_FALSE(mos.IsIdentical(other));

    // Copies are member-wise.
    WebServiceInfo copy(retyped);
    copy.AddService(WebServiceInfo::MOS);
    copy.SetStatic(true);
    WebServiceInfo assigned;
    assigned = copy;
    // The copy differs from retyped in its static flag and its services list and is still
    // identical to it: neither takes part in the comparison.
    EXPECT_TRUE(assigned.IsIdentical(retyped));
    EXPECT_EQ(assigned.GetStatus(), QemWsdd::QemTypesMaster::STATUS_ACTIVE);
    EXPECT_TRUE(assigned.IsStatic());
    EXPECT_EQ(assigned.GetServices().size(), 1);
}

// The type list may hold duplicates and the services list may not. RemoveType therefore drops
// every copy of an entry (four entries become two), while a repeated AddService is ignored and a
// single RemoveService is enough.
TEST(WebServiceInfo, TypeListAndServicesEdits)
{
    WebServiceInfo record("urn:e", {"a", "service_name__MOS", "a", "b"}, nullptr);
    record.SetTypeList(record.GetTypeList());  // its own list: nothing happens
    EXPECT_EQ(record.GetTypeList().size(), 4u);
    record.RemoveType("a");
    EXPECT_EQ(record.GetTypeList(), (TypeList{"service_name__MOS", "b"}));
    record.RemoveType("missing");
    EXPECT_EQ(record.GetTypeList().size(), 2u);

    record.AddService(WebServiceInfo::MOS);
    record.AddService(WebServiceInfo::OSTREL);
    record.AddService(WebServiceInfo::MOS);
    EXPECT_EQ(record.GetServices(), (QList<WebServiceInfo::eServiceType>{WebServiceInfo::MOS, WebServiceInfo::OSTREL}));
    record.RemoveService(WebServiceInfo::MOS);
    EXPECT_EQ(record.GetServices(), (QList<WebServiceInfo::eServiceType>{WebServiceInfo::OSTREL}));
}

// A record written by WriteXml into a fresh "webserviceinfo" document.
QDomDocument Written(const WebServiceInfo& record)
{
    QDomDocument document;
    // QDom elements are handles to shared nodes. What WriteXml adds through root appears in the
    // document, and the copy returned refers to the same tree.
    QDomElement root = document.createElement("webserviceinfo");
    document.appendChild(root);
    record.WriteXml(root);
    return document;
}

TEST(WebServiceInfo, XmlRoundTrip)
{
    // Twelve entries have an element of their own in the XML form. "tns:Other" has none and
    // survives only through the stored type list.
    const TypeList types = {"status_name__blocked",     "status_blockedby__OSTREL",    "service_name__MOS",
                            "service_version__2.1",     "description_number__4",       "description_name__Caf\xc3\xa9",
                            "hardware_manufacturer__H", "hardware_name__HN",           "hardware_revision__r1",
                            "software_manufacturer__S", "software_name__SN",           "software_version__9",
                            "tns:Other",                "group_type__ab",              "group_master__0",
                            "group_members__http://A:8011/S;00FF00_http://B:8011/S;0000FF"};
    WebServiceInfo record("urn:uuid:1", types, "http://A:8011/S http://A2:8011/S");
    record.SetStatic(true);
    record.AddService(WebServiceInfo::OSTREL);
    const QDomDocument document = Written(record);

    const QDomElement root = document.documentElement();
    // The order of the elements is part of the form, so it is checked by walking the siblings one
    // by one; the null check after the loop rules out extra elements at the end.
    const char* const order[] = {"status",        "statusblockedby",      "servicename",  "serviceversion",
                                 "descriptionnumber", "descriptionname",  "hardwaremanufacturer", "hardwarename",
                                 "hardwarerevision", "softwaremanufacturer", "softwarename", "softwareversion",
                                 "displayname",   "hostname",             "xaddresses",   "types",
                                 "endpoint",      "servicetype",          "groupinformation"};
    QDomElement child = root.firstChildElement();
    for (const char* name : order) {
        ASSERT_FALSE(child.isNull()) << name;
        EXPECT_EQ(child.tagName().toStdString(), name);
        child = child.nextSiblingElement();
    }
    EXPECT_TRUE(child.isNull());
    // Status, service type and group type are stored as numbers, not names: 2 is blocked, 0 is MOS
    // and 1 is "ab".
    EXPECT_EQ(root.firstChildElement("status").text().toStdString(), "2");
    EXPECT_EQ(root.firstChildElement("servicetype").text().toStdString(), "0");
    EXPECT_EQ(root.firstChildElement("xaddresses").firstChildElement("xaddress").attribute("url").toStdString(),
              "http://A:8011/S");
    EXPECT_EQ(root.firstChildElement("groupinformation").attribute("grouptype").toStdString(), "1");

    WebServiceInfo read;
    // The entry is added before reading so that the check below can show ReadXml leaving it alone.
    // In the same way the static flag stays false although the written record had it set.
    read.AddService(WebServiceInfo::MACHINE);  // the services list and the static flag are not in the form
    read.ReadXml(document.documentElement());
    EXPECT_EQ(read.GetEndpoint(), "urn:uuid:1");
    EXPECT_EQ(read.GetServiceType(), WebServiceInfo::MOS);
    EXPECT_EQ(read.GetStatus(), QemWsdd::QemTypesMaster::STATUS_BLOCKED);
    EXPECT_EQ(read.GetDisplayName(), record.GetDisplayName());
    EXPECT_EQ(Text(read.GetDisplayName()), "Caf\xc3\xa9");
    EXPECT_EQ(read.GetHostName(), record.GetHostName());
    EXPECT_EQ(read.GetXAddresses(), record.GetXAddresses());
    EXPECT_EQ(read.GetChannelNumber(), 4);
    EXPECT_EQ(read.GetSoftwareVersion(), "9");
    EXPECT_EQ(read.GetStatusBlockedBy(), "OSTREL");
    EXPECT_FALSE(read.IsStatic());
    EXPECT_EQ(read.GetServices(), (QList<WebServiceInfo::eServiceType>{WebServiceInfo::MACHINE}));
    const auto& group = read.GetGroupInfo();
    EXPECT_EQ(group.type, QemCore::ChannelStateGroupInfo::AB);
    EXPECT_EQ(group.ownIndex, 0);
    ASSERT_EQ(group.members.size(), 2u);
    EXPECT_EQ(group.members[1].color, 0xFF0000FFu);
    EXPECT_EQ(group.members[0].address, record.GetGroupInfo().members[0].address);

    // The known entries come first (from the setters), then the stored list.
    TypeList expected = {"status_name__blocked",     "status_blockedby__OSTREL",  "service_name__MOS",
                         "service_version__2.1",     "description_number__4",     "description_name__Caf\xc3\xa9",
                         "hardware_manufacturer__H", "hardware_name__HN",         "hardware_revision__r1",
                         "software_manufacturer__S", "software_name__SN",         "software_version__9"};
    // Each setter adds its entry during reading and the stored list is appended after that. The
    // twelve known entries thus occur twice, and the list has 12 + 16 = 28 entries.
    expected.insert(expected.end(), types.begin(), types.end());
    EXPECT_EQ(read.GetTypeList(), expected);
}

TEST(WebServiceInfo, XmlEdges)
{
    // No children: status unknown, UNKNOWN, everything else empty.
    QDomDocument document;
    QDomElement root = document.createElement("webserviceinfo");
    document.appendChild(root);
    // The record starts out filled, so the checks prove that an element without children clears
    // the old values rather than keeping them.
    WebServiceInfo read("urn:e", {"service_name__MOS", "status_name__free"}, "http://A:1/S");
    read.ReadXml(root);
    EXPECT_EQ(read.GetStatus(), QemWsdd::QemTypesMaster::STATUS_UNKNOWN);
    EXPECT_EQ(read.GetServiceType(), WebServiceInfo::UNKNOWN);
    EXPECT_TRUE(read.GetTypeList().empty());
    EXPECT_TRUE(read.GetXAddresses().isEmpty());
    EXPECT_EQ(read.GetEndpoint(), "");
    // Empty, not "<unknown>": reading takes the name from its element and does not derive it
    // again.
    EXPECT_EQ(Text(read.GetDisplayName()), "");

    // A null element changes nothing; writing into one writes nothing.
    WebServiceInfo kept("urn:e", {"service_name__MOS"}, "http://A:1/S");
    kept.ReadXml(QDomElement());
    EXPECT_EQ(kept.GetServiceType(), WebServiceInfo::MOS);
    // There is no result to compare; the call only has to return.
    kept.WriteXml(QDomElement());

    // Numbers outside their tables and groups that break their own rules.
    QemLog::Capture log;
    QDomDocument bad;
    // Status 17 and service type 99 are in no table and read as unknown. Channel number 70000
    // would need port 74710, so it is refused and the endpoint's 8012 gives 2. Master index 5 is
    // out of range for two members, which discards the whole group.
    ASSERT_TRUE(bad.setContent(QString("<webserviceinfo><status>17</status><servicetype>99</servicetype>"
                                       "<descriptionnumber>70000</descriptionnumber><endpoint>urn:x:8012</endpoint>"
                                       "<groupinformation grouptype=\"1\" groupmasterindex=\"5\" groupownindex=\"9\">"
                                       "<groupmembers><groupmember groupmemberaddress=\"A\"/>"
                                       "<groupmember groupmemberaddress=\"B\"/></groupmembers>"
                                       "</groupinformation></webserviceinfo>")));
    WebServiceInfo fromBad;
    fromBad.ReadXml(bad.documentElement());
    EXPECT_EQ(fromBad.GetStatus(), QemWsdd::QemTypesMaster::STATUS_UNKNOWN);
    EXPECT_EQ(fromBad.GetServiceType(), WebServiceInfo::UNKNOWN);
    EXPECT_EQ(fromBad.GetGroupInfo().type, QemCore::ChannelStateGroupInfo::None);
    EXPECT_TRUE(fromBad.GetGroupInfo().members.empty());
    EXPECT_TRUE(log.Has("Failed to set group info: Type = ab, members count = 2"));
    // The refusal is in the log before GetChannelNumber is first called, so the number is checked
    // while reading.
    EXPECT_TRUE(log.HasPart("Refused description_number 70000"));
    EXPECT_EQ(fromBad.GetChannelNumber(), 2);

    QDomDocument unknownType;
    // The root is named "w" here: ReadXml does not depend on the tag of the element it is given.
    ASSERT_TRUE(unknownType.setContent(QString("<w><groupinformation grouptype=\"7\"/></w>")));
    fromBad.ReadXml(unknownType.documentElement());
    EXPECT_EQ(fromBad.GetGroupInfo().type, QemCore::ChannelStateGroupInfo::None);
    // Type 7 has no text in the table, so the warning shows the number itself.
    EXPECT_TRUE(log.Has("Failed to set group info: Type = 7, members count = 0"));
}

}  // namespace
