// ARRI 12-bit packed Bayer frames in DPX files unpacked to 16-bit Bayer.

#include "omek/image/OmekDpx.h"
#include "platform/qemlog/LogCapture.h"
#include "qemcore/Blob.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

using Frame = std::vector<unsigned char>;

// A packed frame of width x height samples with random fields.
Frame Packed(int width, int height, unsigned seed)
{
    // The frame size follows from the library's pitch for pixel type 159. At 2880 samples that is
    // 320 groups of 9 samples in 16 bytes, or 5120 bytes a row. A fixed seed gives the same bytes
    // on every run.
    Frame f(static_cast<std::size_t>(OmekIo::GetLinePitch(159, width)) * height);
    std::mt19937 random(seed);
    for (unsigned char& b : f)
        b = static_cast<unsigned char>(random());
    return f;
}

// The pitch counts samples, not bytes, unlike the one handed to the unpacker.
std::uint16_t Sample(const std::vector<std::uint16_t>& out, int pitchSamples, int row, int column)
{
    return out[static_cast<std::size_t>(row) * pitchSamples + column];
}

bool Unpack(std::vector<std::uint16_t>& out, const Frame& in, int width, int height, bool flip)
{
    // Clearing the output first keeps samples of an earlier call from passing as the result of
    // this one. The rows are tight, width * 2 bytes each, and input and output never overlap here,
    // so no scratch blob is passed.
    out.assign(static_cast<std::size_t>(width) * height, 0);
    return OmekDpx::DpxStwoArriMono12LePackedBayer_To_Mono16LeBayer1(
        reinterpret_cast<char*>(out.data()), static_cast<int>(out.size() * 2), width * 2,
        reinterpret_cast<const char*>(in.data()), static_cast<int>(in.size()), width, height, flip, nullptr);
}

}  // namespace

TEST(ArriBayerTest, AFullFrameUnpacksGroupByGroup)
{
    const int width = 2880, height = 1620;
    EXPECT_EQ(OmekIo::GetLinePitch(159, width), 5120);
    Frame in = Packed(width, height, 1);
    // Row 7's left half starts with a group whose fields are all 0x1FF; the
    // right half of row 9 with one of known words.
    std::memset(in.data() + 7 * 2560, 0xFF, 16);
    // The input holds the left halves of all rows first, then all right halves. Half a row is 1440
    // samples, or 160 groups in 2560 bytes, so the right half of row 9 starts at 2560 * 1620 + 9 *
    // 2560.
    for (int i = 0; i < 4; ++i)
        for (int b = 0; b < 4; ++b)
            in[2560 * 1620 + 9 * 2560 + 4 * i + b] = static_cast<unsigned char>(0x10 * (i + 1) + b);
    std::vector<std::uint16_t> out;
    ASSERT_TRUE(Unpack(out, in, width, height, false));
    // Twelve 9-bit fields make nine 12-bit samples, and a sample lands in the upper bits of its
    // 16-bit word: 0xFFF becomes 0xFFF0.
    for (int s = 0; s < 9; ++s)
        EXPECT_EQ(Sample(out, width, 7, s), 0xFFF0) << s;

    // Words 0x13121110, 0x23222120, 0x33323130, 0x43424140 field by field.
    auto f = [](std::uint32_t w, int k) { return (w >> (10 * k)) & 0x1FF; };
    const std::uint32_t w0 = 0x13121110, w1 = 0x23222120, w2 = 0x33323130, w3 = 0x43424140;
    // Each run of four fields yields three samples, and the field order differs from word to word.
    // For the first sample, f(w0, 1) is 0x084 and f(w0, 0) is 0x110, so 0x084 << 3 | 0x110 >> 6
    // gives 0x424, stored as 0x4240.
    const std::uint32_t expected[9] = {
        f(w0, 1) << 3 | f(w0, 0) >> 6, (f(w0, 0) & 0x3F) << 6 | f(w1, 0) >> 3, (f(w1, 0) & 7) << 9 | f(w0, 2),
        f(w1, 2) << 3 | f(w1, 1) >> 6, (f(w1, 1) & 0x3F) << 6 | f(w2, 1) >> 3, (f(w2, 1) & 7) << 9 | f(w2, 0),
        f(w3, 0) << 3 | f(w2, 2) >> 6, (f(w2, 2) & 0x3F) << 6 | f(w3, 2) >> 3, (f(w3, 2) & 7) << 9 | f(w3, 1),
    };
    for (int s = 0; s < 9; ++s)
        EXPECT_EQ(Sample(out, width, 9, 1440 + s), expected[s] << 4) << s;
}

TEST(ArriBayerTest, WidthsThatDoNotFitTheGroupsAreRefused)
{
    QemLog::Capture log;
    std::vector<std::uint16_t> out;
    // 2886 leaves 2 when divided by 4, while 2888 passes that check and leaves 8 when divided by
    // 9. A width that passes both is a multiple of 36.
    EXPECT_FALSE(Unpack(out, Packed(2886, 2, 2), 2886, 2, false));
    EXPECT_TRUE(log.Has("vrel/omek/omek_dpx: OmekDpx::DpxStwoArriMono12LePackedBayer_To_Mono16LeBayer1 - width % ( 2 * 2 )"));
    EXPECT_FALSE(Unpack(out, Packed(2888, 2, 3), 2888, 2, false));
    EXPECT_TRUE(log.Has("vrel/omek/omek_dpx: OmekDpx::DpxStwoArriMono12LePackedBayer_To_Mono16LeBayer1 - width % 9"));
    // Too little input for the frame.
    Frame shortFrame = Packed(72, 4, 4);
    shortFrame.resize(shortFrame.size() - 1);
    EXPECT_FALSE(Unpack(out, shortFrame, 72, 4, false));
    EXPECT_TRUE(log.HasPart("allocated < filled < OmekIo::GetLinePitch"));
}

TEST(ArriBayerTest, InPlaceGivesWhatASeparateBufferGets)
{
    const int width = 144, height = 6;
    const Frame in = Packed(width, height, 5);
    std::vector<std::uint16_t> separate;
    ASSERT_TRUE(Unpack(separate, in, width, height, false));

    // The output (2 bytes a sample) is larger than the input: the buffer
    // holds the packed frame at its start.
    std::vector<std::uint16_t> same(static_cast<std::size_t>(width) * height);
    std::memcpy(same.data(), in.data(), in.size());
    QemCore::Blob scratch;
    // Input and output share an address, so writing samples would destroy packed bytes not yet
    // read. The scratch blob starts empty and must end up able to hold the whole input.
    ASSERT_TRUE(OmekDpx::DpxStwoArriMono12LePackedBayer_To_Mono16LeBayer1(
        reinterpret_cast<char*>(same.data()), static_cast<int>(same.size() * 2), width * 2,
        reinterpret_cast<const char*>(same.data()), static_cast<int>(in.size()), width, height, false, &scratch));
    EXPECT_EQ(same, separate);
    EXPECT_GE(scratch.allocated, static_cast<int>(in.size()));
}

TEST(ArriBayerTest, FlippedRowZeroComesFromTheLastHalfRows)
{
    const int width = 72, height = 5;
    const Frame in = Packed(width, height, 6);
    std::vector<std::uint16_t> upright, flipped;
    ASSERT_TRUE(Unpack(upright, in, width, height, false));
    ASSERT_TRUE(Unpack(flipped, in, width, height, true));
    // Row r must equal upright row height - 1 - r. With five rows, row 0 comes from row 4 and row
    // 2 stays in place.
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c)
            ASSERT_EQ(Sample(flipped, width, r, c), Sample(upright, width, height - 1 - r, c));
}
