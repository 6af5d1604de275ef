// Import kernels of storage family 0x02: one byte per value, scaled by the
// float nearest 1/255.
#include "render/QemRenderImportRow.h"

namespace QemRenderImportRows {
namespace {

struct Bits8 {
    static constexpr int kFamily = QemRenderFormat::Bits8;
    static constexpr int kBits = 8;
    static constexpr int kUnitValues = 1;
    static constexpr int kUnitBytes = 1;
    static constexpr float kScale = 1.0f / 255.0f;

    static void Decode(const std::uint8_t* p, std::int64_t units, float* out)
    {
        for (std::int64_t i = 0; i < units; ++i)
            out[i] = float(p[i]) * kScale;
    }
};

}  // namespace

extern const QemRenderImportFamily kFamily02 = MakeFamily<Bits8>();

}  // namespace QemRenderImportRows
