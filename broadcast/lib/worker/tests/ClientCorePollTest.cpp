// The poll of a connected channel against the test engine: signals only for
// figures that changed, and a lost engine noticed once.
#include "testing/channel/ClientCoreTestSupport.h"
#include "platform/qemlog/LogCapture.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>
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

TEST(ClientCorePoll, ChannelsShareTheLockTicks)
{
    // Four channels polled in turn, two ticks each: eight ticks of the one
    // shared counter hold the lock question once or twice, never once a
    // channel.
    std::vector<std::unique_ptr<Polled>> channels;
    for (int i = 0; i < 4; ++i)
        channels.emplace_back(new Polled);
    std::vector<size_t> marks;
    for (auto& c : channels)
        marks.push_back(c->channel.Count());
    for (int round = 0; round < 2; ++round)
        for (auto& c : channels)
            Access::Poll(*c->core);
    size_t asked = 0;
    for (size_t i = 0; i < channels.size(); ++i)
        for (const std::string& request : channels[i]->channel.Since(marks[i]))
            asked += request == "#COMMAND=query videosynclocked" ? 1 : 0;
    EXPECT_GE(asked, 1u);
    EXPECT_LE(asked, 2u);
}

// An ingest channel writing to two destinations whose volumes the test
// engine reports; the storage check runs every 5 s of polls.
struct Storage : Polled {
    Storage()
    {
        bc::CoreSettings& s = Access::Settings(*core);
        s.mMode = ClientCore::ModeIngest | ClientCore::ModeMaster | ClientCore::ModeClip;
        s.mStorageCapacity.mStorageCapacityMode = 0;
        s.mStorageCapacity.mStorageCapacityPercent = 98;  // full below 2 % free
        s.mStorageCapacity.mWarningLevelMode = 0;
        s.mStorageCapacity.mWarningLevelPercent = 90;  // warning below 10 % free
        bc::ClipParameter& clip = Access::RecordClip(*core);
        clip.mVideoNames = QStringList{QStringLiteral("clip"), QStringLiteral("clip")};
        clip.mRecordPaths = QStringList{QStringLiteral("/dest0"), QStringLiteral("/dest1")};
        Access::SetClipOpen(*core, true);
    }
    void Answer(const std::string& dest0, const std::string& dest1)
    {
        channel.engine.SetCommandWord("#COMMAND=check", [dest0, dest1](qemtest::EngineSession& session,
                                                                        const std::string& arguments) {
            const std::string& line = arguments.find("/dest0") != std::string::npos ? dest0 : dest1;
            if (line.empty())
                session.Reply({"@ERROR@ no volume"});
            else
                session.Reply({"exists=1,created=0,writable=1," + line});
        });
    }
    // Polls until the first storage check has run.
    void PollCheck()
    {
        for (int tick = 0; tick <= 50; ++tick)
            Access::Poll(*core);
    }
};

TEST(ClientCorePoll, StorageWarningAndFullInOneCheck)
{
    Storage f;
    f.Answer("used=92,free=8", "used=99,free=1");
    QSignalSpy messages(f.core.get(), &ClientCore::SigMessage);
    QSignalSpy capacity(f.core.get(), &ClientCore::SigDiskCapacity);
    f.PollCheck();
    ASSERT_EQ(messages.count(), 2);
    EXPECT_EQ(messages.at(0).at(0).value<QemCore::MessageDialogHelper>().GetType(), 2);
    EXPECT_EQ(MessageText(messages, 1).toStdString(),
              "The storage has reached its capacity. Capturing or transforming is not possible anymore.");
    ASSERT_EQ(capacity.count(), 1);
    EXPECT_EQ(capacity.at(0).at(0).toLongLong(), 92);
    EXPECT_EQ(capacity.at(0).at(1).toLongLong(), 8);
}

TEST(ClientCorePoll, UnreadableStorageIsNoFullDisk)
{
    Storage f;
    f.Answer("", "used=50,free=50");
    QSignalSpy messages(f.core.get(), &ClientCore::SigMessage);
    QemLog::Capture log;
    f.PollCheck();
    EXPECT_EQ(messages.count(), 0);
    EXPECT_TRUE(log.HasPart("could not be read"));
    // Retried within a second, not after the full period.
    log.Clear();
    for (int tick = 0; tick <= 10; ++tick)
        Access::Poll(*f.core);
    EXPECT_TRUE(log.HasPart("could not be read"));
}

}  // namespace
