// Facts the reader publishes when it opens a file: the colour format of the
// picture descriptor and the multichannel audio labels of the sound
// descriptor, from files that ffmpeg and our own sound essence write.
#include "MxfClipFixture.h"

#include "libqemmxf/MxfFileOp1a.h"
#include "libqemmxf/MxfHelpers.h"
#include "omek/io/OmekPropertyContainer.h"
#include "omek/mxfclip/FreeMxfImp.h"
#include "omek/mxfclip/OmekMxfEssenceWave.h"
#include "platform/qemlog/LogCapture.h"
#include "qemcore/colour/DataItemsCEC.h"
#include "testing/common/TestSupport.h"

#include <cstring>

using namespace mxfclip;

namespace {

namespace CEC = ProcessingCoreFramework::DataItemsCEC;

// An OmekIo that holds nothing but facts: two channels of 24-bit sound at 48 kHz, a frame rate of
// 25 and an option string. Its header methods all return false, since the test hands the object
// straight to the sound essence and never has it read or write a header.
class SoundClip : public OmekIo {
public:
    explicit SoundClip(const std::string& options)
    {
        mAudio.mChannels = 2;
        mAudio.mBits = 24;
        mAudio.mFrequency = 48000.0;
        mHasAudio = true;
        mHasVideo = false;
        mFrameRate = 25.0;
        // The extra byte takes the terminating zero, so mOptions can be read as a C string.
        mOptions = new char[options.size() + 1];
        std::memcpy(mOptions, options.c_str(), options.size() + 1);
    }
    const char* GetTypeKey() override { return "FACTS"; }
    bool AnalyzeHeader(const char*, std::int64_t, int, OmekFileCache*) override { return false; }
    bool ExportHeader(char*, int, int*) override { return false; }
    bool CreateHeader() override { return false; }
};

// Returns key="list", with a trailing comma, so the results can be appended one after another to
// an option string that itself ends in a comma, such as "fps=25,".
std::string LabelOption(const char* key, const std::vector<std::string>& properties)
{
    std::string list;
    OmekPropertyContainer::ListToString(list, properties);
    return std::string(key) + "=\"" + list + "\",";
}

// Reads exactly 16 bytes from `label` and gives them as lower-case hex pairs joined by dots. That
// is 47 characters and a zero, which fits the 64-byte buffer.
std::string Ul(const std::uint8_t* label)
{
    char text[64];
    std::snprintf(text, sizeof text, "%02x.%02x.%02x.%02x.%02x.%02x.%02x.%02x.%02x.%02x.%02x.%02x.%02x.%02x.%02x.%02x",
                  label[0], label[1], label[2], label[3], label[4], label[5], label[6], label[7], label[8], label[9],
                  label[10], label[11], label[12], label[13], label[14], label[15]);
    return text;
}

} // namespace

TEST_F(FreeMxfClipTest, OpeningPublishesTheColourFormatOfThePicture)
{
    qemtest::TempDir dir;
    const std::string path = dir.File("hd.mxf");
    // 0.12 s at 25 frames a second makes three frames. The quotes around the path keep it one
    // shell word.
    Shell("ffmpeg -v error -y -f lavfi -i testsrc=size=1920x1080:rate=25 -t 0.12 -c:v mpeg2video -pix_fmt yuv422p "
          "-b:v 20M -color_primaries bt709 -color_trc bt709 -colorspace bt709 -color_range tv -f mxf '" +
          path + "' 2>&1");
    std::unique_ptr<OmekFreeMxf> clip = Open(path);
    ASSERT_TRUE(clip);
    const ProcessingCoreFramework::ColorFormat& format = clip->mColorformatIn;
    EXPECT_EQ(format.GetColorSpaceID(), CEC::IDColorSpaceRec709);
    EXPECT_EQ(format.GetTransferFunctionID(), CEC::IDTransferFunctionSMPTE);
    EXPECT_EQ(format.GetColorRepresentationID(), CEC::IDColorRepresentationYPbPr709);
    EXPECT_EQ(clip->mMatrix, 709);
}

TEST_F(FreeMxfClipTest, SoundLabelsComeInTheOrderOfTheSubDescriptors)
{
    // The writer below builds mxflib objects, whose types come from this dictionary, so it is
    // loaded first.
    ASSERT_TRUE(QemMxf::LoadFreeMxfDictionary());
    // Spelled the way Ul() prints a label, so the checks below can compare the strings directly.
    const char* const left = "06.0e.2b.34.04.01.01.0d.03.02.01.01.00.00.00.00";
    const char* const right = "06.0e.2b.34.04.01.01.0d.03.02.01.02.00.00.00.00";
    const char* const stereo = "06.0e.2b.34.04.01.01.0d.03.02.02.01.00.00.00.00";
    std::string options = "fps=25,";
    // The group comes first in the options but is expected last when read back, after both
    // channels.
    options += LabelOption("MCAGroup00", {"Ul=" + std::string(stereo), "Sym=sgST", "Ch00=0", "Ch01=1"});
    options += LabelOption("MCACh00", {"Ul=" + std::string(left), "Sym=chL", "Name=Left", "Ch=1"});
    // No "Ch" entry here, unlike the left channel: the reader is expected to report channel id 0
    // for it.
    options += LabelOption("MCACh01", {"Ul=" + std::string(right), "Sym=chR", "Lang=en"});
    // The essence gets this object's address, so it is declared outside the writer's block and
    // outlives the writer.
    SoundClip facts(options);
    qemtest::TempDir dir;
    const std::string path = dir.File("labels.mxf");
    {
        // The block ends the writer's life before the file is opened for reading.
        QemMxf::MxfFileOp1a writer;
        writer.SetFrameRate(25.0);
        writer.SetEssenceTypes(nullptr, new EssenceTypeWave(&facts, false, false, false), nullptr, nullptr);
        ASSERT_TRUE(writer.PrepareInputStreamManager());
        ASSERT_TRUE(writer.Create(path));
        // One edit unit: 48000 / 25 = 1920 samples for each of 2 channels, 3 bytes each, 11520
        // bytes in all. The sample values don't matter, as only labels are checked.
        std::vector<mxflib::UInt8> pcm(2 * 1920 * 3, 0x11);
        for (int unit = 0; unit < 5; ++unit) {
            QemMxf::EditUnitData data;
            data.mpBuffer = pcm.data();
            data.mFilledSize = static_cast<mxflib::Int32>(pcm.size());
            // Counts samples per channel, not bytes and not the 3840 samples of both channels.
            data.mItemCount = 1920;
            ASSERT_EQ(writer.Write(data, QemMxf::EditUnitAudio), 0);
        }
        // The write thread is stopped before the file's objects are finalized.
        ASSERT_TRUE(writer.StopWriteThread());
        ASSERT_TRUE(writer.FinalizeMxflibObjects());
    }
    std::unique_ptr<OmekFreeMxf> clip = Open(path, "count=-1,audio=1");
    ASSERT_TRUE(clip);
    FreeMxfImp* imp = clip->Imp();
    ASSERT_TRUE(imp);
    ASSERT_TRUE(imp->GetMcaLabeling());
    // Two channels and one group. This must stop the test on a mismatch, because elements 0 to 2
    // are dereferenced below.
    ASSERT_EQ(imp->mMcaLabels.size(), 3u);
    const McaLabel& l = *imp->mMcaLabels[0];
    EXPECT_EQ(l.mKind, McaLabel::AudioChannel);
    EXPECT_EQ(Ul(l.mLabel), left);
    EXPECT_EQ(l.mTagSymbol, "chL");
    EXPECT_EQ(l.mTagName, "Left");
    EXPECT_EQ(l.mChannelId, 1u);
    const McaLabel& r = *imp->mMcaLabels[1];
    EXPECT_EQ(r.mKind, McaLabel::AudioChannel);
    EXPECT_EQ(r.mSpokenLanguage, "en");
    EXPECT_EQ(r.mChannelId, 0u);
    const McaLabel& g = *imp->mMcaLabels[2];
    EXPECT_EQ(g.mKind, McaLabel::SoundfieldGroup);
    EXPECT_EQ(Ul(g.mLabel), stereo);
    EXPECT_EQ(g.mTagSymbol, "sgST");
    // Read again, the list is replaced, not extended.
    ASSERT_TRUE(imp->GetMcaLabeling());
    EXPECT_EQ(imp->mMcaLabels.size(), 3u);
}
