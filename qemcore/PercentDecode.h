// Decoding of URL percent escapes.
#pragma once

#include <string>

namespace QemCore {

// Each "%" followed by two hexadecimal digits becomes the byte they give;
// other characters are copied. A "%" followed by fewer than two characters,
// or by two that are no hexadecimal number, makes the whole result empty.
std::string PercentDecode(const std::string& text);

}  // namespace QemCore
