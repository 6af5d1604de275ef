// Import kernels of the 12-bit families, scaled by the float nearest
// 1/4095:
//   0x0d  two values per three bytes, most significant bit first
//         (bytes AB CD EF hold 0xABC and 0xDEF);
//   0x0f  two values per three bytes, least significant bit first
//         (bytes 21 43 65 hold 0x321 and 0x654);
//   0x0e  the 0x0f stream in big-endian 32-bit words: eight values per
//         three words, the bytes of each word in reverse order.
// Each family has its own kernel for every layout.
#include "render/QemRenderImportRow.h"
#include "render/QemRenderImportUnits.h"

namespace QemRenderImportRows {
namespace {

template <int Family, Stream12 K>
struct Bits12 : Stream12Units<K> {
    static constexpr int kFamily = Family;
    static constexpr int kBits = 12;
    static void Decode(const std::uint8_t* p, std::int64_t units, float* out)
    {
        Stream12Units<K>::Decode(p, units, out);
    }
};

}  // namespace

extern const QemRenderImportFamily kFamily0d = MakeFamily<Bits12<QemRenderFormat::Bits12Msb, Stream12::Msb>>();
extern const QemRenderImportFamily kFamily0e = MakeFamily<Bits12<QemRenderFormat::Bits12Words, Stream12::Words>>();
extern const QemRenderImportFamily kFamily0f = MakeFamily<Bits12<QemRenderFormat::Bits12Lsb, Stream12::Lsb>>();

}  // namespace QemRenderImportRows
