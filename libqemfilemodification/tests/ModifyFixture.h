// Building blocks of the modification tests: shell commands (ffmpeg,
// ffprobe), whole files as bytes, the packets ffmpeg reads back with their
// checksums, and P2-like files made from what ffmpeg writes.
#pragma once

#include "libqemmxf/MxfReader.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace modifytest {

inline std::string Run(const std::string& command)
{
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

inline std::vector<std::uint8_t> FileBytes(const std::string& path)
{
    std::vector<std::uint8_t> bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        std::uint8_t buffer[65536];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            bytes.insert(bytes.end(), buffer, buffer + n);
        std::fclose(f);
    }
    return bytes;
}

inline bool WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

inline unsigned Adler32(const std::uint8_t* data, std::size_t size)
{
    unsigned a = 1, b = 0;
    for (std::size_t i = 0; i < size; ++i) {
        a = (a + data[i]) % 65521;
        b = (b + a) % 65521;
    }
    return (b << 16) | a;
}

struct Packet {
    int stream = 0;
    long size = 0;
    unsigned hash = 0;
};

// The packets ffmpeg reads from a file, in file order.
inline std::vector<Packet> FfmpegPackets(const std::string& path)
{
    std::vector<Packet> out;
    std::istringstream lines(
        Run("ffmpeg -v error -i '" + path + "' -map 0 -c copy -f framehash -hash adler32 - 2>/dev/null"));
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        Packet p;
        long long dts, pts, duration;
        char hash[16] = {};
        if (std::sscanf(line.c_str(), "%d, %lld, %lld, %lld, %ld, %15[0-9a-f]", &p.stream, &dts, &pts, &duration,
                        &p.size, hash) == 6) {
            p.hash = static_cast<unsigned>(std::strtoul(hash, nullptr, 16));
            out.push_back(p);
        }
    }
    return out;
}

// Opens a file read-only as the clip module does; empty when a step fails.
inline std::unique_ptr<QemMxf::MxfReader> OpenReader(const std::string& path)
{
    std::unique_ptr<QemMxf::MxfReader> r(new QemMxf::MxfReader(path));
    if (!r->Open(std::string(), true))
        return nullptr;
    if (r->mVideoTrackCount > 0 && (!r->OpenVideo() || !r->InitVideoDataHandlers()))
        return nullptr;
    if (r->mAudioTrackCount > 0 && (!r->OpenAudio() || !r->InitAudioDataHandlers()))
        return nullptr;
    return r;
}

// Start and length of the value of the first essence element.
inline bool EssenceValue(const std::vector<std::uint8_t>& d, std::size_t* start, std::size_t* length)
{
    static const std::uint8_t prefix[12] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01};
    for (std::size_t i = 0; i + 32 < d.size(); ++i) {
        if (std::memcmp(&d[i], prefix, 12) != 0 || d[i + 12] < 0x04)
            continue;
        const std::uint8_t ber = d[i + 16];
        std::size_t n = 1, len = ber;
        if (ber & 0x80) {
            n = 1 + (ber & 0x7F);
            len = 0;
            for (std::size_t k = 1; k < n; ++k)
                len = (len << 8) | d[i + 16 + k];
        }
        *start = i + 16 + n;
        *length = len;
        return true;
    }
    return false;
}

// Replaces every occurrence of a byte pattern.
inline void Patch(std::vector<std::uint8_t>& d, const std::vector<std::uint8_t>& from,
                  const std::vector<std::uint8_t>& to)
{
    for (std::size_t i = 0; i + from.size() <= d.size(); ++i)
        if (std::memcmp(&d[i], from.data(), from.size()) == 0)
            std::memcpy(&d[i], to.data(), to.size());
}

// base/sub, with every folder of sub made.
inline std::string MakeFolder(const std::string& base, const std::string& sub)
{
    std::string path = base;
    for (std::size_t at = 0; at != std::string::npos;) {
        const std::size_t next = sub.find('/', at);
        path += "/" + sub.substr(at, next == std::string::npos ? std::string::npos : next - at);
        ::mkdir(path.c_str(), 0755);
        at = next == std::string::npos ? next : next + 1;
    }
    return path;
}

constexpr int kAvcFrames = 20;
// x264's class-100 frame at 25 frames/s: 568320 bytes and a 512-byte
// parameter-set header of its own.
constexpr int kAvcFrameBytes = 568832;

// The bytes of an AVC-Intra 100 OP-Atom file of ffmpeg (kAvcFrames frames
// of the lavfi source); with clipLabel its essence container labels say
// clip wrapping, as those of P2 cameras do.
inline std::vector<std::uint8_t> AvcIntraAtom(const std::string& dir, const std::string& source, bool clipLabel)
{
    const std::string path = dir + "/make.mxf";
    Run("ffmpeg -v error -y -f lavfi -i " + source + " -frames:v " + std::to_string(kAvcFrames) +
        " -c:v libx264 -pix_fmt yuv422p10le -x264-params avcintra-class=100 -f mxf_opatom '" + path + "' 2>&1");
    std::vector<std::uint8_t> d = FileBytes(path);
    std::remove(path.c_str());
    if (clipLabel)
        Patch(d, {0x0D, 0x01, 0x03, 0x01, 0x02, 0x10, 0x60, 0x01}, {0x0D, 0x01, 0x03, 0x01, 0x02, 0x10, 0x60, 0x02});
    return d;
}

} // namespace modifytest
