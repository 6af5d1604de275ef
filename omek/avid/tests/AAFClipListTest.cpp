// The conversion of an AAF timeline into a chain of member clips, with a
// recording clip factory in place of the media library's open.
#include "omek/avid/AAFTimeline2OmekClipList.h"
#include "omek/io/omek_io.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/mediaio/StubClip.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

struct Call {
    std::string name, options;
    int flags;
};

std::vector<Call>& Calls()
{
    static std::vector<Call> calls;
    return calls;
}

class MemberClip : public StubClip<> {
public:
    explicit MemberClip(bool audio) : StubClip("MEMBER")
    {
        mHasAudio = audio;
        mHasVideo = !audio;
        mClipCount = 10;
        mPixel = audio ? 0 : 96;
        mX = 1920;
        mY = 1080;
        mFrameRate = 25;
        mAudio.mFrequency = 48000;
    }
};

OmekIo* Factory(const char* name, const char* options, int flags, OmekErrorList*)
{
    Calls().push_back({name, options ? options : "", flags});
    if (std::strstr(name, "missing"))
        return nullptr;
    const bool audio = options && (std::strstr(options, "audio=1") || std::strstr(name, ".wav"));
    return new MemberClip(audio);
}

AAFTimelinePtr VideoTimeline(std::int32_t pixel)
{
    auto t = std::make_shared<AAFTimeline>();
    t->mIsValid = true;
    t->mDefaultFrameRate = 25;
    t->mAudioFrequency = 48000;
    t->mX = pixel ? 1920 : 0;
    t->mY = pixel ? 1080 : 0;
    t->mPixel = pixel;
    t->mVideoSegments.emplace_back(false, 0, 100, 25, "/m/v1.mxf", 25, pixel, 1920, 1080);
    t->mVideoSegments.emplace_back(true, 100, 20, 0, "", 25, pixel, 1920, 1080);
    return t;
}

const char* const kRange = "read_buffer_mode=1,read_buffer_count=4,read_buffer_size=8MiB";

}  // namespace

class AafClipList : public ::testing::Test {
protected:
    void SetUp() override { Calls().clear(); }
    void TearDown() override { delete head; }
    OmekIo* head = nullptr;
};

TEST_F(AafClipList, SlimVideoChainWithKnownFormat)
{
    AAFTimeline2OmekClipList list(VideoTimeline(96));
    list.mpClipFactory = Factory;
    ASSERT_TRUE(list.GetOmekMetaClipStructure(&head, true, false, true));
    ASSERT_NE(head, nullptr);
    ASSERT_EQ(Calls().size(), 3u);  // no probe: head, two members
    EXPECT_EQ(Calls()[0].name, "");
    EXPECT_EQ(Calls()[0].options, std::string("count=0,") + kRange +
                                      ",x=1920,y=1080,framerate=25.00,pixel=96,type=black,zero=1,convblack=1");
    EXPECT_EQ(Calls()[1].name, "/m/v1.mxf");
    EXPECT_EQ(Calls()[1].options, std::string("count=100,start=25,") + kRange +
                                      ",x=1920,y=1080,framerate=25.00,pixel=96,type=black,avidseqslim=1");
    EXPECT_FALSE(list.HasMixedPixelTypes());
    EXPECT_FALSE(list.HasMpeg2PixelTypes());
}

TEST_F(AafClipList, ProbesOnlyWhenNeededAndDetectsPixelTypes)
{
    auto t = VideoTimeline(0);
    AAFTimeline2OmekClipList list(t);
    list.mpClipFactory = Factory;
    QemLog::Capture capture;
    ASSERT_TRUE(list.GetOmekMetaClipStructure(&head, true, false, false));
    // One probe for the format, one for the segment of unknown pixel type
    // (the gap took the probed type from the timeline).
    ASSERT_EQ(Calls().size(), 4u);
    EXPECT_EQ(Calls()[0].flags & 4, 4);
    EXPECT_EQ(t->mPixel, 96);
    EXPECT_EQ(Calls()[1].flags & 4, 4);  // the first segment's detection
    EXPECT_EQ(Calls()[2].options, std::string("count=100,start=25,") + kRange + ",x=1920,y=1080,framerate=25.00,pixel=96");
    EXPECT_TRUE(capture.HasPart("appended_pixeltype == OmekTypeUnknown. Try fallbacks."));
    // The gap took the probed format from the timeline.
    EXPECT_EQ(Calls()[3].options,
              std::string("count=20,") + kRange + ",x=1920,y=1080,framerate=25.00,pixel=96,type=black,zero=1,convblack=1");

    // Mixed and MPEG-2 pixel types.
    auto mixed = VideoTimeline(96);
    mixed->mVideoSegments[1] = AAFVideoSegment(false, 100, 20, 0, "/m/v2.mxf", 25, 126, 1920, 1080);
    AAFTimeline2OmekClipList second(mixed);
    second.mpClipFactory = Factory;
    OmekIo* other = nullptr;
    ASSERT_TRUE(second.GetOmekMetaClipStructure(&other, true, false, false));
    delete other;
    EXPECT_TRUE(second.HasMixedPixelTypes());
    EXPECT_TRUE(second.HasMpeg2PixelTypes());
}

TEST_F(AafClipList, SlimAudioHeadsPiecesAndFailures)
{
    auto t = std::make_shared<AAFTimeline>();
    t->mIsValid = true;
    t->mDefaultFrameRate = 25;
    t->mAudioFrequency = 48000;
    for (std::size_t track = 0; track < 3; ++track)
        t->AddAudioSegment(track, AAFAudioSegment(false, 0, 50, 10, "/m/a.wav", 25, 48000));
    AAFTimeline2OmekClipList list(t);
    list.mpClipFactory = Factory;
    ASSERT_TRUE(list.GetOmekMetaClipStructure(&head, false, true, true));
    ASSERT_EQ(Calls().size(), 6u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Calls()[static_cast<std::size_t>(i)].name, "");
        EXPECT_NE(Calls()[static_cast<std::size_t>(i)].options.find("type=mute,channels=1,zero=1,allowzeromute=1"),
                  std::string::npos);
    }
    EXPECT_EQ(Calls()[3].options, std::string("count=96000,start=19200,") + kRange +
                                      ",audio=1,channels=1,type=mute,avidseqslim=1");

    // A second call destroys the first chain and builds a new one.
    Calls().clear();
    OmekIo* again = nullptr;
    ASSERT_TRUE(list.GetOmekMetaClipStructure(&again, false, true, true));
    EXPECT_EQ(Calls().size(), 6u);
    delete again;

    // Tracks that do not align fail the audio conversion.
    auto bad = std::make_shared<AAFTimeline>();
    bad->mIsValid = true;
    bad->mDefaultFrameRate = 25;
    bad->mAudioFrequency = 48000;
    bad->AddAudioSegment(0, AAFAudioSegment(false, 0, 50, 0, "/m/a.wav", 25, 48000));
    bad->AddAudioSegment(1, AAFAudioSegment(false, 0, 60, 0, "/m/a.wav", 25, 48000));
    AAFTimeline2OmekClipList failing(bad);
    failing.mpClipFactory = Factory;
    QemLog::Capture capture;
    OmekIo* none = nullptr;
    EXPECT_FALSE(failing.GetOmekMetaClipStructure(&none, false, true, true));
    EXPECT_EQ(none, nullptr);
    EXPECT_TRUE(capture.HasPart("PrepareAudioProcessing() failed."));

    // All fillers and no known frame rate: no probe possible, failure.
    auto fillers = std::make_shared<AAFTimeline>();
    fillers->mIsValid = true;
    fillers->mDefaultFrameRate = 1;
    fillers->AddAudioSegment(0, AAFAudioSegment(true, 0, 50, 0, "", 1, 1));
    AAFTimeline2OmekClipList noRate(fillers);
    noRate.mpClipFactory = Factory;
    EXPECT_FALSE(noRate.GetOmekMetaClipStructure(&none, false, true, true));
    EXPECT_EQ(fillers->mAudioFrequency, 48000.0);

    // A timeline that is not valid, or nothing asked for.
    AAFTimeline2OmekClipList invalid(nullptr);
    EXPECT_FALSE(invalid.GetOmekMetaClipStructure(&none, true, true, true));
    EXPECT_FALSE(list.GetOmekMetaClipStructure(&none, false, false, true));
}
