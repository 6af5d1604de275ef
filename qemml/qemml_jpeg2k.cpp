#include "qemml/qemml_jpeg2k.h"

#include <cstring>

namespace {

constexpr std::uint8_t kSocSiz[4] = {0xff, 0x4f, 0xff, 0x51};
constexpr std::uint8_t kSignature[12] = {0x00, 0x00, 0x00, 0x0c, 0x6a, 0x50, 0x20, 0x20, 0x0d, 0x0a, 0x87, 0x0a};

bool At(const std::uint8_t* data, std::int64_t position, const void* bytes, std::size_t size)
{
    return std::memcmp(data + position, bytes, size) == 0;
}

std::uint32_t BigEndian32(const std::uint8_t* p)
{
    return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
           (static_cast<std::uint32_t>(p[2]) << 8) | p[3];
}

// Walks boxes from a; 1 with the codestream's offset at the 'jp2c' box.
int WalkBoxes(const std::uint8_t* data, std::int64_t count, std::int64_t a, std::int64_t* offset)
{
    while (count - a >= 8) {
        if (At(data, a + 4, "jp2c", 4)) {
            *offset = a + 8;
            return 1;
        }
        const std::uint32_t length = BigEndian32(data + a);
        if (length < 8 || static_cast<std::int64_t>(length) > count - a)
            break;
        a += length;
    }
    *offset = a;
    return 0;
}

}  // namespace

const char* qemml_jp2k_marker_name(int marker)
{
    switch (marker) {
    case 0xff4f: return "SOC";
    case 0xff51: return "SIZ";
    case 0xff52: return "COD";
    case 0xff53: return "COC";
    case 0xff55: return "TLM";
    case 0xff57: return "PLM";
    case 0xff58: return "PLT";
    case 0xff5c: return "QCD";
    case 0xff5d: return "QCC";
    case 0xff5e: return "RGN";
    case 0xff5f: return "POC";
    case 0xff60: return "PPM";
    case 0xff61: return "PPT";
    case 0xff63: return "CRG";
    case 0xff64: return "COM";
    case 0xff79: return "ATK";
    case 0xff90: return "SOT";
    case 0xff91: return "SOP";
    case 0xff92: return "EPH";
    case 0xff93: return "SOD";
    case 0xffd9: return "EOC";
    default: return "?";
    }
}

int qemml_jp2k_locate_codestream(const std::uint8_t* data, std::int64_t count, std::int64_t* offset)
{
    if (!data || !offset)
        return 0;
    const std::int64_t s = *offset;
    // An offset outside the data leaves nothing to read.
    const std::int64_t remaining = s >= 0 && s <= count ? count - s : 0;
    if (remaining >= 4 && At(data, s, kSocSiz, 4))
        return 1;
    if (remaining >= 12 && At(data, s, kSignature, 12))
        return WalkBoxes(data, count, s + 12, offset);
    if (remaining >= 8 && At(data, s + 4, "elsm", 4))
        return WalkBoxes(data, count, s + 8, offset);
    if (remaining >= 8 && At(data, s + 4, "jp2c", 4)) {
        *offset = s + 8;
        return 1;
    }
    std::int64_t position = s;
    for (int examined = 0; examined < 256 && remaining - (position - s) >= 4; ++examined, ++position) {
        if (At(data, position, kSocSiz, 4)) {
            *offset = position;
            return 1;
        }
    }
    *offset = position;
    return 0;
}
