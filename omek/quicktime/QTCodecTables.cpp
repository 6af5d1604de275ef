/*
 * Answers questions about audio formats, video codecs and vendors from four maps, and starts and
 * stops the QuickTime run time by counting its users. Each map lookup first passes through
 * SetUpData, where one thread runs Build while others wait, and then reads the filled maps without
 * a lock. Names are found by a single code, codec properties by the exact pair of type and vendor.
 * Initialize and Terminate share a count and two flags under one mutex and have to be paired. The
 * lookups do not depend on that state, so they work before start-up and after shut-down too.
 */
#include "omek/quicktime/QTCodecTables.h"

#include "omek/quicktime/OmekQuickTimeLog.h"
#include "platform/sdk/quicktime/Qtml.h"

#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace QuickTime {

namespace {

// Packs a four-character literal into a number, first character in the top byte: F("2vuy") is
// 0x32767579. The array parameter of five accepts four characters plus the terminating zero, so a
// literal of another length does not compile; short codes need their trailing space, as in "raw ".
// Being constexpr, it can also be used in the case labels of IsUncompressedFormat.
constexpr std::uint32_t F(const char (&s)[5])
{
    // The step through uint8_t stops a character above 0x7F from being sign-extended where char is
    // signed, which would set the bits of the bytes before it.
    return (std::uint32_t(std::uint8_t(s[0])) << 24) | (std::uint32_t(std::uint8_t(s[1])) << 16) |
           (std::uint32_t(std::uint8_t(s[2])) << 8) | std::uint32_t(std::uint8_t(s[3]));
}

// The name maps hold pointers to string literals, so the names handed out live as long as the
// program and must not be freed.
struct Tables {
    std::map<std::uint32_t, const char*> audio;
    std::map<std::uint32_t, const char*> video;
    std::map<std::uint32_t, const char*> vendor;
    // The key is (type, vendor) in that order, and both halves have to match.
    std::map<std::pair<std::uint32_t, std::uint32_t>, CodecProperties> codec;
};

// Constructed on the first call and still empty then; Build fills the same maps in place, so a
// reference taken before the build stays good.
Tables& TheTables()
{
    static Tables t;
    return t;
}

// Guards Build. If Build throws, for instance for lack of memory, the flag stays unset and the
// next lookup runs it again, which works because Build assigns every entry anew.
std::once_flag gBuilt;
// Has static lifetime because GetCodecProperties returns a reference to it for a pair without a
// row.
const CodecProperties gDefault;

// Fills a row in the order of the struct's fields. Row(1, 1, 0, 1, 51, 3, 2, 1, 601, 274) reads:
// may encode, SDK read mode, SDK delivers type 51, samples stored as type 3, legal range, matrix
// 601 for SD and 274 for HD. mRasterCheck is not a parameter and stays null.
CodecProperties Row(int a, int b, int c, int d, int sdk, int pixel, int range, int e, int sd, int hd)
{
    CodecProperties p;
    p.mA = std::uint8_t(a);
    p.mB = std::uint8_t(b);
    p.mC = std::uint8_t(c);
    p.mD = std::uint8_t(d);
    p.mSdkPixelType = sdk;
    p.mPixelType = pixel;
    p.mRange = range;
    p.mE = e;
    p.mMatrixSd = sd;
    p.mMatrixHd = hd;
    return p;
}

// Stores one copy of the row for each combination of type and vendor: two types and five vendors
// make ten entries. A pair put twice keeps the later row, so a special case has to come after a
// general one that covers it.
void Put(Tables& t, std::initializer_list<std::uint32_t> types, std::initializer_list<std::uint32_t> vendors,
         const CodecProperties& p)
{
    for (std::uint32_t type : types)
        for (std::uint32_t vendor : vendors)
            t.codec[{type, vendor}] = p;
}

// Runs inside call_once, so it must use TheTables directly: a call to SetUpData or to one of the
// lookups from here would enter the same once-flag again and never return properly.
void Build()
{
    Tables& t = TheTables();
    // Most keys are spelled with F; the hexadecimal ones contain a zero byte, as 0x6D730055 is
    // 'm', 's', 0, 0x55.
    t.audio = {
        {F("NONE"), "No Compression"},
        {F("raw "), "8 Bit Offset Binary Format"},
        {F("twos"), "16 Bit Big Endian Twos Complement Format"},
        {F("sowt"), "16 Bit Little Endian Twos Complement Format"},
        {F("fl32"), "Float 32 Format"},
        {F("fl64"), "Float 64 Format"},
        {F("in24"), "24 Bit Integer"},
        {F("in32"), "32 Bit Integer"},
        {F("MAC3"), "Macintosh Audio Compression and Expansion(MACE)3 Compression"},
        {F("MAC6"), "Macintosh Audio Compression and Expansion(MACE)6 Compression"},
        {F("cdx4"), "CDXA4 Compression"},
        {F("cdx2"), "CDXA2 Compression"},
        {F("ima4"), "IMA Compression"},
        {F("ulaw"), "ULaw Compression"},
        {F("alaw"), "ALaw Compression"},
        {0x6D730002u, "Microsoft ADPCM Format"},
        {0x6D730011u, "DVI Intel IMA Format"},
        {F("dvca"), "DV Audio Format"},
        {F("QDMC"), "QDesign Music Compression"},
        {F("Qclp"), "QUALCOMM Compression"},
        {0x6D730055u, "MPEG Layer3 Format"},
        {F("QDM2"), "QDesign Music 2 Format"},
        {F("mp4a"), "MPEG4 (AAC)"},
        {F("lpcm"), "Linear PCM"},
    };

    // Insertion order matters: a key inserted twice keeps its second name.
    const std::pair<std::uint32_t, const char*> video[] = {
        {F("raw "), "Raw ( 'raw ' )"},
        {F("cvid"), "Cinepak ( 'cvid' )"},
        {F("smc "), "Graphics ( 'smc ' )"},
        {F("rle "), "Animation ( 'rle ' )"},
        {F("rpza"), "Video ( 'rpza' )"},
        {F("yuv2"), "Component Video ( 'yuv2' )"},
        {F("jpeg"), "Photo JPEG ( 'jpeg' )"},
        {F("mjpa"), "Motion JPEG A ( 'mjpa' )"},
        {F("mjpb"), "Motion JPEG B ( 'mjpb' )"},
        {F(".SGI"), "SGI ( '.SGI' )"},
        {F("8BPS"), "Planar RGB ( '8BPS' )"},
        {F("PNTG"), "MacPaint ( 'PNTG' )"},
        {F("gif "), "GIF ( 'gif ' )"},
        {F("kpcd"), "Kodak Photo CD ( 'kpcd' )"},
        {F("qdgx"), "QuickDraw GX ( 'qdgx' )"},
        {F("avr "), "AVR JPEG ( 'avr ' )"},
        {F("dmb1"), "OpenDML JPEG ( 'dmb1' )"},
        {F("WRLE"), "BMP ( 'WRLE' )"},
        {F("WRAW"), "Windows Raw ( 'WRAW' )"},
        {F("path"), "Vector ( 'path' )"},
        {F("qdrw"), "QuickDraw ( 'qdrw' )"},
        {F("ripl"), "Water Ripple ( 'ripl' )"},
        {F("fire"), "Fire ( 'fire' )"},
        {F("clou"), "Cloud Codec 'clou' )"},
        {F("h261"), "H.261 ( 'h261' )"},
        {F("h263"), "H.263 ( 'h263' )"},
        {F("dvc "), "DV - NTSC ( 'dvc ' )"},
        {F("dvcp"), "DV - PAL ( 'dvcp' )"},
        {F("dvpp"), "DVCPRO - PAL ( 'dvpp' )"},
        {F("dv5n"), "DVCPRO50 - NTSC ( 'dv5n' )"},
        {F("dv5p"), "DVCPRO50 - PAL ( 'dv5p' )"},
        {F("dv1n"), "DV/DVCPRO 100 NTSC ( 'dv1n' )"},
        {F("dv1p"), "DV/DVCPRO 100 PAL ( 'dv1p' )"},
        {F("dvhp"), "DVCPRO HD 720p60 ( 'dvhp' )"},
        {F("dvh6"), "DVCPRO HD 1080i60 ( 'dvh6' )"},
        {F("dvh5"), "DVCPRO HD 1080i50 ( 'dvh5' )"},
        {F("base"), "Base ( 'base' )"},
        {F("flic"), "FLC ( 'flic' )"},
        {F("tga "), "Targa ( 'tga ' )"},
        {F("png "), "PNG ( 'png ' )"},
        {F("tiff"), " Tiff ( 'tiff' )"},
        {24, "24 Bit RGB "},
        {32, "32 Bit ARGB (Mac)"},
        {F("yuvu"), "YUV 8 Bit 4:2:2 signed ( 'yuvu' )"},
        {F("yuvs"), "YUV 8 Bit 4:2:2 ( 'yuvs' )"},
        {F("cmyk"), "CMYK ( 'cmyk' )"},
        {F("msvc"), "Microsoft Video 1 ( 'msvc' )"},
        {F("SVQ1"), "Sorenson Video ( 'SVQ1' )"},
        {F("SVQ3"), "Sorenson Video 3 ( 'SVQ3' )"},
        {F("IV41"), "Indeo Video 4.4 ( 'IV41' )"},
        {F("mp4v"), "MPEG-4 Video ( 'mp4v' )"},
        {F("b64a"), "ARGB 16 Bit ( 'b64a' )"},
        {F("b48r"), "RGB 16 Bit ( 'b48r' )"},
        {F("b32a"), "Gray Alpha 16 Bit ( 'b32a' )"},
        {F("b16g"), "Gray 16 Bit ( 'b16g' )"},
        {F("myuv"), "YUV 4:2:0 ( 'myuv' )"},
        {F("y420"), "YUV 8 Bit 4:2:0 ( 'y420' )"},
        {F("syv9"), "Sorenson YUV9 ( 'syv9' )"},
        {F("2vuy"), "YUV 8 Bit 4:2:2 ( '2vuy' )"},
        {F("2Vuy"), "YUV 8 Bit 4:2:2 ( '2Vuy' )"},
        {F("v308"), "YUV 8 Bit 4:4:4 ( 'v308' )"},
        {F("v408"), "YUVA 8 Bit 4:4:4:4 ( 'v408' )"},
        {F("v216"), "YUV 10,12,14,16 Bit 4:2:2 ( 'v216' )"},
        {F("v210"), "YUV 10 Bit 4:2:2 ( 'v210' )"},
        {F("v410"), "YUV 10 Bit 4:4:4 ( 'v410' )"},
        {F("r408"), "YUVA 8 Bit 4:4:4:4 ( 'r408' )"},
        {F("mjp2"), "JPEG 2000 ( 'mjp2' )"},
        {F("pxlt"), "Pixlet ( 'pxlt' )"},
        {F("avc1"), "H.264 ( 'avc1' )"},
        {F("r210"), "RGB 10 Bit ( 'r210' )"},
        {F("AV1x"), "Avid 1:1x ( 'AV1x' )"},
        {F("AVDJ"), "Avid Meridien Compressed ( 'AVDJ' )"},
        {F("AVUI"), "Avid Meridien Uncompressed ( 'AVUI' )"},
        {F("AVd1"), "Avid DV100 ( 'AVd1' )"},
        {F("AVdn"), "DNxHD Codec ( 'AVdn' )"},
        {F("AVdv"), "Avid DV ( 'AVdv' )"},
        {F("AVmp"), "Avid MPEG ( 'AVmp' )"},
        {F("AVup"), "Avid Packed ( 'AVup' )"},
        {F("R10k"), "RGB 10 Bit AJA ( 'R10k' )"},
        {F("R10g"), "RGB 10 Bit AJA ( 'R10g' )"},
        {F("apch"), "ProRes 422 (HQ)"},
        {F("apcn"), "ProRes 422"},
        {F("apcs"), "ProRes 422 (LT)"},
        {F("apco"), "ProRes 422 (Proxy)"},
        {F("ap4h"), "ProRes 4444"},
        {F("ap4x"), "ProRes 4444 XQ"},
        {F("xdvc"), "XDCAM EX 1080i50 (35 Mb/s VBR)"},
        {F("xdvb"), "XDCAM EX 1080i60 (35 Mb/s VBR)"},
        {F("xdvd"), "XDCAM EX 1080p24 (35 Mb/s VBR)"},
        {F("xdve"), "XDCAM EX 1080p25 (35 Mb/s VBR)"},
        {F("xdvf"), "XDCAM EX 1080p30 (35 Mb/s VBR)"},
        {F("xdv4"), "XDCAM EX 720p24 (35 Mb/s VBR)"},
        {F("xdv5"), "XDCAM EX 720p25 (35 Mb/s VBR)"},
        {F("xdv1"), "XDCAM EX 720p30 (35 Mb/s VBR)"},
        {F("xdva"), "XDCAM EX 720p50 (35 Mb/s VBR)"},
        {F("xdv9"), "XDCAM EX 720p60 (35 Mb/s VBR)"},
        {F("xdv3"), "XDCAM HD 1080i50 (35 Mb/s VBR)"},
        {F("xdv2"), "XDCAM HD 1080i60 (35 Mb/s VBR)"},
        {F("xdv6"), "XDCAM HD 1080p24 (35 Mb/s VBR)"},
        {F("xdv7"), "XDCAM HD 1080p25 (35 Mb/s VBR)"},
        {F("xdv8"), "XDCAM HD 1080p30 (35 Mb/s VBR)"},
        {F("xd5c"), "XDCAM HD422 1080i50 (50Mb/s)"},
        {F("xd5b"), "XDCAM HD422 1080i60 (50Mb/s)"},
        {F("xd5d"), "XDCAM HD422 1080p24 (50Mb/s)"},
        {F("xd5e"), "XDCAM HD422 1080p25 (50Mb/s)"},
        {F("xd5f"), "XDCAM HD422 1080p30 (50Mb/s)"},
        {F("xd54"), "XDCAM HD422 720p24 (50Mb/s)"},
        {F("xd55"), "XDCAM HD422 720p25 (50Mb/s)"},
        {F("xd5a"), "XDCAM HD422 720p50 (50Mb/s)"},
        {F("xd59"), "XDCAM HD422 720p60 (50Mb/s)"},
        {F("xd51"), "XDCAM HD422 720p30 (50Mb/s)"},
        {F("xdhd"), "XDCAM HD 540p"},
        {F("xdh2"), "XDCAM HD422 540p"},
        {F("m2v1"), "MPEG-2 Video ( 'm2v1' )"},
        {F("mp2v"), "MPEG-2 Video ( 'mp2v' )"},
        {F("mx3n"), "MPEG IMX 525/60 (30 Mb/s)"},
        {F("mx4n"), "MPEG IMX 525/60 (40 Mb/s)"},
        {F("mx5n"), "MPEG IMX 525/60 (50 Mb/s)"},
        {F("mx3p"), "MPEG IMX 625/50 (30 Mb/s)"},
        {F("mx4p"), "MPEG IMX 625/50 (40 Mb/s)"},
        {F("mx5p"), "MPEG IMX 625/50 (50 Mb/s)"},
        {F("hdv3"), "HDV 1080i50"},
        {F("hdv2"), "HDV 1080i60"},
        {F("hdv6"), "HDV 1080p24"},
        {F("hdv7"), "HDV 1080p25"},
        {F("hdv8"), "HDV 1080p30"},
        {F("hdv4"), "HDV 720p24"},
        {F("hdv5"), "HDV 720p25"},
        {F("hdv1"), "HDV 720p30"},
        {F("hdva"), "HDV 720p50"},
        {F("hdv9"), "HDV 720p60"},
        {F("dvh5"), "DVCProHD 1080 i50"},
        {F("dvh6"), "DVCProHD 1080 i60"},
        {F("dvh2"), "DVCProHD 1080 p30"},
        {F("dvh3"), "DVCProHD 1080 p25"},
        {F("dvhq"), "DVCProHD 720 p50"},
        {F("dvhp"), "DVCProHD 720 p60"},
        {F("dv5n"), "DVCPro50 - NTSC"},
        {F("dv5p"), "DVCPro50 - PAL"},
        {F("CFHD"), "CineForm HD"},
    };
    // Assignment through operator[] is what lets the later name win; insert or a braced map would
    // not replace an existing entry. So 'dvh5' ends up as "DVCProHD 1080 i50", not as the earlier
    // "DVCPRO HD 1080i50 ( 'dvh5' )".
    for (const auto& row : video)
        t.video[row.first] = row.second;

    // These names end in a space so that a codec name can follow directly. A vendor may have rows
    // below without having a name here, as 'lqt ' does; GetVendorName returns false for it.
    t.vendor = {
        {F("appl"), "Apple "}, {F("BMAG"), "Blackmagic "}, {F("qem "), "QEM "},
        {F("AVID"), "Avid "},  {F("AJA "), "AJA "},
    };

    // Codes are compared as numbers, so case counts: 'Ajav' and 'AjaV' are different vendors and
    // both have to be listed.
    const std::uint32_t appl = F("appl"), qem = F("qem "), bmag = F("BMAG"), aja = F("AJA "), ajav = F("Ajav"),
                        ajaV = F("AjaV"), keyg = F("KeyG"), lqt = F("lqt "), avid = F("AVID");
    Put(t, {F("2vuy"), F("2Vuy")}, {bmag, appl, aja, ajav, ajaV}, Row(1, 1, 0, 1, 51, 3, 2, 1, 601, 274));
    Put(t, {F("2vuy")}, {qem, keyg}, Row(1, 1, 0, 1, 51, 3, 2, 1, 601, 274));
    Put(t, {F("yuv2")}, {appl}, Row(1, 1, 0, 1, 51, 3, 2, 1, 601, 274));
    // Vendor 0 is an ordinary key, not a wildcard. It matches only a caller who passes 0; a vendor
    // missing from the list gets the default row.
    Put(t, {F("v210")}, {bmag, qem, 0, appl, aja, ajav, ajaV}, Row(1, 1, 0, 1, 51, 43, 2, 1, 601, 274));
    Put(t, {F("v210")}, {keyg}, Row(1, 1, 0, 1, 0, 43, 2, 0, 601, 274));
    // Differs from the row above only in the second flag, so GetCodecCanEncode is false for this
    // vendor.
    Put(t, {F("v210")}, {lqt}, Row(1, 0, 0, 1, 0, 43, 2, 0, 601, 274));
    Put(t, {F("YUY2"), F("yuvs")}, {appl}, Row(1, 0, 0, 1, 0, 158, 2, 0, 601, 274));
    // Shared row with no SDK encoding and no SDK pixel type (0), but with SDK read mode on.
    // Despite its name it also serves '2vuy' of vendor 'lqt ', so a change here reaches beyond the
    // compressed codecs.
    const CodecProperties compressed = Row(1, 0, 0, 1, 0, 3, 2, 0, 601, 274);
    Put(t, {F("2vuy")}, {lqt}, compressed);
    Put(t, {F("apch"), F("apcn"), F("apcs"), F("apco")}, {0, appl}, compressed);
    Put(t,
        {F("xdv1"), F("xdv2"), F("xdv3"), F("xdv4"), F("xdv5"), F("xdv6"), F("xdv7"), F("xdv8"), F("xdv9"),
         F("xdva"), F("xdvb"), F("xdvc"), F("xdvd"), F("xdve"), F("xdvf"), F("xd54"), F("xd55"), F("xd59"),
         F("xd5a"), F("xd5b"), F("xd5c"), F("xd5d"), F("xd5e"), F("xd5f"), F("mx3n"), F("mx4n"), F("mx5n"),
         F("mx3p"), F("mx4p"), F("mx5p"), F("hdv1"), F("hdv2"), F("hdv3"), F("hdv4"), F("hdv5"), F("hdv6"),
         F("hdv7"), F("hdv8"), F("hdv9"), F("hdva"), F("dvh2"), F("dvh3"), F("dvh5"), F("dvh6"), F("dvhp"),
         F("dvhq"), F("dv5n"), F("dv5p"), F("xd51"), F("xdhd"), F("xdh2"), F("m2v1"), F("mp2v")},
        {appl, qem}, compressed);
    // Full range and pixel type 17, unlike the other ProRes codes, which take the shared
    // legal-range row with type 3.
    Put(t, {F("ap4h"), F("ap4x")}, {0, appl}, Row(1, 0, 0, 1, 0, 17, 1, 0, 601, 274));
    // Both matrices are 601 here, so the frame size makes no difference to the matrix of this
    // pair.
    Put(t, {24}, {qem}, Row(1, 1, 0, 1, 51, 10, 1, 1, 601, 601));
    Put(t, {32}, {qem}, Row(1, 1, 0, 1, 51, 51, 1, 1, 601, 601));
    Put(t, {F("r210")}, {bmag}, Row(1, 1, 0, 1, 51, 22, 1, 1, 601, 274));
    Put(t, {F("raw ")}, {lqt, appl}, Row(1, 1, 0, 1, 51, 51, 1, 1, 601, 274));
    Put(t, {F("WRLE")}, {appl}, Row(1, 1, 0, 1, 51, 16, 1, 1, 601, 274));
    Put(t, {F("R10k"), F("R10g")}, {aja, ajav, ajaV}, Row(1, 1, 0, 1, 51, 2, 1, 1, 601, 274));
    Put(t, {F("IV41")}, {F("intl")}, Row(1, 1, 0, 1, 51, 3, 2, 1, 601, 601));
    Put(t, {F("rpza")}, {appl}, Row(1, 1, 0, 1, 51, 3, 2, 1, 601, 601));
    CodecProperties svq1 = Row(1, 1, 1, 1, 51, 3, 1, 1, 601, 601);
    // The only row with a raster check. It is null everywhere else, the default row included, so
    // it has to be tested before it is called.
    svq1.mRasterCheck = &GetCodecCanRasterSvq1;
    Put(t, {F("SVQ1")}, {F("SVis")}, svq1);
    // Also used for 'SVQ3', 'jpeg' and the Motion JPEG codes, so editing it for DV changes those
    // as well.
    const CodecProperties dv = Row(1, 1, 1, 1, 3, 3, 2, 2, 601, 274);
    Put(t, {F("SVQ3")}, {F("SMI ")}, dv);
    Put(t, {F("dvc "), F("dvcp"), F("dvpp")}, {avid, aja, appl, qem}, dv);
    Put(t, {F("jpeg")}, {appl, 0}, dv);
    Put(t, {F("mjpa"), F("mjpb")}, {appl}, dv);
    Put(t, {F("h261"), F("mp4v")}, {appl}, Row(1, 1, 0, 1, 3, 3, 2, 2, 601, 274));
    Put(t, {F("h263")}, {appl}, Row(1, 1, 1, 1, 17, 3, 2, 1, 601, 274));
    // Same type as in the 'h261' line but with vendor 0: the fourth flag is off, so
    // GetCodecSdkReadMode is true for 'mp4v' of 'appl' and false for vendor 0.
    Put(t, {F("mp4v")}, {0}, Row(1, 1, 0, 0, 3, 3, 2, 2, 601, 274));
    Put(t, {F("avc1")}, {F("MCpt")}, Row(1, 1, 0, 0, 3, 3, 2, 2, 601, 274));
    Put(t, {F("avc1")}, {0, F("oqt "), F("ElGt"), F("FFMP"), appl}, Row(1, 1, 0, 1, 3, 3, 2, 0, 601, 274));
    // This row and the three after it turn SDK read mode off for the codecs of this vendor.
    Put(t, {F("AV1x"), F("AVDJ"), F("AVUI")}, {avid}, Row(1, 1, 1, 0, 51, 17, 1, 1, 601, 274));
    Put(t, {F("AVd1")}, {avid}, Row(1, 1, 1, 0, 51, 17, 1, 2, 601, 601));
    Put(t, {F("AVdv"), F("AVup"), F("AVmp")}, {avid}, Row(1, 1, 1, 0, 51, 17, 1, 2, 601, 274));
    Put(t, {F("AVdn")}, {avid}, Row(1, 1, 1, 0, 3, 3, 2, 0, 601, 274));
    Put(t, {F("rle ")}, {appl}, Row(1, 1, 0, 1, 51, 17, 1, 1, 601, 601));
    Put(t, {F("mjp2"), F("tga "), F("8BPS"), F("cvid"), F("smc ")}, {appl}, Row(1, 1, 0, 0, 51, 3, 2, 1, 601, 601));
    Put(t, {F("png "), F("tiff")}, {appl}, Row(1, 1, 1, 0, 51, 3, 2, 1, 601, 601));
    // Range and both matrices are 0 here, so a caller must be ready for "none" and not treat the
    // values as a real range or matrix.
    Put(t, {F("CFHD")}, {F("cine"), appl, F("WAFN")}, Row(1, 1, 1, 1, 51, 3, 0, 1, 0, 0));
    // Audio formats share the table so that GetCodecCanEncode can answer for them; their pixel
    // type, range and matrices are 0.
    Put(t, {F("sowt"), F("in24"), F("in32")}, {appl, qem}, Row(1, 1, 0, 0, 0, 0, 0, 0, 0, 0));
}

// Common to the three name lookups. A null name turns the call into a plain test for presence, and
// on failure *name keeps its old value, so callers have to look at the result first.
bool Find(const std::map<std::uint32_t, const char*>& table, std::uint32_t key, const char** name)
{
    SetUpData();
    const auto it = table.find(key);
    if (it == table.end() || !it->second)
        return false;
    if (name)
        *name = it->second;
    return true;
}

// The start-up state; guarded by gStartUpLock.
std::mutex gStartUpLock;
// Successful Initialize calls not yet matched by Terminate. Whenever the lock is free,
// gInitialized is true exactly while this is above 0.
int gCount = 0;
bool gInitialized = false;
// Tells whether the run time is started now, not whether it is installed: it is false until the
// first successful Initialize and again after the last Terminate.
bool gAvailable = false;

// Takes the text first, while Log wants the value first. The value is the number that the messages
// call 'mInt'.
void Trace(const char* text, std::int64_t value) { GlobalOmekLog.Log(OmekLogTrace, value, text); }

}  // namespace

// Cheap to repeat, since after the first build call_once only checks its flag. The result is 0 on
// every return, so the callers here ignore it.
int SetUpData()
{
    std::call_once(gBuilt, Build);
    return 0;
}

bool GetAudioFormatName(std::uint32_t fourcc, const char** name)
{
    SetUpData();
    return Find(TheTables().audio, fourcc, name);
}

bool GetVideoCodecName(std::uint32_t fourcc, const char** name)
{
    SetUpData();
    return Find(TheTables().video, fourcc, name);
}

bool GetVendorName(std::uint32_t fourcc, const char** name)
{
    SetUpData();
    return Find(TheTables().vendor, fourcc, name);
}

// The reference stays valid for the life of the program, because the map is not changed after
// Build and the default row is static.
const CodecProperties& GetCodecProperties(std::uint32_t type, std::uint32_t vendor)
{
    SetUpData();
    const auto& codec = TheTables().codec;
    const auto it = codec.find({type, vendor});
    return it == codec.end() ? gDefault : it->second;
}

// An unlisted pair reads the default row: false here and in GetCodecSdkReadMode, 3 from
// GetCodecPixelType and 2 from GetCodecRange.
bool GetCodecCanEncode(std::uint32_t type, std::uint32_t vendor) { return GetCodecProperties(type, vendor).mB != 0; }
bool GetCodecSdkReadMode(std::uint32_t type, std::uint32_t vendor) { return GetCodecProperties(type, vendor).mD != 0; }
int GetCodecPixelType(std::uint32_t type, std::uint32_t vendor) { return GetCodecProperties(type, vendor).mPixelType; }
int GetCodecRange(std::uint32_t type, std::uint32_t vendor) { return GetCodecProperties(type, vendor).mRange; }
int MatrixOfColrCode(int code)
{
    // Code 1 gives 274 and code 6 gives 601. Negative and unknown codes reach the default, so the
    // argument needs no check beforehand, but the caller has to handle 0 before using the result
    // as a matrix.
    switch (code) {
    case 1: return 274;  // ITU-R BT.709
    case 4:              // FCC: the 525-line coefficients of its day, as BT.601
    case 5:              // ITU-R BT.470 System B, G (625 lines): BT.601
    case 6: return 601;  // SMPTE 170M / ITU-R BT.601 (525 lines)
    case 7: return 240;  // SMPTE 240M
    default: return 0;   // 0 RGB, 2 unspecified, 3 reserved, 8 YCgCo, 9.. BT.2020 and later
    }
}

int GetCodecMatrixSd(std::uint32_t type, std::uint32_t vendor) { return GetCodecProperties(type, vendor).mMatrixSd; }
int GetCodecMatrixHd(std::uint32_t type, std::uint32_t vendor) { return GetCodecProperties(type, vendor).mMatrixHd; }

// Audio and video codes stand in one list, so the caller need not say which kind it has. A code
// not listed, 0 included, counts as compressed. The label 0x00726177 is "raw" after a zero byte, a
// different number from F("raw ").
bool IsUncompressedFormat(std::uint32_t c)
{
    switch (c) {
    case F("NONE"): case F("raw "): case 0x00726177u: case 24: case 32: case F("twos"): case F("sowt"):
    case F("in24"): case F("in32"): case F("fl32"): case F("fl64"): case F("lpcm"): case 0x6D730002u:
    case F("qdgx"): case F("myuv"): case F("r210"): case F("r408"): case F("v210"): case F("v216"):
    case F("v308"): case F("v408"): case F("v410"): case F("yuv2"): case F("yuvs"): case F("yuvu"):
    case F("y420"): case F("2vuy"): case F("2Vuy"): case F(".SGI"): case F("8BPS"): case F("R10g"):
    case F("R10k"): case F("WRAW"): case F("WRLE"): case F("b16g"): case F("b32a"): case F("b48r"):
    case F("b64a"): case F("cmyk"): case F("cvid"):
        return true;
    default:
        return false;
    }
}

// Has the signature of mRasterCheck, through which the 'SVQ1' row reaches it. The message buffer
// is optional and is written only on failure.
bool GetCodecCanRasterSvq1(int width, int height, char* message, int size)
{
    // The limits are inclusive and checked per side, so 1920 x 1080 passes while an upright 1080 x
    // 1920 fails on its height.
    if (width <= 1920 && height <= 1080)
        return true;
    Trace("QuickTime::GetCodecCanRasterSvq1(): 'SVQ1' not capable of rasters greater HD. Returning failure.", 0);
    if (message && size > 0) {
        const char* text = "Sorenson Video does not support resolutions greater HD (1920 x 1080 pixels).\n";
        std::strncpy(message, text, std::size_t(size) - 1);
        // strncpy adds no terminator when the text fills the space, so the last byte is set by
        // hand. With size 1 the result is an empty string.
        message[size - 1] = '\0';
    }
    return false;
}

int Initialize(long flags)
{
    // Held through the whole start-up, so a second caller waits and then sees either a running run
    // time or a count of 0, never a half-started state.
    std::lock_guard<std::mutex> lock(gStartUpLock);
    // Further callers are only counted and their flags are ignored; the flags of the first caller
    // hold until the last Terminate.
    if (gCount > 0) {
        Trace("QuickTime::Initialize(): QuickTime environment is already initialized. See 'mInt' for old reference "
              "counter.",
              gCount);
        ++gCount;
        return 0;
    }
    // On failure the count stays 0, so the next call tries the start again.
    const std::int16_t e = InitializeQTML(flags);
    if (e != 0) {
        Trace("QuickTime::Initialize(): ERROR - InitializeQTML() failed! See 'mInt' for return code.", e);
        if (e == QtmlErrorNotInstalled) {
            Trace("QuickTime runtime is not installed!", e);
            gAvailable = false;
        }
        return e;
    }
    const std::int16_t m = EnterMovies();
    if (m != 0) {
        Trace("QuickTime::Initialize(): ERROR - EnterMovies() failed! See 'mInt' for return code.", m);
        // Undoes InitializeQTML, so that a failed start leaves nothing running and a retry begins
        // afresh.
        TerminateQTML();
        return m;
    }
    // Done with gStartUpLock held, which cannot deadlock because Build never takes that lock.
    SetUpData();  // cannot fail: the tables are built from constants
    ++gCount;
    gInitialized = true;
    gAvailable = true;
    Trace("QuickTime::Initialize(): QuickTime environment initialized.", 0);
    return 0;
}

int Terminate()
{
    std::lock_guard<std::mutex> lock(gStartUpLock);
    // A surplus call does nothing and returns 0, so the count cannot drop below zero.
    if (!gInitialized || gCount <= 0)
        return 0;
    // With two Initialize calls the count is 2; the first Terminate leaves 1 and returns, the
    // second reaches 0 and stops the run time.
    if (--gCount > 0)
        return 0;
    // No SDK movie reader is part of this program, so there is no reader
    // pool to free. The tables stay: they are constant once built.
    const std::int16_t e = ExitMovies();
    // Closes in the reverse order of the start. The state is reset even when ExitMovies reported
    // an error, so a nonzero result still means that the run time was shut down and can be started
    // again.
    TerminateQTML();
    gInitialized = false;
    gAvailable = false;
    gCount = 0;
    return e;
}

int InitializeCount()
{
    std::lock_guard<std::mutex> lock(gStartUpLock);
    return gCount;
}

bool IsQuickTimeAvailable()
{
    std::lock_guard<std::mutex> lock(gStartUpLock);
    return gAvailable;
}

}  // namespace QuickTime
