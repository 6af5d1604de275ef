// Sound of MXF files: the five frame sequence and edit-unit positions, the
// AES3 element conversion, and samples of the PCM and AES3 files ffmpeg
// writes (frame- and clip-wrapped) equal to ffmpeg's own decode.
#include "MxfClipFixture.h"

#include "omek/io/OmekSound.h"
#include "omek/mxfclip/FrameWrappedAudioHandler.h"
#include "omek/mxfclip/FreeMxfImp.h"
#include "platform/qemlog/LogCapture.h"
#include "platform/qemlog/OmekLog.h"
#include "testing/common/TestSupport.h"

#include <cstring>
#include <fstream>
#include <iterator>

using namespace mxfclip;

namespace {

// ffmpeg's decode of one sound stream as 32-bit samples (the stored sample
// left-aligned, as the media library keeps sound).
std::vector<std::int32_t> FfmpegSamples(const std::string& path, int stream, const std::string& raw)
{
    // The -y switch lets ffmpeg overwrite an existing raw file, so one name can serve several
    // streams in turn.
    Shell("ffmpeg -v error -y -i '" + path + "' -map 0:a:" + std::to_string(stream) + " -f s32le '" + raw +
          "' 2>&1");
    // A file that is missing or empty simply yields no samples here. The caller has to check for
    // an empty result, as the sound test does before it uses the reference.
    std::ifstream in(raw, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    // Whole samples only: a remainder of one to three bytes is cut off by the division. A stored
    // 24-bit sample 0x123456 appears here as 0x12345600.
    std::vector<std::int32_t> out(bytes.size() / 4);
    std::memcpy(out.data(), bytes.data(), out.size() * 4);
    return out;
}

}  // namespace

TEST(FrameWrappedAudioHandler, EditUnitsAndSamples)
{
    // The five counts add up to 8008, which is exactly five frames of 1001/30000 s at 48000 Hz. A
    // single frame would be 1601.6 samples, so the pattern has to run over five.
    const int ntsc[5] = { 1602, 1601, 1602, 1601, 1602 };
    const QemCore::FrameWrappedAudioHandler h2997(30000.0 / 1001.0, 48000, ntsc);
    // At 25 fps a frame is 48000 / 25 = 1920 samples, a whole number, so this handler works
    // without a sequence.
    const QemCore::FrameWrappedAudioHandler h25(25, 48000);
    // A fractional rate without a sequence, and a zero rate even with one, have no usable
    // positions; both handlers must answer -1 in either direction.
    const QemCore::FrameWrappedAudioHandler none(30000.0 / 1001.0, 48000);
    const QemCore::FrameWrappedAudioHandler zero(0, 48000, ntsc);
    const struct {
        const QemCore::FrameWrappedAudioHandler* h;
        int unit;
        std::int64_t sample;  // EditUnitToSample(unit)
    } units[] = { { &h2997, 7, 11211 }, { &h2997, 5, 8008 }, { &h2997, 0, 0 }, { &h2997, 11, 17618 },
                  { &h25, 3, 5760 },    { &none, 7, -1 },    { &zero, 3, -1 } };
    // Whole groups of five count 8008 each, then the sequence is added entry by entry. Unit 7
    // starts at 8008 + 1602 + 1601 = 11211, unit 11 at 2 * 8008 + 1602 = 17618.
    for (const auto& c : units)
        EXPECT_EQ(c.h->EditUnitToSample(c.unit), c.sample) << c.unit;
    const struct {
        const QemCore::FrameWrappedAudioHandler* h;
        std::int64_t sample;
        int unit;  // SampleToEditUnit(sample)
    } samples[] = { { &h2997, 11211, 7 }, { &h2997, 11210, 6 }, { &h2997, 8007, 4 }, { &h2997, 8008, 5 },
                    { &h2997, 0, 0 },     { &h25, 5759, 2 },    { &h25, 5760, 3 },   { &none, 11211, -1 },
                    { &zero, 5, -1 },     { &h25, -1, -1 } };
    // The pairs sit on both sides of a unit boundary: 11210 is the last sample of unit 6 and 11211
    // the first of unit 7, and likewise 8007 and 8008 around unit 5. A negative sample belongs to
    // no unit and gives -1.
    for (const auto& c : samples)
        EXPECT_EQ(c.h->SampleToEditUnit(c.sample), c.unit) << c.sample;
}

TEST(FreeMxfAudio, ClipWrappedEditUnitPositions)
{
    // No file is opened: the position arithmetic needs just the two rates, which are set by hand.
    FreeMxfImp imp(nullptr, true);
    imp.mAudioSampleRate = 48000;
    imp.mAudioEditRate = 30000.0 / 1001.0;
    // These counts differ in order from the frame-wrapped sequence. They are the distances between
    // the positions e * 1601.6 rounded up: 0, 1602, 3204, 4805, 6407, 8008. Both schemes meet
    // again after five units at 8008.
    const int counts[] = { 1602, 1602, 1601, 1602, 1601 };
    for (int e = 0; e < 5; ++e)
        EXPECT_EQ(imp.AudioSampleFrames(e), counts[e]) << e;
    EXPECT_EQ(imp.AudioSampleFrame(5), 8008);
    EXPECT_EQ(imp.AudioSampleFrame(0), 0);
    imp.mAudioEditRate = 25;
    EXPECT_EQ(imp.AudioSampleFrame(3), 5760);
    // The capture is created before the call that is to fail, so that it sees the message. A
    // negative edit unit counts 0 samples, not -1 as in the handler above.
    QemLog::Capture log;
    EXPECT_EQ(imp.AudioSampleFrames(-1), 0);
    EXPECT_TRUE(log.HasPart("AudioSampleFrames - invalid parameter"));
}

// An AES3 element of 1924 bytes holds 60 sample frames; 4 channels of 24
// bits become 720 bytes of packed PCM, 16 bits the top 16 of the 24.
TEST(FreeMxfAudio, Aes3ElementsConvertInPlace)
{
    // 4 leading bytes, then 60 sample frames of 8 slots with 4 bytes each: 4 + 60 * 32 = 1924. The
    // slots are there even when fewer channels are wanted.
    std::vector<char> element(1924);
    for (int f = 0; f < 60; ++f)
        for (int ch = 0; ch < 8; ++ch) {
            // The multiplier is odd, so the 480 slots get 480 different 24-bit values, and a
            // sample taken from the wrong frame or channel shows up.
            const std::uint32_t sample = static_cast<std::uint32_t>((f * 8 + ch) * 0x10101) & 0xFFFFFF;
            // The sample occupies bits 4 to 27. The low four bits are set to nonzero values on
            // purpose, so a conversion that let them through would fail the comparison.
            const std::uint32_t word = (sample << 4) | 0x1 | (ch & 3) << 0;
            std::memcpy(&element[4 + static_cast<std::size_t>(f) * 32 + ch * 4], &word, 4);
        }
    // The conversion overwrites its own input, so the second conversion needs a copy taken before
    // the first.
    std::vector<char> copy = element;
    int frames = 0;
    ASSERT_TRUE(FreeMxfImp::AesToPcm(&frames, element.data(), 1924, 4, 24));
    EXPECT_EQ(frames, 60);
    for (int f = 0; f < 60; ++f)
        for (int ch = 0; ch < 4; ++ch) {
            // The result is packed from byte 0 on, without the 4 leading bytes: frame 1, channel 0
            // sits at byte (1 * 4 + 0) * 3 = 12, low byte first.
            const auto* p = reinterpret_cast<const std::uint8_t*>(&element[(static_cast<std::size_t>(f) * 4 + ch) * 3]);
            const std::uint32_t got = p[0] | (p[1] << 8) | (p[2] << 16);
            // The source index still steps by 8 per frame although 4 channels are kept, so slots 4
            // to 7 must have been skipped.
            ASSERT_EQ(got, static_cast<std::uint32_t>((f * 8 + ch) * 0x10101) & 0xFFFFFF) << f << " " << ch;
        }
    ASSERT_TRUE(FreeMxfImp::AesToPcm(&frames, copy.data(), 1924, 2, 16));
    // The last sample of the stereo result, at byte 238. Its source value is 473 * 0x10101, masked
    // to 0xDADAD9, and its top 16 bits are 0xDADA.
    const auto* p = reinterpret_cast<const std::uint8_t*>(&copy[(59 * 2 + 1) * 2]);
    EXPECT_EQ(static_cast<std::uint32_t>(p[0] | (p[1] << 8)), ((59u * 8 + 1) * 0x10101 & 0xFFFFFF) >> 8);
    QemLog::Capture log;
    // The buffer is already converted by now, which does not matter: 20 bits is refused for the
    // argument itself.
    EXPECT_FALSE(FreeMxfImp::AesToPcm(&frames, copy.data(), 1924, 4, 20));
    EXPECT_TRUE(log.HasPart("AesToPcm - Unsupported audio bits!"));
    // An element has 8 slots per frame, so 9 channels cannot be taken from it.
    EXPECT_FALSE(FreeMxfImp::AesToPcm(&frames, copy.data(), 1924, 9, 24));
}

namespace {

// One file for ffmpeg to make, and what our reader must report about it.
struct SoundCase {
    const char* name;
    const char* args;  // inputs and output options
    int streams;       // sound streams ffmpeg decodes
    int channels;      // channels per stream
    // Bits as stored in the file. The loaded samples and the reference are 32 bits wide whatever
    // this says.
    int bits;
    // Edit units per second. The test tells 25 from everything else and treats the rest as
    // 30000/1001, so another rate needs its own numbers there.
    double rate;
    const char* sequence;  // expected trace, or empty
};

// A new case needs at least three edit units and 4000 sample frames, because the test reads edit
// unit 2 and a range that ends at 4000. The three tones of pcm3x24 differ so that swapped channels
// are noticed. ntsc_short lasts 0.1 s, about three frames, too few to detect a sequence of five.
const SoundCase kSoundCases[] = {
    { "pcm3x24", "-f lavfi -i testsrc=size=352x288:rate=25 -f lavfi -i sine=r=48000:f=440 -f lavfi -i "
                 "sine=r=48000:f=1000 -f lavfi -i sine=r=48000:f=3000 -t 0.4 -map 0:v -map 1:a -map 2:a -map 3:a -c:v "
                 "mpeg2video -c:a pcm_s24le -f mxf",
      3, 1, 24, 25, "" },
    { "stereo16", "-f lavfi -i testsrc=size=352x288:rate=25 -f lavfi -i sine=r=48000:f=700 -t 0.4 -map 0:v -map 1:a "
                  "-c:v mpeg2video -c:a pcm_s16le -ac 2 -f mxf",
      1, 2, 16, 25, "" },
    { "d10_aes3",
      "-f lavfi -i testsrc=size=720x608:rate=25 -f lavfi -i sine=r=48000:f=440 -t 0.4 -map 0:v -map 1:a -c:v "
      "mpeg2video -g 1 -flags +ildct+ilme -pix_fmt yuv422p -minrate 50M -maxrate 50M -b:v 50M -bufsize 2000000 "
      "-rc_init_occupancy 2000000 -intra_vlc 1 -non_linear_quant 1 -dc 10 -qmin 1 -qmax 12 -ps 1 -top 1 -c:a "
      "pcm_s24le -ac 4 -f mxf_d10",
      1, 4, 24, 25, "" },
    { "h264_pcm", "-f lavfi -i testsrc=size=352x288:rate=25 -f lavfi -i sine=r=48000:f=440 -t 0.4 -map 0:v -map 1:a "
                  "-c:v libx264 -profile:v baseline -pix_fmt yuv420p -c:a pcm_s16le -f mxf",
      1, 1, 16, 25, "" },
    { "atom24", "-f lavfi -i sine=r=48000:f=440 -t 0.4 -c:a pcm_s24le -f mxf_opatom", 1, 1, 24, 25, "" },
    { "ntsc", "-f lavfi -i testsrc=size=352x288:rate=30000/1001 -f lavfi -i sine=r=48000:f=440 -t 0.5 -map 0:v -map "
              "1:a -c:v mpeg2video -c:a pcm_s24le -f mxf",
      1, 1, 24, 30000.0 / 1001.0, "five frame sequence detected: 1602, 1601, 1602, 1601, 1602" },
    { "ntsc_short", "-f lavfi -i testsrc=size=352x288:rate=30000/1001 -f lavfi -i sine=r=48000:f=440 -t 0.1 -map 0:v "
                    "-map 1:a -c:v mpeg2video -c:a pcm_s24le -f mxf",
      1, 1, 24, 30000.0 / 1001.0, "five frame sequence faked: 1602, 1601, 1602, 1601, 1602" },
};

// WithParamInterface adds only the parameter. TestWithParam would bring in a second testing::Test
// base beside the one of the clip fixture.
class FfmpegSound : public FreeMxfClipTest, public ::testing::WithParamInterface<SoundCase> {};

}  // namespace

TEST_P(FfmpegSound, SamplesEqualFfmpegsDecode)
{
    const SoundCase& c = GetParam();
    qemtest::TempDir dir;
    const std::string path = dir.File(std::string(c.name) + ".mxf");
    Shell("ffmpeg -v error -y " + std::string(c.args) + " '" + path + "' 2>&1");
    std::vector<std::vector<std::int32_t>> reference;
    // ref.raw is reused for each stream; its samples are in memory before the next decode
    // overwrites it.
    for (int s = 0; s < c.streams; ++s)
        reference.push_back(FfmpegSamples(path, s, dir.File("ref.raw")));
    ASSERT_FALSE(reference[0].empty()) << "ffmpeg made no file for " << c.name;
    const int channels = c.streams * c.channels;
    // The samples of a stream are interleaved, so the vector's size is divided by the channels of
    // that stream, not by those of the clip.
    const std::int64_t total = static_cast<std::int64_t>(reference[0].size()) / c.channels;

    // Captured from before the opening, because the sequence message checked further down may come
    // at any point from here on.
    QemLog::Capture log;
    std::unique_ptr<OmekFreeMxf> clip = Open(path, "audio=1,count=-1");
    ASSERT_TRUE(clip);
    // The reader joins all sound streams into one set of channels: three mono streams make a clip
    // of 3 channels.
    ASSERT_EQ(clip->mAudio.mChannels, channels);
    ASSERT_EQ(clip->mAudio.mBits, c.bits);
    ASSERT_EQ(clip->mAudio.mTotalFrames, total);
    // H.264 proxy files (type 18) with PCM sound load as PCM.
    if (std::string(c.name) == "h264_pcm") {
        EXPECT_EQ(clip->Imp()->GetMxfFileType(), 18);
    }
    // Ranges that start and end inside edit units, in and out of order.
    const struct {
        // At 1920 samples per unit, 1000 to 4000 touches units 0, 1 and 2. The single sample at 17
        // then jumps back after the end of the clip was read.
        std::int64_t first;
        int count;
    } ranges[] = { { 0, 1920 }, { 1000, 3000 }, { total - 2500, 2500 }, { 17, 1 }, { 0, static_cast<int>(total) } };
    for (const auto& r : ranges) {
        // The samples need 4 bytes each and begin at the offset the call returns, so the buffer is
        // larger than the samples alone.
        std::vector<char> buffer(static_cast<std::size_t>(r.count) * channels * 4 + 8192);
        int offset = 0, filled = 0;
        const bool ok =
            clip->LoadAudioFrames(r.first, r.count, buffer.data(), static_cast<int>(buffer.size()), &offset, &filled);
        // The logged errors are added to the test result first, since the assertion after them
        // ends the test.
        if (!ok)
            for (const std::string& text : log.OmekTexts(OmekLogError))
                ADD_FAILURE() << text;
        ASSERT_TRUE(ok) << c.name << " from " << r.first;
        // The filled size is in bytes and counts 32-bit samples: 1920 frames of stereo are 15360
        // bytes, for 16-bit sources too.
        ASSERT_EQ(filled, r.count * channels * 4);
        const auto* got = reinterpret_cast<const std::int32_t*>(buffer.data() + offset);
        for (int f = 0; f < r.count; ++f)
            for (int ch = 0; ch < channels; ++ch) {
                // Clip channels run through the streams in order. Channel 2 is stream 2, channel 0
                // for three mono streams, but stream 0, channel 2 for one stream of four.
                const int stream = ch / c.channels;
                const std::int32_t want =
                    reference[static_cast<std::size_t>(stream)]
                             [static_cast<std::size_t>((r.first + f) * c.channels + ch % c.channels)];
                ASSERT_EQ(got[static_cast<std::size_t>(f) * channels + ch], want)
                    << c.name << " sample " << r.first + f << " channel " << ch;
            }
    }
    if (*c.sequence) {
        EXPECT_TRUE(log.Has(c.sequence)) << c.name;
    }

    // One edit unit undecoded: its packed samples and their layout.
    std::vector<char> unit(65536);
    // The buffer also has room for a unit in AES3 layout: 1920 sample frames take 4 + 1920 * 32 =
    // 61444 bytes.
    OmekSound sound(unit.data(), static_cast<int>(unit.size()), OmekSoundProps(), OmekSoundProps());
    ASSERT_TRUE(clip->GetAudioEditUnit(sound, 0, 2, 0)) << c.name;
    // Both property sets went in with default values; the second one is read here as the layout of
    // the delivered samples.
    const OmekSoundProps& props = sound.mProps[1];
    EXPECT_EQ(props.mChannels, channels);
    EXPECT_EQ(props.mBits, c.bits);
    // Holds for the D10 case as well: its samples must arrive as packed PCM.
    EXPECT_FALSE(props.mAes3);
    // Start of edit unit 2: 3840 at 25 fps, otherwise 1602 + 1601 = 3203. Its length is then the
    // third entry of the sequence, 1602.
    const std::int64_t first = c.rate == 25 ? 2 * 1920 : 1602 + 1601;
    const int count = c.rate == 25 ? 1920 : 1602;
    EXPECT_EQ(props.mSamples, count);
    const int bytes = c.bits / 8;
    const auto* raw = reinterpret_cast<const std::uint8_t*>(unit.data() + sound.mDataOffset);
    // Every 97th sample frame is compared, which still spreads 20 checks over a unit of 1920.
    for (int f = 0; f < count; f += 97)
        for (int ch = 0; ch < channels; ++ch) {
            std::uint32_t v = 0;
            // Joins the little-endian bytes and left-aligns them like the reference: shifts of 8,
            // 16 and 24 for 24-bit sound, 16 and 24 for 16-bit.
            for (int b = 0; b < bytes; ++b)
                v |= static_cast<std::uint32_t>(raw[(static_cast<std::size_t>(f) * channels + ch) * bytes + b])
                     << (32 - 8 * bytes + 8 * b);
            const std::int32_t want = reference[static_cast<std::size_t>(ch / c.channels)]
                                               [static_cast<std::size_t>((first + f) * c.channels + ch % c.channels)];
            ASSERT_EQ(static_cast<std::int32_t>(v), want) << c.name << " unit sample " << f << " channel " << ch;
        }
}

// The case name becomes part of the test name, so it must be unique and consist of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Files, FfmpegSound, ::testing::ValuesIn(kSoundCases),
                         [](const ::testing::TestParamInfo<SoundCase>& info) { return std::string(info.param.name); });

// Clip-wrapped sound that ends before the clip says it does: a load that
// reaches past the essence fails with its reason instead of delivering
// samples that were never read.
TEST_F(FreeMxfClipTest, ShortClipWrappedSoundFails)
{
    qemtest::TempDir dir;
    const std::string path = dir.File("atom.mxf");
    Shell("ffmpeg -v error -y -f lavfi -i sine=r=48000:f=440 -t 0.4 -c:a pcm_s24le -f mxf_opatom '" + path + "' 2>&1");
    std::unique_ptr<OmekFreeMxf> clip = Open(path, "audio=1,count=-1");
    ASSERT_TRUE(clip);
    // 0.4 s at 48000 Hz.
    ASSERT_EQ(clip->mAudio.mTotalFrames, 19200);
    // Raises just the count the clip holds in memory, to 20200; the file on disk still ends after
    // 19200 sample frames.
    clip->mAudio.mTotalFrames += 1000;
    std::vector<char> buffer(3000 * 4 + 8192);
    int offset = 0, filled = 0;
    QemLog::Capture log;
    // The request runs from 18000 to 21000, but the essence has only 1200 sample frames left from
    // there.
    EXPECT_FALSE(clip->LoadAudioFrames(18000, 3000, buffer.data(), static_cast<int>(buffer.size()), &offset, &filled));
    EXPECT_TRUE(log.HasPart("bytes_read / (rClip.mAudio.mBits / 8) != wanted_samples"));
    // 18000 + 1200 is exactly the end of the essence. The load succeeds on the same clip, so the
    // failed one has not spoiled it.
    EXPECT_TRUE(clip->LoadAudioFrames(18000, 1200, buffer.data(), static_cast<int>(buffer.size()), &offset, &filled));
    EXPECT_EQ(filled, 1200 * 4);
}
