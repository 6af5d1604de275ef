// Marker range texts as the media engine sends them back, and the string
// operations they go through.
#include "qemcore/MarkerRange.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);  // stops at the first zero byte below
    const MCString input(text.c_str());

    QemCore::MarkerRange marker;
    if (marker.FromString(input)) {
        // What was read writes back to a text that reads the same values.
        QemCore::MarkerRange again;
        if (!again.FromString(marker.ToString()) || again.start != marker.start || again.count != marker.count ||
            again.type != marker.type)
            std::abort();
    }

    // The same text through the substitution and slicing operations.
    char buffer[16];
    MCString small(buffer, sizeof buffer);
    small.Assign(input.CStr());
    small.Append(input);
    if (small.Length() != 2 * input.Length() || std::strlen(small.CStr()) != small.Length())
        std::abort();
    const MCString substituted = input.Arg(small).Arg(static_cast<std::int64_t>(size), -8, 16, '0');
    substituted.Mid(static_cast<std::int64_t>(size % 7), 5).Right(3).Left(2);
    bool ok = false;
    input.ToInt64(&ok, static_cast<int>(size % 40));
    input.IndexOf("=", static_cast<std::int64_t>(size % 5));
    return 0;
}
