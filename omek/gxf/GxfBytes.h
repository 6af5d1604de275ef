// Byte-order helpers of the GXF packet codec and its log macro.
#pragma once

#include "omek/gxf/OmekGxfLog.h"

#include <cstdint>

// The text argument has to be a string literal, because it is joined to OMEK_GXF_SOURCE by literal
// concatenation. __LINE__ expands where the macro is used, so the log shows the caller's line.
#define GXF_ERROR(text) GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_GXF_SOURCE text)
#define GXF_TRACE(number, text) GlobalOmekLog.Log(OmekLogTrace, (number), OMEK_GXF_SOURCE text)

namespace gxfbytes {

// Each byte is widened before its shift, since a plain byte promotes to signed int and a value of
// 0x80 or more shifted by 24 would reach the sign bit. Four bytes must be readable at p, at any
// alignment: 00 00 01 02 gives 258.
inline std::uint32_t GetBe32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}
inline std::uint32_t GetBe16(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) << 8 | p[1];
}
inline std::uint32_t GetLe32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[3]) << 24 | static_cast<std::uint32_t>(p[2]) << 16 |
           static_cast<std::uint32_t>(p[1]) << 8 | p[0];
}
inline std::uint32_t GetLe16(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[1]) << 8 | p[0];
}
inline void PutBe32(std::uint8_t* p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}
// Bits 24 to 31 of v are dropped without notice: 0x01020304 is written as 02 03 04. Callers must
// keep v below 16,777,216.
inline void PutBe24(std::uint8_t* p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v >> 16);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v);
}
inline void PutBe16(std::uint8_t* p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v >> 8);
    p[1] = static_cast<std::uint8_t>(v);
}
inline void PutLe32(std::uint8_t* p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}
inline void PutLe16(std::uint8_t* p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
// A four-character code as it reads in the file ("RIFF" -> 0x46464952).
constexpr std::uint32_t FourCc(const char (&s)[5])
{
    // Going through unsigned char stops characters above 0x7F from sign-extending into the higher
    // bytes. The result equals GetLe32 over the same four bytes, so the two can be compared
    // directly.
    return static_cast<std::uint32_t>(static_cast<unsigned char>(s[0])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[3])) << 24;
}

// The 16-byte packet header: leader, type, big-endian length, trailer.
inline bool IsHeaderAt(const std::uint8_t* p)
{
    // Sixteen bytes must be readable at p. Bytes 5 to 13 are not examined, so a match says nothing
    // about whether the type or length makes sense.
    return p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 0 && p[4] == 1 && p[14] == 0xE1 && p[15] == 0xE2;
}

} // namespace gxfbytes
