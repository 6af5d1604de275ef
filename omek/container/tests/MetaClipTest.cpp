// Meta clips over real members: clip lists read and written, frames across
// segment joins, audio across segments and channel files with the volume
// ramps at the joins, the "[METACLIP]" settings and shadow mode.

#include "omek/container/OmekBaseMetaClip.h"
#include "omek/container/OmekMetaClip.h"
#include "omek/container/OmekMetaClipFile.h"
#include "omek/container/OmekAS02Clip.h"
#include "omek/container/OmekMute.h"
#include "omek/mxfclip/OmekAuxMxf.h"
#include "omek/mxfclip/OmekFreeMxf.h"
#include "libqemmxf/MxfFileAs02Version.h"
#include "libqemmxf/MxfMaterialPackage.h"
#include "libqemmxf/MxfMetadata.h"
#include "libqemmxf/MxfPartition.h"
#include "omek/container/OmekWave.h"
#include "omek/image/OmekBlack.h"
#include "omek/image/OmekDpx.h"
#include "omek/image/OmekGfl.h"
#include "omek/io/OmekType.h"
#include "omek/kits/OmekMxf.h"
#include "omek/quicktime/OmekQT.h"
#include "omek/io/OmekClipList.h"
#include "omek/io/OmekConfig.h"
#include "omek/io/OmekSound.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/common/TestSupport.h"
#include "testing/common/TransferFaults.h"
#include "testing/mediaio/TestClip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

// Low byte first, the order RIFF files need. Masking after the shift keeps just 16 bits, so a
// negative v is stored in two's complement: -2 becomes the bytes FE FF.
void Put16(std::string& s, int v)
{
    s += char(v & 0xFF);
    s += char((v >> 8) & 0xFF);
}
// The low half goes first, so the four bytes end up little-endian. The shift works on an unsigned
// value, which brings no sign bits into the high half.
void Put32(std::string& s, std::uint32_t v)
{
    Put16(s, int(v & 0xFFFF));
    Put16(s, int(v >> 16));
}

// A 16-bit 48 kHz WAVE file whose samples are value (per channel c: value + c).
std::string WriteWave(const qemtest::TempDir& dir, const std::string& name, int channels, int frames, int value)
{
    std::string data;
    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            Put16(data, value + c);
    std::string s = "RIFF";
    // The RIFF size counts everything after its own eight bytes: 4 for "WAVE", 24 for the fmt
    // chunk with its header and 8 for the data header make 36. A mono file of 1000 frames has 2000
    // data bytes, so 2036 is stored.
    Put32(s, std::uint32_t(36 + data.size()));
    s += "WAVEfmt ";
    // The fmt body is 16 bytes long and starts with tag 1 for plain PCM. Byte rate and block size
    // follow from two bytes per sample: a stereo file gets 192000 and 4.
    Put32(s, 16);
    Put16(s, 1);
    Put16(s, channels);
    Put32(s, 48000);
    Put32(s, std::uint32_t(48000 * channels * 2));
    Put16(s, channels * 2);
    Put16(s, 16);
    s += "data";
    Put32(s, std::uint32_t(data.size()));
    s += data;
    const std::string path = dir.File(name);
    // EXPECT rather than ASSERT, because a fatal gtest assertion needs a function that returns
    // void. After a failed write the test is marked as failed, but the path is still returned.
    EXPECT_TRUE(qemtest::WriteFile(path, s));
    return path;
}

// Test bodies have to call this as ::Run, since testing::Test has a member of the same name that
// would be found first.
std::string Run(const std::string& command)
{
    return qemtest::CommandOutput(command);
}

// Success is judged by whether the output file can be opened afterwards; what ffmpeg printed is
// dropped. With a numbered pattern such as "d%04d.dpx" no file of that literal name exists, so the
// result is empty even when all frames were written. Callers that pass a pattern therefore ignore
// the result and look at the files themselves.
std::string Ffmpeg(const qemtest::TempDir& dir, const std::string& name, const std::string& arguments)
{
    const std::string path = dir.File(name);
    Run("ffmpeg -v error -y " + arguments + " '" + path + "' 2>&1");
    return std::ifstream(path).good() ? path : std::string();
}

// A buffer that starts on a 4096-byte boundary. The vector gets 4096 spare bytes, and Data() skips
// at most 4095 of them, so Size() bytes fit behind the aligned start wherever the vector was
// allocated.
struct AlignedBuffer {
    explicit AlignedBuffer(std::size_t size) : bytes(size + 4096) {}
    // The outer modulo matters for memory that is already aligned: 4096 - 0 would skip a whole
    // unit, and the modulo turns that into 0. An address 16 bytes past a boundary skips 4080.
    char* Data() { return bytes.data() + (4096 - reinterpret_cast<std::uintptr_t>(bytes.data()) % 4096) % 4096; }
    int Size() const { return int(bytes.size() - 4096); }
    std::vector<char> bytes;
};

// Reads one frame through OpenFrame, GetFrame and CloseFrame and returns just its payload.
// GetFrame is not tried when OpenFrame failed, while CloseFrame runs in both cases, so the clip
// can be used for the next frame. On failure *ok is false and the vector is empty.
std::vector<char> ReadFrame(OmekIo& clip, int frame, bool* ok)
{
    // The extra 8 MiB leave room for data around the payload, and give a usable buffer when the
    // clip reports a size of zero or less.
    AlignedBuffer buffer(std::size_t(clip.mDataSize > 0 ? clip.mDataSize : 0) + (8 << 20));
    *ok = clip.OpenFrame(frame);
    int ho = 0, hs = 0, dof = 0, ds = 0;
    *ok = *ok && clip.GetFrame(buffer.Data(), buffer.Size(), &ho, &hs, &dof, &ds);
    clip.CloseFrame();
    if (!*ok)
        return {};
    // dof is where the payload starts in the buffer and ds its length in bytes; ho and hs are
    // received but play no part in the comparison.
    return std::vector<char>(buffer.Data() + dof, buffer.Data() + dof + ds);
}

// Returns count sample frames as interleaved 32-bit values. The buffer is sized from the channel
// count the clip has at the time of the call, so a test that changes mChannels also changes how
// much is asked for: 10 frames of 2 channels take 80 bytes and give 20 values.
std::vector<int> ReadAudio(OmekIo& clip, std::int64_t first, int count, bool* ok)
{
    AlignedBuffer buffer(std::size_t(count) * std::size_t(clip.mAudio.mChannels) * 4);
    int offset = -1, filled = -1;
    *ok = clip.LoadAudioFrames(first, count, buffer.Data(), buffer.Size(), &offset, &filled);
    if (!*ok)
        return {};
    // offset and filled are byte counts. The offset is therefore added before the cast to int, and
    // filled is divided by 4 to get the number of samples.
    const int* p = reinterpret_cast<const int*>(buffer.Data() + offset);
    return std::vector<int>(p, p + filled / 4);
}

// Creates the clip by its type name, which works once the fixture has registered the formats, and
// opens the list from its start to its end. A null result covers both an unknown type and a
// refused list; tests tell the reasons apart through the log.
std::unique_ptr<OmekIo> OpenList(const std::string& path, const char* options = "")
{
    std::unique_ptr<OmekIo> clip(OmekIo::New("MetaClip"));
    if (!clip || !clip->OpenSequenceEx(path.c_str(), 0, -1, options, false))
        return nullptr;
    return clip;
}

using Descriptor = const OmekFormatModule& (*)();
// Descriptor functions rather than the modules themselves, so that the fixture's constructor and
// destructor walk one table and stay in step. The RF64 and GFL formats are not in it; the tests
// that need them register and unregister them on their own.
const Descriptor kFormats[] = {OmekMetaClipFormat, OmekAS02ClipFormat, OmekFreeMxfFormat, OmekAuxMxfFormat, OmekMxfFormat,
                               OmekWaveFormat,     OmekMuteFormat,     OmekBlackFormat,   OmekQTFormat,
                               OmekDpxFormat};

// gtest builds a new fixture for each test, so the process-wide format registry and meta clip
// settings start from the same state whatever ran before. Clips are locals of the test bodies and
// are destroyed before the fixture takes the formats away and removes the folder.
class MetaClipTest : public ::testing::Test {
protected:
    MetaClipTest()
    {
        for (auto format : kFormats)
            OmekFormatRegistry::Register(format());
        OmekBaseMetaClip::ResetSettings();
    }
    // Cleanup sits here and not at the end of a test, because a failed ASSERT leaves the test body
    // early. That matters for vdcpCueUp, a global which the shadow mode test sets and which would
    // change how lists open in later tests.
    ~MetaClipTest() override
    {
        for (auto format : kFormats)
            OmekFormatRegistry::Unregister(format());
        OmekBaseMetaClip::ResetSettings();
        GlobalOmekCoreSettings().vdcpCueUp = false;
    }
    qemtest::TempDir dir;
    // Collects messages for the whole test, so HasPart also finds text from earlier steps. A test
    // that wants the messages of one step has to call Clear() first.
    QemLog::Capture log;
};

}  // namespace

TEST_F(MetaClipTest, VFadeSettingGivesTheRadius)
{
    struct Case {
        const char* line;
        bool result;
        int radius;
    };
    // The setting turns into samples at 48 per unit, which is milliseconds at 48 kHz: 5 gives 240.
    // Negative values are accepted and become 0. 30000000 would give 1440000000 samples, more than
    // INT_MAX / 2, so the line is refused and the radius stays at its default of 240. Keys this
    // class does not know answer false and change nothing.
    for (const Case& c : {Case{"vfade=5", true, 240}, Case{"vfade=0", true, 0}, Case{"vfade=-3", true, 0},
                          Case{"vfade=30000000", false, 240}, Case{"colour=1", false, 240},
                          Case{"write_preliminary_metaclip_on_timebased_clipchunking=1", false, 240}}) {
        SCOPED_TRACE(c.line);
        OmekBaseMetaClip::ResetSettings();
        EXPECT_EQ(OmekBaseMetaClip::ConfigLine(c.line), c.result);
        EXPECT_EQ(OmekBaseMetaClip::VFadeRadius(), c.radius);
    }
    // A null line is answered with false like an unknown key. The log check belongs to the
    // oversized value in the loop above.
    EXPECT_FALSE(OmekBaseMetaClip::ConfigLine(nullptr));
    EXPECT_TRUE(log.HasPart("samples >= INT_MAX / 2"));
}

// The ramps of one segment as the mixer applies them to a constant input.
TEST_F(MetaClipTest, RampTableAtSegmentJoins)
{
    OmekMetaClip meta;
    std::unique_ptr<OmekIo> carrier(OmekIo::New("mute"));
    // A constant input makes each output sample a direct reading of the gain. 1 << 24 is large
    // enough for the limits below to mean something (a thousandth is still 16777) and leaves
    // headroom below the range of int.
    constexpr int In = 1 << 24;
    // With a radius of 240, 1000 samples hold both ramps and 520 samples between them. 300 samples
    // are fewer than 2 x 240, so the two ramps meet in the middle after 150 samples each.
    for (int length : {1000, 300}) {
        SCOPED_TRACE(length);
        ASSERT_TRUE(carrier->OpenSequenceEx("no_bells", 0, length, "channels=1", true));
        // The arguments after the carrier are the position in the segment, the number of samples
        // wanted and the segment's length; here the request covers the whole segment. The ramps
        // are hung on the carrier as an effect, and its AudioMixer applies them to the given
        // input.
        ASSERT_TRUE(meta.VFadeEffects(*carrier, 0, length, length));
        std::vector<int> in(std::size_t(length), In), out(std::size_t(length), 0);
        ASSERT_TRUE(carrier->AudioMixer(out.data(), 1, in.data(), 1, length, 0));
        EXPECT_LT(std::abs(out[0]), In / 1000);
        EXPECT_LT(std::abs(out[std::size_t(length - 1)]), In / 50);
        if (length == 1000) {
            // 240 up, 520 at 0 dB, 240 down.
            EXPECT_EQ(out[240], In);
            // 759 is the last sample at full level, 240 + 520 - 1. Sample 239 is the last of the
            // upward ramp and 770 lies inside the downward one, so both must be lower.
            EXPECT_EQ(out[759], In);
            EXPECT_LT(out[239], In);
            EXPECT_LT(out[770], In);
            EXPECT_GT(out[120], 0);
        } else {
            // 150 up to 20 x log10(150/240) dB, no plateau.
            const double peak = In * 150.0 / 240.0;
            // 150 / 240 is 0.625 or about -4.1 dB, so the peak is near 10485760. The 2 % tolerance
            // allows for a gain that is not computed exactly in this way.
            EXPECT_NEAR(out[150], peak, peak * 0.02);
            EXPECT_LT(out[100], out[149]);
            EXPECT_LT(out[250], out[150]);
        }
    }
    // No fade inside a long segment, and none with a radius of 0.
    std::vector<int> in(100, In), out(100, 0);
    ASSERT_TRUE(carrier->OpenSequenceEx("no_bells", 0, 100, "channels=1", true));
    // Samples 500 to 599 of 10000 are far from the ramps, which cover the first 240 samples and
    // the last 240. The call succeeds and mpEffect stays null.
    ASSERT_TRUE(meta.VFadeEffects(*carrier, 500, 100, 10000));
    EXPECT_EQ(carrier->mpEffect, nullptr);
    // With no radius even a request that touches both ends of its segment gets no effect, and this
    // counts as success too.
    OmekBaseMetaClip::SetAudioVfade(0);
    ASSERT_TRUE(meta.VFadeEffects(*carrier, 0, 100, 100));
    EXPECT_EQ(carrier->mpEffect, nullptr);
}

TEST_F(MetaClipTest, AudioAcrossSegmentsAndChannelFiles)
{
    // With the default radius the samples near the joins would be scaled; without a fade they can
    // be compared exactly.
    OmekBaseMetaClip::SetAudioVfade(0);
    const std::string a = WriteWave(dir, "a.wav", 1, 1000, 100);
    const std::string b = WriteWave(dir, "b.wav", 1, 500, 200);
    const std::string c = WriteWave(dir, "c.wav", 1, 1000, 300);
    const std::string d = WriteWave(dir, "d.wav", 1, 500, 400);
    // A line starting with "++" adds its file as further channels of the segment above, while a
    // plain line starts a new segment. So a.wav and c.wav play side by side for 1000 samples, then
    // b.wav and d.wav for 500: two channels and 1500 samples in all.
    ASSERT_TRUE(qemtest::WriteFile(dir.File("audio.zolt"), "## Omek Meta Clip ##\n\"./a.wav\",count=1000\n++\"./c.wav\",count=1000\n"
                                                           "\"./b.wav\",count=500\n++\"./d.wav\",count=500\n"));
    std::unique_ptr<OmekIo> clip = OpenList(dir.File("audio.zolt"));
    ASSERT_NE(clip, nullptr);
    EXPECT_FALSE(clip->HasVideo());
    ASSERT_EQ(clip->mAudio.mChannels, 2);
    EXPECT_EQ(clip->mClipCount, 1500);
    // 16-bit samples arrive in the upper half of a 32-bit value, so 100 in the file is read as
    // 6553600.
    const int A = 100 << 16, B = 200 << 16, C = 300 << 16, D = 400 << 16;
    bool ok = false;
    // A request ending at the join reads nothing of the next segment.
    std::vector<int> s = ReadAudio(*clip, 990, 10, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(s, std::vector<int>({A, C, A, C, A, C, A, C, A, C, A, C, A, C, A, C, A, C, A, C}));
    // Starting in the last sample: one from the first segment, the rest from the next.
    s = ReadAudio(*clip, 999, 3, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(s, std::vector<int>({A, C, B, D, B, D}));
    // Past the end: silence.
    s = ReadAudio(*clip, 1499, 2, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(s, std::vector<int>({B, D, 0, 0}));

    // A third channel file on a two-channel clip stays out.
    ASSERT_TRUE(qemtest::WriteFile(dir.File("three.zolt"), "## Omek Meta Clip ##\n\"./a.wav\",count=9\n++\"./c.wav\",count=9\n"
                                                           "++\"./b.wav\",count=9\n"));
    std::unique_ptr<OmekIo> three = OpenList(dir.File("three.zolt"));
    ASSERT_NE(three, nullptr);
    EXPECT_EQ(three->mAudio.mChannels, 3);
    // The list opens with three channels, and the count is then lowered by hand. The files fill
    // the output in list order, a.wav first and c.wav second; no channel is left for b.wav, which
    // is skipped with a log entry while the read still succeeds.
    three->mAudio.mChannels = 2;
    s = ReadAudio(*three, 0, 1, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(s, std::vector<int>({A, C}));
    EXPECT_TRUE(log.HasPart("!mUseEmbeddedAudioEffects && channels_done >= channels_out"));
}

// Both files hold the same constant, so a value below A can come from the ramps alone. The radius
// is the default of 240 samples, which the fixture has restored.
TEST_F(MetaClipTest, AudioJoinsAreRamped)
{
    const std::string a = WriteWave(dir, "a.wav", 1, 1000, 100);
    const std::string b = WriteWave(dir, "b.wav", 1, 1000, 100);
    ASSERT_TRUE(qemtest::WriteFile(dir.File("ramp.zolt"), "## Omek Meta Clip ##\n\"./a.wav\",count=1000\n\"./b.wav\",count=1000\n"));
    std::unique_ptr<OmekIo> clip = OpenList(dir.File("ramp.zolt"));
    ASSERT_NE(clip, nullptr);
    bool ok = false;
    // One request over both segments, so the ramps must come from each segment's own limits and
    // not from the limits of the request. Samples 500 and 1500 lie in the middle of their segments
    // at full level, while 999 and 1000 are the faded ends on both sides of the join.
    const std::vector<int> s = ReadAudio(*clip, 0, 2000, &ok);
    ASSERT_TRUE(ok);
    const int A = 100 << 16;
    EXPECT_LT(s[0], A / 1000);
    EXPECT_EQ(s[500], A);
    EXPECT_LT(s[999], A / 50);
    EXPECT_LT(s[1000], A / 1000);
    EXPECT_EQ(s[1500], A);
}

TEST_F(MetaClipTest, FramesAcrossMembersOfEveryKind)
{
    // 720x576 UYVY frames from a MOV, an MXF-free DPX-free set: MOV, black
    // and the MOV again at an offset.
    const std::string mov = Ffmpeg(dir, "m.mov", "-f lavfi -i testsrc2=size=720x576:rate=25 -t 0.2 -c:v rawvideo "
                                                 "-pix_fmt uyvy422 -tag:v 2vuy");
    ASSERT_FALSE(mov.empty());
    // The MOV opened on its own is the reference: frames read through the list must match its
    // frames byte for byte.
    std::unique_ptr<OmekIo> direct(OmekIo::AutoOpen(mov.c_str(), "", 0, nullptr));
    ASSERT_NE(direct, nullptr);
    const int pixel = direct->GetPixel();
    // The black member names the size and pixel type of the MOV, so the segments agree in format.
    // zero=1 asks for frames made of zero bytes, which is what the comparison below expects.
    const std::string black = "\"black\",type=black,zero=1,x=720,y=576,pixel=" + std::to_string(pixel) + ",count=3";
    ASSERT_TRUE(qemtest::WriteFile(dir.File("v.zolt"), "## Omek Meta Clip ##\n\"./m.mov\",count=5\n" + black +
                                                           "\n\"./m.mov\",start=2,count=3\n"));
    std::unique_ptr<OmekIo> clip = OpenList(dir.File("v.zolt"));
    ASSERT_NE(clip, nullptr);
    ASSERT_TRUE(clip->HasVideo());
    EXPECT_EQ(clip->mClipCount, 11);
    EXPECT_EQ(clip->mX, 720);
    EXPECT_EQ(clip->GetPixel(), pixel);
    struct Case {
        int metaFrame, movFrame;  // -1: black
    };
    // The segments cover frames 0 to 4, 5 to 7 and 8 to 10. The third starts at MOV frame 2, so
    // list frame 8 is MOV frame 2 and list frame 10 is 10 - 8 + 2 = 4. The cases are taken at the
    // first and last frames of the segments, where an error of one would show.
    for (const Case& c : {Case{0, 0}, Case{4, 4}, Case{5, -1}, Case{7, -1}, Case{8, 2}, Case{10, 4}}) {
        SCOPED_TRACE(c.metaFrame);
        bool ok = false;
        const std::vector<char> got = ReadFrame(*clip, c.metaFrame, &ok);
        ASSERT_TRUE(ok);
        if (c.movFrame < 0) {
            EXPECT_EQ(got, std::vector<char>(got.size(), 0));
            continue;
        }
        const std::vector<char> want = ReadFrame(*direct, c.movFrame, &ok);
        ASSERT_TRUE(ok);
        EXPECT_TRUE(got == want);
    }
    bool ok = true;
    // Frames count from 0, so 11 is the first one past the end. ok starts as true to make sure
    // that the call itself sets it to false.
    ReadFrame(*clip, 11, &ok);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(log.HasPart("mpClip->JumpTo() failed"));
}

TEST_F(MetaClipTest, FramesJoinAcrossDpxAndMxfMembers)
{
    // A DPX sequence, an MXF file and the DPX sequence again at an offset:
    // every frame at the joins is the member's own.
    Ffmpeg(dir, "d%04d.dpx", "-f lavfi -i testsrc2=size=64x48:rate=25 -frames:v 4 -pix_fmt rgb48be -start_number 0");
    // Ffmpeg() cannot confirm a numbered sequence, so the last of the four files is looked for
    // instead.
    ASSERT_TRUE(std::ifstream(dir.File("d0003.dpx")).good());
    const std::string mxf = Ffmpeg(dir, "m.mxf", "-f lavfi -i testsrc=size=352x288:rate=25 -frames:v 4 -c:v mpeg2video "
                                                 "-g 1 -f mxf");
    ASSERT_FALSE(mxf.empty());
    const std::string dpx = dir.File("d%04d.dpx");
    std::unique_ptr<OmekIo> directDpx(OmekIo::AutoOpen(dpx.c_str(), "count=4", 0, nullptr));
    std::unique_ptr<OmekIo> directMxf(OmekIo::AutoOpen(mxf.c_str(), "", 0, nullptr));
    ASSERT_TRUE(directDpx && directMxf);
    ASSERT_TRUE(qemtest::WriteFile(dir.File("j.zolt"), "## Omek Meta Clip ##\n\"./d%04d.dpx\",count=4\n\"./m.mxf\","
                                                       "count=4\n\"./d%04d.dpx\",start=1,count=3\n"));
    std::unique_ptr<OmekIo> clip = OpenList(dir.File("j.zolt"));
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->mClipCount, 11);
    struct Case {
        int metaFrame;
        OmekIo* member;
        int memberFrame;
    };
    // Segment lengths 4, 4 and 3 put the joins at frames 4 and 8. The last segment starts at
    // picture 1, so list frame 8 is DPX picture 1 and frame 10 is picture 3. The pointers are
    // borrowed from the two reference clips, which outlive the loop.
    for (const Case& c : {Case{3, directDpx.get(), 3}, Case{4, directMxf.get(), 0}, Case{7, directMxf.get(), 3},
                          Case{8, directDpx.get(), 1}, Case{10, directDpx.get(), 3}}) {
        SCOPED_TRACE(c.metaFrame);
        bool ok = false;
        const std::vector<char> got = ReadFrame(*clip, c.metaFrame, &ok);
        ASSERT_TRUE(ok);
        // The members store their pictures in different pixel types. The meta clip has to report
        // the type of the member that delivered the frame just read, not one fixed when the list
        // was opened.
        EXPECT_EQ(clip->GetPixel(), c.member->GetPixel());
        const std::vector<char> want = ReadFrame(*c.member, c.memberFrame, &ok);
        ASSERT_TRUE(ok);
        EXPECT_TRUE(got == want);
    }
}

TEST_F(MetaClipTest, ClipWithoutVideoAnswersFalse)
{
    WriteWave(dir, "a.wav", 2, 100, 1);
    ASSERT_TRUE(qemtest::WriteFile(dir.File("a.zolt"), "## Omek Meta Clip ##\n\"./a.wav\"\n"));
    std::unique_ptr<OmekIo> clip = OpenList(dir.File("a.zolt"));
    ASSERT_NE(clip, nullptr);
    bool ok = true;
    // The list opens, as sound alone is a valid clip; the picture calls then answer false one by
    // one. The same holds for writing, which this clip does not offer.
    ReadFrame(*clip, 0, &ok);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(clip->IsSupportingQemExtensionHeader());
    EXPECT_TRUE(log.HasPart("OmekBaseMetaClip::GetFrame - !mHasVideo"));
    EXPECT_FALSE(clip->AnalyzeHeader("x", 0, 1, nullptr));
    EXPECT_FALSE(clip->CreateHeader());
    EXPECT_FALSE(clip->PutFrame("x", 1, 0, 1));
}

TEST_F(MetaClipTest, SubstituteSegmentsTakeFactsFromTheHead)
{
    // The second segment has another size and no pixel type. The clip takes 64 x 32 from the first
    // segment, and the second adds no more than its two frames to the count.
    ASSERT_TRUE(qemtest::WriteFile(dir.File("b.zolt"), "## Omek Meta Clip ##\n\"black\",type=black,x=64,y=32,pixel=6,"
                                                           "count=2\n\"black\",type=black,x=128,y=16,count=2\n"));
    std::unique_ptr<OmekIo> clip = OpenList(dir.File("b.zolt"));
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->mX, 64);
    EXPECT_EQ(clip->mY, 32);
    EXPECT_EQ(clip->mClipCount, 4);
}

TEST_F(MetaClipTest, ListsAreReadWithTheirRules)
{
    // A comma separates options in a list line, so a comma inside a file name has to be written as
    // \054, its octal code. This file exists to show that the name is decoded before the member is
    // opened.
    WriteWave(dir, "a,b.wav", 1, 100, 1);
    WriteWave(dir, "v.wav", 1, 100, 1);
    struct Case {
        const char* name;
        std::string text;
        bool opens;
        const char* log;
    };
    const std::string black = "\"black\",type=black,x=8,y=8,count=2\n";
    // The first line must be the complete marker, though its case does not matter. An effect line
    // needs a clip before it, and video has to come before audio. Empty lines and a missing final
    // line end do no harm, while a line with 5000 extra characters refuses the whole list instead
    // of being cut.
    for (const Case& c : {Case{"header in any case", "## omek meta clip ##\n\"./v.wav\"\n", true, nullptr},
                          Case{"unfinished list", "?? Omek Meta Clip ##\n\"./v.wav\"\n", false, "not an omek meta clip"},
                          Case{"escaped comma", "## Omek Meta Clip ##\n\"./a\\054b.wav\"\n", true, nullptr},
                          Case{"effect first", "## Omek Meta Clip ##\n**volume,vol=0\n\"./v.wav\"\n", false, "!*ppHead"},
                          Case{"audio before video", "## Omek Meta Clip ##\n\"./v.wav\"\n" + black, false,
                               "video clip must precede any audio clip(s)!"},
                          Case{"no final line end, empty lines", "## Omek Meta Clip ##\n\n\n\"./v.wav\"", true, nullptr},
                          Case{"long line", "## Omek Meta Clip ##\n\"./v.wav\"," + std::string(5000, 'x') + "\n", false,
                               "line too long"},
                          Case{"empty", "", false, "not an omek meta clip"}}) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(qemtest::WriteFile(dir.File("l.zolt"), c.text));
        std::unique_ptr<OmekIo> clip = OpenList(dir.File("l.zolt"));
        EXPECT_EQ(clip != nullptr, c.opens);
        if (c.log)
            EXPECT_TRUE(log.HasPart(c.log));
    }
}

// Clip lists are read and written through the I/O layer: a refused read
// fails the list's open, a refused write fails its commit (and the
// unfinished file goes), each with its reason logged.
TEST_F(MetaClipTest, ARefusedReadOrWriteFailsTheList)
{
    WriteWave(dir, "c.wav", 1, 50, 9);
    const std::string list = dir.File("faults.zolt");
    {
        OmekMetaClipFile zolt(list, false, false);
        ASSERT_TRUE(zolt.Insert(dir.File("c.wav").c_str(), false, "count=50", false, false));
        ASSERT_TRUE(zolt.Commit());
    }
    ASSERT_NE(OpenList(list), nullptr);
    {
        // The last argument picks the direction: false makes reads of this path fail, true makes
        // writes fail. The inner scope ends the read fault before the write part starts.
        qemtest::TransferFault fault(list, 30, false);
        EXPECT_EQ(OpenList(list), nullptr);
        EXPECT_GE(fault.Failed(), 1);
    }
    // The failed open above has logged its own reasons; clearing them makes sure that the checks
    // below find messages of the failed commit.
    log.Clear();
    // Declared outside the writer's scope, so the fault is still in force while the writer is
    // destroyed, and its count can be read afterwards.
    qemtest::TransferFault fault(list, 30, true);
    {
        // The second argument permits overwriting, which is needed because the list exists
        // already. Insert still succeeds under the fault; the error shows up in Commit, which
        // leaves the writer borked and no list file behind, not even the earlier one.
        OmekMetaClipFile zolt(list, true, false);
        ASSERT_TRUE(zolt.Insert(dir.File("c.wav").c_str(), false, "count=50", false, false));
        EXPECT_FALSE(zolt.Commit());
        EXPECT_TRUE(zolt.IsBorked());
    }
    EXPECT_TRUE(log.HasPart("OmekMetaClipFile::Commit - writing content to mFile failed"));
    EXPECT_TRUE(log.HasPart("Input/output error"));
    EXPECT_FALSE(std::ifstream(list).good());
    EXPECT_EQ(fault.Failed(), 1);
}

TEST_F(MetaClipTest, WrittenListsReadBackAfterTheyMove)
{
    WriteWave(dir, "a,b.wav", 1, 100, 7);
    WriteWave(dir, "c.wav", 1, 50, 9);
    const std::string list = dir.File("w.zolt");
    {
        OmekMetaClipFile zolt(list, false, false);
        // Three rewrites happen to this entry: the folder is replaced by "./", because the member
        // lies beside the list, the comma in its name becomes \054, and the aeskey option is left
        // out.
        ASSERT_TRUE(zolt.Insert(dir.File("a,b.wav").c_str(), false, "count=100,aeskey=00112233,render=1", false, false));
        ASSERT_TRUE(zolt.Insert(dir.File("c.wav").c_str(), false, "count=50", false, false));
        ASSERT_TRUE(zolt.Commit());
        // After a successful Commit the list is closed for good and further entries are refused.
        EXPECT_FALSE(zolt.Insert("x", false, nullptr, false, false));
    }
    const std::string text = qemtest::ReadFile(list);
    // rfind with position 0 tests just the beginning of the text, so whatever the writer adds
    // after these lines does not matter here.
    EXPECT_EQ(text.rfind("## Omek Meta Clip ##\n\"./a\\054b.wav\",count=100,render=1\n\"./c.wav\",count=50\n", 0), 0u) << text;
    EXPECT_EQ(text.find("aeskey"), std::string::npos);

    // A second writer meets the file without overwrite permission.
    {
        OmekMetaClipFile again(list, false, false);
        // The refusal comes with the first Insert and stays: the second one fails as well, and the
        // writer reports itself borked. The existing file must come out of this unchanged.
        EXPECT_FALSE(again.Insert("x", false, nullptr, false, false));
        EXPECT_FALSE(again.Insert("y", false, nullptr, false, false));
        EXPECT_TRUE(again.IsBorked());
    }
    EXPECT_EQ(qemtest::ReadFile(list), text);

    // The list and its members move: "./" names follow the list.
    qemtest::TempDir other;
    // rename() cannot move a file to another file system, so this relies on both temporary folders
    // being on the same one.
    for (const char* name : {"a,b.wav", "c.wav", "w.zolt"})
        ASSERT_EQ(std::rename(dir.File(name).c_str(), other.File(name).c_str()), 0);
    std::unique_ptr<OmekIo> clip = OpenList(other.File("w.zolt"));
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->mClipCount, 150);
    EXPECT_EQ(clip->mAudio.mChannels, 1);
}

TEST_F(MetaClipTest, KeysAreNeitherTracedNorWritten)
{
    WriteWave(dir, "a.wav", 1, 10, 1);
    // The second member does not exist, so the open fails and the offending line is logged. That
    // is the path on which the option text could reach the log, with its key values in it.
    ASSERT_TRUE(qemtest::WriteFile(dir.File("k.zolt"), "## Omek Meta Clip ##\n\"./a.wav\",count=10,key=5EC12E7,"
                                                           "hmackey=5EC12E8,type=wav\n\"./missing.wav\",aeskey=5EC12E9\n"));
    EXPECT_EQ(OpenList(dir.File("k.zolt")), nullptr);
    EXPECT_TRUE(log.HasPart("offending clip"));
    for (const std::string& text : log.OmekTexts())
        EXPECT_EQ(text.find("5EC12E"), std::string::npos) << text;
    // An option is dropped when its name ends in "key", in any case: key, Monkey and AesKey go.
    // keyframe merely begins with it and is kept.
    EXPECT_EQ(OmekMetaClipStripKeys("count=1,key=1,Monkey=2,keyframe=3,AesKey=4"), "count=1,keyframe=3");
}

TEST_F(MetaClipTest, MemberOptionsAreRewritten)
{
    struct Case {
        const char* options;
        const char* written;
    };
    WriteWave(dir, "a.wav", 2, 10, 1);
    // render and metadata_only are taken out, and facts the options lack are added from the opened
    // member. The first case already gives bits=16, so channels=2 is all that is appended; the
    // empty case gets both.
    for (const Case& c : {Case{"type=wav,render=1,bits=16", "type=wav,bits=16,channels=2"},
                          Case{"metadata_only=1,type=wav", "type=wav,channels=2,bits=16"},
                          Case{"", "channels=2,bits=16"}}) {
        SCOPED_TRACE(c.options);
        std::unique_ptr<OmekIo> member(OmekIo::AutoOpen(dir.File("a.wav").c_str(), c.options, OpenWholeContainer, nullptr));
        ASSERT_NE(member, nullptr);
        OmekMetaClipFile zolt("", false, true);
        EXPECT_EQ(zolt.MemberOptions(member.get(), false), c.written);
        // With the second argument set, the member's range goes in front of the same text. The
        // file has 10 sample frames, hence start=0,count=10.
        EXPECT_EQ(zolt.MemberOptions(member.get(), true), std::string("start=0,count=10,") + c.written);
    }
}

TEST_F(MetaClipTest, ShadowModeClosesAndReopensMembers)
{
    // Has to be set before the list is opened, because the open is what reads the members' facts
    // and then closes them again.
    GlobalOmekCoreSettings().vdcpCueUp = true;
    OmekBaseMetaClip::SetAudioVfade(0);
    WriteWave(dir, "a.wav", 1, 100, 5);
    ASSERT_TRUE(qemtest::WriteFile(dir.File("s.zolt"), "## Omek Meta Clip ##\n\"./a.wav\",count=100\n"));
    std::unique_ptr<OmekIo> clip = OpenList(dir.File("s.zolt"));
    ASSERT_NE(clip, nullptr);
    auto* meta = dynamic_cast<OmekMetaClip*>(clip.get());
    ASSERT_NE(meta, nullptr);
    // After the open no member is held: mpClip is null, and the text of the list is kept in
    // mShadowClipList.
    EXPECT_TRUE(meta->mZoltShadowActive);
    EXPECT_EQ(meta->mpClip, nullptr);
    EXPECT_EQ(meta->mShadowClipList.rfind("## Omek Meta Clip ##\n", 0), 0u);
    bool ok = false;
    // The first read brings the members back without any call by the user of the clip. Suspend
    // closes them again, and a second Suspend with nothing open still succeeds, as does a read
    // after it.
    std::vector<int> s = ReadAudio(*clip, 50, 1, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(s, std::vector<int>({5 << 16}));
    EXPECT_NE(meta->mpClip, nullptr);
    EXPECT_TRUE(clip->Suspend(false, false));
    EXPECT_EQ(meta->mpClip, nullptr);
    EXPECT_TRUE(clip->Suspend(false, false));
    s = ReadAudio(*clip, 99, 1, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(s, std::vector<int>({5 << 16}));
}

namespace {

// An AS-02 bundle of component files ffmpeg writes and its version file.
bool MakeBundle(const qemtest::TempDir& dir, const std::vector<std::string>& names)
{
    // Writes version.mxf for component files that the caller has put into the folder beforehand.
    // The three steps depend on each other in this order, and the && chain stops at the first that
    // fails.
    QemMxf::MxfFileAs02Version version;
    version.mBundleFolder = dir.Path();
    version.mEssenceFileNames = names;
    return version.Create(dir.File("version.mxf")) && version.Prepare() && version.FinalizeMxflibObjects();
}

// 0.4 seconds are 10 pictures at 25 per second and 19200 samples at 48 kHz, the counts that the
// bundle test expects.
const char kPicture[] = "-f lavfi -i testsrc=size=352x288:rate=25 -t 0.4 -c:v mpeg2video -f mxf";
const char kSound[] = "-f lavfi -i sine=r=48000:f=440 -t 0.4 -c:a pcm_s24le -ac 1 -mxf_audio_edit_rate 25 "
                      "-f mxf_opatom";

}  // namespace

TEST_F(MetaClipTest, As02BundleOpensAsOneClip)
{
    ASSERT_FALSE(Ffmpeg(dir, "video.mxf", kPicture).empty());
    std::vector<std::string> names{"video.mxf"};
    // Four mono files beside one picture file are played in parallel, so they add up to four
    // channels and not to a longer clip.
    for (int i = 1; i <= 4; ++i) {
        names.push_back("audio" + std::to_string(i) + ".mxf");
        ASSERT_FALSE(Ffmpeg(dir, names.back(), kSound).empty());
    }
    ASSERT_TRUE(MakeBundle(dir, names));
    std::unique_ptr<OmekIo> clip(OmekIo::AutoOpen(dir.File("version.mxf").c_str(), "", OpenWholeContainer, nullptr));
    ASSERT_NE(clip, nullptr);
    EXPECT_STREQ(clip->GetTypeKey(), "AS02CLIP");
    EXPECT_TRUE(clip->HasVideo());
    EXPECT_EQ(clip->mX, 352);
    EXPECT_EQ(clip->mAudio.mChannels, 4);
    EXPECT_EQ(clip->mClipCount, 10);
    // The same bundle opened for sound counts in samples: 19200 for the 10 frames above.
    std::unique_ptr<OmekIo> sound(
        OmekIo::AutoOpen(dir.File("version.mxf").c_str(), "audio=1", OpenWholeContainer, nullptr));
    ASSERT_NE(sound, nullptr);
    EXPECT_TRUE(sound->HasAudio());
    EXPECT_EQ(sound->mAudio.mChannels, 4);
    EXPECT_EQ(sound->mClipCount, 19200);
    auto* meta = dynamic_cast<OmekBaseMetaClip*>(clip.get());
    ASSERT_NE(meta, nullptr);
    // No data component: the picture member carries no "auxname=".
    EXPECT_EQ(std::string(meta->mpClip->GetOptions() ? meta->mpClip->GetOptions() : "").find("auxname"),
              std::string::npos);
    int channels = 0;
    // The sound files hang on the picture member as a chain, from mpAudioStub on through
    // mSecondary. Counting the channels along it shows that all four files were really attached
    // and not just announced in mAudio.
    for (OmekIo* c = meta->mpClip->mpAudioStub; c; c = c->mSecondary)
        channels += c->GetAudioChannels();
    EXPECT_EQ(channels, 4);

    // Audio only: the sound files follow one another.
    qemtest::TempDir sounds;
    ASSERT_FALSE(Ffmpeg(sounds, "a1.mxf", kSound).empty());
    ASSERT_FALSE(Ffmpeg(sounds, "a2.mxf", kSound).empty());
    // Without a picture file the rule changes: the sound files become segments in a row, so there
    // is one channel and the lengths add up to 38400 samples.
    ASSERT_TRUE(MakeBundle(sounds, {"a1.mxf", "a2.mxf"}));
    std::unique_ptr<OmekIo> audio(OmekIo::New("AS02Clip"));
    ASSERT_NE(audio, nullptr);
    ASSERT_TRUE(audio->OpenSequenceEx(sounds.File("version.mxf").c_str(), 0, -1, "", false));
    EXPECT_FALSE(audio->HasVideo());
    EXPECT_EQ(audio->mAudio.mChannels, 1);
    EXPECT_EQ(audio->mClipCount, 2 * 19200);
}

TEST_F(MetaClipTest, As02ComponentNamesStayInsideTheBundle)
{
    // The folder is created so that "sub/../video.mxf" leads to a file that exists inside the
    // bundle. The open must fail all the same, which shows that the written name is judged and not
    // the place it leads to.
    ASSERT_EQ(::mkdir(dir.File("sub").c_str(), 0755), 0);
    ASSERT_FALSE(Ffmpeg(dir, "video.mxf", kPicture).empty());
    ASSERT_TRUE(MakeBundle(dir, {"sub/../video.mxf"}));
    std::unique_ptr<OmekIo> clip(OmekIo::New("AS02Clip"));
    ASSERT_NE(clip, nullptr);
    EXPECT_FALSE(clip->OpenSequenceEx(dir.File("version.mxf").c_str(), 0, -1, "", false));
    EXPECT_TRUE(log.HasPart("essence file name outside the bundle folder"));
}

TEST_F(MetaClipTest, As02PictureTrackOfTwoFilesIsRefused)
{
    // A material picture track that plays two component files one after
    // the other is an OP2b bundle, which the clip does not play.
    ASSERT_FALSE(Ffmpeg(dir, "v1.mxf", kPicture).empty());
    ASSERT_FALSE(Ffmpeg(dir, "v2.mxf", kPicture).empty());
    QemMxf::MxfFileAs02Version version;
    version.mBundleFolder = dir.Path();
    version.mEssenceFileNames = {"v1.mxf", "v2.mxf"};
    // FinalizeMxflibObjects is held back here, because the material package is changed between
    // Prepare and that call; MakeBundle would run all three at once.
    ASSERT_TRUE(version.Create(dir.File("version.mxf")) && version.Prepare());
    QemMxf::MxfMaterialPackage* material = version.GetHeaderPartition()->GetMetadata()->GetMaterialPackage();
    auto* first = material->GetTrack<QemMxf::MxfMpPictureEssenceTrack>(0);
    auto* second = material->GetTrack<QemMxf::MxfMpPictureEssenceTrack>(1);
    ASSERT_TRUE(first && second && !second->GetSourceClips().empty());
    // The track takes ownership of the new clip and returns a plain pointer to it. The cast is
    // valid because the object was created as an MxfMpSourceClip in the same statement.
    auto* clip = static_cast<QemMxf::MxfMpSourceClip*>(
        first->AddComponent(std::unique_ptr<QemMxf::MxfComponent>(new QemMxf::MxfMpSourceClip())));
    ASSERT_NE(clip, nullptr);
    // The added clip refers to the file package track behind the second picture track, so the
    // first track now plays v1.mxf and then v2.mxf. The clip arrived after Prepare, so its own
    // mxflib objects have to be generated and arranged before the final step.
    clip->SetFpTrack(second->GetSourceClips()[0]->GetFpTrack());
    ASSERT_TRUE(clip->GenerateMxflibObjects(first, version.GetParameterSet()) && clip->ArrangeMxflibObjects());
    ASSERT_TRUE(version.FinalizeMxflibObjects());

    std::unique_ptr<OmekIo> bundle(OmekIo::New("AS02Clip"));
    ASSERT_NE(bundle, nullptr);
    EXPECT_FALSE(bundle->OpenSequenceEx(dir.File("version.mxf").c_str(), 0, -1, "", false));
    EXPECT_TRUE(log.HasPart("video_source_clips.size() > 1; could be an OP2b file -- not supported yet"));
}

TEST_F(MetaClipTest, AudioEditUnitsAndChannelJoins)
{
    // A silent first segment answers with an empty buffer.
    ASSERT_TRUE(qemtest::WriteFile(dir.File("m.zolt"), "## Omek Meta Clip ##\n\"mute\",type=mute,channels=1,count=100\n"));
    std::unique_ptr<OmekIo> clip = OpenList(dir.File("m.zolt"));
    ASSERT_NE(clip, nullptr);
    std::vector<char> bytes(4096);
    OmekSoundProps layout;
    OmekSound sound(bytes.data(), int(bytes.size()), layout, layout);
    // Silence is reported as success with no data, so a caller must not take an mDataSize of 0 for
    // an error.
    EXPECT_TRUE(clip->GetAudioEditUnit(sound, 0, 3, 0));
    EXPECT_EQ(sound.mDataSize, 0);

    // Joining: mono to mono gives two planar channels; stereo interleaved
    // cannot join.
    OmekSoundProps mono;
    mono.mFrequency = 48000;
    mono.mChannels = 1;
    mono.mBits = 24;
    mono.mContainerBits = 32;
    mono.mSamples = 1920;
    // JoinBufferProps changes the object it is called on, so each attempt works on a copy and mono
    // stays as the reference.
    OmekSoundProps left = mono;
    EXPECT_TRUE(left.JoinBufferProps(mono));
    EXPECT_EQ(left.mChannels, 2);
    EXPECT_TRUE(left.mPlanar);
    OmekSoundProps stereo = mono;
    stereo.mChannels = 2;
    left = mono;
    EXPECT_FALSE(left.JoinBufferProps(stereo));
    EXPECT_TRUE(log.HasPart("!right.IsPlanar() && right.GetChannels() != 1 )"));
    // The sides must also cover the same time: 1919 sample frames do not match 1920, though both
    // are mono and otherwise alike.
    OmekSoundProps other = mono;
    other.mSamples = 1919;
    EXPECT_FALSE(left.JoinBufferProps(other));
    EXPECT_TRUE(log.HasPart("left.GetSampleFrames() != right.GetSampleFrames()"));
}

TEST_F(MetaClipTest, SlimSwitchingKeepsOneRealMemberPerTrack)
{
    // Segments two and three start as substitutes; playing a segment
    // brings its member back and sends the one before it back to black.
    const std::string mov = Ffmpeg(dir, "m.mov", "-f lavfi -i testsrc2=size=64x48:rate=25 -t 0.2 -c:v rawvideo "
                                                 "-pix_fmt uyvy422 -tag:v 2vuy");
    ASSERT_FALSE(mov.empty());
    std::unique_ptr<OmekIo> direct(OmekIo::AutoOpen(mov.c_str(), "", 0, nullptr));
    ASSERT_NE(direct, nullptr);
    const std::string slim = OmekBaseMetaClip::kSlimVideoSuffix;
    // The suffix at the end of a line marks the member as a substitute, so segments one and two
    // open as black while their options keep what is needed to bring the MOV back.
    ASSERT_TRUE(qemtest::WriteFile(dir.File("v.zolt"), "## Omek Meta Clip ##\n\"./m.mov\",count=3\n"
                                                       "\"./m.mov\",start=1,count=3" + slim + "\n"
                                                       "\"./m.mov\",start=2,count=3" + slim + "\n"));
    std::unique_ptr<OmekIo> clip = OpenList(dir.File("v.zolt"));
    ASSERT_NE(clip, nullptr);
    auto* meta = dynamic_cast<OmekBaseMetaClip*>(clip.get());
    ASSERT_NE(meta, nullptr);
    meta->mSlimSwitching = true;
    // Walks from the head on every call instead of keeping pointers, because a switch changes
    // which member stands at a position. The result is null when the list is shorter than i.
    auto segment = [&](int i) {
        OmekIo* p = meta->mpClip;
        while (p && i-- > 0)
            p = p->NextPrimaryClip(meta->mpClip);
        return p;
    };
    auto black = [&](int i) { return std::string(segment(i)->GetTypeKey()) == "BLACK"; };
    ASSERT_TRUE(black(1) && black(2));

    struct Step {
        int metaFrame, movFrame;
        bool black1, black2;
    };
    // Each step starts from the state the one before it left. Frame 3 brings segment one back.
    // Frame 0 belongs to the head and switches nothing. Frame 5 brings segment one back again and
    // leaves segment two as it was, so both are real, and frame 8 then finds its member already in
    // place.
    for (const Step& s : {Step{3, 1, false, true}, Step{7, 4, true, false}, Step{0, 0, true, false},
                          Step{5, 3, false, false}, Step{8, 4, false, false}}) {
        SCOPED_TRACE(s.metaFrame);
        bool ok = false;
        const std::vector<char> got = ReadFrame(*clip, s.metaFrame, &ok);
        ASSERT_TRUE(ok);
        const std::vector<char> want = ReadFrame(*direct, s.movFrame, &ok);
        ASSERT_TRUE(ok);
        EXPECT_TRUE(got == want);
        EXPECT_EQ(black(1), s.black1);
        EXPECT_EQ(black(2), s.black2);
        // A substitute carries the suffix once, the original none of it.
        for (int i = 1; i <= 2; ++i) {
            // GetOptions may return null, from which a std::string must not be built.
            const std::string options = segment(i)->GetOptions() ? segment(i)->GetOptions() : "";
            const std::size_t at = options.find(slim);
            EXPECT_EQ(at != std::string::npos, black(i));
            if (at != std::string::npos)
                EXPECT_EQ(options.find(slim, at + 1), std::string::npos);
        }
    }
    // Without the switch the substitutes stay as they are.
    meta->mSlimSwitching = false;
    // The switch functions get the address of the pointer to the member, and answer false when
    // they leave it alone.
    OmekIo* slot = segment(1);
    EXPECT_FALSE(meta->SwitchVideoSegmentBlack2Original(&slot));
    // The head is never switched.
    meta->mSlimSwitching = true;
    slot = meta->mpClip;
    EXPECT_FALSE(meta->SwitchVideoSegmentOriginal2Black(&slot));
}

TEST_F(MetaClipTest, SlimSwitchingSilencesTheSegmentsNotHeard)
{
    OmekBaseMetaClip::SetAudioVfade(0);
    WriteWave(dir, "a.wav", 1, 100, 3);
    WriteWave(dir, "b.wav", 1, 100, 7);
    WriteWave(dir, "c.wav", 1, 100, 9);
    const std::string slim = OmekBaseMetaClip::kSlimAudioSuffix;
    // The substitutes name channels=1 themselves, since an audio member whose channel count is
    // unknown gets the default of 2 in UpdateAudioClipProperties.
    ASSERT_TRUE(qemtest::WriteFile(dir.File("a.zolt"), "## Omek Meta Clip ##\n\"./a.wav\",count=100\n"
                                                       "\"./b.wav\",count=100,channels=1" + slim + "\n"
                                                       "\"./c.wav\",count=100,channels=1" + slim + "\n"));
    std::unique_ptr<OmekIo> clip = OpenList(dir.File("a.zolt"));
    ASSERT_NE(clip, nullptr);
    auto* meta = dynamic_cast<OmekBaseMetaClip*>(clip.get());
    ASSERT_NE(meta, nullptr);
    meta->mSlimSwitching = true;
    // Starts at AudioHead(), the first member of the sound chain, and treats a position past its
    // end as not muted.
    auto mute = [&](int i) {
        OmekIo* p = meta->AudioHead();
        while (p && i-- > 0)
            p = p->NextPrimaryClip(meta->AudioHead());
        return p && std::string(p->GetTypeKey()) == "MUTE";
    };
    ASSERT_TRUE(mute(1) && mute(2));
    struct Step {
        int first, value;
        bool mute1, mute2;
    };
    // Segment one holds samples 100 to 199 and segment two 200 to 299. Sample 150 brings segment
    // one back; 250 brings segment two back and mutes segment one; 10 is in the head and changes
    // nothing; 199 brings segment one back while segment two stays audible.
    for (const Step& s : {Step{150, 7, false, true}, Step{250, 9, true, false}, Step{10, 3, true, false},
                          Step{199, 7, false, false}}) {
        SCOPED_TRACE(s.first);
        bool ok = false;
        const std::vector<int> got = ReadAudio(*clip, s.first, 1, &ok);
        ASSERT_TRUE(ok);
        EXPECT_EQ(got, std::vector<int>({s.value << 16}));
        EXPECT_EQ(mute(1), s.mute1);
        EXPECT_EQ(mute(2), s.mute2);
    }
}

TEST_F(MetaClipTest, GflMembersAreConvertedToStoredTypes)
{
    OmekFormatRegistry::Register(OmekGflFormat());
    // Two pictures ffmpeg writes in a format only the GFL module reads.
    Ffmpeg(dir, "p%04d.pcx", "-f lavfi -i testsrc2=size=40x24:rate=25 -frames:v 2 -pix_fmt rgb24 -start_number 0");
    ::Run("ffmpeg -v error -y -start_number 0 -i '" + dir.File("p%04d.pcx") + "' -f rawvideo -pix_fmt rgb24 '" + dir.File("want.raw") +
        "' 2>&1");
    const std::string want = qemtest::ReadFile(dir.File("want.raw"));
    // Two pictures of 40 x 24 with three bytes per pixel are 5760 bytes. The size is checked
    // first, because the loop cuts the reference at multiples of 2880.
    ASSERT_EQ(want.size(), 2u * 40 * 24 * 3);
    ASSERT_TRUE(qemtest::WriteFile(dir.File("g.zolt"), "## Omek Meta Clip ##\n\"./p%04d.pcx\",count=2\n"));
    std::unique_ptr<OmekIo> clip = OpenList(dir.File("g.zolt"));
    ASSERT_NE(clip, nullptr);
    for (int frame = 0; frame < 2; ++frame) {
        SCOPED_TRACE(frame);
        bool ok = false;
        const std::vector<char> got = ReadFrame(*clip, frame, &ok);
        ASSERT_TRUE(ok);
        EXPECT_EQ(clip->GetPixel(), OmekTypeRgb8);
        EXPECT_EQ(clip->mLinePitch, 40 * 3);
        EXPECT_EQ(std::string(got.begin(), got.end()), want.substr(std::size_t(frame) * 40 * 24 * 3, 40 * 24 * 3));
    }
    // A buffer too small for the converted picture returns the file as read.
    Ffmpeg(dir, "flat.pcx", "-f lavfi -i color=c=red:size=400x240 -frames:v 1 -pix_fmt rgb24");
    ASSERT_TRUE(qemtest::WriteFile(dir.File("f.zolt"), "## Omek Meta Clip ##\n\"./flat.pcx\"\n"));
    std::unique_ptr<OmekIo> flat = OpenList(dir.File("f.zolt"));
    ASSERT_NE(flat, nullptr);
    const std::string file = qemtest::ReadFile(dir.File("flat.pcx"));
    // Reads go in 4096-byte units: room for the file, not for 400x240 RGB.
    AlignedBuffer small(64 << 10);
    // The picture is a single colour, which PCX run-length coding packs into very little. The file
    // fits into 65536 bytes, while the converted picture needs 400 x 240 x 3 = 288000.
    ASSERT_LT(int(file.size()), small.Size());
    int ho = 0, hs = 0, dof = 0, ds = 0;
    ASSERT_TRUE(flat->OpenFrame(0));
    EXPECT_TRUE(flat->GetFrame(small.Data(), small.Size(), &ho, &hs, &dof, &ds));
    flat->CloseFrame();
    // The call succeeds without converting, so the pixel type is what tells a caller that the
    // buffer holds the file's own bytes and not RGB.
    EXPECT_EQ(flat->GetPixel(), OmekTypeGfl);
    EXPECT_EQ(std::string(small.Data() + dof, std::size_t(ds)), file);
    EXPECT_TRUE(log.HasPart("* mY > allocated - align_dest"));
    OmekFormatRegistry::Unregister(OmekGflFormat());
}

namespace {

// Makes a writable copy with new[], including the terminating zero: "som=25" takes 7 bytes.
char* OptionText(const char* text)
{
    char* copy = new char[std::strlen(text) + 1];
    std::strcpy(copy, text);
    return copy;
}

}  // namespace

// The update steps of members: a member opened quickly takes its pixel, x
// and y options, every member its refined start of material; audio facts
// still unset take their options or the defaults 2 channels, 24 bits,
// 48000 Hz and time reference 0, and facts already known stay.
// The speaker positions of a member's channels reach the meta clip: those an
// RF64 file's extensible format names (ffmpeg's 5.1 layout), and a silent
// member's "channelmask" option.
TEST_F(MetaClipTest, MembersGiveTheirChannelMask)
{
    OmekBaseMetaClip::SetAudioVfade(0);
    OmekFormatRegistry::Register(OmekRf64Format());
    // pan copies the single sine channel into all six channels of the layout, and 0.1 seconds at
    // 48 kHz give the 4800 samples named in the list. "-rf64 always" forces the RF64 form, which a
    // file this short would not need.
    const std::string rf64 = Ffmpeg(dir, "surround.wav",
                                    "-f lavfi -i sine=r=48000:d=0.1 -af \"pan=5.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0\" "
                                    "-c:a pcm_s24le -rf64 always");
    ASSERT_FALSE(rf64.empty());
    ASSERT_TRUE(qemtest::WriteFile(dir.File("surround.zolt"), "## Omek Meta Clip ##\n\"./surround.wav\",count=4800\n"));
    std::unique_ptr<OmekIo> surround = OpenList(dir.File("surround.zolt"));
    // Taken out again before the checks on the opened clip, so that a failure in them cannot leave
    // the format registered for later tests.
    OmekFormatRegistry::Unregister(OmekRf64Format());
    ASSERT_NE(surround, nullptr);
    EXPECT_EQ(surround->mAudio.mChannels, 6);
    EXPECT_EQ(surround->mAudio.mChannelMask, 0x3Fu);  // FL FR FC LFE BL BR

    // A silent member has no file header to read speaker positions from, so the option is its
    // source: 3 sets the two lowest bits, front left and front right.
    ASSERT_TRUE(qemtest::WriteFile(dir.File("mute.zolt"),
                                   "## Omek Meta Clip ##\n\"mute\",type=mute,channels=2,channelmask=3,count=100\n"));
    std::unique_ptr<OmekIo> mute = OpenList(dir.File("mute.zolt"));
    ASSERT_NE(mute, nullptr);
    EXPECT_EQ(mute->mAudio.mChannelMask, 3u);
}

TEST_F(MetaClipTest, MembersTakeTheirOptionsStartAndAudioDefaults)
{
    TestClip quick;
    // mQuick is what lets the pixel, x and y options through. som is applied to any member;
    // besides the value it sets the flag that the start of material is known.
    quick.mQuick = true;
    quick.mOptions = OptionText("pixel=6,x=64,y=32,som=90000");
    EXPECT_TRUE(OmekBaseMetaClip::UpdateVideoClipProperties(quick));
    EXPECT_EQ(quick.mPixel, 6);
    EXPECT_EQ(quick.mX, 64);
    EXPECT_EQ(quick.mY, 32);
    EXPECT_TRUE(quick.mStartOfMaterialKnown);
    EXPECT_EQ(quick.mStartOfMaterial, 90000);

    TestClip opened;  // opened in full: its header's facts stay
    opened.mX = 720;
    opened.mOptions = OptionText("x=64,som=25");
    EXPECT_TRUE(OmekBaseMetaClip::UpdateVideoClipProperties(opened));
    EXPECT_EQ(opened.mX, 720);
    EXPECT_EQ(opened.mStartOfMaterial, 25);

    TestClip plain;
    EXPECT_TRUE(OmekBaseMetaClip::UpdateAudioClipProperties(plain));
    EXPECT_EQ(plain.mAudio.mChannels, 2);
    EXPECT_EQ(plain.mAudio.mBits, 24);
    EXPECT_EQ(plain.mAudio.mFrequency, 48000.0);
    EXPECT_EQ(plain.mTimeReference, 0);
    EXPECT_EQ(plain.mAudio.mChannelMask, 0u);

    TestClip given;
    // Each value differs from its default, so the checks show that the options were really read.
    given.mOptions = OptionText("channels=6,bits=16,freq=44100,timereference=1234,channelmask=63");
    EXPECT_TRUE(OmekBaseMetaClip::UpdateAudioClipProperties(given));
    EXPECT_EQ(given.mAudio.mChannels, 6);
    EXPECT_EQ(given.mAudio.mBits, 16);
    EXPECT_EQ(given.mAudio.mFrequency, 44100.0);
    EXPECT_EQ(given.mTimeReference, 1234);
    EXPECT_EQ(given.mAudio.mChannelMask, 63u);

    // Each fact set here differs from both the default and the option: 1 channel against 2 and 6,
    // 20 bits against 24 and 16. Whichever of the two were wrongly applied, a check would notice
    // it.
    TestClip known;
    known.mAudio.mChannels = 1;
    known.mAudio.mBits = 20;
    known.mAudio.mFrequency = 96000;
    known.mTimeReference = 77;
    known.mAudio.mChannelMask = 0x3;
    known.mOptions = OptionText("channels=6,bits=16,frequency=44100,timereference=1234,channelmask=63");
    EXPECT_TRUE(OmekBaseMetaClip::UpdateAudioClipProperties(known));
    EXPECT_EQ(known.mAudio.mChannels, 1);
    EXPECT_EQ(known.mAudio.mBits, 20);
    EXPECT_EQ(known.mAudio.mFrequency, 96000.0);
    EXPECT_EQ(known.mTimeReference, 77);
    EXPECT_EQ(known.mAudio.mChannelMask, 0x3u);
}
