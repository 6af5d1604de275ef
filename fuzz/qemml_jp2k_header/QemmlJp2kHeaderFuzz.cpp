// The JPEG 2000 main header parse and its evaluation over hostile data,
// copied into a block of its exact size. The parse ends, reads nothing
// outside the data, and a parsed header reports a length within the data
// and at most eight tile-parts.
#include "qemml/base/qemml_path.h"
#include "qemml/qemml_jpeg2k.h"

#include <cstdint>
#include <cstring>
#include <memory>

namespace {

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static qemml_path* path = [] {
        qemml_path* p = new qemml_path;
        for (int k = 0; k < QEMML_OPERATIONS; ++k)
            p->device.capabilities[k] = QEMML_JP2K_CPU | QEMML_JP2K_PELKA | QEMML_JP2K_PELKA3;
        return p;
    }();
    std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[size ? size : 1]);
    std::memcpy(block.get(), data, size);
    qemml_jp2k_header header;
    std::memset(&header, 0, sizeof header);
    if (qemml_jp2k_header_parse(path, block.get(), static_cast<std::int64_t>(size), &header)) {
        Check(header.w[QEMML_JP2K_LENGTH] <= size);
        Check(header.w[QEMML_JP2K_TILEPARTS] <= 8);
        path->jp2kreduction = static_cast<int>(size & 1);
        qemml_jp2k_capability capability;
        int width = 0, height = 0, depth = 0, is422 = 0;
        std::int64_t length = 0;
        qemml_jp2k_header_evaluate(path, &header, &length, &capability, &width, &height, &depth, &is422);
        Check(length == header.w[QEMML_JP2K_LENGTH]);
    }
    return 0;
}
