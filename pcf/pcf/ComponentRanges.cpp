#include "pcf/pcf/ComponentRanges.h"

#include "pcf/pcf/DataFormat.h"
#include "pcf/pcf/PcfLog.h"

#include <cmath>

namespace ProcessingCoreFramework {
namespace CEC {
namespace {

using Range = ComponentRangesItem::Range;

// The range of one component kind at an integer bit depth, or in floating
// point for depth 0.
using Rule = Range (*)(int depth);

double Power2(int exponent) { return std::ldexp(1.0, exponent); }

// 0 to 2^n - 1; 0 to 1.
Range Full(int n) { return n == 0 ? Range{0.0, 1.0} : Range{0.0, Power2(n) - 1.0}; }
// 0.5 to 2^n - 0.5; -0.5 to 0.5: zero chroma lies halfway between two codes.
Range FullCentred(int n) { return n == 0 ? Range{-0.5, 0.5} : Range{0.5, Power2(n) - 0.5}; }
// Full centred, but floating-point chroma unsigned, 0 to 1.
Range FullCentredUnsignedFloat(int n) { return n == 0 ? Range{0.0, 1.0} : FullCentred(n); }
// 16 to 235 at 8 bits, scaled with the depth; in floating point 16/256 to
// 235/256.
Range Head(int n)
{
    return n == 0 ? Range{0.0625, 0.91796875} : Range{16.0 * Power2(n - 8), 235.0 * Power2(n - 8)};
}
// 16 to 240 at 8 bits; in floating point -112/256 to 112/256.
Range HeadChroma(int n)
{
    return n == 0 ? Range{-0.4375, 0.4375} : Range{16.0 * Power2(n - 8), 240.0 * Power2(n - 8)};
}
// Head chroma, but floating-point chroma unsigned, 16/256 to 240/256.
Range HeadChromaUnsignedFloat(int n) { return n == 0 ? Range{0.0625, 0.9375} : HeadChroma(n); }
// 4 to 1019 at 10 bits, scaled with the depth; none at 8 bits and in
// floating point.
Range SdiFull(int n)
{
    return n == 0 || n == 8 ? Range{} : Range{4.0 * Power2(n - 10), 1019.0 * Power2(n - 10)};
}
Range None(int) { return Range{}; }

ComponentRangesSet MakeSet(Rule rgb, Rule rgbAlpha, Rule luma, Rule chroma, Rule colorDifferenceAlpha)
{
    static const int depths[5] = {8, 10, 12, 16, 0};
    ComponentRangesSet set;
    for (unsigned i = 0; i < 5; ++i) {
        const int n = depths[i];
        set.mItems[ComponentRangesSet::IndexRGB8 + i] = ComponentRangesItem(rgb(n), rgb(n), rgb(n), rgbAlpha(n));
        set.mItems[ComponentRangesSet::IndexColorDifference8 + i] =
            ComponentRangesItem(luma(n), chroma(n), chroma(n), colorDifferenceAlpha(n));
    }
    return set;
}

}  // namespace

bool ComponentRangesItem::operator==(const ComponentRangesItem& other) const
{
    for (unsigned i = 0; i < 4; ++i) {
        if (mComponents[i].mMin != other.mComponents[i].mMin || mComponents[i].mMax != other.mComponents[i].mMax)
            return false;
    }
    return true;
}

ComponentRangesSet::ComponentRangesSet(const ComponentRangesItem& rgb8, const ComponentRangesItem& rgb10,
                                       const ComponentRangesItem& rgb12, const ComponentRangesItem& rgb16,
                                       const ComponentRangesItem& rgbFloat, const ComponentRangesItem& colorDifference8,
                                       const ComponentRangesItem& colorDifference10,
                                       const ComponentRangesItem& colorDifference12,
                                       const ComponentRangesItem& colorDifference16,
                                       const ComponentRangesItem& colorDifferenceFloat)
    : mItems{rgb8,
             rgb10,
             rgb12,
             rgb16,
             rgbFloat,
             colorDifference8,
             colorDifference10,
             colorDifference12,
             colorDifference16,
             colorDifferenceFloat}
{
}

bool ComponentRangesSet::GetComponentRangesItem(bool isRGB, std::int32_t numeralSystem, std::int32_t bitDepth,
                                                ComponentRangesItem& rItem) const
{
    rItem = ComponentRangesItem();
    unsigned index = 0;
    switch (numeralSystem) {
    case DataFormats::NumeralINT:
        switch (bitDepth) {
        case 8: index = IndexRGB8; break;
        case 10: index = IndexRGB10; break;
        case 12: index = IndexRGB12; break;
        case 16: index = IndexRGB16; break;
        default:
            PCF_FAILED("switch(bitDepth)");
            return false;
        }
        break;
    case DataFormats::NumeralFLOAT:
        switch (bitDepth) {
        case 16:
        case 32:
            index = IndexRGBFloat;
            break;
        default:
            PCF_FAILED("switch(bitDepth)");
            return false;
        }
        break;
    default:
        PCF_FAILED("switch(numeralSystem)");
        return false;
    }
    if (!isRGB)
        index += IndexColorDifference8;
    rItem = mItems[index];
    return true;
}

ComponentRangesSet ComponentRangesSet::CreateFull() { return MakeSet(Full, Full, Full, FullCentred, Full); }

ComponentRangesSet ComponentRangesSet::CreateFullNormalizedFloat()
{
    return MakeSet(Full, Full, Full, FullCentredUnsignedFloat, Full);
}

ComponentRangesSet ComponentRangesSet::CreateFullNormalizedFloatQemrender()
{
    return MakeSet(Full, Full, Full, Full, Full);
}

ComponentRangesSet ComponentRangesSet::CreateFullSDIHDR() { return MakeSet(SdiFull, SdiFull, None, None, None); }

ComponentRangesSet ComponentRangesSet::CreateHeadAlphaHead() { return MakeSet(Head, Head, Head, HeadChroma, Head); }

ComponentRangesSet ComponentRangesSet::CreateHeadAlphaFull() { return MakeSet(Head, Full, Head, HeadChroma, Full); }

ComponentRangesSet ComponentRangesSet::CreateHeadAlphaFullNormalizedFloat()
{
    return MakeSet(Head, Full, Head, HeadChromaUnsignedFloat, Full);
}

Color::Matrix ColorRepresentationCoefficients::GetMatrixFromRGB() const
{
    const double scaleB = 0.5 / (1.0 - mKb);
    const double scaleR = 0.5 / (1.0 - mKr);
    return Color::Matrix(mKr, mKg, mKb,                                   // Y'
                         -mKr * scaleB, -mKg * scaleB, (1.0 - mKb) * scaleB,  // Pb
                         (1.0 - mKr) * scaleR, -mKg * scaleR, -mKb * scaleR,  // Pr
                         0.0, 0.0, 0.0, 1.0, 0.0);
}

}  // namespace CEC
}  // namespace ProcessingCoreFramework
