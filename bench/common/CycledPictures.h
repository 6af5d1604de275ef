// Test pictures for recording benchmarks: a few distinct pictures made once
// and repeated over the recording, so that encoders see changing content
// without the benchmark holding every frame; and the same frames written as
// one raw file for an outside encoder to read.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace qembench {

using Picture = std::vector<char>;

// Pictures make(0) .. make(distinct - 1).
template <class Make>
std::vector<Picture> MakePictures(int distinct, Make make)
{
    std::vector<Picture> pictures;
    for (int n = 0; n < distinct; ++n)
        pictures.push_back(make(n));
    return pictures;
}

// A UYVY picture of moving detail (n moves it), so that coders have work in
// every picture.
inline Picture MovingUyvy(int width, int height, int n)
{
    Picture p(static_cast<std::size_t>(width) * height * 2);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            char* q = &p[(static_cast<std::size_t>(y) * width + x) * 2];
            q[0] = static_cast<char>(x % 2 ? 128 + ((y / 8 + n) % 32) : 128 - ((x / 16 + n) % 32));
            q[1] = static_cast<char>(16 + ((x * 3 + y * 5 + n * 11) % 200) + ((x * 7919u + y * 104729u) % 16u));
        }
    return p;
}

// Writes frames pictures, cycling through the given ones, to path.
inline bool WriteCycledPictures(const std::string& path, const std::vector<Picture>& pictures, int frames)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = true;
    for (int n = 0; n < frames && ok; ++n) {
        const Picture& p = pictures[n % pictures.size()];
        ok = std::fwrite(p.data(), 1, p.size(), f) == p.size();
    }
    return std::fclose(f) == 0 && ok;
}

}  // namespace qembench
