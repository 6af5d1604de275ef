// What peers send the content core besides content answers: configuration
// answers filed with pending requests, notifications, command-control lists
// and net-service answers.
#include "testing/cms/TreeFixture.h"

#include "cms/browser/core/config/CommandControl.h"
#include "cms/browser/core/config/ConfigManager.h"
#include "cms/browser/core/config/ConfigObjects.h"
#include "cms/browser/core/config/NetserviceProvider.h"
#include "cms/browser/core/config/Notification.h"
#include "cms/browser/core/tree/LogMask.h"
#include "cms/browser/core/tree/NodeTypes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <QRegularExpression>
#include <QSignalSpy>

namespace {

QDomDocument Parse(const QString& xml)
{
    QDomDocument document;
    // A failed parse is reported but doesn't stop the test, as gtest's ASSERT macros work only in
    // functions that return void.
    EXPECT_TRUE(document.setContent(xml)) << xml.toStdString();
    return document;
}

cms::P2P::PeerDescription Peer(const QString& type, const QString& id)
{
    // Tests vary just the role and the id; the other fields are fixed fillers.
    return cms::P2P::PeerDescription(type, "peer", id, "{group}", "{machine}", cms::P2P::PeerState::online(), "1.0",
                                     false, false, QString(), QString(), "127.0.0.1", {});
}

// A network facade without sockets: records what the resolver sends.
class RecordingNetwork : public cms::ConfigNetworkAccess {
public:
    bool HasNetwork() const override { return attached; }
    void SendMessageTo(const QString& peerId, const QDomDocument& document) override
    {
        // Kept as text because copies of a QDomDocument share one tree: a stored copy would change
        // along with the caller's document.
        sent.append({peerId, document.toString()});
    }
    // Tests set this to false to play a core that has lost its network.
    bool attached = true;
    QList<QPair<QString, QString>> sent;
};

TEST(ConfigManagerTest, FilesAnswersWithTheRequestsOfThePeer)
{
    // Declared before the manager, which gets its address, so that it is destroyed after it.
    RecordingNetwork network;
    cms::ConfigManager manager(nullptr, &network);
    cms::ConfigManagerHandle handle(&manager);
    const QString amt = handle.RegisterAmtRequest("{A}");
    const QString scan = handle.RegisterScanRequest("{A}");
    const QString other = handle.RegisterAmtRequest("{B}");
    const QRegularExpression guid("^\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}$");
    EXPECT_TRUE(guid.match(amt).hasMatch()) << amt.toStdString();
    EXPECT_NE(amt, other);
    // Two requests to the same peer still get different ids. Both stay pending for {A} but don't
    // disturb the counts below, as answers are looked up by request id.
    EXPECT_NE(handle.RegisterAmtRequest("{A}"), handle.RegisterAmtRequest("{A}"));

    // The query the caller builds and sends through the resolver.
    cms::ConfigResolver resolver(&manager);
    // The handle has the manager emit SendConfigQuery, and the resolver passes it on to the
    // network. Without this connection the query would not reach the recorder.
    QObject::connect(&manager, &cms::ConfigManager::SendConfigQuery, &resolver, &cms::ConfigResolver::OnSendConfigRequest);
    QDomDocument query;
    // Both categories go into one document, so a single message asks for both.
    cms::ConfigAmt().appendQueryCategory(query);
    cms::ConfigScan().appendQueryCategory(query);
    handle.SendConfigQuery("{A}", query);
    ASSERT_EQ(network.sent.size(), 1);
    EXPECT_EQ(network.sent[0].first, "{A}");
    EXPECT_TRUE(network.sent[0].second.contains("type=\"amt\""));
    network.attached = false;
    handle.SendConfigQuery("{A}", query);
    EXPECT_EQ(network.sent.size(), 1);  // no network object: dropped

    QDomDocument both;
    cms::ConfigAmt().toXml(both);
    cms::ConfigScan().toXml(both);
    QDomDocument scanOnly;
    cms::ConfigScan().toXml(scanOnly);
    // This answer takes the way through the resolver, which hands it to the manager; the following
    // ones go to the manager directly.
    resolver.OnPeerConfig(Peer("Agent", "{A}"), both);
    manager.HandlePeerConfig(Peer("Manager", "{A}"), scanOnly);  // no amt category
    manager.HandlePeerConfig(Peer("Browser", "{A}"), both);      // not a server role
    manager.HandlePeerConfig(Peer("", "{A}"), both);             // no role
    manager.HandlePeerConfig(Peer("Agent", "{a}"), both);        // ids compare exactly
    // An answer is filed with every pending request of its peer whose category it holds. The
    // Agent's document counts for amt and scan, the Manager's for scan alone, which gives 1 and 2;
    // {B} sent nothing.
    EXPECT_EQ(handle.GetAnswers(amt).size(), 1);
    EXPECT_EQ(handle.GetAnswers(scan).size(), 2);
    EXPECT_EQ(handle.GetAnswers(other).size(), 0);
    cms::ConfigAmt read;
    EXPECT_TRUE(read.fromXml(handle.GetAnswers(amt).at(0)));

    EXPECT_TRUE(manager.RemoveRequest(amt));
    // The id is gone after the first removal. Asking for its answers is still allowed and gives an
    // empty list, and the scan request of the same peer keeps its two.
    EXPECT_FALSE(manager.RemoveRequest(amt));
    EXPECT_TRUE(handle.GetAnswers(amt).isEmpty());
    EXPECT_EQ(handle.GetAnswers(scan).size(), 2);
}

TEST(NotificationTest, ReadsNotificationDocuments)
{
    // Another root element gives an empty notification. Otherwise direct children count and nested
    // ones don't, so "deep" is missing from the parameters. A param without str or a resp without
    // opt keeps its place as a placeholder, so later parameters don't move up to a wrong number.
    const struct {
        const char* xml;
        QString id;
        QStringList parameters;
        QStringList options;
    } cases[] = {
        {"<result id=\"ErrDelete\"><param str=\"x\"/></result>", QString(), {}, {}},
        {"<notification id=\"ErrDelete\" jobid=\"7\"><param str=\"D:/media\"/><param/><x><param str=\"deep\"/></x>"
         "</notification>",
         "ErrDelete", {"D:/media", "<bad_param>"}, {}},
        {"<notification id=\"QueOverwriteFile\"><resp opt=\"Yes\"/><param str=\"a\"/><resp opt=\"No\"/><resp/>"
         "</notification>",
         "QueOverwriteFile", {"a"}, {"Yes", "No", "<bad_resp_opt>"}},
    };
    for (const auto& c : cases) {
        const cms::Notification notification(Parse(c.xml), "{peer}");
        EXPECT_EQ(notification.GetId(), c.id) << c.xml;
        EXPECT_EQ(notification.GetParameters(), c.parameters) << c.xml;
        EXPECT_EQ(notification.GetResponseOptions(), c.options) << c.xml;
        // The peer id comes from the constructor argument, so it is there even when the document
        // was not a notification.
        EXPECT_EQ(notification.GetPeerId(), "{peer}");
    }
    EXPECT_EQ(cms::Notification(Parse(cases[1].xml), "p").GetJobId(), "7");
    // Comparing with QString() would also accept an empty string, since Qt treats null and empty
    // as equal; isNull() tells them apart.
    EXPECT_TRUE(cms::Notification(Parse(cases[0].xml), "p").GetJobId().isNull());
}

TEST(NotificationTest, Texts)
{
    cms::FillNotificationTexts();
    const QHash<QString, QString> texts = cms::NotificationTexts();
    const std::pair<const char*, const char*> cases[] = {
        {"ErrMoveDir", "Could not move directory '%1'."},
        {"ErrDeleteClip", "Could not delete clip '%1'."},
        {"ErrCreateFile", "Could not create file '%1'."},
        {"Que", "%1"},
        {"Response", ""},
        {"Overwrite", "Overwrite"},
        {"ErrMountDrive", "Cannot mount '%1' as drive '%2'.\n%3"},
    };
    for (const auto& c : cases) {
        // Needed before the comparison: value() gives an empty string for a missing key, which
        // would pass for "Response", whose text is empty.
        ASSERT_TRUE(texts.contains(c.first)) << c.first;
        EXPECT_EQ(texts.value(c.first), QString(c.second)) << c.first;
    }
    EXPECT_FALSE(texts.contains("ErrDeleteDirx"));
    EXPECT_FALSE(texts.contains("ErrDeleteFolder"));
    // The marker %1 stands here twice; QString::arg replaces both with one argument.
    EXPECT_EQ(texts.value("ErrDeleteDir"), "Could not delete directory '%1'.\nPlease check '%1' for protected files.");
}

class CommandControlTest : public cmstest::TreeTest {};

TEST_F(CommandControlTest, ResolversFollowTheirPeers)
{
    cmstest::SetAttribute(folder1, "PeerId", "{A}");
    // The content given to a resolver decides which peers it follows: the browse root takes
    // messages of any peer here, folder1 those of its PeerId {A}, and an empty Content none.
    cms::CommandControlResolver all(pool.GetBrowseRoot());
    cms::CommandControlResolver onlyA(folder1);
    cms::CommandControlResolver none{cms::Content()};
    // Declared after the resolvers, so it is destroyed before the objects whose addresses it was
    // given.
    cms::CommandControlHandler handler;
    handler.AddResolver(&all);
    handler.AddResolver(&onlyA);
    handler.AddResolver(&none);
    QSignalSpy allSpy(&all, &cms::CommandControlResolver::ResolvedCommandList);
    QSignalSpy aSpy(&onlyA, &cms::CommandControlResolver::ResolvedCommandList);

    // The tidegauge of 4000000000 is above 2147483647, the largest signed 32-bit number, and shows
    // that the field is read as unsigned.
    const QDomDocument document = Parse(
        "<commandcontrol><command id=\"7\" type=\"copy\" progress=\"50\" prio=\"2\" tidegauge=\"4000000000\"/>"
        "</commandcontrol>");
    handler.OnCommandControlMessage(Peer("Agent", "{A}"), document);
    // The same message again: its command is added to the list, not merged by id, so the list then
    // holds two commands with id 7.
    handler.OnCommandControlMessage(Peer("Agent", "{A}"), document);
    handler.OnCommandControlMessage(Peer("Agent", "{B}"), Parse("<commandcontrol/>"));
    handler.OnCommandControlMessage(Peer("Agent", "{A}"), Parse("<other><command id=\"9\"/></other>"));
    handler.OnCommandControlMessage(Peer("Agent", "{A}"), QDomDocument());

    // Two messages from {A} and the empty list from {B} make three. The document with another root
    // and the null document emit nothing.
    EXPECT_EQ(allSpy.count(), 3);  // also for a document without commands
    EXPECT_EQ(aSpy.count(), 2);
    const std::vector<cms::CommandControlCommand> commands = onlyA.Commands();
    ASSERT_EQ(commands.size(), 2u);
    for (const cms::CommandControlCommand& command : commands) {
        EXPECT_EQ(command.id, 7);
        EXPECT_EQ(command.type, "copy");
        EXPECT_EQ(command.progress, 50);
        EXPECT_EQ(command.prio, 2);
        EXPECT_EQ(command.tidegauge, 4000000000u);
        EXPECT_TRUE(command.src.isEmpty());
        EXPECT_TRUE(command.status.isEmpty());
    }
    EXPECT_TRUE(none.Commands().empty());
    handler.RemoveResolver(&all);
    handler.OnCommandControlMessage(Peer("Agent", "{A}"), document);
    EXPECT_EQ(allSpy.count(), 3);
    // The removed resolver stays at three signals, while the one still registered receives its
    // third command.
    EXPECT_EQ(onlyA.Commands().size(), 3u);

    std::vector<cms::CommandControlCommand> odd;
    ASSERT_TRUE(cms::ReadCommandControl(Parse("<commandcontrol><command id=\"x\" tidegauge=\"-1\"/></commandcontrol>"), odd));
    // Numbers that can't be read become 0 and the command is kept. For tidegauge, "-1" must not
    // wrap around to 4294967295.
    EXPECT_EQ(odd.at(0).id, 0);
    EXPECT_EQ(odd.at(0).tidegauge, 0u);
}

TEST(NetserviceProviderTest, AnswersGoToTheirWaitingRequest)
{
    QemLog::Capture capture;
    auto provider = std::make_unique<cms::netservice::Provider>();
    // A request has to be registered before its answer comes in, because answers nobody waits for
    // are dropped, not stored for later.
    provider->AddWaitingRequest(5);

    provider->OnResultArrived(Parse("<result id=\"12\"/>"));  // nobody waits for 12
    QDomDocument answer;
    EXPECT_FALSE(provider->TakeAnswer(12, answer));
    EXPECT_TRUE(provider->IsWaiting(5));
    // Text, a missing id and a negative number all count as no id; they are logged and leave the
    // waiting request 5 alone.
    for (const char* xml : {"<result id=\"abc\"/>", "<result/>", "<result id=\"-5\"/>"}) {
        capture.Clear();
        provider->OnResultArrived(Parse(xml));
        EXPECT_TRUE(capture.HasPart("NetserviceProvider - OnResultArrived: no id!!!")) << xml;
    }
    EXPECT_TRUE(provider->IsWaiting(5));

    // A waiter on another thread is woken with its answer.
    std::atomic<bool> answered{false};
    // Nothing orders the two threads, so the answer may arrive before the wait begins. The wait
    // must succeed either way, and the 20 s only limit a failing run.
    std::thread waiter([&] { answered = provider->WaitForAnswer(5, std::chrono::seconds(20)); });
    provider->OnResultArrived(Parse("<result id=\"5\"><x/></result>"));
    waiter.join();
    EXPECT_TRUE(answered);
    ASSERT_TRUE(provider->TakeAnswer(5, answer));
    EXPECT_FALSE(answer.documentElement().firstChildElement("x").isNull());
    // Taking an answer removes it, so the second call finds nothing.
    EXPECT_FALSE(provider->TakeAnswer(5, answer));

    // A request that gives up is withdrawn; its late answer is dropped.
    provider->AddWaitingRequest(6);
    provider->RemoveWaitingRequest(6);
    // After the withdrawal the wait has no request to serve and reports no answer.
    EXPECT_FALSE(provider->WaitForAnswer(6, std::chrono::seconds(20)));
    provider->OnResultArrived(Parse("<result id=\"6\"/>"));
    EXPECT_FALSE(provider->TakeAnswer(6, answer));
}

TEST(NetserviceProviderTest, DestructionReleasesItsWaiters)
{
    auto provider = std::make_unique<cms::netservice::Provider>();
    provider->AddWaitingRequest(7);
    // Starts as true, so the check for false below proves that the wait came back unanswered.
    std::atomic<bool> answered{true};
    std::thread waiter([&] { answered = provider->WaitForAnswer(7, std::chrono::seconds(20)); });
    const auto started = std::chrono::steady_clock::now();
    // Waits until the thread is inside WaitForAnswer; a reset before that would leave it calling
    // through a null pointer. The time limit keeps a failing run from hanging.
    while (provider->WaiterCount() == 0 && std::chrono::steady_clock::now() - started < std::chrono::seconds(20))
        std::this_thread::yield();
    ASSERT_EQ(provider->WaiterCount(), 1);
    // Destruction wakes the waiter and returns once it has left: the request
    // ends unanswered long before its 20 s.
    provider.reset();
    waiter.join();
    EXPECT_FALSE(answered);
    // Tells a wait ended by the destructor from one that simply ran out, as both report false.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
}

}  // namespace

namespace {

TEST(LogMaskTest, PasswordsNeverReachALogLine)
{
    // Attribute names match whole and in any case: runaspass is masked, bypass is not. Single
    // quotes come back as double ones, and a value cut off before its closing quote is masked to
    // the end and closed.
    const std::pair<const char*, const char*> cases[] = {
        {"<drive name=\"A\" pass=\"s3cret\" user=\"u\"/>", "<drive name=\"A\" pass=\"***\" user=\"u\"/>"},
        {"<job runasuser='x' runaspass='pw'/>", "<job runasuser='x' runaspass=\"***\"/>"},
        {"RunAsPass = \"cut", "RunAsPass = \"***\""},
        {"bypass=\"x\" passed", "bypass=\"x\" passed"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cms::MaskSecrets(c.first), QString(c.second)) << c.first;

    QemLog::Capture capture;
    // The text goes in unmasked, so the masking has to happen inside WriteP2P and not at its
    // callers.
    cms::Log::WriteP2P("Info", "received <config type=\"result\"><drive pass=\"top-secret\"/></config>");
    ASSERT_TRUE(capture.HasPart("pass=\"***\""));
    // The masked line alone isn't proof enough: the plain text must not appear in any other
    // captured line either.
    EXPECT_FALSE(capture.HasPart("top-secret"));
}

}  // namespace
