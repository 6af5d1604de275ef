// The rectangle that the crop, resize, scaler and warper works take, in
// pixels; right and bottom are exclusive.
#pragma once

#include <cstdint>

struct QemRenderRect {
    std::int32_t left;
    std::int32_t top;
    std::int32_t right;
    std::int32_t bottom;
};
