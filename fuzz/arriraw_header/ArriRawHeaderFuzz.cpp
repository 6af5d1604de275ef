// ARRIRAW header analysis: the input is a frame file in memory. The kit's
// header parse and the module's analysis must stay within the bytes and,
// when they accept, give a sane raster; the kit's mosaic unpacking must
// refuse frame data beyond the bytes.
#include "omek/image/OmekArriRaw.h"
#include "platform/sdk/arriraw/ArriRawSdk.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 20))
        return 0;
    std::vector<char> bytes(data, data + size);
    ArriRaw::RawImageMetadata metadata;
    if (!ArriRaw::ParseHeader(metadata, bytes.data(), size).isError()) {
        Check(metadata.width > 0 && metadata.height > 0);
        std::vector<std::uint16_t> mosaic;
        ArriRaw::UnpackMosaic(mosaic, metadata, bytes.data(), size);
    }
    OmekArriRaw clip;
    if (clip.AnalyzeHeader(bytes.data(), 0, static_cast<int>(size), nullptr))
        Check(clip.mX > 0 && clip.mY > 0 && clip.mDataSize >= 0);
    Check(size == 0 || std::memcmp(bytes.data(), data, size) == 0);
    return 0;
}
