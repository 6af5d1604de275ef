// Growing files with sound: a finished file one sound sample frame shorter
// than the growing clip has counted is complete, two frames shorter is not;
// a file whose header partition names its footer is judged by that footer.
#include "MxfClipFixture.h"

#include "omek/mxfclip/FreeMxfImp.h"
#include "platform/qemlog/LogCapture.h"
#include "platform/qemlog/OmekLog.h"
#include "testing/common/TestSupport.h"

#include <fstream>
#include <iterator>

using namespace mxfclip;

namespace {

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const std::string& path, const std::string& bytes, std::size_t size)
{
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(size));
}

} // namespace

TEST_F(FreeMxfClipTest, GrowingFileWithSoundAllowsOneSampleFrameLess)
{
    qemtest::TempDir dir;
    const std::string full = dir.File("full.mxf");
    Shell("ffmpeg -v error -y -f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i sine=frequency=1000:sample_rate=48000 "
          "-t 0.4 -c:v dvvideo -pix_fmt yuv420p -c:a pcm_s16le -f mxf '" + full + "' 2>&1");
    const std::string bytes = ReadAll(full);
    ASSERT_GT(bytes.size(), 100000u);
    std::int64_t finalSamples = 0;
    {
        std::unique_ptr<OmekFreeMxf> finished = Open(full, "count=-1,audio=1");
        ASSERT_TRUE(finished);
        finalSamples = finished->mAudio.mTotalFrames;
        ASSERT_GT(finalSamples, 0);
    }
    struct Case {
        int extra;     // sample frames the growing clip has counted beyond the final file
        bool complete;
    };
    for (const Case& c : {Case{1, true}, Case{2, false}}) {
        SCOPED_TRACE(c.extra);
        QemLog::Capture log;
        const std::string path = dir.File("growing" + std::to_string(c.extra) + ".mxf");
        WriteAll(path, bytes, bytes.size() - 30000);
        std::unique_ptr<OmekFreeMxf> clip = Open(path, "count=-1,audio=1,update_duration_growing_file=1");
        ASSERT_TRUE(clip);
        ASSERT_TRUE(clip->mUpdateDurationGrowingFile);
        EXPECT_FALSE(clip->IsEssenceDataComplete());
        WriteAll(path, bytes, bytes.size());
        // The growing clip has seen this much sound by now.
        clip->mAudio.mTotalFrames = finalSamples + c.extra;
        ASSERT_TRUE(clip->Imp());
        // The tolerance applies to a clip that follows the growing index.
        ASSERT_TRUE(clip->Imp()->mpTable && !clip->Imp()->mpTable->SegmentMap.empty());
        EXPECT_EQ(clip->IsEssenceDataComplete(), c.complete);
        EXPECT_EQ(clip->mUpdateDurationGrowingFile, !c.complete);
        if (c.complete) {
            EXPECT_EQ(clip->mAudio.mTotalFrames, finalSamples);
            EXPECT_EQ(clip->mVideo.mTotalFrames, 10);
        } else {
            EXPECT_TRUE(log.Has("vrel/omek/omek_freemxfimp: FreeMxfImp::IsEssenceDataComplete - "
                                "clip.GetAudioTotalFrames() < rClip.mAudio.mTotalFrames - 1"));
            // Nothing of the clip changed; the check may be repeated.
            EXPECT_EQ(clip->mAudio.mTotalFrames, finalSamples + c.extra);
        }
    }
}
