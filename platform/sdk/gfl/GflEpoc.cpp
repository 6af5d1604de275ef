// EPOC multi-bitmap files (MBM, the Psion Series 5 pictures). Little-endian
// 32-bit fields throughout:
//
//   file header   UID1 0x10000037 (direct file store), UID2 0x10000042
//                 (multi-bitmap file), UID3 0, the UIDs' checksum, then the
//                 offset of the trailer
//   bitmap        the length of the bitmap (header and pixels), the header
//                 length (40), width, height in pixels, width and height in
//                 twips, bits a pixel, colour (0 grey, 1 colour), palette
//                 size, compression (0 none, 1 byte RLE, 2 12-bit RLE,
//                 3 16-bit RLE, 4 24-bit RLE), then the pixel rows
//   trailer       the number of bitmaps, then the file offset of each
//
// Rows are padded to 32-bit words (24-bit rows to whole groups of four
// pixels, 12 bytes; a 12-bit pixel takes 16 bits); within a byte the leftmost pixel takes the lowest
// bits. Grey levels run from black (0) to white; 4-bit colour pictures
// index the system's 16 colours; 12-bit pixels are 16-bit words 0x0RGB,
// 16-bit pixels 5-6-5 words, 24-bit pixels the bytes blue, green, red.
// RLE data decompresses to the padded rows of the whole bitmap: a marker
// byte below 0x80 repeats the next value marker + 1 times, one of 0x80 or
// more is followed by 256 - marker values as they stand (values of a byte,
// two bytes or three bytes); 12-bit RLE words hold a repeat count less one
// in their top four bits and the 12-bit pixel below.
//
// The file's first bitmap is read. 8-bit colour pictures index the
// system's 256-colour palette, whose order this reader does not know: they
// are refused, as are depths and compressions outside the list above.

#include "platform/sdk/gfl/GflReaders.h"

#include "platform/qemlog/OmekLog.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace gflreaders {
// One namespace a reader: the files of the library may be compiled as one.
namespace epoc {

namespace {

constexpr std::uint32_t kDirectFileStore = 0x10000037;
constexpr std::uint32_t kMultiBitmap = 0x10000042;
constexpr std::uint32_t kBitmapHeader = 40;
// Pictures larger than this are refused before anything is allocated.
constexpr std::uint64_t kMostPixels = std::uint64_t(1) << 26;
// No RLE form makes more than 128 bytes of one byte of data (a 24-bit run
// of 128 pixels from four bytes is 96 a byte).
constexpr std::uint64_t kMostExpansion = 128;

GFL_ERROR Refuse(const char* reason, std::int64_t number)
{
    GlobalOmekLog.Logf(OmekLogTrace, number, "gfl: MBM file refused: %s", reason);
    return GFL_ERROR_DECODING;
}

// The system's 16 colours as red, green, blue.
constexpr std::uint8_t kColour16[16][3] = {
    {0x00, 0x00, 0x00}, {0x55, 0x55, 0x55}, {0x80, 0x00, 0x00}, {0x80, 0x80, 0x00},
    {0x00, 0x80, 0x00}, {0xff, 0x00, 0x00}, {0xff, 0xff, 0x00}, {0x00, 0xff, 0x00},
    {0xff, 0x00, 0xff}, {0x00, 0x00, 0xff}, {0x00, 0xff, 0xff}, {0x80, 0x00, 0x80},
    {0x00, 0x00, 0x80}, {0x00, 0x80, 0x80}, {0xaa, 0xaa, 0xaa}, {0xff, 0xff, 0xff},
};

// Marker RLE of values of `unit` bytes into out; false when the data ends
// before out is full.
bool UnpackMarkers(const std::uint8_t* in, std::uint32_t n, std::uint32_t unit, std::vector<std::uint8_t>* out)
{
    const std::size_t total = out->size();
    std::size_t done = 0;
    std::uint32_t at = 0;
    while (done < total) {
        if (at >= n)
            return false;
        const std::uint32_t marker = in[at++];
        if (marker < 0x80) {
            if (n - at < unit)
                return false;
            for (std::uint32_t k = 0; k <= marker && done < total; ++k)
                for (std::uint32_t b = 0; b < unit && done < total; ++b)
                    (*out)[done++] = in[at + b];
            at += unit;
        } else {
            const std::uint32_t bytes = (256 - marker) * unit;
            if (n - at < bytes)
                return false;
            for (std::uint32_t b = 0; b < bytes && done < total; ++b)
                (*out)[done++] = in[at + b];
            at += bytes;
        }
    }
    return true;
}

// 12-bit RLE: each 16-bit word repeats its low 12 bits (top 4 bits + 1)
// times as 16-bit pixels (out holds whole words: rows are whole words).
bool Unpack12(const std::uint8_t* in, std::uint32_t n, std::vector<std::uint8_t>* out)
{
    const std::size_t total = out->size();
    std::size_t done = 0;
    std::uint32_t at = 0;
    while (done < total) {
        if (n - at < 2)
            return false;
        const std::uint32_t word = Le16(in + at);
        at += 2;
        for (std::uint32_t k = 0; k <= (word >> 12) && done < total; ++k) {
            (*out)[done++] = static_cast<std::uint8_t>(word & 0xff);
            (*out)[done++] = static_cast<std::uint8_t>((word >> 8) & 0x0f);
        }
    }
    return true;
}

std::uint8_t Expand(std::uint32_t v, int bits)
{
    return static_cast<std::uint8_t>(v * 255 / ((1u << bits) - 1));
}

} // namespace

bool ProbeMbm(const std::uint8_t* p, std::uint32_t n)
{
    return n >= 20 && Le32(p) == kDirectFileStore && Le32(p + 4) == kMultiBitmap && Le32(p + 16) >= 20 &&
           Le32(p + 16) <= n - 8;
}

GFL_ERROR DecodeMbm(const std::uint8_t* p, std::uint32_t n, AVFrame** out)
{
    if (n < 20 || Le32(p) != kDirectFileStore || Le32(p + 4) != kMultiBitmap)
        return Refuse("not a multi-bitmap file (UIDs)", n);
    const std::uint32_t trailer = Le32(p + 16);
    if (trailer < 20 || trailer > n - 8)
        return Refuse("trailer outside the file", trailer);
    const std::uint32_t count = Le32(p + trailer);
    if (count == 0)
        return Refuse("no bitmap in the trailer", count);
    const std::uint32_t at = Le32(p + trailer + 4);
    if (at < 20 || at > n || n - at < kBitmapHeader)
        return Refuse("bitmap header outside the file", at);
    const std::uint8_t* h = p + at;
    const std::uint32_t length = Le32(h), headerLength = Le32(h + 4);
    if (headerLength < kBitmapHeader || length < headerLength || length > n - at)
        return Refuse("bitmap length or header length outside the file", length);
    const std::uint32_t width = Le32(h + 8), height = Le32(h + 12);
    const std::uint32_t bits = Le32(h + 24), colour = Le32(h + 28), compression = Le32(h + 36);
    if (width == 0 || height == 0 || width > 65535 || height > 65535 || std::uint64_t(width) * height > kMostPixels)
        return Refuse("picture size out of range", static_cast<std::int64_t>(std::max(width, height)));
    const bool grey = colour == 0;
    const bool known = grey ? (bits == 1 || bits == 2 || bits == 4 || bits == 8)
                            : colour == 1 && (bits == 4 || bits == 12 || bits == 16 || bits == 24);
    if (!known) {
        if (colour == 1 && bits == 8)
            return Refuse("8-bit colour bitmap: the 256-colour palette it indexes is not known here", bits);
        return Refuse("unsupported depth or colour kind", static_cast<std::int64_t>(bits) * 16 + colour);
    }
    const bool compressionFits = compression == 0 || compression == 1 || (compression == 2 && bits == 12) ||
                                 (compression == 3 && bits == 16) || (compression == 4 && bits == 24);
    if (!compressionFits)
        return Refuse("unsupported compression for the depth", compression);

    // A 12-bit pixel takes a 16-bit word.
    const std::uint64_t stored = bits == 12 ? 16 : bits;
    const std::uint64_t lineBytes =
        bits == 24 ? (std::uint64_t(width) * 3 + 11) / 12 * 12 : (std::uint64_t(width) * stored + 31) / 32 * 4;
    const std::uint64_t total = lineBytes * height;
    const std::uint8_t* data = h + headerLength;
    const std::uint32_t dataLength = length - headerLength;
    if (compression == 0 ? total > dataLength : total > kMostExpansion * dataLength)
        return Refuse("pixel data shorter than the picture", dataLength);
    std::vector<std::uint8_t> plain;
    if (compression != 0) {
        plain.resize(static_cast<std::size_t>(total));
        const bool unpacked = compression == 2 ? Unpack12(data, dataLength, &plain)
                                               : UnpackMarkers(data, dataLength,
                                                               compression == 1   ? 1
                                                               : compression == 3 ? 2
                                                                                  : 3,
                                                               &plain);
        if (!unpacked)
            return Refuse("RLE data ends before the picture", dataLength);
        data = plain.data();
    }

    AVFrame* frame =
        NewFrame(grey ? AV_PIX_FMT_GRAY8 : AV_PIX_FMT_RGB24, static_cast<int>(width), static_cast<int>(height), "MBM");
    if (!frame)
        return GFL_ERROR_NO_MEMORY;
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t* s = data + lineBytes * y;
        std::uint8_t* d = frame->data[0] + static_cast<std::ptrdiff_t>(y) * frame->linesize[0];
        for (std::uint32_t x = 0; x < width; ++x) {
            if (bits <= 8) {
                const std::uint32_t bit = x * bits;
                const std::uint32_t v = (s[bit / 8] >> (bit % 8)) & ((1u << bits) - 1);
                if (grey) {
                    d[x] = Expand(v, static_cast<int>(bits));
                } else {
                    std::memcpy(d + 3 * x, kColour16[v], 3);
                }
            } else if (bits == 12) {
                const std::uint32_t v = Le16(s + 2 * x);
                d[3 * x] = static_cast<std::uint8_t>(((v >> 8) & 0xf) * 17);
                d[3 * x + 1] = static_cast<std::uint8_t>(((v >> 4) & 0xf) * 17);
                d[3 * x + 2] = static_cast<std::uint8_t>((v & 0xf) * 17);
            } else if (bits == 16) {
                const std::uint32_t v = Le16(s + 2 * x);
                const std::uint32_t r = v >> 11, g = (v >> 5) & 0x3f, b = v & 0x1f;
                d[3 * x] = static_cast<std::uint8_t>(r << 3 | r >> 2);
                d[3 * x + 1] = static_cast<std::uint8_t>(g << 2 | g >> 4);
                d[3 * x + 2] = static_cast<std::uint8_t>(b << 3 | b >> 2);
            } else {
                d[3 * x] = s[3 * x + 2];
                d[3 * x + 1] = s[3 * x + 1];
                d[3 * x + 2] = s[3 * x];
            }
        }
    }
    *out = frame;
    return GFL_NO_ERROR;
}

bool MbmResolution(const std::uint8_t* p, std::uint32_t n, double* x, double* y)
{
    if (!ProbeMbm(p, n) || Le32(p + Le32(p + 16)) == 0)
        return false;
    const std::uint32_t at = Le32(p + Le32(p + 16) + 4);
    if (at < 20 || at > n || n - at < kBitmapHeader)
        return false;
    const std::uint8_t* h = p + at;
    const std::uint32_t twipsX = Le32(h + 16), twipsY = Le32(h + 20);
    if (twipsX == 0 || twipsY == 0)
        return false;
    *x = Le32(h + 8) * 1440.0 / twipsX;
    *y = Le32(h + 12) * 1440.0 / twipsY;
    return true;
}

} // namespace epoc

bool ProbeMbm(const std::uint8_t* p, std::uint32_t n)
{
    return epoc::ProbeMbm(p, n);
}
GFL_ERROR DecodeMbm(const std::uint8_t* p, std::uint32_t n, AVFrame** out)
{
    return epoc::DecodeMbm(p, n, out);
}
bool MbmResolution(const std::uint8_t* p, std::uint32_t n, double* x, double* y)
{
    return epoc::MbmResolution(p, n, x, y);
}

} // namespace gflreaders
