// The description files of MPEG stream recordings from outside: the header
// file (key, BER lengths, typed structures) and the frame table (header,
// skipped blocks, copy record, frame entries), both read from the same
// bytes. Nothing may read outside them; a table that is accepted holds one
// record per announced frame, and a copy it keeps lies inside the table.
#include "omek/codec/MediastreamFiles.h"

#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

void Fail(int line)
{
    std::fprintf(stderr, "check failed at line %d\n", line);
    __builtin_trap();
}
#define Check(condition) ((condition) ? (void)0 : Fail(__LINE__))

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1 << 20))
        return 0;
    std::vector<std::uint8_t> bytes(data, data + size);  // exact size: reads beyond it are caught
    mediastream::Header header;
    mediastream::ParseHeader(bytes.data(), bytes.size(), header);
    mediastream::FrameTable table;
    if (mediastream::ParseFrameTable(bytes.data(), bytes.size(), table)) {
        Check(table.howManyFrames > 0);
        Check(table.frames.size() == table.howManyFrames);
        Check(44 + static_cast<std::uint64_t>(table.entryOffset) + 10ull * table.howManyFrames <= size);
        if (table.hasCopy)
            Check(table.copyStart < table.copyEnd && table.copyEnd <= table.howManyFrames);
    }
    return 0;
}
