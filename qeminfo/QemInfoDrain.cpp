// The drain's line-end normalisation: the plain loop, which is the
// reference, and the vectorised forms with 32-byte SSE2 windows and, where
// the processor has AVX2, 64-byte windows.
#include "qeminfo/qeminfo.h"
#include "qeminfo/qeminfo_drain.h"

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace {

#if defined(__x86_64__)
// Copies a chunk into the buffer while normalising line ends, using the widest form the processor
// can run. Each form takes the same fill, state and crlf arguments, so a stream can be fed chunk
// by chunk, and a result of 1 means the buffer is full. The window struct copies 32 bytes at once
// and reports CR and LF positions as bit masks, bit i standing for byte i, so the destination
// needs room for a whole window.
struct Sse2Window {
    static constexpr int kBytes = 32;
    static inline std::uint64_t Mask(__m128i a, __m128i b, char c)
    {
        const __m128i v = _mm_set1_epi8(c);
        const std::uint32_t low = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, v)));
        const std::uint32_t high = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(b, v)));
        return low | high << 16;
    }
    static inline void Copy(const char* from, char* to, std::uint64_t& cr, std::uint64_t& lf)
    {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), a);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 16), b);
        cr = Mask(a, b, '\r');
        lf = Mask(a, b, '\n');
    }
};

// The processor is queried on the first call and the answer is kept for later ones.
bool HasAvx2()
{
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
}
#endif

}  // namespace

int qeminfo_drain_chunk_plain(const char* chunk, int count, char* buffer, int capacity, int* fill, int* state,
                              int crlf)
{
    int f = *fill;
    int s = *state;
    int full = f >= capacity ? 1 : 0;
    // Stops at the first byte DrainByte refuses; a buffer that is full on entry consumes nothing.
    for (int i = 0; i < count && !full; ++i)
        full = DrainByte(chunk[i], buffer, capacity, f, s, crlf) ? 0 : 1;
    *fill = f;
    *state = s;
    return full;
}

int qeminfo_drain_chunk_width(int width, const char* chunk, int count, char* buffer, int capacity, int* fill,
                              int* state, int crlf)
{
#if defined(__x86_64__)
    // A width of 256 without AVX2 falls through to the 128 form instead of failing.
    if (width >= 256 && HasAvx2())
        return qeminfo_drain_chunk_avx2(chunk, count, buffer, capacity, fill, state, crlf);
    if (width >= 128)
        return DrainWindows<Sse2Window>(chunk, count, buffer, capacity, fill, state, crlf);
#endif
    return qeminfo_drain_chunk_plain(chunk, count, buffer, capacity, fill, state, crlf);
}

int qeminfo_drain_widest()
{
#if defined(__x86_64__)
    return HasAvx2() ? 256 : 128;
#else
    // Passing 0 to qeminfo_drain_chunk_width selects the plain loop.
    return 0;
#endif
}

int qeminfo_drain_chunk(const char* chunk, int count, char* buffer, int capacity, int* fill, int* state, int crlf)
{
#if defined(__x86_64__)
    if (HasAvx2())
        return qeminfo_drain_chunk_avx2(chunk, count, buffer, capacity, fill, state, crlf);
    return DrainWindows<Sse2Window>(chunk, count, buffer, capacity, fill, state, crlf);
#else
    return qeminfo_drain_chunk_plain(chunk, count, buffer, capacity, fill, state, crlf);
#endif
}
