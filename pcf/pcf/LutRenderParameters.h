// The software forms of a LUT that the CPU kernels and the transfer-function
// evaluator read: plain records over a float node table that the LUT's memory
// holds (usable only while that memory lives). The node index of an input x
// is mScale x x + mOffset, clamped to [0, mMaxIndex]; consumers interpolate
// between the nodes at the floor and the ceiling of the index. A default
// record is all zero.
#pragma once

#include <cmath>
#include <cstddef>

namespace ProcessingCoreFramework {
namespace DataTypes {

struct Lut1dRenderParametersQemSw {
    const float* mpLut = nullptr;
    float mMaxIndex = 0.0f;  // node count - 1
    float mScale = 0.0f;
    float mOffset = 0.0f;

    // A node table, a finite largest index of at least 2 and an index scale
    // above 0. Nothing is logged.
    bool IsValid() const
    {
        // A largest index that is not finite would become an unbounded table
        // index in the evaluator.
        return mpLut != nullptr && std::isfinite(mMaxIndex) && mMaxIndex >= 2.0f && !(mScale <= 0.0f);
    }
};

// R indexes along a line (3 floats per node), G selects the line, B the
// plane.
struct Lut3dRenderParametersQemSw {
    const float* mpLut = nullptr;
    float mMaxIndex = 0.0f;
    std::size_t mLineStep = 0;   // logical line pitch in floats
    std::size_t mPlaneStep = 0;  // logical lines x line pitch, in floats
    float mScale = 0.0f;
    float mOffset = 0.0f;
};

}  // namespace DataTypes
}  // namespace ProcessingCoreFramework
