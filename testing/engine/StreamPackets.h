// Preview stream packets as the engine writes them: a 16-byte fixed header,
// an optional extended header (80 bytes in all), then the payload (video
// data followed by audio blocks). Header fields are big-endian up to byte 55;
// the timecode word at byte 56 and the user bits at byte 60 are in the
// engine's own (little-endian) order, as the viewer takes them unconverted.
#pragma once

#include "testing/engine/MediaFixtures.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qemtest {

struct PacketSpec {
    std::uint16_t first = 0x0100;  // protocol version 1.0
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
    // Sequence number, frame rate in milli-frames per second, pixel aspect
    // in thousandths and field dominance in the packets of the sets below.
    std::uint32_t words[4] = {0x01020304, 0x05060708, 0x090A0B0C, 0x0D0E0F10};
    // 0 no audio blocks; 1 to 7 audio blocks end the payload; from 2 on the
    // timecode word is valid too.
    std::uint32_t audioKind = 0;
    std::uint32_t audioBlockCount = 0;
    std::uint32_t audioBlockSize = 0;
    std::uint8_t reserved[24] = {};
    // Written over reserved bytes 0-3 and 4-7 (packet bytes 56 and 60) when
    // hasTimecode is set.
    bool hasTimecode = false;
    std::uint32_t timecode = 0xFFFFFFFF;
    std::uint32_t userBits = 0;
    // Header bytes actually written: headerSize (or 16 when it is below 16).
    std::vector<std::uint8_t> payload;  // video data then audio blocks
};

// The packet's bytes. With autoTotal the total is header bytes + payload.
std::string SerializePacket(const PacketSpec& spec);

// A control packet (type 1, code 4, header only) as the engine sends between
// data packets; the viewer skips it.
std::string ControlPacket();

// The packed BCD timecode word of preview packet n at fps (25, 30, 50, 60,
// ...) from 10:00:00:00 on: one frame per packet; at 50 and 60 fps two
// packets share a frame number and the second sets the field flag (bit 31
// at 50, bit 15 at 60).
std::uint32_t PreviewTimecode(int n, int fps);
// The n of a PreviewTimecode word at fps; -1 for a word it does not make.
int PreviewPictureNumber(std::uint32_t word, int fps);

// Preview packet sets; packet n carries PreviewTimecode(n, fps) with its
// audio kind at 2 or more, and real values in the other header words.
// `count` MPEG-2 pictures (coding order, B-pictures included) with two MPEG
// audio blocks each, elementary layout, width x height.
std::vector<std::string> Mpeg2PreviewPackets(int width, int height, int count, int fps = 25);
// Packets of the given MPEG-2 pictures (coding order), each with two MPEG
// audio blocks of a sine tone, elementary layout, width x height.
std::vector<std::string> MpegPreviewPackets(const std::vector<EncodedPicture>& pictures, int width, int height,
                                            int fps, double toneHz);
// `count` raw Y'CbCr 4:2:2 pictures (format YUV422) without audio blocks.
std::vector<std::string> RawPreviewPackets(int width, int height, int count, int fps = 25);

// `count` pictures of the moving test pattern (MediaFixtures.h): MPEG-2
// (coding order) with two MPEG audio blocks of a sine tone each, or raw
// Y'CbCr 4:2:2 without audio.
// With moving, the pictures are the moving picture (MediaFixtures.h) in
// place of the test pattern.
struct PatternOptions {
    bool mpeg2 = true;
    int variant = 0;
    double toneHz = 1000.0;
    int fps = 25;
    bool moving = false;
};
std::vector<std::string> PatternPreviewPackets(int width, int height, int count,
                                               const PatternOptions& options = PatternOptions());

}  // namespace qemtest
