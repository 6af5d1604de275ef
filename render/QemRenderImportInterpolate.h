// The 8-tap 4:2:2 chroma interpolation behind
// qemrender_import_chroma_interpolate, with its vector paths and its plain
// loop selectable, so that a test can hold them against each other.
#pragma once

#include <cstdint>

namespace QemRenderImportRows {

// Which code runs: the plain loop, the SSE2 vector path, or the best vector
// path of this processor (AVX where it has it). All give the same bytes.
enum class Path { Plain, Sse2, Best };

// Fills the odd pixels' chroma of a 4:2:2 line and applies the colour
// matrix to slots 0 to 2 of every pixel; source may be destination.
void InterpolateLine(const float* source, float* destination, std::int32_t count, const float* matrix, Path path);

}  // namespace QemRenderImportRows
