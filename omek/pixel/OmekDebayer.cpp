// Directional Bayer demosaicing. The work runs on planes of 32-bit signed
// integers (differences, smoothed differences, directional estimates, the
// rebuilt R, G and B) over a pooled 16-bit working copy of the mosaic. Lines
// are extended by whole-sample mirroring (v[-k] = v[k], v[n-1+k] = v[n-1-k]),
// so nothing outside the image is read.

#include "omek/pixel/OmekDebayer.h"

#include "omek/pixel/OmekPixelLog.h"
#include "qemcore/BlobPool.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

namespace {

const char* const kSource = OMEK_BAYER_SOURCE;

enum Colour { Red = 0, Green = 1, Blue = 2 };

// kColour[pattern - 1][y & 1][x & 1]
const unsigned char kColour[4][2][2] = {
    {{Green, Red}, {Blue, Green}}, // 1 GRBG
    {{Red, Green}, {Green, Blue}}, // 2 RGGB
    {{Green, Blue}, {Red, Green}}, // 3 GBRG
    {{Blue, Green}, {Green, Red}}, // 4 BGGR
};

// Smoothing kernels by radius 2..6; weights sum to 256.
const std::vector<int>& Kernel(int radius)
{
    static const std::vector<int> kernels[5] = {
        {11, 62, 110, 62, 11},
        {7, 27, 57, 74, 57, 27, 7},
        {6, 15, 31, 48, 56, 48, 31, 15, 6},
        {5, 10, 20, 31, 40, 44, 40, 31, 20, 10, 5},
        {4, 8, 14, 21, 28, 34, 38, 34, 28, 21, 14, 8, 4},
    };
    return kernels[radius - 2];
}

QemCore::BlobPool& WorkingPool()
{
    static QemCore::BlobPool pool;
    return pool;
}

// Whole-sample mirror of index i into 0..n-1.
inline int Reflect(int i, int n)
{
    if (n == 1)
        return 0;
    while (i < 0 || i >= n) {
        if (i < 0)
            i = -i;
        if (i >= n)
            i = 2 * (n - 1) - i;
    }
    return i;
}

inline std::int64_t Clamp(std::int64_t v, std::int64_t lo, std::int64_t hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

struct Image {
    int w = 0, h = 0, pattern = 1;
    std::uint16_t* sample = nullptr; // the working mosaic
    int Colour(int x, int y) const { return kColour[pattern - 1][y & 1][x & 1]; }
    std::size_t At(int x, int y) const { return static_cast<std::size_t>(y) * w + x; }
};

// The estimate and variance of one direction at every C site.
struct Estimate {
    std::vector<std::int32_t> e;
    std::vector<std::int64_t> var;
};

// A line extended by whole-sample mirroring: element i of the line for i in
// -margin .. n - 1 + margin.
template <class T> struct Line {
    std::vector<T> data;
    int margin = 0, n = 0;
    void Size(int length, int m)
    {
        n = length;
        margin = m;
        data.assign(static_cast<std::size_t>(length) + 2 * m, T());
    }
    T& operator[](int i) { return data[static_cast<std::size_t>(i + margin)]; }
    T operator[](int i) const { return data[static_cast<std::size_t>(i + margin)]; }
    // Fills the margins from the line itself.
    void Mirror()
    {
        for (int k = 1; k <= margin; ++k) {
            (*this)[-k] = (*this)[Reflect(-k, n)];
            (*this)[n - 1 + k] = (*this)[Reflect(n - 1 + k, n)];
        }
    }
};

// One direction (rows of the mosaic, or rows of its transposed copy):
// differences, smoothing and the directional estimate at every C site.
// colourOf(i, line) gives the colour of line element i; out receives the
// estimates at index(i, line).
template <class ColourOf, class Index>
void EstimateDirection(const std::uint16_t* samples, int lines, int n, ColourOf colourOf, Index index, int smoothRadius,
                       int W, bool lmmse, bool ratio, Estimate& out)
{
    const std::vector<int>& kernel = Kernel(smoothRadius);
    const int margin = std::max(std::max(smoothRadius, W), 2);
    Line<std::int32_t> v, d, s;
    v.Size(n, margin);
    d.Size(n, margin);
    s.Size(n, margin);
    std::vector<unsigned char> green(n);
    const std::int64_t count = 2LL * W + 1;
    for (int line = 0; line < lines; ++line) {
        const std::uint16_t* row = samples + static_cast<std::size_t>(line) * n;
        for (int i = 0; i < n; ++i) {
            v[i] = row[i];
            green[i] = colourOf(i, line) == Green;
        }
        v.Mirror();
        // Green-minus-colour estimates.
        for (int i = 0; i < n; ++i) {
            const std::int32_t outer = (v[i - 2] + 2 * v[i] + v[i + 2] + 2) >> 2;
            const std::int32_t inner = (v[i - 1] + v[i + 1] + 1) >> 1;
            std::int32_t diff;
            if (green[i]) {
                diff = outer - inner;
                if (ratio && v[i] - diff < 0)
                    diff = v[i];
            } else {
                diff = inner - outer;
                if (ratio && diff + v[i] < 0)
                    diff = -v[i];
            }
            d[i] = diff;
        }
        d.Mirror();
        // Smoothing.
        for (int i = 0; i < n; ++i) {
            std::int64_t sum = 0;
            for (int k = -smoothRadius; k <= smoothRadius; ++k)
                sum += static_cast<std::int64_t>(kernel[k + smoothRadius]) * d[i + k];
            s[i] = static_cast<std::int32_t>((sum + 128) >> 8);
        }
        s.Mirror();
        // Directional estimates at the C sites, from running window sums of
        // s, s^2 and (s - d)^2: with the integer mean m,
        // sum (s - m)^2 = sum s^2 - 2 m sum s + (2W + 1) m^2 exactly.
        std::int64_t sumS = 0, sumS2 = 0, sumN = 0;
        auto add = [&](int k, int sign) {
            const std::int64_t sk = s[k], nk = sk - d[k];
            sumS += sign * sk;
            sumS2 += sign * sk * sk;
            sumN += sign * nk * nk;
        };
        for (int k = -W; k <= W; ++k)
            add(k, 1);
        for (int i = 0; i < n; ++i) {
            if (i > 0) {
                add(i - 1 - W, -1);
                add(i + W, 1);
            }
            if (green[i])
                continue;
            const std::int64_t mean = sumS / count;
            const std::int64_t signal = (sumS2 - 2 * mean * sumS + count * mean * mean) / count;
            const std::size_t p = index(i, line);
            if (!lmmse) {
                out.e[p] = s[i];
                out.var[p] = signal;
                continue;
            }
            const std::int64_t noise = sumN / count;
            const std::int64_t D = v[i];
            double y = d[i];
            double g = 1;
            if (ratio) {
                const std::int64_t E = v[i - 2], F = v[i + 2];
                const std::int64_t H = (static_cast<std::int64_t>(v[i - 1]) + v[i + 1] + 1) >> 1;
                const std::int64_t Gp = (E + 2 * D + F + 2) >> 2;
                const double r = Gp == 0 ? 1.0 : std::min(1.0, static_cast<double>(H) / static_cast<double>(Gp));
                y = std::trunc(static_cast<double>(H) + static_cast<double>((2 * D - E - F + 2) >> 2) * r -
                               static_cast<double>(D));
                std::int64_t m = 0;
                for (int k = 0; k <= 2 * W; k += 2)
                    m += v[i - W + k];
                m /= W + 1;
                if (m != 0)
                    g = mean > 0 ? static_cast<double>(mean + D) / static_cast<double>(mean + m)
                                 : static_cast<double>(D) / static_cast<double>(m);
            }
            if (signal + noise > 0) {
                const double gm = g * static_cast<double>(mean);
                const double total = static_cast<double>(signal + noise);
                out.e[p] = static_cast<std::int32_t>(std::trunc(gm + (y - gm) * static_cast<double>(signal) / total));
                out.var[p] = static_cast<std::int64_t>(static_cast<__int128>(signal) * noise / (signal + noise));
            } else {
                out.e[p] = static_cast<std::int32_t>(mean);
                out.var[p] = 1;
            }
        }
    }
}

} // namespace

bool Debayer(char* out, const char* mosaic, int width, int height, int bitDepth, int pattern, int smoothRadius,
             int windowRadius, bool lmmse, bool ratioMode, double gainR, double gainG, double gainB, int black)
{
    if (!out || !mosaic || width <= 0 || height <= 0 || bitDepth < 1 || bitDepth > 16 || pattern < 1 || pattern > 4 ||
        smoothRadius < 2 || smoothRadius > 6 || windowRadius < 0 || black < 0 ||
        static_cast<std::int64_t>(width) * height > std::numeric_limits<int>::max() / 8) {
        GlobalOmekLog.Logf(OmekLogError, __LINE__, "%sDebayer - invalid parameters", kSource);
        return false;
    }
    const int w = width, h = height;
    const std::size_t pixels = static_cast<std::size_t>(w) * h;
    QemCore::PooledBlob working(WorkingPool());
    if (!working.Request(static_cast<int>(2 * pixels))) {
        GlobalOmekLog.Logf(OmekLogError, __LINE__, "%sDebayer - !blob.Request( 2 * width * height )", kSource);
        return false;
    }
    Image img;
    img.w = w;
    img.h = h;
    img.pattern = pattern;
    img.sample = reinterpret_cast<std::uint16_t*>(working.data);
    std::memcpy(img.sample, mosaic, 2 * pixels);
    const std::int64_t maximum = (1LL << bitDepth) - 1;

    try {
        // Black level.
        if (black)
            for (std::size_t i = 0; i < pixels; ++i)
                img.sample[i] = img.sample[i] > black ? static_cast<std::uint16_t>(img.sample[i] - black) : 0;
        // White balance on whole 2 x 2 cells.
        if (gainR != 1 || gainG != 1 || gainB != 1) {
            const double gains[3] = {gainR, gainG, gainB};
            for (int y = 0; y + 1 < h; y += 2)
                for (int x = 0; x + 1 < w; x += 2)
                    for (int k = 0; k < 4; ++k) {
                        const int xx = x + (k & 1), yy = y + (k >> 1);
                        std::uint16_t& v = img.sample[img.At(xx, yy)];
                        const double g = gains[img.Colour(xx, yy)] * v + 0.5;
                        v = static_cast<std::uint16_t>(g <= 0 ? 0 : g >= 65535 ? 65535 : static_cast<int>(g));
                    }
        }

        Estimate horizontal, vertical;
        horizontal.e.assign(pixels, 0);
        horizontal.var.assign(pixels, 0);
        EstimateDirection(
            img.sample, h, w, [&](int i, int line) { return img.Colour(i, line); },
            [&](int i, int line) { return img.At(i, line); }, smoothRadius, windowRadius, lmmse, ratioMode, horizontal);
        vertical.e.assign(pixels, 0);
        vertical.var.assign(pixels, 0);
        {
            // Columns run as the rows of a transposed copy.
            std::vector<std::uint16_t> columns(pixels);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    columns[static_cast<std::size_t>(x) * h + y] = img.sample[img.At(x, y)];
            EstimateDirection(
                columns.data(), w, h, [&](int i, int line) { return img.Colour(line, i); },
                [&](int i, int line) { return img.At(line, i); }, smoothRadius, windowRadius, lmmse, ratioMode,
                vertical);
        }

        // Fusion and green. D holds green minus the site's colour at C sites.
        std::vector<std::int32_t> D(pixels, 0), G(pixels);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const std::size_t p = img.At(x, y);
                if (img.Colour(x, y) == Green) {
                    G[p] = img.sample[p];
                    continue;
                }
                const std::int64_t varH = horizontal.var[p], varV = vertical.var[p];
                const std::int64_t eH = horizontal.e[p], eV = vertical.e[p];
                if (varH + varV > 0)
                    D[p] = static_cast<std::int32_t>(
                        (static_cast<__int128>(eV) * varH + static_cast<__int128>(eH) * varV) / (varH + varV));
                else
                    D[p] = static_cast<std::int32_t>((eH + eV + 1) >> 1);
                G[p] = img.sample[p] + D[p];
            }
        horizontal = Estimate();
        vertical = Estimate();
        std::vector<std::int32_t> R(pixels), B(pixels);

        // Compares of a C site's green with its four direct neighbours:
        // -1 strict minimum, 1 strict maximum, 0 neither.
        auto extremum = [&](int x, int y) {
            const std::int32_t g = G[img.At(x, y)];
            const std::int32_t n[4] = {G[img.At(x - 1, y)], G[img.At(x + 1, y)], G[img.At(x, y - 1)],
                                       G[img.At(x, y + 1)]};
            if (std::all_of(n, n + 4, [g](std::int32_t v) { return g < v; }))
                return -1;
            if (std::all_of(n, n + 4, [g](std::int32_t v) { return g > v; }))
                return 1;
            return 0;
        };

        // Ratio mode: isolated green extrema at C sites move to a neighbour.
        if (ratioMode)
            for (int y = 2; y <= h - 3; ++y)
                for (int x = 2; x <= w - 3; ++x) {
                    if (img.Colour(x, y) == Green)
                        continue;
                    const int kind = extremum(x, y);
                    if (!kind)
                        continue;
                    const std::size_t p = img.At(x, y);
                    const std::int64_t g = G[p];
                    const std::int64_t left = G[img.At(x - 1, y)], right = G[img.At(x + 1, y)];
                    const std::int64_t above = G[img.At(x, y - 1)], below = G[img.At(x, y + 1)];
                    const bool sideways =
                        std::llabs(right - g) + std::llabs(left - g) < std::llabs(below - g) + std::llabs(above - g);
                    const std::int64_t b = sideways ? (kind < 0 ? std::min(left, right) : std::max(left, right))
                                                    : (kind < 0 ? std::min(above, below) : std::max(above, below));
                    std::int64_t s = img.sample[p];
                    if (s < g) {
                        s = static_cast<std::int64_t>(static_cast<double>(s) * static_cast<double>(b) /
                                                      static_cast<double>(g));
                        D[p] = static_cast<std::int32_t>(static_cast<double>(D[p]) * static_cast<double>(b) /
                                                         static_cast<double>(g));
                    } else {
                        s = s + b - g;
                    }
                    img.sample[p] = static_cast<std::uint16_t>(Clamp(s, 0, 65535));
                    G[p] = static_cast<std::int32_t>(b);
                }

        // Red and blue: `target` is the colour rebuilt, `other` the remaining
        // C colour; K starts as green minus target at the target's sites.
        auto recover = [&](int target, std::vector<std::int32_t>& plane) {
            const int other = target == Red ? Blue : Red;
            std::vector<std::int32_t> K(pixels, 0);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    if (img.Colour(x, y) == target)
                        K[img.At(x, y)] = D[img.At(x, y)];
            auto at = [&](int x, int y) {
                if (x < 0 || x >= w)
                    x = Reflect(x, w);
                if (y < 0 || y >= h)
                    y = Reflect(y, h);
                return img.At(x, y);
            };
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const std::size_t p = img.At(x, y);
                    const int c = img.Colour(x, y);
                    if (c == target) {
                        plane[p] = static_cast<std::int32_t>(Clamp(img.sample[p], 0, maximum));
                    } else if (c == other) {
                        const std::size_t q[4] = {at(x - 1, y - 1), at(x + 1, y - 1), at(x - 1, y + 1),
                                                  at(x + 1, y + 1)};
                        std::int64_t e = (static_cast<std::int64_t>(K[q[0]]) + K[q[1]] + K[q[2]] + K[q[3]] + 2) >> 2;
                        if (ratioMode) {
                            const std::int64_t sum = static_cast<std::int64_t>(G[q[0]]) + G[q[1]] + G[q[2]] + G[q[3]];
                            if (e >= 0 && sum != 0) {
                                const double factor =
                                    std::min(4.0, std::max(0.0, 4.0 * G[p] / static_cast<double>(sum)));
                                e = static_cast<std::int64_t>(std::trunc(static_cast<double>(e) * factor));
                            }
                        }
                        plane[p] = static_cast<std::int32_t>(Clamp(G[p] - e, 0, maximum));
                        K[p] = static_cast<std::int32_t>(e);
                        G[p] = static_cast<std::int32_t>(Clamp(G[p], 0, maximum));
                    }
                }
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    if (img.Colour(x, y) != Green)
                        continue;
                    const std::size_t p = img.At(x, y);
                    const std::size_t l = at(x - 1, y), r = at(x + 1, y), u = at(x, y - 1), b = at(x, y + 1);
                    std::int64_t value;
                    if (!ratioMode) {
                        value = (static_cast<std::int64_t>(K[l]) + K[r] + K[u] + K[b] + 2) >> 2;
                    } else {
                        const bool verticalPair = std::llabs(static_cast<std::int64_t>(K[l]) - K[r]) >=
                                                  std::llabs(static_cast<std::int64_t>(K[u]) - K[b]);
                        const std::int64_t sumH = static_cast<std::int64_t>(G[l]) + G[r];
                        const std::int64_t sumV = static_cast<std::int64_t>(G[u]) + G[b];
                        const std::int64_t pair = verticalPair ? static_cast<std::int64_t>(K[u]) + K[b]
                                                               : static_cast<std::int64_t>(K[l]) + K[r];
                        const std::int64_t half = (pair + 1) >> 1;
                        double factor = 1;
                        if (half >= 0 && sumH != 0 && sumV != 0)
                            factor = std::min(4.0, std::max(0.0, 2.0 * img.sample[p] /
                                                                     static_cast<double>(verticalPair ? sumV : sumH)));
                        value = static_cast<std::int64_t>(std::trunc(static_cast<double>(half) * factor));
                    }
                    plane[p] = static_cast<std::int32_t>(Clamp(G[p] - value, 0, maximum));
                }
        };
        recover(Red, R);
        recover(Blue, B);

        // Difference mode: isolated extrema at C sites take a neighbour's
        // colour.
        if (!ratioMode)
            for (int y = 2; y <= h - 3; ++y)
                for (int x = 2; x <= w - 3; ++x) {
                    if (img.Colour(x, y) == Green)
                        continue;
                    const int kind = extremum(x, y);
                    if (!kind)
                        continue;
                    const std::size_t p = img.At(x, y);
                    const std::int64_t g = G[p];
                    const std::size_t l = img.At(x - 1, y), r = img.At(x + 1, y), u = img.At(x, y - 1),
                                      b = img.At(x, y + 1);
                    auto better = [&](std::size_t a, std::size_t c) { // c strictly beyond a
                        return kind < 0 ? G[c] < G[a] : G[c] > G[a];
                    };
                    const std::int64_t across = std::llabs(G[r] - g) + std::llabs(G[l] - g);
                    const std::int64_t along = std::llabs(G[b] - g) + std::llabs(G[u] - g);
                    std::size_t from;
                    if (across < along)
                        from = better(r, l) ? l : r;
                    else if (across > along)
                        from = better(b, u) ? u : b;
                    else {
                        from = l;
                        for (std::size_t c : {r, u, b})
                            if (better(from, c))
                                from = c;
                    }
                    R[p] = R[from];
                    G[p] = G[from];
                    B[p] = B[from];
                }

        for (std::size_t p = 0; p < pixels; ++p) {
            std::uint32_t c[4] = {static_cast<std::uint32_t>(R[p]) & 0xFFFF, static_cast<std::uint32_t>(G[p]) & 0xFFFF,
                                  static_cast<std::uint32_t>(B[p]) & 0xFFFF, 65535};
            if (black)
                for (std::uint32_t& v : c)
                    v = std::min<std::uint32_t>(v + static_cast<std::uint32_t>(black), 65535);
            const std::uint64_t pixel = static_cast<std::uint64_t>(c[0]) | static_cast<std::uint64_t>(c[1]) << 16 |
                                        static_cast<std::uint64_t>(c[2]) << 32 | static_cast<std::uint64_t>(c[3]) << 48;
            std::memcpy(out + 8 * p, &pixel, 8);
        }
    } catch (const std::bad_alloc&) {
        GlobalOmekLog.Logf(OmekLogError, __LINE__, "%sDebayer - out of memory for the working planes", kSource);
        return false;
    }
    return true;
}
