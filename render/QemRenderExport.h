// Export of float RGBA lines into stored image lines: the dispatcher, the
// row-kernel contract, the export chroma callbacks and the fixed-point
// callbacks of flag 0x400 (both directions).
//
// The float image holds four floats per pixel (slots 0 to 3), width * 4
// floats per line, top-down without gaps; the stored image has height rows of
// pitch bytes. A kernel that applies the colour matrix itself clamps its
// inputs to [0, 1] first (integer families) and computes, rounding every
// product and sum to single precision in this order:
//   out r = ((m[3r] c0 + m[3r+1] c1) + m[3r+2] c2) + m[10+r],  r = 0, 1, 2
//   alpha = a m[9] + m[13]
// An 8-bit sample is 0 for v < 0 or NaN, 255 for v > 1, else
// trunc(v * 255 + 0.5), product and sum in single precision; the 10-, 12-
// and 16-bit families likewise with 1023, 4095 and 65535. The float
// families store every value as computed, unclamped.
//
// All functions here are plain, keep no state and report nothing; several
// threads call them at once on disjoint line bands of one image.
#pragma once

#include "render/QemRenderImport.h"

#include <cstdint>

extern "C" {

// Row kernels of one storage family and component layout: convert image
// lines [first, last) (clamped to [0, height)) of the float image into the
// stored image; row y, or height - 1 - y with flag bit 0. A pitch of 0 asks
// for the derived pitch. Kernels of layouts 13 and 17 to 20 take no matrix;
// layouts 6 to 11 take no callback; layouts 1 to 5 and 12 take a callback,
// where null means the kernel packs the source line itself (layouts 1 to 3
// unchanged, 4, 5 and 12 through its own matrix step). The kernels that take
// a callback obtain one line buffer per call and return 0, having written
// nothing, when they cannot; every other call returns 1.
typedef int32_t (*qemrender_export_kernel_single)(uint8_t* dst, const float* src, int32_t width, int32_t height,
                                                  int32_t pitch, int32_t first, int32_t last, uint32_t flags);
typedef int32_t (*qemrender_export_kernel_matrix)(uint8_t* dst, const float* src, int32_t width, int32_t height,
                                                  int32_t pitch, int32_t first, int32_t last, uint32_t flags,
                                                  const float* matrix);
typedef int32_t (*qemrender_export_kernel_chroma)(uint8_t* dst, const float* src, int32_t width, int32_t height,
                                                  int32_t pitch, int32_t first, int32_t last, uint32_t flags,
                                                  const float* matrix, qemrender_chroma_callback callback);

// Converts lines [first, last) of a float image into stored lines of the
// render format code. Returns 1 when a kernel converted the band, 0 (nothing
// written) when the code names no family or layout with a kernel, when
// flags choose the fixed-point callbacks for a float family's layout that
// takes one, or when the kernel could not obtain its line buffer. The
// code's flip bit inverts flag bit 0; flags & 0xf00 choose the callbacks.
int32_t qemrender_export_dispatch(const float* src, uint8_t* dst, int32_t width, int32_t height, int32_t first,
                                  int32_t last, int32_t pitch, int32_t code, uint32_t flags, const float* matrix);

// Export chroma callbacks: (source line, line buffer, pixel count, sample
// bits, 4:2:2 flag, chroma filter flag, clamp flag, matrix). They read
// pixels 0 to count - 1 of the source line only. The pair-wise ones write
// ceil(count / 2) whole pairs into the buffer: the pixel after an odd line
// mirrors pixel count - 2 (pixel 0 in a line of one).

// Flags 0x200, layouts 4, 5 and 12: the line unchanged, bit for bit.
void qemrender_export_chroma_copy(const float* source, float* buffer, int32_t count, int32_t bits,
                                  int32_t subsampled, int32_t filter, int32_t clamp, const float* matrix);

// Flags 0x100, layouts 1 to 3: the matrix per pixel (inputs clamped to
// [0, 1] when clamp is set); the odd pixel of a pair keeps its luma and
// alpha, its slots 0 and 2 get the missing-chroma marker 1e37.
void qemrender_export_chroma_matrix(const float* source, float* buffer, int32_t count, int32_t bits,
                                    int32_t subsampled, int32_t filter, int32_t clamp, const float* matrix);

// The default, layouts 1 to 3: rows 0 to 2 of the matrix per pixel (R, G, B
// clamped when clamp is set), then the 15-tap half-band low-pass
// (1024, 637, 0, -172, 0, 68, 0, -21) / 2048 over slots 0 and 2 at the even
// pixels, the line mirrored about its first and last pixel. Odd pixels get
// their luma and the marker 1e37; slot 3 is not written.
void qemrender_export_chroma_lowpass(const float* source, float* buffer, int32_t count, int32_t bits,
                                     int32_t subsampled, int32_t filter, int32_t clamp, const float* matrix);

// Flags 0x400, export: the matrix in 2.14 fixed point on samples quantised
// to the stored bits at a 16-bit scale, results quantised to those bits and
// clamped to [0, 1] (bits 8, 10, 12, 16). With both 4:2:2 flags the chroma
// is then low-passed in fixed point and both pixels of a pair share it.
void qemrender_export_fixed_callback(const float* source, float* buffer, int32_t count, int32_t bits,
                                     int32_t subsampled, int32_t filter, int32_t clamp, const float* matrix);

// The fixed-point chroma low-pass of a 4:2:2 line that holds whole numbers
// at 16-bit scale (source may be destination): adds the Cb and Cr offsets
// (16-bit units) and writes ceil(count / 2) pairs through the output
// conversion at bits. Positions past the mirror read neutral chroma 0x8000.
void qemrender_export_fixed_chroma_filter(const float* source, float* destination, int32_t count, int32_t bits,
                                          int32_t cbOffset, int32_t crOffset);

// The fixed-point 4:2:2 to 4:4:4 chroma interpolation (source may be
// destination): even pixels keep their samples, odd pixels get slots 0 and 2
// by the 8-tap filter (1274, -344, 136, -42) / 2048 from the even pixels,
// neutral 0x8000 outside the line; every slot as its 16-bit-scale sample
// times the float nearest 1/65535, unclamped. Writes pixels 0 to count - 1
// only and reads no pixel past them.
void qemrender_import_fixed_chroma_interpolate(const float* source, float* destination, int32_t count,
                                               int32_t bits);

}  // extern "C"
