// AIFF files: the written file byte for byte, the chunk walk's refusals and
// files exchanged with ffmpeg.

#include "omek/container/OmekAiff.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

std::string Be(std::uint64_t v, int n)
{
    std::string s;
    for (int i = n - 1; i >= 0; --i)
        s += static_cast<char>(v >> (8 * i));
    return s;
}

class AiffTest : public ::testing::Test {
protected:
    AiffTest() { OmekFormatRegistry::Register(OmekAiffFormat()); }
    ~AiffTest() override { OmekFormatRegistry::Unregister(OmekAiffFormat()); }
    qemtest::TempDir dir;
    QemLog::Capture log;

    std::vector<int> Read(OmekIo& clip, std::int64_t first, int frames)
    {
        std::vector<char> buffer(static_cast<std::size_t>(frames) * clip.GetAudioChannels() * 4 + 8192);
        int offset = -1, filled = -1;
        EXPECT_TRUE(clip.LoadAudioFrames(first, frames, buffer.data(), static_cast<int>(buffer.size()), &offset,
                                         &filled));
        std::vector<int> out(static_cast<std::size_t>(frames) * clip.GetAudioChannels());
        if (filled == static_cast<int>(out.size() * 4))
            std::memcpy(out.data(), buffer.data() + offset, out.size() * 4);
        return out;
    }
};

// A FORM file of the given type with a COMM and an SSND chunk (SSND offset
// skip) around data.
std::string Form(const char* type, int channels, std::uint32_t frames, int bits, const std::string& data,
                 std::uint32_t skip = 0)
{
    std::string comm = Be(static_cast<std::uint32_t>(channels), 2) + Be(frames, 4) +
                       Be(static_cast<std::uint32_t>(bits), 2) + std::string("\x40\x0E\xBB\x80\0\0\0\0\0\0", 10);
    std::string ssnd = Be(skip, 4) + Be(0, 4) + std::string(skip, '\x77') + data;
    std::string body = std::string(type) + "COMM" + Be(18, 4) + comm + "SSND" +
                       Be(static_cast<std::uint32_t>(ssnd.size()), 4) + ssnd;
    return "FORM" + Be(static_cast<std::uint32_t>(body.size()), 4) + body;
}

}  // namespace

TEST_F(AiffTest, ThousandFramesByteForByte)
{
    const std::string path = dir.File("k.aif");
    std::vector<int> samples(2000);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int>(static_cast<std::uint32_t>(i * 2654435761u) & 0xFFFF0000u);
    {
        std::unique_ptr<OmekIo> clip(OmekIo::New("aif"));
        ASSERT_TRUE(clip->CreateSequence(path.c_str(), "count=1000,channels=2,bits=16,frequency=48000"));
        ASSERT_TRUE(clip->SaveAudioFrames(0, 1000, 2, 0, samples.data(), 8000));
        // Destroying a clip that is still writing flushes it.
    }
    const std::string f = qemtest::ReadFile(path);
    ASSERT_EQ(f.size(), 4054u);  // where the FORM chunk ends
    std::string expected = "FORM" + Be(4046, 4) + "AIFFCOMM" + Be(18, 4) + Be(2, 2) + Be(1000, 4) + Be(16, 2) +
                           std::string("\x40\x0E\xBB\x80\0\0\0\0\0\0", 10) + "SSND" + Be(4008, 4) + Be(0, 8);
    for (int s : samples)
        expected += Be(static_cast<std::uint32_t>(s) >> 16, 2);
    EXPECT_EQ(f, expected);
    std::unique_ptr<OmekIo> clip(OmekIo::New("aif"));
    ASSERT_TRUE(clip->OpenSequenceEx(path.c_str(), 0, -1, "", false));
    EXPECT_EQ(clip->mClipCount, 1000);
    EXPECT_EQ(clip->GetAudioFrequency(), 48000);
    EXPECT_EQ(Read(*clip, 0, 1000), samples);
}

TEST_F(AiffTest, HeaderRefusalsAndOffsets)
{
    const std::string data(64, '\x01');
    struct Case {
        const char* name;
        std::string file;
        int filled;
        bool ok;
        std::uint32_t bits;
    };
    std::string twoComm = Form("AIFF", 2, 2, 16, data);
    twoComm.insert(12, twoComm.substr(12, 26));
    const std::vector<Case> cases = {
        { "aiff-c", Form("AIFC", 2, 2, 16, data), 0, false, 0 },
        { "not form", "RIFF" + Form("AIFF", 2, 2, 16, data).substr(4), 0, false, 0 },
        { "two comm", twoComm, 0, false, 0x20 },
        { "comm beyond header", Form("AIFF", 2, 2, 16, data), 38, false, 0x20 },
        { "12 bits", Form("AIFF", 2, 2, 12, data), 0, false, 0x10 },
        { "short", Form("AIFF", 2, 2, 16, data), 20, false, 0x1 },
        { "ssnd offset 8", Form("AIFF", 1, 4, 16, data, 8), 0, true, 0x4 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OmekAiff clip;
        const int filled = c.filled ? c.filled : static_cast<int>(c.file.size());
        EXPECT_EQ(clip.AnalyzeHeader(c.file.data(), 0, filled, nullptr), c.ok);
        EXPECT_TRUE(clip.mErrorBits.decided);
        EXPECT_EQ(clip.mErrorBits.bits, c.bits);
        if (c.ok) {
            EXPECT_EQ(clip.GetDataOffset(), 38 + 24);
        }
    }
}

TEST_F(AiffTest, ReadsWhatFfmpegWritesAndFfmpegReadsWhatWeWrite)
{
    for (const char* codec : { "pcm_s16be", "pcm_s24be", "pcm_s32be", "pcm_s8" }) {
        SCOPED_TRACE(codec);
        const std::string path = dir.File("ff.aiff");
        const std::string raw = dir.File("ff.raw");
        const std::string gen = "ffmpeg -v error -y -f lavfi -i 'sine=frequency=440:duration=0.5:sample_rate=44100' "
                                "-ac 2 -c:a " + std::string(codec) + " '" + path + "' && ffmpeg -v error -y -i '" +
                                path + "' -f s32le -c:a pcm_s32le '" + raw + "'";
        ASSERT_EQ(std::system(gen.c_str()), 0);
        const std::string ref = qemtest::ReadFile(raw);
        std::unique_ptr<OmekIo> clip(OmekIo::New("aiff"));
        ASSERT_TRUE(clip->OpenSequenceEx(path.c_str(), 0, -1, "", false));
        EXPECT_EQ(clip->GetAudioFrequency(), 44100);
        const int frames = static_cast<int>(ref.size() / 8);
        ASSERT_EQ(clip->mClipCount, frames);
        const std::vector<int> got = Read(*clip, 0, frames);
        EXPECT_EQ(std::memcmp(got.data(), ref.data(), ref.size()), 0);

        // Written back by us (open-ended, several chunks), read by ffmpeg.
        const std::string ours = dir.File("ours.aif");
        {
            std::unique_ptr<OmekIo> out(OmekIo::New("aif"));
            ASSERT_TRUE(out->CreateSequence(ours.c_str(), "count=-1,channels=2,bits=24,frequency=44100"));
            for (int k = 0; k < 8; ++k)
                ASSERT_TRUE(out->SaveAudioFrames(0, frames, 2, 0, got.data(), frames * 8));
            ASSERT_TRUE(out->SaveAudioFramesFlush());
        }
        const std::string back = dir.File("back.raw");
        ASSERT_EQ(std::system(("ffmpeg -v error -y -i '" + ours + "' -f s32le -c:a pcm_s32le '" + back + "'").c_str()), 0);
        const std::string again = qemtest::ReadFile(back);
        ASSERT_EQ(again.size(), ref.size() * 8);
        for (std::size_t i = 0; i < ref.size(); i += 4) {
            std::int32_t a, b;
            std::memcpy(&a, ref.data() + i, 4);
            std::memcpy(&b, again.data() + ref.size() * 7 + i, 4);
            ASSERT_EQ(a & ~0xFF, b) << i;
        }
    }
}
