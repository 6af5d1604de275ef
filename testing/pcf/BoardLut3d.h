// A dense float RGB 3D LUT over the board's input range (0 to 65536/65535),
// as the board's 3D LUT takes it, for the tests and benchmarks of board
// colour correction. Each node holds its normalised position, mixed by
// `twist` with the next component's (0 gives the identity).
#pragma once

#include "pcf/pcf/Lut.h"

#include <cstddef>
#include <vector>

namespace qemtest {

struct BoardLut3d {
    explicit BoardLut3d(std::size_t nodes = 17, float twist = 0.0f);
    // lut points into values: a copy would point into the original's.
    BoardLut3d(const BoardLut3d&) = delete;
    BoardLut3d& operator=(const BoardLut3d&) = delete;

    std::size_t n;
    std::vector<float> values;
    ProcessingCoreFramework::Color::Lut3d lut;
};

}  // namespace qemtest
