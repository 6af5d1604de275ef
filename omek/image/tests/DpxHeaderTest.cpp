// The DPX header analysis: the pixel type, facts and verdict of headers as
// recorders, scanners and other programs write them, and its behaviour on
// bytes that are no DPX header at all.

#include "omek/image/OmekDpx.h"
#include "omek/io/OmekErrorList.h"
#include "omek/io/OmekFileCache.h"
#include "platform/qemlog/LogCapture.h"
#include "qemcore/Blob.h"
#include "testing/common/NameTable.h"
#include "testing/common/TestSupport.h"

#include "ImageFixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>

using imagetest::Bytes;
using imagetest::DpxHeader;

namespace {

struct Case {
    const char* name;
    Bytes header;
    int filled;
    bool accepted;
    int pixel;                      // 0: not checked
    std::uint32_t verdict;
    const char* message;            // null: none
    std::function<void(OmekDpx&)> check;
};

Bytes With(Bytes b, const std::function<void(Bytes&)>& change)
{
    change(b);
    return b;
}

Bytes V2(bool le)
{
    return With(DpxHeader(le), [](Bytes& b) { b.Text(8, "V2.0"); });
}

Bytes Cintel(int width)
{
    return With(DpxHeader(false, width, 20), [](Bytes& b) {
        b.Text(8, "V2.0").Text(160, "Cintel scanner").U8(800, 6).U8(803, 10).U16(804, 1);
    });
}

// ARRI raw frame of 2880 x 1620 samples as two 10-bit 4:2:2 elements of
// 1920 x 810 pixels (5120 bytes a line).
Bytes Arri()
{
    return With(DpxHeader(false, 1920, 810), [](Bytes& b) {
        b.U16(770, 2).U8(800, 100).Text(820, "ARRIRAW").U32(808, 8192).U32(880, 8192 + 5120 * 810);
    });
}

}  // namespace

TEST(DpxHeaderTest, HeadersOfManyWritersGiveTheirPixelTypesAndVerdicts)
{
    const Case cases[] = {
        { "little-endian 10-bit RGB V1", DpxHeader(true), 8192, true, 27, 0x04, nullptr, nullptr },
        { "little-endian 10-bit RGB V2", V2(true), 8192, true, 74, 0x04, nullptr, nullptr },
        { "big-endian 10-bit RGB V1", DpxHeader(false), 8192, true, 2, 0x04, nullptr, nullptr },
        { "16-bit little-endian from Autodesk",
          With(DpxHeader(true), [](Bytes& b) { b.U8(803, 16).Text(160, "autodesk flame"); }), 8192, true, 25, 0x04,
          nullptr, nullptr },
        { "16-bit little-endian from elsewhere",
          With(DpxHeader(true), [](Bytes& b) { b.U8(803, 16).Text(160, "Lavc59"); }), 8192, true, 9, 0x04, nullptr,
          nullptr },
        { "Cintel luminance 1920 wide keeps its line breaks", Cintel(1920), 8192, true, 57, 0x04, nullptr, nullptr },
        { "Cintel luminance 1918 wide is packed without line breaks", Cintel(1918), 8192, true, 110, 0x04, nullptr,
          [](OmekDpx& c) {
              EXPECT_EQ(c.mDataSize, OmekIo::GetLinePitch(57, 1918 * 20));
              EXPECT_EQ(c.mEolMode, 2);
          } },
        { "ARRI raw in two 4:2:2 elements", Arri(), 8192, true, 159, 0x10, nullptr,
          [](OmekDpx& c) {
              EXPECT_EQ(c.mX, 2880);
              EXPECT_EQ(c.mY, 1620);
              EXPECT_EQ(c.mLinePitch, 5120);
              EXPECT_EQ(c.mDataSize, 5120 * 1620);
          } },
        { "legal reference codes", With(DpxHeader(false), [](Bytes& b) { b.U32(784, 64).U32(792, 940); }), 8192,
          true, 2, 0x04, nullptr, [](OmekDpx& c) { EXPECT_EQ(c.mRange, 2); } },
        { "full reference codes", With(DpxHeader(false), [](Bytes& b) { b.U32(784, 0).U32(792, 1023); }), 8192, true,
          2, 0x04, nullptr, [](OmekDpx& c) { EXPECT_EQ(c.mRange, 1); } },
        { "undefined reference code", With(DpxHeader(false), [](Bytes& b) { b.U32(784, 64); }), 8192, true, 2, 0x04,
          nullptr, [](OmekDpx& c) { EXPECT_EQ(c.mRange, 0); } },
        { "reel name without terminator", With(DpxHeader(false), [](Bytes& b) { b.Text(1972, std::string(76, 'R')); }),
          8192, true, 2, 0x04, nullptr, [](OmekDpx& c) { EXPECT_STREQ(c.mReelName, ""); } },
        { "reel name", With(DpxHeader(false), [](Bytes& b) { b.Text(1972, "A001"); }), 8192, true, 2, 0x04, nullptr,
          [](OmekDpx& c) { EXPECT_STREQ(c.mReelName, "A001"); } },
        { "film rate when the temporal rate is undefined",
          With(DpxHeader(false), [](Bytes& b) { b.F32(1724, 24.0f); }), 8192, true, 2, 0x04, nullptr,
          [](OmekDpx& c) { EXPECT_EQ(c.mFrameRate, 24.0); } },
        { "temporal rate out of range", With(DpxHeader(false), [](Bytes& b) { b.F32(1724, 24.0f).F32(1940, 1200.0f); }),
          8192, true, 2, 0x04, nullptr, [](OmekDpx& c) { EXPECT_EQ(c.mFrameRate, -7.0); } },
        { "three image elements", With(DpxHeader(false), [](Bytes& b) { b.U16(770, 3); }), 8192, true, 2, 0x10, nullptr,
          nullptr },
        { "a header of 2047 bytes", DpxHeader(false), 2047, false, 0, 0x01, nullptr, nullptr },
        { "big-endian Cineon", imagetest::CineonHeader(false), 2048, false, 0, 0x00,
          "invalid header (not DPX, but probably CINEON)", nullptr },
        { "little-endian Cineon", imagetest::CineonHeader(true), 2048, false, 0, 0x00,
          "invalid header (not DPX, but probably CINEON)", nullptr },
        { "no magic", Bytes(4096, false, 0x20), 4096, false, 0, 0x00, "invalid header (not DPX)", nullptr },
        { "12 bits per element", With(DpxHeader(false), [](Bytes& b) { b.U8(803, 11); }), 8192, false, 0, 0x10,
          "unsupported number of bits (not 8|10|12|16)", nullptr },
        { "no image element", With(DpxHeader(false), [](Bytes& b) { b.U16(770, 0); }), 8192, false, 0, 0x10,
          "unsupported number of image elements (not 1..8)", nullptr },
        { "Bayer mosaic of an unknown pattern",
          With(DpxHeader(false), [](Bytes& b) { b.U8(800, 0).U8(803, 16).U32(20, 7); }), 8192, false, 0, 0x10,
          "unsupported bayer pattern", nullptr },
        { "Bayer mosaic GBRG", With(DpxHeader(false), [](Bytes& b) { b.U8(800, 0).U8(803, 16).U32(20, 2); }), 8192,
          true, 115, 0x04, nullptr, nullptr },
        { "zero width", DpxHeader(false, 0, 32), 8192, false, 0, 0x20, "unsupported X|Y resolution", nullptr },
        { "data larger than a frame can be", DpxHeader(false, 100000, 100000), 8192, false, 0, 0x20, nullptr,
          nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OmekDpx clip;
        clip.mFrameRate = -7.0;  // "unchanged" shows as this value
        EXPECT_EQ(clip.AnalyzeHeader(c.header.Data(), 0, c.filled, nullptr), c.accepted);
        if (c.pixel) {
            EXPECT_EQ(clip.mPixel, c.pixel);
        }
        EXPECT_EQ(clip.mErrorBits.bits, c.verdict);
        EXPECT_TRUE(clip.mErrorBits.decided);
        if (c.message) {
            EXPECT_STREQ(clip.mpErrorMessage, c.message);
        } else {
            EXPECT_EQ(clip.mpErrorMessage, nullptr);
        }
        if (c.check)
            c.check(clip);
    }
}

// Another program's reel name in the 76 bytes at 1972, a typed name of up to
// 75 bytes and its terminator: the clip's 31-byte reel keeps its first whole
// characters.
TEST(DpxHeaderTest, TypedReelNamesAreCutWhereACharacterEnds)
{
    for (const qemtest::TypedName& typed : qemtest::TypedNames()) {
        SCOPED_TRACE(typed.label);
        const std::string stored = typed.text.substr(0, 75);
        OmekDpx clip;
        ASSERT_TRUE(clip.AnalyzeHeader(With(DpxHeader(false), [&](Bytes& b) { b.Text(1972, stored); }).Data(), 0,
                                       8192, nullptr));
        EXPECT_EQ(std::string(clip.mReelName), qemtest::WholeCharacters(typed.text, 31));
    }
}

TEST(DpxHeaderTest, ARefusalIsLoggedInTheModulesForm)
{
    QemLog::Capture log;
    OmekDpx clip;
    EXPECT_FALSE(clip.AnalyzeHeader(DpxHeader(false).Data(), 512, 8192, nullptr));
    EXPECT_EQ(clip.mErrorBits.bits, 0x01u);
    EXPECT_TRUE(log.Has("vrel/omek/omek_dpx: OmekDpx::AnalyzeHeader - fileOffset != 0"));
    OmekDpx cineon;
    cineon.AnalyzeHeader(imagetest::CineonHeader(false).Data(), 0, 2048, nullptr);
    EXPECT_TRUE(log.Has("vrel/omek/omek_dpx: OmekDpx::AnalyzeHeader - invalid header (not DPX, but probably CINEON)"));
}

TEST(DpxHeaderTest, TelevisionAndFilmFieldsCountOnlyWhereTheHeaderReaches)
{
    Bytes b = DpxHeader(false);
    b.U32(1920, 0x10203040).U32(1924, 7).U8(1928, 1).F32(1940, 25.0f);
    b.Text(1556, std::string("Scanner 3") + std::string(23, '\0')).U32(1628, 1).U32(1632, 2);
    b.Text(1664, "0283124512345620").Text(1680, "35mm");
    OmekDpx full;
    ASSERT_TRUE(full.AnalyzeHeader(b.Data(), 0, b.Size(), nullptr));
    EXPECT_EQ(full.mTimeCode, 0x10203040);
    EXPECT_EQ(full.mUserBits, 7);
    EXPECT_EQ(full.mFields, 2);
    EXPECT_EQ(full.mFrameRate, 25.0);
    EXPECT_STREQ(full.GetDeviceName(), "Scanner 3");
    EXPECT_EQ(full.mAspectX, 1);
    EXPECT_EQ(full.mAspectY, 2);
    // Kodak (02) film type 83 is in neither of its lists.
    EXPECT_STREQ(full.mKeyCode, "K?451234 5620+12");

    // A writer whose image data begin at 1664 (as FFmpeg's) has the source
    // header but no film and television headers: their defaults stay.
    b.U32(4, 1664);
    OmekDpx shortHeader;
    shortHeader.mFrameRate = -7.0;
    ASSERT_TRUE(shortHeader.AnalyzeHeader(b.Data(), 0, b.Size(), nullptr));
    EXPECT_EQ(shortHeader.mTimeCode, -1);
    EXPECT_EQ(shortHeader.mFields, 0);
    EXPECT_EQ(shortHeader.mFrameRate, -7.0);
    EXPECT_STREQ(shortHeader.GetDeviceName(), "Scanner 3");
    EXPECT_EQ(shortHeader.mAspectY, 2);
    EXPECT_STREQ(shortHeader.mKeyCode, "");
}

TEST(DpxHeaderTest, KeyCodeTextsGoBackIntoTheirEdgeCodes)
{
    struct KeyCase {
        const char* edge;
        const char* text;
    } cases[] = {
        { "0212123456789099", "EM345678 9099+12" },
        { "0184AB12CD123488", "AS12CD12 3488+AB" },
        { "0300000000000000", "F?000000 0000+00" },
    };
    for (const KeyCase& c : cases) {
        char text[17];
        OmekDpx::ReadKeyCode(reinterpret_cast<const unsigned char*>(c.edge), nullptr, text);
        EXPECT_STREQ(text, c.text) << c.edge;
    }
    unsigned char edge[16] = {};
    OmekDpx::WriteKeyCode("KA345678 9099+12", edge);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(edge), 16), "0243123456789099");
}

TEST(DpxHeaderTest, TheAnalysisIsAPureFunctionThatNoiseNeverPasses)
{
    std::mt19937 random(38);
    std::vector<unsigned char> bytes(8192), copy;
    int accepted = 0;
    for (int round = 0; round < 3000; ++round) {
        for (unsigned char& b : bytes)
            b = static_cast<unsigned char>(random());
        const bool magic = round % 2 == 1;
        if (magic)
            std::memcpy(bytes.data(), round % 4 == 1 ? "SDPX" : "XPDS", 4);
        copy = bytes;
        const int filled = static_cast<int>(random() % 8193);
        const OmekDpxHeaderFacts a = AnalyzeDpxHeader(reinterpret_cast<char*>(bytes.data()), filled, 0, nullptr);
        const OmekDpxHeaderFacts b = AnalyzeDpxHeader(reinterpret_cast<char*>(bytes.data()), filled, 0, nullptr);
        ASSERT_EQ(bytes, copy);
        ASSERT_EQ(a.accepted, b.accepted);
        ASSERT_EQ(a.pixel, b.pixel);
        if (!magic) {
            ASSERT_FALSE(a.accepted);
        }
        accepted += a.accepted;
        if (a.accepted) {
            ASSERT_GT(a.x, 0);
            ASSERT_GT(a.y, 0);
            ASSERT_GE(a.dataOffset, 0);
            ASSERT_GT(a.linePitch, 0);
            ASSERT_LE(a.extensionOffset + static_cast<std::int64_t>(a.extensionSize), filled);
        }
    }
    EXPECT_LT(accepted, 300);  // random element fields rarely form a supported header
}

TEST(DpxHeaderTest, TheHeaderProbeFindsDpxWhateverTheFileIsCalled)
{
    imagetest::Modules modules;
    qemtest::TempDir dir;
    Bytes dpx = DpxHeader(false, 16, 4);
    ASSERT_TRUE(
        qemtest::WriteFile(dir.File("frame.png"), std::string(dpx.Data(), 8192) + std::string(16 * 4 * 4, '\0')));
    Bytes cin = imagetest::CineonHeader(false, 16, 4);
    ASSERT_TRUE(qemtest::WriteFile(dir.File("frame.dpx"), std::string(cin.Data(), 2048) + std::string(256, '\0')));

    OmekErrorList errors;
    EXPECT_STREQ(OmekIo::Autodetect(dir.File("frame.png").c_str(), &errors), "DPX");
    errors.Clear();
    EXPECT_STREQ(OmekIo::Autodetect(dir.File("frame.dpx").c_str(), &errors), "CINEON");
    bool dpxRefusal = false;
    for (const OmekErrorList::Entry& e : errors.mEntries)
        dpxRefusal = dpxRefusal || (std::string(e.typeKey) == "DPX" &&
                                    std::string(e.message) == "invalid header (not DPX, but probably CINEON)");
    EXPECT_TRUE(dpxRefusal);
}

TEST(DpxHeaderTest, EndOfLineMarks)
{
    Bytes b = DpxHeader(false);
    EXPECT_EQ(OmekDpx::QemEolMode(b.Data(), 852), 0);
    b.U8(851, '$');
    EXPECT_EQ(OmekDpx::QemEolMode(b.Data(), 852), 1);
    b.U8(851, 0).Text(820, "scan~");
    EXPECT_EQ(OmekDpx::QemEolMode(b.Data(), 852), 2);
    b.Text(820, std::string("abc\0$", 5));
    EXPECT_EQ(OmekDpx::QemEolMode(b.Data(), 852), 1);
    QemLog::Capture log;
    EXPECT_EQ(OmekDpx::QemEolMode(b.Data(), 851), 0);
    EXPECT_TRUE(log.Has("vrel/omek/omek_dpx: OmekDpx::QemEolMode - invalid parameter(s)"));
}
