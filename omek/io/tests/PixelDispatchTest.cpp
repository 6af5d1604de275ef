// The image dispatch of the wider pixel types: ImportImage and ExportImage of
// a clip give exactly what the converter named for its pixel type gives with
// the clip's pitch, size, bottom-up flag, matrix and range, and a frame that
// a clip exports imports back through the same clip.

#include "omek/pixel/OmekBayer.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/mediaio/TestClip.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<char>;
using Import = std::function<bool(TestClip&, char*, int, const char*, int, int)>;
using Export = std::function<bool(TestClip&, char*, int*, int, int, const char*, int)>;

// The converter of a row, called as the dispatch must call it.
#define IMPORT(f)                                                                                                      \
    [](TestClip& c, char* o, int os, const char* i, int is, int p) {                                                   \
        return f(o, os, i, is, p, c.mX, c.mY, c.mBottomUp);                                                            \
    }
// For converters that also take the colour matrix and range, which follow the common arguments.
// The lambdas capture nothing and read the clip's fields when called, so one row still fits after
// a test changes the clip's row order.
#define IMPORT_MR(f)                                                                                                   \
    [](TestClip& c, char* o, int os, const char* i, int is, int p) {                                                   \
        return f(o, os, i, is, p, c.mX, c.mY, c.mBottomUp, c.mMatrix, c.mRange);                                       \
    }
// Calls the converter on the clip itself, so f is a bare member name. Matrix and range are not
// passed here.
#define IMPORT_MEMBER(f)                                                                                               \
    [](TestClip& c, char* o, int os, const char* i, int is, int p) {                                                   \
        return c.f(o, os, i, is, p, c.mX, c.mY, c.mBottomUp);                                                          \
    }
// The argument order differs from the imports: the pitch comes right after the output size,
// because here the output is the stored side. The converter reports the number of bytes written
// through w.
#define EXPORT(f)                                                                                                      \
    [](TestClip& c, char* o, int* w, int os, int p, const char* i, int is) {                                           \
        return f(o, w, os, p, i, is, c.mX, c.mY, c.mBottomUp);                                                         \
    }
#define EXPORT_MR(f)                                                                                                   \
    [](TestClip& c, char* o, int* w, int os, int p, const char* i, int is) {                                           \
        return f(o, w, os, p, i, is, c.mX, c.mY, c.mBottomUp, c.mMatrix, c.mRange);                                    \
    }
#define EXPORT_MEMBER(f)                                                                                               \
    [](TestClip& c, char* o, int* w, int os, int p, const char* i, int is) {                                           \
        return c.f(o, w, os, p, i, is, c.mX, c.mY, c.mBottomUp);                                                       \
    }

// One set of pixel types that must go through the same pair of converters. The two directions are
// listed separately since they need not match: type 147 comes in through ImportYuv8 and goes out
// through ExportDpxYuv10Le.
struct Row {
    std::vector<int> types;
    Import import;
    Export exportRows; // null: the type has no export
};

// The table is built on the first call and then shared, so the returned reference stays valid. A
// type with a null export must either be refused as unsupported or be one of the four whose export
// always fails. Types 113 to 116 share one import converter but have an export each, so mixing
// them up would show only on export.
const std::vector<Row>& Rows()
{
    static const std::vector<Row> rows = {
        {{2, 73}, IMPORT(OmekIo::ImportCineonRgb10Be), EXPORT(OmekIo::ExportCineonRgb10Be)},
        {{27, 74}, IMPORT(OmekIo::ImportCineonRgb10), EXPORT(OmekIo::ExportCineonRgb10)},
        {{3, 97, 122, 133, 170, 190, 204}, IMPORT_MEMBER(ImportYuv8), EXPORT_MEMBER(ExportYuv8)},
        {{147, 150}, IMPORT_MEMBER(ImportYuv8), EXPORT_MEMBER(ExportDpxYuv10Le)},
        {{43, 96, 99, 142, 168, 199}, IMPORT_MEMBER(ImportDpxYuv10Le), EXPORT_MEMBER(ExportDpxYuv10Le)},
        {{4}, IMPORT_MR(OmekIo::ImportYuv16LeFilter), EXPORT_MEMBER(ExportYuv16Le)},
        {{5}, IMPORT_MEMBER(ImportYuv16Be), EXPORT_MEMBER(ExportYuv16Be)},
        {{6}, IMPORT(OmekIo::ImportRgba16), EXPORT(OmekIo::ExportRgba16)},
        {{7}, IMPORT(OmekIo::ImportRgba16Swap), EXPORT(OmekIo::ExportRgba16Swap)},
        {{8}, IMPORT(OmekIo::ImportDpxRgb12Be), EXPORT(OmekIo::ExportDpxRgb12Be)},
        {{9, 26}, IMPORT(OmekIo::ImportRgb16Swap), EXPORT(OmekIo::ExportRgb16Swap)},
        {{25}, IMPORT(OmekIo::ImportRgb16), EXPORT(OmekIo::ExportRgb16)},
        {{151, 206}, IMPORT(OmekIo::ImportBgra8), EXPORT(OmekIo::ExportArgb16Swap)},
        {{13}, IMPORT(OmekIo::ImportBgr10QemOld), nullptr},
        {{14}, IMPORT(OmekIo::ImportRgb10QemOld), nullptr},
        {{15}, IMPORT_MEMBER(ImportYuv10QemOld), nullptr},
        {{19, 34}, IMPORT(OmekIo::ImportMono16), EXPORT_MR(OmekIo::ExportMono16)},
        {{20, 33}, IMPORT(OmekIo::ImportMono16Swap), EXPORT_MR(OmekIo::ExportMono16Swap)},
        {{21}, IMPORT_MEMBER(ImportDpxYuv10Be), EXPORT_MEMBER(ExportDpxYuv10Be)},
        {{22}, IMPORT(OmekIo::ImportDpxRgb10Be), nullptr},
        {{23}, IMPORT(OmekIo::ImportCineonBgr10Be), nullptr},
        {{24}, IMPORT_MEMBER(ImportCineonYuv10Be), EXPORT_MEMBER(ExportCineonYuv10Be)},
        {{28}, IMPORT_MEMBER(ImportYuv10), EXPORT_MEMBER(ExportYuv10)},
        {{29}, IMPORT(OmekIo::ImportRgb12), EXPORT(OmekIo::ExportRgb12)},
        {{30}, IMPORT(OmekIo::ImportRgba12), EXPORT(OmekIo::ExportRgba12)},
        {{32}, IMPORT(OmekIo::ImportMono12Be), EXPORT_MR(OmekIo::ExportMono12Be)},
        {{37}, IMPORT_MR(OmekIo::ImportYuva16Swap), EXPORT_MR(OmekIo::ExportYuva16Swap)},
        {{38}, IMPORT_MR(OmekIo::ImportYuva16), EXPORT_MR(OmekIo::ExportYuva16)},
        {{39}, IMPORT_MR(OmekIo::ImportYuva8), EXPORT_MR(OmekIo::ExportYuva8)},
        {{40}, IMPORT_MR(OmekIo::ImportCineonYuva10Swap), EXPORT_MR(OmekIo::ExportCineonYuva10Swap)},
        {{41}, IMPORT(OmekIo::ImportCineonRgba10Swap), EXPORT(OmekIo::ExportCineonRgba10Swap)},
        {{53}, IMPORT(OmekIo::ImportCineonMono10Be), nullptr},
        {{54}, IMPORT(OmekIo::ImportCineonMono10Le), nullptr},
        {{55}, IMPORT(OmekIo::ImportDpxMono10Be), EXPORT_MR(OmekIo::ExportDpxMono10Be)},
        {{56}, IMPORT(OmekIo::ImportDpxMono10Le), EXPORT_MR(OmekIo::ExportDpxMono10Le)},
        {{57}, IMPORT(OmekIo::ImportDpxV2Mono10Be), EXPORT_MR(OmekIo::ExportDpxV2Mono10Be)},
        {{58}, IMPORT(OmekIo::ImportDpxV2Mono10Le), EXPORT_MR(OmekIo::ExportDpxV2Mono10Le)},
        {{63}, IMPORT_MR(OmekIo::ImportDpxV2Yuv8Be), EXPORT_MR(OmekIo::ExportDpxV2Yuv8Be)},
        {{64}, IMPORT_MR(OmekIo::ImportDpxV2Yuv8Le), EXPORT_MR(OmekIo::ExportDpxV2Yuv8Le)},
        {{65}, IMPORT_MR(OmekIo::ImportDpxV2Yuv10Be), EXPORT_MR(OmekIo::ExportDpxV2Yuv10Be)},
        {{66}, IMPORT_MR(OmekIo::ImportDpxV2Yuv10Le), EXPORT_MR(OmekIo::ExportDpxV2Yuv10Le)},
        {{67}, IMPORT_MR(OmekIo::ImportDpxV2Yuv444_8Be), EXPORT_MR(OmekIo::ExportDpxV2Yuv444_8Be)},
        {{68}, IMPORT_MR(OmekIo::ImportDpxV2Yuv444_8Le), EXPORT_MR(OmekIo::ExportDpxV2Yuv444_8Le)},
        {{69}, IMPORT_MR(OmekIo::ImportDpxV2Yuv444_10Be), EXPORT_MR(OmekIo::ExportDpxV2Yuv444_10Be)},
        {{70}, IMPORT_MR(OmekIo::ImportDpxV2Yuv444_10Le), EXPORT_MR(OmekIo::ExportDpxV2Yuv444_10Le)},
        {{71}, IMPORT(OmekIo::ImportDpxV2Rgb8Be), EXPORT(OmekIo::ExportDpxV2Rgb8Be)},
        {{72}, IMPORT(OmekIo::ImportDpxV2Rgb8Le), EXPORT(OmekIo::ExportDpxV2Rgb8Le)},
        {{75}, IMPORT(OmekIo::ImportDpxV2Rgb12Be), EXPORT(OmekIo::ExportDpxV2Rgb12Be)},
        {{76}, IMPORT(OmekIo::ImportDpxV2Rgb12Le), EXPORT(OmekIo::ExportDpxV2Rgb12Le)},
        {{108}, IMPORT(OmekIo::ImportRgb32fSwap), nullptr},
        {{109, 179}, IMPORT(OmekIo::ImportRgb32f), EXPORT(OmekIo::ExportRgb32f)},
        {{110}, IMPORT(OmekIo::ImportDpxV2Mono10BeNoLb), nullptr},
        {{111}, IMPORT(OmekIo::ImportDpxV2Mono10LeNoLb), nullptr},
        {{112}, IMPORT(OmekIo::ImportRgb16Planar), nullptr},
        {{121}, IMPORT_MEMBER(ImportDNxPackedYuv10), EXPORT_MEMBER(ExportDNxPackedYuv10)},
        {{134}, IMPORT_MR(OmekIo::ImportYuy2_10), nullptr},
        {{135}, IMPORT_MR(OmekIo::ImportUyvy_10), nullptr},
        {{144}, IMPORT(OmekIo::ImportRgba32fSwap), nullptr},
        {{145, 180}, IMPORT(OmekIo::ImportRgba32f), EXPORT(OmekIo::ExportRgba32f)},
        {{152}, IMPORT(OmekIo::ImportArgb16Swap), EXPORT(OmekIo::ExportArgb16Swap)},
        {{184, 185}, IMPORT(OmekIo::ImportArgb16), EXPORT(OmekIo::ExportArgb16)},
        {{158}, IMPORT_MEMBER(ImportYuy2), nullptr},
        {{171}, IMPORT(OmekIo::ImportCineonRgb12P3Be), nullptr},
        {{113}, IMPORT(OmekBayer::ImportMono16Be), EXPORT(OmekBayer::ExportMono16BeGrbg)},
        {{114}, IMPORT(OmekBayer::ImportMono16Be), EXPORT(OmekBayer::ExportMono16BeRggb)},
        {{115}, IMPORT(OmekBayer::ImportMono16Be), EXPORT(OmekBayer::ExportMono16BeGbrg)},
        {{116}, IMPORT(OmekBayer::ImportMono16Be), EXPORT(OmekBayer::ExportMono16BeBggr)},
        {{117}, IMPORT(OmekBayer::ImportDpxMono16Be), EXPORT(OmekBayer::ExportDpxMono16BeGrbg)},
        {{118}, IMPORT(OmekBayer::ImportDpxMono16Be), EXPORT(OmekBayer::ExportDpxMono16BeRggb)},
        {{119}, IMPORT(OmekBayer::ImportDpxMono16Be), EXPORT(OmekBayer::ExportDpxMono16BeGbrg)},
        {{120}, IMPORT(OmekBayer::ImportDpxMono16Be), EXPORT(OmekBayer::ExportDpxMono16BeBggr)},
    };
    return rows;
}

// The same seed gives the same bytes on every run, as the standard fixes the output of mt19937.
// Only the low eight bits of each number are kept.
Bytes Random(std::size_t n, unsigned seed)
{
    std::mt19937 random(seed);
    Bytes bytes(n);
    for (char& c : bytes)
        c = static_cast<char>(random());
    return bytes;
}

// Runs each type through the clip and through its row's converter with the arguments spelled out,
// and compares the bytes. The first import leaves the clip's own pitch unset and expects the pitch
// from GetLinePitch. The second sets a wider pitch and, for types outside a short list, bottom-up
// rows; the export then uses the same settings.
TEST(PixelDispatch, EveryTypeReachesItsConverter)
{
    for (const Row& row : Rows())
        for (int type : row.types) {
            SCOPED_TRACE(testing::Message() << "type " << type << " " << OmekIo::GetPixelName(type));
            TestClip clip;
            // The width has to be even, because type 3, among others, has no pitch for an odd one.
            clip.mX = 48;
            clip.mY = 3;
            clip.mPixel = type;
            clip.mMatrix = 709;
            clip.mRange = 1;
            const int pitch = OmekIo::GetLinePitch(type, clip.mX);
            ASSERT_GT(pitch, 0);
            // The unpacked image takes 8 bytes a pixel, four 16-bit components: 8 * 48 * 3 = 1152
            // bytes.
            const int stored = pitch * clip.mY, image = 8 * clip.mX * clip.mY;
            const Bytes in = Random(static_cast<std::size_t>(stored), static_cast<unsigned>(type));
            // With different fill values, a byte that neither call writes shows up as 1 against 2,
            // so the import has to cover the whole image.
            Bytes viaClip(image, 1), direct(image, 2);
            ASSERT_TRUE(clip.ImportImage(viaClip.data(), in.data(), stored));
            ASSERT_TRUE(row.import(clip, direct.data(), image, in.data(), stored, pitch));
            EXPECT_EQ(viaClip, direct);

            // Each line gets 48 bytes more than it needs. A dispatch that ignored the clip's pitch
            // would read the second row from the wrong place.
            const int bottomUpPitch = pitch + 48; // a pitch of the clip's own, rows bottom-up
            clip.mLinePitch = bottomUpPitch;
            // The types listed here keep their rows top-down in this round but still get the wider
            // pitch. The choice goes by type, not by converter: type 147 shares ImportYuv8 with
            // type 3, yet runs bottom-up.
            clip.mBottomUp = type != 121 && type != 3 && type != 4 && type != 5 && type != 97 && type != 122 &&
                             type != 133 && type != 170 && type != 190 && type != 204;
            const Bytes wide = Random(static_cast<std::size_t>(bottomUpPitch) * clip.mY, 3 * type);
            ASSERT_TRUE(clip.ImportImage(viaClip.data(), wide.data(), static_cast<int>(wide.size())));
            ASSERT_TRUE(
                row.import(clip, direct.data(), image, wide.data(), static_cast<int>(wide.size()), bottomUpPitch));
            EXPECT_EQ(viaClip, direct);
            // These four have a null export in the table too, but their failure is logged with a
            // text of their own, so the check for "unsupported mPixel" below would not match.
            if (type == 108 || type == 144 || type == 134 || type == 135)
                continue; // exports that always fail: below
            if (!row.exportRows) {
                // Starts non-zero to show that a refused export sets the count to 0.
                int written = 5;
                QemLog::Capture capture;
                EXPECT_FALSE(clip.ExportImage(viaClip.data(), &written, direct.data()));
                EXPECT_EQ(written, 0);
                EXPECT_TRUE(capture.Has(omektest::kSource + "OmekIo::ExportImage - unsupported mPixel"));
                continue;
            }
            const Bytes source = Random(static_cast<std::size_t>(image), 5 * type);
            const int outSize = bottomUpPitch * clip.mY;
            // Both buffers get the same fill here, unlike the imports: padding at the end of a
            // line may stay unwritten and must still compare equal, while a byte changed by only
            // one side shows.
            Bytes out(static_cast<std::size_t>(outSize), 3), reference(static_cast<std::size_t>(outSize), 3);
            int written = 0, referenceWritten = 0;
            // ExportImage is given no output size, so the caller has to supply pitch times height
            // bytes, here outSize.
            ASSERT_TRUE(clip.ExportImage(out.data(), &written, source.data()));
            ASSERT_TRUE(row.exportRows(clip, reference.data(), &referenceWritten, outSize, bottomUpPitch, source.data(),
                                       image));
            EXPECT_EQ(out, reference);
            EXPECT_EQ(written, referenceWritten);
        }
}

// Checks each Bayer type with five methods against a direct call that gets the expected pattern
// number and the method. The dpx10 flag decides both the converter and the line pitch.
TEST(PixelDispatch, BayerMosaicsTakeTheirPatternAndTheClipsMethod)
{
    // The pattern numbers do not follow the order of the types: 140 has pattern 3 and 141 has
    // pattern 2, while 161 has 2 and 162 has 3. They cannot be computed from the type by a plain
    // offset.
    const struct {
        std::vector<int> types;
        int cfa;
        bool dpx10;
    } rows[] = {
        {{139, 160}, 1, false}, {{141, 161}, 2, false}, {{140, 162}, 3, false}, {{163}, 4, false},
        {{200}, 1, true},       {{201}, 2, true},       {{202}, 3, true},       {{203}, 4, true},
    };
    for (const auto& row : rows)
        for (int type : row.types)
            for (int method : {0, 1, 2, 3, 4}) {
                SCOPED_TRACE(testing::Message() << "type " << type << " method " << method);
                TestClip clip;
                clip.mX = 12;
                clip.mY = 6;
                clip.mPixel = type;
                clip.mDebayer = method;
                // Only method 2 runs bottom-up, so each type is checked in both row orders without
                // a further loop.
                clip.mBottomUp = method == 2;
                // Twelve 10-bit samples fill four 32-bit words at three a word, which is 16 bytes;
                // twelve 16-bit samples take 24 bytes.
                const int pitch = row.dpx10 ? 16 : 24;
                clip.mLinePitch = pitch;
                const int stored = pitch * clip.mY, image = 8 * clip.mX * clip.mY;
                const Bytes in = Random(static_cast<std::size_t>(stored), static_cast<unsigned>(type + method));
                Bytes viaClip(image, 1), direct(image, 2);
                ASSERT_TRUE(clip.ImportImage(viaClip.data(), in.data(), stored));
                const auto f = row.dpx10 ? &OmekIo::ImportDpxV2Bayer10Le : &OmekIo::ImportBayer16Le;
                // The clip has to hand over the pattern of its type and its own method. The
                // trailing null pointer, the three 1.0 values and the 0 are what it must pass when
                // the test sets nothing else on it.
                ASSERT_TRUE(f(direct.data(), image, in.data(), stored, pitch, clip.mX, clip.mY, clip.mBottomUp,
                              row.cfa, method, nullptr, 1.0, 1.0, 1.0, 0));
                EXPECT_EQ(viaClip, direct);
            }
    // Without a method the clip's frames are refused.
    TestClip clip;
    clip.mX = 4;
    clip.mY = 2;
    clip.mPixel = 160;
    // The buffers have the right sizes, 4 * 2 * 2 = 16 bytes in and 4 * 2 * 8 = 64 bytes out, so
    // the missing method is what causes the refusal.
    clip.mDebayer = -1;
    Bytes in(16), out(64);
    QemLog::Capture capture;
    EXPECT_FALSE(clip.ImportImage(out.data(), in.data(), 16));
    // The text names the converter, which shows that the dispatch hands the frame on and the
    // converter does the refusing.
    EXPECT_TRUE(capture.Has("vrel/omek/omek_bayer: OmekIo::ImportBayer16Le - debayer == OmekDebayerNone"));
}

TEST(PixelDispatch, ExportsThatAlwaysFailWriteNothing)
{
    const struct {
        int type;
        const char* reason;
    } cases[] = {
        {108, "OmekIo::ExportRgb32fBe - unsupported byte order for output format"},
        {144, "OmekIo::ExportRgba32fBe - unsupported byte order for output format"},
        {134, "OmekIo::ExportYuy2_10 - not implemented yet"},
        {135, "OmekIo::ExportUyvy_10 - not implemented yet"},
    };
    for (const auto& c : cases) {
        TestClip clip;
        clip.mX = 4;
        clip.mY = 2;
        clip.mPixel = c.type;
        // The marker 0x21 reveals a byte touched before the failure. 256 bytes are enough even for
        // type 144, whose two lines of four pixels take 2 * 4 * 16 = 128.
        Bytes image(64), out(256, 0x21);
        int written = 9;
        QemLog::Capture capture;
        EXPECT_FALSE(clip.ExportImage(out.data(), &written, image.data()));
        EXPECT_EQ(written, 0);
        EXPECT_EQ(out, Bytes(256, 0x21));
        EXPECT_TRUE(capture.Has(std::string("vrel/omek/omek_convert: ") + c.reason)) << c.type;
    }
}

TEST(PixelDispatch, ExportedFramesImportBack)
{
    // Layouts that hold their values exactly: the clip writes a frame and
    // reads it back unchanged.
    for (int type : {2, 6, 7, 8, 9, 25, 27, 29, 30, 41, 75, 76, 109, 145, 152, 184}) {
        SCOPED_TRACE(type);
        TestClip clip;
        clip.mX = 10;
        clip.mY = 4;
        clip.mPixel = type;
        clip.mBottomUp = true;
        int bits = 16;
        if (type == 2 || type == 27 || type == 41)
            bits = 10;
        else if (type == 8 || type == 29 || type == 30 || type == 75 || type == 76)
            bits = 12;
        // For a type without stored alpha the import fills the fourth component with 65535, so the
        // source must hold that value there to compare equal.
        const bool alpha =
            type == 6 || type == 7 || type == 30 || type == 41 || type == 145 || type == 152 || type == 184;
        std::vector<std::uint16_t> c(4 * 10 * 4);
        std::mt19937 random(static_cast<unsigned>(type));
        // Keeps the top bits of the random number and moves them to the top of 16 bits. With 10
        // bits, the shift down by 22 and up by 6 gives 0 to 65472 in steps of 64. The lower bits
        // have no place in the stored layout, so they must be zero here. It also means that a full
        // 10-bit value of 1023 has to come back as 65472, not as 65535.
        for (std::size_t i = 0; i < c.size(); ++i)
            c[i] = i % 4 == 3 && !alpha ? 65535 : static_cast<std::uint16_t>(random() >> (32 - bits) << (16 - bits));
        Bytes image(c.size() * 2), back(c.size() * 2);
        std::memcpy(image.data(), c.data(), image.size());
        Bytes stored(static_cast<std::size_t>(OmekIo::GetLinePitch(type, 10)) * 4);
        int written = 0;
        ASSERT_TRUE(clip.ExportImage(stored.data(), &written, image.data()));
        // The count covers whole lines, pitch times four rows, and the import below takes it as
        // its input size.
        ASSERT_EQ(written, static_cast<int>(stored.size()));
        ASSERT_TRUE(clip.ImportImage(back.data(), stored.data(), written));
        EXPECT_EQ(back, image);
    }
}

} // namespace
