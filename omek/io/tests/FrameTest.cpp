// The image dispatch table, the record forms of frame read and write, the
// file of one frame, effects appended by text, VDCP deletes below a root and
// the DNxHD type names.

#include "omek/io/OmekImage.h"
#include "omek/io/OmekStillCodecs.h"
#include "omek/io/OmekWrapContext.h"
#include "omek/io/Raster.h"
#include "omek/pixel/OmekEffect.h"
#include "platform/qemlog/LogCapture.h"
#include "pcf/pcf/DataItemsCEC.h"
#include "testing/common/TestSupport.h"
#include "testing/mediaio/TestClip.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace {

using omektest::kSource;
namespace CEC = ProcessingCoreFramework::DataItemsCEC;

// Walks mPixel through the outcomes of the dispatch: a converter that is known by name but not
// linked, a type without an export, a type without an import, and a plain copy. The first two
// kinds of failure log different texts, so a missing module can be told from an unsupported type.
TEST(ImageDispatch, RowsNameTheirConverters)
{
    TestClip clip;
    clip.mX = 2;
    clip.mY = 2;
    std::vector<char> image(2 * 2 * 8), stored(64);
    QemLog::Capture capture;
    // A row whose converter comes from a module that is not linked here.
    clip.mPixel = 159;
    EXPECT_FALSE(clip.ImportImage(image.data(), stored.data(), 64));
    EXPECT_TRUE(capture.Has(
        kSource + "OmekIo::ImportImage - OmekDpx::DpxStwoArriMono12LePackedBayer_To_Mono16LeBayer1 not available yet"));
    int written = 1;
    clip.mPixel = 22;  // import only
    capture.Clear();
    EXPECT_FALSE(clip.ExportImage(stored.data(), &written, image.data()));
    EXPECT_TRUE(capture.Has(kSource + "OmekIo::ExportImage - unsupported mPixel"));
    clip.mPixel = 207;
    EXPECT_FALSE(clip.ImportImage(image.data(), stored.data(), 64));
    EXPECT_TRUE(capture.Has(kSource + "OmekIo::ImportImage - unsupported mPixel"));

    // Type 139 of a class with variable frame sizes is copied as it is.
    clip.mPixel = 139;
    // The flag belongs to the condition: type 139 is copied unconverted for a clip with variable
    // frame sizes. The image holds 2 * 2 * 8 = 32 bytes, so the comparison covers 32 of the 40 raw
    // bytes.
    clip.mVariableFrameSize = true;
    const std::string raw = omektest::Pattern(40);
    ASSERT_TRUE(clip.ImportImage(image.data(), raw.data(), 40));
    EXPECT_EQ(std::string(image.data(), 32), raw.substr(0, 32));
}

struct Jp2kCall {
    int matrix = 0, range = 0, depth = 0, sourceSpace = 0, levels = -1;
    bool yuv = false;
};
// Global because the hook below is a lambda without captures and has no other place to leave what
// it received.
Jp2kCall gJp2k;

TEST(ImageDispatch, Jpeg2000ExportDescribesXyzWithItsOwnMatrix)
{
    // The hooks are shared by the whole process, so the set in place is kept and put back before
    // the last check.
    OmekStillCodecs saved = OmekStillCodecHooks();
    OmekStillCodecHooks().exportJp2k = [](char*, int* written, int, int, const char*, int, int, int, bool, int depth,
                                          const OmekColorDescription& source, const OmekColorDescription&,
                                          const OmekJp2kSettings&, int matrix, int range, bool yuv) {
        gJp2k.matrix = matrix;
        gJp2k.range = range;
        gJp2k.depth = depth;
        gJp2k.sourceSpace = source.colorSpace;
        gJp2k.yuv = yuv;
        *written = 1;
        return true;
    };
    TestClip clip;
    clip.mX = clip.mY = 4;
    clip.mPixel = 47;  // JPEG 2000 XYZ
    clip.mMatrix = 709;
    clip.mRange = 2;
    std::vector<char> image(4 * 4 * 8), out(4096);
    int written = 0;
    ASSERT_TRUE(clip.ExportImage(out.data(), &written, image.data()));
    // The XYZ type sets the colour space of the source description to 1931, while the clip's own
    // matrix 709 is passed on unchanged beside it.
    EXPECT_EQ(gJp2k.sourceSpace, 1931);
    EXPECT_EQ(gJp2k.matrix, 709);
    EXPECT_EQ(gJp2k.range, 2);
    EXPECT_FALSE(gJp2k.yuv);
    clip.mPixel = 165;
    ASSERT_TRUE(clip.ExportImage(out.data(), &written, image.data()));
    // Type 165 takes the other path: the yuv flag is set and the source description names space
    // 274, with the same clip settings.
    EXPECT_TRUE(gJp2k.yuv);
    EXPECT_EQ(gJp2k.sourceSpace, 274);
    OmekStillCodecHooks() = saved;

    QemLog::Capture capture;
    // The recording hook is gone by now, so the same export finds no JPEG 2000 module and fails
    // with a message.
    EXPECT_FALSE(clip.ExportImage(out.data(), &written, image.data()));
    EXPECT_TRUE(capture.Has(kSource + "OmekIo::ExportJp2k - the JPEG 2000 module is not available"));
}

// The clip's pixel type picks the representation and the default range, its matrix the colour
// space and transfer function. No file is opened; the fields alone are enough.
TEST(ColorformatIn, DerivedFromTypeMatrixAndRange)
{
    TestClip rgb;
    rgb.mPixel = 10;
    rgb.mMatrix = 709;
    const auto format = rgb.GetColorformatIn();
    EXPECT_EQ(format.mColorRepresentationID, CEC::IDColorRepresentationRGB);
    EXPECT_EQ(format.mColorSpaceID, CEC::IDColorSpaceRec709);
    EXPECT_EQ(format.mTransferFunctionID, CEC::IDTransferFunctionPlainGamma2point4);
    EXPECT_EQ(format.mEncodingRangeID, CEC::IDEncodingRangeFull);

    TestClip yuv;
    yuv.mPixel = 3;
    // A matrix that the derivation doesn't know gives no failure: the IDs fall back to 0 for the
    // representation and 1 for colour space and transfer function.
    yuv.mMatrix = 999;
    const auto odd = yuv.GetColorformatIn();
    EXPECT_EQ(odd.mColorRepresentationID.GetID(), 0u);
    EXPECT_EQ(odd.mColorSpaceID.GetID(), 1u);
    EXPECT_EQ(odd.mTransferFunctionID.GetID(), 1u);
    EXPECT_EQ(odd.mEncodingRangeID, CEC::IDEncodingRangeHeadAlphaFull);

    ProcessingCoreFramework::ColorFormat parsed;
    // The result is false although the one option given was parsed and stored, so a caller must
    // not read false as "nothing changed".
    EXPECT_FALSE(OmekIo::ParseColorformatOptions(parsed, "pcf_colorspace=5"));
    EXPECT_EQ(parsed.mColorSpaceID.GetID(), 5u);
}

// Gives each test its own scratch directory; the tests that need no files use plain TEST instead.
class Frames : public testing::Test {
protected:
    qemtest::TempDir dir;
};

TEST_F(Frames, HeaderOffsetFollowsTheBufferAlignment)
{
    ASSERT_TRUE(qemtest::WriteFile(dir.File("f.tst"), std::string(100, 'H') + std::string(5000, 'D')));
    TestClip clip;
    // Plays the header parser: it fills in the image geometry and reports that the frame data
    // starts at byte 100. GetFrame takes the header size from that offset.
    clip.analyze = [&](const char*, int) {
        clip.mX = 2;
        clip.mY = 2;
        clip.mPixel = 10;
        clip.mDataOffset = 100;
        return true;
    };
    ASSERT_TRUE(clip.OpenSequenceEx(dir.File("f.tst").c_str(), 0, 1, nullptr, true));
    ASSERT_TRUE(clip.OpenFrame(0));
    QemCore::Blob blob(3 * 4096);
    OmekImage frame;
    frame.mpBuffer = blob.data + 100;  // 100 bytes past a page boundary
    frame.mAllocated = blob.allocated - 100;
    ASSERT_TRUE(clip.GetFrame(&frame, 0, true));
    // The read has to start on a page boundary of memory. The buffer begins 100 bytes past one, so
    // the file goes to offset 4096 - 100 = 3996. The header of 100 bytes then ends at 3996 + 100 =
    // 4096, where the frame data starts.
    EXPECT_EQ(frame.mHeaderOffset, 3996);
    EXPECT_EQ(frame.mHeaderSize, 100);
    EXPECT_EQ(frame.mDataOffset, 4096);
    EXPECT_EQ(frame.mDataSize, 5000);  // the bytes of the file behind the header
    EXPECT_EQ(frame.mProps[1].mWidth, 2);
    EXPECT_EQ(frame.mProps[1].mFieldMode, 1);
    EXPECT_FALSE(clip.mVideo.mBypassCodec);  // given back

    // A header that takes every byte read leaves no frame data.
    clip.analyze = [&](const char*, int filled) {
        clip.mDataOffset = filled;
        return true;
    };
    QemLog::Capture capture;
    int ho, hs, d, n;
    EXPECT_FALSE(clip.GetFrame(blob.data, blob.allocated, &ho, &hs, &d, &n));
    EXPECT_TRUE(capture.Has(kSource + "OmekIo::GetFrame - rDataFilled <= 0"));
}

// A writer that records what its buffer-form PutFrame receives.
class PutClip : public TestClip {
public:
    // Calls the record form of the base class, which works out the span of bytes and hands it to
    // the overridden buffer form below.
    bool PutFrameRecorded(OmekImage& frame, int width, int height)
    {
        QemCore::Raster raster;
        raster.width = width;
        raster.height = height;
        return OmekIo::PutFrame(&frame, raster, nullptr);
    }
    bool PutFrameWrapped(OmekImage& frame, const OmekWrapContext& wrap)
    {
        QemCore::Raster raster;
        raster.width = 2;
        raster.height = 2;
        // Unqualified, this finds the record form through the using-declaration below; without
        // that, the override would hide the base class overloads.
        return PutFrame(&frame, raster, &wrap);
    }
    bool PutFrame(const char*, int, int offset, int filled) override
    {
        lastOffset = offset;
        lastFilled = filled;
        // Read during the call, so that the tests see the setting in force while the frame is
        // written.
        bypass = mVideo.mBypassCodec;
        return true;
    }
    using OmekIo::PutFrame;
    // -1 can't come from a real write, so it shows that PutFrame was never reached.
    int lastOffset = -1, lastFilled = -1;
    bool bypass = false;
};

TEST(PutFrameRecord, SpanAndCompressedData)
{
    PutClip clip;
    clip.mPixel = 10;  // 8-bit RGB
    // The size of an uncompressed 2 x 2 raster: two lines of the pitch for type 10. The record
    // form compares the data size with it to tell plain frames from compressed ones.
    const int plain = OmekIo::GetLinePitch(10, 2) * 2;
    char buffer[256];
    OmekImage frame;
    frame.mpBuffer = buffer;
    frame.mAllocated = 256;
    frame.SetAndClampSizes(0, 0, 32, plain);
    ASSERT_TRUE(clip.PutFrameRecorded(frame, 2, 2));
    EXPECT_EQ(clip.lastOffset, 32);
    EXPECT_EQ(clip.lastFilled, plain);
    EXPECT_FALSE(clip.bypass);
    frame.SetAndClampSizes(16, 16, 32, plain - 1);  // not a plain raster: compressed
    ASSERT_TRUE(clip.PutFrameRecorded(frame, 2, 2));
    // The span starts at the header and covers both parts: 16 header bytes plus plain - 1 data
    // bytes. One byte less than the raster size is enough to count as compressed and bypass the
    // codec.
    EXPECT_EQ(clip.lastOffset, 16);
    EXPECT_EQ(clip.lastFilled, 16 + plain - 1);
    EXPECT_TRUE(clip.bypass);
    // The buffer holds 256 bytes, so a header at 250 keeps only 6 of its 10 bytes and the data
    // offset of 300 is pulled back to 256. False reports that something was cut.
    EXPECT_FALSE(frame.SetAndClampSizes(250, 10, 300, 1));
    EXPECT_EQ(frame.mHeaderSize, 6);
    EXPECT_EQ(frame.mDataOffset, 256);
}

// A module that does not take transwrapped frames fails a frame that names
// its source instead of storing it as a plain one; a context that names no
// source frame is an ordinary write.
TEST(PutFrameRecord, TranswrappedFrameFailsWhereTheModuleDoesNotTakeIt)
{
    PutClip clip;
    PutClip source;
    clip.mPixel = 10;
    char buffer[64] = {};
    OmekImage frame;
    frame.mpBuffer = buffer;
    frame.mAllocated = 64;
    frame.SetAndClampSizes(0, 0, 0, 12);
    QemLog::Capture capture;
    EXPECT_FALSE(clip.PutFrameWrapped(frame, OmekWrapContext{&source, nullptr, 3}));
    EXPECT_EQ(clip.lastFilled, -1);  // nothing reached the file
    EXPECT_TRUE(capture.Has(kSource + "OmekIo::PutFrame - the module does not take transwrapped frames"));
    // The source clip is still set here; the frame number of -1 alone makes this an ordinary
    // write, as does an empty context.
    EXPECT_TRUE(clip.PutFrameWrapped(frame, OmekWrapContext{&source, nullptr, -1}));
    EXPECT_TRUE(clip.PutFrameWrapped(frame, OmekWrapContext{}));
    EXPECT_EQ(clip.lastFilled, 12);
}

TEST_F(Frames, CreateFrameMakesTheFileAndItsHeader)
{
    TestClip clip;
    ASSERT_TRUE(clip.CreateSequence(dir.File("o_%03d.tst").c_str(), 7, 3, 16, 8, "pixel=10"));
    // Frame 1 of a sequence that starts at 7 is file number 8. The width 32 replaces the 16 of the
    // sequence, while a height of 0 keeps its 8.
    ASSERT_TRUE(clip.CreateFrame(1, 32, 0));
    EXPECT_TRUE(std::filesystem::exists(dir.File("o_008.tst")));
    EXPECT_EQ(clip.mX, 32);
    EXPECT_EQ(clip.mY, 8);
    EXPECT_EQ(clip.mPixel, 10);
    EXPECT_EQ(clip.mOpenFrameId, 1);
    EXPECT_EQ(clip.headersCreated, 2);
    clip.CloseFrame();
    // Makes the test clip's header step fail. CreateFrame must then return false and leave the
    // clip invalid.
    clip.createHeaderResult = false;
    QemLog::Capture capture;
    EXPECT_FALSE(clip.CreateFrame(2, 0, 0));
    EXPECT_TRUE(capture.Has(kSource + "OmekIo::CreateFrame - CreateHeader() failed"));
    EXPECT_FALSE(clip.IsValid());
    // No CreateSequence was called on this clip, so there is no template from which to build a
    // file name.
    TestClip none;
    EXPECT_FALSE(none.CreateFrame(0, 0, 0));
    EXPECT_TRUE(capture.Has(kSource + "OmekIo::CreateFrame - !mpFileTemplate"));
}

TEST(AppendEffect, DisplayTimesScaleWithTheClipSpeed)
{
    TestClip clip;
    clip.mOptions = new char[16];
    // The speed is read from the option text. Only its size scales the times: display start 10 and
    // count 20 become 20 and 40, without the minus sign.
    std::strcpy(clip.mOptions, "speed=-2");
    clip.mClipCount = 1000;
    QemLog::Capture capture;
    ASSERT_TRUE(clip.AppendEffect("volume", "dstart=10,dcount=20"));
    ASSERT_NE(clip.mpEffect, nullptr);
    EXPECT_EQ(clip.mpEffect->GetValue1(), 20);
    EXPECT_EQ(clip.mpEffect->GetValue2(), 40);
    EXPECT_TRUE(capture.Has(kSource + "OmekIo::AppendEffect - start=20.000,count=40.000,"));
    ASSERT_TRUE(clip.AppendEffect("volume", "vol=-6,start=5"));
    // A second effect is chained behind the first, not put in its place.
    ASSERT_NE(clip.mpEffect->GetNext(), nullptr);
    EXPECT_FALSE(clip.AppendEffect("no such effect", ""));
}

TEST_F(Frames, VdcpDeleteStaysBelowTheRoot)
{
    const std::string root = dir.File("media");
    std::filesystem::create_directories(root + "/sub");
    std::filesystem::create_directories(dir.File("outside"));
    const std::string victim = dir.File("outside/keep.mov");
    ASSERT_TRUE(qemtest::WriteFile(victim, "x"));
    // The link lies below the root by name but leads out of it, so comparing the paths as text
    // would not be enough.
    std::filesystem::create_symlink(dir.File("outside"), root + "/link");
    const std::vector<std::string> ext = { "mov" };
    // levels is the number of directories below the root that a file may lie in: sub/a.mov needs
    // 1, so 0 refuses it. The path beginning with root + "x" shares the root's text but continues
    // without a delimiter, so it belongs to a sibling directory.
    const struct {
        std::string file;
        int levels;
        bool deleted;
        const char* reason;
    } cases[] = {
        { root + "/sub/a.mov", 0, false, "level > levels" },
        { root + "/sub/a.mov", 1, true, nullptr },
        { root + "/sub/../../outside/keep.mov", 5, false, "the file lies outside the root" },
        { root + "/link/keep.mov", 1, false, "the file lies outside the root" },
        { root + "x/a.mov", 1, false, "mpFileTemplate[ n ] is NOT a path delimiter!" },
        { dir.File("other/a.mov"), 1, false, "n > 0 && 0 != strnicmp( rRoot.c_str(), mpFileTemplate, n )" },
    };
    for (const auto& c : cases) {
        // Written anew in each round, because the case that succeeds deletes it.
        ASSERT_TRUE(qemtest::WriteFile(root + "/sub/a.mov", "x"));
        TestClip clip;
        clip.mpFileTemplate = new char[c.file.size() + 1];
        std::strcpy(clip.mpFileTemplate, c.file.c_str());
        QemLog::Capture capture;
        EXPECT_EQ(clip.VdcpDeleteKludge(root, ext, c.levels), c.deleted) << c.file;
        if (c.reason)
            EXPECT_TRUE(capture.Has(kSource + "OmekIo::VdcpDeleteKludge - " + c.reason)) << c.file;
    }
    // Two cases lead to this file, one through ".." and one through the link; it must have
    // survived both.
    EXPECT_TRUE(std::filesystem::exists(victim));
    // A root with a trailing delimiter counts it.
    TestClip trailing;
    const std::string file = root + "/sub/a.mov";
    trailing.mpFileTemplate = new char[file.size() + 1];
    std::strcpy(trailing.mpFileTemplate, file.c_str());
    // The delimiter at the end of the root must not shift the count: the file is still one level
    // down and gets deleted.
    EXPECT_TRUE(trailing.VdcpDeleteKludge(root + "/", ext, 1));
    EXPECT_FALSE(std::filesystem::exists(file));
}

// The second argument is the frame rate in thousandths, so 25000 is 25 frames a second. The rate
// is part of the name because the nominal bit rate follows it: type 98 is 185 at 25 and 220 at
// 29.97.
TEST(DnxhdNames, BitRatesAndFamilies)
{
    EXPECT_EQ(OmekIo::GetDnxhdName(98, 25000), "DNxHD 185 8Bit");
    EXPECT_EQ(OmekIo::GetDnxhdName(98, 29970), "DNxHD 220 8Bit");
    EXPECT_EQ(OmekIo::GetDnxhdName(106, 25000), "DNxHD 36 8Bit");
    EXPECT_EQ(OmekIo::GetDnxhdName(185, 29970), "DNx444 440 10Bit");
    EXPECT_EQ(OmekIo::GetDnxhdName(105, 25000).substr(0, 9), "DNxHD-TR ");
    // A type outside the DNxHD family gets its ordinary pixel name, whatever the rate.
    EXPECT_EQ(OmekIo::GetDnxhdName(3, 25000), OmekIo::GetPixelName(3));
    EXPECT_TRUE(OmekIo::IsMxfCompressedPixelType(96));
    EXPECT_TRUE(OmekIo::IsMxfCompressedPixelType(204));
    EXPECT_FALSE(OmekIo::IsMxfCompressedPixelType(3));
}

}  // namespace
