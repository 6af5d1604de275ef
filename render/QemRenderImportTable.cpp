// The import dispatcher's registry: which storage families have kernels and
// which callbacks each chroma choice hands the kernels. Adding a family or a
// callback changes only this file (and the family's own).
#include "render/QemRenderImportTable.h"

#include "render/QemRenderFormat.h"

namespace QemRenderImportRows {
extern const QemRenderImportFamily kFamily01;
extern const QemRenderImportFamily kFamily02;
extern const QemRenderImportFamily kFamily04;
extern const QemRenderImportFamily kFamily05;
extern const QemRenderImportFamily kFamily06;
extern const QemRenderImportFamily kFamily07;
extern const QemRenderImportFamily kFamily08;
extern const QemRenderImportFamily kFamily09;
extern const QemRenderImportFamily kFamily0a;
extern const QemRenderImportFamily kFamily0b;
extern const QemRenderImportFamily kFamily0c;
extern const QemRenderImportFamily kFamily0d;
extern const QemRenderImportFamily kFamily0e;
extern const QemRenderImportFamily kFamily0f;
extern const QemRenderImportFamily kFamily10;
extern const QemRenderImportFamily kFamily11;
extern const QemRenderImportFamily kFamily12;
}  // namespace QemRenderImportRows

namespace QemRenderImportTable {
namespace {

using namespace QemRenderImportRows;

// By family code 0x00 to 0x12; null where a family has no kernels.
const QemRenderImportFamily* const kFamilies[] = {
    nullptr,    // 0x00: no family
    &kFamily01, // 0x01: 32-bit float, little-endian
    &kFamily02, // 0x02: 8 bits
    nullptr,    // 0x03: no import
    &kFamily04, // 0x04: 10 bits, low bits in the fourth byte
    &kFamily05, // 0x05: 10 bits, big-endian word, first value at the top
    &kFamily06, // 0x06: 10 bits, big-endian word, first value at the bottom
    &kFamily07, // 0x07: 10 bits, little-endian word, first value at bits 31-22
    &kFamily08, // 0x08: 10 bits, little-endian word, first value at bits 11-2
    &kFamily09, // 0x09: 10 bits, little-endian word, first value at bits 9-0
    &kFamily0a, // 0x0a: 10 bits, little-endian word, first value at bits 29-20
    &kFamily0b, // 0x0b: 10 bits, big-endian word, first value at bits 9-0
    &kFamily0c, // 0x0c: 10 bits, big-endian word, first value at bits 29-20
    &kFamily0d, // 0x0d: 12 bits, most significant bit first
    &kFamily0e, // 0x0e: 12 bits, least significant bit first in big-endian words
    &kFamily0f, // 0x0f: 12 bits, least significant bit first
    &kFamily10, // 0x10: 16 bits, little-endian
    &kFamily11, // 0x11: 16 bits, big-endian
    &kFamily12, // 0x12: 32-bit float, big-endian
};

}  // namespace

const QemRenderImportFamily* Family(int family)
{
    if (!QemRenderFormat::IsFamily(family))
        return nullptr;
    return kFamilies[family];
}

ChromaChoice Chroma(std::uint32_t flags)
{
    switch (flags & QEMRENDER_FLAG_CHROMA_MASK) {
    case QEMRENDER_CHROMA_HOLD:
        return {true, qemrender_import_chroma_hold, nullptr, false};
    case QEMRENDER_CHROMA_REPLICATE:
        return {true, qemrender_import_chroma_replicate, qemrender_import_chroma_none, false};
    case QEMRENDER_CHROMA_FIXED:
        return {true, qemrender_import_fixed_callback, qemrender_import_fixed_callback, true};
    default:
        return {true, qemrender_import_chroma_interpolate, nullptr, false};
    }
}

bool HasKernel(std::uint32_t code, std::uint32_t flags)
{
    using namespace QemRenderFormat;
    if (IsFlipped(code))
        flags ^= QEMRENDER_FLAG_BOTTOM_UP;
    int layout = LayoutOf(code);
    if (IsBayer(layout)) {
        layout = Luma;
        flags &= ~std::uint32_t(QEMRENDER_FLAG_CHROMA_MASK);
    }
    const QemRenderImportFamily* family = Family(FamilyOf(code));
    if (!family || layout < Ycc422Cb || layout > Single)
        return false;
    if (layout == Single)
        return family->single != nullptr;
    if (layout >= Bgr && layout <= Rgba)
        return family->matrix[layout] != nullptr;
    const ChromaChoice choice = Chroma(flags);
    // The fixed-point callback would truncate float samples to whole numbers.
    if (!choice.available || (choice.fixedPoint && SampleBits(FamilyOf(code)) == 32))
        return false;
    return family->chroma[layout] != nullptr;
}

}  // namespace QemRenderImportTable
