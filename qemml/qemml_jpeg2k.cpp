#include "qemml/qemml_jpeg2k.h"

#include "qemml/base/qemml_log.h"
#include "qemml/base/qemml_path.h"
#include "qemml/qemml_buffer.h"
#include "render/qemrender_jpeg2000.h"

#include <cstdarg>
#include <cstdio>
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

// --- main header parse ------------------------------------------------------------

namespace {

std::uint32_t Be32(const std::uint8_t* p)
{
    return BigEndian32(p);
}

std::uint32_t Be16(const std::uint8_t* p)
{
    return (static_cast<std::uint32_t>(p[0]) << 8) | p[1];
}

bool HasLength(int code)
{
    switch (code) {
    case 0x51: case 0x52: case 0x53: case 0x55: case 0x57: case 0x58: case 0x5c: case 0x5d:
    case 0x5e: case 0x5f: case 0x60: case 0x61: case 0x63: case 0x64: case 0x79:
        return true;
    default:
        return false;
    }
}

std::uint32_t CeilDiv(std::uint64_t a, std::uint64_t b)
{
    return static_cast<std::uint32_t>((a + b - 1) / b);
}

constexpr int kComponents = 4;
constexpr int kSteps = 19;
constexpr int kTileParts = 8;
constexpr int kLevels = 6;

// The messages of a header parse. Each goes to the library's information
// log: a codestream that does not parse may still be the second field of
// none (the picture is then a frame), so a failure here is not yet a
// refusal. The last one is kept with what the sender can change, so that a
// caller that refuses the picture can say why.
struct Notes {
    qemml_path* path = nullptr;
    char last[QEMML_LOG_BUFFER] = "";
    const char* remedy = nullptr;  // set by the limits of the decoders
};

void Note(Notes& notes, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vsnprintf(notes.last, sizeof notes.last, format, args);
    va_end(args);
    qemml_log(notes.path, "%s", notes.last);
    const std::size_t n = std::strlen(notes.last);
    if (n > 0 && notes.last[n - 1] == '\n')
        notes.last[n - 1] = '\0';
}

// The segment at s (size bytes with the marker) into the record; false on
// a failure, which is logged.
bool Interpret(Notes& notes, std::int64_t at, const std::uint8_t* s, std::uint32_t size, std::uint32_t* w)
{
    const int code = s[1];
    const char* name = qemml_jp2k_marker_name(0xff00 | code);
    const unsigned offset = static_cast<unsigned>(at);
    auto need = [&](std::uint32_t bytes) {
        if (size >= bytes)
            return true;
        Note(notes, "%08x:qemml_jp2k_header_parse - marker %02x/%s segment of %u bytes too short\n", offset, code, name,
             size);
        return false;
    };
    switch (code) {
    case 0x51: {
        if (!need(40))
            return false;
        for (int i = 0; i < 10; ++i)
            w[QEMML_JP2K_RSIZ + i] = i == 0 ? Be16(s + 4) : i == 9 ? Be16(s + 38) : Be32(s + 6 + 4 * (i - 1));
        const std::uint32_t xsiz = w[18], ysiz = w[19], xosiz = w[20], yosiz = w[21];
        const std::uint32_t xtsiz = w[22], ytsiz = w[23], xtosiz = w[24], ytosiz = w[25];
        const std::uint32_t csiz = w[QEMML_JP2K_CSIZ];
        if (csiz > kComponents) {
            notes.remedy = "code the picture with at most 4 components";
            Note(notes, "%08x:qemml_jp2k_header_parse - marker %02x/%s more than %d color components, %d\n", offset,
                 code, name, kComponents, static_cast<int>(csiz));
            return false;
        }
        if (xtsiz == 0 || ytsiz == 0) {
            Note(notes, "%08x:qemml_jp2k_header_parse - marker %02x/%s no valid tilesize parameter XTsiz:%d YTsiz:%d\n",
                 offset, code, name, static_cast<int>(xtsiz), static_cast<int>(ytsiz));
            return false;
        }
        if (xtosiz > xosiz) {
            Note(notes,
                 "%08x:qemml_jp2k_header_parse - marker %02x/%s tileorigin is within the image area, "
                 "XTOsiz:%d > XOsiz:%d\n",
                 offset, code, name, static_cast<int>(xtosiz), static_cast<int>(xosiz));
            return false;
        }
        if (ytosiz > yosiz) {
            Note(notes,
                 "%08x:qemml_jp2k_header_parse - marker %02x/%s tileorigin is within the image area, "
                 "YTOsiz:%d > YOsiz:%d\n",
                 offset, code, name, static_cast<int>(ytosiz), static_cast<int>(yosiz));
            return false;
        }
        if (!need(40 + 3 * csiz))
            return false;
        for (std::uint32_t i = 0; i < csiz; ++i) {
            const std::uint8_t* c = s + 40 + 3 * i;
            w[QEMML_JP2K_SSIZ + i] = c[0];
            std::uint32_t xr = c[1], yr = c[2];
            if (xr == 0) {
                Note(notes, "%08x:qemml_jp2k_header_parse - marker %02x/%s no valid subsampling factor XRsiz[%d]=%d\n",
                     offset, code, name, static_cast<int>(i), 0);
                xr = 1;
            }
            if (yr == 0) {
                Note(notes, "%08x:qemml_jp2k_header_parse - marker %02x/%s no valid subsampling factor YRsiz[%d]=%d\n",
                     offset, code, name, static_cast<int>(i), 0);
                yr = 1;
            }
            w[QEMML_JP2K_XRSIZ + i] = xr;
            w[QEMML_JP2K_YRSIZ + i] = yr;
            w[QEMML_JP2K_DEPTH + i] = (c[0] & 0x7f) + 1u;
            w[QEMML_JP2K_SIGNED + i] = c[0] >> 7;
            const std::uint32_t cw = CeilDiv(xsiz, xr) - CeilDiv(xosiz, xr);
            const std::uint32_t ch = CeilDiv(ysiz, yr) - CeilDiv(yosiz, yr);
            w[QEMML_JP2K_COMPWIDTH + i] = cw;
            w[QEMML_JP2K_COMPHEIGHT + i] = ch;
            w[QEMML_JP2K_WIDTH] = cw > w[QEMML_JP2K_WIDTH] ? cw : w[QEMML_JP2K_WIDTH];
            w[QEMML_JP2K_HEIGHT] = ch > w[QEMML_JP2K_HEIGHT] ? ch : w[QEMML_JP2K_HEIGHT];
        }
        w[QEMML_JP2K_TILESX] = xsiz > xtosiz ? CeilDiv(xsiz - xtosiz, xtsiz) : 0;
        w[QEMML_JP2K_TILESY] = ysiz > ytosiz ? CeilDiv(ysiz - ytosiz, ytsiz) : 0;
        w[QEMML_JP2K_TILES] = w[QEMML_JP2K_TILESX] * w[QEMML_JP2K_TILESY];
        w[QEMML_JP2K_SIZ] = 1;
        return true;
    }
    case 0x52: {
        if (!need(14))
            return false;
        w[48] = s[4];
        w[49] = s[5];
        w[50] = Be16(s + 6);
        w[51] = s[8];
        w[52] = s[9];
        w[53] = s[10];
        w[54] = s[11];
        w[55] = s[12];
        w[56] = s[13];
        w[57] = s[4] & 1u;
        if (s[9] > kLevels) {
            notes.remedy = "code the picture with at most 6 decomposition levels";
            Note(notes, "%08x:qemml_jp2k_header_parse - marker %02x/%s can handle only %d DWT levels, %d\n", offset,
                 code, name, kLevels, s[9]);
            return false;
        }
        if ((w[57] && size != s[9] + 15u) || (!w[57] && size != 14)) {
            Note(notes,
                 "%08x:qemml_jp2k_header_parse - marker %02x/%s inconsistence between markersize and use "
                 "precinct flag\n",
                 offset, code, name);
            return false;
        }
        for (std::uint32_t i = 0; w[57] && i < 7 && 14 + i < size; ++i)
            w[58 + i] = s[14 + i];
        w[QEMML_JP2K_COD] = 1;
        return true;
    }
    case 0x53: {
        if (!need(11))
            return false;
        const std::uint32_t c = s[4];
        if (c >= w[QEMML_JP2K_CSIZ]) {
            Note(notes, "%08x:qemml_jp2k_header_parse - marker %02x/%s index points to a not defined component\n",
                 offset, code, name);
            return false;
        }
        std::uint32_t* b = w + qemml_jp2k_coc(static_cast<int>(c), 0);
        b[1] = s[5];
        b[4] = s[6];
        b[5] = s[7];
        b[6] = s[8];
        b[7] = s[9];
        b[8] = s[10];
        b[9] = s[5] & 1u;
        if (s[6] > kLevels) {
            notes.remedy = "code the picture with at most 6 decomposition levels";
            Note(notes, "%08x:qemml_jp2k_header_parse - marker %02x/%s can only handele %d DWT levels, %d\n", offset,
                 code, name, kLevels, s[6]);
            return false;
        }
        if ((b[9] && size != s[6] + 12u) || (!b[9] && size != 11)) {
            Note(notes,
                 "%08x:qemml_jp2k_header_parse - marker %02x/%s inconsistence between markersize and use "
                 "precinct flag\n",
                 offset, code, name);
            return false;
        }
        for (std::uint32_t i = 0; b[9] && i < 7 && 11 + i < size; ++i)
            b[10 + i] = s[11 + i];
        b[0] = 1;
        return true;
    }
    case 0x5c:
    case 0x5d: {
        const bool qcc = code == 0x5d;
        const std::uint32_t first = qcc ? 6 : 5;
        if (!need(first))
            return false;
        std::uint32_t* b = w + QEMML_JP2K_QCD;
        if (qcc) {
            const std::uint32_t c = s[4];
            if (c >= w[QEMML_JP2K_CSIZ]) {
                Note(notes, "%08x:qemml_jp2k_header_parse - marker %02x/%s index points to a not defined component\n",
                     offset, code, name);
                return false;
            }
            b = w + qemml_jp2k_qcc(static_cast<int>(c), 0);
        }
        const std::uint32_t sq = s[first - 1];
        std::uint32_t entries = size - first;
        b[1] = sq;
        b[3] = sq >> 5;
        const std::uint32_t style = sq & 3;
        if (style == 3) {
            Note(notes, "%08x:qemml_jp2k_header_parse - marker %02x/%s invalid Quantization Style 0x%02x\n", offset,
                 code, name, sq);
            return false;
        }
        if (style != 0)
            entries /= 2;
        if (entries > kSteps) {
            notes.remedy = "code the picture with at most 6 decomposition levels (19 quantization steps)";
            if (qcc && style == 0)
                Note(notes,
                     "%08x:qemml_jp2k_header_parse - marker %02x can handle only %d Quantization Step "
                     "Informations\n",
                     offset, code, kSteps);
            else
                Note(notes,
                     "%08x:qemml_jp2k_header_parse - marker %02x/%s can handle only %d Quantization Step "
                     "Informations\n",
                     offset, code, name, kSteps);
            return false;
        }
        b[2] = entries;
        for (std::uint32_t i = 0; i < entries; ++i)
            b[4 + i] = style == 0 ? s[first + i] : Be16(s + first + 2 * i);
        b[0] = 1;
        return true;
    }
    case 0x55: {
        if (!need(6))
            return false;
        w[275] = s[4];
        const std::uint32_t st = (s[5] >> 4) & 3;
        const std::uint32_t sp = (s[5] >> 6) & 1;
        const std::uint32_t entry = st + (sp ? 4 : 2);
        std::uint32_t n = 0;
        for (std::uint32_t at = 6; n < 8 && at + entry <= size; at += entry, ++n) {
            w[276 + n] = st == 0 ? n : st == 1 ? s[at] : Be16(s + at);
            w[284 + n] = sp ? Be32(s + at + st) : Be16(s + at + st);
            w[293 + n] = 1;
        }
        w[QEMML_JP2K_TLM_COUNT] = n;
        w[QEMML_JP2K_TLM] = 1;
        return true;
    }
    case 0x5f: {
        if (size < 4 || (size - 4) % 7 != 0) {
            Note(notes,
                 "%08x:qemml_jp2k_header_parse - marker %02x/%s number of progression sets do not fit the "
                 "markersize\n",
                 offset, code, name);
            return false;
        }
        const std::uint32_t sets = (size - 4) / 7;
        if (sets > 4) {
            notes.remedy = "code the picture with at most 4 progression order changes";
            Note(notes, "%08x:qemml_jp2k_header_parse - marker %02x/%s can only handle %d progression sets\n", offset,
                 code, name, 4);
            return false;
        }
        for (std::uint32_t i = 0; i < sets; ++i) {
            const std::uint8_t* p = s + 4 + 7 * i;
            std::uint32_t* set = w + 134 + 6 * i;
            set[0] = p[0];          // RSpoc
            set[1] = p[4];          // REpoc
            set[2] = p[1];          // CSpoc
            set[3] = p[5];          // CEpoc
            set[4] = p[6];          // Ppoc
            set[5] = Be16(p + 2);   // LYEpoc
        }
        w[QEMML_JP2K_POC_SETS] = sets;
        w[QEMML_JP2K_POC] = 1;
        return true;
    }
    case 0x79:
        w[QEMML_JP2K_ATK] = 1;
        return true;
    default:
        return true;  // PLM, PLT, RGN, PPM, PPT, CRG, COM
    }
}

}  // namespace

namespace {

int ParseHeader(Notes& notes, const std::uint8_t* data, std::int64_t size, qemml_jp2k_header* header)
{
    if (!data || !header || size < 0) {
        Note(notes, "qemml_jp2k_header_parse - no data or header\n");
        return 0;
    }
    std::uint32_t* w = header->w;
    std::int64_t at = 0;
    for (;;) {
        if (size - at < 2) {
            Note(notes, "qemml_jp2k_header_parse - readback area is exceeded - offset:%d > buffersize:%d\n",
                 static_cast<int>(at), static_cast<int>(size));
            return 0;
        }
        const std::uint8_t* s = data + at;
        const int code = s[1];
        if (s[0] != 0xff) {
            Note(notes, "%08x:qemml_jp2k_header_parse - marker %02x/%s expected sync pattern 0xff got 0x%02x\n",
                 static_cast<unsigned>(at), s[0], qemml_jp2k_marker_name(0xff00 | s[0]), s[0]);
            return 0;
        }
        const char* name = qemml_jp2k_marker_name(0xff00 | code);
        std::int64_t segment = 2;
        if (HasLength(code)) {
            if (at + 4 > size) {
                Note(notes,
                     "%08x:qemml_jp2k_header_parse - marker %02x/%s readback area is exceeded - offset:%d+4 > "
                     "buffersize:%d\n",
                     static_cast<unsigned>(at), code, name, static_cast<int>(at), static_cast<int>(size));
                return 0;
            }
            segment = Be16(s + 2) + 2;
            if (at + segment > size) {
                Note(notes,
                     "%08x:qemml_jp2k_header_parse - marker %02x/%s readback area is exceeded - "
                     "offset:%d+size:%d > buffersize:%d\n",
                     static_cast<unsigned>(at), code, name, static_cast<int>(at), static_cast<int>(segment),
                     static_cast<int>(size));
                return 0;
            }
        } else if (code != 0x4f && code != 0x90 && code != 0xd9) {
            Note(notes, "%08x:qemml_jp2k_header_parse - unknown marker %02x\n", static_cast<unsigned>(at), code);
            Note(notes, "%08x:qemml_jp2k_header_parse - marker %02x/%s end found no data start\n",
                 static_cast<unsigned>(at), code, name);
            return 0;
        }
        if (code == 0x4f) {
            if (w[QEMML_JP2K_SOC])
                return 0;
            w[QEMML_JP2K_SOC] = 1;
        } else if (code == 0x90) {
            // The tile-part is skipped by its Psot; a ninth one, or a Psot
            // that does not cover its own SOT segment and SOD (0 among
            // them), ends the parse.
            if (at + 10 > size) {
                Note(notes,
                     "%08x:qemml_jp2k_header_parse - marker %02x/%s readback area is exceeded - "
                     "offset:%d+size:%d > buffersize:%d\n",
                     static_cast<unsigned>(at), code, name, static_cast<int>(at), 10, static_cast<int>(size));
                return 0;
            }
            const std::uint32_t n = w[QEMML_JP2K_TILEPARTS];
            if (n >= static_cast<std::uint32_t>(kTileParts)) {
                notes.remedy = "code the picture in at most 8 tile-parts";
                Note(notes, "%08x:qemml_jp2k_header_parse - marker %02x/%s more than %d tile-parts\n",
                     static_cast<unsigned>(at), code, name, kTileParts);
                return 0;
            }
            const std::uint32_t psot = Be32(s + 6);
            if (psot < 14) {
                Note(notes, "%08x:qemml_jp2k_header_parse - marker %02x/%s invalid tile-part length %u\n",
                     static_cast<unsigned>(at), code, name, psot);
                return 0;
            }
            w[QEMML_JP2K_TILEPART + n] = 1;
            w[QEMML_JP2K_TILEPARTS] = n + 1;
            segment = psot;
        } else if (code == 0xd9) {
            w[QEMML_JP2K_EOC] = 1;
            w[QEMML_JP2K_LENGTH] = static_cast<std::uint32_t>(at + 2);
            break;
        } else if (!Interpret(notes, at, s, static_cast<std::uint32_t>(segment), w)) {
            return 0;
        }
        at += segment;
    }

    static const char* const missing[4] = {"SOC", "SIZ", "COD", "QCD"};
    const int seen[4] = {QEMML_JP2K_SOC, QEMML_JP2K_SIZ, QEMML_JP2K_COD, QEMML_JP2K_QCD};
    for (int i = 0; i < 4; ++i) {
        if (!w[seen[i]]) {
            Note(notes, "qemml_jp2k_header_parse - marker %s invalid\n", missing[i]);
            return 0;
        }
    }
    for (std::uint32_t i = 0; i < w[QEMML_JP2K_TILEPARTS]; ++i) {
        if (!w[QEMML_JP2K_TILEPART + i]) {
            Note(notes, "qemml_jp2k_header_parse - marker SOT invalid\n");
            return 0;
        }
    }
    if (w[QEMML_JP2K_TLM]) {
        if (w[QEMML_JP2K_TLM_COUNT] != w[QEMML_JP2K_TILEPARTS]) {
            Note(notes, "qemml_jp2k_header_parse - inconsistent TLM and SOT marker count\n");
            return 0;
        }
    } else if (!w[QEMML_JP2K_EOC]) {
        Note(notes, "qemml_jp2k_header_parse - marker EOC invalid\n");
        return 0;
    }
    bool consistent = true;
    const int csiz = static_cast<int>(w[QEMML_JP2K_CSIZ]);
    for (int c = 0; c < csiz; ++c) {
        std::uint32_t* b = w + qemml_jp2k_coc(c, 0);
        b[2] = w[49];
        b[3] = w[50];
        if (!b[0]) {
            b[1] = w[48];
            b[4] = w[52];
            b[5] = w[53];
            b[6] = w[54];
            b[7] = w[55];
            b[8] = w[56];
            b[9] = w[57];
            for (int i = 0; i < 7; ++i)
                b[10 + i] = w[58 + i];
        }
        std::uint32_t* q = w + qemml_jp2k_qcc(c, 0);
        if (!q[0]) {
            for (int i = 1; i < QEMML_JP2K_QC_WORDS; ++i)
                q[i] = w[QEMML_JP2K_QCD + i];
        }
        const std::uint32_t style = q[1] & 3;
        if (style == 1 && q[2] != 1) {
            Note(notes,
                 "qemml_jp2k_header_parse - marker QCD/QCC wrong number of Quantization Step Sizes %d for "
                 "this Style 0x%02x\n",
                 static_cast<int>(q[2]), q[1]);
            return 0;
        }
        if (style != 1 && q[2] != 3 * b[4] + 1) {
            Note(notes,
                 "qemml_jp2k_header_parse - marker QCD/QCC number of Quantization Step Sizes %d does not "
                 "correspond to the number of DWT levels %d \n",
                 static_cast<int>(q[2]), static_cast<int>(b[4]));
            return 0;
        }
        if (c >= 2) {
            const std::uint32_t* prior = w + qemml_jp2k_coc(c - 1, 0);
            const std::uint32_t* priorq = w + qemml_jp2k_qcc(c - 1, 0);
            if (b[4] != prior[4]) {
                Note(notes, "qemml_jp2k_header_parse - marker COD/COC inconsistent number of Wavelet levels\n");
                consistent = false;
            }
            if (b[8] != prior[8]) {
                Note(notes, "qemml_jp2k_header_parse - marker COD/COC inconsistent wavelet transform definition\n");
                consistent = false;
            }
            if (q[3] != priorq[3]) {
                Note(notes,
                     "qemml_jp2k_header_parse - marker QCD/QCC inconsistent number of guardbits is not supported\n");
                consistent = false;
            }
            if (!consistent)
                return 0;
        }
    }
    if (csiz > 0) {
        w[QEMML_JP2K_LEVELS] = w[qemml_jp2k_coc(0, 4)];
        w[QEMML_JP2K_TRANSFORM] = w[qemml_jp2k_coc(0, 8)];
        w[QEMML_JP2K_QCD + 3] = w[qemml_jp2k_qcc(0, 3)];
    }
    return 1;
}

} // namespace

int qemml_jp2k_header_parse(qemml_path* path, const std::uint8_t* data, std::int64_t size, qemml_jp2k_header* header)
{
    Notes notes;
    notes.path = path;
    return ParseHeader(notes, data, size, header);
}

// --- evaluation -------------------------------------------------------------------

namespace {

// Every component uses precincts of 128 x 128 at the lowest level and
// 256 x 256 at the next levels (at most 6).
bool CinemaPrecincts(const std::uint32_t* w, int component, std::uint32_t levels)
{
    const std::uint32_t* b = w + qemml_jp2k_coc(component, 0);
    if (!b[9] || b[10] != 0x77)
        return false;
    for (std::uint32_t i = 1; i <= levels && i <= 6; ++i) {
        if (b[10 + i] != 0x88)
            return false;
    }
    return true;
}

// The tile-part and progression structure of a 4K cinema codestream.
bool Cinema4kStructure(const std::uint32_t* w, std::uint32_t levels)
{
    if (!w[QEMML_JP2K_TLM] || w[QEMML_JP2K_TLM_COUNT] != 6 || w[QEMML_JP2K_POC_SETS] != 2)
        return false;
    const std::uint32_t* one = w + 134;
    const std::uint32_t* two = w + 140;
    for (const std::uint32_t* set : {one, two}) {
        if (set[4] != 4 || set[2] != 0 || set[3] != 3)
            return false;
    }
    return one[0] == 0 && one[1] == levels && two[0] == levels && two[1] == levels + 1;
}

}  // namespace

bool qemml_jp2k_header_evaluate(qemml_path* path, const qemml_jp2k_header* header, std::int64_t* length,
                                qemml_jp2k_capability* capability, int* width, int* height, int* depth, int* is422)
{
    qemml_jp2k_capability record{};
    bool result = true;
    const std::uint32_t* w = header->w;
    const int csiz = static_cast<int>(w[QEMML_JP2K_CSIZ]);
    std::uint32_t k = 0;
    for (int c = 0; c < csiz && c < 4; ++c)
        k = w[QEMML_JP2K_DEPTH + c] > k ? w[QEMML_JP2K_DEPTH + c] : k;

    auto sub = [&](int c, std::uint32_t x, std::uint32_t y) {
        return w[QEMML_JP2K_XRSIZ + c] == x && w[QEMML_JP2K_YRSIZ + c] == y;
    };
    const bool s444 = sub(0, 1, 1) && sub(1, 1, 1) && sub(2, 1, 1);
    const bool s422 = sub(0, 1, 1) && sub(1, 2, 1) && sub(2, 2, 1);
    bool board = true;
    if (!s444 && !s422) {
        qemml_log(path, "qemml_jp2k_header_evaluate - unsupported subsampling\n");
        result = false;
        board = false;
    }
    if (board && csiz != 3) {
        qemml_log(path, "qemml_jp2k_header_evaluate - HW unsupported number of components\n");
        board = false;
    }
    const std::uint32_t W = w[QEMML_JP2K_WIDTH];
    const std::uint32_t H = w[QEMML_JP2K_HEIGHT];
    if (board) {
        board = w[QEMML_JP2K_TILES] == 1 && W % 2 == 0;
        for (int c = 1; board && c < csiz; ++c) {
            const std::uint32_t* a = w + qemml_jp2k_coc(c - 1, 0);
            const std::uint32_t* b = w + qemml_jp2k_coc(c, 0);
            board = w[QEMML_JP2K_DEPTH + c] == w[QEMML_JP2K_DEPTH + c - 1] &&
                    w[QEMML_JP2K_SIGNED + c] == w[QEMML_JP2K_SIGNED + c - 1] && a[8] == b[8] && a[5] == b[5] &&
                    a[6] == b[6];
        }
        const std::uint32_t d0 = w[QEMML_JP2K_DEPTH];
        board = board && w[QEMML_JP2K_SIGNED] == 0 && (d0 == 8 || d0 == 10 || d0 == 12) &&
                w[qemml_jp2k_coc(0, 8)] == 0;
    }
    const std::uint32_t* mask = path ? reinterpret_cast<const std::uint32_t*>(path->device.capabilities) : nullptr;
    auto maskHas = [&](int cls, std::uint32_t engine) { return mask && (mask[cls] & engine) != 0; };
    const std::uint32_t L = w[QEMML_JP2K_LEVELS];
    const std::uint32_t cbw = w[qemml_jp2k_coc(0, 5)];
    const std::uint32_t cbh = w[qemml_jp2k_coc(0, 6)];
    const std::uint32_t tileparts = w[QEMML_JP2K_TILEPARTS];
    const bool poc = w[QEMML_JP2K_POC] != 0;
    const int g = path ? path->jp2kreduction : 0;
    bool allCprl = true;
    for (int c = 0; c < csiz; ++c)
        allCprl = allCprl && w[qemml_jp2k_coc(c, 2)] == 4;
    bool allCinemaPrecincts = csiz > 0;
    for (int c = 0; c < csiz; ++c)
        allCinemaPrecincts = allCinemaPrecincts && CinemaPrecincts(w, c, L);

    if (board && (maskHas(0, QEMML_JP2K_PELKA) || maskHas(2, QEMML_JP2K_PELKA) || maskHas(4, QEMML_JP2K_PELKA))) {
        int t = 0;
        bool u = false;
        if (W < 640 || W > 4096 || H > 2160) {
            t = 0;
        } else if ((cbw == 5 && cbh == 3) || (cbw == 4 && cbh == 3) || (cbw == 4 && cbh == 4)) {
            t = 1;
        } else if (cbw == 3 && cbh == 3) {
            if (W < 1024)
                t = 1;
            else if (W <= 1280 && H <= 720)
                t = s444 ? 2 : 3;
            else if (W <= 2048 && H <= 1080) {
                t = 2;
                u = s422;
            } else if ((W == 4096 && H <= 2160) || (W <= 4096 && H == 2160))
                t = 4;
        }
        const std::uint64_t area = static_cast<std::uint64_t>(W) * H;
        if (t == 1 && (W > 1280 || area > 1048576))
            t = 0;
        if (t == 3 && (W > 1280 || area > 2097153))
            t = 0;
        if ((t == 1 || t == 2 || t == 3) && (L < 1 || L > 5))
            t = 0;
        if (t == 4 && (H < 1600 || W < 3072 || L < 1 || L > 6 || !s444))
            t = 0;
        if (t != 0 && !u) {
            if (!allCprl)
                u = true;
            else if (t == 4 && !(tileparts == 2u * csiz && poc && Cinema4kStructure(w, L)))
                u = true;
            else if (t != 4 && !(tileparts == static_cast<std::uint32_t>(csiz) && !poc))
                u = true;
            else if (t == 1) {
                for (int c = 0; c < csiz; ++c)
                    u = u || w[qemml_jp2k_coc(c, 9)] != 0;
            } else if ((t == 2 || t == 4) && !allCinemaPrecincts)
                u = true;
            else if (t == 3) {
                bool ok = CinemaPrecincts(w, 0, L);
                for (int c = 1; c < csiz; ++c)
                    ok = ok && w[qemml_jp2k_coc(c, 9)] == 0;
                u = !ok;
            }
        }
        if (g >= 1)
            t = (t == 4 && !u && g == 1) ? 2 : 0;
        if (!maskHas(0, QEMML_JP2K_PELKA) && (t == 1 || t == 3 || s422))
            t = 0;
        if (!maskHas(4, QEMML_JP2K_PELKA) && t == 4)
            t = 0;
        const int cls = t == 1 || t == 3 ? 0 : t == 2 ? 2 : t == 4 ? 4 : -1;
        if (cls >= 0)
            record.classes[cls + (u ? 1 : 0)] |= QEMML_JP2K_PELKA;
    }

    if (board && (maskHas(0, QEMML_JP2K_PELKA3) || maskHas(2, QEMML_JP2K_PELKA3) || maskHas(4, QEMML_JP2K_PELKA3))) {
        std::uint32_t f = 0, p = 0;
        if (W <= 4096 && H <= 2160) {
            if ((cbw == 5 && cbh == 3) || (cbw == 4 && cbh == 3) || (cbw == 4 && cbh == 4) || (cbw == 3 && cbh == 4))
                f = 2;
            else if (cbw == 3 && cbh == 3)
                f = s444 ? 3 : 2;
            if (f && !allCprl)
                p = 3;
        }
        const bool small = W <= 2048 && H <= 1080;
        if (f & 1) {
            if (small) {
                if (!(tileparts == static_cast<std::uint32_t>(csiz) && !poc))
                    p |= 1;
            } else if (!(tileparts == 2u * csiz && poc && L >= 1 && L <= 6 && Cinema4kStructure(w, L))) {
                p |= 1;
            }
        }
        if ((f & 2) && !(tileparts == static_cast<std::uint32_t>(csiz) && !poc))
            p |= 2;
        if (f) {
            if (!allCinemaPrecincts)
                p = 3;
            if (g >= 1)
                f = 0;
        }
        if (f & 1)
            record.classes[(small ? 2 : 4) + ((p & 1) ? 1 : 0)] |= QEMML_JP2K_PELKA3;
        if (f & 2)
            record.classes[(p & 2) ? 1 : 0] |= QEMML_JP2K_PELKA3;
    }

    if (length)
        *length = w[QEMML_JP2K_LENGTH];
    if (capability)
        *capability = record;
    if (width)
        *width = static_cast<int>(W);
    if (height)
        *height = static_cast<int>(H);
    if (depth)
        *depth = static_cast<int>(k);
    if (is422)
        *is422 = s422 ? 1 : 0;
    return result;
}

// --- capability of a source and the choice of an engine ------------------------

namespace {

constexpr const char* kSourceName = "..\\..\\..\\..\\..\\..\\development\\src\\qemml\\qemml_jpeg2k";

// Option bits of the path's processing word (control 0x3cf012).
constexpr std::int32_t kSoftwareOnly = 0x2;
constexpr std::int32_t kNoRawNoPelka3 = 0x4;

struct Codestream {
    std::int64_t start = 0;
    std::int64_t length = 0;
    qemml_jp2k_capability cap{};
    int width = 0, height = 0, depth = 0, is422 = 0;
    std::uint32_t levels = 0;
};

// Why a codestream was not taken, and what its sender can change.
struct Refusal {
    char reason[QEMML_LOG_BUFFER] = "";
    const char* remedy = "";
};

bool ParseOne(qemml_path* path, const std::uint8_t* p, std::int64_t n, std::int64_t* position, Codestream* out,
              Refusal* why)
{
    std::int64_t at = *position;
    if (!qemml_jp2k_locate_codestream(p, n, &at)) {
        std::snprintf(why->reason, sizeof why->reason, "no JPEG 2000 codestream or JP2 file found");
        why->remedy = "send a JPEG 2000 codestream, a JP2 file or a box that holds one";
        return false;
    }
    qemml_jp2k_header header;
    std::memset(&header, 0, sizeof header);
    Notes notes;
    notes.path = path;
    if (!ParseHeader(notes, p + at, n - at, &header)) {
        std::snprintf(why->reason, sizeof why->reason, "%s", notes.last);
        why->remedy = notes.remedy ? notes.remedy : "send a whole, well-formed codestream";
        return false;
    }
    if (!qemml_jp2k_header_evaluate(path, &header, &out->length, &out->cap, &out->width, &out->height, &out->depth,
                                    &out->is422)) {
        std::snprintf(why->reason, sizeof why->reason, "its components are sampled neither 4:4:4 nor 4:2:2");
        why->remedy = "code the picture in 4:4:4 or 4:2:2";
        return false;
    }
    out->start = at;
    out->levels = header.w[QEMML_JP2K_LEVELS];
    *position = at + out->length;
    return true;
}

std::uint32_t StorageTop(qemml_path* path, int depth, int line)
{
    switch (depth) {
    case 8: return 0x40;
    case 10: return 0x42;
    case 12: return 0x48;
    case 16: return 0x49;
    default:
        qemml_log_error(path, "Program Error %s:%d\n", kSourceName, line);
        return 0x49;
    }
}

// Devices in round-robin order from *next; the first device and class whose
// entry shares an engine with the record. decode: the two-in-a-row rule
// and the class 6 exception of the decode choice.
bool FindDevice(qemml_path* path, qemml_bufferinfo* buffer, const qemml_jp2k_capability& record, bool decode,
                int* device, int* cls, std::uint32_t* engines)
{
    const int count = path->coprocount < 4 ? path->coprocount : 4;
    std::int32_t& next = decode ? path->jp2kdecodenext : path->jp2kencodenext;
    const std::uint32_t flags = buffer ? buffer->bufferflags : 0;
    const std::uint32_t* mask = reinterpret_cast<const std::uint32_t*>(path->device.capabilities);
    for (int tried = 0; tried < count; ++tried) {
        if (next < 0 || next >= count)
            next = 0;
        const int d = next;
        qemml_renderdev& dev = path->renderdev[d];
        int found = -1;
        std::uint32_t bits = 0;
        for (int k = 0; k < QEMML_JP2K_CLASSES && found < 0; ++k) {
            bits = static_cast<std::uint32_t>(dev.capabilities[k]) & record.classes[k];
            if (!bits)
                continue;
            if (bits == QEMML_JP2K_PELKA) {
                const int skipdevice = decode ? 0 : 1;
                if ((flags & 0x3) == 0x3 && path->jpeg2kcount >= 2 && d == skipdevice)
                    continue;
                if (decode && (flags & 0x1) && k == 6 && (mask[6] & QEMML_JP2K_PELKARAW))
                    continue;
            }
            found = k;
        }
        if (decode && found >= 0 && found <= 5 && bits == QEMML_JP2K_PELKA) {
            if (++dev.usecount >= 2) {
                next = (d + 1) % count;
                path->renderdev[next].usecount = 0;
            }
        } else {
            next = (d + 1) % count;
            if (decode)
                path->renderdev[next].usecount = 0;
        }
        if (found >= 0) {
            *device = d;
            *cls = found;
            *engines = bits;
            return true;
        }
    }
    return false;
}

int DecodeOperation(std::uint32_t engines, int cls)
{
    auto in = [cls](std::initializer_list<int> list) {
        for (int k : list) {
            if (k == cls)
                return true;
        }
        return false;
    };
    if (engines == QEMML_JP2K_CPU) {
        if (in({0, 2, 4}))
            return OPERATION_COPRO_KAKADU_DECODE_JP2K;
        if (in({6, 8, 9}))
            return OPERATION_COPRO_KAKADU_DECODE_RED;
        return 0;
    }
    if (engines & QEMML_JP2K_PELKA) {
        if (in({0, 2, 4}))
            return OPERATION_COPRO_PELKA_DECODE_JP2K;
        if (in({1, 3, 5}))
            return OPERATION_COPRO_PELKA_DECODE_JP2K_PREPROC;
        if (cls == 6)
            return OPERATION_COPRO_PELKA_DECODE_RED;
        return 0;
    }
    if (engines & QEMML_JP2K_PELKARAW) {
        if (in({6, 8}))
            return OPERATION_COPRO_PELKARAW_DECODE_RED;
        if (cls == 10)
            return OPERATION_COPRO_PELKARAW_DEBAYER_RAW;
        return 0;
    }
    if (engines & QEMML_JP2K_PELKA3) {
        if (in({0, 2, 4}))
            return OPERATION_COPRO_PELKA3_DECODE_JP2K;
        if (in({1, 3, 5}))
            return OPERATION_COPRO_PELKA3_DECODE_JP2K_PREPROC;
        if (in({8, 9}))
            return OPERATION_COPRO_PELKA3_DECODE_RED;
        if (cls == 10)
            return OPERATION_COPRO_PELKA3_DEBAYER_RAW;
    }
    return 0;
}

}  // namespace

int qemml_hwcapable_decode_jp2k(qemml_path* path, qemml_image* image, qemml_jp2k_capability* capability, int* width,
                                int* height, int* depth, int* is422, qemml_fieldlayout* fields)
{
    if (!path || !image) {
        qemml_log(path, "qemml_hwcapable_decode_jp2k - no path or image\n");
        return 0;
    }
    qemml_jp2k_capability record{};
    qemml_fieldlayout layout;
    int w = 0, h = 0, k = 0, yuv = 0;
    std::uint32_t available = 0;
    const bool enciphered = image->cipher != 0;
    if (enciphered) {
        w = image->width;
        h = image->height;
        const std::uint32_t board = QEMML_JP2K_PELKA | QEMML_JP2K_PELKA3;
        if (w <= 2048 && h <= 1080)
            record.classes[2] |= board;
        else if (w <= 4096 && h <= 2160)
            record.classes[4] |= board;
        k = 12;
        available = (w > 2048 || h > 1080) ? 1 : 0;
    } else {
        const std::uint8_t* data = static_cast<const std::uint8_t*>(image->vbufferaddr);
        const std::int64_t n = static_cast<std::int64_t>(image->vbuffersize) - image->dataoffset;
        if (!data || image->dataoffset < 0 || n <= 0) {
            qemml_log_error(path,
                            "qemml_hwcapable_decode_jp2k - no picture data: the JPEG 2000 buffer (%s) holds "
                            "no bytes past its data offset; send the codestream in it\n",
                            image->tag);
            return 0;
        }
        const std::uint8_t* p = data + image->dataoffset;
        std::int64_t position = 0;
        Codestream first, second;
        Refusal why, ignored;
        if (!ParseOne(path, p, n, &position, &first, &why)) {
            qemml_log_error(path, "qemml_hwcapable_decode_jp2k - the codestream of %s is refused (%s): %s\n",
                            image->tag, why.reason, why.remedy);
            return 0;
        }
        // A second codestream that is missing or does not parse makes the
        // picture one frame.
        const bool two = ParseOne(path, p, n, &position, &second, &ignored);
        if (two) {
            if (first.width != second.width || first.depth != second.depth || first.is422 != second.is422 ||
                first.levels != second.levels || std::memcmp(&first.cap, &second.cap, sizeof first.cap) != 0) {
                qemml_log_error(path,
                                "qemml_hwcapable_decode_jp2k - fields of the frame differ: code both field "
                                "codestreams of %s with the same width, bit depth, sampling, decomposition "
                                "levels and coding options\n",
                                image->tag);
                return 0;
            }
            layout.interlace = 12;
            layout.length1 = static_cast<std::int32_t>(first.length);
            layout.length2 = static_cast<std::int32_t>(second.length);
            layout.gap = static_cast<std::int32_t>(second.start - (first.start + first.length));
        }
        record = first.cap;
        w = first.width;
        h = first.height + (two ? second.height : 0);
        k = first.depth;
        yuv = first.is422;
        available = first.levels;
    }
    const std::uint32_t reduction = static_cast<std::uint32_t>(path->jp2kreduction > 0 ? path->jp2kreduction : 0);
    image->levels = static_cast<std::int32_t>(reduction < available ? reduction : available);
    const bool softwareOnly = (path->processingflags & kSoftwareOnly) || (path->jp2koptions & 0x1) ||
                              ((w > 2048 || h > 1080) && layout.interlace != 0 &&
                               (path->device.capabilities[4] & QEMML_JP2K_PELKA));
    if (softwareOnly) {
        if (enciphered) {
            qemml_log_error(path, "qemml_hwcapable_decode_jp2k - enciphered codestream needs a board: the path "
                                  "decodes this picture on the host only (processing option 0x2 of control "
                                  "0x3cf012, bit 0 of control 0xf357012, or two fields larger than 2048 x 1080); "
                                  "clear the option or send the codestream unenciphered\n");
            return 0;
        }
        record = qemml_jp2k_capability{};
    }
    if (!enciphered) {
        for (int c : {0, 2, 4})
            record.classes[c] |= QEMML_JP2K_CPU;
    }
    if (capability)
        *capability = record;
    if (width)
        *width = w;
    if (height)
        *height = h;
    if (depth)
        *depth = k;
    if (is422)
        *is422 = yuv;
    if (fields)
        *fields = layout;
    return 1;
}

int qemml_hwcapable_decode_red(qemml_path* path, qemml_image* image, qemml_jp2k_capability* capability, int* width,
                               int* height, int* depth)
{
    if (!path || !image || image->cipher != 0 || !image->vbufferaddr || image->dataoffset < 0 ||
        static_cast<std::int64_t>(image->vbuffersize) - image->dataoffset <= 4) {
        qemml_log_error(path, "qemml_hwcapable_decode_red - no plain RED picture: the RED buffer must hold more "
                              "than 4 bytes past its data offset and must not be enciphered\n");
        return 0;
    }
    const std::uint8_t* p = static_cast<const std::uint8_t*>(image->vbufferaddr) + image->dataoffset;
    const std::int64_t n = static_cast<std::int64_t>(image->vbuffersize) - image->dataoffset;
    static const std::uint8_t kMark[4] = {0xff, 0x4f, 0xff, 0x51};
    int cls = 6;
    int w = image->width, h = image->height;
    if (std::memcmp(p, kMark, 4) != 0) {
        const std::int64_t entries = p[0];
        if (n < 10 * entries + 10 || std::memcmp(p + 6 + 10 * entries, kMark, 4) != 0) {
            qemml_log_error(path, "qemml_hwcapable_decode_red - no RED frame: send a bare JPEG 2000 codestream or a "
                                  "RED frame whose entry table is followed by its codestream\n");
            return 0;
        }
        w = static_cast<int>(Be16(p + 2));
        h = static_cast<int>(Be16(p + 4));
        cls = 8;
        if (entries == 2) {
            const std::uint8_t* e[2] = {p + 6, p + 16};
            std::int64_t expected = 0, found = 0;
            for (int i = 0; i < 2; ++i) {
                const std::int64_t a = Be16(e[i]);
                const std::int64_t otherA = Be16(e[1 - i]);
                if (a == 0)
                    expected = otherA + e[i][9] + e[1 - i][8];
                else
                    found = e[1 - i][8] + static_cast<std::int64_t>(w) + e[i][9] - a;
            }
            if (expected == found)
                cls = 9;
        }
    }
    const bool noPelka = (path->processingflags & kSoftwareOnly) != 0;
    const bool noRaw = (path->processingflags & kNoRawNoPelka3) || (path->jp2koptions & 0x2);
    qemml_jp2k_capability record{};
    const std::uint32_t pelka = noPelka ? 0u : static_cast<std::uint32_t>(QEMML_JP2K_PELKA);
    const std::uint32_t raw = noRaw ? 0u : static_cast<std::uint32_t>(QEMML_JP2K_PELKARAW);
    const std::uint32_t pelka3 = noRaw ? 0u : static_cast<std::uint32_t>(QEMML_JP2K_PELKA3);
    record.classes[cls] = QEMML_JP2K_CPU;
    if (cls == 9) {
        record.classes[9] |= pelka3;
    } else if (cls == 8) {
        record.classes[8] |= raw | pelka3;
    } else {
        record.classes[6] |= pelka | raw;
        record.classes[7] |= pelka3;
    }
    if (capability)
        *capability = record;
    if (width)
        *width = w;
    if (height)
        *height = h;
    if (depth)
        *depth = 12;
    return 1;
}

int qemml_hwcapable_encode_jp2k(qemml_path* path, qemml_image* image, qemml_jp2k_capability* capability, int* width,
                                int* height, int* depth, int* is422, int* interlace)
{
    if (!image) {
        qemml_log(path, "qemml_hwcapable_encode_jp2k - no pimage");
        return 0;
    }
    const qemrender_jpeg2000_codestream_param* param = path ? path->jpeg2000param : nullptr;
    if (!param) {
        qemml_log_error(path, "qemml_hwcapable_encode_jp2k - no encoder parameters: the path has no encoder "
                              "parameter block; set its JPEG 2000 encoder parameters (controls 0xf380012 to "
                              "0xf38d012) and commit them with the validate control 0xf381012 before sending a "
                              "picture to code");
        return 0;
    }
    bool ok = true;
    if (image->width != param->width) {
        qemml_log_error(path,
                        "qemml_hwcapable_encode_jp2k - xsize does not match - pimage/compression_params: %d/%d: "
                        "send the picture %d wide or set the encoder parameters' image width (control "
                        "0xf384012) to %d",
                        image->width, param->width, param->width, image->width);
        ok = false;
    }
    if (image->height != param->height) {
        qemml_log_error(path,
                        "qemml_hwcapable_encode_jp2k - ysize does not match - pimage/compression_params: %d/%d: "
                        "send the picture %d high or set the encoder parameters' image height (control "
                        "0xf385012) to %d",
                        image->height, param->height, param->height, image->height);
        ok = false;
    }
    if (!ok)
        return 0;
    qemml_jp2k_capability record{};
    if (!(path->jp2kencodeoptions & 0x1) && !(path->processingflags & kSoftwareOnly)) {
        if (!qemrender_jpeg2000_codestream_param_get_hwcapable(param, record.classes)) {
            qemml_log_error(path, "qemml_hwcapable_encode_jp2k - qemrender_jpeg2000_codestream_param_get_hwcapable "
                                  "failed: the encoder parameter block is not validated; set its values again and "
                                  "commit them with the validate control 0xf381012");
            return 0;
        }
    }
    for (int c : {11, 12, 13})
        record.classes[c] |= QEMML_JP2K_CPU;
    if (capability)
        *capability = record;
    if (width)
        *width = param->width;
    if (height)
        *height = param->height;
    if (depth)
        *depth = param->bitdepth;
    if (is422)
        *is422 = param->subsampling != 0 ? 1 : 0;
    if (interlace)
        *interlace = (param->interlaced == 12 || param->interlaced == 21) ? param->interlaced : 0;
    return 1;
}

// Narrows the source's capability to the path's device and picks the device,
// class and engines for a decode or an encode; without a device the first
// class the host can serve (engines: the host, or none when no class can).
static void ChooseEngine(qemml_path* path, qemml_bufferinfo* buffer, qemml_jp2k_capability* capability, bool decode,
                         int* d, int* cls, std::uint32_t* engines)
{
    for (int k = 0; k < QEMML_JP2K_CLASSES; ++k)
        capability->classes[k] &= static_cast<std::uint32_t>(path->device.capabilities[k]);
    if (FindDevice(path, buffer, *capability, decode, d, cls, engines))
        return;
    *d = 0;
    *cls = -1;
    for (int k = 0; k < QEMML_JP2K_CLASSES && *cls < 0; ++k) {
        if (capability->classes[k] & QEMML_JP2K_CPU)
            *cls = k;
    }
    *engines = *cls >= 0 ? static_cast<std::uint32_t>(QEMML_JP2K_CPU) : 0u;
}

int qemml_select_decode_operation(qemml_path* path, qemml_bufferinfo* buffer, qemml_image* image, int* operation,
                                  int* device, std::uint32_t* storagemode, qemml_jp2k_capability* capability,
                                  int width, int height, int depth, int is422)
{
    if (!path || !image || !capability) {
        qemml_log(path, "qemml_select_decode_operation - missing argument\n");
        return 0;
    }
    int d = 0, cls = -1;
    std::uint32_t engines = 0;
    ChooseEngine(path, buffer, capability, true, &d, &cls, &engines);
    const int op = cls >= 0 ? DecodeOperation(engines, cls) : 0;
    if (op == 0) {
        qemml_log_error(path,
                        "qemml_select_decode_operation - no engine can decode this source: neither the "
                        "host nor a board of the path takes %s (%d x %d, %d bits)\n",
                        image->tag, width, height, depth);
        return 0;
    }
    std::uint32_t mode = image->videomode;
    if (op != OPERATION_COPRO_PELKARAW_DEBAYER_RAW && op != OPERATION_COPRO_PELKA3_DEBAYER_RAW) {
        int bits = depth;
        if (op == OPERATION_COPRO_KAKADU_DECODE_JP2K || op == OPERATION_COPRO_KAKADU_DECODE_RED)
            bits = 16;
        else if (op == OPERATION_COPRO_PELKA_DECODE_JP2K || op == OPERATION_COPRO_PELKA_DECODE_JP2K_PREPROC)
            bits = 12;
        else if (op == OPERATION_COPRO_PELKARAW_DECODE_RED && width > 4096 && path->jp2kraw8bit)
            bits = 8;
        const std::uint32_t colour =
            (op == OPERATION_COPRO_PELKA_DECODE_RED || op == OPERATION_COPRO_KAKADU_DECODE_RED) ? 0x1c
            : is422                                                                            ? 0
                                                                                               : 0x0b;
        mode = (StorageTop(path, bits, 2241) << 24) | (colour << 16);
    }
    (void)height;
    if (operation)
        *operation = op;
    if (device)
        *device = engines == QEMML_JP2K_CPU ? 0 : d;
    if (storagemode)
        *storagemode = mode;
    return 1;
}

int qemml_select_encode_operation(qemml_path* path, qemml_bufferinfo* buffer, qemml_image* image, int* operation,
                                  int* device, std::uint32_t* storagemode, qemml_jp2k_capability* capability,
                                  int width, int height, int depth, int is422)
{
    if (!path || !image || !capability) {
        qemml_log(path, "qemml_select_encode_operation - missing argument\n");
        return 0;
    }
    int d = 0, cls = -1;
    std::uint32_t engines = 0;
    ChooseEngine(path, buffer, capability, false, &d, &cls, &engines);
    const int op = (engines & QEMML_JP2K_CPU)      ? OPERATION_COPRO_KAKADU_ENCODE_JP2K
                   : (engines & QEMML_JP2K_PELKA)  ? OPERATION_COPRO_PELKA_ENCODE_JP2K
                   : (engines & QEMML_JP2K_PELKA3) ? OPERATION_COPRO_PELKA3_ENCODE_JP2K
                                                   : 0;
    if (op == 0) {
        qemml_log_error(path,
                        "qemml_select_encode_operation - no engine can encode this picture: neither the "
                        "host nor a board of the path takes the encoder parameters (%d x %d, %d bits)\n",
                        width, height, depth);
        return 0;
    }
    int bits = op == OPERATION_COPRO_KAKADU_ENCODE_JP2K ? 16 : depth;
    if (buffer && buffer->encode16 && bits > 10)
        bits = 16;
    (void)width;
    (void)height;
    if (operation)
        *operation = op;
    if (device)
        *device = op == OPERATION_COPRO_KAKADU_ENCODE_JP2K ? 0 : d;
    if (storagemode)
        *storagemode = (StorageTop(path, bits, 2458) << 24) | ((is422 ? 0u : 0x0bu) << 16);
    return 1;
}
