// End to end with the scripted Agent: its job list lands in the system's job
// store, and its task "update" makes the task handler ask again about the
// open request, whose "result" reaches the waiting receiver as an event.
#include "testing/cms/SystemFixture.h"

#include "cms/browser/core/jobs/Jobs.h"
#include "cms/browser/core/jobs/TaskTypes.h"
#include "cms/browser/core/resolver/ContentResolver.h"
#include "cms/browser/core/tasks/TaskRecords.h"
#include "testing/cms/ScriptedAgent.h"
#include "testing/wsdd/PrivateNetwork.h"

#include <gtest/gtest.h>

namespace {

// Stands in for the object that waits for a task result. It catches the result event in event()
// and notes the request id, so the test can see which request was answered and how often.
struct Receiver : QObject {
    bool event(QEvent* e) override
    {
        // Other events go on to QObject, which needs them for its own work such as deferred
        // deletion. The type check is also what makes the static_cast below valid.
        if (e->type() != cms::TaskResultEvent::EventType)
            return QObject::event(e);
        // The id is copied out because Qt deletes a posted event once it has been delivered.
        ids << static_cast<cms::TaskResultEvent*>(e)->requestId;
        return true;
    }
    QStringList ids;
};

// Sends a query that has nothing but a type, by emitting the provider's signal from outside the
// class. The type is also what the scripted agent's answers are looked up by.
void Query(const QString& peer, const QString& type)
{
    QDomDocument query;
    QDomElement root = query.createElement(QStringLiteral("query"));
    root.setAttribute(QStringLiteral("type"), type);
    query.appendChild(root);
    emit cms::ContentProvider::Instance().SendQuery(peer, query);
}

}  // namespace

// First a job list is followed from the agent into the job store. Then an open request is planted
// in the task handler and followed until its result reaches the receiver.
TEST(JobsEndToEnd, ScriptedAgentJobListAndTaskMessages)
{
    QEM_REQUIRE_PRIVATE_NETWORK();
    CMSystem::GetPeerManager();
    cms::ContentResolverThread* thread = CMSystem::ResolverThread();
    ASSERT_NE(thread, nullptr);
    // The resolver thread has to be running before the agent starts, or its answers would find
    // nobody to read them.
    ASSERT_TRUE(thread->WaitUntilReady(10000));
    cms::SysInternal* sys = CMSystem::StartedSystem();
    ASSERT_NE(sys, nullptr);

    cmstest::ScriptedAgent::Options options;
    options.id = "jobs-agent";
    options.name = "Jobs Agent";
    options.answers["joblist"] =
        "<result type=\"joblist\"><job id=\"e2e-1\" status=\"running\" type=\"copy\" progress=\"30\"/>"
        "<job id=\"e2e-2\" status=\"finished\"/></result>";
    // This answer only announces a change. The handler has to react with a query of its own, which
    // the next entry answers with the key of the planted request.
    options.answers["taskupdate"] = "<task type=\"update\"/>";
    options.answers["task:query"] =
        "<task type=\"result\" key=\"e2e-key\"><task id=\"t1\" creatorpeerid=\"x\"><job type=\"scan\">"
        "<src content=\"/media/a.mxf\" peerid=\"${self}\"/></job></task></task>";
    cmstest::ScriptedAgent agent(options);
    std::string why;
    ASSERT_TRUE(agent.Start(&why)) << why;
    ASSERT_TRUE(cmstest::WaitForAccessiblePeer("jobs-agent"));

    Query("jobs-agent", "joblist");
    EXPECT_TRUE(agent.WaitFor("answered joblist"));
    cms::JobStore* store = sys->GetJobStore();
    // Waits on the store and not just on the agent: that the agent has answered does not mean the
    // answer has been read, and reading it needs the event loop.
    ASSERT_TRUE(cmstest::ProcessEventsUntil([store] { return store->Get("e2e-1", false) != nullptr; }));  // handled last
    const cms::JobSnapshot::Ptr job = store->Get("e2e-1", true);
    ASSERT_TRUE(job);
    EXPECT_EQ(job->progress, 30);
    // The answer's XML has no peer name, so this one comes from the agent's own name.
    EXPECT_EQ(job->peerName, "Jobs Agent");

    Receiver receiver;
    cms::TaskHandler* handler = sys->GetTaskHandler();
    {
        // The block ends the lock before the event loop runs; holding it longer would block the
        // handler when it needs its tables.
        QMutexLocker guard(&handler->Mutex());
        auto request = std::make_shared<cms::TaskRequest>();
        request->number = 77;
        request->key = "e2e-key";
        request->peerId = "jobs-agent";
        auto state = std::make_shared<cms::TaskRequestState>();
        state->receiver = &receiver;
        // The tables have to agree. The id "e2e" finds the request, its state and its result list,
        // the key "e2e-key" leads back to that id, and the number 77 leads to the same state
        // object.
        handler->requests.insert("e2e", request);
        handler->requestByKey.insert("e2e-key", "e2e");
        handler->statesByNumber.insert(77, state);
        handler->statesById.insert("e2e", state);
        handler->results.insert("e2e", std::make_shared<cms::TaskResultList>());
    }
    Query("jobs-agent", "taskupdate");
    // The event loop carries the query out and the result's event in.
    ASSERT_TRUE(cmstest::ProcessEventsUntil([&receiver] { return !receiver.ids.isEmpty(); }, 20000));
    EXPECT_TRUE(agent.WaitFor("answered task:query"));
    // One event, carrying the id and not the key that the agent sent: the key was translated
    // through requestByKey.
    EXPECT_EQ(receiver.ids, QStringList({"e2e"}));
    QMutexLocker guard(&handler->Mutex());
    // The shared pointer from value() is a temporary, but the table keeps the list alive, and the
    // lock held to the end of the test keeps the table unchanged.
    const cms::TaskResultList& results = *handler->results.value("e2e");
    ASSERT_EQ(results.size(), 1);
    EXPECT_EQ(results.first().peerId, "jobs-agent");
    ASSERT_EQ(results.first().tasks.size(), 1);
    ASSERT_TRUE(results.first().tasks.first()->job);
    EXPECT_EQ(results.first().tasks.first()->job->GetSource(), "/media/a.mxf");
    // Done while the lock is still held and before the receiver, a local object, goes away; the
    // state itself stays in the handler's table.
    handler->statesById.value("e2e")->closed = true;
}
