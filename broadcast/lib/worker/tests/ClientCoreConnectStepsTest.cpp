// The connect's engine steps, through the worker's slot against the test
// engine on loopback: a connect in clip play-out reads the raster list and
// the file format list, sets the keepalive mode, sends the random-access
// options and reads the engine's channel status, in this order, and ends
// connected with the engine's lists and one SigConnected.
#include "testing/channel/ClientCoreTestSupport.h"
#include "testing/common/TestSupport.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace connectstepstest {

using namespace clientcoretest;

constexpr bc::Mode_t kClipPlayout = ClientCore::ModePlayOut | ClientCore::ModeMaster | ClientCore::ModeClip;

TEST(ClientCoreConnectSteps, TheConnectAsksTheEngineInOrderAndEndsConnected)
{
    Fixture f;
    f.channel.engine.SetRasterList({kEngineRaster1080i50, kEngineRaster720p50});
    bc::CoreSettings& s = f.core->Context().settings;
    s.mMode = kClipPlayout;
    s.mInput.SetRaster(QStringLiteral("1080i50"));
    s.mOutput.SetRaster(QStringLiteral("1080i50"));
    s.mPlayoutOutput = s.mOutput;
    QSignalSpy connected(f.core.get(), &ClientCore::SigConnected);
    QSignalSpy disconnected(f.core.get(), &ClientCore::SigDisconnected);
    const size_t mark = f.channel.Count();
    f.core->OnConnect(f.Address());
    const std::vector<std::string> requests = f.channel.Since(mark);

    EXPECT_TRUE(f.core->IsConnected());
    EXPECT_EQ(connected.count(), 1);
    EXPECT_EQ(disconnected.count(), 0);
    EXPECT_EQ(f.core->Context().rasterList.rasters.size(), 2u);
    EXPECT_FALSE(f.core->Context().fileFormats.empty());
    // The steps in their order, each asked once it is the connect's turn.
    auto from = requests.begin();
    for (const char* step : {"#COMMAND=getrasterlist", "#COMMAND=getfileformatlist", "#COMMAND=server keepalive",
                             "#COMMAND=option scrubbing_is_forward", "#OSTREL=channelstate get"}) {
        from = std::find_if(from, requests.end(),
                            [step](const std::string& r) { return r.find(step) != std::string::npos; });
        ASSERT_NE(from, requests.end()) << step << " not asked after the step before it";
    }
}

}  // namespace connectstepstest
