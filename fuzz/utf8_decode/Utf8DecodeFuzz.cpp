// Decodes arbitrary bytes as UTF-8 and checks what every decoding must keep:
// the result encodes to valid UTF-8 that decodes to the same text, a NUL
// character comes only from a zero byte, and input without replacements
// comes back byte for byte.
#include "qemcore/vastrelon/Utilities.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using U = vastrelon::Utilities;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::u16string text = U::Utf8ToWString(bytes);
    const std::string encoded = U::WStringToUtf8(text);
    if (U::Utf8ToWString(encoded) != text)
        std::abort();
    if (std::count(text.begin(), text.end(), u'\0') != std::count(bytes.begin(), bytes.end(), '\0'))
        std::abort();
    if (text.find(u'\uFFFD') == std::u16string::npos && encoded != bytes)
        std::abort();
    if (text.size() > bytes.size())
        std::abort();
    // The pointer form reads up to the terminating zero byte.
    if (bytes.find('\0') == std::string::npos && U::Utf8ToWString(bytes.c_str()) != text)
        std::abort();
    return 0;
}
