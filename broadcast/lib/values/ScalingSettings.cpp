/*
 * Computes the factors that scale a source picture into a destination raster, and keeps the two
 * settings that steer this in XML. GetScaleFactors reads the mode and the keep-aspect flag and
 * changes neither. One static table ties each mode to its key, so ToXml and FromXml agree on the
 * texts.
 */
#include "broadcast/lib/values/ScalingSettings.h"

#include "broadcast/lib/values/SettingsXml.h"

#include <limits>

namespace bc {

namespace xml = settingsxml;

namespace {

// x + 0.5 truncated toward zero, held inside the range of int (extreme
// aspects would otherwise overflow the conversion).
int Nearest(double x)
{
    const double y = x + 0.5;
    // The negated test also catches NaN, which would otherwise reach the cast; it comes out as the
    // largest int.
    if (!(y < static_cast<double>(std::numeric_limits<int>::max())))
        return std::numeric_limits<int>::max();
    if (!(y > static_cast<double>(std::numeric_limits<int>::min())))
        return std::numeric_limits<int>::min();
    return static_cast<int>(y);
}

}  // namespace

const NameTables& ScalingSettings::ModeTables()
{
    static const NameTables tables =
        MakeNameTables({{Off, "off", "Off"}, {Crop, "crop", "Crop"}, {Box, "box", "Box"}, {Fit, "fit", "Fit"}});
    return tables;
}

bool ScalingSettings::operator==(const ScalingSettings& other) const
{
    return mAutoScale == other.mAutoScale && mKeepOriginalAspectRatio == other.mKeepOriginalAspectRatio;
}

void ScalingSettings::ToXml(QDomElement& element) const
{
    if (!xml::CanWrite(element))
        return;
    xml::WriteKey(element, "autoscale", ModeTables().keys, mAutoScale);
    xml::WriteBool(element, "keeporiginalaspectratio", mKeepOriginalAspectRatio);
}

void ScalingSettings::FromXml(const QDomElement& element)
{
    *this = ScalingSettings();
    if (element.isNull())
        return;
    xml::ReadKey(element, "autoscale", ModeTables().keys, Off, mAutoScale);
    xml::ReadBool(element, "keeporiginalaspectratio", mKeepOriginalAspectRatio);
}

void ScalingSettings::GetScaleFactors(double& horizontal, double& vertical, int sourceWidth, int sourceHeight,
                                      double sourceAspect, int destinationWidth, int destinationHeight,
                                      double destinationAspect) const
{
    horizontal = 1.0;
    vertical = 1.0;
    // "not greater than 0" takes NaN in too.
    if (sourceWidth <= 0 || sourceHeight <= 0 || destinationWidth <= 0 || destinationHeight <= 0 ||
        !(sourceAspect > 0) || !(destinationAspect > 0))
        return;
    const double ws = sourceWidth, hs = sourceHeight, wd = destinationWidth, hd = destinationHeight;
    // Without the aspect, Crop and Fit both stretch each axis to the full destination, while Off
    // and Box stay at 1.0.
    if (!mKeepOriginalAspectRatio) {
        if (mAutoScale == Crop || mAutoScale == Fit) {
            horizontal = wd / ws;
            vertical = hd / hs;
        }
        return;
    }
    const double ps = sourceAspect / (ws / hs);
    const double pd = destinationAspect / (wd / hd);
    // v is the source width in destination pixels, h the height that follows when v is stretched
    // to the destination width. 720x576 at 4:3 into 1920x1080 at 16:9 gives v = 768 and h = 1440.
    const int v = Nearest(ws * ps / pd);
    if (v <= 0)
        return;  // the source is narrower than half a destination pixel
    const int h = Nearest(hs * (wd / v));
    bool fitHeight;
    switch (mAutoScale) {
    case Off:
        horizontal = ps / pd;
        return;
    case Crop:
        fitHeight = h < hd;
        break;
    case Fit:
        fitHeight = h > hd;
        break;
    default:
        return;
    }
    // In that example Fit sees 1440 above 1080 and fits the height: 1.875 vertically, 1440 / 720 =
    // 2.0 horizontally. Crop fills the width and lets the height run over.
    if (fitHeight) {
        vertical = hd / hs;
        horizontal = Nearest(v * (hd / hs)) / ws;
    } else {
        horizontal = wd / ws;
        vertical = h / hs;
    }
}

}  // namespace bc
