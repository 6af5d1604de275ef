// The client repository fed directly with announcements, as the discovery
// client's worker would feed it, on the test's own thread (so every signal
// is delivered directly). The road over a real network is in
// DiscoveryNetworkTest.cpp.
#include "qemwsdd/libclientmodel/ClientWebServiceRepository.h"

#include "platform/qemlog/LogCapture.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <string>
#include <vector>

namespace {

using QemWsdd::ClientWebServiceRepository;
using QemWsdd::TypeList;
using QemWsdd::WebServiceInfo;
using QemWsdd::WebServiceInfoPtr;

// Takes the first argument of emission i. The pointer is the one that was emitted, so tests can
// compare identity as well as content. The index must exist, hence the ASSERT_EQ on the spy's size
// before most uses.
WebServiceInfoPtr Record(const QSignalSpy& spy, int i)
{
    return spy.at(i).at(0).value<WebServiceInfoPtr>();
}

// Stands in for the answer to a probe. It owns the texts and hands out pointers to them.
struct Matches : QemWsdd::IWSDDProbeMatches {
    struct Match {
        std::string endpoint, types, addresses;
    };
    std::vector<Match> matches;
    unsigned GetMatchCount() const override { return static_cast<unsigned>(matches.size()); }
    bool GetMatch(unsigned index, QemWsdd::ProbeMatchInfo& info) const override
    {
        if (index >= matches.size())
            return false;
        info = QemWsdd::ProbeMatchInfo();
        // These pointers lead into the strings of the vector and hold only while matches is left
        // unchanged.
        info.mpEndpointAddress = matches[index].endpoint.c_str();
        info.mpTypes = matches[index].types.c_str();
        info.mpTransportAddresses = matches[index].addresses.c_str();
        return true;
    }
};

class Repository : public ::testing::Test {
protected:
    // Declared before the spies, because members are built in this order and each spy connects to
    // the repository as it is built.
    ClientWebServiceRepository mRepository{nullptr};
    QSignalSpy mAdded{&mRepository, &ClientWebServiceRepository::ServiceAdded};
    QSignalSpy mChanged{&mRepository, &ClientWebServiceRepository::ServiceChanged};
    QSignalSpy mRemoved{&mRepository, &ClientWebServiceRepository::ServiceRemoved};
    QSignalSpy mErrors{&mRepository, &ClientWebServiceRepository::WSDDError};

    void Hello(const char* endpoint, const TypeList& types, const char* addresses)
    {
        mRepository.OnHello(endpoint, types, nullptr, 1, addresses);
    }
};

TEST_F(Repository, WantedServiceNames)
{
    // Compares the order too; the index 7 used for OSTREL below depends on it.
    EXPECT_EQ(mRepository.GetWantedTypes(),
              (std::vector<std::string>{"service_name__MOS", "service_name__QUILDO", "service_name__MAINTENANCE",
                                        "service_name__FIMS_capture", "service_name__FIMS_transfer",
                                        "service_name__FIMS_transform", "service_name__MORAVENT",
                                        "service_name__OSTREL"}));
    // Each type gets an endpoint of its own, so the eight announcements make eight separate
    // records.
    for (const std::string& wanted : mRepository.GetWantedTypes())
        Hello(("urn:" + wanted).c_str(), {wanted}, "http://a:1/S");
    ASSERT_EQ(mAdded.size(), 8);
    EXPECT_EQ(Record(mAdded, 7)->GetServiceType(), WebServiceInfo::OSTREL);

    // Covers types that are known but not wanted, an empty name, no name entry, a name in the
    // wrong case and no Types at all.
    const TypeList unwanted[] = {{"service_name__CHANNEL"}, {"service_name__MACHINE"}, {"service_name__"},
                                 {"status_name__free"},     {"service_name__mos"},     {}};
    for (const TypeList& types : unwanted)
        Hello("urn:other", types, "http://a:1/S");
    EXPECT_EQ(mAdded.size(), 8);
    EXPECT_EQ(mRepository.GetServiceCount(), 8u);
}

TEST_F(Repository, RepeatedAndChangedHellos)
{
    Hello("urn:a", {"service_name__MOS"}, "http://a:1/S");
    // Endpoint, Types and addresses all agree, so the repeat is identical to the stored record and
    // raises no signal.
    Hello("urn:a", {"service_name__MOS"}, "http://a:1/S");
    EXPECT_EQ(mAdded.size(), 1);
    EXPECT_EQ(mChanged.size(), 0);

    // First the Types differ, then the address. Endpoint and service type stay the same, so each
    // Hello is a change of urn:a and not a new service.
    Hello("urn:a", {"service_name__MOS", "status_name__active"}, "http://a:1/S");
    Hello("urn:a", {"service_name__MOS", "status_name__active"}, "http://b:1/S");
    ASSERT_EQ(mChanged.size(), 2);
    // The prefix is gone because the record has no description name and took its names from the
    // address.
    EXPECT_EQ(Record(mChanged, 1)->GetFirstXAddress().toStdString(), "b:1/S");

    // Lost its address: stored, not reported (and no client to resolve it).
    QemLog::Capture log;
    Hello("urn:a", {"service_name__MOS", "status_name__active"}, nullptr);
    EXPECT_EQ(mChanged.size(), 2);
    EXPECT_EQ(mRepository.GetServiceCount(), 1u);
    EXPECT_TRUE(std::static_pointer_cast<WebServiceInfo>(mRepository.GetAllServices().front())->GetXAddresses().isEmpty());

    // A new service without address is kept, unreported, and the missing
    // resolve is logged.
    Hello("urn:b", {"service_name__OSTREL"}, "");
    // Still the one signal from urn:a, while the count of stored services below rises to two.
    EXPECT_EQ(mAdded.size(), 1);
    EXPECT_EQ(mRepository.GetServiceCount(), 2u);
    EXPECT_TRUE(log.HasPart("urn:b announced no transport address"));
}

TEST_F(Repository, ByeReportsTheRecordItCarries)
{
    Hello("urn:a", {"service_name__MOS", "status_name__active"}, "http://a:1/S");
    // Without types the Bye names an UNKNOWN service: nothing stored matches.
    mRepository.OnBye("urn:a", {}, nullptr, 1, nullptr);
    EXPECT_EQ(mRemoved.size(), 0);
    mRepository.OnBye("urn:a", {"service_name__MOS"}, nullptr, 1, nullptr);
    ASSERT_EQ(mRemoved.size(), 1);
    const WebServiceInfoPtr gone = Record(mRemoved, 0);
    // The signal carries the record built from the Bye, not the stored one. It equals the stored
    // record by endpoint and service type but has no addresses, as the Bye named none.
    EXPECT_NE(gone, Record(mAdded, 0));
    EXPECT_TRUE(gone->IsEqual(*Record(mAdded, 0)));
    EXPECT_TRUE(gone->GetXAddresses().isEmpty());
    EXPECT_EQ(mRepository.GetServiceCount(), 0u);
    // A second Bye finds nothing.
    mRepository.OnBye("urn:a", {"service_name__MOS"}, nullptr, 1, nullptr);
    EXPECT_EQ(mRemoved.size(), 1);
}

TEST_F(Repository, MatchesAreHeldToTheWantedRule)
{
    Matches matches;
    matches.matches = {{"urn:1", "service_name__OSTREL status_name__free", "http://a:1/S"},
                       {"urn:2", "service_name__CHANNEL", "http://a:1/S"},
                       {"urn:3", "service_name__QUILDO", "http://b:1/S http://c:1/S"}};
    // Types and addresses arrive as blank-separated texts here. Of the three matches CHANNEL is
    // dropped, so urn:3 is the second record added, and its two addresses must both survive the
    // split.
    mRepository.OnProbeMatch(matches, "urn:message");
    ASSERT_EQ(mAdded.size(), 2);
    EXPECT_EQ(Record(mAdded, 1)->GetXAddresses().size(), 2);

    // A ResolveMatch of an unwanted service is dropped like its Hello would be.
    mRepository.OnResolveMatch("urn:4", {"service_name__MACHINE"}, nullptr, 1, "http://d:1/S");
    EXPECT_EQ(mAdded.size(), 2);
    mRepository.OnResolveMatch("urn:5", {"service_name__MOS"}, nullptr, 1, "http://d:1/S");
    EXPECT_EQ(mAdded.size(), 3);
    EXPECT_EQ(mRepository.GetServiceCount(), 3u);
}

// Checks that every stored service is reported as removed, in the order of arrival, before the
// error is raised.
TEST_F(Repository, RefreshWithoutClientClearsAndReportsTheNetworkDown)
{
    Hello("urn:1", {"service_name__MOS"}, "http://a:1/S");
    Hello("urn:2", {"service_name__OSTREL"}, "http://b:1/S");
    Hello("urn:3", {"service_name__QUILDO"}, "http://c:1/S");
    std::vector<std::string> order;
    // Both signals write into one list, because separate spies could not show which came first.
    QObject::connect(&mRepository, &ClientWebServiceRepository::ServiceRemoved,
                     [&](const WebServiceInfoPtr& s) { order.push_back("removed " + s->GetEndpoint()); });
    QObject::connect(&mRepository, &ClientWebServiceRepository::WSDDError,
                     [&](const QString& text) { order.push_back("error " + text.toStdString()); });
    QemLog::Capture log;
    mRepository.RefreshServices();
    EXPECT_EQ(order, (std::vector<std::string>{"removed urn:1", "removed urn:2", "removed urn:3",
                                               "error Network down. contact your administration."}));
    EXPECT_EQ(mRepository.GetServiceCount(), 0u);
    EXPECT_FALSE(log.Entries().empty());
    // The stored records themselves are reported.
    EXPECT_EQ(Record(mRemoved, 0), Record(mAdded, 0));

    // Auto-probing refreshes too.
    mRepository.OnAutoProbe();
    // One error from RefreshServices above and one from this probe.
    EXPECT_EQ(mErrors.size(), 2);
}

// The fixture's repository is built before the test body runs, so it is the first one here.
TEST_F(Repository, FirstRepositoryIsTheGlobalInstance)
{
    EXPECT_EQ(ClientWebServiceRepository::GetInstance(), &mRepository);
    EXPECT_TRUE(QMetaType::type("WebServiceInfoPtr") != QMetaType::UnknownType);
    {
        // Ends with its block; neither its creation nor its destruction may displace the instance.
        // The third one repeats this with new and delete.
        ClientWebServiceRepository second(nullptr);
        EXPECT_EQ(ClientWebServiceRepository::GetInstance(), &mRepository);
    }
    EXPECT_EQ(ClientWebServiceRepository::GetInstance(), &mRepository);
    auto* third = new ClientWebServiceRepository(nullptr);
    EXPECT_EQ(ClientWebServiceRepository::GetInstance(), &mRepository);
    delete third;
    EXPECT_STREQ(mRepository.metaObject()->className(), "QemWsdd::ClientWebServiceRepository");
    // The cast gives the address of the base part, which is what a lookup by the interface name
    // has to return.
    EXPECT_EQ(mRepository.qt_metacast("WebServiceRepository"),
              static_cast<QemWsdd::WebServiceRepository*>(&mRepository));
}

// Uses no fixture, since the fixture's repository would already be the instance.
TEST(RepositoryInstance, EmptiedWhenTheInstanceGoes)
{
    {
        ClientWebServiceRepository first(nullptr);
        EXPECT_EQ(ClientWebServiceRepository::GetInstance(), &first);
    }
    EXPECT_EQ(ClientWebServiceRepository::GetInstance(), nullptr);
    // Once the place is empty, the next repository built takes it.
    ClientWebServiceRepository next(nullptr);
    EXPECT_EQ(ClientWebServiceRepository::GetInstance(), &next);
}

}  // namespace
