// The two texts the VIVEv writers take from outside and walk: a frame's
// extension header, packed into an MXF ancillary packet, and a P2 clip XML
// file, patched as text. Checks that nothing crashes, that the packet
// starts with "OCANC" and its count, stays within 4096 bytes and that every
// record it holds carries a check byte that adds up, that the kit turns the
// packet into a well-formed ST 436 element and refuses other bytes with a
// reason; and that the XML edits only ever grow the text when they add and
// never leave it torn.
//
// Input: byte 0 picks the clip raster and field count; bit 7 of it selects
// the XML walk instead of the packet.

#include "omek/kits/OmekVIVEv.h"
#include "omek/kits/OmekVIVEvImp.h"
#include "platform/sdk/vivev/MxfTkAnc.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

class Clip : public OmekVIVEv {
public:
    Clip(int x, int y, int fields) : OmekVIVEv(OmekVIVEv::TypeOp1aDnxhd)
    {
        mX = x;
        mY = y;
        mFields = fields;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 8193)
        return 0;
    const std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
    if (data[0] & 0x80) {
        std::string text = body;
        const std::size_t before = text.size();
        if (OmekVIVEv::AddEmptyP2XMLTag(text))
            Check(text.size() >= before);
        std::string copy = text;
        if (OmekVIVEv::DeleteEmptyP2XMLTag("SceneNo.", copy))
            Check(copy.size() < text.size());
        copy = text;
        OmekVIVEv::PatchP2XMLPatchTag("Creator", "a&b", copy);
        copy = text;
        if (OmekVIVEv::PatchP2XMLAddTag("PlaceName", "<x>", "Location", "Shoot", copy))
            Check(copy.find("<PlaceName>&lt;x&gt;</PlaceName>") != std::string::npos);
        return 0;
    }
    static const int rasters[4][2] = {{720, 486}, {720, 576}, {1280, 720}, {1920, 1080}};
    const int r = data[0] & 3;
    Clip clip(rasters[r][0], rasters[r][1], (data[0] & 4) ? 2 : 1);
    const std::vector<std::uint8_t> packet = VIVEvImp::BuildAncPacket(clip, body);
    Check(packet.size() >= 7 && packet.size() <= 4096);
    Check(std::string(packet.begin(), packet.begin() + 5) == "OCANC");
    const int count = packet[5] * 256 + packet[6];
    std::size_t at = 7;
    for (int i = 0; i < count; ++i) {
        Check(at + 13 <= packet.size());
        const int n = packet[at + 11];
        Check(packet[at + 4] * 256 + packet[at + 5] == n + 7);
        unsigned sum = 0;
        for (int k = 3; k < 12 + n; ++k)
            sum += packet[at + std::size_t(k)];
        Check(packet[at + 12 + std::size_t(n)] == (sum & 0xFF));
        at += std::size_t(n) + 13;
    }
    Check(at == packet.size());

    // The packet the kit turns into an ST 436 element: it always
    // translates, with the same packet count and each packet's samples
    // padded to whole 32-bit words; the raw input either translates or is
    // refused with a reason and no output.
    std::vector<std::uint8_t> element;
    std::string why;
    Check(opencube::mxf_tk_2_7::detail::AncRecordToSt436(packet.data(), packet.size(), &element, &why));
    Check(element.size() >= 2 && element[0] * 256 + element[1] == count);
    std::size_t walked = 2;
    for (int i = 0; i < count; ++i) {
        Check(walked + 14 <= element.size());
        const std::size_t samples = std::size_t(element[walked + 4]) << 8 | element[walked + 5];
        const std::size_t array = std::size_t(element[walked + 6]) << 24 | std::size_t(element[walked + 7]) << 16 |
                                  std::size_t(element[walked + 8]) << 8 | element[walked + 9];
        Check(array % 4 == 0 && array >= samples && array < samples + 4);
        walked += 14 + array;
    }
    Check(walked == element.size());
    element.assign(3, 0xAA);
    if (!opencube::mxf_tk_2_7::detail::AncRecordToSt436(data + 1, size - 1, &element, &why))
        Check(element.empty() && !why.empty());
    return 0;
}
