// Import kernels of the float families: 0x01 (IEEE single precision,
// little-endian) and 0x12 (big-endian). A stored float is the value, bit for
// bit: no scale, no clamp, no check. The kernels' callbacks receive the
// sample size 32.
//
// NaNs: a value that reaches a slot without arithmetic (layout 13, layouts
// 6 to 11 under flag 0x200, what layouts 1 to 5 and 12 hand a callback, and
// what the replicating callback moves) keeps its bit pattern exactly,
// signalling NaNs and payloads included. Where arithmetic meets a NaN (a
// colour matrix, the alpha row, the chroma callbacks' filters) the result
// is a NaN whenever the single-precision formula gives one, but its sign
// and payload are not promised: x86 passes on the NaN of one operand, and
// which operand comes first is the compiler's and the vector paths' choice.
#include "render/QemRenderImportRow.h"

namespace QemRenderImportRows {
namespace {

template <int Family, bool BigEndian>
struct Float32 {
    static constexpr int kFamily = Family;
    static constexpr int kBits = 32;
    static constexpr int kUnitValues = 1;
    static constexpr int kUnitBytes = 4;

    static void Decode(const std::uint8_t* p, std::int64_t units, float* out)
    {
        if (!BigEndian) {
            std::memcpy(out, p, std::size_t(units) * 4);
            return;
        }
        for (std::int64_t i = 0; i < units; ++i) {
            std::uint32_t u;
            std::memcpy(&u, p + 4 * i, 4);
            u = __builtin_bswap32(u);
            std::memcpy(out + i, &u, 4);
        }
    }
};

}  // namespace

extern const QemRenderImportFamily kFamily01 = MakeFamily<Float32<QemRenderFormat::Float32Le, false>>();
extern const QemRenderImportFamily kFamily12 = MakeFamily<Float32<QemRenderFormat::Float32Be, true>>();

}  // namespace QemRenderImportRows
