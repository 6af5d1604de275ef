// Vector kernels of the colour operations (private to the render library).
//
// Each kernel does, lane by lane, the same single-precision operations in
// the same order as the plain loop of its work, so the two give the same
// bytes; the works use a kernel where the processor has AVX2, and the tests
// compare both.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qemrender {

// True when the vector kernels run: the processor has AVX2 and no test has
// switched them off.
bool ColorVectorKernels();
void ColorSetVectorKernels(bool vector);

// How a 3D LUT pixel leaves: the table's value, the mask shown, or the
// table's value blended with the source by the mask.
enum Lut3dBlend { kLutNoMask, kLutShowMask, kLutSource, kLutGrey, kLutMultiply, kLutLifted };

// A 3D LUT prepared for the lookups.
struct Lut3dKernel {
    const float* table = nullptr;  // n x n x n entries of R, G, B
    std::int32_t limit = 0;        // n - 2, the last cell's index
    float scale = 0.0f;            // 65535 / 2^(16 - log2(n - 1))
    std::int32_t strides[3] = {};  // floats between neighbouring R, G and B grid points
    // By the outcome of the fraction comparisons (bit 2 fR >= fG, bit 1
    // fG >= fB, bit 0 fR >= fB): the axes in the order of decreasing
    // fraction, and the float offsets of the entries one step along the
    // first axis and along the first two.
    std::int32_t axis[3][8] = {};
    std::int32_t first[8] = {};
    std::int32_t second[8] = {};
    std::int32_t diagonal = 0;  // float offset of the cell's far corner
    Lut3dBlend blend = kLutNoMask;
};

// count pixels (a multiple of 8) of a line: the source RGBA pixels, the
// mask values (when the blend needs them) and the destination.
void Lut3dPixelsAvx2(const Lut3dKernel& lut, const float* in, const std::uint16_t* mask, float* out, int count);

// The sums of the debayer's statistics windows for 8 red/blue sites and
// what Delta derives from them: estimate e and error variance v per site,
// from the observations o. The sites lie at positions position + 2l of a
// line (or column) of the planes f and u, each window fully inside it
// (position - half >= 0 and position + half + 15 < its length).
void DebayerLineWindowsAvx2(const float* f, const float* u, std::int64_t position, std::int64_t half, float weight,
                            const float* o, float* e, float* v);
// Smoothed outputs [from, to) of a line (to - from a multiple of 8), every
// tap inside the line.
void DebayerSmoothAvx2(const float* d, float* out, std::int64_t from, std::int64_t to, const float* taps,
                       std::int64_t half);

// A six-vector correction prepared for the pixels: groups 0 to 5 (red,
// green, blue, cyan, magenta, yellow) and white.
struct SixVectorKernel {
    struct Group {
        bool active = false;
        double coefficient[3] = {};
        bool own[3] = {};
        double k0 = 0.0, ls = 0.0, lc = 0.0, fl = 0.0, fh = 0.0, low = 0.0, high = 0.0;
    };
    Group group[6];
    bool whiteActive = false;
    double whiteAmount = 0.0, whiteConstant = 0.0;
    Group white;  // ls, lc, fl, fh, low, high of the white group
    double luma[3] = {};
};

// count RGBA pixels (a multiple of 4) through the correction.
void SixVectorPixelsAvx2(const SixVectorKernel& k, const float* in, float* out, int count);

// A primary correction prepared for the pixels: the affine matrix (rows
// 0 to 2, offsets in row 3) and four curves of 1024 floats.
struct PrimaryKernel {
    double m[4][4] = {};
    const float* curves = nullptr;
};

// count RGBA pixels (a multiple of 4) through matrix and curves.
void PrimaryPixelsAvx2(const PrimaryKernel& k, const float* in, float* out, int count);

}  // namespace qemrender
