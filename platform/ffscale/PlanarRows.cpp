/*
 * Converts rows 16 pixels at a time where SSE2 is built in, then passes the remainder to the plain
 * loop, which does the whole row elsewhere. The vector loads and stores are unaligned ones, so
 * rows may start at any address. No state is kept between calls.
 */
#include "platform/ffscale/PlanarRows.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace planarrows {

void PackUyvyRowPlain(const std::uint8_t* luma, const std::uint8_t* cb, const std::uint8_t* cr, std::uint8_t* out,
                      int width)
{
    for (int x = 0; x < width / 2; ++x) {
        out[4 * x] = cb[x];
        out[4 * x + 1] = luma[2 * x];
        out[4 * x + 2] = cr[x];
        out[4 * x + 3] = luma[2 * x + 1];
    }
    if (width & 1) {
        // The last pixel of an odd row keeps its chroma; its pair lies past the row.
        const int x = width / 2;
        // For width 5, x is 2: bytes 8 and 9 are written and the row ends there, 10 bytes in all.
        out[4 * x] = cb[x];
        out[4 * x + 1] = luma[2 * x];
    }
}

void PackUyvyRow(const std::uint8_t* luma, const std::uint8_t* cb, const std::uint8_t* cr, std::uint8_t* out,
                 int width)
{
    int x = 0;
#if defined(__SSE2__)
    // 16 pixels a step: Cb Cr pairs interleaved with the luma bytes.
    for (; x + 16 <= width; x += 16) {
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(luma + x));
        const __m128i u = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb + x / 2));
        const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cr + x / 2));
        const __m128i uv = _mm_unpacklo_epi8(u, v);
        // With uv as the first operand, chroma lands on the even bytes and luma on the odd ones,
        // the order UYVY needs.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * x), _mm_unpacklo_epi8(uv, y));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * x + 16), _mm_unpackhi_epi8(uv, y));
    }
#endif
    // x is a multiple of 16 here, so x / 2 is exact. Width 21 leaves x at 16 and 5 pixels, the odd
    // one included, to the plain loop.
    PackUyvyRowPlain(luma + x, cb + x / 2, cr + x / 2, out + 2 * x, width - x);
}

void UnpackUyvyRowPlain(const std::uint8_t* in, std::uint8_t* luma, std::uint8_t* cb, std::uint8_t* cr, int width)
{
    for (int x = 0; x < width / 2; ++x) {
        cb[x] = in[4 * x];
        luma[2 * x] = in[4 * x + 1];
        cr[x] = in[4 * x + 2];
        luma[2 * x + 1] = in[4 * x + 3];
    }
}

void UnpackUyvyRow(const std::uint8_t* in, std::uint8_t* luma, std::uint8_t* cb, std::uint8_t* cr, int width)
{
    int x = 0;
#if defined(__SSE2__)
    // 16 pixels a step: the odd bytes are luma, the even ones Cb Cr pairs.
    const __m128i low = _mm_set1_epi16(0x00FF);
    for (; x + 16 <= width; x += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * x));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * x + 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(luma + x),
                         _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8)));
        // The pack saturates, so the luma byte is masked off first; what remains is at most 255
        // and passes unchanged.
        const __m128i uv = _mm_packus_epi16(_mm_and_si128(a, low), _mm_and_si128(b, low));
        const __m128i zero = _mm_setzero_si128();
        // Stores 8 bytes, the chroma of 16 pixels, so the half-width line is not overrun.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(cb + x / 2), _mm_packus_epi16(_mm_and_si128(uv, low), zero));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(cr + x / 2), _mm_packus_epi16(_mm_srli_epi16(uv, 8), zero));
    }
#endif
    UnpackUyvyRowPlain(in + 2 * x, luma + x, cb + x / 2, cr + x / 2, width - x);
}

}  // namespace planarrows
