// Import kernels of storage families 0x05 and 0x06: three 10-bit values per
// big-endian 32-bit word at bits 31-22, 21-12 and 11-2 (bits 1-0 ignored),
// the first value at the top (0x05) or at the bottom (0x06); scaled by the
// float nearest 1/1023.
//
// A layout-6 line of one family is stored exactly as a layout-7 line of the
// other, so each family's layout 7 is served by the other's layout-6 kernel.
#include "render/QemRenderImportRow.h"

namespace QemRenderImportRows {
namespace {

template <int Family, bool FirstAtTop>
struct Bits10Be {
    static constexpr int kFamily = Family;
    static constexpr int kBits = 10;
    static constexpr int kUnitValues = 3;
    static constexpr int kUnitBytes = 4;
    static constexpr float kScale = 1.0f / 1023.0f;

    static void Decode(const std::uint8_t* p, std::int64_t units, float* out)
    {
        for (std::int64_t i = 0; i < units; ++i, p += 4, out += 3) {
            const std::uint32_t word =
                std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
            const float top = float(word >> 22) * kScale;
            const float middle = float((word >> 12) & 0x3ff) * kScale;
            const float bottom = float((word >> 2) & 0x3ff) * kScale;
            out[0] = FirstAtTop ? top : bottom;
            out[1] = middle;
            out[2] = FirstAtTop ? bottom : top;
        }
    }
};

using High = Bits10Be<QemRenderFormat::Bits10BeHigh, true>;
using Low = Bits10Be<QemRenderFormat::Bits10BeLow, false>;

}  // namespace

extern const QemRenderImportFamily kFamily05 = MakePairFamily<High, Low>();
extern const QemRenderImportFamily kFamily06 = MakePairFamily<Low, High>();

}  // namespace QemRenderImportRows
