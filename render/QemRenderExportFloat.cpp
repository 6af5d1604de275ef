// Export kernels of the float storage families: every value as the 32-bit
// float it comes to, unclamped and unrounded, in native little-endian byte
// order (0x01) or byte-reversed (0x12). The callbacks get bit depth 32 and
// clamp flag 0; NaNs and values outside [0, 1] are stored as they are.
#include "render/QemRenderExportPack.h"
#include "render/QemRenderExportRow.h"

namespace QemRenderExportRows {
namespace {

template <int kCode, bool kBigEndian>
struct Float32 {
    static constexpr int kFamily = kCode;
    static constexpr int kBits = 32;
    static constexpr bool kClamp = false;
    static constexpr int kUnitValues = 1;
    static constexpr int kUnitBytes = 4;

    static void Encode(const float* values, std::int64_t units, std::uint8_t* out)
    {
        if (!kBigEndian) {
            std::memcpy(out, values, std::size_t(units) * 4);
            return;
        }
        for (std::int64_t i = 0; i < units; ++i) {
            std::uint32_t w;
            std::memcpy(&w, values + i, 4);
            Store32(out + 4 * i, w, true);
        }
    }

    static void EncodeFast(const float* values, std::int64_t units, std::uint8_t* out)
    {
        std::int64_t i = 0;
#if defined(__SSE2__)
        if (kBigEndian) {
            for (; i + 4 <= units; i += 4) {
                // Swap the halves of each word, then the bytes of each half.
                __m128i v = _mm_castps_si128(_mm_loadu_ps(values + i));
                v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, _MM_SHUFFLE(2, 3, 0, 1)), _MM_SHUFFLE(2, 3, 0, 1));
                v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i), v);
            }
        }
#endif
        Encode(values + i, units - i, out + 4 * i);
    }
};

}  // namespace

extern const QemRenderExportFamily kFamily01 = MakeFamily<Float32<QemRenderFormat::Float32Le, false>, false>();
extern const QemRenderExportFamily kFamily01Fast = MakeFamily<Float32<QemRenderFormat::Float32Le, false>, true>();
extern const QemRenderExportFamily kFamily12 = MakeFamily<Float32<QemRenderFormat::Float32Be, true>, false>();
extern const QemRenderExportFamily kFamily12Fast = MakeFamily<Float32<QemRenderFormat::Float32Be, true>, true>();

}  // namespace QemRenderExportRows
