// The poll of a connected channel against the test engine: signals only for
// figures that changed, and a lost engine noticed once.
#include "broadcast/lib/tests/ClientCoreTestSupport.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace clientcoretest;
using bc::ClientCore;

std::vector<std::string> Timeline(int flatFrame, int frameId, const std::string& peaks)
{
    return {"position flatframe=" + std::to_string(flatFrame) + ",field=1,clipid=7,frameid=" +
                std::to_string(frameId) + ",stalled=0,depth=3,chunk=1,timecodeframe=900100,fuid=42,fpos=100.5,"
                                          "tod=10203040,gst=FFFFFFFF",
            "dropinfo displayvideo=0,recordvideo=0,displayaudio=0,recordaudio=0,fnf=0,ooo=0,recordafd0=0,"
            "recordafd1=0",
            "audiopeaklevels=[" + peaks + "]"};
}

struct Polled : Fixture {
    Polled()
    {
        core->OnConnect(Address());
        EXPECT_TRUE(core->IsConnected());
    }
};

TEST(ClientCorePoll, SignalsOnlyForChangedFigures)
{
    Polled f;
    f.channel.engine.SetTimeline(Timeline(100, 101, "-12.5,-14"));
    QSignalSpy positions(f.core.get(), &ClientCore::SigPosition);
    QSignalSpy peaks(f.core.get(), &ClientCore::SigAudioPeaks);
    QSignalSpy timecodes(f.core.get(), &ClientCore::SigTimecode);
    Access::Poll(*f.core);
    ASSERT_EQ(positions.count(), 1);
    EXPECT_EQ(positions.at(0).at(0).toInt(), 101);  // no clip open: the frame id
    EXPECT_EQ(peaks.count(), 1);
    EXPECT_EQ(timecodes.count(), 1);
    EXPECT_TRUE(Access::Polling(*f.core));

    struct Step {
        int flatFrame, frameId;
        const char* peaks;
        int positions, peakSignals;
    };
    const std::vector<Step> steps = {
        {100, 101, "-12.5,-14", 0, 0},  // nothing changed
        {100, 102, "-12.5,-14", 1, 0},  // frame id
        {100, 102, "-12.5,-20", 0, 1},  // one peak level
        {100, 102, "-12.5,-20", 0, 0},
    };
    for (const Step& s : steps) {
        positions.clear();
        peaks.clear();
        f.channel.engine.SetTimeline(Timeline(s.flatFrame, s.frameId, s.peaks));
        Access::Poll(*f.core);
        EXPECT_EQ(positions.count(), s.positions) << s.frameId << " " << s.peaks;
        EXPECT_EQ(peaks.count(), s.peakSignals) << s.frameId << " " << s.peaks;
    }
}

TEST(ClientCorePoll, LostEngineIsToldOnceAndStopsThePoll)
{
    Polled f;
    QSignalSpy lost(f.core.get(), &ClientCore::SigLostServerConnection);
    QSignalSpy disconnected(f.core.get(), &ClientCore::SigDisconnected);
    f.channel.engine.Stop();
    Access::Poll(*f.core);
    ASSERT_EQ(lost.count(), 1);
    EXPECT_EQ(lost.at(0).at(0).toString(), f.Address());
    EXPECT_EQ(disconnected.count(), 1);
    EXPECT_FALSE(Access::Polling(*f.core));
    EXPECT_FALSE(f.core->IsConnected());
}

}  // namespace
