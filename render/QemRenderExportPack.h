// Sample conversion and byte stores shared by the export encoders of the
// 10-, 12- and 16-bit families (QemRenderExportRow.h says what an encoder
// is). A float v becomes 0 when v < 0 or NaN, kMax when v > 1, else
// trunc(v * kMax + 0.5) with the product and the sum in single precision.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace QemRenderExportRows {

template <std::uint32_t kMax>
inline std::uint32_t Quantise(float v)
{
    if (!(v > 0.0f))
        return 0;
    if (v > 1.0f)
        return kMax;
    return std::uint32_t(int(v * float(kMax) + 0.5f));
}

template <std::uint32_t kMax>
inline void QuantiseValues(const float* v, std::int64_t n, std::uint32_t* q)
{
    for (std::int64_t i = 0; i < n; ++i)
        q[i] = Quantise<kMax>(v[i]);
}

#if defined(__SSE2__)
// Four samples at once: max(v, 0) gives 0 for a NaN (its second operand),
// min(., 1) leaves [0, 1], where the rounding is the plain one's.
template <std::uint32_t kMax>
inline __m128i Quantise4(const float* v)
{
    const __m128 c = _mm_min_ps(_mm_max_ps(_mm_loadu_ps(v), _mm_setzero_ps()), _mm_set1_ps(1.0f));
    return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(c, _mm_set1_ps(float(kMax))), _mm_set1_ps(0.5f)));
}
#endif

// QuantiseValues on the vector path.
template <std::uint32_t kMax>
inline void QuantiseValuesFast(const float* v, std::int64_t n, std::uint32_t* q)
{
    std::int64_t i = 0;
#if defined(__SSE2__)
    for (; i + 4 <= n; i += 4)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(q + i), Quantise4<kMax>(v + i));
#endif
    QuantiseValues<kMax>(v + i, n - i, q + i);
}

inline void Store32(std::uint8_t* out, std::uint32_t w, bool bigEndian)
{
    if (bigEndian)
        w = __builtin_bswap32(w);
    std::memcpy(out, &w, 4);
}

// Encodes whole units through a quantised block on the stack: Pack(q, n,
// out) packs n units from their kValues quantised samples each.
template <std::uint32_t kMax, int kValues, int kBytes, class Pack>
inline void EncodeBlocks(const float* values, std::int64_t units, std::uint8_t* out, bool fast, Pack pack)
{
    constexpr std::int64_t kBlock = 128;
    std::uint32_t q[kBlock * kValues];
    for (std::int64_t u = 0; u < units; u += kBlock) {
        const std::int64_t n = std::min(kBlock, units - u);
        if (fast)
            QuantiseValuesFast<kMax>(values + u * kValues, n * kValues, q);
        else
            QuantiseValues<kMax>(values + u * kValues, n * kValues, q);
        pack(q, n, out + u * kBytes);
    }
}

}  // namespace QemRenderExportRows
