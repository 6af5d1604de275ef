// Colour decision list values as edit lists carry them (*ASC_SOP and
// *ASC_SAT comments).
#include "qemcore/Cdl.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<int>(size));
    const QemCore::CdlSop sop = QemCore::ParseCdlSop(text);
    const double saturation = QemCore::ParseCdlSaturation(text);
    (void)sop;
    (void)saturation;
    return 0;
}
