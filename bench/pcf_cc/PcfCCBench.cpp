// The colour corrections' CPU kernels on one 1080p float RGBA frame, one
// thread: a gamma grade with its post diagonal, 1D LUT curves and the
// trilinear 3D LUT, each against a memcpy of the frame (the bytes the kernel
// reads and writes). The 33-node 3D LUT against libavfilter's lut3d
// (trilinear, planar float, one thread). The 3D LUT grade's host analysis of
// a 65-node 16-bit G, B, R LUT (conversion into float R, G, B); the custom
// curves' host analysis of a 513-node 16-bit R, G, B, A LUT (conversion into
// four float LUTs) and its resampling onto the board's 4097 nodes; the
// primary grade's host analysis.
#include "bench/common/RatioReporter.h"
#include "pcf/pcf/pcf_operation_cc_custom_analyzer.h"
#include "pcf/pcf/pcf_operation_cc_lut3d_analyzer.h"
#include "pcf/pcf/pcf_operation_cc_primary_analyzer.h"
#include "pcf/pcf/pcf_operation_cc_tools.h"
#include "testing/pcf/HostMemoryPool.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace ProcessingCoreFramework;
using namespace ProcessingCoreFramework::Color;

constexpr int kW = 1920, kH = 1080;

const std::vector<DataTypes::PixelFloat>& Frame()
{
    // Red ramps along x and green along y, both stopping just short of 1, while blue steps through
    // 256 levels from 0 to 1. Neighbouring pixels therefore differ, and a 3D LUT is read over much
    // of its volume, not at one node.
    static const std::vector<DataTypes::PixelFloat> frame = [] {
        std::vector<DataTypes::PixelFloat> f(static_cast<std::size_t>(kW) * kH);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                DataTypes::PixelFloat& p = f[static_cast<std::size_t>(y) * kW + x];
                p[0] = x / float(kW);
                p[1] = y / float(kH);
                p[2] = ((x * 7 + y * 3) % 256) / 255.0f;
                p[3] = 1.0f;
            }
        return f;
    }();
    return frame;
}

// Both ends of an area are inclusive, hence the - 1; the order is x start, x end, y start, y end.
const DataTypes::AreaInt32 kArea(0, kW - 1, 0, kH - 1);

// Returns the interleaved R, G, B nodes of an n x n x n table. Callers keep raw pointers into it,
// which stay good when another size is added later, because std::map does not move its elements. n
// must be at least 2, as the node values are divided by n - 1.
const std::vector<float>& Lut3dNodes(int n)
{
    // One table per node count, kept for the program's life.
    static std::map<int, std::vector<float>> tables;
    // Indexing inserts an empty vector for a new size, so an empty one means the nodes have not
    // been computed yet.
    std::vector<float>& nodes = tables[n];
    if (!nodes.empty())
        return nodes;
    nodes.assign(static_cast<std::size_t>(n) * n * n * 3, 0.0f);
    for (int b = 0; b < n; ++b)
        for (int g = 0; g < n; ++g)
            for (int r = 0; r < n; ++r) {
                // Red runs fastest and blue slowest. With n = 33, the node r = 1, g = 2, b = 3 is
                // number (3 * 33 + 2) * 33 + 1 = 3334 and starts at float 10002. Lut3dRecord's
                // steps and the file written by Lut3dPeer both rely on this order.
                float* node = &nodes[((static_cast<std::size_t>(b) * n + g) * n + r) * 3];
                // Dividing by n - 1 puts the first node at 0 and the last at exactly 1.
                const float d = float(n - 1);
                node[0] = std::pow(r / d, 0.8f);
                node[1] = 0.5f * g / d + 0.5f * b / d;
                node[2] = 1.0f - b / d;
            }
    return nodes;
}

// Times one of two kernels: the primary grade if pPrimary is set, otherwise the 3D LUT. When
// pPrimary is null, pLut3d must point to a record, since it is dereferenced without a check. The
// pitch arguments are kW, counted in pixels, as the rows of the vectors have no padding.
void Run(benchmark::State& state, const DataTypes::CCPrimaryRenderParametersQemSw* pPrimary,
         const DataTypes::CCLut3dRenderParametersQemSw* pLut3d)
{
    const std::vector<DataTypes::PixelFloat>& src = Frame();
    // Allocated before the loop, so neither the allocation nor the first clearing of the memory is
    // timed.
    std::vector<DataTypes::PixelFloat> dst(src.size());
    for (auto _ : state) {
        const bool ok = pPrimary ? pcfalgorithms_cpu_cc_render(src.data(), kW, dst.data(), kW, kArea, *pPrimary)
                                 : pcfalgorithms_cpu_cc_lut3d(src.data(), kW, dst.data(), kW, kArea, *pLut3d);
        if (!ok)
            state.SkipWithError("kernel refused");
        benchmark::DoNotOptimize(dst.data());
    }
}

void Copy(benchmark::State& state)
{
    const std::vector<DataTypes::PixelFloat>& src = Frame();
    std::vector<DataTypes::PixelFloat> dst(src.size());
    for (auto _ : state) {
        // Moves 1920 * 1080 * 16 = 33,177,600 bytes, the size of one float RGBA frame.
        std::memcpy(dst.data(), src.data(), src.size() * sizeof(DataTypes::PixelFloat));
        // Makes the destination count as used, so the compiler can't drop the copy whose result
        // nobody reads.
        benchmark::DoNotOptimize(dst.data());
    }
}

// Builds a grading record for the whole frame, with the same curve settings in the three colour
// channels. The record stores pTable without owning it, so the table must outlive the record and
// have 4097 entries.
DataTypes::CCPrimaryRenderParametersQemSw Primary(std::int32_t mode, const float* pTable)
{
    DataTypes::CCPrimaryRenderParametersQemSw p;
    p.mActiveAreaSrc = p.mActiveAreaDst = kArea;
    p.mMatColor.m01 = 0.1f;
    p.mMatColor.off0 = 0.01f;
    for (unsigned c = 0; c < 3; ++c) {
        p.mCurves.mParameters[c].mTransferFunctionMode = mode;
        p.mCurves.mParameters[c].mGamma = 0.9f;
        p.mCurves.mParameters[c].mLut1d.mpLut = pTable;
        // The last valid index of a 4097-entry table is 4096. The scale is the same number because
        // it takes 0..1 to an index: an input of 0.5 lands on 2048.
        p.mCurves.mParameters[c].mLut1d.mMaxIndex = 4096.0f;
        p.mCurves.mParameters[c].mLut1d.mScale = 4096.0f;
    }
    p.mMatCurvesPost.m00 = 1.1f;
    return p;
}

// Describes the cached table of n nodes an axis. The record points into the storage kept by
// Lut3dNodes, so it can be returned by value and kept.
DataTypes::CCLut3dRenderParametersQemSw Lut3dRecord(int n)
{
    const std::vector<float>& nodes = Lut3dNodes(n);
    DataTypes::CCLut3dRenderParametersQemSw p;
    p.mActiveAreaSrc = p.mActiveAreaDst = kArea;
    p.mLut3d.mpLut = nodes.data();
    p.mLut3d.mMaxIndex = float(n - 1);
    // Steps are counted in floats, not bytes. With n = 33, one step in green is 99 floats and one
    // in blue is 3267, matching the node order of Lut3dNodes.
    p.mLut3d.mLineStep = static_cast<std::size_t>(n) * 3;
    p.mLut3d.mPlaneStep = static_cast<std::size_t>(n) * n * 3;
    p.mLut3d.mScale = float(n - 1);
    return p;
}

// Runs the same frame and the same 33 nodes per axis through a buffer, lut3d, buffersink graph.
// Building the graph and filling the input happen before the loop, so the timing covers pushing a
// frame in and pulling the result out.
void Lut3dPeer(benchmark::State& state)
{
    const int n = 33;
    // The filter takes its table from a file. The process id in the name keeps two runs at the
    // same time from overwriting each other's file.
    const std::string path = "/tmp/pcf_cc_bench_" + std::to_string(::getpid()) + ".cube";
    {
        const std::vector<float>& nodes = Lut3dNodes(n);
        FILE* f = std::fopen(path.c_str(), "w");
        std::fprintf(f, "LUT_3D_SIZE %d\n", n);
        // A .cube file lists its nodes with red running fastest, which is how Lut3dNodes stores
        // them, so they are written straight through.
        for (std::size_t i = 0; i < nodes.size(); i += 3)
            std::fprintf(f, "%.6f %.6f %.6f\n", nodes[i], nodes[i + 1], nodes[i + 2]);
        std::fclose(f);
    }
    AVFilterGraph* graph = avfilter_graph_alloc();
    // The thread count has to be set before filters are added to the graph.
    graph->nb_threads = 1;
    AVFilterContext *source = nullptr, *lut = nullptr, *sink = nullptr;
    char args[256];
    std::snprintf(args, sizeof(args), "video_size=%dx%d:pix_fmt=%d:time_base=1/25:pixel_aspect=1/1", kW, kH,
                  AV_PIX_FMT_GBRPF32LE);
    const std::string lutArgs = "file=" + path + ":interp=trilinear";
    // The chain stops at its first failure. Freeing the graph also frees the filter contexts
    // created in it, so the error path needs no cleanup for each filter.
    if (avfilter_graph_create_filter(&source, avfilter_get_by_name("buffer"), "in", args, nullptr, graph) < 0 ||
        avfilter_graph_create_filter(&lut, avfilter_get_by_name("lut3d"), "lut", lutArgs.c_str(), nullptr, graph) < 0 ||
        avfilter_graph_create_filter(&sink, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr, graph) < 0 ||
        avfilter_link(source, 0, lut, 0) < 0 || avfilter_link(lut, 0, sink, 0) < 0 ||
        avfilter_graph_config(graph, nullptr) < 0) {
        state.SkipWithError("lut3d graph not built");
        avfilter_graph_free(&graph);
        std::remove(path.c_str());
        return;
    }
    // The filter has read the table by now, as it loads the file when it is created, so the file
    // can go before the timed loop.
    std::remove(path.c_str());
    AVFrame* in = av_frame_alloc();
    AVFrame* out = av_frame_alloc();
    // Format and size must be set first, because av_frame_get_buffer works out the planes from
    // them.
    in->format = AV_PIX_FMT_GBRPF32LE;
    in->width = kW;
    in->height = kH;
    av_frame_get_buffer(in, 0);
    // Gives the RGBA component for each plane: plane 0 takes component 1 (green), plane 1 takes 2
    // (blue) and plane 2 takes 0 (red).
    const int slot[3] = {1, 2, 0}; // planes G, B, R
    // linesize is in bytes, so the row offset is added to the byte pointer before the cast to
    // float.
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            for (int p = 0; p < 3; ++p)
                reinterpret_cast<float*>(in->data[p] + y * in->linesize[p])[x] =
                    Frame()[static_cast<std::size_t>(y) * kW + x][slot[p]];
    for (auto _ : state) {
        // KEEP_REF leaves the caller's reference in place, so the same input can be sent again in
        // the next iteration. Without it the graph would take the frame over and leave it empty.
        if (av_buffersrc_add_frame_flags(source, in, AV_BUFFERSRC_FLAG_KEEP_REF) < 0 ||
            av_buffersink_get_frame(sink, out) < 0) {
            // Leaves by break, not return, so that the frames and the graph are still freed below.
            state.SkipWithError("lut3d failed");
            break;
        }
        benchmark::DoNotOptimize(out->data[0]);
        // Drops the output's buffer before the next frame is received into the same AVFrame;
        // otherwise a buffer would leak in each iteration.
        av_frame_unref(out);
    }
    av_frame_free(&in);
    av_frame_free(&out);
    avfilter_graph_free(&graph);
}

void Analysis(benchmark::State& state)
{
    static qemtest::HostMemory host(256u << 20);
    const int n = 65;
    // 65 * 65 * 65 * 3 = 823,875 values, or 1,647,750 bytes. The vector is declared before the LUT
    // that is given its address, so it is destroyed after it.
    std::vector<std::uint16_t> nodes(static_cast<std::size_t>(n) * n * n * 3, 1234);
    const LutParameters3d params(3, n, LutNodeTypeUInt16, LutComponentOrderGBR, LutComponentPackingInterleaved,
                                 LutMemoryAlignLinear, LutSectionRangeNormalized,
                                 LutSectionParameters({0.0, 0.0}, {1.0, 1.0}));
    const Lut3d lut(params, LutMemory(LutDataPointer(nodes.data(), DeviceHandleCPU(), nodes.size() * 2, 1, 1)));
    const DataTypes::Area area(0, kW - 1, 0, kH - 1);
    for (auto _ : state) {
        // The analysis is done by the constructor, so building the object is what gets timed;
        // IsValid then tells whether it worked.
        const ColorCorrection::CCLut3d::Analyzer analyser(ColorCorrection::CCLut3d::InputParameters(lut),
                                                          DeviceHandleCPU(), DataSetCEC::GetInstance(),
                                                          DataTypes::PixelFloat(), area, area);
        if (!analyser.IsValid())
            state.SkipWithError("analysis failed");
    }
}

// A 513-node 16-bit planar R, G, B, A curve set.
struct Curves513 {
    // lut is given the address of nodes' storage, so nodes must be filled first and must not be
    // resized afterwards.
    Curves513() : nodes(513 * 4)
    {
        // The exponent grows by plane: 0.5, 0.75, 1 and 1.25. In plane 0, node 128 is sqrt(128 /
        // 512) = 0.5, times 65535 = 32767.5, which lround makes 32768.
        for (std::size_t c = 0; c < 4; ++c)
            for (std::size_t j = 0; j < 513; ++j)
                nodes[c * 513 + j] =
                    static_cast<std::uint16_t>(std::lround(std::pow(j / 512.0, 0.5 + c * 0.25) * 65535.0));
        const LutParameters1d params(1, 513, LutNodeTypeUInt16, LutComponentOrderRGBA, LutComponentPackingPlanar,
                                     LutMemoryAlignLinear, LutSectionRangeNormalized,
                                     LutSectionParameters({0.0, 0.0}, {1.0, 1.0}));
        lut = Lut1d(params, LutMemory(LutDataPointer(nodes.data(), DeviceHandleCPU(), nodes.size() * 2, 1, 1)));
    }
    std::vector<std::uint16_t> nodes;
    Lut1d lut;
};

void CustomAnalysis(benchmark::State& state)
{
    static qemtest::HostMemory host(64u << 20);
    const Curves513 curves;
    const DataTypes::Area area(0, kW - 1, 0, kH - 1);
    for (auto _ : state) {
        // Pairs a default colour matrix with the curves. As in Analysis, the constructor does the
        // work being timed.
        const ColorCorrection::CCCustom::Analyzer analyser(
            ColorCorrection::CCCustom::InputParameters(Color::Matrix(), curves.lut), DeviceHandleCPU(),
            DataSetCEC::GetInstance(), DataTypes::PixelFloat(), area, area);
        if (!analyser.IsValid())
            state.SkipWithError("analysis failed");
    }
}

// The board analysis's work on the nodes: 513 16-bit nodes per plane onto
// the board's 4097 32-bit nodes.
void CustomBoardResample(benchmark::State& state)
{
    const Curves513 curves;
    const LutParameters1d board = LutParameters1d::CreateQemHwParameters();
    std::vector<std::uint32_t> out(4097 * 4);
    std::vector<const std::uint16_t*> src;
    std::vector<std::uint32_t*> dst;
    // ConvertLut1d takes one pointer per plane. Plane 2, for example, starts at value 1026 in the
    // source and 8194 in the output.
    for (std::size_t c = 0; c < 4; ++c) {
        src.push_back(curves.nodes.data() + c * 513);
        dst.push_back(out.data() + c * 4097);
    }
    for (auto _ : state) {
        // 513 nodes span 512 intervals and 4097 span 4096, so eight target intervals fit one
        // source interval when both sections cover the same range. The sections are passed along
        // because they give the range each set of nodes covers.
        if (!ColorCorrection::CCCustom::Analyzer::ConvertLut1d<std::uint16_t, std::uint32_t>(
                src, dst, 513, 4097, false, curves.lut.GetParams().mSections.front(), board.mSections.front()))
            state.SkipWithError("conversion failed");
        benchmark::DoNotOptimize(out.data());
    }
}

void PrimaryAnalysis(benchmark::State& state)
{
    ColorCorrection::CCPrimary::InputParameters params;
    params.mSaturation = 0.2;
    params.mHue = 10.0;
    params.mColorGamma[1] = 1.2;
    params.mWheel.mGray = ColorCorrection::CCPrimary::ColorWheel::Point(0.1, 30.0);
    params.mNormalizeCurves = true;
    const DataTypes::Area area(0, kW - 1, 0, kH - 1);
    for (auto _ : state) {
        const ColorCorrection::CCPrimary::Analyzer analyser(DataItemsCEC::IDColorSpaceRec709, params, DeviceHandleCPU(),
                                                            DataSetCEC::GetInstance(), DataTypes::PixelFloat(), area,
                                                            area);
        if (!analyser.IsValid())
            state.SkipWithError("analysis failed");
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Static, because the records below keep a pointer to it while the benchmarks run. Entry i
    // holds the square root of i / 4096, so entry 1024 is 0.5 and the last entry is exactly 1.
    static std::vector<float> table(4097);
    for (std::size_t i = 0; i < table.size(); ++i)
        table[i] = std::sqrt(i / 4096.0f);
    // Registration only stores the lambdas, which run later inside RunWithRatios. Static records
    // are still alive then, and a lambda can name them without capturing.
    static const auto gamma = Primary(2, table.data());
    static const auto curves = Primary(7, table.data());
    static const auto lut17 = Lut3dRecord(17);
    static const DataTypes::CCLut3dRenderParametersQemSw* pLut17 = &lut17;
    benchmark::RegisterBenchmark("Gamma1080Ours", [](benchmark::State& s) { Run(s, &gamma, nullptr); });
    benchmark::RegisterBenchmark("Gamma1080Limit", Copy);
    benchmark::RegisterBenchmark("Lut1d1080Ours", [](benchmark::State& s) { Run(s, &curves, nullptr); });
    benchmark::RegisterBenchmark("Lut1d1080Limit", Copy);
    benchmark::RegisterBenchmark("Lut3d17n1080Ours", [](benchmark::State& s) { Run(s, nullptr, pLut17); });
    benchmark::RegisterBenchmark("Lut3d17n1080Limit", Copy);
    benchmark::RegisterBenchmark("Lut3d33n1080Ours", [](benchmark::State& s) {
        // Built when this benchmark first runs, before Run starts its timed loop.
        static const auto lut33 = Lut3dRecord(33);
        Run(s, nullptr, &lut33);
    });
    benchmark::RegisterBenchmark("Lut3d33n1080Peer", Lut3dPeer);
    benchmark::RegisterBenchmark("Lut3dAnalysis65n", Analysis)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("CustomAnalysis513n", CustomAnalysis)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("CustomBoardResample513n", CustomBoardResample)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("PrimaryAnalysis", PrimaryAnalysis)->Unit(benchmark::kMicrosecond);
    // The result is held so that the note below prints after the ratios and the exit code is still
    // passed on.
    const int result = qembench::RunWithRatios(argc, argv, true);
    std::printf("Lut3dAnalysis65n, CustomAnalysis513n, CustomBoardResample513n, PrimaryAnalysis: no peer (no "
                "public library analyses these grading records)\n");
    return result;
}
