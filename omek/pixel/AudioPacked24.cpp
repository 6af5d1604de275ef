// 24-bit packing and unpacking: the plain loops, and their SSE2 and AVX2
// forms, which move the same bytes with shifts and masks (SSE2) or byte
// shuffles (AVX2) over 4 and 8 samples a step. The vector steps read and
// write whole vectors, so each stops while the plain loop still has a few
// samples left for the ends, where a vector would pass the buffers.
#include "omek/pixel/AudioPacked24.h"

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace QemCore {

namespace {

#if defined(__x86_64__)
bool DetectAvx2()
{
    __builtin_cpu_init();  // this may run before the runtime's own start-up code
    return __builtin_cpu_supports("avx2");
}
const bool kAvx2 = DetectAvx2();
#else
const bool kAvx2 = false;
#endif

}  // namespace

bool CpuHasAvx2ForAudio()
{
    return kAvx2;
}

void Pack24Plain(std::uint8_t* out, const std::int32_t* in, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i, out += 3) {
        const std::uint32_t v = static_cast<std::uint32_t>(in[i]);
        out[0] = static_cast<std::uint8_t>(v >> 8);
        out[1] = static_cast<std::uint8_t>(v >> 16);
        out[2] = static_cast<std::uint8_t>(v >> 24);
    }
}

void Unpack24Plain(std::int32_t* out, const std::uint8_t* in, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i, in += 3) {
        const std::uint32_t v = std::uint32_t(in[2]) << 24 | std::uint32_t(in[1]) << 16 | std::uint32_t(in[0]) << 8;
        std::memcpy(out + i, &v, 4);
    }
}

#if defined(__x86_64__)

// Four samples a step: each 64-bit half holds two 24-bit values side by
// side (6 bytes), stored with an 8-byte store that the next store partly
// overwrites; so the step runs while 8 samples or more are left.
void Pack24Sse2(std::uint8_t* out, const std::int32_t* in, std::size_t count)
{
    const __m128i low = _mm_set_epi32(0, 0x00FFFFFF, 0, 0x00FFFFFF);
    const __m128i high = _mm_set_epi32(0x0000FFFF, static_cast<int>(0xFF000000u), 0x0000FFFF,
                                       static_cast<int>(0xFF000000u));
    std::size_t i = 0;
    for (; i + 8 <= count; i += 4, out += 12) {
        const __m128i v = _mm_srli_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)), 8);
        const __m128i packed = _mm_or_si128(_mm_and_si128(v, low), _mm_and_si128(_mm_srli_epi64(v, 8), high));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), packed);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 6), _mm_srli_si128(packed, 8));
    }
    Pack24Plain(out, in + i, count - i);
}

// Four samples a step from two 8-byte loads, 6 bytes apart: each 64-bit
// half holds two stored samples, shifted into their 32-bit places. The
// second load reads 2 bytes past the step's 12, so the step runs while 5
// samples or more are left.
void Unpack24Sse2(std::int32_t* out, const std::uint8_t* in, std::size_t count)
{
    const __m128i first = _mm_set_epi32(0, static_cast<int>(0xFFFFFF00u), 0, static_cast<int>(0xFFFFFF00u));
    const __m128i second = _mm_set_epi32(static_cast<int>(0xFFFFFF00u), 0, static_cast<int>(0xFFFFFF00u), 0);
    std::size_t i = 0;
    for (; i + 5 <= count; i += 4, in += 12) {
        const __m128i v = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in)),
                                             _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + 6)));
        const __m128i samples =
            _mm_or_si128(_mm_and_si128(_mm_slli_epi64(v, 8), first), _mm_and_si128(_mm_slli_epi64(v, 16), second));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), samples);
    }
    Unpack24Plain(out + i, in, count - i);
}

#define QEM_AVX2 __attribute__((target("avx2")))

// Eight samples a step: a byte shuffle leaves 12 bytes at the bottom of
// each 128-bit lane, a lane-crossing permute joins them into 24, stored
// with a 32-byte store; the step runs while 11 samples or more are left.
QEM_AVX2 void Pack24Avx2(std::uint8_t* out, const std::int32_t* in, std::size_t count)
{
    const __m256i shuffle = _mm256_setr_epi8(1, 2, 3, 5, 6, 7, 9, 10, 11, 13, 14, 15, -1, -1, -1, -1, 1, 2, 3, 5, 6,
                                             7, 9, 10, 11, 13, 14, 15, -1, -1, -1, -1);
    const __m256i join = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
    std::size_t i = 0;
    for (; i + 11 <= count; i += 8, out += 24) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
        const __m256i packed = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(v, shuffle), join);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), packed);
    }
    Pack24Sse2(out, in + i, count - i);
}

// Eight samples a step: 24 stored bytes (a 32-byte load, so the step runs
// while 11 samples or more are left) spread to 12 bytes in each 128-bit
// lane by a permute, each sample shuffled into the top of its 32 bits.
QEM_AVX2 void Unpack24Avx2(std::int32_t* out, const std::uint8_t* in, std::size_t count)
{
    const __m256i spread = _mm256_setr_epi32(0, 1, 2, 2, 3, 4, 5, 5);
    const __m256i shuffle = _mm256_setr_epi8(-1, 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 0, 1, 2, -1, 3,
                                             4, 5, -1, 6, 7, 8, -1, 9, 10, 11);
    std::size_t i = 0;
    for (; i + 11 <= count; i += 8, in += 24) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
        const __m256i samples = _mm256_shuffle_epi8(_mm256_permutevar8x32_epi32(v, spread), shuffle);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), samples);
    }
    Unpack24Sse2(out + i, in, count - i);
}


// 32 samples a step into 96 bytes of out, written with three aligned
// streaming (non-temporal) stores: the bytes go to memory without the
// processor reading the lines they fill first and without staying in its
// caches. The samples before out is 32-byte aligned go one at a time;
// the rest behind the last whole step goes the cached way.
QEM_AVX2 void Pack24StreamAvx2(std::uint8_t* out, const std::int32_t* in, std::size_t count)
{
    std::size_t i = 0;
    for (; i < count && reinterpret_cast<std::uintptr_t>(out) % 32 != 0; ++i, out += 3)
        Pack24Plain(out, in + i, 1);
    // Each sample vector shuffled: its 24 bytes in dwords 0-2 and 4-6; the
    // permutes put the dwords of four vectors in the order of the three
    // stores, and the blends take each store's dwords from the right one.
    const __m256i shuffle = _mm256_setr_epi8(1, 2, 3, 5, 6, 7, 9, 10, 11, 13, 14, 15, -1, -1, -1, -1, 1, 2, 3, 5, 6,
                                             7, 9, 10, 11, 13, 14, 15, -1, -1, -1, -1);
    const __m256i firstOf0 = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 0, 0);
    const __m256i firstOf1 = _mm256_setr_epi32(0, 0, 0, 0, 0, 0, 0, 1);
    const __m256i secondOf1 = _mm256_setr_epi32(2, 4, 5, 6, 0, 0, 0, 0);
    const __m256i secondOf2 = _mm256_setr_epi32(0, 0, 0, 0, 0, 1, 2, 4);
    const __m256i thirdOf2 = _mm256_setr_epi32(5, 6, 0, 0, 0, 0, 0, 0);
    const __m256i thirdOf3 = _mm256_setr_epi32(0, 0, 0, 1, 2, 4, 5, 6);
    for (; i + 32 <= count; i += 32, out += 96) {
        const __m256i* v = reinterpret_cast<const __m256i*>(in + i);
        const __m256i s0 = _mm256_shuffle_epi8(_mm256_loadu_si256(v), shuffle);
        const __m256i s1 = _mm256_shuffle_epi8(_mm256_loadu_si256(v + 1), shuffle);
        const __m256i s2 = _mm256_shuffle_epi8(_mm256_loadu_si256(v + 2), shuffle);
        const __m256i s3 = _mm256_shuffle_epi8(_mm256_loadu_si256(v + 3), shuffle);
        __m256i* o = reinterpret_cast<__m256i*>(out);
        _mm256_stream_si256(o, _mm256_blend_epi32(_mm256_permutevar8x32_epi32(s0, firstOf0),
                                                  _mm256_permutevar8x32_epi32(s1, firstOf1), 0xC0));
        _mm256_stream_si256(o + 1, _mm256_blend_epi32(_mm256_permutevar8x32_epi32(s1, secondOf1),
                                                      _mm256_permutevar8x32_epi32(s2, secondOf2), 0xF0));
        _mm256_stream_si256(o + 2, _mm256_blend_epi32(_mm256_permutevar8x32_epi32(s2, thirdOf2),
                                                      _mm256_permutevar8x32_epi32(s3, thirdOf3), 0xFC));
    }
    // The streamed bytes are in memory before any later store (or another
    // thread's look at them, behind the hand-over's lock).
    _mm_sfence();
    Pack24Avx2(out, in + i, count - i);
}

#undef QEM_AVX2

#else

void Pack24Sse2(std::uint8_t* out, const std::int32_t* in, std::size_t count) { Pack24Plain(out, in, count); }
void Pack24Avx2(std::uint8_t* out, const std::int32_t* in, std::size_t count) { Pack24Plain(out, in, count); }
void Pack24StreamAvx2(std::uint8_t* out, const std::int32_t* in, std::size_t count) { Pack24Plain(out, in, count); }
void Unpack24Sse2(std::int32_t* out, const std::uint8_t* in, std::size_t count) { Unpack24Plain(out, in, count); }
void Unpack24Avx2(std::int32_t* out, const std::uint8_t* in, std::size_t count) { Unpack24Plain(out, in, count); }

#endif

void Pack24(std::uint8_t* out, const std::int32_t* in, std::size_t count)
{
    if (kAvx2)
        Pack24Avx2(out, in, count);
    else
        Pack24Sse2(out, in, count);
}

void Pack24Streamed(std::uint8_t* out, const std::int32_t* in, std::size_t count)
{
    if (kAvx2)
        Pack24StreamAvx2(out, in, count);
    else
        Pack24Sse2(out, in, count);
}

void Unpack24(std::int32_t* out, const std::uint8_t* in, std::size_t count)
{
    if (kAvx2)
        Unpack24Avx2(out, in, count);
    else
        Unpack24Sse2(out, in, count);
}

}  // namespace QemCore
