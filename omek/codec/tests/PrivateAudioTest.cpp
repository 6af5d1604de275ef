// The private stream 2 audio decoder on stream files built here: streams,
// lengths, sample-exact sequential and seeking reads, bit depths, and files
// it has to refuse or read as silent.
#include "PrivateAudioSupport.h"

#include "omek/codec/PrivateAudioStreamDecoder.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/common/TestSupport.h"
#include "testing/common/TransferFaults.h"

#include <gtest/gtest.h>

namespace {

using namespace privateaudiotest;

void ExpectSamples(const std::vector<std::int32_t>& out, int streams, int bits, std::int64_t first, int count)
{
    for (int i = 0; i < count; ++i)
        for (int s = 0; s < streams; ++s)
            for (int c = 0; c < 2; ++c)
                ASSERT_EQ(out[static_cast<std::size_t>(i) * streams * 2 + s * 2 + c],
                          Expected(s, c, first + i, bits))
                    << "sample " << first + i << " stream " << s << " channel " << c;
}

TEST(PrivateAudio, StreamsLengthAndSampleExactReads)
{
    qemtest::TempDir dir;
    const std::string path = dir.File("rec.std");
    StreamFile file;
    file.streams = 2;
    file.packets = 200;
    ASSERT_TRUE(file.Write(path));
    PrivateAudioStreamDecoder d;
    ASSERT_TRUE(d.OpenFile(path));
    EXPECT_EQ(d.GetSampleRate(), 48000);
    EXPECT_EQ(d.GetBitDepth(), 16);
    EXPECT_EQ(d.GetStreamCount(), 2);
    EXPECT_EQ(d.GetChannelCount(), 4);
    EXPECT_EQ(d.GetTotalSamples(), 200 * 1920);
    EXPECT_EQ(d.GetAudioKind(), PrivateAudioStreamDecoder::KindPcm);
    std::vector<std::int32_t> out(5000 * 4);
    std::int64_t at = 0;
    for (int n : {1000, 3000, 1, 5000}) {
        ASSERT_TRUE(d.GetSamples(n, out.data()));
        ExpectSamples(out, 2, 16, at, n);
        at += n;
    }
    for (std::int64_t w : {std::int64_t(200000), std::int64_t(100), std::int64_t(382000), std::int64_t(1920 * 77)}) {
        ASSERT_TRUE(d.GetSamples(w, 900, out.data()));
        ExpectSamples(out, 2, 16, w, 900);
        ASSERT_TRUE(d.GetSamples(700, out.data()));  // and on from there
        ExpectSamples(out, 2, 16, w + 900, 700);
    }
    // Past the end: what is there, then zeros.
    ASSERT_TRUE(d.GetSamples(200 * 1920 - 10, 20, out.data()));
    ExpectSamples(out, 2, 16, 200 * 1920 - 10, 10);
    EXPECT_EQ(out[10 * 4], 0);
}

// The stream file is read through the I/O layer: samples whose bytes the
// disk refuses fail to read, and the samples before and after them, whose
// read-ahead runs into the bad bytes, read right.
TEST(PrivateAudio, ARefusedReadFailsOnlyTheSamplesItTouches)
{
    qemtest::TempDir dir;
    const std::string path = dir.File("faults.std");
    StreamFile file;
    file.streams = 2;
    file.packets = 200;
    ASSERT_TRUE(file.Write(path));
    const std::int64_t size = static_cast<std::int64_t>(qemtest::ReadFile(path).size());
    PrivateAudioStreamDecoder d;
    ASSERT_TRUE(d.OpenFile(path));
    qemtest::TransferFault fault(path, size / 2, false);
    std::vector<std::int32_t> out(2000 * 4);
    for (std::int64_t w : {std::int64_t(1000), std::int64_t(190 * 1920)}) {
        ASSERT_TRUE(d.GetSamples(w, 1500, out.data())) << w;
        ExpectSamples(out, 2, 16, w, 1500);
    }
    EXPECT_FALSE(d.GetSamples(100 * 1920 - 500, 1500, out.data()));
    EXPECT_GE(fault.Failed(), 1);
}

TEST(PrivateAudio, BitDepthsAreLeftJustified)
{
    qemtest::TempDir dir;
    for (int bits : {16, 20, 24, 32}) {
        SCOPED_TRACE(bits);
        const std::string path = dir.File("bits" + std::to_string(bits));
        StreamFile file;
        file.bits = bits;
        file.streams = 1;
        file.packets = 20;
        ASSERT_TRUE(file.Write(path));
        PrivateAudioStreamDecoder d;
        ASSERT_TRUE(d.OpenFile(path));
        EXPECT_EQ(d.GetBitDepth(), bits);
        std::vector<std::int32_t> out(3000 * 2);
        ASSERT_TRUE(d.GetSamples(3000, out.data()));
        ExpectSamples(out, 1, bits, 0, 3000);
        // The low bits below the depth stay clear.
        if (bits < 32)
            for (std::int32_t v : out)
                ASSERT_EQ(static_cast<std::uint32_t>(v) & ((1u << (32 - bits)) - 1), 0u);
    }
}

TEST(PrivateAudio, OddPacketsAndFiles)
{
    qemtest::TempDir dir;
    QemLog::Capture log;
    // A stream whose depth differs from the first packet's is left out.
    {
        const std::string path = dir.File("mixed");
        StreamFile file;
        file.streams = 2;
        file.packets = 10;
        file.oddStreamBits = 24;  // stream 1 at 24 bits
        ASSERT_TRUE(file.Write(path));
        PrivateAudioStreamDecoder d;
        ASSERT_TRUE(d.OpenFile(path));
        EXPECT_EQ(d.GetStreamCount(), 1);
    }
    // No audio packets: opens with nothing to deliver.
    {
        const std::string path = dir.File("video");
        StreamFile file;
        file.streams = 0;
        file.packets = 10;
        ASSERT_TRUE(file.Write(path));
        PrivateAudioStreamDecoder d;
        ASSERT_TRUE(d.OpenFile(path));
        EXPECT_EQ(d.GetChannelCount(), 0);
        std::int32_t none[4];
        EXPECT_TRUE(d.GetSamples(1, none));
    }
    // A packet whose length does not even cover its header is refused.
    {
        const std::string path = dir.File("short");
        const unsigned char bytes[] = {0, 0, 1, 0xBF, 0, 4, 0x11, 0x31, 0x10, 0xFF, 0x21, 0, 1, 0, 1, 0, 0};
        ASSERT_TRUE(qemtest::WriteFile(path, std::string(reinterpret_cast<const char*>(bytes), sizeof bytes)));
        PrivateAudioStreamDecoder d;
        EXPECT_FALSE(d.OpenFile(path));
        EXPECT_TRUE(log.HasPart("PrivateAudioStreamDecoder::OpenFile - Error by parsering private audio stream!"));
    }
    PrivateAudioStreamDecoder d;
    EXPECT_FALSE(d.OpenFile(dir.File("missing")));
}

}  // namespace
