// A worker on the test engine for the tests of play-out steps: connected in
// clip play-out, the engine knowing three 100-frame clips (/media/a.mxf,
// b.mxf, c.mxf) and a 300-frame one (/media/long.mxf), its clock moving only
// when the test polls, the output at 1080i50, the engine's flow mode when
// asked; a list of clips handed to it in list play-out.
#pragma once

#include "testing/channel/ClientCoreTestSupport.h"
#include "testing/channel/ClipTestSupport.h"
#include "testing/channel/OmekConnectionSupport.h"

#include <QString>

#include <vector>

namespace clientcoretest {

struct PlayoutWorker : Fixture {
    explicit PlayoutWorker(bool flow)
    {
        qemtest::TestEngine& e = channel.engine;
        e.EnableChannelModel(25);
        for (const char* path : {"/media/a.mxf", "/media/b.mxf", "/media/c.mxf"})
            e.AddChannelClip(path, qemtest::TestEngine::ChannelClip{});
        e.AddChannelClip("/media/long.mxf", qemtest::TestEngine::ChannelClip{300});
        e.HoldChannelClock(true);
        bc::CoreSettings& s = core->Context().settings;
        s.mMode = bc::ClientCore::EffectiveMode(bc::ClientCore::ModePlayOut | bc::ClientCore::ModeClip);
        core->OnConnect(Address());
        EXPECT_TRUE(core->IsConnected());
        s.mOutput.SetRasterList(core->GetRasterList());
        s.mOutput.SetRaster(QStringLiteral("1080i50"));
        s.mPlayoutOutput = s.mOutput;
        WorkerState::PollTimer(*core)->stop();
        omektest::ChangeSetup(core->Omek(), [&](bc::EngineSetup& setup) { setup.mFlowMode = flow; });
    }
    // The list "Morning" of the clips at paths, in list play-out (with the
    // extra mode bits).
    void OpenList(const std::vector<const char*>& paths, bc::Mode_t extra = 0)
    {
        {
            bc::Playlist& list = core->Context().playlist;
            list.Clear();
            list.SetName(QStringLiteral("Morning"));
            for (const char* path : paths)
                list.AppendItem(cliptest::PresentClip(path), false);
        }
        core->OnChangeMode(bc::ClientCore::ModePlayOut | bc::ClientCore::ModeList | extra);
    }
    void Poll() { WorkerState::Poll(*core); }
};

}  // namespace clientcoretest
