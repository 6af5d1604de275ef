// Shared values and pure helpers of the QuickTime library: result codes,
// the track limit, media type codes, four-character-code sets, big-endian
// field access and frame-rate snapping.
#pragma once

#include <cstdint>

#define QEM_QUICKTIME_TRACK_LIMIT 64

namespace QemQuickTime {

// Result of the QuickTime library; 0 is success.
typedef std::int32_t ReturnCode;

enum : ReturnCode {
    ReturnCodeOk = 0,
    ReturnCodeFailure = 1,            // corrupt data, or a table gives no answer
    ReturnCodeInvalidParameter = 2,
    ReturnCodeNotFound = 4,           // no standard rate
    ReturnCodeOutOfMemory = 6,        // allocation or window request failed
    ReturnCodeIoFailed = 8,           // seek, read or length query failed
    ReturnCodeAtomTooSmall = 9,
    ReturnCodeWrongState = 12,        // not open, no record, or a table read twice
    ReturnCodeUnsupported = 13,
    ReturnCodeBeyondEnd = 16,         // the window ended before the data
    ReturnCodeInvalidAtoms = 17,
    ReturnCodeFileTooShort = 18,
    ReturnCodeFileNotFound = 19,
    ReturnCodeTrackLimitExceeded = 22,
    ReturnCodeNoMovieAtom = 24,
};

// A four-character code as the number whose most significant byte is the
// first character ('vide' is 0x76696465).
constexpr std::uint32_t FourCC(const char (&s)[5])
{
    return (std::uint32_t(std::uint8_t(s[0])) << 24) | (std::uint32_t(std::uint8_t(s[1])) << 16) |
           (std::uint32_t(std::uint8_t(s[2])) << 8) | std::uint32_t(std::uint8_t(s[3]));
}

constexpr std::uint32_t MajorTypeVideo = FourCC("vide");
constexpr std::uint32_t MajorTypeSound = FourCC("soun");
constexpr std::uint32_t MajorTypeTimeCode = FourCC("tmcd");
constexpr std::uint32_t MajorTypeClosedCaption = FourCC("clcp");

inline std::uint16_t ReadBe16(const std::uint8_t* p) { return std::uint16_t((p[0] << 8) | p[1]); }
inline std::uint32_t ReadBe32(const std::uint8_t* p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}
inline std::uint64_t ReadBe64(const std::uint8_t* p)
{
    return (std::uint64_t(ReadBe32(p)) << 32) | ReadBe32(p + 4);
}

// The low 16 bits of value with their two bytes exchanged.
inline std::uint32_t ByteSwap16(std::uint32_t value) { return ((value & 0xFF) << 8) | ((value >> 8) & 0xFF); }

// Uncompressed picture, sound, timecode and caption codes.
bool IsUncompressed(std::uint32_t fourcc);

// Sets rate = value, then replaces it by the standard frame rate of the band
// value lies in (23.976, 24, 25, 29.97, 30, 50, 59.94, 60; bounds included)
// and returns true; outside every band returns false with rate = value.
// The third argument has no effect.
bool MatchFrameRate(double* rate, double value, int unused = 0);

}  // namespace QemQuickTime
