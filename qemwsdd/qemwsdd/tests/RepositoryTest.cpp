/*
 * Feeds hand-made notifications straight into a repository, with no network or client thread, and
 * checks what it stores and reports. A Hello or a probe match has to pass IsWantedService before
 * CreateSpecification turns it into a Spec; a resolve match or a Bye gets there without that
 * check. The comparisons of Spec then separate a new service from a changed or a repeated one, and
 * Record keeps each resulting report for the test to inspect. A global count of live specs shows
 * at the end whether the records were deleted.
 */
#include "qemwsdd/qemwsdd/WebServiceRepository.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using QemWsdd::IWebServiceSpecification;
using QemWsdd::ProbeMatchInfo;
using QemWsdd::TypeList;
using QemWsdd::WebServiceSpecificationPtr;

// Raised by the constructor of Spec and lowered by its destructor. It spans all tests of the
// process, so a record leaked by an earlier test would also show in the final check for zero.
int gLiveSpecs = 0;

// IsEqual asks whether two records mean the same service, by endpoint alone; IsIdentical asks
// whether anything kept about it differs. Scopes and metadata version are not kept, so a Hello
// that differs only in those counts as a repeat.
struct Spec : IWebServiceSpecification {
    Spec(std::string endpoint, std::string addresses, TypeList types)
        : mEndpoint(std::move(endpoint)), mAddresses(std::move(addresses)), mTypes(std::move(types))
    {
        ++gLiveSpecs;
    }
    ~Spec() override { --gLiveSpecs; }
    bool IsEqual(const IWebServiceSpecification& other) const override
    {
        // The unchecked cast holds because CreateSpecification makes nothing but Spec objects.
        return mEndpoint == static_cast<const Spec&>(other).mEndpoint;
    }
    bool IsIdentical(const IWebServiceSpecification& other) const override
    {
        const auto& o = static_cast<const Spec&>(other);
        return mAddresses == o.mAddresses && mTypes == o.mTypes;
    }
    std::string mEndpoint, mAddresses;
    TypeList mTypes;
};

// Holding the pointer keeps a reported record alive after the repository has dropped it, so tests
// can still look into a removed service.
struct Event {
    std::string kind;
    WebServiceSpecificationPtr service;
};

// Keeps services whose "service_name" entry is "OSTREL".
class Repository : public QemWsdd::WebServiceRepository {
public:
    void OnClientStarted() override {}
    void OnClientStopping() override {}
    void OnAutoProbe() override {}

    IWebServiceSpecification* CreateSpecification(const char* endpoint, const TypeList& types, const char*,
                                                  std::uint32_t, const char* addresses) override
    {
        // Counted before the refusal below, so this is the number of requests, not of specs made.
        ++mCreated;
        if (endpoint && std::string(endpoint) == "refused")
            return nullptr;
        // The raw pointer passes to the repository, which has to see to its deletion; gLiveSpecs
        // checks that.
        return new Spec(endpoint ? endpoint : "", addresses ? addresses : "", types);
    }
    void OnServiceAdded(const WebServiceSpecificationPtr& s) override { Record("added", s); }
    void OnServiceChanged(const WebServiceSpecificationPtr& s) override { Record("changed", s); }
    void OnServiceRemoved(const WebServiceSpecificationPtr& s) override { Record("removed", s); }
    bool IsWantedService(const TypeList& types, const char*) override
    {
        // For kWanted the name is "OSTREL" and the service passes; for kOther it is "MACHINE" and
        // the service is dropped.
        return QemWsdd::QemTypesMaster::GetServiceName(types) == "OSTREL";
    }

    // The two values read inside are overwritten by each report, so a test sees the state during
    // the latest one.
    void Record(const char* kind, const WebServiceSpecificationPtr& s)
    {
        mEvents.push_back({kind, s});
        // The repository lock is recursive: reading from inside a report works.
        mCountInside = GetServiceCount();
        mFoundInside = FindEqual(s) != nullptr;
    }

    // Lists endpoints in stored order, each followed by a blank, hence the trailing blank in the
    // expected texts.
    std::string Endpoints() const
    {
        std::string text;
        for (const auto& s : GetAllServices())
            text += static_cast<const Spec&>(*s).mEndpoint + " ";
        return text;
    }

    using QemWsdd::WebServiceRepository::Clear;

    int mCreated = 0;
    std::vector<Event> mEvents;
    unsigned mCountInside = 0;
    bool mFoundInside = false;
};

const TypeList kWanted{"status_name__active", "service_name__OSTREL"};
const TypeList kOther{"service_name__MACHINE"};

// Keeps the pointers given to Add, not copies of the text, so the strings must outlive the object;
// the tests pass literals.
class Matches : public QemWsdd::IWSDDProbeMatches {
public:
    unsigned GetMatchCount() const override { return static_cast<unsigned>(mMatches.size()); }
    bool GetMatch(unsigned index, ProbeMatchInfo& match) const override
    {
        if (index >= mMatches.size())
            return false;
        match = mMatches[index];
        return true;
    }
    void Add(const char* endpoint, const char* types, const char* addresses)
    {
        ProbeMatchInfo match;
        match.mpEndpointAddress = endpoint;
        match.mpTypes = types;
        match.mpTransportAddresses = addresses;
        mMatches.push_back(match);
    }
    std::vector<ProbeMatchInfo> mMatches;
};

TEST(Repository, AddedChangedAndIdenticalAnnouncements)
{
    Repository repo;
    repo.OnHello("urn:a", kOther, nullptr, 1, "http://10.0.0.1");
    EXPECT_EQ(repo.mCreated, 0);  // not wanted: nothing is made
    EXPECT_TRUE(repo.mEvents.empty());

    repo.OnHello("urn:a", kWanted, nullptr, 1, "http://10.0.0.1");
    repo.OnHello("urn:b", kWanted, nullptr, 1, "http://10.0.0.2");
    repo.OnHello("urn:a", kWanted, nullptr, 1, "http://10.0.0.1");  // repeated: identical
    ASSERT_EQ(repo.mEvents.size(), 2u);
    EXPECT_EQ(repo.mEvents[0].kind, "added");
    EXPECT_EQ(repo.mEvents[1].kind, "added");
    // Taken during the report for urn:b: a count of 2 means the record is already stored when
    // OnServiceAdded runs.
    EXPECT_EQ(repo.mCountInside, 2u);
    EXPECT_TRUE(repo.mFoundInside);

    repo.OnHello("urn:a", kWanted, nullptr, 2, "http://10.0.0.9");  // new address: changed, moves last
    ASSERT_EQ(repo.mEvents.size(), 3u);
    EXPECT_EQ(repo.mEvents[2].kind, "changed");
    EXPECT_EQ(static_cast<const Spec&>(*repo.mEvents[2].service).mAddresses, "http://10.0.0.9");
    EXPECT_EQ(repo.Endpoints(), "urn:b urn:a ");
    // The same pointer, not just an equal record: the new specification has replaced the old one
    // in the store.
    EXPECT_EQ(repo.GetAllServices().back(), repo.mEvents[2].service);
    EXPECT_EQ(repo.GetServiceCount(), 2u);
}

TEST(Repository, ProbeMatchesHandleEachMatchAndResolveIsAlwaysTaken)
{
    Repository repo;
    Matches matches;
    matches.Add("urn:a", "service_name__OSTREL", "http://10.0.0.1");
    matches.Add("urn:x", "service_name__MACHINE", "http://10.0.0.3");
    matches.Add("urn:b", "status_name__free service_name__OSTREL", "http://10.0.0.2");
    repo.OnProbeMatch(matches, "urn:uuid:m");
    // Two for three matches: urn:x is filtered out before a specification is requested.
    EXPECT_EQ(repo.mCreated, 2);
    EXPECT_EQ(repo.Endpoints(), "urn:a urn:b ");
    // The match carries its types as one blank-separated text, which must arrive as two list
    // entries.
    EXPECT_EQ(static_cast<const Spec&>(*repo.mEvents[1].service).mTypes,
              (TypeList{"status_name__free", "service_name__OSTREL"}));

    // These types would be dropped from a Hello, yet the resolved service is stored.
    repo.OnResolveMatch("urn:x", kOther, nullptr, 1, "http://10.0.0.3");
    EXPECT_EQ(repo.Endpoints(), "urn:a urn:b urn:x ");

    // The wanted types get it past the filter, so the null from CreateSpecification is what this
    // exercises.
    repo.OnHello("refused", kWanted, nullptr, 1, "");  // a null specification is ignored
    EXPECT_EQ(repo.GetServiceCount(), 3u);
}

TEST(Repository, ByeReportsTheRecordBuiltFromTheBye)
{
    Repository repo;
    repo.OnHello("urn:a", kWanted, nullptr, 1, "http://10.0.0.1");
    // Holding the stored record keeps its address from being reused, which makes the pointer
    // comparison below meaningful.
    const WebServiceSpecificationPtr stored = repo.GetAllServices().front();

    repo.OnBye("urn:never", {}, nullptr, 0, nullptr);  // never seen: made, nothing removed
    EXPECT_EQ(repo.mCreated, 2);
    EXPECT_EQ(repo.mEvents.size(), 1u);

    repo.OnBye("urn:a", {}, nullptr, 0, nullptr);  // types are not checked for a Bye
    ASSERT_EQ(repo.mEvents.size(), 2u);
    EXPECT_EQ(repo.mEvents[1].kind, "removed");
    // The report carries the record made from the Bye, equal by endpoint only; its addresses and
    // types are empty here.
    EXPECT_NE(repo.mEvents[1].service, stored);
    EXPECT_TRUE(repo.mEvents[1].service->IsEqual(*stored));
    EXPECT_EQ(repo.GetServiceCount(), 0u);
    EXPECT_EQ(repo.FindEqual(nullptr), nullptr);
}

TEST(Repository, ClearReportsStoredServicesInOrderAndReleasesThem)
{
    {
        // The inner block destroys the repository, its events and the copied list before the live
        // count is read.
        Repository repo;
        repo.OnHello("urn:a", kWanted, nullptr, 1, "");
        repo.OnHello("urn:b", kWanted, nullptr, 1, "");
        const auto stored = repo.GetAllServices();
        // Drops the two "added" events, so the indexes below count only what Clear reports.
        repo.mEvents.clear();
        repo.Clear();
        ASSERT_EQ(repo.mEvents.size(), 2u);
        EXPECT_EQ(repo.mEvents[0].service, stored.front());
        EXPECT_EQ(repo.mEvents[1].service, stored.back());
        // The store is already empty when the last removal is reported.
        EXPECT_EQ(repo.mCountInside, 0u);
        EXPECT_EQ(repo.GetServiceCount(), 0u);
        repo.mEvents.clear();
        // Left in the store on purpose: the final count then also covers a record still held when
        // its repository is destroyed.
        repo.OnHello("urn:c", kWanted, nullptr, 1, "");
    }
    // The last references went with the repository: every record was deleted.
    EXPECT_EQ(gLiveSpecs, 0);
}

}  // namespace
