// The low-pass export chroma callback with its vector paths and its plain
// loop selectable, so that a test can hold them against each other.
#pragma once

#include "render/QemRenderExportTable.h"

#include <cstdint>

namespace QemRenderExportRows {

// qemrender_export_chroma_lowpass on the given path.
void LowpassLine(const float* source, float* buffer, std::int32_t count, bool clamp, const float* matrix,
                 QemRenderExportTable::Path path);

}  // namespace QemRenderExportRows
