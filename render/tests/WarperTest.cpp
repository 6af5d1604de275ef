// The warper: affine placement with bilinear sampling and a one-pixel fringe.
#include "render/QemRenderWarper.h"

#include "platform/qemlog/LogCapture.h"
#include "render/tests/FloatImageSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using rendertest::At;
using rendertest::Image;
using rendertest::IsBlack;

// The defaults describe the identity on a 64 x 64 picture, so a test sets only what it is about.
// rect is borrowed and must outlive the run; null sets no rectangle.
struct Warp {
    int sw = 64, sh = 64, dw = 64, dh = 64;
    float xScale = 1, yScale = 1, xShift = 0, yShift = 0, angle = 0;
    const QemRenderRect* rect = nullptr;
};

Image RunWarp(const Warp& w, const Image& source, int threads = 0, int* result = nullptr)
{
    rendertest::Context context(threads);
    // The 7.0 fill makes a pixel that the warper fails to write stand out from both picture and
    // black.
    Image destination(static_cast<std::size_t>(w.dw) * w.dh * 4, 7.0f);
    QemRenderWarper warper(context, destination.data(), w.dw, w.dh, source.data(), w.sw, w.sh, w.xScale, w.yScale,
                           w.xShift, w.yShift, w.angle, w.rect);
    const int code = warper.Execute();
    // A caller that passes result takes over the check of the code; without it, anything but 0
    // fails the test.
    if (result)
        *result = code;
    else
        EXPECT_EQ(code, 0);
    return destination;
}

TEST(Warper, IdentityCopiesExactlyOnAnyThreadCount)
{
    const Image source = rendertest::Picture(80, 48, 1);
    Warp w;
    w.sw = w.dw = 80;
    w.sh = w.dh = 48;
    for (int threads : {0, 1, 8})
        EXPECT_TRUE(rendertest::SameBytes(RunWarp(w, source, threads), source)) << threads << " threads";
}

TEST(Warper, QuarterTurnOnASquare)
{
    const Image source = rendertest::Picture(64, 64, 2, 0.25f, 1.0f);
    Warp w;
    w.angle = 90.0f;
    const Image out = RunWarp(w, source);
    // Destination x, y takes source column y, row 63 - x: the top left pixel comes from the bottom
    // left one. ASSERT stops at the first mismatch instead of reporting thousands.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            for (int k = 0; k < 4; ++k)
                ASSERT_NEAR(At(out, 64, x, y)[k], At(source, 64, y, 63 - x)[k], 1e-6f) << x << "," << y;
}

TEST(Warper, HalfScaleFillsTheMiddleHalf)
{
    const Image source(64 * 64 * 4, 1.0f);
    Warp w;
    w.xScale = w.yScale = 0.5f;
    const Image out = RunWarp(w, source);
    // The picture spans destination 15.75 .. 47.25; one pixel around it
    // fades out, everything further is black.
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            // Scaling is about the centre 31.5: column 16 samples (16 - 31.5) * 2 + 31.5 = 0.5,
            // inside the picture. Next to the picture, columns and rows 15 and 48 meet neither
            // condition and are left unchecked.
            const bool far = x < 15 || x > 48 || y < 15 || y > 48;
            if (far) {
                EXPECT_TRUE(IsBlack(At(out, 64, x, y))) << x << "," << y;
            }
            if (x >= 16 && x <= 47 && y >= 16 && y <= 47) {
                EXPECT_EQ(At(out, 64, x, y)[0], 1.0f) << x << "," << y;
            }
        }
    }
}

TEST(Warper, FringeMixesWithBlack)
{
    // A shift of a quarter pixel: destination column 0 samples u = -0.25,
    // three quarters of column 0 and one quarter of black.
    const Image source = rendertest::Picture(64, 64, 3);
    Warp w;
    // Shifts are fractions of the picture size, so 0.25 / 64 moves 64 columns by a quarter pixel.
    // Alpha fades like the colours, which is why the loop covers all four channels.
    w.xShift = 0.25f / 64;
    const Image out = RunWarp(w, source);
    for (int y = 0; y < 64; ++y)
        for (int k = 0; k < 4; ++k)
            EXPECT_FLOAT_EQ(At(out, 64, 0, y)[k], 0.75f * At(source, 64, 0, y)[k]);
    // The last column: u = 62.75 is inside.
    EXPECT_FLOAT_EQ(At(out, 64, 63, 5)[2], 0.25f * At(source, 64, 62, 5)[2] + 0.75f * At(source, 64, 63, 5)[2]);
}

TEST(Warper, RectangleLeavesTheRestBlack)
{
    const Image source = rendertest::Picture(64, 64, 4, 0.1f, 1.0f);
    // The last two numbers are exclusive edges, not a size: columns and rows 10 to 19 are drawn.
    // The farthest corner is 21.5 from the centre on each axis, and turned by 20 degrees reaches
    // 27.6 at most, inside the picture's 31.5, so no drawn pixel is black for lack of source.
    const QemRenderRect rect{10, 10, 20, 20};
    Warp w;
    w.angle = 20.0f;
    w.rect = &rect;
    const Image out = RunWarp(w, source, 3);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            EXPECT_EQ(IsBlack(At(out, 64, x, y)), !(x >= 10 && x < 20 && y >= 10 && y < 20)) << x << "," << y;
}

TEST(Warper, SingularTransformGivesBlackAndParameterError)
{
    const Image source = rendertest::Picture(64, 64, 5);
    struct Case {
        float xScale, yScale;
    } cases[] = {{0.05f, 0.1f}, {0.0f, 1.0f}, {std::nanf(""), 1.0f}, {1.0f, INFINITY}};
    // The first case is refused although its determinant, 0.05 * 0.1 = 0.005, is not 0: the limit
    // lies above exact singularity.
    for (const Case& c : cases) {
        QemLog::Capture capture;
        Warp w;
        w.xScale = c.xScale;
        w.yScale = c.yScale;
        for (int threads : {0, 4}) {
            int result = 0;
            const Image out = RunWarp(w, source, threads, &result);
            EXPECT_EQ(result, 3) << c.xScale << " x " << c.yScale;
            // On refusal the destination is still cleared, since the 7.0 fill has to be gone.
            EXPECT_EQ(out, Image(out.size(), 0.0f)) << c.xScale << " x " << c.yScale;
        }
        EXPECT_TRUE(capture.HasPart("QemRenderWarper: transform not invertible")) << c.xScale;
    }
    // A shift too large for any picture leaves a black destination, read
    // from nowhere.
    Warp far;
    // This transform is accepted: RunWarp gets no result pointer and so expects 0. The sample
    // positions lie far beyond the int range, so they must be rejected before they become pixel
    // indices.
    far.xShift = 1e30f;
    const Image out = RunWarp(far, source);
    EXPECT_EQ(out, Image(out.size(), 0.0f));
}

TEST(Warper, MatrixHelpers)
{
    const double a[9] = {2, 0, 3, 0, 4, 5, 0, 0, 1};
    const double b[9] = {1, 2, 0, 3, 1, 0, 0, 0, 1};
    double r[9];
    // The right operand comes before the left one. Swapped, the first row would be 2, 8, 13
    // instead of 2, 4, 3.
    QemRenderWarper::Multiply(r, b, a);  // a x b
    const double ab[9] = {2, 4, 3, 12, 4, 5, 0, 0, 1};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(r[i], ab[i]) << i;
    double left[9] = {2, 0, 3, 0, 4, 5, 0, 0, 1};
    // The output overlaps an input, so no element may be overwritten while later sums still read
    // it.
    QemRenderWarper::Multiply(left, b, left);  // in place on the left operand
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(left[i], ab[i]) << i;

    double inverse[9];
    ASSERT_TRUE(QemRenderWarper::Invert(a, inverse));
    double product[9];
    QemRenderWarper::Multiply(product, inverse, a);
    // Indices 0, 4 and 8 are the diagonal of the row-major 3 x 3 matrix.
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(product[i], i % 4 == 0 ? 1.0 : 0.0, 1e-15) << i;
    const double nearlySingular[9] = {0.05, 0, 0, 0, 0.1, 0, 0, 0, 1};
    // The 9.0 shows that a failed Invert writes zero to the output rather than leaving it alone.
    inverse[0] = 9.0;
    EXPECT_FALSE(QemRenderWarper::Invert(nearlySingular, inverse));
    EXPECT_EQ(inverse[0], 0.0);
}

}  // namespace
