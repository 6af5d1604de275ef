// PCM audio reading through the shared cache: windows of 256 KiB serve small
// requests in both playing directions, silence before and after the file,
// and a repeated request is a copy from the cache.

#include "omek/pixel/AudioConvert.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/common/TestSupport.h"
#include "testing/mediaio/TestClip.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Writes PCM files filled with pseudo-random samples, reads them back through a clip and compares
// the result with samples converted straight from the same bytes. MakeFile returns both the path
// and the expected 32-bit values, PcmClip::Read asks the clip for a range of frames, and Slice
// cuts the same range out of the expected values. A file has to exist before its PcmClip is built,
// because the constructor opens it.
constexpr int kHeader = 44;

// A container clip over one PCM file: a 44-byte header, then interleaved
// little-endian samples.
class PcmClip : public TestClip {
public:
    PcmClip(const std::string& path, int channels, int bits, std::int64_t frames)
    {
        mIsContainer = true;
        mIsValid = true;
        mLittleEndian = true;
        mAudio.mChannels = channels;
        mAudio.mBits = bits;
        mAudio.mContainerBits = bits;
        mAudio.mTotalFrames = frames;
        mDataOffset = kHeader;
        EXPECT_TRUE(Open(path.c_str(), 0));
    }

    // count frames from start as 32-bit samples; empty on failure.
    std::vector<int> Read(std::int64_t start, int count)
    {
        // The extra 8192 bytes leave room to place the samples on a 4096-byte boundary, wherever
        // the vector starts. For 1920 stereo frames this gives 15360 + 8192 = 23552 bytes.
        std::vector<char> buffer(static_cast<std::size_t>(count) * mAudio.mChannels * 4 + 8192);
        char* data = nullptr;
        int filled = 0;
        if (!LoadPcmAudioFrames(start, count, buffer.data(), static_cast<int>(buffer.size()), &data, &filled))
            return {};
        // Silence counts as filled, so the size is that of the full request even when part of it
        // lies outside the file.
        EXPECT_EQ(filled, count * mAudio.mChannels * 4);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(data) % 4096, 0u);
        const int* samples = reinterpret_cast<const int*>(data);
        return std::vector<int>(samples, samples + static_cast<std::size_t>(count) * mAudio.mChannels);
    }
};

struct PcmFile {
    std::string path;
    std::string bytes;       // the samples as stored
    std::vector<int> wide;   // the samples as 32-bit values
};

PcmFile MakeFile(const qemtest::TempDir& dir, const char* name, int channels, int bits, int frames)
{
    PcmFile file;
    file.path = dir.File(name);
    const int stored = bits / 8;
    file.bytes.resize(static_cast<std::size_t>(frames) * channels * stored);
    std::uint32_t state = 12345;
    for (char& b : file.bytes) {
        state = state * 1103515245u + 12345u;
        // Takes bits 16 to 23 of the state, since the low bits of such a generator repeat after
        // few steps. The fixed seed gives the same file on every run.
        b = static_cast<char>(state >> 16);
    }
    file.wide.resize(static_cast<std::size_t>(frames) * channels);
    int* out = file.wide.data();
    const unsigned char* in = reinterpret_cast<const unsigned char*>(file.bytes.data());
    EXPECT_TRUE(QemCore::ImportAudioSamples(out, in, frames * channels, bits, bits, true));
    EXPECT_TRUE(qemtest::WriteFile(file.path, std::string(kHeader, 'H') + file.bytes));
    return file;
}

// Turns frames into sample positions: frame 4800, count 1920 and 2 channels give elements 9600 up
// to, but not including, 13440. The range must lie inside v, as nothing here checks it.
std::vector<int> Slice(const std::vector<int>& v, std::int64_t frame, int count, int channels)
{
    return std::vector<int>(v.begin() + frame * channels, v.begin() + (frame + count) * channels);
}

class PcmRead : public testing::Test {
protected:
    qemtest::TempDir dir;
};

TEST_F(PcmRead, StereoTwentyFourBitsWithSilenceAround)
{
    const PcmFile file = MakeFile(dir, "s24.pcm", 2, 24, 48000);
    PcmClip clip(file.path, 2, 24, 48000);
    const std::vector<int> frame = clip.Read(4800, 1920);
    ASSERT_EQ(frame.size() * 4, 15360u);
    EXPECT_EQ(frame, Slice(file.wide, 4800, 1920, 2));

    // Starts 100 frames early: 200 zero samples, then file frames 0 to 1819.
    const std::vector<int> before = clip.Read(-100, 1920);
    ASSERT_EQ(before.size(), 3840u);
    EXPECT_EQ(std::vector<int>(before.begin(), before.begin() + 200), std::vector<int>(200, 0));
    EXPECT_EQ(std::vector<int>(before.begin() + 200, before.end()), Slice(file.wide, 0, 1820, 2));

    // Starts at frame 46130 with 1870 frames left in the file, so 3740 samples are real and the
    // last 50 frames, 100 samples, are silence.
    const std::vector<int> after = clip.Read(48000 - 1870, 1920);
    ASSERT_EQ(after.size(), 3840u);
    EXPECT_EQ(std::vector<int>(after.begin(), after.begin() + 3740), Slice(file.wide, 48000 - 1870, 1870, 2));
    EXPECT_EQ(std::vector<int>(after.end() - 100, after.end()), std::vector<int>(100, 0));

    // The clip start moves the file position.
    clip.mClipStart = 10;
    EXPECT_EQ(clip.Read(0, 5), Slice(file.wide, 10, 5, 2));
}

TEST_F(PcmRead, RepeatedRequestIsServedFromTheCache)
{
    const PcmFile file = MakeFile(dir, "rep.pcm", 2, 16, 20000);
    PcmClip clip(file.path, 2, 16, 20000);
    const std::vector<int> first = clip.Read(1000, 1920);
    EXPECT_EQ(first, Slice(file.wide, 1000, 1920, 2));
    // Change the file behind the clip's back: a second read of the file
    // would see the new bytes.
    {
        std::fstream f(file.path, std::ios::in | std::ios::out | std::ios::binary);
        // Frame 1000 starts at byte 44 + 4000 = 4044, at four bytes per 16-bit stereo frame, and
        // the write covers exactly the 7680 bytes of the first request. The end of the block
        // closes the stream, so the new bytes are in the file before the second read.
        f.seekp(kHeader + 1000 * 4);
        f.write(std::string(1920 * 4, '\0').data(), 1920 * 4);
    }
    EXPECT_EQ(clip.Read(1000, 1920), first);
}

TEST_F(PcmRead, SevenChannelsAcrossWindowsInBothDirections)
{
    // 14-byte sample frames straddle every 256 KiB window boundary.
    const int frames = 100000;  // 1.4 MB: five windows and more
    const PcmFile file = MakeFile(dir, "c7.pcm", 7, 16, frames);
    PcmClip clip(file.path, 7, 16, frames);
    QemLog::Capture capture;
    const int step = 1601;
    for (int at = 0; at < frames; at += step) {
        const int n = std::min(step, frames - at);
        ASSERT_EQ(clip.Read(at, n), Slice(file.wide, at, n, 7)) << "forward at " << at;
    }
    for (int end = frames; end > 0; end -= step) {
        // Going back from 100000, requests start at 738 plus multiples of 1601, so they cut the
        // file at other places than the forward ones did. The last one is clamped to start at 0
        // and has 738 frames.
        const int at = std::max(0, end - step);
        ASSERT_EQ(clip.Read(at, end - at), Slice(file.wide, at, end - at, 7)) << "backward at " << at;
    }
    // A request larger than one window.
    ASSERT_EQ(clip.Read(5, 30000), Slice(file.wide, 5, 30000, 7));
    for (const std::string& line : capture.OmekTexts())
        ADD_FAILURE() << line;
}

TEST_F(PcmRead, RefusalsAreLogged)
{
    const PcmFile file = MakeFile(dir, "r.pcm", 1, 16, 100);
    PcmClip clip(file.path, 1, 16, 100);
    std::vector<char> buffer(8192 + 400);
    // A non-null pointer and a non-zero count show that a refused call resets both outputs.
    char* data = reinterpret_cast<char*>(1);
    int filled = 1;
    QemLog::Capture capture;
    EXPECT_FALSE(clip.LoadPcmAudioFrames(0, 0, buffer.data(), 8192, &data, &filled));
    EXPECT_TRUE(capture.Has(omektest::kSource + "OmekIo::LoadPcmAudioFrames - no samples requested"));
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(filled, 0);
    // 100000 mono frames need 400000 bytes. The clip's length of 100 frames is not the reason for
    // the refusal, since a request may run past the end.
    EXPECT_FALSE(clip.LoadPcmAudioFrames(0, 100000, buffer.data(), 8192, &data, &filled));
    EXPECT_TRUE(capture.Has(omektest::kSource + "OmekIo::LoadPcmAudioFrames - buffer too small"));
    clip.mAudio.mBits = 0;
    EXPECT_FALSE(clip.LoadPcmAudioFrames(0, 10, buffer.data(), 8192, &data, &filled));
    EXPECT_TRUE(
        capture.Has(omektest::kSource + "OmekIo::LoadPcmAudioFrames - mAudio.mChannels <= 0 || mAudio.mBits <= 0"));
}

}  // namespace
