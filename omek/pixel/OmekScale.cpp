#include "omek/pixel/OmekScale.h"

#include <cstring>
#include <new>
#include <numeric>
#include <vector>

namespace OmekScale {

namespace {

using Pixel = std::uint16_t[4];

bool SizesOk(const char* src, int sw, int sh, const char* dst, int dw, int dh)
{
    return src && dst && sw > 0 && sh > 0 && dw > 0 && dh > 0;
}

// Source index of every destination index along one axis.
std::vector<int> NearestIndices(int s, int d)
{
    std::vector<int> index(static_cast<std::size_t>(d));
    if (d > s) {
        // Repetition counts per source pixel.
        std::vector<int> counts(static_cast<std::size_t>(s) + 1, 0);
        int k = 0;
        std::int64_t e = static_cast<std::int64_t>(s) - 2 * static_cast<std::int64_t>(d);
        for (int n = 0; n < d; ++n) {
            counts[k] += 1;
            if (e > 0) {
                ++k;
                counts[k] = 0;
                e -= 2 * static_cast<std::int64_t>(d);
            }
            e += 2 * static_cast<std::int64_t>(s);
        }
        int j = 0;
        for (int i = 0; i <= s && j < d; ++i)
            for (int r = 0; r < counts[i] && j < d; ++r)
                index[j++] = i < s ? i : s - 1;
    } else if (d < s) {
        std::vector<int> steps(static_cast<std::size_t>(s) + 1, 0);
        int k = 0;
        std::int64_t e = 0;
        for (int n = 0; n < s; ++n) {
            steps[k] += 1;
            if (e > 0) {
                ++k;
                steps[k] = 0;
                e -= 2 * static_cast<std::int64_t>(s);
            }
            e += 2 * static_cast<std::int64_t>(d);
        }
        int sum = 0;
        for (int j = 0; j < d; ++j) {
            index[j] = sum < s ? sum : s - 1;
            sum += steps[j];
        }
    } else {
        for (int j = 0; j < d; ++j)
            index[j] = j;
    }
    return index;
}

// One destination pixel of area averaging from the source pixels first..last
// (su units each) over du units starting at unit from.
inline void AreaPixel(const std::uint16_t* in, std::int64_t pixelStep, std::int64_t first, std::int64_t last,
                      std::int64_t from, std::int64_t to, std::int64_t su, std::int64_t du, std::uint16_t* out)
{
    if (first == last) {
        std::memcpy(out, in + first * pixelStep * 4, 8);
        return;
    }
    for (int c = 0; c < 4; ++c) {
        std::uint64_t sum = static_cast<std::uint64_t>(in[first * pixelStep * 4 + c]) *
                                static_cast<std::uint64_t>(su * (first + 1) - from) +
                            static_cast<std::uint64_t>(in[last * pixelStep * 4 + c]) *
                                static_cast<std::uint64_t>((to % su) + 1);
        std::uint64_t middle = 0;
        for (std::int64_t i = first + 1; i < last; ++i)
            middle += in[i * pixelStep * 4 + c];
        sum += static_cast<std::uint64_t>(su) * middle;
        out[c] = static_cast<std::uint16_t>(static_cast<std::uint32_t>(sum / static_cast<std::uint64_t>(du)));
    }
}

// One axis of area averaging: count lines, source size s to d; element i of
// line l at l * lineStep + i * pixelStep (in pixels). The loops run along
// memory: line by line for rows, destination pixel by pixel for columns.
void AreaAxis(const std::uint16_t* src, std::uint16_t* dst, int s, int d, int lines, std::int64_t srcLineStep,
              std::int64_t srcPixelStep, std::int64_t dstLineStep, std::int64_t dstPixelStep)
{
    const std::int64_t l = LeastCommonMultiple(s, d);
    const std::int64_t du = l / d, su = l / s;
    struct Span {
        std::int64_t from, to, first, last;
    };
    std::vector<Span> spans(static_cast<std::size_t>(d));
    for (int k = 0; k < d; ++k) {
        const std::int64_t from = k * du, to = k * du + du - 1;
        spans[k] = { from, to, from / su, to / su };
    }
    const bool rows = srcPixelStep == 1;
    if (rows) {
        for (int line = 0; line < lines; ++line)
            for (int k = 0; k < d; ++k) {
                const Span& sp = spans[k];
                AreaPixel(src + line * srcLineStep * 4, srcPixelStep, sp.first, sp.last, sp.from, sp.to, su, du,
                          dst + (line * dstLineStep + k * dstPixelStep) * 4);
            }
    } else {
        for (int k = 0; k < d; ++k)
            for (int line = 0; line < lines; ++line) {
                const Span& sp = spans[k];
                AreaPixel(src + line * srcLineStep * 4, srcPixelStep, sp.first, sp.last, sp.from, sp.to, su, du,
                          dst + (line * dstLineStep + k * dstPixelStep) * 4);
            }
    }
}

}  // namespace

std::int64_t LeastCommonMultiple(std::int64_t a, std::int64_t b)
{
    if (a == 0 || b == 0)
        return 0;
    return a / std::gcd(a, b) * b;
}

bool ScaleNearest(const char* src, int sw, int sh, char* dst, int dw, int dh)
{
    if (!SizesOk(src, sw, sh, dst, dw, dh))
        return false;
    if (sw == dw && sh == dh) {
        std::memcpy(dst, src, static_cast<std::size_t>(sw) * sh * 8);
        return true;
    }
    // One pass with an index table per axis: the result is the same as the
    // two passes through a temporary image, since each axis picks whole pixels.
    const std::vector<int> xs = NearestIndices(sw, dw);
    const std::vector<int> ys = NearestIndices(sh, dh);
    for (int y = 0; y < dh; ++y) {
        const char* row = src + static_cast<std::size_t>(ys[y]) * sw * 8;
        char* out = dst + static_cast<std::size_t>(y) * dw * 8;
        for (int x = 0; x < dw; ++x)
            std::memcpy(out + static_cast<std::size_t>(x) * 8, row + static_cast<std::size_t>(xs[x]) * 8, 8);
    }
    return true;
}

bool ScaleArea(const char* src, int sw, int sh, char* dst, int dw, int dh)
{
    if (!SizesOk(src, sw, sh, dst, dw, dh))
        return false;
    const auto* in = reinterpret_cast<const std::uint16_t*>(src);
    auto* out = reinterpret_cast<std::uint16_t*>(dst);
    if (sw == dw && sh == dh) {
        std::memcpy(dst, src, static_cast<std::size_t>(sw) * sh * 8);
        return true;
    }
    if (sw == dw) {  // columns only
        AreaAxis(in, out, sh, dh, sw, 1, sw, 1, dw);
        return true;
    }
    if (sh == dh) {  // rows only
        AreaAxis(in, out, sw, dw, sh, sw, 1, dw, 1);
        return true;
    }
    std::vector<std::uint16_t> temp;
    try {
        temp.resize(static_cast<std::size_t>(dw) * sh * 4);
    } catch (const std::bad_alloc&) {
        return false;
    }
    AreaAxis(in, temp.data(), sw, dw, sh, sw, 1, dw, 1);
    AreaAxis(temp.data(), out, sh, dh, dw, 1, dw, 1, dw);
    return true;
}

bool ScaleAreaPrefiltered(const char* src, int sw, int sh, char* dst, int dw, int dh)
{
    if (!SizesOk(src, sw, sh, dst, dw, dh))
        return false;
    if (4 * static_cast<std::int64_t>(dw) >= sw)
        return ScaleArea(src, sw, sh, dst, dw, dh);
    const int iw = 4 * dw;
    int f = 2;
    if (sh / dh >= 16)
        f = ((sh / dh) / 8) * 2;
    int ih = sh / f;
    if (ih < 1)
        ih = 1;
    std::vector<char> temp;
    try {
        temp.resize(static_cast<std::size_t>(iw) * ih * 8);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (!ScaleNearest(src, sw, sh, temp.data(), iw, ih))
        return false;
    return ScaleArea(temp.data(), iw, ih, dst, dw, dh);
}

}  // namespace OmekScale

bool ScaleRgba16Filter1(const char* src, int sw, int sh, char* dst, int dw, int dh)
{
    return OmekScale::ScaleAreaPrefiltered(src, sw, sh, dst, dw, dh);
}

bool ScaleRgba16Filter2(const char* src, int sw, int sh, char* dst, int dw, int dh)
{
    return OmekScale::ScaleNearest(src, sw, sh, dst, dw, dh);
}
