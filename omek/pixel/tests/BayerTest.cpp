// Bayer mosaics: the demosaicer's invariants (grey stays grey, black level,
// white balance, mirrored corners, extremum removal, edges), a small mosaic
// against values worked out from the algorithm, the nearest-neighbour cell,
// the refusals and fallbacks of the 16-bit importer, the DPX 10-bit unpack
// and the mosaic exports.

#include "omek/pixel/OmekBayer.h"
#include "omek/pixel/OmekDebayer.h"
#include "platform/qemlog/LogCapture.h"
#include "qemcore/Blob.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const std::string kBayer = "vrel/omek/omek_bayer: ";

using Mosaic = std::vector<std::uint16_t>;
using Image = std::vector<std::uint16_t>; // R, G, B, A a pixel

// The parameter sets of methods 1, 4 and the others.
struct Params {
    int method, smooth, window;
    bool lmmse, ratio;
};
const Params kSets[] = {{1, 4, 4, false, false}, {4, 2, 2, true, true}, {2, 4, 4, true, false}};

Image Demosaic(const Mosaic& m, int w, int h, int pattern, const Params& p, double gr = 1, double gg = 1, double gb = 1,
               int black = 0)
{
    Image out(size_t(w) * h * 4, 0x5A5A);
    EXPECT_TRUE(Debayer(reinterpret_cast<char*>(out.data()), reinterpret_cast<const char*>(m.data()), w, h, 16, pattern,
                        p.smooth, p.window, p.lmmse, p.ratio, gr, gg, gb, black));
    return out;
}

Image Import(const Mosaic& m, int w, int h, int cfa, int method)
{
    Image out(size_t(w) * h * 4, 0x5A5A);
    EXPECT_TRUE(OmekBayer::ImportBayer16Le(reinterpret_cast<char*>(out.data()), int(out.size() * 2),
                                           reinterpret_cast<const char*>(m.data()), int(m.size() * 2), 2 * w, w, h,
                                           false, cfa, method, nullptr, 1, 1, 1, 0));
    return out;
}

// A smooth colour scene seen through pattern cfa (1 GRBG, 2 RGGB, 3 GBRG,
// 4 BGGR), with some detail.
int ColourAt(int cfa, int x, int y)
{
    static const int cell[4][4] = {{1, 0, 2, 1}, {0, 1, 1, 2}, {1, 2, 0, 1}, {2, 1, 1, 0}};
    return cell[cfa - 1][(y & 1) * 2 + (x & 1)];
}

void SceneColour(int x, int y, double v[3], bool spike = true, double f = 1)
{
    v[0] = 20000 + 15000 * std::sin(x * 0.45 * f) + 300 * y;
    v[1] = 30000 + 12000 * std::cos((y * 0.5 + x * 0.2) * f) + (spike && x == 7 && y == 9 ? 20000 : 0);
    v[2] = 15000 + 9000 * std::sin((x + y) * 0.3 * f);
}

Mosaic Scene(int w, int h, int cfa, bool spike = true, double f = 1)
{
    Mosaic m(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double v[3];
            SceneColour(x, y, v, spike, f);
            m[size_t(y) * w + x] = std::uint16_t(std::lround(v[ColourAt(cfa, x, y)]));
        }
    return m;
}

// Digests of the demosaicer's results over sizes (tiny, odd, wider than
// tall, tall), all patterns, the three parameter sets and a noisy scene
// with highlights, with black level and white balance on one set: they
// were taken from the single-threaded demosaicer the threaded one
// replaces, whose results it keeps bit for bit.
std::uint64_t Digest(const Image& image)
{
    std::uint64_t h = 1469598103934665603ull;
    for (std::uint16_t v : image) {
        h = (h ^ (v & 0xFF)) * 1099511628211ull;
        h = (h ^ (v >> 8)) * 1099511628211ull;
    }
    return h;
}

Mosaic NoisyScene(int w, int h, unsigned seed)
{
    Mosaic m(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const double base = 30000 + 20000 * std::sin(x * 0.37 + y * 0.11) * std::cos(y * 0.23);
            const int noise = int(seed >> 20) - 2048;
            const bool highlight = (seed >> 8) % 97 == 0;
            m[size_t(y) * w + x] = std::uint16_t(highlight ? 65535 : std::lround(base) + noise);
        }
    return m;
}

const char* const kDigests =
    "1b3b4b98afa28267\nbda9583fe22f9d6a\n1b3b4b98afa28267\n"
    "df52e1be08591b95\na61ab68592d03bf8\ndf52e1be08591b95\n"
    "db13d5c37c3dde2e\n7d4fca9a023efb2e\nfcf08f75b57528c3\n"
    "5dfb90d239c6c1c5\nf31c8618e1b08015\n1e017cb3567bf666\n"
    "4000917f5f0e1c73\n3e08e4e1bb004b9e\n28e13e67126e694d\n"
    "aae0d2ca1ef7b038\ne9a9a3bc9a7dd5b8\nfb67fc857f997eea\n"
    "a91daca38bda2c94\nbc5ad78b85206963\n70a98de227796c2d\n"
    "0031419e3afd79a9\n828c3d6e2eb9ac21\nbcbd33253be9d822\n"
    "48bed7ff9ee16be2\nef77ebadeea7ae68\n9fd4c9f78c3e38b3\n"
    "f226fd0824c10d95\nc1b6e40aadd1ea66\nf0f78580c2f11669\n"
    "ecb886536b590da8\n42d3ebbc1f07489d\n5705dd5d4a6e6c67\n"
    "da0cebcee15fa882\ncf5523545a0474e8\n84129960c5f7e73d\n"
    "a932a5db2f67fc72\n92a939c75cc131c0\n36f0893c4be58c48\n"
    "765c4b4228b72091\na11b805934b245d0\nd906eca00885768a\n"
    "790167e7ff249c11\nde89f34d7ce8770c\n2bb91095d6dc24c8\n"
    "1e3f91d530454501\na331e9f9113e3ed8\n63a0db2efa6008e5\n"
    "cfbb0e6a5a296500\n73e519026abecff0\n07f1116d52e460f4\n"
    "92bbeb3323d973fb\na54ab97a2d614457\n1edc09c36b4f24ab\n"
    "5ebb66bca2b5c571\n411c9bdfc80724f4\n45d5651675388a4e\n"
    "925908d75a6dc8be\ne3c4553806f82812\n23486b4af76f0fbf\n"
    "d6af094401fe6bef\na844e5de0f84ec5f\n8e6b1abd0b79cceb\n"
    "71d09623e9814037\n9616062821498959\n214740a97c8f9f9d\n"
    "88e083def60970e9\n1148c4ffb5619aa0\ndf61959bf6edd848\n"
    "62824b6941ac5268\n51a5aa02a6b168d9\n120cff2ec0c7b98d\n";

TEST(BayerDemosaic, ResultsKeepTheirDigests)
{
    struct Size {
        int w, h;
    } const sizes[] = {{2, 2}, {5, 3}, {17, 9}, {64, 48}, {131, 67}, {40, 301}};
    std::string got;
    for (const Size& size : sizes)
        for (int pattern = 1; pattern <= 4; ++pattern)
            for (int set = 0; set < 3; ++set) {
                const Mosaic m = NoisyScene(size.w, size.h, unsigned(size.w * 7 + size.h + pattern));
                const bool balanced = set == 1;
                const Image out = Demosaic(m, size.w, size.h, pattern, kSets[set], balanced ? 1.3 : 1,
                                           1, balanced ? 0.7 : 1, balanced ? 512 : 0);
                char line[64];
                std::snprintf(line, sizeof line, "%016llx\n", static_cast<unsigned long long>(Digest(out)));
                got += line;
            }
    EXPECT_EQ(got, kDigests);
}

TEST(BayerDemosaic, UniformGreyStaysGreyForEveryPatternAndMethod)
{
    for (int cfa = 1; cfa <= 4; ++cfa)
        for (int method : {0, 1, 2, 3, 4, 7})
            for (auto size : {std::pair<int, int>{10, 8}, {9, 7}, {2, 2}}) {
                const int w = size.first, h = size.second;
                if (method == 3 && w % 2)
                    continue; // nearest neighbour reads whole cells: rows of 2 x 10 bytes
                const Mosaic m(size_t(w) * h, 12345);
                const Image out = Import(m, w, h, cfa, method);
                for (size_t p = 0; p < out.size() / 4; ++p)
                    ASSERT_TRUE(out[4 * p] == 12345 && out[4 * p + 1] == 12345 && out[4 * p + 2] == 12345 &&
                                out[4 * p + 3] == 65535)
                        << "cfa " << cfa << " method " << method << " " << w << "x" << h << " pixel " << p;
            }
}

TEST(BayerDemosaic, BlackLevelAndWhiteBalance)
{
    const int w = 8, h = 8;
    for (const Params& p : kSets) {
        // 200 under a black of 256 demosaics to 0 and comes back as 256.
        Image out = Demosaic(Mosaic(size_t(w) * h, 200), w, h, 2, p, 1, 1, 1, 256);
        for (std::uint16_t v : out)
            ASSERT_TRUE(v == 256 || v == 65535);
        out = Demosaic(Mosaic(size_t(w) * h, 1000), w, h, 2, p, 1, 1, 1, 256);
        for (size_t i = 0; i < out.size(); i += 4)
            ASSERT_EQ(out[i], 1000);
        // Gains 2, 1, 1 double the red sites (clamped) and keep the others.
        for (std::uint16_t level : {1000, 40000}) {
            out = Demosaic(Mosaic(size_t(w) * h, level), w, h, 2, p, 2, 1, 1);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const std::uint16_t* px = &out[(size_t(y) * w + x) * 4];
                    const int colour = ColourAt(2, x, y);
                    if (colour == 0)
                        EXPECT_EQ(px[0], std::min(2 * level, 65535)) << x << "," << y;
                    else
                        EXPECT_EQ(px[colour], level) << x << "," << y;
                }
        }
    }
}

TEST(BayerDemosaic, CornerOfPatternTwoMirrorsToTheOppositeBlueSite)
{
    // Without ratio mode blue at (0, 0) is G(0,0) minus the green-minus-blue
    // value of (1, 1), which all four diagonal neighbours mirror to.
    const int w = 12, h = 10;
    const Mosaic m = Scene(w, h, 2);
    for (const Params& p : {kSets[0], kSets[2]}) {
        const Image out = Demosaic(m, w, h, 2, p);
        const std::uint16_t* p00 = &out[0];
        const std::uint16_t* p11 = &out[(size_t(w) + 1) * 4];
        EXPECT_EQ(p00[0], m[0]);
        EXPECT_EQ(p11[2], m[size_t(w) + 1]);
        EXPECT_EQ(int(p00[2]), std::max(0, int(p00[1]) - (int(p11[1]) - int(p11[2]))));
    }
}

TEST(BayerDemosaic, NoIsolatedGreenExtremaRemainAtColourSites)
{
    const int w = 16, h = 14;
    Mosaic m(size_t(w) * h);
    unsigned seed = 7;
    for (auto& v : m) {
        seed = seed * 1664525u + 1013904223u;
        v = std::uint16_t(8000 + (seed >> 16) % 40000);
    }
    for (int cfa = 1; cfa <= 4; ++cfa)
        for (const Params& p : kSets) {
            const Image out = Demosaic(m, w, h, cfa, p);
            auto g = [&](int x, int y) { return out[(size_t(y) * w + x) * 4 + 1]; };
            for (int y = 2; y <= h - 3; ++y)
                for (int x = 2; x <= w - 3; ++x) {
                    if (ColourAt(cfa, x, y) == 1)
                        continue;
                    const int n[4] = {g(x - 1, y), g(x + 1, y), g(x, y - 1), g(x, y + 1)};
                    const int c = g(x, y);
                    const bool lowest = c < n[0] && c < n[1] && c < n[2] && c < n[3];
                    const bool highest = c > n[0] && c > n[1] && c > n[2] && c > n[3];
                    EXPECT_FALSE(lowest || highest) << "cfa " << cfa << " method " << p.method << " " << x << "," << y;
                }
        }
}

TEST(BayerDemosaic, SmoothScenesComeBack)
{
    // Every parameter set rebuilds a gently varying colour scene closely: the
    // mean error of each component stays below 1.5 % of the range (what is
    // left is the smoothing of the colour differences).
    const int w = 32, h = 24;
    for (int cfa = 1; cfa <= 4; ++cfa)
        for (const Params& p : kSets) {
            const Image out = Demosaic(Scene(w, h, cfa, false, 0.33), w, h, cfa, p);
            double error[3] = {0, 0, 0};
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    double v[3];
                    SceneColour(x, y, v, false, 0.33);
                    for (int c = 0; c < 3; ++c)
                        error[c] += std::fabs(out[(size_t(y) * w + x) * 4 + c] - v[c]);
                }
            for (int c = 0; c < 3; ++c)
                EXPECT_LT(error[c] / (w * h), 0.015 * 65535) << "cfa " << cfa << " method " << p.method << " c " << c;
        }
}

TEST(BayerDemosaic, SmallMosaicGivesTheValuesOfTheFormulas)
{
    // A 6 x 6 mosaic with different levels per colour and a gradient, and
    // its demosaic worked out apart from the demosaicer, step by step from
    // the algorithm (mirrored difference estimates, smoothing, window
    // variances or the LMMSE blend, fusion, green, red and blue from the
    // interpolated differences, isolated extrema), for pattern 2 in the parameter set of
    // method 1, pattern 1 in the LMMSE set without ratio mode and pattern 4
    // in the ratio-mode set of method 4 (gains 1, no black level).
    struct Rgb {
        std::uint16_t r, g, b;
    };
    const std::uint16_t mosaic[6][6] = {
        {1900, 1353, 2606, 2059, 3312, 2765},
        {1187, 2940, 1893, 3646, 2599, 4352},
        {2348, 1801, 3054, 2507, 3760, 2813},
        {1783, 3536, 2089, 3842, 2795, 4548},
        {2692, 2145, 3398, 2851, 3704, 3157},
        {1875, 3628, 2581, 4334, 3287, 5040},
    };
    const Rgb rggbMethod1[6][6] = {
        {{1900, 1073, 2541}, {2200, 1353, 2821}, {2606, 1774, 3241},
         {2917, 2059, 3527}, {3312, 2482, 3952}, {3616, 2765, 4237}},
        {{2035, 1187, 2656}, {2337, 1472, 2940}, {2780, 1893, 3356},
         {3065, 2179, 3646}, {3475, 2599, 4071}, {3751, 2878, 4352}},
        {{2348, 1513, 2984}, {2690, 1801, 3267}, {3054, 2087, 3537},
         {3421, 2507, 3953}, {3760, 2843, 4320}, {3696, 2813, 4315}},
        {{2642, 1783, 3256}, {2949, 2061, 3536}, {3005, 2089, 3530},
         {3337, 2452, 3842}, {3634, 2795, 4276}, {3793, 2969, 4548}},
        {{2692, 1868, 3340}, {3023, 2145, 3612}, {3398, 2472, 3922},
         {3694, 2851, 4297}, {3704, 2972, 4449}, {3912, 3157, 4659}},
        {{2724, 1875, 3346}, {3033, 2158, 3628}, {3470, 2581, 4040},
         {3697, 2868, 4334}, {4043, 3287, 4760}, {4298, 3566, 5040}},
    };
    const Rgb grbgLmmse[6][6] = {
        {{869, 1900, 460}, {1353, 2244, 796}, {1626, 2606, 1145},
         {2059, 2891, 1424}, {2353, 3312, 1844}, {2765, 3597, 2129}},
        {{1447, 2618, 1187}, {1787, 2940, 1542}, {2259, 3358, 1893},
         {2586, 3646, 2202}, {2982, 4067, 2599}, {3238, 4352, 2897}},
        {{970, 2348, 1148}, {1801, 3251, 2005}, {1785, 3054, 1729},
         {2507, 3731, 2354}, {2503, 3760, 2354}, {2813, 4266, 2851}},
        {{1219, 2659, 1783}, {2130, 3536, 2391}, {1999, 3302, 2089},
         {2616, 3842, 2510}, {2891, 4157, 2795}, {3232, 4548, 3159}},
        {{1259, 2692, 1494}, {2145, 3575, 2330}, {2120, 3398, 2073},
         {2851, 3960, 2583}, {2492, 3704, 2298}, {3157, 4436, 3021}},
        {{1871, 3301, 1875}, {2238, 3628, 2283}, {2775, 4045, 2581},
         {3163, 4334, 2912}, {3561, 4755, 3287}, {3803, 5040, 3598}},
    };
    const Rgb bggrRatio[6][6] = {
        {{2552, 1184, 1900}, {2721, 1353, 2196}, {3168, 1766, 2606},
         {3496, 2059, 2970}, {3995, 2471, 3312}, {4376, 2765, 3673}},
        {{2555, 1187, 2030}, {2940, 1572, 2415}, {3303, 1893, 2770},
         {3646, 2209, 3120}, {4117, 2599, 3508}, {4352, 2741, 3649}},
        {{2973, 1518, 2348}, {3238, 1801, 2680}, {3486, 2067, 3054},
         {3972, 2507, 3488}, {4296, 2784, 3760}, {4325, 2813, 3789}},
        {{3325, 1783, 2698}, {3536, 1994, 2909}, {3516, 2089, 3008},
         {3842, 2513, 3436}, {4310, 2795, 3674}, {4548, 2878, 3714}},
        {{3393, 1879, 2692}, {3659, 2145, 3063}, {3801, 2366, 3398},
         {4207, 2851, 3744}, {4525, 3007, 3704}, {4675, 3157, 3854}},
        {{3389, 1875, 2688}, {3628, 2142, 3064}, {4016, 2581, 3613},
         {4334, 2951, 3815}, {4805, 3287, 3984}, {5040, 3350, 4047}},
    };
    struct Case {
        int pattern;
        const Params& params;
        const Rgb (&want)[6][6];
    } cases[] = {{2, kSets[0], rggbMethod1}, {1, kSets[2], grbgLmmse}, {4, kSets[1], bggrRatio}};
    const Mosaic m(&mosaic[0][0], &mosaic[0][0] + 36);
    for (const Case& c : cases) {
        const Image out = Demosaic(m, 6, 6, c.pattern, c.params);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 6; ++x) {
                const std::uint16_t* px = &out[(size_t(y) * 6 + x) * 4];
                const Rgb& w = c.want[y][x];
                EXPECT_EQ(px[0], w.r) << "pattern " << c.pattern << " x " << x << " y " << y;
                EXPECT_EQ(px[1], w.g) << "pattern " << c.pattern << " x " << x << " y " << y;
                EXPECT_EQ(px[2], w.b) << "pattern " << c.pattern << " x " << x << " y " << y;
                EXPECT_EQ(px[3], 65535) << "pattern " << c.pattern << " x " << x << " y " << y;
            }
    }
}

TEST(BayerDemosaic, SmallAndOddMosaicsStayInside)
{
    // Exact-size buffers: the sanitizer builds catch a read or write outside.
    for (auto size : {std::pair<int, int>{1, 1}, {1, 5}, {5, 1}, {2, 3}, {3, 3}, {7, 5}})
        for (int cfa = 1; cfa <= 4; ++cfa)
            for (const Params& p : kSets) {
                const int w = size.first, h = size.second;
                const Mosaic m = Scene(w, h, cfa);
                std::vector<std::uint16_t> out(size_t(w) * h * 4);
                EXPECT_TRUE(Debayer(reinterpret_cast<char*>(out.data()), reinterpret_cast<const char*>(m.data()), w, h,
                                    16, cfa, p.smooth, p.window, p.lmmse, p.ratio, 1.5, 1, 0.5, 64));
            }
}

TEST(BayerImport, NearestNeighbourCell)
{
    // GRBG cell G1 = 1000, R = 2000, B = 3000, G2 = 1001.
    const Mosaic cell = {1000, 2000, 3000, 1001};
    Image out(16);
    ASSERT_TRUE(OmekBayer::ImportMono16LeNearestNeighbor(
        reinterpret_cast<char*>(out.data()), 32, reinterpret_cast<const char*>(cell.data()), 8, 4, 2, 2, false, 1));
    for (int p = 0; p < 4; ++p)
        EXPECT_EQ(std::vector<std::uint16_t>(out.begin() + 4 * p, out.begin() + 4 * p + 4),
                  (std::vector<std::uint16_t>{2000, 1000, 3000, 65535}));

    QemLog::Capture capture;
    EXPECT_FALSE(OmekBayer::ImportMono16LeNearestNeighbor(
        reinterpret_cast<char*>(out.data()), 32, reinterpret_cast<const char*>(cell.data()), 8, 4, 2, 2, false, 5));
    EXPECT_TRUE(capture.Has(kBayer + "OmekIo::ImportMono16LeNearestNeighbor - unsupported cfa"));
    EXPECT_FALSE(OmekBayer::ImportBayer16Le(reinterpret_cast<char*>(out.data()), 32,
                                            reinterpret_cast<const char*>(cell.data()), 8, 4, 2, 2, false, 5, 1,
                                            nullptr, 1, 1, 1, 0));
    EXPECT_TRUE(capture.Has(kBayer + "OmekIo::ImportBayer16Le - unsupported cfa"));

    // Odd sizes: the last column and row still get a defined cell.
    const int w = 3, h = 3, pitch = 8;
    std::vector<std::uint16_t> m(size_t(pitch / 2) * h, 500);
    Image odd(size_t(w) * h * 4, 1);
    ASSERT_TRUE(OmekBayer::ImportMono16LeNearestNeighbor(reinterpret_cast<char*>(odd.data()), int(odd.size() * 2),
                                                         reinterpret_cast<const char*>(m.data()), int(m.size() * 2),
                                                         pitch, w, h, true, 2));
    for (size_t p = 0; p < odd.size() / 4; ++p)
        EXPECT_EQ(odd[4 * p + 1], 500);
}

TEST(BayerImport, MethodsRefusalsAndPitchFallback)
{
    const int w = 6, h = 4;
    const Mosaic m = Scene(w, h, 1);
    Image out(size_t(w) * h * 4);
    char* o = reinterpret_cast<char*>(out.data());
    const char* in = reinterpret_cast<const char*>(m.data());
    QemLog::Capture capture;
    EXPECT_FALSE(OmekBayer::ImportBayer16Le(o, int(out.size() * 2), in, int(m.size() * 2), 2 * w, w, h, false, 1, -1,
                                            nullptr, 1, 1, 1, 0));
    EXPECT_TRUE(capture.Has(kBayer + "OmekIo::ImportBayer16Le - debayer == OmekDebayerNone"));
    EXPECT_FALSE(OmekBayer::ImportBayer16Le(o, int(out.size() * 2) - 1, in, int(m.size() * 2), 2 * w, w, h, false, 1, 1,
                                            nullptr, 1, 1, 1, 0));
    EXPECT_FALSE(OmekBayer::ImportBayer16Le(o, int(out.size() * 2), in, int(m.size() * 2), 2 * w - 1, w, h, false, 1, 1,
                                            nullptr, 1, 1, 1, 0));
    EXPECT_TRUE(capture.Has(kBayer + "OmekIo::ImportBayer16Le - invalid parameters"));

    // Method 0 is the grey picture of the samples.
    const Image grey = Import(m, w, h, 3, 0);
    for (size_t p = 0; p < m.size(); ++p)
        ASSERT_TRUE(grey[4 * p] == m[p] && grey[4 * p + 1] == m[p] && grey[4 * p + 2] == m[p]);

    // Method 1 on rows with a gap takes nearest neighbour, with a notice.
    const int pitch = 2 * w + 2;
    Mosaic padded(size_t(pitch / 2) * h, 0xFFFF);
    for (int y = 0; y < h; ++y)
        std::memcpy(&padded[size_t(y) * (pitch / 2)], &m[size_t(y) * w], 2 * w);
    Image fallback(out.size()), nearest(out.size());
    capture.Clear();
    ASSERT_TRUE(OmekBayer::ImportBayer16Le(reinterpret_cast<char*>(fallback.data()), int(out.size() * 2),
                                           reinterpret_cast<const char*>(padded.data()), int(padded.size() * 2), pitch,
                                           w, h, false, 1, 1, nullptr, 1, 1, 1, 0));
    EXPECT_TRUE(
        capture.Has(kBayer + "OmekIo::ImportBayer16Le - unsupported line pitch - falling back to nearest neighbor"));
    ASSERT_TRUE(OmekBayer::ImportMono16LeNearestNeighbor(reinterpret_cast<char*>(nearest.data()), int(out.size() * 2),
                                                         reinterpret_cast<const char*>(padded.data()),
                                                         int(padded.size() * 2), pitch, w, h, false, 1));
    EXPECT_EQ(fallback, nearest);

    // Bottom-up mosaics demosaic as their top-down copy, with or without a
    // buffer of the caller.
    Mosaic flipped(m.size());
    for (int y = 0; y < h; ++y)
        std::memcpy(&flipped[size_t(y) * w], &m[size_t(h - 1 - y) * w], 2 * w);
    const Image top = Import(m, w, h, 1, 4);
    QemCore::Blob temp;
    for (QemCore::Blob* buffer : {static_cast<QemCore::Blob*>(nullptr), &temp}) {
        Image bottom(out.size());
        ASSERT_TRUE(OmekBayer::ImportBayer16Le(reinterpret_cast<char*>(bottom.data()), int(out.size() * 2),
                                               reinterpret_cast<const char*>(flipped.data()), int(m.size() * 2), 2 * w,
                                               w, h, true, 1, 4, buffer, 1, 1, 1, 0));
        EXPECT_EQ(bottom, top);
    }
}

TEST(BayerImport, DpxTenBitBottomUpEqualsTopDown)
{
    const int w = 8, h = 6, pitch = 4 * 3; // ceil(8 / 3) words
    std::vector<unsigned char> top(size_t(pitch) * h), bottom(top.size());
    Mosaic expanded(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int k = 0; k < 3; ++k) {
            std::uint32_t word = 0;
            for (int j = 0; j < 3; ++j) {
                const int x = 3 * k + j;
                const std::uint32_t v = x < w ? std::uint32_t((y * 97 + x * 131) % 1024) : 0;
                if (x < w)
                    expanded[size_t(y) * w + x] = std::uint16_t(v * 64);
                word |= v << (2 + 10 * j);
            }
            for (int b = 0; b < 4; ++b) {
                top[size_t(y) * pitch + 4 * k + b] = (word >> (8 * b)) & 0xFF;
                bottom[size_t(h - 1 - y) * pitch + 4 * k + b] = (word >> (8 * b)) & 0xFF;
            }
        }
    for (int method : {0, 1, 3, 4}) {
        Image a(size_t(w) * h * 4), b(a.size());
        QemCore::Blob temp;
        ASSERT_TRUE(OmekBayer::ImportDpxV2Bayer10Le(reinterpret_cast<char*>(a.data()), int(a.size() * 2),
                                                    reinterpret_cast<const char*>(top.data()), int(top.size()), pitch,
                                                    w, h, false, 4, method, &temp, 1, 1, 1, 0));
        ASSERT_TRUE(OmekBayer::ImportDpxV2Bayer10Le(reinterpret_cast<char*>(b.data()), int(b.size() * 2),
                                                    reinterpret_cast<const char*>(bottom.data()), int(bottom.size()),
                                                    pitch, w, h, true, 4, method, nullptr, 1, 1, 1, 0));
        EXPECT_EQ(a, b) << method;
        EXPECT_EQ(a, Import(expanded, w, h, 4, method)) << method;
    }
    QemLog::Capture capture;
    Image a(size_t(w) * h * 4);
    EXPECT_FALSE(OmekBayer::ImportDpxV2Bayer10Le(reinterpret_cast<char*>(a.data()), int(a.size() * 2),
                                                 reinterpret_cast<const char*>(top.data()), int(top.size()), pitch - 1,
                                                 w, h, false, 4, 1, nullptr, 1, 1, 1, 0));
    EXPECT_TRUE(capture.Has(kBayer + "OmekIo::ImportDpxV2Bayer10Le - invalid parameters"));
}

TEST(BayerMosaic, ExportsAndGreyImports)
{
    EXPECT_EQ(OmekBayer::GetSample(1, 1, 2, 3, 1, 0), 1u);
    EXPECT_EQ(OmekBayer::GetSample(1, 1, 2, 3, 0, 0), 2u);
    EXPECT_EQ(OmekBayer::GetSample(1, 1, 2, 3, 0, 1), 3u);
    EXPECT_EQ(OmekBayer::GetSample(4, 1, 2, 3, 1, 1), 1u);

    // A row of width 3 through the DPX export: two words, the upper half of
    // the second one 0; the pattern phase follows the image row.
    const int w = 3, h = 2;
    Image img;
    for (int p = 0; p < w * h; ++p)
        img.insert(img.end(), {std::uint16_t(100 + p), std::uint16_t(200 + p), std::uint16_t(300 + p), 65535});
    std::vector<unsigned char> dpx(16, 0xEE);
    int written = -1;
    ASSERT_TRUE(OmekBayer::ExportDpxMono16BeRggb(reinterpret_cast<char*>(dpx.data()), &written, 16, 8,
                                                 reinterpret_cast<const char*>(img.data()), int(img.size() * 2), w, h,
                                                 false));
    EXPECT_EQ(written, 16);
    auto be32 = [&](int i) {
        return std::uint32_t(dpx[i]) << 24 | std::uint32_t(dpx[i + 1]) << 16 | std::uint32_t(dpx[i + 2]) << 8 |
               dpx[i + 3];
    };
    EXPECT_EQ(be32(0), (200u + 1) << 16 | 100u); // R at (0,0), G at (1,0)
    EXPECT_EQ(be32(4), 102u);                    // R at (2,0), nothing beside it
    EXPECT_EQ(be32(8), (300u + 4) << 16 | (200u + 3));
    EXPECT_EQ(be32(12), 200u + 5);

    // The big-endian export, bottom-up, then the grey imports read it back.
    std::vector<unsigned char> be(16, 0xEE);
    ASSERT_TRUE(OmekBayer::ExportMono16BeGbrg(reinterpret_cast<char*>(be.data()), &written, 16, 8,
                                              reinterpret_cast<const char*>(img.data()), int(img.size() * 2), w, h,
                                              true));
    EXPECT_EQ(written, 16);
    EXPECT_EQ(be[8] << 8 | be[9], 200);   // image row 0 in stored row 1: G at (0,0)
    EXPECT_EQ(be[10] << 8 | be[11], 301); // B at (1,0)
    EXPECT_EQ(be[14], 0xEE);              // the gap after the row is not written
    Image back(img.size());
    ASSERT_TRUE(OmekBayer::ImportMono16Be(reinterpret_cast<char*>(back.data()), int(back.size() * 2),
                                          reinterpret_cast<const char*>(be.data()), 16, 8, w, h, true));
    EXPECT_EQ(back[0], 200);
    EXPECT_EQ(back[1], 200);
    EXPECT_EQ(back[4], 301);

    QemLog::Capture capture;
    EXPECT_FALSE(OmekBayer::ImportDpxMono16Be(reinterpret_cast<char*>(back.data()), int(back.size() * 2),
                                              reinterpret_cast<const char*>(dpx.data()), 16, 8, w, h, false));
    EXPECT_TRUE(capture.Has(kBayer + "OmekBayer::ImportDpxMono16Be - invalid parameters"));
    written = 9;
    EXPECT_FALSE(OmekBayer::ExportDpxMono16BeGrbg(reinterpret_cast<char*>(dpx.data()), &written, 15, 8,
                                                  reinterpret_cast<const char*>(img.data()), int(img.size() * 2), w, h,
                                                  false));
    EXPECT_EQ(written, 0);
    EXPECT_TRUE(capture.Has(kBayer + "OmekBayer::ExportDpxMono16Be - invalid parameters"));
}

} // namespace
