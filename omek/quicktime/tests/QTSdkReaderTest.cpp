// The reader over the QuickTime SDK layer against movies ffmpeg writes in the
// test: B-frame H.264 with AAC in MP4, MPEG-4 with PCM in AVI, H.264 with a
// timecode track in MOV and CineForm; pictures and sound equal ffmpeg's own
// decode frame for frame, in sequence and in random access, and eleven
// clips share the pool of ten open movies.
#include "omek/quicktime/QTReader.h"
#include "omek/quicktime/QTSdkReader.h"
#include "omek/quicktime/QTUtilities.h"
#include "omek/quicktime/tests/QTTestMovie.h"

#include "platform/qemlog/LogCapture.h"
#include "platform/sdk/quicktime/QuickTimeMovies.h"
#include "qemcore/Blob.h"
#include "testing/common/NameTable.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace QemQuickTime;

namespace {

std::string RunTool(const std::string& command)
{
    return qemtest::CommandOutput(command);
}

std::string FfmpegDecode(const std::string& path, const std::string& output)
{
    return RunTool("ffmpeg -v error -i '" + path + "' " + output + " - 2>/dev/null");
}

const std::string kPicture = "-f lavfi -i testsrc2=size=160x120:rate=25 ";
const std::string kSound = "-f lavfi -i sine=frequency=440:sample_rate=48000 -ac 2 ";

struct Opened {
    std::unique_ptr<Reader> reader;
    QemCore::Blob buffer{1 << 20};
    std::uint8_t* Buf() { return reinterpret_cast<std::uint8_t*>(buffer.data); }
    std::int32_t Find(std::uint32_t type)
    {
        Reader::Output o;
        for (std::int32_t id = 1; id <= 64; ++id)
            if (reader->GetOutput(&o, id) == 0 && o.mType == type)
                return id;
        return 0;
    }
    std::string Frame(std::int32_t id, std::int64_t n, ReturnCode* rc = nullptr)
    {
        std::int32_t filled = 0, offset = 0;
        const ReturnCode r = reader->GetSamples(Buf(), &filled, &offset, buffer.allocated, id, n, 1);
        if (rc)
            *rc = r;
        return r == 0 ? std::string(buffer.data + offset, std::size_t(filled)) : std::string();
    }
};

void OpenSdk(Opened& o, const std::string& path, std::int32_t purpose = 26)
{
    std::int32_t type = 0;
    ASSERT_EQ(Reader::CreateReader(&o.reader, &type, path.c_str(), "", purpose), 0) << path;
    EXPECT_EQ(type, Reader::TypeSdk);
}

// The frame of ffmpeg's decode (UYVY at 160x120).
std::string FrameOf(const std::string& all, int n)
{
    const std::size_t size = 160 * 120 * 2;
    return all.size() >= size * std::size_t(n) ? all.substr(size * std::size_t(n - 1), size) : std::string();
}

}  // namespace

// Pictures in display order equal ffmpeg's decode, read in sequence and in
// random access; sound is 16-bit for AAC and PCM keeps its size; the byte
// count is what was delivered.
TEST(QTSdkReader, ReadsWhatFfmpegWroteFrameExact)
{
    qemtest::TempDir dir;
    struct Case {
        const char* name;
        std::string arguments;
        int frames;
        int bits;
    };
    const Case cases[] = {
        {"bframes.mp4", kPicture + kSound + "-t 2 -c:v libx264 -bf 2 -g 12 -pix_fmt yuv420p -c:a aac", 50, 16},
        {"mpeg4.avi", kPicture + kSound + "-t 2 -c:v mpeg4 -g 10 -c:a pcm_s16le", 50, 16},
        {"h264.m4v", kPicture + "-t 1 -c:v libx264 -bf 3 -g 25 -pix_fmt yuv420p", 25, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = qttest::Ffmpeg(dir, c.name, c.arguments);
        ASSERT_FALSE(path.empty());
        const std::string reference =
            FfmpegDecode(path, "-map 0:v -f rawvideo -pix_fmt uyvy422 -sws_flags bicubic");
        Opened o;
        OpenSdk(o, path);
        const std::int32_t video = o.Find(MajorTypeVideo);
        ASSERT_GT(video, 0);
        Reader::Output out;
        ASSERT_EQ(o.reader->GetOutput(&out, video), 0);
        EXPECT_EQ(out.mSampleCount, c.frames);
        EXPECT_DOUBLE_EQ(out.mRate, 25.0);
        EXPECT_EQ(o.reader->GetPixelType(out.mStsd), 3);
        for (int n = 1; n <= c.frames; ++n) {
            const std::string frame = o.Frame(video, n);
            ASSERT_EQ(frame.size(), 160u * 120 * 2) << n;
            ASSERT_TRUE(frame == FrameOf(reference, n)) << "frame " << n;
        }
        for (int n : {30, 7, 8, 9, 31, 49, 50, 1, 26}) {
            ASSERT_TRUE(o.Frame(video, n) == FrameOf(reference, n)) << "random frame " << n;
        }
        ReturnCode rc = 0;
        EXPECT_TRUE(o.Frame(video, c.frames + 1, &rc).empty());
        EXPECT_EQ(rc, ReturnCodeFailure);

        if (!c.bits)
            continue;
        const std::int32_t sound = o.Find(MajorTypeSound);
        ASSERT_GT(sound, 0);
        ASSERT_EQ(o.reader->GetOutput(&out, sound), 0);
        EXPECT_EQ(out.mStsd.mAudio.mBits, c.bits);
        EXPECT_EQ(out.mStsd.mAudio.mChannels, 2);
        EXPECT_EQ(out.mStsd.mAudio.mSampleRate, 48000);
        const std::string pcm = FfmpegDecode(path, "-map 0:a -f s16le");
        ASSERT_GT(pcm.size(), 4u * 48000);
        for (std::int64_t start : {std::int64_t(0), std::int64_t(1920), std::int64_t(47000), std::int64_t(3840)}) {
            std::int32_t filled = 0, offset = 0;
            ASSERT_EQ(o.reader->GetSamples(o.Buf(), &filled, &offset, o.buffer.allocated, sound, start + 1, 1920), 0);
            ASSERT_EQ(filled, 1920 * 2 * 2);  // 16-bit stereo: the true byte count
            // In sequence the sound is exact; after a jump the decoder starts
            // afresh two packets early and its first samples may differ by one.
            const short* got = reinterpret_cast<const short*>(o.Buf() + offset);
            const short* want = reinterpret_cast<const short*>(pcm.data() + start * 4);
            int worst = 0;
            for (int k = 0; k < 1920 * 2; ++k)
                worst = std::max(worst, std::abs(got[k] - want[k]));
            EXPECT_LE(worst, start == 0 || start == 1920 ? 0 : 1) << "audio at " << start;
        }
    }
}

// An open-GOP H.264 stream: the layer tells the open-GOP I frames (recovery
// point, no IDR) from the IDR frame and marks them partial sync samples; a
// random read starts at the second partial sync sample before its target,
// so the leading B frames of a group, which refer to the group before, come
// out exact in any order.
TEST(QTSdkReader, OpenGopStartsAtTheSecondPartialSyncSample)
{
    qemtest::TempDir dir;
    const std::string path =
        qttest::Ffmpeg(dir, "opengop.mp4",
               kPicture + "-t 3 -c:v libx264 -bf 2 -x264-params open-gop=1:keyint=10:min-keyint=10:scenecut=0 "
                          "-pix_fmt yuv420p");
    ASSERT_FALSE(path.empty());
    {
        QTNewMoviePropertyElement where;
        where.propClass = FourCC("dloc");
        where.propID = FourCC("cfpp");
        where.propValueSize = std::uint32_t(path.size());
        where.propValueAddress = path.c_str();
        Movie movie = nullptr;
        ASSERT_EQ(NewMovieFromProperties(1, &where, &movie), 0);
        Media media = GetTrackMedia(GetMovieIndTrack(movie, 1));
        auto count = [media](std::int32_t flags) {
            int n = 0;
            TimeValue64 found = 0, duration = 0;
            for (TimeValue64 t = 0;; t = found + 1) {
                EXPECT_EQ(GetMediaNextInterestingDecodeTime(media, flags, t, 1.0, &found, &duration), 0);
                if (found < 0)
                    return n;
                ++n;
            }
        };
        EXPECT_EQ(count(nextTimeSyncSample), 1);          // the IDR frame
        EXPECT_EQ(count(nextTimePartialSyncSample), 7);   // an open-GOP I frame every 10 frames
        DisposeMovie(movie);
    }
    const std::string reference = FfmpegDecode(path, "-map 0:v -f rawvideo -pix_fmt uyvy422 -sws_flags bicubic");
    Opened o;
    OpenSdk(o, path);
    const std::int32_t video = o.Find(MajorTypeVideo);
    ASSERT_GT(video, 0);
    for (int n = 75; n >= 1; n -= 2)
        ASSERT_TRUE(o.Frame(video, n) == FrameOf(reference, n)) << "random frame " << n;
    for (int n : {21, 22, 9, 10, 11, 12, 30, 31, 32})
        ASSERT_TRUE(o.Frame(video, n) == FrameOf(reference, n)) << "frame " << n;
}

// The timecode track ffmpeg writes holds one sample: later frames count on
// from it; the reel name comes with the output.
TEST(QTSdkReader, TimeCodeTrackWithOneSample)
{
    qemtest::TempDir dir;
    const std::string path = qttest::Ffmpeg(dir, "tc.mov",
                                    kPicture + "-t 4 -c:v libx264 -pix_fmt yuv420p -timecode 01:02:03:04 "
                                               "-metadata:s:d:0 reel_name=REEL7");
    ASSERT_FALSE(path.empty());
    Opened o;
    OpenSdk(o, path);
    const std::int32_t tc = o.Find(MajorTypeTimeCode);
    ASSERT_GT(tc, 0);
    struct Case {
        std::int64_t sample;
        std::uint32_t bcd;
    };
    for (const Case& c : {Case{1, 0x01020304u}, Case{2, 0x01020305u}, Case{100, 0x01020703u}, Case{26, 0x01020404u}}) {
        std::int32_t filled = 0, offset = 0;
        ASSERT_EQ(o.reader->GetSamples(o.Buf(), &filled, &offset, 4, tc, c.sample, 1), 0) << c.sample;
        ASSERT_EQ(filled, 4);
        std::uint32_t value = 0;
        std::memcpy(&value, o.Buf() + offset, 4);
        EXPECT_EQ(value, c.bcd) << c.sample;
    }
    std::int32_t filled = 0, offset = 0;
    EXPECT_EQ(o.reader->GetSamples(o.Buf(), &filled, &offset, 3, tc, 1, 1), ReturnCodeInvalidParameter);
}

// A typed reel in ffmpeg's timecode track reaches the output whole when it
// fits the 31 bytes of the reader's field, else cut where a character ends.
TEST(QTSdkReader, TypedReelNamesCutAtACharacterBoundary)
{
    qemtest::TempDir dir;
    int index = 0;
    for (const qemtest::TypedName& name : qemtest::TypedNames()) {
        SCOPED_TRACE(name.label);
        const std::string path = qttest::Ffmpeg(dir, "reel" + std::to_string(index++) + ".mov",
                                                kPicture + "-frames:v 1 -c:v libx264 -pix_fmt yuv420p "
                                                           "-timecode 10:00:00:00 -metadata:s:v:0 reel_name=" +
                                                    qemtest::ShellQuoted(name.text));
        ASSERT_FALSE(path.empty());
        Opened o;
        OpenSdk(o, path);
        Reader::Output out;
        ASSERT_EQ(o.reader->GetOutput(&out, o.Find(MajorTypeTimeCode)), 0);
        EXPECT_TRUE(out.mStsd.mName.mValid);
        EXPECT_EQ(std::string(out.mStsd.mName.mText), qemtest::WholeCharacters(name.text, 31));
    }
}

// Eleven clips read in turn share the ten pooled movies: each read claims
// the least recently used slot and opens its movie again; results stay
// correct.
TEST(QTSdkReader, ElevenClipsShareTheTenPooledMovies)
{
    qemtest::TempDir dir;
    std::vector<std::string> references;
    std::vector<Opened> clips(11);
    for (int k = 0; k < 11; ++k) {
        const std::string path =
            qttest::Ffmpeg(dir, "clip" + std::to_string(k) + ".mp4",
                   "-f lavfi -i testsrc2=size=160x120:rate=25 -vf hue=h=" + std::to_string(k * 30) +
                       " -t 0.4 -c:v libx264 -bf 2 -pix_fmt yuv420p");
        ASSERT_FALSE(path.empty());
        references.push_back(FfmpegDecode(path, "-f rawvideo -pix_fmt uyvy422 -sws_flags bicubic"));
        OpenSdk(clips[std::size_t(k)], path);
    }
    for (int round = 1; round <= 3; ++round)
        for (int k = 0; k < 11; ++k) {
            Opened& o = clips[std::size_t(k)];
            const int n = 1 + (round * 3 + k) % 10;
            ASSERT_TRUE(o.Frame(o.Find(MajorTypeVideo), n) == FrameOf(references[std::size_t(k)], n))
                << "clip " << k << " frame " << n;
        }
}

// CineForm decodes through the CineForm decoder at the track size.
TEST(QTSdkReader, CineFormThroughTheCineFormDecoder)
{
    qemtest::TempDir dir;
    const std::string path = qttest::Ffmpeg(dir, "cfhd.mov", "-f lavfi -i testsrc2=size=320x240:rate=25 -t 0.2 -c:v cfhd");
    ASSERT_FALSE(path.empty());
    Opened o;
    OpenSdk(o, path);
    const std::int32_t video = o.Find(MajorTypeVideo);
    ASSERT_GT(video, 0);
    Reader::Output out;
    ASSERT_EQ(o.reader->GetOutput(&out, video), 0);
    EXPECT_EQ(out.mStsd.mSubType, FourCC("CFHD"));
    EXPECT_EQ(out.mDecoded.mWidth, 320);
    EXPECT_EQ(out.mDecoded.mHeight, 240);
    const std::string first = o.Frame(video, 1), second = o.Frame(video, 2);
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(first.size(), second.size());
    EXPECT_NE(first, second);
    std::uint32_t tc = 0;
    // The decoder finds no timecode metadata in ffmpeg's samples: a failure.
    EXPECT_EQ(o.reader->GetCodeStreamTimeCode(&tc, video, 1, 0), ReturnCodeFailure);
    EXPECT_EQ(tc, 0xFFFFFFFFu);
}

// A CineForm track stored at a half or a quarter of its encoded size is
// decoded at half or quarter resolution into the stored size; at a third
// the track takes the encoded size and decodes in full.
TEST(QTSdkReader, CineFormResolutionsFollowTheStoredSize)
{
    qemtest::TempDir dir;
    const std::string source =
        qttest::Ffmpeg(dir, "cfhd480.mov", "-f lavfi -i testsrc2=size=480x240:rate=25 -t 0.2 -c:v cfhd");
    ASSERT_FALSE(source.empty());
    struct Case {
        int storedWidth, storedHeight, width, height;
    };
    const Case cases[] = {{240, 120, 240, 120}, {120, 60, 120, 60}, {160, 80, 480, 240}};
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.storedWidth);
        const std::string path = dir.File("stored" + std::to_string(k++) + ".mov");
        {
            const std::string bytes = qemtest::ReadFile(source);
            FILE* f = std::fopen(path.c_str(), "wb");
            ASSERT_TRUE(f);
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
        // The raster of the sample description: 28 bytes after its format.
        ASSERT_TRUE(qttest::PatchAtom(path, "stsd", "CFHD", 28, std::uint32_t(c.storedWidth), 2));
        ASSERT_TRUE(qttest::PatchAtom(path, "stsd", "CFHD", 30, std::uint32_t(c.storedHeight), 2));
        Opened o;
        OpenSdk(o, path);
        const std::int32_t video = o.Find(MajorTypeVideo);
        ASSERT_GT(video, 0);
        Reader::Output out;
        ASSERT_EQ(o.reader->GetOutput(&out, video), 0);
        EXPECT_EQ(out.mDecoded.mWidth, c.width);
        EXPECT_EQ(out.mDecoded.mHeight, c.height);
        ASSERT_EQ(out.mDecoded.mPixelType, 3);  // 8-bit UYVY
        const std::string frame = o.Frame(video, 2);
        ASSERT_GE(frame.size(), std::size_t(c.width) * c.height * 2);
        // The picture is ffmpeg's decode at that size, up to the scaling.
        const std::string want = FfmpegDecode(
            source, "-vf scale=" + std::to_string(c.width) + ":" + std::to_string(c.height) +
                        ":flags=area -frames:v 2 -f rawvideo -pix_fmt uyvy422");
        const std::size_t size = std::size_t(c.width) * c.height * 2;
        ASSERT_EQ(want.size(), 2 * size);
        double difference = 0;
        for (std::size_t b = 0; b < size; ++b)
            difference += std::abs(int(std::uint8_t(frame[b])) - int(std::uint8_t(want[size + b])));
        EXPECT_LT(difference / double(size), 8.0);
    }
}

// A movie whose first frame lasts longer than the others: the display
// duration loses the difference of the first two durations, so the rate is
// the frames' own.
TEST(QTSdkReader, LongerFirstFrameKeepsTheFrameRate)
{
    qemtest::TempDir dir;
    const std::string path =
        qttest::Ffmpeg(dir, "longfirst.mp4",
               kPicture + "-frames:v 10 -vf \"setpts='if(eq(N,0),0,(N+1)/(25*TB))'\" -fps_mode passthrough "
                          "-c:v mpeg4 -video_track_timescale 25");
    ASSERT_FALSE(path.empty());
    QemLog::Capture capture;
    Opened o;
    OpenSdk(o, path);
    const std::int32_t video = o.Find(MajorTypeVideo);
    ASSERT_GT(video, 0);
    Reader::Output out;
    ASSERT_EQ(o.reader->GetOutput(&out, video), 0);
    EXPECT_EQ(out.mSampleCount, 10);
    EXPECT_DOUBLE_EQ(out.mRate, 25.0);  // 10 x 25 / (11 - 1), not 10 x 25 / 11
    EXPECT_TRUE(capture.HasPart("QTReader::Init - media offset detected"));
    const std::string reference = FfmpegDecode(path, "-map 0:v -f rawvideo -pix_fmt uyvy422 -sws_flags bicubic");
    EXPECT_TRUE(o.Frame(video, 1) == FrameOf(reference, 1));
}

// A sound-only movie whose single edit shows less than its media is
// repaired on open (whether the movie is as long as the edit or as the
// media): the sound covers the whole media. A movie with video is left
// alone.
TEST(QTSdkReader, SoundOnlyEditRepair)
{
    qemtest::TempDir dir;
    struct Case {
        const char* name;
        std::string arguments;
        bool patchMovie;
        bool repaired;
    };
    const Case cases[] = {
        {"edit.mov", kSound + "-t 1 -c:a pcm_s16le", true, true},
        {"editmedia.mov", kSound + "-t 1 -c:a pcm_s16le", false, true},
        {"withvideo.mov", kPicture + kSound + "-t 1 -c:v mpeg4 -c:a pcm_s16le", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = qttest::Ffmpeg(dir, c.name, c.arguments);
        ASSERT_FALSE(path.empty());
        // Half a second of the sound track's edit and track header (the
        // sound is the last track).
        std::string d = qemtest::ReadFile(path);
        const std::size_t trak = d.rfind("trak");
        ASSERT_NE(trak, std::string::npos);
        const std::size_t tkhd = d.find("tkhd", trak), elst = d.find("elst", trak), mvhd = d.find("mvhd");
        ASSERT_NE(elst, std::string::npos);
        auto put = [&d](std::size_t at, std::uint32_t v) {
            for (int k = 0; k < 4; ++k)
                d[at + std::size_t(k)] = char(v >> (8 * (3 - k)));
        };
        put(tkhd + 4 + 20, 500);  // track duration (movie scale 1000)
        put(elst + 4 + 8, 500);   // the edit's duration
        if (c.patchMovie)
            put(mvhd + 4 + 16, 500);
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_TRUE(f);
        std::fwrite(d.data(), 1, d.size(), f);
        std::fclose(f);

        // Movies named ".mov" reach the SDK reader only when the native one
        // fails: open it directly.
        QemLog::Capture capture;
        Opened o;
        auto* sdk = new Sdk::Reader;
        o.reader.reset(sdk);
        ASSERT_EQ(sdk->Init(path.c_str(), ""), 0);
        EXPECT_EQ(capture.HasPart("FixMovieDuration - movie duration fixed"), c.repaired);
        if (!c.repaired) {
            EXPECT_TRUE(capture.HasPart("FixMovieDuration - type != SoundMediaType"));
            continue;
        }
        const std::int32_t sound = o.Find(MajorTypeSound);
        ASSERT_GT(sound, 0);
        Reader::Output out;
        ASSERT_EQ(o.reader->GetOutput(&out, sound), 0);
        EXPECT_EQ(out.mSampleCount, 48000);  // not clamped to the half second
        std::int32_t filled = 0, offset = 0;
        ASSERT_EQ(o.reader->GetSamples(o.Buf(), &filled, &offset, o.buffer.allocated, sound, 46001, 1920), 0);
        EXPECT_EQ(filled, 1920 * 4);
        // ffmpeg applies the edit unless told not to.
        const std::string pcm = RunTool("ffmpeg -v error -ignore_editlist 1 -i '" + path + "' -f s16le - 2>/dev/null");
        ASSERT_GE(pcm.size(), 48000u * 4);
        EXPECT_EQ(std::memcmp(o.Buf() + offset, pcm.data() + 46000 * 4, 1920 * 4), 0);
    }
}

// The sound extraction session is renewed after 500 reads at new start
// positions; reads at the start of the previous read do not count. Of a
// movie's tracks only the first sound track and the longest video track
// become outputs.
TEST(QTSdkReader, SessionRenewalAndTheTracksRead)
{
    qemtest::TempDir dir;
    const std::string path =
        qttest::Ffmpeg(dir, "tracks.mp4",
               "-f lavfi -i testsrc2=size=160x120:rate=25:duration=1 -f lavfi -i testsrc2=size=96x64:rate=25:duration=2 "
               "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=2 "
               "-f lavfi -i sine=frequency=1000:sample_rate=48000:duration=2 -map 0:v -map 1:v -map 2:a -map 3:a "
               "-ac 2 -c:v mpeg4 -c:a aac");
    ASSERT_FALSE(path.empty());
    QemLog::Capture capture;
    Opened o;
    OpenSdk(o, path);
    std::vector<std::uint32_t> types;
    std::int32_t video = 0, sound = 0;
    Reader::Output out;
    for (std::int32_t id = 1; id <= 64; ++id)
        if (o.reader->GetOutput(&out, id) == 0 && out.mType != 0) {
            types.push_back(out.mType);
            if (out.mType == MajorTypeVideo)
                video = id;
            if (out.mType == MajorTypeSound)
                sound = id;
        }
    ASSERT_EQ(types.size(), 2u);
    EXPECT_EQ(video, 2);  // the longer of the two pictures
    EXPECT_EQ(sound, 3);  // the first sound
    ASSERT_EQ(o.reader->GetOutput(&out, video), 0);
    EXPECT_EQ(out.mStsd.mWidth, 96);

    auto sessions = [&capture] {
        int n = 0;
        for (const std::string& t : capture.OmekTexts())
            n += t.find("Creating fresh session") != std::string::npos;
        return n;
    };
    auto read = [&](std::int64_t first) {
        std::int32_t filled = 0, offset = 0;
        ASSERT_EQ(o.reader->GetSamples(o.Buf(), &filled, &offset, o.buffer.allocated, sound, first, 16), 0);
        ASSERT_EQ(filled, 16 * 2 * 2);
    };
    const int opened = sessions();
    EXPECT_GE(opened, 1);
    for (int k = 0; k < 250; ++k)
        read(1 + k * 100);
    for (int k = 0; k < 300; ++k)
        read(30001);  // one new start, then the same start again
    for (int k = 0; k < 249; ++k)
        read(1 + k * 100);
    EXPECT_EQ(sessions(), opened);  // 500 reads at new starts so far
    read(40001);
    EXPECT_EQ(sessions(), opened + 1);
}

// Uncompressed 4:2:2 samples are the frames: copied straight, in any order,
// with their row pitch reported.
TEST(QTSdkReader, UncompressedSamplesAreTheFrames)
{
    qemtest::TempDir dir;
    const std::string path = qttest::Ffmpeg(dir, "2vuy.mov", kPicture + "-frames:v 6 -c:v rawvideo -pix_fmt uyvy422");
    ASSERT_FALSE(path.empty());
    const std::string reference = FfmpegDecode(path, "-map 0:v -f rawvideo -pix_fmt uyvy422");
    Opened o;
    auto* sdk = new Sdk::Reader;
    o.reader.reset(sdk);
    ASSERT_EQ(sdk->Init(path.c_str(), ""), 0);
    const std::int32_t video = o.Find(MajorTypeVideo);
    ASSERT_GT(video, 0);
    Reader::Output out;
    ASSERT_EQ(o.reader->GetOutput(&out, video), 0);
    EXPECT_EQ(out.mStsd.mSubType, FourCC("2vuy"));
    for (int n : {1, 2, 6, 3, 4})
        ASSERT_TRUE(o.Frame(video, n) == FrameOf(reference, n)) << "frame " << n;
    ASSERT_EQ(o.reader->GetOutput(&out, video), 0);
    EXPECT_EQ(out.mDecoded.mLinePitch, 160 * 2);
}

// Calls before Init and with bad arguments fail with their codes.
TEST(QTSdkReader, RefusesBadCalls)
{
    QemLog::Capture capture;
    Sdk::Reader fresh;
    std::uint8_t buffer[16];
    std::int32_t filled = 7, offset = 7;
    EXPECT_EQ(fresh.GetSamples(buffer, &filled, &offset, 16, 1, 1, 1), ReturnCodeWrongState);
    EXPECT_EQ(filled, 0);
    EXPECT_EQ(fresh.Init(nullptr, ""), ReturnCodeInvalidParameter);
    qemtest::TempDir dir;
    Sdk::Reader missing;
    EXPECT_EQ(missing.Init(dir.File("missing.mp4").c_str(), ""), ReturnCodeNoDecoder);  // no movie opened
    EXPECT_TRUE(capture.Has("Sdk::Reader::Init - QTReader::GetOutputStreamListPointer() failed"));
    Native::SampleDescription d;
    d.mSubType = FourCC("apch");
    EXPECT_EQ(fresh.GetPixelType(d), 148);
    d.mSubType = FourCC("ap4x");
    EXPECT_EQ(fresh.GetPixelType(d), 17);  // the codec table's value
}

// The extensions of a video description fill the field, aspect, colour and
// range values; a corrupt chain is logged and leaves the defaults; an
// extension shorter than its values is not read past its end.
TEST(QTSdkReader, ImageDescriptionExtensions)
{
    auto be32 = [](std::uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
    auto atom = [&](const char* type, const std::string& body) {
        return be32(std::uint32_t(body.size() + 8)) + std::string(type, 4) + body;
    };
    const std::string chain = atom("fiel", std::string("\x02\x0E", 2)) + atom("pasp", be32(40) + be32(33)) +
                              atom("colr", "nclc" + std::string("\x00\x01\x00\x01\x00\x06", 6)) +
                              atom("Rnge", be32(1)) + atom("abcd", "xy");
    struct Case {
        const char* name;
        std::string extensions;
        int fields, detail, hSpacing, matrix;
    };
    const Case cases[] = {
        {"whole chain", chain + be32(0), 2, 14, 40, 6},
        {"missing terminator", chain, 1, 0, 0, 0},
        {"non-zero terminator", chain + be32(7), 1, 0, 0, 0},
        {"zero size", atom("fiel", std::string("\x02\x09", 2)) + be32(0) + "fiel" + be32(0), 1, 0, 0, 0},
        {"size beyond the end", atom("fiel", std::string("\x02\x09", 2)) + be32(400) + "pasp" + be32(0), 1, 0, 0, 0},
        {"short pasp", atom("pasp", be32(40)) + be32(0), 1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> d(86, 0);
        d.insert(d.end(), c.extensions.begin(), c.extensions.end());
        const std::uint32_t size = std::uint32_t(d.size());
        std::memcpy(d.data(), &size, 4);
        Sdk::QTReader reader;
        Sdk::QTReader::OutputStream o;
        EXPECT_EQ(reader.ProcessImageDescriptionExtensions(&d, o), 0);  // a corrupt chain still opens the track
        EXPECT_EQ(o.mFieldCount, c.fields);
        EXPECT_EQ(o.mFieldDetail, c.detail);
        EXPECT_EQ(o.mHSpacing, c.hSpacing);
        EXPECT_EQ(o.mMatrix, c.matrix);
    }
    EXPECT_EQ(Sdk::QTReader::EnsureImageDescriptionExtensionStructure(nullptr, 100), -50);
}

namespace {

std::uint32_t Be(const std::string& d, std::size_t at)
{
    return std::uint32_t(std::uint8_t(d[at])) << 24 | std::uint32_t(std::uint8_t(d[at + 1])) << 16 |
           std::uint32_t(std::uint8_t(d[at + 2])) << 8 | std::uint32_t(std::uint8_t(d[at + 3]));
}

void PutBe(std::string& d, std::size_t at, std::uint32_t v)
{
    for (int k = 0; k < 4; ++k)
        d[at + std::size_t(k)] = char(v >> (24 - 8 * k));
}

// Gives the first track of a movie whose 'moov' is its last atom (ffmpeg's
// layout) the edit list of ISO/IEC 14496-12 made of the entries (duration in
// movie units, media time in media units, rate 1): the old 'edts' goes,
// the new one follows 'tkhd', and the sizes of 'trak' and 'moov' follow.
bool SetEdits(const std::string& path, const std::vector<std::pair<std::uint32_t, std::uint32_t>>& edits)
{
    std::string d = qemtest::ReadFile(path);
    const std::size_t moov = d.rfind("moov") - 4, trak = d.find("trak", moov) - 4;
    if (moov + Be(d, moov) != d.size() || trak > d.size())
        return false;
    const std::size_t tkhd = d.find("tkhd", trak) - 4;
    std::size_t after = tkhd + Be(d, tkhd);
    std::int64_t delta = 0;
    if (d.compare(after + 4, 4, "edts") == 0) {
        const std::uint32_t old = Be(d, after);
        d.erase(after, old);
        delta -= old;
    }
    std::string edts(8 + 16 + 12 * edits.size(), '\0');
    PutBe(edts, 0, std::uint32_t(edts.size()));
    edts.replace(4, 4, "edts");
    PutBe(edts, 8, std::uint32_t(edts.size() - 8));
    edts.replace(12, 4, "elst");
    PutBe(edts, 20, std::uint32_t(edits.size()));
    for (std::size_t i = 0; i < edits.size(); ++i) {
        PutBe(edts, 24 + 12 * i, edits[i].first);
        PutBe(edts, 28 + 12 * i, edits[i].second);
        PutBe(edts, 32 + 12 * i, 0x00010000);
    }
    d.insert(after, edts);
    delta += std::int64_t(edts.size());
    PutBe(d, trak, std::uint32_t(std::int64_t(Be(d, trak)) + delta));
    PutBe(d, moov, std::uint32_t(std::int64_t(Be(d, moov)) + delta));
    return qemtest::WriteFile(path, d);
}

}  // namespace

// A track of two edits shows the media of both, one after the other:
// timeline frames 1-10 are media frames 1-10, 11-20 media frames 16-25.
TEST(QTSdkReader, EveryEditOfTheTrackIsApplied)
{
    qemtest::TempDir dir;
    const std::string path = qttest::Ffmpeg(dir, "edits.mp4", kPicture + "-t 1 -c:v mpeg4 -g 1 -q:v 2");
    ASSERT_FALSE(path.empty());
    const std::string reference =
        FfmpegDecode(path, "-map 0:v -f rawvideo -pix_fmt uyvy422 -sws_flags bicubic");
    const std::string d = qemtest::ReadFile(path);
    const std::uint32_t movieScale = Be(d, d.find("mvhd") + 16);
    const std::uint32_t mediaScale = Be(d, d.find("mdhd") + 16);
    const std::uint32_t frameMovie = movieScale / 25, frameMedia = mediaScale / 25;
    ASSERT_TRUE(SetEdits(path, {{10 * frameMovie, 0}, {10 * frameMovie, 15 * frameMedia}}));
    Opened o;
    OpenSdk(o, path);
    const std::int32_t video = o.Find(MajorTypeVideo);
    ASSERT_GT(video, 0);
    Reader::Output out;
    ASSERT_EQ(o.reader->GetOutput(&out, video), 0);
    EXPECT_EQ(out.mSampleCount, 20);
    EXPECT_DOUBLE_EQ(out.mRate, 25.0);
    for (int n : {1, 10, 11, 20, 15, 3}) {
        const int media = n <= 10 ? n : n + 5;
        ASSERT_TRUE(o.Frame(video, n) == FrameOf(reference, media)) << "timeline frame " << n;
    }
    ReturnCode rc = 0;
    EXPECT_TRUE(o.Frame(video, 21, &rc).empty());
}

namespace {

// A line of /proc/self/status in kB ("VmRSS", "VmHWM"); -1 when missing.
long StatusKb(const char* key)
{
    const std::string status = qemtest::ReadFile("/proc/self/status");
    const std::size_t at = status.find(std::string(key) + ":");
    return at == std::string::npos ? -1 : std::strtol(status.c_str() + at + std::strlen(key) + 1, nullptr, 10);
}

}  // namespace

// A sound track's sample-to-chunk table that gives its chunks 2^31 - 1
// samples each (far more than the track's sample size table counts) never
// reaches the run-time layer, whose index would cost gigabytes and
// seconds: the movie is refused with the reason, in well under a second
// and without the memory, whatever its name. The true movie opens.
TEST(QTSdkReader, ASampleToChunkTableBeyondTheTracksSamplesIsRefused)
{
    qemtest::TempDir dir;
    const std::string honest = qttest::Ffmpeg(dir, "m2.mov",
                                      "-f lavfi -i testsrc2=size=720x576:rate=25:duration=2 " + kSound +
                                          "-t 2 -c:v mpeg2video -c:a pcm_s16le");
    ASSERT_FALSE(honest.empty());
    {
        // A ".mov" of MPEG-2 and PCM opens with the native reader, an
        // ".mp4" with this one: both refuse the lying table below.
        std::unique_ptr<Reader> reader;
        std::int32_t type = 0;
        ASSERT_EQ(Reader::CreateReader(&reader, &type, honest.c_str(), "", 26), 0);
    }
    const std::string movie = qemtest::ReadFile(honest);
    const std::size_t sound = movie.find("soun");
    const std::size_t stsc = sound == std::string::npos ? sound : movie.find("stsc", sound);
    ASSERT_NE(stsc, std::string::npos);
    const std::uint32_t entries = ReadBe32(reinterpret_cast<const std::uint8_t*>(movie.data()) + stsc + 8);
    ASSERT_GE(entries, 10u);
    struct Case {
        const char* name;
        std::vector<int> entries;
    } cases[] = {{"four entries.mov", {0, 3, 6, 9}}, {"one entry.mov", {0}}, {"four entries.mp4", {0, 3, 6, 9}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string patched = movie;
        for (int e : c.entries)
            for (int k = 0; k < 4; ++k)
                patched[stsc + 16 + 12 * std::size_t(e) + std::size_t(k)] = char(0x7FFFFFFFu >> (24 - 8 * k));
        const std::string path = dir.File(c.name);
        qemtest::WriteFile(path, patched);
        QemLog::Capture capture;
        // The peak of the resident set is reset, so its growth is this
        // open's alone.
        bool peakReset = false;
        if (FILE* clear = std::fopen("/proc/self/clear_refs", "w")) {
            peakReset = std::fputs("5", clear) >= 0;
            peakReset = std::fclose(clear) == 0 && peakReset;
        }
        const long before = StatusKb("VmRSS");
        const auto started = std::chrono::steady_clock::now();
        std::unique_ptr<Reader> reader;
        std::int32_t type = 0;
        const ReturnCode rc = Reader::CreateReader(&reader, &type, path.c_str(), "", 26);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        const long growthKb = StatusKb("VmHWM") - before;
        EXPECT_NE(rc, 0);
        EXPECT_TRUE(capture.HasPart("refused: track 2: its sample-to-chunk table gives")) << c.name;
        EXPECT_LT(seconds, 1.0);
        if (peakReset) {
            EXPECT_LT(growthKb, 256 * 1024);
        }
        std::printf("%s: rc %d in %.3f s, peak growth %ld kB%s\n", c.name, int(rc), seconds, growthKb,
                    peakReset ? "" : " (peak not reset)");
    }
}
