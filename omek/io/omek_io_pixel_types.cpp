// The pixel-type catalogue: display names, bit depths, chroma sampling,
// colour classes, line pitch and codec families of every OmekType, plus the
// small stateless image utilities beside it (four-character codes, vertical
// mirror, film-stock prefixes of keycodes, colour descriptions, JPEG 2000
// settings, image fit).
//
// The facts are kept as data: each table below lists the types of one
// property exactly as the catalogue states them, and Catalogue() turns the
// lists into one record per type once.

#include "omek/io/OmekIoLog.h"
#include "qemcore/OmekOption.h"
#include "omek/io/omek_io.h"

#include <cstdlib>
#include <utility>
#include <cstring>

namespace {

// Answers questions about an image type from its number alone. Names come straight from an array
// indexed by that number; depths, sampling, colour classes, families and line pitch go through
// Facts(), which checks the number and returns the record Catalogue() builds on first use. Nothing
// writes to the records after that, so the queries can be called in any order. Joinable types and
// the raw type list have tables of their own, which do not follow a change in the catalogue. The
// helpers and records further down do not touch the catalogue at all.
const char* const kNames[OmekTypeLast + 1] = {
    /*   0 */ nullptr,
    /*   1 */ "8 bit BGR",
    /*   2 */ "10 bit RGB cineon big endian",
    /*   3 */ "8 bit UYVY",
    /*   4 */ "16 bit YUV422 little endian",
    /*   5 */ "16 bit YUV422 big endian",
    /*   6 */ "16 bit RGBA little endian",
    /*   7 */ "16 bit RGBA big endian",
    /*   8 */ "12 bit RGB big endian",
    /*   9 */ "16 bit RGB cineon big endian",
    /*  10 */ "8 bit RGB",
    /*  11 */ "8 bit RGBA",
    /*  12 */ "8 bit BGRA",
    /*  13 */ "10 bit BGR",
    /*  14 */ "10 bit RGB",
    /*  15 */ "10 bit YUV422",
    /*  16 */ "8 bit BGR",
    /*  17 */ "8 bit BGRA",
    /*  18 */ "OBSOLETE!",
    /*  19 */ "16 bit monochrom little endian",
    /*  20 */ "16 bit monochrom big endian",
    /*  21 */ "10 bit YUV422 dpx",
    /*  22 */ "10 bit RGB dpx",
    /*  23 */ "10 bit BGR cineon big endian",
    /*  24 */ "10 bit YUV422 cineon big endian",
    /*  25 */ "16 bit RGB little endian",
    /*  26 */ "16 bit RGB big endian",
    /*  27 */ "10 bit RGB cineon little endian",
    /*  28 */ "10 bit raw YUV422",
    /*  29 */ "12 bit RGB",
    /*  30 */ "12 bit RGBA",
    /*  31 */ "8 bit Luma",
    /*  32 */ "12 bit Luma",
    /*  33 */ "16 bit Luma big endian",
    /*  34 */ "16 bit Luma little endian",
    /*  35 */ "8 bit RGB SGI format (not realtime)",
    /*  36 */ "16 bit RGB SGI format (not realtime)",
    /*  37 */ "16 bit raw YUVA4224 big endian",
    /*  38 */ "16 bit raw YUVA4224 little endian",
    /*  39 */ "8 bit YUVA4224",
    /*  40 */ "10 bit YUVA4224",
    /*  41 */ "10 bit RGBA",
    /*  42 */ nullptr,
    /*  43 */ "10 bit YUV422 (v210)",
    /*  44 */ "JPEG2000 8 bit RGB",
    /*  45 */ "JPEG2000 12 bit RGB",
    /*  46 */ nullptr,
    /*  47 */ "JPEG2000 12 bit XYZ",
    /*  48 */ nullptr,
    /*  49 */ nullptr,
    /*  50 */ nullptr,
    /*  51 */ nullptr,
    /*  52 */ nullptr,
    /*  53 */ nullptr,
    /*  54 */ nullptr,
    /*  55 */ nullptr,
    /*  56 */ nullptr,
    /*  57 */ nullptr,
    /*  58 */ nullptr,
    /*  59 */ "JPEG2000 10 bit RGB",
    /*  60 */ nullptr,
    /*  61 */ nullptr,
    /*  62 */ nullptr,
    /*  63 */ "8 bit YUV422 b.e. V2",
    /*  64 */ "8 bit YUV422 l.e. V2",
    /*  65 */ "10 bit YUV422 b.e. V2",
    /*  66 */ "10 bit YUV422 l.e. V2",
    /*  67 */ "8 bit YUV444 b.e. V2",
    /*  68 */ "8 bit YUV444 l.e. V2",
    /*  69 */ "10 bit YUV444 b.e. V2",
    /*  70 */ "10 bit YUV444 l.e. V2",
    /*  71 */ "8 bit RGB b.e. V2",
    /*  72 */ "8 bit RGB l.e. V2",
    /*  73 */ "10 bit RGB b.e. V2",
    /*  74 */ "10 bit RGB l.e. V2",
    /*  75 */ "12 bit RGB b.e. V2",
    /*  76 */ "12 bit RGB l.e. V2",
    /*  77 */ "16 bit RGB b.e. V2",
    /*  78 */ "16 bit RGB l.e. V2",
    /*  79 */ "8 bit YUVA4224 b.e. V2",
    /*  80 */ "8 bit YUVA4224 l.e. V2",
    /*  81 */ "10 bit YUVA4224 b.e. V2",
    /*  82 */ "10 bit YUVA4224 l.e. V2",
    /*  83 */ "8 bit YUVA4444 b.e. V2",
    /*  84 */ "8 bit YUVA4444 l.e. V2",
    /*  85 */ "10 bit YUVA4444 b.e. V2",
    /*  86 */ "10 bit YUVA4444 l.e. V2",
    /*  87 */ "8 bit RGBA b.e. V2",
    /*  88 */ "8 bit RGBA l.e. V2",
    /*  89 */ "10 bit RGBA b.e. V2",
    /*  90 */ "10 bit RGBA l.e. V2",
    /*  91 */ "12 bit RGBA b.e. V2",
    /*  92 */ "12 bit RGBA l.e. V2",
    /*  93 */ "16 bit RGBA b.e. V2",
    /*  94 */ "16 bit RGBA l.e. V2",
    /*  95 */ "REDCODE (R)",
    /*  96 */ "DNxHD,1080p,10bit,220Mbps",
    /*  97 */ "DNxHD,1080p,8bit,145Mbps",
    /*  98 */ "DNxHD,1080p,8bit,220Mbps",
    /*  99 */ "DNxHD,720p,10bit,185Mbps",
    /* 100 */ "DNxHD,720p,8bit,185Mbps",
    /* 101 */ "DNxHD,720p,8bit,120Mbps",
    /* 102 */ "DNxHD,1080i,10bit,220Mbps",
    /* 103 */ "DNxHD,1080i,8bit,145Mbps",
    /* 104 */ "DNxHD,1080i,8bit,220Mbps",
    /* 105 */ "DNxHD,Thin,8bit,145Mbps",
    /* 106 */ "DNxHD,1080p,8bit,36Mbps",
    /* 107 */ "MPEG2 VES",
    /* 108 */ "32 bit RGB b.e. (f)",
    /* 109 */ "32 bit RGB l.e. (f)",
    /* 110 */ nullptr,
    /* 111 */ nullptr,
    /* 112 */ "16 bit RGB l.e. planar",
    /* 113 */ "16 bit Bayer #1 GRBG b.e.",
    /* 114 */ "16 bit Bayer #2 RGGB b.e.",
    /* 115 */ "16 bit Bayer #3 GBRG b.e.",
    /* 116 */ "16 bit Bayer #4 BGGR b.e.",
    /* 117 */ "16 bit Bayer #1 GRBG DPX b.e.",
    /* 118 */ "16 bit Bayer #2 RGGB DPX b.e.",
    /* 119 */ "16 bit Bayer #3 GBRG DPX b.e.",
    /* 120 */ "16 bit Bayer #4 BGGR DPX b.e.",
    /* 121 */ "DNxHD Packed 10 bit Yuv",
    /* 122 */ "IMX50",
    /* 123 */ "IMX40",
    /* 124 */ "IMX30",
    /* 125 */ "IMX25",
    /* 126 */ "XDCamHD 50Mbps CBR 8Bit 4:2:2",
    /* 127 */ "DVCProHD100",
    /* 128 */ "DVCPro50",
    /* 129 */ "DVCPro25",
    /* 130 */ "REDCODE (R)",
    /* 131 */ "REDCODE (R)",
    /* 132 */ "REDCODE (R)",
    /* 133 */ "DV25",
    /* 134 */ "Packed 10 bit YUY2",
    /* 135 */ "Packed 10 bit UYVY",
    /* 136 */ "XDCamHD 18Mbps VBR 8Bit 4:2:0",
    /* 137 */ "XDCamHD 25Mbps CBR 8Bit 4:2:0",
    /* 138 */ "XDCamHD 35Mbps VBR 8Bit 4:2:0",
    /* 139 */ "12 bit packed Bayer ARRI l.e.",
    /* 140 */ "16 bit Bayer PHANTOM l.e.",
    /* 141 */ "16 bit Bayer flip PHANTOM l.e.",
    /* 142 */ "AVC-Intra50",
    /* 143 */ "AVC-Intra100",
    /* 144 */ "32 bit RGBA b.e. (f)",
    /* 145 */ "32 bit RGBA l.e. (f)",
    /* 146 */ "QuickTime Conversion",
    /* 147 */ "ProRes 422",
    /* 148 */ "ProRes 422 (HQ)",
    /* 149 */ "ProRes 422 (LT)",
    /* 150 */ "ProRes 422 (Proxy)",
    /* 151 */ "ProRes 4444",
    /* 152 */ "16 bit ARGB b.e.",
    /* 153 */ "PNG",
    /* 154 */ nullptr,
    /* 155 */ nullptr,
    /* 156 */ nullptr,
    /* 157 */ nullptr,
    /* 158 */ "8 bit YUY2",
    /* 159 */ "Stwo 12 bit packed Bayer ARRI l.e.",
    /* 160 */ "16 bit Bayer #1 GRBG l.e.",
    /* 161 */ "16 bit Bayer #2 RGGB l.e.",
    /* 162 */ "16 bit Bayer #3 GBRG l.e.",
    /* 163 */ "16 bit Bayer #4 BGGR l.e.",
    /* 164 */ "JPEG2000 8 bit YUV",
    /* 165 */ "JPEG2000 10 bit YUV",
    /* 166 */ "XDCamEX 35Mbps VBR 8Bit 4:2:0",
    /* 167 */ "XDCamEX 25Mbps CBR 8Bit 4:2:0",
    /* 168 */ "AVC-Intra200",
    /* 169 */ "MPEG2 40Mbps VBR 4:2:0",
    /* 170 */ "MPEG2 12Mbps VBR 4:2:0",
    /* 171 */ "12 bit RGB Cineon packing 3 b.e.",
    /* 172 */ "Animation/RLE 24 bit",
    /* 173 */ "Animation/RLE 32 bit",
    /* 174 */ "MPEG-4 Part 10 (AVC/H.264)",
    /* 175 */ "16 bit RGBA b.e. (f)",
    /* 176 */ "16 bit RGBA l.e. (f)",
    /* 177 */ "16 bit RGB b.e. (f)",
    /* 178 */ "16 bit RGB l.e. (f)",
    /* 179 */ "16 bit RGB l.e. (f)",
    /* 180 */ "16 bit RGBA l.e. (f)",
    /* 181 */ "I-Frame only, 50+MBit/s MPEG-2 TS",
    /* 182 */ "Long-Gop, 25+MBit/s MPEG-2 TS",
    /* 183 */ "Long-Gop, 10+MBit/s MPEG-2 TS",
    /* 184 */ "16 bit ARGB l.e.",
    /* 185 */ "DNx444,1080p,10bit,440Mbps",
    /* 186 */ "Long-Gop, 25 MBit/s HDV MPEG-2 TS",
    /* 187 */ "DV25 Avid",
    /* 188 */ "DVCPro50 Avid",
    /* 189 */ "IMX50 Avid",
    /* 190 */ "H264 VES Constrained Baseline Profile",
    /* 191 */ "XAVC HD Intra class 50 CBG",
    /* 192 */ "XAVC HD Intra class 100 CBG",
    /* 193 */ "XAVC HD Intra class 200 CBG",
    /* 194 */ "XAVC 4K Intra class 100 CBG",
    /* 195 */ "XAVC 4K Intra class 300 CBG",
    /* 196 */ "XAVC 4K Intra class 480 CBG",
    /* 197 */ "XAVC 4K Intra class 100 VBR",
    /* 198 */ "XAVC 4K Intra class 300 VBR",
    /* 199 */ "XAVC 4K Intra class 480 VBR",
    /* 200 */ "10 bit Bayer #1 GRBG l.e.",
    /* 201 */ "10 bit Bayer #2 RGGB l.e.",
    /* 202 */ "10 bit Bayer #3 GBRG l.e.",
    /* 203 */ "10 bit Bayer #4 BGGR l.e.",
    /* 204 */ "MPEG-2 422@High Intra-only 100Mbps CBR",
    /* 205 */ "JPEG2000 16 bit XYZ",
    /* 206 */ "ProRes 4444 XQ",
};

// How the bytes of one stored line follow from the width w.
enum class Pitch {
    // This is the default of a record, so a type that appears in no pitch list is refused with a
    // log line, while Zero is a listed answer.
    None,         // "unsupported pixel"
    Zero,         // 0 without a log line
    // The number after W is the bytes per pixel, and RoundN on this line pads the result to a
    // multiple of N bytes.
    W1, W2, W3, W3Round4, W4, W6, W6Round4, W6Round16, W8, W12, W16,
    W4Round8,     // 8 x (w rounded up to a multiple of 4)
    V210,         // 4 x ((2w + 2) / 3)
    V210Round16,  // the same rounded up to a multiple of 16
    Blocks48,     // 128 x ((w + 47) / 48)
    Bits36Words,  // 4 x ((36w + 31) / 32)
    Bits36,       // (36w + 7) / 8
    Bits12,       // (3w + 1) / 2
    Three10,      // 4 x ((w + 2) / 3)
    Three10Tail,  // 4 x (w / 3) plus 0, 2 or 3 bytes
    Rgba10,       // 4 x ((4w + 2) / 3)
    Pairs,        // 4 x ((w + 1) / 2)
    Packed10,     // 5 x (w / 2)
    Arri12,       // 4 x (((12w + 8) / 9 + 2) / 3)
};

struct TypeFacts {
    int colourBits = 0;
    int alphaBits = 0;
    // Separates a type that appears in no depth list from one with real values. Without it,
    // GetBitDepths would report 0 bits as a success.
    bool depthsKnown = false;
    // Types that appear in no sampling list keep this value, so full sampling is not listed
    // anywhere: type 10, 8 bit RGB, gets its 444 from here.
    int sampling = 444;
    bool yuv = false, xyz = false, bayer = false;
    Pitch pitch = Pitch::None;
    // The type's width must be even, and GetLinePitch refuses an odd one before it uses the
    // formula.
    bool evenOnly = false;
    // A set of Family bits, as one type can belong to several families.
    unsigned families = 0;
};

// Each value must be a separate bit, since the lists are merged with a bitwise or and tested with
// a bitwise and.
enum Family : unsigned {
    Jpeg2000 = 1 << 0,
    Dnxhd = 1 << 1,
    Dv = 1 << 2,
    AvcIntra = 1 << 3,
    Imx = 1 << 4,
    XdcamHd = 1 << 5,
    XdcamEx = 1 << 6,
    Xavc = 1 << 7,
    H264 = 1 << 8,
    Mpeg2 = 1 << 9,
    Compressed = 1 << 10,
};

// Calls f(type) for every type of a list such as "1, 3, 10-12".
template <class F>
void ForEach(const char* list, F f)
{
    // The list may hold only numbers, ranges, commas and blanks. strtol does not advance over
    // anything else, so a stray letter would keep the outer loop running on the same spot.
    const char* p = list;
    while (*p) {
        char* end = nullptr;
        const long first = std::strtol(p, &end, 10);
        long last = first;
        p = end;
        // The dash is stepped over by hand; strtol would take it as a sign and read -12 instead of
        // 12. A single number is a range of one, and both ends of a range are included.
        if (*p == '-') {
            last = std::strtol(p + 1, &end, 10);
            p = end;
        }
        for (long t = first; t <= last; ++t)
            f(static_cast<int>(t));
        while (*p == ',' || *p == ' ')
            ++p;
    }
}

// Hands out the table indexed by type number. The facts array is static, so the lambdas below
// reach it without capturing it, and the pointer stays good for the whole run.
const TypeFacts* Catalogue()
{
    static TypeFacts facts[OmekTypeLast + 1];
    // The flag exists for its initialiser: the language runs it once, and other threads that
    // arrive meanwhile wait until the table is complete.
    static const bool built = [] {
        struct Depth {
            int colour, alpha;
            const char* types;
        };
        // Adjacent literals join into one string, so a line that continues must end with a comma.
        // Without it, 133 and 136-138 would read as 133136-138, an empty range, and those types
        // would silently drop out. Numbers are not checked either and must not exceed
        // OmekTypeLast.
        const Depth depths[] = {
            { 8, 0, "1, 3, 10, 16, 31, 35, 44, 48, 63, 64, 67, 68, 71, 72, 97, 98, 100, 101, 103-107, 122-129, 133, "
                    "136-138, 158, 164, 166, 167, 169, 170, 172, 181-183, 186-190, 204" },
            { 8, 8, "11, 12, 17, 39, 51, 173" },
            { 10, 0, "2, 13-15, 21, 22, 24, 27, 28, 42, 43, 53-59, 65, 66, 69, 70, 73, 74, 96, 99, 102, 110, 111, "
                     "121, 134, 135, 142, 143, 147-150, 165, 168, 191-203" },
            { 10, 10, "40, 41, 89, 90" },
            { 12, 0, "8, 29, 32, 45, 47, 75, 76, 130, 139, 159, 171" },
            { 12, 12, "30, 95" },
            { 16, 0, "4, 5, 9, 19, 20, 25, 26, 33, 34, 36, 112-120, 140, 141, 160-163, 177-179, 205" },
            { 16, 16, "6, 7, 37, 38, 93, 94, 151, 152, 175, 176, 180, 184, 185, 206" },
            { 32, 0, "108, 109" },
            { 32, 32, "144, 145" },
        };
        // Rows are applied in order and overwrite each other, so a type listed under two depths
        // would keep the later one. Each type belongs in one row at most.
        for (const Depth& d : depths)
            ForEach(d.types, [&](int t) {
                facts[t].colourBits = d.colour;
                facts[t].alphaBits = d.alpha;
                facts[t].depthsKnown = true;
            });

        struct Sampling {
            int sampling;
            const char* types;
        };
        const Sampling samplings[] = {
            { 400, "19, 20, 31-34, 53-58, 110, 111, 113-120, 139-141, 159-163, 200-203" },
            { 420, "48, 136-138, 166, 167, 169, 170" },
            { 422, "3-5, 15, 21, 24, 28, 43, 63-66, 96-107, 121-129, 133-135, 142, 143, 147-150, 158, 164, 165, 168, "
                   "181-183, 186-199, 204" },
            { 4224, "37-40" },
            { 4444, "6, 7, 11, 17, 30, 41, 51, 89, 90, 93-95, 144, 145, 151, 152, 173, 175, 176, 180, 184, 185, 206" },
        };
        for (const Sampling& s : samplings)
            ForEach(s.types, [&](int t) { facts[t].sampling = s.sampling; });

        // The three colour classes are independent flags. A type in none of these lists answers
        // false to all three questions, which is how RGB types are told apart.
        ForEach("3-5, 15, 21, 24, 28, 37-40, 42, 43, 48, 63-70, 96-107, 121-129, 133-138, 142, 143, 147-150, 158, "
                "164-170, 181-183, 186-199, 204",
                [](int t) { facts[t].yuv = true; });
        ForEach("47, 205", [](int t) { facts[t].xyz = true; });
        ForEach("113-120, 130-132, 139-141, 159-163, 200-203", [](int t) { facts[t].bayer = true; });

        struct FamilyList {
            unsigned family;
            const char* types;
        };
        const FamilyList families[] = {
            { Jpeg2000, "44, 45, 47, 59, 164, 165, 205" },
            { Dnxhd, "96-106, 185" },
            { Dv, "127-129, 133, 187, 188" },
            { AvcIntra, "142, 143, 168" },
            { Imx, "122-125, 189" },
            { XdcamHd, "126, 136-138" },
            { XdcamEx, "166, 167" },
            { Xavc, "191-199" },
            { H264, "142, 143, 168, 190-199" },
            { Mpeg2, "122-124, 126, 136-138, 166, 169, 170, 186, 189" },
            { Compressed, "44, 45, 47, 59, 96-106, 121-124, 126-129, 133, 136-138, 142, 143, 147-150, 164-166, "
                          "168-170, 185-189, 194-196, 204, 205" },
        };
        // Here the bits add up instead of overwriting. Type 142 is in AvcIntra, H264 and
        // Compressed, which gives 8 + 256 + 1024 = 1288.
        for (const FamilyList& f : families)
            ForEach(f.types, [&](int t) { facts[t].families |= f.family; });

        struct PitchList {
            Pitch pitch;
            bool evenOnly;
            const char* types;
        };
        const PitchList pitches[] = {
            { Pitch::W1, false, "31" },
            { Pitch::W2, false, "19, 20, 33, 34, 60, 61, 113-116, 139-141, 160-163" },
            { Pitch::W2, true, "3, 63, 64, 97, 98, 100, 101, 103-107, 122-129, 133, 136-138, 158, 164, 166, 167, "
                               "169, 170, 181-183, 186-190, 204" },
            { Pitch::W3, false, "10, 16, 44, 48, 172" },
            { Pitch::W3, true, "39" },
            { Pitch::W3Round4, false, "1, 67, 68, 71, 72" },
            { Pitch::W4, false, "2, 11-14, 17, 22, 23, 27, 40, 42, 51, 59, 69, 70, 73, 74, 173" },
            { Pitch::W4, true, "4, 5" },
            { Pitch::W6, false, "25, 26, 30, 177, 178, 205" },
            { Pitch::W6, true, "37, 38" },
            { Pitch::W6Round4, false, "9, 171" },
            { Pitch::W6Round16, false, "112" },
            { Pitch::W8, false, "6, 7, 93, 94, 152, 154-157, 175, 176, 184, 185" },
            { Pitch::W12, false, "108, 109, 179" },
            { Pitch::W16, false, "144, 145, 180" },
            { Pitch::W4Round8, false, "151, 206" },
            { Pitch::V210, true, "15, 21, 24, 28, 43, 65, 66, 96, 102, 165" },
            { Pitch::V210Round16, true, "147-150" },
            { Pitch::Blocks48, false, "99, 142, 143, 168, 191-199" },
            { Pitch::Bits36Words, false, "8, 45, 47, 75, 76" },
            { Pitch::Bits36, false, "29" },
            { Pitch::Bits12, false, "32, 95, 130" },
            { Pitch::Three10, false, "53-58, 110, 200-203" },
            { Pitch::Three10Tail, false, "111" },
            { Pitch::Rgba10, false, "41, 89, 90" },
            { Pitch::Pairs, false, "117-120" },
            { Pitch::Packed10, false, "121, 134, 135" },
            { Pitch::Arri12, false, "159" },
            { Pitch::Zero, false, "35, 36" },
        };
        // Pitch and evenOnly are set as a pair, since the same formula serves both kinds of types:
        // W2 takes any width for type 19 but only even ones for type 3.
        for (const PitchList& p : pitches)
            ForEach(p.types, [&](int t) {
                facts[t].pitch = p.pitch;
                facts[t].evenOnly = p.evenOnly;
            });
        return true;
    }();
    (void)built;
    return facts;
}

// The one range check for catalogue lookups. Type 0 has a slot in the array but counts as unknown,
// so it yields null as negative and too large numbers do.
const TypeFacts* Facts(int type)
{
    return type >= 1 && type <= OmekTypeLast ? &Catalogue()[type] : nullptr;
}

// Numbers outside the catalogue give false without a log line, so the family questions can be put
// to unchecked input.
bool InFamily(int type, unsigned family)
{
    const TypeFacts* facts = Facts(type);
    return facts && (facts->families & family);
}

// Expects a value of 0 or more and a unit above 0. A value that is already a multiple stays as it
// is: with unit 4, 5754 becomes 5756 and 5756 remains 5756.
std::int64_t RoundUp(std::int64_t value, std::int64_t unit)
{
    return (value + unit - 1) / unit * unit;
}

}  // namespace

// Never returns null: numbers out of range and the empty slots of the table both give "Unknown".
// The position in the table is the type number, and the numbers in its comments are mere labels,
// so a new name must go in at its own place.
const char* OmekIo::GetPixelName(int type)
{
    const char* name = type >= 0 && type <= OmekTypeLast ? kNames[type] : nullptr;
    return name ? name : "Unknown";
}

// Either output pointer may be null. An unlisted type sets both outputs to 0 and returns false,
// whereas an alpha of 0 together with true means a type without alpha bits.
bool OmekIo::GetBitDepths(int* colour, int* alpha, int type)
{
    const TypeFacts* facts = Facts(type);
    const bool known = facts && facts->depthsKnown;
    if (colour)
        *colour = known ? facts->colourBits : 0;
    if (alpha)
        *alpha = known ? facts->alphaBits : 0;
    if (!known)
        OMEK_IO_ERROR("OmekIo::GetBitDepths - unsupported pixel");
    return known;
}

// The ratio is written as one number: 422 for 4:2:2, 4224 when a full alpha channel comes along,
// 400 for a single channel. A result of 444 is also the fallback, both for a type in no list and,
// with a log line, for a number out of range.
int OmekIo::GetSampling(int type)
{
    const TypeFacts* facts = Facts(type);
    if (!facts) {
        OMEK_IO_ERROR("OmekIo::GetSampling - unsupported pixel");
        return 444;
    }
    return facts->sampling;
}

// False has two meanings here, a type that is not YUV and a number outside the catalogue; the log
// line is what tells them apart. IsXyz and IsBayer behave the same way.
bool OmekIo::IsYuv(int type)
{
    const TypeFacts* facts = Facts(type);
    if (!facts) {
        OMEK_IO_ERROR("OmekIo::IsYuv - unsupported pixel");
        return false;
    }
    return facts->yuv;
}

bool OmekIo::IsXyz(int type)
{
    const TypeFacts* facts = Facts(type);
    if (!facts) {
        OMEK_IO_ERROR("OmekIo::IsXyz - unsupported pixel");
        return false;
    }
    return facts->xyz;
}

bool OmekIo::IsBayer(int type)
{
    const TypeFacts* facts = Facts(type);
    if (!facts) {
        OMEK_IO_ERROR("OmekIo::IsBayer - unsupported pixel");
        return false;
    }
    return facts->bayer;
}

// Returns the bytes of one stored line, or 0 if there is no answer. Zero is not always logged as
// an error: types 35 and 36 are listed with a pitch of 0, and a result too large for an int also
// gives 0 quietly. Callers have to test for 0 before they divide by the pitch or allocate with it.
int OmekIo::GetLinePitch(int type, int width)
{
    if (width <= 0) {
        OMEK_IO_ERROR("OmekIo::GetLinePitch - invalid width");
        return 0;
    }
    if (type == 0) {
        OMEK_IO_ERROR("OmekIo::GetLinePitch - unknown pixel");
        return 0;
    }
    const TypeFacts* facts = Facts(type);
    if (!facts || facts->pitch == Pitch::None) {
        OMEK_IO_ERROR("OmekIo::GetLinePitch - unsupported pixel");
        return 0;
    }
    // Formulas for pixels stored in pairs have no meaning for half a pair, so type 3 with width
    // 1919 is refused while 1918 gives 3836.
    if (facts->evenOnly && width % 2) {
        OMEK_IO_ERROR("OmekIo::GetLinePitch - invalid width");
        return 0;
    }
    // All the arithmetic is done in 64 bits, so the products cannot overflow before the limit test
    // at the end.
    const std::int64_t w = width;
    std::int64_t pitch = 0;
    switch (facts->pitch) {
    case Pitch::None:
    case Pitch::Zero: pitch = 0; break;
    case Pitch::W1: pitch = w; break;
    case Pitch::W2: pitch = 2 * w; break;
    case Pitch::W3: pitch = 3 * w; break;
    // Width 1918 has 5754 bytes of pixels and is padded to 5756.
    case Pitch::W3Round4: pitch = RoundUp(3 * w, 4); break;
    case Pitch::W4: pitch = 4 * w; break;
    case Pitch::W6: pitch = 6 * w; break;
    case Pitch::W6Round4: pitch = RoundUp(6 * w, 4); break;
    case Pitch::W6Round16: pitch = RoundUp(6 * w, 16); break;
    case Pitch::W8: pitch = 8 * w; break;
    case Pitch::W12: pitch = 12 * w; break;
    case Pitch::W16: pitch = 16 * w; break;
    // The width is rounded before it is multiplied: 1918 counts as 1920 pixels and gives 15360
    // bytes.
    case Pitch::W4Round8: pitch = 8 * RoundUp(w, 4); break;
    // Two values per pixel, three values to a 4-byte word, with the last word rounded up. Width
    // 1920 gives 3840 values, 1280 words and 5120 bytes.
    case Pitch::V210: pitch = 4 * ((2 * w + 2) / 3); break;
    // Width 1280 gives 854 words or 3416 bytes, which the padding raises to 3424.
    case Pitch::V210Round16: pitch = RoundUp(4 * ((2 * w + 2) / 3), 16); break;
    // A started block of 48 pixels counts in full: width 1280 needs 27 blocks and so 3456 bytes.
    case Pitch::Blocks48: pitch = 128 * ((w + 47) / 48); break;
    // 36 bits per pixel, filled up to whole 32-bit words. One pixel takes 8 bytes here but 5 in
    // the next case, which rounds up to bytes.
    case Pitch::Bits36Words: pitch = 4 * ((36 * w + 31) / 32); break;
    case Pitch::Bits36: pitch = (36 * w + 7) / 8; break;
    // One and a half bytes per pixel, rounded up: width 3 takes 5 bytes.
    case Pitch::Bits12: pitch = (3 * w + 1) / 2; break;
    // Three pixels share a word and a started word counts in full, so width 4 takes 8 bytes.
    case Pitch::Three10: pitch = 4 * ((w + 2) / 3); break;
    case Pitch::Three10Tail: {
        // The last word is cut to the bytes its pixels need: one 10-bit pixel takes 2 bytes and
        // two take 3. Width 4 gives 6 bytes, width 5 gives 7 and width 6 gives 8.
        static const int tail[3] = { 0, 2, 3 };
        pitch = 4 * (w / 3) + tail[w % 3];
        break;
    }
    // Four values per pixel, three to a word: width 1 needs 2 words or 8 bytes, and width 3
    // exactly 4 words or 16 bytes.
    case Pitch::Rgba10: pitch = 4 * ((4 * w + 2) / 3); break;
    case Pitch::Pairs: pitch = 4 * ((w + 1) / 2); break;
    case Pitch::Packed10: pitch = 5 * (w / 2); break;
    // Rounds up twice, first to units of nine bits and then to words that hold three such units.
    // Width 2880 has 34560 bits, which make 3840 units, 1280 words and 5120 bytes.
    case Pitch::Arri12: pitch = 4 * (((12 * w + 8) / 9 + 2) / 3); break;
    }
    // For example, 16 bytes per pixel at a width of 134217728 make 2147483648, one more than an
    // int can hold.
    return pitch > INT32_MAX ? 0 : static_cast<int>(pitch);
}

bool OmekIo::IsJpeg2000PixelType(int type) { return InFamily(type, Jpeg2000); }
bool OmekIo::IsDnxhdPixelType(int type) { return InFamily(type, Dnxhd); }
bool OmekIo::IsDvPixelType(int type) { return InFamily(type, Dv); }
bool OmekIo::IsAvcIntraPixelType(int type) { return InFamily(type, AvcIntra); }
bool OmekIo::IsImxPixelType(int type) { return InFamily(type, Imx); }
bool OmekIo::IsXdcamHdPixelType(int type) { return InFamily(type, XdcamHd); }
bool OmekIo::IsXdcamExPixelType(int type) { return InFamily(type, XdcamEx); }
bool OmekIo::IsXAVCPixelType(int type) { return InFamily(type, Xavc); }
bool OmekIo::IsH264PixelType(int type) { return InFamily(type, H264); }
bool OmekIo::IsMpeg2PixelType(int type) { return InFamily(type, Mpeg2); }
bool OmekIo::IsCompressedPixelType(int type) { return InFamily(type, Compressed); }

// The ranges name the same types as the Compressed list of the catalogue but are a separate copy.
// A type added to one does not appear in the other. Both ends are included, and numbers outside
// the catalogue simply match nothing.
bool OmekIo::IsJoinablePixelType(int type)
{
    static const std::pair<int, int> kRanges[] = {
        {44, 45},   {47, 47},   {59, 59},   {96, 106},  {121, 124}, {126, 129}, {133, 133},
        {136, 138}, {142, 143}, {147, 150}, {164, 166}, {168, 170}, {185, 189}, {194, 196},
        {204, 205},
    };
    for (const auto& range : kRanges)
        if (type >= range.first && type <= range.second)
            return true;
    return false;
}

// Hands out a pointer to a static array that is built on the first call and shared by all callers,
// so it must not be freed. Either output may be null, and the result is true in all cases.
bool OmekIo::GetRawPixelTypes(const int** list, int* count)
{
    // 1 to 206 without 18, 46, 77-95, 131, 132 and 187-189, ascending except
    // that 205 stands before 204 at the end.
    static const struct Raw {
        // The size, the filter below and the reported count belong together: 203 numbers less the
        // 26 left out make 177, and the three added by hand bring it to 180. A change to the
        // filter has to change both constants, or the constructor writes past the array or leaves
        // slots at the end unset.
        int types[180];
        Raw()
        {
            int n = 0;
            for (int t = 1; t <= 203; ++t)
                if (t != 18 && t != 46 && !(t >= 77 && t <= 95) && t != 131 && t != 132 && !(t >= 187 && t <= 189))
                    types[n++] = t;
            types[n++] = 205;
            types[n++] = 204;
            types[n++] = 206;
        }
    } raw;
    if (list)
        *list = raw.types;
    if (count)
        *count = 180;
    return true;
}

// Needs room for five characters in out. The highest byte comes first, so 0x76323130 becomes
// "v210". Bytes that make the code invalid are copied all the same, and the string is always
// terminated, so out can be shown even when the result is false.
bool OmekIo::FourCC2String(int code, char* out, bool log)
{
    if (!out)
        return false;
    const std::uint32_t value = static_cast<std::uint32_t>(code);
    bool valid = true;
    for (int i = 0; i < 4; ++i) {
        const signed char c = static_cast<signed char>(value >> (24 - 8 * i));
        out[i] = static_cast<char>(c);
        if (c < 32)  // read as signed: 128..255 are negative
            valid = false;
    }
    out[4] = 0;
    // log lets a caller probe a value quietly; the return value is the same either way.
    if (!valid && log)
        GlobalOmekLog.Log(OmekLogTrace, code,
                          "OmekIo::FourCC2String(): Bad parameter encountered. Passed value is no valid four "
                          "character code. See 'mInt' for value.");
    return valid;
}

// Row y of the output is row height - 1 - y of the input, so three rows arrive in the order 2, 1,
// 0. The output must be as large as filled, though just pitch * height bytes are written. The two
// images must not share memory: with two rows in place, row 0 would take row 1 and row 1 would
// then copy itself.
bool OmekIo::Mirror(char* pOut, int allocated, const char* pIn, int filled, int pitch, int height)
{
    // Widened before multiplying, because the product of two ints may not fit into an int and the
    // size test would then compare a wrong number.
    const std::int64_t size = static_cast<std::int64_t>(pitch) * height;
    if (!pIn || pitch < 0 || height < 0 || filled < size) {
        OMEK_IO_ERROR("OmekIo::Mirror - !pIn || filled < pitch * height");
        return false;
    }
    if (!pOut || allocated < filled) {
        OMEK_IO_ERROR("OmekIo::Mirror - !pOut || allocated < filled");
        return false;
    }
    for (int y = 0; y < height; ++y)
        std::memmove(pOut + static_cast<std::int64_t>(pitch) * y,
                     pIn + static_cast<std::int64_t>(pitch) * (height - 1 - y), static_cast<std::size_t>(pitch));
    return true;
}

// The prefix must match a row exactly, case included. The question mark is an ordinary character,
// not a wildcard, so a caller that wants the general code of an unlisted K prefix has to ask for
// "K?" itself. If nothing matches, the result is false and *code stays untouched.
bool OmekIo::GetKeycodeFilmCode(const char* prefix, unsigned* code)
{
    static const struct {
        const char* prefix;
        unsigned digits;  // the four digits as BCD
    } table[] = {
        { "AF", 0x0183 }, { "AM", 0x0124 }, { "AN", 0x0120 }, { "AS", 0x0184 }, { "A?", 0x0100 }, { "FN", 0x0310 },
        { "FI", 0x0302 }, { "F?", 0x0300 }, { "KA", 0x0243 }, { "KB", 0x0247 }, { "KC", 0x0297 }, { "KD", 0x0234 },
        { "KE", 0x0222 }, { "KF", 0x0295 }, { "KG", 0x0294 }, { "KH", 0x0231 }, { "KI", 0x0246 }, { "KJ", 0x0296 },
        { "KK", 0x0245 }, { "KL", 0x0293 }, { "KM", 0x0248 }, { "KN", 0x0292 }, { "KO", 0x0249 }, { "KP", 0x0200 },
        { "KQ", 0x0277 }, { "KR", 0x0289 }, { "KS", 0x0272 }, { "KT", 0x0298 }, { "KU", 0x0279 }, { "KV", 0x0244 },
        { "KW", 0x0287 }, { "KX", 0x0239 }, { "KY", 0x0220 }, { "KZ", 0x0274 }, { "EA", 0x0285 }, { "EB", 0x0229 },
        { "EC", 0x0265 }, { "ED", 0x0266 }, { "EE", 0x0263 }, { "EF", 0x0264 }, { "EG", 0x0284 }, { "EH", 0x0218 },
        { "EI", 0x0299 }, { "EJ", 0x0219 }, { "EK", 0x0201 }, { "EL", 0x0217 }, { "EM", 0x0212 }, { "EN", 0x0207 },
        { "EO", 0x0213 }, { "EQ", 0x0205 }, { "ER", 0x0203 }, { "EU", 0x0260 }, { "EV", 0x0242 }, { "EW", 0x0254 },
        { "EZ", 0x0230 }, { "K?", 0x0200 }, { "??", 0x0000 },
    };
    if (!prefix)
        return false;
    for (const auto& row : table) {
        if (std::strcmp(prefix, row.prefix) == 0) {
            // The digits go into the upper half and leave the lower 16 bits at 0: "KE" gives
            // 0x02220000. Going back from code to prefix is not unique, as "KP" and "K?" share
            // 0x0200.
            if (code)
                *code = row.digits << 16;
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------
// Records

OmekColorDescription& OmekColorDescription::Init(int, int matrix, int range_, double gamma_)
{
    range = range_;
    // A matrix other than 1931 falls back to 274 without any message.
    colorSpace = matrix == 1931 ? 1931 : 274;
    if (colorSpace == 1931) {
        transfer = 2;
        gamma = 2.6;
    } else {
        transfer = 274;
        gamma = 1.0;
    }
    // Zero means keep the gamma chosen above, and a different value overrides it and its transfer.
    // Matrix 1931 with 0 ends at transfer 2 and gamma 2.6, while matrix 709 with 2.2 ends at
    // colour space 274, transfer 2 and gamma 2.2.
    if (gamma_ != 0.0) {
        transfer = 2;
        gamma = gamma_;
    }
    return *this;
}

// Sets all defaults first and then replaces those that the option string names, so a second Init
// leaves nothing behind from the first. A null string gives the plain defaults.
OmekJp2kSettings& OmekJp2kSettings::Init(const char* options)
{
    static const double kSteps[19] = {
        0.000058,                                      // LL0
        0.000057, 0.000057, 0.000056,                  // HL1, LH1, HH1
        0.000114, 0.000114, 0.000112,                  // level 2
        0.000229, 0.000229, 0.000227,                  // level 3
        0.000467, 0.000467, 0.00047,                   // level 4
        0.000978, 0.000978, 0.001009,                  // level 5
        0.001931, 0.001931, 0.001877,                  // level 6
    };
    // Entry i names the option for entry i of kSteps, so both tables have to keep the same order:
    // LL0 first, then HL, LH and HH for each of six levels, 1 + 6 * 3 = 19.
    static const char* const kStepKeys[19] = {
        "jp2k_LL0", "jp2k_HL1", "jp2k_LH1", "jp2k_HH1", "jp2k_HL2", "jp2k_LH2", "jp2k_HH2",
        "jp2k_HL3", "jp2k_LH3", "jp2k_HH3", "jp2k_HL4", "jp2k_LH4", "jp2k_HH4", "jp2k_HL5",
        "jp2k_LH5", "jp2k_HH5", "jp2k_HL6", "jp2k_LH6", "jp2k_HH6",
    };
    lossless = false;
    waveletLevels = 5;
    mcTransform = true;
    // Copies as many bytes as the member has, so absSteps must not be longer than the 19 defaults.
    std::memcpy(absSteps, kSteps, sizeof absSteps);
    componentSize = 0;
    codestreamSize = 0;
    componentQuality = 1.0;
    codestreamQuality = 1.0;
    if (!options)
        return *this;

    // Shared by the three readers below, and used just after a lookup that reported success. An
    // option that is not found leaves its default alone.
    const char* value = nullptr;
    auto integer = [&](const char* key, int& out) {
        if (OmekGetOptionValue(key, value, options))
            out = std::atoi(value);
    };
    auto boolean = [&](const char* key, bool& out) {
        // atoi gives 0 for text that is not a number, so a switch must be written as a number: "1"
        // turns it on, while "true" would turn it off.
        if (OmekGetOptionValue(key, value, options))
            out = std::atoi(value) != 0;
    };
    auto real = [&](const char* key, double& out) {
        if (OmekGetOptionValue(key, value, options))
            out = std::atof(value);
    };
    boolean("jp2k_lossless", lossless);
    integer("jp2k_waveletlevels", waveletLevels);
    boolean("jp2k_mctransform", mcTransform);
    for (int i = 0; i < 19; ++i)
        real(kStepKeys[i], absSteps[i]);
    integer("jp2k_componentsize", componentSize);
    integer("jp2k_codestreamsize", codestreamSize);
    real("jp2k_componentquality", componentQuality);
    real("jp2k_codestreamquality", codestreamQuality);
    return *this;
}

// A destination width or height of -1 means that side is free. The computed fields follow the
// inputs through Update alone, so whoever changes an input afterwards has to call Update again.
OmekImageFit& OmekImageFit::Init(int srcWidth_, int srcHeight_, double srcPixelAspectRatio_, int destWidth_,
                                 int destHeight_, double destPixelAspectRatio_)
{
    srcWidth = srcWidth_;
    srcHeight = srcHeight_;
    srcPixelAspectRatio = srcPixelAspectRatio_;
    destWidth = destWidth_;
    destHeight = destHeight_;
    destPixelAspectRatio = destPixelAspectRatio_;
    Update();
    return *this;
}

void OmekImageFit::Update()
{
    // round(v): v + 0.5 truncated toward zero
    auto round = [](double v) { return static_cast<int>(v + 0.5); };
    // Worked out before the test for zeros, so the source's shape is known even when there is no
    // destination to fit. 1440 x 1080 with a pixel aspect of 4/3 gives 16/9.
    displayAspectRatio = srcHeight ? srcWidth * srcPixelAspectRatio / srcHeight : 0;
    // Each of these values is used as a factor or divisor below. One zero therefore makes the
    // whole result 0, which callers can take as nothing to show.
    if (srcWidth == 0 || srcHeight == 0 || srcPixelAspectRatio == 0 || destWidth == 0 || destHeight == 0 ||
        destPixelAspectRatio == 0) {
        scaleX = scaleY = 0;
        width = height = 0;
        return;
    }
    auto fitHeight = [&] {
        height = destHeight;
        scaleY = static_cast<double>(destHeight) / srcHeight;
        // The ratio of the two pixel aspects keeps the picture's shape. For 1440 x 1080 at 4/3
        // shown at height 1080 with square pixels, scaleX is 4/3 and the width 1920.
        scaleX = scaleY * srcPixelAspectRatio / destPixelAspectRatio;
        width = round(srcWidth * scaleX);
    };
    auto fitWidth = [&] {
        width = destWidth;
        scaleX = static_cast<double>(destWidth) / srcWidth;
        scaleY = scaleX * destPixelAspectRatio / srcPixelAspectRatio;
        height = round(srcHeight * scaleY);
    };
    const bool limitX = destWidth != -1, limitY = destHeight != -1;
    // With both sides free, one axis keeps scale 1 and the other is stretched. 1440 x 1080 becomes
    // 1920 x 1080 when going from aspect 4/3 to 1, and 1440 x 1440 when going from 1 to 4/3.
    if (!limitX && !limitY) {
        // Only the pixel aspect is corrected, never shrinking.
        if (destPixelAspectRatio < srcPixelAspectRatio) {
            scaleX = srcPixelAspectRatio / destPixelAspectRatio;
            scaleY = 1;
            width = round(srcWidth * scaleX);
            height = srcHeight;
        } else if (destPixelAspectRatio == srcPixelAspectRatio) {
            scaleX = scaleY = 1;
            width = srcWidth;
            height = srcHeight;
        } else {
            scaleX = 1;
            scaleY = destPixelAspectRatio / srcPixelAspectRatio;
            width = srcWidth;
            height = round(srcHeight * scaleY);
        }
    } else if (!limitX) {
        fitHeight();
    } else if (!limitY) {
        fitWidth();
    } else {
        // Tries the full height first and turns to the full width if the picture comes out too
        // wide. 1920 x 1080 into 1280 x 1024 with square pixels would be 1820 wide, so the second
        // call replaces all four results and gives 1280 x 720.
        fitHeight();
        if (width > destWidth)
            fitWidth();
    }
}
