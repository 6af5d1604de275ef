#include "testing/pcf/BoardLut3d.h"

#include "pcf/pcf/DeviceHandle.h"

namespace qemtest {

BoardLut3d::BoardLut3d(std::size_t nodes, float twist) : n(nodes), values(n * n * n * 3)
{
    using namespace ProcessingCoreFramework;
    using namespace ProcessingCoreFramework::Color;
    const float d = static_cast<float>(n - 1);
    for (std::size_t b = 0; b < n; ++b)
        for (std::size_t g = 0; g < n; ++g)
            for (std::size_t r = 0; r < n; ++r) {
                float* p = &values[((b * n + g) * n + r) * 3];
                p[0] = (1.0f - twist) * r / d + twist * g / d;
                p[1] = (1.0f - twist) * g / d + twist * b / d;
                p[2] = (1.0f - twist) * b / d + twist * r / d;
            }
    const LutParameters3d params(3, n, LutNodeTypeFloat32, LutComponentOrderRGB, LutComponentPackingInterleaved,
                                 LutMemoryAlignLinear, LutSectionRangeNormalized,
                                 LutSectionParameters({0.0, 0.0}, {65536.0 / 65535.0, 1.0}));
    lut = Lut3d(params, LutMemory(LutDataPointer(values.data(), DeviceHandleCPU(), n * n * n * 12, 1, 1)));
}

}  // namespace qemtest
