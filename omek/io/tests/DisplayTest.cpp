// Playback display positions of a chain head.

#include "omek/io/OmekDisplayInfo.h"
#include "omek/io/OmekUtilities.h"
#include "omek/io/omek_io.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/mediaio/StubClip.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class TimelineClip : public StubClip<> {
public:
    explicit TimelineClip(double count, const char* typeKey = "TL") : StubClip(typeKey)
    {
        mClipCount = count;
        mNstRate = 25;
    }
};

struct Call {
    bool result;
    int fields;
    int layers;
    double speed;
    bool end;
    OmekDisplayInfo info[2 * OmekDisplayInfo::MaxLayers];
};

Call Pending(OmekIo& head, int maxFields = 0, int minBufferSize = 0)
{
    Call c{};
    c.result = head.DisplayPending(c.info, maxFields, &c.fields, &c.layers, &c.speed, &c.end, minBufferSize);
    return c;
}

// A chain head of 100 timeline frames from one clip of 100 frames.
class DisplayTest : public ::testing::Test {
protected:
    DisplayTest() : head(new TimelineClip(100)) { head->Append(nullptr, false); }
    ~DisplayTest() override { delete head; }

    void Play(double speed, bool loop)
    {
        head->mRt.playSpeed = speed;
        head->mRt.stopAtEnds = loop ? 0 : 1;
    }
    void At(double position)
    {
        head->mRt.position.position = position;
        head->mRt.position.valid = true;
    }
    // First-field positions of calls with one field each until the end.
    std::vector<double> PlayOut(int calls)
    {
        std::vector<double> positions;
        for (int i = 0; i < calls; ++i) {
            const Call c = Pending(*head, 1);
            if (!c.result) {
                if (c.end)
                    positions.push_back(-1);
                break;
            }
            positions.push_back(c.info[0].positionF1);
        }
        return positions;
    }

    TimelineClip* head;
    QemLog::Capture log;
};

}  // namespace

TEST_F(DisplayTest, PlaysEveryFrameOnceThenReportsTheEnd)
{
    Play(1, false);
    const std::vector<double> positions = PlayOut(200);
    ASSERT_EQ(positions.size(), 101u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(positions[i], i);
    EXPECT_EQ(positions.back(), -1);
}

TEST_F(DisplayTest, LoopingWrapsToTheInPoint)
{
    Play(1, true);
    At(98);
    head->mRt.jumpRequested = false;
    EXPECT_EQ(PlayOut(3), (std::vector<double>{99, 0, 1}));
}

TEST_F(DisplayTest, ReversePlayEndsAtTheInPointOrWraps)
{
    Play(-1, false);
    At(0);
    EXPECT_EQ(PlayOut(2), std::vector<double>{-1});

    Play(-1, true);
    At(0);
    EXPECT_EQ(PlayOut(2), (std::vector<double>{99, 98}));

    // Two fields backwards: one frame apart.
    Play(-1, false);
    At(50);
    const Call c = Pending(*head);
    ASSERT_TRUE(c.result);
    EXPECT_EQ(c.fields, 2);
    EXPECT_EQ(c.info[0].positionF1, 49);
    EXPECT_EQ(c.info[OmekDisplayInfo::MaxLayers].positionF1, 48);
    EXPECT_EQ(head->mRt.position.position, 48);  // left at the last field handed out
}

TEST_F(DisplayTest, FieldsFollowTheSpeed)
{
    Play(2, false);
    At(88);
    Call c = Pending(*head);
    ASSERT_TRUE(c.result);
    EXPECT_EQ(c.fields, 2);
    EXPECT_EQ(c.speed, 2);
    EXPECT_EQ(c.info[0].positionF1, 90);
    EXPECT_EQ(c.info[0].positionF2, 91);  // half a timeline frame later, in clip frames
    EXPECT_EQ(c.info[OmekDisplayInfo::MaxLayers].positionF1, 92);

    Play(0.5, false);
    At(88);
    c = Pending(*head);
    ASSERT_TRUE(c.result);
    EXPECT_EQ(c.fields, 2);
    EXPECT_EQ(c.info[0].position.position, 88.5);
    EXPECT_EQ(c.info[OmekDisplayInfo::MaxLayers].position.position, 89);
    EXPECT_EQ(c.info[0].position.fps, 25);

    // Near the end only one field fits.
    Play(2, false);
    At(96);
    c = Pending(*head);
    ASSERT_TRUE(c.result);
    EXPECT_EQ(c.fields, 1);
    EXPECT_EQ(c.info[0].positionF1, 98);

    // A crawl leaves room for far more fields than two.
    Play(1e-9, false);
    At(10);
    c = Pending(*head);
    ASSERT_TRUE(c.result);
    EXPECT_EQ(c.fields, 2);
}

TEST_F(DisplayTest, StoppedPlaybackHandsOutOnlyAJump)
{
    Play(0, false);
    At(10);
    Call c = Pending(*head);
    EXPECT_FALSE(c.result);
    EXPECT_FALSE(c.end);
    EXPECT_EQ(c.fields, 0);

    ASSERT_TRUE(head->JumpTo(42));
    head->mRt.position.mode = 3;
    c = Pending(*head);
    ASSERT_TRUE(c.result);
    EXPECT_EQ(c.fields, 1);
    EXPECT_EQ(c.info[0].positionF1, 42);
    EXPECT_FALSE(head->mRt.jumpRequested);
    EXPECT_EQ(head->mRt.position.mode, 0);
}

TEST_F(DisplayTest, ClipsAndLayersAreResolvedUnderThePosition)
{
    // A second clip of 50 frames played at half speed over 100 timeline
    // frames, with a layer on it.
    auto* slow = new TimelineClip(50, "DPX");
    slow->mClipSpeed = 0.5;
    slow->mClipStart = 10;
    ASSERT_TRUE(head->Append(slow, false));
    auto* layer = new TimelineClip(50);
    layer->mLimit = 1000;
    ASSERT_TRUE(head->Append(layer, true));
    Omek::StringDupe(slow->mOptions, "pixel=159,x=4096,y=2160");
    ASSERT_EQ(slow->mRt.clipIn, 100);
    ASSERT_EQ(slow->mRt.clipOut, 200);

    Play(1, false);
    At(119);
    const Call c = Pending(*head, 0, 5000);
    ASSERT_TRUE(c.result);
    EXPECT_EQ(c.layers, 2);
    EXPECT_EQ(c.info[0].clip, slow);
    EXPECT_EQ(c.info[0].head, head);
    EXPECT_EQ(c.info[0].positionF1, 10);
    EXPECT_EQ(c.info[0].positionF2, 10.25);
    EXPECT_EQ(c.info[0].clipFrame, 10);
    EXPECT_EQ(c.info[0].bufferSize, 4096 * 2 * 2160 + 0x30000);
    EXPECT_EQ(c.info[1].clip, layer);
    EXPECT_EQ(c.info[1].layer, 1);
    EXPECT_EQ(c.info[1].bufferSize, 5000);
    EXPECT_EQ(c.info[1].reservedA, -1);
    EXPECT_EQ(head->mRt.pCurrent, slow);

    // A render clip among the layers allows one field per call.
    layer->mRender = true;
    EXPECT_EQ(Pending(*head).fields, 1);
}

TEST_F(DisplayTest, PositionsOutsideTheTimelineAreClamped)
{
    Play(1, false);
    At(150);
    const Call c = Pending(*head);
    EXPECT_TRUE(log.Has("vrel/omek/omek_io: OmekIo::DisplayPending - current_position >= mRt.frames"));
    EXPECT_FALSE(c.result);
    EXPECT_TRUE(c.end);
}

TEST(PlaySettingsTest, TextForm)
{
    OmekIo::PlaySettings settings;
    settings.mIsForward = false;
    settings.mAbsSpeed = 2.5;
    settings.mSettingsAreValid = true;
    EXPECT_EQ(settings.ToString(), "mIsForward 0, mAbsSpeed 2.5, mIsFrameAccurate 0, mIsContinuousPlay 0, "
                                   "mAudioMayBeSkipped 0, mAncMayBeSkipped 0, mSettingsAreValid 1");
}
