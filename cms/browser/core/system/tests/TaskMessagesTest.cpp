// Task messages of peers: "update" asks the peer again about the open
// requests, "result" becomes task records posted to the waiting receivers;
// whether a task is the local peer's own.
#include "testing/cms/SystemFixture.h"

#include "cms/browser/core/jobs/Jobs.h"
#include "cms/browser/core/jobs/TaskTypes.h"
#include "cms/browser/core/tasks/TaskRecords.h"

#include "platform/qemlog/LogCapture.h"

#include <QPointer>

#include <gtest/gtest.h>

namespace {

using cms::TaskBrowserEdition;
using cms::TaskHandler;
using cms::TaskRequest;
using cms::TaskRequestState;
using cms::TaskResultEvent;

// Plays the part of an object waiting for results: it notes the request id of every result event
// in the order of delivery. It only overrides a virtual method, so it needs no meta-object of its
// own.
struct Receiver : QObject {
    bool event(QEvent* e) override
    {
        // Everything else goes to the base class, which handles timers, queued calls and deferred
        // deletion. The check is also what makes the cast below valid.
        if (e->type() != TaskResultEvent::EventType)
            return QObject::event(e);
        ids << static_cast<TaskResultEvent*>(e)->requestId;
        return true;
    }
    QStringList ids;
};

// A text that does not parse fails the test and is shown, but the document is still returned and
// the test runs on.
QDomDocument Parse(const QString& xml)
{
    QDomDocument document;
    EXPECT_TRUE(document.setContent(xml)) << xml.toStdString();
    return document;
}

// Each test gets its own handler, connected to nothing, so messages reach it through Send alone.
// Requests are placed straight into its tables, but the answers and the local peer come from the
// shared system, which therefore has to be built first.
class TaskMessages : public ::testing::Test {
protected:
    TaskMessages()
    {
        CMSystem::GetPeerManager();
        local = cmstest::AddSystemPeer(cmstest::PeerOf("local", "3.3.0.0", "Agent", true));
        // The system may already have a local peer. The ownership checks compare with the one it
        // reports, so that one is used instead of the peer just added.
        if (cmstest::SystemPeers().GetLocalPeer() != local)
            local = cmstest::SystemPeers().GetLocalPeer();
        // The node is locked while its description is read; the lock ends with the constructor.
        cms::DataNodeLocker lock(local.GetNode());
        localId = local->Info().id;
    }

    // A request of number n with key and peer, its state and its id "r<n>".
    std::shared_ptr<TaskRequestState> AddRequest(int n, const QString& key, const QString& peerId, bool closed = false)
    {
        QMutexLocker guard(&handler.Mutex());
        auto request = std::make_shared<TaskRequest>();
        request->number = n;
        request->key = key;
        request->peerId = peerId;
        auto state = std::make_shared<TaskRequestState>();
        state->closed = closed;
        state->receiver = &receiver;
        const QString id = QStringLiteral("r%1").arg(n);
        // The tables must agree, because the two message types use different ones: "update" goes
        // from the request's number to its state, "result" from the key to the id and then to the
        // state. Both state tables hold the same object, so closing it is seen on either path.
        handler.requests.insert(id, request);
        handler.statesByNumber.insert(n, state);
        handler.statesById.insert(id, state);
        handler.requestByKey.insert(key, id);
        // Starts with an empty list, so a count of 0 means that nothing was delivered.
        handler.results.insert(id, std::make_shared<cms::TaskResultList>());
        return state;
    }

    void Send(const QString& xml, const QString& peerId = QStringLiteral("agent"))
    {
        // Called in the test's own thread: when it returns, the result lists are up to date and
        // any query has been emitted. Only the events to receivers still need the event loop.
        handler.ReceivedTask(cmstest::PeerOf(peerId), Parse(xml));
    }

    int ResultCount(const QString& id)
    {
        QMutexLocker guard(&handler.Mutex());
        // An unknown id gives a null list, which counts as 0.
        const auto list = handler.results.value(id);
        return list ? list->size() : 0;
    }

    TaskHandler handler{0};
    Receiver receiver;
    cmstest::SentQueries sent;
    cms::Content local;
    QString localId;
};

}  // namespace

TEST_F(TaskMessages, UpdateAsksAgainAboutOpenRequests)
{
    Send("<task type=\"update\"/>");
    EXPECT_TRUE(sent.Take().empty());  // nothing open

    AddRequest(1, "k1", "agent");
    AddRequest(2, "k2", "");  // any peer
    AddRequest(3, "k3", "agent", true);
    AddRequest(4, "", "agent");
    AddRequest(5, "k5", "other");
    Send("<task type=\"update\"/>");
    // Requests 1 and 2 remain: 3 is closed, 4 has no key and 5 belongs to another peer. Every key
    // is preceded by a semicolon, hence the one at the front.
    EXPECT_EQ(sent.Take(), std::vector<std::string>({"agent|<task key=\";k1;k2\" type=\"query\"></task>"}));
    Send("<task type=\"update\"/>", "other");
    // The request without a peer is asked about again here, since it is open to every peer.
    EXPECT_EQ(sent.Take(), std::vector<std::string>({"other|<task key=\";k2;k5\" type=\"query\"></task>"}));
}

TEST_F(TaskMessages, ResultsReachTheirReceivers)
{
    AddRequest(1, "k1", "agent");
    AddRequest(2, "k2", "agent", true);
    // Empty parts are dropped; a key named twice delivers twice.
    Send("<task type=\"result\" key=\";k1;;k2;unknown;k1;\"><task id=\"t1\"/><other/><task id=\"t2\"/></task>");
    // The events are posted, not sent, so nothing arrives until the loop runs. The extra pass
    // below gives a surplus event the chance to show up before the exact comparison.
    ASSERT_TRUE(cmstest::ProcessEventsUntil([this] { return receiver.ids.size() >= 2; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(receiver.ids, QStringList({"r1", "r1"}));
    // The key list comes down to k1, k2, unknown, k1. The closed k2 and the unknown key are
    // skipped, which leaves two entries for r1.
    EXPECT_EQ(ResultCount("r1"), 2);
    EXPECT_EQ(ResultCount("r2"), 0);
    {
        // The lock ends with this block because the next Send takes the same mutex.
        QMutexLocker guard(&handler.Mutex());
        const cms::TaskResult& result = handler.results.value("r1")->first();
        EXPECT_EQ(result.peerId, "agent");
        // The foreign element between the two tasks is stepped over and does not end the list.
        ASSERT_EQ(result.tasks.size(), 2);
        EXPECT_EQ(result.tasks.at(1)->id, "t2");
        EXPECT_FALSE(result.tasks.at(0)->job);
    }

    // No keys: nothing; no tasks: an empty result still arrives.
    Send("<task type=\"result\" key=\";;\"><task id=\"t\"/></task>");
    Send("<task type=\"result\" key=\"k1\"/>");
    // Two from before, none from the message without keys, one from the message without tasks.
    EXPECT_EQ(ResultCount("r1"), 3);
    QMutexLocker guard(&handler.Mutex());
    EXPECT_TRUE(handler.results.value("r1")->last().tasks.isEmpty());
}

TEST_F(TaskMessages, ReceiverDestroyedBeforeDeliveryGetsNothing)
{
    const auto state = AddRequest(1, "k1", "agent");
    {
        // Declared before the guard, so at the end of the block the mutex is released first and
        // the receiver is destroyed after that.
        auto gone = std::make_unique<Receiver>();
        QMutexLocker guard(&handler.Mutex());
        state->receiver = gone.get();
    }
    Send("<task type=\"result\" key=\"k1\"/>");
    QCoreApplication::processEvents();
    // The result is still stored; only the notice is dropped. The fixture's own receiver was
    // replaced in the state and must stay silent too.
    EXPECT_EQ(ResultCount("r1"), 1);
    EXPECT_TRUE(receiver.ids.isEmpty());
}

TEST_F(TaskMessages, UnreadableMessagesAreIgnored)
{
    // Open and without a peer, so any message that got through would leave a trace.
    AddRequest(1, "k1", "");
    {
        QemLog::Capture capture;
        handler.ReceivedTask(cmstest::PeerOf("agent"), QDomDocument());
        Send("<result type=\"result\" key=\"k1\"/>");
        // Both are logged; other threads of the system may log beside them.
        int ignored = 0;
        // Counts the matching lines instead of all lines. The empty document and the wrong root
        // element end in the same warning.
        for (const QemLog::Entry& entry : capture.Entries())
            ignored += entry.text.find("unreadable task message of peer agent ignored") != std::string::npos ? 1 : 0;
        EXPECT_EQ(ignored, 2);
    }
    // The root is right but the type is unknown: no query goes out, no result is stored and the
    // request stays open.
    Send("<task type=\"other\" key=\"k1\"/>");
    EXPECT_TRUE(sent.Take().empty());
    EXPECT_EQ(ResultCount("r1"), 0);
    QMutexLocker guard(&handler.Mutex());
    EXPECT_FALSE(handler.statesById.value("r1")->closed);
}

TEST_F(TaskMessages, RecordsAndOwnership)
{
    // The first placeholder is the local peer's id, the second its name. Both are passed in one
    // arg call, so a percent sign in the id is not taken for a placeholder.
    const QDomDocument document = Parse(QStringLiteral(
        "<r>"
        "<task id=\"a\" creatorpeerid=\"%1\"/>"
        "<task id=\"b\" creatorpeerid=\"x\"><job type=\"copy\"><src content=\"/a\" peerid=\"y\"/>"
        "<dest folder=\"/b/\" peerid=\"%1\"/></job></task>"
        "<task id=\"c\" creatorpeerid=\"x\"><job type=\"scan\"><src content=\"/a\" peerid=\"%1\"/></job></task>"
        "<task id=\"d\" creatorpeerid=\"%2\" creatorgroupid=\"g\"><job type=\"copy\"><src peerid=\"y\"/></job></task>"
        "<task id=\"e\"><event type=\"file\" fileevent=\"new\"/><duration time=\"auto\"/>"
        "<extension type=\"duration\" time=\"010000\"/><note/></task>"
        "<task id=\"f\"><duration time=\"auto\"/><extension type=\"transformconfig\"/></task>"
        "</r>")
                                                      .arg(localId, local->Info().name));
    // Ownership is decided in the constructor, so the local peer has to exist before these records
    // are made.
    std::vector<std::unique_ptr<TaskBrowserEdition>> tasks;
    for (QDomElement t = document.documentElement().firstChildElement(); !t.isNull(); t = t.nextSiblingElement())
        tasks.push_back(std::make_unique<TaskBrowserEdition>(t));
    EXPECT_TRUE(tasks[0]->own);   // creator id
    EXPECT_TRUE(tasks[1]->own);   // destination peer
    EXPECT_TRUE(tasks[2]->own);   // source peer
    EXPECT_FALSE(tasks[3]->own);  // a peer's name is not its id
    EXPECT_EQ(tasks[3]->creatorGroupId, "g");
    // Without a group id the creator's peer id stands in for it; this task has neither, so the
    // result is empty.
    EXPECT_EQ(tasks[4]->creatorGroupId, "");
    ASSERT_TRUE(tasks[4]->event);
    EXPECT_EQ(tasks[4]->event->GetType(), cms::TaskEventType::TypeFile);
    // Extensions start at the first "extension": the "duration" before it is
    // not read, the element after it gives an empty entry.
    ASSERT_EQ(tasks[4]->extensions.size(), 2);
    EXPECT_EQ(tasks[4]->extensions[0]->GetDisplayText(), "01:00:00");
    // The empty entry stays in the list, so code that walks the extensions has to test each one.
    EXPECT_FALSE(tasks[4]->extensions[1]);
    ASSERT_EQ(tasks[5]->extensions.size(), 1);
    EXPECT_EQ(tasks[5]->extensions[0]->GetType(), cms::TaskExtension::TransformConfig);
}
