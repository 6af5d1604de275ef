// The clip descriptor as a value and its range rules: comparison, reset,
// shared transform targets, frame start, imported nodes, name tables, start
// and stop indexes, lengths, normalisation, conversion with the channel's
// rates, audio channels, media kind, names and the transform audio count.
#include "broadcast/lib/values/ClipParameter.h"

#include "testing/channel/SettingsTestSupport.h"
#include "broadcast/lib/values/ChannelSettings.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using bc::ClipParameter;

// The start goes through SetFrameStart, so the current frame is raised along with it:
// FileClip(100, 50) has mFrame at 100, not 0. The clip covers frames 100 up to, but not including,
// 150.
ClipParameter FileClip(std::int64_t start, std::int64_t count)
{
    ClipParameter clip;
    clip.SetFrameStart(start);
    clip.mFrameCount = count;
    return clip;
}

// The raster list goes in before a raster is picked from it by name. The result runs at 25 frames
// and 48000 samples per second, so one frame is 1920 samples, the factor behind the sample counts
// in the range tests.
bc::ChannelSettings Channel25At48k()
{
    bc::ChannelSettings channel;
    channel.SetRasterList(settingstest::EngineRasters());
    channel.SetRaster(QStringLiteral("SMPTE274/25I"));
    channel.mAudioSampleRate = 48000.0;
    return channel;
}

// Each row changes one thing on a default clip and says whether it still equals an untouched one.
// A new field of ClipParameter belongs in this table, on the side where operator== puts it.
TEST(ClipParameter, EqualityCountsWhatPlaysAndIgnoresWorkingState)
{
    struct Case {
        const char* change;
        std::function<void(ClipParameter&)> apply;
        bool equal;
    };
    const Case cases[] = {
        {"nothing", [](ClipParameter&) {}, true},
        {"mScaleX", [](ClipParameter& c) { c.mScaleX = 0.5; }, false},
        {"mFlowUid", [](ClipParameter& c) { c.mFlowUid = 7; }, false},
        {"mFrameRate", [](ClipParameter& c) { c.mFrameRate = 25.0; }, false},
        {"mDescriptiveMetadata", [](ClipParameter& c) { c.mDescriptiveMetadata.insert("k", "v"); }, false},
        {"mAudioRouting", [](ClipParameter& c) { c.SetAudioChannelCount(2); }, false},
        {"mFrame", [](ClipParameter& c) { c.mFrame = 12; }, true},
        {"mMonoChannel", [](ClipParameter& c) { c.mMonoChannel = true; }, true},
        {"mEngineId", [](ClipParameter& c) { c.mEngineId = 3; }, true},
        {"mMosItemId", [](ClipParameter& c) { c.mMosItemId = "item"; }, true},
        {"mSegments", [](ClipParameter& c) { c.mSegments.append(QemCore::MarkerRange(1, 0, 5)); }, true},
    };
    for (const Case& c : cases) {
        // A fresh clip for each row keeps the changes from adding up; otherwise the first unequal
        // row would make the later equal rows fail.
        ClipParameter changed;
        c.apply(changed);
        EXPECT_EQ(ClipParameter() == changed, c.equal) << c.change;
    }
}

// The two clips differ in both points, so plain comparison fails while the looser one passes. The
// user start index is not part of the video range and still counts, which the last check shows.
TEST(ClipParameter, EqualsIgnoringVideoRangeDisregardsOnlyTheInAndOutPoints)
{
    ClipParameter a = FileClip(0, 100);
    ClipParameter b = a;
    b.mVideoInpoint = 10;
    b.mVideoOutpoint = 20;
    EXPECT_NE(a, b);
    EXPECT_TRUE(a.EqualsIgnoringVideoRange(b));
    b.mUserStartIndex = 5;
    EXPECT_FALSE(a.EqualsIgnoringVideoRange(b));
}

// Every field set here is moved away from its default first, so a field that Reset misses shows up
// in the checks below.
TEST(ClipParameter, ResetKeepsSegmentsAndRestoresEveryOtherDefault)
{
    ClipParameter clip;
    clip.mSegments.append(QemCore::MarkerRange(QemCore::MarkerRange::Scene, 10, 20));
    clip.mSpeed = 2.0;
    clip.mContentType = 3;
    clip.mTimecodeEnabled = false;
    clip.SetVideoQualityLevel(1);
    clip.SetAudioChannelCount(4);
    clip.mTranscodeTarget = std::make_shared<ClipParameter>();
    clip.mReadyWithoutRunningOrder = false;

    clip.Reset();

    ASSERT_EQ(clip.mSegments.size(), 1);
    EXPECT_EQ(clip.mSegments.at(0).start, 10);
    EXPECT_EQ(clip.mSpeed, 1.0);
    EXPECT_EQ(clip.mContentType, 15);
    EXPECT_TRUE(clip.mTimecodeEnabled);
    EXPECT_EQ(clip.mVideoQualityLevel, QStringLiteral("0"));
    // The default routing is not empty on both sides: it has no inputs but keeps 16 outputs, so
    // the four inputs set above must go while the outputs stay.
    EXPECT_EQ(clip.mAudioRouting.GetInputSize(), 0);
    EXPECT_EQ(clip.mAudioRouting.GetOutputSize(), 16);
    EXPECT_EQ(clip.mAudioChannelMask, 0);
    EXPECT_FALSE(clip.mTranscodeTarget);
    EXPECT_TRUE(clip.mReadyWithoutRunningOrder);
    // The cast makes the comparison with -1 a signed one, whatever integer type the id has.
    EXPECT_EQ(std::int64_t(clip.mFlowUid), -1);
    // This holds although the clip still has its segment, because operator== does not look at
    // mSegments. The segment therefore needs its own checks above.
    EXPECT_EQ(clip, ClipParameter());
}

// A copied clip holds the same shared_ptr, so a change made through the copy's target is seen from
// the first clip too. The name lists are values: writing element 0 of the copy leaves the first
// clip's list alone. Code that wants an independent target has to make a new one.
TEST(ClipParameter, CopiesShareTheTranscodeTargetButNotTheirValues)
{
    ClipParameter first;
    first.mTranscodeTarget = std::make_shared<ClipParameter>();
    first.mAudioNames << QStringLiteral("a.wav");
    ClipParameter copy = first;
    copy.GetTranscodeTarget()->mClipName = QStringLiteral("target");
    copy.mAudioNames[0] = QStringLiteral("b.wav");
    EXPECT_EQ(first.mTranscodeTarget->mClipName, QStringLiteral("target"));
    EXPECT_EQ(first.GetAudioName(0), QStringLiteral("a.wav"));
}

// An empty list is returned as a list with one empty string, so callers can read index 0 without
// asking for the size. Indexes outside the list, 1 and -1 here, give an empty string instead of
// failing.
TEST(ClipParameter, ListGettersAlwaysHaveIndexZeroAndCheckIndexes)
{
    ClipParameter clip;
    EXPECT_EQ(clip.GetRecordPathList(), QStringList{QString()});
    EXPECT_EQ(clip.GetRecordPath(0), QString());
    clip.mRecordPaths << QStringLiteral("D:/rec/");
    EXPECT_EQ(clip.GetRecordPath(0), QStringLiteral("D:/rec/"));
    EXPECT_EQ(clip.GetRecordPath(1), QString());
    EXPECT_EQ(clip.GetRecordPath(-1), QString());
}

// The id follows the content of the name list: the same list keeps it, and another file draws a
// new one of 32 characters. A caller can thus set the same names again without the clip becoming a
// different one.
TEST(ClipParameter, SetVideoNamesDrawsANewClipIdOnlyForAChangedListWithAnExtension)
{
    ClipParameter clip;
    clip.SetVideoNames({QStringLiteral("D:/clips/take.mxf")});
    const QString id = clip.mUuid;
    EXPECT_EQ(id.size(), 32);
    clip.SetVideoNames({QStringLiteral("D:/clips/take.mxf")});
    EXPECT_EQ(clip.mUuid, id);
    clip.SetVideoNames({QStringLiteral("D:/clips/other.mxf")});
    EXPECT_NE(clip.mUuid, id);
    const QString second = clip.mUuid;
    // A name without an extension is stored like the others, yet the id stays that of other.mxf.
    clip.SetVideoNames({QStringLiteral("D:/clips/noextension")});
    EXPECT_EQ(clip.mUuid, second);
    EXPECT_EQ(clip.GetVideoName(0), QStringLiteral("D:/clips/noextension"));
}

// The start index is the user start when one is set and the frame start otherwise.
// SetFrameStart(100) with a user start of 150 lifts frame 0 to 150. A frame already past the
// start, such as 200, is not pulled back.
TEST(ClipParameter, SetFrameStartRaisesTheCurrentFrameToTheStartIndex)
{
    struct Case {
        std::int32_t frame;
        std::int32_t userStart;
        std::int32_t expected;
    };
    const Case cases[] = {{0, -1, 100}, {0, 150, 150}, {200, -1, 200}};
    for (const Case& c : cases) {
        ClipParameter clip;
        clip.mFrame = c.frame;
        // The user start has to be in place before SetFrameStart, since the current frame is
        // raised during that call.
        clip.mUserStartIndex = c.userStart;
        clip.SetFrameStart(100);
        EXPECT_EQ(clip.mFrameStart, 100);
        EXPECT_EQ(clip.mFrame, c.expected) << c.frame << " " << c.userStart;
    }
}

// SetInOut accepts a range whose in point lies before its out point, or whose in point is unset.
// For any other pair it compares the new in point with the present one to tell which end moved,
// and opens the range at the opposite end.
TEST(ClipParameterNode, SetInOutAndValidity)
{
    struct Case {
        std::int32_t present;
        std::int32_t in, out;
        std::int32_t wantIn, wantOut;
    };
    // The clip lasts 100 frames.
    const Case cases[] = {
        {50, 50, 20, 0, 20},   // the same in point after the out point: from the start
        {10, 50, 20, 50, 100}, // another in point after the out point: to the end
        {10, 5, 20, 5, 20},    // a proper range
        {10, -1, 20, -1, 20},  // unset points are taken
        {10, 30, 30, 30, 100}, // an empty range counts as in >= out
    };
    for (const Case& c : cases) {
        bc::ClipParameterNode node;
        node.mFrameCount = 100;
        // The present in point decides the outcome of a crossed pair. With 50 present, (50, 20)
        // becomes 0 to 20; with 10 present, the same pair becomes 50 to 100, the end of the clip.
        node.mVideoInpoint = c.present;
        node.SetInOut(c.in, c.out);
        EXPECT_EQ(node.mVideoInpoint, c.wantIn) << c.in << "," << c.out;
        EXPECT_EQ(node.mVideoOutpoint, c.wantOut) << c.in << "," << c.out;
    }

    bc::ClipParameterNode event(1);
    EXPECT_EQ(event.mAudioPart, 1);
    EXPECT_EQ(event.next, nullptr);
    event.mTimelineStart = 100;
    event.mTimelineEnd = 100;
    event.mVtrInpoint = 0;
    event.mVtrOutpoint = 10;
    // The tape range of 10 frames is fine here, but the timeline range from 100 to 100 is empty,
    // and that alone makes the event invalid. One frame more, 101, is enough.
    EXPECT_FALSE(event.IsValid());
    event.mTimelineEnd = 101;
    EXPECT_TRUE(event.IsValid());
    // A negative tape in point counts as unset, so the event is invalid again even with a proper
    // timeline range.
    event.mVtrInpoint = -1;
    EXPECT_FALSE(event.IsValid());
}

// A digit after the letter names one track and sets bit digit - 1. Several digits are several
// tracks, not one number: V12 is tracks 1 and 2, mask 3. V alone means track 1. A1, A3 and A4 give
// 1 + 4 + 8 = 13. Commas are optional, as A1V shows, and a null string gives 0.
TEST(ClipParameterNode, ChannelStringsSetVideoAndAudioOutputs)
{
    struct Case {
        const char* channels;
        std::uint32_t video, audio;
    };
    const Case cases[] = {{"V", 1, 0},        {"V,A1", 1, 1},   {"A1", 0, 1},         {"", 0, 0},
                          {"V2", 2, 0},       {"V12", 3, 0},    {"A1,A2,A3,A4", 0, 15}, {"V,A1,A3,A4", 1, 13},
                          {"A12", 0, 3},      {"A1V", 1, 1},    {nullptr, 0, 0}};
    for (const Case& c : cases) {
        // The message replaces a null pointer by a word, because a null C string must not be
        // streamed.
        EXPECT_EQ(bc::VideoTrackMask(c.channels), c.video) << (c.channels ? c.channels : "null");
        EXPECT_EQ(bc::AudioTrackMask(c.channels), c.audio) << (c.channels ? c.channels : "null");
    }
    bc::ClipParameterNode node;
    // The routing gets its inputs before the channels are set, so that outputs 1 and 2 have
    // something to carry; their mask is 3.
    node.mAudioRouting.SetInputSize(4);
    node.SetChannels("V,A1,A2");
    EXPECT_EQ(node.mChannels, QStringLiteral("V,A1,A2"));
    EXPECT_TRUE(node.mVideoEnabled);
    EXPECT_EQ(node.mAudioRouting.GetActiveOutputMask(), 3U);
    // Channels are replaced, not added: a string without a V turns video off again.
    node.SetChannels("A1");
    EXPECT_FALSE(node.mVideoEnabled);
}

// Lookups do not fail on unknown input. A name that is not in the table gives 0, and a number
// without an entry gives an empty string. The names are compared as written, so Video with a
// capital letter gives 0.
TEST(ClipParameter, NameTables)
{
    EXPECT_EQ(ClipParameter::ContentTypeFromName("LineUpStart"), 18);
    EXPECT_EQ(ClipParameter::ContentTypeFromName("Foo"), 0);
    EXPECT_EQ(ClipParameter::ContentTypeName(15), QStringLiteral("Prg"));
    EXPECT_EQ(ClipParameter::ContentTypeName(19), QStringLiteral("Bookmark"));
    EXPECT_EQ(ClipParameter::GetMxfTypeName(4), QStringLiteral("MXF OP Atom P2"));
    EXPECT_EQ(ClipParameter::GetMxfTypeName(10), QString());
    EXPECT_EQ(ClipParameter::GetReplaceTypeName(3), QStringLiteral("audioandvideo"));
    EXPECT_EQ(ClipParameter::ReplaceTypeFromName("subtitle"), 4);
    EXPECT_EQ(ClipParameter::ReplaceTypeFromName("Video"), 0);
}

// ---- Ranges

TEST(ClipRanges, StartStopAndLengthWithAndWithoutTheUserRange)
{
    // Stops are exclusive: start 100 with 50 frames stops at 150, and the user range 110 to 140
    // has 30 frames. A user index of -1 means unset, and the file's own value is used in its
    // place.
    struct Case {
        std::int64_t frameStart, frameCount;
        std::int32_t userStart, userStop;
        std::int64_t start, stopFrame, length, duration;
        std::int32_t stopIndexWithout;
    };
    const Case cases[] = {
        {100, 50, -1, -1, 100, 150, 50, 50, -1},
        {100, 50, 110, 140, 110, 140, 30, 30, 140},
        {100, 0, -1, -1, 100, 100, 0, 0, -1},
        {100, 50, 140, 110, 140, 110, -30, 0, 110},  // stop before start
    };
    for (const Case& c : cases) {
        ClipParameter clip = FileClip(c.frameStart, c.frameCount);
        clip.mUserStartIndex = c.userStart;
        clip.mUserStopIndex = c.userStop;
        SCOPED_TRACE(testing::Message() << c.userStart << ".." << c.userStop << " count " << c.frameCount);
        EXPECT_EQ(clip.GetStartIndex(true), c.start);
        EXPECT_EQ(clip.GetStartIndex(false), c.frameStart);
        EXPECT_EQ(clip.GetStopFrame(true), c.stopFrame);
        EXPECT_EQ(clip.GetStopIndex(true), c.stopFrame);
        // Without the flag GetStopIndex returns the stored user stop as it is, including -1 for
        // unset. GetStopFrame without the flag is different: it gives the end of the file range.
        EXPECT_EQ(clip.GetStopIndex(false), c.stopIndexWithout);
        EXPECT_EQ(clip.GetStopFrame(false), c.frameCount > 0 ? c.frameStart + c.frameCount : c.frameStart);
        // A stop before the start gives a negative length, 110 - 140 = -30, while GetDuration
        // stops at 0. Code that needs a count it can loop over or allocate from should take the
        // duration.
        EXPECT_EQ(clip.GetLength(true), c.length);
        EXPECT_EQ(clip.GetLength(false), c.frameCount);
        EXPECT_EQ(clip.GetDuration(), c.duration);
    }
}

TEST(ClipRanges, PositionsAndOutPoints)
{
    ClipParameter clip = FileClip(100, 50);
    // The flag chooses between the stored point, -1 when unset, and a usable one: the out point
    // then falls back to the clip's duration of 50. With an in point of 10, that leaves 50 - 10 =
    // 40 frames.
    EXPECT_EQ(clip.GetVideoOutpoint(false), -1);
    EXPECT_EQ(clip.GetVideoOutpoint(true), 50);
    EXPECT_EQ(clip.GetVideoInOutLength(false), -1);
    clip.mVideoInpoint = 10;
    EXPECT_EQ(clip.GetVideoInOutLength(true), 40);
    EXPECT_EQ(clip.ClampToDuration(-3), 0);
    EXPECT_EQ(clip.ClampToDuration(80), 50);
    // The play position is counted from the start index and divided by the speed: frame 120 is 20
    // frames in, which is position 10 at speed 2.
    clip.mFrame = 120;
    clip.mSpeed = 2.0;
    EXPECT_EQ(clip.GetPlayPosition(), 10);
    // 25 frames at speed 2 would be 12.5 and become 13. Converting back gives 26, so a trip
    // through play frames can change an odd count by one.
    EXPECT_EQ(clip.FramesToPlayFrames(25), 13);
    EXPECT_EQ(clip.PlayFramesToFrames(13), 26);
    // A speed of 0 is treated like normal speed, so the conversions do not divide by zero:
    // position 20 stays 20 and 25 frames stay 25.
    clip.mSpeed = 0.0;
    EXPECT_EQ(clip.GetPlayPosition(), 20);
    EXPECT_EQ(clip.FramesToPlayFrames(25), 25);
}

// Crossed points are swapped, equal points open up to the whole clip, an in point past the end
// goes to 0 and an out point past the end goes to the frame count. Unset points stay -1 and are
// not filled in.
TEST(ClipRanges, NormalizeVideoRangeKeepsThePointsInsideTheClip)
{
    struct Case {
        std::int32_t in, out, wantIn, wantOut;
    };
    const Case cases[] = {{40, 20, 20, 40}, {30, 30, 0, 100}, {150, -1, 0, -1}, {-1, 150, -1, 100}, {10, 60, 10, 60}};
    for (const Case& c : cases) {
        ClipParameter clip = FileClip(0, 100);
        clip.mVideoInpoint = c.in;
        clip.mVideoOutpoint = c.out;
        clip.NormalizeVideoRange();
        EXPECT_EQ(clip.mVideoInpoint, c.wantIn) << c.in << "," << c.out;
        EXPECT_EQ(clip.mVideoOutpoint, c.wantOut) << c.in << "," << c.out;
    }
}

// The in point of 25 moves the file start from 1000 to 1025 and leaves 75 - 25 = 50 frames. In
// samples that is a start of 25 * 1920 = 48000 and a count of 50 * 1920 = 96000. An offset of
// -50000 exceeds those 48000 samples by 2000, and the count shrinks by as much, to 94000.
TEST(ClipRanges, ApplyVideoRangeToFileMovesTheRangeIntoFileAndSamples)
{
    struct Case {
        std::int64_t linkOffset, audioCount;
    };
    const Case cases[] = {{0, 96000}, {-50000, 94000}};
    const bc::ChannelSettings channel = Channel25At48k();
    // The expected sample counts hold at this rate alone, so the test ends here if the raster
    // gives another one.
    ASSERT_EQ(channel.GetFrameRate(), 25.0);
    for (const Case& c : cases) {
        ClipParameter clip = FileClip(1000, 500);
        clip.mUserStartIndex = 1000;
        clip.mUserStopIndex = 1400;
        clip.mVideoInpoint = 25;
        clip.mVideoOutpoint = 75;
        clip.mLinkOffset = c.linkOffset;
        clip.ApplyVideoRangeToFile(channel);
        EXPECT_EQ(clip.mFrameStart, 1025);
        EXPECT_EQ(clip.mFrameCount, 50);
        // The user range is dropped because the file range now expresses it; left in place, it
        // would limit the clip a second time.
        EXPECT_EQ(clip.mUserStartIndex, -1);
        EXPECT_EQ(clip.mUserStopIndex, -1);
        EXPECT_EQ(clip.mAudioStart, 48000);
        EXPECT_EQ(clip.mAudioCount, c.audioCount) << c.linkOffset;
    }

    // Without a raster the channel has no frame rate: the samples stay.
    ClipParameter clip = FileClip(0, 100);
    clip.mAudioCount = 7;
    clip.ApplyVideoRangeToFile(bc::ChannelSettings());
    EXPECT_EQ(clip.mAudioCount, 7);
}

// The crossed tape points are put in order first, then the video range becomes 0 to their
// distance, 70 - 20 = 50.
TEST(ClipRanges, VtrRangeLengthsAndConsistency)
{
    ClipParameter clip = FileClip(0, 100);
    clip.mVtrInpoint = 70;
    clip.mVtrOutpoint = 20;
    clip.ApplyVtrRangeToVideo();
    EXPECT_EQ(clip.mVtrInpoint, 20);
    EXPECT_EQ(clip.mVtrOutpoint, 70);
    EXPECT_EQ(clip.mVideoInpoint, 0);
    EXPECT_EQ(clip.mVideoOutpoint, 50);

    // With active audio but no video, the samples set the length: 96000 / 48000 is 2 seconds, or
    // 50 frames. With video enabled, as in the next clip, it goes the other way and the frames set
    // the sample count.
    ClipParameter audio;
    audio.SetActiveAudioOutputs(3);
    audio.mAudioCount = 96000;
    audio.AdjustLengths(25.0, 48000.0);
    EXPECT_EQ(audio.mFrameCount, 50);

    ClipParameter video = FileClip(0, 50);
    video.mVideoEnabled = true;
    video.SetActiveAudioOutputs(1);
    video.AdjustLengths(25.0, 48000.0);
    EXPECT_EQ(video.mAudioCount, 96000);
    EXPECT_TRUE(video.IsAudioVideoLengthConsistent(25.0, 48000.0));
    video.mAudioCount = 90000;
    EXPECT_FALSE(video.IsAudioVideoLengthConsistent(25.0, 48000.0));
    // Without a frame rate the lengths cannot be compared, and the clip passes as consistent
    // although 90000 samples do not match 50 frames.
    EXPECT_TRUE(video.IsAudioVideoLengthConsistent(0.0, 48000.0));
    // The limit shortens audio but does not stretch it: 90000 samples stay, 100000 are cut to the
    // 96000 that 50 frames take.
    video.LimitAudioToVideo(Channel25At48k());
    EXPECT_EQ(video.mAudioCount, 90000);
    video.mAudioCount = 100000;
    video.LimitAudioToVideo(Channel25At48k());
    EXPECT_EQ(video.mAudioCount, 96000);
}

TEST(ClipRanges, NormalizeFrameRate)
{
    struct Case {
        double rate, expected;
    };
    // 792.208 is how a clip writes 793000/1001: read back, it stays.
    const Case cases[] = {{29.97, 30000.0 / 1001.0}, {23.976, 24000.0 / 1001.0}, {25.0, 25.0},
                          {24.5, 25.0},              {25.1, 25000.0 / 1001.0}, {0.0, 0.0},
                          {792.9, 793000.0 / 1001.0}, {792.208, 793000.0 / 1001.0}};
    // The comparison is exact, so the function has to return the quotient itself and not a rounded
    // decimal. For 792.208 the nearest whole number is 792, yet the answer is built on 793, since
    // 793000/1001 is about 792.2078.
    for (const Case& c : cases)
        EXPECT_EQ(bc::NormalizeFrameRate(c.rate), c.expected) << c.rate;

    const QemCore::Raster progressive = settingstest::MakeRaster(1, "P", 1920, 1080, 1.0, 25.0, 1);
    const QemCore::Raster interlaced = settingstest::MakeRaster(2, "I", 1920, 1080, 1.0, 25.0, 2);
    // Of these three calls, the ratio doubles where a progressive raster meets two fields. With
    // one field, or with a raster that is itself interlaced, it is 1.
    EXPECT_EQ(bc::GetFieldRateRatio(progressive, 50.0, 2), 2.0);
    EXPECT_EQ(bc::GetFieldRateRatio(progressive, 50.0, 1), 1.0);
    EXPECT_EQ(bc::GetFieldRateRatio(interlaced, 50.0, 2), 1.0);
}

// Counts are capped at 16, so 20 gives the full mask 0xFFFF and 16 inputs. A count of 0 clears the
// mask without touching the routing, so the two can differ afterwards.
TEST(ClipRanges, AudioChannelMaskAndRoutingFollowEachOther)
{
    ClipParameter clip;
    clip.SetAudioChannelCount(20);
    EXPECT_EQ(clip.mAudioChannelMask, 0xFFFF);
    EXPECT_EQ(clip.mAudioRouting.GetInputSize(), 16);
    clip.SetAudioChannelCount(0);
    EXPECT_EQ(clip.mAudioChannelMask, 0);
    EXPECT_EQ(clip.mAudioRouting.GetInputSize(), 16);  // 0 leaves the routing

    ClipParameter channels;
    // 5 is a mask with bits 0 and 2 set. The inputs reach up to the highest bit, which makes 3,
    // while 2 channels are active. This setter changes the routing and leaves mAudioChannelMask
    // alone.
    channels.SetAudioChannels(5);
    EXPECT_EQ(channels.mAudioRouting.GetInputSize(), 3);
    EXPECT_EQ(channels.mAudioRouting.GetActiveOutputMask(), 5U);
    EXPECT_EQ(channels.GetActiveAudioChannelCount(), 2);
    EXPECT_EQ(channels.mAudioChannelMask, 0);
    channels.SetActiveAudioOutputs(0x1FFFF);
    EXPECT_EQ(channels.GetActiveAudioChannelCount(), 16);
}

// The same file for picture and sound is a container, kind 3, unless a link offset makes it
// linked, kind 5. Sound counts if an output is active and a file is named, as the video and
// nothing rows show. The flow kind reduces linked clips and stills to plain video, 1.
TEST(ClipRanges, MediaKind)
{
    struct Case {
        const char* what;
        bool videoEnabled;
        const char* video;
        const char* audio;
        std::uint32_t activeAudio;
        std::int64_t linkOffset, frameCount;
        std::int32_t kind, flowKind;
    };
    const Case cases[] = {
        {"container", true, "a.mov", "a.mov", 3, 0, 100, 3, 3},
        {"linked by offset", true, "a.mov", "a.mov", 3, 1, 100, 5, 1},
        {"linked files", true, "a.mxf", "a.wav", 3, 0, 100, 5, 1},
        {"still", true, "a.dpx", "", 0, 0, 1, 4, 1},
        {"video", true, "a.mxf", "a.wav", 0, 0, 100, 1, 1},
        {"audio only", false, "a.mxf", "a.wav", 1, 0, 100, 2, 2},
        {"nothing", false, "a.mxf", "", 1, 0, 100, 0, 0},
    };
    for (const Case& c : cases) {
        ClipParameter clip;
        clip.mVideoEnabled = c.videoEnabled;
        clip.mVideoNames << QString::fromLatin1(c.video);
        // An empty text adds no entry, so the list stays empty instead of holding one empty name.
        if (*c.audio)
            clip.mAudioNames << QString::fromLatin1(c.audio);
        clip.SetActiveAudioOutputs(c.activeAudio);
        clip.mLinkOffset = c.linkOffset;
        clip.mFrameCount = c.frameCount;
        EXPECT_EQ(clip.GetMediaKind(), c.kind) << c.what;
        EXPECT_EQ(clip.GetFlowMediaKind(), c.flowKind) << c.what;
    }
}

// The name is cut at the counter pattern or the extension, and trailing separators go too:
// clip_%05d.dpx becomes clip. A dot in a folder name is not an extension, so take.1/clip stays
// whole. If nothing is left, the name is unnamed.
TEST(ClipRanges, ClipBaseNameAndNameFromFiles)
{
    struct Case {
        const char* name;
        const char* base;
    };
    const Case cases[] = {{"clip_%05d.dpx", "clip"}, {"take.1/clip", "take.1/clip"}, {".mov", "unnamed"},
                          {"shot 01 - %d.tif", "shot 01"}, {"take.mxf", "take"}, {"", "unnamed"}};
    for (const Case& c : cases)
        EXPECT_EQ(bc::ClipBaseName(QString::fromLatin1(c.name)), QString::fromLatin1(c.base)) << c.name;

    ClipParameter clip;
    clip.mAudioNames << QStringLiteral("D:/audio/voice.wav");
    clip.UpdateClipNameFromFiles();
    EXPECT_EQ(clip.mClipName, QStringLiteral("voice"));
    // The video file takes precedence once there is one, so the name taken from the audio file is
    // replaced.
    clip.mVideoNames << QStringLiteral("D:/seq.v2/frame_%04d.dpx");
    clip.UpdateClipNameFromFiles();
    EXPECT_EQ(clip.mClipName, QStringLiteral("frame"));
}

TEST(ClipRanges, FormatDescriptions)
{
    ClipParameter clip;
    clip.mVideoEnabled = true;
    clip.mVideoNames << QStringLiteral("a.mxf");
    clip.mVideoFormat = QStringLiteral("FREEMXF");
    // The container name is looked up from the mxftype number in the options, and the codec part
    // comes from the pixel type.
    clip.mVideoOptions = QStringLiteral("mxftype=4");
    clip.mPixelType = 98;
    clip.mFrameRate = 25.0;
    EXPECT_EQ(clip.GetVideoFormatDescription(), QStringLiteral("MXF OP Atom P2 DNxHD 185 8Bit"));
    EXPECT_TRUE(clip.IsVideoOpAtom());
    clip.mAudioNames << QStringLiteral("a.wav");
    clip.mAudioFormat = QStringLiteral("WAVE");
    clip.SetActiveAudioOutputs(1);
    // Audio adds a second line once it has a file and an active output. The space after WAVE
    // belongs to the text.
    EXPECT_EQ(clip.GetFormatDescription(), QStringLiteral("MXF OP Atom P2 DNxHD 185 8Bit\nWAVE "));
    EXPECT_FALSE(clip.IsAudioOpAtom());
    EXPECT_FALSE(clip.IsAudioPerChannelFiles());
    clip.mMonoChannel = true;
    EXPECT_TRUE(clip.IsAudioPerChannelFiles());
}

TEST(ClipRanges, ComputeTranscodeAudioCountFromTheTarget)
{
    ClipParameter source = FileClip(0, 100);
    source.mFrameRate = 25.0;
    source.mAudioFrequency = 48000.0;
    source.mSpeed = 2.0;
    source.ComputeTranscodeAudioCount();
    EXPECT_FALSE(source.mAudioCountFromTranscode);  // no target

    source.mTranscodeTarget = std::make_shared<ClipParameter>(FileClip(0, 100));
    source.mTranscodeTarget->mFrameRate = 25.0;
    source.mTranscodeTarget->mAudioFrequency = 48000.0;
    // The count is worked out on the target and then scaled by the source's speed. The flag tells
    // that the source's count came from here and not from its file.
    source.ComputeTranscodeAudioCount();
    // The target's 100 frames take 192000 samples; at speed 2 the source
    // gives twice as many.
    EXPECT_EQ(source.mTranscodeTarget->mAudioCount, 192000);
    EXPECT_EQ(source.mAudioCount, 384000);
    EXPECT_TRUE(source.mAudioCountFromTranscode);
}

TEST(ClipRanges, LinkAndUnlinkAudio)
{
    ClipParameter video = FileClip(0, 100);
    video.mVideoEnabled = true;
    video.mVideoNames << QStringLiteral("D:/v/take.mxf");
    video.mVideoInpoint = 10;
    ClipParameter audio;
    audio.mAudioNames << QStringLiteral("D:/a/take.wav");
    audio.mVideoInpoint = 20;
    audio.mAudioCount = 48000;
    audio.mAudioFormat = QStringLiteral("WAVE");
    // The active outputs are needed too: without them the linked clip would count as plain video
    // and not as Linked.
    audio.SetAudioChannelMask(3);
    audio.SetActiveAudioOutputs(3);

    const ClipParameter linked = bc::LinkAudioClip(video, audio, 25.0, 48000.0);
    EXPECT_EQ(linked.GetAudioName(0), QStringLiteral("D:/a/take.wav"));
    // The offset is the distance between the two in points in samples: (20 - 10) * 1920 = 19200.
    EXPECT_EQ(linked.mLinkOffset, 19200);
    EXPECT_EQ(linked.mAudioRouting.GetInputSize(), 2);
    EXPECT_EQ(linked.GetMediaKind(), ClipParameter::Linked);
    EXPECT_EQ(linked.mClipName, QStringLiteral("take"));

    ClipParameter v, a;
    bc::UnlinkAudioClip(linked, 25.0, 48000.0, v, a);
    EXPECT_EQ(v.GetMediaKind(), ClipParameter::Video);
    EXPECT_EQ(v.mLinkOffset, 0);
    EXPECT_EQ(a.GetMediaKind(), ClipParameter::AudioOnly);
    // Unlinking turns the offset back into frames: the shared in point 10 plus 19200 / 1920 gives
    // the audio clip its own 20. Both parts then start with an offset of 0.
    EXPECT_EQ(a.mVideoInpoint, 20);
    EXPECT_EQ(a.mLinkOffset, 0);
}

}  // namespace
