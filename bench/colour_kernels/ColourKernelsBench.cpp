// The colour-format and chroma-sampling kernels on one UHD frame of float
// RGBA, one thread, against their peers on the same data:
// - cells of matrices only (and the cell without stages) against memcpy of
//   the same bytes (a reference near the physical limit: loops of wide
//   stores can beat it slightly, see bench/pixel_convert);
// - one cell per transfer mode against a bare powf loop over the same colour
//   samples, and against zimg where zimg has the curve (the display curve of
//   BT.709, gamma 2.4, and ST 2084), zimg on three float planes;
// - the 15-tap chroma filter against zimg's 4:4:4 to 4:2:2 chroma
//   resampling (Lanczos with 7 lobes, reaching about as far as 15 half-band
//   taps; zimg computes only the kept half of the chroma samples).
// The cases run interleaved, five repetitions unless the command line says
// otherwise; each pair prints its median ratio of CPU time and the spread.
#include "pcf/pcf/TransferFunctionParameters.h"
#include "pcf/pcf/pcfalgorithms_cpu_cec.h"

#include "bench/common/RatioReporter.h"

#include <benchmark/benchmark.h>
#include <zimg.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace ProcessingCoreFramework;
using DataTypes::Area;
using DataTypes::ChromaSamplingConversionRenderParameters;
using DataTypes::ColorFormatConversionRenderParameters;
using DataTypes::PixelFloat;
using DataTypes::TransferFunctionRenderParameters;

// One frame is 3840 x 2160 = 8,294,400 pixels. A pixel holds at least four floats, so source and
// destination are over 130 MB each, and the cells measure memory traffic as well as arithmetic.
constexpr std::size_t kWidth = 3840;
constexpr std::size_t kHeight = 2160;
constexpr std::size_t kPixels = kWidth * kHeight;

// Memory from aligned_alloc has to go back through free. The default deleter of unique_ptr would
// call delete on it.
struct Free {
    void operator()(void* p) const { std::free(p); }
};
// Holds the array as a plain T, so elements are reached with get()[i]. No constructor or
// destructor of T runs, which limits it to types that can live in raw memory.
template <typename T>
using Buffer = std::unique_ptr<T, Free>;

template <typename T>
Buffer<T> Allocate(std::size_t count)
{
    // aligned_alloc wants a size that is a multiple of the alignment, so the byte count is rounded
    // up to the next 64: 17 floats are 68 bytes, (68 + 63) / 64 = 2, giving 128 bytes. The
    // contents start out uninitialised.
    return Buffer<T>(static_cast<T*>(std::aligned_alloc(64, (count * sizeof(T) + 63) / 64 * 64)));
}

// A moving picture's frame: smooth gradients with fine detail, values in
// 0..1, alpha 1.
const PixelFloat* Frame()
{
    // Built once, on the first call, and shared by all later callers. The fixed seed gives every
    // cell of a run the same pixels, which the ratios depend on.
    static const Buffer<PixelFloat> frame = [] {
        Buffer<PixelFloat> f = Allocate<PixelFloat>(kPixels);
        std::mt19937 rng(84);
        std::uniform_real_distribution<float> detail(-0.04f, 0.04f);
        for (std::size_t y = 0; y < kHeight; ++y) {
            for (std::size_t x = 0; x < kWidth; ++x) {
                PixelFloat& p = f.get()[y * kWidth + x];
                const float u = static_cast<float>(x) / kWidth, v = static_cast<float>(y) / kHeight;
                // The bases stay within 0.1..0.9, 0.3..0.9 and 0.1..0.9. With 0.04 of detail the
                // samples lie in about 0.06..0.94, so the clamp below takes effect only if these
                // amplitudes are raised.
                const float base[3] = {0.5f + 0.4f * std::sin(6.0f * u + 2.0f * v), 0.3f + 0.6f * u * v,
                                       0.5f + 0.4f * std::cos(9.0f * v - 3.0f * u)};
                for (unsigned k = 0; k < 3; ++k)
                    p.mComponents[k] = std::fmin(1.0f, std::fmax(0.0f, base[k] + detail(rng)));
                p.mComponents[3] = 1.0f;
            }
        }
        return f;
    }();
    return frame.get();
}

PixelFloat* Destination()
{
    static const Buffer<PixelFloat> dst = [] {
        Buffer<PixelFloat> d = Allocate<PixelFloat>(kPixels);
        // Writing the whole buffer here makes the system map its pages before any timing, so the
        // first timed pass does not pay for page faults. The cells share this buffer and overwrite
        // each other's results.
        std::memset(static_cast<void*>(d.get()), 0, kPixels * sizeof(PixelFloat));
        return d;
    }();
    return dst.get();
}

DataTypes::ImageFormatConversionRenderParameters Head()
{
    DataTypes::ImageFormatConversionRenderParameters h;
    h.mXsize = kWidth;
    h.mYsize = kHeight;
    // Area bounds are inclusive, hence 3839 and 2159 as the last column and row. Source and
    // destination cover the same area, so nothing is cropped or shifted.
    h.mActiveAreaSrc = {0, kWidth - 1, 0, kHeight - 1};
    h.mActiveAreaDst = h.mActiveAreaSrc;
    return h;
}

const Area kFrame(0, kWidth - 1, 0, kHeight - 1);

// Builds the stage selection from a bit mask in which a set bit skips a stage: 1 decode matrix, 2
// decode curve, 4 colour-space matrix, 8 encode curve, 16 encode matrix. To run one stage alone,
// subtract its bit from 31.
void SetGroup(ColorFormatConversionRenderParameters& r, unsigned group)
{
    r.mIsBypassMatrixDecode = (group & 1u) != 0;
    r.mIsBypassTransferFunctionsDecode = (group & 2u) != 0;
    r.mIsBypassMatrixColorSpace = (group & 4u) != 0;
    r.mIsBypassTransferFunctionsEncode = (group & 8u) != 0;
    r.mIsBypassMatrixEncode = (group & 16u) != 0;
}

// Each row sums to 1 within float rounding, for example 0.627404 + 0.329283 + 0.043313, so equal
// red, green and blue stay equal and keep their level.
DataTypes::MatrixFloat Rec709ToRec2020()
{
    DataTypes::MatrixFloat m;
    m.m00 = 0.627403915f, m.m01 = 0.329283029f, m.m02 = 0.043313067f;
    m.m10 = 0.069097288f, m.m11 = 0.919540405f, m.m12 = 0.011362315f;
    m.m20 = 0.016391439f, m.m21 = 0.088013308f, m.m22 = 0.895595253f;
    return m;
}

void RunCell(benchmark::State& state, const ColorFormatConversionRenderParameters& r)
{
    // These calls build the shared buffers before the loop starts the clock. Inside the loop the
    // same calls only find the finished buffers and return their addresses.
    Frame();
    Destination();
    for (auto _ : state) {
        const bool ok = pcfalgorithms_cpu_cec_color_format_conversion(Frame(), kWidth, Destination(), kWidth, kFrame, r);
        // Keeps the result alive, and the clobber after it makes the compiler treat the written
        // pixels as observed, so the work cannot be dropped.
        benchmark::DoNotOptimize(ok);
        benchmark::ClobberMemory();
    }
    // Counts the frame's bytes once per iteration, not once for reading and again for writing. The
    // other cells that report bytes count the same way, which keeps their throughput figures
    // comparable.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPixels * sizeof(PixelFloat)));
}

void Memcpy(benchmark::State& state)
{
    Frame();
    Destination();
    for (auto _ : state) {
        // Fetches both addresses inside the loop just as RunCell does, so the two loops differ
        // only in the work on the pixels.
        std::memcpy(Destination(), Frame(), kPixels * sizeof(PixelFloat));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPixels * sizeof(PixelFloat)));
}

void NoStage(benchmark::State& state)
{
    ColorFormatConversionRenderParameters r;
    r.mImageFormatConversionParameters = Head();
    // 31 = 16 + 8 + 4 + 2 + 1 skips all five stages.
    SetGroup(r, 31);
    RunCell(state, r);
}

void OneMatrix(benchmark::State& state)
{
    ColorFormatConversionRenderParameters r;
    r.mImageFormatConversionParameters = Head();
    // 27 = 16 + 8 + 2 + 1 leaves out bit 4, so only the colour-space matrix runs.
    SetGroup(r, 27);
    r.mMatrixColorSpace = Rec709ToRec2020();
    RunCell(state, r);
}

void ThreeMatrices(benchmark::State& state)
{
    ColorFormatConversionRenderParameters r;
    r.mImageFormatConversionParameters = Head();
    // 10 = 8 + 2 skips both curves and leaves the three matrices on. Using one matrix for all
    // three gives no meaningful colour conversion, but it loads the same stages.
    SetGroup(r, 10);
    r.mMatrixDecode = Rec709ToRec2020();
    r.mMatrixColorSpace = Rec709ToRec2020();
    r.mMatrixEncode = Rec709ToRec2020();
    RunCell(state, r);
}

// The record of each mode: the curves the peers compute.
TransferFunctionRenderParameters Curve(std::int32_t mode)
{
    using CEC::TransferFunctionParameters;
    // Maps the benchmark argument to a curve record. Modes 2 to 6 have their own case; 7, like any
    // other value, ends in the table case.
    switch (mode) {
    case 2:
        return static_cast<TransferFunctionRenderParameters>(TransferFunctionParameters::CreatePlainGamma(2.4));
    case 3:
        return static_cast<TransferFunctionRenderParameters>(TransferFunctionParameters::CreateScaledGamma(2.6, 0.9));
    // Decoding inverts the BT.709 camera curve, so the exponent, slope and scale are reciprocals.
    // The two branches meet at 0.081 = 4.5 x 0.018: the line gives 0.081 / 4.5 = 0.018, the power
    // ((0.081 + 0.099) / 1.099)^(1 / 0.45), about 0.01795.
    case 4:
        return static_cast<TransferFunctionRenderParameters>(
            TransferFunctionParameters::CreateGammaLinearSegment(1.0 / 0.45, 1.0 / 4.5, 1.0 / 1.099, 0.099, 0.081));
    case 5:
        return static_cast<TransferFunctionRenderParameters>(TransferFunctionParameters::CreatePQ());
    case 6:
        return static_cast<TransferFunctionRenderParameters>(TransferFunctionParameters::CreateLogC(2, 2, 800));
    default: {
        // The record carries only a pointer to the table, so the table must outlive every record
        // returned from here; being static, it does. Repeated calls share the one copy.
        static const std::vector<float> table = [] {
            std::vector<float> t(1024);
            for (std::size_t i = 0; i < t.size(); ++i)
                t[i] = std::pow(static_cast<float>(i) / 1023.0f, 2.4f);
            return t;
        }();
        TransferFunctionRenderParameters p;
        p.mTransferFunctionMode = ColorFormats::TransferFunctionModeLut1d;
        p.mLut1d.mpLut = table.data();
        // 1023 is the last index of the 1024 nodes. It must change together with the table size
        // and with the divisor used to fill the table.
        p.mLut1d.mMaxIndex = 1023.0f;
        p.mLut1d.mScale = 1023.0f;
        return p;
    }
    }
}

// The decode stage alone (group 29) with the mode's curve.
void DecodeCell(benchmark::State& state)
{
    const std::int32_t mode = static_cast<std::int32_t>(state.range(0));
    ColorFormatConversionRenderParameters r;
    r.mImageFormatConversionParameters = Head();
    // 29 = 16 + 8 + 4 + 1 leaves out only bit 2, the decode curve.
    SetGroup(r, 29);
    for (unsigned k = 0; k < 3; ++k)
        r.mTransferFunctionsDecode.mParameters[k] = Curve(mode);
    RunCell(state, r);
}

// One powf per colour sample over the same pixels: the bare cost of a curve.
void PowfLoop(benchmark::State& state)
{
    // Fetching the pointers here also builds the buffers outside the timed loop. One pass makes 3
    // x 8,294,400 = 24,883,200 powf calls, and main uses this same loop as the peer of all six
    // decode modes, whatever their exponent.
    const PixelFloat* src = Frame();
    PixelFloat* dst = Destination();
    for (auto _ : state) {
        for (std::size_t i = 0; i < kPixels; ++i) {
            for (unsigned k = 0; k < 3; ++k)
                dst[i].mComponents[k] = powf(src[i].mComponents[k], 2.4f);
            // Alpha is copied so that the loop writes as many bytes per pixel as the cell it is
            // compared with.
            dst[i].mComponents[3] = src[i].mComponents[3];
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPixels * sizeof(PixelFloat)));
}

// zimg on three float planes of the frame's colour samples.
struct ZimgRun {
    // Does all the setup, including splitting the pixels into planes, so that Process times only
    // the filter graph. A graph that cannot be built is left null and shows up later as a false
    // result from Process.
    ZimgRun(const zimg_image_format& src, const zimg_image_format& dst, const zimg_graph_builder_params& params)
        : graph(zimg_filter_graph_build(&src, &dst, &params), zimg_filter_graph_free)
    {
        std::size_t tmpSize = 0;
        if (graph)
            zimg_filter_graph_get_tmp_size(graph.get(), &tmpSize);
        // The extra 64 bytes keep the request above zero even when tmpSize stays 0.
        tmp = Allocate<unsigned char>(tmpSize + 64);
        for (unsigned p = 0; p < 3; ++p) {
            in[p] = Allocate<float>(kPixels);
            out[p] = Allocate<float>(kPixels);
            for (std::size_t i = 0; i < kPixels; ++i)
                in[p].get()[i] = Frame()[i].mComponents[p];
            // Chroma planes may be narrower; the buffers hold the full width.
            const unsigned width = p == 0 ? dst.width : dst.width >> dst.subsample_w;
            srcBuffer.plane[p].data = in[p].get();
            // Strides are in bytes: a full plane has 3840 x 4 = 15360 per row. A halved chroma
            // plane on the destination side has (3840 >> 1) x 4 = 7680.
            srcBuffer.plane[p].stride = static_cast<std::ptrdiff_t>(kWidth * sizeof(float));
            // This mask tells zimg that the whole plane is in memory, as opposed to a ring buffer
            // of a few rows.
            srcBuffer.plane[p].mask = ZIMG_BUFFER_MAX;
            dstBuffer.plane[p].data = out[p].get();
            dstBuffer.plane[p].stride = static_cast<std::ptrdiff_t>(width * sizeof(float));
            dstBuffer.plane[p].mask = ZIMG_BUFFER_MAX;
        }
    }
    bool Process()
    {
        // The null test comes first, so zimg is never called without a graph. The four trailing
        // nulls are the optional row callbacks and their user data.
        return graph && zimg_filter_graph_process(graph.get(), &srcBuffer, &dstBuffer, tmp.get(), nullptr, nullptr,
                                                  nullptr, nullptr) == ZIMG_ERROR_SUCCESS;
    }

    // Owns the graph and frees it with zimg's own function. The buffer descriptors below hold raw
    // pointers into in and out, which therefore have to live as long as they do.
    std::unique_ptr<zimg_filter_graph, void (*)(zimg_filter_graph*)> graph;
    Buffer<unsigned char> tmp;
    Buffer<float> in[3];
    Buffer<float> out[3];
    zimg_image_buffer_const srcBuffer = {ZIMG_API_VERSION, {}};
    zimg_image_buffer dstBuffer = {ZIMG_API_VERSION, {}};
};

zimg_image_format ZimgFormat(zimg_color_family_e family, zimg_transfer_characteristics_e transfer)
{
    zimg_image_format f;
    // Has to come first: it fills the whole structure with defaults and would overwrite settings
    // made earlier.
    zimg_image_format_default(&f, ZIMG_API_VERSION);
    f.width = kWidth;
    f.height = kHeight;
    f.pixel_type = ZIMG_PIXEL_FLOAT;
    f.color_family = family;
    // zimg accepts the RGB matrix only with the RGB family, so the two are chosen together.
    // Matrix, primaries and range agree at both ends of each graph built here, leaving just the
    // curve or the chroma width to convert.
    f.matrix_coefficients = family == ZIMG_COLOR_RGB ? ZIMG_MATRIX_RGB : ZIMG_MATRIX_BT709;
    f.transfer_characteristics = transfer;
    f.color_primaries = ZIMG_PRIMARIES_BT709;
    f.depth = 32;
    f.pixel_range = ZIMG_RANGE_FULL;
    return f;
}

zimg_graph_builder_params ZimgParams()
{
    zimg_graph_builder_params params;
    zimg_graph_builder_params_default(&params, ZIMG_API_VERSION);
    // ST 2084 code value 1.0 means 10,000 cd/m2. With the same peak set here, it decodes to linear
    // 1.0.
    params.nominal_peak_luminance = 10000.0;
    return params;
}

void ZimgCurve(benchmark::State& state)
{
    // The argument uses the mode numbers of Curve, so that ZimgCurve/5 pairs with DecodeCell/5.
    // Any value other than 5 selects BT.709.
    const zimg_transfer_characteristics_e transfer =
        state.range(0) == 5 ? ZIMG_TRANSFER_ST2084 : ZIMG_TRANSFER_BT709;
    ZimgRun run(ZimgFormat(ZIMG_COLOR_RGB, transfer), ZimgFormat(ZIMG_COLOR_RGB, ZIMG_TRANSFER_LINEAR), ZimgParams());
    for (auto _ : state) {
        if (!run.Process()) {
            // SkipWithError only marks the run as failed; the break is needed to leave the loop.
            state.SkipWithError("zimg failed");
            break;
        }
        benchmark::ClobberMemory();
    }
}

void Chroma15(benchmark::State& state)
{
    ChromaSamplingConversionRenderParameters r;
    r.mImageFormatConversionParameters = Head();
    r.mNumTaps = 15;
    // Read as a centre of 0.5 with 14 mirrored pairs, the taps add up to 0.5 + 2 x 0.24928, about
    // 0.9986, so flat areas keep nearly their level.
    const float taps[15] = {0.5f,     0.3150f, -0.0990f, 0.0530f,  -0.0320f, 0.0200f,  -0.0125f, 0.0078f,
                            -0.0047f, 0.0027f, -0.0015f, 0.00077f, -0.0004f, 0.00017f, -0.00006f};
    // Copies exactly 15 floats, matching mNumTaps. Change the array length and that count
    // together.
    std::memcpy(r.mTaps, taps, sizeof taps);
    r.mOffset = 0.5f;
    Frame();
    Destination();
    for (auto _ : state) {
        pcfalgorithms_cpu_cec_chroma_sampling_conversion(Frame(), kWidth, Destination(), kWidth, kFrame, r);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPixels * sizeof(PixelFloat)));
}

void ZimgChroma422(benchmark::State& state)
{
    zimg_graph_builder_params params = ZimgParams();
    // The _uv settings apply to chroma alone; parameter a is the number of Lanczos lobes.
    params.resample_filter_uv = ZIMG_RESIZE_LANCZOS;
    params.filter_param_a_uv = 7;
    zimg_image_format dst = ZimgFormat(ZIMG_COLOR_YUV, ZIMG_TRANSFER_BT709);
    // The value is a power of two: 1 halves the chroma width to 1920, while the height stays at
    // 2160 for 4:2:2.
    dst.subsample_w = 1;
    // The planes hold the frame's RGB samples, merely labelled as YUV. The work of a linear filter
    // does not depend on what the samples mean.
    ZimgRun run(ZimgFormat(ZIMG_COLOR_YUV, ZIMG_TRANSFER_BT709), dst, params);
    for (auto _ : state) {
        if (!run.Process()) {
            state.SkipWithError("zimg failed");
            break;
        }
        benchmark::ClobberMemory();
    }
}

BENCHMARK(Memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(NoStage)->Unit(benchmark::kMillisecond);
BENCHMARK(OneMatrix)->Unit(benchmark::kMillisecond);
BENCHMARK(ThreeMatrices)->Unit(benchmark::kMillisecond);
// DenseRange includes both ends, giving DecodeCell/2 to DecodeCell/7. The pairs in main look these
// cells up by name, so a changed range or function name has to be changed there too.
BENCHMARK(DecodeCell)->DenseRange(2, 7)->Unit(benchmark::kMillisecond);
BENCHMARK(PowfLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(ZimgCurve)->Arg(2)->Arg(5)->Unit(benchmark::kMillisecond);
BENCHMARK(Chroma15)->Unit(benchmark::kMillisecond);
BENCHMARK(ZimgChroma422)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    if (!qembench::InitializeInterleaved(argc, argv))
        return 1;
    // Collects the timings while the benchmarks run, so the pairs can be printed only after
    // RunSpecifiedBenchmarks returns.
    qembench::RatioReporter reporter(true);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const char* limit = "memcpy/ours";
    const char* share = "our share of a memcpy of the same bytes";
    const char* peer = "peer/ours";
    const char* faster = "above 1: ours is faster";
    // The reference is named first and ours second, and the ratio is reference over ours: 0.8
    // against memcpy means our cell takes 1.25 times as long as the copy.
    reporter.PrintPair("no stage (memcpy)", "Memcpy", "NoStage", limit, share);
    reporter.PrintPair("colour-space matrix (memcpy)", "Memcpy", "OneMatrix", limit, share);
    reporter.PrintPair("three matrices (memcpy)", "Memcpy", "ThreeMatrices", limit, share);
    // Indexed directly by mode; the two empty entries fill the unused places 0 and 1.
    const char* kinds[] = {"", "", "plain gamma 2.4", "scaled gamma", "709 segment", "PQ", "LogC", "LUT"};
    for (int mode = 2; mode <= 7; ++mode)
        reporter.PrintPair(std::string("decode ") + kinds[mode] + " (powf loop)", "PowfLoop",
                           "DecodeCell/" + std::to_string(mode), peer, faster);
    reporter.PrintPair("decode plain gamma 2.4 (zimg BT.709 display curve)", "ZimgCurve/2", "DecodeCell/2", peer,
                       faster);
    reporter.PrintPair("decode PQ (zimg ST 2084)", "ZimgCurve/5", "DecodeCell/5", peer, faster);
    reporter.PrintPair("15-tap chroma (zimg 4:2:2 chroma, Lanczos 7)", "ZimgChroma422", "Chroma15", peer, faster);
    benchmark::Shutdown();
    return 0;
}
