// The AS-02 version file built from a bundle's essence component files
// that ffmpeg writes: one material-package track per component in the
// order given, each component's file package moved in as an external
// package, OP1b with qualifier 0x07; mediainfo reads it and our reader
// recognises it.
#include "ReaderFixture.h"

#include "libqemmxf/MxfFileAs02Version.h"
#include "libqemmxf/MxfReader.h"
#include "libqemmxf/MxfTimecodeTrack.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace QemMxf;

namespace {

// 0.4 seconds at 25 frames per second make 10 pictures.
const std::string kPicture = "-f lavfi -i testsrc=size=352x288:rate=25 -t 0.4 -c:v mpeg2video -f mxf";
// The audio edit rate of 25 puts 48000 / 25 = 1920 samples into an edit unit, so the sound has 10
// edit units like the picture.
const std::string kSound =
    "-f lavfi -i sine=r=48000:f=440 -t 0.4 -c:a pcm_s24le -ac 1 -mxf_audio_edit_rate 25 -f mxf_opatom";

// Makes component files with ffmpeg in a temporary folder, builds a version file from them there
// and reads it back. Tests call Make for each component before Build, which takes bare file names
// and looks for them in that folder.
class As02Bundle : public ::testing::Test {
protected:
    void Make(const std::string& name, const std::string& args, const std::string& timecode = "")
    {
        // The command's output is not looked at; a missing or empty file is what shows that ffmpeg
        // failed. The assertion leaves Make but not the test that called it, so later checks still
        // run.
        mxftest::Run("ffmpeg -v error -y " + args + (timecode.empty() ? "" : " -timecode " + timecode) + " '" +
                     mDir.File(name) + "' 2>&1");
        ASSERT_FALSE(mxftest::FileBytes(mDir.File(name)).empty()) << name;
    }

    // Builds the version file; its header metadata read back, or null.
    std::unique_ptr<MxfFileAs02Version> Build(const std::vector<std::string>& names, bool* built)
    {
        const std::string path = mDir.File("version.mxf");
        {
            // The inner scope destroys the writing object before the file is opened again for
            // reading. The three steps run in this order and stop at the first that fails, which
            // leaves built false.
            MxfFileAs02Version version;
            version.mBundleFolder = mDir.Path();
            version.mEssenceFileNames = names;
            *built = version.Create(path) && version.Prepare() && version.FinalizeMxflibObjects();
        }
        // A second object reads the file, so the tests check what was stored and not what the
        // writer had in memory. A null result with built true means that the writing succeeded but
        // the reading back did not.
        std::unique_ptr<MxfFileAs02Version> back(new MxfFileAs02Version());
        if (!*built || !back->ReadMetadata(path))
            return nullptr;
        return back;
    }

    qemtest::TempDir mDir;
};

} // namespace

TEST_F(As02Bundle, OnePictureAndTwoSoundComponentsGiveTracksInOrder)
{
    Make("video.mxf", kPicture, "10:00:00:00");
    Make("audio1.mxf", kSound);
    Make("audio2.mxf", kSound);
    bool built = false;
    // The picture is named between the two sounds, so the order of the names differs from the
    // order by class.
    std::unique_ptr<MxfFileAs02Version> back = Build({"audio1.mxf", "video.mxf", "audio2.mxf"}, &built);
    ASSERT_TRUE(built);
    ASSERT_TRUE(back);
    MxfMetadata* metadata = back->GetHeaderPartition()->GetMetadata();
    ASSERT_TRUE(metadata);
    // Tracks stand in class order: the picture, then the sounds in the
    // order of the names.
    MxfMaterialPackage* material = metadata->GetMaterialPackage();
    ASSERT_TRUE(material);
    EXPECT_EQ(material->GetTracks<MxfMpPictureEssenceTrack>().size(), 1u);
    const std::vector<MxfMpSoundEssenceTrack*> sounds = material->GetTracks<MxfMpSoundEssenceTrack>();
    ASSERT_EQ(sounds.size(), 2u);
    // Each track plays its component through one source clip that names
    // the component's file.
    std::vector<MxfMpTrack*> tracks(sounds.begin(), sounds.end());
    // The count of one was checked with EXPECT, which does not stop the test, so a missing picture
    // track would go into this list as null.
    tracks.push_back(material->GetTrack<MxfMpPictureEssenceTrack>(0));
    for (MxfMpTrack* track : tracks) {
        const std::vector<MxfMpSourceClip*> clips = track->GetSourceClips();
        ASSERT_EQ(clips.size(), 1u);
        // This has to be an ASSERT, as the next line dereferences the track.
        ASSERT_NE(clips[0]->GetFpTrack(), nullptr);
        EXPECT_NE(clips[0]->GetFpTrack()->GetLocatorUrl().find(".mxf"), std::string::npos);
    }
    const std::vector<MxfFilePackage*> packages = metadata->GetFilePackages();
    // One file package per component: the picture and the two sounds.
    ASSERT_EQ(packages.size(), 3u);
    for (MxfFilePackage* p : packages)
        EXPECT_TRUE(p->HasLocatorUrl());

    const std::string path = mDir.File("version.mxf");
    const std::vector<std::uint8_t> d = mxftest::FileBytes(path);
    static const std::uint8_t op1b[16] = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01,
                                          0x0D, 0x01, 0x02, 0x01, 0x01, 0x02, 0x07, 0x00};
    bool found = false;
    // Writing the bound as i + 16 keeps it right for files under 16 bytes, where size - 16 would
    // wrap round to a huge unsigned value. The label counts as found at any byte offset in the
    // file.
    for (std::size_t i = 0; i + 16 <= d.size() && !found; ++i)
        found = std::memcmp(&d[i], op1b, 16) == 0;
    EXPECT_TRUE(found) << "OP1b with qualifier 0x07";

    // Our reader takes it for a version file; mediainfo reads it.
    MxfReader reader(path);
    // Open is expected to return false for a version file, yet to have set the file type by then.
    EXPECT_FALSE(reader.Open(std::string(), true));
    EXPECT_EQ(reader.mFileType, 14);
    const std::string info = mxftest::Run("mediainfo '" + path + "' 2>&1");
    EXPECT_NE(info.find("OP-1b"), std::string::npos) << info;
    // Just video.mxf was made with a timecode, so this one must have come from the picture,
    // although a sound is named first.
    EXPECT_NE(info.find("10:00:00:00"), std::string::npos) << info;
}

TEST_F(As02Bundle, EditRateAndTimecodeComeFromTheFirstComponentOfTheFirstKind)
{
    Make("audio1.mxf", kSound, "01:00:00:00");
    Make("audio2.mxf", kSound, "02:00:00:00");
    bool built = false;
    std::unique_ptr<MxfFileAs02Version> back = Build({"audio1.mxf", "audio2.mxf"}, &built);
    ASSERT_TRUE(built);
    ASSERT_TRUE(back);
    MxfMaterialPackage* material = back->GetHeaderPartition()->GetMetadata()->GetMaterialPackage();
    ASSERT_TRUE(material);
    MxfTimecodeTrack* timecode = material->GetTrack<MxfTimecodeTrack>(0);
    ASSERT_TRUE(timecode);
    ASSERT_TRUE(timecode->GetTimecodeComponent(0));
    // 01:00:00:00 at 25 frames per second is 25 * 3600 = 90000 frames; the second component's
    // 02:00:00:00 would give 180000.
    EXPECT_EQ(timecode->GetTimecodeComponent(0)->GetStartPosition(), 25 * 3600);
    // The rate is the sound's edit rate of 25, not its sample rate of 48000.
    EXPECT_EQ(timecode->GetEditRate().Numerator, 25);
}

// One unreadable component fails the whole build, even with a good one named before it.
TEST_F(As02Bundle, AComponentThatCannotBeReadFailsTheVersionFileWithItsName)
{
    Make("video.mxf", kPicture);
    // Starting from true shows that Build itself sets the flag to false.
    bool built = true;
    // The capture has to exist before Build runs to catch its messages. It spans both builds
    // below, which log different texts, so neither check can be met by the other's message.
    QemLog::Capture log;
    EXPECT_FALSE(Build({"video.mxf", "missing.mxf"}, &built));
    EXPECT_FALSE(built);
    EXPECT_TRUE(log.Has("Could not read essence file missing.mxf"));
    built = true;
    // An empty list of names is a failure of its own, not an empty version file.
    EXPECT_FALSE(Build({}, &built));
    EXPECT_FALSE(built);
    EXPECT_TRUE(log.Has("No valid essence file found"));
}
