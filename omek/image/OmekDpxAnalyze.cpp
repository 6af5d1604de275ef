// The analysis of a DPX header: a pure function of the header bytes that
// tells the clip facts, the pixel type and the probe verdict; the end-of-line
// marks and the film key code text.

#include "omek/image/OmekDpx.h"
#include "omek/image/OmekDpxFile.h"
#include "omek/image/OmekImageLog.h"
#include "qemcore/TextCut.h"

#include <climits>
#include <cstring>
#include <strings.h>

#define DPX_ERROR(text) OMEK_IMAGE_ERROR(OMEK_DPX_SOURCE, text)

namespace {

// Numbers of the header in the file's byte order.
class Fields {
public:
    Fields(const unsigned char* bytes, bool littleEndian) : b(bytes), le(littleEndian) {}
    std::uint32_t U32(int offset) const
    {
        const unsigned char* p = b + offset;
        return le ? (p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24)
                  : (static_cast<std::uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]);
    }
    std::uint16_t U16(int offset) const
    {
        const unsigned char* p = b + offset;
        return static_cast<std::uint16_t>(le ? (p[0] | p[1] << 8) : (p[0] << 8 | p[1]));
    }
    float F32(int offset) const
    {
        const std::uint32_t bits = U32(offset);
        float value;
        std::memcpy(&value, &bits, 4);
        return value;
    }
    bool Begins(int offset, const char* prefix, int capacity) const
    {
        const std::size_t n = std::strlen(prefix);
        return static_cast<int>(n) <= capacity && strncasecmp(reinterpret_cast<const char*>(b + offset), prefix, n) == 0;
    }

private:
    const unsigned char* b;
    bool le;
};

void AddVerdict(OmekDpxHeaderFacts& f, const char* message, int kind, std::uint32_t bits)
{
    if (f.verdictCount < static_cast<int>(sizeof f.verdicts / sizeof f.verdicts[0]))
        f.verdicts[f.verdictCount++] = { message, kind, bits };
}

// A refusal the user sees: the message and kind, logged in the module's form.
OmekDpxHeaderFacts& Refuse(OmekDpxHeaderFacts& f, const char* message, int kind)
{
    GlobalOmekLog.Logf(OmekLogError, __LINE__, OMEK_DPX_SOURCE "OmekDpx::AnalyzeHeader - %s", message);
    AddVerdict(f, message, kind, 0);
    return f;
}

bool Terminated(const unsigned char* text, int from, int size)
{
    for (int i = from; i < size; ++i)
        if (text[i] == 0)
            return true;
    return false;
}

}  // namespace

OmekDpxHeaderFacts AnalyzeDpxHeader(const char* bytesIn, int filled, std::int64_t fileOffset, const int* pixelOption)
{
    OmekDpxHeaderFacts f;
    const auto* bytes = reinterpret_cast<const unsigned char*>(bytesIn);
    if (fileOffset != 0) {
        DPX_ERROR("OmekDpx::AnalyzeHeader - fileOffset != 0");
        AddVerdict(f, nullptr, -1, 0x01);
        return f;
    }
    if (!bytes || filled < dpx::kHeaderSize) {
        DPX_ERROR("OmekDpx::AnalyzeHeader - filled < 2048");
        AddVerdict(f, nullptr, -1, 0x01);
        return f;
    }

    // Byte order from the magic.
    const Fields big(bytes, false), little(bytes, true);
    if (little.U32(dpx::Magic) == dpx::kMagic) {
        f.littleEndian = true;
    } else if (big.U32(dpx::Magic) != dpx::kMagic) {
        if (little.U32(dpx::Magic) == dpx::kCineonMagic || big.U32(dpx::Magic) == dpx::kCineonMagic)
            return Refuse(f, "invalid header (not DPX, but probably CINEON)", 4);
        return Refuse(f, "invalid header (not DPX)", 4);
    }
    const Fields h(bytes, f.littleEndian);
    const bool le = f.littleEndian;

    f.dataOffset = static_cast<std::int32_t>(h.U32(dpx::DataOffset));
    f.x = static_cast<std::int32_t>(h.U32(dpx::PixelsPerLine));
    f.y = static_cast<std::int32_t>(h.U32(dpx::LinesPerElement));
    f.v2 = bytes[dpx::Version + 1] == '2';
    f.haveRaster = true;
    if (f.x <= 0 || f.y <= 0)
        return Refuse(f, "unsupported X|Y resolution", 3);
    if (f.dataOffset < 0) {
        DPX_ERROR("OmekDpx::AnalyzeHeader - mDataOffset < 0");
        AddVerdict(f, nullptr, -1, 0x01);
        return f;
    }

    // The base type from the bit depth alone.
    const int bits = bytes[dpx::BitDepth1];
    const int packing = h.U16(dpx::Packing1);
    f.bits = bits;
    int base = 0;
    switch (bits) {
    case 8:
        if (f.v2)
            base = le ? 72 : 71;
        else
            base = le && std::strncmp(reinterpret_cast<const char*>(bytes + dpx::Creator), "LIBFORMAT", 100) == 0 ? 72
                                                                                                                  : 10;
        break;
    case 10: base = f.v2 ? (le ? 74 : 73) : (le ? 27 : 2); break;
    case 12: base = f.v2 ? (le ? 76 : 75) : (!le && packing == 1 ? 171 : 8); break;
    case 16:
        base = 9;
        if (le && !f.v2 && h.Begins(dpx::Creator, "AUTODESK", 100))
            base = 25;
        if (le && f.v2 && h.Begins(dpx::Creator, "OpenImageIO", 100))
            base = 25;
        break;
    default: return Refuse(f, "unsupported number of bits (not 8|10|12|16)", 6);
    }

    // Number of image elements: only element 1 is read.
    const int elements = h.U16(dpx::ElementCount);
    if (elements == 0 || elements == 65535) {
        Refuse(f, "unsupported number of image elements (not 1..8)", 6);
        AddVerdict(f, nullptr, -1, 0x01);
        return f;
    }
    if (elements > 8) {
        Refuse(f, "unsupported number of image elements (not 1..8)", 6);
    } else if (elements > 1) {
        DPX_ERROR("OmekDpx::AnalyzeHeader - unsupported number of image elements (nchan != 1)");
        AddVerdict(f, nullptr, -1, 0x10);
    }

    // The pixel type from the descriptor of element 1.
    int pixel = 0;
    switch (bytes[dpx::Descriptor1]) {
    case dpx::DescRgb: pixel = base; break;
    case dpx::DescRgba:
        if (bits == 8)
            pixel = 11;
        else if (bits == 10)
            pixel = 41;
        else if (bits == 16)
            pixel = f.v2 ? (le ? 94 : 93) : (le ? 155 : 154);
        else
            return Refuse(f, "unsupported number of bits in RGBA (not 8|10|16)", 6);
        break;
    case dpx::DescCbYCrY:
        if (bits == 8)
            pixel = f.v2 ? (le ? 64 : 63) : 3;
        else if (bits == 10)
            pixel = f.v2 ? (le ? 66 : 65) : (pixelOption && *pixelOption == 21 ? 21 : 24);
        else
            return Refuse(f, "unsupported number of bits in YUV422 (not 8 or 10)", 6);
        break;
    case dpx::DescCbYACrYA:
        if (bits == 8)
            pixel = 39;
        else if (bits == 10)
            pixel = 40;
        else
            return Refuse(f, "unsupported number of bits in YUV422A (not 8 or 10)", 6);
        break;
    case dpx::DescCbYCr:
        if (bits == 10)
            pixel = f.v2 ? (le ? 70 : 69) : 42;
        else if (bits == 8 && f.v2)
            pixel = le ? 68 : 67;
        else if (f.v2)
            return Refuse(f, "unsupported number of bits in YUV444 (not 8|10)", 6);
        else
            return Refuse(f, "unsupported number of bits in YUV444 (not 10)", 6);
        break;
    case dpx::DescLuminance:
        if (bits != 10)
            return Refuse(f, "unsupported number of bits in Luminance (not 10)", 6);
        if (!f.v2)
            pixel = le ? 56 : 55;
        else
            pixel = packing == 1 ? (le ? 58 : 57) : (le ? 56 : 55);
        break;
    case dpx::DescUserDefined: {
        if (pixelOption) {
            pixel = *pixelOption;
        } else {
            if (bits != 16)
                return Refuse(f, "unsupported number of bits in user defined component (not 16)", 6);
            switch (h.U32(dpx::DittoKey)) {
            case 1: pixel = 116; break;
            case 2: pixel = 115; break;
            case 3: pixel = 113; break;
            case 4: pixel = 114; break;
            default: return Refuse(f, "unsupported bayer pattern", 6);
            }
        }
        if (pixel < 1 || pixel > OmekTypeLast || OmekIo::GetSampling(pixel) != 400) {
            DPX_ERROR("OmekDpx::AnalyzeHeader - unsupported user defined component sampling (not 400)");
            AddVerdict(f, nullptr, -1, 0x10);
            return f;
        }
        int colour = 0;
        if (!OmekIo::GetBitDepths(&colour, nullptr, pixel) || colour != bits)
            return Refuse(f, "unsupported number of bits in user defined component (not matching pixel type)", 6);
        break;
    }
    default: return Refuse(f, "unsupported image descriptor (not RGB|RGBA|YUV422|YUV422A|YUV444|Y)", 6);
    }
    if (pixel == 76 && h.Begins(dpx::Project, "AgiScan", 200))
        pixel = 25;

    const int pitch = OmekIo::GetLinePitch(pixel, f.x);
    if (pitch <= 0) {
        DPX_ERROR("OmekDpx::AnalyzeHeader - mLinePitch <= 0");
        AddVerdict(f, nullptr, -1, 0x01);
        return f;
    }
    // A frame's data must fit the clip's int byte counts.
    if (static_cast<std::int64_t>(pitch) * f.y > INT_MAX) {
        DPX_ERROR("OmekDpx::AnalyzeHeader - mLinePitch * mY > INT_MAX");
        AddVerdict(f, nullptr, -1, 0x20);
        return f;
    }
    f.pixel = pixel;
    f.linePitch = pitch;
    f.dataSize = pitch * f.y;
    f.havePixel = true;

    // Scanners that write luminance in the V2 layout.
    const bool cintel = h.Begins(dpx::Creator, "Cintel", 100) || h.Begins(dpx::Description1, "CINTEL", 32);
    const bool hsArt = h.Begins(dpx::Creator, "HS-Art", 100);
    const bool nucoda = h.Begins(dpx::Creator, "nucoda", 100);
    if ((cintel || hsArt || nucoda) && (f.pixel == 55 || f.pixel == 56))
        f.pixel += 2;

    // Lines without breaks.
    f.eolMode = OmekDpx::QemEolMode(bytesIn, filled);
    if ((cintel || hsArt) && f.eolMode == 0 && (f.pixel == 57 || f.pixel == 58))
        f.eolMode = 2;
    if (f.eolMode == 2 && (f.pixel == 57 || f.pixel == 58) && f.x % 3 != 0) {
        const std::int64_t samples = static_cast<std::int64_t>(f.x) * f.y;
        const int packedType = f.pixel == 57 ? 57 : 111;
        const int packed = samples > INT_MAX ? 0 : OmekIo::GetLinePitch(packedType, static_cast<int>(samples));
        if (packed <= 0) {
            DPX_ERROR("OmekDpx::AnalyzeHeader - mLinePitch <= 0");
            AddVerdict(f, nullptr, -1, 0x01);
            return f;
        }
        if (f.pixel == 57) {
            f.pixel = 110;
        } else {
            f.pixel = 111;
            f.linePitch = OmekIo::GetLinePitch(111, f.x);
        }
        f.dataSize = packed;
    }

    // ARRI 12-bit Bayer disguised as two 10-bit 4:2:2 elements.
    if (elements == 2 && h.Begins(dpx::Description1, "ARRIRAW", 32) &&
        (f.pixel == 21 || f.pixel == 24 || f.pixel == 43 || f.pixel == 65 || f.pixel == 66) &&
        static_cast<std::int64_t>(h.U32(dpx::OffsetToData1)) == f.dataOffset &&
        static_cast<std::int64_t>(h.U32(dpx::OffsetToData2)) == f.dataOffset + f.dataSize) {
        const int width = f.linePitch / 32 * 18;
        const int arriPitch = width > 0 ? OmekIo::GetLinePitch(159, width) : 0;
        if (arriPitch <= 0 || static_cast<std::int64_t>(arriPitch) * 2 * f.y > INT_MAX) {
            DPX_ERROR("OmekDpx::AnalyzeHeader - mLinePitch <= 0");
            AddVerdict(f, nullptr, -1, 0x01);
            return f;
        }
        f.pixel = 159;
        f.x = width;
        f.y *= 2;
        f.linePitch = arriPitch;
        f.dataSize = arriPitch * f.y;
    }

    // Value range from the reference codes.
    const std::uint32_t low = h.U32(dpx::RefLow), high = h.U32(dpx::RefHigh);
    if (low != 0xFFFFFFFFu && high != 0xFFFFFFFFu) {
        const int shift = bits - 8;
        f.range = (low >> shift) == 16 && (high >> shift) == 235 ? 2 : 1;
    }

    // Fields of the later headers count only where both the header (data
    // offset) and the bytes at hand reach their end.
    auto reaches = [&](std::int64_t end) { return f.dataOffset >= end && filled >= end; };
    if (reaches(dpx::InputSerial) && bytes[dpx::InputDevice] != 0 && bytes[dpx::InputDevice] != 0xFF) {
        std::memcpy(f.inputDevice, bytes + dpx::InputDevice, 32);
        f.inputDevice[32] = 0;
    }
    if (reaches(dpx::ScannedSize)) {
        f.aspectX = static_cast<std::int32_t>(h.U32(dpx::AspectH));
        f.aspectY = static_cast<std::int32_t>(h.U32(dpx::AspectV));
    }
    if (reaches(dpx::Interlace)) {
        f.timeCode = static_cast<std::int32_t>(h.U32(dpx::TimeCode));
        f.userBits = static_cast<std::int32_t>(h.U32(dpx::UserBits));
    }
    if (reaches(dpx::FilmFormat))
        OmekDpx::ReadKeyCode(bytes + dpx::FilmEdge, reaches(dpx::FramePosition) ? bytes + dpx::FilmFormat : nullptr,
                             f.keyCode);
    if (reaches(dpx::FieldNumber)) {
        const int interlace = bytes[dpx::Interlace];
        f.fields = interlace == 0 ? 1 : (interlace == 1 ? 2 : 0);
    }
    if (reaches(dpx::VerticalRate)) {
        const std::uint32_t raw = h.U32(dpx::HorizontalRate);
        const double rate = h.F32(dpx::HorizontalRate);
        f.horizontalRate = raw != 0xFFFFFFFFu && rate >= f.y && rate <= 1000.0 * f.x * f.y ? rate : -1;
    }
    if (reaches(dpx::TemporalRate)) {
        const std::uint32_t raw = h.U32(dpx::VerticalRate);
        const double rate = h.F32(dpx::VerticalRate);
        f.verticalRate = raw != 0xFFFFFFFFu && rate >= 1 && rate <= 1000 ? rate : -1;
    }
    if (reaches(dpx::ShutterAngle)) {
        std::uint32_t raw = h.U32(dpx::FilmFrameRate);
        if (reaches(dpx::TvRest) && h.U32(dpx::TemporalRate) != 0xFFFFFFFFu)
            raw = h.U32(dpx::TemporalRate);
        float rate;
        std::memcpy(&rate, &raw, 4);
        if (raw != 0 && raw != 0xFFFFFFFFu && rate >= 1 && rate <= 1000) {
            f.frameRateSet = true;
            f.frameRate = rate;
        }
    }
    if (f.dataOffset >= dpx::kHeaderSize && filled >= 2004) {
        const unsigned char* reel = bytes + dpx::ReelName;
        if (reel[0] != 0 && reel[0] != 0xFF && Terminated(reel, 1, dpx::ReelNameSize)) {
            // The file's text as it stands, cut to our field where a
            // character ends.
            const char* text = reinterpret_cast<const char*>(reel);
            QemCore::CopyUtf8Field(f.reel, sizeof f.reel, text, strnlen(text, dpx::ReelNameSize));
            f.reelSet = true;
        }
    }

    // The maker's extension header in the user data.
    const std::int64_t generic = h.U32(dpx::GenericSize), industry = h.U32(dpx::IndustrySize);
    const std::int64_t user = h.U32(dpx::UserSize);
    if (generic > 0 && industry > 0 && user > dpx::kUserIdSize && filled >= generic + industry + user) {
        char id[dpx::kUserIdSize] = {};
        std::memcpy(id, dpx::kUserId, sizeof dpx::kUserId);
        if (std::memcmp(bytes + generic + industry, id, sizeof id) == 0) {
            f.extensionOffset = static_cast<int>(generic + industry + dpx::kUserIdSize);
            f.extensionSize = static_cast<int>(user - dpx::kUserIdSize);
        }
    }
    f.accepted = true;
    return f;
}

int OmekDpx::QemEolMode(const char* header, int filled)
{
    if (!header || filled <= dpx::EolMark) {
        DPX_ERROR("OmekDpx::QemEolMode - invalid parameter(s)");
        return 0;
    }
    auto mode = [](char c) { return c == '$' ? 1 : (c == '~' ? 2 : 0); };
    if (const int marked = mode(header[dpx::EolMark]))
        return marked;
    const char* description = header + dpx::Description1;
    for (int i = 0; i < dpx::DescriptionSize; ++i) {
        if (description[i] != 0)
            continue;
        if (i > 0)
            if (const int before = mode(description[i - 1]))
                return before;
        return i <= 30 ? mode(description[i + 1]) : 0;
    }
    return 0;
}

namespace {

struct Pair {
    const char* digits;
    char letter;
};

char Lookup(const Pair* table, std::size_t n, const char* digits)
{
    for (std::size_t i = 0; i < n; ++i)
        if (std::strncmp(table[i].digits, digits, 2) == 0)
            return table[i].letter;
    return 0;
}

}  // namespace

void OmekDpx::ReadKeyCode(const unsigned char* edge, const unsigned char* format, char* text)
{
    text[0] = 0;
    if (!edge || edge[0] == 0)
        return;
    const char* manufacturer = reinterpret_cast<const char*>(edge);
    const char* type = reinterpret_cast<const char*>(edge + 2);
    static const Pair makers[] = { { "01", 'A' }, { "11", 'A' }, { "21", 'A' }, { "02", 'K' }, { "12", 'K' },
                                   { "22", 'K' }, { "52", 'K' }, { "56", 'K' }, { "72", 'K' }, { "03", 'F' },
                                   { "13", 'F' }, { "23", 'F' }, { "04", 'I' }, { "14", 'I' } };
    static const Pair agfa[] = { { "20", 'N' }, { "24", 'M' }, { "83", 'F' }, { "84", 'S' } };
    static const Pair fuji[] = { { "01", 'I' }, { "02", 'I' }, { "13", 'I' }, { "10", 'N' }, { "14", 'N' },
                                 { "20", 'N' }, { "21", 'N' }, { "22", 'N' }, { "30", 'N' }, { "31", 'N' },
                                 { "32", 'N' }, { "50", 'N' }, { "51", 'N' }, { "52", 'N' }, { "53", 'N' },
                                 { "60", 'N' }, { "61", 'N' }, { "62", 'N' }, { "63", 'N' }, { "70", 'N' },
                                 { "71", 'N' }, { "72", 'N' }, { "73", 'N' }, { "82", 'N' }, { "83", 'N' },
                                 { "92", 'N' }, { "40", 'R' } };
    static const Pair kodak[] = { { "00", 'P' }, { "20", 'Y' }, { "22", 'E' }, { "24", 'L' }, { "31", 'H' },
                                  { "34", 'D' }, { "39", 'X' }, { "43", 'A' }, { "44", 'V' }, { "45", 'K' },
                                  { "46", 'I' }, { "47", 'B' }, { "48", 'M' }, { "49", 'O' }, { "72", 'S' },
                                  { "74", 'Z' }, { "77", 'Q' }, { "79", 'U' }, { "87", 'W' }, { "89", 'R' },
                                  { "92", 'N' }, { "93", 'L' }, { "94", 'G' }, { "95", 'F' }, { "96", 'J' },
                                  { "97", 'C' }, { "98", 'T' } };
    static const Pair eastman[] = { { "01", 'K' }, { "03", 'R' }, { "05", 'Q' }, { "07", 'N' }, { "12", 'M' },
                                    { "13", 'O' }, { "17", 'L' }, { "18", 'H' }, { "19", 'J' }, { "29", 'B' },
                                    { "30", 'Z' }, { "42", 'V' }, { "54", 'W' }, { "60", 'U' }, { "63", 'E' },
                                    { "64", 'F' }, { "65", 'C' }, { "66", 'D' }, { "84", 'G' }, { "85", 'A' },
                                    { "99", 'I' } };
#define COUNT(t) (sizeof t / sizeof t[0])
    char first = Lookup(makers, COUNT(makers), manufacturer);
    if (!first)
        first = '?';
    char second = 0;
    switch (first) {
    case 'A': second = Lookup(agfa, COUNT(agfa), type); break;
    case 'F': second = Lookup(fuji, COUNT(fuji), type); break;
    case 'K':
        second = Lookup(kodak, COUNT(kodak), type);
        if (!second) {
            second = Lookup(eastman, COUNT(eastman), type);
            if (second)
                first = 'E';
        }
        break;
    default: break;
    }
#undef COUNT
    if (!second)
        second = '?';
    text[0] = first;
    text[1] = second;
    std::memcpy(text + 2, edge + 6, 6);   // prefix
    text[8] = ' ';
    std::memcpy(text + 9, edge + 12, 4);  // count
    text[13] = '+';
    const bool perforationInFormat =
        format && (std::strncmp(reinterpret_cast<const char*>(format), "003P", 4) == 0 ||
                   std::strncmp(reinterpret_cast<const char*>(format), "004P", 4) == 0);
    std::memcpy(text + 14, perforationInFormat ? format + 6 : edge + 4, 2);
    text[16] = 0;
}

void OmekDpx::WriteKeyCode(const char* text, unsigned char* edge)
{
    if (!text || !text[0] || std::strlen(text) < 16)
        return;
    const char pair[3] = { text[0], text[1], 0 };
    unsigned code = 0;
    char digits[5] = "0000";
    if (OmekIo::GetKeycodeFilmCode(pair, &code))
        for (int i = 0; i < 4; ++i)
            digits[i] = static_cast<char>('0' + ((code >> (28 - 4 * i)) & 0xF));
    std::memcpy(edge, digits, 4);           // manufacturer, film type
    std::memcpy(edge + 4, text + 14, 2);    // perforation offset
    std::memcpy(edge + 6, text + 2, 6);     // prefix
    std::memcpy(edge + 12, text + 9, 4);    // count
}
