// What a received message turns into, served from memory through the same
// path as a datagram on a listening socket.
#include "qemwsdd/qemwsdd/WSDDClientThread.h"

#include "NetworkObserver.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace {

using QemWsdd::TypeList;

std::string Hello(const std::string& types, const std::string& endpoint = "<wsa5:EndpointReference><wsa5:Address>urn:uuid:1</wsa5:Address></wsa5:EndpointReference>")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><SOAP-ENV:Envelope "
           "xmlns:SOAP-ENV=\"http://www.w3.org/2003/05/soap-envelope\" "
           "xmlns:wsa5=\"http://www.w3.org/2005/08/addressing\" "
           "xmlns:wsdd=\"http://docs.oasis-open.org/ws-dd/ns/discovery/2009/01\" xmlns:tns=\"urn:qem:test\">"
           "<SOAP-ENV:Header><wsa5:MessageID>urn:uuid:m</wsa5:MessageID>"
           "<wsa5:To>urn:docs-oasis-open-org:ws-dd:ns:discovery:2009:01</wsa5:To>"
           "<wsa5:Action>http://docs.oasis-open.org/ws-dd/ns/discovery/2009/01/Hello</wsa5:Action>"
           "</SOAP-ENV:Header><SOAP-ENV:Body><wsdd:Hello>" +
           endpoint + "<wsdd:Types>" + types +
           "</wsdd:Types><wsdd:XAddrs>http://10.0.0.1</wsdd:XAddrs>"
           "<wsdd:MetadataVersion>2</wsdd:MetadataVersion></wsdd:Hello></SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

TEST(Receive, TypesArriveAsTheyWereOnTheWire)
{
    QemWsdd::WSDDClientThread client("127.0.0.1", 0, 3702);
    auto observer = std::make_shared<wsddtest::RecordingObserver>();
    ASSERT_TRUE(client.AddObserver(observer));

    // Unprefixed status entries, a declared and an undeclared prefix: none
    // of them is rewritten into another QName form.
    const std::string message = Hello("status_name__active tns:Channel x:y service_name__a__b");
    EXPECT_EQ(client.ServeMessage(message.data(), message.size()), 0);
    const auto hellos = observer->Of("hello");
    ASSERT_EQ(hellos.size(), 1u);
    EXPECT_EQ(hellos[0].types, (TypeList{"status_name__active", "tns:Channel", "x:y", "service_name__a__b"}));
    EXPECT_EQ(hellos[0].endpoint, "urn:uuid:1");
    EXPECT_EQ(hellos[0].metadataVersion, 2u);
    EXPECT_FALSE(hellos[0].scopes.has_value());

    // The plug-in rejects a Hello without endpoint before any observer sees it.
    const std::string incomplete = Hello("service_name__OSTREL", "");
    EXPECT_NE(client.ServeMessage(incomplete.data(), incomplete.size()), 0);
    EXPECT_EQ(observer->Of("hello").size(), 1u);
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
