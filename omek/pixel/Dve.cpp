/*
 * Mirrors an image of 8-byte pixels in place: left to right, top to bottom, or both at once, which
 * is a half turn. Each entry point first checks the geometry and returns false with the image
 * untouched if it fails. The work then goes in two-pixel units: two units are loaded, then stored
 * in each other's place, with the pixels inside a unit exchanged wherever the row direction
 * reverses.
 */
#include "omek/pixel/Dve.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace QemCore {
namespace Dve {
namespace {

// A unit is two pixels (16 bytes). Loads and stores are unaligned, so an
// image at any address is handled.
#if defined(__SSE2__)
using Unit = __m128i;
inline Unit Load(const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void Store(char* p, Unit u) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), u); }
// Exchanges the two 8-byte pixels of a unit.
inline Unit Swap(Unit u) { return _mm_shuffle_epi32(u, 0x4E); }
#else
struct Unit {
    std::uint64_t a, b;
};
inline Unit Load(const char* p)
{
    Unit u;
    std::memcpy(&u, p, 16);
    return u;
}
inline void Store(char* p, Unit u) { std::memcpy(p, &u, 16); }
inline Unit Swap(Unit u) { return { u.b, u.a }; }
#endif

bool Valid(const char* image, int size, int width, int height, int pitch)
{
    // Even width makes a row a whole number of units, and rows must be packed without padding. The
    // 64-bit products cannot overflow; width 6 and height 2 need pitch 48 and size at least 96.
    return image && width > 0 && height > 0 && pitch > 0 && (width & 1) == 0 &&
           static_cast<std::int64_t>(pitch) == static_cast<std::int64_t>(width) * 8 &&
           size >= static_cast<std::int64_t>(height) * pitch;
}

// Mirrors one row of units left to right.
void MirrorRow(char* row, int units)
{
    int i = 0, j = units - 1;
    for (; i < j; ++i, --j) {
        const Unit a = Load(row + i * 16), b = Load(row + j * 16);
        Store(row + i * 16, Swap(b));
        Store(row + j * 16, Swap(a));
    }
    // An odd unit count leaves a middle unit, whose two pixels still have to change places: with 3
    // units, 0 and 2 are exchanged and unit 1 is swapped alone.
    if (i == j)
        Store(row + i * 16, Swap(Load(row + i * 16)));
}

}  // namespace

bool FlipSse(char* image, int size, int width, int height, int pitch)
{
    if (!Valid(image, size, width, height, pitch))
        return false;
    for (int y = 0; y < height; ++y)
        MirrorRow(image + static_cast<std::int64_t>(y) * pitch, width / 2);
    return true;
}

bool FlopSse(char* image, int size, int width, int height, int pitch)
{
    if (!Valid(image, size, width, height, pitch))
        return false;
    const int units = width / 2;
    // With an odd height the middle row stays where it is, so it is left out.
    for (int y = 0; y < height / 2; ++y) {
        char* top = image + static_cast<std::int64_t>(y) * pitch;
        char* bottom = image + static_cast<std::int64_t>(height - 1 - y) * pitch;
        for (int j = 0; j < units; ++j) {
            const Unit a = Load(top + j * 16), b = Load(bottom + j * 16);
            Store(top + j * 16, b);
            Store(bottom + j * 16, a);
        }
    }
    return true;
}

bool FlipFlopSse(char* image, int size, int width, int height, int pitch)
{
    if (!Valid(image, size, width, height, pitch))
        return false;
    const int units = width / 2;
    for (int y = 0; y < height / 2; ++y) {
        char* top = image + static_cast<std::int64_t>(y) * pitch;
        char* bottom = image + static_cast<std::int64_t>(height - 1 - y) * pitch;
        for (int j = 0; j < units; ++j) {
            const int k = units - 1 - j;
            const Unit a = Load(top + j * 16), b = Load(bottom + k * 16);
            Store(top + j * 16, Swap(b));
            Store(bottom + k * 16, Swap(a));
        }
    }
    // The loop stops before the middle row, which is its own partner and only needs reversing: for
    // height 5, row 2.
    if (height & 1)
        MirrorRow(image + static_cast<std::int64_t>(height / 2) * pitch, units);
    return true;
}

}  // namespace Dve
}  // namespace QemCore
