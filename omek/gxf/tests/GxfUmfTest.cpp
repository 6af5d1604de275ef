// The UMF packet written from the map model.
#include "GxfTestUtil.h"

#include "platform/qemlog/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace gxftest;

namespace {

// Builds a map model track by track in an OmekGxfLib, has FillUmfPacket turn it into a UMF packet,
// and checks the bytes at fixed offsets. The sections follow one another without gaps, so a wrong
// size in one shifts the offsets of those behind it. The first two tests cover accepted track
// sets, the last one the track properties that make the call fail. There the log text tells which
// step refused the track.
const std::string kSource = "vrel/omek/omek_gxf: OmekGxfLib::";

// Also used for the time code tracks of type 7, which get the same three descriptions. It returns
// void because ASSERT_TRUE needs that; a failed ASSERT_TRUE leaves this helper but not the calling
// test.
void AddVideo(OmekGxfLib& lib, std::uint8_t id, int type, int rate, int lines)
{
    ASSERT_TRUE(lib.AddMapTrack(id, type));
    ASSERT_TRUE(lib.AddMapTrackDescription(id, MapTrackDescriptionTagFrameRate, rate));
    ASSERT_TRUE(lib.AddMapTrackDescription(id, MapTrackDescriptionTagLinePerFrame, lines));
    ASSERT_TRUE(lib.AddMapTrackDescription(id, MapTrackDescriptionTagFieldsPerFrame, 2));
}

} // namespace

TEST(GxfUmf, VideoAudioTimecodeFinal)
{
    OmekGxfLib lib;
    AddVideo(lib, 0, 11, 5, 1);
    // 100 characters are more than the 88-byte name field holds, so this exercises the cut.
    ASSERT_TRUE(lib.AddMapTrackDescription(0, MapTrackDescriptionTagName, std::string(100, 'v')));
    ASSERT_TRUE(lib.AddMapTrack(1, 10));
    AddVideo(lib, 2, 7, 5, 1);
    lib.mTimecodeMarkIn = 0x01020304; // 01:02:03:04
    QemCore::Blob blob;
    int filled = 0;
    ASSERT_TRUE(lib.FillUmfPacket(blob, &filled, 600, true));
    // 125 bytes precede the track descriptions; each track then adds 4 bytes of track description
    // and 160 of media description. Three tracks give 125 + 492 = 617.
    ASSERT_EQ(filled, 125 + 3 * 164);
    const Bytes p = FromBlob(blob, filled);
    EXPECT_EQ(p[5], 0xFD);
    EXPECT_EQ(Be32(p.data() + 6), 617u);
    EXPECT_EQ(p[16], 3);
    // The length excludes the 21 bytes up to and including itself: 617 - 21 = 596. Of the 104, 48
    // are the payload description and 56 the material description.
    EXPECT_EQ(Be32(p.data() + 17), 104u + 3 * 164);
    // Payload description.
    const std::uint32_t payload[12] = {596, 3, 3, 104, 12, 3, 116, 480, 596, 0, 0, 0};
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(Le32(p.data() + 21 + 4 * i), payload[i]) << i;
    // Material description.
    EXPECT_EQ(Le32(p.data() + 69), 0x200B0000u | 0x400 | 0x8000 | 0x04000000);
    EXPECT_EQ(Le32(p.data() + 73), 600u);
    EXPECT_EQ(Le32(p.data() + 85), 600u);
    // Only the lowest byte, the frames, is doubled: 0x01020304 becomes 0x01020308.
    EXPECT_EQ(Le32(p.data() + 89), 0x01020308u); // frames x 2
    EXPECT_NE(Le32(p.data() + 97), 0u);          // modification time, high word
    EXPECT_EQ(Le16(p.data() + 117), 1u);
    EXPECT_EQ(Le16(p.data() + 119), 1u);
    EXPECT_EQ(Le16(p.data() + 123), 1u);
    // Track descriptions: '0' with M, A, T.
    const std::uint8_t tracks[12] = {'0', 'M', 1, 0, '0', 'A', 1, 0, '0', 'T', 1, 0};
    EXPECT_EQ(std::memcmp(p.data() + 125, tracks, 12), 0);
    // Media descriptions.
    const std::uint8_t* video = p.data() + 137;
    EXPECT_EQ(Le16(video), 160u);
    EXPECT_EQ(video[3], 'M');
    EXPECT_EQ(Le16(video + 4), 1u);
    EXPECT_EQ(Le32(video + 8), 600u);
    // The cut name fills all 88 bytes and leaves no terminator, so a reader must go by the field's
    // size.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(video + 24), 88), std::string(88, 'v')); // no NUL
    EXPECT_EQ(Le32(video + 112), static_cast<std::uint32_t>(UmfMediaTypeM));
    EXPECT_EQ(Le32(video + 116), 60u);
    EXPECT_EQ(Le32(video + 120), 12000000u);
    const std::uint32_t mpeg[8] = {1, 1, 3, 1, 6, 1, 0x42, 0};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(Le32(video + 128 + 4 * i), mpeg[i]);
    const std::uint8_t* audio = video + 160;
    EXPECT_EQ(Le16(audio + 4), 2u);
    EXPECT_EQ(Le32(audio + 116), 48000u);
    EXPECT_EQ(Le32(audio + 120), 16u);
    // The double 1.0 in little-endian byte order, 0x3FF0000000000000.
    const std::uint8_t one[8] = {0, 0, 0, 0, 0, 0, 0xF0, 0x3F};
    EXPECT_EQ(std::memcmp(audio + 128, one, 8), 0);
    EXPECT_EQ(std::memcmp(audio + 136, one, 8), 0);
    const std::uint8_t* timecode = audio + 160;
    EXPECT_EQ(Le32(timecode + 120), 64u);
    EXPECT_EQ(Le32(timecode + 128), 1u); // not drop frame
}

TEST(GxfUmf, DropFrameAndTwelveAudioTracks)
{
    OmekGxfLib lib;
    AddVideo(lib, 0, 13, 5, 1);
    for (int i = 1; i <= 12; ++i)
        ASSERT_TRUE(lib.AddMapTrack(static_cast<std::uint8_t>(i), 9));
    AddVideo(lib, 13, 7, 5, 1);
    lib.mTimecodeDropFrame = true;
    // The flag sits at 0x40 in the lowest byte here and is expected at 0x20 in the highest byte of
    // the packet's mark-out.
    lib.mTimecodeMarkOut = 0x00000040; // drop-frame flag
    lib.mWideScreen = true;
    QemCore::Blob blob;
    int filled = 0;
    ASSERT_TRUE(lib.FillUmfPacket(blob, &filled, 0, false));
    const Bytes p = FromBlob(blob, filled);
    EXPECT_EQ(Le32(p.data() + 69), 0x000B0000u | 0x400 | 0x1000 | 0x08000000 | 0x400000);
    EXPECT_EQ(Le32(p.data() + 93), 0x20000000u);
    EXPECT_EQ(Le16(p.data() + 117), 12u);
    std::string characters;
    // Starts at 1 to skip the video track's entry. The first byte of each 4-byte entry numbers the
    // track within its kind, going on with letters after 9, so the twelfth is B.
    for (int i = 1; i <= 12; ++i)
        characters += static_cast<char>(p[125 + 4 * i]);
    EXPECT_EQ(characters, "0123456789AB");
    // 14 track entries of 4 bytes come first. The media entries keep the order of the tracks:
    // video at 0, audio at 1 to 12, time code at 13.
    const std::uint8_t* media = p.data() + 125 + 14 * 4;
    EXPECT_EQ(Le32(media + 128), 0x80u);         // DV: 16:9, not DV25
    EXPECT_EQ(Le32(media + 13 * 160 + 128), 0u); // drop-frame time code
    EXPECT_EQ(Le32(media + 1 * 160 + 120), 24u); // 24-bit audio
}

TEST(GxfUmf, RefusedTracks)
{
    struct Case {
        int type, rate, lines;
        const char* message;
    };
    // Each row has to pass the checks that come before the one it names: rate 4 gets past the
    // material description, for instance, and fails at the sampling rate.
    const Case cases[] = {
        {22, 5, 1, "FillUmfMaterialDescription - Not standardized in SMPTE RDD14-2010 Table 17"},
        {11, 1, 1, "FillUmfMaterialDescription - Unsupported video frame rate!"},
        {11, 4, 1, "GetUmfSamplingRate - unsupported sampling rate"},
        {3, 6, 4, "FillUmfMediaDescription - GetUmfSampleSize() failed"},
        {11, 6, 1, "GetUmfSamplingRate - unsupported sampling rate/video lines combination"},
    };
    for (const Case& c : cases) {
        OmekGxfLib lib;
        AddVideo(lib, 0, c.type, c.rate, c.lines);
        QemLog::Capture log;
        QemCore::Blob blob;
        // A value other than 0, so that the check below proves that a refused packet resets the
        // count.
        int filled = 7;
        EXPECT_FALSE(lib.FillUmfPacket(blob, &filled, 0, true)) << c.message;
        EXPECT_EQ(filled, 0);
        EXPECT_TRUE(log.Has(kSource + c.message)) << c.message;
    }
}
