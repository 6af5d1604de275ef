// Sound properties, audio edit units, the clip's audio sample conversion in
// both directions and the layout conversion of the generic edit-unit write.

#include "omek/io/OmekSound.h"
#include "platform/qemlog/LogCapture.h"
#include "qemcore/EditUnit.h"
#include "testing/mediaio/TestClip.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using omektest::kSource;
using QemCore::EditUnit;

// At 30000/1001 units per second and 48 kHz a unit lasts 1601.6 samples. The counts are
// differences of starts rounded up: 0, 1602, 3204, 4805, 6407, 8008 give 1602, 1602, 1601, 1602,
// 1601, and then the pattern repeats.
TEST(EditUnits, CadenceOfPulledDownRates)
{
    const double ntsc = 30000.0 / 1001;
    const int cadence[10] = { 1602, 1602, 1601, 1602, 1601, 1602, 1602, 1601, 1602, 1601 };
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(EditUnit::AudioSampleCount(i, ntsc, 48000), cadence[i]) << i;
    EXPECT_EQ(EditUnit::AudioSampleStart(5, ntsc, 48000), 8008);
    EXPECT_EQ(EditUnit::AudioSampleStart(1000, ntsc, 48000), 1601600);
    // Here a unit lasts 800.8 samples, so five units make 4004: four of 801 and one of 800.
    const int sixty[5] = { 801, 801, 801, 801, 800 };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(EditUnit::AudioSampleCount(i, 60000.0 / 1001, 48000), sixty[i]);
    EXPECT_EQ(EditUnit::AudioSampleCount(7, 25, 48000), 1920);
    // Some pulled-down rates need no cadence: 48000 * 1001 / 24000 is exactly 2002.
    EXPECT_EQ(EditUnit::AudioSampleCount(7, 24000.0 / 1001, 48000), 2002);
    // Unit 0 holds the offsets 0 to 1601, so 1602 is the first sample of unit 1.
    EXPECT_EQ(EditUnit::FromAudioSampleOffset(1601, ntsc, 48000), 0);
    EXPECT_EQ(EditUnit::FromAudioSampleOffset(1602, ntsc, 48000), 1);
    EXPECT_EQ(EditUnit::AudioSampleStart(0, 25, 48000), 0);

    QemLog::Capture capture;
    EXPECT_EQ(EditUnit::AudioSampleStart(3, 25, 0), 0);
    EXPECT_TRUE(capture.Has("vrel/qemcore/EditUnit: QemCore::EditUnit::AudioSampleStart - frequency <= 0"));
    EXPECT_EQ(EditUnit::AudioSampleCount(-1, 25, 48000), 0);
    EXPECT_TRUE(capture.Has("vrel/qemcore/EditUnit: QemCore::EditUnit::AudioSampleCount - invalid parameter"));
    // The failure value is -1 here, since 0 would be a valid unit number; the start and count
    // functions report failure as 0.
    EXPECT_EQ(EditUnit::FromAudioSampleOffset(5, 25, -1), -1);
}

TEST(SoundProps, SizesOfLayouts)
{
    OmekSoundProps aes;
    aes.mAes3 = true;
    aes.mChannels = 8;
    aes.mBits = 24;
    // An AES3 block has a 4-byte header and eight 4-byte words per sample: 4 + 96 * 32 = 3076.
    ASSERT_TRUE(aes.SetUsedDataSize(3076));
    EXPECT_EQ(aes.mSamples, 96);
    EXPECT_EQ(aes.GetNeededDataSize(96), 3076);
    // At 32 bytes per sample this would take about 40 billion bytes, more than a 32-bit size can
    // hold, so the answer is 0 and not a wrapped number.
    EXPECT_EQ(aes.GetNeededDataSize(1263225675), 0);  // beyond a buffer's reach
    EXPECT_TRUE(aes.IsValid());
    // An AES3 block has room for eight channels, and its words are interleaved by definition, so
    // nine channels and the planar flag below each make the properties invalid.
    aes.mChannels = 9;
    EXPECT_FALSE(aes.IsValid());
    aes.mChannels = 8;
    aes.mPlanar = true;
    EXPECT_FALSE(aes.IsValid());

    OmekSoundProps stereo;
    stereo.mChannels = 2;
    stereo.mBits = 24;
    // Sizes follow the container and not the 24 used bits: 2 channels * 4 bytes = 8 bytes per
    // sample, and 1000 / 8 = 125.
    stereo.mContainerBits = 32;
    ASSERT_TRUE(stereo.SetUsedDataSize(1000));
    EXPECT_EQ(stereo.mSamples, 125);
    EXPECT_EQ(stereo.GetNeededDataSize(125), 1000);
    QemLog::Capture capture;
    // With one channel, planar and interleaved data look the same; with two interleaved channels
    // they do not, so the call refuses.
    EXPECT_FALSE(stereo.TreatAsPlanar());
    EXPECT_TRUE(capture.Has("vrel/omek/omek_sound_props: OmekSoundProps::TreatAsPlanar - !mPlanar && mChannels != 1"));
    EXPECT_EQ(stereo.GetNeededDataSize(0), 0);
    // Default properties describe no layout, so no sample count can be derived from a size.
    OmekSoundProps broken;
    EXPECT_FALSE(broken.SetUsedDataSize(100));

    EXPECT_EQ(OmekIo::SecondsToSamples(0.02, 48000), 960);
    // The product would be 4.8e13, so the result is clamped to 0x3FFFFFFF; negative times give 0.
    EXPECT_EQ(OmekIo::SecondsToSamples(1e9, 48000), 0x3FFFFFFF);
    EXPECT_EQ(OmekIo::SecondsToSamples(-1, 48000), 0);
}

TEST(SoundProps, ClipLayoutAndEditUnitCount)
{
    TestClip clip;
    clip.mAudio.mFrequency = 48000;
    clip.mAudio.mChannels = 2;
    clip.mAudio.mBits = 20;
    OmekSoundProps props;
    // The call returns the pointer it was given and copies the sample count into it.
    ASSERT_EQ(clip.GetSoundProps(&props, 77), &props);
    // 20 bits do not fill whole bytes, so the container is rounded up to 24.
    EXPECT_EQ(props.mContainerBits, 24);
    EXPECT_EQ(props.mSamples, 77);
    // For this calculation the clip length is in samples: 48000 at 48 kHz is one second, which
    // makes 25 units at 25 frames per second.
    clip.mClipCount = 48000;
    clip.mFrameRate = 25;
    EXPECT_EQ(clip.GetAudioEditUnitCount(), 25);
    clip.mFrameRate = 0;
    QemLog::Capture capture;
    EXPECT_EQ(clip.GetAudioEditUnitCount(), -1);
    EXPECT_TRUE(capture.HasPart("vrel/omek/omek_wrap: OmekIo::GetAudioEditUnitCount - mClipCount < 0"));
}

TEST(ClipAudioConversion, ImportAndExportFollowTheClipLayout)
{
    TestClip clip;
    clip.mAudio.mChannels = 4;
    clip.mAudio.mBits = 24;
    clip.mLittleEndian = false;
    const int in[2 * 4] = { 0x11223344, 0x55667788, -1, 0, 0x01020304, 0x05060708, 0x7FFFFFFF, INT32_MIN };
    // All channels: bits 31-8, big endian, bits 7-0 dropped.
    std::vector<unsigned char> out(2 * 4 * 3, 0xEE);
    ASSERT_TRUE(clip.ExportAudioFrames(reinterpret_cast<char*>(out.data()), 0xFFFFFFFF, in, 4, 2));
    EXPECT_EQ(out[0], 0x11);
    EXPECT_EQ(out[1], 0x22);
    EXPECT_EQ(out[2], 0x33);
    std::vector<int> back(8);
    // The three stored bytes return to bits 31-8 and the lowest byte becomes zero, so 0x11223344
    // comes back as 0x11223300 and -1 as 0xFFFFFF00.
    ASSERT_TRUE(clip.ImportAudioFrames(back.data(), reinterpret_cast<const char*>(out.data()), 2));
    EXPECT_EQ(back[0], 0x11223300);
    EXPECT_EQ(back[2], static_cast<int>(0xFFFFFF00));

    // Two input channels, mask 0b10: only channel 1 of each 4-channel frame.
    clip.mAudio.mBits = 16;
    clip.mLittleEndian = true;
    // The 0xEE filling shows which bytes the export leaves alone.
    std::vector<unsigned char> sparse(2 * 4 * 2, 0xEE);
    const int two[4] = { 0x11110000, 0x22220000, 0x33330000, 0x44440000 };
    // The mask selects channels by number, while the input advances by its own two channels and
    // the output by the clip's four. Output frames are 8 bytes long, so channel 1 lands in bytes
    // 2-3 and 10-11.
    ASSERT_TRUE(clip.ExportAudioFrames(reinterpret_cast<char*>(sparse.data()), 0b10, two, 2, 2));
    const std::vector<unsigned char> expected = { 0xEE, 0xEE, 0x22, 0x22, 0xEE, 0xEE, 0xEE, 0xEE,
                                                  0xEE, 0xEE, 0x44, 0x44, 0xEE, 0xEE, 0xEE, 0xEE };
    EXPECT_EQ(sparse, expected);
    // An empty mask is a success that writes nothing.
    EXPECT_TRUE(clip.ExportAudioFrames(reinterpret_cast<char*>(sparse.data()), 0, two, 2, 2));
    EXPECT_EQ(sparse, expected);

    QemLog::Capture capture;
    clip.mAudio.mBits = 40;
    EXPECT_FALSE(clip.ExportAudioFrames(reinterpret_cast<char*>(sparse.data()), 1, two, 2, 2));
    EXPECT_TRUE(capture.Has("vrel/omek/omek_convert: OmekIo::ExportAudioFrames - unsupported mAudio.mBits"));
    // The bit depth is still unsupported here, yet the message is about the parameters: the null
    // pointer is noticed first.
    EXPECT_FALSE(clip.ImportAudioFrames(back.data(), nullptr, 2));
    EXPECT_TRUE(capture.Has("vrel/omek/omek_convert: OmekIo::ImportAudioFrames - illegal parameter(s)"));
    clip.mAudio.mChannels = 0;
    EXPECT_FALSE(clip.ImportAudioFrames(back.data(), reinterpret_cast<const char*>(out.data()), 2));
    EXPECT_TRUE(capture.Has("vrel/omek/omek_convert: OmekIo::ImportAudioFrames - unsupported audio properties"));
}

OmekSoundProps Layout(int channels, int bits, bool planar)
{
    OmekSoundProps p;
    p.mFrequency = 48000;
    p.mChannels = channels;
    p.mBits = bits;
    p.mContainerBits = bits;
    p.mPlanar = planar;
    return p;
}

TEST(ConvertAudio, InterleavedToPlanarAndItsRefusals)
{
    TestClip clip;
    // Positive values belong to channel 0 and negative ones to channel 1, so a misplaced sample
    // shows at once. The 12 bytes are 3 frames of 2 channels with 2 bytes each.
    std::vector<std::int16_t> in = { 1, -1, 2, -2, 3, -3 };
    std::vector<std::int16_t> out(6, 0);
    OmekSoundProps cleared;
    OmekSoundProps from = Layout(2, 16, false);
    from.mSamples = 3;
    OmekSound source(reinterpret_cast<char*>(in.data()), 12, cleared, from);
    // The buffer size alone does not say how much of it is filled, so the source's used size is
    // set explicitly; for the target ConvertAudio does this.
    source.SetUsedDataSize(12);
    OmekSound target(reinterpret_cast<char*>(out.data()), 12, cleared, Layout(2, 16, true));
    ASSERT_TRUE(clip.ConvertAudio(target, source));
    EXPECT_EQ(out, (std::vector<std::int16_t>{ 1, 2, 3, -1, -2, -3 }));
    EXPECT_EQ(target.mDataSize, 12);
    // The second properties argument of the constructor is entry 1, and the conversion fills in
    // its sample count.
    EXPECT_EQ(target.mProps[1].mSamples, 3);

    // Each target breaks one condition: the channel count, the container size, or the direction,
    // as interleaved to interleaved is not offered even for equal layouts.
    const struct {
        OmekSoundProps to;
        const char* text;
    } refusals[] = {
        { Layout(1, 16, true), "channel count mismatch" },
        { Layout(2, 24, true), "sample container size mismatch" },
        { Layout(2, 16, false), "NOT YET IMPLEMENTED" },
    };
    QemLog::Capture capture;
    for (const auto& r : refusals) {
        OmekSound bad(reinterpret_cast<char*>(out.data()), 12, cleared, r.to);
        EXPECT_FALSE(clip.ConvertAudio(bad, source)) << r.text;
        EXPECT_TRUE(capture.Has(std::string("vrel/omek/omek_wrap: OmekIo::ConvertAudio - ") + r.text));
    }
    // The target lies on the source's own memory, where writing planar data would overwrite
    // samples not yet read.
    OmekSound same(reinterpret_cast<char*>(in.data()), 12, cleared, Layout(2, 16, true));
    EXPECT_FALSE(clip.ConvertAudio(same, source));
    EXPECT_TRUE(capture.Has("vrel/omek/omek_wrap: OmekIo::ConvertAudio - in-place conversion is not supported"));
    // The result needs 12 bytes and the target offers 10.
    OmekSound small(reinterpret_cast<char*>(out.data()), 10, cleared, Layout(2, 16, true));
    EXPECT_FALSE(clip.ConvertAudio(small, source));
    EXPECT_TRUE(capture.Has("vrel/omek/omek_wrap: OmekIo::ConvertAudio - output buffer overflow"));
}

// A writer that stores its audio planar and records what it was given.
class PlanarWriter : public TestClip {
public:
    PlanarWriter()
    {
        mAudio.mFrequency = 48000;
        mAudio.mChannels = 2;
        mAudio.mBits = 16;
        mAudio.mContainerBits = 16;
    }
    OmekSoundProps* GetSoundProps(OmekSoundProps* out, int samples) override
    {
        // The base class fills in the clip's layout first and only the planar flag is changed
        // after it, so the other fields keep following mAudio.
        OmekIo::GetSoundProps(out, samples);
        out->mPlanar = true;
        return out;
    }
    bool SaveAudioFrames(std::int64_t, int frames, int, int, const int* samples, int) override
    {
        // The flag has to be noted during the call, because the caller restores it afterwards.
        bypassSeen = mAudio.mBypassCodec;
        // The parameter is typed as int, but on this path it carries the samples in the writer's
        // own 16-bit layout.
        const auto* s = reinterpret_cast<const std::int16_t*>(samples);
        // The size is frames times the two channels set in the constructor.
        saved.assign(s, s + frames * 2);
        return true;
    }
    std::vector<std::int16_t> saved;
    bool bypassSeen = false;
};

TEST(GenericPutAudioEditUnit, ConvertsToTheWritersLayout)
{
    PlanarWriter writer;
    std::vector<std::int16_t> in = { 1, -1, 2, -2 };
    OmekSoundProps cleared;
    OmekSoundBuffer buffer(reinterpret_cast<char*>(in.data()), 8, cleared, Layout(2, 16, false));
    // The used size is set by hand to match the format below: 2 samples * 2 channels * 2 bytes =
    // 8.
    buffer.mDataSize = 8;
    OmekSoundProps format = Layout(2, 16, false);
    format.mSamples = 2;
    ASSERT_TRUE(writer.GenericPutAudioEditUnit(buffer, format, 0, 0));
    EXPECT_EQ(writer.saved, (std::vector<std::int16_t>{ 1, 2, -1, -2 }));
    EXPECT_TRUE(writer.bypassSeen);
    EXPECT_FALSE(writer.mAudio.mBypassCodec);  // restored
    QemLog::Capture capture;
    format.mSamples = 0;
    // A format with zero samples still passes the validity check and is refused by the separate
    // check on the count.
    EXPECT_FALSE(writer.GenericPutAudioEditUnit(buffer, format, 0, 0));
    EXPECT_TRUE(capture.Has("vrel/omek/omek_wrap: OmekIo::GenericPutAudioEditUnit - samples <= 0"));
    // 100 used bytes do not fit a buffer of 8, which makes it invalid. The sample count is still
    // 0, so the message also shows that validity is checked before the count.
    buffer.mDataSize = 100;
    EXPECT_FALSE(writer.GenericPutAudioEditUnit(buffer, format, 0, 0));
    EXPECT_TRUE(
        capture.Has("vrel/omek/omek_wrap: OmekIo::GenericPutAudioEditUnit - !rIn.IsValid() || !rFormat.IsValid()"));
}

}  // namespace
