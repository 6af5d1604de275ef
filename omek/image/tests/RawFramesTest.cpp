// Headerless frame files: raw Y'CbCr 4:2:2 frames recognised by their
// length, and frames whose layout the options describe.

#include "omek/image/OmekRaw.h"
#include "omek/image/OmekYuv.h"
#include "platform/qemlog/LogCapture.h"
#include "qemcore/Blob.h"
#include "testing/common/TestSupport.h"

#include "ImageFixtures.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

class RawFramesTest : public ::testing::Test {
protected:
    imagetest::Modules modules;
    qemtest::TempDir dir;
    QemLog::Capture log;

    std::string FileOf(std::size_t length, const char* name = "frame.yuv")
    {
        const std::string path = dir.File(name);
        EXPECT_TRUE(qemtest::WriteFile(path, std::string(length, '\x40')));
        return path;
    }
    std::unique_ptr<OmekIo> Open(const char* type, const std::string& path, const std::string& options)
    {
        std::unique_ptr<OmekIo> clip(OmekIo::New(type));
        EXPECT_NE(clip, nullptr);
        if (clip && !clip->OpenSequence(path.c_str(), options.c_str(), false))
            clip.reset();
        return clip;
    }
};

}  // namespace

TEST_F(RawFramesTest, YuvRastersFromTheLengthOrTheOptions)
{
    struct Case {
        const char* type;
        std::size_t length;
        const char* options;
        bool opens;
        int x, y, pixel;
    } cases[] = {
        { "yuv8", 4147200, "", true, 1920, 1080, 3 },
        { "yuv16", 4147200, "", false, 0, 0, 0 },
        { "yuv16", 4147200, "x=1440", true, 1440, 720, 5 },
        { "yuv8", 691200, "x=720", true, 720, 480, 3 },
        { "yuv8", 700416, "", true, 720, 486, 3 },  // padded to a multiple of 2048 pixels
        { "yuv10", 5529600, "", true, 1920, 1080, 28 },
        { "yuv10", 466944, "", true, 720, 243, 28 },
        { "yuv10", 820224, "", true, 640, 480, 28 },
        { "yuv8", 6, "", false, 0, 0, 0 },
        { "yuv8", 4147204, "", false, 0, 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.length));
        const std::string path = FileOf(c.length);
        std::unique_ptr<OmekIo> clip = Open(c.type, path, c.options);
        ASSERT_EQ(clip != nullptr, c.opens);
        if (!clip)
            continue;
        EXPECT_EQ(clip->mX, c.x);
        EXPECT_EQ(clip->mY, c.y);
        EXPECT_EQ(clip->mPixel, c.pixel);
        EXPECT_EQ(clip->mDataSize, static_cast<int>(c.length));
        EXPECT_EQ(clip->mErrorBits.bits, 0x04u);
    }
}

TEST_F(RawFramesTest, YuvFilesTheRasterListDoesNotKnowAreRefused)
{
    std::unique_ptr<OmekIo> yuv8(OmekIo::New("yuv8"));
    EXPECT_FALSE(yuv8->OpenSequence(FileOf(4000).c_str(), "", false));
    EXPECT_EQ(yuv8->mErrorBits.bits, 0x01u);
    EXPECT_TRUE(log.Has("vrel/omek/omek_yuv: OmekYuv::AnalyzeHeader - can't guess X | Y"));
    std::unique_ptr<OmekIo> yuv10(OmekIo::New("yuv10"));
    EXPECT_FALSE(yuv10->OpenSequence(FileOf(4000).c_str(), "", false));
    EXPECT_STREQ(yuv10->mpErrorMessage, "unable to determine X|Y resolution");
    EXPECT_EQ(yuv10->mErrorBits.bits, 0x02u);
    // Not a multiple of the unit: not this format, without a log line.
    log.Clear();
    std::unique_ptr<OmekIo> yuv16(OmekIo::New("yuv16"));
    EXPECT_FALSE(yuv16->OpenSequence(FileOf(4100).c_str(), "", false));
    EXPECT_EQ(yuv16->mErrorBits.bits & 0x04u, 0u);
    EXPECT_TRUE(yuv16->mErrorBits.decided);
    EXPECT_FALSE(log.HasPart("omek_yuv"));
}

TEST_F(RawFramesTest, YuvFramesAreWrittenWithoutHeader)
{
    std::unique_ptr<OmekIo> clip(OmekIo::New("yuv8"));
    ASSERT_TRUE(clip->CreateSequence(dir.File("out%02d.yuv").c_str(), 0, 1, 720, 576, ""));
    EXPECT_EQ(clip->mPixel, 3);
    EXPECT_EQ(clip->mDataOffset, 0);
    EXPECT_EQ(clip->mLinePitch, 1440);
    EXPECT_EQ(clip->mDataSize, 829440);
    const int* types = nullptr;
    int count = 0;
    ASSERT_TRUE(clip->SupportedPixelTypes(&types, &count));
    EXPECT_EQ(count, 1);
    EXPECT_EQ(types[0], 3);
}

TEST_F(RawFramesTest, RawLayoutFromTheOptions)
{
    const std::string path = FileOf(829440, "frame.raw");
    std::unique_ptr<OmekIo> clip = Open("raw", path, "pixel=3,x=720,y=576");
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->mPixel, 3);
    EXPECT_EQ(clip->mLinePitch, 1440);
    EXPECT_EQ(clip->mDataSize, 829440);
    EXPECT_EQ(clip->mDataOffset, 0);

    clip = Open("raw", path, "pixel=3,x=720,y=576,size=0,offset=-1,pitch=2000");
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->mDataSize, 2000 * 576);
    EXPECT_EQ(clip->mDataOffset, 0);
    EXPECT_TRUE(log.Has("vrel/omek/omek_raw: OmekRaw::FakeHeader - invalid 'size=<length>' option"));
    EXPECT_TRUE(log.Has("vrel/omek/omek_raw: OmekRaw::FakeHeader - invalid 'offset=<data>' option"));

    clip = Open("raw", path, "");
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->mPixel, 6);
    EXPECT_EQ(clip->mX, 1);
    EXPECT_EQ(clip->mY, 1);
    EXPECT_TRUE(log.Has("vrel/omek/omek_raw: OmekRaw::FakeHeader - invalid or missing 'pixel=<type>' option"));
    EXPECT_TRUE(log.Has("vrel/omek/omek_raw: OmekRaw::FakeHeader - invalid or missing 'x=<N>' option"));
}

TEST_F(RawFramesTest, RawFramesAreWrittenInPagesAndCutBack)
{
    QemCore::Blob buffer(3 * 4096);
    std::memset(buffer.data, 'r', 3 * 4096);
    struct Case {
        const char* options;
        std::size_t length;
    } cases[] = {
        { "pixel=31,size=1000,padding=0", 1000 },   // cut back to the data
        { "pixel=31,size=1000,padding=512", 1024 }, // to the padding unit
        { "pixel=31,size=1000", 4096 },             // padding to whole pages stays
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        const std::string name = dir.File("written.raw");
        std::unique_ptr<OmekIo> clip(OmekIo::New("raw"));
        ASSERT_TRUE(clip->CreateSequence(name.c_str(), 0, 1, 100, 10, c.options));
        ASSERT_TRUE(clip->CreateFrame(0, 100, 10));
        EXPECT_EQ(clip->mDataSize, 1000);
        EXPECT_TRUE(clip->PutFrame(buffer.data, buffer.allocated, 4096, 1000));
        clip->CloseFrame();
        EXPECT_EQ(qemtest::ReadFile(name).size(), c.length);
    }

    // A buffer that is not page-aligned, or one too small for the padded
    // write, is refused and nothing is written.
    const std::string name = dir.File("refused.raw");
    std::unique_ptr<OmekIo> clip(OmekIo::New("raw"));
    ASSERT_TRUE(clip->CreateSequence(name.c_str(), 0, 1, 100, 10, "pixel=31,size=5000,padding=0"));
    ASSERT_TRUE(clip->CreateFrame(0, 100, 10));
    EXPECT_FALSE(clip->PutFrame(buffer.data, buffer.allocated, 100, 5000));
    EXPECT_TRUE(log.Has("vrel/omek/omek_raw: OmekIo::PutFrame - misaligned pBuffer"));
    EXPECT_FALSE(clip->PutFrame(buffer.data, buffer.allocated, 8192, 5000));
    EXPECT_TRUE(log.Has("vrel/omek/omek_raw: OmekIo::PutFrame - offset + size > allocated"));
    clip->CloseFrame();
    EXPECT_EQ(qemtest::ReadFile(name).size(), 0u);
}
