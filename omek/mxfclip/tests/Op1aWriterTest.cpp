// The AVC picture essence of the MXF writers and the OP1a writer flavours
// built on it: descriptors and index entries, the flavours' parameter
// checks and format facts, their registry rows, and files recorded through
// them that ffprobe, ffmpeg and our reader read back.
#include "MdObjectText.h"
#include "MxfClipFixture.h"

#include "libqemmxf/MxfHelpers.h"
#include "omek/io/OmekFileFormat.h"
#include "omek/io/OmekFormatRegistry.h"
#include "omek/io/OmekType.h"
#include "omek/mxfclip/OmekFreeMxfWriterOp1a.h"
#include "omek/mxfclip/OmekFreeMxfWriterXdcam.h"
#include "omek/mxfclip/OmekMxfEssenceAvc.h"
#include "omek/mxfclip/OmekMxfEssenceDv.h"
#include "omek/mxfclip/OmekMxfEssenceXavc.h"
#include "platform/mxflib/Index.h"
#include "platform/qemlog/LogCapture.h"
#include "platform/qemlog/OmekLog.h"
#include "testing/common/TestSupport.h"
#include "testing/mxf/WrittenBytes.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace mxfclip;

namespace {

// A clip that only carries the facts a descriptor is built from.
class FactClip : public OmekIo {
public:
    // The overrides answer false, so no file can be opened or made through this clip. The essence
    // types under test only need its members, such as mPixel, mX and mFrameRate.
    const char* GetTypeKey() override { return "FACTS"; }
    bool AnalyzeHeader(const char*, std::int64_t, int, OmekFileCache*) override { return false; }
    bool ExportHeader(char*, int, int*) override { return false; }
    bool CreateHeader() override { return false; }
    // Writes the members directly and so passes by the option parsing and the parameter checks of
    // the writers. A test can thus try a combination that a flavour's CreateHeader refuses, such
    // as pixel 143 at 24 fps.
    void Set(int pixel, int w, int h, double fps, int fields)
    {
        mPixel = pixel;
        mX = w;
        mY = h;
        mFrameRate = fps;
        mFields = fields;
    }
};

using mxfclip::Hex;

// Gives -1 for a null descriptor and for an item that is not there, the same value GetInt is
// handed as its default. A test that expects -1 therefore states that the item was not written.
int Int(const mxflib::MDObjectPtr& d, const char* name)
{
    mxflib::MDObjectPtr p = d ? d->Child(std::string(name)) : mxflib::MDObjectPtr();
    return p ? p->GetInt(-1) : -1;
}

// Looks for the text anywhere in a captured line of error level. Callers can leave out the class
// name in front, as in "::CreateHeader - ...", and one expected text then fits several writer
// classes.
bool HasError(QemLog::Capture& log, const std::string& text)
{
    for (const std::string& line : log.OmekTexts(OmekLogError))
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

} // namespace

TEST(AvcEssence, AvcIntraDescriptorsFollowClassRasterAndRate)
{
    // mxflib builds its metadata objects from the loaded dictionary, so this has to succeed before
    // the first descriptor is asked for.
    ASSERT_TRUE(QemMxf::LoadFreeMxfDictionary());
    const struct {
        int pixel, w, h;
        double fps;
        int fields;
        bool legacy;
        const char* coding;
        // Pixel 142 stores fewer samples a line, 1440 for 1920 and 960 for 1280. Heights are
        // filled up to a multiple of 16: 1080 gives 1088, or 544 for each field when interlaced,
        // while 720 already fits.
        int storedWidth, storedHeight, hsub, vsub;
        int bitRate;  // the class's frame size at the clip's rate
    } cases[] = {
        {143, 1920, 1080, 25.0, OmekFieldsInterlaced, false, "06.0e.2b.34.04.01.01.0a.04.01.02.02.01.32.31.02", 1920,
         544, 2, 1, 113664000},
        {143, 1920, 1080, 25.0, OmekFieldsProgressive, false, "06.0e.2b.34.04.01.01.0a.04.01.02.02.01.32.31.04", 1920,
         1088, 2, 1, 113664000},
        {142, 1280, 720, 50.0, OmekFieldsProgressive, false, "06.0e.2b.34.04.01.01.0a.04.01.02.02.01.32.21.09", 960,
         720, 2, 2, 56115200},
        {142, 1920, 1080, 29.97, OmekFieldsInterlaced, false, "06.0e.2b.34.04.01.01.0a.04.01.02.02.01.32.21.01", 1440,
         544, 2, 2, 55731732},
        {168, 1280, 720, 59.94, OmekFieldsProgressive, false, "06.0e.2b.34.04.01.01.0a.04.01.02.02.01.32.32.08", 1280,
         720, 2, 1, 228328243},
        // Older OP1a writers labelled class 200 with one coding label.
        {168, 1920, 1080, 25.0, OmekFieldsInterlaced, true, "06.0e.2b.34.04.01.01.0d.04.01.02.02.01.32.32.ff", 1920,
         544, 2, 1, 228761600},
        {143, 1920, 1080, 23.976, OmekFieldsProgressive, true, "06.0e.2b.34.04.01.01.0a.04.01.02.02.01.32.31.03", 1920,
         1088, 2, 1, 90545652},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.coding);
        FactClip clip;
        clip.Set(c.pixel, c.w, c.h, c.fps, c.fields);
        std::unique_ptr<EssenceTypeAvcintra> type(c.legacy ? new EssenceTypeAvcintraGenericOp1aLegacy(&clip, false)
                                                            : new EssenceTypeAvcintra(&clip, false));
        // The edit rate handed in is 25/1 in every row, whatever the clip's own rate. The expected
        // labels and bit rates follow the clip, so a descriptor that took its rate from this
        // argument would fail the rows at 50, 29.97, 59.94 and 23.976.
        mxflib::MDObjectPtr d = type->BuildEssenceDescriptor(mxflib::Rational(25, 1), nullptr, 0);
        ASSERT_TRUE(d);
        EXPECT_EQ(d->Name(), "MPEG2VideoDescriptor");
        EXPECT_EQ(Hex(d, "PictureEssenceCoding"), c.coding);
        EXPECT_EQ(Hex(d, "EssenceContainer"), "06.0e.2b.34.04.01.01.0a.0d.01.03.01.02.10.60.01");
        EXPECT_EQ(Int(d, "StoredWidth"), c.storedWidth);
        EXPECT_EQ(Int(d, "SampledWidth"), c.storedWidth);
        EXPECT_EQ(Int(d, "StoredHeight"), c.storedHeight);
        EXPECT_EQ(Int(d, "HorizontalSubsampling"), c.hsub);
        EXPECT_EQ(Int(d, "VerticalSubsampling"), c.vsub);
        // Frame bytes x 8 x the clip's rate, to the nearest whole number: 568320 x 8 x 25 =
        // 113664000. The decimal rate counts as it stands, not 30000/1001: 232448 x 8 x 29.97 =
        // 55731732.48 gives 55731732, and 472064 x 8 x 23.976 = 90545651.7 gives 90545652.
        EXPECT_EQ(Int(d, "BitRate"), c.bitRate);
        EXPECT_EQ(Int(d, "MaxGOP"), 1);
    }
    // A rate without a frame size of its class keeps the nominal rate.
    {
        FactClip clip;
        clip.Set(143, 1920, 1080, 24.0, OmekFieldsProgressive);
        EssenceTypeAvcintra type(&clip, false);
        // 24.0 must not be taken for its neighbours 23.976 or 25, so the result is the round
        // 100000000 and not a product of a frame size.
        EXPECT_EQ(Int(type.BuildEssenceDescriptor(mxflib::Rational(24, 1), nullptr, 0), "BitRate"), 100000000);
    }
    // Without the stored-height switch and the bit rate the raster stays.
    FactClip clip;
    clip.Set(143, 1920, 1080, 25.0, OmekFieldsInterlaced);
    EssenceTypeAvcintra plain(&clip, false);
    plain.SetWriteAvcIntraStoredHeight(false);
    plain.SetWriteBitRate(false);
    mxflib::MDObjectPtr d = plain.BuildEssenceDescriptor(mxflib::Rational(25, 1), nullptr, 0);
    // 540 is the bare field height, 1080 / 2. The switch is what fills it up to 544, as the first
    // row of the table expects for the same clip.
    EXPECT_EQ(Int(d, "StoredHeight"), 540);
    EXPECT_EQ(Int(d, "BitRate"), -1);
    QemLog::Capture log;
    EssenceTypeAvcintra none(nullptr, true);
    // A missing clip must give a null descriptor and an error line, not a crash. The capture is
    // made before the call because it has to be in place when the line is logged.
    EXPECT_FALSE(none.BuildEssenceDescriptor(mxflib::Rational(25, 1), nullptr, 0));
    EXPECT_TRUE(log.Has("vrel/libomek/omek_mxf_essence_avcintra: EssenceTypeAvcintra::BuildEssenceDescriptor - !mpClip"));
}

TEST(AvcEssence, ConstantSizeOnlyAtWholeRatesElseEveryFrameIsAKeyFrame)
{
    ASSERT_TRUE(QemMxf::LoadFreeMxfDictionary());
    const std::vector<mxflib::UInt8> frame(1000, 0x11);
    for (double fps : {25.0, 50.0, 29.97, 59.94, 23.976}) {
        SCOPED_TRACE(fps);
        FactClip clip;
        clip.Set(143, 1920, 1080, fps, OmekFieldsProgressive);
        EssenceTypeAvcintra type(&clip, true);
        // Only the whole rates 25 and 50 count as constant here. HasConstantEditUnitSize, IsCbr,
        // GetBytesPerEditUnit and the index entries below must all agree on this; a reader would
        // compute wrong offsets if one of them differed.
        const bool constant = fps == 25.0 || fps == 50.0;
        EXPECT_EQ(type.HasConstantEditUnitSize(), constant);
        EXPECT_EQ(type.IsCbr(), constant);
        ASSERT_TRUE(type.CreateEssenceSource(mxflib::Rational(25, 1), 1, frame.data(), 1000));
        auto* source = dynamic_cast<EssenceSourceAvcintra*>(type.GetEssenceSource(0));
        ASSERT_TRUE(source);
        EXPECT_EQ(source->GetGCEssenceType(), 0x15);
        EXPECT_EQ(source->GetGCElementType(), 0x05);
        // The 1000 bytes are carried up to the next multiple of the 512 byte grid, 1024. Zero says
        // that the size varies and the index table has to list each edit unit.
        EXPECT_EQ(source->GetBytesPerEditUnit(512), constant ? 1024u : 0u);
        mxflib::IndexManagerPtr manager(new mxflib::IndexManager(1, 2, mxflib::Rational(25, 1)));
        // The source reports its index entry to this manager as it hands out data, so the manager
        // is attached before GetEssenceData is called.
        source->SetIndexManager(manager);
        ASSERT_TRUE(source->SetData(frame.data(), 1000));
        mxflib::DataChunkPtr chunk = source->GetEssenceData();
        ASSERT_TRUE(chunk);
        EXPECT_EQ(chunk->Size, 1000u);
        // SetData loads one unit and GetEssenceData empties it again. A writer has to call SetData
        // for each frame, and a null chunk means nothing is waiting, not that the essence has
        // failed.
        EXPECT_FALSE(source->GetEssenceData()) << "handed out once";
        mxflib::IndexTablePtr table = manager->MakeIndex();
        manager->AddEntriesToIndex(table, 0, 1);
        // With a constant size the position of a frame is a multiplication, so the table needs no
        // entries. Otherwise each frame has one; as every picture is coded by itself it carries
        // the key frame flags 0xC0 and an offset of 0 to its key frame.
        if (constant) {
            EXPECT_TRUE(table->Entries.empty());
        } else {
            ASSERT_EQ(table->Entries.size(), 1u);
            EXPECT_EQ(table->Entries[0].Flags, 0xC0);
            EXPECT_EQ(table->Entries[0].KeyFrameOffset, 0);
        }
    }
}

TEST(AvcEssence, H264UnitsCarryTheirIndexFlagsBehindTheFrame)
{
    ASSERT_TRUE(QemMxf::LoadFreeMxfDictionary());
    FactClip clip;
    clip.Set(190, 640, 360, 25.0, OmekFieldsProgressive);
    EssenceTypeH264Video type(&clip);
    // 10000 bytes of picture and 4 bytes of flag word behind them. The source is told the full
    // 10004 and has to split the two itself.
    std::vector<mxflib::UInt8> unit(10004, 0x22);
    ASSERT_TRUE(type.CreateEssenceSource(mxflib::Rational(25, 1), 1, unit.data(), 10004));
    mxflib::MDObjectPtr d = type.GetDescriptor(0);
    EXPECT_EQ(Hex(d, "PictureEssenceCoding"), "06.0e.2b.34.04.01.01.0a.04.01.02.02.01.31.11.01");
    EXPECT_EQ(Hex(d, "EssenceContainer"), "06.0e.2b.34.04.01.01.0a.0d.01.03.01.02.10.61.01");
    auto* source = type.GetEssenceSource(0);
    ASSERT_TRUE(source);
    // Coded H.264 pictures differ in size, so the source answers 0 even at the whole rate of 25,
    // where AVC-Intra gives a constant size.
    EXPECT_EQ(source->GetBytesPerEditUnit(512), 0u);
    // Without an index manager the flags would have nowhere to go, so the source hands out nothing
    // although a unit was given to CreateEssenceSource.
    EXPECT_FALSE(source->GetEssenceData()) << "no index manager";
    mxflib::IndexManagerPtr manager(new mxflib::IndexManager(1, 2, mxflib::Rational(25, 1)));
    source->SetIndexManager(manager);
    // The first byte of the word is the index flags, the other three are zero here: 0xC0 for a key
    // frame, 0x22 for a picture predicted from an earlier one.
    const mxflib::UInt8 words[2][4] = {{0xC0, 0, 0, 0}, {0x22, 0, 0, 0}};
    for (int k = 0; k < 2; ++k) {
        std::memcpy(unit.data() + 10000, words[k], 4);
        ASSERT_TRUE(source->SetData(unit.data(), 10004));
        mxflib::DataChunkPtr chunk = source->GetEssenceData();
        ASSERT_TRUE(chunk);
        // The word must not reach the file: 10004 bytes go in and 10000 come out. Its flag byte
        // shows up only in the index entries checked below.
        EXPECT_EQ(chunk->Size, 10000u);
        // Moves the source on by one edit unit, so that the next picture's flags belong to entry 1
        // and not to entry 0 again.
        source->ProgressCurrentPosition(1);
    }
    mxflib::IndexTablePtr table = manager->MakeIndex();
    manager->AddEntriesToIndex(table, 0, 2);
    ASSERT_EQ(table->Entries.size(), 2u);
    EXPECT_EQ(table->Entries[0].Flags, 0xC0);
    EXPECT_EQ(table->Entries[0].KeyFrameOffset, 0);
    EXPECT_EQ(table->Entries[1].Flags, 0x22);
    // The second picture lies one edit unit behind the key frame at entry 0, hence -1. The source
    // has to remember where the last key frame was to work this out.
    EXPECT_EQ(table->Entries[1].KeyFrameOffset, -1);
}

// The H.264 descriptor's AspectRatio follows the sample aspect of the
// stream's sequence parameter set (ffmpeg's stream and ffprobe's reading of
// it), the clip's pixel aspect where it states one, and the raster's own
// shape where neither does.
TEST(AvcEssence, H264AspectRatioIsTheStreamsOrTheClipsShape)
{
    ASSERT_TRUE(QemMxf::LoadFreeMxfDictionary());
    qemtest::TempDir dir;
    const struct {
        int w, h;
        const char* sar;  // setsar of the stream; null: a stream without one
        // The clip's own pixel aspect; 0 and 0 mean it states none. Where set it wins over the
        // stream: the row with 64/45 has a stream of 12/11, which alone would give 4/3, and must
        // come out as 720 x 64/45 = 1024 to 576, which is 16/9.
        int clipAspectX, clipAspectY;
        const char* probed;  // ffprobe's display aspect of the stream; null: not compared
        // The shape of the whole picture as a reduced fraction. 1440 x 4/3 = 1920 to 1080 is 16/9.
        // For standard definition 704 samples count: 704 x 16/11 = 1024 to 576 is 16/9, and 704 x
        // 12/11 = 768 to 576 is 4/3.
        const char* aspect;
    } cases[] = {
        {1440, 1080, "4/3", 0, 0, "16:9", "16/9"},
        {640, 480, "1/1", 0, 0, "4:3", "4/3"},
        {960, 720, "4/3", 0, 0, "16:9", "16/9"},
        // ffprobe counts all 720 samples (20:11, 15:11); the shape counts
        // the 704 that the standard definition sample aspects are defined on.
        {720, 576, "16/11", 0, 0, "20:11", "16/9"},
        {720, 576, "12/11", 0, 0, "15:11", "4/3"},
        {720, 480, "40/33", 0, 0, nullptr, "16/9"},
        {720, 576, "12/11", 64, 45, nullptr, "16/9"},
        {640, 360, nullptr, 0, 0, nullptr, "16/9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " " + (c.sar ? c.sar : "none"));
        const std::string path = dir.File("aspect.h264");
        // Codes one picture of a test pattern as a bare H.264 stream. Without setsar the raster's
        // own shape is what the descriptor has to fall back on.
        Shell("ffmpeg -v error -y -f lavfi -i testsrc=size=" + std::to_string(c.w) + "x" + std::to_string(c.h) +
              ":rate=25 -frames:v 1" + (c.sar ? std::string(" -vf setsar=") + c.sar : std::string()) +
              " -c:v libx264 -pix_fmt yuv420p -f h264 '" + path + "' 2>&1");
        if (c.probed) {
            const std::string probe = Shell("ffprobe -v error -show_entries stream=display_aspect_ratio -of csv=p=0 '" +
                                            path + "' 2>&1");
            // The csv output ends with a line feed. Error text is sent to the same output, so a
            // failed ffprobe run shows up in this comparison too.
            EXPECT_EQ(probe, std::string(c.probed) + "\n");
        }
        std::vector<mxflib::UInt8> unit;
        if (FILE* f = std::fopen(path.c_str(), "rb")) {
            // One read of at most 65536 bytes is enough, because the sequence parameter set stands
            // at the start of the stream.
            mxflib::UInt8 buffer[65536];
            unit.assign(buffer, buffer + std::fread(buffer, 1, sizeof buffer, f));
            std::fclose(f);
        }
        // Stops the test here when ffmpeg made no file or an empty one, before its bytes are used
        // as a coded unit.
        ASSERT_GT(unit.size(), 16u);
        if (!c.sar)
            unit.assign(unit.size(), 0);  // a first unit without a parameter set
        FactClip clip;
        clip.Set(190, c.w, c.h, 25.0, OmekFieldsProgressive);
        // Set leaves the aspect members alone, so they are filled in by hand. This comes before
        // CreateEssenceSource, after which the descriptor is read.
        clip.mAspectX = c.clipAspectX;
        clip.mAspectY = c.clipAspectY;
        EssenceTypeH264Video type(&clip);
        ASSERT_TRUE(type.CreateEssenceSource(mxflib::Rational(25, 1), 1, unit.data(),
                                             static_cast<mxflib::Int32>(unit.size())));
        mxflib::MDObjectPtr d = type.GetDescriptor(0);
        ASSERT_TRUE(d);
        // AspectRatio is a compound item with a Numerator and a Denominator below it, so the
        // helper for single numbers cannot read it.
        mxflib::MDObjectPtr aspect = d->Child(std::string("AspectRatio"));
        ASSERT_TRUE(aspect);
        EXPECT_EQ(std::to_string(aspect->GetInt("Numerator")) + "/" + std::to_string(aspect->GetInt("Denominator")),
                  c.aspect);
    }
}

namespace {

// Makes a writer and hands it the options through CreateSequence, whose answer goes to created.
// The writer comes back even when the options were refused, so a caller must look at created
// before it puts frames. The caller owns the writer.
template <class W>
std::unique_ptr<W> Writer(const std::string& path, const std::string& options, bool* created)
{
    std::unique_ptr<W> w(new W());
    *created = w->CreateSequence(path.c_str(), options.c_str());
    return w;
}

class Op1aFlavours : public FreeMxfClipTest {
protected:
    void SetUp() override { ASSERT_TRUE(QemMxf::LoadFreeMxfDictionary()); }
    // gtest makes a new fixture for each test, so tests may use the same file names without
    // meeting each other's files.
    qemtest::TempDir dir;
};

} // namespace

TEST_F(Op1aFlavours, CreateHeaderChecksEachFlavoursParameters)
{
    enum Flavour { Generic, AvcIntra, Proxy };
    const struct {
        Flavour flavour;
        const char* options;
        // The text must follow the method name in the error line directly. It is compared as
        // logged, odd brackets included, so a changed wording in a writer has to be changed here
        // as well.
        const char* failure;  // null: accepted
    } cases[] = {
        {Generic, "x=720,y=576,pixel=122,fps=25,channels=0", "unsupported mAudio.mChannels (must be 2, 4, 6, 8))"},
        {Generic, "x=720,y=576,pixel=122,fps=25,channels=4,bits=24", nullptr},
        {Generic, "x=720,y=608,pixel=122,fps=25,channels=4", "(mY != 576 && mY != 486) || mX != 720"},
        {Generic, "x=1920,y=1080,pixel=143,fps=25", nullptr},
        {Generic, "x=1440,y=1080,pixel=143,fps=25", "(mY != 1080 && mY != 720) || (mX != 1920 && mX != 1280)"},
        {Generic, "x=720,y=576,pixel=133,fps=25", "Unsupported pixel type"},
        {AvcIntra, "x=1440,y=1080,pixel=142,fps=23.976,fields=2", "23.98 but not progressive!"},
        {AvcIntra, "x=1920,y=1080,pixel=143,fps=25,fields=2", nullptr},
        {AvcIntra, "x=1920,y=1080,pixel=143,fps=23.976,fields=1,channels=2,bits=24", nullptr},
        {AvcIntra, "x=1280,y=720,pixel=143,fps=50,fields=2", "1280x720 but not progressive!"},
        {AvcIntra, "x=1920,y=1080,pixel=143,fps=24,fields=1", "Wrong framerate. Not 23.98 | 25 | 29.97 | 50 | 59.94!"},
        {AvcIntra, "x=1280,y=1080,pixel=143,fps=25,fields=1", "Resolution must be 1920x1080, 1440x1080 or 1280x720"},
        {AvcIntra, "x=1920,y=1080,pixel=168,fps=25,fields=2,channels=2,bits=20", "mAudio.mBits != 24 && mAudio.mBits != 16"},
        {AvcIntra, "x=1920,y=1080,pixel=168,fps=25,fields=2,channels=2,frequency=44100", "mAudio.mFrequency != 48000"},
        {Proxy, "x=640,y=360,pixel=190,fps=25,channels=2,bits=16", nullptr},
        {Proxy, "x=1280,y=360,pixel=190,fps=25", "mX > 960 || mX < 176 || mX % 2 > 0"},
        {Proxy, "x=640,y=600,pixel=190,fps=25", "mY > 544 || mY < 112 || mY % 2 > 0"},
        {Proxy, "x=640,y=360,pixel=190,fps=25,channels=3,bits=16", "Must be stereo audio"},
        {Proxy, "x=640,y=360,pixel=190,fps=25,channels=2,bits=16,aacbitrate=80", "AAC encoding bit rate must be 64, 96 or 128"},
        {Proxy, "x=640,y=360,pixel=190,fps=25,channels=2,bits=24", "mAudio.mBits != 16"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        // A new capture for each row. With one shared by all rows, an error left by an earlier row
        // could satisfy a later one that expects the same text.
        QemLog::Capture log;
        bool ok = false;
        const std::string path = dir.File("h.mxf");
        std::unique_ptr<OmekIo> w;
        if (c.flavour == Generic)
            w = Writer<OmekFreeMxfWriterOp1aGeneric>(path, c.options, &ok);
        else if (c.flavour == AvcIntra)
            w = Writer<OmekFreeMxfWriterOp1aAVCIntra>(path, c.options, &ok);
        else
            w = Writer<OmekFreeMxfWriterOp1aAvcProxy>(path, c.options, &ok);
        // Accepted and refused rows are both checked, so a check that became too strict is noticed
        // as well as one that was dropped.
        EXPECT_EQ(ok, c.failure == nullptr);
        if (c.failure) {
            EXPECT_TRUE(HasError(log, std::string("::CreateHeader - ") + c.failure)) << c.failure;
        }
    }
}

TEST_F(Op1aFlavours, FormatFactsOfTheFlavours)
{
    OmekFreeMxfWriterOp1aGeneric generic;
    OmekFreeMxfWriterOp1aAVCIntra avc;
    OmekFreeMxfWriterOp1aAvcProxy proxy;
    EXPECT_STREQ(generic.GetTypeKey(), "OP1AGENERICFREEMXF");
    EXPECT_STREQ(proxy.GetTypeKey(), "OP1AAVCPROXYFREEMXF");
    {
        // The same object answers with two names: GetTypeKey looks at USENEWMXFWRITER when it is
        // called, not when the writer is made. Each setting lives in its own block so that it ends
        // before the next one begins.
        qemtest::ScopedEnv env("USENEWMXFWRITER", std::nullopt);
        EXPECT_STREQ(avc.GetTypeKey(), "OP1AAVCINTRAFREEMXF");
    }
    {
        qemtest::ScopedEnv env("USENEWMXFWRITER", std::string("1"));
        EXPECT_STREQ(avc.GetTypeKey(), "OP1AAVCINTRAMXFTK");
    }
    const int* pixels = nullptr;
    int count = 0;
    ASSERT_TRUE(avc.SupportedPixelTypes(&pixels, &count));
    EXPECT_EQ(std::vector<int>(pixels, pixels + count), (std::vector<int>{142, 143, 168}));
    ASSERT_TRUE(generic.SupportedPixelTypes(&pixels, &count));
    EXPECT_EQ(std::vector<int>(pixels, pixels + count), (std::vector<int>{122, 143}));
    // The two variables are used again for the audio sample sizes, which come back through the
    // same kind of pointer and count.
    ASSERT_TRUE(proxy.SupportedAudioBits(&pixels, &count));
    EXPECT_EQ(std::vector<int>(pixels, pixels + count), (std::vector<int>{16}));

    const char* line = nullptr;
    int lines = 0;
    // Walks the rows from 0 until GetCapability returns false. Callers find the end in this way,
    // so rows must follow each other without a gap, and the call that fails must also set the line
    // to null, which is checked below.
    while (avc.GetCapability(static_cast<unsigned>(lines), &line))
        ++lines;
    EXPECT_EQ(lines, 30);
    EXPECT_EQ(line, nullptr);
    ASSERT_TRUE(avc.GetCapability(0, &line));
    // Row 0 ties 23.976 to fields=1, in keeping with CreateHeader, which refuses that rate for
    // interlaced pictures. Row 11 at 25 fps names no fields at all.
    EXPECT_STREQ(line, "cap pixel=142,x=1920,y=1080,fps=23.976,fields=1,audio8=0x0,audio16=0xaaaa,audio20=0x0,"
                       "audio24=0xaaaa,audio32=0x0\n");
    ASSERT_TRUE(avc.GetCapability(11, &line));
    EXPECT_STREQ(line, "cap pixel=143,x=1920,y=1080,fps=25.0,audio8=0x0,audio16=0xaaaa,audio20=0x0,"
                       "audio24=0xaaaa,audio32=0x0\n");
    ASSERT_TRUE(generic.GetCapability(7, &line));
    // Row 7 is there and row 8 is not, so the generic writer has exactly eight rows.
    EXPECT_FALSE(generic.GetCapability(8, &line));
    ASSERT_TRUE(proxy.GetCapability(1, &line));
    EXPECT_STREQ(line, "cap pixel=190,x=640,y=360,fps=29.97,audio8=0x0,audio16=0xaaaa,audio20=0x0,audio24=0x0,"
                       "audio32=0x0\n");
}

TEST_F(Op1aFlavours, UnsupportedPixelTypeIsRefusedBeforeTheFileExists)
{
    // The generic base has no MPEG-2 essence: pixel 122 passes the header
    // check but cannot be written; the writer keeps no file object.
    QemLog::Capture log;
    const std::string path = dir.File("imx.mxf");
    bool ok = false;
    auto w = Writer<OmekFreeMxfWriterOp1aGeneric>(path, "x=720,y=576,pixel=122,fps=25,channels=2,bits=16", &ok);
    // The header check alone passes. The file is opened with the first picture, and that is where
    // the missing essence is found, so CreateSequence returning true does not promise that a frame
    // can be written.
    ASSERT_TRUE(ok);
    std::vector<char> frame(720 * 576 * 2, 0x10);
    EXPECT_FALSE(w->PutFrame(frame.data(), static_cast<int>(frame.size()), 0, static_cast<int>(frame.size())));
    EXPECT_TRUE(HasError(log, "OmekFreeMxfWriterOp1aGeneric::OpenFile - Pixel type not supported yet"));
    EXPECT_FALSE(w->mpMXFFile);
    // Nothing may be left on the disk either: access fails because the pixel type is turned down
    // before the file is made.
    EXPECT_NE(access(path.c_str(), F_OK), 0);
    // A caller may go on putting frames after the first failure. With no file object held, the
    // second call has to fail in the same way and not use the null pointer.
    EXPECT_FALSE(w->PutFrame(frame.data(), static_cast<int>(frame.size()), 0, static_cast<int>(frame.size())));
}

namespace {

// Runs body in a child process with the environment set (the registry
// reads it as it starts); the child's exit code.
template <class Body>
int InChild(const char* useNew, const char* legacy, Body body)
{
    // Empties the stdio buffers before the process is doubled. Text still waiting in them would
    // exist in parent and child and could be written twice.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // A null argument removes the variable, so a setting in the shell that started the tests
        // cannot change the result. Parent and sibling children keep their own environment.
        if (useNew)
            setenv("USENEWMXFWRITER", useNew, 1);
        else
            unsetenv("USENEWMXFWRITER");
        if (legacy)
            setenv("LEGACYMXFWRITER", legacy, 1);
        else
            unsetenv("LEGACYMXFWRITER");
        // Leaves without running exit handlers or the destructors of static objects, which were
        // copied from the parent along with the test framework's state. Only the low 8 bits of the
        // code reach the parent, so body must return 0 to 255.
        _exit(body());
    }
    int status = 0;
    // Minus one stands for a failed fork, a failed wait or a child ended by a signal. WEXITSTATUS
    // gives 0 to 255, so a crash cannot be mistaken for one of the body's codes.
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

} // namespace

// A gtest failure inside a child would not be counted by the parent, so the body returns a number
// of its own for each step that fails and 0 when all hold. The number in the failure message leads
// to the step.
TEST_F(Op1aFlavours, EnvironmentChoosesTheWriterOfATypeName)
{
    // Each child makes its own registry descriptors, fixed by the
    // environment it starts with.
    auto run = [] {
        OmekFileFormat::SetupWriterAliases();
        OmekFileFormat::InitAll();
        const bool useNew = std::getenv("USENEWMXFWRITER") != nullptr;
        if (!OmekFormatRegistry::Register(OmekFreeMxfWriterOp1aAVCIntraFormat()) ||
            !OmekFormatRegistry::Register(OmekFreeMxfWriterOp1aAvcProxyFormat()))
            return 10;
        std::unique_ptr<OmekIo> avc(OmekIo::New(useNew ? "op1aavcintramxftk" : "op1aavcintrafreemxf"));
        // The cast gives null both when New made nothing and when it made another class, so one
        // test covers the two cases.
        if (!dynamic_cast<OmekFreeMxfWriterOp1aAVCIntra*>(avc.get()))
            return 11;
        if (std::strcmp(avc->GetTypeKey(), useNew ? "OP1AAVCINTRAMXFTK" : "OP1AAVCINTRAFREEMXF") != 0)
            return 12;
        OmekFileFormat* row = nullptr;
        const bool found = OmekFileFormat::Find("op1aavcintrafreemxf", &row);
        // With the variable set, the freemxf name must not be found at all. Without it the name is
        // found, but its row must not offer writing.
        if (useNew ? found : (!found || !row || row->write))
            return 13;
        OmekFileFormat* plain = nullptr;
        // The name that belongs to the current setting is found either way, and its row can write
        // only when USENEWMXFWRITER is set.
        if (!OmekFileFormat::Find(useNew ? "op1aavcintramxftk" : "op1aavcintrafreemxf", &plain) || !plain ||
            plain->write != useNew)
            return 15;
        std::unique_ptr<OmekIo> proxy(OmekIo::New("op1aavcproxyfreemxf"));
        if (!dynamic_cast<OmekFreeMxfWriterOp1aAvcProxy*>(proxy.get()))
            return 14;
        // XDCAM DV: "xdcamdvmxftk" moves to this writer with the variable;
        // without it the writer's own name does not record.
        if (!OmekFormatRegistry::Register(OmekFreeMxfWriterXdcamdvFormat()))
            return 20;
        // The same pattern as for AVC-Intra: the variable decides the name, the key the object
        // reports and whether the row may write, and the three have to change together.
        std::unique_ptr<OmekIo> dv(OmekIo::New(useNew ? "xdcamdvmxftk" : "xdcamdvfreemxf"));
        if (!dynamic_cast<OmekFreeMxfWriterXdcamdv*>(dv.get()))
            return 21;
        if (std::strcmp(dv->GetTypeKey(), useNew ? "XDCAMDVMXFTK" : "XDCAMDVFREEMXF") != 0)
            return 22;
        OmekFileFormat* dvRow = nullptr;
        if (!OmekFileFormat::Find(useNew ? "xdcamdvmxftk" : "xdcamdvfreemxf", &dvRow) || !dvRow ||
            dvRow->write != useNew)
            return 23;
        // XDCAM IMX follows the same variable; XDCAM HD owns "xdcamhdmxftk"
        // unless LEGACYMXFWRITER is set.
        const bool legacy = std::getenv("LEGACYMXFWRITER") != nullptr;
        if (!OmekFormatRegistry::Register(OmekFreeMxfWriterXdcamimxFormat()) ||
            !OmekFormatRegistry::Register(OmekFreeMxfWriterXdcamhdFormat()))
            return 30;
        std::unique_ptr<OmekIo> imx(OmekIo::New(useNew ? "xdcamimxmxftk" : "xdcamimxfreemxf"));
        if (!dynamic_cast<OmekFreeMxfWriterXdcamimx*>(imx.get()) ||
            std::strcmp(imx->GetTypeKey(), useNew ? "XDCAMIMXMXFTK" : "XDCAMIMXFREEMXF") != 0)
            return 31;
        std::unique_ptr<OmekIo> hd(OmekIo::New(legacy ? "xdcamhdfreemxf" : "xdcamhdmxftk"));
        if (!dynamic_cast<OmekFreeMxfWriterXdcamhd*>(hd.get()) ||
            std::strcmp(hd->GetTypeKey(), legacy ? "XDCAMHDFREEMXF" : "XDCAMHDMXFTK") != 0)
            return 32;
        OmekFileFormat* hdRow = nullptr;
        if (!OmekFileFormat::Find(legacy ? "xdcamhdfreemxf" : "xdcamhdmxftk", &hdRow) || !hdRow ||
            hdRow->write == legacy)
            return 33;
        // Hdf1 records only with USENEWMXFWRITER.
        if (!OmekFormatRegistry::Register(OmekFreeMxfWriterOp1aHdf1Format()))
            return 40;
        std::unique_ptr<OmekIo> hdf1(OmekIo::New("op1ahdf1freemxf"));
        OmekFileFormat* hdf1Row = nullptr;
        // This writer can be made by its name under either setting; only the write flag of its row
        // depends on the variable.
        if (!dynamic_cast<OmekFreeMxfWriterOp1aHdf1*>(hdf1.get()) ||
            !OmekFileFormat::Find("op1ahdf1freemxf", &hdf1Row) || !hdf1Row || hdf1Row->write != useNew)
            return 41;
        return 0;
    };
    EXPECT_EQ(InChild(nullptr, nullptr, run), 0);
    EXPECT_EQ(InChild("1", nullptr, run), 0);
    EXPECT_EQ(InChild(nullptr, "1", run), 0);
}

namespace {

// Frame k of a v210 1080 picture: a flat grey that rises with k.
std::vector<std::uint32_t> V210Frame(int k)
{
    // v210 packs 6 pixels into 16 bytes, so a line of 1920 takes 1920 / 6 x 16 = 5120 bytes, or
    // 1280 words of 32 bits.
    std::vector<std::uint32_t> frame(5120 / 4 * 1080);
    const std::uint32_t luma = 300u + 100u * static_cast<std::uint32_t>(k);
    // Each word holds three 10 bit values. Even words are chroma, luma, chroma and odd words luma,
    // chroma, luma. Chroma stays at the neutral 512, and luma goes 300, 400, 500, 600 for the four
    // frames of the test.
    for (std::size_t i = 0; i < frame.size(); ++i)
        frame[i] = i % 2 ? (luma | (512u << 10) | (luma << 20)) : (512u | (luma << 10) | (512u << 20));
    return frame;
}

} // namespace

TEST_F(Op1aFlavours, AvcIntraFileIsReadBackByFfprobeFfmpegAndOurReader)
{
    QemLog::Capture log;
    const std::string path = dir.File("avci.mxf");
    bool ok = false;
    // 10:00:00:00 as the start timecode.
    auto w = Writer<OmekFreeMxfWriterOp1aAVCIntra>(
        path, "x=1920,y=1080,pixel=143,fps=25,fields=2,channels=2,bits=24,count=4", &ok);
    ASSERT_TRUE(ok);
    // One frame's worth of stereo sound: 48000 / 25 = 1920 samples for each of two channels.
    std::vector<int> audio(1920 * 2);
    for (int k = 0; k < 4; ++k) {
        std::vector<std::uint32_t> frame = V210Frame(k);
        const int bytes = static_cast<int>(frame.size() * 4);
        // Two hex digits each for hours, minutes, seconds and frames. Plain addition holds only
        // while the frame number stays below 10; k ends at 3. It is set before PutFrame so that
        // the first picture brings the start timecode with it.
        w->mTimeCode = 0x10000000 + k;
        ASSERT_TRUE(w->PutFrame(reinterpret_cast<const char*>(frame.data()), bytes, 0, bytes));
        for (std::size_t i = 0; i < audio.size(); ++i)
            audio[i] = static_cast<int>((i * 977 + static_cast<std::size_t>(k)) % 65536) << 16;
        ASSERT_TRUE(w->SaveAudioFrames(0, 1920, 2, 0, audio.data(), static_cast<int>(audio.size() * 4)));
    }
    ASSERT_TRUE(w->EndWriting());
    // The writer is destroyed before the log is read, so errors raised while it closes are caught
    // as well.
    w.reset();
    // Only lines from the MXF writer and essence sources count as failures; what other parts log
    // at error level is passed over.
    for (const std::string& line : log.OmekTexts(OmekLogError))
        if (line.find("omek_freemxf") != std::string::npos || line.find("omek_mxf_essence") != std::string::npos)
            ADD_FAILURE() << line;

    const std::string probe =
        Shell("ffprobe -v error -count_packets -show_entries stream=codec_type,codec_name,profile,width,height,"
              "r_frame_rate,nb_read_packets,channels,sample_rate:format_tags=timecode:stream_tags=timecode -of compact '" +
              path + "' 2>&1");
    // ffprobe prints the fields in its own order, not in the order asked for, so codec_name comes
    // first here. Adding a field to the query can break up this string.
    EXPECT_NE(probe.find("codec_name=h264|profile=High 4:2:2 Intra|codec_type=video|width=1920|height=1080"),
              std::string::npos)
        << probe;
    EXPECT_NE(probe.find("r_frame_rate=25/1"), std::string::npos) << probe;
    EXPECT_NE(probe.find("nb_read_packets=4"), std::string::npos) << probe;
    EXPECT_NE(probe.find("codec_name=pcm_s24le|profile=unknown|codec_type=audio|sample_rate=48000|channels=2"), std::string::npos)
        << probe;
    EXPECT_NE(probe.find("timecode=10:00:00:00"), std::string::npos) << probe;
    // mediainfo names the class from the descriptor (one-picture GOPs at
    // the class's stored rate).
    EXPECT_EQ(Shell("mediainfo --Inform='General;%Format_Commercial%' '" + path + "'"), "MXF AVC-Intra 100\n");

    // Every frame decodes, each to its own grey.
    const std::string luma = Shell("ffmpeg -v error -i '" + path +
                                   "' -map 0:v -vf crop=16:16:960:540,scale=1:1 -f rawvideo -pix_fmt gray - 2>/dev/null");
    // The middle of each picture is scaled down to a single grey pixel, so the output is one byte
    // a frame and its length is the number of decoded frames.
    ASSERT_EQ(luma.size(), 4u);
    for (int k = 1; k < 4; ++k)
        EXPECT_GT(static_cast<unsigned char>(luma[k]), static_cast<unsigned char>(luma[k - 1])) << k;

    // Our reader hands back the stored frames ffprobe sees, byte for byte.
    const std::string sizes =
        Shell("ffprobe -v error -select_streams v -show_entries packet=size -of csv=p=0 '" + path + "' 2>&1");
    const std::string ffmpegFrames = dir.File("frames.h264");
    Shell("ffmpeg -v error -i '" + path + "' -map 0:v -c copy -f h264 '" + ffmpegFrames + "' 2>&1");
    std::unique_ptr<OmekFreeMxf> clip = Open(path);
    ASSERT_TRUE(clip);
    EXPECT_EQ(clip->mVideo.mTotalFrames, 4);
    // With the codec passed by, Frame returns the coded bytes as stored and not a decoded picture,
    // which is what the comparison with ffmpeg's stream copy needs.
    clip->mVideo.mBypassCodec = true;
    EXPECT_EQ(clip->GetPixel(), 143);
    std::string all;
    std::vector<std::uint8_t> f;
    std::string ours;
    for (int k = 0; k < 4; ++k) {
        f = Frame(*clip, k);
        ASSERT_FALSE(f.empty()) << k;
        // Builds the same text as ffprobe's csv list, one size a line, so a single comparison
        // covers the number, order and size of the frames.
        ours += std::to_string(f.size()) + "\n";
        all.append(f.begin(), f.end());
    }
    EXPECT_EQ(ours, sizes);
    std::FILE* in = std::fopen(ffmpegFrames.c_str(), "rb");
    ASSERT_TRUE(in);
    std::string copied;
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0)
        copied.append(buffer, n);
    std::fclose(in);
    // The sizes are compared first for a readable message. The contents are then compared as a
    // plain truth value, since gtest would otherwise print megabytes of binary data on a
    // difference.
    EXPECT_EQ(copied.size(), all.size());
    EXPECT_TRUE(copied == all);
}

TEST(XavcEssence, DescriptorsFollowClassRasterAndRate)
{
    ASSERT_TRUE(QemMxf::LoadFreeMxfDictionary());
    const struct {
        int pixel, w, h;
        double fps;
        int fields;
        int frameSize, level;
        const char* labelEnd;
        // Pixel 191 stores 1440 samples a line. 1080 is filled up to 1088, or 544 a field, while
        // 2160 = 135 x 16 and 720 = 45 x 16 stay as they are.
        int storedWidth, storedHeight;
        int profile, parameterSets;
        // Such a pixel type still gets a complete descriptor, but its label ends in 32.00.00 and
        // an error is logged. Callers cannot tell this from a null result.
        bool unsupported;
    } cases[] = {
        {192, 1920, 1080, 29.97, OmekFieldsInterlaced, 462848, 41, "32.31.01", 1920, 544, 122, 160, false},
        {191, 1920, 1080, 25.0, OmekFieldsProgressive, 271360, 40, "32.21.04", 1440, 1088, 110, 160, false},
        {193, 1920, 1080, 25.0, OmekFieldsInterlaced, 1134592, 41, "32.00.00", 1920, 544, 122, 160, true},
        {195, 3840, 2160, 50.0, OmekFieldsProgressive, 1250304, 52, "32.30.01", 3840, 2160, 122, 32, false},
        {194, 2048, 1080, 50.0, OmekFieldsProgressive, 462848, 42, "32.30.01", 2048, 1088, 122, 32, false},
        {194, 2048, 1080, 59.94, OmekFieldsProgressive, 462848, 50, "32.30.01", 2048, 1088, 122, 32, false},
        {192, 1280, 720, 50.0, OmekFieldsProgressive, 279040, 41, "32.31.09", 1280, 720, 122, 160, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pixel << " " << c.w << "x" << c.h << " " << c.fps);
        FactClip clip;
        clip.Set(c.pixel, c.w, c.h, c.fps, c.fields);
        EssenceTypeXAVC type(&clip);
        EXPECT_TRUE(type.IsCbr());
        EXPECT_EQ(type.GetCodedFrameSize(), c.frameSize);
        EXPECT_EQ(type.GetLevel(), c.level);
        QemLog::Capture log;
        mxflib::MDObjectPtr d = type.BuildEssenceDescriptor(mxflib::Rational(25, 1), nullptr, 0);
        ASSERT_TRUE(d);
        EXPECT_EQ(d->Name(), "CDCIEssenceDescriptor");
        const std::string coding = Hex(d, "PictureEssenceCoding");
        // The last 8 characters are the last three bytes of the label with their dots, the part
        // that changes with class, raster and rate.
        EXPECT_EQ(coding.substr(coding.size() - 8), c.labelEnd);
        EXPECT_EQ(HasError(log, "unsupported pixel type"), c.unsupported);
        EXPECT_EQ(Int(d, "StoredWidth"), c.storedWidth);
        EXPECT_EQ(Int(d, "StoredHeight"), c.storedHeight);
        EXPECT_EQ(Hex(d, "TransferCharacteristic"), "06.0e.2b.34.04.01.01.01.04.01.01.01.01.02.00.00");
        if (c.pixel == 191) {
            EXPECT_EQ(Int(d, "ColorSiting"), 6);
            EXPECT_EQ(Int(d, "VerticalSubsampling"), 2);
        }
        mxflib::MDObjectPtr subs = d->Child(std::string("SubDescriptors"));
        ASSERT_TRUE(subs);
        ASSERT_EQ(subs->size(), 1u);
        // SubDescriptors holds references, not the objects themselves, so the link has to be
        // followed to reach the AVC items.
        mxflib::MDObjectPtr avc = subs->begin()->second->GetLink();
        ASSERT_TRUE(avc);
        EXPECT_EQ(avc->Name(), "AVCSubDescriptor");
        EXPECT_EQ(Int(avc, "AVCLevel"), c.level);
        EXPECT_EQ(Int(avc, "AVCProfile"), c.profile);
        EXPECT_EQ(Int(avc, "AVCSequenceParameterSetFlag"), c.parameterSets);
        EXPECT_EQ(Int(avc, "AVCCodedContentKind"), c.fields == OmekFieldsProgressive ? 1 : 3);
        // The maximum rate uses the frame rate rounded to a whole number, unlike the AVC-Intra
        // BitRate: 29.97 counts as 30, and 30 x 462848 x 8 = 111083520.
        const long long rate = static_cast<long long>(static_cast<int>(c.fps + 0.5)) * c.frameSize * 8;
        EXPECT_EQ(avc->Child(std::string("AVCMaximumBitrate"))->GetInt64(-1), rate);
    }
    // The older form: an MPEG-2 video descriptor with the same items.
    FactClip clip;
    clip.Set(192, 1920, 1080, 25.0, OmekFieldsInterlaced);
    EssenceTypeXavcLegacy legacy(&clip);
    mxflib::MDObjectPtr d = legacy.BuildEssenceDescriptor(mxflib::Rational(25, 1), nullptr, 0);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->Name(), "MPEG2VideoDescriptor");
    EXPECT_EQ(Hex(d, "PictureEssenceCoding"), "06.0e.2b.34.04.01.01.0a.04.01.02.02.01.32.31.02");
    // The AVC items live in the sub descriptor of the newer form. The older form must not have
    // one.
    EXPECT_FALSE(d->Child(std::string("SubDescriptors")));
}

TEST_F(Op1aFlavours, HdfHeadersAndTheirDefaultAudio)
{
    const struct {
        bool hdf3;
        const char* options;
        const char* failure;
        // Expected only for accepted rows, which name no channels in their options and so show the
        // flavour's default of 8 or 2. Refused rows carry an unused 0.
        int channels;
    } cases[] = {
        {false, "x=1920,y=1080,pixel=192,fps=25,essence=1", nullptr, 8},
        {true, "x=1280,y=720,pixel=192,fps=50,essence=1", nullptr, 2},
        {false, "x=1920,y=1080,pixel=192,fps=25,fields=1,channels=2,bits=24", "mFields != OmekFieldsInterlaced", 0},
        {true, "x=1280,y=720,pixel=192,fps=50,fields=2,channels=2,bits=24", "mFields != OmekFieldsProgressive", 0},
        {false, "x=1920,y=1080,pixel=192,fps=29.97,channels=2,bits=24", "mFrameRate != 25.0", 0},
        {false, "x=1920,y=1080,pixel=192,fps=25,channels=2,bits=16", "mAudio.mBits != 24", 0},
        {false, "x=1920,y=1080,pixel=192,fps=25,channels=18,bits=24", "mAudio.mChannels > 16", 0},
        {true, "x=1920,y=1080,pixel=192,fps=50,channels=2,bits=24", "mY != 720 || mX != 1280", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        QemLog::Capture log;
        bool ok = false;
        // Hdf3 derives from Hdf2, so one pointer type serves both flavours and the members below
        // can be read without regard to which was made.
        std::unique_ptr<OmekFreeMxfWriterOp1aHdf2> w;
        if (c.hdf3)
            w = Writer<OmekFreeMxfWriterOp1aHdf3>(dir.File("h.mxf"), c.options, &ok);
        else
            w = Writer<OmekFreeMxfWriterOp1aHdf2>(dir.File("h.mxf"), c.options, &ok);
        EXPECT_EQ(ok, c.failure == nullptr);
        if (c.failure) {
            EXPECT_TRUE(HasError(log, std::string("::CreateHeader - ") + c.failure)) << c.failure;
        } else {
            EXPECT_EQ(w->mAudio.mChannels, c.channels);
            EXPECT_EQ(w->mAudio.mBits, 24);
            // With no audio in the options the writer takes on 24 bit sound and supplies the
            // silence itself, so a caller need not save any audio.
            EXPECT_TRUE(w->mWriteSilentAudio);
            EXPECT_TRUE(w->mPlanarAudio);
            EXPECT_FALSE(w->mIsLegacy);
        }
    }
}

TEST_F(Op1aFlavours, Hdf3FileIsReadBackByFfprobeAndOurReader)
{
    QemLog::Capture log;
    const std::string path = dir.File("hdf3.mxf");
    bool ok = false;
    auto w = Writer<OmekFreeMxfWriterOp1aHdf3>(path, "x=1280,y=720,pixel=192,fps=50,essence=1,count=3", &ok);
    ASSERT_TRUE(ok);
    const int pitch = OmekIo::GetLinePitch(192, 1280);
    ASSERT_GT(pitch, 0);
    std::vector<char> frame(static_cast<std::size_t>(pitch) * 720, 0);
    for (int k = 0; k < 3; ++k) {
        // Pictures only: no SaveAudioFrames call is made in this test. The audio tracks counted
        // further down have to come from the writer's own silence.
        ASSERT_TRUE(w->PutFrame(frame.data(), static_cast<int>(frame.size()), 0, static_cast<int>(frame.size())));
    }
    EXPECT_TRUE(w->EndWriting());
    w.reset();
    for (const std::string& line : log.OmekTexts(OmekLogError))
        if (line.find("omek_freemxf") != std::string::npos || line.find("omek_mxf_essence") != std::string::npos)
            ADD_FAILURE() << line;
    const std::string probe =
        Shell("ffprobe -v error -count_packets -show_entries stream=codec_type,codec_name,width,height,"
              "r_frame_rate,nb_read_packets,channels:format_tags=timecode -of compact '" + path + "' 2>&1");
    EXPECT_NE(probe.find("codec_name=h264|codec_type=video|width=1280|height=720|r_frame_rate=50/1|nb_read_packets=3"),
              std::string::npos)
        << probe;
    // Two silent channels, one track each.
    std::size_t audioTracks = 0;
    for (std::size_t at = probe.find("codec_type=audio"); at != std::string::npos;
         at = probe.find("codec_type=audio", at + 1))
        ++audioTracks;
    // The default of two channels becomes two streams of one channel each, not one stereo stream.
    EXPECT_EQ(audioTracks, 2u) << probe;
    const std::string frames = Shell("ffmpeg -v error -i '" + path + "' -map 0:v -f framecrc - 2>/dev/null");
    int decoded = 0;
    // framecrc prints one line for each decoded frame after header lines that begin with a hash
    // sign. The loop goes from line to line and also ends properly when the last line has no line
    // feed or the output is empty.
    for (std::size_t at = 0; at < frames.size();) {
        const std::size_t end = frames.find('\n', at);
        if (frames[at] != '#')
            ++decoded;
        at = end == std::string::npos ? frames.size() : end + 1;
    }
    EXPECT_EQ(decoded, 3) << frames;
    std::unique_ptr<OmekFreeMxf> clip = Open(path);
    ASSERT_TRUE(clip);
    EXPECT_EQ(clip->mVideo.mTotalFrames, 3);
    // XAVC class 100 at 720p50 carries the coding label of AVC-Intra 100.
    EXPECT_TRUE(clip->GetPixel() == 192 || clip->GetPixel() == 143) << clip->GetPixel();
}

TEST(DvEssence, LabelsFollowPixelTypeRasterAndRate)
{
    ASSERT_TRUE(QemMxf::LoadFreeMxfDictionary());
    const struct {
        int pixel, w, h;
        double fps;
        int fields;
        const char* coding;
        const char* container;
        // The second line of the map is 285 for the 59.94 and 29.97 rows and 335 for 25 and 50;
        // the first is 23 in all rows. Stored heights are field heights for interlaced rows and
        // are not filled up to 16: 1080 gives 540. The 486 line raster stores 480, so 240.
        int line2, hsub, vsub, storedHeight;
    } cases[] = {
        {133, 720, 480, 29.97, OmekFieldsInterlaced, "01.01.00", "02.01.01", 285, 4, 1, 240},
        {133, 720, 576, 25.0, OmekFieldsInterlaced, "01.02.00", "02.02.01", 335, 2, 2, 288},
        {129, 720, 486, 29.97, OmekFieldsInterlaced, "02.01.00", "02.40.01", 285, 4, 1, 240},
        {128, 720, 576, 25.0, OmekFieldsInterlaced, "02.04.00", "02.51.01", 335, 2, 1, 288},
        {127, 1920, 1080, 25.0, OmekFieldsInterlaced, "02.06.00", "02.61.01", 335, 2, 1, 540},
        // 50 frames a second is the 50 Hz system as 25 is (ST 383: 720/50p).
        {127, 1280, 720, 50.0, OmekFieldsProgressive, "02.08.00", "02.63.01", 335, 2, 1, 720},
        {127, 1280, 720, 59.94, OmekFieldsProgressive, "02.07.00", "02.62.01", 285, 2, 1, 720},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.coding);
        FactClip clip;
        clip.Set(c.pixel, c.w, c.h, c.fps, c.fields);
        EssenceTypeDV type(&clip);
        EXPECT_TRUE(type.IsCbr());
        // One size serves every row, although real frames of these formats differ, because the
        // labels come from the clip and not from the data.
        const std::vector<mxflib::UInt8> frame(144000, 0);
        ASSERT_TRUE(type.CreateEssenceSource(mxflib::Rational(25, 1), 1, frame.data(), 144000));
        EXPECT_EQ(type.GetEssenceSource(0)->GetGCEssenceType(), 0x18);
        // 144000 / 512 = 281.25, so the edit unit takes 282 blocks: 282 x 512 = 144384.
        EXPECT_EQ(type.GetEssenceSource(0)->GetBytesPerEditUnit(512), 144384u);
        mxflib::MDObjectPtr d = type.GetDescriptor(0);
        ASSERT_TRUE(d);
        EXPECT_EQ(Hex(d, "PictureEssenceCoding"), std::string("06.0e.2b.34.04.01.01.01.04.01.02.02.02.") + c.coding);
        EXPECT_EQ(Hex(d, "EssenceContainer"), std::string("06.0e.2b.34.04.01.01.01.0d.01.03.01.02.") + c.container);
        mxflib::MDObjectPtr lines = d->Child(std::string("VideoLineMap"));
        ASSERT_TRUE(lines);
        ASSERT_EQ(lines->size(), 2u);
        EXPECT_EQ(lines->begin()->second->GetInt(), 23);
        EXPECT_EQ(std::next(lines->begin())->second->GetInt(), c.line2);
        EXPECT_EQ(Int(d, "HorizontalSubsampling"), c.hsub);
        EXPECT_EQ(Int(d, "VerticalSubsampling"), c.vsub);
        EXPECT_EQ(Int(d, "StoredHeight"), c.storedHeight);
    }
}

TEST_F(Op1aFlavours, AvcProxyFileCarriesH264AndAac)
{
    QemLog::Capture log;
    const std::string path = dir.File("proxy.mxf");
    bool ok = false;
    auto w = Writer<OmekFreeMxfWriterOp1aAvcProxy>(path, "x=640,y=360,pixel=190,fps=25,fields=1,channels=2,bits=16",
                                                   &ok);
    ASSERT_TRUE(ok);
    const int frames = 12;
    std::vector<char> frame(640 * 360 * 2);
    std::vector<int> audio(1920 * 2);
    for (int k = 0; k < frames; ++k) {
        // Packed 8 bit 4:2:2 with chroma at the even bytes, a neutral 128, and luma at the odd
        // ones. The luma ramp runs from 40 to 199 and shifts by 7 a frame, so the encoder gets
        // pictures that differ.
        for (std::size_t i = 0; i < frame.size(); ++i)
            frame[i] = static_cast<char>(i % 2 ? 40 + ((i / 2 + static_cast<std::size_t>(k) * 7) % 160) : 128);
        // A sawtooth of 96 samples, 500 Hz at 48 kHz, the same in both channels. 1920 / 96 = 20
        // whole periods, so the sound runs on without a jump from one frame to the next.
        for (std::size_t i = 0; i < audio.size(); ++i)
            audio[i] = static_cast<int>(((i / 2) % 96) * 0x00400000) - 0x10000000;
        ASSERT_TRUE(w->PutFrame(frame.data(), static_cast<int>(frame.size()), 0, static_cast<int>(frame.size())));
        ASSERT_TRUE(w->SaveAudioFrames(0, 1920, 2, 0, audio.data(), static_cast<int>(audio.size() * 4)));
    }
    // EndWriting has to finish the encoders and write what they still hold. The packet count below
    // would fall short of 12 if the last pictures were left behind.
    EXPECT_TRUE(w->EndWriting());
    w.reset();
    for (const std::string& line : log.OmekTexts(OmekLogError))
        if (line.find("omek_freemxf") != std::string::npos || line.find("omek_mxf_essence") != std::string::npos)
            ADD_FAILURE() << line;
    const std::string probe =
        Shell("ffprobe -v error -count_packets -show_entries stream=codec_type,codec_name,width,height,"
              "nb_read_packets,channels -of compact '" + path + "' 2>&1");
    EXPECT_NE(probe.find("codec_name=h264|codec_type=video|width=640|height=360|nb_read_packets=12"),
              std::string::npos)
        << probe;
    EXPECT_NE(probe.find("codec_name=aac|codec_type=audio|channels=2"), std::string::npos) << probe;
    std::unique_ptr<OmekFreeMxf> clip = Open(path);
    ASSERT_TRUE(clip);
    EXPECT_EQ(clip->mVideo.mTotalFrames, frames);
}

// Coded H.264 pictures with sound: the writer codes no pictures itself, and
// still holds each picture back until the AAC it pairs with is there, so
// that every picture and every sound edit unit goes into the file. A coded
// picture comes with its picture-type word behind it, as the writer's own
// encoder hands its pictures on; the file holds the picture without it.
TEST_F(Op1aFlavours, AvcProxyFileOfCodedPicturesKeepsEveryPictureAndSound)
{
    const int frames = 12;
    // ffmpeg's stream is cut at the access unit delimiters that aud=1 puts before each picture.
    // Baseline has no B pictures, so coded order is display order. The length 5 is given because
    // the marker contains zero bytes, at which a plain C string would end.
    const std::vector<std::string> pictures = qemtest::FfmpegFrames(
        dir.Path(), frames, "testsrc=size=320x240:rate=25",
        "-c:v libx264 -profile:v baseline -g 4 -pix_fmt yuv420p -x264-params aud=1 -f h264",
        std::string("\x00\x00\x00\x01\x09", 5));
    ASSERT_EQ(pictures.size(), std::size_t(frames)) << "ffmpeg made no essence";
    // Checksums of the bare pictures, taken before the picture-type word is added. They are later
    // compared with the packets in the file, so they must not include the word.
    std::vector<unsigned> given;
    for (const std::string& p : pictures)
        given.push_back(Adler32(reinterpret_cast<const std::uint8_t*>(p.data()), p.size()));
    for (const int channels : {2, 8}) {
        SCOPED_TRACE(channels);
        QemLog::Capture log;
        const std::string path = dir.File("coded" + std::to_string(channels) + ".mxf");
        bool ok = false;
        auto w = Writer<OmekFreeMxfWriterOp1aAvcProxy>(
            path, "x=320,y=240,pixel=190,fps=25,fields=1,channels=" + std::to_string(channels) + ",bits=16", &ok);
        ASSERT_TRUE(ok);
        // Set after CreateSequence and before the first PutFrame, so that the writer takes the
        // data as coded pictures and not as raw ones to encode.
        w->mVideo.mBypassCodec = true;
        std::vector<int> sound(1920 * static_cast<std::size_t>(channels));
        for (int k = 0; k < frames; ++k) {
            for (std::size_t i = 0; i < sound.size(); ++i)
                sound[i] = static_cast<int>(((i / channels + k * 1920u) % 96) * 0x00400000) - 0x10000000;
            // An I picture every 4 frames (-g 4), P pictures between.
            std::string p = pictures[static_cast<std::size_t>(k)] + std::string(k % 4 ? "\xA0" : "\xC0", 1);
            // Completes the word to four bytes with the flag byte first, the layout the H.264
            // essence source takes off again.
            p += std::string(3, '\0');
            ASSERT_TRUE(w->PutFrame(p.data(), int(p.size()), 0, int(p.size()))) << k;
            // The first argument stays 0 for every frame; the calls add their sound one after the
            // other. Each call brings the 1920 samples that go with the picture just put.
            ASSERT_TRUE(w->SaveAudioFrames(0, 1920, channels, 0, sound.data(), int(sound.size() * 4))) << k;
        }
        EXPECT_TRUE(w->EndWriting()) << ::testing::PrintToString(log.OmekTexts(OmekLogError));
        w.reset();
        // Equal lists mean that no picture was lost, repeated or put out of order, and that the
        // word behind each one was removed.
        EXPECT_EQ(FfmpegVideoPackets(path), given);
        // An edit unit of every stream for every frame; the AAC of each pair
        // holds the sound of the 12 frames (23,040 samples) in 24 access
        // units (the encoder's delay and the padded last one).
        const std::string probe = Shell(
            "ffprobe -v error -count_packets -show_entries stream=codec_name,nb_read_packets -of compact=nk=1 '" +
            path + "' 2>&1");
        std::string expected = "stream|h264|12\n";
        for (int pair = 0; pair < channels / 2; ++pair)
            expected += "stream|aac|12\n";
        // Only the beginning is compared, so further lines that ffprobe may print after the
        // streams do no harm.
        EXPECT_EQ(probe.substr(0, expected.size()), expected) << probe;
        for (int pair = 0; pair < channels / 2; ++pair) {
            const std::string pcm = Shell("ffmpeg -v error -i '" + path + "' -map 0:a:" + std::to_string(pair) +
                                          " -f s16le - 2>/dev/null");
            // 23040 / 1024 = 22.5 fills 23 access units, and the encoder's delay brings them to
            // 24, two for each edit unit. Two channels of 2 bytes make 24 x 1024 x 4 = 98304 bytes
            // a pair.
            EXPECT_EQ(pcm.size(), 24u * 1024 * 2 * 2) << pair;
        }
        std::unique_ptr<OmekFreeMxf> clip = Open(path, "audio=1,count=-1");
        ASSERT_TRUE(clip);
        EXPECT_EQ(clip->mVideo.mTotalFrames, frames);
        EXPECT_EQ(clip->mAudio.mChannels, channels);
        // The reader reports the 23040 samples that belong to the 12 pictures, not the 24576 that
        // the access units decode to.
        EXPECT_EQ(clip->mAudio.mTotalFrames, frames * 1920);
        std::vector<char> buffer(static_cast<std::size_t>(frames) * 1920 * channels * 4 + 8192);
        int offset = 0, filled = 0;
        EXPECT_TRUE(clip->LoadAudioFrames(0, frames * 1920, buffer.data(), int(buffer.size()), &offset, &filled));
        // The reader delivers 4 bytes a sample although 16 bit sound was asked of the writer. For
        // two channels that is 12 x 1920 x 2 x 4 = 184320 bytes; the spare 8192 bytes of the
        // buffer must not be counted.
        EXPECT_EQ(filled, frames * 1920 * channels * 4);
    }
}
