// MPEG-2 picture user data from outside: the input is split at each 0x00
// 0x00 0x01 0xB2 start code into user data fields, collected into a
// picture's set and written as an extension header, which must parse. The
// same bytes as a coded picture go through the VBI line reader.
#include "omek/codec/OmekAncTools.h"
#include "omek/codec/OmekMetadataPackets.h"
#include "omek/codec/OmekVbi.h"

#include <memory>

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
    OmekMpegUserData set{};
    std::size_t begin = 0;
    for (std::size_t i = 0; i + 4 <= size + 4; ++i) {
        const bool end = i + 4 > size;
        if (!end && !(data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && data[i + 3] == 0xB2))
            continue;
        const std::size_t stop = end ? size : i;
        if (stop > begin) {
            std::vector<std::uint8_t> field(data + begin, data + stop);  // exact size
            OmekAncTools::AddMpegUserData(static_cast<int>(field.size()), field.data(), &set);
        }
        if (end)
            break;
        begin = i + 4;
        i += 3;
    }
    Check(set.captionLength <= 256 && set.afdLength <= 8 && set.barLength <= 16);
    std::vector<std::uint32_t> header(1024);
    int filled = 0;
    const int lines = size > 0 ? data[0] * 8 : 486;
    if (OmekAncTools::WriteMpegUserDataAncToQemExtensionHeader(7, lines, 1, &set, header.data(), 4096, &filled) &&
        filled > 0) {
        int headerSize = 0;
        Check(OmekAncTools::GetQemExtensionHeaderSize(header.data(), filled, &headerSize) && headerSize == filled);
        OmekMultipleMetadataPackets packets(header.data(), filled);
        Check(!packets.Packets().empty());
    }

    std::unique_ptr<OmekVbi> vbi(OmekVbi::New(170, 720, 486, false, OmekVbi::SMPTE_RDD14_UNCOMPRESSED_VBI));
    std::vector<std::uint8_t> picture(data, data + size);
    if (vbi && vbi->ExtractVbiLinesFromMpegUserdata(picture.data(), static_cast<int>(size), 0)) {
        std::uint8_t cc[4];
        Check(vbi->GetClosedCaption(cc, 0));
    }
    return 0;
}
