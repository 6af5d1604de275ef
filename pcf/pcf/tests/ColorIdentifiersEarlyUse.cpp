// Copies of colour identifiers taken while this translation unit's static
// objects are initialised, before the library's own (the test's objects
// precede the library on the link line).
#include "pcf/pcf/DataItemsCEC.h"

namespace colourtest {

extern const ProcessingCoreFramework::DataIDs::DataIDInteger gEarlyDefault;
extern const ProcessingCoreFramework::DataIDs::DataIDInteger gEarlyRec709;

const ProcessingCoreFramework::DataIDs::DataIDInteger gEarlyDefault =
    ProcessingCoreFramework::DataItemsCEC::IDChromaSamplingFiltertaps422_Default;
const ProcessingCoreFramework::DataIDs::DataIDInteger gEarlyRec709 =
    ProcessingCoreFramework::DataItemsCEC::IDColorSpaceRec709;

}  // namespace colourtest
