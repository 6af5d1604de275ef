// The import dispatcher's tables: the row kernels of each storage family and
// the chroma callbacks of each flags choice. A storage family plugs in by
// defining its QemRenderImportFamily (QemRenderImportRow.h builds one from a
// sample decoder) and filling its slot in QemRenderImportTable.cpp.
#pragma once

#include "render/QemRenderImport.h"

#include <cstdint>

// The kernels of one storage family, by component layout.
struct QemRenderImportFamily {
    qemrender_import_kernel_chroma chroma[14];  // layouts 1 to 5 and 12
    qemrender_import_kernel_matrix matrix[14];  // layouts 6 to 11
    qemrender_import_kernel_single single;      // layout 13
};

namespace QemRenderImportTable {

// The kernels of a storage family; null for a family without them.
const QemRenderImportFamily* Family(int family);

// The callbacks that one value of flags bits 8 to 11 hands the kernels.
struct ChromaChoice {
    bool available;                  // false: that choice cannot run yet
    qemrender_chroma_callback ycc422; // layouts 1 to 3
    qemrender_chroma_callback other;  // layouts 4, 5 and 12; null: the kernel applies the matrix
    bool fixedPoint;                  // refused for the float families
};
ChromaChoice Chroma(std::uint32_t flags);

// True when qemrender_import_dispatch converts with the code and flags.
bool HasKernel(std::uint32_t code, std::uint32_t flags);

}  // namespace QemRenderImportTable
