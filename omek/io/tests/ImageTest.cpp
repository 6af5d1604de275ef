// Stored frames of a clip's pixel type <-> the internal image, through the
// clip's own facts, and the guarded entries around them.

#include "testing/mediaio/TestClip.h"
#include "platform/qemlog/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using omektest::kSource;

TEST(ClipImage, ImportAndExportFollowTheClipsFacts)
{
    TestClip clip;
    // ConvertLoad refuses a clip that is not valid, so a clip filled in by hand needs this flag.
    clip.mIsValid = true;
    clip.mX = 3;
    clip.mY = 2;
    clip.mPixel = 1;        // 8 bit BGR: pitch 3 x 3 rounded up to 12
    clip.mBottomUp = true;  // stored last line first
    // Two lines of 12 bytes, each with 9 pixel bytes and 3 of padding. The last three bytes are
    // not listed and are therefore zero.
    const unsigned char stored[24] = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 10, 11, 12, 13, 14, 15, 16, 17, 18 };
    // The internal image has four 16 bit channels, so 8 bytes per pixel and 48 bytes here.
    std::vector<char> image(3 * 2 * 8);
    ASSERT_TRUE(clip.ConvertLoad(image.data(), image.size(), nullptr, reinterpret_cast<const char*>(stored), 24,
                                 nullptr));
    std::uint16_t first[4];
    std::memcpy(first, image.data(), 8);  // image row 0 comes from stored row 1
    // The pixel is stored as B 10, G 11, R 12 and comes out as R, G, B. Each value moves to the
    // high byte, 12 becoming 3072, and alpha is filled with full scale.
    EXPECT_EQ(first[0], 12 << 8);
    EXPECT_EQ(first[1], 11 << 8);
    EXPECT_EQ(first[2], 10 << 8);
    EXPECT_EQ(first[3], 65535);

    std::vector<char> back(24, 0);
    int written = 0;
    ASSERT_TRUE(clip.ConvertSave(back.data(), back.size(), 0, &written, image.data(), image.size()));
    EXPECT_EQ(written, 24);
    // Compares the 9 pixel bytes of each line and leaves out the padding.
    EXPECT_EQ(0, std::memcmp(back.data(), stored, 9));
    EXPECT_EQ(0, std::memcmp(back.data() + 12, stored + 12, 9));

    clip.mLinePitch = 16;  // a larger pitch is used as it is
    std::vector<char> wide(32, 0);
    ASSERT_TRUE(clip.ExportImage(wide.data(), &written, image.data()));
    // Two lines of 16 bytes give 32, and the second line starts at byte 16 instead of 12.
    EXPECT_EQ(written, 32);
    EXPECT_EQ(0, std::memcmp(wide.data() + 16, stored + 12, 9));
}

TEST(ClipImage, RefusalsAreLogged)
{
    TestClip clip;
    std::vector<char> image(64);
    char stored[64] = {};
    QemLog::Capture capture;
    EXPECT_FALSE(clip.ImportImage(image.data(), stored, 64));
    EXPECT_TRUE(capture.Has(kSource + "OmekIo::ImportImage - mX <= 0 || mY <= 0"));
    // Starts at 5 to show that a refused export sets the count to 0.
    int written = 5;
    EXPECT_FALSE(clip.ExportImage(stored, &written, image.data()));
    EXPECT_EQ(written, 0);
    EXPECT_TRUE(capture.Has(kSource + "OmekIo::ExportImage - mX <= 0 || mY <= 0"));

    clip.mX = clip.mY = 2;
    clip.mPixel = 158;  // 8 bit YUY2: no export converter
    // Dropping the earlier entries lets the test count exactly two: the refusal and a detail entry
    // that carries the pixel type.
    capture.Clear();
    EXPECT_FALSE(clip.ExportImage(stored, &written, image.data()));
    const auto entries = capture.Entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].text, kSource + "OmekIo::ExportImage - unsupported mPixel");
    EXPECT_EQ(entries[1].type, 256u);
    EXPECT_EQ(entries[1].number, 158);
    EXPECT_NE(entries[1].text.find("8 bit YUY2"), std::string::npos);

    clip.mPixel = 10;
    EXPECT_FALSE(clip.ImportImage(image.data(), stored, 0));
    EXPECT_TRUE(capture.Has(kSource + "OmekIo::ImportImage - filled <= 0"));
    EXPECT_FALSE(clip.ConvertLoad(image.data(), 64, nullptr, stored, 64, nullptr));
    EXPECT_TRUE(capture.Has(kSource + "OmekIo::ConvertLoad - !mIsValid"));
    clip.mIsValid = true;
    // The image holds 16 bit values, so an odd address is refused.
    EXPECT_FALSE(clip.ConvertLoad(image.data() + 1, 63, nullptr, stored, 64, nullptr));
    EXPECT_TRUE(capture.Has(kSource + "OmekIo::ConvertLoad - reinterpret_cast<Huge>(pRgba) & 1"));
    // A 2x2 image needs 2 * 4 * 2 * 2 = 32 bytes, so 31 is the largest size that must fail, here
    // and in ConvertSave.
    EXPECT_FALSE(clip.ConvertLoad(image.data(), 31, nullptr, stored, 64, nullptr));
    EXPECT_TRUE(capture.Has(kSource + "OmekIo::ConvertLoad - allocated < 2 * 4 * GetX() * GetY()"));
    EXPECT_FALSE(clip.ConvertSave(stored, 64, 0, &written, image.data(), 31));
    EXPECT_TRUE(capture.Has(kSource + "OmekIo::ConvertSave - filled < 2 * 4 * GetX() * GetY()"));
    // The size is now the required 32, which leaves the null output as the reason for the refusal.
    EXPECT_FALSE(clip.ConvertSave(nullptr, 64, 0, &written, image.data(), 32));
    EXPECT_TRUE(capture.Has(kSource + "OmekIo::ConvertSave - !pRgba || !pOut"));
}

}  // namespace
