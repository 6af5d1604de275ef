// The header compaction and the layout parse of the board driver layer
// over hostile sources. The first byte chooses the entry and its settings
// (decode flags, device type 10, header room, table capacity), the next
// eight the two field regions; the rest is the source, copied into a
// block of its exact size. Both entries end, write nothing outside their
// buffers, and report sizes that fit them.
#include "platform/sv/sv_private.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

std::uint32_t Word(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 9)
        return 0;
    const std::uint8_t mode = data[0];
    const std::size_t count = size - 9;
    std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[count ? count : 1]);
    std::memcpy(block.get(), data + 9, count);
    const std::int32_t length = static_cast<std::int32_t>(count);
    const std::int32_t room = (mode & 0x08) ? 64 : 2048;
    std::unique_ptr<std::uint8_t[]> header(new std::uint8_t[static_cast<std::size_t>(room)]);

    if (mode & 0x01) {
        std::uint32_t d[SV_JP2HEADER_WORDS] = {};
        std::int32_t headersize = (mode & 0x02) ? 0 : room;
        std::int32_t soc = -1, sot = -1, eoc = -1;
        const int result = sv_jp2k_jp2header_compact(nullptr, block.get(), length, header.get(), &headersize, &soc,
                                                     &sot, &eoc, d);
        Check(headersize >= 0 && headersize <= room);
        if (result == SV_OK) {
            Check(soc >= 0 && soc < length && sot > soc && sot < length && eoc > sot && eoc + 2 <= length);
            Check(d[8] >= 1 && d[8] <= 8);
        }
        return 0;
    }

    sv_handle board;
    board.devicetype = (mode & 0x02) ? 10 : 1;
    sv_jp2k_parse_request r;
    r.codestream = block.get();
    r.length = length;
    r.flags = ((mode & 0x10) ? SV_JP2DECODE_FIELDS : 0u) | ((mode & 0x20) ? SV_JP2DECODE_SECONDFIRST : 0u) |
              ((mode & 0x40) ? SV_JP2HEADER_STORAGE_RGB444 : 0u);
    r.field1start = Word(data + 1);
    r.field1length = Word(data + 3);
    r.field2start = Word(data + 5);
    r.field2length = Word(data + 7);
    const std::size_t hostsize = (mode & 0x04) ? 4096 : 65536;
    void* host = std::aligned_alloc(512, hostsize);
    r.hostbuffer = (mode & 0x80) ? static_cast<std::uint8_t*>(host) : nullptr;
    r.hostsize = static_cast<std::uint32_t>(hostsize);
    std::int32_t headersize = room;
    std::int32_t offset = -1;
    std::uint32_t d[SV_JP2HEADER_WORDS] = {};
    std::uint32_t table[SV_JP2TILEPART_ENTRIES * SV_JP2TILEPART_WORDS] = {};
    std::int32_t entries = (mode & 0x08) ? 2 : SV_JP2TILEPART_ENTRIES;
    const std::int32_t capacity = entries;
    sv_jp2k_jp2header_parse(&board, &r, header.get(), &headersize, &offset, d, table, &entries);
    Check(headersize >= 0 && headersize <= room);
    Check(entries >= 0 && entries <= capacity);
    std::free(host);
    return 0;
}
