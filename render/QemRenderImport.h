// Import of stored image lines into float RGBA lines: the dispatcher, the
// row-kernel contract and the import chroma callbacks.
//
// The float image holds four floats per pixel (slots 0 to 3), width * 4
// floats per line, top-down without gaps. RGB data sits in the slots as
// (R, G, B, A), YCbCr data before a colour matrix as (Cb, Y, Cr, A).
//
// A colour matrix is 14 floats (see QemRenderColorMatrix.h). Where a
// converter applies it to (c0, c1, c2, a), every product and sum is rounded
// to single precision in exactly this order, never fused:
//   slot r = ((m[3r] c0 + m[3r+1] c1) + m[3r+2] c2) + m[10+r],  r = 0, 1, 2
//   alpha  = a m[9] + m[13]
//
// All functions here are plain, keep no state and report nothing; several
// threads call them at once on disjoint line bands of one image.
#pragma once

#include <cstdint>

extern "C" {

// A chroma callback completes one float line in place after a kernel has
// written it: (source line, destination line, pixel count, bits of the
// stored samples, 4:2:2 flag, chroma filter flag, clamp flag, matrix). The
// import kernels pass the line as both source and destination, the width as
// count, their family's sample bits and the flags (1, 1, 0) in the 4:2:2
// layouts 1 to 3, (0, 0, 0) in layouts 4, 5 and 12.
typedef void (*qemrender_chroma_callback)(const float* source, float* destination, int32_t count, int32_t bits,
                                          int32_t subsampled, int32_t filter, int32_t clamp, const float* matrix);

// Row kernels of one storage family and component layout: convert image
// lines [first, last) (clamped to [0, height)) of the stored image into the
// float image. A pitch of 0 asks for the derived pitch. Layout 13 kernels
// take no matrix; layouts 6 to 11 take no callback; layouts 1 to 5 and 12
// take a callback, where null means the kernel applies the matrix itself.
typedef void (*qemrender_import_kernel_single)(float* dst, const uint8_t* src, int32_t width, int32_t height,
                                               int32_t pitch, int32_t first, int32_t last, uint32_t flags);
typedef void (*qemrender_import_kernel_matrix)(float* dst, const uint8_t* src, int32_t width, int32_t height,
                                               int32_t pitch, int32_t first, int32_t last, uint32_t flags,
                                               const float* matrix);
typedef void (*qemrender_import_kernel_chroma)(float* dst, const uint8_t* src, int32_t width, int32_t height,
                                               int32_t pitch, int32_t first, int32_t last, uint32_t flags,
                                               const float* matrix, qemrender_chroma_callback callback);

// Converts lines [first, last) of a stored image of the render format code
// into float RGBA lines. Returns 1 when a kernel ran, 0 (nothing written)
// when the code names no family or layout with a kernel, or when flags
// choose the fixed-point callback (0x400) for a float family's layout that
// takes a callback. The code's
// flip bit inverts flag bit 0; a Bayer code (layouts 17 to 20) imports as
// layout 12 of its family with the identity matrix, flags bits 8 to 11
// cleared. matrix must hold 14 floats unless the layout is 13.
int32_t qemrender_import_dispatch(const uint8_t* src, float* dst, int32_t width, int32_t height, int32_t first,
                                  int32_t last, int32_t pitch, int32_t code, uint32_t flags, const float* matrix);

// Flags 0x100, 4:2:2 lines: both pixels of a pair take the matrix applied to
// the even pixel's chroma and their own luma. Alpha stays as the kernel
// wrote it.
void qemrender_import_chroma_hold(const float* source, float* destination, int32_t count, int32_t bits,
                                  int32_t subsampled, int32_t filter, int32_t clamp, const float* matrix);

// Flags 0x200, 4:2:2 lines: the odd pixel of each pair takes the even
// pixel's slots 0 and 2; no matrix.
void qemrender_import_chroma_replicate(const float* source, float* destination, int32_t count, int32_t bits,
                                       int32_t subsampled, int32_t filter, int32_t clamp, const float* matrix);

// Any other choice, 4:2:2 lines: the odd pixels' chroma is interpolated
// from the even pixels' by the symmetric 8-tap filter (637, -172, 68, -21)
// / 1024 (0.5 outside the line), then every pixel's slots 0 to 2 take the
// matrix. Alpha stays as the kernel wrote it.
void qemrender_import_chroma_interpolate(const float* source, float* destination, int32_t count, int32_t bits,
                                         int32_t subsampled, int32_t filter, int32_t clamp, const float* matrix);

// Flags 0x200, layouts 4, 5 and 12: leaves the line as the kernel wrote it.
void qemrender_import_chroma_none(const float* source, float* destination, int32_t count, int32_t bits,
                                  int32_t subsampled, int32_t filter, int32_t clamp, const float* matrix);

// Flags 0x400, layouts 1 to 5 and 12: the colour matrix in 16.16 fixed point
// on the samples quantised to the stored bits (QemRenderFixedPoint.cpp),
// results quantised to those bits and clamped to [0, 1] (bits 8, 10, 12,
// 16). With both 4:2:2 flags the odd pixels' chroma is first interpolated
// in fixed point (qemrender_import_fixed_chroma_interpolate) and the line
// taken at 16 bits; slot 3 of such a line stays as the kernel wrote it.
void qemrender_import_fixed_callback(const float* source, float* destination, int32_t count, int32_t bits,
                                     int32_t subsampled, int32_t filter, int32_t clamp, const float* matrix);

}  // extern "C"
