// The MXF reader with the toolkit modules' names of the sound files beside
// OP-Atom video files: the OP-Atom naming of editing systems, P2 and GFCam
// cards, each file written by ffmpeg.
#include "omek/formats/OmekFormats.h"
#include "omek/io/OmekConfig.h"
#include "omek/mxfclip/OmekFreeMxf.h"
#include "platform/qemlog/LogCapture.h"
#include "platform/qemlog/OmekLog.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

std::string Shell(const std::string& command)
{
    return qemtest::CommandOutput(command);
}

std::unique_ptr<OmekFreeMxf> Open(const std::string& path, const std::string& options = "count=-1")
{
    std::unique_ptr<OmekIo> clip(OmekIo::New("freemxf"));
    if (!clip || !clip->OpenSequence(path.c_str(), options.c_str(), false))
        return nullptr;
    return std::unique_ptr<OmekFreeMxf>(dynamic_cast<OmekFreeMxf*>(clip.release()));
}

std::vector<char> Frame(OmekIo& clip, int k)
{
    if (!clip.OpenFrame(k))
        return {};
    std::vector<char> buffer(static_cast<std::size_t>(clip.mDataSize + 8192));
    int ho = 0, hs = 0, dof = 0, ds = 0;
    if (!clip.GetFrame(buffer.data(), static_cast<int>(buffer.size()), &ho, &hs, &dof, &ds) || ds <= 0)
        return {};
    return std::vector<char>(buffer.begin() + dof, buffer.begin() + dof + ds);
}

class MxfSoundFiles : public ::testing::Test {
protected:
    MxfSoundFiles() { OmekFormats::RegisterAll(); }
    ~MxfSoundFiles() override { OmekConfigResetSettings(); }
};

void MakeVideo(const std::string& path)
{
    Shell("ffmpeg -v error -y -f lavfi -i testsrc=s=720x576:r=25 -t 0.4 -c:v dvvideo -pix_fmt yuv420p -f mxf_opatom '" +
          path + "' 2>&1");
}

// One mono sound file. (GFCam files hold a pair; the scan counts two
// channels a file by their names, and ffmpeg writes no stereo sound-only
// MXF, so the test's GFCam files are mono too.)
void MakeSound(const std::string& path)
{
    Shell("ffmpeg -v error -y -f lavfi -i sine=r=48000:f=440 -t 0.4 -c:a pcm_s24le -f mxf_opatom '" + path +
          "' 2>&1");
}

}  // namespace

TEST_F(MxfSoundFiles, OpAtomVideoCountsTheChannelsOfItsSoundFiles)
{
    qemtest::TempDir dir;
    const struct {
        const char* name;
        const char* video;
        std::vector<std::string> sound;  // relative to the folder
        int channels;  // 0: the scan fails
    } cases[] = {
        {"editing", "take.mxf", {"takeA1.mxf", "takeA2.mxf", "takeA3.mxf"}, 3},
        {"p2", "CONTENTS/VIDEO/0001AB.MXF", {"CONTENTS/AUDIO/0001AB00.MXF", "CONTENTS/AUDIO/0001AB01.MXF"}, 2},
        {"gfcam", "BIN001/VIDEO/0001V001.MXF", {"BIN001/AUDIO/0001A001.MXF", "BIN001/AUDIO/0001B001.MXF"}, 4},
        {"none", "alone.mxf", {}, 0},
    };
    for (const auto& c : cases) {
        const std::string folder = dir.File(c.name) + "/";
        Shell("mkdir -p '" + folder + "CONTENTS/VIDEO' '" + folder + "CONTENTS/AUDIO' '" + folder + "BIN001/VIDEO' '" +
              folder + "BIN001/AUDIO'");
        MakeVideo(folder + c.video);
        for (const std::string& s : c.sound)
            MakeSound(folder + s);
        QemLog::Capture log;
        std::unique_ptr<OmekFreeMxf> clip = Open(folder + c.video, "associated_audioclip_kludge=1,count=-1");
        ASSERT_TRUE(clip) << c.name;
        EXPECT_EQ(clip->mPixel, Open(folder + c.video)->mPixel) << c.name;
        EXPECT_EQ(clip->mVideo.mTotalFrames, 10) << c.name;
        if (c.channels == 0) {
            EXPECT_TRUE(clip->mAudioScanFailed) << c.name;
            EXPECT_TRUE(log.HasPart("ScanAudioFiles() failed")) << c.name;
            continue;
        }
        EXPECT_FALSE(clip->mAudioScanFailed) << c.name;
        EXPECT_EQ(clip->mAudio.mChannels, c.channels) << c.name;
        EXPECT_EQ(clip->mAudio.mBits, 24) << c.name;
        EXPECT_EQ(clip->mAudio.mFrequency, 48000) << c.name;
        EXPECT_EQ(clip->mAudio.mTotalFrames, 19200) << c.name;
        EXPECT_TRUE(clip->HasAudio()) << c.name;
        // The pictures are read as without the option.
        EXPECT_EQ(Frame(*clip, 3), Frame(*Open(folder + c.video), 3)) << c.name;
    }
}
