// Byte builders for hand-made movie files: atoms, the tables of a track and
// whole tracks, big-endian throughout; movies ffmpeg writes, and a patch of
// a field of a movie file an outside tool wrote.
#pragma once

#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>

namespace qttest {

// Writes the file name in dir with ffmpeg's arguments; its path, or empty
// (a test failure with what ffmpeg said) when ffmpeg wrote nothing.
inline std::string Ffmpeg(const qemtest::TempDir& dir, const std::string& name, const std::string& arguments)
{
    const std::string path = dir.File(name);
    const std::string said = qemtest::CommandOutput("ffmpeg -v error -y " + arguments + " '" + path + "' 2>&1");
    if (qemtest::ReadFile(path).empty()) {
        ADD_FAILURE() << said;
        return {};
    }
    return path;
}

// Rewrites a big-endian field of a file an outside tool wrote: value, of
// bytes bytes, at offset from the first atom of the type (its type field)
// after the atom "after".
inline bool PatchAtom(const std::string& path, const char* after, const char* type, std::size_t offset,
                      std::uint32_t value, int bytes)
{
    std::string d = qemtest::ReadFile(path);
    const std::size_t from = d.find(after);
    const std::size_t at = from == std::string::npos ? from : d.find(type, from);
    if (at == std::string::npos || at + offset + std::size_t(bytes) > d.size())
        return false;
    for (int k = 0; k < bytes; ++k)
        d[at + offset + std::size_t(k)] = char(value >> (8 * (bytes - 1 - k)));
    return qemtest::WriteFile(path, d);
}

inline std::string Be16(std::uint32_t v) { return {char(v >> 8), char(v)}; }
inline std::string Be32(std::uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }
inline std::string Be64(std::uint64_t v) { return Be32(std::uint32_t(v >> 32)) + Be32(std::uint32_t(v)); }
inline std::string Zeros(std::size_t n) { return std::string(n, '\0'); }

inline std::string Atom(const char* type, const std::string& body)
{
    return Be32(std::uint32_t(8 + body.size())) + std::string(type, 4) + body;
}
// A full atom: version and flags 0.
inline std::string Full(const char* type, const std::string& body) { return Atom(type, Zeros(4) + body); }

inline std::string Mvhd(std::uint32_t timeScale, std::uint32_t duration)
{
    return Full("mvhd", Be32(0) + Be32(0) + Be32(timeScale) + Be32(duration) + Zeros(80));
}
inline std::string Tkhd(std::uint32_t id, std::uint32_t duration = 0)
{
    return Full("tkhd", Be32(0) + Be32(0) + Be32(id) + Be32(0) + Be32(duration) + Zeros(60));
}
inline std::string Mdhd(std::uint32_t timeScale, std::uint32_t duration)
{
    return Full("mdhd", Be32(0) + Be32(0) + Be32(timeScale) + Be32(duration) + Be32(0));
}
inline std::string Hdlr(const char* component, const char* subtype)
{
    return Full("hdlr", std::string(component, 4) + std::string(subtype, 4) + Zeros(13));
}
inline std::string Vmhd() { return Full("vmhd", Zeros(8)); }
inline std::string Smhd() { return Full("smhd", Zeros(4)); }

inline std::string VideoEntry(const char* format, std::uint16_t width, std::uint16_t height,
                              const std::string& extensions = {})
{
    const std::string body = Zeros(6) + Be16(1) + Be16(0) + Be16(0) + "appl" + Be32(0) + Be32(0) + Be16(width) +
                             Be16(height) + Be32(0x480000) + Be32(0x480000) + Be32(0) + Be16(1) + Zeros(32) +
                             Be16(24) + Be16(0xFFFF);
    return Atom(format, body + extensions);
}
// A version-0 or version-1 sound entry (bytesPerPacket and bytesPerFrame
// only for version 1).
inline std::string SoundEntry(const char* format, int version, int channels, int bits, int rate,
                              std::uint32_t bytesPerPacket = 0, std::uint32_t bytesPerFrame = 0,
                              const std::string& extensions = {})
{
    std::string body = Zeros(6) + Be16(1) + Be16(std::uint32_t(version)) + Be16(0) + Be32(0) +
                       Be16(std::uint32_t(channels)) + Be16(std::uint32_t(bits)) + Be16(0) + Be16(0) +
                       Be32(std::uint32_t(rate) << 16);
    if (version == 1)
        body += Be32(1) + Be32(bytesPerPacket) + Be32(bytesPerFrame) + Be32(2);
    return Atom(format, body + extensions);
}
// A version-2 sound entry.
inline std::string SoundEntryV2(const char* format, int channels, int bits, double rate)
{
    std::uint64_t raw = 0;
    static_assert(sizeof raw == sizeof rate, "double is 64 bits");
    __builtin_memcpy(&raw, &rate, sizeof raw);
    const std::string body = Zeros(6) + Be16(1) + Be16(2) + Be16(0) + Be32(0) + Be16(3) + Be16(16) + Be16(0xFFFE) +
                             Be16(0) + Be32(0x10000) + Be32(72) + Be64(raw) + Be32(std::uint32_t(channels)) +
                             Be32(0x7F000000) + Be32(std::uint32_t(bits)) + Be32(0) + Be32(0) + Be32(1);
    return Atom(format, body);
}

inline std::string Stsd(std::initializer_list<std::string> entries)
{
    std::string body = Be32(std::uint32_t(entries.size()));
    for (const std::string& e : entries)
        body += e;
    return Full("stsd", body);
}
inline std::string Stts(std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> pairs)
{
    std::string body = Be32(std::uint32_t(pairs.size()));
    for (auto& p : pairs)
        body += Be32(p.first) + Be32(p.second);
    return Full("stts", body);
}
struct StscRow {
    std::uint32_t firstChunk, samplesPerChunk, description;
};
inline std::string Stsc(std::initializer_list<StscRow> rows)
{
    std::string body = Be32(std::uint32_t(rows.size()));
    for (auto& r : rows)
        body += Be32(r.firstChunk) + Be32(r.samplesPerChunk) + Be32(r.description);
    return Full("stsc", body);
}
inline std::string Stsz(std::uint32_t constant, std::uint32_t count, std::initializer_list<std::uint32_t> sizes = {})
{
    std::string body = Be32(constant) + Be32(count);
    for (std::uint32_t s : sizes)
        body += Be32(s);
    return Full("stsz", body);
}
inline std::string Stco(std::initializer_list<std::uint32_t> offsets)
{
    std::string body = Be32(std::uint32_t(offsets.size()));
    for (std::uint32_t o : offsets)
        body += Be32(o);
    return Full("stco", body);
}
inline std::string Co64(std::initializer_list<std::uint64_t> offsets)
{
    std::string body = Be32(std::uint32_t(offsets.size()));
    for (std::uint64_t o : offsets)
        body += Be64(o);
    return Full("co64", body);
}
inline std::string Sync(const char* type, std::initializer_list<std::uint32_t> samples)
{
    std::string body = Be32(std::uint32_t(samples.size()));
    for (std::uint32_t s : samples)
        body += Be32(s);
    return Full(type, body);
}

// A track: tkhd, then mdia with mdhd, a media handler, minf with the media
// header and stbl holding the given tables; extra atoms go into the trak.
inline std::string Track(std::uint32_t id, const std::string& mediaHeader, const std::string& tables,
                         const std::string& extra = {}, std::uint32_t timeScale = 25, std::uint32_t duration = 10)
{
    const char* sub = mediaHeader.compare(4, 4, "smhd") == 0 ? "soun" : "vide";
    return Atom("trak", Tkhd(id, duration) + extra +
                            Atom("mdia", Mdhd(timeScale, duration) + Hdlr("mhlr", sub) +
                                             Atom("minf", mediaHeader + Atom("stbl", tables))));
}

// A one-track video movie of ten 100-byte samples in two chunks.
inline std::string SimpleVideoTables()
{
    return Stsd({VideoEntry("2vuy", 16, 8)}) + Stts({{10, 1}}) + Stsc({{1, 5, 1}}) + Stsz(100, 10) +
           Stco({4096, 4596});
}

}  // namespace qttest
