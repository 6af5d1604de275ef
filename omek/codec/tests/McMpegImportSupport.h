// Test support of the MPEG import and clip tests: streams that ffmpeg writes
// from pictures whose flat luma tells their frame number.
#pragma once

#include "MediaProbe.h"

#include "omek/codec/McBufstreams.h"
#include "testing/common/TestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace mpegimporttest {

// count UYVY pictures (codectest::UyvyPicture) in one raw file; its path.
inline std::string WriteRawPictures(const qemtest::TempDir& dir, int width, int height, int count)
{
    const std::string path = dir.File("pictures_" + std::to_string(width) + "x" + std::to_string(height) + "_" +
                                      std::to_string(count) + ".uyvy");
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        for (int n = 0; n < count; ++n) {
            const auto p = codectest::UyvyPicture(width, height, n);
            std::fwrite(p.data(), 1, p.size(), f);
        }
        std::fclose(f);
    }
    return path;
}

// Runs ffmpeg on the raw pictures (and the extra inputs) with args; true
// when it wrote out.
inline bool FfmpegFromRaw(const std::string& raw, int width, int height, int rate, const std::string& inputs,
                          const std::string& args, const std::string& out)
{
    const std::string command = "ffmpeg -y -v error -f rawvideo -pix_fmt uyvy422 -s " + std::to_string(width) + "x" +
                                std::to_string(height) + " -r " + std::to_string(rate) + " -i '" + raw + "' " +
                                inputs + " " + args + " '" + out + "' 2>&1";
    return std::system(command.c_str()) == 0 && !qemtest::ReadFile(out).empty();
}

// The frame number a decoded UYVY picture shows (-1 when none fits): an
// exact match first, else one off by 1.
inline int FrameOfPicture(const std::uint8_t* uyvy, int width, int height)
{
    const int luma = uyvy[(static_cast<std::size_t>(height - 8) * width + width / 2) * 2 + 1];
    for (int tolerance = 0; tolerance <= 1; ++tolerance)
        for (int n = 0; n < 200; ++n)
            if (std::abs(codectest::PictureLuma(n) - luma) <= tolerance)
                return n;
    return -1;
}

}  // namespace mpegimporttest
