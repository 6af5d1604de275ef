// Import kernels of storage family 0x04: three 10-bit values per four
// bytes, bits 9-2 of the values in bytes 0 to 2 and their bits 1-0 in byte
// 3 (at bits 1-0, 3-2 and 5-4; bits 7-6 ignored), scaled by the float
// nearest 1/1023. The family has no partner: each layout its own kernel.
#include "render/QemRenderImportRow.h"
#include "render/QemRenderImportUnits.h"

namespace QemRenderImportRows {
namespace {

struct Bits10Bytes : Bytes10Units {
    static constexpr int kFamily = QemRenderFormat::Bits10Bytes;
    static constexpr int kBits = 10;
    static void Decode(const std::uint8_t* p, std::int64_t units, float* out) { Bytes10Units::Decode(p, units, out); }
};

}  // namespace

extern const QemRenderImportFamily kFamily04 = MakeFamily<Bits10Bytes>();

}  // namespace QemRenderImportRows
