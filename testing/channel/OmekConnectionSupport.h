// A channel's engine command layer against the strict test engine on
// loopback. The engine's run state follows the transport: "play" and
// "record" make it report running (3), "stop" stopped (1), unless a test
// pins the state.
#pragma once

#include "broadcast/lib/engine/OmekConnection.h"
#include "testing/engine/TestEngine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace omektest {

// The connection's set-up with change made to it, applied in one call.
template <class Change>
void ChangeSetup(bc::OmekConnection& omek, Change change)
{
    bc::EngineSetup setup = omek.GetSetup();
    change(setup);
    omek.ApplySetup(setup);
}

// A command layer whose state a test stages without an engine that makes
// it: the versions the engine reports, the slot it activated, the VTR range,
// a running flow.
struct StagedConnection : bc::OmekConnection {
    using bc::OmekConnection::OmekConnection;
    using bc::OmekConnection::mActiveSlot;
    using bc::OmekConnection::mDriverVersion;
    using bc::OmekConnection::mFlowPlaylist;
    using bc::OmekConnection::mQemDrvVersion;
    using bc::OmekConnection::mServerVersion;
    using bc::OmekConnection::mVtrMaxFrame;
    using bc::OmekConnection::mVtrMinFrame;
};

struct Channel {
    qemtest::TestEngine engine;
    StagedConnection omek;
    std::atomic<int> state{1};
    std::atomic<bool> pinned{false};

    Channel()
    {
        EXPECT_TRUE(engine.StartTcp());
        engine.SetCommand("#COMMAND=state", [this](qemtest::EngineSession& session, const std::string&) {
            session.Reply({std::to_string(state.load()) + " 0 25 -1"});
        });
        for (const char* word : {"play", "record"})
            engine.SetCommand(std::string("#COMMAND=") + word + std::string(1, '\0'),
                              [this](qemtest::EngineSession& session, const std::string&) {
                                  if (!pinned)
                                      state = 3;
                                  session.Reply({});
                              });
        for (const char* clear : {"0", "2"})
            engine.SetCommand(std::string("#COMMAND=stop clearflow=") + clear,
                              [this, clear](qemtest::EngineSession& session, const std::string&) {
                                  if (!pinned)
                                      state = 1;
                                  if (std::string(clear) == "2")
                                      engine.ClearFlow();
                                  session.Reply({});
                              });
        omek.SetUserNameSource([] { return std::string("operator"); });
    }

    QString Address() const { return QString::fromStdString(engine.TcpAddress()); }
    bool Connect() { return omek.Connect(Address()); }
    // The state answers this value from now on.
    void Pin(int value)
    {
        pinned = true;
        state = value;
    }

    size_t Count() { return engine.Requests().size(); }
    // The requests received since the given count.
    std::vector<std::string> Since(size_t count)
    {
        const std::vector<std::string> all = engine.Requests();
        return std::vector<std::string>(all.begin() + static_cast<long>(std::min(count, all.size())), all.end());
    }
    // Connected in playout (flow mode off: an old server version is not
    // read again by the calls that follow).
    void Playout()
    {
        omektest::ChangeSetup(omek, [&](bc::EngineSetup& s) { s.mRecordMode = false; s.mTranscodeMode = false; });
    }
};

// The text of a request with its terminating NUL, as play, record, open and
// create are sent.
inline std::string Nul(const std::string& text)
{
    return text + std::string(1, '\0');
}

}  // namespace omektest
