// Recording Avid clips: the OP-Atom files the toolkit layer writes through
// the MXF kit, read back by ffprobe/ffmpeg and by our own reader; the audio
// cache; the header and record-request checks; the workflows.
#include "omek/avid/OmekMxfAmt.h"
#include "omek/avid/OmekMxfAmtConfig.h"
#include "omek/io/FrameReaderI.h"
#include "omek/io/OmekIoSettings.h"
#include "avidwebclient/AmtDrive.h"
#include "avidwebclient/AvidWebClient.h"
#include "omek/avid/OmekMxfAmtConfig.h"
#include "platform/qemlog/LogCapture.h"
#include "platform/sdk/amt/amt.h"
#include "testing/interplay/InterplayPeer.h"
#include "testing/common/TestSupport.h"
#include "testing/common/TransferFaults.h"
#include "testing/aaf/KlvCheck.h"
#include "testing/mxf/MxfLabels.h"
#include "platform/os/FileSystem.h"
#include "qemcore/TextCut.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <map>
#include <set>
#include <tuple>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace qemtest;

class Module {
public:
    Module() { OmekFormatRegistry::Register(OmekMxfAmtFormat()); }
};

constexpr int kDnxFrame = 606208;  // DNxHD 1080p 8-bit at 145 Mbit/s (pixel 97)

bool PathExists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

std::string Shell(const std::string& command)
{
    return qemtest::CommandOutput(command);
}

class AmtWrite : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        sDir = new TempDir();
        Shell("ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=size=1920x1080:rate=25 -frames:v 6 "
              "-c:v dnxhd -b:v 120M -pix_fmt yuv422p -f rawvideo " +
              sDir->Path() + "/v.dnx");
        Shell("ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=size=1920x1080:rate=25 -frames:v 6 "
              "-vf setfield=tff -flags +ildct+ilme -c:v dnxhd -b:v 120M -pix_fmt yuv422p -f rawvideo " +
              sDir->Path() + "/i.dnx");
    }
    static void TearDownTestSuite()
    {
        delete sDir;
        sDir = nullptr;
    }
    void SetUp() override
    {
        static Module module;
        mDnx = ReadFile(sDir->Path() + "/v.dnx");
        ASSERT_EQ(mDnx.size(), 6u * kDnxFrame);
        mDnxInterlaced = ReadFile(sDir->Path() + "/i.dnx");
        ASSERT_EQ(mDnxInterlaced.size(), 6u * kDnxFrame);  // DNxHD 1080i 145 (CID 1242) frames are as large
    }

    std::string Dir() const { return mDir.Path(); }

    static std::unique_ptr<OmekMxfAmt> Record(const std::string& name, int x, int y, const std::string& options)
    {
        std::unique_ptr<OmekIo> clip(OmekIo::New("amtmxf"));
        if (!clip || !clip->CreateSequence(name.c_str(), 0, -1, x, y, options.c_str()))
            return nullptr;
        return std::unique_ptr<OmekMxfAmt>(static_cast<OmekMxfAmt*>(clip.release()));
    }

    bool PutDnx(OmekMxfAmt& clip, int frame, bool interlaced = false)
    {
        clip.mVideo.mBypassCodec = true;
        const std::string& frames = interlaced ? mDnxInterlaced : mDnx;
        return clip.PutFrame(frames.data() + static_cast<std::size_t>(frame) * kDnxFrame, kDnxFrame, 0, kDnxFrame);
    }

    // One edit unit (1920 samples at 25 fps) of interleaved 32-bit audio;
    // sample s of channel c of unit u holds ((u * 1920 + s) mod 32768) * (c + 1)
    // shifted up by 15 bits.
    static std::vector<int> Unit(int unit, int channels)
    {
        std::vector<int> v(1920u * channels);
        for (int s = 0; s < 1920; ++s)
            for (int c = 0; c < channels; ++c)
                v[static_cast<std::size_t>(s) * channels + c] =
                    static_cast<int>(static_cast<std::uint32_t>(((unit * 1920 + s) & 0x7fff) * (c + 1)) << 15);
        return v;
    }

    static bool Save(OmekMxfAmt& clip, int unit, int channels)
    {
        const std::vector<int> v = Unit(unit, channels);
        return clip.SaveAudioFrames(0, 1920, channels, 0, v.data(), static_cast<int>(v.size() * 4));
    }

    static TempDir* sDir;
    TempDir mDir;
    std::string mDnx;
    std::string mDnxInterlaced;
};

TempDir* AmtWrite::sDir = nullptr;

TEST_F(AmtWrite, LocalDnxhdClipIsReadByFfmpegAndByUs)
{
    const std::string name = Dir() + "/rec.mxf";
    {
        std::unique_ptr<OmekMxfAmt> clip = Record(name, 1920, 1080, "pixel=97,fps=25,channels=2,bits=24");
        ASSERT_TRUE(clip);
        QemLog::Capture log;
        // Audio saved before any video stays in the cache.
        ASSERT_TRUE(Save(*clip, 0, 2));
        ASSERT_TRUE(Save(*clip, 1, 2));
        EXPECT_EQ(clip->AudioUnitsWritten(), 0);
        EXPECT_EQ(clip->AudioCacheFilled(), 2);
        for (int f = 0; f < 6; ++f) {
            ASSERT_TRUE(PutDnx(*clip, f)) << f;
            if (f + 2 < 6) {
                ASSERT_TRUE(Save(*clip, f + 2, 2));
            }
            // Audio never runs ahead of the video.
            EXPECT_LE(clip->AudioUnitsWritten(), clip->VideoFramesWritten());
        }
        EXPECT_EQ(clip->VideoFramesWritten(), 6);
        EXPECT_TRUE(log.HasPart("OmekMxfAmt::CreateAMTClip - Create( local ) succeeded!"));
        EXPECT_TRUE(log.HasPart("OmekMxfAmt::WriteVideoFrame - ProcessAvidMetadata() - omit Metadata processing. "
                                "Assume valid Moravent Workflow!"));
    }
    const std::string d = Dir();
    // Every file names itself OP-Atom in its partition packs and Preface.
    for (const char* file : {"/rec.V01.mxf", "/rec.A01.mxf", "/rec.A02.mxf"})
        qemtest::ExpectMxfLabels(d + file, true, "OP-Atom");
    EXPECT_EQ(Shell("ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=codec_name,nb_read_frames "
                    "-of csv=p=0 " + d + "/rec.V01.mxf"),
              "dnxhd,6\n");
    EXPECT_EQ(Shell("ffmpeg -v error -i " + d + "/rec.V01.mxf -c:v copy -f rawvideo -"), mDnx);
    for (int c = 0; c < 2; ++c) {
        const std::string pcm =
            Shell("ffmpeg -v error -i " + d + "/rec.A0" + std::to_string(c + 1) + ".mxf -f s24le -");
        ASSERT_EQ(pcm.size(), 6u * 1920u * 3u) << c;
        for (int u = 0; u < 6; ++u) {
            const std::vector<int> v = Unit(u, 2);
            for (int s = 0; s < 1920; s += 97) {
                const auto* p = reinterpret_cast<const unsigned char*>(pcm.data()) + (u * 1920 + s) * 3;
                const int got = static_cast<int>((unsigned(p[0]) << 8) | (unsigned(p[1]) << 16) | (unsigned(p[2]) << 24));
                ASSERT_EQ(got, v[static_cast<std::size_t>(s) * 2 + c] & ~0xff) << u << " " << s;
            }
        }
    }
    // Our reader opens the AAF and sidecar the layer wrote beside the media.
    std::unique_ptr<OmekIo> read(OmekIo::New("amtmxf"));
    ASSERT_TRUE(read && read->OpenSequenceEx((d + "/rec.AAF").c_str(), 0, -1, "", false));
    EXPECT_EQ(read->mClipCount, 6);
    EXPECT_EQ(read->GetPixel(), 97);
    std::vector<char> buffer(8 << 20);
    ASSERT_TRUE(read->OpenFrame(4));
    read->mVideo.mBypassCodec = true;
    int ho = 0, hs = 0, offset = 0, size = 0;
    ASSERT_TRUE(read->GetFrame(buffer.data(), static_cast<int>(buffer.size()), &ho, &hs, &offset, &size));
    ASSERT_EQ(size, kDnxFrame);
    EXPECT_EQ(std::memcmp(buffer.data(), mDnx.data() + 4 * kDnxFrame, kDnxFrame), 0);
}

TEST_F(AmtWrite, AudioCacheFullAndBloatedChannels)
{
    {
        std::unique_ptr<OmekMxfAmt> clip = Record(Dir() + "/full.mxf", 1920, 1080, "pixel=97,fps=25,channels=2");
        ASSERT_TRUE(clip);
        for (int u = 0; u < 100; ++u)
            ASSERT_TRUE(Save(*clip, u, 2)) << u;
        QemLog::Capture log;
        EXPECT_FALSE(Save(*clip, 100, 2));
        EXPECT_TRUE(log.HasPart("OmekMxfAmt::SaveAudioFrames - mAudioCacheFilled + 1 > mAudioCacheSize"));
        // One video frame lets one cached edit unit through.
        ASSERT_TRUE(PutDnx(*clip, 0));
        EXPECT_TRUE(Save(*clip, 100, 2));
        EXPECT_EQ(clip->AudioUnitsWritten(), 1);
    }
    {
        std::unique_ptr<OmekMxfAmt> clip = Record(Dir() + "/wide.mxf", 1920, 1080, "pixel=97,fps=25,channels=4");
        ASSERT_TRUE(clip);
        QemLog::Capture log;
        ASSERT_TRUE(PutDnx(*clip, 0));
        ASSERT_TRUE(Save(*clip, 0, 2));
        EXPECT_TRUE(log.HasPart("OmekMxfAmt::SaveAudioFrames - bloating file"));
    }
    const std::string silent = Shell("ffmpeg -v error -i " + Dir() + "/wide.A04.mxf -f s24le -");
    ASSERT_EQ(silent.size(), 1920u * 3u);
    EXPECT_EQ(silent, std::string(silent.size(), '\0'));
    const std::string loud = Shell("ffmpeg -v error -i " + Dir() + "/wide.A02.mxf -f s24le -");
    EXPECT_NE(loud, std::string(loud.size(), '\0'));
}

TEST_F(AmtWrite, HeaderAndRecordRequestChecks)
{
    struct Case {
        int x, y;
        const char* options;
        bool header;
        bool created;
        const char* line;  // part of the expected log line
    } cases[] = {
        {1920, 1080, "pixel=44,fps=25", false, false, "OmekMxfAmt::CreateHeader - unsupported mPixel"},
        {1920, 1080, "pixel=97,fps=25,channels=9", false, false, "unsupported mAudio.mChannels"},
        {1920, 1080, "pixel=97,fps=25,channels=2,bits=20", false, false, "unsupported mAudio.mBits"},
        {1920, 1080, "pixel=97,fps=30", true, false, "AcceptSupportedRecordRequests - DNxHD: unsupported mFrameRate"},
        {720, 576, "pixel=122,fps=29.97", true, false, "AcceptSupportedRecordRequests - mX != 720 || mY != 486"},
        {1280, 720, "pixel=142,fps=50,fields=2", true, false,
         "AcceptSupportedRecordRequests - 1280x720 but not progressive!"},
        {1920, 1080, "pixel=143,fps=24", true, false, "Wrong framerate. Not 23.98 | 25 | 29.97!"},
        // Accepted here at any rate; the compression name then decides.
        {1280, 720, "pixel=126,fps=30,fields=1", true, false, "XDCamHD422 1280x720, unsupported frame rate."},
        {1920, 1080, "pixel=97,channels=16", true, true, "Defaulting to '25'"},
    };
    int n = 0;
    for (const Case& c : cases) {
        QemLog::Capture log;
        const std::string name = Dir() + "/c" + std::to_string(n++) + ".mxf";
        std::unique_ptr<OmekMxfAmt> clip = Record(name, c.x, c.y, c.options);
        EXPECT_EQ(static_cast<bool>(clip), c.header) << c.options;
        if (clip) {
            const std::vector<char> frame(1000, 1);
            clip->mVideo.mBypassCodec = true;
            EXPECT_EQ(clip->PutFrame(frame.data(), 1000, 0, 1000), c.created) << c.options;
        }
        EXPECT_TRUE(log.HasPart(c.line)) << c.options;
    }
}

TEST_F(AmtWrite, WorkflowsAndTotalFrames)
{
    const std::string d = Dir();
    const std::string project = d + "/projects";
    const std::string media = d + "/Avid MediaFiles/MXF/1";
    ASSERT_EQ(Shell("mkdir -p '" + media + "' '" + d + "/plain' && echo ok"), "ok\n");
    {
        // Shared storage: the media folder meets the Avid path rule.
        QemLog::Capture log;
        std::unique_ptr<OmekMxfAmt> clip = Record(media + "/shared.mxf", 1920, 1080,
                                                  "pixel=97,fps=25,channels=1,totalframes=2147483647,"
                                                  "amt_LocalAafPath=\"" + project + "\"");
        ASSERT_TRUE(clip);
        ASSERT_TRUE(PutDnx(*clip, 0));
        EXPECT_TRUE(clip->SharedStorage());
        EXPECT_EQ(clip->TotalFrames(), 0);
        EXPECT_TRUE(log.HasPart("Create( shared storage ) succeeded!"));
        EXPECT_FALSE(log.HasPart("omit Metadata processing"));
    }
    EXPECT_FALSE(ReadFile(project + "/shared/shared.AAF").empty());
    EXPECT_EQ(Shell("ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames "
                    "-of csv=p=0 '" + media + "/shared.V01.mxf'"),
              "1\n");
    {
        // The same clip name again: its AAF folder exists, the ingest stops.
        QemLog::Capture log;
        std::unique_ptr<OmekMxfAmt> clip =
            Record(media + "/shared.mxf", 1920, 1080, "pixel=97,fps=25,amt_LocalAafPath=\"" + project + "\"");
        ASSERT_TRUE(clip);
        EXPECT_FALSE(PutDnx(*clip, 0));
        EXPECT_TRUE(log.HasPart("AAF Directory for shared storage workflow already exists."));
    }
    {
        // A folder without the Avid path falls back to the local workflow.
        QemLog::Capture log;
        std::unique_ptr<OmekMxfAmt> clip = Record(d + "/plain/fallback.mxf", 1920, 1080,
                                                  "pixel=97,fps=25,totalframes=50,amt_LocalAafPath=\"" + project +
                                                      "\"");
        ASSERT_TRUE(clip);
        ASSERT_TRUE(PutDnx(*clip, 0));
        EXPECT_FALSE(clip->SharedStorage());
        EXPECT_EQ(clip->TotalFrames(), 50);
        EXPECT_TRUE(log.HasPart("avid path restriction not met. Fallback to local workflow initiated."));
        EXPECT_TRUE(log.HasPart("Create( local ) succeeded!"));
    }
    EXPECT_FALSE(ReadFile(d + "/plain/fallback.AAF").empty());
    {
        // Interplay settings whose ISIS path is not on ISIS storage.
        QemLog::Capture log;
        std::unique_ptr<OmekMxfAmt> clip = Record(
            d + "/plain/ip.mxf", 1920, 1080,
            "pixel=97,fps=25,amt_LocalAafPath=\"" + project + "\",amt_ISISPath=\"" + media +
                "\",amt_InterplayGroup=\"wg\",amt_AdressWebService=\"http://127.0.0.1:80/services/Assets\",amt_InterplayUser=\"u\"");
        ASSERT_TRUE(clip);
        EXPECT_FALSE(PutDnx(*clip, 0));
        EXPECT_TRUE(log.HasPart("OmekMxfAmt::CreateAMTClip - mAmtDrive.IsInterplay() && !is_on_isis_storage"));
    }
}

TEST_F(AmtWrite, AudioOnlyClipAndEditUnitsAreWrittenAsTheyCome)
{
    {
        std::unique_ptr<OmekMxfAmt> clip =
            Record(Dir() + "/sound.mxf", 1920, 1080, "audio=1,pixel=97,fps=25,channels=2,bits=24");
        ASSERT_TRUE(clip);
        for (int u = 0; u < 3; ++u)
            ASSERT_TRUE(Save(*clip, u, 2));
        // No video to wait for: nothing stays in a cache.
        EXPECT_EQ(clip->AudioUnitsWritten(), 3);
        EXPECT_EQ(clip->AudioCacheFilled(), 0);
    }
    EXPECT_EQ(Shell("ffmpeg -v error -i " + Dir() + "/sound.A02.mxf -f s24le -").size(), 3u * 1920u * 3u);
    {
        std::unique_ptr<OmekMxfAmt> clip = Record(Dir() + "/units.mxf", 1920, 1080, "pixel=97,fps=25,channels=2,bits=24");
        ASSERT_TRUE(clip);
        std::vector<unsigned char> pcm(1920u * 2u * 3u);
        for (std::size_t i = 0; i < pcm.size(); ++i)
            pcm[i] = static_cast<unsigned char>(i * 7);
        OmekSoundProps format;
        format.mFrequency = 48000;
        format.mChannels = 2;
        format.mBits = 24;
        format.mContainerBits = 24;
        format.mSamples = 1920;
        OmekSoundProps none;
        OmekSoundBuffer in(reinterpret_cast<char*>(pcm.data()), static_cast<int>(pcm.size()), none, format);
        in.SetUsedDataSize(static_cast<int>(pcm.size()));
        in.mProps[1] = format;
        ASSERT_TRUE(PutDnx(*clip, 0));
        EXPECT_TRUE(clip->PutAudioEditUnit(in, format, 0, 0));
        QemLog::Capture log;
        OmekSoundProps mono = format;
        mono.mChannels = 1;
        EXPECT_FALSE(clip->PutAudioEditUnit(in, mono, 0, 0));
        EXPECT_TRUE(log.HasPart("OmekMxfAmt::PutAudioEditUnit - channels < mAudio.mChannels"));
        mono.mSamples = 0;
        EXPECT_FALSE(clip->PutAudioEditUnit(in, mono, 0, 0));
        EXPECT_TRUE(log.HasPart("OmekMxfAmt::PutAudioEditUnit - samples <= 0"));
    }
    // The second channel's samples, as ffmpeg reads them.
    const std::string right = Shell("ffmpeg -v error -i " + Dir() + "/units.A02.mxf -f s24le -");
    ASSERT_EQ(right.size(), 1920u * 3u);
    for (std::size_t s = 0; s < 1920; s += 131)
        for (std::size_t b = 0; b < 3; ++b)
            ASSERT_EQ(static_cast<unsigned char>(right[s * 3 + b]), static_cast<unsigned char>((s * 6 + 3 + b) * 7));
}

// ------------------------------------------------------------- encoders

std::string Uyvy(const std::string& dir, int width, int height, int frames)
{
    const std::string path = dir + "/src" + std::to_string(width) + "x" + std::to_string(height) + ".uyvy";
    Shell("ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=size=" + std::to_string(width) + "x" +
          std::to_string(height) + ":rate=25 -frames:v " + std::to_string(frames) +
          " -pix_fmt uyvy422 -f rawvideo " + path);
    return ReadFile(path);
}

// Mean absolute difference of two pictures of the same size.
double Difference(const unsigned char* a, const unsigned char* b, std::size_t n)
{
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i)
        sum += std::abs(int(a[i]) - int(b[i]));
    return n ? sum / n : 1e9;
}

TEST_F(AmtWrite, EncodedFamiliesReadBack)
{
    struct Case {
        const char* what;
        int pixel, width, height;
        const char* options;
        const char* probe;  // codec, stored width and height
    } cases[] = {
        {"DNxHD on the encoder pool", 97, 1920, 1080, "fps=25,fields=1", "dnxhd,1920,1080"},
        {"IMX 576 stored as 608", 122, 720, 576, "fps=25", "mpeg2video,720,608"},
        {"XDCAM HD 4:2:0 stored 1440 wide", 137, 1920, 1080, "fps=25,fields=2", "mpeg2video,1440,1080"},
        {"DV", 133, 720, 576, "fps=25", "dvvideo,720,576"},
    };
    const int frames = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string source = Uyvy(Dir(), c.width, c.height, frames);
        const std::size_t bytes = static_cast<std::size_t>(c.width) * c.height * 2;
        ASSERT_EQ(source.size(), bytes * frames);
        const std::string name = Dir() + "/enc" + std::to_string(c.pixel);
        {
            std::unique_ptr<OmekMxfAmt> clip = Record(name + ".mxf", c.width, c.height,
                                                      "pixel=" + std::to_string(c.pixel) + "," + c.options);
            ASSERT_TRUE(clip);
            for (int f = 0; f < frames; ++f) {
                std::string frame = source.substr(bytes * f, bytes);
                clip->mVideo.mBypassCodec = false;
                ASSERT_TRUE(clip->PutFrame(frame.data(), static_cast<int>(frame.size()), 0, static_cast<int>(bytes)));
                // The caller's picture is never narrowed or padded in place.
                ASSERT_EQ(frame, source.substr(bytes * f, bytes));
            }
        }
        const std::string probe = Shell("ffprobe -v error -select_streams v:0 -show_entries "
                                        "stream=codec_name,width,height -of csv=p=0 " + name + ".V01.mxf");
        EXPECT_EQ(probe.substr(0, std::strlen(c.probe)), c.probe);
        std::unique_ptr<OmekIo> read(OmekIo::New("amtmxf"));
        ASSERT_TRUE(read && read->OpenSequenceEx((name + ".AAF").c_str(), 0, -1, "", false));
        EXPECT_EQ(read->mClipCount, frames);
        EXPECT_EQ(read->GetX(), c.width);
        EXPECT_EQ(read->GetY(), c.height);
        std::vector<char> buffer(bytes + (1 << 20));
        for (int f : {frames - 1, 0}) {
            ASSERT_TRUE(read->OpenFrame(f));
            read->mVideo.mBypassCodec = false;
            int ho = 0, hs = 0, offset = 0, size = 0;
            ASSERT_TRUE(read->GetFrame(buffer.data(), static_cast<int>(buffer.size()), &ho, &hs, &offset, &size));
            ASSERT_EQ(static_cast<std::size_t>(size), bytes);
            const auto* got = reinterpret_cast<const unsigned char*>(buffer.data());
            const auto* want = reinterpret_cast<const unsigned char*>(source.data()) + bytes * f;
            // Lossy, but the same picture: and for IMX its first lines are the
            // picture's, not the black padding.
            EXPECT_LT(Difference(got, want, bytes), 6.0) << f;
            EXPECT_LT(Difference(got, want, static_cast<std::size_t>(c.width) * 2 * 8), 12.0) << f;
        }
    }
}

// The unit alone: MPEG-2 frames it encodes, served back to its decoder.
class MpegUnit : public OmekMxfAmtEncodeDecodeUnit, public Omek::FrameReaderI {
public:
    explicit MpegUnit(bool stored1440) { mIs1440Stored = stored1440; }
    int ReadFrame(std::int64_t frame, void* buffer, int bufferSize) override
    {
        if (frame < 0 || frame >= static_cast<std::int64_t>(mFrames.size()))
            return 0;
        const std::string& f = mFrames[static_cast<std::size_t>(frame)];
        if (static_cast<int>(f.size()) > bufferSize)
            return 0;
        std::memcpy(buffer, f.data(), f.size());
        return static_cast<int>(f.size());
    }
    std::int64_t GetFrameCount() override { return static_cast<std::int64_t>(mFrames.size()); }

    bool Encode(const std::string& source, int frames, int pixel, int width, int height, double rate)
    {
        const std::size_t bytes = source.size() / frames;
        for (int f = 0; f < frames; ++f) {
            int size = 0;
            if (!EncodeImage(reinterpret_cast<const std::uint8_t*>(source.data()) + bytes * f,
                             static_cast<int>(bytes), size, pixel, width, height, rate,
                             [this](const std::uint8_t* data, int n) {
                                 mFrames.emplace_back(reinterpret_cast<const char*>(data), n);
                             },
                             0))
                return false;
        }
        return FinishEncoders();
    }
    bool Decode(std::vector<std::uint8_t>& out, int pixel, int width, int height, double rate, int frame)
    {
        int filled = 0;
        return DecodeImage(nullptr, 0, out.data(), static_cast<int>(out.size()), filled, pixel, width, height, rate,
                           frame, this) &&
               filled == width * height * 2;
    }

    std::vector<std::string> mFrames;
};

TEST_F(AmtWrite, MpegTypesThroughTheUnit)
{
    struct Case {
        const char* what;
        int pixel, width, height;
        double rate;
        bool stored1440;
        const char* probe;  // stored width and height as ffprobe reads the stream
    } cases[] = {
        {"IMX 125 at 576, stored as 608", 125, 720, 576, 25, false, "720,608"},
        {"IMX 189 at 576, stored as 608", 189, 720, 576, 25, false, "720,608"},
        {"IMX 486, stored as 512", 122, 720, 486, 30000.0 / 1001, false, "720,512"},
        {"XDCAM EX 4:2:0 stored 1440 wide", 167, 1920, 1080, 25, true, "1440,1080"},
    };
    const int frames = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string source = Uyvy(Dir(), c.width, c.height, frames);
        const std::size_t bytes = static_cast<std::size_t>(c.width) * c.height * 2;
        ASSERT_EQ(source.size(), bytes * frames);
        MpegUnit unit(c.stored1440);
        ASSERT_TRUE(unit.Encode(source, frames, c.pixel, c.width, c.height, c.rate));
        ASSERT_EQ(unit.mFrames.size(), static_cast<std::size_t>(frames));
        std::string stream;
        for (const std::string& f : unit.mFrames)
            stream += f;
        const std::string es = Dir() + "/unit" + std::to_string(c.pixel) + ".m2v";
        ASSERT_TRUE(WriteFile(es, stream));
        EXPECT_EQ(Shell("ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 " + es)
                      .substr(0, std::strlen(c.probe)),
                  c.probe);

        std::vector<std::uint8_t> out(bytes);
        for (int f : {frames - 1, 0}) {
            ASSERT_TRUE(unit.Decode(out, c.pixel, c.width, c.height, c.rate, f));
            const auto* want = reinterpret_cast<const unsigned char*>(source.data()) + bytes * f;
            // The same picture, from its first line on (no black padding).
            EXPECT_LT(Difference(out.data(), want, bytes), 6.0) << f;
            EXPECT_LT(Difference(out.data(), want, static_cast<std::size_t>(c.width) * 2 * 8), 12.0) << f;
        }
    }
}

TEST_F(AmtWrite, ImxBottomFirstDisplayShows486LinesOneLineHigher)
{
    const int width = 720, height = 486, frames = 2;
    const double rate = 30000.0 / 1001;
    const std::size_t line = width * 2u, bytes = line * height;
    const std::string source = Uyvy(Dir(), width, height, frames);
    ASSERT_EQ(source.size(), bytes * frames);
    MpegUnit unit(false);
    ASSERT_TRUE(unit.Encode(source, frames, 122, width, height, rate));

    struct Restore {
        bool saved = GlobalOmekIoSettings().imxBottomFirstDisplay;
        ~Restore() { GlobalOmekIoSettings().imxBottomFirstDisplay = saved; }
    } restore;
    std::vector<std::uint8_t> plain(bytes), shifted(bytes);
    GlobalOmekIoSettings().imxBottomFirstDisplay = false;
    ASSERT_TRUE(unit.Decode(plain, 122, width, height, rate, 1));
    GlobalOmekIoSettings().imxBottomFirstDisplay = true;
    ASSERT_TRUE(unit.Decode(shifted, 122, width, height, rate, 1));
    // Line y shows the plain picture's line y + 1; the last line is black.
    EXPECT_TRUE(std::equal(shifted.begin(), shifted.begin() + line * (height - 1), plain.begin() + line));
    for (std::size_t i = 0; i < line; i += 4) {
        const std::uint8_t* p = shifted.data() + line * (height - 1) + i;
        ASSERT_EQ(p[0], 128);
        ASSERT_EQ(p[1], 16);
        ASSERT_EQ(p[2], 128);
        ASSERT_EQ(p[3], 16);
    }
    // 576-line pictures are never shifted.
    const std::string pal = Uyvy(Dir(), width, 576, 1);
    MpegUnit palUnit(false);
    ASSERT_TRUE(palUnit.Encode(pal, 1, 122, width, 576, 25));
    std::vector<std::uint8_t> palOut(line * 576);
    ASSERT_TRUE(palUnit.Decode(palOut, 122, width, 576, 25, 0));
    EXPECT_LT(Difference(palOut.data(), reinterpret_cast<const unsigned char*>(pal.data()), line * 8), 12.0);
}

constexpr std::size_t kV210Hd = 5120u * 1080u;

class FieldUnit : public OmekMxfAmtEncodeDecodeUnit {
public:
    explicit FieldUnit(int fields) : mFieldMode(fields) {}
    int FieldMode() const override { return mFieldMode; }
    int mFieldMode;
};

TEST_F(AmtWrite, AvcIntraFormatsAndStoredSizes)
{
    struct Case {
        int pixel, width, height, fields;
        double rate;
        int index;
    } cases[] = {
        {143, 1920, 1080, 1, 24000.0 / 1001, 0}, {143, 1920, 1080, 1, 25, 1},   {143, 1920, 1080, 2, 25, 3},
        {143, 1920, 1080, 1, 24, -1},            {143, 1280, 720, 1, 50, 8},    {142, 1280, 720, 1, 60000.0 / 1001, 19},
        {142, 1920, 1080, 2, 30000.0 / 1001, 14}, {143, 720, 576, 1, 25, -1},   {97, 1920, 1080, 1, 25, -1},
    };
    for (const Case& c : cases) {
        FieldUnit unit(c.fields);
        EXPECT_EQ(unit.GetAvcCodecFormat(c.pixel, c.width, c.height, c.rate), c.index)
            << c.pixel << " " << c.width << " " << c.rate;
    }
    // AVC-Intra 100 at 1080 and exactly 24 frames a second has no format.
    {
        QemLog::Capture log;
        std::unique_ptr<OmekMxfAmt> clip = Record(Dir() + "/avc24.mxf", 1920, 1080, "pixel=143,fps=24,fields=1");
        ASSERT_TRUE(clip);
        const std::string frame(1920u * 1080u * 2u, '\x40');
        clip->mVideo.mBypassCodec = false;
        EXPECT_FALSE(clip->PutFrame(frame.data(), static_cast<int>(frame.size()), 0, static_cast<int>(frame.size())));
        EXPECT_TRUE(log.HasPart("Wrong framerate. Not 23.98 | 25 | 29.97!"));
    }
    // The first stored frame of a recorded clip carries the 512-byte block
    // in front; a frame of S and of S + 512 bytes decodes, others do not.
    // Pictures of the AVC-Intra types are 10-bit v210.
    Shell("ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=size=1920x1080:rate=25 -frames:v 2 -c:v v210 "
          "-f rawvideo " + Dir() + "/src.v210");
    const std::string source = ReadFile(Dir() + "/src.v210");
    ASSERT_EQ(source.size(), 2u * kV210Hd);
    {
        std::unique_ptr<OmekMxfAmt> clip = Record(Dir() + "/avc.mxf", 1920, 1080, "pixel=143,fps=25,fields=1");
        ASSERT_TRUE(clip);
        for (int f = 0; f < 2; ++f) {
            clip->mVideo.mBypassCodec = false;
            ASSERT_TRUE(clip->PutFrame(source.data() + kV210Hd * f, static_cast<int>(kV210Hd), 0,
                                       static_cast<int>(kV210Hd)));
        }
    }
    const std::string probe = Shell("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                    "stream=codec_name,width,height,nb_read_frames -of csv=p=0 " + Dir() +
                                    "/avc.V01.mxf");
    EXPECT_EQ(probe.substr(0, 17), "h264,1920,1080,2\n") << probe;
    std::unique_ptr<OmekIo> read(OmekIo::New("amtmxf"));
    ASSERT_TRUE(read && read->OpenSequenceEx((Dir() + "/avc.AAF").c_str(), 0, -1, "", false));
    std::vector<char> buffer(8 << 20);
    std::vector<std::string> stored;
    for (int f : {0, 1}) {
        ASSERT_TRUE(read->OpenFrame(f));
        read->mVideo.mBypassCodec = true;
        int ho = 0, hs = 0, offset = 0, size = 0;
        ASSERT_TRUE(read->GetFrame(buffer.data(), static_cast<int>(buffer.size()), &ho, &hs, &offset, &size));
        stored.emplace_back(buffer.data(), static_cast<std::size_t>(size));
    }
    ASSERT_EQ(stored[0].size(), stored[1].size() + 512);
    FieldUnit unit(1);
    std::vector<std::uint8_t> picture(kV210Hd + 4096);
    int filled = 0;
    const auto decode = [&](const std::string& bytes) {
        return unit.DecodeImage(reinterpret_cast<const std::uint8_t*>(bytes.data()), static_cast<int>(bytes.size()),
                                picture.data(), static_cast<int>(picture.size()), filled, 143, 1920, 1080, 25, 0,
                                nullptr);
    };
    EXPECT_TRUE(decode(stored[0]));
    EXPECT_EQ(static_cast<std::size_t>(filled), kV210Hd);
    EXPECT_TRUE(decode(stored[1]));
    // The decoded picture is the source's: luma of a few samples within a
    // few 10-bit steps.
    for (std::size_t at : {std::size_t(5120 * 100 + 64), std::size_t(5120 * 700 + 1024)}) {
        const auto word = [&](const std::uint8_t* p) {
            return static_cast<int>((p[at + 1] >> 2 | p[at + 2] << 6) & 0x3ff);  // Y0 of the group
        };
        EXPECT_NEAR(word(picture.data()), word(reinterpret_cast<const std::uint8_t*>(source.data()) + kV210Hd), 24);
    }
    EXPECT_FALSE(decode(stored[1] + std::string(16, '\0')));
    EXPECT_FALSE(decode(stored[0].substr(256)));
}

// ------------------------------------------------------ AAF duration patch

// A set of the toolkit's AAF: key, 0x88 and eight length bytes, then
// properties (tag, length, value).
std::string Set(unsigned char kind, const std::string& properties)
{
    std::string out = std::string("\x06\x0E\x2B\x34\x02\x53\x01\x01\x0D\x01\x01\x01\x01\x01", 14);
    out.push_back(static_cast<char>(kind));
    out.push_back('\0');
    out.push_back(static_cast<char>(0x88));
    for (int s = 56; s >= 0; s -= 8)
        out.push_back(static_cast<char>((properties.size() >> s) & 0xff));
    return out + properties;
}

std::string Duration(bool container, std::int64_t value = 7)
{
    std::string p = container ? std::string("\x30\x02\x00\x08", 4) : std::string("\x02\x02\x00\x08", 4);
    for (int s = 56; s >= 0; s -= 8)
        p.push_back(static_cast<char>((static_cast<std::uint64_t>(value) >> s) & 0xff));
    return std::string("\x3c\x0a\x00\x02\x00\x01", 6) + p;
}

std::int64_t ValueAt(const std::string& b, std::size_t at)
{
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < 8; ++i)
        v = (v << 8) | static_cast<unsigned char>(b[at + i]);
    return static_cast<std::int64_t>(v);
}

// Every Duration and ContainerDuration value of a buffer, in order.
std::vector<std::int64_t> Durations(const std::string& b)
{
    std::vector<std::int64_t> out;
    for (std::size_t q = 0; q + 12 <= b.size(); ++q)
        if ((b.compare(q, 4, std::string("\x30\x02\x00\x08", 4)) == 0 ||
             b.compare(q, 4, std::string("\x02\x02\x00\x08", 4)) == 0))
            out.push_back(ValueAt(b, q + 4));
    return out;
}

TEST_F(AmtWrite, PatchAafDurationOnBuiltKlv)
{
    const std::string track = Set(0x0F, Duration(false)) + Set(0x11, Duration(false));
    const std::string video = Set(0x28, Duration(true)) + track;
    const std::string wave = Set(0x48, Duration(true)) + track;
    const std::string package = Set(0x36, "") + track + track + track;
    struct Case {
        const char* what;
        std::string aaf;
        double rate;
        std::int64_t frames;
        std::vector<std::int64_t> expected;
    } cases[] = {
        {"video and two sound tracks at 25", video + wave + wave + package, 25, 180000,
         {180000, 180000, 180000, 345600000, 180000, 180000, 345600000, 180000, 180000, 180000, 180000, 180000,
          180000, 180000, 180000}},
        // No CDCI: the package gets as many pairs as sound tracks were
        // patched; the third pair keeps its value.
        {"no picture descriptor", wave + wave + package, 25, 100,
         {192000, 100, 100, 192000, 100, 100, 100, 100, 100, 100, 7, 7}},
        // 29.97 counts with two decimals: 48000 * 2997 / 29.97.
        {"29.97", video + wave + package, 30000.0 / 1001, 2997,
         {2997, 2997, 2997, 4800000, 2997, 2997, 2997, 2997, 2997, 2997, 7, 7}},
        // The Sequence and Source Clip behind a descriptor are looked for
        // below its ContainerDuration header + 516: a Sequence key at + 515
        // is patched (the Source Clip behind it is out of reach), one at +
        // 516 is not.
        {"sequence at header + 515", Set(0x28, Duration(true) + std::string(503, 'x')) + track, 25, 5, {5, 5, 7}},
        {"sequence at header + 516", Set(0x28, Duration(true) + std::string(504, 'x')) + track, 25, 5, {5, 7, 7}},
        // The file mobs' Timecodes behind the package's pairs cover the clip.
        {"timecodes behind the package", video + Set(0x36, "") + track + Set(0x14, Duration(false)), 25, 9,
         {9, 9, 9, 9, 9, 9}},
        // A ContainerDuration whose value would run past the buffer's end is
        // left alone.
        {"header at the end", Set(0x28, std::string("\x30\x02\x00\x08\x00\x00", 6)), 25, 5, {}},
    };
    for (Case& c : cases) {
        std::unique_ptr<OmekMxfAmt> clip = Record(Dir() + "/p.mxf", 1920, 1080, "pixel=97,fps=25,channels=2");
        ASSERT_TRUE(clip);
        clip->mFrameRate = c.rate;
        clip->mAudio.mFrequency = 48000;
        std::vector<unsigned char> bytes(c.aaf.begin(), c.aaf.end());
        EXPECT_TRUE(clip->PatchAafDuration(bytes.data(), static_cast<std::int64_t>(bytes.size()), c.frames)) << c.what;
        EXPECT_EQ(Durations(std::string(bytes.begin(), bytes.end())), c.expected) << c.what;
        if (c.expected.empty()) {
            EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.aaf);
        }
        QemLog::Capture log;
        EXPECT_FALSE(clip->PatchAafDuration(bytes.data(), static_cast<std::int64_t>(bytes.size()), 0));
        EXPECT_TRUE(log.HasPart("OmekMxfAmt::PatchAafDuration - !buf || size <= 0 || frameNr <= 0 || mFrameRate <= 0"));
    }
}

TEST_F(AmtWrite, SharedStorageReadWhileRecordAafLastsTwoHours)
{
    const std::string d = Dir();
    const std::string media = d + "/Avid MediaFiles/MXF/1";
    ASSERT_EQ(Shell("mkdir -p '" + media + "' && echo ok"), "ok\n");
    std::string rwr, aaf;
    {
        std::unique_ptr<OmekMxfAmt> clip = Record(media + "/grow.mxf", 1920, 1080,
                                                  "pixel=97,fps=25,channels=2,amt_LocalAafPath=\"" + d + "/aaf\"");
        ASSERT_TRUE(clip);
        ASSERT_TRUE(PutDnx(*clip, 0));
        ASSERT_TRUE(Save(*clip, 0, 2));
        ASSERT_TRUE(PutDnx(*clip, 1));
        rwr = clip->ReadWhileRecordAafPath();
        aaf = clip->AafPath();
        std::replace(rwr.begin(), rwr.end(), '\\', '/');
        std::replace(aaf.begin(), aaf.end(), '\\', '/');
        EXPECT_EQ(rwr, d + "/aaf/grow_rwr/grow.AAF");
        // Written once, at frame 0: 2 hours at 25 frames a second.
        const std::vector<std::int64_t> growing = Durations(ReadFile(rwr));
        ASSERT_FALSE(growing.empty());
        EXPECT_EQ(growing.front(), 180000);
        EXPECT_EQ(growing[3], 345600000);  // the first sound track's samples
    }
    EXPECT_EQ(aaf, d + "/aaf/grow/grow.AAF");
    // The toolkit wrote the final AAF, with the real lengths, when the clip
    // was closed.
    const std::vector<std::int64_t> final = Durations(ReadFile(aaf));
    ASSERT_FALSE(final.empty());
    EXPECT_EQ(final.front(), 2);
}

// The disk refuses the write of the read-while-record AAF: the media files
// are written, and the recording's end of writing fails, naming the reason.
TEST_F(AmtWrite, ARefusedReadWhileRecordAafFailsTheEndOfWriting)
{
    const std::string d = Dir();
    const std::string media = d + "/Avid MediaFiles/MXF/1";
    ASSERT_EQ(Shell("mkdir -p '" + media + "' '" + d + "/aaf/grow_rwr' && echo ok"), "ok\n");
    std::unique_ptr<OmekMxfAmt> clip = Record(media + "/grow.mxf", 1920, 1080,
                                              "pixel=97,fps=25,channels=2,amt_LocalAafPath=\"" + d + "/aaf\"");
    ASSERT_TRUE(clip);
    int refused = 0;
    {
        qemtest::DiskFault fault(d + "/aaf/grow_rwr", qemtest::DiskFault::Bad, true, 0, std::int64_t(1) << 40);
        ASSERT_TRUE(PutDnx(*clip, 0));
        refused = fault.Failed();
    }
    ASSERT_TRUE(Save(*clip, 0, 2));
    ASSERT_TRUE(PutDnx(*clip, 1));
    EXPECT_GT(refused, 0) << "the read-while-record AAF was not written";
    EXPECT_FALSE(clip->EndWriting());
    const std::string message = clip->mpErrorMessage ? clip->mpErrorMessage.load() : "";
    EXPECT_NE(message.find("Input/output error"), std::string::npos) << message;
    EXPECT_NE(message.find("grow_rwr"), std::string::npos) << message;
}

// A shared-storage clip whose AAF folder is there already when the clip
// ends (another writer made it): the toolkit clip is not closed over it,
// and no AAF is written into it.
TEST_F(AmtWrite, StaleSharedStorageAafFolderSkipsTheClose)
{
    const std::string d = Dir();
    const std::string media = d + "/Avid MediaFiles/MXF/1";
    ASSERT_EQ(Shell("mkdir -p '" + media + "' && echo ok"), "ok\n");
    AmtSession session;
    std::string aaf;
    {
        std::unique_ptr<OmekMxfAmt> clip =
            Record(media + "/stale.mxf", 1920, 1080, "pixel=97,fps=25,amt_LocalAafPath=\"" + d + "/aaf\"");
        ASSERT_TRUE(clip);
        ASSERT_TRUE(PutDnx(*clip, 0));
        aaf = clip->AafPath();
        std::replace(aaf.begin(), aaf.end(), '\\', '/');
        EXPECT_EQ(aaf, d + "/aaf/stale/stale.AAF");
        ASSERT_EQ(Shell("mkdir -p '" + d + "/aaf/stale' && echo ok"), "ok\n");
        session = clip->Session();
        QemLog::Capture log;
        clip.reset();
        EXPECT_TRUE(log.HasPart("OmekMxfAmt::~OmekMxfAmt - AAF Directory for Isis and Local workflows already exists."));
        EXPECT_TRUE(log.HasPart("AAF Directory for Isis and Local workflows already exists. local_meta_path: "));
        EXPECT_TRUE(log.HasPart("OmekMxfAmt::~OmekMxfAmt - Skip TerminateAmtSession() to avoid crash."));
    }
    EXPECT_FALSE(PathExists(aaf));
    // The session is still the toolkit's; closing it here ends it.
    ASSERT_NE(session.amt_instance, nullptr);
    EXPECT_EQ(CloseAmtFile(&session), AMT_OK);
}

bool IsisForTests(const std::string& path)
{
    return path.find("/isis") != std::string::npos;
}

TEST_F(AmtWrite, InterplayCheckInsReachThePeer)
{
    interplaytest::InterplayPeer peer;
    const std::string d = Dir();
    ASSERT_EQ(Shell("mkdir -p '" + d + "/isis/media' '" + d + "/out/Projects/Show' && echo ok"), "ok\n");
    awc::AmtDrive drive;
    drive.mGroupInterplay = "WG";
    drive.mPathIsis = d + "/isis/media";
    drive.mPathAafProjects = d + "/aaf";
    drive.mIpWebService = "127.0.0.1";
    drive.mPortWebService = static_cast<std::uint16_t>(peer.Port());
    drive.mUser = "editor";
    drive.mPass = "pw";
    std::string options = "pixel=97,fps=25";
    ASSERT_TRUE(drive.ToOmekOption(options, true));
    OmekMxfAmt::SetIsisStorageCheck(IsisForTests);
    const int interval = GlobalAsyncCheckInAafInterval;
    GlobalAsyncCheckInAafInterval = 200;
    std::string temp;
    {
        std::unique_ptr<OmekMxfAmt> clip = Record(d + "/out/Projects/Show/take.mxf", 1920, 1080, options);
        ASSERT_TRUE(clip);
        const std::vector<char> frame(1000, 7);
        clip->mVideo.mBypassCodec = true;
        for (int f = 0; f < 401; ++f)
            ASSERT_TRUE(clip->PutFrame(frame.data(), 1000, 0, 1000)) << f;
        EXPECT_EQ(clip->InterplayDBPath().rfind("interplay://WG/", 0), 0u);
        temp = clip->AafPath();
        std::replace(temp.begin(), temp.end(), '\\', '/');
        EXPECT_NE(temp.find("/.interplay/"), std::string::npos) << temp;
        EXPECT_TRUE(PathExists(d + "/isis/media/take.V01.mxf"));
        // A stale AAF folder of the clip is removed before the toolkit
        // writes the final AAF into it.
        const std::string folder = temp.substr(0, temp.rfind('/'));
        ASSERT_EQ(Shell("mkdir -p '" + folder + "' && echo old > '" + folder + "/old.txt' && echo ok"), "ok\n");
        QemLog::Capture log;
        clip.reset();
        EXPECT_TRUE(log.HasPart("Temp directory for Interplay already exists - Delete it. local_meta_path: "));
        EXPECT_FALSE(log.HasPart("Skip TerminateAmtSession()"));
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (awc::AvidWebClient::ActiveWorkers() > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    int checkIns = 0;
    for (const interplaytest::PeerRequest& r : peer.Requests()) {
        if (r.operation == "CheckInAAF") {
            ++checkIns;
            EXPECT_EQ(r.uri.rfind("interplay://WG/", 0), 0u) << r.uri;
            EXPECT_FALSE(r.aaf.empty());
        }
    }
    // Frames 0, 200 and 400 while recording, and the final AAF at the end.
    EXPECT_EQ(checkIns, 4);
    // The temporary AAF folder (the UUID folder) is gone.
    EXPECT_FALSE(PathExists(temp));
    GlobalAsyncCheckInAafInterval = interval;
    OmekMxfAmt::SetIsisStorageCheck(nullptr);
}

TEST_F(AmtWrite, InterplayClipIsReadThroughThePeer)
{
    const std::string mob = "060a2b340101010101010f0013-000000-0123456789abcdef-0123456789ab-cdef";
    interplaytest::InterplayPeer peer;
    peer.AddChild("interplay://WG/Projects/Show/",
                  {"interplay://WG/Projects/Show/" + mob,
                   {{"Display Name", "Clip"}, {"MOB ID", mob}, {"Type", "masterclip"}}});
    // The clip of the Interplay folder of the toolkit layer, named by its
    // MOB ID.
    const std::string folder = Dir() + "/ip/WG/Projects/Show";
    ASSERT_EQ(Shell("mkdir -p '" + folder + "' && echo ok"), "ok\n");
    {
        std::unique_ptr<OmekMxfAmt> clip = Record(folder + "/" + mob + ".mxf", 1920, 1080, "pixel=97,fps=25");
        ASSERT_TRUE(clip);
        for (int f = 0; f < 3; ++f)
            ASSERT_TRUE(PutDnx(*clip, f));
    }
    amt::AmtSetInterplayFolder((Dir() + "/ip").c_str());
    awc::AmtDrive drive;
    drive.mGroupInterplay = "WG";
    drive.mPathIsis = "/isis";
    drive.mPathAafProjects = "/aaf";
    drive.mIpWebService = "127.0.0.1";
    drive.mPortWebService = static_cast<std::uint16_t>(peer.Port());
    drive.mUser = "editor";
    drive.mPass = "pw";
    std::string options;
    ASSERT_TRUE(drive.ToOmekOption(options, true));
    std::unique_ptr<OmekIo> read(OmekIo::New("amtmxf"));
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->OpenSequenceEx("interplay://WG/Projects/Show/Clip.mxf", 0, -1, options.c_str(), false));
    EXPECT_EQ(read->mClipCount, 3);
    std::vector<char> buffer(8 << 20);
    ASSERT_TRUE(read->OpenFrame(2));
    read->mVideo.mBypassCodec = true;
    int ho = 0, hs = 0, offset = 0, size = 0;
    ASSERT_TRUE(read->GetFrame(buffer.data(), static_cast<int>(buffer.size()), &ho, &hs, &offset, &size));
    ASSERT_EQ(size, kDnxFrame);
    EXPECT_EQ(std::memcmp(buffer.data(), mDnx.data() + 2 * kDnxFrame, kDnxFrame), 0);
    bool asked = false;
    for (const interplaytest::PeerRequest& r : peer.Requests())
        asked = asked || (r.operation == "GetAttributes" && r.user == "editor");
    EXPECT_TRUE(asked);
    amt::AmtSetInterplayFolder("");
}

// ------------------------------------------------- clips as editors link them

// The header metadata of a file (an AAF in the KLV encoding or an OP-Atom
// file), read after SMPTE ST 377-1's local sets and the AAF object
// model: sets by instance UID, the properties by their static tags.
struct Metadata {
    std::vector<aaftest::KlvSet> sets;
    std::map<std::vector<std::uint8_t>, const aaftest::KlvSet*> byUid;

    explicit Metadata(const std::string& path)
    {
        // The header partition: its pack (key, BER length, value), then
        // HeaderByteCount (bytes 32..39 of the pack's value) bytes of header
        // metadata.
        std::string bytes = ReadFile(path);
        if (bytes.size() > 17 && (static_cast<unsigned char>(bytes[16]) & 0x80)) {
            const std::size_t n = static_cast<unsigned char>(bytes[16]) & 0x7F;
            std::uint64_t length = 0, header = 0;
            for (std::size_t i = 0; i < n && 17 + i < bytes.size(); ++i)
                length = (length << 8) | static_cast<unsigned char>(bytes[17 + i]);
            const std::size_t value = 17 + n;
            for (std::size_t i = 32; i < 40 && value + i < bytes.size(); ++i)
                header = (header << 8) | static_cast<unsigned char>(bytes[value + i]);
            bytes.resize(std::min<std::size_t>(bytes.size(), value + length + header));
        }
        std::string error;
        EXPECT_TRUE(aaftest::ReadSets(bytes, &sets, &error)) << path << ": " << error;
        for (const aaftest::KlvSet& set : sets)
            byUid[set.uid] = &set;
    }
    std::vector<const aaftest::KlvSet*> OfClass(std::uint8_t cls) const
    {
        std::vector<const aaftest::KlvSet*> out;
        for (const aaftest::KlvSet& set : sets)
            if (set.cls == cls)
                out.push_back(&set);
        return out;
    }
    // The set a strong reference property names; null when none.
    const aaftest::KlvSet* Ref(const aaftest::KlvSet& from, std::uint16_t tag) const
    {
        auto p = from.props.find(tag);
        if (p == from.props.end())
            return nullptr;
        auto found = byUid.find(p->second);
        return found == byUid.end() ? nullptr : found->second;
    }
};

std::vector<std::uint8_t> Prop(const aaftest::KlvSet& set, std::uint16_t tag)
{
    auto p = set.props.find(tag);
    return p == set.props.end() ? std::vector<std::uint8_t>() : p->second;
}

std::int64_t PropInt(const aaftest::KlvSet& set, std::uint16_t tag)
{
    std::int64_t v = 0;
    for (std::uint8_t b : Prop(set, tag))
        v = (v << 8) | b;
    return v;
}

// UTF-16 big-endian text up to its terminator (the names and paths here are ASCII).
std::string Utf16Text(const std::vector<std::uint8_t>& v)
{
    std::string out;
    for (std::size_t i = 0; i + 1 < v.size() && (v[i] || v[i + 1]); i += 2)
        out.push_back(static_cast<char>(v[i + 1]));
    return out;
}

std::string BaseName(const std::string& path)
{
    return path.substr(path.find_last_of("/\\") + 1);
}

// The sets a strong reference array names (a count, the size 16, the
// instance UIDs), those the file holds.
std::vector<const aaftest::KlvSet*> Refs(const Metadata& m, const aaftest::KlvSet& from, std::uint16_t tag)
{
    std::vector<const aaftest::KlvSet*> out;
    const std::vector<std::uint8_t> v = Prop(from, tag);
    for (std::size_t at = 8; at + 16 <= v.size(); at += 16) {
        auto found = m.byUid.find(std::vector<std::uint8_t>(v.begin() + at, v.begin() + at + 16));
        if (found != m.byUid.end())
            out.push_back(found->second);
    }
    return out;
}

// One track of a clip as a master mob's slot (an AAF) or a material
// package's track (an MXF file) gives it: its ID, its physical number, its
// kind by the data definition (bytes 11 and 12: 02 01 picture, 02 02
// sound), and the package and track its first source clip points at.
struct ClipTrackOf {
    std::int64_t id = 0, number = 0;
    std::string kind;
    std::vector<std::uint8_t> package;
    std::int64_t track = 0;
    bool operator<(const ClipTrackOf& o) const
    {
        return std::tie(id, number, kind, package, track) < std::tie(o.id, o.number, o.kind, o.package, o.track);
    }
    bool operator==(const ClipTrackOf& o) const { return !(*this < o) && !(o < *this); }
};

// The essence tracks of a package (the AAF's master mob or an MXF file's
// material package: the same classes and local tags, from the AAF object
// model and ST 377-1), timecode tracks left out.
std::set<ClipTrackOf> EssenceTracks(const Metadata& m, const aaftest::KlvSet& package)
{
    std::set<ClipTrackOf> out;
    for (const aaftest::KlvSet* track : Refs(m, package, 0x4403)) {
        const aaftest::KlvSet* sequence = m.Ref(*track, 0x4803);
        if (!sequence)
            continue;
        const std::vector<std::uint8_t> kind = Prop(*sequence, 0x0201);
        if (kind.size() != 16 || kind[11] != 0x02 || (kind[12] != 0x01 && kind[12] != 0x02))
            continue;
        ClipTrackOf t;
        t.id = PropInt(*track, 0x4801);
        t.number = PropInt(*track, 0x4804);
        t.kind = kind[12] == 0x01 ? "picture" : "sound";
        const auto clips = Refs(m, *sequence, 0x1001);
        if (!clips.empty() && clips[0]->cls == 0x11) {
            t.package = Prop(*clips[0], 0x1101);
            t.track = PropInt(*clips[0], 0x1102);
        }
        out.insert(t);
    }
    return out;
}

// The clip's files read as an editor links them: each file's material
// package lists every track of the AAF's master mob with its slot ID and
// physical number, each pointing at the essence track of the file package
// of the file that holds it; each file's own file package has that track,
// of the kind the material track says. So whichever file is linked first,
// the master clip has the picture and every sound track.
void ExpectOneMasterClip(const Metadata& aaf, const aaftest::KlvSet& master, const std::string& mediaFolder)
{
    const std::set<ClipTrackOf> slots = EssenceTracks(aaf, master);
    std::set<std::string> kinds;
    for (const ClipTrackOf& t : slots)
        kinds.insert(t.kind + std::to_string(t.number));
    EXPECT_EQ(kinds, (std::set<std::string>{"picture1", "sound1", "sound2"}));
    std::set<std::vector<std::uint8_t>> resolved;
    for (const aaftest::KlvSet* mob : aaf.OfClass(0x37)) {
        const aaftest::KlvSet* descriptor = aaf.Ref(*mob, 0x4701);
        const auto locators = descriptor ? Refs(aaf, *descriptor, 0x2F01) : std::vector<const aaftest::KlvSet*>();
        if (locators.empty())
            continue;
        const std::string file = BaseName(Utf16Text(Prop(*locators[0], 0x4001)));
        SCOPED_TRACE(file);
        const Metadata mxf(mediaFolder + "/" + file);
        const auto materials = mxf.OfClass(0x36);
        ASSERT_EQ(materials.size(), 1u);
        EXPECT_EQ(EssenceTracks(mxf, *materials[0]), slots) << "the material package is not the master mob";
        // The file's own file package holds the track its material track
        // points at.
        for (const aaftest::KlvSet* package : mxf.OfClass(0x37)) {
            const std::vector<std::uint8_t> id = Prop(*package, 0x4401);
            for (const ClipTrackOf& slot : slots) {
                if (slot.package != id)
                    continue;
                std::set<std::string> own;
                for (const aaftest::KlvSet* track : Refs(mxf, *package, 0x4403))
                    if (PropInt(*track, 0x4801) == slot.track)
                        own.insert(Utf16Text(Prop(*track, 0x4802)));
                EXPECT_EQ(own.size(), 1u) << "the file package has no track " << slot.track;
                resolved.insert(id);
            }
        }
    }
    EXPECT_EQ(resolved.size(), slots.size()) << "a track of the master clip resolves in none of the files";
}

// Reads a clip's AAF as an editor links it to the OP-Atom files it names and
// checks the links: the master mob is the files' material package, each file
// source mob the file package of the file its locator names, with the same
// names; every source mob and package has a descriptor; every timecode of
// the AAF and of the files starts at the media properties' "<timecode>".
// Returns the AAF's picture descriptor's frame layout (-1: none), which
// the files' descriptors say as well once they are complete (growing is
// false; a growing file's open header comes before its first picture).
int ExpectLinkedClip(const std::string& aafPath, const std::string& mediaFolder, std::size_t files,
                     bool growing = false)
{
    SCOPED_TRACE(aafPath);
    const Metadata aaf(aafPath);
    const auto masters = aaf.OfClass(0x36);
    EXPECT_EQ(masters.size(), 1u);
    if (masters.size() != 1)
        return -1;
    const aaftest::KlvSet& master = *masters[0];
    // The media properties text of the master mob's comment; its start
    // timecode as a frame count at 25 frames a second.
    std::string properties;
    for (const aaftest::KlvSet* comment : aaf.OfClass(0x3F)) {
        const std::vector<std::uint8_t> value = Prop(*comment, 0x5003);
        if (value.size() > 17)
            properties = Utf16Text(std::vector<std::uint8_t>(value.begin() + 17, value.end()));
    }
    const std::size_t at = properties.find("<timecode>");
    EXPECT_NE(at, std::string::npos) << properties;
    int h = 0, m = 0, sec = 0, f = 0;
    if (at != std::string::npos) {
        EXPECT_EQ(std::sscanf(properties.c_str() + at + 10, "%d:%d:%d:%d", &h, &m, &sec, &f), 4);
    }
    const std::int64_t start = ((h * 60 + m) * 60 + sec) * 25 + f;
    EXPECT_GT(start, 0);
    for (const aaftest::KlvSet* tc : aaf.OfClass(0x14)) {
        EXPECT_EQ(PropInt(*tc, 0x1501), start);
        EXPECT_EQ(PropInt(*tc, 0x1502), 25);
    }
    // Every file source mob: its descriptor, its locator's file, the file's
    // packages.
    int layout = -1;
    std::size_t linked = 0;
    for (const aaftest::KlvSet* mob : aaf.OfClass(0x37)) {
        const aaftest::KlvSet* descriptor = aaf.Ref(*mob, 0x4701);
        EXPECT_NE(descriptor, nullptr) << "an AAF source mob without descriptor";
        if (!descriptor)
            continue;
        if (descriptor->cls == 0x28)
            layout = static_cast<int>(PropInt(*descriptor, 0x320C));
        std::string file;
        auto locators = descriptor->props.find(0x2F01);
        if (locators != descriptor->props.end() && locators->second.size() >= 24) {
            std::vector<std::uint8_t> uid(locators->second.begin() + 8, locators->second.begin() + 24);
            auto locator = aaf.byUid.find(uid);
            if (locator != aaf.byUid.end())
                file = BaseName(Utf16Text(Prop(*locator->second, 0x4001)));
        }
        EXPECT_FALSE(file.empty()) << "a file source mob without locator";
        if (file.empty())
            continue;
        SCOPED_TRACE(file);
        // A growing file's header is written with its first essence, and is
        // on the disk within the time its writer hands bytes on.
        if (growing) {
            EXPECT_TRUE(qemtest::WaitUntil([&] { return !Metadata(mediaFolder + "/" + file).OfClass(0x36).empty(); },
                                           qemtest::Stretched(std::chrono::seconds(5))));
        }
        const Metadata mxf(mediaFolder + "/" + file);
        ++linked;
        // The one material package of every file of the clip is the master mob.
        std::set<std::vector<std::uint8_t>> materials;
        for (const aaftest::KlvSet* package : mxf.OfClass(0x36)) {
            materials.insert(Prop(*package, 0x4401));
            EXPECT_EQ(Utf16Text(Prop(*package, 0x4402)), Utf16Text(Prop(master, 0x4402)));
        }
        EXPECT_EQ(materials, (std::set<std::vector<std::uint8_t>>{Prop(master, 0x4401)}));
        // The file package (the essence container data's linked package) is
        // the file source mob.
        std::set<std::vector<std::uint8_t>> filePackages;
        for (const aaftest::KlvSet* data : mxf.OfClass(0x23))
            filePackages.insert(Prop(*data, 0x2701));
        EXPECT_EQ(filePackages, (std::set<std::vector<std::uint8_t>>{Prop(*mob, 0x4401)}));
        // Every source package has its descriptor and a name; the file
        // package that of the file source mob.
        for (const aaftest::KlvSet* package : mxf.OfClass(0x37)) {
            EXPECT_NE(mxf.Ref(*package, 0x4701), nullptr) << "a source package without descriptor";
            if (Prop(*package, 0x4401) == Prop(*mob, 0x4401)) {
                EXPECT_EQ(Utf16Text(Prop(*package, 0x4402)), Utf16Text(Prop(*mob, 0x4402)));
                const aaftest::KlvSet* d = mxf.Ref(*package, 0x4701);
                if (d && d->cls == 0x28 && !growing) {
                    EXPECT_EQ(PropInt(*d, 0x320C), layout) << "the AAF and the file disagree on the frame layout";
                }
            } else {
                EXPECT_FALSE(Utf16Text(Prop(*package, 0x4402)).empty());
            }
        }
        const auto timecodes = mxf.OfClass(0x14);
        EXPECT_FALSE(timecodes.empty());
        for (const aaftest::KlvSet* tc : timecodes)
            EXPECT_EQ(PropInt(*tc, 0x1501), start);
    }
    EXPECT_EQ(linked, files);
    ExpectOneMasterClip(aaf, master, mediaFolder);
    return layout;
}

TEST_F(AmtWrite, RecordedClipsLinkByTheirPackagesWithOneTimecode)
{
    const std::string d = Dir();
    const std::string media = d + "/Avid MediaFiles/MXF/1";
    ASSERT_EQ(Shell("mkdir -p '" + media + "' && echo ok"), "ok\n");
    struct Case {
        const char* name;
        std::string path;      // the clip's file name
        std::string options;
        bool interlaced;       // the frames are 1080i
        std::string aaf;       // the final AAF, below the test's folder
        std::string folder;    // the media files' folder, below it
        int layout;            // the AAF's and the files' frame layout
    };
    const std::string shared = "fps=25,channels=2,amt_LocalAafPath=\"" + d + "/aaf\"";
    const Case cases[] = {
        {"local 1080p", d + "/p.mxf", "pixel=97,fps=25,channels=2", false, "/p.AAF", "", 0},
        {"local 1080i", d + "/i.mxf", "pixel=103,fps=25,channels=2", true, "/i.AAF", "", 1},
        // A progressive pixel type asked with two fields is written
        // progressive in the AAF as in the files.
        {"local 1080p asked with fields", d + "/f.mxf", "pixel=97,fields=2,fps=25,channels=2", false, "/f.AAF", "",
         0},
        {"shared 1080p", media + "/sp.mxf", "pixel=97," + shared, false, "/aaf/sp/sp.AAF", "/Avid MediaFiles/MXF/1",
         0},
        {"shared 1080i", media + "/si.mxf", "pixel=103," + shared, true, "/aaf/si/si.AAF", "/Avid MediaFiles/MXF/1",
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string rwr;
        {
            std::unique_ptr<OmekMxfAmt> clip = Record(c.path, 1920, 1080, c.options);
            ASSERT_TRUE(clip);
            ASSERT_TRUE(clip->SetTimeCode(0x10000105, 0));  // 10:00:01:05
            for (int f = 0; f < 3; ++f) {
                ASSERT_TRUE(PutDnx(*clip, f, c.interlaced)) << f;
                ASSERT_TRUE(Save(*clip, f, 2)) << f;
            }
            rwr = clip->ReadWhileRecordAafPath();
            std::replace(rwr.begin(), rwr.end(), '\\', '/');
            // The read-while-record copy of a shared clip, after the
            // duration patch, links the files as they are being written.
            if (!rwr.empty()) {
                EXPECT_EQ(ExpectLinkedClip(rwr, d + c.folder, 3, true), c.layout) << "read while record";
            }
        }
        EXPECT_EQ(ExpectLinkedClip(d + c.aaf, d + c.folder, 3), c.layout);
        const std::string video = c.path.substr(0, c.path.size() - 4) + ".V01.mxf";
        EXPECT_EQ(Shell("ffprobe -v error -show_entries format_tags=timecode -of csv=p=0 '" + video + "'"),
                  "10:00:01:05\n");
        EXPECT_EQ(Shell("ffprobe -v error -select_streams v:0 -show_entries stream=field_order -of csv=p=0 '" + video +
                        "'"),
                  c.interlaced ? "tt\n" : "progressive\n");
    }
}

// A clip whose track file cannot be made (its name passes the 255 bytes a
// file name may hold) fails to start, and leaves none of its files: no AAF
// or properties sidecar pointing at essence that is not there, no track
// file; a file of the same name that was there before stays.
TEST_F(AmtWrite, AClipThatCannotStartLeavesNoneOfItsFiles)
{
    for (const bool before : {false, true}) {
        SCOPED_TRACE(before ? "a sidecar of that name was there before" : "nothing there before");
        const std::string folder = Dir() + (before ? "/before" : "/none");
        ASSERT_EQ(::mkdir(folder.c_str(), 0777), 0);
        // 250 bytes of name: the AAF and the sidecar fit, "<name>.V01.mxf" does not.
        std::string name;
        while (name.size() < 246)
            name += "Überführung 😀 ";
        name = name.substr(0, QemCore::Utf8CutLength(name.data(), name.size(), 250));
        name += std::string(250 - name.size(), 'x');
        ASSERT_EQ(name.size(), 250u);
        const std::string base = folder + "/" + name;
        if (before)
            ASSERT_TRUE(WriteFile(base + ".XML", "kept"));
        {
            QemLog::Capture log;
            std::unique_ptr<OmekMxfAmt> clip = Record(base + ".mxf", 1920, 1080, "pixel=97,fps=25,channels=2,bits=24");
            ASSERT_TRUE(clip);
            EXPECT_FALSE(PutDnx(*clip, 0));
            EXPECT_FALSE(PutDnx(*clip, 1));
            EXPECT_TRUE(log.HasPart("OmekMxfAmt::Create - CreateAMTTracks() failed"));
        }
        std::vector<qemos::DirectoryEntry> entries;
        ASSERT_EQ(qemos::ListDirectory(folder, entries), 0);
        std::vector<std::string> names;
        for (const qemos::DirectoryEntry& e : entries)
            names.push_back(e.name);
        EXPECT_EQ(names, before ? std::vector<std::string>{name + ".XML"} : std::vector<std::string>{});
        if (before) {
            EXPECT_EQ(ReadFile(base + ".XML"), "kept");
        }
    }
}

}  // namespace
