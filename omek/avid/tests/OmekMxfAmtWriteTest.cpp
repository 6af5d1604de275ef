// Recording Avid clips: the OP-Atom files the toolkit layer writes through
// the MXF kit, read back by ffprobe/ffmpeg and by our own reader; the audio
// cache; the header and record-request checks; the workflows.
#include "omek/avid/OmekMxfAmt.h"
#include "omek/avid/OmekMxfAmtConfig.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace qemtest;

class Module {
public:
    Module() { OmekFormatRegistry::Register(OmekMxfAmtFormat()); }
};

constexpr int kDnxFrame = 606208;  // DNxHD 1080p 8-bit at 145 Mbit/s (pixel 97)

std::string Shell(const std::string& command)
{
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

class AmtWrite : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        sDir = new TempDir();
        Shell("ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=size=1920x1080:rate=25 -frames:v 6 "
              "-c:v dnxhd -b:v 120M -pix_fmt yuv422p -f rawvideo " +
              sDir->Path() + "/v.dnx");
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
    }

    std::string Dir() const { return mDir.Path(); }

    static std::unique_ptr<OmekMxfAmt> Record(const std::string& name, int x, int y, const std::string& options)
    {
        std::unique_ptr<OmekIo> clip(OmekIo::New("amtmxf"));
        if (!clip || !clip->CreateSequence(name.c_str(), 0, -1, x, y, options.c_str()))
            return nullptr;
        return std::unique_ptr<OmekMxfAmt>(static_cast<OmekMxfAmt*>(clip.release()));
    }

    bool PutDnx(OmekMxfAmt& clip, int frame)
    {
        clip.mVideo.mBypassCodec = true;
        return clip.PutFrame(mDnx.data() + static_cast<std::size_t>(frame) * kDnxFrame, kDnxFrame, 0, kDnxFrame);
    }

    // One edit unit (1920 samples at 25 fps) of interleaved 32-bit audio;
    // channel c of unit u holds the value (u * 1920 + s) * 256 * (c + 1).
    static std::vector<int> Unit(int unit, int channels)
    {
        std::vector<int> v(1920u * channels);
        for (int s = 0; s < 1920; ++s)
            for (int c = 0; c < channels; ++c)
                v[static_cast<std::size_t>(s) * channels + c] = ((unit * 1920 + s) & 0x7fff) * 65536 * (c + 1) / 2;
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
    EXPECT_EQ(Shell("ffprobe -v error -count_frames -show_entries stream=nb_read_frames -of csv=p=0 '" + media +
                    "/shared.V01.mxf'"),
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

}  // namespace
