// The track and material descriptions a recording starts with: codes of
// rate and raster, media types by pixel type, names, auxiliary information
// and the refusals.
#include "omek/gxf/OmekGxf.h"
#include "omek/gxf/OmekGxfImp.h"
#include "platform/qemlog/LogCapture.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace {

// Clip and writer live together: clip stands before imp because members are built in that order
// and imp is built from clip. The constructor body fills clip only after imp exists, and tests
// change clip later still, so they rely on DescribeTracks seeing the values clip has when it is
// called.
struct Recording {
    OmekGxf clip;
    OmekGxfImp imp{clip};
    Recording(int pixel, int height, double rate, int channels = 2, int bits = 24)
    {
        clip.mPixel = pixel;
        clip.mY = height;
        // Heights other than 1080 and 720 get a width of 720, so the 1035 case further down runs
        // with a 720 x 1035 picture.
        clip.mX = height == 1080 ? 1920 : height == 720 ? 1280 : 720;
        clip.mFrameRate = rate;
        clip.mFields = height == 720 ? 1 : 2;
        clip.mAudio.mChannels = channels;
        clip.mAudio.mBits = bits;
        clip.mTimeCode = 0x10000000;
        clip.mUserBits = 0;
    }
    MapTrack Track(int id)
    {
        MapTrack track;
        // EXPECT rather than ASSERT, because the fatal macros only work in functions returning
        // void. A missing track is reported with its id, and the caller goes on with a default
        // MapTrack.
        EXPECT_TRUE(imp.mGxf.GetMapTrack(static_cast<std::uint8_t>(id), &track)) << id;
        return track;
    }
    // The lookup runs on a copy of the track, so a missing tag adds a default entry to that copy
    // alone and shows up as a failed comparison, not as an exception.
    std::string Text(int id, int tag) { return Track(id).mDescriptions[tag].mText; }
    int Value(int id, int tag) { return Track(id).mDescriptions[tag].mValue; }
};

TEST(GxfWriterTracks, RateAndLineCodes)
{
    // The 1001 rates are given as quotients, not rounded decimals. 59.99 lies only 0.01 below 60
    // and about 0.05 above 60000/1001 and must still get -2, which bounds the tolerance of the
    // match; 48 has no code at all.
    const struct {
        double rate;
        int code;
    } rates[] = {{60, 1},   {60000.0 / 1001, 2}, {50, 3}, {30, 4}, {30000.0 / 1001, 5}, {25, 6}, {24, 7},
                 {24000.0 / 1001, 8}, {48, -2}, {59.99, -2}};
    for (const auto& r : rates)
        EXPECT_EQ(OmekGxfImp::FrameRateCode(r.rate), r.code) << r.rate;
    const struct {
        int height, code;
    } heights[] = {{480, 1}, {486, 1}, {576, 2}, {720, 6}, {1080, 4}, {1035, -2}};
    for (const auto& h : heights)
        EXPECT_EQ(OmekGxfImp::LinesCode(h.height), h.code) << h.height;
}

TEST(GxfWriterTracks, MediaTypesTracksAndNames)
{
    // Two audio channels occupy tracks 1 and 2, so ancillary data comes third and time code
    // fourth. In the 486 row sdAnc is off: no ancillary track (0), and the time code moves up to
    // 3. The 1080 and 1035 rows keep theirs with the same setting off.
    const struct {
        int pixel, height;
        double rate;
        bool sdAnc;
        int videoType, ancTrack, timeCodeTrack, timeCodeType;
        const char* videoSuffix;
    } cases[] = {
        {170, 576, 25, true, 12, 3, 4, 8, "M0"},
        {170, 486, 30000.0 / 1001, false, 11, 0, 3, 7, "M0"},
        {169, 1080, 25, false, 20, 3, 4, 24, "H0"},
        {169, 1035, 25, false, 20, 3, 4, 24, "H0"},
        {128, 576, 25, true, 16, 3, 4, 8, "M0"},
        {129, 480, 30000.0 / 1001, true, 13, 3, 4, 7, "M0"},
        {127, 720, 50, true, 25, 3, 4, 24, "M0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pixel);
        SCOPED_TRACE(c.height);
        // The setting is static and outlives the Recording, so it has to be set before
        // DescribeTracks and is put back at the end of each pass.
        OmekGxf::mWriteSdAncPacketsEnabled = c.sdAnc;
        Recording r(c.pixel, c.height, c.rate);
        ASSERT_TRUE(r.imp.DescribeTracks());
        EXPECT_EQ(r.Track(0).mMediaType, c.videoType);
        EXPECT_EQ(r.Track(1).mMediaType, 9);
        EXPECT_EQ(r.Track(2).mMediaType, 9);
        EXPECT_EQ(r.imp.mAncTrackNumber, c.ancTrack);
        EXPECT_EQ(r.imp.mTimeCodeTrackNumber, c.timeCodeTrack);
        // Track 0 is the video, so 0 can stand for no ancillary track.
        if (c.ancTrack) {
            EXPECT_EQ(r.Track(c.ancTrack).mMediaType, 21);
        }
        EXPECT_EQ(r.Track(c.timeCodeTrack).mMediaType, c.timeCodeType);
        EXPECT_EQ(r.Value(0, MapTrackDescriptionTagLinePerFrame), OmekGxfImp::LinesCode(c.height));
        EXPECT_EQ(r.Value(0, MapTrackDescriptionTagFrameRate), OmekGxfImp::FrameRateCode(c.rate));
        // One identifier names every track of the file.
        const std::string video = r.Text(0, MapTrackDescriptionTagName);
        std::smatch m;
        // The name must be held in a variable, since the match results point into it. Group 1 is
        // the identifier of 32 hex digits, group 2 the two-character suffix.
        ASSERT_TRUE(std::regex_match(video, m, std::regex(R"(V:\\QEM\\default\\([0-9a-f]{32})\.(..))")));
        EXPECT_EQ(m[2].str(), c.videoSuffix);
        EXPECT_EQ(r.Text(c.timeCodeTrack, MapTrackDescriptionTagName), video.substr(0, video.size() - 2) + "T0");
        // Starts at -1 so that the expected 0 can only come from the material data.
        std::int32_t value = -1;
        ASSERT_TRUE(r.imp.mGxf.GetMapMaterialData(MapMaterialDataTagStreamSize, &value));
        EXPECT_EQ(value, 0);
        OmekGxf::ResetSettings();
    }
}

TEST(GxfWriterTracks, AuxiliaryInformation)
{
    // DV: 16:9 by the pixel aspect.
    const struct {
        // On 720 x 576, 64:45 pixels give 1.25 * 64/45 = 16:9, and 16:15 pixels give 4:3. The wide
        // picture shows as 0x10 for pixel types 129 and 133 but as 0x01 for 128; 133 carries 0x01
        // in both aspects.
        int pixel, aspectX, aspectY;
        std::uint8_t byte0;
    } dv[] = {{129, 64, 45, 0x10}, {133, 64, 45, 0x11}, {133, 16, 15, 0x01}, {128, 64, 45, 0x01}, {128, 16, 15, 0}};
    for (const auto& c : dv) {
        Recording r(c.pixel, 576, 25);
        r.clip.mAspectX = c.aspectX;
        r.clip.mAspectY = c.aspectY;
        ASSERT_TRUE(r.imp.DescribeTracks());
        const MapTrack video = r.Track(0);
        const std::uint8_t* aux = video.mDescriptions.at(MapTrackDescriptionTagAuxiliaryInformation).mAuxiliaryInformation;
        EXPECT_EQ(aux[0], c.byte0) << c.pixel << " " << c.aspectX;
        EXPECT_EQ(aux[3], 0x40);
        EXPECT_EQ(r.imp.mGxf.mDv25, c.pixel == 133);
    }
    // MPEG-2: starting line, lines and aspect in the text.
    Recording hd(169, 1080, 25);
    ASSERT_TRUE(hd.imp.DescribeTracks());
    const std::string text = hd.Text(0, MapTrackDescriptionTagMpegAuxiliaryInformation);
    // The line feed is part of each search text, so a longer number beginning with the same digits
    // does not match.
    EXPECT_NE(text.find("Br 40000000\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Sl 21\n"), std::string::npos) << text;
    // 1080 / 16 is 67.5 and is expected rounded down.
    EXPECT_NE(text.find("nl16 67\n"), std::string::npos) << text;
    EXPECT_NE(text.find("ar 1\n"), std::string::npos) << text;
    Recording sd(170, 576, 25);
    ASSERT_TRUE(sd.imp.DescribeTracks());
    const std::string sdText = sd.Text(0, MapTrackDescriptionTagMpegAuxiliaryInformation);
    EXPECT_NE(sdText.find("Ppi 6\nBpiop 1\n"), std::string::npos) << sdText;
    EXPECT_NE(sdText.find("Sl 23\n"), std::string::npos) << sdText;
    EXPECT_NE(sdText.find("ar 0\n"), std::string::npos) << sdText;
    // Striped time code: the start time code in the time code track.
    OmekGxf::mWriteStripedTimeCode = true;
    // No audio channels here, so the track number is asked from imp instead of assumed.
    Recording striped(170, 576, 25, 0);
    ASSERT_TRUE(striped.imp.DescribeTracks());
    const MapTrack tc = striped.Track(striped.imp.mTimeCodeTrackNumber);
    ASSERT_TRUE(tc.mDescriptions.count(MapTrackDescriptionTagAuxiliaryInformation));
    GxfTimecode start;
    bool valid = false;
    ASSERT_TRUE(striped.imp.mGxf.ConvertAuxInfoToTimecode(
        tc.mDescriptions.at(MapTrackDescriptionTagAuxiliaryInformation).mAuxiliaryInformation, 8, &start, &valid));
    EXPECT_TRUE(valid);
    EXPECT_EQ(start.mTimecode, 0x10000000u);
    OmekGxf::ResetSettings();
}

TEST(GxfWriterTracks, TwelveChannelsAndRefusals)
{
    Recording twelve(170, 576, 25, 12, 16);
    ASSERT_TRUE(twelve.imp.DescribeTracks());
    // Audio tracks follow the video from 1 to 12. The suffix digit is hexadecimal in style:
    // channel index 9 gives A9, index 10 gives AA, index 11 gives AB. 16-bit audio has media type
    // 10, where the 24-bit default above has 9.
    for (int i = 0; i < 12; ++i) {
        const std::string name = twelve.Text(1 + i, MapTrackDescriptionTagName);
        EXPECT_EQ(name.substr(name.size() - 2), std::string("A") + "0123456789AB"[i]);
        EXPECT_EQ(twelve.Track(1 + i).mMediaType, 10);
    }
    EXPECT_EQ(twelve.imp.mAncTrackNumber, 13);
    EXPECT_EQ(twelve.imp.mTimeCodeTrackNumber, 14);

    // The capture is set up ahead of the loop so that the messages of the refused calls land in
    // it.
    QemLog::Capture log;
    const struct {
        int pixel, height, channels, bits;
        const char* text;
    } refused[] = {
        {170, 1080, 2, 24, "unsupported mrClip.mPixel"},
        {129, 720, 2, 24, "DV25/DVCPro25, unsupported gxf_lines"},
        {128, 1080, 2, 24, "DVCPro50, unsupported gxf_lines"},
        {187, 576, 2, 24, "unsupported mrClip.mPixel"},
        {188, 576, 2, 24, "unsupported mrClip.mPixel"},
        {170, 576, 2, 8, "unsupported  mrClip.mAudio.mBits"},
        {170, 576, 2, 20, "unsupported  mrClip.mAudio.mBits"},
    };
    for (const auto& c : refused) {
        Recording r(c.pixel, c.height, 25, c.channels, c.bits);
        EXPECT_FALSE(r.imp.DescribeTracks()) << c.text;
        EXPECT_TRUE(log.HasPart(c.text)) << c.text;
    }
    // Without audio channels the bit depth is not looked at.
    Recording silent(170, 576, 25, 0, 8);
    EXPECT_TRUE(silent.imp.DescribeTracks());
}

} // namespace
