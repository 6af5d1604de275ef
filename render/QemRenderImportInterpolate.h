// The 8-tap 4:2:2 chroma interpolation behind
// qemrender_import_chroma_interpolate, with its vector path and its plain
// loop selectable, so that a test can hold one against the other.
#pragma once

#include <cstdint>

namespace QemRenderImport {

// Fills the odd pixels' chroma of a 4:2:2 line and applies the colour
// matrix to slots 0 to 2 of every pixel; source may be destination. simd
// false runs the plain loop; both give the same bytes.
void InterpolateLine(const float* source, float* destination, std::int32_t count, const float* matrix, bool simd);

}  // namespace QemRenderImport
