/*
 * Builds the colour format anew from constant colour identifiers on each call and returns it by
 * value, so this code keeps no state between calls.
 */
#include "pcf/pcf/BurninColorFormat.h"

#include "pcf/pcf/DataItemsCEC.h"

namespace ProcessingCoreFramework {

ColorFormat CreateColorFormatBurnin()
{
    return ColorFormat(DataItemsCEC::IDColorSpaceRec709, DataItemsCEC::IDTransferFunctionSMPTE,
                       DataItemsCEC::IDColorRepresentationRGB, DataItemsCEC::IDEncodingRangeFull,
                       DataIDs::DataIDInteger::Bypass(), DataIDs::DataIDInteger::Bypass());
}

}  // namespace ProcessingCoreFramework
