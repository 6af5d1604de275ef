/*
 * Sorts four-character codec codes into families, maps them to pixel types and names, and works
 * out the pixel aspect, clean aperture and timecode values of a QuickTime track. The family tests
 * build on each other, so adding a code to a basic group also changes the wider groups and the
 * pixel type chosen by SampleDescriptionToPixelType. The functions keep no state between calls:
 * each result depends on the arguments alone, and the only side effect besides the output
 * parameters is logging. The value functions reset their output first and report trouble through a
 * ReturnCode.
 */
#include "omek/quicktime/QTCodecTypes.h"

#include "omek/quicktime/OmekQuickTimeLog.h"
#include "omek/quicktime/QTNativeWriter.h"

#include <cstring>
#include <initializer_list>

namespace QemQuickTime {

namespace {

// Takes a pointer, so that codes can come from the tables below at run time. It reads four bytes
// without looking for a terminator, so the string must have at least four characters, trailing
// spaces included.
std::uint32_t FourCC4(const char* c)
{
    return (std::uint32_t(std::uint8_t(c[0])) << 24) | (std::uint32_t(std::uint8_t(c[1])) << 16) |
           (std::uint32_t(std::uint8_t(c[2])) << 8) | std::uint32_t(std::uint8_t(c[3]));
}

// Compares exact numbers, so case matters; this is why "2vuy" and "2Vuy" are both listed where
// either is meant.
bool In(std::uint32_t codec, std::initializer_list<const char*> codes)
{
    for (const char* c : codes)
        if (codec == FourCC4(c))
            return true;
    return false;
}

// Euclid's algorithm. With one argument 0 it returns the other, and with both 0 it returns 0, so a
// caller has to rule that out before dividing.
std::uint64_t Gcd(std::uint64_t a, std::uint64_t b)
{
    while (b) {
        const std::uint64_t t = a % b;
        a = b;
        b = t;
    }
    return a;
}

}  // namespace

bool IsImx(std::uint32_t c) { return In(c, {"AVmp", "mx3n", "mx3p", "mx4n", "mx4p", "mx5n", "mx5p"}); }
bool IsHdv(std::uint32_t c)
{
    return In(c, {"hdv1", "hdv2", "hdv3", "hdv4", "hdv5", "hdv6", "hdv7", "hdv8", "hdv9", "hdva"});
}
// The 'xdv' codes are split between this test and IsXdcamEx without overlap; a code put in both
// would take the EX pixel type, since that test comes first in SampleDescriptionToPixelType.
bool IsXdcamHd35(std::uint32_t c) { return In(c, {"xdv2", "xdv3", "xdv6", "xdv7", "xdv8"}); }
bool IsXdcamEx(std::uint32_t c)
{
    return In(c, {"xdv1", "xdv4", "xdv5", "xdv9", "xdva", "xdvb", "xdvc", "xdvd", "xdve", "xdvf"});
}
bool IsXdcamHd422(std::uint32_t c)
{
    return In(c, {"xd54", "xd55", "xd59", "xd5a", "xd5b", "xd5c", "xd5d", "xd5e", "xd5f"});
}
// 'xd51', 'xdh2' and 'xdhd' belong here and not to IsXdcamHd422. They are therefore temporal and
// part of the MPEG-2 family, but IsLongGopCodec is false for them.
bool IsMpeg2Video(std::uint32_t c) { return In(c, {"m2v1", "mp2v", "xd51", "xdh2", "xdhd"}); }
bool IsLongGopCodec(std::uint32_t c) { return IsHdv(c) || IsXdcamHd35(c) || IsXdcamEx(c) || IsXdcamHd422(c); }
bool IsMpeg2Family(std::uint32_t c)
{
    return IsImx(c) || IsLongGopCodec(c) || IsMpeg2Video(c) || c == FourCC("mpeg");
}
// IMX is left out although it is in the MPEG-2 family, as its frames do not depend on each other.
bool IsTemporalCodec(std::uint32_t c) { return IsLongGopCodec(c) || IsMpeg2Video(c) || c == FourCC("rle "); }
bool IsAvcIntra(std::uint32_t c)
{
    return In(c, {"ai12", "ai13", "ai15", "ai16", "ai1p", "ai1q", "ai52", "ai53", "ai55", "ai56", "ai5p", "ai5q"});
}
bool IsDv(std::uint32_t c)
{
    return In(c, {"AVdv", "dv5n", "dv5p", "dvc ", "dvcp", "dvh2", "dvh3", "dvh5", "dvh6", "dvhp", "dvhq", "dvpp"});
}
bool IsClosedCaption(std::uint32_t c) { return In(c, {"c608", "c708"}); }
bool IsUncompressedYuv(std::uint32_t c) { return In(c, {"2vuy", "2Vuy", "v210", "v216", "YUY2", "yuvs"}); }
// Takes 'AVdh' as well as 'AVdn', whereas IsNativeWriterFormat names only 'AVdn'.
bool IsCodecAdapterFormat(std::uint32_t c)
{
    return IsMpeg2Family(c) || c == FourCC("AVdn") || c == FourCC("AVdh") || IsAvcIntra(c) || IsDv(c);
}
// 'c708' is excluded whatever IsUncompressed says about it. Of the long-GOP groups only HDV and
// XDCAM HD422 are asked for.
bool IsNativeWriterFormat(std::uint32_t c)
{
    return (IsUncompressed(c) && c != FourCC("c708")) || IsAvcIntra(c) || IsImx(c) || IsHdv(c) || IsXdcamHd422(c) ||
           c == FourCC("AVdn") || IsDv(c);
}

// Returns 0 for a code that is not in its list; SampleDescriptionToPixelType relies on that to go
// on to the compressed codecs.
int UncompressedCodecPixelType(std::uint32_t c)
{
    // 24 and 32 are plain numbers used as codes, not packed characters, so they are compared
    // directly.
    if (c == 24)
        return 10;
    if (c == 32)
        return 51;
    if (In(c, {"2vuy", "2Vuy"}))
        return 3;
    if (c == FourCC("BGRA"))
        return 17;
    if (In(c, {"R10g", "R10k"}))
        return 2;
    if (c == FourCC("RGBA"))
        return 11;
    if (In(c, {"WRLE", "raw "}))
        return 16;
    if (In(c, {"YUY2", "yuvs"}))
        return 158;
    if (c == FourCC("r210"))
        return 22;
    if (c == FourCC("v210"))
        return 43;
    if (c == FourCC("v216"))
        return 4;
    return 0;
}

// The two DNx codes keep the id in different atoms. 0 means that the code is neither of them or
// that its atom is not valid.
std::int32_t DnxCompressionId(const Native::SampleDescription& d)
{
    if (d.mSubType == FourCC("AVdn") && d.mAres.mValid)
        return d.mAres.mValues[0];
    if (d.mSubType == FourCC("AVdh") && d.mAdhr.mValid)
        return d.mAdhr.mCompressionId;
    return 0;
}

// Asks for uncompressed types first, then goes through the compressed families; 0 means that there
// is no pixel type, as for 'm2v1' or 'rle '.
int SampleDescriptionToPixelType(const Native::SampleDescription& d)
{
    const std::uint32_t c = d.mSubType;
    if (const int p = UncompressedCodecPixelType(c))
        return p;
    // DNxHR: only its 4:4:4 profile (id 1270) has a pixel type of its own,
    // the DNx444 type at 1920 x 1080.
    if (c == FourCC("AVdh"))
        return DnxCompressionId(d) == 1270 && d.mWidth == 1920 && d.mHeight == 1080 ? 185 : 0;
    const std::int32_t id = d.mAres.mValues[0];
    if (c == FourCC("AVdn")) {
        // Pairs of compression id and pixel type: 1237 gives 97. An id that is not listed falls
        // back to 96.
        static const int ids[][2] = {{1237, 97},  {1238, 98},  {1241, 102}, {1242, 103}, {1243, 104}, {1244, 105},
                                     {1250, 99},  {1251, 100}, {1252, 101}, {1253, 106}, {1256, 185}};
        for (const auto& e : ids)
            if (e[0] == id)
                return e[1];
        return 96;
    }
    // Here the id tells the DV variants apart: 140 and 141 give 187, 142 gives 188, and any other
    // id gives 129, the type of plain 'dvc '.
    if (c == FourCC("AVdv"))
        return (id == 140 || id == 141) ? 187 : id == 142 ? 188 : 129;
    if (In(c, {"dvc ", "dvcp", "dvpp"}))
        return 129;
    if (In(c, {"dv5n", "dv5p"}))
        return 128;
    if (In(c, {"dvh2", "dvh3", "dvh5", "dvh6", "dvhp", "dvhq"}))
        return 127;
    if (In(c, {"AVmp", "mx5n", "mx5p"}))
        return 122;
    if (In(c, {"mx4n", "mx4p"}))
        return 123;
    if (In(c, {"mx3n", "mx3p"}))
        return 124;
    if (In(c, {"ai12", "ai13", "ai15", "ai16", "ai1p", "ai1q"}))
        return 143;
    // Only the "ai5" codes are left at this point, because the "ai1" codes have returned 143
    // above. Asking IsAvcIntra first would give all of them 142.
    if (IsAvcIntra(c))
        return 142;
    static const struct {
        const char* code;
        int pixel;
    } prores[] = {{"ap4h", 151}, {"ap4x", 206}, {"apch", 148}, {"apcn", 147}, {"apco", 150}, {"apcs", 149}};
    for (const auto& e : prores)
        if (c == FourCC4(e.code))
            return e.pixel;
    if (IsHdv(c))
        return 137;
    if (IsXdcamHd422(c))
        return 126;
    if (IsXdcamEx(c))
        return 166;
    if (IsXdcamHd35(c))
        return 138;
    return 0;
}

// Never returns null: a code without a row, such as 'jpeg', is logged with its hexadecimal value
// and gives "UNKNOWN". The strings are static and must not be freed.
const char* GetCompressorName(std::uint32_t codec)
{
    static const struct {
        const char* code;
        const char* name;
    } names[] = {
        {"2vuy", "QEM YUV422 8Bit(2vuy)"},
        {"v210", "QEM YUV422 10Bit(v210)"},
        {"AVdn", "DNxHD"},
        {"AVdv", "DV/DVCPro"},
        {"AVmp", "MPEG-2 50Mbit/s"},
        {"ai12", "AVC-I 100M 1080p25"},
        {"ai13", "AVC-I 100M 1080p24/30"},
        {"ai15", "AVC-I 100M 1080i50"},
        {"ai16", "AVC-I 100M 1080i60"},
        {"ai1p", "AVC-I 100M 720p24/30/60"},
        {"ai1q", "AVC-I 100M 720p25/50"},
        {"ai52", "AVC-I 50M 1080p25"},
        {"ai53", "AVC-I 50M 1080p24/30"},
        {"ai55", "AVC-I 50M 1080i50"},
        {"ai56", "AVC-I 50M 1080i60"},
        {"ai5p", "AVC-I 50M 720p24/30/60"},
        {"ai5q", "AVC-I 50M 720p25/50"},
        {"ap4h", "Apple ProRes 4444"},
        {"ap4x", "Apple ProRes 4444 XQ"},
        {"apch", "Apple ProRes 422 (HQ)"},
        {"apcn", "Apple ProRes 422"},
        {"apco", "Apple ProRes 422 (Proxy)"},
        {"apcs", "Apple ProRes 422 (LT)"},
        {"dv5n", "DVCPro50 - NTSC"},
        {"dv5p", "DVCPro50 - PAL"},
        {"dvc ", "DV/DVCPro 25 NTSC"},
        {"dvcp", "DV/DVC PAL"},
        {"dvpp", "DVCPro 25 PAL"},
        {"dvh2", "DVCProHD 1080 p25"},
        {"dvh3", "DVCProHD 1080 p30"},
        {"dvh5", "DVCProHD 1080 i50"},
        {"dvh6", "DVCProHD 1080 i60"},
        {"dvhp", "DVCProHD 720 p60"},
        {"dvhq", "DVCProHD 720 p50"},
        {"hdv2", "HDV 1080i60 (25 Mb/s CBR"},
        {"hdv3", "HDV 1080i50 (25 Mb/s CBR)"},
        {"hdv6", "HDV 1080p24 (25 Mb/s CBR)"},
        {"hdv7", "HDV 1080p25 (25 Mb/s CBR)"},
        {"hdv8", "HDV 1080p30 (25 Mb/s CBR)"},
        {"mx3n", "D10/IMX30 NTSC"},
        {"mx3p", "D10/IMX30 PAL"},
        {"mx4n", "D10/IMX40 NTSC"},
        {"mx4p", "D10/IMX40 PAL"},
        {"mx5n", "D10/IMX50 NTSC"},
        {"mx5p", "D10/IMX50 PAL"},
        {"rle ", "Apple Animation/RLE"},
        {"xd54", "XDCAM HD422 720p24 (50Mb/s)"},
        {"xd55", "XDCAM HD422 720p25 (50Mb/s)"},
        {"xd59", "XDCAM HD422 720p60  (50Mb/s)"},
        {"xd5a", "XDCAM HD422 720p50 (50Mb/s)"},
        {"xd5b", "XDCAM HD422 1080i60 (50Mb/s)"},
        {"xd5c", "XDCAM HD422 1080i50 (50Mb/s)"},
        {"xd5d", "XDCAM HD422 1080p24 (50Mb/s)"},
        {"xd5e", "XDCAM HD422 1080p25 (50Mb/s)"},
        {"xd5f", "XDCAM HD422 1080p30 (50Mb/s)"},
        {"xdv1", "XDCAM-EX 720p30 (35 Mb/s VBR)"},
        {"xdv2", "XDCAM HD 1080i60 (35 Mb/s VBR"},
        {"xdv3", "XDCAM HD 1080i50 (35 Mb/s VBR)"},
        {"xdv4", "XDCAM-EX 720p24 (35 Mb/s VBR)"},
        {"xdv5", "XDCAM-EX 720p25 (35 Mb/s VBR)"},
        {"xdv6", "XDCAM HD 1080p24 (35 Mb/s VBR)"},
        {"xdv7", "XDCAM HD 1080p25 (35 Mb/s VBR)"},
        {"xdv8", "XDCAM HD 1080p30 (35 Mb/s VBR)"},
        {"xdv9", "XDCAM-EX 720p60 (35 Mb/s VBR)"},
        {"xdva", "XDCAM-EX 720p50 (35 Mb/s VBR)"},
        {"xdvb", "XDCAM-EX 1080i60 (35 Mb/s VBR)"},
        {"xdvc", "XDCAM-EX 1080i50 (35 Mb/s VBR)"},
        {"xdvd", "XDCAM-EX 1080p24 (35 Mb/s VBR)"},
        {"xdve", "XDCAM-EX 1080p25 (35 Mb/s VBR)"},
        {"xdvf", "XDCAM-EX 1080p30 (35 Mb/s VBR)"},
    };
    for (const auto& e : names)
        if (codec == FourCC4(e.code))
            return e.name;
    GlobalOmekLog.Logf(OmekLogError, __LINE__, OMEK_QEM_QT_SOURCE "unhandled media subtype 0x%08X", codec);
    return "UNKNOWN";
}

// Answers for the same two codes as IsClosedCaption and gives 0 for others.
std::uint32_t GetClosedCaptionDataType(std::uint32_t codec)
{
    if (codec == FourCC("c608"))
        return FourCC("cdat");
    if (codec == FourCC("c708"))
        return FourCC("ccdp");
    return 0;
}

namespace {

// Gives the usual aspect as display width over stored width. 720 x 576 gives 576 * 4 / 3 = 768
// over 720, and 960 x 576 gives 1024 over 960. Other sizes get equal numbers, which means square
// pixels. Adding 0.5 rounds to the nearest whole number before the cast cuts off the fraction.
void StandardAspect(int w, int h, int* x, int* y)
{
    if (w == 720 && (h == 480 || h == 486 || h == 576)) {
        *x = int(h * 4.0 / 3.0 + 0.5);
        *y = 720;
    } else if (w == 960 && (h == 486 || h == 576)) {
        *x = int(h * 16.0 / 9.0 + 0.5);
        *y = 960;
    } else if (w >= h) {
        *x = w;
        *y = w;
    } else {
        *x = h;
        *y = h;
    }
}

// Stores the ratio in lowest terms: 1018 and 1062 share the factor 2 and become 509 and 531. The
// divisor is 0 only when both values are 0, and then they are stored as they are.
void Reduced(PaspValues* pasp, std::uint64_t h, std::uint64_t v)
{
    const std::uint64_t g = Gcd(h, v);
    pasp->hSpacing = std::uint32_t(g ? h / g : h);
    pasp->vSpacing = std::uint32_t(g ? v / g : v);
}

}  // namespace

// Compares the numbers, not the ratio: for 720 x 576 the pair 768, 720 is standard, but 16, 15 is
// not.
bool IsNonStandardAspect(int aspectX, int aspectY, int width, int height)
{
    if (width <= 0 || height <= 0)
        return true;
    int x = 0, y = 0;
    StandardAspect(width, height, &x, &y);
    return aspectX != x || aspectY != y;
}

// Picks the pixel aspect in steps: fixed values for wide 720 material, then an unusual aspect as
// given, then a ratio known for the frame size, and square pixels last.
ReturnCode GetPaspValues(PaspValues* pasp, int x, int y, int w, int h, bool wide)
{
    *pasp = PaspValues();
    if (w <= 0 || h <= 0) {
        GlobalOmekLog.Log(OmekLogTrace, 0, OMEK_QEM_QT_SOURCE "QemQuickTime::GetPaspValues - invalid parameters");
        return ReturnCodeInvalidParameter;
    }
    if (x < 0 || y < 0) {
        GlobalOmekLog.Log(OmekLogTrace, x, OMEK_QEM_QT_SOURCE "QemQuickTime::GetPaspValues - aspectX < 0 || aspectY < 0");
        return ReturnCodeInvalidParameter;
    }
    pasp->valid = true;
    // A zero in either aspect value means that no aspect was given, and the frame size alone
    // decides.
    const bool given = x != 0 && y != 0;
    if (given) {
        if (wide && w == 720) {
            // For 640, 768 and 1024 this is 10000 * 720 / x without the fraction: 768 gives 9375,
            // so the spacing is 10000 to 9375. 648 shares the value of 640, and 864 that of 853.
            // Any other x gives 0 and goes on to the general rules.
            const int v = (x == 640 || x == 648) ? 11250 : x == 768 ? 9375 : (x == 853 || x == 864) ? 8438 : x == 1024 ? 7031 : 0;
            if (v) {
                pasp->hSpacing = 10000;
                pasp->vSpacing = std::uint32_t(v);
                return ReturnCodeOk;
            }
        }
        // 1024 over 720 at 720 x 576 is not the standard 768 over 720, so without the wide flag it
        // is stored reduced, as 64 to 45.
        if (IsNonStandardAspect(x, y, w, h)) {
            Reduced(pasp, std::uint32_t(x), std::uint32_t(y));
            return ReturnCodeOk;
        }
    }
    // A standard aspect is not stored from its own numbers but replaced by the ratio for the size:
    // 720 x 576 with 768 over 720 gives 59 to 54, not 16 to 15.
    const bool ntscLines = h == 480 || h == 483 || h == 486 || h == 488;
    if (w == 720 && ntscLines)
        Reduced(pasp, 10, 11);
    else if (w == 720 && h == 576)
        Reduced(pasp, 59, 54);
    else if (w == 960 && ntscLines)
        Reduced(pasp, 40, 33);
    else if (w == 960 && h == 576)
        Reduced(pasp, 118, 81);
    else if (w == 1920 && h == 1035)
        Reduced(pasp, 1018, 1062);
    else if ((w == 1920 && h == 1080) || (w == 1280 && h == 720) || (w == 640 && h == 480))
        Reduced(pasp, 1, 1);
    else if (given) {
        int sx = 0, sy = 0;
        // The sizes for which StandardAspect gives unequal numbers were handled above, so this
        // comes out as 1 to 1; 1440 x 1080, for example, gives 1440 over 1440.
        StandardAspect(w, h, &sx, &sy);
        Reduced(pasp, std::uint32_t(sx), std::uint32_t(sy));
    } else
        Reduced(pasp, 1, 1);
    return ReturnCodeOk;
}

// Works out the clean aperture as a fraction for the width and a whole number for the height.
// Sizes without a rule keep their full width and height.
ReturnCode GetClapValues(ClapValues* clap, bool paspValid, std::uint32_t hs, std::uint32_t vs, int x, int y, int w,
                         int h)
{
    *clap = ClapValues();
    clap->valid = true;
    const bool ntscLines = h == 480 || h == 483 || h == 486 || h == 488;
    // Without a valid pixel aspect the spacing comes from the line count; for other heights the
    // caller's hs and vs stay as passed.
    if (!paspValid) {
        if (ntscLines) {
            hs = 10;
            vs = 11;
        } else if (h == 576) {
            hs = 59;
            vs = 54;
        } else if (h == 1035) {
            hs = 1018;
            vs = 1062;
        }
    }
    std::uint64_t wn = std::uint64_t(w > 0 ? w : 0), wd = 1;
    std::uint64_t hn = std::uint64_t(h > 0 ? h : 0);
    if (hs == 0)
        hs = 1;  // no spacing to divide by: the width stays over 1
    if (ntscLines) {
        hn = 480;
        if (w == 720) {
            // Turns the display width back into stored pixels by dividing by the pixel aspect: 640
            // with 10 to 11 is 11 * 640 / 10 = 704.
            wn = std::uint64_t(vs) * ((x == 853 || x == 864) ? 853 : 640);
            wd = hs;
        } else if (w == 960) {
            // 2560 / 3 is 480 * 16 / 9; moving the 3 into the denominator keeps the width exact.
            // The 576-line case does the same with 3072 / 3 = 1024.
            wn = std::uint64_t(vs) * 2560;
            wd = std::uint64_t(hs) * 3;
        }
    } else if (h == 576) {
        hn = 576;
        if (w == 720 || w == 768) {
            // With 59 to 54 and a display width of 768 this is 54 * 768 / 59, stored as 41472 over
            // 59, about 702.9 pixels.
            wn = std::uint64_t(vs) * (x == 1024 ? 1024 : 768);
            wd = hs;
        } else if (w == 960) {
            wn = std::uint64_t(vs) * 3072;
            wd = std::uint64_t(hs) * 3;
        }
    } else if (h == 720) {
        // Both sides are 97.5 percent of 1280 x 720.
        wn = 1248;
        hn = 702;
    } else if (h == 1035) {
        wn = std::uint64_t(vs) * 1888;
        wd = hs;
        hn = 1018;
    } else if (h == 1080) {
        if (w == 1920 || ((w == 1280 || w == 1440) && x == y)) {
            wn = 1888;
            hn = 1062;
        } else if (w == 1440) {
            // 1416 is 1888 * 1440 / 1920, the same share of the narrower stored width.
            wn = 1416;
            hn = 1062;
        } else {
            hn = 1080;
        }
    }
    // wd is at least 1 because hs was raised from 0 above, so the divisor cannot be 0.
    const std::uint64_t g = Gcd(wn, wd);
    if (g > 1) {
        wn /= g;
        wd /= g;
    }
    clap->widthN = std::uint32_t(wn);
    clap->widthD = std::uint32_t(wd);
    clap->heightN = std::uint32_t(hn);
    clap->heightD = 1;
    return ReturnCodeOk;
}

// Derives the timecode track's scale, frame duration and frame count per second from the media's
// time scale and sample duration. The outputs are zeroed first and set only after the last check,
// so they stay 0 on every error.
ReturnCode GetTmcdValues(std::int32_t* timeScale, std::int32_t* frameDuration, std::uint8_t* frames,
                         std::uint32_t mediaTimeScale, std::int32_t mediaSampleDuration)
{
    *timeScale = 0;
    *frameDuration = 0;
    *frames = 0;
    const std::uint32_t t = mediaTimeScale;
    const std::int32_t d = mediaSampleDuration;
    // The upper limit is there because the scale is returned as a signed 32-bit number.
    if (t == 0 || t > 0x7FFFFFFFu || d <= 0) {
        GlobalOmekLog.Log(OmekLogError, __LINE__,
                          OMEK_QEM_QT_SOURCE "QemQuickTime::GetTmcdValues - mediaTimeScale <= 0 || mediaSampleDuration <= 0");
        return ReturnCodeInvalidParameter;
    }
    std::uint32_t scale = 0, fps = 0;
    if (d == 1001) {
        // Double rates are counted at their base rate: 60000 / 1001 gives scale 30000 and 30
        // frames, 48000 / 1001 gives 24000 and 24. 30000 is tried first, so 120000, a multiple of
        // both, counts as 30. Other scales are kept, as 25000 with 25 frames.
        if (t % 30000 == 0) {
            scale = 30000;
            fps = 30;
        } else if (t % 24000 == 0) {
            scale = 24000;
            fps = 24;
        } else {
            scale = t;
            fps = t / 1000;
        }
    } else if (d == 1) {
        // Takes the first of 30, 25 and 24 that divides the rate: 60 gives 30, 50 gives 25, 48
        // gives 24. The order decides for a rate such as 600, which all three divide. A rate that
        // none divides is used as it is, like 15.
        scale = fps = t % 30 == 0 ? 30 : t % 25 == 0 ? 25 : t % 24 == 0 ? 24 : t;
    } else {
        GlobalOmekLog.Log(OmekLogError, __LINE__,
                          OMEK_QEM_QT_SOURCE "QemQuickTime::GetTmcdValues - unsupported media sample duration");
        return ReturnCodeUnsupported;
    }
    // Can only be reached by a scale that matched no base rate, such as 31 with duration 1. The
    // limit also makes sure that the count fits the 8-bit output.
    if (fps > 30) {
        GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_QEM_QT_SOURCE "QemQuickTime::GetTmcdValues - tc_frames > 30");
        GlobalOmekLog.Log(OmekLogTrace, std::int64_t(t), OMEK_QEM_QT_SOURCE "mediaTimeScale");
        GlobalOmekLog.Log(OmekLogTrace, d, OMEK_QEM_QT_SOURCE "mediaSampleDuration");
        return ReturnCodeUnsupported;
    }
    *timeScale = std::int32_t(scale);
    *frameDuration = d;
    *frames = std::uint8_t(fps);
    return ReturnCodeOk;
}

}  // namespace QemQuickTime
