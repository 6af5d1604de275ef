// Import kernels of storage families 0x10 (16-bit little-endian words) and
// 0x11 (big-endian): one word per value, scaled by the float nearest
// 1/65535 (65537 / 2^32), so 65535 gives exactly 1.0.
#include "render/QemRenderImportRow.h"

namespace QemRenderImportRows {
namespace {

template <int Family, bool BigEndian>
struct Bits16 {
    static constexpr int kFamily = Family;
    static constexpr int kBits = 16;
    static constexpr int kUnitValues = 1;
    static constexpr int kUnitBytes = 2;
    static constexpr float kScale = 1.0f / 65535.0f;

    static void Decode(const std::uint8_t* p, std::int64_t units, float* out)
    {
        for (std::int64_t i = 0; i < units; ++i) {
            const unsigned v = BigEndian ? unsigned(p[2 * i]) << 8 | p[2 * i + 1]
                                         : unsigned(p[2 * i + 1]) << 8 | p[2 * i];
            out[i] = float(v) * kScale;
        }
    }
};

}  // namespace

extern const QemRenderImportFamily kFamily10 = MakeFamily<Bits16<QemRenderFormat::Bits16Le, false>>();
extern const QemRenderImportFamily kFamily11 = MakeFamily<Bits16<QemRenderFormat::Bits16Be, true>>();

}  // namespace QemRenderImportRows
