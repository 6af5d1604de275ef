// GXF map and field locator table packets from outside: parsing stays
// within the bytes, a parsed map written again parses again to the same
// tracks, and the table's estimates stay inside it.
#include "omek/gxf/OmekGxfLib.h"
#include "qemcore/Blob.h"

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

    OmekGxfLib map;
    if (map.ParseMapPacket(bytes.data(), n)) {
        QemCore::Blob blob;
        int filled = 0;
        if (map.FillMapPacket(blob, &filled)) {
            Check(filled >= 20 && filled % 4 == 0);
            OmekGxfLib again;
            Check(again.ParseMapPacket(reinterpret_cast<const std::uint8_t*>(blob.data), filled));
            Check(again.mMap.mTrackDescriptions.size() == map.mMap.mTrackDescriptions.size());
        }
        QemCore::Blob umf;
        map.FillUmfPacket(umf, &filled, 100, true);
        for (const auto& track : map.mMap.mTrackDescriptions) {
            int packetSize = 0;
            map.GetMediaPacketSize(track.first, &packetSize);
        }
    }

    OmekGxfLib flt;
    if (flt.ParseFltPacket(bytes.data(), n)) {
        Check(flt.mFltEntriesFilled <= 1000);
        for (std::uint32_t field : {0u, 1u, 1000u, 0xFFFFFFFFu}) {
            const Omek::Huge offset = flt.EstimateFieldOffset(field);
            Check(offset >= 0 && offset <= 0xFFFFFFFFll * 1024);
        }
    }
    return 0;
}
