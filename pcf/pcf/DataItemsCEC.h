// The named colour-encoding IDs of the processing framework that the media
// library uses. Their numbers follow the order of their definitions (all are
// created during static initialisation), so they are only compared with one
// another, never with literal numbers.
#pragma once

#include "pcf/pcf/DataIDs.h"

namespace ProcessingCoreFramework {
namespace DataItemsCEC {

extern const DataIDs::DataIDInteger IDColorSpaceRec601;
extern const DataIDs::DataIDInteger IDColorSpaceRec709;
extern const DataIDs::DataIDInteger IDColorSpaceXYZ;
extern const DataIDs::DataIDInteger IDTransferFunctionPlainGamma2point4;
extern const DataIDs::DataIDInteger IDTransferFunctionDCDM;
extern const DataIDs::DataIDInteger IDColorRepresentationRGB;
extern const DataIDs::DataIDInteger IDColorRepresentationYPbPr601;
extern const DataIDs::DataIDInteger IDColorRepresentationYPbPr709;
extern const DataIDs::DataIDInteger IDColorRepresentationYPbPr240M;
extern const DataIDs::DataIDInteger IDEncodingRangeFull;
extern const DataIDs::DataIDInteger IDEncodingRangeHeadAlphaFull;

}  // namespace DataItemsCEC
}  // namespace ProcessingCoreFramework
