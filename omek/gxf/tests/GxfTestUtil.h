// Small builders of GXF bytes for the packet codec's tests.
#pragma once

#include "omek/gxf/OmekGxfLib.h"
#include "qemcore/Blob.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace gxftest {

using Bytes = std::vector<std::uint8_t>;

inline std::uint32_t Be32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}
inline std::uint32_t Le32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[3]) << 24 | static_cast<std::uint32_t>(p[2]) << 16 |
           static_cast<std::uint32_t>(p[1]) << 8 | p[0];
}
inline std::uint32_t Le16(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[1]) << 8 | p[0];
}

// A packet of a type and length: header and zero bytes.
inline Bytes Packet(int type, std::uint32_t length)
{
    Bytes b(length < 16 ? 16 : length, 0);
    b[4] = 1;
    b[5] = static_cast<std::uint8_t>(type);
    b[6] = static_cast<std::uint8_t>(length >> 24);
    b[7] = static_cast<std::uint8_t>(length >> 16);
    b[8] = static_cast<std::uint8_t>(length >> 8);
    b[9] = static_cast<std::uint8_t>(length);
    b[14] = 0xE1;
    b[15] = 0xE2;
    return b;
}

// A media packet of 64 bytes (or length) with its preamble.
inline Bytes Media(int mediaType, int track, std::uint32_t field, std::uint32_t timeline, std::uint32_t length = 64)
{
    Bytes b = Packet(0xBF, length);
    b[16] = static_cast<std::uint8_t>(mediaType);
    b[17] = static_cast<std::uint8_t>(track);
    for (int i = 0; i < 4; ++i) {
        b[18 + i] = static_cast<std::uint8_t>(field >> (24 - 8 * i));
        b[26 + i] = static_cast<std::uint8_t>(timeline >> (24 - 8 * i));
    }
    b[30] = 1;
    return b;
}

inline void Append(Bytes& to, const Bytes& more)
{
    to.insert(to.end(), more.begin(), more.end());
}

inline Bytes FromBlob(const QemCore::Blob& blob, int filled)
{
    const auto* p = reinterpret_cast<const std::uint8_t*>(blob.data);
    return Bytes(p, p + filled);
}

// The packets of a GXF file, walked from its start by their headers: the
// 16-byte header (leader, type, big-endian length, trailer E1 E2) and, for a
// media packet, the preamble's media type, track number and field. The walk
// ends at the first bytes that are not a packet header.
struct FilePacket {
    std::int64_t at;
    std::uint32_t length;
    int type, mediaType, track;
    std::uint32_t field;
};

inline std::vector<FilePacket> FilePackets(const Bytes& file)
{
    std::vector<FilePacket> packets;
    std::size_t p = 0;
    while (p + 16 <= file.size()) {
        const std::uint32_t length = static_cast<std::uint32_t>(file[p + 6]) << 24 | file[p + 7] << 16 |
                                     file[p + 8] << 8 | file[p + 9];
        if (file[p + 4] != 1 || length < 16 || file[p + 14] != 0xE1 || file[p + 15] != 0xE2)
            break;
        FilePacket packet{static_cast<std::int64_t>(p), length, file[p + 5], -1, -1, 0};
        if (packet.type == 0xBF && p + 32 <= file.size()) {
            packet.mediaType = file[p + 16];
            packet.track = file[p + 17];
            packet.field = static_cast<std::uint32_t>(file[p + 18]) << 24 | file[p + 19] << 16 | file[p + 20] << 8 |
                           file[p + 21];
        }
        packets.push_back(packet);
        p += length;
    }
    return packets;
}

} // namespace gxftest
