/*
 * Expands run-length rows of one or two bytes a sample, and merges separate byte rows into 16-bit
 * R G B A pixels. Two decoders write one component of an interleaved row, stepping four components
 * a sample, so a pixel row takes one call per channel with the destination shifted by one each
 * time. The byte decoder fills a contiguous row instead, the form the interleaver takes as a
 * plane. The functions share no state; what a decoder leaves unwritten is for the caller to
 * preset.
 */
#include "omek/image/SgiRle.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

bool SgiRleDecodeRow8(const unsigned char* row, std::int64_t available, std::uint16_t* destination, int count)
{
    const unsigned char* p = row;
    // A negative available counts as an empty row, so end never lies before row.
    const unsigned char* end = row + (available > 0 ? available : 0);
    int remaining = count;
    while (remaining > 0) {
        if (p >= end)
            return false;
        const unsigned unit = *p++;
        int n = static_cast<int>(unit & 0x7F);
        if (n == 0)
            return true;
        if (unit & 0x80) {
            // The pixel count is tested before the input, so a run longer than the row ends with
            // true even where its surplus samples would cross the block. The bytes 03 10 82 20 30
            // 00 give 0x1010 three times, then 0x2020 and 0x3030, then the end.
            for (; n > 0; --n) {
                if (remaining <= 0)
                    return true;
                if (p >= end)
                    return false;
                *destination = static_cast<std::uint16_t>(*p++ * 257u);
                destination += 4;
                --remaining;
            }
        } else {
            if (p >= end)
                return false;
            // A repeat run takes its sample once, before the loop, so the byte must be there even
            // if the run is then cut by count.
            const auto value = static_cast<std::uint16_t>(*p++ * 257u);
            for (; n > 0; --n) {
                if (remaining <= 0)
                    return true;
                *destination = value;
                destination += 4;
                --remaining;
            }
        }
    }
    return true;
}

bool SgiRleDecodeRow16(const unsigned char* row, std::int64_t available, std::uint16_t* destination, int count)
{
    const unsigned char* p = row;
    // Whole words only: an odd last byte is past the end for this decoder.
    const std::int64_t words = available > 0 ? available / 2 : 0;
    // With 7 bytes available, end is row + 6; since p moves by two, p < end then guarantees both
    // bytes of a word.
    const unsigned char* end = row + 2 * words;
    int remaining = count;
    while (remaining > 0) {
        if (p >= end)
            return false;
        const unsigned unit = p[1];  // the high byte (p[0]) is ignored
        p += 2;
        int n = static_cast<int>(unit & 0x7F);
        if (n == 0)
            return true;
        if (unit & 0x80) {
            for (; n > 0; --n) {
                if (remaining <= 0)
                    return true;
                if (p >= end)
                    return false;
                *destination = static_cast<std::uint16_t>(p[0] << 8 | p[1]);
                p += 2;
                destination += 4;
                --remaining;
            }
        } else {
            if (p >= end)
                return false;
            // Put together from bytes, the big-endian sample needs neither an aligned row nor a
            // particular host byte order.
            const auto value = static_cast<std::uint16_t>(p[0] << 8 | p[1]);
            p += 2;
            for (; n > 0; --n) {
                if (remaining <= 0)
                    return true;
                *destination = value;
                destination += 4;
                --remaining;
            }
        }
    }
    return true;
}

bool SgiRleDecodeBytes(const unsigned char* row, std::int64_t available, unsigned char* destination, int count,
                       int* written)
{
    const unsigned char* p = row;
    const unsigned char* end = row + (available > 0 ? available : 0);
    int done = 0;
    bool whole = true;
    while (done < count) {
        if (p >= end) {
            whole = false;
            break;
        }
        const unsigned unit = *p++;
        const int n = static_cast<int>(unit & 0x7F);
        if (n == 0)
            break;
        // Room is above zero here, so a run is clipped to the block rather than tested sample by
        // sample.
        const int room = count - done;
        if (unit & 0x80) {
            // A literal run: as many of its samples as the row has room for
            // and the block holds.
            const int wanted = n < room ? n : room;
            const std::int64_t held = end - p;
            // A literal run of 5 with 3 bytes left copies those 3, counts them in written and ends
            // with false.
            const int take = held < wanted ? static_cast<int>(held) : wanted;
            std::memcpy(destination + done, p, static_cast<std::size_t>(take));
            p += take;
            done += take;
            if (take < wanted) {
                whole = false;
                break;
            }
        } else {
            if (p >= end) {
                whole = false;
                break;
            }
            const int take = n < room ? n : room;
            std::memset(destination + done, *p++, static_cast<std::size_t>(take));
            done += take;
        }
    }
    *written = done;
    return whole;
}

void SgiInterleave8(const unsigned char* const planes[4], bool alpha, std::uint16_t* out, int width)
{
    // Without alpha, planes[3] is not even read, so the caller may leave it unset.
    const unsigned char *r = planes[0], *g = planes[1], *b = planes[2], *a = alpha ? planes[3] : nullptr;
    int x = 0;
#if defined(__SSE2__)
    // Eight pixels a step: bytes widened to words (v in both bytes), then
    // interleaved R G B A.
    const __m128i opaque = _mm_set1_epi16(-1);
    auto widen = [&](const unsigned char* s) {
        const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s));
        // Unpacking a byte vector with itself puts v in both halves of a word: 0x12 becomes
        // 0x1212, which is v x 257 as in the scalar loop.
        return _mm_unpacklo_epi8(v, v);
    };
    // The bound keeps each 8-byte load and the 32 components stored inside the row.
    for (; x + 8 <= width; x += 8) {
        const __m128i R = widen(r + x), G = widen(g + x), B = widen(b + x), A = a ? widen(a + x) : opaque;
        const __m128i rgLow = _mm_unpacklo_epi16(R, G), rgHigh = _mm_unpackhi_epi16(R, G);
        const __m128i baLow = _mm_unpacklo_epi16(B, A), baHigh = _mm_unpackhi_epi16(B, A);
        __m128i* o = reinterpret_cast<__m128i*>(out + 4 * x);
        // The 16-bit unpacks gave R G and B A pairs; joining them as 32-bit units gives two whole
        // pixels a store. The stores are unaligned because out need only be aligned for 16-bit
        // values.
        _mm_storeu_si128(o, _mm_unpacklo_epi32(rgLow, baLow));
        _mm_storeu_si128(o + 1, _mm_unpackhi_epi32(rgLow, baLow));
        _mm_storeu_si128(o + 2, _mm_unpacklo_epi32(rgHigh, baHigh));
        _mm_storeu_si128(o + 3, _mm_unpackhi_epi32(rgHigh, baHigh));
    }
#endif
    // Takes the last width % 8 pixels, or the whole row where SSE2 is absent.
    for (; x < width; ++x) {
        auto word = [](unsigned v) { return static_cast<std::uint16_t>(v * 257u); };
        std::uint16_t* o = out + 4 * x;
        o[0] = word(r[x]);
        o[1] = word(g[x]);
        o[2] = word(b[x]);
        o[3] = a ? word(a[x]) : 0xFFFF;
    }
}
