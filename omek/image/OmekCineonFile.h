// On-disk structure of Cineon image files (header version "V4.5"), private to
// the Cineon module: byte offsets of the 2048-byte header, the magic numbers
// and the undefined-float pattern.
#pragma once

#include <cstdint>

namespace cineon {

constexpr std::uint32_t kMagic = 0x802A5FD7u;
constexpr std::uint32_t kDpxMagic = 0x53445058u;  // a DPX file offered to Cineon
constexpr std::uint32_t kUndefined = 0x7F800000u;  // float "undefined"
constexpr int kHeaderSize = 2048;

constexpr int Magic = 0;
constexpr int DataOffset = 4;
constexpr int GenericSize = 8;
constexpr int IndustrySize = 12;
constexpr int UserSize = 16;
constexpr int FileSize = 20;
constexpr int Version = 24;        // 8
constexpr int FileName = 32;       // 100
constexpr int CreationDate = 132;  // 12
constexpr int CreationTime = 144;  // 12
constexpr int Orientation = 192;   // 1
constexpr int Channels = 193;      // 1
constexpr int Channel1 = 196;      // 8 channels of 28 bytes
constexpr int ChannelSize = 28;
// Within a channel.
constexpr int Designator = 0;      // 2 bytes
constexpr int BitsPerPixel = 2;    // 1
constexpr int PixelsPerLine = 4;
constexpr int Lines = 8;
constexpr int MinData = 12;        // float
constexpr int MinQuantity = 16;
constexpr int MaxData = 20;
constexpr int MaxQuantity = 24;
constexpr int Bits1 = Channel1 + BitsPerPixel;     // 198
constexpr int Width1 = Channel1 + PixelsPerLine;   // 200
constexpr int Height1 = Channel1 + Lines;          // 204
constexpr int Primaries = 420;     // 32: white point and R, G, B (x, y floats)
constexpr int Label = 452;         // 200
constexpr int Interleave = 680;    // 4 bytes: interleave, packing, signed, sense
constexpr int EolPadding = 684;
constexpr int EoiPadding = 688;
constexpr int XOffset = 712;
constexpr int YOffset = 716;
constexpr int ImageFileName = 720; // 100
constexpr int ImageDate = 820;     // 12
constexpr int ImageTime = 832;     // 12
constexpr int InputDevice = 844;   // 64
constexpr int InputModel = 908;    // 32
constexpr int InputSerial = 940;   // 32
constexpr int DevicePitch = 972;   // 12: x, y pitch, gamma (floats)
constexpr int FilmFormat = 1036;   // 32
constexpr int FrameRate = 1072;    // float
constexpr int FrameId = 1076;      // 32
constexpr int Slate = 1108;        // 200

}  // namespace cineon
