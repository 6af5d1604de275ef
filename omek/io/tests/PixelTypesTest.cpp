// The pixel-type catalogue and the image utilities beside it.

#include "omek/io/OmekImageUtils.h"
#include "omek/io/omek_io.h"
#include "platform/qemlog/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace {

// Compares the functions that describe a pixel type by its number with tables of expected names,
// depths, samplings and line pitches, and checks the helpers beside them with small worked cases.
// A QemLog::Capture created before a call collects what that call logs, and this prefix is joined
// to the expected message. Several tests preset the outputs with odd values to tell whether a
// failing call writes them or leaves them alone.
const std::string kSource = "vrel/omek/omek_io: ";

// The expected answers for one type. A depth of -1 means that GetBitDepths must return false and
// set both outputs to 0, whereas an alpha of 0 beside a real colour depth is a successful answer
// without alpha. With evenOnly set, an odd width must give a pitch of 0.
struct TypeRow {
    int type;
    const char* name;
    int colour, alpha;  // -1: no depths (unsupported)
    int sampling;
    bool yuv;
    int pitch1920;  // GetLinePitch(type, 1920)
    bool evenOnly;
};

// One row per kind of entry of the catalogue.
const TypeRow kTypes[] = {
    { 1, "8 bit BGR", 8, 0, 444, false, 5760, false },
    { 3, "8 bit UYVY", 8, 0, 422, true, 3840, true },
    { 4, "16 bit YUV422 little endian", 16, 0, 422, true, 7680, true },
    { 6, "16 bit RGBA little endian", 16, 16, 4444, false, 15360, false },
    { 8, "12 bit RGB big endian", 12, 0, 444, false, 8640, false },
    { 9, "16 bit RGB cineon big endian", 16, 0, 444, false, 11520, false },
    { 11, "8 bit RGBA", 8, 8, 4444, false, 7680, false },
    { 12, "8 bit BGRA", 8, 8, 444, false, 7680, false },
    { 16, "8 bit BGR", 8, 0, 444, false, 5760, false },
    { 17, "8 bit BGRA", 8, 8, 4444, false, 7680, false },
    { 18, "OBSOLETE!", -1, -1, 444, false, 0, false },
    { 23, "10 bit BGR cineon big endian", -1, -1, 444, false, 7680, false },
    { 29, "12 bit RGB", 12, 0, 444, false, 8640, false },
    { 31, "8 bit Luma", 8, 0, 400, false, 1920, false },
    { 32, "12 bit Luma", 12, 0, 400, false, 2880, false },
    { 35, "8 bit RGB SGI format (not realtime)", 8, 0, 444, false, 0, false },
    { 37, "16 bit raw YUVA4224 big endian", 16, 16, 4224, true, 11520, true },
    { 39, "8 bit YUVA4224", 8, 8, 4224, true, 5760, true },
    { 41, "10 bit RGBA", 10, 10, 4444, false, 10240, false },
    { 42, "Unknown", 10, 0, 444, true, 7680, false },
    { 43, "10 bit YUV422 (v210)", 10, 0, 422, true, 5120, true },
    { 46, "Unknown", -1, -1, 444, false, 0, false },
    { 47, "JPEG2000 12 bit XYZ", 12, 0, 444, false, 8640, false },
    { 48, "Unknown", 8, 0, 420, true, 5760, false },
    { 53, "Unknown", 10, 0, 400, false, 2560, false },
    { 67, "8 bit YUV444 b.e. V2", 8, 0, 444, true, 5760, false },
    { 95, "REDCODE (R)", 12, 12, 4444, false, 2880, false },
    { 99, "DNxHD,720p,10bit,185Mbps", 10, 0, 422, true, 5120, false },
    { 108, "32 bit RGB b.e. (f)", 32, 0, 444, false, 23040, false },
    { 111, "Unknown", 10, 0, 400, false, 2560, false },
    { 112, "16 bit RGB l.e. planar", 16, 0, 444, false, 11520, false },
    { 117, "16 bit Bayer #1 GRBG DPX b.e.", 16, 0, 400, false, 3840, false },
    { 121, "DNxHD Packed 10 bit Yuv", 10, 0, 422, true, 4800, false },
    { 131, "REDCODE (R)", -1, -1, 444, false, 0, false },
    { 144, "32 bit RGBA b.e. (f)", 32, 32, 4444, false, 30720, false },
    { 147, "ProRes 422", 10, 0, 422, true, 5120, true },
    { 151, "ProRes 4444", 16, 16, 4444, false, 15360, false },
    { 153, "PNG", -1, -1, 444, false, 0, false },
    { 154, "Unknown", -1, -1, 444, false, 15360, false },
    { 159, "Stwo 12 bit packed Bayer ARRI l.e.", 12, 0, 400, false, 3416, false },
    { 171, "12 bit RGB Cineon packing 3 b.e.", 12, 0, 444, false, 11520, false },
    { 179, "16 bit RGB l.e. (f)", 16, 0, 444, false, 23040, false },
    { 180, "16 bit RGBA l.e. (f)", 16, 16, 4444, false, 30720, false },
    { 190, "H264 VES Constrained Baseline Profile", 8, 0, 422, true, 3840, true },
    { 200, "10 bit Bayer #1 GRBG l.e.", 10, 0, 400, false, 2560, false },
    { 205, "JPEG2000 16 bit XYZ", 16, 0, 444, false, 11520, false },
    { 206, "ProRes 4444 XQ", 16, 16, 4444, false, 15360, false },
};

TEST(PixelTypes, CatalogueRows)
{
    QemLog::Capture capture;
    for (const TypeRow& row : kTypes) {
        SCOPED_TRACE(row.type);
        EXPECT_STREQ(OmekIo::GetPixelName(row.type), row.name);
        int colour = -7, alpha = -7;
        const bool depths = OmekIo::GetBitDepths(&colour, &alpha, row.type);
        EXPECT_EQ(depths, row.colour >= 0);
        EXPECT_EQ(colour, row.colour >= 0 ? row.colour : 0);
        EXPECT_EQ(alpha, row.alpha >= 0 ? row.alpha : 0);
        EXPECT_EQ(OmekIo::GetSampling(row.type), row.sampling);
        EXPECT_EQ(OmekIo::IsYuv(row.type), row.yuv);
        EXPECT_EQ(OmekIo::GetLinePitch(row.type, 1920), row.pitch1920);
        // A false flag means only that odd widths are not checked here. Type 121 has it false, yet
        // LinePitchEdges expects a pitch of 0 for width 1.
        if (row.evenOnly) {
            EXPECT_EQ(OmekIo::GetLinePitch(row.type, 1921), 0);
        }
    }
    EXPECT_TRUE(capture.Has(kSource + "OmekIo::GetBitDepths - unsupported pixel"));
}

TEST(PixelTypes, NamesCoverTheRange)
{
    std::set<int> unknown;
    for (int t = -1; t <= 210; ++t)
        if (std::strcmp(OmekIo::GetPixelName(t), "Unknown") == 0)
            unknown.insert(t);
    // The sets must match both ways, so giving one of these types a name means taking it out of
    // this list. Having no name does not mean unsupported: 42 and 53 are listed here but have
    // depths and a pitch in kTypes.
    const std::set<int> expected = { -1,  0,   42,  46,  48,  49,  50,  51,  52,  53,  54,  55,  56, 57,
                                     58,  60,  61,  62,  110, 111, 154, 155, 156, 157, 207, 208, 209, 210 };
    EXPECT_EQ(unknown, expected);
    // Ties the named constants to their catalogue entries, which the numeric loops do not do.
    EXPECT_STREQ(OmekIo::GetPixelName(OmekTypeMpeg422_Intra100), "MPEG-2 422@High Intra-only 100Mbps CBR");
    EXPECT_STREQ(OmekIo::GetPixelName(OmekTypeXDCamEX25), "XDCamEX 25Mbps CBR 8Bit 4:2:0");
}

TEST(PixelTypes, LinePitchEdges)
{
    // Widths that do not fill a packing unit show the rounding. Type 1 needs 3 bytes for one pixel
    // and gets 4. Type 99 stores 48 pixels in 128 bytes, so 49 pixels take two blocks, 256. Type
    // 111 puts three 10-bit samples in 4 bytes and ends with as few whole bytes as hold the rest,
    // so four samples take 4 + 2 = 6, not 5. Type 29 needs 13.5 bytes for three pixels and gets
    // 14.
    const struct {
        int type, width, pitch;
    } cases[] = {
        { 43, 1920, 5120 }, { 3, 1920, 3840 }, { 3, 1921, 0 },  { 99, 1920, 5120 }, { 99, 49, 256 },
        { 111, 1, 2 },      { 111, 2, 3 },     { 111, 3, 4 },   { 111, 4, 6 },      { 121, 1, 0 },
        { 134, 1, 0 },      { 135, 1, 0 },     { 35, 7, 0 },    { 36, 1000, 0 },    { 1, 1, 4 },
        { 151, 5, 64 },     { 147, 2, 16 },    { 29, 3, 14 },   { 32, 3, 5 },       { 159, 9, 16 },
        { 117, 3, 8 },      { 8, 1, 8 },       { 9, 1, 8 },     { 112, 1, 16 },     { 41, 3, 16 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(OmekIo::GetLinePitch(c.type, c.width), c.pitch) << c.type << " x " << c.width;
}

TEST(PixelTypes, LinePitchFailures)
{
    // The first row has both a bad width and an unknown type and expects the width message, so the
    // width is tested first. A pitch of 0 is not always logged: types 35 and 121 return it
    // silently.
    const struct {
        int type, width;
        const char* line;  // null: no line
    } cases[] = {
        { 0, 0, "OmekIo::GetLinePitch - invalid width" },   { 43, -5, "OmekIo::GetLinePitch - invalid width" },
        { 0, 1, "OmekIo::GetLinePitch - unknown pixel" },   { 3, 1921, "OmekIo::GetLinePitch - invalid width" },
        { 18, 10, "OmekIo::GetLinePitch - unsupported pixel" }, { 207, 10, "OmekIo::GetLinePitch - unsupported pixel" },
        { 146, 10, "OmekIo::GetLinePitch - unsupported pixel" }, { 35, 10, nullptr }, { 121, 1, nullptr },
    };
    for (const auto& c : cases) {
        // A new capture for each case keeps the lines of earlier cases out of the count.
        QemLog::Capture capture;
        EXPECT_EQ(OmekIo::GetLinePitch(c.type, c.width), 0);
        const auto lines = capture.OmekTexts();
        if (c.line) {
            // Stops before lines[0] is read if nothing was logged, and also rejects a second line.
            ASSERT_EQ(lines.size(), 1u) << c.type;
            EXPECT_EQ(lines[0], kSource + c.line);
        } else {
            EXPECT_TRUE(lines.empty()) << c.type;
        }
    }
}

TEST(PixelTypes, ClassesAndFamilies)
{
    EXPECT_TRUE(OmekIo::IsXyz(47));
    EXPECT_TRUE(OmekIo::IsXyz(205));
    EXPECT_FALSE(OmekIo::IsXyz(45));
    EXPECT_TRUE(OmekIo::IsBayer(140));
    EXPECT_TRUE(OmekIo::IsBayer(131));
    EXPECT_FALSE(OmekIo::IsBayer(139 - 1));
    // Types 12 and 17 share the name "8 bit BGRA" and the same depths but differ in sampling, so
    // 444 does not rule out alpha.
    EXPECT_EQ(OmekIo::GetSampling(12), 444);
    EXPECT_EQ(OmekIo::GetSampling(17), 4444);
    // Not in the compressed list: IMX25, XDCAM EX 25, XAVC HD and XAVC VBR.
    for (int t : { 125, 167, 191, 192, 193, 197, 198, 199 })
        EXPECT_FALSE(OmekIo::IsCompressedPixelType(t)) << t;
    for (int t : { 44, 96, 121, 124, 129, 166, 168, 185, 189, 194, 204, 205 })
        EXPECT_TRUE(OmekIo::IsCompressedPixelType(t)) << t;
    EXPECT_TRUE(OmekIo::IsH264PixelType(142));
    EXPECT_TRUE(OmekIo::IsXAVCPixelType(199));
    EXPECT_TRUE(OmekIo::IsMpeg2PixelType(189));
    EXPECT_FALSE(OmekIo::IsMpeg2PixelType(125));
    EXPECT_TRUE(OmekIo::IsDvPixelType(188));
    // Type 125 is in this family although IsCompressedPixelType refuses it, as it does 167 and
    // 199. The compressed list is therefore not the union of the family predicates.
    EXPECT_TRUE(OmekIo::IsImxPixelType(125));
    EXPECT_TRUE(OmekIo::IsDnxhdPixelType(185));
    EXPECT_TRUE(OmekIo::IsAvcIntraPixelType(168));
    EXPECT_TRUE(OmekIo::IsXdcamHdPixelType(138));
    EXPECT_TRUE(OmekIo::IsXdcamExPixelType(167));
    EXPECT_TRUE(OmekIo::IsJpeg2000PixelType(164));

    QemLog::Capture capture;
    EXPECT_FALSE(OmekIo::IsJpeg2000PixelType(999));
    EXPECT_TRUE(capture.OmekTexts().empty());  // family predicates never log
    EXPECT_FALSE(OmekIo::IsYuv(0));
    EXPECT_EQ(OmekIo::GetSampling(300), 444);
    EXPECT_TRUE(capture.Has(kSource + "OmekIo::IsYuv - unsupported pixel"));
    EXPECT_TRUE(capture.Has(kSource + "OmekIo::GetSampling - unsupported pixel"));
}

TEST(PixelTypes, RawStorageList)
{
    const int* list = nullptr;
    int count = 0;
    ASSERT_TRUE(OmekIo::GetRawPixelTypes(&list, &count));
    ASSERT_EQ(count, 180);
    const std::set<int> types(list, list + count);
    // A set as large as the list proves that no type appears twice.
    EXPECT_EQ(types.size(), 180u);
    for (int t : { 18, 46, 77, 95, 131, 132, 187, 189 })
        EXPECT_EQ(types.count(t), 0u) << t;
    EXPECT_EQ(list[0], 1);
    EXPECT_EQ(list[176], 203);
    // The order of the list is part of the check and is not ascending: 205 comes before 204. A
    // binary search over it would fail.
    EXPECT_EQ(list[177], 205);
    EXPECT_EQ(list[178], 204);
}

TEST(PixelTypes, FourCC)
{
    char text[5];
    // The first character sits in the highest byte, and the buffer needs a fifth place for the
    // closing zero.
    EXPECT_TRUE(OmekIo::FourCC2String('a' << 24 | 'v' << 16 | 'c' << 8 | '1', text, true));
    EXPECT_STREQ(text, "avc1");
    QemLog::Capture capture;
    // The last byte, 31, lies just below the space character and is refused. With false as the
    // third argument the refusal is not logged.
    EXPECT_FALSE(OmekIo::FourCC2String('a' << 24 | 'v' << 16 | 'c' << 8 | 31, text, false));
    EXPECT_TRUE(capture.OmekTexts().empty());
    // The value is 0x61766380, whose lowest byte is 128, the first one outside 7-bit ASCII.
    const int high = static_cast<int>(0x61766380u | 0x80u);  // last byte 0xE1 > 127
    EXPECT_FALSE(OmekIo::FourCC2String(high, text, true));
    const auto entries = capture.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].type, 256u);
    EXPECT_EQ(entries[0].number, high);
    EXPECT_EQ(entries[0].text, "OmekIo::FourCC2String(): Bad parameter encountered. Passed value is no valid four "
                               "character code. See 'mInt' for value.");
    EXPECT_EQ(text[4], 0);
    // The code itself is valid, "AAAA", so the null output is what makes the call fail.
    EXPECT_FALSE(OmekIo::FourCC2String(0x41414141, nullptr, true));
}

TEST(PixelTypes, Mirror)
{
    // Three rows of three bytes; the closing zero of the literal is not part of the 9 bytes
    // passed. The rows change places from top to bottom.
    const char in[] = "aaabbbccc";
    char out[10] = {};
    ASSERT_TRUE(OmekIo::Mirror(out, 9, in, 9, 3, 3));
    EXPECT_EQ(std::string(out, 9), "cccbbbaaa");
    QemLog::Capture capture;
    EXPECT_FALSE(OmekIo::Mirror(out, 9, in, 8, 3, 3));
    EXPECT_FALSE(OmekIo::Mirror(out, 8, in, 9, 3, 3));
    EXPECT_FALSE(OmekIo::Mirror(nullptr, 9, in, 9, 3, 3));
    // Comparing the whole list fixes the order and number of lines as well: one for each refused
    // call, with a short output and a null output sharing the same text.
    EXPECT_EQ(capture.OmekTexts(), (std::vector<std::string>{ kSource + "OmekIo::Mirror - !pIn || filled < pitch * height",
                                                               kSource + "OmekIo::Mirror - !pOut || allocated < filled",
                                                               kSource + "OmekIo::Mirror - !pOut || allocated < filled" }));
}

TEST(PixelTypes, KeycodeFilmCodes)
{
    unsigned code = 7;
    ASSERT_TRUE(OmekIo::GetKeycodeFilmCode("FN", &code));
    EXPECT_EQ(code, 0x03100000u);
    ASSERT_TRUE(OmekIo::GetKeycodeFilmCode("K?", &code));
    EXPECT_EQ(code, 0x02000000u);
    ASSERT_TRUE(OmekIo::GetKeycodeFilmCode("EZ", &code));
    EXPECT_EQ(code, 0x02300000u);
    // Reset so that the failing call can show it leaves the output alone, unlike GetBitDepths,
    // which writes zeros on failure.
    code = 7;
    EXPECT_FALSE(OmekIo::GetKeycodeFilmCode("XX", &code));
    EXPECT_EQ(code, 7u);
}

TEST(PixelTypes, ColourDescription)
{
    OmekColorDescription d;
    // Matrix 601 is turned into 274 for both colour space and transfer, while 1931 below is kept
    // as the colour space. A gamma of 0.0 asks for a default, which is 1.0 for type 3 and 2.6 for
    // type 47; a given 2.2 is taken as it is.
    d.Init(3, 601, 2, 0.0);
    EXPECT_EQ(d.colorSpace, 274);
    EXPECT_EQ(d.range, 2);
    EXPECT_EQ(d.transfer, 274);
    EXPECT_EQ(d.gamma, 1.0);
    d.Init(47, 1931, 1, 2.2);
    EXPECT_EQ(d.colorSpace, 1931);
    EXPECT_EQ(d.transfer, 2);
    EXPECT_EQ(d.gamma, 2.2);
    d.Init(47, 1931, 1, 0.0);
    EXPECT_EQ(d.gamma, 2.6);
}

TEST(PixelTypes, Jp2kSettingsFromOptions)
{
    OmekJp2kSettings s;
    EXPECT_EQ(s.waveletLevels, 5);
    EXPECT_TRUE(s.mcTransform);
    EXPECT_EQ(s.absSteps[0], 0.000058);
    EXPECT_EQ(s.absSteps[13], 0.000978);
    EXPECT_EQ(s.absSteps[18], 0.001877);
    // Options come as name=value pairs separated by commas, and those not named keep their
    // defaults. jp2k_HH6 changes only entry 18, so its neighbour 17 is checked too, and the
    // codestream quality must not spill over into the component quality.
    s.Init("jp2k_lossless=1,jp2k_waveletlevels=3,jp2k_mctransform=0,jp2k_HH6=0.5,jp2k_codestreamquality=0.25");
    EXPECT_TRUE(s.lossless);
    EXPECT_EQ(s.waveletLevels, 3);
    EXPECT_FALSE(s.mcTransform);
    EXPECT_EQ(s.absSteps[18], 0.5);
    EXPECT_EQ(s.absSteps[17], 0.001931);
    EXPECT_EQ(s.codestreamQuality, 0.25);
    EXPECT_EQ(s.componentQuality, 1.0);
}

TEST(PixelTypes, ImageFit)
{
    OmekImageFit fit;
    // The tighter side decides: 320 / 1920 is 1/6 and 240 / 1080 is 2/9, so the scale is 1/6 and
    // the height becomes 180.
    fit.Init(1920, 1080, 1.0, 320, 240, 1.0);
    EXPECT_EQ(fit.width, 320);
    EXPECT_EQ(fit.height, 180);
    // With -1 for both sides no box limits the size. Pixels half as wide need twice as many, so
    // the width doubles to 3840 and the height stays.
    fit.Init(1920, 1080, 1.0, -1, -1, 0.5);
    EXPECT_EQ(fit.width, 3840);
    EXPECT_EQ(fit.height, 1080);
    EXPECT_EQ(fit.scaleX, 2.0);
    // For pixels twice as wide the height grows to 1152 instead of the width shrinking to 360, so
    // no source pixels are dropped.
    fit.Init(720, 576, 1.0, -1, -1, 2.0);
    EXPECT_EQ(fit.width, 720);
    EXPECT_EQ(fit.height, 1152);
    // With only the height given, the width follows from the shape: 720 * 16 / 15 = 768 by 576,
    // halved to 384 by 288.
    fit.Init(720, 576, 16.0 / 15, -1, 288, 1.0);
    EXPECT_EQ(fit.height, 288);
    EXPECT_EQ(fit.width, 384);
    // A zero height must not lead to a division. The object still holds the previous result, so
    // the zeros expected here have to be written by Init.
    fit.Init(720, 0, 1.0, 100, 100, 1.0);
    EXPECT_EQ(fit.displayAspectRatio, 0.0);
    EXPECT_EQ(fit.width, 0);
    EXPECT_EQ(fit.scaleX, 0.0);
}

}  // namespace
