#include "omek/io/MediaSubType.h"

#include <initializer_list>

namespace QemQuickTime {

namespace {

constexpr std::uint32_t FourCC(const char (&s)[5])
{
    return (std::uint32_t(std::uint8_t(s[0])) << 24) | (std::uint32_t(std::uint8_t(s[1])) << 16) |
           (std::uint32_t(std::uint8_t(s[2])) << 8) | std::uint32_t(std::uint8_t(s[3]));
}

std::uint32_t FourCC4(const char* c)
{
    return (std::uint32_t(std::uint8_t(c[0])) << 24) | (std::uint32_t(std::uint8_t(c[1])) << 16) |
           (std::uint32_t(std::uint8_t(c[2])) << 8) | std::uint32_t(std::uint8_t(c[3]));
}

// Inclusive windows of the NTSC-family rates.
bool R24(double r) { return r >= 23.96 && r <= 23.98; }
bool R30(double r) { return r >= 29.96 && r <= 29.98; }
bool R60(double r) { return r >= 59.93 && r <= 59.95; }

}  // namespace

bool IsProResCodec(std::uint32_t c)
{
    for (const char* code : {"ap4h", "ap4x", "apch", "apcn", "apco", "apcs"})
        if (c == FourCC4(code))
            return true;
    return false;
}

std::uint32_t OmekPixelTypeToMediaSubType(int p, int w, int h, double r, int k)
{
    switch (p) {
    case 3: return FourCC("2vuy");
    case 10: return 24;
    case 11: return FourCC("RGBA");
    case 12:
    case 51: return 32;
    case 17: return FourCC("BGRA");
    case 43: return FourCC("v210");
    case 147: return FourCC("apcn");
    case 148: return FourCC("apch");
    case 149: return FourCC("apcs");
    case 150: return FourCC("apco");
    case 151: return FourCC("ap4h");
    case 206: return FourCC("ap4x");
    case 172:
    case 173: return FourCC("rle ");
    case 185: return FourCC("AVdn");
    default: break;
    }
    if (p >= 96 && p <= 106)
        return FourCC("AVdn");
    const bool ntsc = h == 480 || h == 486;
    const bool sd = ntsc || h == 576;
    if (p == 122 || p == 123 || p == 124) {
        if (w != 720 || !sd)
            return 0;
        static const char* const n[] = {"mx5n", "mx4n", "mx3n"};
        static const char* const pal[] = {"mx5p", "mx4p", "mx3p"};
        const char* code = ntsc ? n[p - 122] : pal[p - 122];
        return FourCC4(code);
    }
    if (p == 128 && w == 720 && sd)
        return ntsc ? FourCC("dv5n") : FourCC("dv5p");
    if ((p == 129 || p == 133) && w == 720 && sd)
        return ntsc ? FourCC("dvc ") : (p == 129 ? FourCC("dvpp") : FourCC("dvcp"));
    if ((p == 187 || p == 188) && w == 720 && sd)
        return FourCC("AVdv");
    if (p == 189 && w == 720 && sd)
        return FourCC("AVmp");
    if ((p == 137 || p == 138 || p == 166) && h == 1080) {
        const int f = p == 137 ? 0 : p == 138 ? 1 : 2;
        static const char* const i25[] = {"hdv3", "xdv3", "xdvc"};
        static const char* const i30[] = {"hdv2", "xdv2", "xdvb"};
        static const char* const p24[] = {"hdv6", "xdv6", "xdvd"};
        static const char* const p25[] = {"hdv7", "xdv7", "xdve"};
        static const char* const p30[] = {"hdv8", "xdv8", "xdvf"};
        if (k == 2)
            return r == 25 ? FourCC4(i25[f]) : R30(r) ? FourCC4(i30[f]) : 0;
        return R24(r) ? FourCC4(p24[f]) : r == 25 ? FourCC4(p25[f]) : R30(r) ? FourCC4(p30[f]) : 0;
    }
    if (p == 126 && h == 1080) {
        if (k == 2)
            return r == 25 ? FourCC("xd5c") : R30(r) ? FourCC("xd5b") : 0;
        return R24(r) ? FourCC("xd5d") : r == 25 ? FourCC("xd5e") : R30(r) ? FourCC("xd5f") : 0;
    }
    if (p == 126 && h == 720)
        return R24(r) ? FourCC("xd54") : r == 25 ? FourCC("xd55") : r == 50 ? FourCC("xd5a") : R60(r) ? FourCC("xd59") : 0;
    if (p == 166 && h == 720)
        return R24(r)    ? FourCC("xdv4")
               : r == 25 ? FourCC("xdv5")
               : R30(r)  ? FourCC("xdv1")
               : r == 50 ? FourCC("xdva")
               : R60(r)  ? FourCC("xdv9")
                         : 0;
    if (p == 127) {
        const bool w24 = r >= 23.9 && r < 24, w30 = r >= 29.9 && r < 30, w60 = r >= 59.9 && r < 60;
        if (h == 720)
            return (r == 25 || r == 50) ? FourCC("dvhq") : (w24 || w30 || w60) ? FourCC("dvhp") : 0;
        if (h == 1080) {
            if (k != 2)
                return r == 25 ? FourCC("dvh2") : (w24 || w30) ? FourCC("dvh3") : 0;
            return r == 25 ? FourCC("dvh5") : (w24 || w30) ? FourCC("dvh6") : 0;
        }
        return 0;
    }
    if (p == 143 || p == 142) {
        const bool hundred = p == 143;
        if (h == 720) {
            if (k != 1)
                return 0;
            if (R24(r) || R30(r) || R60(r))
                return hundred ? FourCC("ai1p") : FourCC("ai5p");
            if (r == 25 || r == 50)
                return hundred ? FourCC("ai1q") : FourCC("ai5q");
            return 0;
        }
        if (h == 1080) {
            if (k != 2) {
                if (R24(r) || R30(r))
                    return hundred ? FourCC("ai13") : FourCC("ai53");
                return r == 25 ? (hundred ? FourCC("ai12") : FourCC("ai52")) : 0;
            }
            if (r == 25)
                return hundred ? FourCC("ai15") : FourCC("ai55");
            return R30(r) ? (hundred ? FourCC("ai16") : FourCC("ai56")) : 0;
        }
    }
    return 0;
}

}  // namespace QemQuickTime
