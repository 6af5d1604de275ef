// The export dispatcher's registry: which storage families have kernels and
// which callbacks each chroma choice hands the kernels. Adding a family
// changes only this file (and the family's own).
#include "render/QemRenderExportTable.h"

#include "render/QemRenderFormat.h"

#include <atomic>
#include <cstdlib>

namespace QemRenderExportRows {
extern const QemRenderExportFamily kFamily02;
extern const QemRenderExportFamily kFamily02Fast;
extern const QemRenderExportFamily kFamily01;
extern const QemRenderExportFamily kFamily01Fast;
extern const QemRenderExportFamily kFamily04;
extern const QemRenderExportFamily kFamily04Fast;
extern const QemRenderExportFamily kFamily05;
extern const QemRenderExportFamily kFamily05Fast;
extern const QemRenderExportFamily kFamily06;
extern const QemRenderExportFamily kFamily06Fast;
extern const QemRenderExportFamily kFamily07;
extern const QemRenderExportFamily kFamily07Fast;
extern const QemRenderExportFamily kFamily08;
extern const QemRenderExportFamily kFamily08Fast;
extern const QemRenderExportFamily kFamily09;
extern const QemRenderExportFamily kFamily09Fast;
extern const QemRenderExportFamily kFamily0a;
extern const QemRenderExportFamily kFamily0aFast;
extern const QemRenderExportFamily kFamily0b;
extern const QemRenderExportFamily kFamily0bFast;
extern const QemRenderExportFamily kFamily0c;
extern const QemRenderExportFamily kFamily0cFast;
extern const QemRenderExportFamily kFamily0d;
extern const QemRenderExportFamily kFamily0dFast;
extern const QemRenderExportFamily kFamily0e;
extern const QemRenderExportFamily kFamily0eFast;
extern const QemRenderExportFamily kFamily0f;
extern const QemRenderExportFamily kFamily0fFast;
extern const QemRenderExportFamily kFamily10;
extern const QemRenderExportFamily kFamily10Fast;
extern const QemRenderExportFamily kFamily11;
extern const QemRenderExportFamily kFamily11Fast;
extern const QemRenderExportFamily kFamily12;
extern const QemRenderExportFamily kFamily12Fast;
}  // namespace QemRenderExportRows

namespace QemRenderExportTable {
namespace {

using namespace QemRenderExportRows;

struct Slot {
    const QemRenderExportFamily* plain;
    const QemRenderExportFamily* fast;
};

// By family code 0x00 to 0x12; empty where a family has no kernels.
const Slot kFamilies[] = {
    {},                                // 0x00: no family
    {&kFamily01, &kFamily01Fast},      // 0x01: 32-bit float, little-endian
    {&kFamily02, &kFamily02Fast},      // 0x02: 8 bits
    {},                                // 0x03: no export
    {&kFamily04, &kFamily04Fast},      // 0x04: 10 bits, low bits in the fourth byte
    {&kFamily05, &kFamily05Fast},      // 0x05: 10 bits, big-endian word, first value at the top
    {&kFamily06, &kFamily06Fast},      // 0x06: 10 bits, big-endian word, first value at the bottom
    {&kFamily07, &kFamily07Fast},      // 0x07: 10 bits, little-endian word, first value at the top
    {&kFamily08, &kFamily08Fast},      // 0x08: 10 bits, little-endian word, first value at the bottom
    {&kFamily09, &kFamily09Fast},      // 0x09: 10 bits, little-endian word, first value at bit 0 (v210)
    {&kFamily0a, &kFamily0aFast},      // 0x0a: 10 bits, little-endian word, first value at bit 20
    {&kFamily0b, &kFamily0bFast},      // 0x0b: 10 bits, big-endian word, first value at bit 0
    {&kFamily0c, &kFamily0cFast},      // 0x0c: 10 bits, big-endian word, first value at bit 20
    {&kFamily0d, &kFamily0dFast},      // 0x0d: 12 bits, most significant bit first
    {&kFamily0e, &kFamily0eFast},      // 0x0e: 12 bits, big-endian words
    {&kFamily0f, &kFamily0fFast},      // 0x0f: 12 bits, little-endian words
    {&kFamily10, &kFamily10Fast},      // 0x10: 16 bits, little-endian
    {&kFamily11, &kFamily11Fast},      // 0x11: 16 bits, big-endian
    {&kFamily12, &kFamily12Fast},      // 0x12: 32-bit float, big-endian
};

std::atomic<Allocator> gAllocator{nullptr};

}  // namespace

const QemRenderExportFamily* Family(int family, Path path)
{
    if (!QemRenderFormat::IsFamily(family))
        return nullptr;
    return path == Path::Plain ? kFamilies[family].plain : kFamilies[family].fast;
}

ChromaChoice Chroma(std::uint32_t flags)
{
    switch (flags & QEMRENDER_FLAG_CHROMA_MASK) {
    case QEMRENDER_CHROMA_HOLD:
        return {qemrender_export_chroma_matrix, nullptr, false};
    case QEMRENDER_CHROMA_REPLICATE:
        return {nullptr, qemrender_export_chroma_copy, false};
    case QEMRENDER_CHROMA_FIXED:
        return {qemrender_export_fixed_callback, qemrender_export_fixed_callback, true};
    default:
        return {qemrender_export_chroma_lowpass, nullptr, false};
    }
}

Kernel Find(std::uint32_t code, std::uint32_t flags, Path path)
{
    using namespace QemRenderFormat;
    const int familyCode = FamilyOf(code);
    const int layout = LayoutOf(code);
    const QemRenderExportFamily* family = Family(familyCode, path);
    Kernel k{};
    if (!family || !IsLayout(layout))
        return k;
    if (layout >= Bgr && layout <= Rgba) {
        k.matrix = family->matrix[layout];
    } else if (layout == Single || IsBayer(layout)) {
        k.single = family->single[layout];
    } else {
        const ChromaChoice choice = Chroma(flags);
        // The fixed-point callbacks would truncate float samples to whole
        // numbers.
        if (choice.fixedPoint && SampleBits(familyCode) == 32)
            return k;
        k.chroma = family->chroma[layout];
        k.callback = Is422(layout) ? choice.ycc422 : choice.other;
    }
    return k;
}

bool HasKernel(std::uint32_t code, std::uint32_t flags)
{
    const Kernel k = Find(code, flags);
    return k.chroma || k.matrix || k.single;
}

void SetLineBufferAllocator(Allocator allocator)
{
    gAllocator.store(allocator, std::memory_order_release);
}

void* AllocateLineBuffer(std::size_t bytes)
{
    const Allocator allocator = gAllocator.load(std::memory_order_acquire);
    return allocator ? allocator(bytes) : std::malloc(bytes);
}

void FreeLineBuffer(void* buffer)
{
    std::free(buffer);
}

}  // namespace QemRenderExportTable
