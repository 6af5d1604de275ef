// Reading movies through the MOV module: movies that ffmpeg writes open
// through OmekIo by type, extension and header probe, and give ffmpeg's
// decoded pictures, its samples (as left-aligned 32-bit samples) and
// ffprobe's timecode; the sidecar fallback, picture facts, clip start,
// bounds and bulk audio reading of side-by-side audio tracks.
#include "omek/quicktime/OmekQT.h"
#include "omek/quicktime/QTNativeReader.h"
#include "omek/quicktime/QTReader.h"
#include "omek/quicktime/tests/QTTestMovie.h"

#include "omek/io/OmekErrorList.h"
#include "omek/io/OmekFormatRegistry.h"
#include "omek/io/OmekSound.h"
#include "omek/io/omek_io.h"
#include "platform/qemlog/LogCapture.h"
#include "platform/qemlog/OmekLog.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// The string may hold raw picture or sound bytes as well as text, so commands with binary output
// send their messages to /dev/null.
std::string RunTool(const std::string& command)
{
    return qemtest::CommandOutput(command);
}

// Samples of audio stream index as signed 32-bit (ffmpeg left-aligns).
std::vector<std::int32_t> FfmpegSamples(const std::string& path, int stream)
{
    // The map 0:a:N counts among the audio streams alone, so stream 0 is the first sound track
    // even when a video track precedes it.
    const std::string raw = RunTool("ffmpeg -v error -i '" + path + "' -map 0:a:" + std::to_string(stream) +
                                    " -f s32le - 2>/dev/null");
    // The division drops a last partial sample. Copying s32le bytes straight into integers relies
    // on a little-endian host.
    std::vector<std::int32_t> out(raw.size() / 4);
    std::memcpy(out.data(), raw.data(), out.size() * 4);
    return out;
}

// Registers the format for the length of one test. GoogleTest builds a new fixture for each test,
// so the register and unregister calls stay paired, and the tests can find the format by type,
// extension or header.
class Registered : public ::testing::Test {
protected:
    Registered() { OmekFormatRegistry::Register(OmekQTFormat()); }
    ~Registered() override { OmekFormatRegistry::Unregister(OmekQTFormat()); }
};

// Reads one frame through the OpenFrame and GetFrame pair and cuts out the picture itself, which
// begins dof bytes into the buffer. Failures are EXPECTs: the test goes on, and a call that set
// nothing leaves an empty vector and a size of 0.
std::vector<char> ReadFrame(OmekIo& clip, int frame, int* size)
{
    // The 16 MiB on top of mDataSize leave room for whatever the reader places in front of or
    // behind the picture.
    std::vector<char> buffer(std::size_t(clip.mDataSize) + (16 << 20));
    EXPECT_TRUE(clip.OpenFrame(frame));
    int ho = 0, hs = 0, dof = 0, ds = 0;
    EXPECT_TRUE(clip.GetFrame(buffer.data(), int(buffer.size()), &ho, &hs, &dof, &ds)) << frame;
    *size = ds;
    return std::vector<char>(buffer.begin() + dof, buffer.begin() + dof + ds);
}

// Reads count frames of interleaved 32-bit samples and demands that the whole buffer is filled
// from its start. A read that may come back short, or fail, has to call LoadAudioFrames itself. A
// negative first is allowed and asks for time before the clip.
std::vector<std::int32_t> ReadAudio(OmekIo& clip, std::int64_t first, int count)
{
    std::vector<std::int32_t> out(std::size_t(count) * std::size_t(clip.mAudio.mChannels));
    // Starting from -1 makes an output that the call never wrote fail the checks below.
    int offset = -1, filled = -1;
    EXPECT_TRUE(clip.LoadAudioFrames(first, count, reinterpret_cast<char*>(out.data()), int(out.size() * 4), &offset,
                                     &filled));
    EXPECT_EQ(offset, 0);
    EXPECT_EQ(filled, int(out.size() * 4));
    return out;
}

// Ends in "size=", so the text appended to it must begin with the picture size, as in
// "720x486:rate=25".
const std::string Src = "-f lavfi -i testsrc2=size=";
// Carries its own trailing space; options can follow directly.
const std::string Tone = "-f lavfi -i sine=r=48000:f=440:duration=1 ";

// One movie to write and the ffmpeg output to hold it against. The reference options must give the
// same pixel packing as the clip, since the test compares bytes.
struct VideoCase {
    const char* name;
    std::string arguments;
    std::string reference;  // ffmpeg output options of the reference
    int width, height, frames;
    int shift;  // our line y is ffmpeg's line y + shift
};

class OmekQTVideo : public Registered, public ::testing::WithParamInterface<VideoCase> {};

// Writes the movie, decodes it once with ffmpeg and once through OmekIo, then compares three
// frames line by line, together with the timecode that the clip reports after each read.
TEST_P(OmekQTVideo, FramesEqualFfmpeg)
{
    const VideoCase& c = GetParam();
    qemtest::TempDir dir;
    const std::string path = qttest::Ffmpeg(dir, std::string(c.name) + ".mov", c.arguments + " -timecode 10:00:00:00");
    ASSERT_FALSE(path.empty());
    const std::string reference = RunTool("ffmpeg -v error -i '" + path + "' " + c.reference + " - 2>/dev/null");
    // The reference is all frames end to end. A length that the frame count does not divide means
    // a missing or extra frame, and the frame size derived next would be wrong.
    ASSERT_EQ(reference.size() % std::size_t(c.frames), 0u);
    const std::size_t frameBytes = reference.size() / std::size_t(c.frames);

    OmekErrorList errors;
    std::unique_ptr<OmekIo> clip(OmekIo::AutoOpen(path.c_str(), "", 0, &errors));
    ASSERT_NE(clip, nullptr);
    EXPECT_STREQ(clip->GetTypeKey(), "MOV");
    EXPECT_EQ(clip->mX, c.width);
    EXPECT_EQ(clip->mY, c.height);
    EXPECT_EQ(clip->mVideo.mTotalFrames, c.frames);
    EXPECT_DOUBLE_EQ(clip->GetFrameRate(), 25.0);
    const std::string tc = RunTool("ffprobe -v error -show_entries stream_tags=timecode -of csv=p=0 '" + path + "'");
    // ffprobe may print the timecode of more than one stream; the scan takes the first and ignores
    // the rest.
    int h = 0, m = 0, s = 0, f = 0;
    ASSERT_EQ(std::sscanf(tc.c_str(), "%d:%d:%d:%d", &h, &m, &s, &f), 4) << tc;
    // The first, middle and last frame: for 5 frames these are 0, 2 and 4.
    for (int n : {0, c.frames / 2, c.frames - 1}) {
        SCOPED_TRACE(n);
        int size = 0;
        const std::vector<char> got = ReadFrame(*clip, n, &size);
        ASSERT_EQ(std::size_t(size), frameBytes);
        // Both buffers hold equally long lines without extra bytes between frames, so the line
        // length follows from the frame size.
        const std::size_t line = frameBytes / std::size_t(c.height);
        int differing = 0;
        for (int y = 0; y + c.shift < c.height; ++y)
            differing += std::memcmp(got.data() + line * std::size_t(y),
                                     reference.data() + frameBytes * std::size_t(n) + line * std::size_t(y + c.shift),
                                     line) != 0;
        EXPECT_EQ(differing, 0);
        // mTimeCode belongs to the frame read last, so this check has to follow ReadFrame. From
        // 10:00:00:00 at 25 frames a second the start is frame 900000, and frame 4 must show the
        // timecode of 900004.
        EXPECT_EQ(clip->mTimeCode, OmekIo::FrameToTc(((h * 60 + m) * 60 + s) * 25 + f + n, 25.0, false));
    }
}

// The v210 case copies the stream without decoding, which compares the packed words as stored. The
// other cases decode to uyvy422, the layout the clip gives for them. The last number of each case
// is the line shift.
INSTANTIATE_TEST_SUITE_P(
    Ffmpeg, OmekQTVideo,
    ::testing::Values(
        VideoCase{"dnxhd", Src + "1920x1080:rate=25 -t 0.2 -c:v dnxhd -b:v 120M -pix_fmt yuv422p -flags +ildct",
                  "-f rawvideo -pix_fmt uyvy422", 1920, 1080, 5, 0},
        VideoCase{"v210", Src + "720x486:rate=25 -t 0.2 -c:v v210", "-c:v copy -f rawvideo", 720, 486, 5, 0},
        VideoCase{"2vuy", Src + "720x576:rate=25 -t 0.2 -c:v rawvideo -pix_fmt uyvy422 -tag:v 2vuy",
                  "-f rawvideo -pix_fmt uyvy422", 720, 576, 5, 0},
        // The DV decoder gives the 576-line picture one line up.
        VideoCase{"dvcpro50", Src + "720x576:rate=25 -t 0.2 -c:v dvvideo -pix_fmt yuv422p",
                  "-f rawvideo -pix_fmt uyvy422", 720, 576, 5, 1}),
    [](const ::testing::TestParamInfo<VideoCase>& info) { return std::string(info.param.name); });

// DNxHR 4:4:4 as ffmpeg writes it (10-bit 4:4:4, coded as Y'CbCr or as
// R'G'B') opens as the DNx444 type and decodes to ffmpeg's own R'G'B'.
TEST_F(Registered, DnxHr444DecodesAsWhatItIs)
{
    // Both pixel formats use the same encoder profile, so the loop differs only in whether the
    // coded components are Y'CbCr or R'G'B'.
    qemtest::TempDir dir;
    for (const char* format : {"yuv444p10le", "gbrp10le"}) {
        SCOPED_TRACE(format);
        const std::string path = qttest::Ffmpeg(dir, std::string(format) + ".mov",
                                        Src + "1920x1080:rate=25 -t 0.12 -c:v dnxhd -profile:v dnxhr_444 -pix_fmt " +
                                            format);
        ASSERT_FALSE(path.empty());
        const std::size_t pixels = 1920 * 1080;
        const std::string reference =
            RunTool("ffmpeg -v error -i '" + path + "' -f rawvideo -pix_fmt gbrp10le - 2>/dev/null");
        // Three frames (0.12 s at 25) of three planes with 16-bit words, thus 6 bytes a pixel and
        // 12441600 bytes a frame. The offsets into the reference below depend on this.
        ASSERT_EQ(reference.size(), 3 * pixels * 6);
        OmekErrorList errors;
        std::unique_ptr<OmekIo> clip(OmekIo::AutoOpen(path.c_str(), "", 0, &errors));
        ASSERT_NE(clip, nullptr);
        EXPECT_EQ(clip->GetPixel(), 185);
        EXPECT_EQ(clip->mX, 1920);
        EXPECT_EQ(clip->mY, 1080);
        ASSERT_EQ(clip->mVideo.mTotalFrames, 3);
        for (int n = 0; n < 3; ++n) {
            int size = 0;
            const std::vector<char> got = ReadFrame(*clip, n, &size);
            // Our picture has four 16-bit components a pixel, 8 bytes, against the 6 of the
            // reference.
            ASSERT_EQ(std::size_t(size), pixels * 8) << n;
            // The two layouts cannot be compared byte by byte, and colour conversion may round
            // differently, so a signal-to-noise ratio above 50 is asked for. The reference frame n
            // starts at n x pixels x 6.
            EXPECT_GT(qemtest::Argb16PsnrAgainstGbrp10(std::string(got.begin(), got.end()),
                                                       reference.substr(std::size_t(n) * pixels * 6, pixels * 6), pixels),
                      50.0)
                << n;
        }
    }
}

// ffmpeg's AVC-Intra 100 movie of five frames (x264's samples: delimiter,
// parameter sets, filler, SEI units, slices; 512 + 568320 bytes each).
std::string AvcIntraMovie(const qemtest::TempDir& dir)
{
    // Made in two steps: x264 writes a raw stream, which is then wrapped with "-c copy" so that
    // its units reach the movie without being encoded again. The raw file is read at a stated 25
    // frames a second to give the movie its timing.
    const std::string h264 = dir.File("avci.h264");
    RunTool("ffmpeg -nostdin -v error -y " + Src + "1920x1080:rate=25 -t 0.2 -c:v libx264 -pix_fmt yuv422p10le "
            "-x264-params avcintra-class=100 -f h264 '" + h264 + "' 2>&1");
    return qttest::Ffmpeg(dir, "avci.mov", "-nostdin -r 25 -i '" + h264 + "' -c copy");
}

// One unit of a sample. Because the start code stays in bytes, joining the units in order gives
// back the sample.
struct NalUnit {
    int type;
    std::string bytes;  // with its start code
};

// A sample's units behind their start codes (ITU-T H.264 Annex B); each
// unit runs from its start code to the next.
std::vector<NalUnit> Units(const std::string& sample)
{
    // Collects the start of each unit first; the cuts are made afterwards, when the start of the
    // following unit is known.
    std::vector<std::size_t> starts;
    // Looks for 00 00 01 and steps back one byte when a zero precedes it, which covers the
    // four-byte form: for 00 00 00 01 at 10 the match is at 11 and the unit starts at 10. The
    // bound i + 3 keeps a header byte behind every match. Coded units cannot contain the pattern,
    // since H.264 escapes it.
    for (std::size_t i = 0; i + 3 < sample.size(); ++i)
        if (sample.compare(i, 3, std::string("\0\0\1", 3)) == 0)
            starts.push_back(i > 0 && sample[i - 1] == 0 ? i - 1 : i);
    std::vector<NalUnit> units;
    for (std::size_t k = 0; k < starts.size(); ++k) {
        // The last unit has no successor and runs to the end of the sample.
        const std::size_t end = k + 1 < starts.size() ? starts[k + 1] : sample.size();
        NalUnit u;
        u.bytes = sample.substr(starts[k], end - starts[k]);
        // The pair 00 01 ends both forms of the start code, so the byte two places on is the unit
        // header. Its low five bits are the type: 0x67 gives 7, a sequence parameter set.
        u.type = std::uint8_t(u.bytes[u.bytes.find(std::string("\0\1", 2)) + 2]) & 0x1F;
        units.push_back(u);
    }
    return units;
}

// Rewrites every video sample of the movie at path through edit (sample
// number from 0, its units), which keeps its size; false when a sample's
// place is not where ffprobe says.
bool EditSamples(const std::string& path,
                 const std::function<std::string(int, const std::vector<NalUnit>&)>& edit)
{
    // The edits are made in memory, and the file is written once at the end. When a sample cannot
    // be located the function returns early and the movie on disk stays as it was.
    std::string bytes = qemtest::ReadFile(path);
    std::istringstream packets(
        RunTool("ffprobe -v error -select_streams v -show_entries packet=size,pos -of csv=p=0 '" + path + "'"));
    // Counts the samples handled and is at the same time the number handed to edit.
    int edited = 0;
    for (std::string line; std::getline(packets, line); ++edited) {
        long long size = -1, at = -1;
        // Each line reads "size,pos". A position that is not a number, or a range that runs past
        // the file, ends the edit with false.
        if (std::sscanf(line.c_str(), "%lld,%lld", &size, &at) != 2 || std::size_t(at + size) > bytes.size())
            return false;
        const std::string sample = edit(edited, Units(bytes.substr(std::size_t(at), std::size_t(size))));
        // The movie's tables store sizes and offsets. A sample that grew or shrank would move the
        // bytes after it and leave those tables pointing at the wrong places.
        EXPECT_EQ(sample.size(), std::size_t(size)) << edited;
        bytes.replace(std::size_t(at), std::size_t(size), sample);
    }
    // AvcIntraMovie writes 0.2 s at 25 frames a second, so exactly five samples are expected; with
    // another count nothing is written.
    return edited == 5 && qemtest::WriteFile(path, bytes);
}

// The movie opens and its frames n are ffmpeg's pictures of the same file.
void ExpectFramesAsFfmpeg(const std::string& path, std::initializer_list<int> frames)
{
    // ffmpeg decodes the edited file itself and packs the pictures as v210, the layout that the
    // clip is expected to return, which allows a comparison by bytes.
    const std::string reference = RunTool("ffmpeg -v error -i '" + path + "' -c:v v210 -f rawvideo - 2>/dev/null");
    ASSERT_FALSE(reference.empty());
    // Five frames are assumed here; the frame count of the clip is checked below.
    const std::size_t frameBytes = reference.size() / 5;
    OmekErrorList errors;
    std::unique_ptr<OmekIo> clip(OmekIo::AutoOpen(path.c_str(), "", 0, &errors));
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->mVideo.mTotalFrames, 5);
    for (int n : frames) {
        int got = 0;
        const std::vector<char> frame = ReadFrame(*clip, n, &got);
        // The sizes must agree before the comparison, which reads frameBytes from both buffers.
        ASSERT_EQ(std::size_t(got), frameBytes) << n;
        EXPECT_EQ(std::memcmp(frame.data(), reference.data() + frameBytes * std::size_t(n), frameBytes), 0) << n;
    }
}

// An AVC-Intra 100 movie whose samples begin with SEI units, as some
// cameras write them: ffmpeg's movie with the SEI units moved to the front,
// so that each sample keeps its bytes and its constant size. It opens and
// decodes as ffmpeg decodes it.
TEST_F(Registered, AvcIntraSampleThatBeginsWithSeiUnits)
{
    qemtest::TempDir dir;
    const std::string path = AvcIntraMovie(dir);
    ASSERT_FALSE(path.empty());
    // Sorts the units into two strings and joins them again. The order 9, 7, 8, 12, 6, 5 becomes
    // 6, 9, 7, 8, 12, 5. Nothing is added or removed, so the size that EditSamples checks holds.
    ASSERT_TRUE(EditSamples(path, [](int, const std::vector<NalUnit>& units) {
        std::string sei, rest;
        bool seenSlice = false;
        for (const NalUnit& u : units) {
            // Type 5 is a slice of an IDR picture, type 6 an SEI unit. Once a slice has been seen
            // the flag stays set, and an SEI unit behind it keeps its place.
            seenSlice = seenSlice || u.type == 5;
            (u.type == 6 && !seenSlice ? sei : rest) += u.bytes;
        }
        // Without SEI units to move, the sample would be unchanged and the test would prove
        // nothing.
        EXPECT_FALSE(sei.empty());
        return sei + rest;
    }));
    ExpectFramesAsFfmpeg(path, {0, 2, 4});
}

// The units in front of the first slice in other orders that H.264 allows
// (ITU-T H.264 7.4.1.2.3: the delimiter first when there is one; SEI units
// and parameter sets in any order before the first slice): the movie opens
// and decodes as ffmpeg decodes it. Each sample keeps its size; a sample
// without its delimiter carries its 6 bytes as 0xFF bytes of the filler.
struct UnitOrderCase {
    const char* name;
    std::vector<int> order;  // unit types in front of the first slice; 6 stands for all SEI units
    bool everySample;        // else the first sample only
};

// GoogleTest finds this overload by argument type and prints the case's name in its messages,
// where it would otherwise dump the bytes of the struct.
void PrintTo(const UnitOrderCase& c, std::ostream* os) { *os << c.name; }

class AvcIntraUnitOrder : public Registered, public ::testing::WithParamInterface<UnitOrderCase> {};

// Takes each sample apart by unit type, puts the part in front of the first slice together again
// in the order of the case, and compares the decoded frames with ffmpeg's.
TEST_P(AvcIntraUnitOrder, OpensAndDecodesAsFfmpeg)
{
    const UnitOrderCase& c = GetParam();
    qemtest::TempDir dir;
    const std::string path = AvcIntraMovie(dir);
    ASSERT_FALSE(path.empty());
    ASSERT_TRUE(EditSamples(path, [&c](int sample, const std::vector<NalUnit>& units) {
        std::string all;
        for (const NalUnit& u : units)
            all += u.bytes;
        // Cases that change the first sample alone return the later ones joined as they were. They
        // still pass through the size check of EditSamples.
        if (sample > 0 && !c.everySample)
            return all;
        // Units of one type are joined in the order in which they came, so one entry holds all the
        // SEI units and the order of a case can place them as a block.
        std::map<int, std::string> front;  // by type, up to the first slice
        std::string slices;
        bool seenSlice = false;
        for (const NalUnit& u : units) {
            // The flag is set before the unit is filed, so the first slice itself already goes to
            // slices, as does everything after it.
            seenSlice = seenSlice || u.type == 5;
            (seenSlice ? slices : front[u.type]) += u.bytes;
        }
        // The padding below is fixed at 6 bytes, so the delimiter must be exactly that long. If
        // the type is absent, the map makes an empty entry here and the check fails.
        EXPECT_EQ(front[9].size(), 6u);
        EXPECT_EQ(front[12].size(), 6u);
        EXPECT_FALSE(front[6].empty());
        bool delimiter = false;
        std::string out;
        // A type that the case leaves out is dropped from the sample. Only the delimiter is made
        // up for below; any other omission would shorten the sample and fail the size check.
        for (int type : c.order) {
            delimiter = delimiter || type == 9;
            out += front[type];
        }
        if (!delimiter) {
            // filler_data_rbsp: 0xFF bytes, then the stop bit.
            std::string& filler = front[12];
            EXPECT_EQ(filler.substr(filler.size() - 1), "\x80");
            // The new bytes go in front of the filler's last byte, so the stop bit still ends the
            // unit: a filler of 6 bytes becomes 12, and the sample keeps its length without the
            // delimiter. The search locates the filler wherever the order has put it.
            out.insert(out.find(filler) + filler.size() - 1, std::string(6, '\xFF'));
        }
        return out + slices;
    }));
    // Frame 0 comes from a rearranged sample in every case. Frames 1 and 4 show that the samples
    // behind it still decode, whether they were rearranged or not.
    ExpectFramesAsFfmpeg(path, {0, 1, 4});
}

// The names become part of the test names, for which GoogleTest takes letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Orders, AvcIntraUnitOrder,
    ::testing::Values(UnitOrderCase{"DelimiterSeiParameterSetsInTheFirstSample", {9, 6, 7, 8, 12}, false},
                      UnitOrderCase{"SeiBetweenTheParameterSetsInTheFirstSample", {9, 7, 6, 8, 12}, false},
                      UnitOrderCase{"SeiFirstWithoutDelimiterInEverySample", {6, 7, 8, 12}, true}),
    [](const ::testing::TestParamInfo<UnitOrderCase>& info) { return std::string(info.param.name); });

// A first sample whose sequence parameter set is gone (its unit turned
// into filler of the same length) is refused at open, and the error line
// says why.
TEST_F(Registered, AvcIntraFirstSampleWithoutSequenceParameterSetIsRefusedWithItsReason)
{
    qemtest::TempDir dir;
    const std::string path = AvcIntraMovie(dir);
    ASSERT_FALSE(path.empty());
    // Turns the parameter set of sample 0 into filler and passes the other units on untouched, so
    // the tables of the movie stay true and the missing set is the one thing that differs.
    ASSERT_TRUE(EditSamples(path, [](int sample, const std::vector<NalUnit>& units) {
        std::string out;
        for (const NalUnit& u : units) {
            if (sample == 0 && u.type == 7) {
                // nal_unit_type 12, 0xFF bytes, the stop bit.
                const std::size_t header = u.bytes.find(std::string("\0\1", 2)) + 2;
                // The pieces add up to the old length: start code, one header byte, the 0xFF
                // bytes, one stop byte. A unit of 30 bytes with a four-byte start code becomes 4 +
                // 1 + 24 + 1.
                out += u.bytes.substr(0, header) + "\x0C" + std::string(u.bytes.size() - header - 2, '\xFF') + "\x80";
            } else {
                out += u.bytes;
            }
        }
        return out;
    }));
    // The capture must exist before the open, since the reason is logged while AutoOpen runs.
    QemLog::Capture capture;
    OmekErrorList errors;
    std::unique_ptr<OmekIo> clip(OmekIo::AutoOpen(path.c_str(), "", 0, &errors));
    EXPECT_EQ(clip, nullptr);
    bool said = false;
    // The refusal may stand among other error lines and inside a longer one, so every captured
    // line is searched for the text.
    for (const std::string& text : capture.OmekTexts(OmekLogError))
        said = said || text.find("QemQuickTime::Decoder::InitAvcIntra - first sample refused: a picture parameter set "
                                 "without a sequence parameter set in front of the first slice") != std::string::npos;
    EXPECT_TRUE(said);
}

// Every matrix code of the 'colr' atom gives the clip the matrix it names;
// codes without a matrix of their own keep the codec's default (601 for
// standard-definition 4:2:2). PAL DV as ffmpeg tags it (code 5) reads.
TEST_F(Registered, ColourMatrixCodesOfTheColrAtom)
{
    qemtest::TempDir dir;
    // The code is the number that the file must carry for ffmpeg's name, the matrix the value that
    // the clip must report. Several codes share 601.
    const struct {
        const char* space;
        int code;
        int matrix;
    } cases[] = {{"bt709", 1, 274},   {"fcc", 4, 601},      {"bt470bg", 5, 601}, {"smpte170m", 6, 601},
                 {"smpte240m", 7, 240}, {"bt2020nc", 9, 601}, {"unknown", 2, 601}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.space);
        const std::string path = qttest::Ffmpeg(dir, std::string(c.space) + ".mov",
                                        Src + "720x576:rate=25 -t 0.08 -c:v rawvideo -pix_fmt uyvy422 -tag:v 2vuy "
                                              "-color_primaries bt709 -color_trc bt709 -colorspace " + c.space);
        ASSERT_FALSE(path.empty());
        const std::string bytes = qemtest::ReadFile(path);
        // The position is that of the atom's type, not of its size field in front. "nclc" follows
        // directly, so the search finds the colour atom of that kind.
        const std::size_t colr = bytes.find("colrnclc");
        // Code 2 names no matrix, so for it the atom is not required and the default alone is
        // tested.
        if (c.code != 2) {
            ASSERT_NE(colr, std::string::npos);
            // From the type the atom holds 4 bytes of type, 4 of "nclc", 2 of primaries and 2 of
            // transfer. The matrix fills bytes 12 and 13 in big-endian order, so the small codes
            // used here sit in byte 13.
            EXPECT_EQ(static_cast<unsigned char>(bytes[colr + 13]), c.code);
        }
        OmekErrorList errors;
        std::unique_ptr<OmekIo> clip(OmekIo::AutoOpen(path.c_str(), "", 0, &errors));
        ASSERT_NE(clip, nullptr);
        EXPECT_EQ(clip->GetColorMatrix(), c.matrix);
    }
    const std::string dv = qttest::Ffmpeg(dir, "pal.mov",
                                  Src + "720x576:rate=25 -t 0.12 -c:v dvvideo -pix_fmt yuv420p -colorspace bt470bg -color_primaries bt470bg -color_trc gamma28");
    ASSERT_FALSE(dv.empty());
    OmekErrorList errors;
    std::unique_ptr<OmekIo> clip(OmekIo::AutoOpen(dv.c_str(), "", 0, &errors));
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->GetColorMatrix(), 601);
    int size = 0;
    // The movie has three frames (0.12 s at 25); reading the last shows that the picture can be
    // decoded as well as described.
    EXPECT_FALSE(ReadFrame(*clip, 2, &size).empty());
}

// One sound movie to write and the facts that the clip must report about it. Streams of a case
// have equal channel counts: the test divides channels by streams.
struct AudioCase {
    const char* name;
    std::string arguments;
    int streams;
    int channels;  // all streams together
    int bits;
};

class OmekQTAudio : public Registered, public ::testing::WithParamInterface<AudioCase> {};

// Compares the clip's interleaved samples with those of ffmpeg's separate streams, from the start
// and from a place inside, and then reads across the start of the clip.
TEST_P(OmekQTAudio, SamplesEqualFfmpeg)
{
    const AudioCase& c = GetParam();
    qemtest::TempDir dir;
    const std::string path = qttest::Ffmpeg(dir, std::string(c.name) + ".mov", c.arguments);
    ASSERT_FALSE(path.empty());
    std::unique_ptr<OmekIo> clip(OmekIo::AutoOpen(path.c_str(), "audio=1", 0, nullptr));
    ASSERT_NE(clip, nullptr);
    ASSERT_EQ(clip->mAudio.mChannels, c.channels);
    EXPECT_EQ(clip->mAudio.mBits, c.bits);
    EXPECT_DOUBLE_EQ(clip->mAudio.mFrequency, 48000);
    EXPECT_EQ(clip->GetAudioTrackCount(), c.streams);
    std::vector<std::vector<std::int32_t>> reference;
    // Each stream is decoded on its own, because the clip joins all of them into one interleaved
    // buffer.
    for (int s = 0; s < c.streams; ++s)
        reference.push_back(FfmpegSamples(path, s));
    const int perStream = c.channels / c.streams;
    // Counts frames, not single samples: one second of stereo at 48000 gives 96000 values and
    // 48000 frames.
    const std::int64_t total = std::int64_t(reference[0].size()) / perStream;
    ASSERT_EQ(clip->mAudio.mTotalFrames, total);
    // The second start lies inside the sound, at no round position, so the reader must find a
    // sample within its data. Both reads run to the last frame.
    for (std::int64_t from : {std::int64_t(0), std::int64_t(1601)}) {
        const int count = int(total - from);
        const std::vector<std::int32_t> got = ReadAudio(*clip, from, count);
        int mismatches = 0;
        // Channel ch of the clip is channel ch % perStream of stream ch / perStream. With four
        // mono tracks, channel 2 is the only channel of stream 2; with one stereo track, both
        // channels come from stream 0.
        for (int i = 0; i < count; ++i)
            for (int ch = 0; ch < c.channels; ++ch)
                mismatches += got[std::size_t(i) * c.channels + ch] !=
                              reference[ch / perStream][std::size_t(i + from) * perStream + ch % perStream];
        EXPECT_EQ(mismatches, 0) << from;
    }
    // 100 samples before the start are silence, then the file's first.
    const std::vector<std::int32_t> lead = ReadAudio(*clip, -100, 400);
    // The silent lead-in covers 100 frames in all channels, so for stereo the first 200 values
    // must be 0.
    for (int i = 0; i < 100 * c.channels; ++i)
        ASSERT_EQ(lead[std::size_t(i)], 0);
    // The file's frame 0 lands at frame 100 of the buffer and its frame 1 at frame 101. In stereo
    // these are indices 200 and 202, matching indices 0 and 2 of the reference.
    EXPECT_EQ(lead[std::size_t(100 * c.channels)], reference[0][0]);
    EXPECT_EQ(lead[std::size_t(101 * c.channels)], reference[0][std::size_t(perStream)]);
}

// The cases cover both byte orders, a sound track next to a video track, and four mono tracks. The
// four tones have different pitches, so tracks joined in the wrong order cannot pass the
// comparison.
INSTANTIATE_TEST_SUITE_P(
    Ffmpeg, OmekQTAudio,
    ::testing::Values(AudioCase{"s16", Tone + "-c:a pcm_s16le -ac 2", 1, 2, 16},
                      AudioCase{"s24be", Tone + "-c:a pcm_s24be -ac 2", 1, 2, 24},
                      AudioCase{"s24le", Src + "64x48:rate=25 " + Tone + "-map 0:v -map 1:a -t 1 -c:v v210 -c:a pcm_s24le",
                                1, 1, 24},
                      AudioCase{"mono4",
                                "-f lavfi -i sine=r=48000:f=440:duration=1 -f lavfi -i sine=r=48000:f=660:duration=1 "
                                "-f lavfi -i sine=r=48000:f=880:duration=1 -f lavfi -i sine=r=48000:f=990:duration=1 "
                                "-map 0 -map 1 -map 2 -map 3 -c:a pcm_s24le",
                                4, 4, 24}),
    [](const ::testing::TestParamInfo<AudioCase>& info) { return std::string(info.param.name); });

// A small v210 movie with a stereo track and timecode 10:00:00:00.
std::string SmallMovie(const qemtest::TempDir& dir, const std::string& name, const std::string& extra = "")
{
    // The extra options are placed right in front of "-timecode" and must end in a space. The
    // picture lasts 8 s, 200 frames, while the tone stops after one second, 48000 audio frames.
    return qttest::Ffmpeg(dir, name,
                  Src + "64x48:rate=25 " + Tone + "-map 0:v -map 1:a -t 8 -c:v v210 -c:a pcm_s16le -ac 2 " + extra +
                      "-timecode 10:00:00:00");
}

// The same movie bytes are reached by three routes: a clip made by type name, detection on a file
// whose extension says nothing, and an upper-case MP4 extension.
TEST_F(Registered, OpensByTypeExtensionAndProbe)
{
    qemtest::TempDir dir;
    const std::string path = SmallMovie(dir, "clip.mov");
    ASSERT_FALSE(path.empty());
    // By type.
    std::unique_ptr<OmekIo> byType(OmekIo::New("mov"));
    ASSERT_NE(byType, nullptr);
    ASSERT_TRUE(byType->OpenSequence(path.c_str(), "count=-1", false));
    EXPECT_STREQ(byType->GetFormatDescription(true), "MOV");
    char text[64];
    ASSERT_TRUE(byType->GetVideoSubformat(text, sizeof text));
    EXPECT_STREQ(text, "YUV 10 Bit 4:2:2 ( 'v210' )");
    // By header: the same bytes under an unknown extension.
    const std::string odd = dir.File("clip.bin");
    // A plain copy, so the header is all that detection has to go by.
    ASSERT_TRUE(qemtest::WriteFile(odd, qemtest::ReadFile(path)));
    EXPECT_STREQ(OmekIo::Autodetect(odd.c_str(), nullptr), "MOV");
    // The format description follows the extension, case ignored. MP4
    // files are read by the SDK reader.
    const std::string mp4 = dir.File("clip.MP4");
    // The content is still the v210 movie. The description may change with the extension, but the
    // subformat checked below must stay the same.
    ASSERT_TRUE(qemtest::WriteFile(mp4, qemtest::ReadFile(path)));
    std::unique_ptr<OmekIo> upper(OmekIo::New("mov"));
    ASSERT_TRUE(upper->OpenSequence(mp4.c_str(), "count=-1", false));
    EXPECT_STREQ(upper->GetFormatDescription(true), "MPEG4");
    ASSERT_TRUE(upper->GetVideoSubformat(text, sizeof text));
    EXPECT_STREQ(text, "YUV 10 Bit 4:2:2 ( 'v210' )");
}

// The whole clip serves as the measure for one that starts at frame 100, and then for two reads
// that must fail.
TEST_F(Registered, ClipStartBoundsAndSmallBuffers)
{
    qemtest::TempDir dir;
    const std::string path = SmallMovie(dir, "clip.mov");
    ASSERT_FALSE(path.empty());
    std::unique_ptr<OmekIo> whole(OmekIo::New("mov"));
    ASSERT_TRUE(whole->OpenSequence(path.c_str(), "count=-1", false));
    ASSERT_EQ(whole->mVideo.mTotalFrames, 200);
    EXPECT_EQ(whole->mClipCount, 200);
    int size = 0;
    const std::vector<char> frame100 = ReadFrame(*whole, 100, &size);

    std::unique_ptr<OmekIo> late(OmekIo::New("mov"));
    // Starts at frame 100 and leaves the count open with -1; of the 200 frames 100 remain.
    ASSERT_TRUE(late->OpenSequenceEx(path.c_str(), 100, -1, "", false));
    EXPECT_EQ(late->mClipCount, 100);
    // Frame numbers are relative to the clip, so frame 0 here is frame 100 of the movie, and its
    // timecode must be that of movie frame 900100, not of the movie's start.
    EXPECT_EQ(ReadFrame(*late, 0, &size), frame100);
    EXPECT_EQ(late->mTimeCode, OmekIo::FrameToTc(10 * 3600 * 25 + 100, 25.0, false));

    // Frame = total is out of bounds: error kind 2.
    std::vector<char> buffer(std::size_t(whole->mDataSize));
    int ho = 0, hs = 0, dof = 0, ds = 0;
    // Opening a frame number past the end succeeds; the bounds are enforced by GetFrame.
    ASSERT_TRUE(whole->OpenFrame(200));
    // Cleared first, so the bit found below was set by this call and not by an earlier one.
    whole->mErrorBits = OmekErrorBits();
    EXPECT_FALSE(whole->GetFrame(buffer.data(), int(buffer.size()), &ho, &hs, &dof, &ds));
    EXPECT_EQ(whole->mErrorBits.bits & 0x1u, 0x1u);
    // Too small a buffer fails without reading.
    QemLog::Capture capture;
    ASSERT_TRUE(whole->OpenFrame(0));
    // One byte less than the picture needs. Frame 0 itself is valid, so the stated buffer size is
    // the cause of the failure.
    EXPECT_FALSE(whole->GetFrame(buffer.data(), whole->mDataSize - 1, &ho, &hs, &dof, &ds));
    EXPECT_TRUE(capture.Has("vrel/omek/omek_qt: OmekQT::GetFrame - allocated < mDataOffset + mDataSize!"));
}

// A meta clip hands its play speed through OmekIo: fast scrubbing reads
// I-frames only, and scrubbing audio that may be skipped is silence.
TEST_F(Registered, ScrubbingThroughOmekIo)
{
    // The play speed takes effect at the next read, so every change below is followed by a
    // ReadFrame before mExactFrame is looked at.
    qemtest::TempDir dir;
    const std::string path = SmallMovie(dir, "clip.mov");
    ASSERT_FALSE(path.empty());
    std::unique_ptr<OmekIo> clip(OmekIo::New("mov"));
    ASSERT_TRUE(clip->OpenSequence(path.c_str(), "count=-1", false));
    // The cast holds because the clip was made under the type "mov"; it reaches the flag that
    // OmekIo does not show.
    OmekQT& qt = static_cast<OmekQT&>(*clip);
    int size = 0;
    ReadFrame(*clip, 3, &size);
    EXPECT_TRUE(qt.mExactFrame);
    // Playing at double speed and playing backwards at half speed both give up exact frames.
    for (double speed : {2.0, -0.5}) {
        clip->SetScrubSpeed(speed);
        ReadFrame(*clip, 4, &size);
        EXPECT_FALSE(qt.mExactFrame) << speed;
    }
    // Backwards at a quarter of the speed is still exact, so in backward play the change lies
    // between -0.25 and -0.5.
    clip->SetScrubSpeed(-0.25);
    ReadFrame(*clip, 5, &size);
    EXPECT_TRUE(qt.mExactFrame);
    // Valid scrubbing settings decide: frame-accurate stepping reads exactly.
    clip->mPlayHints.valid = true;
    clip->mPlayHints.stepping = true;
    // Speed 8 alone would drop exact reading, as 2 did above; the stepping hint outweighs it.
    clip->SetScrubSpeed(8.0);
    ReadFrame(*clip, 6, &size);
    EXPECT_TRUE(qt.mExactFrame);

    std::unique_ptr<OmekIo> audio(OmekIo::New("mov"));
    ASSERT_TRUE(audio->OpenSequence(path.c_str(), "audio=1,count=-1", false));
    audio->mPlayHints.valid = true;
    audio->mPlayHints.muteAudio = true;
    // Filled with a value other than 0, so the silence checked below has to be written by the
    // call. The 200 values are 100 stereo frames, 800 bytes.
    std::vector<std::int32_t> out(200, 0x55);
    int offset = -1, filled = -1;
    ASSERT_TRUE(audio->LoadAudioFrames(1000, 100, reinterpret_cast<char*>(out.data()), 800, &offset, &filled));
    // The call succeeds with nothing counted as filled although the buffer is cleared. ReadAudio
    // would reject this, so LoadAudioFrames is called directly.
    EXPECT_EQ(filled, 0);
    EXPECT_EQ(out, std::vector<std::int32_t>(200, 0));
    EXPECT_FALSE(static_cast<OmekQT&>(*audio).mExactFrame);
}

// An edit unit is the sound that belongs to one picture frame: 48000 samples a second at 25 frames
// a second make 1920 samples.
TEST_F(Registered, AudioEditUnitOfAFrame)
{
    qemtest::TempDir dir;
    const std::string path = SmallMovie(dir, "clip.mov");
    ASSERT_FALSE(path.empty());
    std::unique_ptr<OmekIo> clip(OmekIo::New("mov"));
    // An audio clip takes its frame rate from the options.
    ASSERT_TRUE(clip->OpenSequenceEx(path.c_str(), 0, -1, "audio=1,fps=25", false));
    // 1920 samples of two channels at 4 bytes each, 15360 bytes. The sound object is built over
    // this memory, so the result can be read from it directly.
    std::vector<char> memory(1920 * 2 * 4);
    OmekSoundProps none;
    OmekSound sound(memory.data(), int(memory.size()), none, none);
    ASSERT_TRUE(clip->GetAudioEditUnit(sound, 0, 2, 0));
    EXPECT_EQ(sound.mDataSize, 1920 * 2 * 4);
    EXPECT_EQ(sound.mProps[0].mSamples, 1920);
    EXPECT_EQ(sound.mProps[0].mBits, 32);
    // Frame 2: the samples from 2 x 1920.
    const std::vector<std::int32_t> same = ReadAudio(*clip, 2 * 1920, 1920);
    // Frames count from 0, so frame 2 begins at sample 3840. Reading the same range as plain audio
    // must give the same bytes.
    EXPECT_EQ(std::memcmp(memory.data(), same.data(), memory.size()), 0);
}

// Makes a movie that cannot be opened by itself beside an intact copy with ".ref" in its name, and
// opens it with the fallback on and off.
TEST_F(Registered, SidecarFallback)
{
    qemtest::TempDir dir;
    const std::string path = SmallMovie(dir, "source.mov");
    ASSERT_FALSE(path.empty());
    std::string bytes = qemtest::ReadFile(path);
    ASSERT_TRUE(qemtest::WriteFile(dir.File("movie.ref.mov"), bytes));
    const std::size_t moov = bytes.find("moov");
    ASSERT_NE(moov, std::string::npos);
    // The replacement has the same length, so no offset moves. A "free" atom is one that readers
    // skip, and the file is left without a movie atom.
    bytes.replace(moov, 4, "free");
    const std::string movie = dir.File("movie.mov");
    ASSERT_TRUE(qemtest::WriteFile(movie, bytes));

    std::unique_ptr<OmekIo> clip(OmekIo::New("mov"));
    ASSERT_TRUE(clip->OpenSequence(movie.c_str(), "count=-1", false));
    // The 200 frames can only be known from movie.ref.mov, since the opened file no longer
    // describes any.
    EXPECT_EQ(clip->mVideo.mTotalFrames, 200);

    // The same file with the option set to 0 must fail and give its own reason, which also shows
    // that the copy was what made the first open work.
    std::unique_ptr<OmekIo> off(OmekIo::New("mov"));
    EXPECT_FALSE(off->OpenSequence(movie.c_str(), "count=-1,qt_enable_sidecar_fallback=0", false));
    ASSERT_NE(off->mpErrorMessage, nullptr);
    EXPECT_STREQ(off->mpErrorMessage, "No movie atom found");
}

// Patches the first video sample description: version and vendor.
void PatchDescription(std::string& bytes, const char* codec, std::uint16_t version, const char* vendor)
{
    // Takes the first match in the file, so the codec's four characters must not occur in front of
    // the description.
    const std::size_t at = bytes.find(codec);
    ASSERT_NE(at, std::string::npos);
    // Counted from the codec name: 4 bytes of type, 6 reserved and 2 of reference index put the
    // big-endian version at 12. The revision follows at 14 and the vendor at 16.
    bytes[at + 12] = char(version >> 8);
    bytes[at + 13] = char(version & 0xFF);
    // The vendor must have four characters; a shorter or longer one would change the length of the
    // file and shift what follows.
    bytes.replace(at + 16, 4, vendor);
}

// Line pitch and aspect are derived from the sample description when the clip opens, so each movie
// is opened and its facts are read without fetching a frame.
TEST_F(Registered, PictureFacts)
{
    qemtest::TempDir dir;
    // v210 from our own vendor with a version-1 description and a width
    // that is not a multiple of 6: the pitch of 1002 pixels.
    std::string path = qttest::Ffmpeg(dir, "wide.mov", Src + "1000x16:rate=25 -t 0.08 -c:v v210");
    ASSERT_FALSE(path.empty());
    std::string bytes = qemtest::ReadFile(path);
    PatchDescription(bytes, "v210", 1, "qem ");
    ASSERT_TRUE(qemtest::WriteFile(path, bytes));
    // Begins before the open, during which the patch message is logged.
    QemLog::Capture capture;
    std::unique_ptr<OmekIo> wide(OmekIo::New("mov"));
    ASSERT_TRUE(wide->OpenSequence(path.c_str(), "count=-1", false));
    // v210 packs 6 pixels into 16 bytes. 1000 pixels round up to 1002, which makes 167 groups and
    // 2672 bytes. The usual padding to 128 bytes would give 2688.
    EXPECT_EQ(wide->mLinePitch, 2672);
    EXPECT_TRUE(capture.Has("mLinePitch patched"));

    // 'pasp' 10:11 at 486 lines.
    path = qttest::Ffmpeg(dir, "ntsc.mov", Src + "720x486:rate=30000/1001 -t 0.1 -vf setsar=10/11 -c:v v210");
    ASSERT_FALSE(path.empty());
    std::unique_ptr<OmekIo> ntsc(OmekIo::New("mov"));
    ASSERT_TRUE(ntsc->OpenSequence(path.c_str(), "count=-1", false));
    // 648 is 486 x 4 / 3, the width of a 4:3 picture with square pixels. Scaling 720 by 10/11
    // would give about 654.5.
    EXPECT_EQ(ntsc->mAspectX, 648);
    EXPECT_EQ(ntsc->mAspectY, 720);
    EXPECT_EQ(ntsc->mLinePitch, 1920);  // 720 is a multiple of 6: the standard pitch
    std::string value;
    EXPECT_TRUE(ntsc->GetProperty("VideoCompressed", value));
    EXPECT_EQ(value, "0");
}

// Both tracks would have to share one interleaved buffer with a single frequency, so a second
// track at 44100 beside one at 48000 fails the open of the audio clip.
TEST_F(Registered, AudioTracksOfDifferentRatesAreRefused)
{
    qemtest::TempDir dir;
    const std::string path =
        qttest::Ffmpeg(dir, "rates.mov",
               "-f lavfi -i sine=r=48000:duration=1 -f lavfi -i sine=r=44100:duration=1 -map 0 -map 1 -c:a pcm_s16le");
    ASSERT_FALSE(path.empty());
    QemLog::Capture capture;
    std::unique_ptr<OmekIo> clip(OmekIo::New("mov"));
    EXPECT_FALSE(clip->OpenSequence(path.c_str(), "audio=1,count=-1", false));
    EXPECT_TRUE(capture.Has(
        "vrel/omek/omek_qt: OmekQT::ParseAudioOutput - rOutput.mStsd.mAudio.mSampleRate != mAudio.mFrequency"));
}

// ---------------------------------------------------------------------------
// Bulk audio

struct Bulk {
    // Owns the reader that the pointer below refers to; that pointer is valid as long as the clip
    // lives.
    std::unique_ptr<OmekIo> clip;
    QemQuickTime::Native::Reader* reader = nullptr;
};

// An ASSERT in here leaves this function but not the test that called it, which is why callers
// test b.reader again.
void OpenBulk(Bulk& b, const std::string& path)
{
    b.clip.reset(OmekIo::New("mov"));
    ASSERT_TRUE(b.clip->OpenSequence(path.c_str(), "audio=1,count=-1", false));
    // Bulk reading is asked of the native reader itself. If the clip chose another reader the cast
    // gives null and the helper fails.
    b.reader = dynamic_cast<QemQuickTime::Native::Reader*>(static_cast<OmekQT&>(*b.clip).mpReader.get());
    ASSERT_NE(b.reader, nullptr);
}

std::string MonoTracks(const qemtest::TempDir& dir, int tracks, const std::string& name = "mono.mov")
{
    std::string inputs, maps;
    for (int t = 0; t < tracks; ++t) {
        // Each track has its own pitch, 300, 400, 500 Hz and so on, so that mixed-up tracks show
        // in a comparison.
        inputs += "-f lavfi -i sine=r=48000:f=" + std::to_string(300 + 100 * t) + ":duration=2 ";
        maps += "-map " + std::to_string(t) + " ";
    }
    return qttest::Ffmpeg(dir, name, inputs + maps + "-c:a pcm_s24le");
}

// Reads four mono tracks in one call and holds each channel against ffmpeg's decoding of that
// track, then watches the byte counter while a range is read twice.
TEST_F(Registered, BulkEqualsThePerTrackPath)
{
    qemtest::TempDir dir;
    const std::string path = MonoTracks(dir, 4);
    ASSERT_FALSE(path.empty());
    Bulk b;
    OpenBulk(b, path);
    ASSERT_NE(b.reader, nullptr);
    const int total = int(b.clip->mAudio.mTotalFrames);
    // The check returns 0 when the layout allows bulk reading. Samples count from 1, so this asks
    // for the whole sound.
    ASSERT_EQ(b.reader->IsBulkReadingAvailable(QemQuickTime::MajorTypeSound, 1, total), 0);
    std::vector<std::int32_t> bulk(std::size_t(total) * 4);
    std::int32_t filled = 0, offset = -1;
    ASSERT_EQ(b.reader->GetBulkSamples(reinterpret_cast<std::uint8_t*>(bulk.data()), &filled, &offset,
                                       std::int32_t(bulk.size() * 4), QemQuickTime::MajorTypeSound, 1, total),
              0);
    // Four tracks with 4 bytes a sample make 16 bytes for each frame.
    EXPECT_EQ(filled, total * 16);
    EXPECT_EQ(offset, 0);
    // Each track read on its own gives the same samples.
    for (int t = 0; t < 4; ++t) {
        const std::vector<std::int32_t> mine = FfmpegSamples(path, t);
        ASSERT_EQ(int(mine.size()), total);
        int mismatches = 0;
        // The bulk buffer is interleaved by track: sample i of track t lies at i x 4 + t.
        for (int i = 0; i < total; ++i)
            mismatches += bulk[std::size_t(i) * 4 + std::size_t(t)] != mine[std::size_t(i)];
        EXPECT_EQ(mismatches, 0) << t;
    }
    // The same range again is served from the bulk scratch.
    const std::int64_t read = b.reader->BulkBytesRead();
    ASSERT_EQ(b.reader->GetBulkSamples(reinterpret_cast<std::uint8_t*>(bulk.data()), &filled, &offset, 1000 * 16,
                                       QemQuickTime::MajorTypeSound, 1, 1000),
              0);
    // The first short read may still fetch bytes, so the counter is taken after it. The second
    // asks for the same range and must leave the counter as it is.
    const std::int64_t afterFirst = b.reader->BulkBytesRead();
    ASSERT_EQ(b.reader->GetBulkSamples(reinterpret_cast<std::uint8_t*>(bulk.data()), &filled, &offset, 1000 * 16,
                                       QemQuickTime::MajorTypeSound, 1, 1000),
              0);
    EXPECT_GE(afterFirst, read);
    EXPECT_EQ(b.reader->BulkBytesRead(), afterFirst);
}

// Starts each time from a movie that opens well, damages one fact in the reader's tables in
// memory, and expects the refusal to name that fact.
TEST_F(Registered, BulkIsRefusedForOtherLayouts)
{
    qemtest::TempDir dir;
    const std::string path = MonoTracks(dir, 2);
    ASSERT_FALSE(path.empty());
    const QemQuickTime::ReturnCode No = QemQuickTime::ReturnCodeUnsupported;
    struct Case {
        const char* name;
        // Changes the tables of an open reader; second is the output id of the second sound track.
        // The lambdas below capture nothing, so they convert to this plain pointer.
        void (*spoil)(QemQuickTime::Native::Reader& reader, int second);
        const char* trace;
    } cases[] = {
        {"a video chunk between",
         [](QemQuickTime::Native::Reader& r, int second) {
             // Finds the first sound track and the video track, because the planted chunk must
             // fall between the chunks of the two sound tracks.
             auto* fd = r.GetFileData();
             int first = 0, video = 0;
             for (int id = 1; id <= r.mOutputCount; ++id) {
                 if (r.mOutputs[id].mType == QemQuickTime::MajorTypeSound && first == 0)
                     first = id;
                 if (r.mOutputs[id].mType == QemQuickTime::MajorTypeVideo)
                     video = id;
             }
             ASSERT_NE(video, 0);
             // Chunk tables count from 1, so entry 1 is the first chunk.
             const std::int64_t low = fd->mpChunkIndex[first][1];
             // There must be room between the two sound chunks for an offset that belongs to
             // neither.
             ASSERT_GT(fd->mpChunkIndex[second][1], low + 1);
             int i = 1;
             // Overwrites the first video offset above low, so the table stays in rising order:
             // with low = 1000, the offsets 500 and 3000 become 500 and 1001. The loop stops at
             // the last entry at the latest.
             while (i < fd->mHighestChunkIndex[video] && fd->mpChunkIndex[video][i] <= low)
                 ++i;
             fd->mpChunkIndex[video][i] = low + 1;
         },
         "Reader::IsBulkReadingAvailable - rogue data chunk detected - refusing bulk reading"},
        {"13,000,000 bytes apart",
         [](QemQuickTime::Native::Reader& r, int second) {
             auto* fd = r.GetFileData();
             // Moves every chunk of the second track by the same distance, so its layout stays
             // regular and only the span between the two tracks grows.
             for (int i = 1; i <= fd->mHighestChunkIndex[second]; ++i)
                 fd->mpChunkIndex[second][i] += 13000000;
         },
         "Reader::IsBulkReadingAvailable - area size too big - refusing bulk reading"},
        {"inconsistent counts",
         [](QemQuickTime::Native::Reader& r, int second) {
             // The two sound tracks now disagree about how many samples a chunk holds.
             r.GetFileData()->mStbl[second].mStsc.mpData[0].mSamplesPerChunk -= 1;
         },
         "Reader::IsBulkReadingAvailable - inconsistent sample count detected - refusing bulk reading"},
        {"external audio",
         [](QemQuickTime::Native::Reader& r, int second) { r.mOutputs[second].mRemoteEssencePath = "elsewhere.mov"; },
         "Reader::IsBulkReadingAvailable - remote essences detected - refusing bulk reading"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bulk b;
        // This case needs a video track, which the mono movie lacks. Every case opens a fresh
        // clip, so damage done to one reader's tables does not reach the next.
        if (std::string(c.name) == "a video chunk between") {
            const std::string av = qttest::Ffmpeg(dir, "av.mov",
                                          Src + "64x48:rate=25 -f lavfi -i sine=r=48000:duration=2 -f lavfi -i "
                                                "sine=r=48000:duration=2 -map 0:v -map 1 -map 2 -t 2 -c:v v210 -c:a "
                                                "pcm_s24le");
            ASSERT_FALSE(av.empty());
            OpenBulk(b, av);
        } else {
            OpenBulk(b, path);
        }
        ASSERT_NE(b.reader, nullptr);
        int second = 0, audio = 0;
        // The counter goes up for sound outputs alone, since the type is tested first; the id kept
        // is that of the second one.
        for (int id = 1; id <= b.reader->mOutputCount; ++id)
            if (b.reader->mOutputs[id].mType == QemQuickTime::MajorTypeSound && ++audio == 2)
                second = id;
        ASSERT_NE(second, 0);
        // Runs before the capture, so only what the check itself logs is recorded.
        if (c.spoil)
            c.spoil(*b.reader, second);
        QemLog::Capture capture;
        EXPECT_EQ(b.reader->IsBulkReadingAvailable(QemQuickTime::MajorTypeSound, 1, 48000), No);
        // All cases return the same code, so the log line is what shows which condition refused
        // them.
        EXPECT_TRUE(capture.Has(c.trace));
    }
    Bulk b;
    OpenBulk(b, path);
    ASSERT_NE(b.reader, nullptr);
    std::vector<std::uint8_t> buffer(4096);
    std::int32_t filled = 0, offset = 0;
    // On an undamaged reader the video type is refused both by the check and by the read itself.
    EXPECT_EQ(b.reader->IsBulkReadingAvailable(QemQuickTime::MajorTypeVideo, 1, 10), No);
    EXPECT_EQ(b.reader->GetBulkSamples(buffer.data(), &filled, &offset, 4096, QemQuickTime::MajorTypeVideo, 1, 10), No);
}

// The positions of the chunk offsets of the first track whose handler is
// handler ('vide', 'soun'), walked by the atoms' sizes: 4 bytes each for
// 'stco', 8 for 'co64'; the width in *width.
std::vector<std::size_t> ChunkOffsetPositions(const std::string& file, const char* handler, int* width)
{
    // Bytes pass through an unsigned type first. A plain char of 0x80 or more may be negative, and
    // its sign bits would spoil the sum.
    auto be32 = [&file](std::size_t at) {
        return std::uint32_t(std::uint8_t(file[at])) << 24 | std::uint32_t(std::uint8_t(file[at + 1])) << 16 |
               std::uint32_t(std::uint8_t(file[at + 2])) << 8 | std::uint8_t(file[at + 3]);
    };
    // The children of the atom whose body spans [from, to): type and [body, end).
    struct Child {
        std::string type;
        // Positions in the whole file, not in the parent, with the 8 bytes of size and type
        // already skipped.
        std::size_t body, end;
    };
    // Steps from atom to atom by their sizes. The first one that claims less than its own header
    // or more than its parent ends the walk; this also stops at sizes 0 and 1, the special forms,
    // and keeps the loop from standing still.
    auto children = [&](std::size_t from, std::size_t to) {
        std::vector<Child> out;
        for (std::size_t at = from; at + 8 <= to;) {
            const std::size_t size = be32(at);
            if (size < 8 || at + size > to)
                break;
            out.push_back({file.substr(at + 4, 4), at + 8, at + size});
            at += size;
        }
        return out;
    };
    // The pointer goes into the vector that was passed in, so callers keep each list of children
    // in a named variable while they use the result.
    auto find = [&](const std::vector<Child>& in, const char* type) -> const Child* {
        for (const Child& c : in)
            if (c.type == type)
                return &c;
        return nullptr;
    };
    for (const Child& moov : children(0, file.size())) {
        if (moov.type != "moov")
            continue;
        for (const Child& trak : children(moov.body, moov.end)) {
            if (trak.type != "trak")
                continue;
            const auto inTrak = children(trak.body, trak.end);
            const Child* mdia = find(inTrak, "mdia");
            if (!mdia)
                continue;
            const auto inMdia = children(mdia->body, mdia->end);
            const Child* hdlr = find(inMdia, "hdlr");
            const Child* minf = find(inMdia, "minf");
            // In 'hdlr' 4 bytes of version and flags and 4 more precede the handler type, hence
            // the 8.
            if (!hdlr || !minf || file.compare(hdlr->body + 8, 4, handler) != 0)
                continue;
            const auto inMinf = children(minf->body, minf->end);
            const Child* stbl = find(inMinf, "stbl");
            if (!stbl)
                continue;
            const auto inStbl = children(stbl->body, stbl->end);
            // The 32-bit table is tried first and the 64-bit one when it is absent. The width that
            // ends up set belongs to the table used.
            const Child* table = find(inStbl, "stco");
            *width = 4;
            if (!table) {
                table = find(inStbl, "co64");
                *width = 8;
            }
            if (!table)
                continue;
            std::vector<std::size_t> out;
            // Version and flags take the first 4 bytes, the count the next 4, and the entries
            // start at 8. Entry 2 of a 'stco' table thus lies 16 bytes into the body.
            const std::uint32_t count = be32(table->body + 4);
            for (std::uint32_t i = 0; i < count; ++i)
                out.push_back(table->body + 8 + std::size_t(i) * std::size_t(*width));
            return out;
        }
    }
    // Reached when no track with this handler has a chunk table; the width then means nothing.
    return {};
}

// A movie whose sound table points past the end of the file keeps its
// picture track whole, through the native reader (v210) and the run-time
// layer (Motion JPEG): every frame reads as in the honest movie; the sound
// the file does not hold is refused, not made up.
TEST_F(Registered, SoundChunksPastTheFileLeaveThePictureWhole)
{
    // Each codec is tested with two copies of one movie, one of them with false sound offsets. The
    // picture data is identical in both.
    for (const char* codec : {"mjpeg -q:v 5", "v210"}) {
        SCOPED_TRACE(codec);
        qemtest::TempDir dir;
        const std::string path = qttest::Ffmpeg(dir, "av.mov",
                                        Src + "320x240:rate=25 -f lavfi -i sine=r=48000:f=440:duration=10 -map 0:v "
                                              "-map 1:a -t 10 -c:a pcm_s16le -c:v " + std::string(codec));
        ASSERT_FALSE(path.empty());
        std::string bytes = qemtest::ReadFile(path);
        int width = 0;
        const std::vector<std::size_t> sound = ChunkOffsetPositions(bytes, "soun", &width);
        ASSERT_GT(sound.size(), 1u);
        // The loop below writes four bytes an entry, which fits only the 32-bit table.
        ASSERT_EQ(width, 4);
        for (std::size_t i = 0; i < sound.size(); ++i) {
            // Every offset lies beyond the end of the file by at least 1000 bytes and they keep
            // rising. The step of 96000 bytes is one second of this mono 16-bit sound.
            const std::uint32_t v = std::uint32_t(bytes.size()) + 1000 + std::uint32_t(i) * 96000;
            // Written with the high byte first, the order in which the table is stored: shifts of
            // 24, 16, 8 and 0.
            for (int b = 0; b < 4; ++b)
                bytes[sound[i] + std::size_t(b)] = char(v >> (24 - 8 * b));
        }
        const std::string lying = dir.File("lying.mov");
        ASSERT_TRUE(qemtest::WriteFile(lying, bytes));
        OmekErrorList errors;
        std::unique_ptr<OmekIo> clip(OmekIo::AutoOpen(lying.c_str(), "", 0, &errors));
        std::unique_ptr<OmekIo> honest(OmekIo::AutoOpen(path.c_str(), "", 0, &errors));
        ASSERT_NE(clip, nullptr);
        ASSERT_NE(honest, nullptr);
        EXPECT_EQ(clip->mVideo.mTotalFrames, 250);
        for (int n : {0, 25, 26, 27, 124, 249}) {
            int size = 0, expected = 0;
            const std::vector<char> ours = ReadFrame(*clip, n, &size);
            // Compares the whole frame with the one from the unchanged movie, so a wrong picture
            // is caught and not only a failed read.
            EXPECT_EQ(ours, ReadFrame(*honest, n, &expected)) << n;
            EXPECT_GT(size, 0) << n;
        }
        QemLog::Capture capture;
        std::unique_ptr<OmekIo> audio(OmekIo::AutoOpen(lying.c_str(), "audio=1", 0, nullptr));
        // The sound clip still opens; the missing bytes come to light when samples are asked for.
        ASSERT_NE(audio, nullptr);
        ASSERT_EQ(audio->mAudio.mChannels, 1);
        std::vector<std::int32_t> out(1920);
        int offset = -1, filled = -1;
        // Called directly because ReadAudio expects success. The range begins one second in.
        EXPECT_FALSE(audio->LoadAudioFrames(48000, 1920, reinterpret_cast<char*>(out.data()), int(out.size() * 4),
                                            &offset, &filled));
        EXPECT_TRUE(capture.HasPart("the samples' bytes lie past the end of the file"));
    }
}

// Two threads open and read movies at once: the codec tables and counters
// are built once and read without races.
TEST_F(Registered, TwoThreadsOpenMovies)
{
    // One movie is written up front and both threads read it, each with clips of its own. What
    // they have in common is the format's shared state.
    qemtest::TempDir dir;
    const std::string path = SmallMovie(dir, "clip.mov");
    ASSERT_FALSE(path.empty());
    // Reports through *ok, which is set after three complete rounds; an early return leaves it 0.
    // Round i reads frame i.
    auto work = [&path](int* ok) {
        for (int i = 0; i < 3; ++i) {
            std::unique_ptr<OmekIo> clip(OmekIo::New("mov"));
            if (!clip || !clip->OpenSequence(path.c_str(), "count=-1", false))
                return;
            char text[64];
            int size = 0;
            if (!clip->GetVideoSubformat(text, sizeof text) || ReadFrame(*clip, i, &size).empty())
                return;
        }
        *ok = 1;
    };
    int a = 0, b = 0;
    std::thread first(work, &a), second(work, &b);
    // Both threads are joined before their results are read, so the checks below do not race with
    // the writes.
    first.join();
    second.join();
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 1);
}

}  // namespace
