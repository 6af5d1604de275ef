// ProcessingCoreFramework::ColorCorrection::CCCustom::Analyzer: the analyser
// of the custom curves correction. Here: the resampling of 1D LUT planes onto
// another node count and input interval (ConvertLut1d), which needs none of
// the analyser's state.
#pragma once

#include "pcf/pcf/LutParameters.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ProcessingCoreFramework {
namespace ColorCorrection {
namespace CCCustom {

class Analyzer {
public:
    // Resamples each source plane onto the destination plane of the same
    // index. Node j of a plane of N nodes stands for the input
    // lo.x + j / (N - 1) x (hi.x - lo.x) of its section (both sections are
    // normalized and span the whole node range); a destination node takes
    // the source curve, linearly interpolated, at its input, clamped to the
    // source's ends. With isAlphaIdentity plane 3 becomes the identity ramp
    // instead. Nodes are read as float, or 16/32-bit codes / 65535; written as
    // float, or as round(v x 65535) clamped to 0..65535 in 32 bits.
    // Instances: source float, uint16_t or uint32_t; destination float or
    // uint32_t. False (logged) before any plane is written when the planes,
    // node counts or sections are not usable.
    template <typename TSrc, typename TDst>
    static bool ConvertLut1d(std::vector<const TSrc*> memPointersSrc, std::vector<TDst*> memPointersDst,
                             std::size_t numNodesSrc, std::size_t numNodesDst, bool isAlphaIdentity,
                             const Color::LutSectionParameters& rSectionSrc,
                             const Color::LutSectionParameters& rSectionDst);
};

}  // namespace CCCustom
}  // namespace ColorCorrection
}  // namespace ProcessingCoreFramework
