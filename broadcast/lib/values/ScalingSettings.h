// bc::ScalingSettings: how a picture of one raster is fitted into another
// (off, crop, box, fit), keeping the display aspect or not, and the scale
// factors that follow. The channel I/O and record settings each hold one
// under "scale".
#pragma once

#include "broadcast/lib/values/SettingsXml.h"

#include <QDomElement>

#include <cstdint>

namespace bc {

class ScalingSettings {
public:
    enum Mode : std::int32_t { Off = 0, Crop = 1, Box = 2, Fit = 3 };

    ScalingSettings() = default;

    bool operator==(const ScalingSettings& other) const;
    bool operator!=(const ScalingSettings& other) const { return !(*this == other); }

    // "autoscale" (key) and "keeporiginalaspectratio", find-or-create.
    void ToXml(QDomElement& element) const;
    // Resets to the built-in defaults first, whatever the record held; a
    // missing child keeps them, an "autoscale" text that is no key gives 0.
    void FromXml(const QDomElement& element);

    // Horizontal and vertical factors that fit the source picture into the
    // destination; 1.0 and 1.0 for sizes of 0 or less and aspects that are
    // not above 0.
    void GetScaleFactors(double& horizontal, double& vertical, int sourceWidth, int sourceHeight,
                         double sourceAspect, int destinationWidth, int destinationHeight,
                         double destinationAspect) const;

    static const NameTables& ModeTables();

    std::int32_t mAutoScale = Fit;
    bool mKeepOriginalAspectRatio = true;
};

}  // namespace bc
