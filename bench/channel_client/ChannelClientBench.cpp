// The cost of the channel client's queued hop: a VTR still command from the
// client's slot (busy bit, queued command and idle notice into the channel
// thread, the worker's slot, its engine line to the test engine on
// 127.0.0.1, the idle notice clearing the busy bit) against the same engine
// call made directly on the worker's thread, one after the other, which is
// the floor of any command that reaches the engine. The limit/ours ratio
// follows the table.
#include "bench/common/RatioReporter.h"
#include "broadcast/lib/worker/ClientCore.h"
#include "broadcast/lib/client/ClientInterface.h"
#include "broadcast/lib/worker/ClientCoreHandle.h"
#include "omek/client/OmekClient.h"
#include "testing/engine/TestEngine.h"

#include <QCoreApplication>

#include <future>
#include <memory>
#include <thread>

namespace {

// One channel client connected to a test engine in VTR control mode.
struct Session {
    qemtest::TestEngine engine;
    std::unique_ptr<bc::ClientInterface> client;
    std::shared_ptr<bc::ClientCoreHandle> core;

    Session()
    {
        engine.StartTcp();
        engine.SetWhoisAnswer("server.whois found=0,zombie=0,state=0,record=0,slave=0,speed=0,"
                              "ident.ip=\"\",ident.system=\"\",ident.user=\"\"");
        QemCore::ServerInfo info;
        info.mIp = "127.0.0.1";
        info.mPort = engine.Port();
        info.mChannel = 1;
        client = std::make_unique<bc::ClientInterface>(info);
        client->SetUserNameSource([] { return std::string("bench"); });
        if (!client->Connect(false, true))
            return;
        WaitUntil([this] { return client->IsConnected() && !client->IsBusy(); });
        client->SetVtrControlMode();
        WaitUntil([this] { return (client->GetMode() & bc::ClientCore::ModeVtrControl) && !client->IsBusy(); });
        core = client->GetCore();
    }
    ~Session()
    {
        // The worker is destroyed on its own thread by the disconnect.
        core.reset();
        if (client)
            client->Disconnect();
    }
    template <class Condition>
    static void WaitUntil(Condition condition)
    {
        while (!condition()) {
            QCoreApplication::processEvents();
            std::this_thread::yield();
        }
    }
};

Session* gSession = nullptr;

Session& Get()
{
    return *gSession;
}

void VtrStillOurs(benchmark::State& state)
{
    Session& s = Get();
    if (!s.core) {
        state.SkipWithError("no channel");
        return;
    }
    for (auto _ : state) {
        s.client->VtrStill();
        // The idle notice clears the busy bit in the channel thread once the
        // command's engine line has been answered.
        while (s.client->IsBusy())
            std::this_thread::yield();
    }
    QCoreApplication::processEvents();
}

void VtrStillLimit(benchmark::State& state)
{
    Session& s = Get();
    if (!s.core) {
        state.SkipWithError("no channel");
        return;
    }
    // The whole timed loop runs on the worker's thread, between its queued
    // commands; this thread waits for its end.
    std::promise<void> ran;
    s.core->Post([&state, &ran](bc::ClientCore& core) {
        for (auto _ : state)
            benchmark::DoNotOptimize(core.Omek().WithClient([](OmekClient& e) { return e.RS422Jog(0.0); }));
        ran.set_value();
    });
    ran.get_future().wait();
}

BENCHMARK(VtrStillOurs)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(VtrStillLimit)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    qputenv("VRELNOWARNINGS", "1");
    QCoreApplication app(argc, argv);
    // Made and ended while the application object exists.
    Session session;
    gSession = &session;
    return qembench::RunWithRatios(argc, argv, false);
}
