// Directional Bayer demosaicing. The work runs on planes of 32-bit signed
// integers (differences, smoothed differences, directional estimates, the
// rebuilt R, G and B) over a pooled 16-bit working copy of the mosaic. Lines
// are extended by whole-sample mirroring (v[-k] = v[k], v[n-1+k] = v[n-1-k]),
// so nothing outside the image is read.
//
// Every step is split into pieces of rows (or of columns, for the vertical
// direction) that run on several threads: a step writes only the sites of
// its own piece and reads only what earlier steps wrote, so the result does
// not depend on the split. The planes are kept between calls (one set).

#include "omek/pixel/OmekDebayer.h"

#include "omek/pixel/OmekParallel.h"
#include "omek/pixel/OmekPixelLog.h"
#include "qemcore/BlobPool.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Runs body(first, last) over pieces of [0, n) of at least grain items on
// one thread a processor (OmekParallel.h).
template <class Body>
void Parallel(int n, int grain, Body body)
{
    OmekParallel::ForPieces(n, OmekParallel::Processors(), grain, body);
}

// Fills v with n copies of value, in bands.
template <class T>
void Fill(std::vector<T>& v, std::size_t n, T value)
{
    v.resize(n);
    const int rows = static_cast<int>(std::min<std::size_t>(n / 4096 + 1, 1 << 20));
    Parallel(rows, 8, [&](int first, int last) {
        const std::size_t a = n * static_cast<std::size_t>(first) / rows, b = n * static_cast<std::size_t>(last) / rows;
        std::fill(v.begin() + static_cast<std::ptrdiff_t>(a), v.begin() + static_cast<std::ptrdiff_t>(b), value);
    });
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

// std::min(hi, std::max(lo, x)) for numbers (not NaN), without a branch on
// x: a branch on a quotient waits for the division and, on noisy pictures,
// goes the wrong way half the time.
inline double Limit(double x, double lo, double hi)
{
#if defined(__SSE2__)
    return _mm_cvtsd_f64(_mm_min_sd(_mm_max_sd(_mm_set_sd(x), _mm_set_sd(lo)), _mm_set_sd(hi)));
#else
    return std::min(hi, std::max(lo, x));
#endif
}

// condition ? a : b by a mask, which the compiler keeps free of branches.
inline std::int64_t Choose(bool condition, std::int64_t a, std::int64_t b)
{
    const std::int64_t mask = -static_cast<std::int64_t>(condition);
    return (a & mask) | (b & ~mask);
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

// s[i] = (sum of weights[k] d[i + k], k = -r .. r, + 128) >> 8 for i in
// 0 .. n - 1; R, when not 0, is r as a constant (the common radii).
//
// Four at a time in single precision: the differences lie within +-65535
// and the weights are positive with a sum of 256, so every product and
// partial sum is an integer below 2^24 in magnitude and exact in a float.
template <int R>
void Smooth(const int* weights, const std::int32_t* __restrict d, std::int32_t* __restrict s, int n, int r = R)
{
    if (R)
        r = R;
    int i = 0;
#if defined(__SSE2__)
    __m128 w[13];
    for (int k = -r; k <= r; ++k)
        w[k + r] = _mm_set1_ps(static_cast<float>(weights[k]));
    const __m128i half = _mm_set1_epi32(128);
    for (; i + 4 <= n; i += 4) {
        __m128 sum = _mm_setzero_ps();
        for (int k = -r; k <= r; ++k) {
            const __m128 v = _mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i + k)));
            sum = _mm_add_ps(sum, _mm_mul_ps(w[k + r], v));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(s + i),
                         _mm_srai_epi32(_mm_add_epi32(_mm_cvtps_epi32(sum), half), 8));
    }
#endif
    for (; i < n; ++i) {
        std::int32_t sum = 0;
        for (int k = -r; k <= r; ++k)
            sum += weights[k] * d[i + k];
        s[i] = (sum + 128) >> 8;
    }
}

// The floating-point operands of one site's LMMSE estimate, and the
// estimate.
struct Lmmse {
    double mean = 0, signal = 0, total = 1, y = 0;
    double rOver = 1, rUnder = 1, H = 0, Q = 0, D = 0, gOver = 1, gUnder = 1;
    std::int32_t e = 0;
};

// One direction (rows of the mosaic, or rows of its transposed copy):
// differences, smoothing and the directional estimate at every C site.
// colourOf(i, line) gives the colour of line element i; out receives the
// estimates at index(i, line).
template <class ColourOf, class Index>
void EstimateDirection(const std::uint16_t* samples, int firstLine, int lastLine, int n, ColourOf colourOf, Index index,
                       int smoothRadius, int W, bool lmmse, bool ratio, Estimate& out)
{
    const std::vector<int>& kernel = Kernel(smoothRadius);
    const int margin = std::max(std::max(smoothRadius, W), 2);
    Line<std::int32_t> v, d, s;
    v.Size(n, margin);
    d.Size(n, margin);
    s.Size(n, margin);
    std::vector<unsigned char> green(n);
    std::vector<std::int64_t> means(lmmse ? n : 0), signals(lmmse ? n : 0), noises(lmmse ? n : 0);
    // The chain works in blocks of sites on the stack: a buffer of a
    // whole line would be mapped and unmapped on every call, which stops
    // every thread of the process to flush its address translations.
    constexpr int kBlock = 128;
    Lmmse chain[kBlock];
    const std::int64_t count = 2LL * W + 1;
    for (int line = firstLine; line < lastLine; ++line) {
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
        // Smoothing. Differences lie within +-65535 and the weights sum to
        // 256, so 32-bit sums are exact.
        const int* weights = kernel.data() + smoothRadius;
        if (smoothRadius == 4)
            Smooth<4>(weights, &d[0], &s[0], n);
        else if (smoothRadius == 2)
            Smooth<2>(weights, &d[0], &s[0], n);
        else
            Smooth<0>(weights, &d[0], &s[0], n, smoothRadius);
        s.Mirror();
        // Directional estimates at the C sites, from running window sums of
        // s, s^2 and (s - d)^2: with the integer mean m,
        // sum (s - m)^2 = sum s^2 - 2 m sum s + (2W + 1) m^2 exactly.
        // First the window statistics of every C site (a running sum, one
        // site after the other), then the estimates, whose sites do not
        // depend on each other and so overlap in the processor.
        std::int64_t sumS = 0, sumS2 = 0, sumN = 0;
        auto add = [&](int k, int sign) {
            const std::int64_t sk = s[k];
            sumS += sign * sk;
            sumS2 += sign * sk * sk;
            if (lmmse) {
                const std::int64_t nk = sk - d[k];
                sumN += sign * nk * nk;
            }
        };
        // The window sizes of the parameter sets divide as constants.
        auto divide = [count, W](std::int64_t x) { return W == 4 ? x / 9 : W == 2 ? x / 5 : x / count; };
        for (int k = -W; k <= W; ++k)
            add(k, 1);
        const int firstC = green[0] ? 1 : 0; // C sites are every second element
        for (int i = 0; i < n; ++i) {
            if (i > 0) {
                add(i - 1 - W, -1);
                add(i + W, 1);
            }
            if (green[i])
                continue;
            const std::int64_t mean = divide(sumS);
            const std::int64_t signal = divide(sumS2 - 2 * mean * sumS + count * mean * mean);
            if (!lmmse) {
                const std::size_t p = index(i, line);
                out.e[p] = s[i];
                out.var[p] = signal;
                continue;
            }
            means[i] = mean;
            signals[i] = signal;
            noises[i] = divide(sumN);
        }
        if (!lmmse)
            continue;
        // The integer parts of every C site first, then the floating-point
        // chain of two sites at a time (SSE2 works the two lanes exactly as
        // the scalar operations in the same order; no contraction), then the
        // results, a block of sites after the other.
        for (int start = firstC; start < n; start += 2 * kBlock) {
            const int end = std::min(n, start + 2 * kBlock);
            int sites = 0;
            for (int i = start; i < end; i += 2, ++sites) {
                const std::int64_t mean = means[i], signal = signals[i], noise = noises[i];
                const std::int64_t D = v[i];
                Lmmse& f = chain[sites];
                f.mean = static_cast<double>(mean);
                f.signal = static_cast<double>(signal);
                f.total = static_cast<double>(signal + noise > 0 ? signal + noise : 1);
                if (ratio) {
                    const std::int64_t E = v[i - 2], F = v[i + 2];
                    const std::int64_t H = (static_cast<std::int64_t>(v[i - 1]) + v[i + 1] + 1) >> 1;
                    const std::int64_t Gp = (E + 2 * D + F + 2) >> 2;
                    // A 0 denominator divides 1 by 1, the 1 it stands for.
                    f.rOver = static_cast<double>(Gp == 0 ? 1 : H);
                    f.rUnder = static_cast<double>(Gp == 0 ? 1 : Gp);
                    f.H = static_cast<double>(H);
                    f.Q = static_cast<double>((2 * D - E - F + 2) >> 2);
                    f.D = static_cast<double>(D);
                    std::int64_t m = 0;
                    for (int k = 0; k <= 2 * W; k += 2)
                        m += v[i - W + k];
                    m /= W + 1;
                    f.gOver = static_cast<double>(Choose(m == 0, 1, Choose(mean > 0, mean + D, D)));
                    f.gUnder = static_cast<double>(Choose(m == 0, 1, Choose(mean > 0, mean + m, m)));
                } else {
                    f.y = d[i];
                }
            }
            for (int j = 0; j < sites; j += 2) {
                // An odd last site pairs with itself.
                Lmmse& a = chain[j];
                Lmmse& b = chain[j + 1 < sites ? j + 1 : j];
#if defined(__SSE2__)
                auto pair = [&](double Lmmse::*field) { return _mm_set_pd(b.*field, a.*field); };
                const __m128d mean = pair(&Lmmse::mean);
                __m128d y, g;
                if (ratio) {
                    const __m128d r =
                        _mm_min_pd(_mm_div_pd(pair(&Lmmse::rOver), pair(&Lmmse::rUnder)), _mm_set1_pd(1.0));
                    // y = trunc(H + Q r - D): below 2^31 in magnitude, so a
                    // round trip through 32-bit integers truncates it.
                    y = _mm_cvtepi32_pd(_mm_cvttpd_epi32(
                        _mm_sub_pd(_mm_add_pd(pair(&Lmmse::H), _mm_mul_pd(pair(&Lmmse::Q), r)), pair(&Lmmse::D))));
                    g = _mm_div_pd(pair(&Lmmse::gOver), pair(&Lmmse::gUnder));
                } else {
                    y = pair(&Lmmse::y);
                    g = _mm_set1_pd(1.0);
                }
                const __m128d gm = _mm_mul_pd(g, mean);
                const __m128d z = _mm_add_pd(
                    gm, _mm_div_pd(_mm_mul_pd(_mm_sub_pd(y, gm), pair(&Lmmse::signal)), pair(&Lmmse::total)));
                const __m128i e = _mm_cvttpd_epi32(z);
                a.e = _mm_cvtsi128_si32(e);
                b.e = _mm_cvtsi128_si32(_mm_shuffle_epi32(e, 1));
#else
                for (Lmmse* f : {&a, &b}) {
                    double y = f->y, g = 1;
                    if (ratio) {
                        const double r = std::min(1.0, f->rOver / f->rUnder);
                        y = std::trunc(f->H + f->Q * r - f->D);
                        g = f->gOver / f->gUnder;
                    }
                    const double gm = g * f->mean;
                    f->e = static_cast<std::int32_t>(std::trunc(gm + (y - gm) * f->signal / f->total));
                }
#endif
            }
            sites = 0;
            for (int i = start; i < end; i += 2, ++sites) {
                const std::int64_t mean = means[i], signal = signals[i], noise = noises[i];
                const std::size_t p = index(i, line);
                if (signal + noise > 0) {
                    out.e[p] = chain[sites].e;
                    // Both are variances (not negative); below 2^31 each, their
                    // product fits 64 bits.
                    constexpr std::int64_t small = std::numeric_limits<std::int32_t>::max();
                    out.var[p] =
                        signal <= small && noise <= small
                            ? signal * noise / (signal + noise)
                            : static_cast<std::int64_t>(static_cast<__int128>(signal) * noise / (signal + noise));
                } else {
                    out.e[p] = static_cast<std::int32_t>(mean);
                    out.var[p] = 1;
                }
            }
        }
    }
}

// The planes of one call, kept for the next one.
struct Planes {
    Estimate horizontal, vertical;
    std::vector<std::uint16_t> columns;
    std::vector<std::int32_t> D, G, R, B, K;
};

std::mutex& PlanesLock()
{
    static std::mutex lock;
    return lock;
}

std::unique_ptr<Planes>& KeptPlanes()
{
    static std::unique_ptr<Planes> kept;
    return kept;
}

// The kept planes, or new ones when another call holds them.
std::unique_ptr<Planes> TakePlanes()
{
    std::lock_guard<std::mutex> lock(PlanesLock());
    std::unique_ptr<Planes> planes = std::move(KeptPlanes());
    return planes ? std::move(planes) : std::make_unique<Planes>();
}

void KeepPlanes(std::unique_ptr<Planes> planes)
{
    std::lock_guard<std::mutex> lock(PlanesLock());
    KeptPlanes() = std::move(planes);
}

// Rows of a band of at least this many rows (columns) run on one thread.
constexpr int kGrain = 16;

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
    const std::int64_t maximum = (1LL << bitDepth) - 1;

    try {
        std::unique_ptr<Planes> planes = TakePlanes();
        Estimate& horizontal = planes->horizontal;
        Estimate& vertical = planes->vertical;
        const bool balance = gainR != 1 || gainG != 1 || gainB != 1;
        const double gains[3] = {gainR, gainG, gainB};
        // The working copy; black level; white balance on whole 2 x 2 cells
        // (rows in pairs, the last row of an odd height left as it is).
        Parallel((h + 1) / 2, kGrain, [&](int first, int last) {
            const std::size_t a = img.At(0, 2 * first), b = std::min(pixels, img.At(0, 2 * last));
            std::memcpy(img.sample + a, reinterpret_cast<const std::uint16_t*>(mosaic) + a, 2 * (b - a));
            if (black)
                for (std::size_t i = a; i < b; ++i)
                    img.sample[i] = img.sample[i] > black ? static_cast<std::uint16_t>(img.sample[i] - black) : 0;
            if (balance)
                for (int y = 2 * first; y < 2 * last && y + 1 < h; y += 2)
                    for (int x = 0; x + 1 < w; x += 2)
                        for (int k = 0; k < 4; ++k) {
                            const int xx = x + (k & 1), yy = y + (k >> 1);
                            std::uint16_t& v = img.sample[img.At(xx, yy)];
                            const double g = gains[img.Colour(xx, yy)] * v + 0.5;
                            v = static_cast<std::uint16_t>(g <= 0 ? 0 : g >= 65535 ? 65535 : static_cast<int>(g));
                        }
        });

        // The estimates are written at every C site of every line and read
        // at C sites alone: their planes need no clearing.
        horizontal.e.resize(pixels);
        horizontal.var.resize(pixels);
        Parallel(h, kGrain, [&](int first, int last) {
            EstimateDirection(
                img.sample, first, last, w, [&](int i, int line) { return img.Colour(i, line); },
                [&](int i, int line) { return img.At(i, line); }, smoothRadius, windowRadius, lmmse, ratioMode,
                horizontal);
        });
        vertical.e.resize(pixels);
        vertical.var.resize(pixels);
        {
            // Columns run as the rows of a transposed copy, moved in blocks
            // of 64 rows; their estimates stay in column order (column x,
            // row y at x * h + y).
            std::vector<std::uint16_t>& columns = planes->columns;
            columns.resize(pixels);
            Parallel(w, kGrain, [&](int first, int last) {
                for (int y0 = 0; y0 < h; y0 += 64)
                    for (int x = first; x < last; ++x)
                        for (int y = y0; y < std::min(h, y0 + 64); ++y)
                            columns[static_cast<std::size_t>(x) * h + y] = img.sample[img.At(x, y)];
            });
            Parallel(w, kGrain, [&](int first, int last) {
                EstimateDirection(
                    columns.data(), first, last, h, [&](int i, int line) { return img.Colour(line, i); },
                    [&](int i, int line) { return static_cast<std::size_t>(line) * h + i; }, smoothRadius, windowRadius,
                    lmmse, ratioMode, vertical);
            });
        }

        // Fusion and green. D holds green minus the site's colour at C sites.
        std::vector<std::int32_t>& D = planes->D;
        std::vector<std::int32_t>& G = planes->G;
        // D is written at every C site here and read at C sites alone.
        D.resize(pixels);
        G.resize(pixels);
        // In tiles of 64 x 64, where both orders of the estimates stay in
        // cache.
        Parallel((h + 63) / 64, 1, [&](int firstTile, int lastTile) {
            for (int y0 = 64 * firstTile; y0 < std::min(h, 64 * lastTile); y0 += 64)
                for (int x0 = 0; x0 < w; x0 += 64)
                    for (int y = y0; y < std::min(h, y0 + 64); ++y) {
                        // Green and C sites alternate along the row (x0 is
                        // even).
                        const int greenX = img.Colour(0, y) == Green ? 0 : 1;
                        const int xEnd = std::min(w, x0 + 64);
                        for (int x = x0 + greenX; x < xEnd; x += 2)
                            G[img.At(x, y)] = img.sample[img.At(x, y)];
                        for (int x = x0 + 1 - greenX; x < xEnd; x += 2) {
                            const std::size_t p = img.At(x, y);
                            const std::size_t q = static_cast<std::size_t>(x) * h + y;
                            const std::int64_t varH = horizontal.var[p], varV = vertical.var[q];
                            const std::int64_t eH = horizontal.e[p], eV = vertical.e[q];
                            constexpr std::int64_t small = std::numeric_limits<std::int32_t>::max();
                            if (varH + varV > 0) {
                                // Estimates are 32-bit: with both variances
                                // below 2^31 the weighted sum fits 64 bits.
                                if (varH <= small && varV <= small)
                                    D[p] = static_cast<std::int32_t>((eV * varH + eH * varV) / (varH + varV));
                                else
                                    D[p] = static_cast<std::int32_t>(
                                        (static_cast<__int128>(eV) * varH + static_cast<__int128>(eH) * varV) /
                                        (varH + varV));
                            } else {
                                D[p] = static_cast<std::int32_t>((eH + eV + 1) >> 1);
                            }
                            G[p] = img.sample[p] + D[p];
                        }
                    }
        });
        std::vector<std::int32_t>& R = planes->R;
        std::vector<std::int32_t>& B = planes->B;
        R.resize(pixels);
        B.resize(pixels);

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
        // Rows 2 .. h - 3 (where there are any) in bands.
        auto inner = [&](auto body) {
            if (h >= 5)
                Parallel(h - 4, kGrain, [&](int first, int last) { body(first + 2, last + 2); });
        };

        // Ratio mode: isolated green extrema at C sites move to a neighbour.
        // Only C sites change, and they read green sites alone.
        if (ratioMode)
            inner([&](int firstRow, int lastRow) {
                for (int y = firstRow; y < lastRow; ++y)
                    for (int x = img.Colour(2, y) == Green ? 3 : 2; x <= w - 3; x += 2) {
                        const int kind = extremum(x, y);
                        if (!kind)
                            continue;
                        const std::size_t p = img.At(x, y);
                        const std::int64_t g = G[p];
                        const std::int64_t left = G[img.At(x - 1, y)], right = G[img.At(x + 1, y)];
                        const std::int64_t above = G[img.At(x, y - 1)], below = G[img.At(x, y + 1)];
                        const bool sideways = std::llabs(right - g) + std::llabs(left - g) <
                                              std::llabs(below - g) + std::llabs(above - g);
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
            });

        // Red and blue: `target` is the colour rebuilt, `other` the remaining
        // C colour; K starts as green minus target at the target's sites.
        std::vector<std::int32_t>& K = planes->K;
        auto recover = [&](int target, std::vector<std::int32_t>& plane) {
            const int other = target == Red ? Blue : Red;
            // Mirrored neighbours keep their column and row parity, so K
            // is read at C sites alone, each written before it is read;
            // only a picture one sample wide or high reads its own sites.
            if (w < 2 || h < 2)
                Fill<std::int32_t>(K, pixels, 0);
            else
                K.resize(pixels);
            Parallel(h, kGrain, [&](int first, int last) {
                for (int y = first; y < last; ++y)
                    for (int x = 0; x < w; ++x)
                        if (img.Colour(x, y) == target)
                            K[img.At(x, y)] = D[img.At(x, y)];
            });
            auto at = [&](int x, int y) {
                if (x < 0 || x >= w)
                    x = Reflect(x, w);
                if (y < 0 || y >= h)
                    y = Reflect(y, h);
                return img.At(x, y);
            };
            // Target and other sites: the other sites read the target
            // sites' K and G, which this pass does not change.
            // A row holds one colour on each column parity: each parity
            // runs on its own, every second column.
            Parallel(h, kGrain, [&](int first, int last) {
                for (int y = first; y < last; ++y)
                    for (int x0 = 0; x0 < std::min(2, w); ++x0) {
                        const int c = img.Colour(x0, y);
                        if (c == target) {
                            for (int x = x0; x < w; x += 2) {
                                const std::size_t p = img.At(x, y);
                                plane[p] = static_cast<std::int32_t>(Clamp(img.sample[p], 0, maximum));
                            }
                            continue;
                        }
                        if (c != other)
                            continue;
                        for (int x = x0; x < w; x += 2) {
                            const std::size_t p = img.At(x, y);
                            // Inside the picture the diagonal neighbours
                            // are a row and a sample away; the border
                            // mirrors them.
                            const std::size_t stride = static_cast<std::size_t>(w);
                            const bool inside = x >= 1 && x + 1 < w && y >= 1 && y + 1 < h;
                            const std::size_t q[4] = {
                                inside ? p - stride - 1 : at(x - 1, y - 1), inside ? p - stride + 1 : at(x + 1, y - 1),
                                inside ? p + stride - 1 : at(x - 1, y + 1), inside ? p + stride + 1 : at(x + 1, y + 1)};
                            std::int64_t e =
                                (static_cast<std::int64_t>(K[q[0]]) + K[q[1]] + K[q[2]] + K[q[3]] + 2) >> 2;
                            if (ratioMode) {
                                const std::int64_t sum =
                                    static_cast<std::int64_t>(G[q[0]]) + G[q[1]] + G[q[2]] + G[q[3]];
                                // Computed at every site and then chosen,
                                // without a branch on the data (a 0 sum
                                // divides by 1 for nothing).
                                const double factor =
                                    Limit(4.0 * G[p] / static_cast<double>(sum != 0 ? sum : 1), 0.0, 4.0);
                                const std::int64_t scaled =
                                    static_cast<std::int64_t>(std::trunc(static_cast<double>(e) * factor));
                                e = Choose(e >= 0 && sum != 0, scaled, e);
                            }
                            plane[p] = static_cast<std::int32_t>(Clamp(G[p] - e, 0, maximum));
                            K[p] = static_cast<std::int32_t>(e);
                            G[p] = static_cast<std::int32_t>(Clamp(G[p], 0, maximum));
                        }
                    }
            });
            // Green sites: they read the C sites alone. Inside the picture
            // the neighbours are one sample and one row away; the border
            // mirrors them.
            const std::int32_t* const k = K.data();
            std::int32_t* const g = G.data();
            std::int32_t* const out = plane.data();
            auto site = [&](std::size_t p, std::size_t l, std::size_t r, std::size_t u, std::size_t b) {
                std::int64_t value;
                if (!ratioMode) {
                    value = (static_cast<std::int64_t>(k[l]) + k[r] + k[u] + k[b] + 2) >> 2;
                } else {
                    const bool verticalPair = std::llabs(static_cast<std::int64_t>(k[l]) - k[r]) >=
                                              std::llabs(static_cast<std::int64_t>(k[u]) - k[b]);
                    const std::int64_t sumH = static_cast<std::int64_t>(g[l]) + g[r];
                    const std::int64_t sumV = static_cast<std::int64_t>(g[u]) + g[b];
                    const std::int64_t pair =
                        verticalPair ? static_cast<std::int64_t>(k[u]) + k[b] : static_cast<std::int64_t>(k[l]) + k[r];
                    const std::int64_t half = (pair + 1) >> 1;
                    // Scaled at every site and then chosen, without a branch
                    // on the data; unscaled, the value is half itself
                    // (half x 1, truncated).
                    const std::int64_t sum = verticalPair ? sumV : sumH;
                    const double factor =
                        Limit(2.0 * img.sample[p] / static_cast<double>(sum != 0 ? sum : 1), 0.0, 4.0);
                    const std::int64_t scaled =
                        static_cast<std::int64_t>(std::trunc(static_cast<double>(half) * factor));
                    value = Choose(half >= 0 && sumH != 0 && sumV != 0, scaled, half);
                }
                out[p] = static_cast<std::int32_t>(Clamp(g[p] - value, 0, maximum));
            };
            Parallel(h, kGrain, [&](int first, int last) {
                for (int y = first; y < last; ++y) {
                    const bool inside = y >= 1 && y + 1 < h;
                    const std::size_t row = img.At(0, y), stride = static_cast<std::size_t>(w);
                    for (int x = img.Colour(0, y) == Green ? 0 : 1; x < w; x += 2) {
                        const std::size_t p = row + static_cast<std::size_t>(x);
                        if (inside && x >= 1 && x + 1 < w)
                            site(p, p - 1, p + 1, p - stride, p + stride);
                        else
                            site(p, at(x - 1, y), at(x + 1, y), at(x, y - 1), at(x, y + 1));
                    }
                }
            });
        };
        recover(Red, R);
        recover(Blue, B);

        // Difference mode: isolated extrema at C sites take a neighbour's
        // colour. C sites change, reading green sites alone.
        if (!ratioMode)
            inner([&](int firstRow, int lastRow) {
                for (int y = firstRow; y < lastRow; ++y)
                    for (int x = img.Colour(2, y) == Green ? 3 : 2; x <= w - 3; x += 2) {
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
            });

        Parallel(h, kGrain, [&](int first, int last) {
            for (std::size_t p = img.At(0, first); p < img.At(0, last); ++p) {
                std::uint32_t c[4] = {static_cast<std::uint32_t>(R[p]) & 0xFFFF,
                                      static_cast<std::uint32_t>(G[p]) & 0xFFFF,
                                      static_cast<std::uint32_t>(B[p]) & 0xFFFF, 65535};
                if (black)
                    for (std::uint32_t& v : c)
                        v = std::min<std::uint32_t>(v + static_cast<std::uint32_t>(black), 65535);
                const std::uint64_t pixel = static_cast<std::uint64_t>(c[0]) | static_cast<std::uint64_t>(c[1]) << 16 |
                                            static_cast<std::uint64_t>(c[2]) << 32 |
                                            static_cast<std::uint64_t>(c[3]) << 48;
                std::memcpy(out + 8 * p, &pixel, 8);
            }
        });
        KeepPlanes(std::move(planes));
    } catch (const std::bad_alloc&) {
        GlobalOmekLog.Logf(OmekLogError, __LINE__, "%sDebayer - out of memory for the working planes", kSource);
        return false;
    }
    return true;
}
