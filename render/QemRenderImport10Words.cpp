// Import kernels of the 10-bit word families of the little-endian word
// (0x07 to 0x0a) and of the big-endian word with the spare bits on top
// (0x0b, 0x0c): three values per 32-bit word, scaled by the float nearest
// 1/1023; the two spare bits are ignored.
//
//   family  word           values 3i, 3i + 1, 3i + 2 at bits
//   0x07    little-endian  31-22, 21-12, 11-2
//   0x08    little-endian  11-2, 21-12, 31-22
//   0x09    little-endian  9-0, 19-10, 29-20   (v210 in layout 1)
//   0x0a    little-endian  29-20, 19-10, 9-0
//   0x0b    big-endian     9-0, 19-10, 29-20
//   0x0c    big-endian     29-20, 19-10, 9-0
//
// The two families of a pair store the values of a word from opposite ends,
// so a layout-6 line of one is a layout-7 line of the other, and one kernel
// serves both: 0x07 and 0x08, 0x09 and 0x0a each take the other's layout-6
// kernel for layout 7; 0x0b takes both of 0x0c's (its layout 6 is 0x0c's
// layout 7 and the other way round).
#include "render/QemRenderImportRow.h"
#include "render/QemRenderImportUnits.h"

namespace QemRenderImportRows {
namespace {

template <int Family, bool BigEndian, int S0, int S1, int S2>
struct Bits10Word : Word10Units<BigEndian, S0, S1, S2> {
    static constexpr int kFamily = Family;
    static constexpr int kBits = 10;
    static void Decode(const std::uint8_t* p, std::int64_t units, float* out)
    {
        Word10Units<BigEndian, S0, S1, S2>::Decode(p, units, out);
    }
};

using LeHigh = Bits10Word<QemRenderFormat::Bits10LeHigh, false, 22, 12, 2>;
using LeLow = Bits10Word<QemRenderFormat::Bits10LeLow, false, 2, 12, 22>;
using LeV210 = Bits10Word<QemRenderFormat::Bits10LeV210, false, 0, 10, 20>;
using LeTop = Bits10Word<QemRenderFormat::Bits10LeTop, false, 20, 10, 0>;
using BeV210 = Bits10Word<QemRenderFormat::Bits10BeV210, true, 0, 10, 20>;
using BeTop = Bits10Word<QemRenderFormat::Bits10BeTop, true, 20, 10, 0>;

// Layouts 6 and 7 both borrowed, crossed, from the partner.
template <class F, class Partner>
constexpr QemRenderImportFamily MakeBorrowingFamily()
{
    QemRenderImportFamily f = MakeFamily<F>();
    f.matrix[QemRenderFormat::Bgr] = KernelMatrix<Partner, QemRenderFormat::Rgb>;
    f.matrix[QemRenderFormat::Rgb] = KernelMatrix<Partner, QemRenderFormat::Bgr>;
    return f;
}

}  // namespace

extern const QemRenderImportFamily kFamily07 = MakePairFamily<LeHigh, LeLow>();
extern const QemRenderImportFamily kFamily08 = MakePairFamily<LeLow, LeHigh>();
extern const QemRenderImportFamily kFamily09 = MakePairFamily<LeV210, LeTop>();
extern const QemRenderImportFamily kFamily0a = MakePairFamily<LeTop, LeV210>();
extern const QemRenderImportFamily kFamily0b = MakeBorrowingFamily<BeV210, BeTop>();
extern const QemRenderImportFamily kFamily0c = MakeFamily<BeTop>();

}  // namespace QemRenderImportRows
