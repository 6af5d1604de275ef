// ProcessingCoreFramework::CEC::ComponentRangesSet: which stored values
// stand for the low and the high end of each component under one encoding
// range (for example 16 and 235 for 8-bit video levels), for RGB and for
// colour difference (Y'CbCr and its kin) at each integer bit depth and in
// floating point. The encoding-range data items own one set each.
//
// CEC::ColorRepresentationCoefficients: the luma weights of a
// colour-difference representation and its matrix from R'G'B'.
#pragma once

#include "pcf/pcf/Matrix.h"

#include <cstdint>

namespace ProcessingCoreFramework {
namespace CEC {

// The stored minimum and maximum of components 0 to 3 (R, G, B, A or Y, Cb,
// Cr, A). The default is all zero.
struct ComponentRangesItem {
    struct Range {
        double mMin = 0.0;
        double mMax = 0.0;
    };

    ComponentRangesItem() = default;
    ComponentRangesItem(Range c0, Range c1, Range c2, Range alpha) : mComponents{c0, c1, c2, alpha} {}

    double GetMin(unsigned component) const { return mComponents[component].mMin; }
    double GetMax(unsigned component) const { return mComponents[component].mMax; }

    bool operator==(const ComponentRangesItem& other) const;
    bool operator!=(const ComponentRangesItem& other) const { return !(*this == other); }

    Range mComponents[4];
};

class ComponentRangesSet {
public:
    // The ten items in this order.
    enum Index : unsigned {
        IndexRGB8 = 0,
        IndexRGB10,
        IndexRGB12,
        IndexRGB16,
        IndexRGBFloat,
        IndexColorDifference8,
        IndexColorDifference10,
        IndexColorDifference12,
        IndexColorDifference16,
        IndexColorDifferenceFloat,
        NumItems,
    };

    // Ten all-zero items.
    ComponentRangesSet() = default;
    ComponentRangesSet(const ComponentRangesItem& rgb8, const ComponentRangesItem& rgb10,
                       const ComponentRangesItem& rgb12, const ComponentRangesItem& rgb16,
                       const ComponentRangesItem& rgbFloat, const ComponentRangesItem& colorDifference8,
                       const ComponentRangesItem& colorDifference10, const ComponentRangesItem& colorDifference12,
                       const ComponentRangesItem& colorDifference16, const ComponentRangesItem& colorDifferenceFloat);

    // The item of the RGB or the colour-difference half for an integer bit
    // depth of 8, 10, 12 or 16 or for floating point (bit depth 16 or 32).
    // Otherwise false, logged ("switch(bitDepth)" or "switch(numeralSystem)"),
    // with rItem all zero.
    bool GetComponentRangesItem(bool isRGB, std::int32_t numeralSystem, std::int32_t bitDepth,
                                ComponentRangesItem& rItem) const;

    // The sets of the seven encoding ranges.
    static ComponentRangesSet CreateFull();
    static ComponentRangesSet CreateFullNormalizedFloat();
    static ComponentRangesSet CreateFullNormalizedFloatQemrender();
    static ComponentRangesSet CreateFullSDIHDR();
    static ComponentRangesSet CreateHeadAlphaHead();
    static ComponentRangesSet CreateHeadAlphaFull();
    static ComponentRangesSet CreateHeadAlphaFullNormalizedFloat();

    ComponentRangesItem mItems[NumItems];
};

// Kr, Kb and Kg (stored, not derived).
struct ColorRepresentationCoefficients {
    double mKr = 0.0;
    double mKb = 0.0;
    double mKg = 0.0;

    // R'G'B' to Y', Pb, Pr: rows (Kr, Kg, Kb), Pb and Pr scaled to +-0.5.
    Color::Matrix GetMatrixFromRGB() const;
};

}  // namespace CEC
}  // namespace ProcessingCoreFramework
