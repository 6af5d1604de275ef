#include "libqemmxf/TimecodeComponents.h"

#include "libqemmxf/MxfLog.h"

namespace QemMxf {

namespace {
constexpr const char* kSource = "vrel/libqemmxf/mxf_timecode_components";
}

TimecodeComponent TimecodeComponents::GetComponent(int index) const
{
    if (index < 0 || index >= mTcComponentsCount || index >= kMaxComponents) {
        QEMMXF_ERROR("QemMxf::TimecodeComponents::GetComponent", "pos >= mTcComponentsCount");
        return TimecodeComponent();
    }
    return mComponents[index];
}

} // namespace QemMxf
