// The export side of the plain model of stored lines, and the fixed-point
// callbacks of both directions, written apart from the converters to check
// them value by value: one pixel at a time, positions outside a line
// resolved by explicit rules instead of rings, the same single- and
// double-precision order of operations the converters promise.
#pragma once

#include <cstdint>

namespace qemrendertest {

// The sample an integer family stores for a float v: 0 for v < 0 or NaN,
// the largest code for v > 1, else trunc(v * max + 0.5) in single precision;
// the bit pattern of v for the float families.
std::uint32_t ExportSample(int family, float v);

// What qemrender_export_dispatch is to do, pixel by pixel, for every
// storage family: 1 when it converts, 0 when it must refuse (nothing
// written). Of a stored line only the bytes that hold a bit of one of its
// values are written (the whole last word in the one-value layouts of the
// 10-bit families other than 0x0a), their empty bits 0, and none at or past
// max(bare length, pitch). The float families store what they compute.
int ReferenceExport(const float* src, std::uint8_t* dst, int width, int height, int first, int last, int pitch,
                    int code, std::uint32_t flags, const float* matrix);

// The export callbacks into a buffer of count pixels rounded up to even.
void ReferenceExportCopy(const float* src, float* buffer, int count);
void ReferenceExportMatrix(const float* src, float* buffer, int count, bool clamp, const float* matrix);
void ReferenceExportLowpass(const float* src, float* buffer, int count, bool clamp, const float* matrix);
void ReferenceExportFixed(const float* src, float* buffer, int count, int bits, bool subsampled,
                          const float* matrix);
// The fixed-point chroma low-pass, count pixels of whole numbers at 16-bit scale.
void ReferenceExportFixedFilter(const float* src, float* dst, int count, int bits, int cbOffset, int crOffset);

// The fixed-point import callback, in place on a line of count pixels (slot
// 3 of a 4:2:2 line kept), and the interpolation alone into dst.
void ReferenceImportFixed(float* line, int count, int bits, bool subsampled, const float* matrix);
void ReferenceImportFixedInterpolate(const float* src, float* dst, int count, int bits);

// The pixel of a line of count pixels at position p, the line mirrored
// about its first and last pixel (pixel 0 in a line of one).
long long ReflectPosition(long long p, long long count);

}  // namespace qemrendertest
