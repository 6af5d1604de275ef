// The debayer work: parameters, pre-processing, the interpolation chain on
// the render threads and its borders.
#include "render/QemRenderColorKernels.h"
#include "render/QemRenderDebayer.h"

#include "platform/qemlog/LogCapture.h"
#include "render/tests/FloatImageSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

using rendertest::At;
using rendertest::Image;

// Board video-mode words whose colour field gives the Bayer layouts 17 to
// 20 (and layout 12, luma, which is no Bayer layout).
std::int32_t ModeWord(int layout)
{
    // A layout that is not listed falls to the luma word, so a mistyped number makes the work
    // refuse its parameters instead of running with another pattern.
    switch (layout) {
    case 17:
        return 0x140000;
    case 18:
        return 0x1B0000;
    case 19:
        return 0x1C0000;
    case 20:
        return 0x1D0000;
    default:
        return 0x020000;
    }
}

// The 2 x 2 pattern of a layout, top-left first.
const char* Pattern(int layout)
{
    // Anything but 17 to 19 counts as RGGB here, unlike in ModeWord, so callers must pass real
    // Bayer layouts.
    switch (layout) {
    case 17:
        return "BGGR";
    case 18:
        return "GBRG";
    case 19:
        return "GRBG";
    default:
        return "RGGB";
    }
}

// The parities of y and x pick one of the four pattern letters, and the result doubles as the
// component index in an RGB picture. For layout 18 at (3, 2), row parity 0 and column parity 1
// give letter 1 of "GBRG", B, so 2.
int SiteColour(int layout, int x, int y)
{
    const char c = Pattern(layout)[(y & 1) * 2 + (x & 1)];
    return c == 'R' ? 0 : (c == 'G' ? 1 : 2);
}

// A raw frame: each pixel's first component the sample of its site's
// colour in the RGB picture, the other components noise the work must not
// read.
Image Mosaic(const Image& rgb, int w, int h, int layout)
{
    Image raw(rgb.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float* p = At(raw, w, x, y);
            p[0] = At(rgb, w, x, y)[SiteColour(layout, x, y)];
            p[1] = 7.0f, p[2] = -3.0f, p[3] = 0.5f;
        }
    return raw;
}

// A smooth colour picture in 0.1..0.9.
Image Smooth(int w, int h)
{
    // Four floats a pixel; the cast comes first so that the product is formed in size_t.
    Image rgb(static_cast<std::size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float* p = At(rgb, w, x, y);
            // The shortest wave is 2 pi x 7, about 44 pixels, so neighbouring samples are close
            // and interpolation errors stay small. Each component has its own wave, so swapped
            // colours give errors far above the limits used below.
            p[0] = 0.5f + 0.3f * std::sin(x / 13.0f + y / 17.0f);
            p[1] = 0.5f + 0.3f * std::cos(x / 11.0f - y / 19.0f);
            p[2] = 0.5f + 0.3f * std::sin(x / 23.0f + y / 7.0f + 1.0f);
            p[3] = 1.0f;
        }
    return rgb;
}

// The work's status code together with the buffer it was told to write.
struct Output {
    int result;
    Image out;
};

// Runs one work in a context of its own. The defaults (black 0, gains 0) leave the samples
// unchanged, so tests name only the settings they are about.
Output Debayer(const Image& raw, int w, int h, int layout, int mode = 0, int half = 4, int threads = 0,
            std::int32_t black = 0, float gr = 0.0f, float gg = 0.0f, float gb = 0.0f, bool inPlace = false)
{
    rendertest::Context context(threads);
    // The work reads this copy, since an in-place run overwrites its source and the caller's frame
    // is needed again for further runs.
    Image out = raw;
    // The fill of -1 lies outside the range of valid output, so a pixel the work leaves unwritten
    // shows up in the value checks.
    Image separate(raw.size(), -1.0f);
    float* destination = inPlace ? out.data() : separate.data();
    QemRenderDebayer work(context, destination, out.data(), w, h, half, mode, black, gr, gg, gb, ModeWord(layout), 0);
    const int result = work.Execute();
    return {result, inPlace ? out : separate};
}

TEST(Debayer, FoldStaysInTheFrameOnSitesOfTheSameKind)
{
    // Indices up to 40 beyond either end need many reflections for these small sizes, and both
    // even and odd sizes are covered.
    for (std::int64_t n : {2, 3, 6, 9}) {
        for (std::int64_t i = -40; i < n + 40; ++i) {
            const std::int64_t f = QemRenderDebayer::Fold(i, n);
            ASSERT_GE(f, 0) << n << " " << i;
            ASSERT_LT(f, n) << n << " " << i;
            // An even distance means the folded position has the same parity and so the same Bayer
            // colour. With n = 6, index 7 folds to 2 x 5 - 7 = 3, a distance of -4.
            ASSERT_EQ((f - i) % 2, 0) << n << " " << i;
            // One reflection where it lands inside.
            if (i < 0 && -i < n) {
                ASSERT_EQ(f, -i);
            }
            if (i > n - 1 && 2 * (n - 1) - i >= 0) {
                ASSERT_EQ(f, 2 * (n - 1) - i);
            }
        }
    }
    // Reflection repeats after 2 x (1920 - 1) = 3838 positions, so the lowest 32-bit index must
    // land where its remainder does.
    EXPECT_EQ(QemRenderDebayer::Fold(INT32_MIN, 1920), QemRenderDebayer::Fold(INT32_MIN % 3838, 1920));
}

TEST(Debayer, RefusedParameters)
{
    // Each row breaks one rule and names the message it must cause. INT_MAX as half width is among
    // them because a window length of 2 x half + 1 would not fit an int.
    struct Case {
        int w, h, half, layout;
        bool images;
        const char* message;
    } cases[] = {
        {1921, 1080, 4, 20, true, "Invalid xsize and/or ysize parameters"},
        {1920, 1081, 4, 20, true, "Invalid xsize and/or ysize parameters"},
        {0, 8, 4, 20, true, "Invalid xsize and/or ysize parameters"},
        {8, -2, 4, 20, true, "Invalid xsize and/or ysize parameters"},
        {1920, 1080, 4, 12, true, "Invalid color/storage setting"},
        {1920, 1080, 1, 20, true, "Invalid filter parameters"},
        {1920, 1080, 0, 20, true, "Invalid filter parameters"},
        {1920, 1080, -3, 20, true, "Invalid filter parameters"},
        {1920, 1080, INT_MAX, 20, true, "Invalid filter parameters"},
        {1920, 1080, 4, 20, false, "no source or destination image"},
    };
    for (const Case& c : cases) {
        // The capture has to exist before the work is built, because the constructor already
        // reports the refusal. No "error" callback is registered, so the text goes to the log.
        QemLog::Capture capture;
        rendertest::Context context(2);
        // Planes of these frames are above 1 MiB: they would go to the
        // "malloc" callback, which must not be called.
        struct Counter {
            int calls = 0;
        } counter;
        // Captures nothing, as only such a lambda converts to a plain function pointer; the
        // counter therefore travels through the user pointer.
        auto count = [](void* user, void** memory, void** handle, std::int64_t, const char*, const char*) -> void* {
            ++static_cast<Counter*>(user)->calls;
            *memory = nullptr;
            *handle = nullptr;
            return nullptr;
        };
        qemrender_malloc_function function = count;
        qemrender_set_callback(context, "malloc", reinterpret_cast<qemrender_function>(function), &counter);
        // Sizes below 2 are raised to 2 so that the buffer exists for the zero and negative cases
        // too: 8 x -2 gets 8 x 2 x 4 = 64 floats.
        const std::size_t floats = static_cast<std::size_t>(std::max(c.w, 2)) * std::max(c.h, 2) * 4;
        Image frame(floats, 0.25f);
        QemRenderDebayer work(context, c.images ? frame.data() : nullptr, c.images ? frame.data() : nullptr, c.w, c.h,
                              c.half, 0, 0, 0, 0, 0, ModeWord(c.layout), 0);
        // Code 3 is QEMRENDER_PARAMETER_ERROR. It is set once the constructor returns, and Execute
        // must repeat it without queueing the work or touching the frame.
        EXPECT_EQ(work.Result(), 3) << c.message;
        EXPECT_EQ(work.Execute(), 3) << c.message;
        EXPECT_FALSE(work.IsQueued());
        EXPECT_EQ(counter.calls, 0) << c.message;
        EXPECT_TRUE(std::all_of(frame.begin(), frame.end(), [](float v) { return v == 0.25f; })) << c.message;
        EXPECT_TRUE(capture.Has(std::string("QemRenderDebayer::QemRenderDebayer: ") + c.message)) << c.message;
    }
}

TEST(Debayer, PlanesThatCannotBeHadGiveMallocError)
{
    QemLog::Capture capture;
    rendertest::Context context(2);
    int calls = 0;
    // Answers as the "malloc" callback does when it has no memory: both outputs null and a null
    // result.
    auto refuse = [](void* user, void** memory, void** handle, std::int64_t, const char*, const char*) -> void* {
        ++*static_cast<int*>(user);
        *memory = nullptr;
        *handle = nullptr;
        return nullptr;
    };
    qemrender_malloc_function function = refuse;
    qemrender_set_callback(context, "malloc", reinterpret_cast<qemrender_function>(function), &calls);
    // One float for each pixel puts a plane above the 1 MiB limit (1048576 bytes), so that each
    // request reaches the callback instead of the heap.
    const int w = 640, h = 480;  // planes of 1228800 bytes
    Image frame(static_cast<std::size_t>(w) * h * 4, 0.5f);
    QemRenderDebayer work(context, frame.data(), frame.data(), w, h, 2, 0, 0, 0, 0, 0, ModeWord(18), 0);
    // Code 2 is QEMRENDER_MALLOC_ERROR; the frame, both source and destination here, must keep its
    // samples.
    EXPECT_EQ(work.Execute(), 2);
    EXPECT_EQ(calls, 7);  // every plane is still tried
    EXPECT_TRUE(std::all_of(frame.begin(), frame.end(), [](float v) { return v == 0.5f; }));
    const std::vector<std::string> texts = capture.CoreTexts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "QemRenderDebayer::QemRenderDebayer: Buffer Allocation failed"), 7);
}

TEST(Debayer, ParametersFromTheArguments)
{
    // The window covers 2 x half + 1 samples, while the filter stops growing at a half width of 6.
    // So 7 gives a filter of 13 in a window of 15, and 40 the same filter in a window of 81.
    struct Case {
        int half;
        int filterLength, filterHalf, windowLength;
    } cases[] = {{2, 5, 2, 5}, {3, 7, 3, 7}, {4, 9, 4, 9}, {5, 11, 5, 11}, {6, 13, 6, 13}, {7, 13, 6, 15}, {40, 13, 6, 81}};
    for (const Case& c : cases) {
        rendertest::Context context(0);
        Image frame(8 * 8 * 4, 0.5f);
        QemRenderDebayer work(context, frame.data(), frame.data(), 8, 8, c.half, 1, 4096, 0, 0, 0, ModeWord(17), 0);
        ASSERT_EQ(work.Result(), 0);
        EXPECT_EQ(work.filter_length, c.filterLength) << c.half;
        EXPECT_EQ(work.filter_half, c.filterHalf) << c.half;
        EXPECT_EQ(work.window_half, c.half);
        EXPECT_EQ(work.window_length, c.windowLength) << c.half;
        // The sum must be exactly 1, not nearly: UniformFramesStayUniform compares its output
        // without a tolerance.
        float sum = 0.0f;
        for (int k = 0; k < work.filter_length; ++k)
            sum += work.filter[k];
        EXPECT_EQ(sum, 1.0f) << c.half;
        EXPECT_TRUE(work.ratio_mode);
        // Levels are given as 16-bit codes and used as a fraction of 65535.
        EXPECT_EQ(work.black, 4096.0f / 65535.0f);
    }
    // The phase is the column and row of the red site in the 2 x 2 pattern: in BGGR red comes
    // last, hence (1, 1), in GRBG second, hence (1, 0).
    const struct {
        int layout, px, py;
    } phases[] = {{17, 1, 1}, {18, 0, 1}, {19, 1, 0}, {20, 0, 0}};
    for (const auto& p : phases) {
        rendertest::Context context(0);
        Image frame(4 * 4 * 4, 0.5f);
        QemRenderDebayer work(context, frame.data(), frame.data(), 4, 4, 2, 0, 0, 2.0f, 0.0f, 0.0f, ModeWord(p.layout), 0);
        EXPECT_EQ(work.layout, p.layout);
        EXPECT_EQ(work.phase_x, p.px);
        EXPECT_EQ(work.phase_y, p.py);
        // One gain above 0 is enough for all three to be taken as given, so the zeros stay zeros
        // here instead of meaning "unchanged".
        EXPECT_EQ(std::vector<float>(work.gain, work.gain + 4), (std::vector<float>{2.0f, 0.0f, 0.0f, 0.0f}));
    }
    // With flag 0x2 the format is a media-library pixel type; one without a
    // code has no Bayer layout.
    rendertest::Context context(0);
    Image frame(4 * 4 * 4, 0.5f);
    QemRenderDebayer unknown(context, frame.data(), frame.data(), 4, 4, 2, 0, 0, 0, 0, 0, 0, 0x2);
    EXPECT_EQ(unknown.Result(), 3);
}

TEST(Debayer, PreProcessingGainsAndBlack)
{
    const int w = 8, h = 6;
    // Expected values follow from subtracting black, applying the gain and clamping to 0 to 1.
    // With gain 4, 0.3 becomes 1.2 and is cut to 1; with black 32768, about 0.5, a sample of 0.3
    // falls below 0. Taking black off does not stretch the rest: 0.75 less about 0.25 stays near
    // 0.5.
    struct Case {
        const char* name;
        float v;
        std::int32_t black;
        float gr, gg, gb;
        float red, green, blue;  // expected mosaic values by site
    } cases[] = {
        {"gains 0, 0, 0 leave the samples", 0.3f, 0, 0, 0, 0, 0.3f, 0.3f, 0.3f},
        {"gains 2, 0, 0", 0.3f, 0, 2, 0, 0, 0.6f, 0.0f, 0.0f},
        {"a gain lifting above 1 clamps", 0.3f, 0, 4, 1, 0.5f, 1.0f, 0.3f, 0.15f},
        {"below black is 0", 0.3f, 32768, 0, 0, 0, 0.0f, 0.0f, 0.0f},
        {"black taken off", 0.75f, 16384, 0, 0, 0, 0.75f - 16384.0f / 65535.0f, 0.75f - 16384.0f / 65535.0f,
         0.75f - 16384.0f / 65535.0f},
    };
    for (const Case& c : cases) {
        // These two layouts have their greens in the same places but red and blue exchanged, so
        // gains applied to the wrong colour are noticed.
        for (int layout : {17, 20}) {
            for (int threads : {0, 3}) {
                rendertest::Context context(threads);
                Image frame(w * h * 4, c.v);
                Image out(frame.size());
                // Mode 0 is used because mode 1 goes on to change red and blue samples in the
                // mosaic plane that is read below.
                QemRenderDebayer work(context, out.data(), frame.data(), w, h, 2, 0, c.black, c.gr, c.gg, c.gb,
                                      ModeWord(layout), 0);
                ASSERT_EQ(work.Execute(), 0);
                const float* mosaic = work.Plane(QemRenderDebayer::kMosaic);
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) {
                        const int colour = SiteColour(layout, x, y);
                        const float expect = colour == 0 ? c.red : (colour == 1 ? c.green : c.blue);
                        // Allows a few units in the last place, since the expected decimals and
                        // the gained products round differently.
                        ASSERT_FLOAT_EQ(mosaic[y * w + x], expect) << c.name << " at " << x << "," << y;
                    }
            }
        }
    }
}

TEST(Debayer, DarkGreenCorrectionLeavesTheBorders)
{
    const int w = 12, h = 8, layout = 19;
    std::mt19937 random(4);
    // Greens are dark and differ from one another, next to bright red and blue, so that the
    // correction has something to change at each site it reaches. The fixed seed repeats the frame
    // from run to run.
    std::uniform_real_distribution<float> dark(0.01f, 0.05f);
    Image frame(w * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            At(frame, w, x, y)[0] = SiteColour(layout, x, y) == 1 ? dark(random) : 0.8f;
    rendertest::Context context(0);
    Image out0(frame.size()), out1(frame.size());
    // The context has no threads, so a work runs on this thread while it is being built and its
    // planes can be read without calling Execute.
    QemRenderDebayer standard(context, out0.data(), frame.data(), w, h, 2, 0, 0, 0, 0, 0, ModeWord(layout), 0);
    QemRenderDebayer ratio(context, out1.data(), frame.data(), w, h, 2, 1, 0, 0, 0, 0, ModeWord(layout), 0);
    // The mosaic of mode 1 holds its red/blue samples changed by DeltaStep2;
    // the green sites show the correction.
    const float* m0 = standard.Plane(QemRenderDebayer::kMosaic);
    const float* m1 = ratio.Plane(QemRenderDebayer::kMosaic);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (SiteColour(layout, x, y) != 1)
                continue;
            // Sites are judged by the pair of columns they belong to. With w = 12, pairs starting
            // at 2 to 8 are corrected, so x = 9 is inside and x = 10 is not; of the 8 rows, 1 to 6
            // are.
            const int pair = x & ~1;
            const bool inside = pair >= 2 && pair < w - 2 && y >= 1 && y < h - 1;
            if (inside)
                EXPECT_NE(m1[y * w + x], m0[y * w + x]) << x << "," << y;
            else
                EXPECT_EQ(m1[y * w + x], m0[y * w + x]) << x << "," << y;
        }
}

TEST(Debayer, UniformFramesStayUniform)
{
    const int w = 16, h = 10;
    for (int layout : {17, 18, 19, 20}) {
        // Mode 5 stands for values outside 0 to 2; a uniform frame must come through it unchanged,
        // as in modes 0 and 1.
        for (int mode : {0, 1, 2, 5}) {
            for (float v : {0.0f, 0.25f, 0.625f, 1.0f}) {
                Image frame(w * h * 4, v);
                float expect = v;
                if (mode == 2) {
                    // Red/blue at the offset: no difference to the greens;
                    // the output is squared.
                    for (int y = 0; y < h; ++y)
                        for (int x = 0; x < w; ++x)
                            if (SiteColour(layout, x, y) != 1)
                                At(frame, w, x, y)[0] = 32768.0f / 65535.0f;
                    // The values of v are short binary fractions, so the square is exact in a
                    // float (0.625 gives 0.390625) and the comparison below needs no tolerance.
                    expect = v * v;
                }
                const Output run = Debayer(frame, w, h, layout, mode, mode == 0 ? 4 : 2);
                ASSERT_EQ(run.result, 0);
                // The fourth component must be 1 whatever the source holds there; in this frame it
                // holds v.
                for (int p = 0; p < w * h; ++p)
                    ASSERT_EQ(std::vector<float>(run.out.begin() + 4 * p, run.out.begin() + 4 * p + 4),
                              (std::vector<float>{expect, expect, expect, 1.0f}))
                        << "layout " << layout << " mode " << mode << " v " << v << " pixel " << p;
            }
        }
    }
}

TEST(Debayer, BlackLevelIsAddedBack)
{
    const int w = 10, h = 8;
    const std::int32_t code = 16384;
    const float b = code / 65535.0f;
    std::mt19937 random(9);
    // Samples stay below the black level, so each becomes 0 once black is taken off. Adding the
    // level back must then give b in all three colours, whatever the sample was.
    std::uniform_real_distribution<float> below(0.0f, b);
    Image frame(w * h * 4);
    for (std::size_t i = 0; i < frame.size(); i += 4)
        frame[i] = below(random);
    for (int mode : {0, 1}) {
        const Output run = Debayer(frame, w, h, 18, mode, 3, 0, code, 1.0f, 1.0f, 1.0f);
        ASSERT_EQ(run.result, 0);
        for (int p = 0; p < w * h; ++p)
            ASSERT_EQ(std::vector<float>(run.out.begin() + 4 * p, run.out.begin() + 4 * p + 4),
                      (std::vector<float>{b, b, b, 1.0f}))
                << mode << " pixel " << p;
    }
}

// Mean and largest absolute error against the picture, away from a border
// of 4 pixels.
std::pair<double, double> Error(const Image& out, const Image& rgb, int w, int h)
{
    // The picture must be larger than 8 pixels both ways, or nothing is counted and the mean
    // divides by 0. A 96 x 64 frame compares 88 x 56 x 3 = 14784 values.
    double sum = 0.0, largest = 0.0;
    int count = 0;
    for (int y = 4; y < h - 4; ++y)
        for (int x = 4; x < w - 4; ++x)
            for (int k = 0; k < 3; ++k) {
                const double e = std::fabs(At(out, w, x, y)[k] - At(rgb, w, x, y)[k]);
                sum += e;
                largest = std::max(largest, e);
                ++count;
            }
    return {sum / count, largest};
}

TEST(Debayer, SmoothPicturesComeBack)
{
    const int w = 96, h = 64;
    const Image rgb = Smooth(w, h);
    for (int layout : {17, 18, 19, 20}) {
        for (int mode : {0, 1}) {
            // Chosen for filters of 5, 9 and 13 samples; at 7 the window is also longer than the
            // filter.
            for (int half : {2, 4, 7}) {
                const Output run = Debayer(Mosaic(rgb, w, h, layout), w, h, layout, mode, half);
                ASSERT_EQ(run.result, 0);
                const auto e = Error(run.out, rgb, w, h);
                EXPECT_LT(e.first, 0.0025) << "layout " << layout << " mode " << mode << " half " << half;
                EXPECT_LT(e.second, 0.025) << "layout " << layout << " mode " << mode << " half " << half;
            }
        }
        // Mode 2: square-root coded samples, red/blue as halved differences
        // to the mean of their four green neighbours.
        Image coded(rgb.size());
        // Square root of the sample at a site, with positions one step outside mirrored back. In a
        // width of 96, x = 96 becomes 94; the parity is kept, so neighbours of a red or blue site
        // are green at the edges too.
        auto root = [&](int x, int y) {
            x = x < 0 ? -x : (x >= w ? 2 * (w - 1) - x : x);
            y = y < 0 ? -y : (y >= h ? 2 * (h - 1) - y : y);
            return std::sqrt(At(rgb, w, x, y)[SiteColour(layout, x, y)]);
        };
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                float v = root(x, y);
                if (SiteColour(layout, x, y) != 1) {
                    const float greens = (root(x - 1, y) + root(x + 1, y) + root(x, y - 1) + root(x, y + 1)) / 4.0f;
                    // Halving keeps a difference between -1 and 1 within half a unit of the
                    // offset. A root of 0.8 among greens of 0.6 is stored as 0.1 + 0.50001 =
                    // 0.60001.
                    v = (v - greens) / 2.0f + 32768.0f / 65535.0f;
                }
                At(coded, w, x, y)[0] = v;
            }
        const Output run = Debayer(coded, w, h, layout, 2, 2);
        ASSERT_EQ(run.result, 0);
        const auto e = Error(run.out, rgb, w, h);
        // The limits are those of modes 0 and 1, because the output is linear again and is
        // compared with the same picture.
        EXPECT_LT(e.first, 0.0025) << "layout " << layout << " mode 2";
        EXPECT_LT(e.second, 0.025) << "layout " << layout << " mode 2";
    }
}

TEST(Debayer, ThreadCountsAndInPlaceGiveTheSameFrame)
{
    const int w = 64, h = 46;
    const Image picture = rendertest::Picture(w, h, 17);
    for (int mode : {0, 1, 2}) {
        const Image raw = Mosaic(picture, w, h, 18);
        // The reference runs without threads into a separate buffer. A black level and unequal
        // gains are set so that pre-processing is part of the comparison.
        const Output reference = Debayer(raw, w, h, 18, mode, mode == 0 ? 4 : 2, 0, 1000, 1.2f, 1.0f, 0.9f);
        ASSERT_EQ(reference.result, 0);
        for (int threads : {1, 8}) {
            // An in-place run would differ from the reference if source samples were still read
            // after output had been written over them.
            for (bool inPlace : {false, true}) {
                const Output run = Debayer(raw, w, h, 18, mode, mode == 0 ? 4 : 2, threads, 1000, 1.2f, 1.0f, 0.9f,
                                        inPlace);
                ASSERT_EQ(run.result, 0);
                EXPECT_TRUE(rendertest::SameBytes(run.out, reference.out))
                    << "mode " << mode << ", " << threads << " threads" << (inPlace ? ", in place" : "");
            }
        }
    }
}

TEST(Debayer, SmallFramesAndWideWindowsStayInThePlanes)
{
    // Windows far wider than the frame fold back into it: every read stays
    // inside the planes (AddressSanitizer watches), and the threads agree.
    const struct {
        int w, h;
    } sizes[] = {{2, 2}, {2, 8}, {8, 2}, {4, 6}, {6, 4}};
    for (const auto& s : sizes) {
        const Image raw = Mosaic(rendertest::Picture(s.w, s.h, 23), s.w, s.h, 17);
        for (int mode : {0, 1, 2}) {
            // A half width of 50 asks for a window of 101 samples, on frames as small as 2 x 2.
            for (int half : {2, 7, 50}) {
                const Output inline0 = Debayer(raw, s.w, s.h, 17, mode, half, 0);
                ASSERT_EQ(inline0.result, 0);
                // Written as one condition that a NaN also fails; it covers the alpha component as
                // well.
                for (float v : inline0.out)
                    ASSERT_TRUE(v >= 0.0f && v <= 1.0f) << s.w << "x" << s.h << " mode " << mode << " half " << half;
                const Output threaded = Debayer(raw, s.w, s.h, 17, mode, half, 3);
                EXPECT_TRUE(rendertest::SameBytes(inline0.out, threaded.out))
                    << s.w << "x" << s.h << " mode " << mode << " half " << half;
            }
        }
    }
}

TEST(Debayer, VectorKernelsGiveThePlainLoopsBytes)
{
    // Requests the vector kernels first and then asks whether they are in use, so the query tells
    // what the processor supports and not what an earlier test left set.
    qemrender::ColorSetVectorKernels(true);
    if (!qemrender::ColorVectorKernels())
        GTEST_SKIP() << "no AVX2 on this processor";
    const struct {
        int w, h;
    } sizes[] = {{200, 60}, {130, 90}, {48, 34}};
    for (const auto& s : sizes) {
        for (int layout : {17, 20}) {
            const Image raw = Mosaic(rendertest::Picture(s.w, s.h, 31), s.w, s.h, layout);
            for (int mode : {0, 1, 2}) {
                for (int half : {2, 4, 7}) {
                    Image out[2];
                    // Run 0 uses the plain loops without threads, run 1 the vector kernels on four
                    // threads. A mismatch can therefore come from either the kernels or the
                    // division of work.
                    for (int vector : {0, 1}) {
                        qemrender::ColorSetVectorKernels(vector != 0);
                        out[vector] = Debayer(raw, s.w, s.h, layout, mode, half, vector ? 4 : 0, 600, 1.1f, 1.0f, 1.3f).out;
                    }
                    // Switched back on before the comparison, so that tests that run later do not
                    // inherit the plain loops.
                    qemrender::ColorSetVectorKernels(true);
                    EXPECT_TRUE(rendertest::SameBytes(out[0], out[1]))
                        << s.w << "x" << s.h << " layout " << layout << " mode " << mode << " half " << half;
                }
            }
        }
    }
}

}  // namespace
