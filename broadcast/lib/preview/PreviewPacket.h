// The checks the viewer's decoder makes on a received preview packet, and
// what it reads of one: the receive thread sorts packets (CheckPacket), the
// draw side reads the image header and cuts the payload (ReadPicture).
//
// Image header (16 bytes into the packet header, present when the header is
// at least 80 bytes; fields in host order except the timecode word):
//   +0  format (BufferFormats)      +4  layout: 0 multiplexed, 1 elementary
//   +8  width (16 bits)             +10 height (16 bits)
//   +28 extension level: 0 no audio part; 1..7 an audio part of block count
//       x block size bytes ends the payload (2..7: the timecode is valid);
//       8 and more: video and audio part both empty
//   +32 audio block count           +36 audio block size
//   +40 timecode word, as it came from the engine
#pragma once

#include "omek/client/OmekStreamBuffer.h"

#include <cstdint>

namespace bc {

enum class PacketCheck {
    Picture,        // a picture packet with an image header and a payload
    EmptyPicture,   // a picture packet without payload: dropped, buffer reused
    Skip,           // a control packet the viewer ignores (code 4)
    NoImageHeader,  // a picture packet whose header is shorter than the image header
    Bad,            // anything else: the stream is out of order
};

PacketCheck CheckPacket(const OmekStreamBuffer& buffer);

struct PreviewPicture {
    std::int32_t format = 0;
    std::int32_t layout = 0;
    int width = 0;
    int height = 0;
    std::uint32_t extensionLevel = 0;
    std::uint32_t timecode = 0;
    bool timecodeValid = false;  // extension level 2..7
    // The payload cut into its parts. Raw Y'CbCr pictures (format 2) use the
    // whole payload as video.
    const char* video = nullptr;
    int videoSize = 0;
    const char* audio = nullptr;  // first block; blocks follow each other
    int audioBlockCount = 0;
    int audioBlockSize = 0;
    // False when the audio part the header states is larger than the
    // payload: then neither part is cut.
    bool partsFit = true;
};

// False when the buffer holds no image header.
bool ReadPicture(const OmekStreamBuffer& buffer, PreviewPicture& picture);

}  // namespace bc
