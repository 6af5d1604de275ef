// Decodes arbitrary text with UrlDecode and checks its rules: text without
// '%' comes back unchanged; otherwise the result is empty or every escape
// took exactly three characters.
#include "qemcore/vastrelon/Utilities.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string decoded = vastrelon::Utilities::UrlDecode(text);
    if (text.find('%') == std::string::npos) {
        if (decoded != text)
            std::abort();
        return 0;
    }
    if (decoded.empty())
        return 0;
    // Count the escapes the way the decoder walks the text.
    size_t escapes = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%') {
            ++escapes;
            i += 2;
        }
    }
    if (decoded.size() != text.size() - 2 * escapes)
        std::abort();
    return 0;
}
