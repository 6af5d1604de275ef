// Palm OS resource databases (PRC) and the bitmaps they hold. Big-endian
// fields throughout.
//
// Database header (78 bytes): the name (32 bytes, NUL-terminated), the
// attributes (16 bits; 0x0001: a resource database), version, creation,
// modification and backup dates, modification number, application and
// sort information IDs, type and creator (4 characters each), the unique
// ID seed, the next record list ID, then the number of entries (16 bits at
// 76). Each resource entry has 10 bytes: its type (4 characters), its ID
// (16 bits) and the file offset of its data (32 bits); a resource ends
// where the next one begins, the last one at the end of the file. Bitmaps
// are the resources of the types "Tbmp" and "tAIB" (the application icon).
//
// A bitmap resource is a family of bitmaps of one picture at several
// depths, each with its own header:
//   0 width, 2 height, 4 bytes a row, 6 flags (0x8000 compressed, 0x4000
//   colour table, 0x2000 transparency, 0x0400 direct colour), 8 bits a
//   pixel (version 0: reserved, one bit), 9 version (0 to 3);
//   (0x1000 and 0x0200 mark pixels and colour tables held elsewhere in
//   memory, which a file cannot give);
//   versions 1 and 2: 10 the offset of the next bitmap in 4-byte words
//   (0: the last), version 2: 12 transparent index, 13 compression type
//   (0 ScanLine, 1 RLE, 2 PackBits, 0xFF none); version 3: 10 the header
//   size, 11 pixel format (0 indexed, 1 5-6-5, 2 5-6-5 little-endian),
//   13 compression type, 14 density, 16 transparent value, 20 the offset
//   of the next bitmap in bytes. A version 1 header of 0xFF bits a pixel
//   stands alone (16 bytes) between the low-density and the high-density
//   bitmaps.
// Behind the header: the colour table when flagged (a 16-bit count, then
// entries of index, red, green, blue), for a version 2 direct-colour
// bitmap the direct information (red, green and blue bits, a reserved
// byte, the transparent colour), then the pixels: compressed data begins
// with its size (16 bits; 32 bits in version 3). ScanLine data gives, for
// each group of 8 bytes of a row, a byte whose bits (the highest first)
// tell which bytes follow and which repeat the row above; RLE data holds
// pairs of a count and a byte; PackBits data holds a signed count n (0 to
// 127: n + 1 values follow; -1 to -127: the next value 1 - n times; -128:
// nothing), values of a byte, or 16-bit words in 16-bit bitmaps. Pixels
// fill each byte from the highest bits on; indices without a colour table
// are grey levels from white (0) to black for 1, 2 and 4 bits a pixel and
// the system palette for 8 bits; 16-bit pixels are 5-6-5 words.
//
// The deepest bitmap of the first bitmap resource is read.

#include "platform/sdk/gfl/GflReaders.h"

#include "platform/qemlog/OmekLog.h"

#include <cstring>
#include <vector>

namespace gflreaders {
// One namespace a reader: the files of the library may be compiled as one.
namespace palm {

namespace {

constexpr std::uint32_t kHeader = 78;
constexpr std::uint32_t kEntry = 10;
constexpr std::uint32_t kCompressed = 0x8000, kColourTable = 0x4000, kDirectColour = 0x0400;
// The pixels or the colour table are elsewhere in the device's memory (a
// pointer stands in their place): such a bitmap cannot be read from a file.
constexpr std::uint32_t kIndirect = 0x1000, kIndirectColourTable = 0x0200;
// ScanLine data makes at most 8 bytes of one, RLE 255 of two, PackBits 256
// of three: no form makes more than 128 bytes of one byte of data.
constexpr std::uint64_t kMostExpansion = 128;
constexpr int kMostBitmaps = 16;

std::uint32_t Be16(const std::uint8_t* p)
{
    return (p[0] << 8u) | p[1];
}
std::uint32_t Be32(const std::uint8_t* p)
{
    return (Be16(p) << 16u) | Be16(p + 2);
}

GFL_ERROR Refuse(const char* reason, std::int64_t number)
{
    GlobalOmekLog.Logf(OmekLogTrace, number, "gfl: Palm bitmap refused: %s", reason);
    return GFL_ERROR_DECODING;
}

bool IsBitmapType(const std::uint8_t* type)
{
    return !std::memcmp(type, "Tbmp", 4) || !std::memcmp(type, "tAIB", 4);
}

// The system palette of 8-bit bitmaps: a colour cube of the levels FF, CC,
// 99, 66, 33, 00 (green changing fastest, then blue over FF to 99, then
// red; then the same with blue over 66 to 00) without its black corner,
// ten greys, five named colours, black for the rest.
void SystemColour(std::uint32_t i, std::uint8_t rgb[3])
{
    static const std::uint8_t kLevel[6] = {0xff, 0xcc, 0x99, 0x66, 0x33, 0x00};
    static const std::uint8_t kGrey[10] = {0x11, 0x22, 0x44, 0x55, 0x77, 0x88, 0xaa, 0xbb, 0xdd, 0xee};
    static const std::uint8_t kNamed[5][3] = {
        {0xc0, 0xc0, 0xc0}, {0x80, 0x00, 0x00}, {0x80, 0x00, 0x80}, {0x00, 0x80, 0x00}, {0x00, 0x80, 0x80},
    };
    if (i < 215) {
        const std::uint32_t half = i / 108, j = i % 108;
        rgb[0] = kLevel[j / 18];
        rgb[1] = kLevel[j % 6];
        rgb[2] = kLevel[half * 3 + (j % 18) / 6];
    } else if (i < 225) {
        rgb[0] = rgb[1] = rgb[2] = kGrey[i - 215];
    } else if (i < 230) {
        std::memcpy(rgb, kNamed[i - 225], 3);
    } else {
        rgb[0] = rgb[1] = rgb[2] = 0;
    }
}

struct Bitmap {
    std::uint32_t at = 0; // offset in the resource
    std::uint32_t width = 0, height = 0, rowBytes = 0, flags = 0, bits = 0, version = 0;
    std::uint32_t headerSize = 16, compression = 0xff, pixelFormat = 0;
};

// The header at `at` of a resource of n bytes; false when it lies outside.
bool ReadHeader(const std::uint8_t* r, std::uint32_t n, std::uint32_t at, Bitmap* b)
{
    if (at > n || n - at < 16)
        return false;
    const std::uint8_t* h = r + at;
    b->at = at;
    b->width = Be16(h);
    b->height = Be16(h + 2);
    b->rowBytes = Be16(h + 4);
    b->flags = Be16(h + 6);
    b->version = h[9];
    b->bits = b->version == 0 ? 1 : h[8];
    if (b->version == 2)
        b->compression = h[13];
    if (b->version == 3) {
        if (n - at < 24 || h[10] < 24)
            return false;
        b->headerSize = h[10];
        b->pixelFormat = h[11];
        b->compression = h[13];
    }
    if ((b->flags & kCompressed) && b->version < 2)
        b->compression = 0;
    if (!(b->flags & kCompressed))
        b->compression = 0xff;
    return true;
}

// The offset of the bitmap after b in the family, 0 for none.
std::uint32_t NextBitmap(const std::uint8_t* r, const Bitmap& b)
{
    const std::uint8_t* h = r + b.at;
    if (b.version == 1 && b.bits == 0xff)
        return b.at + 16;
    if (b.version == 1 || b.version == 2)
        return Be16(h + 10) ? b.at + 4 * Be16(h + 10) : 0;
    if (b.version == 3)
        return Be32(h + 20) ? b.at + Be32(h + 20) : 0;
    return 0;
}

bool Readable(const Bitmap& b)
{
    return b.version <= 3 && (b.bits == 1 || b.bits == 2 || b.bits == 4 || b.bits == 8 || b.bits == 16);
}

bool Unpack(const Bitmap& b, const std::uint8_t* in, std::uint32_t n, std::vector<std::uint8_t>* out)
{
    const std::size_t total = out->size();
    std::size_t done = 0;
    std::uint32_t at = 0;
    switch (b.compression) {
    case 0: // ScanLine
        for (std::uint32_t y = 0; y < b.height; ++y)
            for (std::uint32_t x = 0; x < b.rowBytes; x += 8) {
                if (at >= n)
                    return false;
                const std::uint32_t mask = in[at++];
                for (std::uint32_t k = 0; k < 8 && x + k < b.rowBytes; ++k) {
                    const std::size_t i = static_cast<std::size_t>(y) * b.rowBytes + x + k;
                    if (mask & (0x80u >> k)) {
                        if (at >= n)
                            return false;
                        (*out)[i] = in[at++];
                    } else {
                        (*out)[i] = y ? (*out)[i - b.rowBytes] : 0;
                    }
                }
            }
        return true;
    case 1: // RLE
        while (done < total) {
            if (n - at < 2)
                return false;
            for (std::uint32_t k = 0; k < in[at] && done < total; ++k)
                (*out)[done++] = in[at + 1];
            at += 2;
        }
        return true;
    case 2: { // PackBits
        const std::uint32_t unit = b.bits == 16 ? 2 : 1;
        while (done < total) {
            if (at >= n)
                return false;
            const int count = static_cast<std::int8_t>(in[at++]);
            if (count == -128)
                continue;
            const std::uint32_t values = count >= 0 ? count + 1 : 1 - count;
            const std::uint32_t bytes = count >= 0 ? values * unit : unit;
            if (n - at < bytes)
                return false;
            for (std::uint32_t k = 0; k < values * unit && done < total; ++k)
                (*out)[done++] = in[at + (count >= 0 ? k : k % unit)];
            at += bytes;
        }
        return true;
    }
    default:
        return false;
    }
}

GFL_ERROR DecodeBitmap(const std::uint8_t* r, std::uint32_t n, const Bitmap& b, AVFrame** out)
{
    if (b.width == 0 || b.height == 0 || b.width > 0x7fff || b.height > 0x7fff)
        return Refuse("picture size out of range", static_cast<std::int64_t>(b.width) * b.height);
    if (b.rowBytes > 0x7fff || b.rowBytes < (std::uint64_t(b.width) * b.bits + 7) / 8)
        return Refuse("bytes a row too few for the width", b.rowBytes);
    if (b.compression > 2 && b.compression != 0xff)
        return Refuse("unknown compression type", b.compression);
    if (b.flags & (kIndirect | kIndirectColourTable))
        return Refuse("indirect bitmap: its pixels or colours are not in the file", b.flags);
    if (b.bits == 16 && b.version == 3 && b.pixelFormat != 1 && b.pixelFormat != 2)
        return Refuse("unknown 16-bit pixel format", b.pixelFormat);
    std::uint32_t at = b.at + b.headerSize;
    if (at > n)
        return Refuse("bitmap header longer than the resource", b.headerSize);
    std::uint8_t table[256][3];
    std::uint32_t colours = 0;
    if ((b.flags & kColourTable) && b.version >= 1) {
        if (n - at < 2)
            return Refuse("colour table outside the resource", at);
        colours = Be16(r + at);
        at += 2;
        if (colours > 256 || (n - at) / 4 < colours)
            return Refuse("colour table too long", colours);
        for (std::uint32_t i = 0; i < colours; ++i)
            std::memcpy(table[i], r + at + 4 * i + 1, 3);
        at += 4 * colours;
    }
    if (b.version == 2 && (b.flags & kDirectColour)) {
        if (n - at < 8)
            return Refuse("direct colour information outside the resource", at);
        if (r[at] != 5 || r[at + 1] != 6 || r[at + 2] != 5)
            return Refuse("direct colour bits other than 5-6-5", r[at] * 100 + r[at + 1] * 10 + r[at + 2]);
        at += 8;
    }
    if (b.bits == 16 && b.version < 2)
        return Refuse("16-bit bitmap before version 2", b.version);
    const std::uint64_t total = std::uint64_t(b.rowBytes) * b.height;
    const std::uint8_t* data = r + at;
    std::uint32_t length = n - at;
    std::vector<std::uint8_t> plain;
    if (b.compression != 0xff) {
        const std::uint32_t sizeField = b.version == 3 ? 4 : 2;
        if (length < sizeField)
            return Refuse("compressed data without its size", length);
        data += sizeField;
        length -= sizeField;
        if (total > kMostExpansion * length)
            return Refuse("compressed data too short for the picture", length);
        plain.resize(static_cast<std::size_t>(total));
        if (!Unpack(b, data, length, &plain))
            return Refuse("compressed data ends before the picture", length);
        data = plain.data();
    } else if (total > length) {
        return Refuse("pixel data shorter than the picture", length);
    }

    const bool grey = b.bits < 8 && colours == 0;
    AVFrame* frame = NewFrame(grey ? AV_PIX_FMT_GRAY8 : AV_PIX_FMT_RGB24, static_cast<int>(b.width),
                              static_cast<int>(b.height), "Palm bitmap");
    if (!frame)
        return GFL_ERROR_NO_MEMORY;
    const bool littleEndian = b.version == 3 && b.pixelFormat == 2;
    for (std::uint32_t y = 0; y < b.height; ++y) {
        const std::uint8_t* s = data + std::size_t(b.rowBytes) * y;
        std::uint8_t* d = frame->data[0] + static_cast<std::ptrdiff_t>(y) * frame->linesize[0];
        for (std::uint32_t x = 0; x < b.width; ++x) {
            if (b.bits == 16) {
                const std::uint32_t v = littleEndian ? s[2 * x] | s[2 * x + 1] << 8 : Be16(s + 2 * x);
                const std::uint32_t red = v >> 11, green = (v >> 5) & 0x3f, blue = v & 0x1f;
                d[3 * x] = static_cast<std::uint8_t>(red << 3 | red >> 2);
                d[3 * x + 1] = static_cast<std::uint8_t>(green << 2 | green >> 4);
                d[3 * x + 2] = static_cast<std::uint8_t>(blue << 3 | blue >> 2);
                continue;
            }
            const std::uint32_t bit = x * b.bits;
            const std::uint32_t shift = 8 - b.bits - bit % 8;
            const std::uint32_t v = (s[bit / 8] >> shift) & ((1u << b.bits) - 1);
            if (grey) {
                d[x] = static_cast<std::uint8_t>(255 - v * 255 / ((1u << b.bits) - 1));
            } else if (colours) {
                if (v < colours)
                    std::memcpy(d + 3 * x, table[v], 3);
                else
                    std::memset(d + 3 * x, 0, 3);
            } else {
                SystemColour(v, d + 3 * x);
            }
        }
    }
    *out = frame;
    return GFL_NO_ERROR;
}

// The first bitmap resource: its offset and size, false when none.
bool FirstBitmapResource(const std::uint8_t* p, std::uint32_t n, std::uint32_t* offset, std::uint32_t* size)
{
    const std::uint32_t count = Be16(p + 76);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* e = p + kHeader + kEntry * i;
        if (!IsBitmapType(e))
            continue;
        const std::uint32_t at = Be32(e + 6);
        if (at < kHeader + kEntry * count || at >= n)
            continue;
        std::uint32_t end = n;
        if (i + 1 < count) {
            const std::uint32_t next = Be32(e + kEntry + 6);
            if (next > at && next <= n)
                end = next;
        }
        *offset = at;
        *size = end - at;
        return true;
    }
    return false;
}

bool DatabaseHeader(const std::uint8_t* p, std::uint32_t n)
{
    if (n < kHeader || !std::memchr(p, 0, 32) || !(Be16(p + 32) & 0x0001))
        return false;
    for (std::uint32_t i = 0; i < 32 && p[i]; ++i)
        if (p[i] < 0x20 || p[i] == 0x7f)
            return false;
    const std::uint32_t count = Be16(p + 76);
    return count > 0 && count <= (n - kHeader) / kEntry;
}

} // namespace

bool ProbePrc(const std::uint8_t* p, std::uint32_t n)
{
    std::uint32_t offset = 0, size = 0;
    return DatabaseHeader(p, n) && FirstBitmapResource(p, n, &offset, &size);
}

GFL_ERROR DecodePrc(const std::uint8_t* p, std::uint32_t n, AVFrame** out)
{
    if (!DatabaseHeader(p, n))
        return Refuse("not a Palm resource database", n);
    std::uint32_t offset = 0, size = 0;
    if (!FirstBitmapResource(p, n, &offset, &size))
        return Refuse("no bitmap resource (Tbmp, tAIB) inside the file", Be16(p + 76));
    const std::uint8_t* r = p + offset;
    // The family's deepest readable bitmap, the first of equal depths.
    Bitmap best;
    bool found = false;
    std::uint32_t at = 0;
    for (int k = 0; k < kMostBitmaps; ++k) {
        Bitmap b;
        if (!ReadHeader(r, size, at, &b)) {
            if (!found)
                return Refuse("bitmap header outside the resource", at);
            break;
        }
        const bool marker = b.version == 1 && b.bits == 0xff;
        if (!marker && Readable(b) && (!found || b.bits > best.bits)) {
            best = b;
            found = true;
        }
        const std::uint32_t next = NextBitmap(r, b);
        if (next <= at || next >= size)
            break;
        at = next;
    }
    if (!found)
        return Refuse("no bitmap of a known version and depth in the family", offset);
    return DecodeBitmap(r, size, best, out);
}

} // namespace palm

bool ProbePrc(const std::uint8_t* p, std::uint32_t n)
{
    return palm::ProbePrc(p, n);
}
GFL_ERROR DecodePrc(const std::uint8_t* p, std::uint32_t n, AVFrame** out)
{
    return palm::DecodePrc(p, n, out);
}

} // namespace gflreaders
