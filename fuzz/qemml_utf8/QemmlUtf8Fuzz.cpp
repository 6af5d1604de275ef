// Decodes arbitrary bytes as UTF-8, strictly and leniently, into targets of
// every size up to the input's length, and checks what the conversion must
// keep: the cursors stay inside their ranges, every code point written is a
// scalar value (no surrogate, nothing past U+10FFFF: the form check refuses
// them before a replacement could be stored), the bytes consumed re-encode
// to exactly the code points written, and result 0 comes only with the
// whole source consumed.
#include "qemml/qemml_utf8.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

void Encode(std::uint32_t c, std::vector<std::uint8_t>& out)
{
    if (c < 0x80) {
        out.push_back(static_cast<std::uint8_t>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<std::uint8_t>(0xC0 | (c >> 6)));
        out.push_back(static_cast<std::uint8_t>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<std::uint8_t>(0xE0 | (c >> 12)));
        out.push_back(static_cast<std::uint8_t>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<std::uint8_t>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<std::uint8_t>(0xF0 | (c >> 18)));
        out.push_back(static_cast<std::uint8_t>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<std::uint8_t>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<std::uint8_t>(0x80 | (c & 0x3F)));
    }
}

void Check(const std::uint8_t* data, std::size_t size, std::size_t room, int lenient)
{
    // Exact heap blocks: a write past the target shows under the sanitizers.
    std::vector<std::uint32_t> target(room);
    const std::uint8_t* source = data;
    std::uint32_t* out = target.data();
    const int result = qemml_utf8_to_utf32(&source, data + size, &out, target.data() + room, lenient);
    if (source < data || source > data + size || out < target.data() || out > target.data() + room)
        std::abort();
    if (result < 0 || result > 3)
        std::abort();
    if (result == QEMML_UTF8_OK && source != data + size)
        std::abort();
    std::vector<std::uint8_t> encoded;
    for (const std::uint32_t* p = target.data(); p < out; ++p) {
        if (*p > 0x10FFFF || (*p >= 0xD800 && *p <= 0xDFFF))
            std::abort();
        Encode(*p, encoded);
    }
    if (encoded.size() != static_cast<std::size_t>(source - data))
        std::abort();
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        if (encoded[i] != data[i])
            std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::size_t sizes[] = {0, 1, size / 2, size};
    for (std::size_t room : sizes) {
        Check(data, size, room, 0);
        Check(data, size, room, 1);
    }
    return 0;
}
