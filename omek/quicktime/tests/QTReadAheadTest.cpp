// The native reader with reads in flight: movies of every family ffmpeg
// writes give ffmpeg's pictures and sound frame by frame, read in order (the
// reads that follow one another are read ahead) and at random positions;
// a read that fails while in flight fails the read that needs its bytes and
// no other.
#include "omek/quicktime/QTNativeReader.h"
#include "omek/quicktime/QTReader.h"
#include "omek/quicktime/tests/QTTestMovie.h"

#include "qemcore/Blob.h"
#include "testing/common/TestSupport.h"
#include "testing/common/TransferFaults.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

using namespace QemQuickTime;

namespace {

std::string FfmpegOutput(const std::string& path, const std::string& output)
{
    return qemtest::CommandOutput("ffmpeg -v error -i '" + path + "' " + output + " - 2>/dev/null");
}

struct Family {
    const char* name;
    std::string arguments;
    // ffmpeg's reference of the pictures: the stored samples (uncompressed
    // families) or its decode to 8-bit 4:2:2.
    std::string pictures;
    int frames;
    std::size_t frameBytes;
    std::size_t lineBytes;
    int shift;  // our line y is ffmpeg's line y + shift
    // The sound as stored (empty: the movie has none), bytes per sample frame.
    std::string sound;
    int soundFrameBytes;
};

const std::string Src = "-f lavfi -i testsrc2=size=";
const std::string Sine = " -f lavfi -i sine=r=48000:f=500 -map 0:v -map 1:a -shortest ";

void PrintTo(const Family& f, std::ostream* os) { *os << f.name; }

class QTReadAhead : public ::testing::TestWithParam<Family> {};

// Frame n (from 1) of a reader's video track 1 and, when the movie has
// sound, the 1920 sample frames of track 2 that go with it, compared with
// ffmpeg's.
struct Reference {
    std::string pictures, sound;
};

void CheckFrame(Reader& reader, QemCore::Blob& buffer, const Family& f, const Reference& r, int n)
{
    SCOPED_TRACE("frame " + std::to_string(n));
    auto* b = reinterpret_cast<std::uint8_t*>(buffer.data);
    std::int32_t filled = 0, offset = -1;
    ASSERT_EQ(reader.GetSamples(b, &filled, &offset, buffer.allocated, 1, n, 1), 0);
    ASSERT_EQ(std::size_t(filled), f.frameBytes);
    const char* theirs = r.pictures.data() + f.frameBytes * std::size_t(n - 1);
    int differing = 0;
    for (std::size_t y = 0; (y + f.shift) * f.lineBytes < f.frameBytes; ++y)
        differing += std::memcmp(b + offset + f.lineBytes * y, theirs + f.lineBytes * (y + f.shift), f.lineBytes) != 0;
    EXPECT_EQ(differing, 0);
    if (f.sound.empty())
        return;
    const std::int64_t first = std::int64_t(n - 1) * 1920;
    const std::int64_t stored = std::int64_t(r.sound.size()) / f.soundFrameBytes;
    const std::int32_t count = std::int32_t(std::min<std::int64_t>(1920, stored - first));
    if (count < 1)
        return;
    ASSERT_EQ(reader.GetSamples(b, &filled, &offset, buffer.allocated, 2, first + 1, count), 0);
    ASSERT_EQ(filled, count * f.soundFrameBytes);
    EXPECT_EQ(std::memcmp(b + offset, r.sound.data() + first * f.soundFrameBytes, std::size_t(filled)), 0);
}

TEST_P(QTReadAhead, FramesAndSoundInOrderAndAtRandom)
{
    const Family& f = GetParam();
    qemtest::TempDir dir;
    const std::string path = qttest::Ffmpeg(dir, std::string(f.name) + ".mov", f.arguments);
    ASSERT_FALSE(path.empty());
    Reference r;
    r.pictures = FfmpegOutput(path, f.pictures);
    ASSERT_EQ(r.pictures.size(), f.frameBytes * std::size_t(f.frames));
    if (!f.sound.empty())
        r.sound = FfmpegOutput(path, f.sound);
    std::unique_ptr<Reader> reader;
    std::int32_t type = 0;
    ASSERT_EQ(Reader::CreateReader(&reader, &type, path.c_str(), "", 30), 0);
    ASSERT_EQ(type, Reader::TypeNative);
    QemCore::Blob buffer;
    buffer.Request(16 << 20);
    for (int n = 1; n <= f.frames; ++n)
        CheckFrame(*reader, buffer, f, r, n);
    const Native::ReadAhead& ahead = static_cast<Native::Reader&>(*reader).GetReadAhead();
    // In order, the reads were taken from the reads ahead of them.
    EXPECT_GT(ahead.Hits(), f.frames / 2);
    // A fixed shuffle of the frames, each with its sound.
    std::vector<int> order(std::size_t(f.frames));
    for (int i = 0; i < f.frames; ++i)
        order[std::size_t(i)] = (i * 7 + 3) % f.frames + 1;
    for (int n : order)
        CheckFrame(*reader, buffer, f, r, n);
}

INSTANTIATE_TEST_SUITE_P(
    Families, QTReadAhead,
    ::testing::Values(
        // The layout of ffmpeg's uncompressed movies: picture chunks with the
        // sound's chunks between them; the sound of a frame spans two chunks.
        Family{"uyvy_in24", Src + "720x576:rate=25" + Sine + "-frames:v 30 -c:v rawvideo -pix_fmt uyvy422 -tag:v 2vuy -c:a pcm_s24le -ac 2",
               "-map 0:v -c:v copy -f rawvideo", 30, 720 * 576 * 2, 720 * 2, 0, "-map 0:a -c:a copy -f s24le", 6},
        Family{"v210_sowt", Src + "1280x720:rate=25" + Sine + "-frames:v 20 -c:v v210 -c:a pcm_s16le -ac 2",
               // v210 lines are padded to a multiple of 48 pixels.
               "-map 0:v -c:v copy -f rawvideo", 20, 3456 * 720, 3456, 0,
               "-map 0:a -c:a copy -f s16le", 4},
        Family{"dnxhd", Src + "1920x1080:rate=25 -frames:v 12 -c:v dnxhd -b:v 120M -pix_fmt yuv422p",
               "-f rawvideo -pix_fmt uyvy422", 12, 1920 * 1080 * 2, 1920 * 2, 0, "", 0},
        // The DV decoder gives the 576-line picture one line up.
        Family{"dvcpro50", Src + "720x576:rate=25" + Sine + "-frames:v 20 -c:v dvvideo -pix_fmt yuv422p -c:a pcm_s16le -ac 2",
               "-map 0:v -f rawvideo -pix_fmt uyvy422", 20, 720 * 576 * 2, 720 * 2, 1,
               "-map 0:a -c:a copy -f s16le", 4},
        // Long GOP with B-frames: the GOP decoder reads coded pictures by
        // their place in the file.
        Family{"xd5c", Src + "1920x1080:rate=25 -frames:v 24 -c:v mpeg2video -pix_fmt yuv422p -b:v 50M -g 12 -bf 2 -tag:v xd5c",
               "-f rawvideo -pix_fmt uyvy422", 24, 1920 * 1080 * 2, 1920 * 2, 0, "", 0}),
    [](const ::testing::TestParamInfo<Family>& info) { return std::string(info.param.name); });

// Four mono tracks read together (one aligned read per chunk group) in
// windows of a frame's sound: in order and at random, ffmpeg's samples.
TEST(QTReadAheadBulk, MonoTracksInOrderAndAtRandom)
{
    qemtest::TempDir dir;
    std::string inputs, maps;
    for (int t = 0; t < 4; ++t) {
        inputs += "-f lavfi -i sine=r=48000:f=" + std::to_string(300 + 100 * t) + ":duration=2 ";
        maps += "-map " + std::to_string(t) + " ";
    }
    const std::string path = qttest::Ffmpeg(dir, "mono.mov", inputs + maps + "-c:a pcm_s24le");
    ASSERT_FALSE(path.empty());
    std::vector<std::string> tracks;
    for (int t = 0; t < 4; ++t)
        tracks.push_back(FfmpegOutput(path, "-map 0:a:" + std::to_string(t) + " -f s32le"));
    std::unique_ptr<Reader> reader;
    std::int32_t type = 0;
    ASSERT_EQ(Reader::CreateReader(&reader, &type, path.c_str(), "", 30), 0);
    const int windows = int(tracks[0].size() / 4 / 1920);
    ASSERT_GE(windows, 40);
    ASSERT_EQ(reader->IsBulkReadingAvailable(MajorTypeSound, 1, windows * 1920), 0);
    std::vector<std::int32_t> got(1920 * 4);
    auto check = [&](int w) {
        SCOPED_TRACE("window " + std::to_string(w));
        std::int32_t filled = 0, offset = -1;
        ASSERT_EQ(reader->GetBulkSamples(reinterpret_cast<std::uint8_t*>(got.data()), &filled, &offset,
                                         std::int32_t(got.size() * 4), MajorTypeSound, std::int64_t(w) * 1920 + 1, 1920),
                  0);
        ASSERT_EQ(filled, 1920 * 16);
        int mismatches = 0;
        for (int i = 0; i < 1920; ++i)
            for (int t = 0; t < 4; ++t) {
                std::int32_t theirs = 0;
                std::memcpy(&theirs, tracks[std::size_t(t)].data() + (std::size_t(w) * 1920 + i) * 4, 4);
                mismatches += got[std::size_t(i) * 4 + std::size_t(t)] != theirs;
            }
        EXPECT_EQ(mismatches, 0);
    };
    for (int w = 0; w < windows; ++w)
        check(w);
    EXPECT_GT(static_cast<Native::Reader&>(*reader).GetReadAhead().Hits(), 0);
    for (int i = 0; i < windows; ++i)
        check((i * 7 + 3) % windows);
}

// Bytes read ahead of a file that changes afterwards (a picture written
// over in place) are not delivered: the picture read is the new one.
TEST(QTReadAheadState, AChangedFileIsReadAgain)
{
    qemtest::TempDir dir;
    const std::string path =
        qttest::Ffmpeg(dir, "changed.mov", Src + "720x576:rate=25 -frames:v 20 -c:v rawvideo -pix_fmt uyvy422 -tag:v 2vuy");
    ASSERT_FALSE(path.empty());
    std::unique_ptr<Reader> reader;
    std::int32_t type = 0;
    ASSERT_EQ(Reader::CreateReader(&reader, &type, path.c_str(), "", 30), 0);
    QemCore::Blob buffer;
    buffer.Request(4 << 20);
    auto* b = reinterpret_cast<std::uint8_t*>(buffer.data);
    std::int32_t filled = 0, offset = 0;
    for (int n = 1; n <= 11; ++n)
        ASSERT_EQ(reader->GetSamples(b, &filled, &offset, buffer.allocated, 1, n, 1), 0);
    const Native::ReadAhead& ahead = static_cast<Native::Reader&>(*reader).GetReadAhead();
    ASSERT_GT(ahead.Hits(), 0);
    // The start of picture 12 lies in the window that picture 11 was taken
    // from, read by now; it is written over.
    std::int64_t chunk = 0;
    std::int32_t left = 0, before = 0;
    ASSERT_EQ(static_cast<Native::Reader&>(*reader).GetFileData()->GetMediaSampleFileOffset(&chunk, &left, &before, 1,
                                                                                             12, 1),
              0);
    {
        FILE* file = std::fopen(path.c_str(), "r+b");
        ASSERT_NE(file, nullptr);
        std::fseek(file, long(chunk), SEEK_SET);
        const std::string start(4096, '\x42');
        std::fwrite(start.data(), 1, start.size(), file);
        std::fclose(file);
    }
    ASSERT_EQ(reader->GetSamples(b, &filled, &offset, buffer.allocated, 1, 12, 1), 0);
    ASSERT_EQ(filled, 720 * 576 * 2);
    EXPECT_EQ(std::count(b + offset, b + offset + 4096, 0x42), 4096);
}

TEST(QTReadAheadFaults, AFailedReadInFlightFailsOnlyTheReadThatNeedsIt)
{
    qemtest::TempDir dir;
    const Family f{"faults", Src + "720x576:rate=25" + Sine + "-frames:v 40 -c:v rawvideo -pix_fmt uyvy422 -tag:v 2vuy -c:a pcm_s24le -ac 2",
                   "-map 0:v -c:v copy -f rawvideo", 40, 720 * 576 * 2, 720 * 2, 0, "-map 0:a -c:a copy -f s24le", 6};
    const std::string path = qttest::Ffmpeg(dir, "faults.mov", f.arguments);
    ASSERT_FALSE(path.empty());
    Reference r;
    r.pictures = FfmpegOutput(path, f.pictures);
    r.sound = FfmpegOutput(path, f.sound);
    std::unique_ptr<Reader> reader;
    std::int32_t type = 0;
    ASSERT_EQ(Reader::CreateReader(&reader, &type, path.c_str(), "", 30), 0);
    // The middle of picture 20.
    std::int64_t chunk = 0;
    std::int32_t left = 0, before = 0;
    Native::FileData* data = static_cast<Native::Reader&>(*reader).GetFileData();
    ASSERT_EQ(data->GetMediaSampleFileOffset(&chunk, &left, &before, 1, 20, 1), 0);
    // Every request for the bytes at one offset fails, as on a bad sector.
    qemtest::TransferFault fault(path, chunk + std::int64_t(f.frameBytes) / 2, false);
    QemCore::Blob buffer;
    buffer.Request(4 << 20);
    auto* b = reinterpret_cast<std::uint8_t*>(buffer.data);
    for (int n = 1; n <= f.frames; ++n) {
        if (n != 20) {
            CheckFrame(*reader, buffer, f, r, n);
            continue;
        }
        std::int32_t filled = 0, offset = 0;
        EXPECT_NE(reader->GetSamples(b, &filled, &offset, buffer.allocated, 1, n, 1), 0);
        // Its sound lies elsewhere and reads.
        ASSERT_EQ(reader->GetSamples(b, &filled, &offset, buffer.allocated, 2, std::int64_t(n - 1) * 1920 + 1, 1920), 0);
        EXPECT_EQ(std::memcmp(b + offset, r.sound.data() + std::size_t(n - 1) * 1920 * 6, 1920 * 6), 0);
    }
    // The bad bytes were asked for ahead of the read that needed them.
    EXPECT_GE(fault.FailedElsewhere(), 1);
}

}  // namespace
