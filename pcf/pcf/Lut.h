// ProcessingCoreFramework::Color::Lut1d and Lut3d: a LUT is its parameters
// and the memory of its nodes, valid exactly when its constructor accepted
// both. It converts into the software form of the CPU kernels and into the
// board form handed to the board's processing hardware.
#pragma once

#include "pcf/pcf/ErrorStatus.h"
#include "pcf/pcf/LutMemory.h"
#include "pcf/pcf/LutParameters.h"
#include "pcf/pcf/LutRenderParameters.h"

#include <vector>

namespace ProcessingCoreFramework {
namespace Color {

// The board forms: the parameters in the board section range and a copy of
// the LUT's memory (sharing its nodes).
struct Lut1dRenderParametersQemHw {
    bool IsValid() const;
    LutParameters1d mParams;
    LutMemory mLutData;
};

struct Lut3dRenderParametersQemHw {
    bool IsValid() const;
    LutParameters3d mParams;
    LutMemory mLutData;
};

template <typename P>
class LutBase {
public:
    // Empty and not valid.
    LutBase() = default;
    // Valid when the parameters are and the memory suits them.
    LutBase(const P& rParams, const LutMemory& rLut);
    virtual ~LutBase() = default;
    LutBase(const LutBase&) = default;
    LutBase& operator=(const LutBase&) = default;

    // Logs "!mIsValidLutBase" when false.
    bool IsValid() const;
    const P& GetParams() const { return mParams; }
    // The first memory; an empty one when the LUT has none.
    const LutMemory& GetLutFront() const;
    bool IsValidQemSw() const;
    bool IsValidQemHw() const;

    // Marks the LUT as an identity mapping; set by whoever builds it.
    void SetIsLinear(bool isLinear) { mIsLinear = isLinear; }
    bool IsLinear() const { return mIsLinear; }

    // Equal parameters and flag, both valid, the same front memory (never a
    // comparison of node values).
    bool operator==(const LutBase& other) const;
    bool operator!=(const LutBase& other) const { return !(*this == other); }

protected:
    P mParams;
    std::vector<LutMemory> mLuts;
    bool mIsValidLutBase = false;
    bool mIsLinear = false;
};

class Lut1d : public LutBase<LutParameters1d> {
public:
    using LutBase<LutParameters1d>::LutBase;
    ~Lut1d() override = default;

    // All zero unless the LUT is valid for the CPU with one normalized
    // section.
    operator DataTypes::Lut1dRenderParametersQemSw() const;
    // The default form unless the LUT is valid for the board.
    operator Lut1dRenderParametersQemHw() const;

    // The identity LUT of 3 float nodes (0, 0.5, 1), mono, planar, normal
    // alignment, section (0, 0) - (1, 1).
    static ErrorStatus CreateDefault(Lut1d& rResult);
};

class Lut3d : public LutBase<LutParameters3d> {
public:
    using LutBase<LutParameters3d>::LutBase;
    ~Lut3d() override = default;

    operator DataTypes::Lut3dRenderParametersQemSw() const;
    operator Lut3dRenderParametersQemHw() const;

    // The identity LUT of 3 float RGB nodes per axis, interleaved, normal
    // alignment, section (0, 0) - (1, 1).
    static ErrorStatus CreateDefault(Lut3d& rResult);
};

}  // namespace Color
}  // namespace ProcessingCoreFramework
