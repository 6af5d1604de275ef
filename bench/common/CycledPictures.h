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
