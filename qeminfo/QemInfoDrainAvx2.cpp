// The drain with 64-byte AVX2 windows. This file is compiled for AVX2 and
// called only on processors that have it.
#include "qeminfo/qeminfo_drain.h"

#include <immintrin.h>

namespace {

struct Avx2Window {
    static constexpr int kBytes = 64;
    static inline std::uint64_t Mask(__m256i a, __m256i b, char c)
    {
        const __m256i v = _mm256_set1_epi8(c);
        const std::uint32_t low = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a, v)));
        const std::uint32_t high = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(b, v)));
        return low | static_cast<std::uint64_t>(high) << 32;
    }
    static inline void Copy(const char* from, char* to, std::uint64_t& cr, std::uint64_t& lf)
    {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 32));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), a);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + 32), b);
        cr = Mask(a, b, '\r');
        lf = Mask(a, b, '\n');
    }
};

}  // namespace

int qeminfo_drain_chunk_avx2(const char* chunk, int count, char* buffer, int capacity, int* fill, int* state,
                             int crlf)
{
    const int full = DrainWindows<Avx2Window>(chunk, count, buffer, capacity, fill, state, crlf);
    // Leave the upper halves clean for SSE code that follows.
    _mm256_zeroupper();
    return full;
}
