#include "omek/pixel/OmekScale.h"

#include <cstring>
#include <memory>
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

// Exact division of 32-bit numerators by a fixed divisor through one
// multiplication (Lemire's method: exact for every 32-bit n and d).
struct Divider {
    explicit Divider(std::uint32_t d) : m(UINT64_C(0xFFFFFFFFFFFFFFFF) / d + 1) {}
    std::uint32_t operator()(std::uint32_t n) const
    {
        return static_cast<std::uint32_t>((static_cast<unsigned __int128>(m) * n) >> 64);
    }
    std::uint64_t m;
};

// Where destination pixel k of one axis takes its source pixels: first and
// last with their weights (in units of the common grid), the whole pixels
// between them weigh su each.
struct Span {
    std::int64_t first, last;
    std::uint32_t wFirst, wLast;
};

inline void AreaPixel(const std::uint16_t* in, std::int64_t pixelStep, const Span& sp, std::uint32_t su,
                      std::uint64_t du, const Divider* divide, std::uint16_t* out)
{
    if (sp.first == sp.last) {
        std::memcpy(out, in + sp.first * pixelStep * 4, 8);
        return;
    }
    const std::uint16_t* a = in + sp.first * pixelStep * 4;
    const std::uint16_t* b = in + sp.last * pixelStep * 4;
    std::uint64_t sum[4];
    for (int c = 0; c < 4; ++c)
        sum[c] = static_cast<std::uint64_t>(a[c]) * sp.wFirst + static_cast<std::uint64_t>(b[c]) * sp.wLast;
    for (std::int64_t i = sp.first + 1; i < sp.last; ++i) {
        const std::uint16_t* p = in + i * pixelStep * 4;
        for (int c = 0; c < 4; ++c)
            sum[c] += static_cast<std::uint64_t>(su) * p[c];
    }
    // The weights add up to du, so a sum is at most 65535 x du.
    for (int c = 0; c < 4; ++c)
        out[c] = static_cast<std::uint16_t>(divide ? (*divide)(static_cast<std::uint32_t>(sum[c])) : sum[c] / du);
}

// One axis of area averaging: count lines, source size s to d; element i of
// line l at l * lineStep + i * pixelStep (in pixels). The loops run along
// memory: line by line for rows, destination pixel by pixel for columns.
void AreaAxis(const std::uint16_t* src, std::uint16_t* dst, int s, int d, int lines, std::int64_t srcLineStep,
              std::int64_t srcPixelStep, std::int64_t dstLineStep, std::int64_t dstPixelStep)
{
    const std::int64_t l = LeastCommonMultiple(s, d);
    const std::int64_t du = l / d, su = l / s;
    std::vector<Span> spans(static_cast<std::size_t>(d));
    for (int k = 0; k < d; ++k) {
        const std::int64_t from = k * du, to = k * du + du - 1;
        const std::int64_t first = from / su, last = to / su;
        spans[k] = { first, last, static_cast<std::uint32_t>(su * (first + 1) - from),
                     static_cast<std::uint32_t>((to % su) + 1) };
    }
    const bool small = du * 65535 <= 0xFFFFFFFFLL;
    const Divider divider(static_cast<std::uint32_t>(small ? du : 1));
    const Divider* divide = small ? &divider : nullptr;
    const std::uint32_t weight = static_cast<std::uint32_t>(su);
    if (srcPixelStep == 1) {
        for (int line = 0; line < lines; ++line)
            for (int k = 0; k < d; ++k)
                AreaPixel(src + line * srcLineStep * 4, srcPixelStep, spans[k], weight, du, divide,
                          dst + (line * dstLineStep + k * dstPixelStep) * 4);
    } else {
        for (int k = 0; k < d; ++k)
            for (int line = 0; line < lines; ++line)
                AreaPixel(src + line * srcLineStep * 4, srcPixelStep, spans[k], weight, du, divide,
                          dst + (line * dstLineStep + k * dstPixelStep) * 4);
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
    std::unique_ptr<std::uint16_t[]> temp(new (std::nothrow) std::uint16_t[static_cast<std::size_t>(dw) * sh * 4]);
    if (!temp)
        return false;
    AreaAxis(in, temp.get(), sw, dw, sh, sw, 1, dw, 1);
    AreaAxis(temp.get(), out, sh, dh, dw, 1, dw, 1, dw);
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
    std::unique_ptr<char[]> temp(new (std::nothrow) char[static_cast<std::size_t>(iw) * ih * 8]);
    if (!temp)
        return false;
    if (!ScaleNearest(src, sw, sh, temp.get(), iw, ih))
        return false;
    return ScaleArea(temp.get(), iw, ih, dst, dw, dh);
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
