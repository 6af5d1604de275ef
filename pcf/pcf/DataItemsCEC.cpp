#include "pcf/pcf/DataItemsCEC.h"

namespace ProcessingCoreFramework {
namespace DataItemsCEC {

#define QEM_DATA_ID(name) const DataIDs::DataIDInteger name(std::string("DataItemsCEC::" #name))

QEM_DATA_ID(IDColorSpaceRec601);
QEM_DATA_ID(IDColorSpaceRec709);
QEM_DATA_ID(IDColorSpaceXYZ);
QEM_DATA_ID(IDTransferFunctionPlainGamma2point4);
QEM_DATA_ID(IDTransferFunctionDCDM);
QEM_DATA_ID(IDColorRepresentationRGB);
QEM_DATA_ID(IDColorRepresentationYPbPr601);
QEM_DATA_ID(IDColorRepresentationYPbPr709);
QEM_DATA_ID(IDColorRepresentationYPbPr240M);
QEM_DATA_ID(IDEncodingRangeFull);
QEM_DATA_ID(IDEncodingRangeHeadAlphaFull);

}  // namespace DataItemsCEC
}  // namespace ProcessingCoreFramework
