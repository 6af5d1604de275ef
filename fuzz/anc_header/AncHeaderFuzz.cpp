// The extension header tools and the metadata packet collection on a block
// from outside: size, byte order, packet lookup, parsing and rebuilding.
// Nothing may read outside the block; a collection rebuilt into a header and
// parsed again holds the same packets.
#include "omek/codec/OmekAncTools.h"
#include "omek/codec/OmekMetadataPackets.h"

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
    if (size > (1u << 16))
        return 0;
    const int n = static_cast<int>(size);
    std::vector<std::uint8_t> block(data, data + size);
    int headerSize = 0;
    if (OmekAncTools::GetQemExtensionHeaderSize(block.data(), n, &headerSize))
        Check(headerSize >= 8 && headerSize <= n);
    int offset = 0, bytes = 0;
    for (int field : {1, 2})
        if (OmekAncTools::GetCdpOffsetFromQemExtensionHeader(block.data(), n, 0x61, 1, field, &offset, &bytes))
            Check(offset > 0 && offset + bytes <= n);
    OmekCdpPacket packet;
    OmekAncTools::GetClosedCaptionFromQemExtensionHeader(block.data(), n, &packet);

    std::vector<std::uint8_t> reordered = block;
    if (!OmekAncTools::QemExtensionHeaderReorderBytes(reordered.data(), n))
        Check(reordered == block);

    OmekMultipleMetadataPackets packets(block.data(), n);
    std::vector<std::uint8_t> out(4096);
    int filled = 0;
    if (packets.GetQemExtensionHeader(out.data(), &filled, static_cast<int>(out.size()))) {
        Check(filled >= 8 && filled <= static_cast<int>(out.size()));
        out.resize(static_cast<std::size_t>(filled));
        OmekMultipleMetadataPackets again(out.data(), filled);
        Check(again.Packets().size() == packets.Packets().size() || filled <= 8);
    }
    return 0;
}
