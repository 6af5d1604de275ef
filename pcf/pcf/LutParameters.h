// The layout of a look-up table (namespace ProcessingCoreFramework::Color):
// node type, component order and packing, memory alignment, node count and
// the sections that map input values onto nodes.
//
// A LUT is authored in the normalized section range (x in input units, y a
// fraction 0..1 of the node range) and converted on demand into the software
// range (y in node indices) or the board range (x in 16-bit input codes, y in
// board node units). Coordinates compare "equal as int16": both times 65535,
// plus 0.5, truncated.
#pragma once

#include "pcf/pcf/ErrorStatus.h"
#include "pcf/pcf/LutMemory.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ProcessingCoreFramework {
namespace Color {

enum LutNodeType : std::int32_t {
    LutNodeTypeUnknown = 0,
    LutNodeTypeFloat32 = 1,  // a float per component, as is
    LutNodeTypeUInt16 = 2,   // 0..65535 for 0..1
    LutNodeTypeUInt32 = 3,   // 0..65535 for 0..1 in 32 bits
};

enum LutComponentOrder : std::int32_t {
    LutComponentOrderUnknown = 0,
    LutComponentOrderMono = 1,
    LutComponentOrderRGB = 2,
    LutComponentOrderGBR = 3,  // the board's 3D order
    LutComponentOrderRGBA = 4,
};

enum LutComponentPacking : std::int32_t {
    LutComponentPackingUnknown = 0,
    LutComponentPackingInterleaved = 1,  // a node holds all its components
    LutComponentPackingPlanar = 2,       // one line per component
};

enum LutMemoryAlignment : std::int32_t {
    LutMemoryAlignUnknown = 0,
    LutMemoryAlignLinear = 1,  // densely in one line; the logical pitch and lines are computed
    LutMemoryAlignNormal = 2,  // the memory's own line pitch and line count
};

enum LutSectionRange : std::int32_t {
    LutSectionRangeUnknown = 0,
    LutSectionRangeNormalized = 1,
    LutSectionRangeQemSw = 2,
    LutSectionRangeQemHw = 3,
};

constexpr std::size_t LutLimitMinNumNodes = 3;
constexpr std::size_t LutLimit1dMaxNumNodes = 65537;  // 2^16 + 1
constexpr std::size_t LutLimit3dMaxNumNodes = 513;    // 2^9 + 1, per axis

// One section: the input interval [lo.x, hi.x] maps linearly onto the node
// interval [lo.y, hi.y].
class LutSectionParameters {
public:
    class Point {
    public:
        Point() = default;
        Point(double x, double y) : mX(x), mY(y) {}

        // Inside the box of the section range, bounds inclusive.
        bool IsValid(LutSectionRange sectionRange) const;
        // Both coordinates equal as int16.
        bool operator==(const Point& other) const;
        bool operator!=(const Point& other) const { return !(*this == other); }
        // Not equal, and both coordinates strictly smaller.
        bool operator<(const Point& other) const;
        // Each coordinate greater, or equal as int16.
        bool operator>=(const Point& other) const;
        // Each coordinate smaller, or equal as int16.
        bool operator<=(const Point& other) const;

        double mX = 0.0;
        double mY = 0.0;
    };

    LutSectionParameters() = default;
    LutSectionParameters(const Point& lo, const Point& hi) : mLo(lo), mHi(hi) {}

    bool IsValid(LutSectionRange sectionRange) const;
    // lo.y 0 and hi.y 1.
    bool IsValidNormalized() const;
    // lo.y 0 and hi.y the last node index.
    bool IsValidQemSw(double lastIndex) const;
    // (0, 0) - (65536, 65536).
    bool IsValidQemHwBasic() const;
    // (0, 0) - (2048, 32768).
    bool IsValidQemHwExtendedFirstImplementationSection0() const;
    // (0, 32768) - (65536, 65536).
    bool IsValidQemHwExtendedFirstImplementationSection1() const;

    bool operator==(const LutSectionParameters& other) const { return mLo == other.mLo && mHi == other.mHi; }
    bool operator!=(const LutSectionParameters& other) const { return !(*this == other); }

    Point mLo;
    Point mHi;
};

// The layout of a 1D (mNumDimensions 1) or 3D (3) LUT.
//
// Memory: with P the logical line pitch (Linear: node size x nodes; Normal:
// the memory's) and L the logical line count (Linear: components for 1D,
// nodes for 3D; Normal: the memory's), component c of 1D node i lies at
// c x P + i x component size; 3D node (i0, i1, i2), indexed by R, G, B, at
// i2 x L x P + i1 x P + i0 x node size.
class LutParametersBase {
public:
    LutParametersBase() = default;
    LutParametersBase(std::size_t numDimensions, std::size_t numNodes, LutNodeType nodeType,
                      LutComponentOrder componentOrder, LutComponentPacking componentPacking,
                      LutMemoryAlignment memoryAlignment, LutSectionRange sectionRange,
                      const LutSectionParameters& section0);

    bool IsValid() const;
    bool IsValidSections() const;

    // Sizes in bytes and counts; 0 (logged) for invalid parameters.
    std::size_t GetComponentSize() const;
    std::size_t GetNumComponents() const;
    std::size_t GetNodeSize() const;
    std::size_t GetMinLinePitch() const;
    std::size_t GetMinLines() const;
    std::size_t GetMinDepth() const;
    std::size_t GetMinBufferSize() const;
    std::size_t GetLinearLinePitch() const;
    std::size_t GetLinearLines() const;

    // Host memory for the nodes (left uninitialised). StatusError (logged),
    // or the allocation's own status (StatusErrorBufferAllocation unlogged).
    ErrorStatus AllocateLutMemory(LutMemory& rLutMemory) const;
    // Valid host memory large enough for these parameters.
    bool IsValidLutMemoryGeneral(const LutMemory& rLutMemory) const;

    // The parameters converted from the normalized range into the software
    // or the board range.
    bool GetQemSwParams(LutParametersBase& rResult) const;
    bool GetQemHwParams(LutParametersBase& rResult) const;

    // Usable by the CPU kernels / by the board, with this memory.
    bool IsValidQemSw(const LutMemory& rLutMemory) const;
    bool IsValidQemHw(const LutMemory& rLutMemory) const;

    // Every scalar field and, pairwise, the sections.
    bool operator==(const LutParametersBase& other) const;
    bool operator!=(const LutParametersBase& other) const { return !(*this == other); }

    std::size_t mNumDimensions = 0;
    std::size_t mNumNodes = 0;
    LutNodeType mNodeType = LutNodeTypeUnknown;
    LutComponentOrder mComponentOrder = LutComponentOrderUnknown;
    LutComponentPacking mComponentPacking = LutComponentPackingUnknown;
    LutMemoryAlignment mMemoryAlignment = LutMemoryAlignUnknown;
    LutSectionRange mSectionRange = LutSectionRangeUnknown;
    std::vector<LutSectionParameters> mSections;

private:
    bool GetParamsForRendering(LutParametersBase& rResult, LutSectionRange sectionRange) const;
};

class LutParameters1d : public LutParametersBase {
public:
    using LutParametersBase::LutParametersBase;
    LutParameters1d() = default;
    LutParameters1d(const LutParametersBase& base) : LutParametersBase(base) {}

    // The board's 1D layout: 4097 UInt32 nodes, RGBA, planar, linear, one
    // section (0, 0) - (65536/65535, 1).
    static LutParameters1d CreateQemHwParameters();
    // The same with two sections, (0, 0) - (2048/65535, 0.5) and
    // (0, 0.5) - (65536/65535, 1).
    static LutParameters1d CreateQemHwParametersExtendedFirstImplementation();
};

class LutParameters3d : public LutParametersBase {
public:
    using LutParametersBase::LutParametersBase;
    LutParameters3d() = default;
    LutParameters3d(const LutParametersBase& base) : LutParametersBase(base) {}

    // The board's 3D layout: 17 UInt16 nodes per axis, GBR, interleaved,
    // linear, one section (0, 0) - (65536/65535, 1).
    static LutParameters3d CreateQemHwParameters();
};

}  // namespace Color
}  // namespace ProcessingCoreFramework
