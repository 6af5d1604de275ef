// The frames of the elementary streams ffmpeg makes for the VIVEv tests:
// split at a start code, into frames of one size, or into MPEG-2 pictures.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace vivevtest {

// Each frame starts with code.
inline std::vector<std::string> SplitAt(const std::string& stream, const std::string& code)
{
    std::vector<std::string> frames;
    std::size_t at = stream.find(code);
    while (at != std::string::npos) {
        const std::size_t next = stream.find(code, at + code.size());
        frames.push_back(stream.substr(at, next == std::string::npos ? std::string::npos : next - at));
        at = next;
    }
    return frames;
}

inline std::vector<std::string> SplitFixed(const std::string& stream, std::size_t frames)
{
    std::vector<std::string> out;
    const std::size_t size = frames ? stream.size() / frames : 0;
    for (std::size_t i = 0; size && i < frames; ++i)
        out.push_back(stream.substr(i * size, size));
    return out;
}

// The coded pictures of an MPEG-2 elementary stream (ISO/IEC 13818-2), each
// with the sequence and GOP headers in front of it.
inline std::vector<std::string> SplitPictures(const std::string& stream)
{
    std::vector<std::size_t> starts;
    std::size_t frameStart = std::string::npos;
    for (std::size_t i = 0; i + 3 < stream.size(); ++i) {
        if (stream[i] != 0 || stream[i + 1] != 0 || stream[i + 2] != 1)
            continue;
        const unsigned char code = static_cast<unsigned char>(stream[i + 3]);
        if ((code == 0xB3 || code == 0xB8) && frameStart == std::string::npos)
            frameStart = i;
        if (code == 0x00) {
            starts.push_back(frameStart == std::string::npos ? i : frameStart);
            frameStart = std::string::npos;
        }
    }
    std::vector<std::string> pictures;
    for (std::size_t k = 0; k < starts.size(); ++k)
        pictures.push_back(
            stream.substr(starts[k], k + 1 < starts.size() ? starts[k + 1] - starts[k] : std::string::npos));
    return pictures;
}

}  // namespace vivevtest
