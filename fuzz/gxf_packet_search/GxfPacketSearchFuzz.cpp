// The GXF packet searches over a buffer from outside: each search ends,
// every packet found has a length of at least its header and lies at or
// after the start, and walking from packet to packet ends (a declared length
// of 0 must not hold the walk in place). Media packets passed feed the
// random-access index, which must accept or refuse them without harm.
#include "omek/gxf/OmekGxfLib.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 20))
        return 0;
    const std::vector<std::uint8_t> bytes(data, data + size);
    const int n = static_cast<int>(size);
    OmekGxfLib lib;
    std::uint8_t table[256];
    std::fill(table, table + 256, GxfRandomAccess::NoTrack);
    for (int i = 0; i < 4; ++i)
        table[i] = static_cast<std::uint8_t>(i);
    lib.mAlternativeFlt.Initialize(&lib, 0, 100000, 1 << 30, 1024, table, 4, GxfRandomAccess::INTERPOLATING_FLT);

    int offset = 0;
    int steps = 0;
    while (offset >= 0 && offset <= n - 16) {
        const std::uint8_t* packet = nullptr;
        int type = 0;
        std::uint32_t length = 0;
        if (!lib.FindNextPacket(&packet, &type, &length, bytes.data(), n, offset, 0))
            break;
        Check(packet >= bytes.data() + offset && length >= 16);
        const std::int64_t next = (packet - bytes.data()) + static_cast<std::int64_t>(length);
        Check(next > offset);
        offset = next > n ? n : static_cast<int>(next);
        Check(++steps <= n);
    }

    offset = 0;
    steps = 0;
    while (offset >= 0 && offset <= n - 32) {
        const std::uint8_t* packet = nullptr;
        MediaPreamble preamble;
        std::uint32_t length = 0;
        std::int32_t distance = 0;
        bool decided = false;
        const bool found = lib.FindNextMediaPacket(&packet, &preamble, &length, &distance, &decided, bytes.data(), n,
                                                   offset, 4096, false, 0, 100, 0xFF, 8);
        if (!found)
            break;
        Check(packet >= bytes.data() + offset && length >= 16 && decided && distance == 0);
        const std::int64_t next = (packet - bytes.data()) + static_cast<std::int64_t>(length);
        offset = next > n ? n : static_cast<int>(next);
        Check(++steps <= n);
    }
    std::int64_t start = 0;
    if (lib.mAlternativeFlt.Start(&start, 1, 100, 0)) {
        Check(start >= 0 && start <= (1 << 30));
        bool shallBreak = false;
        lib.mAlternativeFlt.ShallBreak(&shallBreak, 1, 3);
        lib.mAlternativeFlt.Next(&start, 1);
    }
    return 0;
}
