// The Log90 conversion tables of CineForm raw material: 65536 entries of
// 16 bits each, built once on first use by any thread and read without a
// lock afterwards.
//   LinToLog90[i] = trunc(min(ln(1 + 89 i / 65536) / ln(90) x 65536, 65535))
//   Log90ToLin[i] = trunc((90^(i / 65536) - 1) / 89 x 65535)
#pragma once

#include <cstdint>

namespace QemCineForm {

class Lut {
public:
    // The table, or null (logged) when it cannot be built.
    static const std::uint16_t* LinToLog90();
    static const std::uint16_t* Log90ToLin();
};

}  // namespace QemCineForm
