// 1920 <-> 1440 line scalers for 8-bit 4:2:2.
#include "omek/pixel/OmekLineScale.h"

#include "omek/pixel/OmekPixelLog.h"

#include <cstring>

namespace {

constexpr int WideWidth = 1920;
constexpr int NarrowWidth = 1440;

// Linear interpolation between a and b at fraction num / den, rounded.
inline std::uint8_t Lerp(int a, int b, int num, int den)
{
    return std::uint8_t((a * (den - num) + b * num + den / 2) / den);
}

}  // namespace

bool DownscaleUyvy1920To1440(std::uint8_t* destination, const std::uint8_t* source, int width, int lines)
{
    if (!destination || !source || width != WideWidth || lines < 0) {
        GlobalOmekLog.Log(OmekLogError, __LINE__,
                          "vrel/omek/omek_line_scale: DownscaleUyvy1920To1440 - invalid parameters");
        return false;
    }
    // Output luma j of a group of 6 lies at source pixel 4j/3 of the group's
    // 8; output chroma c (at pixel 2c) at source chroma 4c/3 of its 4.
    for (int line = 0; line < lines; ++line) {
        const std::uint8_t* in = source + std::size_t(line) * WideWidth * 2;
        std::uint8_t* out = destination + std::size_t(line) * NarrowWidth * 2;
        for (int g = 0; g < WideWidth / 8; ++g) {
            std::uint8_t s[16];
            std::memcpy(s, in + g * 16, 16);  // read the group before writing over it
            const int y[8] = {s[1], s[3], s[5], s[7], s[9], s[11], s[13], s[15]};
            const int u[4] = {s[0], s[4], s[8], s[12]};
            const int v[4] = {s[2], s[6], s[10], s[14]};
            std::uint8_t* o = out + g * 12;
            for (int j = 0; j < 6; ++j) {
                const int pos = 4 * j;  // in thirds of a source pixel
                const int i = pos / 3, f = pos % 3;
                o[2 * j + 1] = f == 0 ? std::uint8_t(y[i]) : Lerp(y[i], y[i + 1], f, 3);
            }
            for (int c = 0; c < 3; ++c) {
                const int pos = 4 * c;
                const int i = pos / 3, f = pos % 3;
                o[4 * c] = f == 0 ? std::uint8_t(u[i]) : Lerp(u[i], u[i + 1], f, 3);
                o[4 * c + 2] = f == 0 ? std::uint8_t(v[i]) : Lerp(v[i], v[i + 1], f, 3);
            }
        }
    }
    return true;
}

bool UpscaleUyvy1440To1920(std::uint8_t* destination, const std::uint8_t* source, int width, int lines)
{
    if (!destination || !source || width != WideWidth || lines < 0) {
        GlobalOmekLog.Log(OmekLogError, __LINE__,
                          "vrel/omek/omek_line_scale: UpscaleUyvy1440To1920 - invalid parameters");
        return false;
    }
    // Output pixel j of the line lies at source pixel 3j/4; output chroma c
    // at source chroma 3c/4. The last source sample is repeated past the end.
    for (int line = 0; line < lines; ++line) {
        const std::uint8_t* in = source + std::size_t(line) * NarrowWidth * 2;
        std::uint8_t* out = destination + std::size_t(line) * WideWidth * 2;
        for (int j = 0; j < WideWidth; ++j) {
            const int pos = 3 * j;
            const int i = pos / 4, f = pos % 4;
            const int a = in[2 * i + 1];
            const int b = i + 1 < NarrowWidth ? in[2 * (i + 1) + 1] : a;
            out[2 * j + 1] = Lerp(a, b, f, 4);
        }
        for (int c = 0; c < WideWidth / 2; ++c) {
            const int pos = 3 * c;
            const int i = pos / 4, f = pos % 4;
            const int next = i + 1 < NarrowWidth / 2 ? i + 1 : i;
            out[4 * c] = Lerp(in[4 * i], in[4 * next], f, 4);
            out[4 * c + 2] = Lerp(in[4 * i + 2], in[4 * next + 2], f, 4);
        }
    }
    return true;
}

namespace {

// One v210 line of width pixels into its Cb, Y, Cr sample sequence (Cb Y Cr
// Y ...), and back.
void UnpackV210(const std::uint8_t* in, int width, std::uint16_t* samples)
{
    const int count = width * 2;
    for (int i = 0, w = 0; i < count; ++w) {
        const std::uint32_t word = std::uint32_t(in[4 * w]) | (std::uint32_t(in[4 * w + 1]) << 8) |
                                   (std::uint32_t(in[4 * w + 2]) << 16) | (std::uint32_t(in[4 * w + 3]) << 24);
        for (int k = 0; k < 3 && i < count; ++k, ++i)
            samples[i] = std::uint16_t((word >> (10 * k)) & 0x3FF);
    }
}

void PackV210(const std::uint16_t* samples, int width, std::uint8_t* out)
{
    const int count = width * 2;
    const int words = (width + 47) / 48 * 32;
    for (int w = 0, i = 0; w < words; ++w) {
        std::uint32_t word = 0;
        for (int k = 0; k < 3; ++k, ++i)
            if (i < count)
                word |= std::uint32_t(samples[i] & 0x3FF) << (10 * k);
        out[4 * w] = std::uint8_t(word);
        out[4 * w + 1] = std::uint8_t(word >> 8);
        out[4 * w + 2] = std::uint8_t(word >> 16);
        out[4 * w + 3] = std::uint8_t(word >> 24);
    }
}

inline std::uint16_t Lerp10(int a, int b, int num, int den)
{
    return std::uint16_t((a * (den - num) + b * num + den / 2) / den);
}

}  // namespace

bool DownscaleV210_1920To1440(std::uint8_t* destination, const std::uint8_t* source, int width, int lines)
{
    if (!destination || !source || width != WideWidth || lines < 0) {
        GlobalOmekLog.Log(OmekLogError, __LINE__,
                          "vrel/omek/omek_line_scale: DownscaleV210_1920To1440 - invalid parameters");
        return false;
    }
    const std::size_t widePitch = WideWidth / 48 * 128, narrowPitch = NarrowWidth / 48 * 128;
    std::uint16_t in[WideWidth * 2], out[NarrowWidth * 2];
    for (int line = 0; line < lines; ++line) {
        UnpackV210(source + widePitch * std::size_t(line), WideWidth, in);
        // The same positions as the 8-bit scaler: sample order Cb Y Cr Y.
        for (int g = 0; g < WideWidth / 8; ++g) {
            const std::uint16_t* s = in + g * 16;
            std::uint16_t* o = out + g * 12;
            const int y[8] = {s[1], s[3], s[5], s[7], s[9], s[11], s[13], s[15]};
            const int u[4] = {s[0], s[4], s[8], s[12]};
            const int v[4] = {s[2], s[6], s[10], s[14]};
            for (int j = 0; j < 6; ++j) {
                const int i = 4 * j / 3, f = 4 * j % 3;
                o[2 * j + 1] = f == 0 ? std::uint16_t(y[i]) : Lerp10(y[i], y[i + 1], f, 3);
            }
            for (int c = 0; c < 3; ++c) {
                const int i = 4 * c / 3, f = 4 * c % 3;
                o[4 * c] = f == 0 ? std::uint16_t(u[i]) : Lerp10(u[i], u[i + 1], f, 3);
                o[4 * c + 2] = f == 0 ? std::uint16_t(v[i]) : Lerp10(v[i], v[i + 1], f, 3);
            }
        }
        PackV210(out, NarrowWidth, destination + narrowPitch * std::size_t(line));
    }
    return true;
}
