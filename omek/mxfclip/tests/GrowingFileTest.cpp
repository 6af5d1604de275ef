// Growing files with sound: a finished file one sound sample frame shorter
// than the growing clip has counted is complete, two frames shorter is not;
// a file whose header partition names its footer is judged by that footer.
#include "MxfClipFixture.h"

#include "omek/mxfclip/FreeMxfImp.h"
#include "platform/qemlog/LogCapture.h"
#include "platform/qemlog/OmekLog.h"
#include "testing/common/TestSupport.h"
#include "testing/mediaio/ShortLookInterval.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <iterator>

using namespace mxfclip;

namespace {

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const std::string& path, const std::string& bytes, std::size_t size)
{
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(size));
}

} // namespace

TEST_F(FreeMxfClipTest, GrowingFileWithSoundAllowsOneSampleFrameLess)
{
    qemtest::TempDir dir;
    const std::string full = dir.File("full.mxf");
    Shell("ffmpeg -v error -y -f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i sine=frequency=1000:sample_rate=48000 "
          "-t 0.4 -c:v dvvideo -pix_fmt yuv420p -c:a pcm_s16le -f mxf '" + full + "' 2>&1");
    const std::string bytes = ReadAll(full);
    ASSERT_GT(bytes.size(), 100000u);
    std::int64_t finalSamples = 0;
    {
        std::unique_ptr<OmekFreeMxf> finished = Open(full, "count=-1,audio=1");
        ASSERT_TRUE(finished);
        finalSamples = finished->mAudio.mTotalFrames;
        ASSERT_GT(finalSamples, 0);
    }
    struct Case {
        int extra;     // sample frames the growing clip has counted beyond the final file
        bool complete;
    };
    for (const Case& c : {Case{1, true}, Case{2, false}}) {
        SCOPED_TRACE(c.extra);
        QemLog::Capture log;
        const std::string path = dir.File("growing" + std::to_string(c.extra) + ".mxf");
        WriteAll(path, bytes, bytes.size() - 30000);
        std::unique_ptr<OmekFreeMxf> clip = Open(path, "count=-1,audio=1,update_duration_growing_file=1");
        ASSERT_TRUE(clip);
        ASSERT_TRUE(clip->mUpdateDurationGrowingFile);
        EXPECT_FALSE(clip->IsEssenceDataComplete());
        WriteAll(path, bytes, bytes.size());
        // The growing clip has seen this much sound by now.
        clip->mAudio.mTotalFrames = finalSamples + c.extra;
        ASSERT_TRUE(clip->Imp());
        // The tolerance applies to a clip that follows the growing index.
        ASSERT_TRUE(clip->Imp()->mpTable && !clip->Imp()->mpTable->SegmentMap.empty());
        EXPECT_EQ(clip->IsEssenceDataComplete(), c.complete);
        EXPECT_EQ(clip->mUpdateDurationGrowingFile, !c.complete);
        if (c.complete) {
            EXPECT_EQ(clip->mAudio.mTotalFrames, finalSamples);
            EXPECT_EQ(clip->mVideo.mTotalFrames, 10);
        } else {
            EXPECT_TRUE(log.Has("vrel/omek/omek_freemxfimp: FreeMxfImp::IsEssenceDataComplete - "
                                "clip.GetAudioTotalFrames() < rClip.mAudio.mTotalFrames - 1"));
            // Nothing of the clip changed; the check may be repeated.
            EXPECT_EQ(clip->mAudio.mTotalFrames, finalSamples + c.extra);
        }
    }
}

namespace {

// The content packages of a frame-wrapped MXF file as its KLVs give them
// (ST 377-1 partitions, ST 379-1 generic-container elements): the byte
// offset after the last element of each package. A package starts with
// the element key that starts the first one.
std::vector<std::size_t> PackageEnds(const std::string& f)
{
    std::vector<std::size_t> ends;
    std::size_t at = 0;
    std::string starter;
    auto u8 = [&](std::size_t i) { return static_cast<unsigned char>(f[i]); };
    while (at + 17 <= f.size()) {
        std::size_t n = u8(at + 16), lengthBytes = 1;
        if (n & 0x80) {
            lengthBytes = 1 + (n & 0x7F);
            n = 0;
            for (std::size_t i = 1; i < lengthBytes; ++i)
                n = (n << 8) | u8(at + 16 + i);
        }
        const std::size_t end = at + 16 + lengthBytes + n;
        const bool element = u8(at) == 0x06 && u8(at + 1) == 0x0E && u8(at + 8) == 0x0D && u8(at + 9) == 0x01 &&
                             u8(at + 10) == 0x03 && u8(at + 11) == 0x01;
        if (element) {
            const std::string key = f.substr(at, 16);
            if (starter.empty())
                starter = key;
            if (key == starter)
                ends.push_back(end);
            else if (!ends.empty())
                ends.back() = end;
        }
        at = end;
    }
    return ends;
}

std::string Cut(const std::string& dir, const std::string& bytes, std::size_t size)
{
    const std::string path = dir + "/cut" + std::to_string(size) + ".mxf";
    WriteAll(path, bytes, size);
    return path;
}

} // namespace

// ffmpeg's files cut at arbitrary byte offsets (as a copy or a crash
// leaves them: no footer, no index): every whole frame before the cut reads
// as ffmpeg's packet, with and without sound.
TEST_F(FreeMxfClipTest, FilesCutAnywhereReadEveryWholeFrame)
{
    // Nothing writes the cut files: judged so after tens of milliseconds.
    const qemtest::ShortLookInterval looks;
    qemtest::TempDir dir;
    const char* cases[] = {
        "-map 0:v -c:v mpeg2video -b:v 8M -g 4 -f mxf",
        "-map 0:v -map 1:a -map 1:a -c:v mpeg2video -b:v 8M -g 4 -c:a pcm_s24le -f mxf",
        "-map 0:v -map 1:a -c:v dvvideo -pix_fmt yuv420p -c:a pcm_s16le -f mxf",
    };
    for (const char* args : cases) {
        SCOPED_TRACE(args);
        const std::string full = dir.File("full.mxf");
        Shell("ffmpeg -v error -y -f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i sine=r=48000 -t 1 " +
              std::string(args) + " '" + full + "' 2>&1");
        const std::string bytes = ReadAll(full);
        const std::vector<unsigned> packets = FfmpegVideoPackets(full);
        const std::vector<std::size_t> ends = PackageEnds(bytes);
        ASSERT_EQ(packets.size(), 25u);
        ASSERT_EQ(ends.size(), 25u);
        unsigned seed = 114;
        for (int round = 0; round < 6; ++round) {
            seed = seed * 1103515245u + 12345u;
            const std::size_t size = ends[1] + (seed >> 8) % (ends.back() - ends[1]);
            SCOPED_TRACE(size);
            const std::string path = Cut(dir.Path(), bytes, size);
            const int whole = static_cast<int>(std::upper_bound(ends.begin(), ends.end(), size) - ends.begin());
            std::unique_ptr<OmekFreeMxf> clip = Open(path);
            ASSERT_TRUE(clip);
            clip->mVideo.mBypassCodec = true;
            for (int k : {whole - 1, 0, whole / 2}) {
                const std::vector<std::uint8_t> frame = Frame(*clip, k);
                ASSERT_FALSE(frame.empty()) << "frame " << k << " of " << whole;
                EXPECT_EQ(Adler32(frame.data(), frame.size()), packets[static_cast<std::size_t>(k)]) << k;
            }
            // A frame after the cut is refused, without harm to the clip.
            EXPECT_TRUE(Frame(*clip, whole + 1).empty());
            EXPECT_FALSE(Frame(*clip, 0).empty());
        }
    }
}

// A recording cut behind its header or after some frames (its disk
// refused the rest) and written no more, opened for its sound: the sound
// of the whole edit units in the file, never the duration its header named
// (a file of no whole edit unit opened as a sound clip of the header's
// length, an hour of samples for a recording that had not ended).
TEST_F(FreeMxfClipTest, ACutFileWrittenNoMoreHoldsTheSoundOfItsWholeEditUnits)
{
    const qemtest::ShortLookInterval looks;
    qemtest::TempDir dir;
    const std::string full = dir.File("full.mxf");
    Shell("ffmpeg -v error -y -f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i sine=r=48000 -t 1 -map 0:v -map "
          "1:a -map 1:a -c:v mpeg2video -b:v 8M -g 4 -c:a pcm_s24le -f mxf '" + full + "' 2>&1");
    const std::string bytes = ReadAll(full);
    const std::vector<std::size_t> ends = PackageEnds(bytes);
    ASSERT_EQ(ends.size(), 25u);
    for (const int whole : {0, 5}) {
        SCOPED_TRACE(whole);
        const std::string path = Cut(dir.Path(), bytes, whole == 0 ? ends[0] - 10 : ends[std::size_t(whole - 1)] + 10);
        std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() - std::chrono::seconds(30));
        std::unique_ptr<OmekFreeMxf> clip = Open(path, "count=-1,audio=1");
        if (whole == 0) {
            EXPECT_TRUE(!clip || clip->mClipCount == 0) << (clip ? clip->mClipCount : 0) << " sample frames";
            continue;
        }
        ASSERT_TRUE(clip);
        // The pictures' count of the same file: the units whose bytes are
        // all there (the last one's end is known once the next one's key
        // is whole, or the file's end follows it).
        std::unique_ptr<OmekFreeMxf> pictures = Open(path);
        ASSERT_TRUE(pictures);
        EXPECT_GE(pictures->mClipCount, whole - 1);
        EXPECT_LE(pictures->mClipCount, whole);
        EXPECT_EQ(clip->mAudio.mTotalFrames, pictures->mClipCount * 1920);
        EXPECT_EQ(clip->mClipCount, pictures->mClipCount * 1920);
    }
}

// A file read while it is being written: a second reader follows it after
// 10, 100 and 300 frames, before any index is in the file.
TEST_F(FreeMxfClipTest, GrowingFileIsFollowedBeforeItHasAnIndex)
{
    qemtest::TempDir dir;
    const std::string full = dir.File("full.mxf");
    Shell("ffmpeg -v error -y -f lavfi -i testsrc=size=352x288:rate=25 -f lavfi -i sine=r=48000 -t 12.4 -map 0:v "
          "-map 1:a -c:v mpeg2video -b:v 2M -g 12 -c:a pcm_s16le -f mxf '" + full + "' 2>&1");
    const std::string bytes = ReadAll(full);
    const std::vector<unsigned> packets = FfmpegVideoPackets(full);
    const std::vector<std::size_t> ends = PackageEnds(bytes);
    ASSERT_EQ(ends.size(), 310u);
    const std::string path = dir.File("growing.mxf");
    WriteAll(path, bytes, ends[9] + 100);
    std::unique_ptr<OmekFreeMxf> clip = Open(path, "count=-1,update_duration_growing_file=1");
    ASSERT_TRUE(clip);
    clip->mVideo.mBypassCodec = true;
    std::size_t written = ends[9] + 100;
    for (int frames : {10, 100, 300}) {
        SCOPED_TRACE(frames);
        // The writer appends; the reader's handle stays open.
        const std::size_t now = ends[static_cast<std::size_t>(frames - 1)] + 100;
        std::ofstream(path, std::ios::binary | std::ios::app)
            .write(bytes.data() + written, static_cast<std::streamsize>(now - written));
        written = now;
        for (int k : {frames - 1, frames / 2}) {
            const std::vector<std::uint8_t> frame = Frame(*clip, k);
            ASSERT_FALSE(frame.empty()) << k;
            EXPECT_EQ(Adler32(frame.data(), frame.size()), packets[static_cast<std::size_t>(k)]) << k;
        }
        EXPECT_GE(clip->mVideo.mTotalFrames, frames);
    }
}

// The walked edit units know their key pictures: in ffmpeg's long-GOP
// H.264 file cut before its index, a jump to a predicted frame decodes
// from the key frame before it and gives ffmpeg's picture.
TEST_F(FreeMxfClipTest, CutLongGopFileDecodesFromTheKeyFrameAfterAJump)
{
    const qemtest::ShortLookInterval looks;
    qemtest::TempDir dir;
    const std::string full = dir.File("full.mxf");
    Shell("ffmpeg -v error -y -f lavfi -i testsrc=size=640x360:rate=25 -t 1 -c:v libx264 -profile:v baseline -g 8 "
          "-bf 0 -pix_fmt yuv420p -f mxf '" + full + "' 2>&1");
    const std::string bytes = ReadAll(full);
    const std::vector<std::size_t> ends = PackageEnds(bytes);
    ASSERT_EQ(ends.size(), 25u);
    const std::string raw = dir.File("full.uyvy");
    Shell("ffmpeg -v error -y -i '" + full + "' -map 0:v:0 -f rawvideo -pix_fmt uyvy422 '" + raw + "' 2>&1");
    const std::string want = ReadAll(raw);
    const std::size_t frameBytes = 640 * 360 * 2;
    ASSERT_EQ(want.size(), 25 * frameBytes);
    std::unique_ptr<OmekFreeMxf> clip = Open(Cut(dir.Path(), bytes, ends[20] + 10));
    ASSERT_TRUE(clip);
    for (int k : {13, 4, 19}) {
        const std::vector<std::uint8_t> got = Frame(*clip, k);
        ASSERT_EQ(got.size(), frameBytes) << k;
        int lumaDiffs = 0;
        for (std::size_t i = 1; i < frameBytes; i += 2)
            lumaDiffs += got[i] != static_cast<std::uint8_t>(want[static_cast<std::size_t>(k) * frameBytes + i]);
        EXPECT_EQ(lumaDiffs, 0) << "frame " << k;
    }
}
