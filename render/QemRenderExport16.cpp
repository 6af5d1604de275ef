// Export kernels of the 16-bit storage families: one value in two bytes,
// least significant byte first (0x10) or most significant byte first
// (0x11). Every unit is one whole value, so a line never ends inside one.
#include "render/QemRenderExportPack.h"
#include "render/QemRenderExportRow.h"

namespace QemRenderExportRows {
namespace {

constexpr std::uint32_t kMax16 = 65535;

template <int kCode, bool kBigEndian>
struct Bits16 {
    static constexpr int kFamily = kCode;
    static constexpr int kBits = 16;
    static constexpr bool kClamp = true;
    static constexpr int kUnitValues = 1;
    static constexpr int kUnitBytes = 2;

    static void Encode(const float* values, std::int64_t units, std::uint8_t* out)
    {
        for (std::int64_t i = 0; i < units; ++i) {
            const std::uint32_t q = Quantise<kMax16>(values[i]);
            out[2 * i + (kBigEndian ? 1 : 0)] = std::uint8_t(q);
            out[2 * i + (kBigEndian ? 0 : 1)] = std::uint8_t(q >> 8);
        }
    }

    static void EncodeFast(const float* values, std::int64_t units, std::uint8_t* out)
    {
        std::int64_t i = 0;
#if defined(__SSE2__)
        // Saturating packs are signed: pack q - 32768 and flip the top bit back.
        const __m128i bias = _mm_set1_epi32(32768), top = _mm_set1_epi16(std::int16_t(-32768));
        for (; i + 8 <= units; i += 8) {
            const __m128i a = _mm_sub_epi32(Quantise4<kMax16>(values + i), bias);
            const __m128i b = _mm_sub_epi32(Quantise4<kMax16>(values + i + 4), bias);
            __m128i p = _mm_xor_si128(_mm_packs_epi32(a, b), top);
            if (kBigEndian)
                p = _mm_or_si128(_mm_slli_epi16(p, 8), _mm_srli_epi16(p, 8));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), p);
        }
#endif
        Encode(values + i, units - i, out + 2 * i);
    }
};

}  // namespace

extern const QemRenderExportFamily kFamily10 = MakeFamily<Bits16<QemRenderFormat::Bits16Le, false>, false>();
extern const QemRenderExportFamily kFamily10Fast = MakeFamily<Bits16<QemRenderFormat::Bits16Le, false>, true>();
extern const QemRenderExportFamily kFamily11 = MakeFamily<Bits16<QemRenderFormat::Bits16Be, true>, false>();
extern const QemRenderExportFamily kFamily11Fast = MakeFamily<Bits16<QemRenderFormat::Bits16Be, true>, true>();

}  // namespace QemRenderExportRows
