// Wipes and two-image mixes.
#include "render/QemRenderWipe.h"

#include "platform/qemlog/LogCapture.h"
#include "render/tests/FloatImageSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

using rendertest::At;
using rendertest::Image;

float Luma(const float* p)
{
    return 0.2126f * p[0] + 0.7152f * p[1] + 0.0722f * p[2];
}

TEST(Wipe, Dissolve)
{
    const int w = 9, h = 5;
    const Image a = rendertest::Picture(w, h, 1), b = rendertest::Picture(w, h, 2);
    for (float mix : {0.0f, 1.0f, 0.5f, 0.25f, 2.0f, -1.0f}) {
        rendertest::Context context(0);
        Image out(a.size());
        QemRenderWipe work(context, out.data(), w, h, a.data(), b.data(), mix);
        ASSERT_EQ(work.Execute(), 0);
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (mix == 0.0f)
                ASSERT_EQ(out[i], a[i]);
            else if (mix == 1.0f)
                ASSERT_EQ(out[i], b[i]);
            else
                ASSERT_NEAR(out[i], mix * b[i] + (1 - mix) * a[i], 1e-6) << mix;
        }
    }
    // Mode 7 is the dissolve at 0.25.
    rendertest::Context context(0);
    Image quarter(a.size()), dissolve(a.size());
    QemRenderWipe q(context, quarter.data(), w, h, a.data(), b.data(), QemRenderWipeQuarter, 0.0f);
    QemRenderWipe d(context, dissolve.data(), w, h, a.data(), b.data(), 0.25f);
    EXPECT_EQ(q.Result(), 0);
    EXPECT_TRUE(rendertest::SameBytes(quarter, dissolve));
}

TEST(Wipe, KeyWipe)
{
    const int w = 6, h = 2;
    Image a(w * h * 4), b(w * h * 4);
    for (std::size_t i = 0; i < a.size(); ++i) {
        a[i] = 0.8f;
        b[i] = 0.2f;
    }
    const std::vector<std::uint16_t> key = {0, 32767, 32768, 32769, 49152, 65535,
                                            16384, 16384, 32768, 40960, 49152, 57344};
    struct Case {
        float offset, softness;
        std::vector<double> e;  // weight of A per pixel
    } cases[] = {
        // A hard edge: above the offset A, at or below it B.
        {0.5f, 0.0f, {0, 0, 0, 1, 1, 1, 0, 0, 0, 1, 1, 1}},
        {0.5f, 0.25f, {0, 0, 0, 1.0 / 65536 / 0.25, 1, 1, 0, 0, 0, 0.5, 1, 1}},
        {0.25f, 0.5f, {0, 32767 / 65536.0 * 2 - 0.5, 0.5, 32769 / 65536.0 * 2 - 0.5, 1, 1, 0, 0, 0.5, 0.75, 1, 1}},
    };
    for (const Case& c : cases) {
        rendertest::Context context(0);
        Image out(a.size());
        QemRenderWipe work(context, out.data(), w, h, a.data(), b.data(), key.data(), c.offset, c.softness);
        ASSERT_EQ(work.Execute(), 0);
        for (int p = 0; p < w * h; ++p)
            for (int k = 0; k < 4; ++k)
                EXPECT_NEAR(out[4 * p + k], 0.2 * (1 - c.e[p]) + 0.8 * c.e[p], 1e-6) << c.softness << " pixel " << p;
    }
}

TEST(Wipe, AlphaKeys)
{
    const float a[] = {0.9f, 0.8f, 0.7f, 0};
    const float b[] = {0.1f, 0.2f, 0.3f, 0};
    struct Case {
        int mode;
        float alpha;
        double front;  // weight of the keyed image
    } cases[] = {{3, 1.5f, 1.0}, {3, -0.2f, 0.0}, {3, 0.25f, 0.25}, {4, 1.5f, 1.0}, {4, -0.2f, 0.0}, {4, 0.5f, 0.5}};
    for (const Case& c : cases) {
        float pa[4], pb[4];
        std::copy(a, a + 4, pa);
        std::copy(b, b + 4, pb);
        (c.mode == 3 ? pa : pb)[3] = c.alpha;
        const float* front = c.mode == 3 ? pa : pb;
        const float* back = c.mode == 3 ? pb : pa;
        rendertest::Context context(0);
        float out[4];
        QemRenderWipe work(context, out, 1, 1, pa, pb, c.mode, 0.0f);
        ASSERT_EQ(work.Execute(), 0);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(out[k], c.front * front[k] + (1 - c.front) * back[k], 1e-6) << c.mode << " " << c.alpha;
        EXPECT_EQ(out[3], 1.0f);
    }
}

// Each mode without a key against its pixel rule, on even and odd sizes.
TEST(Wipe, LayoutsAndAnaglyphs)
{
    for (int threads : {0, 4}) {
        const struct {
            int w, h;
        } sizes[] = {{8, 6}, {7, 5}};
        for (const auto& size : sizes) {
            const int w = size.w, h = size.h;
            const Image a = rendertest::Picture(w, h, 11), b = rendertest::Picture(w, h, 12);
            for (int mode : {5, 6, 8, 9, 11, 12, 13, 14}) {
                rendertest::Context context(threads);
                // Exactly sized copies: a read past A or B shows up under
                // AddressSanitizer.
                std::vector<float> ca(a), cb(b), out(a.size(), -1.0f);
                QemRenderWipe work(context, out.data(), w, h, ca.data(), cb.data(), mode, 0.0f);
                ASSERT_EQ(work.Execute(), 0) << mode;
                for (int y = 0; y < h; ++y) {
                    for (int x = 0; x < w; ++x) {
                        const float* pa = At(a, w, x, y);
                        const float* pb = At(b, w, x, y);
                        float e[4];
                        switch (mode) {
                        case 5: {
                            const bool left = x < w / 2;
                            const int c = 2 * (left ? x : x - w / 2);
                            const Image& s = left ? a : b;
                            const float* p = At(s, w, std::min(c, w - 1), y);
                            const float* q = At(s, w, std::min(c + 1, w - 1), y);
                            for (int k = 0; k < 4; ++k)
                                e[k] = (p[k] + q[k]) / 2;
                            break;
                        }
                        case 6: {
                            const bool top = y < h / 2;
                            const int l = 2 * (top ? y : y - h / 2);
                            const Image& s = top ? a : b;
                            const float* p = At(s, w, x, std::min(l, h - 1));
                            const float* q = At(s, w, x, std::min(l + 1, h - 1));
                            for (int k = 0; k < 4; ++k)
                                e[k] = (p[k] + q[k]) / 2;
                            break;
                        }
                        case 8:
                            std::copy((y & 1) ? pb : pa, ((y & 1) ? pb : pa) + 4, e);
                            break;
                        case 9: {
                            const float v = (Luma(pa) - Luma(pb)) * 0.5f + 0.5f;
                            e[0] = e[1] = e[2] = v, e[3] = 1;
                            break;
                        }
                        case 11:
                            e[0] = pa[0], e[1] = pb[1], e[2] = pb[2], e[3] = 1;
                            break;
                        case 12:
                            e[0] = Luma(pa), e[1] = e[2] = Luma(pb), e[3] = 1;
                            break;
                        case 13:
                            e[0] = pa[0], e[1] = pb[1], e[2] = (pa[2] + pb[2]) / 2, e[3] = 1;
                            break;
                        default:
                            e[0] = Luma(pa), e[1] = Luma(pb), e[2] = (e[0] + e[1]) / 2, e[3] = 1;
                            break;
                        }
                        for (int k = 0; k < 4; ++k)
                            ASSERT_NEAR(At(out, w, x, y)[k], e[k], 2e-6)
                                << "mode " << mode << " " << w << "x" << h << " at " << x << "," << y;
                    }
                }
            }
        }
    }
    // The difference of two equal images is mid-grey.
    const Image a = rendertest::Picture(5, 3, 13);
    rendertest::Context context(0);
    Image out(a.size());
    QemRenderWipe work(context, out.data(), 5, 3, a.data(), a.data(), QemRenderWipeDifference, 0.0f);
    for (std::size_t p = 0; p < out.size(); p += 4)
        EXPECT_EQ(std::vector<float>(out.begin() + p, out.begin() + p + 4),
                  (std::vector<float>{0.5f, 0.5f, 0.5f, 1.0f}));
}

TEST(Wipe, Checkerboard)
{
    struct Size {
        int width;
        float tilesize;
        int squares;
    } sizes[] = {{1920, 0.1f, 192}, {1920, 0.5f, 256}, {1920, 0.0f, 4}, {1920, -1.0f, 4},
                 {1920, std::numeric_limits<float>::quiet_NaN(), 4}, {100, 0.05f, 8}, {100, 0.3f, 32},
                 {1920, 0.133f, 256}};
    for (const Size& s : sizes)
        EXPECT_EQ(QemRenderWipe::TileSize(s.width, s.tilesize), s.squares) << s.width << " x " << s.tilesize;

    const int w = 100, h = 40;
    const Image a = rendertest::Picture(w, h, 21), b = rendertest::Picture(w, h, 22);
    for (int threads : {0, 3}) {
        rendertest::Context context(threads);
        Image out(a.size());
        QemRenderWipe work(context, out.data(), w, h, a.data(), b.data(), QemRenderWipeCheckerboard, 0.05f);
        ASSERT_EQ(work.Execute(), 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Squares of 8: even bands start with B.
                const bool fromB = ((y / 8) % 2) == ((x / 8) % 2);
                ASSERT_TRUE(rendertest::SamePixel(At(out, w, x, y), At(fromB ? b : a, w, x, y))) << x << "," << y;
            }
    }
}

TEST(Wipe, RefusedModesAndImages)
{
    const int w = 6, h = 4;
    Image a = rendertest::Picture(w, h, 31), b = rendertest::Picture(w, h, 32);
    struct Case {
        int mode;
        int result;
        const char* message;
    } cases[] = {
        {15, 4, "QemRenderWipe(15): unknown mode\n"},
        {2, 4, "QemRenderWipe(2): unknown mode\n"},
        {-1, 4, "QemRenderWipe(-1): unknown mode\n"},
        {1, 3, "QemRenderWipe(1): key wipe without a key\n"},
    };
    for (const Case& c : cases) {
        QemLog::Capture capture;
        rendertest::Context context(2);
        Image out(a.size(), 9.0f);
        QemRenderWipe work(context, out.data(), w, h, a.data(), b.data(), c.mode, 0.1f);
        EXPECT_EQ(work.Execute(), c.result) << c.mode;
        EXPECT_EQ(out, Image(a.size(), 9.0f)) << c.mode;
        EXPECT_TRUE(capture.Has(c.message)) << c.message;
    }
    {
        QemLog::Capture capture;
        rendertest::Context context(0);
        Image out(a.size(), 9.0f);
        QemRenderWipe work(context, out.data(), w, h, a.data(), b.data(), nullptr, 0.5f, 0.1f);
        EXPECT_EQ(work.Execute(), 3);
        EXPECT_EQ(out, Image(a.size(), 9.0f));
        EXPECT_TRUE(capture.Has("QemRenderWipe(1): key wipe without a key\n"));
    }
    // Side by side and top and bottom read other positions: not in place.
    for (int mode : {5, 6}) {
        QemLog::Capture capture;
        rendertest::Context context(0);
        const Image before = a;
        QemRenderWipe work(context, a.data(), w, h, a.data(), b.data(), mode, 0.0f);
        EXPECT_EQ(work.Execute(), 3);
        EXPECT_EQ(a, before);
        EXPECT_TRUE(capture.HasPart("need a destination apart from A and B"));
    }
    // The per-pixel mixes work in place.
    rendertest::Context context(3);
    Image expect(a.size());
    QemRenderWipe apart(context, expect.data(), w, h, a.data(), b.data(), QemRenderWipeAnaglyphHalf, 0.0f);
    ASSERT_EQ(apart.Execute(), 0);
    QemRenderWipe inPlace(context, a.data(), w, h, a.data(), b.data(), QemRenderWipeAnaglyphHalf, 0.0f);
    ASSERT_EQ(inPlace.Execute(), 0);
    EXPECT_TRUE(rendertest::SameBytes(a, expect));
}

}  // namespace
