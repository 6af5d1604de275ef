// In-place modification of P2-like OP-Atom files that ffmpeg writes: the
// frames and sound edit units asked for change, every other byte of the
// file stays, ffprobe sees the same file, and a refused write leaves the
// file as it was. The system-item timecode of an OP1a file is rewritten
// in drop-frame numbering.
#include "ModifyFixture.h"

#include "libqemfilemodification/FileModification.h"
#include "platform/qemlog/LogCapture.h"
#include "qemcore/EditUnit.h"
#include "qemcore/Timecode.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

using namespace QemFileModification;
using namespace modifytest;

namespace {

struct Probe {
    std::string structure;
    std::vector<modifytest::Packet> packets;
};

Probe ProbeFile(const std::string& path)
{
    return {modifytest::Run("ffprobe -v error -show_format -show_streams '" + path + "' 2>&1"), modifytest::FfmpegPackets(path)};
}

class AvcIntraP2 : public ::testing::Test {
protected:
    void SetUp() override
    {
        mOriginal = AvcIntraAtom(mDir.Path(), "testsrc=size=1920x1080:rate=25", true);
        ASSERT_GT(mOriginal.size(), static_cast<std::size_t>(kAvcFrames) * kAvcFrameBytes);
        ASSERT_TRUE(EssenceValue(mOriginal, &mStart, &mLength));
        ASSERT_EQ(mLength, static_cast<std::size_t>(kAvcFrames) * kAvcFrameBytes);
        mPath = MakeFolder(mDir.Path(), "CONTENTS/VIDEO") + "/0001AB.MXF";
        WriteBytes(mPath, mOriginal);
    }

    std::unique_ptr<FileModification> Modifier(const std::string& path, int flags = 1)
    {
        return std::unique_ptr<FileModification>(CreateFileModification(path, "write_buffer_mode=0", flags));
    }

    qemtest::TempDir mDir;
    std::vector<std::uint8_t> mOriginal;
    std::size_t mStart = 0, mLength = 0;
    std::string mPath;
};

} // namespace

TEST(FileModificationCreate, OnlyMxfNamesGetAModifier)
{
    const struct {
        const char* name;
        bool made;
    } cases[] = {{"/x/CLIP.MXF", true}, {"/x/clip.mxf", true}, {"/x/clip.mxf.bak", false}, {"/x/clip.mov", false},
                 {"mxf", false}};
    for (const auto& c : cases) {
        std::unique_ptr<FileModification> m(CreateFileModification(c.name, "", 1));
        EXPECT_EQ(static_cast<bool>(m), c.made) << c.name;
    }
}

// Frames 10 to 14 of the file are replaced by frames of another picture:
// ffprobe shows the same file, ffmpeg decodes the new frames there and the
// old ones elsewhere, and no byte outside those frames changed.
TEST_F(AvcIntraP2, FramesAreReplacedInPlaceAndNothingElseChanges)
{
    const Probe before = ProbeFile(mPath);
    ASSERT_EQ(before.packets.size(), static_cast<std::size_t>(kAvcFrames));
    std::vector<std::uint8_t> other = AvcIntraAtom(mDir.Path(), "smptebars=size=1920x1080:rate=25", false);
    std::size_t otherStart = 0, otherLength = 0;
    ASSERT_TRUE(EssenceValue(other, &otherStart, &otherLength));
    ASSERT_EQ(otherLength, mLength);

    std::unique_ptr<FileModification> m = Modifier(mPath);
    ASSERT_TRUE(m);
    for (int e = 10; e < 15; ++e)
        ASSERT_TRUE(m->ModifyVideo(e, &other[otherStart + static_cast<std::size_t>(e) * kAvcFrameBytes], kAvcFrameBytes))
            << e;
    m.reset();

    const std::vector<std::uint8_t> after = FileBytes(mPath);
    ASSERT_EQ(after.size(), mOriginal.size());
    const std::size_t from = mStart + 10u * kAvcFrameBytes, to = mStart + 15u * kAvcFrameBytes;
    EXPECT_TRUE(std::equal(after.begin(), after.begin() + from, mOriginal.begin()));
    EXPECT_TRUE(std::equal(after.begin() + to, after.end(), mOriginal.begin() + to));
    EXPECT_TRUE(std::equal(after.begin() + from, after.begin() + to, other.begin() + otherStart + 10u * kAvcFrameBytes));

    const Probe probe = ProbeFile(mPath);
    EXPECT_EQ(probe.structure, before.structure);
    ASSERT_EQ(probe.packets.size(), before.packets.size());
    for (int i = 0; i < kAvcFrames; ++i) {
        const unsigned want = i >= 10 && i < 15 ? modifytest::Adler32(&other[otherStart + i * kAvcFrameBytes], kAvcFrameBytes)
                                                : before.packets[i].hash;
        EXPECT_EQ(probe.packets[i].hash, want) << "frame " << i;
    }
    // The modified frames decode, to the other picture.
    const std::string decoded =
        modifytest::Run("ffmpeg -v error -i '" + mPath + "' -vf select='between(n\\,10\\,14)' -vsync 0 -f framemd5 - 2>&1");
    EXPECT_EQ(decoded.find("rror"), std::string::npos) << decoded;

    // Our reader still opens the file and reads it.
    EXPECT_TRUE(modifytest::OpenReader(mPath));
}

// Writes that cannot fit are refused before a byte is written: a frame of
// another size, a frame beyond the clip, a file outside a P2 folder and a
// file whose label says frame wrapping.
TEST_F(AvcIntraP2, RefusedWritesLeaveTheFileUntouched)
{
    std::vector<std::uint8_t> frame(kAvcFrameBytes + 100, 0x5A);
    const std::string plain = mDir.File("plain.mxf");
    WriteBytes(plain, mOriginal);
    const std::string frameWrapped = MakeFolder(mDir.Path(), "P2/CONTENTS/VIDEO") + "/0002AB.MXF";
    std::vector<std::uint8_t> labelled = mOriginal;
    Patch(labelled, {0x0D, 0x01, 0x03, 0x01, 0x02, 0x10, 0x60, 0x02}, {0x0D, 0x01, 0x03, 0x01, 0x02, 0x10, 0x60, 0x01});
    WriteBytes(frameWrapped, labelled);

    const struct {
        const char* what;
        std::string path;
        int editUnit;
        int filled;
        const char* message;
    } cases[] = {
        {"short frame", mPath, 3, kAvcFrameBytes - 1, "filled != bytes_handled"},
        {"long frame", mPath, 3, kAvcFrameBytes + 100, "filled != bytes_handled"},
        {"beyond the clip", mPath, kAvcFrames, kAvcFrameBytes, "the edit unit lies beyond the essence"},
        {"not P2", plain, 3, kAvcFrameBytes, "Only P2 is supported for file modify"},
        {"frame wrapped", frameWrapped, 3, kAvcFrameBytes, "WrappingTypeFrame not supported"},
    };
    for (const auto& c : cases) {
        const std::vector<std::uint8_t> before = FileBytes(c.path);
        QemLog::Capture log;
        std::unique_ptr<FileModification> m = Modifier(c.path);
        ASSERT_TRUE(m);
        EXPECT_FALSE(m->ModifyVideo(c.editUnit, frame.data(), c.filled)) << c.what;
        m.reset();
        EXPECT_TRUE(log.HasPart(c.message)) << c.what;
        EXPECT_TRUE(FileBytes(c.path) == before) << c.what;
    }
}

// A write that fails midway through a run of frames leaves the frames
// before it written and the file whole: ffprobe and our reader read it.
TEST_F(AvcIntraP2, AFailureMidwayLeavesAReadableFile)
{
    std::vector<std::uint8_t> frame(mOriginal.begin() + mStart, mOriginal.begin() + mStart + kAvcFrameBytes);
    std::unique_ptr<FileModification> m = Modifier(mPath);
    ASSERT_TRUE(m->ModifyVideo(5, frame.data(), kAvcFrameBytes));
    EXPECT_FALSE(m->ModifyVideo(6, frame.data(), kAvcFrameBytes - 7));
    m.reset();
    const std::vector<std::uint8_t> after = FileBytes(mPath);
    EXPECT_TRUE(std::equal(frame.begin(), frame.end(), after.begin() + mStart + 5 * kAvcFrameBytes));
    EXPECT_TRUE(std::equal(after.begin() + mStart + 6 * kAvcFrameBytes, after.end(),
                           mOriginal.begin() + mStart + 6 * kAvcFrameBytes));
    EXPECT_EQ(ProbeFile(mPath).packets.size(), static_cast<std::size_t>(kAvcFrames));
    EXPECT_TRUE(modifytest::OpenReader(mPath));
}

// P2 cameras put one 512-byte header in front of frame 0 only. The clip is
// shortened to that layout (20 frames of 568320 bytes and the header) and
// the rest of the old value becomes fill: frame 0 is written with its
// header from the essence start, frame 3 behind it, also from a buffer
// that still carries a header.
TEST_F(AvcIntraP2, FrameHeaderOfP2FilesIsKeptOutOfLaterFrames)
{
    constexpr std::size_t size = 568320, header = 512;
    std::vector<std::uint8_t> d = mOriginal;
    const std::size_t length = kAvcFrames * size + header;
    for (int k = 0; k < 8; ++k)
        d[mStart - 8 + k] = static_cast<std::uint8_t>(length >> (8 * (7 - k)));
    const std::size_t fill = mStart + length, room = mLength - length;
    const std::uint8_t fillKey[16] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x02,
                                      0x03, 0x01, 0x02, 0x10, 0x01, 0x00, 0x00, 0x00};
    std::memcpy(&d[fill], fillKey, 16);
    const std::size_t value = room - 20;
    d[fill + 16] = 0x83;
    d[fill + 17] = static_cast<std::uint8_t>(value >> 16);
    d[fill + 18] = static_cast<std::uint8_t>(value >> 8);
    d[fill + 19] = static_cast<std::uint8_t>(value);
    WriteBytes(mPath, d);

    std::vector<std::uint8_t> first(size + header, 0x11), third(size + header, 0x33);
    std::memset(third.data(), 0xEE, header);
    std::unique_ptr<FileModification> m = Modifier(mPath);
    ASSERT_TRUE(m->ModifyVideo(0, first.data(), static_cast<int>(first.size())));
    ASSERT_TRUE(m->ModifyVideo(3, third.data(), static_cast<int>(size)));
    ASSERT_TRUE(m->ModifyVideo(4, third.data(), static_cast<int>(third.size())));
    EXPECT_FALSE(m->ModifyVideo(1, first.data(), static_cast<int>(size + 1)));
    m.reset();

    const std::vector<std::uint8_t> after = FileBytes(mPath);
    std::vector<std::uint8_t> expected = d;
    std::fill(expected.begin() + mStart, expected.begin() + mStart + size + header, 0x11);
    std::fill(expected.begin() + mStart + header + 3 * size, expected.begin() + mStart + header + 4 * size, 0x33);
    std::fill(expected.begin() + mStart + header + 4 * size, expected.begin() + mStart + header + 5 * size, 0x33);
    // Frame 3 was handed from the start of a buffer with a header.
    std::fill(expected.begin() + mStart + header + 3 * size, expected.begin() + mStart + header * 2 + 3 * size, 0xEE);
    EXPECT_TRUE(after == expected);
}

// P2 sound files: one mono track, clip wrapped, AES3 descriptor.
class SoundP2 : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string make = mDir.File("make.mxf");
        modifytest::Run("ffmpeg -v error -y -f lavfi -i sine=r=48000:f=440 -t 0.8 -c:a pcm_s24le -ac 1 -mxf_audio_edit_rate 25 "
            "-f mxf_opatom '" +
            make + "' 2>&1");
        mOriginal = FileBytes(make);
        ASSERT_FALSE(mOriginal.empty());
        // AES3 in place of the wave descriptor, clip-wrapped label.
        Patch(mOriginal, {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x01, 0x0D, 0x01, 0x01, 0x01, 0x01, 0x01, 0x48},
              {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x01, 0x0D, 0x01, 0x01, 0x01, 0x01, 0x01, 0x47});
        Patch(mOriginal, {0x0D, 0x01, 0x03, 0x01, 0x02, 0x06, 0x01}, {0x0D, 0x01, 0x03, 0x01, 0x02, 0x06, 0x02});
        ASSERT_TRUE(EssenceValue(mOriginal, &mStart, &mLength));
        mPath = MakeFolder(mDir.Path(), "CONTENTS/AUDIO") + "/0001AB00.MXF";
        WriteBytes(mPath, mOriginal);
    }

    qemtest::TempDir mDir;
    std::vector<std::uint8_t> mOriginal;
    std::size_t mStart = 0, mLength = 0;
    std::string mPath;
};

// 1920 samples of 3 bytes per edit unit. An over-long write pushes the
// next edit unit back only when that one follows directly.
TEST_F(SoundP2, TheWriteShiftCarriesOnlyAcrossConsecutiveEditUnits)
{
    constexpr std::size_t unit = 1920 * 3;
    ASSERT_EQ(mLength, 20 * unit);
    const struct {
        const char* what;
        std::vector<int> units;
        std::vector<std::size_t> at; // where each unit lands, from the essence start
    } cases[] = {
        {"5, 6, 7", {5, 6, 7}, {5 * unit, 6 * unit + 3, 7 * unit + 6}},
        {"5 then 7", {5, 7}, {5 * unit, 7 * unit}},
        {"0 then 1", {0, 1}, {0, unit}},
    };
    for (const auto& c : cases) {
        WriteBytes(mPath, mOriginal);
        std::unique_ptr<FileModification> m(CreateFileModification(mPath, "write_buffer_mode=0", 2));
        std::vector<std::uint8_t> expected = mOriginal;
        for (std::size_t i = 0; i < c.units.size(); ++i) {
            // Each buffer one sample longer than its edit unit.
            std::vector<std::uint8_t> buffer(unit + 3, static_cast<std::uint8_t>(0x10 + i));
            ASSERT_TRUE(m->ModifyAudio(c.units[i], buffer.data(), static_cast<int>(buffer.size()))) << c.what;
            std::copy(buffer.begin(), buffer.end(), expected.begin() + mStart + c.at[i]);
        }
        m.reset();
        EXPECT_TRUE(FileBytes(mPath) == expected) << c.what;
    }
    // Past the end of the clip: refused, nothing written.
    WriteBytes(mPath, mOriginal);
    std::unique_ptr<FileModification> m(CreateFileModification(mPath, "", 2));
    std::vector<std::uint8_t> buffer(unit + 3, 0x77);
    EXPECT_FALSE(m->ModifyAudio(19, buffer.data(), static_cast<int>(buffer.size())));
    m.reset();
    EXPECT_TRUE(FileBytes(mPath) == mOriginal);
}

// DV at 29.97 frames/s with drop-frame timecode; ffmpeg writes a system
// item per frame whose pack carries the timecode at byte 41 of its value.
class TimecodeOp1a : public ::testing::Test {
protected:
    void SetUp() override
    {
        mPath = mDir.File("dv.mxf");
        modifytest::Run("ffmpeg -v error -y -f lavfi -i testsrc=size=720x480:rate=30000/1001 -frames:v 12 -c:v dvvideo "
            "-pix_fmt yuv411p -timecode '01:00:00;00' -f mxf '" +
            mPath + "' 2>&1");
        mOriginal = FileBytes(mPath);
        ASSERT_FALSE(mOriginal.empty());
    }

    // The four timecode bytes of every system metadata pack, in order.
    static std::vector<std::uint32_t> Timecodes(const std::vector<std::uint8_t>& d)
    {
        static const std::uint8_t key[16] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01,
                                             0x0D, 0x01, 0x03, 0x01, 0x04, 0x01, 0x01, 0x00};
        std::vector<std::uint32_t> out;
        for (std::size_t i = 0; i + 64 < d.size(); ++i)
            if (std::memcmp(&d[i], key, 16) == 0) {
                const std::size_t ber = d[i + 16] & 0x80 ? 1 + (d[i + 16] & 0x7F) : 1;
                const std::size_t v = i + 16 + ber + 41;
                out.push_back(d[v] | d[v + 1] << 8 | d[v + 2] << 16 | static_cast<std::uint32_t>(d[v + 3]) << 24);
            }
        return out;
    }

    qemtest::TempDir mDir;
    std::string mPath;
    std::vector<std::uint8_t> mOriginal;
};

TEST_F(TimecodeOp1a, TimecodeIsRewrittenInDropFrameNumbering)
{
    const std::vector<std::uint32_t> before = Timecodes(mOriginal);
    ASSERT_EQ(before.size(), 12u);
    // 00:00:59;28 as a frame count: the run crosses into minute 1, whose
    // frames 0 and 1 are dropped.
    const std::int32_t start = 59 * 30 + 28;
    const struct {
        int startFrame;
        int count;
        int firstChanged;
        int endChanged;
    } cases[] = {{2, 0, 2, 12}, {3, 4, 3, 7}, {12, 0, 12, 12}, {20, 0, 12, 12}};
    for (const auto& c : cases) {
        WriteBytes(mPath, mOriginal);
        const std::uint32_t tc = QemCore::FramesToBcdTimecode(start, 30000.0 / 1001, true);
        std::unique_ptr<FileModification> m(CreateFileModification(mPath, "", 0));
        ASSERT_TRUE(m->ModifyTimecode(static_cast<int>(tc), c.startFrame, c.count)) << c.startFrame;
        m.reset();
        const std::vector<std::uint32_t> after = Timecodes(FileBytes(mPath));
        ASSERT_EQ(after.size(), before.size());
        for (int o = 0; o < 12; ++o) {
            const std::uint32_t want =
                o >= c.firstChanged && o < c.endChanged
                    ? QemCore::FramesToBcdTimecode(start + o - c.firstChanged, 30000.0 / 1001, true)
                    : before[o];
            EXPECT_EQ(after[o], want) << "start " << c.startFrame << " frame " << o;
        }
    }
    // The run crossed the minute: frame 2 after 59;29 is 01:00;02.
    std::int64_t frames = 0;
    bool df = false;
    ASSERT_TRUE(QemCore::BcdTimecodeToFrames(frames, df, QemCore::FramesToBcdTimecode(start + 2, 30000.0 / 1001, true),
                                             30000.0 / 1001));
    EXPECT_TRUE(df);
    EXPECT_EQ(QemCore::FramesToBcdTimecode(start + 2, 30000.0 / 1001, true) & 0x3F, 0x02u);
}

TEST_F(TimecodeOp1a, ModifyTimecodeRefusesOpAtomFiles)
{
    qemtest::TempDir dir;
    const std::string atom = dir.File("atom.mxf");
    modifytest::Run("ffmpeg -v error -y -f lavfi -i testsrc=size=720x480:rate=30000/1001 -frames:v 3 -c:v dvvideo "
        "-pix_fmt yuv411p -f mxf_opatom '" +
        atom + "' 2>&1");
    const std::vector<std::uint8_t> before = FileBytes(atom);
    ASSERT_FALSE(before.empty());
    QemLog::Capture log;
    std::unique_ptr<FileModification> m(CreateFileModification(atom, "", 0));
    EXPECT_FALSE(m->ModifyTimecode(0x01000000, 0, 0));
    m.reset();
    EXPECT_TRUE(log.Has("Not OP1A"));
    EXPECT_TRUE(FileBytes(atom) == before);
}
