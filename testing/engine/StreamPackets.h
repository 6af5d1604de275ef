// Preview stream packets as the engine writes them: a 16-byte fixed header,
// an optional extended header (80 bytes in all), then the payload (video
// data followed by audio blocks). All header fields big-endian.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qemtest {

struct PacketSpec {
    std::uint16_t first = 0;
    std::uint16_t type = 3;  // 3 data, 1 control
    // Sizes written into the header; by default the real ones.
    bool autoTotal = true;
    std::uint32_t total = 0;
    std::uint32_t headerSize = 80;  // 16: no extended header; 0: "the whole packet is header"
    std::uint32_t code = 0;
    std::uint32_t streamFormat = 8;
    std::uint32_t streamLayout = 1;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint32_t words[4] = {0x01020304, 0x05060708, 0x090A0B0C, 0x0D0E0F10};
    std::uint32_t audioKind = 0;
    std::uint32_t audioBlockCount = 0;
    std::uint32_t audioBlockSize = 0;
    std::uint8_t reserved[24] = {};
    // Header bytes actually written: headerSize (or 16 when it is below 16).
    std::vector<std::uint8_t> payload;  // video data then audio blocks
};

// The packet's bytes. With autoTotal the total is header bytes + payload.
std::string SerializePacket(const PacketSpec& spec);

// Preview packet sets.
// `count` MPEG-2 pictures (coding order, B-pictures included) with two MPEG
// audio blocks each, elementary layout, width x height.
std::vector<std::string> Mpeg2PreviewPackets(int width, int height, int count);
// `count` raw Y'CbCr 4:2:2 pictures (format YUV422) without audio.
std::vector<std::string> RawPreviewPackets(int width, int height, int count);

}  // namespace qemtest
