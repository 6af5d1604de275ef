// JPEG 2000 sources for the board's decoder: the compaction of a main
// header (the segments the board takes, a TLM of our own making and FF 90)
// and the parse of the source layouts with the direct form for boards that
// read the codestream straight from the image's DMA buffer.
#include "platform/sv/sv_private.h"

#include <cstring>

namespace {

constexpr std::uint32_t kTileParts = 8;
// SOT segment (marker and Lsot 10) plus the SOD that every tile-part has.
constexpr std::uint32_t kSmallestTilePart = 14;
constexpr std::uint8_t kSignatureBox[12] = {0x00, 0x00, 0x00, 0x0c, 0x6a, 0x50, 0x20, 0x20, 0x0d, 0x0a, 0x87, 0x0a};
constexpr std::uint8_t kSocSiz[4] = {0xff, 0x4f, 0xff, 0x51};

std::uint32_t Be16(const std::uint8_t* p)
{
    return (static_cast<std::uint32_t>(p[0]) << 8) | p[1];
}
std::uint32_t Be32(const std::uint8_t* p)
{
    return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
           (static_cast<std::uint32_t>(p[2]) << 8) | p[3];
}
std::uint32_t CeilDiv(std::uint64_t a, std::uint64_t b)
{
    return static_cast<std::uint32_t>((a + b - 1) / b);
}

bool HasSegmentLength(std::uint8_t code)
{
    switch (code) {
    case 0x51: case 0x52: case 0x53: case 0x55: case 0x57: case 0x58: case 0x5c: case 0x5d:
    case 0x5e: case 0x5f: case 0x60: case 0x61: case 0x63: case 0x64: case 0x79: case 0x90:
        return true;
    default:
        return false;
    }
}

bool Kept(std::uint8_t code)
{
    switch (code) {
    case 0x4f: case 0x51: case 0x52: case 0x53: case 0x5c: case 0x5d: case 0x5f: case 0x79:
        return true;
    default:
        return false;
    }
}

// The header buffer in write mode.
struct Writer {
    std::uint8_t* buffer = nullptr;
    std::int64_t capacity = 0;
    std::int64_t written = 0;
    bool Put(const std::uint8_t* bytes, std::int64_t n)
    {
        if (written + n > capacity)
            return false;
        std::memcpy(buffer + written, bytes, static_cast<std::size_t>(n));
        written += n;
        return true;
    }
};

// Fills words 0 to 6 of the description from the SIZ segment at s (size
// bytes, marker included).
int DescribeSiz(sv_handle* sv, const std::uint8_t* s, std::uint32_t size, std::uint32_t* d)
{
    if (size < 40) {
        sv_debugoutput(sv, "sv_jp2k_jp2header_compact: SIZ marker too short (%u bytes)\n", size);
        return SV_ERROR_JPEG2K_CODESTREAM;
    }
    const std::uint32_t rsiz = Be16(s + 4);
    const std::uint32_t xsiz = Be32(s + 6), ysiz = Be32(s + 10);
    const std::uint32_t xosiz = Be32(s + 14), yosiz = Be32(s + 18);
    const std::uint32_t xtsiz = Be32(s + 22), ytsiz = Be32(s + 26);
    const std::uint32_t xtosiz = Be32(s + 30), ytosiz = Be32(s + 34);
    const std::uint32_t csiz = Be16(s + 38);
    if (csiz == 0 || size < 40 + 3 * csiz) {
        sv_debugoutput(sv, "sv_jp2k_jp2header_compact: SIZ marker does not hold %u components\n", csiz);
        return SV_ERROR_JPEG2K_CODESTREAM;
    }
    std::uint32_t width = 0, height = 0;
    bool subsampled = false;
    for (std::uint32_t c = 0; c < csiz; ++c) {
        const std::uint32_t xr = s[41 + 3 * c], yr = s[42 + 3 * c];
        if (xr == 0 || yr == 0) {
            sv_debugoutput(sv, "sv_jp2k_jp2header_compact: invalid subsampling in SIZ marker\n");
            return SV_ERROR_JPEG2K_CODESTREAM;
        }
        const std::uint32_t w = CeilDiv(xsiz, xr) - CeilDiv(xosiz, xr);
        const std::uint32_t h = CeilDiv(ysiz, yr) - CeilDiv(yosiz, yr);
        width = w > width ? w : width;
        height = h > height ? h : height;
        if (xr != 1 || yr != xr)
            subsampled = true;
    }
    if (xtsiz == 0 || ytsiz == 0) {
        sv_debugoutput(sv, "sv_jp2k_jp2header_compact: invalid tilesize in SIZ marker\n");
        return SV_ERROR_JPEG2K_CODESTREAM;
    }
    std::uint32_t mode = 0;
    if (csiz == 4) {
        mode = SV_JP2HEADER_TYPE_BAYER;
        width *= 2;
        height *= 2;
    } else if (csiz == 3 && subsampled) {
        mode = SV_JP2HEADER_TYPE_OTHER | SV_JP2HEADER_STORAGE_YUV422;
    } else if (csiz == 3) {
        const std::uint32_t k2 = SV_JP2HEADER_STORAGE_RGB444 | SV_JP2HEADER_TYPE_2K;
        const std::uint32_t k4 = SV_JP2HEADER_STORAGE_RGB444 | SV_JP2HEADER_TYPE_4K;
        if ((width == 2048 && height <= 1080) || (width < 2048 && height == 1080))
            mode = k2;
        else if ((width == 4096 && height <= 2160) || (width < 4096 && height == 2160))
            mode = k4;
        else
            mode = rsiz == 3 ? k2 : rsiz == 4 ? k4 : (SV_JP2HEADER_TYPE_OTHER | SV_JP2HEADER_STORAGE_RGB444);
    }
    d[0] = mode;
    d[1] = csiz;
    d[2] = width;
    d[3] = height;
    d[4] = xsiz > xtosiz ? CeilDiv(xsiz - xtosiz, xtsiz) : 0;
    d[5] = ysiz > ytosiz ? CeilDiv(ysiz - ytosiz, ytsiz) : 0;
    d[6] = static_cast<std::uint32_t>(s[40]) + 1;
    return SV_OK;
}

bool Aligned(const void* p)
{
    return reinterpret_cast<std::uintptr_t>(p) % SV_DIRECTDMA_ALIGNMENT_JP2KCODESTREAM == 0;
}

// One codestream compacted with its offsets.
struct Compacted {
    std::int32_t result = SV_OK;
    std::int32_t headerlength = 0;
    std::int32_t soc = 0;
    std::int32_t sot = 0;
    std::int32_t eoc = 0;
    std::uint32_t description[SV_JP2HEADER_WORDS] = {};
};

Compacted Compact(sv_handle* sv, const std::uint8_t* data, std::int64_t length, std::uint8_t* header,
                  std::int64_t capacity)
{
    Compacted c;
    std::int32_t size = static_cast<std::int32_t>(capacity);
    c.result = sv_jp2k_jp2header_compact(sv, data, static_cast<std::int32_t>(length), header, &size, &c.soc, &c.sot,
                                         &c.eoc, c.description);
    c.headerlength = size;
    return c;
}

// Writes the direct form of one codestream (SOC up to the first SOT, a COM
// padding segment, the tile-parts up to the EOC, FF D9) at host + *position.
int WriteDirectForm(sv_handle* sv, const std::uint8_t* data, const Compacted& c, std::uint8_t* host,
                    std::uint32_t hostsize, std::uint32_t* position, std::uint32_t* formlength)
{
    const std::uint32_t s = static_cast<std::uint32_t>(c.eoc - c.soc) + 8;
    const std::uint32_t padding = s < 1536 ? 1536 - s : 512 - (s % 512);
    const std::uint64_t total = static_cast<std::uint64_t>(s) + padding;
    if (*position + total > hostsize) {
        sv_debugoutput(sv, "sv_jp2k_jp2header_parse: host buffer of %u bytes too small for %llu bytes\n", hostsize,
                       static_cast<unsigned long long>(*position + total));
        return SV_ERROR_JPEG2K_CODESTREAM;
    }
    std::uint8_t* out = host + *position;
    const std::uint32_t main = static_cast<std::uint32_t>(c.sot - c.soc);
    std::memcpy(out, data + c.soc, main);
    out += main;
    const std::uint32_t lcom = padding + 4;
    const std::uint8_t com[6] = {0xff, 0x64, static_cast<std::uint8_t>(lcom >> 8), static_cast<std::uint8_t>(lcom),
                                 0x00, 0x00};
    std::memcpy(out, com, 6);
    std::memset(out + 6, 0, padding);
    out += 6 + padding;
    const std::uint32_t body = static_cast<std::uint32_t>(c.eoc - c.sot);
    std::memcpy(out, data + c.sot, body);
    out += body;
    out[0] = 0xff;
    out[1] = 0xd9;
    *formlength = static_cast<std::uint32_t>(total);
    *position += static_cast<std::uint32_t>(total);
    return SV_OK;
}

// Rewrites the tile-parts of one bayer codestream into whole 512-byte units
// at host + *position: a COM padding segment, the body after the SOT
// segment, FF D9.
int RewriteBayer(sv_handle* sv, const std::uint8_t* data, std::int64_t length, std::int32_t firstsot,
                 std::uint32_t tileparts, std::uint8_t* host, std::uint32_t hostsize, std::uint32_t* position)
{
    std::int64_t at = firstsot;
    for (std::uint32_t i = 0; i < tileparts; ++i) {
        if (at < 0 || at + 12 > length)
            return SV_ERROR_JPEG2K_CODESTREAM;
        std::uint32_t l = Be32(data + at + 6);
        if (l < kSmallestTilePart || at + l > length) {
            sv_debugoutput(sv, "sv_jp2k_jp2header_parse: %08x - invalid tile-part length %u\n",
                           static_cast<unsigned>(at), l);
            return SV_ERROR_JPEG2K_CODESTREAM;
        }
        if (data[at + l - 2] == 0xff && data[at + l - 1] == 0xd9)
            l -= 2;
        const std::uint32_t q = l - 10;
        const std::uint32_t r = q % 512 == 0 ? q : (q + 6 + 511) / 512 * 512;
        const std::uint32_t padding = r - q;
        if (static_cast<std::uint64_t>(*position) + padding > hostsize)
            return SV_ERROR_JPEG2K_CODESTREAM;
        if (padding > 0) {
            std::uint8_t* out = host + *position;
            const std::uint32_t lcom = padding - 2;
            out[0] = 0xff;
            out[1] = 0x64;
            out[2] = static_cast<std::uint8_t>(lcom >> 8);
            out[3] = static_cast<std::uint8_t>(lcom);
            std::memset(out + 4, 0, padding - 4);
            *position += padding;
        }
        const std::uint32_t body = l - 12;
        if (static_cast<std::uint64_t>(*position) + body + 2 > hostsize)
            return SV_ERROR_JPEG2K_CODESTREAM;
        std::memcpy(host + *position, data + at + 12, body);
        host[*position + body] = 0xff;
        host[*position + body + 1] = 0xd9;
        *position += body + 2;
        if (*position % SV_DIRECTDMA_ALIGNMENT_JP2KCODESTREAM != 0) {
            sv_debugoutput(sv, "sv_jp2k_jp2header_parse: dest pointer not aligned with "
                               "SV_DIRECTDMA_ALIGNMENT_JP2KCODESTREAM\n");
            return SV_ERROR_JPEG2K_CODESTREAM;
        }
        at += l;
    }
    return SV_OK;
}

int BayerChecks(sv_handle* sv, const std::uint32_t* d)
{
    if (!(d[0] & SV_JP2HEADER_TYPE_BAYER)) {
        sv_debugoutput(sv, "sv_jp2k_jp2header_parse: invalid type for bayer footage\n");
        return SV_ERROR_JPEG2K_CODESTREAM;
    }
    if (static_cast<std::uint64_t>(d[8]) != static_cast<std::uint64_t>(d[4]) * d[5] * d[1]) {
        sv_debugoutput(sv, "sv_jp2k_jp2header_parse: inconsistent tilepart value for bayer footage\n");
        return SV_ERROR_JPEG2K_CODESTREAM;
    }
    return SV_OK;
}

int BayerRequests(sv_handle* sv, std::uint32_t flags)
{
    if (flags & SV_JP2DECODE_FIELDS) {
        sv_debugoutput(sv, "sv_jp2k_jp2header_parse: tried to set interlaced paramter for bayer footage\n");
        return SV_ERROR_PARAMETER;
    }
    if (flags & SV_JP2HEADER_STORAGE_MASK) {
        sv_debugoutput(sv, "sv_jp2k_jp2header_parse: tried to set RGB444 and/or YUV422 storage for bayer footage\n");
        return SV_ERROR_PARAMETER;
    }
    if (flags & SV_JP2HEADER_TYPE_MASK & ~SV_JP2HEADER_TYPE_BAYER) {
        sv_debugoutput(sv, "sv_jp2k_jp2header_parse: tried to set another decode type other than "
                           "SV_JP2HEADER_TYPE_BAYER\n");
        return SV_ERROR_PARAMETER;
    }
    return SV_OK;
}

// The storage of the footage or of the request: SV_OK with *storage, or
// SV_ERROR_PARAMETER when the request has no bit in common with the footage.
int Storage(sv_handle* sv, std::uint32_t flags, std::uint32_t mode, const char* text, std::uint32_t* storage)
{
    const std::uint32_t footage = mode & SV_JP2HEADER_STORAGE_MASK;
    const std::uint32_t asked = flags & SV_JP2HEADER_STORAGE_MASK;
    *storage = asked ? asked : footage;
    if (asked && !(asked & footage)) {
        sv_debugoutput(sv, "%s", text);
        return SV_ERROR_PARAMETER;
    }
    return SV_OK;
}

std::uint32_t TypeOf(std::uint32_t flags, std::uint32_t mode)
{
    const std::uint32_t asked = flags & SV_JP2HEADER_TYPE_MASK;
    return asked ? asked : (mode & SV_JP2HEADER_TYPE_MASK);
}

struct ParseOut {
    std::uint8_t* header;
    std::int32_t* headersize;
    std::int32_t* tilepartoffset;
    std::uint32_t* description;
    std::uint32_t* table;
    std::int32_t* count;
    std::int32_t capacity;
    std::uint32_t* Entry(int i) { return table + SV_JP2TILEPART_WORDS * i; }
};

int ParseBayer(sv_handle* sv, const sv_jp2k_parse_request& r, ParseOut& o)
{
    const Compacted c = Compact(sv, r.codestream, r.length, o.header, *o.headersize);
    *o.headersize = c.headerlength;
    *o.tilepartoffset = c.sot;
    std::memcpy(o.description, c.description, sizeof c.description);
    int result = BayerChecks(sv, o.description);
    if (result != SV_OK)
        return result;
    if (c.result != SV_OK)
        return c.result;
    result = BayerRequests(sv, r.flags);
    if (result != SV_OK || !r.hostbuffer)
        return result;
    if (!Aligned(r.hostbuffer))
        return SV_ERROR_JPEG2K_CODESTREAM;
    std::uint32_t position = 0;
    result = RewriteBayer(sv, r.codestream, r.length, c.sot, o.description[8], r.hostbuffer, r.hostsize, &position);
    *o.tilepartoffset = 0;
    return result;
}

int ParseRed(sv_handle* sv, const sv_jp2k_parse_request& r, ParseOut& o)
{
    const std::uint8_t* p = r.codestream;
    const std::uint32_t n = p[0];
    std::uint32_t* d = o.description;
    d[0] = 0xc0;
    d[1] = 4;
    d[2] = Be16(p + 2);
    d[3] = Be16(p + 4);
    d[4] = n;
    d[5] = 1;
    d[6] = 12;
    d[7] = p[1] == 1 ? 2 : 1;
    if (static_cast<std::int32_t>(n) > o.capacity)
        return SV_ERROR_PROGRAM;
    *o.count = static_cast<std::int32_t>(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint8_t* e = p + 6 + 10 * i;
        std::uint32_t* t = o.Entry(static_cast<int>(i));
        t[4] = Be16(e);
        t[0] = Be32(e + 2);
        t[5] = e[6];
        t[6] = e[7];
        t[7] = e[8];
        t[8] = e[9];
    }
    const std::int64_t capacity = *o.headersize;
    std::int64_t start = 6 + 10 * static_cast<std::int64_t>(n);
    std::int64_t headerat = 0;
    int result = SV_OK;
    for (std::uint32_t i = 0; i < n && result == SV_OK; ++i) {
        std::uint32_t* t = o.Entry(static_cast<int>(i));
        if (start + t[0] > r.length) {
            result = SV_ERROR_JPEG2K_CODESTREAM;
            break;
        }
        const Compacted c = Compact(sv, p + start, t[0], o.header + headerat, capacity - headerat);
        result = c.result;
        if (result == SV_OK)
            result = BayerChecks(sv, c.description);
        if (result != SV_OK)
            break;
        t[9] = c.description[8];
        t[2] = static_cast<std::uint32_t>(start);
        t[1] = static_cast<std::uint32_t>(headerat);
        t[3] = t[2] + static_cast<std::uint32_t>(c.sot);
        headerat += c.headerlength;
        start += t[0];
    }
    *o.headersize = static_cast<std::int32_t>(headerat);
    if (result != SV_OK)
        return result;
    result = BayerRequests(sv, r.flags);
    if (result != SV_OK || !r.hostbuffer)
        return result;
    if (!Aligned(r.hostbuffer))
        return SV_ERROR_JPEG2K_CODESTREAM;
    std::uint32_t position = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        std::uint32_t* t = o.Entry(static_cast<int>(i));
        const std::uint32_t begin = position;
        const std::uint32_t firstsot = t[3] - t[2];
        result = RewriteBayer(sv, p + t[2], t[0], static_cast<std::int32_t>(firstsot), t[9], r.hostbuffer,
                              r.hostsize, &position);
        if (result != SV_OK)
            return result;
        t[0] = position - begin;
        t[2] = t[3] = begin;
    }
    return SV_OK;
}

int ParseWrapper(sv_handle* sv, const sv_jp2k_parse_request& r, ParseOut& o)
{
    (void)sv;
    const std::uint8_t* p = r.codestream;
    const bool fields = (r.flags & SV_JP2DECODE_FIELDS) != 0;
    std::uint32_t starts[2] = {0, 0};
    std::uint32_t n = p[3];
    if (fields) {
        const std::uint64_t end1 = static_cast<std::uint64_t>(r.field1start) + r.field1length;
        const std::uint64_t end2 = static_cast<std::uint64_t>(r.field2start) + r.field2length;
        if (end1 > static_cast<std::uint64_t>(r.length) || end2 > static_cast<std::uint64_t>(r.length))
            return SV_ERROR_PROGRAM;
        starts[0] = r.field1start;
        starts[1] = r.field2start;
        const std::uint32_t lengths[2] = {r.field1length, r.field2length};
        n = lengths[0] >= 4 ? p[starts[0] + 3] : 0;
        for (int f = 0; f < 2; ++f) {
            if (lengths[f] < 16 * n + 20 || p[starts[f] + 3] != n || std::memcmp(p + starts[f], "QEM", 3) != 0)
                return SV_ERROR_PROGRAM;
        }
    }
    const std::uint32_t total = fields ? 2 * n : n;
    if (n == 0 || static_cast<std::int32_t>(total) > o.capacity)
        return SV_ERROR_PROGRAM;
    *o.count = static_cast<std::int32_t>(total);
    const std::uint8_t* w = p + starts[0];
    std::uint32_t* d = o.description;
    d[0] = Be32(w + 4);
    d[1] = n;
    d[2] = Be16(w + 8);
    d[3] = Be16(w + 10) + (fields ? Be16(p + starts[1] + 10) : 0);
    d[4] = w[12];
    d[5] = w[13];
    d[6] = w[14];
    const bool swapped = fields && (r.flags & SV_JP2DECODE_SECONDFIRST);
    for (int f = 0; f < (fields ? 2 : 1); ++f) {
        const std::uint8_t* wrapper = p + starts[f];
        const std::uint32_t base = (f == 0) == !swapped ? 0 : n;
        std::uint64_t data = static_cast<std::uint64_t>(starts[f]) + 16 + 16 * n;
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::uint8_t* e = wrapper + 16 + 16 * i;
            std::uint32_t* t = o.Entry(static_cast<int>(base + i));
            t[0] = Be32(e);
            t[5] = Be32(e + 4);
            t[6] = Be16(e + 8);
            t[7] = Be16(e + 10);
            t[9] = e[12];
            t[2] = static_cast<std::uint32_t>(data);
            data += t[5];
        }
    }
    *o.tilepartoffset = 0;
    *o.headersize = 0;
    return SV_OK;
}

int ParseOne(sv_handle* sv, const sv_jp2k_parse_request& r, ParseOut& o, bool recognised)
{
    Compacted c;
    if (recognised) {
        c = Compact(sv, r.codestream, r.length, o.header, *o.headersize);
        *o.headersize = c.headerlength;
        *o.tilepartoffset = c.sot;
        std::memcpy(o.description, c.description, sizeof c.description);
    }
    std::uint32_t storage = 0;
    const int stored = Storage(sv, r.flags, o.description[0],
                               "sv_jp2k_jp2header_parse: storage type flags does not match for this footage\n",
                               &storage);
    if (!recognised)
        return SV_ERROR_PARAMETER;
    int result = c.result != SV_OK ? c.result : stored;
    if (result != SV_OK)
        return result;
    const bool direct = sv && sv->devicetype == 10;
    o.description[0] = storage | TypeOf(r.flags, o.description[0]) | (o.description[0] & ~0x1370u) |
                       (direct ? static_cast<std::uint32_t>(SV_JP2HEADER_TILEPARTS) : 0u);
    if (!direct)
        return SV_OK;
    if (o.capacity < 1)
        return SV_ERROR_PROGRAM;
    std::uint32_t formlength = static_cast<std::uint32_t>(r.length);
    if (r.hostbuffer) {
        if (!Aligned(r.hostbuffer))
            return SV_ERROR_JPEG2K_CODESTREAM;
        std::uint32_t position = 0;
        result = WriteDirectForm(sv, r.codestream, c, r.hostbuffer, r.hostsize, &position, &formlength);
        if (result != SV_OK)
            return result;
    }
    *o.count = 1;
    std::uint32_t* t = o.Entry(0);
    t[3] = static_cast<std::uint32_t>(c.sot);
    t[5] = formlength;
    t[6] = o.description[2];
    t[7] = o.description[3];
    t[8] = o.description[6];
    *o.tilepartoffset = 0;
    *o.headersize = 0;
    return SV_OK;
}

int ParseFields(sv_handle* sv, const sv_jp2k_parse_request& r, ParseOut& o)
{
    if (o.capacity < 2)
        return SV_ERROR_PROGRAM;
    *o.count = 2;
    const std::uint32_t starts[2] = {r.field1start, r.field2start};
    const std::uint32_t lengths[2] = {r.field1length, r.field2length};
    for (int f = 0; f < 2; ++f) {
        if (static_cast<std::uint64_t>(starts[f]) + lengths[f] > static_cast<std::uint64_t>(r.length))
            return SV_ERROR_PROGRAM;
    }
    const bool direct = sv && sv->devicetype == 10 && r.hostbuffer;
    if (direct && !Aligned(r.hostbuffer))
        return SV_ERROR_JPEG2K_CODESTREAM;
    const std::int64_t capacity = *o.headersize;
    Compacted c[2];
    std::uint32_t position = 0;
    std::uint32_t hostat[2] = {0, 0};
    std::uint32_t formlength[2] = {0, 0};
    std::int64_t headerat = 0;
    int result = SV_OK;
    for (int f = 0; f < 2; ++f) {
        c[f] = Compact(sv, r.codestream + starts[f], lengths[f], o.header + headerat, capacity - headerat);
        if (c[f].result != SV_OK) {
            result = c[f].result;
            if (f == 0)
                return result;
            break;
        }
        if (direct) {
            if (position % SV_DIRECTDMA_ALIGNMENT_JP2KCODESTREAM != 0)
                return SV_ERROR_JPEG2K_CODESTREAM;
            hostat[f] = position;
            result = WriteDirectForm(sv, r.codestream + starts[f], c[f], r.hostbuffer, r.hostsize, &position,
                                     &formlength[f]);
            if (result != SV_OK)
                return result;
        }
        headerat += c[f].headerlength;
    }
    const bool swapped = (r.flags & SV_JP2DECODE_SECONDFIRST) != 0;
    std::uint32_t headeroffset = 0;
    std::uint32_t headertotal = 0;
    for (int f = 0; f < 2; ++f) {
        std::uint32_t* t = o.Entry(swapped ? 1 - f : f);
        t[0] = 0;
        t[1] = direct ? 0 : headeroffset;
        t[2] = direct ? hostat[f] : starts[f];
        t[3] = t[2] + static_cast<std::uint32_t>(c[f].sot);
        t[4] = direct ? 0 : static_cast<std::uint32_t>(c[f].headerlength);
        t[5] = direct ? formlength[f] : lengths[f];
        t[6] = c[f].description[2];
        t[7] = c[f].description[3];
        t[8] = c[f].description[6];
        headeroffset += static_cast<std::uint32_t>(c[f].headerlength);
        headertotal += t[4];
    }
    *o.tilepartoffset = static_cast<std::int32_t>(o.Entry(0)[3]);
    *o.headersize = static_cast<std::int32_t>(headertotal);
    if (result != SV_OK)
        return result;
    const std::uint32_t* a = c[0].description;
    const std::uint32_t* b = c[1].description;
    if (a[2] != b[2]) {
        sv_debugoutput(sv, "sv_jp2k_jp2header_parse: inconsistent xsize for interlaced footage\n");
        return SV_ERROR_JPEG2K_CODESTREAM;
    }
    if (a[6] != b[6]) {
        sv_debugoutput(sv, "sv_jp2k_jp2header_parse: inconsistent bitdepth for interlaced footage\n");
        return SV_ERROR_JPEG2K_CODESTREAM;
    }
    if (a[0] != b[0]) {
        sv_debugoutput(sv, "sv_jp2k_jp2header_parse: inconsistent fields for interlaced footage\n");
        return SV_ERROR_JPEG2K_CODESTREAM;
    }
    if (a[0] & SV_JP2HEADER_TYPE_BAYER) {
        sv_debugoutput(sv, "sv_jp2k_jp2header_parse: wrong codestream for interlaced footage\n");
        return SV_ERROR_JPEG2K_CODESTREAM;
    }
    std::uint32_t storage = 0;
    result = Storage(sv, r.flags, a[0],
                     "sv_jp2k_jp2header_parse: storage type flags does not match interlaced footage\n", &storage);
    if (result != SV_OK)
        return result;
    std::uint32_t* d = o.description;
    d[0] = storage | TypeOf(r.flags, a[0]) | (a[0] & ~0x1370u) | SV_JP2HEADER_FIELDS | SV_JP2HEADER_TILEPARTS;
    d[1] = 3;
    d[2] = a[2];
    d[3] = a[3] + b[3];
    d[4] = 1;
    d[5] = 1;
    d[6] = a[6];
    return SV_OK;
}

}  // namespace

int sv_jp2k_jp2header_compact(sv_handle* sv, const std::uint8_t* data, std::int32_t length, std::uint8_t* header,
                              std::int32_t* headersize, std::int32_t* socoffset, std::int32_t* sotoffset,
                              std::int32_t* eocoffset, std::uint32_t* description)
{
    if (!description || (!data && length > 0)) {
        sv_debugoutput(sv, "sv_jp2k_jp2header_compact: no codestream or description\n");
        return SV_ERROR_PARAMETER;
    }
    Writer out;
    const bool writing = header && headersize && *headersize > 0;
    if (writing) {
        out.buffer = header;
        out.capacity = *headersize;
    } else if (headersize) {
        *headersize = 0;
    }
    const std::int64_t n = length;
    std::int64_t at = 0;
    if (n >= 12 && std::memcmp(data, kSignatureBox, 12) == 0) {
        at = 12;
        std::int64_t passed = 12;
        while (n - at >= 8 && passed >= 1 && passed <= 4095) {
            if (std::memcmp(data + at + 4, "jp2c", 4) == 0) {
                at += 8;
                break;
            }
            passed = Be32(data + at);
            at += passed;
        }
    }

    int seen[5] = {0, 0, 0, 0, 0};  // SOC, SIZ, COD, QCD, EOC
    std::uint32_t tileparts = 0;
    std::uint32_t isot[kTileParts] = {};
    std::uint32_t psot[kTileParts] = {};
    bool sotseen = false;
    std::int64_t soc = -1, firstsot = -1;
    while (n - at >= 2) {
        const std::uint8_t* m = data + at;
        if (m[0] != 0xff) {
            sv_debugoutput(sv, "sv_jp2k_jp2header_compact: %08x - expected sync pattern 0xff got 0x%02x\n",
                           static_cast<unsigned>(at), m[0]);
            return SV_ERROR_JPEG2K_CODESTREAM;
        }
        const std::uint8_t code = m[1];
        std::int64_t size = 2;
        if (HasSegmentLength(code)) {
            if (at + 4 > n) {
                sv_debugoutput(sv,
                               "sv_jp2k_jp2header_compact: buffersize is exceeded - offset:%d+size:%d > "
                               "buffersize:%d\n",
                               static_cast<int>(at), 0, length);
                return SV_ERROR_JPEG2K_CODESTREAM;
            }
            size = Be16(m + 2) + 2;
        } else if (code != 0x4f && code != 0x93 && code != 0xd9) {
            sv_debugoutput(sv, "sv_jp2k_jp2header_compact: %08x - unknown marker 0x%02x\n",
                           static_cast<unsigned>(at), code);
            return SV_ERROR_JPEG2K_CODESTREAM;
        }
        if (at + size > n) {
            sv_debugoutput(sv,
                           "sv_jp2k_jp2header_compact: buffersize is exceeded - offset:%d+size:%d > buffersize:%d\n",
                           static_cast<int>(at), static_cast<int>(size), length);
            return SV_ERROR_JPEG2K_CODESTREAM;
        }
        int counted = -1;
        switch (code) {
        case 0x4f:
            counted = 0;
            soc = at;
            if (socoffset)
                *socoffset = static_cast<std::int32_t>(at);
            break;
        case 0x51: {
            counted = 1;
            const int result = DescribeSiz(sv, m, static_cast<std::uint32_t>(size), description);
            if (result != SV_OK)
                return result;
            break;
        }
        case 0x52:
            counted = 2;
            if (size < 9) {
                sv_debugoutput(sv, "sv_jp2k_jp2header_compact: COD marker too short\n");
                return SV_ERROR_JPEG2K_CODESTREAM;
            }
            if (m[8] != 0)
                description[0] |= SV_JP2HEADER_MCT;
            break;
        case 0x5c:
            counted = 3;
            break;
        case 0xd9:
            counted = 4;
            if (eocoffset)
                *eocoffset = static_cast<std::int32_t>(at);
            break;
        default:
            break;
        }
        if (counted >= 0 && ++seen[counted] > 1) {
            sv_debugoutput(sv, "sv_jp2k_jp2header_compact: invalid codestream\n");
            return SV_ERROR_JPEG2K_CODESTREAM;
        }
        if (writing && Kept(code) && !out.Put(m, size)) {
            sv_debugoutput(sv, "sv_jp2k_jp2header_compact: not enough buffer to write compacted header\n");
            return SV_ERROR_JPEG2K_CODESTREAM;
        }
        if (code == 0xd9)
            break;
        if (code == 0x90) {
            if (!sotseen) {
                firstsot = at;
                if (sotoffset)
                    *sotoffset = static_cast<std::int32_t>(at);
            }
            sotseen = true;
            if (tileparts == kTileParts) {
                sv_debugoutput(sv, "sv_jp2k_jp2header_compact: not enough buffer to fetch tilepart information\n");
                return SV_ERROR_JPEG2K_CODESTREAM;
            }
            if (size < 12) {
                sv_debugoutput(sv, "sv_jp2k_jp2header_compact: %08x - SOT marker too short\n",
                               static_cast<unsigned>(at));
                return SV_ERROR_JPEG2K_CODESTREAM;
            }
            std::uint32_t length32 = Be32(m + 6);
            // A Psot of 0 ("up to the end") or one that does not cover its
            // own SOT segment and SOD would not move the walk on.
            if (length32 < kSmallestTilePart) {
                sv_debugoutput(sv, "sv_jp2k_jp2header_compact: %08x - invalid tile-part length %u\n",
                               static_cast<unsigned>(at), length32);
                return SV_ERROR_JPEG2K_CODESTREAM;
            }
            if (at + static_cast<std::int64_t>(length32) > n) {
                sv_debugoutput(sv,
                               "sv_jp2k_jp2header_compact: buffersize is exceeded - offset:%d+size:%d > "
                               "buffersize:%d\n",
                               static_cast<int>(at), static_cast<int>(length32), length);
                return SV_ERROR_JPEG2K_CODESTREAM;
            }
            if (m[length32 - 2] == 0xff && m[length32 - 1] == 0xd9)
                length32 -= 2;
            isot[tileparts] = Be16(m + 4);
            psot[tileparts] = length32;
            ++tileparts;
            at += length32;
            continue;
        }
        at += size;
    }
    // The main header, SOC first, stands before the first tile-part.
    if (!seen[0] || !seen[1] || !seen[2] || !seen[3] || !sotseen || !seen[4] || soc > firstsot) {
        sv_debugoutput(sv, "sv_jp2k_jp2header_compact: invalid codestream\n");
        return SV_ERROR_JPEG2K_CODESTREAM;
    }
    description[8] = tileparts;
    if (!writing)
        return SV_OK;
    const std::uint32_t ltlm = 4 + 6 * tileparts;
    std::uint8_t tlm[4 + 4 + 6 * kTileParts];
    tlm[0] = 0xff;
    tlm[1] = 0x55;
    tlm[2] = static_cast<std::uint8_t>(ltlm >> 8);
    tlm[3] = static_cast<std::uint8_t>(ltlm);
    tlm[4] = 0;
    tlm[5] = 0x60;
    for (std::uint32_t i = 0; i < tileparts; ++i) {
        std::uint8_t* e = tlm + 6 + 6 * i;
        e[0] = static_cast<std::uint8_t>(isot[i] >> 8);
        e[1] = static_cast<std::uint8_t>(isot[i]);
        e[2] = static_cast<std::uint8_t>(psot[i] >> 24);
        e[3] = static_cast<std::uint8_t>(psot[i] >> 16);
        e[4] = static_cast<std::uint8_t>(psot[i] >> 8);
        e[5] = static_cast<std::uint8_t>(psot[i]);
    }
    if (!out.Put(tlm, ltlm + 2)) {
        sv_debugoutput(sv, "sv_jp2k_jp2header_compact: not enough buffer to write compacted header\n");
        return SV_ERROR_JPEG2K_CODESTREAM;
    }
    if (out.written + 2 >= out.capacity) {
        *headersize = static_cast<std::int32_t>(out.written);
        sv_debugoutput(sv, "sv_jp2k_jp2header_compact: not enough buffer to write compacted header\n");
        return SV_ERROR_PARAMETER;
    }
    const std::uint8_t close[2] = {0xff, 0x90};
    out.Put(close, 2);
    *headersize = static_cast<std::int32_t>(out.written);
    return SV_OK;
}

int sv_jp2k_jp2header_parse(sv_handle* sv, const sv_jp2k_parse_request* request, std::uint8_t* header,
                            std::int32_t* headersize, std::int32_t* tilepartoffset, std::uint32_t* description,
                            std::uint32_t* table, std::int32_t* count)
{
    if (!request || !header || !headersize || !tilepartoffset || !description || !table || !count || *count < 0 ||
        *count > SV_JP2TILEPART_ENTRIES) {
        sv_debugoutput(sv, "sv_jp2k_jp2header_parse: missing argument or table capacity\n");
        return SV_ERROR_PROGRAM;
    }
    const sv_jp2k_parse_request& r = *request;
    ParseOut o{header, headersize, tilepartoffset, description, table, count, *count};
    std::memset(description, 0, SV_JP2HEADER_WORDS * sizeof(std::uint32_t));
    std::memset(table, 0, static_cast<std::size_t>(o.capacity) * SV_JP2TILEPART_WORDS * sizeof(std::uint32_t));
    *tilepartoffset = 0;
    const bool fields = (r.flags & SV_JP2DECODE_FIELDS) != 0;
    const std::uint8_t* p = r.codestream;
    const std::int64_t n = p ? r.length : 0;
    if (n >= 4) {
        if (std::memcmp(p, kSocSiz, 4) == 0 && n >= 43 && Be16(p + 40) == 4 && p[42] == 11)
            return ParseBayer(sv, r, o);
        if (std::memcmp(p, kSocSiz, 4) == 0 || std::memcmp(p, kSignatureBox, 4) == 0)
            return fields ? ParseFields(sv, r, o) : ParseOne(sv, r, o, true);
        if (std::memcmp(p, "QEM", 3) == 0) {
            const std::int64_t entries = p[3];
            if (fields || (n >= 16 * entries + 20 && std::memcmp(p + 16 * (entries + 1), kSocSiz, 4) == 0))
                return ParseWrapper(sv, r, o);
        } else {
            const std::int64_t entries = p[0];
            if (n >= 10 * entries + 10 && std::memcmp(p + 6 + 10 * entries, kSocSiz, 4) == 0)
                return ParseRed(sv, r, o);
        }
    }
    if (fields)
        return SV_ERROR_PARAMETER;
    return ParseOne(sv, r, o, false);
}
