// The two description files of a video server's MPEG stream recording: the
// header file (a 16-byte key, a BER length and typed structures of content
// and track metadata) and the frame table "ft" (a 44-byte header, two blocks
// the reader skips, an optional copy record and one 10-byte entry per frame:
// the byte position of the frame's first packet in the stream "std" and two
// flag bytes). All numbers big-endian. Every length and offset read from a
// file is checked against the bytes at hand before it is used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mediastream {

// The key at the start of every header file.
extern const std::uint8_t kHeaderKey[16];
// The size of a header file written by the recorder.
constexpr int kHeaderSize = 132;
// At most this many bytes of a header file are read.
constexpr int kHeaderReadLimit = 1024;

struct Header {
    // content metadata (structure type 1)
    std::uint8_t content0 = 0, content1 = 0, content2 = 0;
    std::uint32_t content4 = 0, content8 = 0;
    int tcFrames = 0, tcSeconds = 0, tcMinutes = 0, tcHours = 0;  // start timecode, plain numbers
    std::uint8_t content16[4] = {};
    // track metadata (type 2)
    std::uint32_t track0 = 0, track4 = 0, track16 = 0, track24 = 0;
    std::uint64_t track8 = 0;
    int videoStandard = 0;  // 1: 25 frames per second, else 30000/1001
    int videoCoding = 0;    // 1 JPEG, 2 and 3 MPEG-2, 4 DVC, 5 DVC Pro
    int streamType = 0;     // 32: transport stream, else program stream
    std::uint8_t track28[8] = {};
    // further content metadata (type 3)
    std::uint32_t meta0 = 0, meta4 = 0, meta16 = 0;
    std::uint64_t meta8 = 0;
};

// The key at the start of bytes (a probe of the first bytes of a file).
bool HasHeaderKey(const std::uint8_t* bytes, std::size_t size);

// Reads the header from the first size bytes of the file (at most
// kHeaderReadLimit); false, logged, when they are no valid header. Fields
// read before a failure stay in header.
bool ParseHeader(const std::uint8_t* bytes, std::size_t size, Header& header);

// The video subformat of the track's coding byte.
const char* VideoSubformatOf(int videoCoding);

struct FrameRecord {
    std::int64_t position = 0;
    std::uint8_t flags[2] = {};
    // A key frame has neither bit 0x08 nor bit 0x10 in its first flag byte.
    bool IsKey() const { return (flags[0] & 0x18) == 0; }
};

struct FrameTable {
    std::uint16_t version = 0;
    std::uint16_t kept2 = 0;
    std::uint32_t dropFrame = 0;  // 1: the start timecode is drop-frame
    std::uint32_t kept8 = 0, entrySize = 0, firstCount = 0, secondCount = 0, kept24 = 0, kept28 = 0, kept32 = 0;
    std::uint32_t howManyFrames = 0;
    std::uint32_t entryOffset = 0;  // of the first frame entry, from byte 44
    bool hasCopy = false;           // a copy record of a part of the recording
    std::uint32_t copyKept0 = 0, copyKept8 = 0;
    std::uint32_t copyStart = 0, copyEnd = 0;  // frames of the copy, end exclusive
    std::uint32_t copyWords[8] = {};           // as stored
    std::uint32_t copyMore[4] = {};
    std::vector<FrameRecord> frames;
};

// Reads a whole frame table file; false, logged, when it is not one.
bool ParseFrameTable(const std::uint8_t* bytes, std::size_t size, FrameTable& table);

}  // namespace mediastream
