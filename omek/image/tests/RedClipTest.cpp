// RED1 clips: files the test writes (a "RED1" header, "REDV" frames with
// four-component 12-bit codestreams, "REDA" atoms between them, the frame
// tables and an index atom at the end) open with the right frame count,
// which ffprobe counts too; the index atom's tables against the walk over
// the atoms; frames above 2^31; frame reads at odd positions; refusals.

#include "omek/image/OmekRed.h"
#include "omek/image/tests/ImageFixtures.h"
#include "platform/qemlog/LogCapture.h"
#include "omek/image/tests/RedFixtures.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace redtest;

// Null stands for two failures, no format under the key "qemred" or a clip that OpenSequence
// refuses, so a test must assert on the result before it uses the clip.
std::unique_ptr<OmekIo> Open(const std::string& path, const char* options = "count=-1")
{
    std::unique_ptr<OmekIo> clip(OmekIo::New("qemred"));
    if (!clip || !clip->OpenSequence(path.c_str(), options, false))
        return nullptr;
    return clip;
}

// The cast is unchecked. It holds only for a non-null clip that came from Open, because the key
// "qemred" is what makes the object an OmekRed.
OmekRed& Red(const std::unique_ptr<OmekIo>& clip)
{
    return *static_cast<OmekRed*>(clip.get());
}

// Keeps the RED format registered exactly as long as a test runs. Open looks the format up by key,
// so without the registration it would return null.
class RedClip : public ::testing::Test {
protected:
    RedClip() { OmekFormatRegistry::Register(OmekRedFormat()); }
    ~RedClip() override { OmekFormatRegistry::Unregister(OmekRedFormat()); }
    qemtest::TempDir dir;
};

}  // namespace

TEST_F(RedClip, OpensWithTheFrameCountFfprobeCounts)
{
    // ffmpeg stops at audio atoms of a clip without audio channels, so other
    // atoms lie between the frames here.
    Layout l;
    l.frames = 7;
    // Red1 puts this atom before the odd frames 1, 3 and 5, with sizes 300 + 12 * i, so 312, 336
    // and 360 bytes. The gaps between frames are therefore unequal, and a position guessed from a
    // fixed distance would miss.
    l.between = "RDXX";
    const File f = Red1(l);
    const std::string path = dir.File("A001_C001.R3D");
    Write(path, f.bytes);

    // The capture has to exist before Open, since the check for "plan B" further down is about
    // what opening the clip logs.
    QemLog::Capture log;
    const std::unique_ptr<OmekIo> clip = Open(path);
    ASSERT_NE(clip, nullptr);
    EXPECT_STREQ(clip->GetTypeKey(), "RED1");
    EXPECT_EQ(clip->mVideo.mTotalFrames, 7);
    EXPECT_EQ(clip->mClipCount, 7);
    EXPECT_EQ(clip->mX, 64);
    EXPECT_EQ(clip->mY, 32);
    EXPECT_EQ(clip->mPixel, 95);
    // 96 bytes for 64 pixels are 12 bits a pixel.
    EXPECT_EQ(clip->mLinePitch, 96);
    EXPECT_EQ(clip->mDataSize, 96 * 32);
    // The fixture writes 24 and 1 as the 16-bit values at offsets 62 and 64, and 48000 as the
    // 32-bit value at offset 12.
    EXPECT_DOUBLE_EQ(clip->mFrameRate, 24.0);
    EXPECT_DOUBLE_EQ(clip->mAudio.mFrequency, 48000.0);
    EXPECT_EQ(clip->mFields, OmekFieldsProgressive);
    // No sequential scan was logged, so the frame count came from the index atom and its tables.
    EXPECT_FALSE(log.HasPart("plan B"));

    const std::string probe = Shell("ffprobe -v error -count_packets -select_streams v:0 -show_entries "
                                    "stream=nb_read_packets -of default=nw=1 " + path + " 2>&1");
    // Needs ffprobe on the path. Its error output is merged into the probe text, so a missing tool
    // or a refused file shows up in the failure message.
    EXPECT_NE(probe.find("nb_read_packets=7"), std::string::npos) << probe;

    // Every frame is read whole from its position and decodes.
    QemCore::Blob buffer(64 * 1024);
    std::vector<std::uint16_t> image(64 * 32 * 4);
    for (int i = 0; i < 7; ++i) {
        int headerOffset = 0, headerSize = 0, dataOffset = 0, dataSize = 0;
        ASSERT_TRUE(clip->OpenFrame(i));
        // The buffer is handed over 300 bytes in, so GetFrame gets a start that it has to align
        // itself.
        ASSERT_TRUE(clip->GetFrame(buffer.data + 300, buffer.allocated - 300, &headerOffset, &headerSize,
                                   &dataOffset, &dataSize)) << i;
        const auto [position, size] = f.frames[static_cast<std::size_t>(i)];
        EXPECT_EQ(headerSize, 0);
        EXPECT_EQ(dataOffset, headerOffset);
        // The frame must lie as far past a 4096 boundary in memory as it does in the file, which
        // is what a read of whole sectors into aligned memory gives. Frame 0 starts at 324, so its
        // address must leave 324 as the remainder too.
        EXPECT_EQ((reinterpret_cast<std::uintptr_t>(buffer.data + 300) + headerOffset) % 4096, position % 4096);
        // Whole sectors may bring in bytes after the frame, so dataSize is a lower-bounded value
        // and the comparison below uses the exact size from the fixture.
        ASSERT_GE(dataSize, static_cast<int>(size));
        const char* frame = buffer.data + 300 + dataOffset;
        ASSERT_EQ(0, std::memcmp(frame, f.bytes.data() + position, size)) << i;
        // The importer gets dataSize, not the exact size, so it must cope with foreign bytes
        // behind the atom. The output holds 64 * 32 * 4 values of two bytes, 16384 bytes.
        EXPECT_TRUE(OmekRed::ImportRedv(reinterpret_cast<char*>(image.data()), static_cast<int>(image.size() * 2),
                                        frame, dataSize, clip->mLinePitch, 64, 32, false, 1)) << i;
    }
    log.Clear();
    // Frames run from 0 to 6. OpenFrame still accepts 7, and the refusal comes only from GetFrame.
    ASSERT_TRUE(clip->OpenFrame(7));
    int a = 0, b = 0, c = 0, d = 0;
    EXPECT_FALSE(clip->GetFrame(buffer.data, buffer.allocated, &a, &b, &c, &d));
    EXPECT_TRUE(log.Has("vrel/omek/omek_red: OmekRed::GetFrame - !IsAbsoluteVideoFrameNumberValid()"));
    EXPECT_STREQ(clip->mpErrorMessage, "internal program error");
    // A buffer smaller than the frame's sectors.
    ASSERT_TRUE(clip->OpenFrame(0));
    // Frame 0 is valid again, so the 100 bytes of room are the only reason left to refuse.
    EXPECT_FALSE(clip->GetFrame(buffer.data, 100, &a, &b, &c, &d));
    EXPECT_TRUE(log.Has("vrel/omek/omek_red: OmekRed::GetFrame - buffer too small"));
}

TEST_F(RedClip, IndexAtomAgainstTheWalk)
{
    Layout plain;
    // The layouts below differ only in what Red1 appends after the last frame. Frame positions and
    // sizes are the same in all of them, so one reference serves every case.
    const File reference = Red1(plain);
    struct Case {
        const char* what;
        Layout layout;
        bool planB;
    };
    Layout none = plain, later = plain, pastEnd = plain, huge = plain;
    none.index = false;
    // A "REOF" with the count 2 comes first and the "REOB" with the count 5 follows it. Five
    // frames in the result show that the later atom won.
    later.laterReof = true;
    // The last atom claims 57 bytes where 56 are left, and its count is 1. Had it been used, the
    // clip would have one frame.
    pastEnd.badLast = true;
    // At four bytes an entry this count asks for 2^32 bytes, which wraps to 0 in 32 bits. A bounds
    // check has to multiply in a wider type to notice it.
    huge.count = 0x40000000;  // tables would run far past the file
    const Case cases[] = {
        {"REOB", plain, false},
        {"no index atom", none, true},
        {"later REOF used", later, false},
        {"REOF past the end skipped", pastEnd, false},
        {"count beyond the tables", huge, true},
    };
    for (const Case& c : cases) {
        // The name is reused. Write truncates the old file, and the clip of the previous round is
        // already destroyed at the end of its loop body.
        const std::string path = dir.File("clip.r3d");
        Write(path, Red1(c.layout).bytes);
        QemLog::Capture log;
        const std::unique_ptr<OmekIo> clip = Open(path);
        ASSERT_NE(clip, nullptr) << c.what;
        EXPECT_EQ(log.Has("vrel/omek/omek_red: OmekRed::AnalyzeHeader - plan B: sequential scan of " + path),
                  c.planB) << c.what;
        ASSERT_EQ(clip->mVideo.mTotalFrames, 5) << c.what;
        const OmekRed& red = Red(clip);
        ASSERT_NE(red.VideoIndex(), nullptr);
        ASSERT_GE(red.VideoIndexDimension(), 5);
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(red.VideoIndex()[i].position, static_cast<std::int64_t>(reference.frames[i].first)) << c.what;
            EXPECT_EQ(red.VideoIndex()[i].size, static_cast<std::int32_t>(reference.frames[i].second)) << c.what;
        }
        // The walk allocates its index in steps of 1024 records, so five frames still give a
        // dimension of 1024.
        if (c.planB) {
            EXPECT_EQ(red.VideoIndexDimension(), 1024) << c.what;
        }
    }
}

TEST_F(RedClip, WalkGrowsTheIndexInSteps)
{
    // 1500 frames that share one codestream: the walk grows the index to
    // 1024, then 2048 records.
    Bytes b = Atom("RED1", 324);
    // Only the width and height are filled in. The rate fields stay zero, and the clip must open
    // all the same.
    Put32(b, 52, 64);
    Put32(b, 56, 32);
    const Bytes v = Redv(64, 32, 0);
    for (int i = 0; i < 1500; ++i)
        b.insert(b.end(), v.begin(), v.end());
    const std::string path = dir.File("long.r3d");
    Write(path, b);
    const std::unique_ptr<OmekIo> clip = Open(path, "start=100,count=-1");
    ASSERT_NE(clip, nullptr);
    // The start option shortens the clip but not the file: 1500 frames in total, 1500 - 100 = 1400
    // in the clip, and the index still counts from the first frame of the file.
    EXPECT_EQ(clip->mVideo.mTotalFrames, 1500);
    EXPECT_EQ(clip->mClipCount, 1400);
    EXPECT_EQ(Red(clip).VideoIndexDimension(), 2048);
    // All frames have the same size and follow the 324-byte header without gaps, so the last
    // position is a plain product.
    EXPECT_EQ(Red(clip).VideoIndex()[1499].position, 324 + 1499LL * static_cast<long long>(v.size()));
}

TEST_F(RedClip, FramesAbove2GiB)
{
    // A sparse file: frame 1 lies 100 bytes after a 4096 boundary above 2^31.
    const Bytes header = Red1([] {
                             Layout l;
                             l.frames = 1;
                             // Without an index the bytes end right after frame 0, so
                             // header.size() - 324 further down is exactly that frame's size.
                             l.index = false;
                             return l;
                         }())
                             .bytes;
    // The padding of 4200 bytes makes the frame longer than one 4096-byte sector.
    const Bytes frame = Redv(64, 32, 1, 4, 12, 4200);
    // The position fits the table's 32 bits only as an unsigned number. Read as signed it would
    // turn negative.
    const std::uint64_t far = 0x80001000ULL + 100;
    const std::string path = dir.File("far.r3d");
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
        out.seekp(static_cast<std::streamoff>(far));
        out.write(reinterpret_cast<const char*>(frame.data()), static_cast<std::streamsize>(frame.size()));
        Bytes tables = Atom("RDVO", 16);
        Put32(tables, 8, 324);
        Put32(tables, 12, static_cast<std::uint32_t>(far));
        Bytes sizes = Atom("RDVS", 16);
        Put32(sizes, 8, static_cast<std::uint32_t>(header.size() - 324));
        Put32(sizes, 12, static_cast<std::uint32_t>(frame.size()));
        const std::uint64_t tableAt = far + frame.size();
        tables.insert(tables.end(), sizes.begin(), sizes.end());
        // The position table starts at tableAt. It takes 16 bytes, a head of 8 and two entries of
        // 4, so the size table follows at tableAt + 16.
        const Bytes reob = IndexAtom("REOB", static_cast<std::uint32_t>(tableAt),
                                     static_cast<std::uint32_t>(tableAt + 16), 2);
        tables.insert(tables.end(), reob.begin(), reob.end());
        out.write(reinterpret_cast<const char*>(tables.data()), static_cast<std::streamsize>(tables.size()));
    }
    const std::unique_ptr<OmekIo> clip = Open(path);
    ASSERT_NE(clip, nullptr);
    ASSERT_EQ(clip->mVideo.mTotalFrames, 2);
    EXPECT_EQ(Red(clip).VideoIndex()[1].position, static_cast<std::int64_t>(far));

    // 100 bytes after the boundary: read from the boundary in whole sectors.
    QemCore::Blob buffer(4 * 4096);
    // An odd start again. The expected offsets below count on buffer.data itself lying on a 4096
    // boundary: 4086 bytes then lead to the next one, and the frame begins 100 bytes later, at
    // 4186.
    char* at = buffer.data + 10;
    int headerOffset = 0, headerSize = 0, dataOffset = 0, dataSize = 0;
    ASSERT_TRUE(clip->OpenFrame(1));
    ASSERT_TRUE(clip->GetFrame(at, buffer.allocated - 10, &headerOffset, &headerSize, &dataOffset, &dataSize));
    const int padding = 4096 - 10;
    // Rounds the lead and the frame up to whole sectors. A frame of 5000 bytes would give (5000 +
    // 100 + 4095) / 4096 = 2 sectors, 8192 bytes.
    const int read = static_cast<int>((frame.size() + 100 + 4095) / 4096 * 4096);
    EXPECT_EQ(headerOffset, padding + 100);
    EXPECT_EQ(headerSize, 0);
    EXPECT_EQ(dataOffset, headerOffset);
    // The file ends shortly after the frame: what was read beyond the lead.
    EXPECT_LE(dataSize, read - 100);
    EXPECT_GE(dataSize, static_cast<int>(frame.size()));
    EXPECT_EQ(0, std::memcmp(at + dataOffset, frame.data(), frame.size()));
}

TEST_F(RedClip, FrameHeadersAndRefusals)
{
    OmekRed red;
    QemLog::Capture log;
    struct Case {
        const char* what;
        Bytes frame;
        bool ok;
        const char* message;
    };
    Bytes noWidth = Redv(64, 32, 0);
    // Offset 72 is the half width: the "rdvh" atom starts at 20 and keeps that field at its own
    // offset 52.
    Put32(noWidth, 72, 0);
    const Case cases[] = {
        {"twelve bits, four channels", Redv(64, 32, 0), true, nullptr},
        {"three channels", Redv(64, 32, 0, 3, 12), false, "OmekRed::AnalyzeHeader - channels != 4 || bits != 12"},
        {"ten bits", Redv(64, 32, 0, 4, 10), false, "OmekRed::AnalyzeHeader - channels != 4 || bits != 12"},
        {"not REDV", Atom("REDA", 700), false, "OmekRed::AnalyzeHeader - invalid frame header (not REDV)"},
        {"too short", Bytes(104, 0), false, "OmekRed::AnalyzeFrameHeader - invalid parameter(s)"},
        {"no half width: the file header's width", noWidth, true, nullptr},
    };
    // The file header's sizes stand in for missing frame sizes.
    Bytes file = Atom("RED1", 324);
    Put32(file, 52, 4096);
    Put32(file, 56, 2160);
    red.mVideo.mTotalFrames = 0;  // no index read
    // Has to run before the loop, because the frame without a half width falls back on the width
    // stored here.
    ASSERT_TRUE(red.AnalyzeFileHeader(reinterpret_cast<const char*>(file.data()), 0, 324, nullptr));
    for (const Case& c : cases) {
        log.Clear();
        Bytes frame = c.frame;
        // 1000 is the frame's position in an imagined file. It comes back as mDataOffset after the
        // loop.
        EXPECT_EQ(red.AnalyzeFrameHeader(reinterpret_cast<const char*>(frame.data()), 1000,
                                         static_cast<int>(frame.size()), nullptr),
                  c.ok) << c.what;
        if (c.message) {
            EXPECT_TRUE(log.Has(std::string("vrel/omek/omek_red: ") + c.message)) << c.what;
        }
    }
    // These values are left by the last case, so the order of the table matters. The missing width
    // comes from the file header, 4096, while the height is still the frame's own, 2 * 16 = 32,
    // and not 2160.
    EXPECT_EQ(red.mX, 4096);
    EXPECT_EQ(red.mY, 32);
    EXPECT_EQ(red.mDataOffset, 1000);

    // File headers.
    Bytes notRed = file;
    Type(notRed, 0, "RED2");
    Bytes small = file;
    // Each bad header is a copy of the accepted one with a single change. Here the atom claims 60
    // bytes, and below it claims 400 while only 324 are handed over.
    Put32(small, 0, 60);
    Bytes big = file;
    Put32(big, 0, 400);
    const std::pair<Bytes, const char*> bad[] = {
        {notRed, "OmekRed::AnalyzeHeader - invalid header (not RED1)"},
        {small, "OmekRed::AnalyzeHeader - invalid header (unsupported size)"},
        {big, "OmekRed::AnalyzeHeader - invalid header (not fully cached)"},
    };
    for (const auto& [bytes, message] : bad) {
        log.Clear();
        EXPECT_FALSE(red.AnalyzeFileHeader(reinterpret_cast<const char*>(bytes.data()), 0, 324, nullptr));
        EXPECT_TRUE(log.Has(std::string("vrel/omek/omek_red: ") + message)) << message;
    }
    // The bytes are the valid header again. Only the filled count of 67 is too small.
    EXPECT_FALSE(red.AnalyzeFileHeader(reinterpret_cast<const char*>(file.data()), 0, 67, nullptr));
}
