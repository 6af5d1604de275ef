// The BCD timecode word and the planar audio export.

#include "omek/pixel/AudioPlanar.h"
#include "omek/io/BcdTimecode.h"
#include "platform/qemlog/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

TEST(BcdTimecode, EncodeAndDecodeRoundTrip)
{
    EXPECT_EQ(static_cast<std::uint32_t>(EncodeBcdTimecode(10, 59, 59, 29, true)), 0x10595969u);
    int h = 0, m = 0, s = 0, f = 0;
    bool drop = false;
    ASSERT_TRUE(DecodeBcdTimecode(&h, &m, &s, &f, &drop, 0x10595969u, 30000.0 / 1001));
    EXPECT_EQ(h, 10);
    EXPECT_EQ(m, 59);
    EXPECT_EQ(s, 59);
    EXPECT_EQ(f, 29);
    EXPECT_TRUE(drop);
    ASSERT_TRUE(DecodeBcdTimecode(&h, &m, &s, &f, &drop, 0x10595969u, 30.0));
    EXPECT_FALSE(drop);  // 30 fps has no drop frame
    EXPECT_FALSE(DecodeBcdTimecode(&h, &m, &s, &f, &drop, 0xFFFFFFFFu, 25.0));
    EXPECT_FALSE(DecodeBcdTimecode(&h, &m, &s, &f, &drop, 0x01000000u, 0.0));
}

TEST(BcdTimecode, HighRatesCountFramePairsAndFieldFlags)
{
    struct Case {
        std::uint32_t word;
        double rate;
        int frame;
        bool drop;
    };
    const Case cases[] = {
        { 0x00000012u | 0x8000u | 0x40u, 60000.0 / 1001, 25, true },  // digits 12, bit 15, drop at 59.94
        { 0x00000012u | 0x8000u | 0x40u, 60.0, 25, false },
        { 0x00000012u | 0x80000000u, 50.0, 25, false },  // bit 31 is the second field at 50
        { 0x00000012u, 50.0, 24, false },
        { 0x00000010u, 100.0, 40, false },
        { 0x00000024u, 24000.0 / 1001, 22, false },  // held at the last frame
        { 0x00000025u, 25.0, 24, false },
        { 0x00000010u | 0x40u, 90000.0 / 1001, 30, true },
    };
    for (const Case& c : cases) {
        int f = -1;
        bool drop = !c.drop;
        ASSERT_TRUE(DecodeBcdTimecode(nullptr, nullptr, nullptr, &f, &drop, c.word, c.rate)) << std::hex << c.word;
        EXPECT_EQ(f, c.frame) << std::hex << c.word << " at " << c.rate;
        EXPECT_EQ(drop, c.drop) << std::hex << c.word << " at " << c.rate;
    }
}

TEST(BcdTimecode, DigitHelpers)
{
    int v = 0x1;
    EXPECT_TRUE(AppendBcdDigit(v, '9'));
    EXPECT_EQ(v, 0x19);
    EXPECT_FALSE(AppendBcdDigit(v, ':'));
    EXPECT_EQ(v, 0x19);
    EXPECT_EQ(IsCharInSet(":;.", ';'), 1);
    EXPECT_EQ(IsCharInSet(":;.", ','), 0);
    EXPECT_EQ(IsCharInSet(":;.", '\0'), 0);
}

TEST(ExportAudioFramesPlanar, SplitsChannelsAndSkipsMissingBuffers)
{
    // Two frames of three channels, left-aligned 32-bit samples.
    const int in[6] = { 0x11223344, 0x55667788, 0x0A0B0C0D, -0x100, 0x01020304, 0x7F000000 };
    std::vector<unsigned char> a(6, 0xEE), c(6, 0xEE);
    unsigned char* outs[3] = { a.data(), nullptr, c.data() };
    const int sizes[3] = { 6, 0, 6 };
    ASSERT_TRUE(QemCore::ExportAudioFramesPlanar(outs, sizes, 0, 3, 24, 24, 1, in, sizeof in, 0, 3, 2, 3));
    EXPECT_EQ(a, (std::vector<unsigned char>{ 0x33, 0x22, 0x11, 0xFF, 0xFF, 0xFF }));
    EXPECT_EQ(c, (std::vector<unsigned char>{ 0x0C, 0x0B, 0x0A, 0x00, 0x00, 0x7F }));

    std::vector<unsigned char> b(4, 0xEE);
    unsigned char* one[1] = { b.data() };
    const int oneSize[1] = { 4 };
    ASSERT_TRUE(QemCore::ExportAudioFramesPlanar(one, oneSize, 0, 1, 16, 16, 0, in, sizeof in, 1, 3, 2, 1));
    EXPECT_EQ(b, (std::vector<unsigned char>{ 0x55, 0x66, 0x01, 0x02 }));  // most significant byte first
}

TEST(ExportAudioFramesPlanar, RefusesWithoutWriting)
{
    const int in[4] = { 1, 2, 3, 4 };
    std::vector<unsigned char> a(8, 0xEE), b(3, 0xEE);
    unsigned char* outs[2] = { a.data(), b.data() };
    struct Case {
        int sizeB, firstOut, outChannels, container, bits, inSize, firstIn, inChannels, count, convert;
        const char* text;
    };
    const Case cases[] = {
        { 4, 2, 2, 16, 16, 16, 0, 2, 2, 2, "illegal output parameter(s)" },
        { 4, 0, 2, 16, 16, 16, 2, 2, 2, 2, "illegal input parameter(s)" },
        { 4, 0, 2, 16, 16, 12, 0, 2, 2, 2, "input buffer overflow" },
        { 4, 0, 2, 16, 20, 16, 0, 2, 2, 2, "bitsOut == 20 && ( containerBitsOut != 0" },
        { 4, 0, 2, 24, 20, 16, 0, 2, 2, 2, "unsupported bitsOut" },
        { 4, 0, 2, 16, 16, 16, 0, 2, 0, 2, "illegal conversion parameter(s)" },
        { 4, 1, 2, 16, 16, 16, 0, 2, 2, 2, "mismatching conversion parameter(s)" },
        { 3, 0, 2, 16, 16, 16, 0, 2, 2, 2, "output buffer overflow" },  // channel 1 one byte short
    };
    for (const Case& c : cases) {
        const int sizes[2] = { 8, c.sizeB };
        QemLog::Capture capture;
        EXPECT_FALSE(QemCore::ExportAudioFramesPlanar(outs, sizes, c.firstOut, c.outChannels, c.container, c.bits, 1,
                                                      in, c.inSize, c.firstIn, c.inChannels, c.count, c.convert))
            << c.text;
        EXPECT_TRUE(capture.HasPart(std::string("vrel/qemcore/AudioConvert: QemCore::ExportAudioFramesPlanar - ") + c.text))
            << c.text;
        EXPECT_EQ(a, std::vector<unsigned char>(8, 0xEE)) << c.text;
        EXPECT_EQ(b, std::vector<unsigned char>(3, 0xEE)) << c.text;
    }
}

TEST(ImportAudioFramesInterleaving, ChannelSlotsDepthsAndRefusals)
{
    // Two frames of three 20-bit channels, left-aligned in 3 bytes; channels
    // 1 and 2 go to slots 2 and 3 of a four-channel output.
    const unsigned char in[] = {0x10, 0x00, 0x00, 0x20, 0x00, 0x00, 0x30, 0x00, 0x00,
                                0x40, 0x00, 0x00, 0x50, 0x00, 0x00, 0x60, 0x00, 0x00};
    std::vector<int> out(8, 0);
    ASSERT_TRUE(QemCore::ImportAudioFrames(out.data(), 32, 2, 4, in, sizeof in, 1, 3, 0, 20, true, 2, 2));
    EXPECT_EQ(out, (std::vector<int>{0, 0, 2 << 12, 3 << 12, 0, 0, 5 << 12, 6 << 12}));

    struct Refusal {
        int outSize, outOffset, inSize, inOffset, containerBits, bits, frames, convert;
        const char* text;
    };
    const Refusal refusals[] = {
        {32, 4, 18, 0, 0, 24, 1, 1, "illegal output parameter(s)"},
        {32, 0, 18, 3, 0, 24, 1, 1, "illegal input parameter(s)"},
        {32, 0, 18, 0, 16, 20, 1, 1, "bitsIn == 20"},
        {32, 0, 18, 0, 0, 24, 0, 1, "illegal conversion parameter(s)"},
        {32, 3, 18, 0, 0, 24, 1, 2, "mismatching conversion parameter(s)"},
        {31, 0, 18, 0, 0, 24, 2, 1, "output buffer overflow"},
        {32, 0, 17, 0, 0, 24, 2, 1, "input buffer overflow"},
    };
    for (const Refusal& r : refusals) {
        QemLog::Capture capture;
        std::vector<int> untouched(8, 7);
        EXPECT_FALSE(QemCore::ImportAudioFrames(untouched.data(), r.outSize, r.outOffset, 4, in, r.inSize, r.inOffset,
                                                3, r.containerBits, r.bits, true, r.frames, r.convert));
        EXPECT_TRUE(capture.HasPart(std::string("QemCore::ImportAudioFrames - ") + r.text)) << r.text;
        EXPECT_EQ(untouched, std::vector<int>(8, 7));
    }
}
