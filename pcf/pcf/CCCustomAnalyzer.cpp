/*
 * Resamples the planes of a 1D LUT from one node count and input section to another by linear
 * interpolation. The arguments are checked first, so a call that returns false has written
 * nothing. Each destination node is then turned into an input position, mapped to a fractional
 * source node, read through a ReadNode overload as a double and stored through a WriteNode
 * overload. The overloads hold all knowledge of the storage types, which keeps the loop the same
 * for float and integer planes.
 */
#include "pcf/pcf/CCCustomAnalyzer.h"

#include "pcf/pcf/PcfLog.h"

#include <cmath>

namespace ProcessingCoreFramework {
namespace ColorCorrection {
namespace CCCustom {
namespace {

double ReadNode(const float* plane, std::size_t k) { return static_cast<double>(plane[k]); }
// Integer codes are scaled so that 65535 reads as 1.0; float nodes are taken as they are.
double ReadNode(const std::uint16_t* plane, std::size_t k) { return static_cast<double>(plane[k]) / 65535.0; }
// The 32-bit planes use the same 16-bit scale, so the divisor is 65535 here too and not the range
// of the type.
double ReadNode(const std::uint32_t* plane, std::size_t k) { return static_cast<double>(plane[k]) / 65535.0; }

// Float planes are not clamped, so values below 0 or above 1 survive.
void WriteNode(float* plane, std::size_t j, double v) { plane[j] = static_cast<float>(v); }

void WriteNode(std::uint32_t* plane, std::size_t j, double v)
{
    // Adding 0.5 makes the truncating cast below round to nearest: 0.5 gives 32767.5 + 0.5 =
    // 32768. For 1.0 the sum is 65535.5, which the upper limit brings back to 65535.
    double code = v * 65535.0 + 0.5;
    // The negated tests also send a NaN to 0.
    if (!(code <= 65535.0))
        code = 65535.0;
    if (!(code >= 0.0))
        code = 0.0;
    // The limits must come before this cast, because converting a double outside the range of the
    // integer type is undefined.
    plane[j] = static_cast<std::uint32_t>(code);
}

}  // namespace

// The node counts hold for all planes of a side. Destination planes must not overlap their source,
// since nodes are written while later ones are still being read.
template <typename TSrc, typename TDst>
bool Analyzer::ConvertLut1d(std::vector<const TSrc*> memPointersSrc, std::vector<TDst*> memPointersDst,
                            std::size_t numNodesSrc, std::size_t numNodesDst, bool isAlphaIdentity,
                            const Color::LutSectionParameters& rSectionSrc,
                            const Color::LutSectionParameters& rSectionDst)
{
    const std::vector<const TSrc*>& mem_pointers_src = memPointersSrc;
    if (memPointersSrc.empty()) {
        PCF_FAILED("memPointersSrc.empty()");
        return false;
    }
    if (mem_pointers_src.size() != memPointersDst.size()) {
        PCF_FAILED("mem_pointers_src.size() != memPointersDst.size()");
        return false;
    }
    if (numNodesSrc < Color::LutLimitMinNumNodes) {
        PCF_FAILED("numNodesSrc < Color::LutLimitMinNumNodes");
        return false;
    }
    if (numNodesDst < Color::LutLimitMinNumNodes) {
        PCF_FAILED("numNodesDst < Color::LutLimitMinNumNodes");
        return false;
    }
    if (!rSectionSrc.IsValidNormalized()) {
        PCF_FAILED("!rSectionSrc.IsValidNormalized()");
        return false;
    }
    if (!rSectionDst.IsValidNormalized()) {
        PCF_FAILED("!rSectionDst.IsValidNormalized()");
        return false;
    }
    for (std::size_t c = 0; c < memPointersSrc.size(); ++c) {
        // A null source is accepted for plane 3 alone, and only with isAlphaIdentity, because that
        // plane is then never read. Its destination is still required.
        if (!memPointersDst[c] || (!memPointersSrc[c] && !(isAlphaIdentity && c == 3))) {
            PCF_FAILED("A plane pointer is null");
            return false;
        }
    }

    const double dstLo = rSectionDst.mLo.mX;
    const double dstWidth = rSectionDst.mHi.mX - rSectionDst.mLo.mX;
    const double srcLo = rSectionSrc.mLo.mX;
    const double srcWidth = rSectionSrc.mHi.mX - rSectionSrc.mLo.mX;
    // Positions run over the intervals between nodes, one fewer than the nodes, so that the first
    // and last node fall exactly on the section's ends.
    const double dstLast = static_cast<double>(numNodesDst - 1u);
    const double srcLast = static_cast<double>(numNodesSrc - 1u);

    for (std::size_t c = 0; c < memPointersSrc.size(); ++c) {
        const TSrc* src = memPointersSrc[c];
        TDst* dst = memPointersDst[c];
        // Plane 3 becomes an identity ramp: each node stores its own input position x, whatever
        // the source holds.
        const bool ramp = isAlphaIdentity && c == 3;
        for (std::size_t j = 0; j < numNodesDst; ++j) {
            const double x = static_cast<double>(j) / dstLast * dstWidth + dstLo;
            double v = x;
            if (!ramp) {
                // Example with 3 source nodes, 5 destination nodes and both sections 0 to 1: j = 1
                // gives x = 0.25 and m = 0.25 * 2 = 0.5, halfway between source nodes 0 and 1.
                double m = (x - srcLo) / srcWidth * srcLast;
                // At or beyond the ends the end node; never extrapolated.
                if (!(m < srcLast))
                    m = srcLast;
                // With m held between 0 and srcLast, neither the floor nor the ceiling below can
                // index outside the source plane.
                if (!(m > 0.0))
                    m = 0.0;
                const double f = std::floor(m);
                // On a whole m, ceil equals floor, so the node's value is taken exactly and the
                // last node needs no neighbour beyond it.
                const double g = std::ceil(m);
                const double sf = ReadNode(src, static_cast<std::size_t>(f));
                const double sg = ReadNode(src, static_cast<std::size_t>(g));
                v = sf + (sg - sf) * (m - f);
            }
            WriteNode(dst, j, v);
        }
    }
    return true;
}

// The template body is visible only in this unit, so each source and destination pairing that
// callers use must be instantiated here. A new destination type also needs its own WriteNode
// overload.
template bool Analyzer::ConvertLut1d<float, float>(std::vector<const float*>, std::vector<float*>, std::size_t,
                                                   std::size_t, bool, const Color::LutSectionParameters&,
                                                   const Color::LutSectionParameters&);
template bool Analyzer::ConvertLut1d<std::uint16_t, float>(std::vector<const std::uint16_t*>, std::vector<float*>,
                                                           std::size_t, std::size_t, bool,
                                                           const Color::LutSectionParameters&,
                                                           const Color::LutSectionParameters&);
template bool Analyzer::ConvertLut1d<std::uint32_t, float>(std::vector<const std::uint32_t*>, std::vector<float*>,
                                                           std::size_t, std::size_t, bool,
                                                           const Color::LutSectionParameters&,
                                                           const Color::LutSectionParameters&);
template bool Analyzer::ConvertLut1d<float, std::uint32_t>(std::vector<const float*>, std::vector<std::uint32_t*>,
                                                           std::size_t, std::size_t, bool,
                                                           const Color::LutSectionParameters&,
                                                           const Color::LutSectionParameters&);
template bool Analyzer::ConvertLut1d<std::uint16_t, std::uint32_t>(std::vector<const std::uint16_t*>,
                                                                   std::vector<std::uint32_t*>, std::size_t,
                                                                   std::size_t, bool,
                                                                   const Color::LutSectionParameters&,
                                                                   const Color::LutSectionParameters&);
template bool Analyzer::ConvertLut1d<std::uint32_t, std::uint32_t>(std::vector<const std::uint32_t*>,
                                                                   std::vector<std::uint32_t*>, std::size_t,
                                                                   std::size_t, bool,
                                                                   const Color::LutSectionParameters&,
                                                                   const Color::LutSectionParameters&);

}  // namespace CCCustom
}  // namespace ColorCorrection
}  // namespace ProcessingCoreFramework
