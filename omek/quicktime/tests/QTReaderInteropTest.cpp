// Movies that ffmpeg writes, read through Reader::CreateReader: decoded
// pictures equal ffmpeg's own decode (DV, DNxHD, long-GOP and IMX MPEG-2),
// PCM sound equals ffmpeg's samples through an edit list with an empty
// edit, and the timecode track gives ffmpeg's start timecode and counts on
// past its single sample.
#include "omek/quicktime/QTDecoder.h"
#include "omek/quicktime/QTNativeReader.h"
#include "omek/quicktime/QTReader.h"

#include "omek/io/omek_io.h"
#include "omek/quicktime/QTCodecTypes.h"
#include "omek/quicktime/tests/QTTestMovie.h"
#include "platform/qemlog/LogCapture.h"
#include "qemcore/Blob.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace QemQuickTime;

namespace {

std::string RunTool(const std::string& command)
{
    return qemtest::CommandOutput(command);
}

// ffmpeg's decode of a movie's first video or audio stream as raw bytes.
std::string FfmpegDecode(const std::string& path, const std::string& output)
{
    return RunTool("ffmpeg -v error -i '" + path + "' " + output + " - 2>/dev/null");
}

struct Opened {
    std::unique_ptr<Reader> reader;
    QemCore::Blob buffer;
    std::uint8_t* Buf() { return reinterpret_cast<std::uint8_t*>(buffer.data); }
};

void OpenNative(Opened& o, const std::string& path, std::int32_t purpose = 26)
{
    std::int32_t type = 0;
    EXPECT_EQ(Reader::CreateReader(&o.reader, &type, path.c_str(), "", purpose), 0);
    EXPECT_EQ(type, Reader::TypeNative);
    o.buffer.Request(16 << 20);
}

struct VideoCase {
    const char* name;
    std::string arguments;
    int frames;
    int pixelType;
    int width, height;
    int shift;  // our line y is ffmpeg's line y + shift
    bool bypassScaling;
};

class QTReaderVideoInterop : public ::testing::TestWithParam<VideoCase> {};

TEST_P(QTReaderVideoInterop, FramesEqualFfmpegDecode)
{
    const VideoCase& c = GetParam();
    qemtest::TempDir dir;
    const std::string path = qttest::Ffmpeg(dir, std::string(c.name) + ".mov", c.arguments);
    ASSERT_FALSE(path.empty());
    const std::string reference = FfmpegDecode(path, "-f rawvideo -pix_fmt uyvy422");
    const std::size_t frameBytes = std::size_t(c.width) * 2 * c.height;
    ASSERT_EQ(reference.size(), frameBytes * c.frames);

    Opened o;
    OpenNative(o, path);
    ASSERT_TRUE(o.reader);
    o.reader->SetBypassFlags(false, c.bypassScaling);
    for (int n = 1; n <= c.frames; ++n) {
        SCOPED_TRACE("frame " + std::to_string(n));
        std::int32_t filled = 0, offset = -1;
        ASSERT_EQ(o.reader->GetSamples(o.Buf(), &filled, &offset, o.buffer.allocated, 1, n, 1), 0);
        EXPECT_EQ(offset, 0);
        ASSERT_EQ(std::size_t(filled), frameBytes);
        Reader::Output out;
        ASSERT_EQ(o.reader->GetOutput(&out, 1), 0);
        EXPECT_EQ(out.mDecoded.mPixelType, c.pixelType);
        const char* theirs = reference.data() + frameBytes * std::size_t(n - 1);
        const std::size_t line = std::size_t(c.width) * 2;
        int differing = 0;
        for (int y = 0; y + c.shift < c.height; ++y)
            if (std::memcmp(o.Buf() + line * y, theirs + line * (y + c.shift), line) != 0)
                ++differing;
        EXPECT_EQ(differing, 0);
    }
}

const std::string Src = "-f lavfi -i testsrc2=size=";

INSTANTIATE_TEST_SUITE_P(
    Ffmpeg, QTReaderVideoInterop,
    ::testing::Values(
        // DVCPRO50: the DV decoder gives the 576-line picture one line up.
        VideoCase{"dvcpro50", Src + "720x576:rate=25 -t 0.2 -c:v dvvideo -pix_fmt yuv422p", 5, 128, 720, 576, 1,
                  false},
        VideoCase{"dnxhd", Src + "1920x1080:rate=25 -t 0.2 -c:v dnxhd -b:v 120M -pix_fmt yuv422p", 5, 97, 1920,
                  1080, 0, false},
        // XDCAM HD422 long GOP (no B-frames: stored order is display order).
        VideoCase{"xd5c",
                  Src + "1920x1080:rate=25 -t 0.6 -c:v mpeg2video -pix_fmt yuv422p -b:v 50M -g 6 -bf 0 -use_editlist 0 -tag:v xd5c",
                  15, 126, 1920, 1080, 0, false},
        // HDV 1440 delivered as decoded with bypass scaling.
        VideoCase{"hdv2",
                  Src + "1440x1080:rate=25 -t 0.4 -c:v mpeg2video -pix_fmt yuv422p -b:v 25M -g 6 -bf 0 -use_editlist 0 -tag:v hdv2",
                  10, 137, 1440, 1080, 0, true},
        // ffmpeg's MPEG-2 movies with their edit list: a one-frame
        // composition offset and an edit that starts at it; every frame,
        // the last one too, is ffmpeg's frame of the same number.
        VideoCase{"xd5c_edit",
                  Src + "1920x1080:rate=25 -t 0.6 -c:v mpeg2video -pix_fmt yuv422p -b:v 50M -g 6 -bf 0 -tag:v xd5c",
                  15, 126, 1920, 1080, 0, false},
        VideoCase{"xd5c_bframes_edit",
                  Src + "1920x1080:rate=25 -t 0.6 -c:v mpeg2video -pix_fmt yuv422p -b:v 50M -g 6 -bf 2 -tag:v xd5c",
                  15, 126, 1920, 1080, 0, false},
        VideoCase{"xd5c_intra_edit",
                  Src + "1920x1080:rate=25 -t 0.4 -c:v mpeg2video -pix_fmt yuv422p -b:v 50M -g 1 -tag:v xd5c",
                  10, 126, 1920, 1080, 0, false}),
    [](const ::testing::TestParamInfo<VideoCase>& info) { return std::string(info.param.name); });

TEST(QTReaderInterop, HdvIsWidenedTo1920)
{
    qemtest::TempDir dir;
    const std::string path =
        qttest::Ffmpeg(dir, "hdv.mov", Src + "1440x1080:rate=25 -t 0.12 -c:v mpeg2video -pix_fmt yuv422p -g 3 -bf 0 -use_editlist 0 -tag:v hdv2");
    ASSERT_FALSE(path.empty());
    Opened o;
    OpenNative(o, path);
    std::int32_t filled = 0, offset = 0;
    ASSERT_EQ(o.reader->GetSamples(o.Buf(), &filled, &offset, o.buffer.allocated, 1, 2, 1), 0);
    EXPECT_EQ(filled, 1920 * 2 * 1080);
    Reader::Output out;
    ASSERT_EQ(o.reader->GetOutput(&out, 1), 0);
    EXPECT_EQ(out.mDecoded.mWidth, 1920);
}

TEST(QTReaderInterop, ImxDropsTheVbiLinesAndReadsIntraOnly)
{
    qemtest::TempDir dir;
    // 608 coded lines; the description says 576 as IMX movies do.
    std::string path = qttest::Ffmpeg(dir, "imx.mov",
                              Src + "720x608:rate=25 -t 0.12 -c:v mpeg2video -pix_fmt yuv422p -g 1 -b:v 50M -use_editlist 0 "
                                    "-tag:v mx5p");
    ASSERT_FALSE(path.empty());
    std::string bytes = qemtest::ReadFile(path);
    const std::size_t entry = bytes.find("mx5p");
    ASSERT_NE(entry, std::string::npos);
    // width and height of the video sample description: 28 and 30 bytes
    // behind the format code.
    ASSERT_EQ(std::uint8_t(bytes[entry + 30]), 608 >> 8);
    bytes[entry + 30] = char(576 >> 8);
    bytes[entry + 31] = char(576 & 0xFF);
    ASSERT_TRUE(qemtest::WriteFile(path, bytes));
    const std::string reference = FfmpegDecode(path, "-f rawvideo -pix_fmt uyvy422 -vf crop=720:576:0:32");
    const std::size_t frameBytes = 720 * 2 * 576;
    ASSERT_EQ(reference.size(), frameBytes * 3);
    Opened o;
    OpenNative(o, path);
    for (bool intraOnly : {false, true}) {
        Reader::Control control;
        control.mDoIFrameOnlyDecoding = intraOnly;
        for (int n = 1; n <= 3; ++n) {
            std::int32_t filled = 0, offset = 0;
            ASSERT_EQ(o.reader->GetSamples(o.Buf(), &filled, &offset, o.buffer.allocated, 1, n, 1, &control), 0);
            ASSERT_EQ(std::size_t(filled), frameBytes);
            EXPECT_EQ(std::memcmp(o.Buf(), reference.data() + frameBytes * std::size_t(n - 1), frameBytes), 0)
                << "frame " << n << (intraOnly ? " intra only" : "");
        }
    }
}

// A sample description whose raster is not the stream's (four bytes of the
// file changed): the stream's own raster is used, every picture is the
// clean file's, and the file reads in about the time of the clean one.
TEST(QTReaderInterop, ADeclaredRasterTheStreamDoesNotHaveIsNotUsed)
{
    qemtest::TempDir dir;
    const int frames = 19;
    const std::string clean = qttest::Ffmpeg(dir, "clean.mov",
                                     Src + "64x32:rate=25 -frames:v 19 -c:v mpeg2video -pix_fmt yuv422p -g 6 -bf 2 "
                                           "-use_editlist 0 -tag:v xd5c");
    ASSERT_FALSE(clean.empty());
    const std::size_t frameBytes = 64 * 2 * 32;
    // Every frame read, the time it took, and the decoded raster.
    const auto readAll = [&](const std::string& path, std::string& pictures, Reader::Output& out) {
        Opened o;
        OpenNative(o, path);
        const auto start = std::chrono::steady_clock::now();
        for (int n = 1; n <= frames && o.reader; ++n) {
            std::int32_t filled = 0, offset = -1;
            EXPECT_EQ(o.reader->GetSamples(o.Buf(), &filled, &offset, o.buffer.allocated, 1, n, 1), 0) << n;
            EXPECT_EQ(std::size_t(filled), frameBytes) << n;
            pictures.append(reinterpret_cast<const char*>(o.Buf()), std::min(std::size_t(filled), frameBytes));
        }
        if (o.reader) {
            EXPECT_EQ(o.reader->GetOutput(&out, 1), 0);
        }
        return std::chrono::steady_clock::now() - start;
    };
    std::string reference;
    Reader::Output cleanOut;
    const auto cleanTime = readAll(clean, reference, cleanOut);
    ASSERT_EQ(reference.size(), frameBytes * frames);
    EXPECT_EQ(cleanOut.mDecoded.mWidth, 64);
    EXPECT_EQ(cleanOut.mDecoded.mHeight, 32);
    for (const auto& raster : {std::make_pair(24424, 24419), std::make_pair(8192, 8192), std::make_pair(16, 16)}) {
        SCOPED_TRACE(std::to_string(raster.first) + " x " + std::to_string(raster.second));
        std::string bytes = qemtest::ReadFile(clean);
        const std::size_t entry = bytes.find("xd5c");
        ASSERT_NE(entry, std::string::npos);
        // width and height of the video sample description: 28 and 30 bytes
        // behind the format code.
        ASSERT_EQ(std::uint8_t(bytes[entry + 29]), 64);
        bytes[entry + 28] = char(raster.first >> 8);
        bytes[entry + 29] = char(raster.first & 0xFF);
        bytes[entry + 30] = char(raster.second >> 8);
        bytes[entry + 31] = char(raster.second & 0xFF);
        const std::string forged = dir.File("forged.mov");
        ASSERT_TRUE(qemtest::WriteFile(forged, bytes));
        QemLog::Capture capture;
        std::string pictures;
        Reader::Output out;
        const auto time = readAll(forged, pictures, out);
        EXPECT_EQ(out.mDecoded.mWidth, 64);
        EXPECT_EQ(out.mDecoded.mHeight, 32);
        EXPECT_TRUE(pictures == reference) << "the pictures differ from the clean file's";
        EXPECT_TRUE(capture.HasPart("the stream's sequence header 64 x 32: the stream's raster is used"));
        const auto ms = [](std::chrono::steady_clock::duration d) {
            return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
        };
        EXPECT_LT(ms(time), 5 * ms(cleanTime) + 250) << ms(time) << " ms against " << ms(cleanTime) << " ms";
        std::printf("%d x %d declared: %lld ms, the clean file %lld ms\n", raster.first, raster.second,
                    static_cast<long long>(ms(time)), static_cast<long long>(ms(cleanTime)));
    }
}

// One MPEG-2 coded picture's headers (ISO/IEC 13818-2, 6.2.2): a sequence
// header of the raster given, its sequence extension (4:2:2 profile) with
// the raster's high bits, and a picture header.
std::string Mpeg2Headers(int width, int height)
{
    std::string bits;
    const auto put = [&bits](std::uint32_t value, int count) {
        for (int i = count - 1; i >= 0; --i)
            bits += (value >> i) & 1 ? '1' : '0';
    };
    put(0x1B3, 32);
    put(std::uint32_t(width) & 0xFFF, 12);
    put(std::uint32_t(height) & 0xFFF, 12);
    put(3, 4);          // 16:9
    put(3, 4);          // 25 Hz
    put(125000, 18);    // 50 Mbit/s
    put(1, 1);          // marker
    put(229, 10);       // VBV buffer
    put(0, 3);          // constrained, no matrices
    put(0x1B5, 32);
    put(1, 4);          // sequence extension
    put(0x82, 8);       // 4:2:2 profile at main level
    put(0, 1);          // interlaced
    put(2, 2);          // 4:2:2
    put(std::uint32_t(width) >> 12, 2);
    put(std::uint32_t(height) >> 12, 2);
    put(0, 12);
    put(1, 1);          // marker
    put(0, 8 + 1 + 2 + 5);
    put(0x100, 32);     // picture header: temporal reference 0, I picture
    put(0, 10);
    put(1, 3);
    put(0xFFFF, 16);
    put(0, 3);
    std::string bytes;
    for (std::size_t i = 0; i < bits.size(); i += 8)
        bytes += char(std::stoi(bits.substr(i, 8), nullptr, 2));
    return bytes + std::string(16, '\0');
}

// The raster a decoder is opened for: within its bounds, and for the MPEG-2
// family the stream's where the first picture's sequence header tells it
// (a declared raster within a macroblock of it stays).
TEST(QTReaderInterop, DecodersOpenOnlyForRastersWithinTheirBounds)
{
    const struct {
        const char* name;
        std::uint32_t format;
        int width, height;       // declared
        int streamWidth, streamHeight;  // 0: no first picture
        ReturnCode rc;
        int openedWidth, openedHeight;
    } cases[] = {
        {"Animation of 16384 x 16384", FourCC("rle "), 16384, 16384, 0, 0, ReturnCodeUnsupported, 0, 0},
        {"DNxHD of 20000 x 1080", FourCC("AVdn"), 20000, 1080, 0, 0, ReturnCodeUnsupported, 0, 0},
        {"MPEG-2 declared 24424 x 24419 without a first picture", FourCC("xd5c"), 24424, 24419, 0, 0,
         ReturnCodeUnsupported, 0, 0},
        {"MPEG-2 declared 24424 x 24419, the stream 1920 x 1080", FourCC("xd5c"), 24424, 24419, 1920, 1080, ReturnCodeOk,
         1920, 1080},
        {"MPEG-2 declared 1920 x 1080, the stream 64 x 32", FourCC("xd5c"), 1920, 1080, 64, 32, ReturnCodeOk, 64, 32},
        {"MPEG-2 declared 1920 x 1080, the stream 1920 x 1088", FourCC("xd5c"), 1920, 1080, 1920, 1088, ReturnCodeOk, 1920,
         1080},
        {"IMX declared 720 x 576, the stream 720 x 608", FourCC("mx5p"), 720, 576, 720, 608, ReturnCodeOk, 720, 576},
        {"IMX declared 1920 x 1080, the stream 720 x 608", FourCC("mx5p"), 1920, 1080, 720, 608, ReturnCodeOk, 720, 576},
        {"MPEG-2 of the stream 16383 x 16383", FourCC("xd5c"), 1920, 1080, 16383, 16383, ReturnCodeUnsupported, 0, 0},
        {"MPEG-2 of the stream 3840 x 2160", FourCC("xd5c"), 1920, 1080, 3840, 2160, ReturnCodeOk, 3840, 2160},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QemLog::Capture capture;
        Native::SampleDescription d;
        d.mSubType = c.format;
        d.mWidth = std::int16_t(c.width);
        d.mHeight = std::int16_t(c.height);
        d.mDepth = 24;
        const std::string first = c.streamWidth ? Mpeg2Headers(c.streamWidth, c.streamHeight) : std::string();
        Decoder decoder;
        EXPECT_EQ(decoder.Open(d, first.empty() ? nullptr : reinterpret_cast<const std::uint8_t*>(first.data()),
                               std::int32_t(first.size())),
                  c.rc);
        if (c.rc == ReturnCodeOk) {
            EXPECT_EQ(decoder.Properties().mWidth, c.openedWidth);
            EXPECT_EQ(decoder.Properties().mHeight, c.openedHeight);
        } else {
            EXPECT_TRUE(capture.HasPart("is refused: a decoder is opened for at most 16384 pixels a side"));
        }
    }
}

TEST(QTReaderInterop, PcmThroughAnEmptyEditAndTimecode)
{
    qemtest::TempDir dir;
    const std::string path =
        qttest::Ffmpeg(dir, "av.mov",
               "-f lavfi -i testsrc2=size=320x240:rate=25 -itsoffset 0.5 -f lavfi -i sine=r=48000:f=440 -t 2 "
               "-map 0:v -map 1:a -c:v v210 -c:a pcm_s16le -ac 2 -timecode 10:00:00:00");
    ASSERT_FALSE(path.empty());
    const std::string pcm = RunTool("ffmpeg -v error -i '" + path + "' -map 0:a -f s16le -ac 2 - 2>/dev/null");
    Opened o;
    OpenNative(o, path, 30);
    std::int32_t count = 0;
    o.reader->GetOutputCount(&count);
    int soundId = 0, tcId = 0;
    Reader::Output sound;
    for (int id = 1; id <= count; ++id) {
        Reader::Output out;
        ASSERT_EQ(o.reader->GetOutput(&out, id), 0);
        if (out.mType == MajorTypeSound) {
            soundId = id;
            sound = out;
        }
        if (out.mType == MajorTypeTimeCode)
            tcId = id;
    }
    ASSERT_NE(soundId, 0);
    ASSERT_NE(tcId, 0);
    std::int32_t filled = 0, offset = 0;
    // The first half second is an empty edit: the track's timeline starts
    // behind it, with the media, and says how late; ffmpeg's decode starts
    // with the same samples.
    EXPECT_DOUBLE_EQ(sound.mStartTime, 0.5);
    ASSERT_EQ(o.reader->GetSamples(o.Buf(), &filled, &offset, o.buffer.allocated, soundId, 1, 4800), 0);
    ASSERT_EQ(filled, 4800 * 4);
    ASSERT_GE(pcm.size(), 4800u * 4);
    EXPECT_EQ(std::memcmp(o.Buf() + offset, pcm.data(), 4800 * 4), 0);

    for (int n : {1, 2, 30}) {
        ASSERT_EQ(o.reader->GetSamples(o.Buf(), &filled, &offset, o.buffer.allocated, tcId, n, 1), 0);
        ASSERT_EQ(filled, 4);
        std::uint32_t word = 0;
        std::memcpy(&word, o.Buf() + offset, 4);
        EXPECT_EQ(int(word), OmekIo::FrameToTc(10 * 3600 * 25 + n - 1, 25.0, false)) << n;
    }
}

// Sound that ends inside the last picture (ffmpeg's edit of the sound
// track ends with its 47520 stored samples, the movie 480 samples later):
// a read across the end gives the stored samples, then silence; a read
// past it silence alone, as the movie's length is kept.
TEST(QTReaderInterop, SoundPastItsLastStoredSampleIsSilenceAfterTheStoredSamples)
{
    qemtest::TempDir dir;
    const std::string path = qttest::Ffmpeg(dir, "av.mov",
                                            "-t 1 -f lavfi -i testsrc2=size=320x240:rate=25 -t 0.99 -f lavfi -i "
                                            "sine=r=48000:f=440 -map 0:v -map 1:a -c:v v210 -c:a pcm_s16le -ac 2");
    ASSERT_FALSE(path.empty());
    const std::string pcm = RunTool("ffmpeg -v error -i '" + path + "' -map 0:a -f s16le -ac 2 - 2>/dev/null");
    ASSERT_EQ(pcm.size(), 47520u * 4);
    Opened o;
    OpenNative(o, path, 30);
    std::int32_t count = 0;
    o.reader->GetOutputCount(&count);
    int soundId = 0;
    for (int id = 1; id <= count; ++id) {
        Reader::Output out;
        ASSERT_EQ(o.reader->GetOutput(&out, id), 0);
        if (out.mType == MajorTypeSound) {
            soundId = id;
            EXPECT_EQ(out.mSampleCount, 48000) << "the movie's length";
        }
    }
    ASSERT_NE(soundId, 0);
    const struct {
        std::int64_t first;  // 0-based
        std::int32_t samples;
    } reads[] = {{46080, 1920}, {47000, 1000}, {47519, 481}, {47600, 400}};
    for (const auto& r : reads) {
        SCOPED_TRACE(r.first);
        std::int32_t filled = 0, offset = 0;
        ASSERT_EQ(o.reader->GetSamples(o.Buf(), &filled, &offset, o.buffer.allocated, soundId, r.first + 1, r.samples),
                  0);
        ASSERT_EQ(filled, r.samples * 4);
        const std::int64_t stored = std::max<std::int64_t>(0, std::min<std::int64_t>(r.samples, 47520 - r.first));
        if (stored > 0) {
            EXPECT_EQ(std::memcmp(o.Buf() + offset, pcm.data() + r.first * 4, std::size_t(stored) * 4), 0);
        }
        const std::string silence(std::size_t(r.samples - stored) * 4, '\0');
        EXPECT_EQ(std::memcmp(o.Buf() + offset + stored * 4, silence.data(), silence.size()), 0);
    }
}

// ffmpeg's fragmented movies (fragments behind a movie atom that describes
// none of their samples, or the first fragment's): the native reader, which
// reads no fragments, refuses them saying so, and the reader the factory
// picks is the SDK layer's, which reads every picture of the fragments.
TEST(QTReaderInterop, AFragmentedMovieIsReadByTheSdkReaderAndRefusedByTheNativeOne)
{
    qemtest::TempDir dir;
    for (const char* flags : {"-movflags frag_keyframe+empty_moov", "-frag_duration 400000"}) {
        SCOPED_TRACE(flags);
        const std::string path = qttest::Ffmpeg(dir, "frag.mov",
                                                std::string("-f lavfi -i testsrc2=size=320x240:rate=25 -t 1.2 ") +
                                                    "-c:v rawvideo -pix_fmt uyvy422 -tag:v 2vuy " + flags);
        ASSERT_FALSE(path.empty());
        QemLog::Capture capture;
        Native::Reader native;
        EXPECT_EQ(native.Init(path.c_str(), ""), ReturnCodeUnsupported);
        EXPECT_TRUE(capture.HasPart("movie fragments are not read by the native reader"));
        Opened o;
        std::int32_t type = 0;
        ASSERT_EQ(Reader::CreateReader(&o.reader, &type, path.c_str(), "", 26), 0);
        EXPECT_EQ(type, Reader::TypeSdk);
        std::int32_t count = 0;
        o.reader->GetOutputCount(&count);
        std::int64_t pictures = 0;
        for (int id = 1; id <= count; ++id) {
            Reader::Output out;
            if (o.reader->GetOutput(&out, id) == 0 && out.mType == MajorTypeVideo)
                pictures = out.mSampleCount;
        }
        EXPECT_EQ(pictures, 30);
    }
}

// ffmpeg 5.1's fragmented movie of H.264 with B-frames and PCM: fragments
// carry no edit list, so the pictures' delay (3840 samples) stands in the
// sound's decode times where nothing is stored, in the first sample's
// duration (a movie atom without samples) or after the movie atom's samples.
// The sound is the stored samples one after another, as ffmpeg decodes it,
// in order past the first 128 samples the run-time layer decodes together
// (where the gap once came back as silence and the rest 3840 samples late)
// and by a jump there; its count is theirs (it was the timeline's, the last
// 3840 failing).
TEST(QTReaderInterop, AFragmentedMoviesSoundIsItsStoredSamplesOneAfterAnother)
{
    qemtest::TempDir dir;
    for (const char* flags : {"-movflags frag_keyframe+empty_moov", "-movflags frag_keyframe"}) {
        SCOPED_TRACE(flags);
        const std::string path =
            qttest::Ffmpeg(dir, "frag.mov",
                           std::string("-f lavfi -i testsrc2=size=320x240:rate=25 -f lavfi -i "
                                       "aevalsrc='0.3*sin(2*PI*(200+60*t)*t)':s=48000 -map 0:v -map 1:a -t 4 ") +
                               "-c:v libx264 -g 12 -pix_fmt yuv420p -c:a pcm_s16le -ac 2 " + flags);
        ASSERT_FALSE(path.empty());
        const std::string pcm = RunTool("ffmpeg -v error -i '" + path + "' -map 0:a -f s16le -ac 2 - 2>/dev/null");
        ASSERT_EQ(pcm.size(), 192000u * 4);
        const auto open = [&](Opened& o, int* soundId) {
            std::int32_t type = 0, count = 0;
            ASSERT_EQ(Reader::CreateReader(&o.reader, &type, path.c_str(), "", 26), 0);
            EXPECT_EQ(type, Reader::TypeSdk);
            o.buffer.Request(16 << 20);
            o.reader->GetOutputCount(&count);
            for (int id = 1; id <= count; ++id) {
                Reader::Output out;
                ASSERT_EQ(o.reader->GetOutput(&out, id), 0);
                if (out.mType == MajorTypeSound) {
                    *soundId = id;
                    EXPECT_EQ(out.mSampleCount, 192000);
                }
            }
            ASSERT_NE(*soundId, 0);
        };
        const auto read = [&](Opened& o, int soundId, std::int64_t first) {
            std::int32_t filled = 0, offset = 0;
            ASSERT_EQ(o.reader->GetSamples(o.Buf(), &filled, &offset, o.buffer.allocated, soundId, first + 1, 1920), 0)
                << first;
            ASSERT_EQ(filled, 1920 * 4) << first;
            EXPECT_EQ(std::memcmp(o.Buf() + offset, pcm.data() + first * 4, 1920 * 4), 0) << "sample " << first;
        };
        Opened inOrder;
        int soundId = 0;
        open(inOrder, &soundId);
        for (std::int64_t first = 0; first < 192000 && !HasFailure(); first += 1920)
            read(inOrder, soundId, first);
        Opened jump;
        open(jump, &soundId);
        for (std::int64_t first : {172800, 3840, 190080})
            read(jump, soundId, first);
    }
}

// Animation movies of ffmpeg's qtrle at 24 and 32 bits decode through the
// decoder adapter as ffmpeg decodes them (the native reader leaves 'rle '
// to the SDK reader, so the samples are taken from the tables here).
TEST(QTReaderInterop, AnimationSamplesDecodeAsFfmpegDecodes)
{
    qemtest::TempDir dir;
    for (const char* format : {"rgb24", "argb"}) {
        SCOPED_TRACE(format);
        const std::string path = qttest::Ffmpeg(dir, std::string(format) + ".mov",
                                        Src + "160x120:rate=25 -t 0.4 -c:v qtrle -g 5 -pix_fmt " + format);
        ASSERT_FALSE(path.empty());
        const int bpp = std::string(format) == "argb" ? 4 : 3;
        const std::string reference = FfmpegDecode(path, std::string("-f rawvideo -pix_fmt ") + format);
        const std::size_t frameBytes = std::size_t(160) * 120 * bpp;
        ASSERT_EQ(reference.size(), frameBytes * 10);
        Native::FileData d;
        Native::Parser parser;
        parser.SetFileData(&d);
        ASSERT_EQ(parser.Parse(path.c_str()), 0);
        ASSERT_EQ(d.mStbl[1].mStsd.mpData[0].mSubType, FourCC("rle "));
        Decoder decoder;
        ASSERT_EQ(decoder.Open(d.mStbl[1].mStsd.mpData[0], nullptr, 0), 0);
        EXPECT_EQ(decoder.Properties().mPixelType, bpp == 3 ? 172 : 173);
        const std::string file = qemtest::ReadFile(path);
        std::vector<std::uint8_t> picture(frameBytes);
        for (int n = 1; n <= 10; ++n) {
            std::int64_t chunk = 0;
            std::int32_t left = 0, before = 0, size = 0, skip = 0;
            ASSERT_EQ(d.GetMediaSampleFileOffset(&chunk, &left, &before, 1, n, 1), 0);
            if (before > 0)
                ASSERT_EQ(d.GetMediaSampleSize(nullptr, &skip, 1, n - before, before), 0);
            ASSERT_EQ(d.GetMediaSampleSize(&size, nullptr, 1, n, 1), 0);
            std::int32_t filled = 0, offset = -1;
            ASSERT_EQ(decoder.DecodeVideo(picture.data(), &filled, &offset, std::int32_t(picture.size()),
                                          reinterpret_cast<const std::uint8_t*>(file.data()) + chunk + skip, size),
                      0);
            EXPECT_EQ(offset, 0);
            ASSERT_EQ(std::size_t(filled), frameBytes);
            EXPECT_EQ(std::memcmp(picture.data(), reference.data() + frameBytes * std::size_t(n - 1), frameBytes), 0)
                << "frame " << n;
        }
    }
}

}  // namespace

namespace {

// ffmpeg's AVC-Intra 100 1080p25 movie of five frames: x264's stream,
// remuxed (x264 writes no AVC-Intra stream into a movie directly).
std::string FfmpegAvcIntraMovie(const qemtest::TempDir& dir)
{
    const std::string h264 = dir.File("avci.h264");
    RunTool("ffmpeg -nostdin -v error -y " + Src + "1920x1080:rate=25 -t 0.2 -c:v libx264 -pix_fmt yuv422p10le "
            "-x264-params avcintra-class=100 -f h264 '" + h264 + "' 2>&1");
    return qttest::Ffmpeg(dir, "avci.mov", "-nostdin -r 25 -i '" + h264 + "' -c copy");
}

}  // namespace

// ffmpeg's AVC-Intra 100 movie (its first sample carries x264's SEI among
// the parameter sets) decodes as ffmpeg decodes it.
TEST(QTReaderInterop, FfmpegAvcIntraMovieDecodesAsFfmpegDecodes)
{
    qemtest::TempDir dir;
    const std::string path = FfmpegAvcIntraMovie(dir);
    ASSERT_FALSE(path.empty());
    const std::string reference = FfmpegDecode(path, "-c:v v210 -f rawvideo");
    ASSERT_FALSE(reference.empty());
    const std::size_t frameBytes = reference.size() / 5;
    Opened o;
    OpenNative(o, path);
    ASSERT_TRUE(o.reader);
    for (int n : {1, 3, 5}) {
        SCOPED_TRACE(n);
        std::int32_t filled = 0, offset = -1;
        ASSERT_EQ(o.reader->GetSamples(o.Buf(), &filled, &offset, o.buffer.allocated, 1, n, 1), 0);
        ASSERT_EQ(std::size_t(filled), frameBytes);
        EXPECT_EQ(std::memcmp(o.Buf() + offset, reference.data() + frameBytes * std::size_t(n - 1), frameBytes), 0);
    }
}

// A first sample with an SEI unit in front of its parameter sets (after the
// access unit delimiter, as some writers put their own) is the 512-byte
// block and the frame once the SEI is skipped: it opens the decoder and
// decodes as ffmpeg decodes the sample.
TEST(QTReaderInterop, AvcIntraSampleWithAnSeiInFrontOfItsParameterSets)
{
    qemtest::TempDir dir;
    const std::string path = FfmpegAvcIntraMovie(dir);
    ASSERT_FALSE(path.empty());
    const std::string reference = FfmpegDecode(path, "-c:v v210 -f rawvideo");
    ASSERT_FALSE(reference.empty());
    const std::size_t frameBytes = reference.size() / 5;
    Native::FileData d;
    Native::Parser parser;
    parser.SetFileData(&d);
    ASSERT_EQ(parser.Parse(path.c_str()), 0);
    const std::string file = qemtest::ReadFile(path);
    std::int64_t chunk = 0;
    std::int32_t left = 0, before = 0, size = 0;
    ASSERT_EQ(d.GetMediaSampleFileOffset(&chunk, &left, &before, 1, 1, 1), 0);
    size = std::atoi(RunTool("ffprobe -v error -select_streams v -show_entries packet=size -of csv=p=0 '" + path +
                             "' | head -1").c_str());
    ASSERT_GT(size, 512);
    std::string sample = file.substr(std::size_t(chunk), std::size_t(size));
    // The delimiter comes first, behind a start code or a 4-byte length.
    ASSERT_TRUE(sample.compare(0, 6, std::string("\0\0\0\1\x09\x10", 6)) == 0 ||
                sample.compare(0, 6, std::string("\0\0\0\2\x09\x10", 6)) == 0);
    const bool byteStream = sample[3] == 1;
    // SEI (ITU-T H.264 7.3.2.3): user data unregistered, 16-byte UUID and
    // four bytes of payload, then the RBSP stop bit.
    const std::string sei(byteStream ? std::string("\0\0\0\1", 4) : std::string("\0\0\0\x18", 4));
    sample.insert(6, sei + std::string("\x06\x05\x14" "QEMQEMQEMQEMQEMQ" "test\x80", 24));
    Decoder decoder;
    ASSERT_EQ(decoder.Open(d.mStbl[1].mStsd.mpData[0], reinterpret_cast<const std::uint8_t*>(sample.data()),
                           std::int32_t(sample.size())),
              0);
    std::vector<std::uint8_t> picture(frameBytes + (1 << 20));
    std::int32_t filled = 0, offset = -1;
    ASSERT_EQ(decoder.DecodeVideo(picture.data(), &filled, &offset, std::int32_t(picture.size()),
                                  reinterpret_cast<const std::uint8_t*>(sample.data()), std::int32_t(sample.size())),
              0);
    ASSERT_EQ(std::size_t(filled), frameBytes);
    EXPECT_EQ(std::memcmp(picture.data() + offset, reference.data(), frameBytes), 0);
}
