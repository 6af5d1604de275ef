// Types as QNames against a target built on gSOAP's own WS-Discovery
// plug-in, which declares a prefix for every namespace it sends and matches
// a Probe's types by namespace and local name: a namespaced type is found,
// an unprefixed one as before, and a Hello's prefixed type reaches the
// observers with its namespace.
#include "qemwsdd/qemwsdd/WSDDClient.h"

#include "NetworkObserver.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/common/TestSupport.h"
#include "testing/wsdd/PrivateNetwork.h"
#include "testing/wsdd/StandardWsddTarget.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using QemWsdd::TypeList;
using QemWsdd::WSDDClient;
using wsddtest::RecordingObserver;

const qemtest::StandardService kCamera{"urn:uuid:7d3a0c44-0b4f-4e7e-9b1e-00000000c001",
                                       "\"urn:test:device\":Device \"urn:test:media\":Camera", "http://127.0.0.1:80/dev",
                                       2};
const qemtest::StandardService kServer{"urn:uuid:7d3a0c44-0b4f-4e7e-9b1e-00000000c002",
                                       "status_name__active service_name__OSTREL", "http://127.0.0.1:4710", 1};
// Probed behind each probe of a test: its answer says the one before was
// answered, if at all.
const qemtest::StandardService kMarker{"urn:uuid:7d3a0c44-0b4f-4e7e-9b1e-00000000c003", "\"urn:test:marker\":Marker",
                                       "http://127.0.0.1:9/", 1};

class QNames : public ::testing::Test {
protected:
    void SetUp() override
    {
        QEM_REQUIRE_PRIVATE_NETWORK();
        std::string error;
        ASSERT_TRUE(mTarget.Start(&error)) << error;
        mTarget.AddService(kCamera);
        mTarget.AddService(kServer);
        mTarget.AddService(kMarker);
        mClient = std::make_unique<WSDDClient>("127.0.0.1", 0, 3702);
        ASSERT_TRUE(mClient->AddObserver(mObserver));
        ASSERT_TRUE(mClient->Start());
        ASSERT_TRUE(mClient->WaitForThreadRunning(2000));
    }

    // The matches of the probe's answer (none when the target sent none):
    // a probe of the marker follows it, and the answers come in the order
    // of the probes.
    std::vector<wsddtest::Match> Probe(const char* types)
    {
        const std::size_t answersBefore = mObserver->Read(&RecordingObserver::mProbeMatches).size();
        mClient->SendProbe(types, nullptr, nullptr);
        mClient->SendProbe("{urn:test:marker}Marker", nullptr, nullptr);
        const auto marker = [&](const wsddtest::ProbeMatchesCall& call) {
            return call.matches.size() == 1 && call.matches[0].endpoint == kMarker.endpoint;
        };
        std::vector<wsddtest::ProbeMatchesCall> calls;
        EXPECT_TRUE(qemtest::WaitUntil([&] {
            calls = mObserver->Read(&RecordingObserver::mProbeMatches);
            return calls.size() > answersBefore && marker(calls.back());
        }));
        calls.erase(calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(answersBefore));
        if (!calls.empty())
            calls.pop_back(); // the marker's
        EXPECT_LE(calls.size(), 1u);
        return calls.empty() ? std::vector<wsddtest::Match>() : calls.front().matches;
    }

    qemtest::StandardWsddTarget mTarget;
    std::shared_ptr<RecordingObserver> mObserver = std::make_shared<RecordingObserver>();
    std::unique_ptr<WSDDClient> mClient;
};

// Each probe of the table is answered with the services named, in order; the
// target read the probed names in the namespaces given.
TEST_F(QNames, ProbesMatchByNamespaceAndLocalName)
{
    const struct {
        const char* name;
        const char* types;
        std::vector<std::string> found; // endpoints
    } cases[] = {
        {"a namespaced type", "{urn:test:media}Camera", {kCamera.endpoint}},
        {"two of one service, two namespaces", "{urn:test:media}Camera {urn:test:device}Device", {kCamera.endpoint}},
        {"the local name in another namespace", "{urn:test:device}Camera", {}},
        {"the local name without its namespace", "Camera", {}},
        {"an unprefixed type, as the viewer probes", "service_name__OSTREL", {kServer.endpoint}},
        {"no types: every service", nullptr, {kCamera.endpoint, kServer.endpoint, kMarker.endpoint}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto matches = Probe(c.types);
        std::vector<std::string> found;
        for (const auto& match : matches)
            found.push_back(match.endpoint);
        EXPECT_EQ(found, c.found);
    }
    // The camera's types reach the observer with their namespaces, though
    // the target sent them with prefixes of its own.
    const auto matches = Probe("{urn:test:media}Camera");
    ASSERT_EQ(matches.size(), 1u);
    EXPECT_EQ(matches[0].types, "{urn:test:device}Device {urn:test:media}Camera");
    // The target read the names in their namespaces (gSOAP writes one it
    // has no prefix of its own for as "namespace":local).
    const auto probed = mTarget.ProbedTypes();
    ASSERT_GE(probed.size(), 4u);
    EXPECT_EQ(probed[0], "\"urn:test:media\":Camera");
    EXPECT_EQ(probed[1], "\"urn:test:marker\":Marker");
    EXPECT_EQ(probed[2], "\"urn:test:media\":Camera \"urn:test:device\":Device");
}

TEST_F(QNames, AProbeWithAPrefixOfTheCallersOwnIsRefused)
{
    QemLog::Capture capture;
    mClient->SendProbe("q:Device", nullptr, nullptr);
    mClient->SendProbe("service_name__OSTREL", nullptr, nullptr);
    ASSERT_TRUE(mTarget.WaitForProbes(1));
    EXPECT_TRUE(capture.HasPart("SendProbe refused: the type 'q:Device' has a prefix that no namespace is declared "
                                "for; give it as {namespace}Device"));
    // Only the second went out (gSOAP reads an unprefixed name as "":name).
    EXPECT_EQ(mTarget.ProbedTypes(), std::vector<std::string>{"\"\":service_name__OSTREL"});
}

TEST_F(QNames, AHelloWithAPrefixedTypeReachesTheObserverWithItsNamespace)
{
    ASSERT_TRUE(mTarget.SendHello(kCamera));
    ASSERT_TRUE(mTarget.SendHello(kServer));
    ASSERT_TRUE(qemtest::WaitUntil([&] { return mObserver->Of("hello").size() >= 2; }, 5s));
    const auto hellos = mObserver->Of("hello");
    EXPECT_EQ(hellos[0].endpoint, kCamera.endpoint);
    EXPECT_EQ(hellos[0].types, (TypeList{"{urn:test:device}Device", "{urn:test:media}Camera"}));
    EXPECT_EQ(hellos[1].types, (TypeList{"status_name__active", "service_name__OSTREL"}));
}

}  // namespace
