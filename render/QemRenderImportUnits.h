// Unit decoders of the packed integer families: whole packing units of a
// line into scaled floats, value after value, by a plain loop or a vector
// path. Integer to float conversion is exact and the scaling one
// single-precision multiplication per value in every path, so all paths
// give the same bytes; the tests hold them against each other.
//
// A decoder reads exactly units x unit bytes from p (the vector paths leave
// the last units to the plain loop where a full vector load would pass
// them), so QemRenderImportRow.h can hand it the units inside a line and a
// zero-padded copy of the unit that crosses the line's end. Neither p nor
// the units need any alignment.
#pragma once

#include "render/QemRenderImportInterpolate.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <tmmintrin.h>
#endif

namespace QemRenderImportRows {

// The floats nearest 1/1023 and 1/4095 (bits 0x3A802008 and 0x39800801).
constexpr float kScale10 = 1.0f / 1023.0f;
constexpr float kScale12 = 1.0f / 4095.0f;

inline std::uint32_t LoadLe32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

inline std::uint32_t LoadBe32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | std::uint32_t(p[3]);
}

#if defined(__SSE2__)
// Three vectors holding values 3i, 3i + 1 and 3i + 2 of words i = 0 to 3,
// stored as the twelve values in stream order.
inline void StoreThreeFields(__m128 a, __m128 b, __m128 c, float* out)
{
    const __m128 abLo = _mm_unpacklo_ps(a, b);  // a0 b0 a1 b1
    const __m128 abHi = _mm_unpackhi_ps(a, b);  // a2 b2 a3 b3
    const __m128 bcLo = _mm_unpacklo_ps(b, c);  // b0 c0 b1 c1
    const __m128 bcHi = _mm_unpackhi_ps(b, c);  // b2 c2 b3 c3
    const __m128 caLo = _mm_unpacklo_ps(c, a);  // c0 a0 c1 a1
    const __m128 caHi = _mm_unpackhi_ps(c, a);  // c2 a2 c3 a3
    _mm_storeu_ps(out, _mm_shuffle_ps(abLo, caLo, _MM_SHUFFLE(3, 0, 1, 0)));      // a0 b0 c0 a1
    _mm_storeu_ps(out + 4, _mm_shuffle_ps(bcLo, abHi, _MM_SHUFFLE(1, 0, 3, 2)));  // b1 c1 a2 b2
    _mm_storeu_ps(out + 8, _mm_shuffle_ps(caHi, bcHi, _MM_SHUFFLE(3, 2, 3, 0)));  // c2 a3 b3 c3
}

// The four 32-bit lanes with their bytes reversed.
inline __m128i SwapBytes32(__m128i x)
{
    x = _mm_or_si128(_mm_slli_epi16(x, 8), _mm_srli_epi16(x, 8));
    x = _mm_shufflelo_epi16(x, _MM_SHUFFLE(2, 3, 0, 1));
    return _mm_shufflehi_epi16(x, _MM_SHUFFLE(2, 3, 0, 1));
}
#endif

// Three 10-bit values per 32-bit word (families 0x05 to 0x0c): the word
// little- or big-endian, value 3i + j at bits Sj to Sj + 9 of word i; the
// other two bits are ignored.
template <bool BigEndian, int S0, int S1, int S2>
struct Word10Units {
    static constexpr int kUnitValues = 3;
    static constexpr int kUnitBytes = 4;

    static void Plain(const std::uint8_t* p, std::int64_t units, float* out)
    {
        for (std::int64_t i = 0; i < units; ++i, p += 4, out += 3) {
            const std::uint32_t w = BigEndian ? LoadBe32(p) : LoadLe32(p);
            out[0] = float((w >> S0) & 0x3ff) * kScale10;
            out[1] = float((w >> S1) & 0x3ff) * kScale10;
            out[2] = float((w >> S2) & 0x3ff) * kScale10;
        }
    }

#if defined(__SSE2__)
    // Four words per step; returns the units done.
    static std::int64_t Sse2(const std::uint8_t* p, std::int64_t units, float* out)
    {
        const __m128i mask = _mm_set1_epi32(0x3ff);
        const __m128 scale = _mm_set1_ps(kScale10);
        std::int64_t i = 0;
        for (; i + 4 <= units; i += 4) {
            __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4 * i));
            if (BigEndian)
                w = SwapBytes32(w);
            const __m128 a = _mm_mul_ps(_mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(w, S0), mask)), scale);
            const __m128 b = _mm_mul_ps(_mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(w, S1), mask)), scale);
            const __m128 c = _mm_mul_ps(_mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(w, S2), mask)), scale);
            StoreThreeFields(a, b, c, out + 3 * i);
        }
        return i;
    }
#endif

    static void Decode(const std::uint8_t* p, std::int64_t units, float* out, Path path = Path::Best)
    {
        std::int64_t done = 0;
#if defined(__SSE2__)
        if (path != Path::Plain)
            done = Sse2(p, units, out);
#endif
        Plain(p + 4 * done, units - done, out + 3 * done);
    }
};

// Family 0x04: bytes 0 to 2 of a group hold bits 9-2 of its three values,
// byte 3 their bits 1-0 at bits 1-0, 3-2 and 5-4; bits 7-6 are ignored.
struct Bytes10Units {
    static constexpr int kUnitValues = 3;
    static constexpr int kUnitBytes = 4;

    static void Plain(const std::uint8_t* p, std::int64_t units, float* out)
    {
        for (std::int64_t i = 0; i < units; ++i, p += 4, out += 3) {
            const unsigned low = p[3];
            out[0] = float(unsigned(p[0]) << 2 | (low & 3)) * kScale10;
            out[1] = float(unsigned(p[1]) << 2 | ((low >> 2) & 3)) * kScale10;
            out[2] = float(unsigned(p[2]) << 2 | ((low >> 4) & 3)) * kScale10;
        }
    }

#if defined(__SSE2__)
    static std::int64_t Sse2(const std::uint8_t* p, std::int64_t units, float* out)
    {
        const __m128i high = _mm_set1_epi32(0xff);
        const __m128i two = _mm_set1_epi32(3);
        const __m128 scale = _mm_set1_ps(kScale10);
        std::int64_t i = 0;
        for (; i + 4 <= units; i += 4) {
            const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4 * i));  // little-endian
            const __m128i low = _mm_srli_epi32(w, 24);
            auto field = [&](__m128i upper, __m128i bits) {
                const __m128i v = _mm_or_si128(_mm_slli_epi32(_mm_and_si128(upper, high), 2), _mm_and_si128(bits, two));
                return _mm_mul_ps(_mm_cvtepi32_ps(v), scale);
            };
            const __m128 a = field(w, low);
            const __m128 b = field(_mm_srli_epi32(w, 8), _mm_srli_epi32(low, 2));
            const __m128 c = field(_mm_srli_epi32(w, 16), _mm_srli_epi32(low, 4));
            StoreThreeFields(a, b, c, out + 3 * i);
        }
        return i;
    }
#endif

    static void Decode(const std::uint8_t* p, std::int64_t units, float* out, Path path = Path::Best)
    {
        std::int64_t done = 0;
#if defined(__SSE2__)
        if (path != Path::Plain)
            done = Sse2(p, units, out);
#endif
        Plain(p + 4 * done, units - done, out + 3 * done);
    }
};

// The 12-bit families: 0x0d (values 2j, 2j + 1 in bytes 3j to 3j + 2, most
// significant bit first), 0x0f (the same bytes, least significant bit
// first) and 0x0e (the 0x0f stream with the four bytes of every 32-bit word
// reversed; eight values in three words). The vector path needs SSSE3;
// Path::Sse2 and Path::Best take it where the processor has it, else the
// plain loop runs.
enum class Stream12 { Msb, Lsb, Words };

template <Stream12 K>
struct Stream12Units {
    static constexpr int kUnitValues = K == Stream12::Words ? 8 : 2;
    static constexpr int kUnitBytes = K == Stream12::Words ? 12 : 3;

    // Memory position of byte s of a 12-byte stretch of the 0x0f stream.
    static constexpr int At(int s) { return K == Stream12::Words ? s / 4 * 4 + 3 - s % 4 : s; }

    static void Pair(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, float* out)
    {
        if (K == Stream12::Msb) {
            out[0] = float(unsigned(b0) << 4 | b1 >> 4) * kScale12;
            out[1] = float((unsigned(b1) & 0xf) << 8 | b2) * kScale12;
        } else {
            out[0] = float((unsigned(b1) & 0xf) << 8 | b0) * kScale12;
            out[1] = float(unsigned(b2) << 4 | b1 >> 4) * kScale12;
        }
    }

    static void Plain(const std::uint8_t* p, std::int64_t units, float* out)
    {
        for (std::int64_t i = 0; i < units; ++i, p += kUnitBytes, out += kUnitValues)
            for (int j = 0; j < kUnitValues / 2; ++j)
                Pair(p[At(3 * j)], p[At(3 * j + 1)], p[At(3 * j + 2)], out + 2 * j);
    }

#if defined(__SSE2__)
    // Byte i of the shuffled vector: the low (even i) or high (odd i) byte of
    // the 16-bit lane of value i / 2, whose high byte is the one holding the
    // value's top bits. In 0x0d value 2j is byte 3j above the high nibble of
    // byte 3j + 1, value 2j + 1 the low nibble of byte 3j + 1 above byte
    // 3j + 2; in the 0x0f stream value 2j is the low nibble of byte 3j + 1
    // above byte 3j, value 2j + 1 byte 3j + 2 above the high nibble of byte
    // 3j + 1.
    static constexpr std::int8_t LaneByte(int i)
    {
        const int value = i / 2, j = value / 2 * 3 + value % 2;
        const bool high = i % 2 == 1;
        return std::int8_t(K == Stream12::Msb ? (high ? j : j + 1) : At(high ? j + 1 : j));
    }

    // Eight values from twelve bytes per step, through a 16-byte load, so
    // it stops while fewer than 16 bytes of whole units remain. Each value
    // goes into a 16-bit lane with the byte holding its top bits high; a
    // multiplication by 16 drops the four bits above the value (the lanes
    // whose value starts at a nibble), and a shift right by 4 leaves the
    // value.
    __attribute__((target("ssse3"))) static std::int64_t Ssse3(const std::uint8_t* p, std::int64_t units,
                                                                 float* out)
    {
        alignas(16) static const std::int8_t kShuffle[16] = {
            LaneByte(0), LaneByte(1), LaneByte(2),  LaneByte(3),  LaneByte(4),  LaneByte(5),  LaneByte(6),  LaneByte(7),
            LaneByte(8), LaneByte(9), LaneByte(10), LaneByte(11), LaneByte(12), LaneByte(13), LaneByte(14), LaneByte(15)};
        // Even values start at a nibble in 0x0d, odd ones in 0x0f and 0x0e.
        const __m128i multiplier = K == Stream12::Msb ? _mm_set_epi16(16, 1, 16, 1, 16, 1, 16, 1)
                                                       : _mm_set_epi16(1, 16, 1, 16, 1, 16, 1, 16);
        const __m128i shuffle = _mm_load_si128(reinterpret_cast<const __m128i*>(kShuffle));
        const __m128i zero = _mm_setzero_si128();
        const __m128 scale = _mm_set1_ps(kScale12);
        constexpr int kStepUnits = 8 / kUnitValues;
        const std::int64_t bytes = units * kUnitBytes;
        std::int64_t i = 0;
        for (; (i + kStepUnits) * kUnitBytes + 4 <= bytes; i += kStepUnits) {
            const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i * kUnitBytes));
            __m128i v = _mm_shuffle_epi8(raw, shuffle);
            v = _mm_srli_epi16(_mm_mullo_epi16(v, multiplier), 4);
            float* o = out + i * kUnitValues;
            _mm_storeu_ps(o, _mm_mul_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(v, zero)), scale));
            _mm_storeu_ps(o + 4, _mm_mul_ps(_mm_cvtepi32_ps(_mm_unpackhi_epi16(v, zero)), scale));
        }
        return i;
    }
#endif

    static void Decode(const std::uint8_t* p, std::int64_t units, float* out, Path path = Path::Best)
    {
        std::int64_t done = 0;
#if defined(__SSE2__)
        static const bool ssse3 = __builtin_cpu_supports("ssse3");
        if (path != Path::Plain && ssse3)
            done = Ssse3(p, units, out);
#endif
        Plain(p + done * kUnitBytes, units - done, out + done * kUnitValues);
    }
};

}  // namespace QemRenderImportRows
