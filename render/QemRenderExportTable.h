// The export dispatcher's tables: the row kernels of each storage family and
// the chroma callbacks of each flags choice. A storage family plugs in by
// defining its QemRenderExportFamily (QemRenderExportRow.h builds one from a
// sample encoder) and filling its slot in QemRenderExportTable.cpp; the
// dispatcher itself does not change.
#pragma once

#include "render/QemRenderExport.h"

#include <cstddef>
#include <cstdint>

// The kernels of one storage family, by component layout.
struct QemRenderExportFamily {
    qemrender_export_kernel_chroma chroma[13];  // layouts 1 to 5 and 12
    qemrender_export_kernel_matrix matrix[12];  // layouts 6 to 11
    qemrender_export_kernel_single single[21];  // layouts 13 and 17 to 20
};

namespace QemRenderExportTable {

// Which code runs: the plain loops, the SSE2 vector paths, or the best
// vector paths of this processor (AVX where the low-pass filter can use
// it). All give the same bytes; tests hold them against each other.
enum class Path { Plain, Sse2, Best };

// The kernels of a storage family; null for a family without them.
const QemRenderExportFamily* Family(int family, Path path = Path::Best);

// The callbacks that one value of flags bits 8 to 11 hands the kernels.
struct ChromaChoice {
    qemrender_chroma_callback ycc422;  // layouts 1 to 3; null: packed unchanged
    qemrender_chroma_callback other;   // layouts 4, 5 and 12; null: the kernel's matrix
    bool fixedPoint;                   // refused for the float families
};
ChromaChoice Chroma(std::uint32_t flags);

// The kernel the dispatcher runs for a code and flags (after the flip fold,
// which does not matter here), or null when it returns 0 without one.
// At most one of the three kernels is set; callback goes with chroma.
struct Kernel {
    qemrender_export_kernel_chroma chroma;
    qemrender_export_kernel_matrix matrix;
    qemrender_export_kernel_single single;
    qemrender_chroma_callback callback;
};
Kernel Find(std::uint32_t code, std::uint32_t flags, Path path = Path::Best);

// True when the dispatcher has a kernel for the code and flags: a 0 from it
// then means that the kernel could not obtain its line buffer.
bool HasKernel(std::uint32_t code, std::uint32_t flags);

// Where the kernels take their line buffers from (std::malloc unless a test
// puts an allocator that fails in its place); null restores std::malloc.
using Allocator = void* (*)(std::size_t bytes);
void SetLineBufferAllocator(Allocator allocator);
void* AllocateLineBuffer(std::size_t bytes);
void FreeLineBuffer(void* buffer);

}  // namespace QemRenderExportTable
