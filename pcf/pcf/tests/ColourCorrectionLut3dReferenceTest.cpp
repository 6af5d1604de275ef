// The 3D LUT grade against libavfilter's lut3d filter: a 33-node .cube LUT
// applied with trilinear interpolation to a 16-bit RGB image agrees with
// the grade's CPU kernel within one code.
#include "pcf/pcf/pcf_operation_cc_lut3d_analyzer.h"
#include "pcf/pcf/pcf_operation_cc_tools.h"
#include "testing/pcf/HostMemoryPool.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace ProcessingCoreFramework;
using namespace ProcessingCoreFramework::Color;
using namespace ProcessingCoreFramework::ColorCorrection;

constexpr int kNodes = 33;
constexpr int kW = 64, kH = 32;

// A smooth grade that leaves the cube in places, so clamping takes part.
void Grade(double r, double g, double b, double* out)
{
    // Red is the channel that leaves the cube: r = 0 gives -0.02 and r = 1 gives 1.08.
    out[0] = std::pow(r, 0.8) * 1.1 - 0.02;
    // Green and blue depend on other channels too, so swapped axes in either LUT would show as
    // large differences.
    out[1] = 0.5 * g + 0.3 * b + 0.2 * r * r;
    out[2] = 0.5 + 0.5 * std::sin(3.0 * b - 1.0) * (0.7 + 0.3 * g);
}

TEST(ColourCorrectionLut3dReference, AgreesWithLibavfilterLut3d)
{
    qemtest::HostMemory host;
    // The .cube file: R varies fastest. Our LUT takes the very values that
    // the file's text holds.
    const std::string path = ::testing::TempDir() + "cc_lut3d_" + std::to_string(::getpid()) + ".cube";
    std::vector<float> nodes(kNodes * kNodes * kNodes * 3);
    {
        FILE* f = std::fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        // Without domain lines a .cube file covers 0..1, the same range as the section parameters
        // of our LUT below.
        std::fprintf(f, "LUT_3D_SIZE %d\n", kNodes);
        for (int b = 0; b < kNodes; ++b)
            for (int g = 0; g < kNodes; ++g)
                for (int r = 0; r < kNodes; ++r) {
                    double v[3];
                    Grade(r / double(kNodes - 1), g / double(kNodes - 1), b / double(kNodes - 1), v);
                    char text[3][32];
                    // The same order as the lines of the file, so node and text line belong
                    // together.
                    float* node = &nodes[((b * kNodes + g) * kNodes + r) * 3];
                    for (int c = 0; c < 3; ++c) {
                        std::snprintf(text[c], sizeof(text[c]), "%.6f", v[c]);
                        // Parsing the rounded text back gives both sides the same six decimals,
                        // which leaves interpolation and rounding to codes as the only sources of
                        // difference.
                        node[c] = std::strtof(text[c], nullptr);
                    }
                    std::fprintf(f, "%s %s %s\n", text[0], text[1], text[2]);
                }
        // Closing flushes the text, which must be complete before the lut3d filter opens the file
        // by its path.
        std::fclose(f);
    }
    std::vector<std::uint16_t> image(kW * kH * 3);
    // A fixed seed gives the same image on every run.
    std::uint32_t seed = 12345;
    for (std::uint16_t& v : image) {
        seed = seed * 1664525u + 1013904223u;
        // The product wraps modulo 2^32. The upper half is used because the low bits of such a
        // generator repeat after short periods.
        v = static_cast<std::uint16_t>(seed >> 16);
    }

    // The peer.
    AVFilterGraph* graph = avfilter_graph_alloc();
    // The graph owns the three filter contexts, so freeing the graph releases them as well.
    AVFilterContext *source = nullptr, *lut = nullptr, *sink = nullptr;
    char args[256];
    std::snprintf(args, sizeof(args), "video_size=%dx%d:pix_fmt=%d:time_base=1/25:pixel_aspect=1/1", kW, kH,
                  AV_PIX_FMT_RGB48LE);
    // The interpolation has to be named, since the filter's default is tetrahedral and would
    // differ by more than rounding.
    const std::string lutArgs = "file=" + path + ":interp=trilinear";
    ASSERT_GE(avfilter_graph_create_filter(&source, avfilter_get_by_name("buffer"), "in", args, nullptr, graph), 0);
    ASSERT_GE(avfilter_graph_create_filter(&lut, avfilter_get_by_name("lut3d"), "lut", lutArgs.c_str(), nullptr, graph),
              0);
    ASSERT_GE(avfilter_graph_create_filter(&sink, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr, graph),
              0);
    ASSERT_GE(avfilter_link(source, 0, lut, 0), 0);
    ASSERT_GE(avfilter_link(lut, 0, sink, 0), 0);
    // Formats and links are settled here, so the filters must all be created and linked first.
    ASSERT_GE(avfilter_graph_config(graph, nullptr), 0);
    AVFrame* in = av_frame_alloc();
    AVFrame* out = av_frame_alloc();
    in->format = AV_PIX_FMT_RGB48LE;
    in->width = kW;
    in->height = kH;
    // Allocates from the format, width and height set just above.
    ASSERT_GE(av_frame_get_buffer(in, 0), 0);
    // Copies row by row because the frame's lines may be padded; a packed row is 64 * 3 * 2 = 384
    // bytes.
    for (int y = 0; y < kH; ++y)
        std::memcpy(in->data[0] + y * in->linesize[0], &image[y * kW * 3], kW * 6);
    // The source takes over the frame's reference and leaves the frame empty; the frame structure
    // itself is still freed at the end.
    ASSERT_GE(av_buffersrc_add_frame(source, in), 0);
    ASSERT_GE(av_buffersink_get_frame(sink, out), 0);
    std::remove(path.c_str());

    // Ours: the 16-bit codes as working floats, through the analysis and
    // the kernel, back to codes.
    const LutParameters3d params(3, kNodes, LutNodeTypeFloat32, LutComponentOrderRGB,
                                 LutComponentPackingInterleaved, LutMemoryAlignLinear, LutSectionRangeNormalized,
                                 LutSectionParameters({0.0, 0.0}, {1.0, 1.0}));
    const Lut3d lut3d(params, LutMemory(LutDataPointer(nodes.data(), DeviceHandleCPU(), nodes.size() * 4, 1, 1)));
    const DataTypes::Area area(0, kW - 1, 0, kH - 1);
    // Both areas cover the whole image, so every pixel is graded from a source pixel.
    const CCLut3d::Analyzer analyser(CCLut3d::InputParameters(lut3d), DeviceHandleCPU(), DataSetCEC::GetInstance(),
                                     DataTypes::PixelFloat(), area, area);
    ASSERT_TRUE(analyser.IsValid());
    const auto record = static_cast<DataTypes::CCLut3dRenderParametersQemSw>(analyser.GetParametersQemSw());
    std::vector<DataTypes::PixelFloat> src(kW * kH), dst(kW * kH);
    // Only the colours are filled, and only they are compared; alpha keeps its default.
    for (int i = 0; i < kW * kH; ++i)
        for (int c = 0; c < 3; ++c)
            src[i][c] = image[i * 3 + c] / 65535.0f;
    ASSERT_TRUE(pcfalgorithms_cpu_cc_lut3d(src.data(), kW, dst.data(), kW, DataTypes::AreaInt32(area), record));

    int worst = 0;
    for (int y = 0; y < kH; ++y) {
        // The line size is in bytes, so the row is found before the cast to 16-bit samples.
        // Reading them directly expects a little-endian host, as the pixel format does.
        const auto* peer = reinterpret_cast<const std::uint16_t*>(out->data[0] + y * out->linesize[0]);
        for (int x = 0; x < kW; ++x)
            for (int c = 0; c < 3; ++c) {
                const float v = dst[y * kW + x][c];
                // The clamp must come before the scaling to codes: red can reach 1.08, which would
                // be about 70778 and beyond 16 bits.
                const long ours = std::lround(std::fmin(std::fmax(v, 0.0f), 1.0f) * 65535.0f);
                const int diff = std::abs(static_cast<int>(ours) - peer[x * 3 + c]);
                worst = std::max(worst, diff);
            }
    }
    // The largest difference over all samples decides; one code leaves room for a different
    // rounding at the end.
    EXPECT_LE(worst, 1);
    av_frame_free(&in);
    av_frame_free(&out);
    avfilter_graph_free(&graph);
}

}  // namespace
