// Shared pieces of the pixel converters: byte-order loads and stores, the
// internal pixel (four native 16-bit components R, G, B, A), the argument
// checks of the converter contract and the frame walks that run a row
// converter over every row. Internal to the pixel library.
//
// Every check is made in 64-bit arithmetic before a byte is read or written,
// so hostile widths, heights and pitches fail instead of overflowing.
#pragma once

#include "platform/qemlog/OmekLog.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace OmekPixelFrame {

inline std::uint32_t Be16(const unsigned char* p)
{
    return static_cast<std::uint32_t>(p[0]) << 8 | p[1];
}

inline std::uint32_t Le16(const unsigned char* p)
{
    return static_cast<std::uint32_t>(p[1]) << 8 | p[0];
}

inline std::uint32_t Be32(const unsigned char* p)
{
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

inline std::uint32_t Le32(const unsigned char* p)
{
    return static_cast<std::uint32_t>(p[3]) << 24 | static_cast<std::uint32_t>(p[2]) << 16 |
           static_cast<std::uint32_t>(p[1]) << 8 | p[0];
}

inline void PutBe16(unsigned char* p, std::uint32_t v)
{
    p[0] = static_cast<unsigned char>(v >> 8);
    p[1] = static_cast<unsigned char>(v);
}

inline void PutLe16(unsigned char* p, std::uint32_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

inline void PutBe32(unsigned char* p, std::uint32_t v)
{
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

inline void PutLe32(unsigned char* p, std::uint32_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

// A 32-bit word in either byte order.
inline std::uint32_t Word(const unsigned char* p, bool bigEndian)
{
    return bigEndian ? Be32(p) : Le32(p);
}

inline void PutWord(unsigned char* p, std::uint32_t w, bool bigEndian)
{
    if (bigEndian)
        PutBe32(p, w);
    else
        PutLe32(p, w);
}

// 12-bit samples packed into 32-bit words from bit 0 upwards: sample k holds
// bits 12k .. 12k + 11 of the row's bit stream; a row of width R G B
// pixels takes (36 x width + 31) / 32 words.
inline std::int64_t Words36(int width)
{
    return (36LL * width + 31) / 32;
}

inline std::uint32_t Packed12(const unsigned char* row, std::int64_t k, bool bigEndian)
{
    const std::int64_t bit = 12 * k;
    const std::int64_t i = bit / 32;
    const int offset = static_cast<int>(bit % 32);
    std::uint32_t v = Word(row + 4 * i, bigEndian) >> offset;
    if (offset > 20)
        v |= Word(row + 4 * (i + 1), bigEndian) << (32 - offset);
    return v & 0xFFF;
}

// The samples of one row (count of them) packed into words, the bits after
// the last sample zero.
template <class Sample> void PutPacked12(unsigned char* row, std::int64_t count, bool bigEndian, Sample sample)
{
    const std::int64_t words = (12 * count + 31) / 32;
    std::uint64_t bits = 0; // pending bits, lowest first
    int pending = 0;
    std::int64_t k = 0;
    for (std::int64_t i = 0; i < words; ++i) {
        while (pending < 32 && k < count) {
            bits |= static_cast<std::uint64_t>(sample(k++) & 0xFFF) << pending;
            pending += 12;
        }
        PutWord(row + 4 * i, static_cast<std::uint32_t>(bits), bigEndian);
        bits >>= 32;
        pending -= pending < 32 ? pending : 32;
    }
}

// One internal pixel.
inline void StorePixel(char* dst, std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a)
{
    const std::uint64_t pixel = static_cast<std::uint64_t>(r) | static_cast<std::uint64_t>(g) << 16 |
                                static_cast<std::uint64_t>(b) << 32 | static_cast<std::uint64_t>(a) << 48;
    std::memcpy(dst, &pixel, 8);
}

// Component k (0 R, 1 G, 2 B, 3 A) of the internal pixel at p.
inline std::uint32_t Component(const char* p, int k)
{
    std::uint16_t v;
    std::memcpy(&v, p + 2 * k, 2);
    return v;
}

// A double as a 16-bit component: <= 0 gives 0, >= 65535 gives 65535, else
// the integer part of value + 0.5.
inline std::uint32_t To16(double value)
{
    if (value <= 0)
        return 0;
    if (value >= 65535)
        return 65535;
    return static_cast<std::uint32_t>(value + 0.5);
}

// The stored row of image row y.
inline std::int64_t StoredRow(int y, int height, bool bottomUp)
{
    return bottomUp ? height - 1 - y : y;
}

// True when size >= a x b, for a and b not negative; no overflow.
inline bool Covers(std::int64_t size, std::int64_t a, std::int64_t b)
{
    if (size < 0 || a < 0 || b < 0)
        return false;
    return a == 0 || b <= size / a;
}

// The common checks of an import: pitch >= minPitch, inSize >= pitch x
// height, outSize >= 8 x width x height, both buffers given, width and height
// positive.
inline bool ImportValid(const void* out, std::int64_t outSize, const void* in, std::int64_t inSize, std::int64_t pitch,
                        int width, int height, std::int64_t minPitch)
{
    return out && in && width > 0 && height > 0 && pitch >= minPitch && Covers(inSize, pitch, height) &&
           Covers(outSize, 8LL * width, height);
}

// The same for an export: outSize >= pitch x height, inSize >= 8 x width x
// height.
inline bool ExportValid(const void* out, std::int64_t outSize, std::int64_t pitch, const void* in, std::int64_t inSize,
                        int width, int height, std::int64_t minPitch)
{
    return out && in && width > 0 && height > 0 && pitch >= minPitch && Covers(outSize, pitch, height) &&
           Covers(inSize, 8LL * width, height);
}

// Logs "<source><member> - <condition>" as an error (mask 64).
inline void Fail(const char* source, int line, const char* member, const char* condition)
{
    GlobalOmekLog.Logf(OmekLogError, line, "%s%s - %s", source, member, condition);
}

// An odd width where the layout needs pixel pairs: logs "<member> - odd line
// length" and the line that the system prints to standard output
// (formatLine with width and height, e.g. "YUV422 8 bit image is %d * %d??"),
// which the library logs instead; returns true. False for an even width.
inline bool OddWidth(const char* source, int line, const char* member, const char* formatLine, int width, int height)
{
    if (width % 2 == 0)
        return false;
    Fail(source, line, member, "odd line length");
    char text[96];
    std::snprintf(text, sizeof text, formatLine, width, height);
    GlobalOmekLog.Logf(OmekLogError, line, "%s%s", source, text);
    return true;
}

// An import: the checks, then convert(storedRow, imageRow) for every image
// row from the top.
template <class Row>
bool ImportFrame(const char* source, int line, const char* member, char* out, int outSize, const char* in, int inSize,
                 int pitch, int width, int height, bool bottomUp, std::int64_t minPitch, Row convert)
{
    if (!ImportValid(out, outSize, in, inSize, pitch, width, height, minPitch)) {
        Fail(source, line, member, "invalid parameters");
        return false;
    }
    const std::int64_t imagePitch = 8LL * width;
    for (int y = 0; y < height; ++y)
        convert(reinterpret_cast<const unsigned char*>(in) + StoredRow(y, height, bottomUp) * pitch,
                out + imagePitch * y);
    return true;
}

// An export: written = 0, the checks, convert(imageRow, storedRow) for every
// image row, written = pitch x height.
template <class Row>
bool ExportFrame(const char* source, int line, const char* member, char* out, int* written, int outSize, int pitch,
                 const char* in, int inSize, int width, int height, bool bottomUp, std::int64_t minPitch, Row convert)
{
    if (written)
        *written = 0;
    if (!ExportValid(out, outSize, pitch, in, inSize, width, height, minPitch)) {
        Fail(source, line, member, "invalid parameters");
        return false;
    }
    const std::int64_t imagePitch = 8LL * width;
    for (int y = 0; y < height; ++y)
        convert(in + imagePitch * y, reinterpret_cast<unsigned char*>(out) + StoredRow(y, height, bottomUp) * pitch);
    if (written)
        *written = pitch * height;
    return true;
}

} // namespace OmekPixelFrame
