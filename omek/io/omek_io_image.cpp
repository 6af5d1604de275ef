// Stored frames of the clip's pixel type <-> the internal image (16-bit
// R, G, B, A per pixel), through the pixel converters, and the guarded
// entries ConvertLoad and ConvertSave.

#include "omek/io/OmekIoLog.h"
#include "omek/io/OmekStillCodecs.h"
#include "omek/io/omek_io.h"
#include "omek/pixel/ConvertPrimaries.h"
#include "omek/pixel/OmekBayer.h"
#include "omek/pixel/OmekYuvConvert.h"
#include "pcf/pcf/DataItemsCEC.h"
#include "qemcore/OmekOption.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// The stored line pitch of a clip: mLinePitch when positive, else the pitch
// of its pixel type at its width.
int ClipPitch(const OmekIo& clip)
{
    return clip.mLinePitch > 0 ? clip.mLinePitch : OmekIo::GetLinePitch(clip.mPixel, clip.mX);
}

// Sizes are computed in 64 bits and capped here, as the converters take int: 20000 * 20000 * 8 =
// 3200000000 becomes 2147483647 instead of wrapping to a negative size. A capped size understates
// the buffer, so it cannot lead a converter past the end. The lower end is not clamped.
int ClampedInt(std::int64_t value)
{
    return value > INT32_MAX ? INT32_MAX : static_cast<int>(value);
}

// ---------------------------------------------------------------------------
// The dispatch table: which converter serves which pixel type, with which
// arguments. A row names its converters; a converter whose family is not
// built yet has no function and fails with "<name> not available yet". The
// Y'CbCr 4:2:2 members that read the clip's matrix and range are reached
// through the pixel library's forms, which take them as arguments.

using ImportPlain = bool (*)(char*, int, const char*, int, int, int, int, bool);
using ImportMR = bool (*)(char*, int, const char*, int, int, int, int, bool, int, int);
// Bayer imports: (..., pattern, debayer, scratch, gain R, gain G, gain B, flag).
using ImportBayer = bool (*)(char*, int, const char*, int, int, int, int, bool, int, int, QemCore::Blob*, double,
                             double, double, int);
using ExportPlain = bool (*)(char*, int*, int, int, const char*, int, int, int, bool);
using ExportMR = bool (*)(char*, int*, int, int, const char*, int, int, int, bool, int, int);

// The kind selects the case in the switches of ImportImage and ExportImage, and with it the
// arguments a converter gets. A new kind needs a case in the switch of each direction it serves;
// without one it ends in the "unsupported mPixel" error. Export has cases for Plain, MatrixRange,
// Bgra and Jp2k.
enum class Kind : unsigned char {
    None,         // direction not supported: "unsupported mPixel"
    Plain,        // standard arguments
    MatrixRange,  // standard arguments, then mMatrix and mRange
    Bayer,        // Bayer demosaic with a pattern (1 GRBG, 2 RGGB, 3 GBRG, 4 BGGR)
    ArriPacked,   // type 139: raw copy for variable frame sizes, else Bayer pattern 1
    StwoArri,     // type 159: unpack 12-bit packed ARRI, then Bayer pattern 1
    Jp2k,
    Jpeg,
    Gfl,
    Png,
    Redv,
    Red1,
    Bgra,         // ExportBgra8 with the internal image's row pitch
};

// At most one of the three function pointers is set, the one that fits kind, and the switch in
// ImportImage reads just that one. The name is kept beside it so that an entry without a function
// can still be reported. The pattern has a meaning for the Bayer kinds alone.
struct ImportSide {
    Kind kind = Kind::None;
    const char* name = nullptr;
    ImportPlain plain = nullptr;
    ImportMR mr = nullptr;
    ImportBayer bayer = nullptr;
    int pattern = 0;
};

// There is no Bayer pointer on this side: the Bayer exports have the plain signature, and the
// pattern lies in the choice of the function, such as ExportMono16BeGrbg for type 113 and
// ExportMono16BeRggb for type 114.
struct ExportSide {
    Kind kind = Kind::None;
    const char* name = nullptr;
    ExportPlain plain = nullptr;
    ExportMR mr = nullptr;
};

// The types of a row share both directions. Types that agree in one direction only need rows of
// their own: 12 and 151 are both read by ImportBgra8, but the first is written by ExportBgra8 and
// the second by ExportArgb16Be.
struct Row {
    std::vector<int> types;
    ImportSide in;
    ExportSide out;
};

// These helpers fill the structs by position, so their values must follow the order of the fields
// in ImportSide and ExportSide. Leaving out the function keeps the pointer null, which turns into
// the "not available yet" message when the type is used.
ImportSide Imp(const char* name, ImportPlain f = nullptr) { return { Kind::Plain, name, f, nullptr, nullptr, 0 }; }
ImportSide ImpMR(const char* name, ImportMR f = nullptr) { return { Kind::MatrixRange, name, nullptr, f, nullptr, 0 }; }
// The kind can be overridden because types 139, 159 and 160 share converter and pattern and differ
// in what happens to the stored bytes before the converter sees them.
ImportSide ImpBayer(const char* name, int pattern, ImportBayer f = nullptr, Kind kind = Kind::Bayer)
{
    return { kind, name, nullptr, nullptr, f, pattern };
}
// Codec entries carry no function. Their case in the switch calls the codec through its hook, and
// the name serves for messages.
ImportSide ImpCodec(Kind kind, const char* name) { return { kind, name, nullptr, nullptr, nullptr, 0 }; }
ExportSide Exp(const char* name, ExportPlain f = nullptr) { return { Kind::Plain, name, f, nullptr }; }
ExportSide ExpMR(const char* name, ExportMR f = nullptr) { return { Kind::MatrixRange, name, nullptr, f }; }
ExportSide ExpCodec(Kind kind, const char* name) { return { kind, name, nullptr, nullptr }; }
// A default ExportSide has the kind None, so ExportImage refuses these types as unsupported; they
// can be read but not written.
const ExportSide kNoExport{};

const std::vector<Row>& DispatchRows()
{
    // Built once on the first call and constant afterwards. FindRow keeps pointers to the
    // elements, so the vector must not be changed or rebuilt later.
    static const std::vector<Row> rows = {
        {{1, 16}, Imp("ImportBgr8", &OmekIo::ImportBgr8), Exp("ExportBgr8", &OmekIo::ExportBgr8)},
        {{2, 73},
         Imp("ImportCineonRgb10Be", &OmekIo::ImportCineonRgb10Be),
         Exp("ExportCineonRgb10Be", &OmekIo::ExportCineonRgb10Be)},
        {{3,   97,  98,  100, 101, 103, 104, 105, 106, 107, 122, 123, 124, 125, 126, 127, 128, 129,
          133, 136, 137, 138, 166, 167, 169, 170, 181, 182, 183, 186, 187, 188, 189, 190, 204},
         ImpMR("ImportYuv8", &OmekPixelConvert::ImportYuv8),
         ExpMR("ExportYuv8", &OmekPixelConvert::ExportYuv8)},
        {{147, 148, 149, 150},
         ImpMR("ImportYuv8", &OmekPixelConvert::ImportYuv8),
         ExpMR("ExportDpxYuv10Le", &OmekPixelConvert::ExportDpxYuv10Le)},
        {{43, 96, 99, 102, 142, 143, 168, 191, 192, 193, 194, 195, 196, 197, 198, 199},
         ImpMR("ImportDpxYuv10Le", &OmekPixelConvert::ImportDpxYuv10Le),
         ExpMR("ExportDpxYuv10Le", &OmekPixelConvert::ExportDpxYuv10Le)},
        {{4},
         ImpMR("ImportYuv16LeFilter", &OmekIo::ImportYuv16LeFilter),
         ExpMR("ExportYuv16Le", &OmekPixelConvert::ExportYuv16Le)},
        {{5},
         ImpMR("ImportYuv16Be", &OmekPixelConvert::ImportYuv16Be),
         ExpMR("ExportYuv16Be", &OmekPixelConvert::ExportYuv16Be)},
        {{6}, Imp("ImportRgba16Le", &OmekIo::ImportRgba16Le), Exp("ExportRgba16Le", &OmekIo::ExportRgba16Le)},
        {{7}, Imp("ImportRgba16Be", &OmekIo::ImportRgba16Be), Exp("ExportRgba16Be", &OmekIo::ExportRgba16Be)},
        {{8}, Imp("ImportDpxRgb12Be", &OmekIo::ImportDpxRgb12Be), Exp("ExportDpxRgb12Be", &OmekIo::ExportDpxRgb12Be)},
        {{9, 26}, Imp("ImportRgb16Be", &OmekIo::ImportRgb16Be), Exp("ExportRgb16Be", &OmekIo::ExportRgb16Be)},
        {{25}, Imp("ImportRgb16Le", &OmekIo::ImportRgb16Le), Exp("ExportRgb16Le", &OmekIo::ExportRgb16Le)},
        {{10, 172}, Imp("ImportRgb8", &OmekIo::ImportRgb8), Exp("ExportRgb8", &OmekIo::ExportRgb8)},
        {{11}, Imp("ImportRgba8", &OmekIo::ImportRgba8), Exp("ExportRgba8", &OmekIo::ExportRgba8)},
        {{12, 17}, Imp("ImportBgra8", &OmekIo::ImportBgra8), ExpCodec(Kind::Bgra, "ExportBgra8")},
        {{151, 206}, Imp("ImportBgra8", &OmekIo::ImportBgra8), Exp("ExportArgb16Be", &OmekIo::ExportArgb16Be)},
        {{13}, Imp("ImportBgr10QemOld", &OmekIo::ImportBgr10QemOld), kNoExport},
        {{14}, Imp("ImportRgb10QemOld", &OmekIo::ImportRgb10QemOld), kNoExport},
        {{15}, ImpMR("ImportYuv10QemOld", &OmekPixelConvert::ImportYuv10QemOld), kNoExport},
        {{19, 34}, Imp("ImportMono16Le", &OmekIo::ImportMono16Le), ExpMR("ExportMono16Le", &OmekIo::ExportMono16Le)},
        {{20, 33}, Imp("ImportMono16Be", &OmekIo::ImportMono16Be), ExpMR("ExportMono16Be", &OmekIo::ExportMono16Be)},
        {{21},
         ImpMR("ImportDpxYuv10Be", &OmekPixelConvert::ImportDpxYuv10Be),
         ExpMR("ExportDpxYuv10Be", &OmekPixelConvert::ExportDpxYuv10Be)},
        {{22}, Imp("ImportDpxRgb10Be", &OmekIo::ImportDpxRgb10Be), kNoExport},
        {{23}, Imp("ImportCineonBgr10Be", &OmekIo::ImportCineonBgr10Be), kNoExport},
        {{24},
         ImpMR("ImportCineonYuv10Be", &OmekPixelConvert::ImportCineonYuv10Be),
         ExpMR("ExportCineonYuv10Be", &OmekPixelConvert::ExportCineonYuv10Be)},
        {{27, 74},
         Imp("ImportCineonRgb10", &OmekIo::ImportCineonRgb10),
         Exp("ExportCineonRgb10", &OmekIo::ExportCineonRgb10)},
        {{28},
         ImpMR("ImportYuv10", &OmekPixelConvert::ImportYuv10),
         ExpMR("ExportYuv10", &OmekPixelConvert::ExportYuv10)},
        {{29}, Imp("ImportRgb12", &OmekIo::ImportRgb12), Exp("ExportRgb12", &OmekIo::ExportRgb12)},
        {{30}, Imp("ImportRgba12", &OmekIo::ImportRgba12), Exp("ExportRgba12", &OmekIo::ExportRgba12)},
        {{31}, Imp("ImportMono8", &OmekIo::ImportMono8), ExpMR("ExportMono8", &OmekIo::ExportMono8)},
        {{32}, Imp("ImportMono12Be", &OmekIo::ImportMono12Be), ExpMR("ExportMono12Be", &OmekIo::ExportMono12Be)},
        {{37}, ImpMR("ImportYuva16Be", &OmekIo::ImportYuva16Be), ExpMR("ExportYuva16Be", &OmekIo::ExportYuva16Be)},
        {{38}, ImpMR("ImportYuva16Le", &OmekIo::ImportYuva16Le), ExpMR("ExportYuva16Le", &OmekIo::ExportYuva16Le)},
        {{39}, ImpMR("ImportYuva8", &OmekIo::ImportYuva8), ExpMR("ExportYuva8", &OmekIo::ExportYuva8)},
        {{40},
         ImpMR("ImportCineonYuva10Be", &OmekIo::ImportCineonYuva10Be),
         ExpMR("ExportCineonYuva10Be", &OmekIo::ExportCineonYuva10Be)},
        {{41},
         Imp("ImportCineonRgba10Be", &OmekIo::ImportCineonRgba10Be),
         Exp("ExportCineonRgba10Be", &OmekIo::ExportCineonRgba10Be)},
        {{44, 45, 47, 59, 164, 165, 205}, ImpCodec(Kind::Jp2k, "ImportJp2k"), ExpCodec(Kind::Jp2k, "ExportJp2k")},
        {{48}, ImpCodec(Kind::Jpeg, "ImportJpeg"), kNoExport},
        {{50}, ImpCodec(Kind::Gfl, "ImportGfl"), kNoExport},
        {{51, 173}, Imp("ImportArgb8", &OmekIo::ImportArgb8), Exp("ExportArgb8", &OmekIo::ExportArgb8)},
        {{53}, Imp("ImportCineonMono10Be", &OmekIo::ImportCineonMono10Be), kNoExport},
        {{54}, Imp("ImportCineonMono10Le", &OmekIo::ImportCineonMono10Le), kNoExport},
        {{55},
         Imp("ImportDpxMono10Be", &OmekIo::ImportDpxMono10Be),
         ExpMR("ExportDpxMono10Be", &OmekIo::ExportDpxMono10Be)},
        {{56},
         Imp("ImportDpxMono10Le", &OmekIo::ImportDpxMono10Le),
         ExpMR("ExportDpxMono10Le", &OmekIo::ExportDpxMono10Le)},
        {{57},
         Imp("ImportDpxV2Mono10Be", &OmekIo::ImportDpxV2Mono10Be),
         ExpMR("ExportDpxV2Mono10Be", &OmekIo::ExportDpxV2Mono10Be)},
        {{58},
         Imp("ImportDpxV2Mono10Le", &OmekIo::ImportDpxV2Mono10Le),
         ExpMR("ExportDpxV2Mono10Le", &OmekIo::ExportDpxV2Mono10Le)},
        {{63},
         ImpMR("ImportDpxV2Yuv8Be", &OmekIo::ImportDpxV2Yuv8Be),
         ExpMR("ExportDpxV2Yuv8Be", &OmekIo::ExportDpxV2Yuv8Be)},
        {{64},
         ImpMR("ImportDpxV2Yuv8Le", &OmekIo::ImportDpxV2Yuv8Le),
         ExpMR("ExportDpxV2Yuv8Le", &OmekIo::ExportDpxV2Yuv8Le)},
        {{65},
         ImpMR("ImportDpxV2Yuv10Be", &OmekIo::ImportDpxV2Yuv10Be),
         ExpMR("ExportDpxV2Yuv10Be", &OmekIo::ExportDpxV2Yuv10Be)},
        {{66},
         ImpMR("ImportDpxV2Yuv10Le", &OmekIo::ImportDpxV2Yuv10Le),
         ExpMR("ExportDpxV2Yuv10Le", &OmekIo::ExportDpxV2Yuv10Le)},
        {{67},
         ImpMR("ImportDpxV2Yuv444_8Be", &OmekIo::ImportDpxV2Yuv444_8Be),
         ExpMR("ExportDpxV2Yuv444_8Be", &OmekIo::ExportDpxV2Yuv444_8Be)},
        {{68},
         ImpMR("ImportDpxV2Yuv444_8Le", &OmekIo::ImportDpxV2Yuv444_8Le),
         ExpMR("ExportDpxV2Yuv444_8Le", &OmekIo::ExportDpxV2Yuv444_8Le)},
        {{69},
         ImpMR("ImportDpxV2Yuv444_10Be", &OmekIo::ImportDpxV2Yuv444_10Be),
         ExpMR("ExportDpxV2Yuv444_10Be", &OmekIo::ExportDpxV2Yuv444_10Be)},
        {{70},
         ImpMR("ImportDpxV2Yuv444_10Le", &OmekIo::ImportDpxV2Yuv444_10Le),
         ExpMR("ExportDpxV2Yuv444_10Le", &OmekIo::ExportDpxV2Yuv444_10Le)},
        {{71},
         Imp("ImportDpxV2Rgb8Be", &OmekIo::ImportDpxV2Rgb8Be),
         Exp("ExportDpxV2Rgb8Be", &OmekIo::ExportDpxV2Rgb8Be)},
        {{72},
         Imp("ImportDpxV2Rgb8Le", &OmekIo::ImportDpxV2Rgb8Le),
         Exp("ExportDpxV2Rgb8Le", &OmekIo::ExportDpxV2Rgb8Le)},
        {{75},
         Imp("ImportDpxV2Rgb12Be", &OmekIo::ImportDpxV2Rgb12Be),
         Exp("ExportDpxV2Rgb12Be", &OmekIo::ExportDpxV2Rgb12Be)},
        {{76},
         Imp("ImportDpxV2Rgb12Le", &OmekIo::ImportDpxV2Rgb12Le),
         Exp("ExportDpxV2Rgb12Le", &OmekIo::ExportDpxV2Rgb12Le)},
        {{95}, ImpCodec(Kind::Redv, "OmekRed::ImportRedv"), kNoExport},
        {{130}, ImpCodec(Kind::Red1, "OmekRed::ImportRed1"), kNoExport},
        {{108}, Imp("ImportRgb32fBe", &OmekIo::ImportRgb32fBe), Exp("ExportRgb32fBe", &OmekIo::ExportRgb32fBe)},
        {{109, 179}, Imp("ImportRgb32fLe", &OmekIo::ImportRgb32fLe), Exp("ExportRgb32fLe", &OmekIo::ExportRgb32fLe)},
        {{110}, Imp("ImportDpxV2Mono10BeNoLb", &OmekIo::ImportDpxV2Mono10BeNoLb), kNoExport},
        {{111}, Imp("ImportDpxV2Mono10LeNoLb", &OmekIo::ImportDpxV2Mono10LeNoLb), kNoExport},
        {{112}, Imp("ImportRgb16PlanarLe", &OmekIo::ImportRgb16PlanarLe), kNoExport},
        {{113},
         Imp("ImportBayer16Be", &OmekBayer::ImportMono16Be),
         Exp("ExportBayer16Be (GRBG)", &OmekBayer::ExportMono16BeGrbg)},
        {{114},
         Imp("ImportBayer16Be", &OmekBayer::ImportMono16Be),
         Exp("ExportBayer16Be (RGGB)", &OmekBayer::ExportMono16BeRggb)},
        {{115},
         Imp("ImportBayer16Be", &OmekBayer::ImportMono16Be),
         Exp("ExportBayer16Be (GBRG)", &OmekBayer::ExportMono16BeGbrg)},
        {{116},
         Imp("ImportBayer16Be", &OmekBayer::ImportMono16Be),
         Exp("ExportBayer16Be (BGGR)", &OmekBayer::ExportMono16BeBggr)},
        {{117},
         Imp("ImportBayerDpx16Be", &OmekBayer::ImportDpxMono16Be),
         Exp("ExportBayerDpx16Be (GRBG)", &OmekBayer::ExportDpxMono16BeGrbg)},
        {{118},
         Imp("ImportBayerDpx16Be", &OmekBayer::ImportDpxMono16Be),
         Exp("ExportBayerDpx16Be (RGGB)", &OmekBayer::ExportDpxMono16BeRggb)},
        {{119},
         Imp("ImportBayerDpx16Be", &OmekBayer::ImportDpxMono16Be),
         Exp("ExportBayerDpx16Be (GBRG)", &OmekBayer::ExportDpxMono16BeGbrg)},
        {{120},
         Imp("ImportBayerDpx16Be", &OmekBayer::ImportDpxMono16Be),
         Exp("ExportBayerDpx16Be (BGGR)", &OmekBayer::ExportDpxMono16BeBggr)},
        {{121},
         ImpMR("ImportDNxPackedYuv10", &OmekPixelConvert::ImportDNxPackedYuv10),
         ExpMR("ExportDNxPackedYuv10", &OmekPixelConvert::ExportDNxPackedYuv10)},
        {{134},
         ImpMR("ImportYuy2_10", &OmekIo::ImportYuy2_10),
         ExpMR("ExportYuy2_10", &OmekPixelConvert::ExportYuy2_10)},
        {{135},
         ImpMR("ImportUyvy_10", &OmekIo::ImportUyvy_10),
         ExpMR("ExportUyvy_10", &OmekPixelConvert::ExportUyvy_10)},
        {{144}, Imp("ImportRgba32fBe", &OmekIo::ImportRgba32fBe), Exp("ExportRgba32fBe", &OmekIo::ExportRgba32fBe)},
        {{145, 180},
         Imp("ImportRgba32fLe", &OmekIo::ImportRgba32fLe),
         Exp("ExportRgba32fLe", &OmekIo::ExportRgba32fLe)},
        {{152}, Imp("ImportArgb16Be", &OmekIo::ImportArgb16Be), Exp("ExportArgb16Be", &OmekIo::ExportArgb16Be)},
        {{184, 185}, Imp("ImportArgb16Le", &OmekIo::ImportArgb16Le), Exp("ExportArgb16Le", &OmekIo::ExportArgb16Le)},
        {{153}, ImpCodec(Kind::Png, "OmekPng::ImportPng"), kNoExport},
        {{158}, ImpMR("ImportYuy2", &OmekPixelConvert::ImportYuy2), kNoExport},
        {{171}, Imp("ImportCineonRgb12P3Be", &OmekIo::ImportCineonRgb12P3Be), kNoExport},
        {{139}, ImpBayer("ImportBayer16Le", 1, &OmekIo::ImportBayer16Le, Kind::ArriPacked), kNoExport},
        {{159}, ImpBayer("ImportBayer16Le", 1, &OmekIo::ImportBayer16Le, Kind::StwoArri), kNoExport},
        {{160}, ImpBayer("ImportBayer16Le", 1, &OmekIo::ImportBayer16Le), kNoExport},
        {{141, 161}, ImpBayer("ImportBayer16Le", 2, &OmekIo::ImportBayer16Le), kNoExport},
        {{140, 162}, ImpBayer("ImportBayer16Le", 3, &OmekIo::ImportBayer16Le), kNoExport},
        {{163}, ImpBayer("ImportBayer16Le", 4, &OmekIo::ImportBayer16Le), kNoExport},
        {{200}, ImpBayer("ImportDpxV2Bayer10Le", 1, &OmekIo::ImportDpxV2Bayer10Le), kNoExport},
        {{201}, ImpBayer("ImportDpxV2Bayer10Le", 2, &OmekIo::ImportDpxV2Bayer10Le), kNoExport},
        {{202}, ImpBayer("ImportDpxV2Bayer10Le", 3, &OmekIo::ImportDpxV2Bayer10Le), kNoExport},
        {{203}, ImpBayer("ImportDpxV2Bayer10Le", 4, &OmekIo::ImportDpxV2Bayer10Le), kNoExport},
    };
    return rows;
}

// The row of a pixel type; null for a type no row names.
const Row* FindRow(int type)
{
    // The rows are turned into a table indexed by type once, on the first call, so that the lookup
    // made for each image does not have to search the lists.
    static const std::array<const Row*, 256> index = [] {
        std::array<const Row*, 256> made{};
        for (const Row& row : DispatchRows())
            for (int t : row.types)
                if (t > 0 && t < 256 && !made[t])
                    made[t] = &row;
        return made;
    }();
    // mPixel is a plain int and may hold anything, so the range is checked before it is used as an
    // index. Type 0, which CreateFrame treats as not set yet, yields null.
    return type > 0 && type < 256 ? index[type] : nullptr;
}

// The result is false in every case, so that a caller can log and fail in one return statement.
// The logged line number is the one in this helper; the operation name tells which caller it was.
bool NotAvailable(const char* operation, const char* name, int type)
{
    GlobalOmekLog.Logf(OmekLogError, __LINE__, OMEK_IO_SOURCE "OmekIo::%s - %s not available yet", operation, name);
    GlobalOmekLog.Logf(OmekLogTrace, type, OMEK_IO_SOURCE "OmekIo::%s - %s", operation, OmekIo::GetPixelName(type));
    return false;
}

}  // namespace

OmekStillCodecs& OmekStillCodecHooks()
{
    // One set of hooks serves the whole process, and the returned reference lets a codec module
    // install its functions. The language guards the construction, but later writes to an entry
    // take no lock, so they should be done before other threads convert images.
    static OmekStillCodecs hooks;
    return hooks;
}

bool OmekIo::ImportJpeg(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                        bool bottomUp, int pixelType)
{
    // The hook is read on each call, so a module installed later takes effect at once. Without a
    // hook the call fails and leaves the output buffer untouched; the other codec entries below
    // work the same way.
    if (auto f = OmekStillCodecHooks().importJpeg)
        return f(out, outSize, in, inSize, pitch, width, height, bottomUp, pixelType);
    OMEK_IO_ERROR("OmekIo::ImportJpeg - the JPEG module is not available");
    return false;
}

bool OmekIo::ImportGfl(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                       bool bottomUp, int pixelType, int gflFormat)
{
    // gflFormat is handed on unchanged. ImportImage passes -1 when the index of the format could
    // not be found.
    if (auto f = OmekStillCodecHooks().importGfl)
        return f(out, outSize, in, inSize, pitch, width, height, bottomUp, pixelType, gflFormat);
    OMEK_IO_ERROR("OmekIo::ImportGfl - the GFL module is not available");
    return false;
}

bool OmekIo::ImportGflKludge(char* out, int outSize, int* outType, const char* in, int inSize, int width,
                             int height, int colourBits, int alphaBits, int gflFormat)
{
    // The pixel type of the result comes back through outType, which is not written when the hook
    // is missing, so a caller must look at the return value first.
    if (auto f = OmekStillCodecHooks().importGflKludge)
        return f(out, outSize, outType, in, inSize, width, height, colourBits, alphaBits, gflFormat);
    OMEK_IO_ERROR("OmekIo::ImportGflKludge - the GFL module is not available");
    return false;
}

bool OmekIo::ImportJp2k(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                        bool bottomUp, int matrix, int range)
{
    // Unlike the JPEG and GFL entries this one takes matrix and range in place of the pixel type.
    if (auto f = OmekStillCodecHooks().importJp2k)
        return f(out, outSize, in, inSize, pitch, width, height, bottomUp, matrix, range);
    OMEK_IO_ERROR("OmekIo::ImportJp2k - the JPEG 2000 module is not available");
    return false;
}

bool OmekIo::ImportJp2kReduced(char* out, int outSize, const char* in, int inSize, int* width, int* height,
                               bool bottomUp, int levels, int matrix, int range)
{
    // Width and height go to the hook as pointers, where ImportJp2k passes them as values, so a
    // caller should read them again after the call rather than rely on what it passed in.
    if (auto f = OmekStillCodecHooks().importJp2kReduced)
        return f(out, outSize, in, inSize, width, height, bottomUp, levels, matrix, range);
    OMEK_IO_ERROR("OmekIo::ImportJp2k - the JPEG 2000 module is not available");
    return false;
}

bool OmekIo::ExportJp2k(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width,
                        int height, bool bottomUp, int bitDepth, const OmekColorDescription& source,
                        const OmekColorDescription& target, const OmekJp2kSettings& settings, int matrix, int range,
                        bool yuv)
{
    // When the hook is missing, written is not set here. ExportImage has already zeroed its
    // counter by then; another caller has to do so itself.
    if (auto f = OmekStillCodecHooks().exportJp2k)
        return f(out, written, outSize, pitch, in, inSize, width, height, bottomUp, bitDepth, source, target,
                 settings, matrix, range, yuv);
    OMEK_IO_ERROR("OmekIo::ExportJp2k - the JPEG 2000 module is not available");
    return false;
}

// Finds the row of mPixel and calls its converter with the clip's geometry. The size of the out
// buffer is not a parameter, so the caller must provide mX * mY * 8 bytes; ConvertLoad checks this
// before it calls.
bool OmekIo::ImportImage(char* out, const char* in, int filled)
{
    if (mX <= 0 || mY <= 0) {
        OMEK_IO_ERROR("OmekIo::ImportImage - mX <= 0 || mY <= 0");
        return false;
    }
    if (!out) {
        OMEK_IO_ERROR("OmekIo::ImportImage - !pOut");
        return false;
    }
    if (!in) {
        OMEK_IO_ERROR("OmekIo::ImportImage - !pIn");
        return false;
    }
    if (filled <= 0) {
        OMEK_IO_ERROR("OmekIo::ImportImage - filled <= 0");
        return false;
    }
    // Four channels of 16 bits make 8 bytes per pixel, so 1920 x 1080 needs 16588800 bytes. The
    // figure follows from the clip's size and not from the real buffer.
    const int outSize = ClampedInt(static_cast<std::int64_t>(mX) * mY * 8);
    const int pitch = ClipPitch(*this);
    const Row* row = FindRow(mPixel);
    // Two cases share the message: a type that no row names and a row without an import side.
    if (!row || row->in.kind == Kind::None) {
        OMEK_IO_ERROR("OmekIo::ImportImage - unsupported mPixel");
        return false;
    }
    const ImportSide& side = row->in;
    const OmekStillCodecs& codecs = OmekStillCodecHooks();
    switch (side.kind) {
    case Kind::Plain:
        if (!side.plain)
            return NotAvailable("ImportImage", side.name, mPixel);
        return side.plain(out, outSize, in, filled, pitch, mX, mY, mBottomUp);
    case Kind::MatrixRange:
        if (!side.mr)
            return NotAvailable("ImportImage", side.name, mPixel);
        return side.mr(out, outSize, in, filled, pitch, mX, mY, mBottomUp, mMatrix, mRange);
    case Kind::Bayer:
        if (!side.bayer)
            return NotAvailable("ImportImage", side.name, mPixel);
        // No scratch buffer, a gain of 1.0 for each colour, which leaves the balance as it is, and
        // a flag of 0. The pattern comes from the row and the demosaic method from the clip.
        return side.bayer(out, outSize, in, filled, pitch, mX, mY, mBottomUp, side.pattern, mDebayer, nullptr, 1.0,
                          1.0, 1.0, 0);
    case Kind::ArriPacked:
        // With variable frame sizes the stored bytes are passed through undecoded, so out then
        // holds no R, G, B, A image although the result is true. The copy is limited to the
        // smaller of input and output; bytes of out beyond it keep their old content.
        if (mVariableFrameSize) {
            std::memcpy(out, in, static_cast<std::size_t>(std::min(filled, outSize)));
            return true;
        }
        if (!side.bayer)
            return NotAvailable("ImportImage", side.name, mPixel);
        return side.bayer(out, outSize, in, filled, pitch, mX, mY, mBottomUp, side.pattern, mDebayer, nullptr, 1.0,
                          1.0, 1.0, 0);
    case Kind::StwoArri: {
        // Both steps are checked before any work is done, the unpacker first, so that the log
        // names the part that is missing and no buffer is allocated for nothing.
        if (!codecs.unpackArriBayer12)
            return NotAvailable("ImportImage", "OmekDpx::DpxStwoArriMono12LePackedBayer_To_Mono16LeBayer1", mPixel);
        if (!side.bayer)
            return NotAvailable("ImportImage", side.name, mPixel);
        // The unpacked mosaic holds one 16-bit sample per pixel, so 2880 x 1620 needs 9331200
        // bytes. A product above INT32_MAX is not narrowed; 0 bytes are requested in its place.
        const std::int64_t bytes = static_cast<std::int64_t>(mX) * mY * 2;
        QemCore::Blob unpacked(bytes > INT32_MAX ? 0 : static_cast<int>(bytes));
        // The buffer is tested first, and the || keeps the unpacker from running without one. The
        // destination pitch of mX * 2 means lines without padding, which the demosaic call below
        // relies on.
        if (!unpacked.data || !codecs.unpackArriBayer12(unpacked.data, unpacked.allocated, mX * 2, in, filled, mX,
                                                        mY, mBottomUp)) {
            OMEK_IO_ERROR("OmekIo::ImportImage - OmekDpx::DpxStwoArriMono12LePackedBayer_To_Mono16LeBayer1() failed");
            return false;
        }
        // The unpacker was already given mBottomUp, so the demosaic step gets false; passing the
        // flag again would have the line order handled twice. The pitch is that of the unpacked
        // buffer and not the stored one, and pattern 1 matches the row of type 159.
        return side.bayer(out, outSize, unpacked.data, static_cast<int>(bytes), mX * 2, mX, mY, false, 1, mDebayer,
                          nullptr, 1.0, 1.0, 1.0, 0);
    }
    case Kind::Jp2k: return ImportJp2k(out, outSize, in, filled, pitch, mX, mY, mBottomUp, mMatrix, mRange);
    case Kind::Jpeg: return ImportJpeg(out, outSize, in, filled, pitch, mX, mY, mBottomUp, mPixel);
    case Kind::Gfl: {
        int format = -1;
        // A format index that cannot be found is logged but does not stop the import. It is set
        // back to -1 because the hook may have written to it before it failed.
        if (!codecs.gflFormatIndex || !codecs.gflFormatIndex(this, &format)) {
            OMEK_IO_ERROR("OmekIo::ImportImage - dynamic_cast<class OmekGfl>(this) failed");
            format = -1;
        }
        return ImportGfl(out, outSize, in, filled, pitch, mX, mY, mBottomUp, mPixel, format);
    }
    case Kind::Png:
        // PNG and the two RED kinds have no wrapper method, so their hooks are tested and called
        // right here. The RED calls take the clip's debayer setting in addition.
        if (!codecs.importPng)
            return NotAvailable("ImportImage", side.name, mPixel);
        return codecs.importPng(out, outSize, in, filled, pitch, mX, mY, mBottomUp);
    case Kind::Redv:
        if (!codecs.importRedv)
            return NotAvailable("ImportImage", side.name, mPixel);
        return codecs.importRedv(out, outSize, in, filled, pitch, mX, mY, mBottomUp, mDebayer);
    case Kind::Red1:
        if (!codecs.importRed1)
            return NotAvailable("ImportImage", side.name, mPixel);
        return codecs.importRed1(out, outSize, in, filled, pitch, mX, mY, mBottomUp, mDebayer);
    // Left for the kinds without an import case, such as Bgra, which exists for export alone.
    default: break;
    }
    OMEK_IO_ERROR("OmekIo::ImportImage - unsupported mPixel");
    return false;
}

// The counterpart of ImportImage: the same table, its export side, and the internal image as
// input. The caller must provide pitch * mY bytes at out and mX * mY * 8 bytes at in, as neither
// real size is known here.
bool OmekIo::ExportImage(char* out, int* written, const char* in)
{
    // Cleared before the first check, so that a caller who ignores the result reads 0 bytes after
    // an early failure and not a stale count.
    if (written)
        *written = 0;
    if (mX <= 0 || mY <= 0) {
        OMEK_IO_ERROR("OmekIo::ExportImage - mX <= 0 || mY <= 0");
        return false;
    }
    if (!out) {
        OMEK_IO_ERROR("OmekIo::ExportImage - !pOut");
        return false;
    }
    if (!in) {
        OMEK_IO_ERROR("OmekIo::ExportImage - !pIn");
        return false;
    }
    int ignored = 0;
    // The converters are always given a valid counter, even when the caller does not want the
    // number.
    int* count = written ? written : &ignored;
    const int pitch = ClipPitch(*this);
    // The room offered to a converter is the stored size of the image: a pitch of 5760 and 1080
    // lines give 6220800 bytes. The JPEG 2000 encoder gets the same limit, although its output has
    // no fixed line pitch.
    const int outSize = ClampedInt(static_cast<std::int64_t>(pitch) * mY);
    const int inSize = ClampedInt(static_cast<std::int64_t>(mX) * mY * 8);
    const Row* row = FindRow(mPixel);
    if (!row || row->out.kind == Kind::None) {
        OMEK_IO_ERROR("OmekIo::ExportImage - unsupported mPixel");
        GlobalOmekLog.Logf(OmekLogTrace, mPixel, OMEK_IO_SOURCE "OmekIo::ExportImage - %s", GetPixelName(mPixel));
        return false;
    }
    const ExportSide& side = row->out;
    switch (side.kind) {
    case Kind::Plain:
        if (!side.plain)
            return NotAvailable("ExportImage", side.name, mPixel);
        return side.plain(out, count, outSize, pitch, in, inSize, mX, mY, mBottomUp);
    case Kind::MatrixRange:
        if (!side.mr)
            return NotAvailable("ExportImage", side.name, mPixel);
        return side.mr(out, count, outSize, pitch, in, inSize, mX, mY, mBottomUp, mMatrix, mRange);
    // ExportBgra8 has one more parameter, the row pitch of the internal image at 8 bytes per
    // pixel, so it does not fit the plain signature and needs its own kind.
    case Kind::Bgra: return ExportBgra8(out, count, outSize, pitch, in, inSize, mX, mY, mBottomUp, 8 * mX);
    case Kind::Jp2k: {
        const bool yuv = mPixel == 164 || mPixel == 165;
        // For XYZ types the colour descriptions are built with 1931 whatever the clip's matrix
        // says. The encoder call below still receives mMatrix itself as its matrix argument.
        const int matrix = IsXyz(mPixel) ? 1931 : mMatrix;
        OmekColorDescription source, target;
        // Source and target are set up with the same values, so the two descriptions ask for no
        // change of colour between image and file.
        source.Init(mPixel, matrix, 1, 0.0);
        target.Init(mPixel, matrix, 1, 0.0);
        OmekJp2kSettings settings;
        settings.Init(mOptions);
        int colour = 0, alpha = 0;
        // The colour depth is an argument of the encoder, so encoding stops when it cannot be
        // determined. The alpha depth is fetched by the same call but not passed on.
        if (!GetBitDepths(&colour, &alpha)) {
            OMEK_IO_ERROR("OmekIo::ExportImage - GetBitDepth() failed");
            return false;
        }
        return ExportJp2k(out, count, outSize, pitch, in, inSize, mX, mY, mBottomUp, colour, source, target, settings,
                          mMatrix, mRange, yuv);
    }
    default: break;
    }
    OMEK_IO_ERROR("OmekIo::ExportImage - unsupported mPixel");
    GlobalOmekLog.Logf(OmekLogTrace, mPixel, OMEK_IO_SOURCE "OmekIo::ExportImage - %s", GetPixelName(mPixel));
    return false;
}

// Short form: it describes the source by the clip's own matrix and range and asks for 274 as
// colour space and transfer, with the range kept. The full form uses the two descriptions for JPEG
// 2000 types alone, so for other types they have no effect.
bool OmekIo::ConvertLoad(char* pRgba, int allocated, const char* pIn, int filled)
{
    OmekColorDescription source, target;
    source.Init(mPixel, mMatrix, mRange, 0.0);
    target.colorSpace = 274;
    target.range = mRange;
    target.transfer = 274;
    target.gamma = 1.0;
    return ConvertLoad(pRgba, allocated, &source, pIn, filled, &target);
}

ProcessingCoreFramework::ColorFormat OmekIo::GetColorformatIn() const
{
    using namespace ProcessingCoreFramework;
    using DataIDs::DataIDInteger;
    // A format set on the clip takes precedence; the rest derives one from matrix, range and pixel
    // type.
    if (mColorformatIn.IsValid())
        return mColorformatIn;
    ColorFormat format;
    const bool yuv = IsYuv(mPixel);
    // These starting values remain for a matrix that the switch does not list: the colour space
    // keeps id 1, and the transfer goes through the validity test at the end.
    DataIDInteger representation(std::uint64_t{0}), space(std::uint64_t{1}), transfer(std::uint64_t{0});
    switch (mMatrix) {
    case 601:
    case 125:
        representation = DataItemsCEC::IDColorRepresentationYPbPr601;
        space = DataItemsCEC::IDColorSpaceRec601;
        transfer = DataItemsCEC::IDTransferFunctionPlainGamma2point4;
        break;
    // 240 has a Y'PbPr representation of its own but shares colour space and transfer function
    // with 274 and 709.
    case 240:
        representation = DataItemsCEC::IDColorRepresentationYPbPr240M;
        space = DataItemsCEC::IDColorSpaceRec709;
        transfer = DataItemsCEC::IDTransferFunctionPlainGamma2point4;
        break;
    case 274:
    case 709:
        representation = DataItemsCEC::IDColorRepresentationYPbPr709;
        space = DataItemsCEC::IDColorSpaceRec709;
        transfer = DataItemsCEC::IDTransferFunctionPlainGamma2point4;
        break;
    case 1931:
        representation = DataItemsCEC::IDColorRepresentationRGB;
        space = DataItemsCEC::IDColorSpaceXYZ;
        transfer = DataItemsCEC::IDTransferFunctionDCDM;
        break;
    default: break;
    }
    // The matrix decides the representation of Y'CbCr types alone. An RGB type with matrix 709 is
    // described as RGB, yet still takes the Rec. 709 colour space and transfer from the switch.
    format.mColorRepresentationID = yuv ? representation : DataItemsCEC::IDColorRepresentationRGB;
    format.mColorSpaceID = space;
    // Ranges 1 and 2 are taken as they are. Any other value, 0 for example, is decided by the
    // pixel type: head range for Y'CbCr, full range for RGB.
    if (mRange == 1)
        format.mEncodingRangeID = DataItemsCEC::IDEncodingRangeFull;
    else if (mRange == 2)
        format.mEncodingRangeID = DataItemsCEC::IDEncodingRangeHeadAlphaFull;
    else
        format.mEncodingRangeID = yuv ? DataItemsCEC::IDEncodingRangeHeadAlphaFull : DataItemsCEC::IDEncodingRangeFull;
    // A transfer function that is not valid is replaced by id 1, so the caller does not receive an
    // invalid id in this field.
    format.mTransferFunctionID = transfer.IsValid() ? transfer : DataIDInteger(std::uint64_t{1});
    return format;
}

bool OmekIo::ConvertLoad(char* pRgba, int allocated, const OmekColorDescription* source, const char* pIn, int filled,
                         const OmekColorDescription* target)
{
    if (!pRgba || !pIn) {
        OMEK_IO_ERROR("OmekIo::ConvertLoad - !pRgba || !pIn");
        return false;
    }
    // The image consists of 16-bit values, so an odd address would make each access to them
    // misaligned.
    if (reinterpret_cast<std::uintptr_t>(pRgba) & 1) {
        OMEK_IO_ERROR("OmekIo::ConvertLoad - reinterpret_cast<Huge>(pRgba) & 1");
        return false;
    }
    if (!mIsValid) {
        OMEK_IO_ERROR("OmekIo::ConvertLoad - !mIsValid");
        return false;
    }
    // Formed in 64 bits, so large sizes compare correctly. Since allocated is an int, passing this
    // check also proves that imageSize fits into an int, and the casts further down lose nothing.
    const std::int64_t imageSize = static_cast<std::int64_t>(mX) * mY * 8;
    if (allocated < imageSize) {
        OMEK_IO_ERROR("OmekIo::ConvertLoad - allocated < 2 * 4 * GetX() * GetY()");
        return false;
    }
    const bool result = ImportImage(pRgba, pIn, filled);
    // JPEG 2000 types alone get a second step, which converts the decoded image in place from the
    // source to the target description. It is skipped when either description is null. A failure
    // there is logged, while the return value reports the import.
    if (result && IsJpeg2000PixelType(mPixel) && source && target) {
        int written = 0;
        // Output and input are the same buffer. The target's values come before the source's, so
        // the two groups must not be swapped when this call is edited.
        if (!ConvertPrimaries(pRgba, &written, static_cast<int>(imageSize), pRgba, static_cast<int>(imageSize), mX,
                              mY, target->colorSpace, target->range, target->transfer, target->gamma,
                              source->colorSpace, source->range, source->transfer, source->gamma, 1))
            OMEK_IO_ERROR("OmekIo::ConvertLoad - ConvertPrimaries() failed");
    }
    return result;
}

// The second parameter is unnamed and not looked at. The caller must make sure that pitch * mY
// bytes are available from pOut + offset on, as ExportImage derives its limit from the clip and
// not from the buffer.
bool OmekIo::ConvertSave(char* pOut, int, int offset, int* written, const char* pRgba, int filled)
{
    if (!pRgba || !pOut) {
        OMEK_IO_ERROR("OmekIo::ConvertSave - !pRgba || !pOut");
        return false;
    }
    if (reinterpret_cast<std::uintptr_t>(pRgba) & 1) {
        OMEK_IO_ERROR("OmekIo::ConvertSave - reinterpret_cast<Huge>(pRgba) & 1");
        return false;
    }
    if (!mIsValid) {
        OMEK_IO_ERROR("OmekIo::ConvertSave - !mIsValid");
        return false;
    }
    // ExportImage tells the converters that mX * mY * 8 bytes can be read, so a shorter input has
    // to be refused here: for 1920 x 1080 that is anything below 16588800 bytes.
    if (filled < static_cast<std::int64_t>(mX) * mY * 8) {
        OMEK_IO_ERROR("OmekIo::ConvertSave - filled < 2 * 4 * GetX() * GetY()");
        return false;
    }
    // The offset leaves the bytes in front of the image alone, for instance for a header. It is
    // not added to written, which holds the converter's own count.
    return ExportImage(pOut + offset, written, pRgba);
}
