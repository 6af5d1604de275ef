// Readers that must not hand out what the disk has not given them: sound
// across a place whose reads the disk refuses (the I/O layer's transfer
// fault hook), and an MPEG program stream that is still being written, read
// while its end cuts a picture in two (with the count of its frames to come
// announced, and without: then the packet the end cuts says it). Streams
// made by ffmpeg; what a good disk (or the finished file) gives is the
// measure.
#include "omek/formats/OmekFormats.h"
#include "omek/io/OmekConfig.h"
#include "omek/io/OmekErrorList.h"
#include "omek/io/OmekIoFactory.h"
#include "omek/io/omek_io.h"
#include "platform/os/FileHandle.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/common/TestSupport.h"
#include "testing/common/TransferFaults.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 48000;
constexpr int kBlock = 1920;  // sample frames of one read (a frame at 25 a second)

class ReadsOnAFailingDisk : public ::testing::Test {
protected:
    ReadsOnAFailingDisk() { OmekFormats::RegisterAll(); }
    ~ReadsOnAFailingDisk() override
    {
        OmekConfigResetSettings();
        if (HasFailure())
            for (const std::string& t : log.OmekTexts())
                std::printf("log: %s\n", t.c_str());
    }
    QemLog::Capture log;
};

std::unique_ptr<OmekIo> Open(const std::string& path, const char* options, int flags)
{
    OmekErrorList errors;
    return std::unique_ptr<OmekIo>(OmekIo::AutoOpen(path.c_str(), options, flags, &errors));
}

// Sample frames [first, first + kBlock) as the clip hands them out; empty
// when the read failed.
std::string Block(OmekIo& clip, std::int64_t first)
{
    std::vector<char> buffer(std::size_t(kBlock) * 32 * 4 + 8192);
    int offset = 0, filled = 0;
    if (!clip.LoadAudioFrames(first, kBlock, buffer.data(), int(buffer.size()), &offset, &filled))
        return std::string();
    return std::string(buffer.data() + offset, std::size_t(std::max(0, filled)));
}

std::vector<std::string> Blocks(const std::string& path, int count)
{
    std::vector<std::string> blocks;
    std::unique_ptr<OmekIo> clip = Open(path, "count=-1", OpenAssumeComplete);
    if (!clip) {
        ADD_FAILURE() << path << " was not opened";
        return blocks;
    }
    for (int n = 0; n < count; ++n)
        blocks.push_back(Block(*clip, std::int64_t(n) * kBlock));
    return blocks;
}

// ffprobe's position, size and time (in sample frames from the first
// packet's) of the stream's packet n, or of the first after it that has a
// position (a parser's packets inside one of the container's have none);
// false when there is none.
bool Packet(const std::string& path, int n, std::int64_t* pos, std::int64_t* size, std::int64_t* sample)
{
    const std::string out = qemtest::CommandOutput("ffprobe -v error -select_streams 0 -show_entries "
                                                   "packet=pts_time,size,pos -of csv=p=0 '" + path + "' 2>&1");
    int index = 0;
    double t0 = -1;
    for (std::size_t at = 0; at < out.size();) {
        std::size_t end = out.find('\n', at);
        if (end == std::string::npos)
            end = out.size();
        const std::string line = out.substr(at, end - at);
        at = end + 1;
        double t = 0;
        long long s = 0, p = 0;
        const int fields = std::sscanf(line.c_str(), "%lf,%lld,%lld", &t, &s, &p);
        if (fields < 2)
            continue;  // a line of side data
        if (t0 < 0)
            t0 = t;
        if (index++ < n || fields < 3)
            continue;
        *pos = p;
        *size = s;
        *sample = std::llround((t - t0) * kRate);
        return true;
    }
    return false;
}

// Blocks of 32-bit samples that sound the same: each sample within the
// rounding by which a decoder started at another place may differ (a few
// steps of 16 bits).
bool SameSound(const std::string& a, const std::string& b)
{
    if (a.size() != b.size() || a.size() % 4 != 0)
        return false;
    const auto* x = reinterpret_cast<const std::int32_t*>(a.data());
    const auto* y = reinterpret_cast<const std::int32_t*>(b.data());
    for (std::size_t i = 0; i < a.size() / 4; ++i)
        if (std::abs((x[i] >> 16) - (y[i] >> 16)) > 4)
            return false;
    return true;
}

struct SoundFile {
    const char* name;
    const char* file;
    const char* encode;  // ffmpeg's output options
    // The samples behind the refused place read (an LPCM stream's have no
    // exact number there: its packets' time stamps give their first whole
    // frame, not their first byte).
    bool behind = true;
};

void PrintTo(const SoundFile& f, std::ostream* out)
{
    *out << f.name;
}

const SoundFile kSoundFiles[] = {
    {"mpeg_ps", "in.mpg", "-c:a mp2 -b:a 384k -f mpeg"},
    {"mpeg_ts", "in.ts", "-c:a mp2 -b:a 384k -f mpegts"},
    {"mpeg_ps_lpcm", "in.mpg", "-c:a pcm_s16be -f vob", false},
    {"mp4", "in.mp4", "-c:a aac -b:a 256k -f mp4"},
};

class RefusedSound : public ReadsOnAFailingDisk, public ::testing::WithParamInterface<SoundFile> {};

}  // namespace

// Twelve seconds of noise (more than a reader decodes whole at the
// opening); the disk refuses the reads of a place in the middle packet.
// The block that holds its samples fails; no block is handed out otherwise
// than a good disk gives it (no silence in place of the lost samples,
// nothing short, nothing shifted); the blocks a second and more before the
// place, and those as far behind it, read as from a good disk.
TEST_P(RefusedSound, TheSamplesOfARefusedPlaceFailAndNoneIsHandedOutAsSilence)
{
    const SoundFile& family = GetParam();
    qemtest::TempDir dir;
    const std::string path = dir.File(family.file);
    qemtest::CommandOutput("ffmpeg -v error -y -f lavfi -i anoisesrc=d=12:c=pink:r=48000:a=0.5:seed=7 -ac 2 " +
                           std::string(family.encode) + " '" + path + "' 2>&1");
    const int count = 12 * kRate / kBlock - 2;  // within the stream's samples
    const std::vector<std::string> good = Blocks(path, count);
    ASSERT_EQ(good.size(), std::size_t(count));
    for (int n = 0; n < count; ++n)
        ASSERT_EQ(good[std::size_t(n)].size(), std::size_t(kBlock) * 2 * 4) << "block " << n << " on a good disk";

    const std::string packets = qemtest::CommandOutput("ffprobe -v error -select_streams 0 -count_packets "
                                                       "-show_entries stream=nb_read_packets -of csv=p=0 '" + path + "'");
    const int middle = std::atoi(packets.c_str()) / 2;
    std::int64_t pos = 0, size = 0, sample = 0;
    ASSERT_TRUE(Packet(path, middle, &pos, &size, &sample)) << "ffprobe places no packet " << middle;
    const int bad = int(sample / kBlock);
    ASSERT_GT(bad, 25);
    ASSERT_LT(bad, count - 25);

    std::vector<std::string> read;
    int refused = 0;
    {
        qemtest::TransferFault fault(path, pos + size / 2, false);
        read = Blocks(path, count);
        refused = fault.Failed();
    }
    EXPECT_GT(refused, 0) << "no read reached the fault";
    ASSERT_EQ(read.size(), good.size());
    EXPECT_TRUE(read[std::size_t(bad)].empty()) << "block " << bad << " holds samples of the refused place";
    for (int n = 0; n < count; ++n) {
        const std::string& r = read[std::size_t(n)];
        const bool far = n < bad - kRate / kBlock || (family.behind && n > bad + kRate / kBlock);
        if (far || !r.empty())
            EXPECT_TRUE(SameSound(r, good[std::size_t(n)]))
                << "block " << n << " (the refused place in " << bad << "): " << r.size() << " bytes, "
                << (r.empty() ? "failed" : "not as a good disk gives them");
    }
}

INSTANTIATE_TEST_SUITE_P(Families, RefusedSound, ::testing::ValuesIn(kSoundFiles),
                         [](const ::testing::TestParamInfo<SoundFile>& info) { return info.param.name; });

namespace {

// Frame n as the clip hands it out, coded as stored (decoding order) or
// decoded; empty when it cannot be read.
std::string Frame(OmekIo& clip, int n, bool decoded)
{
    std::vector<char> buffer(8 << 20);
    int ho = 0, hs = 0, d = 0, ds = 0;
    clip.mVideo.mBypassCodec = !decoded;
    if (!clip.OpenFrame(n) || !clip.GetFrame(buffer.data(), int(buffer.size()), &ho, &hs, &d, &ds) || ds <= 0)
        return std::string();
    return std::string(buffer.data() + d, std::size_t(ds));
}

void WritePart(const std::string& path, const std::string& bytes, std::size_t size)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, size, f), size);
    std::fclose(f);
}

class GrowingProgramStream : public ReadsOnAFailingDisk, public ::testing::WithParamInterface<bool> {
protected:
    // A program stream of 40 pictures (groups of 12 with B pictures), made
    // by ffmpeg, and its frames as the finished file gives them.
    void SetUp() override
    {
        finished = dir.File("finished.mpg");
        qemtest::CommandOutput("ffmpeg -v error -y -f lavfi -i testsrc=size=720x576:rate=25 -frames:v 40 "
                               "-c:v mpeg2video -g 12 -bf 2 -q:v 3 -an -f vob '" + finished + "' 2>&1");
        bytes = qemtest::ReadFile(finished);
        std::unique_ptr<OmekIo> clip = Open(finished, "count=-1", OpenAssumeComplete);
        ASSERT_TRUE(clip);
        ASSERT_EQ(int(clip->mClipCount), 40);
        for (int n = 0; n < 40; ++n) {
            whole.push_back(Frame(*clip, n, GetParam()));
            ASSERT_FALSE(whole.back().empty()) << "frame " << n << " of the finished file";
        }
    }

    // Frames [0, count) of a growing clip: each one handed out is the
    // finished file's. The number handed out; *first: the first that is
    // not (-1: none).
    int ReadGrowing(OmekIo& clip, int count, int* first)
    {
        int handed = 0;
        for (int n = 0; n < count; ++n) {
            const std::string f = Frame(clip, n, GetParam());
            if (f.empty()) {
                *first = *first < 0 ? n : *first;
                continue;
            }
            ++handed;
            EXPECT_TRUE(f == whole[std::size_t(n)]) << "frame " << n << ": " << f.size() << " bytes, "
                                                    << whole[std::size_t(n)].size() << " in the finished file";
        }
        return handed;
    }

    // Every frame of [0, count) reads as the finished file's.
    void ExpectWhole(OmekIo& clip, int count)
    {
        for (int n = 0; n < count; ++n) {
            const std::string f = Frame(clip, n, GetParam());
            EXPECT_TRUE(f == whole[std::size_t(n)])
                << "frame " << n << " of the grown file: " << f.size() << " bytes, " << whole[std::size_t(n)].size();
        }
    }

    qemtest::TempDir dir;
    std::string finished;
    std::string bytes;
    std::vector<std::string> whole;
};

// The file place of the video stream's byte in the middle of coded picture
// n (decoding order), by the program stream's own layout: pack headers
// (14 bytes and their stuffing), PES packets of their length, the video's
// (stream 0xE0) payload behind its PES header. 0 when there is none.
std::size_t MiddleOfPicture(const std::string& ps, int n)
{
    const auto* b = reinterpret_cast<const unsigned char*>(ps.data());
    std::string es;
    std::vector<std::pair<std::size_t, std::size_t>> payloads;  // (place in the stream, in the file)
    for (std::size_t at = 0; at + 6 <= ps.size();) {
        if (b[at] != 0 || b[at + 1] != 0 || b[at + 2] != 1)
            return 0;
        const unsigned char code = b[at + 3];
        std::size_t length = 4;
        if (code == 0xBA && at + 14 <= ps.size())
            length = 14 + (b[at + 13] & 7);
        else if (code != 0xB9)
            length = 6 + (std::size_t(b[at + 4]) << 8 | b[at + 5]);
        if (code == 0xE0 && at + 9 <= ps.size()) {
            const std::size_t data = at + 9 + b[at + 8];
            const std::size_t end = std::min(at + length, ps.size());
            if (data < end) {
                payloads.emplace_back(es.size(), data);
                es.append(ps, data, end - data);
            }
        }
        at += length;
    }
    std::vector<std::size_t> pictures;
    for (std::size_t at = es.find(std::string("\0\0\1\0", 4)); at != std::string::npos;
         at = es.find(std::string("\0\0\1\0", 4), at + 4))
        pictures.push_back(at);
    if (n < 0 || std::size_t(n) + 1 >= pictures.size())
        return 0;
    const std::size_t middle = (pictures[std::size_t(n)] + pictures[std::size_t(n) + 1]) / 2;
    for (std::size_t k = payloads.size(); k-- > 0;)
        if (payloads[k].first <= middle)
            return payloads[k].second + (middle - payloads[k].first);
    return 0;
}

// Where the pack that holds byte place of the program stream starts (a
// pack header, 00 00 01 BA); 0 when none is found before it.
std::size_t PackStartBefore(const std::string& ps, std::size_t place)
{
    const std::size_t at = ps.rfind(std::string("\0\0\1\xBA", 4), place);
    return at == std::string::npos ? 0 : at;
}

}  // namespace

// A program stream of 40 pictures (groups of 12 with B pictures), of which
// the disk holds so far the bytes up to the middle of ffprobe's packet 20:
// a clip opened for its 40 frames hands out no frame that the finished
// file does not give the same (not the cut picture, nor one decoded from
// it); once the file has grown past it, every frame reads whole.
TEST_P(GrowingProgramStream, APictureCutByTheFileEndIsNotHandedOutUntilTheFileHoldsIt)
{
    const bool decoded = GetParam();
    const int cut = 20;
    std::int64_t pos = 0, size = 0, sample = 0;
    ASSERT_TRUE(Packet(finished, cut, &pos, &size, &sample));
    const std::string growing = dir.File("growing.mpg");
    ASSERT_NO_FATAL_FAILURE(WritePart(growing, bytes, std::size_t(pos + size / 2)));

    std::unique_ptr<OmekIo> clip = Open(growing, "count=40", 0);
    ASSERT_TRUE(clip) << "the growing file was not opened";
    int first = -1;
    const int handed = ReadGrowing(*clip, 40, &first);
    EXPECT_GE(handed, cut - 6) << "the pictures whole on the disk";
    EXPECT_LE(handed, cut + 4) << "frames handed out that the disk does not hold";
    if (!decoded)
        EXPECT_EQ(first, handed) << "the coded pictures are handed out up to the cut one";

    ASSERT_NO_FATAL_FAILURE(WritePart(growing, bytes, bytes.size()));
    ExpectWhole(*clip, 40);
}

// The same stream opened without a count of frames to come (as a finished
// file), its end inside coded picture 20: inside the PES packet that holds
// the picture's middle (the packet the end cuts says the file is still
// being written), or between two packs with the file marked as being
// written by its writer (a growing recording's end, which the block writer
// puts on the disk in whole units of packs). Either way the cut picture is
// not handed out (nor one decoded from it) and its failure ends nothing;
// once the file holds it, the same clip reads every frame whole. A
// finished stream without an end code gives its last picture (the
// fixture's own reading above).
TEST_P(GrowingProgramStream, APictureWhosePacketTheFileEndCutsIsNotThereWithoutAnAnnouncedCount)
{
    const bool decoded = GetParam();
    const int cut = 20;
    for (const bool marked : {false, true}) {
        SCOPED_TRACE(marked ? "cut between two packs, the file marked" : "cut inside a packet");
        std::size_t place = MiddleOfPicture(bytes, cut);
        ASSERT_GT(place, 0u) << "no coded picture " << cut << " in the stream's layout";
        if (marked)
            place = PackStartBefore(bytes, place);
        const std::string growing = dir.File(marked ? "marked.mpg" : "growing.mpg");
        ASSERT_NO_FATAL_FAILURE(WritePart(growing, bytes, place));
        // The writer's mark: a descriptor of its own holds it.
        const int writer = marked ? ::open(growing.c_str(), O_RDWR | O_CLOEXEC) : -1;
        if (marked)
            ASSERT_EQ(qemos::MarkBeingWritten(writer), 0);

        std::unique_ptr<OmekIo> clip = Open(growing, "count=-1", 0);
        ASSERT_TRUE(clip) << "the growing file was not opened";
        // The clip holds the pictures whole in the file (as a file cut
        // short does): the cut one and those shown after one not yet there
        // are not counted.
        const int count = int(clip->mClipCount);
        EXPECT_LE(count, cut) << "a picture the file holds only a part of is counted";
        EXPECT_GE(count, cut - 6) << "the pictures whole on the disk";
        int first = -1;
        const int handed = ReadGrowing(*clip, count, &first);
        EXPECT_GE(handed, cut - 6) << "the pictures whole on the disk";
        EXPECT_LE(handed, cut) << "frames handed out that the disk does not hold";
        if (!decoded) {
            // Every counted one: up to the cut one, but for a picture shown
            // after a B picture the file does not hold yet (it would stand
            // in that one's place).
            EXPECT_EQ(first, -1) << "a picture the clip counts is not handed out";
            EXPECT_EQ(handed, count);
            EXPECT_GE(handed, cut - 2);
            EXPECT_TRUE(Frame(*clip, cut, false).empty()) << "the cut picture was handed out";
        }

        ASSERT_NO_FATAL_FAILURE(WritePart(growing, bytes, bytes.size()));
        if (writer >= 0)
            ::close(writer);
        ExpectWhole(*clip, count);
    }
}

INSTANTIATE_TEST_SUITE_P(Access, GrowingProgramStream, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("decoded") : std::string("coded");
                         });
