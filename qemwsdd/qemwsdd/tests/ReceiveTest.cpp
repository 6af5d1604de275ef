// What a received message turns into, served from memory through the same
// path as a datagram on a listening socket.
#include "qemwsdd/qemwsdd/WSDDClientThread.h"

#include "NetworkObserver.h"
#include "platform/qemlog/LogCapture.h"
#include "qemwsdd/qemwsdd/gsoap/QNameList.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace {

using QemWsdd::TypeList;

std::string Hello(const std::string& types, const std::string& endpoint = "<wsa5:EndpointReference><wsa5:Address>urn:uuid:1</wsa5:Address></wsa5:EndpointReference>",
                  const std::string& typesAttributes = "")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><SOAP-ENV:Envelope "
           "xmlns:SOAP-ENV=\"http://www.w3.org/2003/05/soap-envelope\" "
           "xmlns:wsa5=\"http://www.w3.org/2005/08/addressing\" "
           "xmlns:wsdd=\"http://docs.oasis-open.org/ws-dd/ns/discovery/2009/01\" xmlns:tns=\"urn:qem:test\">"
           "<SOAP-ENV:Header><wsa5:MessageID>urn:uuid:m</wsa5:MessageID>"
           "<wsa5:To>urn:docs-oasis-open-org:ws-dd:ns:discovery:2009:01</wsa5:To>"
           "<wsa5:Action>http://docs.oasis-open.org/ws-dd/ns/discovery/2009/01/Hello</wsa5:Action>"
           "</SOAP-ENV:Header><SOAP-ENV:Body><wsdd:Hello>" +
           endpoint + "<wsdd:Types" + typesAttributes + ">" + types +
           "</wsdd:Types><wsdd:XAddrs>http://10.0.0.1</wsdd:XAddrs>"
           "<wsdd:MetadataVersion>2</wsdd:MetadataVersion></wsdd:Hello></SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

// Prefixed types reach the observers with the namespace their prefix is
// declared for where the Types element stands (its own declarations
// included) as "{namespace}local"; unprefixed ones (the status entries) and
// ones whose prefix nothing declares arrive as they were on the wire.
TEST(Receive, TypesArriveWithTheirNamespaces)
{
    const std::string discovery = "http://docs.oasis-open.org/ws-dd/ns/discovery/2009/01";
    const struct {
        const char* name;
        std::string types;
        std::string attributes; // of the Types element
        TypeList expected;
    } cases[] = {
        {"status entries, a declared and an undeclared prefix",
         "status_name__active tns:Channel x:y service_name__a__b", "",
         {"status_name__active", "{urn:qem:test}Channel", "x:y", "service_name__a__b"}},
        {"a prefix the Types element declares", "_0:Thing", " xmlns:_0=\"urn:test:n\"", {"{urn:test:n}Thing"}},
        {"the element's declaration over the envelope's", "tns:Camera",
         " xmlns:tns=\"urn:test:camera\"", {"{urn:test:camera}Camera"}},
        {"a prefix of the discovery namespace", "wsdd:DiscoveryProxy", "", {"{" + discovery + "}DiscoveryProxy"}},
        {"an unprefixed type under a default namespace", "service_name__MOS Device", " xmlns=\"urn:default\"",
         {"service_name__MOS", "Device"}},
        {"the xml prefix", "xml:lang", "", {"{http://www.w3.org/XML/1998/namespace}lang"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QemWsdd::WSDDClientThread client("127.0.0.1", 0, 3702);
        auto observer = std::make_shared<wsddtest::RecordingObserver>();
        ASSERT_TRUE(client.AddObserver(observer));
        const std::string message = Hello(
            c.types, "<wsa5:EndpointReference><wsa5:Address>urn:uuid:1</wsa5:Address></wsa5:EndpointReference>",
            c.attributes);
        EXPECT_EQ(client.ServeMessage(message.data(), message.size()), 0);
        const auto hellos = observer->Of("hello");
        ASSERT_EQ(hellos.size(), 1u);
        EXPECT_EQ(hellos[0].types, c.expected);
    }
}

TEST(Receive, TypesArriveAsTheyWereOnTheWire)
{
    QemWsdd::WSDDClientThread client("127.0.0.1", 0, 3702);
    auto observer = std::make_shared<wsddtest::RecordingObserver>();
    ASSERT_TRUE(client.AddObserver(observer));

    // Unprefixed status entries and an undeclared prefix are not rewritten
    // into another QName form (the declared one gets its namespace).
    QemLog::Capture capture;
    const std::string message = Hello("status_name__active tns:Channel x:y service_name__a__b");
    EXPECT_EQ(client.ServeMessage(message.data(), message.size()), 0);
    const auto hellos = observer->Of("hello");
    ASSERT_EQ(hellos.size(), 1u);
    EXPECT_EQ(hellos[0].types, (TypeList{"status_name__active", "{urn:qem:test}Channel", "x:y", "service_name__a__b"}));
    EXPECT_TRUE(capture.HasPart("Hello from urn:uuid:1: the type 'x:y' has a prefix that the message declares no "
                                "namespace for; it is passed on as it came"));
    EXPECT_EQ(hellos[0].endpoint, "urn:uuid:1");
    EXPECT_EQ(hellos[0].metadataVersion, 2u);
    EXPECT_FALSE(hellos[0].scopes.has_value());

    // The plug-in rejects a Hello without endpoint before any observer sees it.
    const std::string incomplete = Hello("service_name__OSTREL", "");
    EXPECT_NE(client.ServeMessage(incomplete.data(), incomplete.size()), 0);
    EXPECT_EQ(observer->Of("hello").size(), 1u);
}

// What goes out for the types a caller gives: each namespace gets a prefix
// of its own (none a name of the list uses), declared on the Types element;
// unprefixed names and prefixes of the namespace table stay; a prefix of the
// caller's own, or a broken {namespace}local name, is refused with why.
TEST(Send, TypesGetPrefixesTheirElementDeclares)
{
    const struct {
        const char* types;
        std::string out;
        std::vector<std::pair<std::string, std::string>> declarations;
        std::string refusal; // a part of it; empty when the list may go out
    } cases[] = {
        {"{urn:a}Device service_name__MOS {urn:b}Printer {urn:a}Camera", "q0:Device service_name__MOS q1:Printer q0:Camera",
         {{"q0", "urn:a"}, {"q1", "urn:b"}}, ""},
        {"q0:Thing {urn:a}Device", "q0:Thing q1:Device", {{"q1", "urn:a"}}, "'q0:Thing' has a prefix"},
        {"{}Local wsdd:DiscoveryProxy", "Local wsdd:DiscoveryProxy", {}, ""},
        {"q:Device", "q:Device", {}, "'q:Device' has a prefix that no namespace is declared for; give it as {namespace}Device"},
        {"{urn:a", "{urn:a", {}, "'{urn:a' is no {namespace}local name"},
        {"{urn:a}", "{urn:a}", {}, "'{urn:a}' is no {namespace}local name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.types);
        std::vector<std::pair<std::string, std::string>> declarations;
        EXPECT_EQ(QemWsdd::PrefixQNameList(c.types, declarations), c.out);
        EXPECT_EQ(declarations, c.declarations);
        const std::string refusal =
            QemWsdd::CheckQNameList(c.types, [](const std::string& prefix) { return prefix == "wsdd"; });
        if (c.refusal.empty())
            EXPECT_EQ(refusal, "");
        else
            EXPECT_NE(refusal.find(c.refusal), std::string::npos) << refusal;
    }
}

// Every request carries a fresh version 4 UUID from the system's random
// source: all of its digits differ between messages, not only the first.
TEST(Receive, MessageIdsAreRandomVersion4Uuids)
{
    const std::regex form("urn:uuid:[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::set<std::string> ids, lastGroups, middleGroups;
    for (int i = 0; i < 64; ++i) {
        const std::string id = QemWsdd::WSDDBaseThread::NewMessageId();
        EXPECT_TRUE(std::regex_match(id, form)) << id;
        ids.insert(id);
        lastGroups.insert(id.substr(id.size() - 12));
        middleGroups.insert(id.substr(18, 4));
    }
    EXPECT_EQ(ids.size(), 64u);
    EXPECT_GT(lastGroups.size(), 60u);
    EXPECT_GT(middleGroups.size(), 50u);
}

}  // namespace
