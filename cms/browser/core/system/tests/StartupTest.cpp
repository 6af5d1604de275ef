// Start-up of the content system: the first accessor call builds and wires
// the core (an exception leaves nothing behind and the next call retries),
// later calls build nothing; the store defaults, the network identity and
// the machine-id warnings. Each test builds the system when it is not built
// yet; the first one must find it unbuilt.
#include "testing/cms/SystemFixture.h"

#include "cms/P2P/Network.h"
#include "cms/P2P/NetworkThread.h"
#include "cms/browser/core/config/ConfigStore.h"
#include "cms/browser/core/config/NetserviceProvider.h"
#include "cms/browser/core/jobs/Jobs.h"
#include "cms/browser/core/resolver/ContentResolver.h"
#include "cms/browser/core/system/DataPaths.h"
#include "cms/browser/core/system/NetworkSettings.h"
#include "cms/browser/core/system/SysInternal.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/common/TestSupport.h"

#include <QFile>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace {

// The index of the first line at or after from that holds the text; -1 when
// none does.
int IndexOf(const std::vector<std::string>& lines, const std::string& text, int from)
{
    // A negative start counts as 0, so the -1 of an earlier search may be passed straight back in;
    // a start past the last line gives -1.
    for (int i = std::max(from, 0); i < static_cast<int>(lines.size()); ++i)
        if (lines[i].find(text) != std::string::npos)
            return i;
    return -1;
}

bool IsBracedGuid(const QString& text)
{
    // Built once, on the first call. The anchors and the escaped braces make it match the whole
    // text, so a GUID without braces or with anything around it is refused; hex digits may have
    // either case.
    static const QRegularExpression guid(
        QStringLiteral("^\\{[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\\}$"));
    return guid.match(text).hasMatch();
}

// Runs in four stages: a build that throws, a build during which other threads call in, the order
// of the logged steps, and silence once the system stands. The fault hook is called from inside
// start-up, which lets the test act in the middle of a build.
TEST(Startup, ExceptionRetriedThenBuiltOnceFromSeveralThreads)
{
    // Two captures on purpose: this one is never cleared and keeps the lines of the failed attempt
    // too, while the second is cleared before the good build so that the order check sees that
    // build alone.
    QemLog::Capture all;
    QemLog::Capture capture;
    int faults = 0;
    // The counter shows that the throw came from this hook and that one accessor call makes one
    // attempt, without a hidden retry inside it.
    CMSystem::SetStartupFault([&] {
        ++faults;
        throw std::runtime_error("injected start-up fault");
    });
    EXPECT_THROW(CMSystem::GetConfigManager(), std::runtime_error);
    EXPECT_EQ(faults, 1);
    // After the throw neither the system pointer nor the provider may refer to the half-built
    // core; otherwise the next accessor would take it for a finished one.
    EXPECT_EQ(CMSystem::StartedSystem(), nullptr);
    EXPECT_FALSE(cms::ContentProvider::Instance().HasSystem());
    // The hook stays set after a throw, so it has to be taken out before the next attempt.
    CMSystem::SetStartupFault(nullptr);

    // Calls from other threads while this one builds: they wait for the
    // build and get the same system.
    capture.Clear();
    std::vector<std::thread> threads;
    // Sized before any thread starts, so each thread writes its own element and the vector never
    // reallocates under them; no lock is needed because the values are read after the joins.
    std::vector<void*> managers(3, nullptr);
    // The hook only starts the threads. Joining them here would hang: they wait for the build, and
    // the build would wait for them. The index is captured by value because the loop variable
    // changes and is gone when a thread gets to run.
    CMSystem::SetStartupFault([&] {
        for (int i = 0; i < 3; ++i)
            threads.emplace_back([&, i] { managers[i] = CMSystem::GetPeerManager().Manager(); });
    });
    CMSystem::GetConfigManager();
    CMSystem::SetStartupFault(nullptr);
    // Joined before the first ASSERT, which returns from the test when it fails; destroying a
    // thread that is still joinable would end the whole process.
    for (std::thread& t : threads)
        t.join();
    ASSERT_NE(CMSystem::StartedSystem(), nullptr);
    // Exactly three shows that the hook ran once: a second build in this stage would have run it
    // again and made six threads.
    ASSERT_EQ(threads.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(managers[i], CMSystem::StartedSystem()->GetPeerManager());

    const std::vector<std::string> lines = capture.CoreTexts();
    // The line that announces the build is the starting point; each later step is looked for
    // behind the one found before it.
    int at = IndexOf(lines, "CMSystem::HandleInvalidSystem(): mpSysInternal access detected in unitialized state. "
                            "Try to initialize now!",
                     0);
    ASSERT_GE(at, 0);
    for (const char* step :
         {"SysInfo: user=", "SysInfo: qtv=", "CMSystem::Init()", "Can't load system config! Loading defaults...",
          "SysInfo: GroupID={", "SysInfo: NetworkConfigFile = ",
          "Initialize GarbageDelegate ...", "Creating NetworkThread ...",
          "Creating SysInternal (including DataRootPool and PreviewSystem) ...",
          "Initialize HeaderRequestController ...", "Initialize ContentProvider ...",
          "Initialize MetaDataEditController ...", "Creating ContentResolverThread ...", "Connecting all objects ...",
          "CMSystem::Init() -> Successfully done!"}) {
        SCOPED_TRACE(step);
        // Starting at the line after the last hit means that one log line cannot serve for two
        // steps.
        const int next = IndexOf(lines, step, at + 1);
        EXPECT_GT(next, at);
        // A missing step gives -1, and the maximum then keeps the old position: with at = 5 and
        // next = -1 the search goes on from 6. So one missing step fails once and the steps after
        // it are still checked.
        at = std::max(at, next);
    }
    // The warning once: the other threads found the system built.
    EXPECT_EQ(IndexOf(lines, "CMSystem::HandleInvalidSystem()", IndexOf(lines, "HandleInvalidSystem", 0) + 1), -1);
    // By now the position is that of the last step, so another hit behind it would mean a second
    // completed build.
    EXPECT_EQ(IndexOf(lines, "Successfully done!", at + 1), -1);
    // No machine id in the fresh settings: the warnings (the failed attempt
    // saved it already when it could).
    const std::vector<std::string> both = all.CoreTexts();
    // Searched in the capture that was never cleared, since the failed attempt may have been the
    // one that reported the missing id.
    EXPECT_GE(IndexOf(both, "MachineUuid was not present.", 0), 0);
    // Which second warning follows depends on the rights the test process runs with, so the
    // expected text is chosen at run time.
    const char* rights = CMSystem::AdminRights() ? "MachineUuid was saved now." : "Agent may run with a different";
    EXPECT_GE(IndexOf(both, rights, 0), 0);

    // With the system built, an accessor has to be a plain lookup that logs nothing.
    capture.Clear();
    CMSystem::GetPeerManager();
    CMSystem::GetMarkerDelegate();
    EXPECT_TRUE(capture.CoreTexts().empty());
}

TEST(Startup, WiredAndRunning)
{
    // Builds the system when this test is run by itself; after another test it only returns what
    // is there. The other tests that need the running system open the same way.
    CMSystem::GetPeerManager();
    cms::SysInternal* sys = CMSystem::StartedSystem();
    ASSERT_NE(sys, nullptr);
    EXPECT_TRUE(cms::ContentProvider::Instance().HasSystem());
    EXPECT_TRUE(sys->GetJobListProcessor()->JobTracking());
    EXPECT_FALSE(cms::ContentProvider::Instance().GetBrowseRoot().IsNull());
    cms::P2P::NetworkThread* facade = CMSystem::NetworkFacade();
    ASSERT_NE(facade, nullptr);
    EXPECT_TRUE(facade->hasNetwork());
    cms::ContentResolverThread* thread = CMSystem::ResolverThread();
    ASSERT_NE(thread, nullptr);
    // The resolver appears only some time after its thread was started, so the pointer is polled
    // for rather than read once.
    EXPECT_TRUE(qemtest::WaitUntil([&] { return thread->Resolver() != nullptr; }));
    // The resolver object must belong to the thread that runs it, because Qt delivers queued calls
    // in the thread an object belongs to.
    EXPECT_EQ(thread->Resolver()->thread(), static_cast<QThread*>(thread));

    // The store was missing: its defaults are in the file now.
    cms::ConfigStore stored(QStringLiteral("check"), cms::GetBrowserCoreDataPath(), cms::ConfigStore::SecondLocation);
    ASSERT_TRUE(stored.IsLoaded());
    stored.SelectSection("network");
    EXPECT_TRUE(IsBracedGuid(stored.GetString("uid"))) << stored.GetString("uid").toStdString();
    // The identity in use must be the stored one; an identity that was generated but not written
    // would differ here.
    EXPECT_EQ(stored.GetString("uid"), CMSystem::NetworkIdentity());
    stored.SelectSection("jobs");
    EXPECT_EQ(stored.GetString("defrag_move"), "1");
    EXPECT_EQ(stored.GetString("defrag_copy"), "1");
}

// Without a cipher key the network does not connect, and says why.
TEST(Startup, NetworkStaysOffWithoutKey)
{
    // Set up before the event loop gets to run, because the refusal is logged while events are
    // processed.
    QemLog::Capture capture;
    CMSystem::GetPeerManager();
    // The network reports its addresses from the event loop; the connection
    // attempt then fails for want of a key.
    EXPECT_TRUE(cmstest::ProcessEventsUntil([&] { return capture.HasPart("Can't connect to the quildonet."); }))
        << "the network's start was not refused";
    EXPECT_TRUE(capture.HasPart("no valid cipher key"));
    EXPECT_FALSE(CMSystem::NetworkFacade()->network()->isConnected());
}

// Every connection of start-up carries its signal: the facade's messages
// reach the resolver thread and the provider, the provider's and the
// net-service provider's queries reach the facade.
TEST(Startup, ConnectionsCarry)
{
    CMSystem::GetPeerManager();
    cms::P2P::NetworkThread* facade = CMSystem::NetworkFacade();
    cms::ContentResolverThread* thread = CMSystem::ResolverThread();
    cms::ContentProvider& provider = cms::ContentProvider::Instance();
    cms::SysInternal* sys = CMSystem::StartedSystem();
    std::vector<std::string> seen;
    std::vector<QMetaObject::Connection> connections;
    // Makes a slot that adds a fixed word to the list. It takes no arguments, so it fits signals
    // of any signature, and it checks that a signal passed, not what it carried. The word is kept
    // as a pointer, which is fine for string literals.
    auto note = [&](const char* what) { return [&seen, what] { seen.push_back(what); }; };
    connections.push_back(QObject::connect(thread, &cms::ContentResolverThread::ReceivedResult, note("result")));
    connections.push_back(QObject::connect(thread, &cms::ContentResolverThread::ReceivedUpdate, note("update")));
    connections.push_back(QObject::connect(thread, &cms::ContentResolverThread::ReceivedMetaEdit, note("metaedit")));
    connections.push_back(QObject::connect(thread, &cms::ContentResolverThread::ReceivedTask, note("task")));
    connections.push_back(
        QObject::connect(thread, &cms::ContentResolverThread::ReceivedNetserviceResult, note("netservice")));
    connections.push_back(QObject::connect(thread, &cms::ContentResolverThread::NewConfigMessage, note("config")));
    connections.push_back(QObject::connect(thread, &cms::ContentResolverThread::DeclarePeerOffline, note("offline")));
    connections.push_back(QObject::connect(facade, &cms::P2P::NetworkThread::SendMessageTo, note("send")));
    connections.push_back(QObject::connect(facade, &cms::P2P::NetworkThread::BroadcastMessage, note("broadcast")));
    connections.push_back(QObject::connect(&provider, &cms::ContentProvider::ReceivedNotification, note("notice")));
    connections.push_back(QObject::connect(&provider, &cms::ContentProvider::NetworkConfigError, note("configerror")));

    const cms::P2P::PeerDescription peer = cmstest::PeerOf("wired");
    QDomDocument document;
    document.setContent(QStringLiteral("<notification id=\"1\"/>"));
    // Nine facade signals follow, each with one word expected at the far end. Three are less
    // obvious: the service result arrives as "netservice", the notification as "notice" and the
    // disconnect as "offline".
    emit facade->NewResultMessage(peer, document);
    emit facade->NewUpdateMessage(peer, document);
    emit facade->NewMetaEditMessage(peer, document);
    emit facade->NewTaskMessage(peer, document);
    emit facade->NewServiceResultMessage(peer, document);
    emit facade->NewConfigMessage(peer, document);
    emit facade->NewNotificationMessage(peer, document);
    emit facade->NetworkConfigError();
    emit facade->NetworkDisconnected();
    // Three queries enter the facade from the other side: two come out as "send" and the broadcast
    // as "broadcast". With the nine above this makes twelve words.
    emit provider.SendQuery("wired", document);
    emit provider.SendBroadcastQuery(document);
    emit sys->GetNetserviceProvider()->SendQuery("wired", document);
    emit facade->PeerInfoUpdate(peer);
    // The peer description goes through the resolver thread to the manager.
    EXPECT_TRUE(cmstest::ProcessEventsUntil([] { return !cmstest::SystemPeers().FindById("wired").IsNull(); }));
    // At least twelve, not exactly: a surplus signal must not keep the wait going until it times
    // out. The comparison below is the one that catches duplicates.
    EXPECT_TRUE(cmstest::ProcessEventsUntil([&] { return seen.size() >= 12; }));
    // The slots refer to the local list while the senders outlive this test; a connection left in
    // place would write into a destroyed vector in a later test.
    for (const QMetaObject::Connection& c : connections)
        QObject::disconnect(c);
    // The order of arrival between different objects is not part of the check. Sorting removes it
    // but keeps the count, so "send" must still be there twice.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"broadcast", "config", "configerror", "metaedit", "netservice",
                                              "notice", "offline", "result", "send", "send", "task", "update"}));
}

// A store that loads keeps its identity; one without network/uid gets one,
// saved.
TEST(Startup, StoreIdentity)
{
    qemtest::TempDir dir;
    const std::string kept = dir.File("kept.data");
    const std::string added = dir.File("added.data");
    ASSERT_TRUE(qemtest::WriteFile(kept, "<cms version=\"3.3.0.0\"><config name=\"peer\"><network><uid t=\"value\">"
                                         "<e>{11111111-2222-3333-4444-555555555555}</e></uid></network></config></cms>"));
    // This store has no network section, but it does hold a jobs value that differs from the
    // default.
    ASSERT_TRUE(qemtest::WriteFile(added, "<cms version=\"3.3.0.0\"><config name=\"peer\"><jobs><defrag_copy "
                                          "t=\"value\"><e>0</e></defrag_copy></jobs></config></cms>"));
    QemLog::Capture capture;
    EXPECT_EQ(CMSystem::LoadSystemStore(QString::fromStdString(kept), "kept-store"),
              "{11111111-2222-3333-4444-555555555555}");
    EXPECT_TRUE(capture.HasPart("Config for system loaded!"));
    const QString identity = CMSystem::LoadSystemStore(QString::fromStdString(added), "added-store");
    EXPECT_TRUE(IsBracedGuid(identity));
    cms::ConfigStore reread(QStringLiteral("reread"), QString::fromStdString(added), cms::ConfigStore::SecondLocation);
    reread.SelectSection("network");
    EXPECT_EQ(reread.GetString("uid"), identity);
    reread.SelectSection("jobs");
    // The default is "1", as the start-up test above reads it, so the "0" shows that adding the
    // identity kept the loaded values and did not put the defaults over them.
    EXPECT_EQ(reread.GetString("defrag_copy"), "0");
}

// The report is called directly with settings filled in by hand, so both outcomes are covered
// whatever rights the test process has.
TEST(Startup, MachineIdWarnings)
{
    qemtest::TempDir dir;
    const QString settingsFile = QString::fromStdString(dir.File("IP.conf"));
    const QString interfaceFile = QString::fromStdString(dir.File("Network.conf"));
    cms::NetworkSettings settings;
    settings.machineId = "{machine}";
    settings.machineIdGenerated = true;
    // The order matters: the pass without rights must find no settings file afterwards, and both
    // passes share one directory. Run the other way round, the file saved by the admin pass would
    // still be there.
    for (const bool admin : {false, true}) {
        SCOPED_TRACE(admin);
        QemLog::Capture capture;
        CMSystem::ReportMachineId(settings, admin, settingsFile, interfaceFile);
        EXPECT_TRUE(capture.HasPart("MachineUuid was not present."));
        EXPECT_EQ(capture.HasPart("MachineUuid was saved now."), admin);
        EXPECT_EQ(capture.HasPart("Agent may run with a different MachineUuid!"), !admin);
        EXPECT_EQ(QFile::exists(settingsFile), admin);
    }
    // An id that was already present gives no message, even without admin rights, the case that
    // warned above.
    settings.machineIdGenerated = false;
    QemLog::Capture capture;
    CMSystem::ReportMachineId(settings, false, settingsFile, interfaceFile);
    EXPECT_TRUE(capture.CoreTexts().empty());
}

}  // namespace
