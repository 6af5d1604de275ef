// 1920 <-> 1440 line width converters for 4:2:2 pictures.
#include "omek/pixel/OmekLineScale.h"

#include "omek/pixel/OmekPixelLog.h"

#include <cstddef>
#include <string>
#include <vector>

#define OMEK_LINE_SCALE_SOURCE "vrel/omek/omek_line_scale: "

namespace {

bool Valid(const std::uint8_t* destination, const std::uint8_t* source, int width, int lines, const char* what)
{
    if (destination && source && width > 0 && width % 8 == 0 && lines >= 0)
        return true;
    const std::string text = std::string(OMEK_LINE_SCALE_SOURCE) + what + " - invalid parameters (width " +
                             std::to_string(width) + ", lines " + std::to_string(lines) + ")";
    GlobalOmekLog.Log(OmekLogError, __LINE__, text.c_str());
    return false;
}

// One group of 8 U Y V Y pixels (16 bytes) into 6 (12 bytes). s and o may
// be the same bytes: the group is read whole before it is written.
inline void ReduceUyvyGroup(const std::uint8_t* s, std::uint8_t* o)
{
    const int y[8] = {s[1], s[3], s[5], s[7], s[9], s[11], s[13], s[15]};
    const int u[4] = {s[0], s[4], s[8], s[12]};
    const int v[4] = {s[2], s[6], s[10], s[14]};
    o[0] = std::uint8_t(u[0]);
    o[1] = std::uint8_t(y[0]);
    o[2] = std::uint8_t(v[0]);
    o[3] = std::uint8_t((2 * y[1] + y[2]) / 3);
    o[4] = std::uint8_t((2 * u[1] + u[2]) / 3);
    o[5] = std::uint8_t((y[2] + 2 * y[3]) / 3);
    o[6] = std::uint8_t((2 * v[1] + v[2]) / 3);
    o[7] = std::uint8_t(y[4]);
    o[8] = std::uint8_t((u[2] + 2 * u[3]) / 3);
    o[9] = std::uint8_t((2 * y[5] + y[6]) / 3);
    o[10] = std::uint8_t((v[2] + 2 * v[3]) / 3);
    o[11] = std::uint8_t((y[6] + 2 * y[7]) / 3);
}

// One group of 6 U Y V Y pixels (12 bytes) and the three bytes that follow
// it (U3 Y6 V3) into 8 pixels (16 bytes).
inline void EnlargeUyvyGroup(const std::uint8_t* s, int u3, int y6, int v3, std::uint8_t* o)
{
    const int u0 = s[0], y0 = s[1], v0 = s[2], y1 = s[3], u1 = s[4], y2 = s[5];
    const int v1 = s[6], y3 = s[7], u2 = s[8], y4 = s[9], v2 = s[10], y5 = s[11];
    o[0] = std::uint8_t(u0);
    o[1] = std::uint8_t(y0);
    o[2] = std::uint8_t(v0);
    o[3] = std::uint8_t((y0 + 3 * y1) / 4);
    o[4] = std::uint8_t((u0 + 3 * u1) / 4);
    o[5] = std::uint8_t((y1 + y2) / 2);
    o[6] = std::uint8_t((v0 + 3 * v1) / 4);
    o[7] = std::uint8_t((3 * y2 + y3) / 4);
    o[8] = std::uint8_t((u1 + u2) / 2);
    o[9] = std::uint8_t(y3);
    o[10] = std::uint8_t((v1 + v2) / 2);
    o[11] = std::uint8_t((y3 + 3 * y4) / 4);
    // Output chroma 3 lies at input chroma 2.25.
    o[12] = std::uint8_t((3 * u2 + u3) / 4);
    o[13] = std::uint8_t((y4 + y5) / 2);
    o[14] = std::uint8_t((3 * v2 + v3) / 4);
    o[15] = std::uint8_t((3 * y5 + y6) / 4);
}

}  // namespace

bool DownscaleUyvy1920To1440(std::uint8_t* destination, const std::uint8_t* source, int width, int lines)
{
    if (!Valid(destination, source, width, lines, "DownscaleUyvy1920To1440"))
        return false;
    // Groups run on over line ends: line n starts at byte 2wn of the source
    // and 3wn/2 of the destination, so writing never overtakes reading.
    const std::size_t groups = std::size_t(width / 8) * std::size_t(lines);
    for (std::size_t g = 0; g < groups; ++g)
        ReduceUyvyGroup(source + 16 * g, destination + 12 * g);
    return true;
}

bool UpscaleUyvy1440To1920(std::uint8_t* destination, const std::uint8_t* source, int width, int lines)
{
    if (!Valid(destination, source, width, lines, "UpscaleUyvy1440To1920"))
        return false;
    // The bytes after a group are the next group's first three, at a line
    // end the next line's; after the picture the last group's own U2 Y5 V2
    // stand in for them.
    const std::size_t groups = std::size_t(width / 8) * std::size_t(lines);
    for (std::size_t g = 0; g < groups; ++g) {
        const std::uint8_t* s = source + 12 * g;
        if (g + 1 < groups)
            EnlargeUyvyGroup(s, s[12], s[13], s[14], destination + 16 * g);
        else
            EnlargeUyvyGroup(s, s[8], s[11], s[10], destination + 16 * g);
    }
    return true;
}

namespace {

inline std::uint32_t Word(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}

inline void PutWord(std::uint8_t* p, std::uint32_t w)
{
    p[0] = std::uint8_t(w);
    p[1] = std::uint8_t(w >> 8);
    p[2] = std::uint8_t(w >> 16);
    p[3] = std::uint8_t(w >> 24);
}

inline std::uint32_t Pack(int a, int b, int c)
{
    return std::uint32_t(a & 0x3FF) | (std::uint32_t(b & 0x3FF) << 10) | (std::uint32_t(c & 0x3FF) << 20);
}

}  // namespace

bool DownscaleV210_1920To1440(std::uint8_t* destination, const std::uint8_t* source, int width, int lines)
{
    if (!Valid(destination, source, width, lines, "DownscaleV210_1920To1440"))
        return false;
    const int narrow = width / 4 * 3;
    const std::size_t sourcePitch = std::size_t((width + 47) / 48) * 128;
    const std::size_t destinationPitch = std::size_t((narrow + 47) / 48) * 128;
    // A line's samples in their v210 order (Cb Y Cr Y ...), padded to whole
    // groups of 24 pixels; the narrow line likewise.
    const int groups = (width + 23) / 24;
    std::vector<std::uint16_t> in(std::size_t(groups) * 48), out(std::size_t(groups) * 36);
    for (int line = 0; line < lines; ++line) {
        const std::uint8_t* s = source + sourcePitch * std::size_t(line);
        // Whole groups of 24 pixels never reach past the pitch (a multiple
        // of 48 pixels); past the line's own pixels they read its padding.
        for (int w = 0; w < groups * 16; ++w) {
            const std::uint32_t word = Word(s + 4 * w);
            in[std::size_t(3 * w)] = std::uint16_t(word & 0x3FF);
            in[std::size_t(3 * w + 1)] = std::uint16_t((word >> 10) & 0x3FF);
            in[std::size_t(3 * w + 2)] = std::uint16_t((word >> 20) & 0x3FF);
        }
        // Per 8 pixels: 8 luma and 4 of each chroma in, 6 and 3 out.
        for (int g = 0; g < groups * 3; ++g) {
            const std::uint16_t* p = in.data() + 16 * g;
            const int y[8] = {p[1], p[3], p[5], p[7], p[9], p[11], p[13], p[15]};
            const int cb[4] = {p[0], p[4], p[8], p[12]};
            const int cr[4] = {p[2], p[6], p[10], p[14]};
            const int oy[6] = {y[0], (2 * y[1] + y[2]) / 3, (y[2] + 2 * y[3]) / 3,
                               y[4], (2 * y[5] + y[6]) / 3, (y[6] + 2 * y[7]) / 3};
            const int ocb[3] = {cb[0], (2 * cb[1] + cb[2]) / 3, (cb[2] + 2 * cb[3]) / 3};
            const int ocr[3] = {cr[0], (2 * cr[1] + cr[2]) / 3, (cr[2] + 2 * cr[3]) / 3};
            std::uint16_t* o = out.data() + 12 * g;
            for (int j = 0; j < 3; ++j) {
                o[4 * j] = std::uint16_t(ocb[j]);
                o[4 * j + 1] = std::uint16_t(oy[2 * j]);
                o[4 * j + 2] = std::uint16_t(ocr[j]);
                o[4 * j + 3] = std::uint16_t(oy[2 * j + 1]);
            }
        }
        std::uint8_t* d = destination + destinationPitch * std::size_t(line);
        const std::size_t samples = std::size_t(narrow) * 2;
        for (std::size_t w = 0; 4 * w < destinationPitch; ++w) {
            const std::size_t i = 3 * w;
            const auto at = [&](std::size_t k) { return k < samples ? int(out[k]) : 0; };
            PutWord(d + 4 * w, Pack(at(i), at(i + 1), at(i + 2)));
        }
    }
    return true;
}
