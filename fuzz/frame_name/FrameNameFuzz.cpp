// Frame file names from templates that come from option strings and clip
// lists. Checks what must hold for any template: no directive reaches the
// C library's formatter unchecked (a "%s" or "%n" would read or write
// through a pointer that is not there), the name always ends inside the
// buffer, nothing is written behind it, and a name that was built has no
// '%' left except those the template escaped.
//
// Input: byte 0 picks the buffer size (1..256), bytes 1-2 the frame number,
// byte 3 frames per folder (0..15); the rest is the template.

#include "omek/io/omek_io.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    const int allocated = 1 + data[0];
    const int frame = data[1] | data[2] << 8;
    const int framesPerDir = data[3] & 15;
    const std::string tmpl(reinterpret_cast<const char*>(data + 4), size - 4);  // may hold NUL bytes

    const char guard = 0x5A;
    std::vector<char> out(static_cast<std::size_t>(allocated) + 1, guard);
    const bool ok = OmekIo::FileName(out.data(), allocated, tmpl.c_str(), nullptr, frame, framesPerDir);
    Check(out[static_cast<std::size_t>(allocated)] == guard);
    const std::size_t length = strnlen(out.data(), static_cast<std::size_t>(allocated));
    Check(length < static_cast<std::size_t>(allocated));
    if (ok) {
        const char* text = tmpl.c_str();
        std::size_t escapes = 0;
        for (const char* p = std::strstr(text, "%%"); p; p = std::strstr(p + 2, "%%"))
            ++escapes;
        std::size_t percents = 0;
        for (std::size_t i = 0; i < length; ++i)
            percents += out[i] == '%';
        Check(percents <= escapes);
    }
    return 0;
}
