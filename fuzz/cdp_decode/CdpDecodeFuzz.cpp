// Caption distribution packets from outside: decoding, the A/53 and SCTE-20
// conversions, and re-encoding a decoded packet, which must decode again to
// the same caption entries with a good checksum.
#include "omek/codec/OmekAncTools.h"

#include <cstdint>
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
    if (size > 4096)
        return 0;
    const int n = static_cast<int>(size);
    std::vector<std::uint8_t> cdp(data, data + size);
    OmekCdpPacket packet;
    bool good = false;
    std::uint8_t out[256];
    int filled = 0;
    if (OmekAncTools::RawClosedCaptionToMpegAtsc53(cdp.data(), n, out, sizeof out, &filled))
        Check(filled >= 8 && filled <= static_cast<int>(sizeof out));
    if (OmekAncTools::RawClosedCaptionToMpegScte20(cdp.data(), n, out, sizeof out, &filled))
        Check(filled == 16);
    if (!OmekAncTools::DecodeRawClosedCaption(cdp.data(), n, &packet, &good))
        return 0;
    std::uint8_t encoded[256];
    if (!OmekAncTools::EncodeClosedCaptionCea708(encoded, sizeof encoded, &packet, 1, &filled))
        return 0;
    OmekCdpPacket back;
    Check(OmekAncTools::DecodeRawClosedCaption(encoded, filled, &back, &good));
    Check(good);
    Check(back.data.cc_count == packet.data.cc_count);
    for (int i = 0; i < back.data.cc_count; ++i)
        Check(back.data.cc_data[i].cc_data_1 == packet.data.cc_data[i].cc_data_1 &&
              back.data.cc_data[i].cc_type == packet.data.cc_data[i].cc_type);
    return 0;
}
