// Outside reference: a 2:1 reduction by the two CPU passes agrees with
// libswscale's Lanczos on the same float image.
#include "pcf/pcf/tests/ScalerTestSupport.h"
#include "testing/pcf/HostMemoryPool.h"

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using namespace ProcessingCoreFramework;

// The source stays between 0.15 and 0.85 (0.5 plus or minus 0.2 and 0.15), so neither scaler meets
// a value near 0 or 1. swscale gets one grey float plane, our passes the same values in R, G and
// B, and only R is compared.
TEST(ScalerSwscale, HalvingAgreesWithLanczos)
{
    // Declared before the images, so it is destroyed after them and outlives their buffers.
    qemtest::HostMemory host;
    const int w = 192, h = 128;
    std::vector<float> plane(static_cast<std::size_t>(w * h));
    scalertest::Image source(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float v = 0.5f + 0.2f * std::sin(x * 0.09f) * std::cos(y * 0.07f) + 0.15f * std::sin((x + 2 * y) * 0.23f);
            plane[static_cast<std::size_t>(y * w + x)] = v;
            source.Set(static_cast<std::uint64_t>(x), static_cast<std::uint64_t>(y), v);
        }

    const int dw = w / 2, dh = h / 2;
    SwsContext* context = sws_getContext(w, h, AV_PIX_FMT_GRAYF32LE, dw, dh, AV_PIX_FMT_GRAYF32LE,
                                         SWS_LANCZOS | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
    ASSERT_NE(context, nullptr);
    std::vector<float> reference(static_cast<std::size_t>(dw * dh));
    const std::uint8_t* src_planes[4] = {reinterpret_cast<const std::uint8_t*>(plane.data()), nullptr, nullptr,
                                         nullptr};
    // Strides count bytes: 192 floats make 768 per source line.
    const int src_strides[4] = {w * 4, 0, 0, 0};
    std::uint8_t* dst_planes[4] = {reinterpret_cast<std::uint8_t*>(reference.data()), nullptr, nullptr, nullptr};
    const int dst_strides[4] = {dw * 4, 0, 0, 0};
    // The return value is the number of output lines written, so equality with dh shows that the
    // reference is filled to its last line.
    ASSERT_EQ(sws_scale(context, src_planes, src_strides, 0, h, dst_planes, dst_strides), dh);
    sws_freeContext(context);

    scalertest::Settings settings;
    settings.taps = 8;
    settings.window = Scaler::FilterWindowLanczos3;
    scalertest::Image dest(dw, dh);
    ASSERT_TRUE(scalertest::Scale(source, dest, settings));

    // Away from the edges, where both handle the border their own way.
    double error = 0.0;
    // The border of 4 pixels leaves 88 * 56 = 4928 of the 96 * 64 output pixels.
    int count = 0;
    for (int y = 4; y < dh - 4; ++y)
        for (int x = 4; x < dw - 4; ++x) {
            const double d = dest.Get(static_cast<std::uint64_t>(x), static_cast<std::uint64_t>(y)) -
                             reference[static_cast<std::size_t>(y * dw + x)];
            error += d * d;
            ++count;
        }
    // The peak is 1.0, so 35 dB means a mean squared error below about 3.2e-4, an RMS difference
    // of about 0.018. Identical images divide by zero in floating point and give infinity, which
    // passes.
    const double psnr = 10.0 * std::log10(1.0 / (error / count));
    EXPECT_GT(psnr, 35.0);
    RecordProperty("psnr", std::to_string(psnr));
}

}  // namespace
