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
}  // namespace QemRenderExportRows

namespace QemRenderExportTable {
namespace {

using namespace QemRenderExportRows;

struct Slot {
    const QemRenderExportFamily* plain;
    const QemRenderExportFamily* fast;
};

// By family code 0x00 to 0x12; empty where a family has no kernels (yet).
const Slot kFamilies[] = {
    {},                           // 0x00: no family
    {},                           // 0x01: 32-bit float, little-endian
    {&kFamily02, &kFamily02Fast}, // 0x02: 8 bits
    {},                           // 0x03: no export
    {},                           // 0x04: 10 bits, low bits in the fourth byte
    {},                           // 0x05: 10 bits, big-endian word, first value at the top
    {},                           // 0x06: 10 bits, big-endian word, first value at the bottom
    {},                           // 0x07
    {},                           // 0x08
    {},                           // 0x09
    {},                           // 0x0a
    {},                           // 0x0b
    {},                           // 0x0c
    {},                           // 0x0d: 12 bits
    {},                           // 0x0e
    {},                           // 0x0f
    {},                           // 0x10: 16 bits, little-endian
    {},                           // 0x11: 16 bits, big-endian
    {},                           // 0x12: 32-bit float, big-endian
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
