// GXF time code and ancillary media packets from outside: decoding a field
// never writes past the output, and an extension header rebuilt from an
// ancillary packet makes a field sample again. The first byte picks the
// wanted field and the video track's scan.
#include "omek/gxf/OmekGxfLib.h"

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
    if (size < 1 || size > (1u << 18))
        return 0;
    const std::uint8_t control = data[0];
    const std::vector<std::uint8_t> packet(data + 1, data + size);
    const int n = static_cast<int>(packet.size());

    OmekGxfLib lib;
    lib.AddMapTrack(0, 12);
    lib.AddMapTrackDescription(0, MapTrackDescriptionTagFieldsPerFrame, control & 1 ? 1 : 2);
    // Fields near the packet's own first field, and far ones.
    std::uint32_t first = 0;
    if (n >= 30)
        first = static_cast<std::uint32_t>(packet[26]) << 24 | static_cast<std::uint32_t>(packet[27]) << 16 |
                static_cast<std::uint32_t>(packet[28]) << 8 | packet[29];
    for (std::uint32_t wanted : {first + (control >> 1), first, 0u, 0xFFFFFFFFu}) {
        std::vector<std::uint8_t> out(control & 0x80 ? 64 : 8192);
        int filled = -1;
        if (lib.DecodePacket(packet.data(), n, wanted, out.data(), static_cast<int>(out.size()), &filled)) {
            Check(filled >= 0 && filled <= static_cast<int>(out.size()));
            if (n > 16 && packet[16] == 21) {
                Check(filled >= 8 && filled % 4 == 0);
                std::vector<std::uint8_t> sample(6340);
                int written = 0;
                if (lib.FillAncillaryDataSampleVector(sample.data(), static_cast<int>(sample.size()), out.data(),
                                                      filled, lib.mAncSourceRate >= 2 && lib.mAncSourceRate <= 14, true,
                                                      &written))
                    Check(written == 4676 || written == 6340);
            }
        } else {
            Check(filled == 0);
        }
    }
    GxfTimecode tc;
    bool valid = false;
    if (n >= 8) {
        lib.ConvertTimecodeSample(packet.data(), n, &tc);
        lib.ConvertAuxInfoToTimecode(packet.data(), n, &tc, &valid);
    }
    return 0;
}
