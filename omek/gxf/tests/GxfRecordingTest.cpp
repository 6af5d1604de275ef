// The bytes a GXF recording puts on disk: a fixed input (DV frames passed
// through, two 24-bit sound channels, body maps, the head map rewritten
// during the recording) gives the same file every time, and a write that
// the disk refuses fails the recording instead of being lost.
#include "omek/gxf/GxfWriteBehind.h"
#include "omek/gxf/OmekGxf.h"
#include "omek/gxf/OmekGxfImp.h"
#include "omek/io/OmekFormatRegistry.h"
#include "omek/io/OmekIoFactory.h"
#include "platform/os/UnbufferedFile.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/common/TestSupport.h"
#include "testing/common/TransferFaults.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int kDvFrameBytes = 144000;  // a DV25 frame of 625 lines

Bytes ReadBytes(const std::string& path)
{
    const std::string text = qemtest::ReadFile(path);
    return Bytes(text.begin(), text.end());
}

std::uint64_t Fnv1a(const Bytes& bytes)
{
    std::uint64_t h = 14695981039346656037ull;
    for (std::uint8_t b : bytes) {
        h ^= b;
        h *= 1099511628211ull;
    }
    return h;
}

std::uint32_t Be32(const Bytes& b, std::size_t at)
{
    return static_cast<std::uint32_t>(b[at]) << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3];
}

// The recording with what changes from run to run set to zero: the two
// times of the UMF packet's material description (packet bytes 97-112) and
// the random name part of the tracks ("V:\QEM\default\" and 32 hex digits).
// Packets are found by their headers (SMPTE 360M: 00 00 00 00 01, type,
// big-endian length, 4 reserved bytes, E1 E2).
Bytes WithoutRunFacts(Bytes file)
{
    for (std::size_t p = 0; p + 16 <= file.size();) {
        const std::uint32_t length = Be32(file, p + 6);
        if (file[p + 4] != 1 || length < 16 || file[p + 14] != 0xE1 || file[p + 15] != 0xE2)
            break;
        if (file[p + 5] == 0xFD && length >= 113)
            std::memset(file.data() + p + 97, 0, 16);
        p += length;
    }
    static const char prefix[] = "V:\\QEM\\default\\";
    const std::size_t n = sizeof prefix - 1;
    for (std::size_t i = 0; i + n + 32 <= file.size(); ++i)
        if (std::memcmp(file.data() + i, prefix, n) == 0)
            std::memset(file.data() + i + n, '0', 32);
    return file;
}

// Frames of bytes that follow from their number alone (the writer passes
// compressed frames through unread).
Bytes Frame(int n)
{
    Bytes f(kDvFrameBytes);
    std::uint32_t x = 2463534242u + static_cast<std::uint32_t>(n) * 2654435761u;
    for (std::uint8_t& b : f) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<std::uint8_t>(x >> 24);
    }
    return f;
}

class GxfRecording : public ::testing::Test {
protected:
    GxfRecording() { registered = OmekFormatRegistry::Register(OmekGxfFormat()); }
    ~GxfRecording() override
    {
        qemos::SetTransferFaultHook(nullptr);
        if (HasFailure())
            for (const std::string& t : log.OmekTexts())
                std::printf("log: %s\n", t.c_str());
        if (registered)
            OmekFormatRegistry::Unregister(OmekGxfFormat());
    }
    static std::unique_ptr<OmekIo> Create(const std::string& path, int frames)
    {
        const char* options = "pixel=133,fps=25,channels=2,bits=24";
        std::unique_ptr<OmekIo> clip(omek_clip_new(path.c_str(), options));
        if (!clip || !clip->CreateSequence(path.c_str(), 0, frames, 720, 576, options))
            return nullptr;
        clip->mVideo.mBypassCodec = true;
        return clip;
    }
    // One frame and its sound, as a recorder hands them over.
    static bool Put(OmekIo& clip, int n)
    {
        const Bytes f = Frame(n);
        if (!clip.PutFrame(reinterpret_cast<const char*>(f.data()), kDvFrameBytes, 0, kDvFrameBytes))
            return false;
        std::vector<int> sound(1920 * 2);
        for (int i = 0; i < 1920; ++i)
            for (int c = 0; c < 2; ++c)
                sound[std::size_t(i) * 2 + c] =
                    static_cast<int>(std::lround(6000.0 * (c + 1) * std::sin((n * 1920 + i) * 0.003 * (c + 2)))) * 256;
        return clip.SaveAudioFrames(-1, 1920, 2, 2, sound.data(), static_cast<int>(sound.size() * 4));
    }

    bool registered = false;
    QemLog::Capture log;
};

TEST_F(GxfRecording, FixedInputGivesTheSameFile)
{
    qemtest::TempDir dir;
    const int frames = 260;  // five body maps: the fifth is also written over the head
    // Twice, on a loaded machine; the second time over the first file.
    qemtest::SpinningThreads busy(3);
    const std::string path = dir.File("fixed.gxf");
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        {
            auto clip = Create(path, frames);
            ASSERT_NE(clip, nullptr);
            for (int n = 0; n < frames; ++n)
                ASSERT_TRUE(Put(*clip, n)) << n;
        }
        const Bytes file = ReadBytes(path);
        EXPECT_EQ(file.size(), 43103257u);
        EXPECT_EQ(Fnv1a(WithoutRunFacts(file)), 6351397707088348456ull);
    }
}

// The write-behind blocks against a plain copy of the file in memory: a
// stream that appends, leaves gaps, fills slots left behind it late (across
// blocks and after their blocks went to the disk), and writes over its head
// again, over more blocks than memory holds. The second round gets the
// block memory the first one gave back, full of its bytes: what was never
// written must still read as zeros, up to the end of the last unit.
TEST(GxfWriteBehindBlocks, WhatWasWrittenIsWhatIsOnTheDisk)
{
    qemtest::TempDir dir;
    std::uint32_t x = 12345;
    auto next = [&] {
        x = x * 1664525u + 1013904223u;
        return x >> 8;
    };
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const std::string path = dir.File("blocks" + std::to_string(round) + ".bin");
        ASSERT_TRUE(qemtest::WriteFile(path, std::string(5000000, 'x')));  // an older, longer file there
        Bytes model;
        {
            GxfWriteBehind writer(path);
            ASSERT_TRUE(writer.IsReady());
            std::vector<std::pair<std::int64_t, int>> slots;
            for (int i = 0; i < 700; ++i) {
                const int padding = next() % 3 == 0 ? int(next() % 9000) : 0;
                const int count = 1 + int(next() % 70000);
                // Now and then the write starts beyond the end: the gap reads as zeros.
                const int gap = next() % 16 == 0 ? int(next() % 20000) : 0;
                Bytes bytes(static_cast<std::size_t>(count));
                for (std::uint8_t& b : bytes)
                    b = static_cast<std::uint8_t>(next() | 1);
                model.resize(model.size() + gap, 0);
                const std::int64_t at = std::int64_t(model.size());
                if (padding > 0)
                    slots.emplace_back(at, padding);
                ASSERT_TRUE(writer.Write(bytes.data(), count, at, padding));
                model.resize(model.size() + padding, 0);
                model.insert(model.end(), bytes.begin(), bytes.end());
                // A slot reserved some writes ago, or the head, is written now.
                if (!slots.empty() && next() % 4 == 0) {
                    const std::size_t k = next() % slots.size();
                    Bytes fill(static_cast<std::size_t>(slots[k].second), static_cast<std::uint8_t>(i | 1));
                    ASSERT_TRUE(writer.Write(fill.data(), int(fill.size()), slots[k].first, 0));
                    std::copy(fill.begin(), fill.end(), model.begin() + slots[k].first);
                    slots.erase(slots.begin() + std::ptrdiff_t(k));
                }
                if (i % 97 == 0) {
                    const Bytes head(3000, static_cast<std::uint8_t>(i + 1));
                    ASSERT_TRUE(writer.Write(head.data(), 3000, 100, 0));
                    std::copy(head.begin(), head.end(), model.begin() + 100);
                }
                if (i % 50 == 0) {
                    ASSERT_TRUE(writer.Push());
                }
            }
            ASSERT_TRUE(writer.Flush());
            ASSERT_GT(model.size(), std::size_t(GxfWriteBehind::kBlocks * GxfWriteBehind::kBlock));
        }
        const Bytes file = ReadBytes(path);
        ASSERT_GE(file.size(), model.size());
        EXPECT_TRUE(std::equal(model.begin(), model.end(), file.begin()));
        EXPECT_TRUE(std::all_of(file.begin() + std::ptrdiff_t(model.size()), file.end(),
                                [](std::uint8_t b) { return b == 0; }));
    }
}

// The disk refuses every write that touches one byte of the recording's
// file (a bad sector): the frame whose bytes go there fails, or a later one
// while the writes before it are still on their way (at the latest the one
// that needs the failed block's memory, the write-behind's memory later),
// and the failure is logged.
constexpr std::int64_t kFaultOffset = 10000000;

TEST_F(GxfRecording, AFailedWriteFailsTheRecording)
{
    qemtest::TempDir dir;
    const std::string path = dir.File("faulty.gxf");
    const int frames = 200;
    auto clip = Create(path, frames);
    ASSERT_NE(clip, nullptr);
    ASSERT_TRUE(Put(*clip, 0));
    qemtest::TransferFault fault(path, kFaultOffset, true);
    int failed = -1;
    for (int n = 1; n < frames && failed < 0; ++n)
        if (!Put(*clip, n))
            failed = n;
    // A frame takes 165,782 bytes of the file (the fixed recording's length
    // over its frames): the fault lies in frame 59's packets.
    const int first = static_cast<int>(kFaultOffset / 165782) - 1;
    const int held = static_cast<int>(GxfWriteBehind::kBlocks * GxfWriteBehind::kBlock / 165782) + 1;
    EXPECT_GE(failed, first);
    EXPECT_LE(failed, first + held);
    EXPECT_TRUE(log.HasPart("failed"));
    clip.reset();
}

// A recording read back frame by frame while the disk refuses the bytes of
// one frame: that frame's read fails, and every other frame, before and
// after it, reads what was recorded (the packet walk steps over the
// refused bytes).
TEST_F(GxfRecording, ARefusedReadFailsThatFrameAndGivesNoWrongBytes)
{
    qemtest::TempDir dir;
    const std::string path = dir.File("reread.gxf");
    const int frames = 60;
    {
        auto clip = Create(path, frames);
        ASSERT_NE(clip, nullptr);
        for (int n = 0; n < frames; ++n)
            ASSERT_TRUE(Put(*clip, n)) << n;
    }
    const Bytes file = ReadBytes(path);
    const int bad = 37;
    const Bytes wanted = Frame(bad);
    const auto at = std::search(file.begin(), file.end(), wanted.begin(), wanted.begin() + 64);
    ASSERT_NE(at, file.end());
    std::unique_ptr<OmekIo> clip(omek_clip_new(path.c_str(), ""));
    ASSERT_TRUE(clip && clip->OpenSequence(path.c_str(), 0, -1, "", false));
    clip->mVideo.mBypassCodec = true;
    qemtest::TransferFault fault(path, std::int64_t(at - file.begin()) + kDvFrameBytes / 2, false);
    std::vector<char> buffer(4 << 20);
    std::vector<int> failed;
    for (int n = 0; n < frames; ++n) {
        int h = 0, hs = 0, d = 0, ds = 0;
        clip->OpenFrame(n);
        if (!clip->GetFrame(buffer.data(), static_cast<int>(buffer.size()), &h, &hs, &d, &ds)) {
            failed.push_back(n);
            continue;
        }
        const Bytes f = Frame(n);
        ASSERT_EQ(ds, kDvFrameBytes) << n;
        EXPECT_TRUE(std::equal(f.begin(), f.end(), reinterpret_cast<const std::uint8_t*>(buffer.data() + d))) << n;
    }
    EXPECT_EQ(failed, std::vector<int>{bad});
    EXPECT_GE(fault.Failed(), 1);
}

}  // namespace
