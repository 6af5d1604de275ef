// The filter kernels of the scaler's passes (private to the render library).
//
// A kernel filters one line of pixels: the outputs of one working row (the
// horizontal pass) or of one destination column (the vertical pass). Input
// positions are working-area coordinates; the input line holds position w
// at element w + lead, so tap t of an output with index n reads element
// n + t.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qemrender {

struct ScalerLine {
    const float* input = nullptr;   // element 0 of the input line
    std::ptrdiff_t inputStep = 4;   // floats between neighbouring elements
    float* output = nullptr;        // output 0
    std::ptrdiff_t outputStep = 4;  // floats between neighbouring outputs
    const std::int32_t* index = nullptr;  // per output: working-area index n
    const std::int32_t* phase = nullptr;  // per output: phase h
    const float* coefficients = nullptr;  // taps per phase, phase by phase
    int taps = 4;
    int phases = 64;
    int lead = 1;     // taps / 2 - 1
    int count = 0;    // outputs of the line
    // Outputs in [first, end) are computed, the others set to 0.
    int first = 0;
    int end = 0;
    // An index outside [indexLow, indexHigh] gives 0.
    int indexLow = 0;
    int indexHigh = 0;
    // Only taps at working-area positions in [tapLow, tapHigh] count; the
    // anti-ringing clamp reads positions outside it as 0.
    int tapLow = 0;
    int tapHigh = 0;
    bool antiRing = false;
};

// Each call filters count lines, one after the other.
// The plain path: sums in single precision, the anti-ringing blends in
// double, every component clamped to 0..65535.
void ScalerFilterPlain(const ScalerLine* lines, int count);
// The SSE path: no clamp, the anti-ringing blends in single precision. The
// vector kernel and its scalar twin give the same bytes.
void ScalerFilterVector(const ScalerLine* lines, int count);
void ScalerFilterScalar(const ScalerLine* lines, int count);
// The vector kernel over up to 8 lines that share the tables and ranges of
// the first: line l reads the input of the first line moved by l *
// inputLineStep floats and writes the pixel right of line l - 1's output.
// Each output gets the same bytes as the line alone.
void ScalerFilterVectorBlock(const ScalerLine& first, int count, std::ptrdiff_t inputLineStep);
constexpr int kScalerBlock = 8;

// The anti-ringing clamp of a value v lying between p0 and p1 at fraction
// phi: limited to the range of p0, p1 and the two blends of the outer pairs.
float ScalerAntiRingPlain(float v, float pm1, float p0, float p1, float p2, double phi);
float ScalerAntiRingFloat(float v, float pm1, float p0, float p1, float p2, float phi);

}  // namespace qemrender
