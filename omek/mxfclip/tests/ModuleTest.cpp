// The reader's code tables and settings, and the clip module's handling of
// sizes, audio positions and re-analysis, over files ffmpeg writes.
#include "MxfClipFixture.h"

#include "omek/io/OmekConfig.h"
#include "omek/io/OmekSound.h"
#include "omek/mxfclip/FreeMxfImp.h"
#include "omek/mxfclip/OmekFreeMxfSettings.h"
#include "platform/qemlog/LogCapture.h"
#include "platform/qemlog/OmekLog.h"
#include "testing/common/TestSupport.h"

#include <cstring>
#include <fstream>
#include <iterator>

using namespace mxfclip;

namespace {

// A clip with only the facts the tables read.
class Facts : public OmekFreeMxf {
public:
    Facts(int pixel, int x, int y, double rate)
    {
        mPixel = pixel;
        mX = x;
        mY = y;
        mFrameRate = rate;
    }
};

bool ReadConfig(const std::string& text) { return OmekConfigRead(text.c_str(), text.size()); }

}  // namespace

TEST(FreeMxfTables, VideoTypesFileTypesAndConstantSizes)
{
    QemLog::Capture log;
    const struct { int videoType, pixel; } videoTypes[] = {
        { 1, 107 }, { 2, 126 }, { 5, 136 }, { 7, 143 }, { 12, 133 }, { 13, 122 }, { 16, 96 }, { 26, 106 },
        { 27, 185 }, { 31, 190 }, { 35, 205 }, { 36, 164 }, { 38, 43 }, { 41, 196 }, { 0, 0 }, { 42, 0 },
    };
    for (const auto& c : videoTypes)
        EXPECT_EQ(FreeMxfImp::MxflibVideoType2OmekPixelType(c.videoType), c.pixel) << c.videoType;
    EXPECT_TRUE(log.Has("vrel/omek/omek_freemxfimp: MxflibVideoType2OmekPixelType - Unknown video type"));

    const struct { int fileType, flavour; } flavours[] = {
        { 1, 1 }, { 13, 13 }, { 3, 3 }, { 9, 3 }, { 19, 3 }, { 20, 3 }, { 10, 10 }, { 15, 10 }, { 8, 0 }, { 25, 0 },
    };
    for (const auto& c : flavours)
        EXPECT_EQ(FreeMxfImp::MxfFileType2IndexFlavour(c.fileType), c.flavour) << c.fileType;
    EXPECT_EQ(FreeMxfImp::MxflibFileType2OmekFreeMxfFileType(25), 25);
    EXPECT_EQ(FreeMxfImp::MxflibFileType2OmekFreeMxfFileType(26), 0);

    const double ntsc = 30000.0 / 1001;
    const struct { int pixel, x, y; double rate; int bytes; } sizes[] = {
        { 96, 1920, 1080, 25, 917504 }, { 97, 1920, 1080, 25, 606208 }, { 101, 1280, 720, 50, 303104 },
        { 106, 1920, 1080, 25, 188416 }, { 122, 720, 608, 25, 253952 }, { 122, 720, 512, ntsc, 208896 },
        { 124, 720, 512, ntsc, 126976 }, { 133, 720, 576, 25, 144000 }, { 129, 720, 480, ntsc, 120000 },
        { 128, 720, 576, 25, 288000 }, { 143, 1920, 1080, 25, 568320 }, { 107, 720, 576, 25, 0 },
    };
    for (const auto& c : sizes) {
        Facts clip(c.pixel, c.x, c.y, c.rate);
        EXPECT_EQ(FreeMxfImp::GetCBREditUnitSize(clip), c.bytes) << c.pixel;
    }

    // GFCam MPEG-2 by the spacing of its edit units; JPEG 2000 range.
    EXPECT_EQ(FreeMxfImp::GfCamPixelType(126976, ntsc), 124);
    EXPECT_EQ(FreeMxfImp::GfCamPixelType(300000, ntsc), 107);
    EXPECT_EQ(FreeMxfImp::GfCamPixelType(200000, 25), 123);
    EXPECT_EQ(FreeMxfImp::Jpeg2000Range(64, 940, 10), 2);
    EXPECT_EQ(FreeMxfImp::Jpeg2000Range(0, 1023, 10), 1);
    EXPECT_EQ(FreeMxfImp::Jpeg2000Range(-1, 940, 10), 0);
}

TEST_F(FreeMxfClipTest, SettingsSectionClampsAndSizes)
{
    QemLog::Capture log;
    OmekConfigResetSettings();
    // The last two characters of the section name are not compared.
    ASSERT_TRUE(ReadConfig("[FREEMXFLIB-FILEFORMAXX\ndefault_clip_duration=5\ndefault_clip_duration=0\nread_buffer_size=8MiB\n"));
    EXPECT_EQ(GlobalOmekFreeMxfSettings().defaultClipDurationHours, 1);
    EXPECT_EQ(GlobalOmekFreeMxfSettings().readBufferSize, 8388608u);
    ReadConfig("[FREEMXFLIB-FILEFORMAT]\ndefault_clip_duration=20000\nget_tc_from_system_items=0\nbogus=1\n");
    EXPECT_EQ(GlobalOmekFreeMxfSettings().defaultClipDurationHours, 8760);
    EXPECT_FALSE(GlobalOmekFreeMxfSettings().getTcFromSystemItems);
    EXPECT_TRUE(log.Has("vrel/omek/omek_freemxf: OmekFreeMxf::ConfigLine - unsupported configuration"));
    OmekConfigResetSettings();
    EXPECT_EQ(GlobalOmekFreeMxfSettings().defaultClipDurationHours, 1);
    EXPECT_TRUE(GlobalOmekFreeMxfSettings().getTcFromSystemItems);
}

TEST_F(FreeMxfClipTest, SizesAudioPositionsAndReanalysis)
{
    QemLog::Capture log;
    qemtest::TempDir dir;
    const std::string path = dir.File("dnxhd.mxf");
    Shell("ffmpeg -v error -y -f lavfi -i testsrc=size=1920x1080:rate=25 -f lavfi -i sine=r=48000 -t 0.4 -map 0:v "
          "-map 1:a -c:v dnxhd -b:v 36M -pix_fmt yuv422p -c:a pcm_s16le -f mxf '" + path + "' 2>&1");
    std::unique_ptr<OmekFreeMxf> clip = Open(path);
    ASSERT_TRUE(clip);
    ASSERT_EQ(clip->mPixel, 106);

    // The subformat text needs room for its terminating zero.
    char text[64] = {};
    ASSERT_TRUE(clip->GetVideoSubformat(text, sizeof text));
    const int length = static_cast<int>(std::strlen(text));
    EXPECT_FALSE(clip->GetVideoSubformat(text, length));
    EXPECT_TRUE(clip->GetVideoSubformat(text, length + 1));

    // A re-analysis keeps the facts of the first.
    const int pixel = clip->mPixel, fields = clip->mFields, matrix = clip->mMatrix;
    clip->mPixel = 0;
    clip->mFields = 0;
    clip->mMatrix = 0;
    ASSERT_TRUE(clip->AnalyzeHeader(nullptr, 0, 0, nullptr));
    EXPECT_EQ(clip->mPixel, pixel);
    EXPECT_EQ(clip->mFields, fields);
    EXPECT_EQ(clip->mMatrix, matrix);

    // Reading the frames of a fully indexed file never updates the index
    // again, and a stored frame does not fit a buffer of exactly its size.
    FreeMxfImp* imp = clip->Imp();
    clip->mVideo.mBypassCodec = true;
    ASSERT_FALSE(Frame(*clip, 0).empty());
    const int updates = imp->mIndexUpdates;
    std::vector<std::uint8_t> frame;
    for (int pass = 0; pass < 2; ++pass)
        for (int k = 0; k < 10; ++k)
            frame = Frame(*clip, k);
    EXPECT_EQ(imp->mIndexUpdates, updates);
    ASSERT_EQ(frame.size(), 188416u);
    std::vector<char> exact(frame.size());
    int ho, hs, dof, ds;
    EXPECT_FALSE(imp->ReadCompressedVideoOnly(clip.get(), exact.data(), static_cast<int>(exact.size()), &ho, &hs, &dof,
                                              &ds));
    EXPECT_TRUE(log.Has("vrel/omek/omek_freemxfimp: FreeMxfImp::ReadCompressedVideoOnly - size <= rDataFilled!"));
    exact.resize(frame.size() + 1);
    EXPECT_TRUE(imp->ReadCompressedVideoOnly(clip.get(), exact.data(), static_cast<int>(exact.size()), &ho, &hs, &dof,
                                             &ds));
    EXPECT_EQ(ds, 188416);

    // A frame past the end is refused.
    EXPECT_TRUE(Frame(*clip, 10).empty());

    // Audio before the start and past the end is silence.
    std::unique_ptr<OmekFreeMxf> audio = Open(path, "audio=1,count=-1");
    ASSERT_TRUE(audio);
    ASSERT_EQ(audio->mAudio.mTotalFrames, 19200);
    std::vector<char> buffer(8192 + 100 * 4, 'x');
    int offset = 0, filled = 0;
    for (std::int64_t t : { std::int64_t(-100), std::int64_t(19200) }) {
        std::fill(buffer.begin(), buffer.end(), 'x');
        ASSERT_TRUE(audio->LoadAudioFrames(t, 100, buffer.data(), static_cast<int>(buffer.size()), &offset, &filled));
        EXPECT_EQ(filled, 400);
        EXPECT_EQ(std::count(buffer.begin() + offset, buffer.begin() + offset + filled, 0), 400) << t;
    }
    EXPECT_TRUE(audio->LoadAudioFrames(0, 0, buffer.data(), static_cast<int>(buffer.size()), &offset, &filled));
    EXPECT_FALSE(audio->LoadAudioFrames(0, 5000, buffer.data(), static_cast<int>(buffer.size()), &offset, &filled));
    EXPECT_TRUE(log.Has("vrel/omek/omek_freemxf: OmekFreeMxf::LoadAudioFrames - buffer too small!"));

    // An undecoded audio edit unit comes with its layout and leaves the
    // bypass mode as it was.
    OmekSound sound(buffer.data(), static_cast<int>(buffer.size()), OmekSoundProps(), OmekSoundProps());
    audio->mAudio.mBypassCodec = false;
    EXPECT_TRUE(audio->GetAudioEditUnit(sound, 0, 0, 0));
    EXPECT_FALSE(audio->mAudio.mBypassCodec);
    EXPECT_EQ(sound.mProps[1].mChannels, audio->mAudio.mChannels);
    EXPECT_EQ(sound.mProps[1].mSamples, 1920);
}

// Queries answered by readers that come later fail with a logged reason,
// a finished file is complete, and re-open options only grow when asked to.
TEST_F(FreeMxfClipTest, ExtensionHeaderCompletionAndReopenOptions)
{
    QemLog::Capture log;
    OmekFreeMxf bare;
    char header[64];
    int filled = 5;
    EXPECT_FALSE(bare.GetQemExtensionHeader(header, sizeof header, &filled));
    EXPECT_TRUE(log.Has("vrel/omek/omek_freemxf: OmekFreeMxf::GetQemExtensionHeader - !mpImp"));
    EXPECT_TRUE(bare.IsEssenceDataComplete());
    std::string reopen = "a=1";
    EXPECT_TRUE(bare.AppendReopenOptions("segmentation=1", reopen));
    EXPECT_EQ(reopen, "a=1");

    qemtest::TempDir dir;
    const std::string path = dir.File("dv.mxf");
    Shell("ffmpeg -v error -y -f lavfi -i testsrc=size=720x576:rate=25 -t 0.2 -c:v dvvideo -pix_fmt yuv420p -f mxf '" +
          path + "' 2>&1");
    std::unique_ptr<OmekFreeMxf> clip = Open(path);
    ASSERT_TRUE(clip);
    // DV without a data track has no ancillary data: nothing is written.
    EXPECT_TRUE(clip->GetQemExtensionHeader(header, sizeof header, &filled));
    EXPECT_EQ(filled, 0);
    EXPECT_TRUE(clip->IsEssenceDataComplete());
    for (const char* options : {"segmentation=0", "segmentation=1", ""}) {
        reopen = "a=1";
        EXPECT_TRUE(clip->AppendReopenOptions(options, reopen));
        EXPECT_EQ(reopen, "a=1") << options;
    }
}

// A clip opened while its file grows is complete once the footer is there:
// it then adopts the final counts and leaves growing-file mode.
TEST_F(FreeMxfClipTest, GrowingFileIsCompleteOnceItsFooterIsWritten)
{
    QemLog::Capture log;
    qemtest::TempDir dir;
    const std::string full = dir.File("full.mxf"), path = dir.File("growing.mxf");
    Shell("ffmpeg -v error -y -f lavfi -i testsrc=size=720x576:rate=25 -t 0.4 -c:v dvvideo -pix_fmt yuv420p -f mxf '" +
          full + "' 2>&1");
    std::ifstream in(full, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 100000u);
    // The file as it stands while the last frames and the footer are still
    // to come.
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size() - 30000));
    std::unique_ptr<OmekFreeMxf> clip = Open(path, "count=-1,update_duration_growing_file=1");
    ASSERT_TRUE(clip);
    ASSERT_TRUE(clip->mUpdateDurationGrowingFile);
    const std::size_t errors = log.OmekTexts(OmekLogError).size();
    EXPECT_FALSE(clip->IsEssenceDataComplete());
    EXPECT_EQ(log.OmekTexts(OmekLogError).size(), errors);
    EXPECT_TRUE(clip->mUpdateDurationGrowingFile);

    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    EXPECT_TRUE(clip->IsEssenceDataComplete());
    EXPECT_FALSE(clip->mUpdateDurationGrowingFile);
    EXPECT_EQ(clip->mVideo.mTotalFrames, 10);
    EXPECT_DOUBLE_EQ(clip->mClipCount, 10.0);
    EXPECT_TRUE(clip->IsEssenceDataComplete());
}
