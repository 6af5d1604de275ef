// Reads arbitrary bytes as a board header block from an application's header
// buffer of a stated length, then writes the frame record back into short
// application buffers and into a block that copies the ancillary items of
// what was read. Every buffer is an exact heap block, so a read or write
// past its length shows under the sanitizers.
//
// Input: byte 0 and 1 give the stated buffer length (at most the rest of the
// input), byte 2 the size of the write buffer; the rest is the block.
#include "qemml/qemml_buffer.h"
#include "qemml/qemml_header.h"

#include <cstdint>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    const std::size_t stated = (static_cast<std::size_t>(data[0]) | static_cast<std::size_t>(data[1]) << 8);
    const std::size_t writebytes = data[2];
    const std::size_t bytes = std::min(stated, size - 3);
    std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[bytes ? bytes : 1]);
    if (bytes)
        std::memcpy(block.get(), data + 3, bytes);
    qemml_bufferinfo* record = qemml_bufferinfo_new();
    if (!record)
        return 0;
    qemml_read_header(nullptr, record, nullptr, &record->frames[0], block.get(), static_cast<std::int32_t>(bytes));
    // A second read sees the block as the first left it (VTF becomes NOP).
    qemml_read_header(nullptr, record, nullptr, &record->frames[1], block.get(), static_cast<std::int32_t>(bytes));
    std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[writebytes ? writebytes : 1]);
    qemml_write_header(nullptr, record, nullptr, &record->frames[0], out.get(), static_cast<std::int32_t>(writebytes));
    // The written block reads back inside its own length.
    qemml_frameinfo back;
    qemml_read_header(nullptr, nullptr, nullptr, &back, out.get(), static_cast<std::int32_t>(writebytes));
    qemml_bufferinfo_free(record);
    return 0;
}
