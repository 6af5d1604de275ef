// Drains arbitrary debug text in arbitrary chunks: every vectorised form of
// the drain gives the bytes, fill, state and verdict of the plain loop,
// never writes past the capacity and leaves nothing behind the fill.
//
// Input: byte 0 bit 0 the CR LF flag, bits 1-7 and byte 1 the capacity
// (1 to 32768); then records of one length byte (the chunk size) and the
// chunk's bytes.
#include "qeminfo/qeminfo.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct Result {
    std::vector<char> buffer;
    int fill = 0;
    int state = 0;
    int full = 0;
    int chunks = 0;
};

Result Run(const std::uint8_t* data, std::size_t size, int capacity, int crlf, int width)
{
    Result r;
    // Guard bytes past the capacity and its NUL catch a write beyond.
    r.buffer.assign(static_cast<std::size_t>(capacity) + 1 + 64, '\0');
    std::size_t at = 2;
    while (at < size) {
        const std::size_t length = std::min<std::size_t>(data[at], size - at - 1);
        const char* chunk = reinterpret_cast<const char*>(data + at + 1);
        at += 1 + length;
        ++r.chunks;
        r.full = qeminfo_drain_chunk_width(width, chunk, static_cast<int>(length), r.buffer.data(), capacity, &r.fill,
                                           &r.state, crlf);
        if (r.full)
            break;
    }
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const int crlf = data[0] & 1;
    const int capacity = 1 + (((data[0] >> 1) | (data[1] << 7)) & 0x7fff);
    const Result plain = Run(data, size, capacity, crlf, 0);
    Result fast;
    for (int width = 128; width <= qeminfo_drain_widest(); width *= 2) {
        fast = Run(data, size, capacity, crlf, width);
        if (fast.fill != plain.fill || fast.state != plain.state || fast.full != plain.full ||
            fast.chunks != plain.chunks || fast.buffer != plain.buffer)
            std::abort();
    }
    if (qeminfo_drain_widest() == 0)
        fast = plain;
    if (fast.fill < 0 || fast.fill > capacity || (fast.state & ~3) != 0)
        std::abort();
    for (std::size_t i = static_cast<std::size_t>(fast.fill); i < fast.buffer.size(); ++i) {
        if (fast.buffer[i] != '\0')
            std::abort();
    }
    return 0;
}
