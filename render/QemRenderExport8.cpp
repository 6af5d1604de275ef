// Export kernels of storage family 0x02: one byte per value. A float v is
// stored as 0 when v < 0 or NaN, 255 when v > 1, else trunc(v * 255 + 0.5)
// with the product and the sum in single precision.
#include "render/QemRenderExportRow.h"

namespace QemRenderExportRows {
namespace {

struct Bits8 {
    static constexpr int kFamily = QemRenderFormat::Bits8;
    static constexpr int kBits = 8;
    static constexpr bool kClamp = true;
    static constexpr int kUnitValues = 1;
    static constexpr int kUnitBytes = 1;

    static std::uint8_t Byte(float v)
    {
        if (!(v > 0.0f))
            return 0;
        if (v > 1.0f)
            return 255;
        return std::uint8_t(int(v * 255.0f + 0.5f));
    }

    static void Encode(const float* values, std::int64_t units, std::uint8_t* out)
    {
        for (std::int64_t i = 0; i < units; ++i)
            out[i] = Byte(values[i]);
    }

    static void EncodeFast(const float* values, std::int64_t units, std::uint8_t* out)
    {
        std::int64_t i = 0;
#if defined(__SSE2__)
        // max(v, 0) gives 0 for a NaN (its second operand), min(., 1) then
        // leaves [0, 1], where the rounding is the plain loop's.
        const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
        const __m128 scale = _mm_set1_ps(255.0f), half = _mm_set1_ps(0.5f);
        auto four = [&](const float* p) {
            const __m128 c = _mm_min_ps(_mm_max_ps(_mm_loadu_ps(p), zero), one);
            return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(c, scale), half));
        };
        for (; i + 16 <= units; i += 16) {
            const __m128i a = _mm_packs_epi32(four(values + i), four(values + i + 4));
            const __m128i b = _mm_packs_epi32(four(values + i + 8), four(values + i + 12));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(a, b));
        }
#endif
        Encode(values + i, units - i, out + i);
    }
};

}  // namespace

extern const QemRenderExportFamily kFamily02 = MakeFamily<Bits8, false>();
extern const QemRenderExportFamily kFamily02Fast = MakeFamily<Bits8, true>();

}  // namespace QemRenderExportRows
