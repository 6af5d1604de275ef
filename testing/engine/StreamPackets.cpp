#include "testing/engine/StreamPackets.h"

#include "testing/engine/MediaFixtures.h"

#include <algorithm>

namespace qemtest {

namespace {

void Put16(std::string& out, std::uint16_t v)
{
    out += static_cast<char>(v >> 8);
    out += static_cast<char>(v & 0xFF);
}

void Put32(std::string& out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>((v >> shift) & 0xFF);
}

}  // namespace

std::string SerializePacket(const PacketSpec& spec)
{
    const std::uint32_t headerBytes = std::max<std::uint32_t>(spec.headerSize, 16);
    std::string out;
    Put16(out, spec.first);
    Put16(out, spec.type);
    Put32(out, spec.autoTotal ? headerBytes + static_cast<std::uint32_t>(spec.payload.size()) : spec.total);
    Put32(out, spec.headerSize);
    Put32(out, spec.code);
    if (headerBytes >= 80) {
        Put32(out, spec.streamFormat);
        Put32(out, spec.streamLayout);
        Put16(out, spec.width);
        Put16(out, spec.height);
        for (std::uint32_t w : spec.words)
            Put32(out, w);
        Put32(out, spec.audioKind);
        Put32(out, spec.audioBlockCount);
        Put32(out, spec.audioBlockSize);
        out.append(reinterpret_cast<const char*>(spec.reserved), sizeof spec.reserved);
    }
    out.resize(headerBytes, '\0');
    out.append(reinterpret_cast<const char*>(spec.payload.data()), spec.payload.size());
    return out;
}

std::vector<std::string> Mpeg2PreviewPackets(int width, int height, int count)
{
    const auto pictures = EncodeMpeg2Video(width, height, count);
    const auto audio = EncodeMpegAudio(48000, 2, 2 * count);
    std::vector<std::string> packets;
    for (size_t i = 0; i < pictures.size(); ++i) {
        PacketSpec spec;
        spec.streamFormat = 8;
        spec.streamLayout = 1;
        spec.width = static_cast<std::uint16_t>(width);
        spec.height = static_cast<std::uint16_t>(height);
        spec.payload = pictures[i].data;
        const auto& a = audio[(2 * i) % audio.size()];
        const auto& b = audio[(2 * i + 1) % audio.size()];
        if (a.size() == b.size()) {
            spec.audioKind = 1;
            spec.audioBlockCount = 2;
            spec.audioBlockSize = static_cast<std::uint32_t>(a.size());
            spec.payload.insert(spec.payload.end(), a.begin(), a.end());
            spec.payload.insert(spec.payload.end(), b.begin(), b.end());
        }
        packets.push_back(SerializePacket(spec));
    }
    return packets;
}

std::vector<std::string> RawPreviewPackets(int width, int height, int count)
{
    std::vector<std::string> packets;
    for (int n = 0; n < count; ++n) {
        PacketSpec spec;
        spec.streamFormat = 2;
        spec.streamLayout = 1;
        spec.width = static_cast<std::uint16_t>(width);
        spec.height = static_cast<std::uint16_t>(height);
        spec.payload = MakeUyvyPicture(width, height, n);
        packets.push_back(SerializePacket(spec));
    }
    return packets;
}

}  // namespace qemtest
