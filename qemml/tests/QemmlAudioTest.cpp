// Output audio into the board layout: each ML format's rule, the channel
// adaptation, clamped float samples, and the same words as libswresample
// gives for the same change.
#include "qemml/base/ml_values.h"
#include "qemml/qemml_audio.h"
#include "qemml/tests/QemmlBufferSupport.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

using namespace qemmltest;

// Copies the values as they lie in memory, so the bytes have the machine's own byte order, the one
// in which the converter reads its samples. T is named at each call and fixes the sample width:
// three std::int16_t values give 6 bytes.
template <typename T>
std::vector<std::uint8_t> Bytes(std::initializer_list<T> values)
{
    std::vector<std::uint8_t> bytes(values.size() * sizeof(T));
    std::memcpy(bytes.data(), values.begin(), bytes.size());
    return bytes;
}

// Runs the converter over a whole source buffer and returns the board words. The path argument is
// null, so callers pass formats the converter knows; the case of an unknown format needs a path
// that can log and calls the converter itself.
std::vector<std::int32_t> Convert(int format, const std::vector<std::uint8_t>& source, int in, int out)
{
    // The frame count follows from the byte count: 8 bytes of S16 in two channels are 8 / 2 / 2 =
    // 2 frames. Division drops bytes that fill no whole frame, and in must not be zero.
    const int frames = static_cast<int>(source.size()) / qemml_audio_samplesize(format) / in;
    // The fill pattern makes a word the converter skips differ from the expected one; zeros would
    // pass for silence.
    std::vector<std::int32_t> words(static_cast<std::size_t>(frames) * out, 0x55555555);
    qemml_audio_convert(nullptr, format, source.data(), words.data(), in, out, frames);
    return words;
}

TEST(QemmlAudio, EveryFormatToBoardWords)
{
    // One channel in and out, so word i comes from sample i alone.
    struct Case {
        const char* name;
        int format;
        std::vector<std::uint8_t> source;
        std::vector<std::int32_t> words;
    };
    // Board words are signed and carry the sample in their top bits. U8 255 becomes (255 - 128) <<
    // 24. In S24in32R the top byte is ignored: 0x7f000001 keeps 1 and shifts it to 0x100. Floats
    // scale by 2^31, so 1.0 would be one past INT32_MAX and is clamped, -1e-10 gives -0.21 and
    // truncates to 0, and 0.999999f, stored as 1 - 17 / 2^24, gives 2^31 - 17 * 128 = 2147481472.
    const Case cases[] = {
        {"S8", ML_AUDIO_FORMAT_S8, Bytes<std::int8_t>({-128, -1, 0, 127}),
         {INT32_MIN, -(1 << 24), 0, 127 << 24}},
        {"U8 128 is silence", ML_AUDIO_FORMAT_U8, Bytes<std::uint8_t>({128, 0, 255}),
         {0, INT32_MIN, 127 << 24}},
        {"S16", ML_AUDIO_FORMAT_S16, Bytes<std::int16_t>({-32768, -1, 1, 32767}),
         {INT32_MIN, -(1 << 16), 1 << 16, 32767 << 16}},
        {"U16 32768 is silence", ML_AUDIO_FORMAT_U16, Bytes<std::uint16_t>({32768, 0, 65535}),
         {0, INT32_MIN, 32767 << 16}},
        {"S24in32R 0x00800000 is full negative scale", ML_AUDIO_FORMAT_S24in32R,
         Bytes<std::int32_t>({0x00800000, 0x007fffff, 0x7f000001}),
         {INT32_MIN, 0x7fffff00, 0x00000100}},
        {"S24in32L is copied", ML_AUDIO_FORMAT_S24in32L, Bytes<std::int32_t>({0x12345600, -256}),
         {0x12345600, -256}},
        {"S20in32L is copied", ML_AUDIO_FORMAT_S20in32L, Bytes<std::int32_t>({0x12345000}), {0x12345000}},
        {"R32 truncates toward zero and clamps", ML_AUDIO_FORMAT_R32,
         Bytes<float>({-1.0f, 0.5f, -1e-10f, 1.0f, 2.0f, -3.0f, 0.999999f}),
         {INT32_MIN, 1 << 30, 0, INT32_MAX, INT32_MAX, INT32_MIN, 2147481472}},
        {"R64 truncates toward zero and clamps", ML_AUDIO_FORMAT_R64,
         Bytes<double>({-1.0, 0.5, -1e-10, 1.0, 2.0, 0.25 + 1e-12}),
         {INT32_MIN, 1 << 30, 0, INT32_MAX, INT32_MAX, 1 << 29}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Convert(c.format, c.source, 1, 1), c.words);
    }
}

TEST(QemmlAudio, ChannelCountsAdaptFrameByFrame)
{
    // S16, two channels into four: the samples then two zero words.
    EXPECT_EQ(Convert(ML_AUDIO_FORMAT_S16, Bytes<std::int16_t>({1, 2, 3, 4}), 2, 4),
              (std::vector<std::int32_t>{1 << 16, 2 << 16, 0, 0, 3 << 16, 4 << 16, 0, 0}));
    // Eight into two: channels 0 and 1 of each frame.
    std::vector<std::int16_t> eight;
    // The value names its place: 21 is frame 2, channel 1. A wrong source stride or a swapped
    // channel therefore shows in the expected words below.
    for (int f = 0; f < 3; ++f)
        for (int c = 0; c < 8; ++c)
            eight.push_back(static_cast<std::int16_t>(10 * f + c));
    std::vector<std::uint8_t> bytes(eight.size() * 2);
    std::memcpy(bytes.data(), eight.data(), bytes.size());
    EXPECT_EQ(Convert(ML_AUDIO_FORMAT_S16, bytes, 8, 2),
              (std::vector<std::int32_t>{0, 1 << 16, 10 << 16, 11 << 16, 20 << 16, 21 << 16}));
    // The same for a float format and a copied one.
    EXPECT_EQ(Convert(ML_AUDIO_FORMAT_R32, Bytes<float>({0.5f, -0.5f, 0.25f}), 3, 1),
              (std::vector<std::int32_t>{1 << 30}));
    // A format whose words are copied still has to be spread frame by frame; one block copy would
    // put 8 right after 7.
    EXPECT_EQ(Convert(ML_AUDIO_FORMAT_S24in32L, Bytes<std::int32_t>({7, 8}), 1, 3),
              (std::vector<std::int32_t>{7, 0, 0, 8, 0, 0}));
    // Nothing for no frames.
    std::int32_t untouched = 0x55555555;
    // Source and target are the same word, so a write for zero frames would show in it.
    qemml_audio_convert(nullptr, ML_AUDIO_FORMAT_S16, &untouched, &untouched, 2, 4, 0);
    EXPECT_EQ(untouched, 0x55555555);
}

// Calls the S16 converter directly with sample counts just below, at and just above 8 and 16,
// where a vector loop hands over to its tail, plus one long odd run.
TEST(QemmlAudio, EqualChannelRunsOfEveryLengthGiveTheRuleOfEachSample)
{
    // The vector steps of S16 and their tail against the rule.
    std::mt19937 random(31);
    for (int samples : {1, 7, 8, 9, 15, 16, 17, 1023}) {
        std::vector<std::int16_t> in(static_cast<std::size_t>(samples));
        for (std::int16_t& v : in)
            v = static_cast<std::int16_t>(random());
        // One word more than the samples need: it keeps its pattern unless the last vector step
        // writes past the end.
        std::vector<std::int32_t> out(in.size() + 1, 0x55555555);
        qemml_audio_convert_s16(in.data(), out.data(), 1, 1, samples);
        // Multiplies instead of shifting, as a left shift of a negative value is not defined in
        // every C++ standard; -32768 * 65536 is just INT32_MIN and still fits.
        for (int i = 0; i < samples; ++i)
            ASSERT_EQ(out[static_cast<std::size_t>(i)], static_cast<std::int32_t>(in[static_cast<std::size_t>(i)]) * 65536)
                << samples << " " << i;
        EXPECT_EQ(out.back(), 0x55555555);
    }
}

// The words libswresample makes of the same samples, same channel count.
std::vector<std::int32_t> Swr(AVSampleFormat format, const std::vector<std::uint8_t>& source, int channels,
                              int frames)
{
    AVChannelLayout layout;
    av_channel_layout_default(&layout, channels);
    SwrContext* swr = nullptr;
    // The rate is 48000 on both sides, so nothing is resampled or held back and one call returns
    // as many frames as it was given. The checks are EXPECT because ASSERT cannot be used in a
    // function that returns a value.
    EXPECT_EQ(swr_alloc_set_opts2(&swr, &layout, AV_SAMPLE_FMT_S32, 48000, &layout, format, 48000, 0, nullptr), 0);
    EXPECT_EQ(swr_init(swr), 0);
    std::vector<std::int32_t> words(static_cast<std::size_t>(frames) * channels);
    // Packed formats interleave their channels in one plane, hence a single pointer for each side.
    std::uint8_t* out[1] = {reinterpret_cast<std::uint8_t*>(words.data())};
    const std::uint8_t* in[1] = {source.data()};
    // Both counts are samples per channel, not words: 1920 frames of 16 channels fill 30720 words.
    EXPECT_EQ(swr_convert(swr, out, frames, in, frames), frames);
    swr_free(&swr);
    av_channel_layout_uninit(&layout);
    return words;
}

TEST(QemmlAudio, IntegerFormatsGiveTheWordsOfLibswresample)
{
    const int channels = 16;
    const int frames = 1920;
    std::mt19937 random(7);
    struct Case {
        int format;
        AVSampleFormat peer;
    };
    // S24in32L is compared with plain S32 because both are copies. The random source also fills
    // the low eight bits of those words, and they have to come through unchanged.
    for (const Case c : {Case{ML_AUDIO_FORMAT_U8, AV_SAMPLE_FMT_U8}, Case{ML_AUDIO_FORMAT_S16, AV_SAMPLE_FMT_S16},
                         Case{ML_AUDIO_FORMAT_S24in32L, AV_SAMPLE_FMT_S32}}) {
        SCOPED_TRACE(c.format);
        std::vector<std::uint8_t> source(static_cast<std::size_t>(frames) * channels * qemml_audio_samplesize(c.format));
        for (std::uint8_t& b : source)
            b = static_cast<std::uint8_t>(random());
        EXPECT_EQ(Convert(c.format, source, channels, channels), Swr(c.peer, source, channels, frames));
    }
}

TEST(QemmlAudio, FloatFormatsDifferFromLibswresampleOnlyByItsRounding)
{
    // libswresample rounds to nearest, the board layout truncates: within
    // one step, and equal where the product is whole.
    const int channels = 2;
    const int frames = 4800;
    std::mt19937 random(3);
    // Stays below full scale, so no sample is clamped and rounding is the one difference left.
    std::uniform_real_distribution<float> sample(-0.999f, 0.999f);
    std::vector<float> values(static_cast<std::size_t>(frames) * channels);
    for (float& v : values)
        v = sample(random);
    // These two scale to 2^30 and -2^29, whole numbers that rounding and truncation leave alike.
    values[0] = 0.5f;
    values[1] = -0.25f;
    std::vector<std::uint8_t> source(values.size() * 4);
    std::memcpy(source.data(), values.data(), source.size());
    const std::vector<std::int32_t> ours = Convert(ML_AUDIO_FORMAT_R32, source, channels, channels);
    const std::vector<std::int32_t> peer = Swr(AV_SAMPLE_FMT_FLT, source, channels, frames);
    ASSERT_EQ(ours.size(), peer.size());
    EXPECT_EQ(ours[0], peer[0]);
    EXPECT_EQ(ours[1], peer[1]);
    // A float has 24 significant bits, so from a magnitude of 1/256 upwards its product with 2^31
    // is whole; smaller samples can differ by the one step. The difference is taken in 64 bits
    // because that of two 32-bit words may overflow.
    for (std::size_t i = 0; i < ours.size(); ++i)
        ASSERT_LE(std::llabs(static_cast<long long>(ours[i]) - peer[i]), 1) << i;
}

// Adds nothing to BufferPath but a suite name; what it brings is an open path with the log
// collector installed.
class QemmlAudioPath : public BufferPath {};

TEST_F(QemmlAudioPath, AnUnknownFormatConvertsNothing)
{
    // Still holding the pattern afterwards proves that an unknown format leaves the target alone
    // instead of silencing it.
    std::int32_t word = 0x55555555;
    const std::int16_t sample = 1;
    qemml_audio_convert(mPath, 0x101011, &sample, &word, 1, 1, 1);
    EXPECT_EQ(word, 0x55555555);
    EXPECT_TRUE(LogHasPart("QEMML-Error:Program Error qemml_audio:"));
}

}  // namespace
