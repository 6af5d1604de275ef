// On-disk structures of the partitioned video store (private to the store
// library and its clip module): the 512-byte store header, the raw disk
// label and the partition records, with their magic numbers.
#pragma once

#include <cstdint>
#include <cstring>

namespace qemfile {

// ---------------------------------------------------------------------------
// Store header: 32-bit little-endian words at these byte offsets.
namespace header {
constexpr char kMagic[8] = { 'Q', 'E', 'M', 'F', 'I', 'L', 'E', 0 };
constexpr int VersionMajor = 8;
constexpr int VersionMinor = 12;
constexpr int FrameCount = 20;
constexpr int FrameSize = 24;
constexpr int OffsetLow = 28;  // position of frame 0, low word
constexpr int FrameHeaderOffset = 32;
constexpr int FrameHeaderSize = 36;
constexpr int VideoOffset = 40;
constexpr int VideoSize = 44;
constexpr int KeyOffset = 48;
constexpr int KeySize = 52;
constexpr int AudioOffset0 = 56;  // 8 words, one per channel
constexpr int AudioChannelSize = 88;
constexpr int SectorSize = 92;
constexpr int OffsetHigh = 96;
constexpr int Width = 128;
constexpr int Height = 132;
constexpr int Bits = 136;
constexpr int Fps = 140;
constexpr int ColourMode = 144;
constexpr int FieldCount = 148;
constexpr int BottomToTop = 152;
constexpr int VideoDataSize = 156;
constexpr int KeyDataSize = 160;
constexpr int FieldOffset0 = 164;
constexpr int FieldOffset1 = 168;
constexpr int DiskCount = 172;
constexpr int DiskSplit = 176;
constexpr int Packing = 180;
constexpr int LineLength = 184;
constexpr int AudioChannels = 256;
constexpr int AudioFrequency = 260;
constexpr int AudioSize = 264;
constexpr int AudioBits = 268;
constexpr int Created = 384;   // 32 bytes of text
constexpr int Program = 416;   // text to the end of the header
}  // namespace header

// The block a store file begins with; the header is its first 512 bytes.
constexpr int kHeaderBlock = 4096;

// ---------------------------------------------------------------------------
// Raw disks.
constexpr std::uint32_t kTagVideo = 0xBF00D000u;     // + disk index
constexpr std::uint32_t kTagAudio = 0xAF00D000u;
constexpr std::uint32_t kTagCombined = 0xCF00D000u;
constexpr std::uint32_t kMaxTagIndex = 64;
constexpr std::uint32_t kRedirect = 0x5349474Eu;     // sector 1: label elsewhere
constexpr int kLabelSize = 4096;
namespace label {
constexpr int Tag = 0;
constexpr int SetId = 20;
constexpr int TablePosition = 36;
constexpr int OrderMark = 41;  // + the sector size
}  // namespace label

constexpr int kMaxSets = 8;
constexpr int kMaxPartitions = 16;
constexpr int kMaxVideoIndex = 63;
constexpr int kMaxAudioIndex = 7;

// Partition records: one per sector from the table position.
namespace partition {
constexpr int Name = 8;
constexpr int Stripes = 48;
constexpr int StartLow = 80;
constexpr int StartHigh = 84;
constexpr int LineLength = 128;
constexpr int Height = 132;
constexpr int Bits = 136;
constexpr int ColourMode = 140;
constexpr int Fps = 148;
constexpr int FieldCount = 164;
constexpr int Width = 168;
constexpr int Flags = 180;  // bit 31: bottom to top
constexpr int Packing = 184;
constexpr int AudioFrequency = 196;
constexpr int AudioChannels = 200;
constexpr int AudioBits = 204;
constexpr int FrameCount = 320;
}  // namespace partition

inline std::uint32_t Get32(const void* bytes, int offset)
{
    const auto* b = static_cast<const unsigned char*>(bytes) + offset;
    return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
           static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

inline void Put32(void* bytes, int offset, std::uint32_t value)
{
    auto* b = static_cast<unsigned char*>(bytes) + offset;
    b[0] = static_cast<unsigned char>(value);
    b[1] = static_cast<unsigned char>(value >> 8);
    b[2] = static_cast<unsigned char>(value >> 16);
    b[3] = static_cast<unsigned char>(value >> 24);
}

// The name of a colour mode; null for modes without one.
inline const char* ColourModeName(std::uint32_t mode)
{
    switch (mode) {
    case 0: return "MONO";
    case 1: return "BGR";
    case 2: return "YUV422";
    case 4: return "YUV422A";
    case 5: return "RGBA";
    case 7: return "YUV444";
    case 8: return "YUV444A";
    case 13: return "RGB";
    case 14: return "BGRA";
    case 16: return "CHROMA";
    case 17: return "ARGB";
    case 18: return "ABGR";
    default: return nullptr;
    }
}

// Bytes of the video data of lineLength x height samples in a colour mode:
// per sample, by components and bits (fractions rounded down after the
// multiplication); unknown modes and bit depths count one byte per sample.
inline std::int64_t VideoDataSize(std::uint32_t mode, std::uint32_t bits, std::int64_t lineLength,
                                  std::int64_t height)
{
    const std::int64_t samples = lineLength * height;
    int components = 0;
    switch (mode) {
    case 0: case 16: components = 1; break;
    case 1: case 4: case 7: case 13: components = 3; break;
    case 2: case 12: components = 2; break;
    case 5: case 8: case 14: components = 4; break;
    default: return samples;
    }
    switch (bits) {
    case 8: return samples * components;
    case 10: return samples * components * 4 / 3;
    case 12: return samples * components * 3 / 2;
    case 16: return samples * components * 2;
    default: return samples;
    }
}

}  // namespace qemfile
