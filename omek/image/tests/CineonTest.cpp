// Cineon image files: header analysis in both byte orders, refusals, and the
// header this module writes.

#include "omek/image/OmekCineon.h"
#include "omek/io/OmekConfig.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/common/TestSupport.h"

#include "ImageFixtures.h"

#include <gtest/gtest.h>

#include <random>

using imagetest::Bytes;
using imagetest::CineonHeader;

TEST(CineonTest, HeadersInEitherByteOrderAreTenBitRgb)
{
    for (bool le : { false, true }) {
        SCOPED_TRACE(le);
        OmekCineon clip;
        ASSERT_TRUE(clip.AnalyzeHeader(CineonHeader(le, 2048, 1556).Data(), 0, 2048, nullptr));
        EXPECT_EQ(clip.mPixel, 2);
        EXPECT_EQ(clip.mX, 2048);
        EXPECT_EQ(clip.mY, 1556);
        EXPECT_EQ(clip.mLinePitch, 8192);
        EXPECT_EQ(clip.mDataSize, 8192 * 1556);
        EXPECT_EQ(clip.mLittleEndian, le);
        EXPECT_EQ(clip.mErrorBits.bits, 0x04u);
    }
}

TEST(CineonTest, RefusalsCarryTheirVerdicts)
{
    struct Case {
        const char* name;
        Bytes header;
        int filled;
        std::uint32_t verdict;
        const char* message;
    } cases[] = {
        { "a DPX file", imagetest::DpxHeader(false), 2048, 0, "invalid header (not CINEON, but probably DPX)" },
        { "a little-endian DPX file", imagetest::DpxHeader(true), 2048, 0,
          "invalid header (not CINEON, but probably DPX)" },
        { "no magic", Bytes(2048, false, 0), 2048, 0, "invalid header (not CINEON)" },
        { "8 bits per pixel", [] { Bytes b = CineonHeader(false); b.U8(198, 8); return b; }(), 2048, 0x10, nullptr },
        { "no lines", CineonHeader(false, 64, 0), 2048, 0x20, nullptr },
        { "2047 bytes", CineonHeader(false), 2047, 0x01, nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OmekCineon clip;
        EXPECT_FALSE(clip.AnalyzeHeader(c.header.Data(), 0, c.filled, nullptr));
        EXPECT_EQ(clip.mErrorBits.bits, c.verdict);
        if (c.message) {
            EXPECT_STREQ(clip.mpErrorMessage, c.message);
        } else {
            EXPECT_EQ(clip.mpErrorMessage, nullptr);
        }
    }
    // Noise is never a Cineon header.
    std::mt19937 random(4);
    Bytes noise(2048, false);
    for (int round = 0; round < 500; ++round) {
        for (unsigned char& b : noise.data)
            b = static_cast<unsigned char>(random());
        ASSERT_FALSE(AnalyzeCineonHeader(noise.Data(), 2048, 0).accepted);
    }
}

TEST(CineonTest, TheWrittenHeader)
{
    imagetest::Modules modules;
    qemtest::TempDir dir;
    const std::string config = "[CINEON-FILEFORMAT]\nmodel=Scanner X\n";
    ASSERT_TRUE(OmekConfigRead(config.data(), config.size()));
    // A template of 150 characters fills the name fields without a zero.
    const std::string name = dir.Path() + "/" + std::string(150 - dir.Path().size() - 1 - 4, 'c') + ".cin";
    OmekCineon clip;
    ASSERT_TRUE(clip.CreateSequence(name.c_str(), 0, 1, 2048, 1556, "pixel=10"));
    EXPECT_EQ(clip.mPixel, 2);
    Bytes h(2048, false);
    int filled = 0;
    ASSERT_TRUE(clip.ExportHeader(reinterpret_cast<char*>(h.data.data()), 2048, &filled));
    EXPECT_EQ(filled, 2048);
    EXPECT_EQ(h.Get32(0), 0x802A5FD7u);
    EXPECT_EQ(h.Get32(4), 2048u);
    EXPECT_EQ(h.Get32(20), 12750848u);
    EXPECT_EQ(std::string(h.Data() + 24, 8), std::string("V4.5\0\0\0\0", 8));
    EXPECT_EQ(std::string(h.Data() + 32, 100), name.substr(0, 100));
    EXPECT_EQ(std::string(h.Data() + 720, 100), name.substr(0, 100));
    EXPECT_EQ(h.data[193], 3);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(h.data[196 + 28 * k + 1], k + 1);
        EXPECT_EQ(h.data[198 + 28 * k], 10);
        EXPECT_EQ(h.Get32(200 + 28 * k), 2048u);
        EXPECT_EQ(h.Get32(204 + 28 * k), 1556u);
        EXPECT_EQ(h.Get32(216 + 28 * k), 0x447FC000u);  // 1023.0
        EXPECT_EQ(h.Get32(212 + 28 * k), 0x7F800000u);
    }
    EXPECT_EQ(h.data[681], 5);
    EXPECT_EQ(std::string(h.Data() + 844), "QEM");
    EXPECT_EQ(std::string(h.Data() + 908), "Scanner X");
    EXPECT_EQ(h.Get32(1072), 0x7F800000u);
    EXPECT_EQ(std::string(h.Data() + 820, 12), std::string(h.Data() + 132, 12));
    EXPECT_EQ(h.data[2047], 0xFF);

    // What this module writes, it reads.
    OmekCineon reader;
    EXPECT_TRUE(reader.AnalyzeHeader(h.Data(), 0, 2048, nullptr));
    EXPECT_EQ(reader.mDataSize, clip.mDataSize);

    EXPECT_FALSE(OmekCineon::ConfigLine("gamma=1"));
}
