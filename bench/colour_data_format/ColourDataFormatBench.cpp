// The data-format loops and the data copy on a UHD frame (3840 x 2160) of
// each stored layout, the LUT sampling of one analysis, and their peers:
// libswscale unpacking the same layout into (or packing it from) planar
// float or 16-bit planes where it has the layout, and memcpy of the larger
// of the two buffers (the float working frame) as a reference (it moves more
// bytes than a conversion of a narrower layout, so it is no limit).
//
// The cases run interleaved, five repetitions unless the command line says
// otherwise; each pair prints its median ratio of single-thread CPU time and
// the spread.
#include "pcf/pcf/TransferFunction.h"
#include "pcf/pcf/pcf_operation_cec_analyzer.h"
#include "pcf/pcf/pcfalgorithms_cpu_cec.h"
#include "testing/pcf/HostMemoryPool.h"

#include "bench/common/RatioReporter.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace ProcessingCoreFramework;
using namespace ProcessingCoreFramework::DataFormats;

constexpr int kWidth = 3840;
constexpr int kHeight = 2160;

// Fixes the integer numeral system, so the rows of the layout table state only depth, packing
// type, alignment and byte order.
BitFormat Int(std::int32_t depth, std::int32_t type, std::int32_t alignment, std::int32_t endianness)
{
    return BitFormat(NumeralINT, depth, type, alignment, endianness);
}

// One row of the table. Its index in kLayouts is the benchmark argument, the key of FrameOf and
// the number in names such as "Import/3". A peer of AV_PIX_FMT_NONE keeps the row out of the
// swscale cases in PeerLayouts and out of their ratios in main.
struct Layout {
    const char* name;
    DataFormat format;
    AVPixelFormat peer;        // the same stored layout in FFmpeg, or NONE
    AVPixelFormat peerPlanes;  // what swscale unpacks it into
};

// Must stay defined above the BENCHMARK lines: PeerLayouts reads the peer fields while the cases
// are being registered, during the static initialisation of this same source. The loops take their
// bound from the array's size, so a new row needs no other change.
const Layout kLayouts[] = {
    {"rgba8", DataFormat(Int(8, BitTypeNormal, AlignmentNone, EndiannessLittle), ComponentFormat(OrderRGBA)),
     AV_PIX_FMT_RGBA, AV_PIX_FMT_GBRAPF32LE},
    {"uyvy422", DataFormat(Int(8, BitTypeNormal, AlignmentNone, EndiannessLittle), ComponentFormat(OrderYUV422)),
     AV_PIX_FMT_UYVY422, AV_PIX_FMT_YUV422P16LE},
    {"x2rgb10le", DataFormat(Int(10, BitTypeNormal, AlignmentRight, EndiannessLittle), ComponentFormat(OrderBGR)),
     AV_PIX_FMT_X2RGB10LE, AV_PIX_FMT_GBRPF32LE},
    {"board10", DataFormat(Int(10, BitTypeQem, AlignmentRight, EndiannessLittle), ComponentFormat(OrderRGB)),
     AV_PIX_FMT_NONE, AV_PIX_FMT_NONE},
    {"rgb12le", DataFormat(Int(12, BitTypeNormal, AlignmentNone, EndiannessLittle), ComponentFormat(OrderRGB)),
     AV_PIX_FMT_NONE, AV_PIX_FMT_NONE},
    {"rgba64le", DataFormat(Int(16, BitTypeNormal, AlignmentNone, EndiannessLittle), ComponentFormat(OrderRGBA)),
     AV_PIX_FMT_RGBA64LE, AV_PIX_FMT_GBRAPF32LE},
    {"rgba64be", DataFormat(Int(16, BitTypeNormal, AlignmentNone, EndiannessBig), ComponentFormat(OrderRGBA)),
     AV_PIX_FMT_RGBA64BE, AV_PIX_FMT_GBRAPF32LE},
    {"rgbaf32", DataFormat(BitFormat::CreateBitFormatWorkingFloat(), ComponentFormat(OrderBGRA)), AV_PIX_FMT_NONE,
     AV_PIX_FMT_NONE},
};

// The geometry shared by the conversion records and the data copy. The bounds of the active areas
// are inclusive, so a full frame runs from 0 to 3839 and from 0 to 2159.
DataTypes::ImageFormatConversionRenderParameters Head()
{
    DataTypes::ImageFormatConversionRenderParameters h;
    h.mXsize = kWidth;
    h.mYsize = kHeight;
    h.mActiveAreaSrc = {0, kWidth - 1, 0, kHeight - 1};
    h.mActiveAreaDst = h.mActiveAreaSrc;
    return h;
}

// A moving picture with detail: gradients with noise, as codes of the layout.
struct Frame {
    // Analyses both directions between the layout and the working float, fills the float frame
    // with codes, then exports it once. The stored bytes that Import reads are therefore a real
    // picture in that layout, produced by our own export.
    explicit Frame(const Layout& l)
    {
        CEC::DataFormatConversionParametersExport exp;
        CEC::DataFormatConversionParametersImport imp;
        const DataFormat work = DataFormat::CreateDataFormatWorkingFloat();
        CEC::Analyzer::AnalyzeDataFormatConversionExport(work, kWidth, l.format, kWidth, exp);
        CEC::Analyzer::AnalyzeDataFormatConversionImport(l.format, kWidth, work, kWidth, imp);
        // The records are assigned whole first and get their geometry afterwards; the other way
        // round the assignment would replace what Head() had set.
        exportRecord = exp;
        importRecord = imp;
        exportRecord.mImageFormatConversionParameters = Head();
        importRecord.mImageFormatConversionParameters = Head();
        // Rounds the line up to a multiple of 64 bytes: 15360 stays 15360, while 15361 would
        // become 15424.
        bytesPitch = static_cast<std::int32_t>(exp.mGeneralParameters.mNumBytesInLineDst + 63) / 64 * 64;
        // The working frame has four floats per pixel whatever the stored layout holds, so its
        // pitch, counted in floats and not in bytes, is kWidth * 4.
        work_.assign(static_cast<std::size_t>(kWidth) * 4 * kHeight, 0.0f);
        bytes.assign(static_cast<std::size_t>(bytesPitch) * kHeight, 0);
        const bool isFloat = l.format.GetBitFormat().GetNumeralSystem() == NumeralFLOAT;
        // Integer layouts take their values as codes up to the largest integer of the export,
        // float layouts as 0 to 1.
        const float max = isFloat ? 1.0f : exp.mGeneralParameters.mIntegerMax;
        // The fixed seed gives the same picture in every run, so figures of different runs rest on
        // the same data.
        std::mt19937 rng(7);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth * 4; ++x) {
                // x counts components: x / 4 is the pixel and x % 4 the component, which shifts
                // the ramp by 37 steps. For x = 5 and y = 10 the ramp is (1 + 10 + 37) / 1023,
                // about 0.047.
                const float ramp = static_cast<float>((x / 4 + y + 37 * (x % 4)) % 1024) / 1023.0f;
                const float noise = static_cast<float>(rng() % 64) / 1024.0f;
                // The ramp gives at most 0.9 and the noise at most 63 / 1024, so values reach
                // about 0.96 of the maximum; with a maximum of 255 that is code 245 after the
                // floor below.
                const float v = std::fmin(1.0f, ramp * 0.9f + noise) * max;
                work_[static_cast<std::size_t>(y) * kWidth * 4 + x] = isFloat ? v : std::floor(v);
            }
        pcfalgorithms_cpu_cec_data_format_conversion_export(work_.data(), kWidth * 4, bytes.data(), bytesPitch,
                                                            ExportArea(), exportRecord);
    }
    // x counts unroll patterns, not pixels or bytes, and the end is inclusive: 320 patterns in a
    // line give 0 to 319. The rows are plain picture lines.
    DataTypes::Area ExportArea() const
    {
        return DataTypes::Area(0, exportRecord.mGeneralParameters.mNumUnrollPatternsInLine - 1, 0, kHeight - 1);
    }
    // Uses the pattern count of the import record, which comes from its own analysis and need not
    // equal that of the export.
    DataTypes::Area ImportArea() const
    {
        return DataTypes::Area(0, importRecord.mGeneralParameters.mNumUnrollPatternsInLine - 1, 0, kHeight - 1);
    }

    DataTypes::DataFormatConversionRenderParametersExport exportRecord;
    DataTypes::DataFormatConversionRenderParametersImport importRecord;
    std::int32_t bytesPitch = 0;
    std::vector<float> work_;
    std::vector<std::uint8_t> bytes;
};

// Builds a layout's frame on first use and keeps it to the end of the program. Callers fetch it
// before their timed loop, so the building is not measured. References stay valid while other
// layouts are added, since a std::map does not move its elements. The float frames of the eight
// layouts together take about 1.06 GB.
Frame& FrameOf(int layout)
{
    static std::map<int, Frame> frames;
    auto it = frames.find(layout);
    if (it == frames.end())
        it = frames.emplace(layout, Frame(kLayouts[layout])).first;
    return it->second;
}

void Import(benchmark::State& state)
{
    Frame& f = FrameOf(static_cast<int>(state.range(0)));
    // The vector zeroes its memory here, so the first touch of its pages falls outside the timed
    // loop.
    std::vector<float> out(f.work_.size());
    for (auto _ : state) {
        pcfalgorithms_cpu_cec_data_format_conversion_import(f.bytes.data(), f.bytesPitch, out.data(), kWidth * 4,
                                                            f.ImportArea(), f.importRecord);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetLabel(kLayouts[state.range(0)].name);
}

void Export(benchmark::State& state)
{
    Frame& f = FrameOf(static_cast<int>(state.range(0)));
    std::vector<std::uint8_t> out(f.bytes.size());
    for (auto _ : state) {
        pcfalgorithms_cpu_cec_data_format_conversion_export(f.work_.data(), kWidth * 4, out.data(), f.bytesPitch,
                                                            f.ExportArea(), f.exportRecord);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetLabel(kLayouts[state.range(0)].name);
}

// swscale between the packed layout and planes, unscaled, one thread.
void Swscale(benchmark::State& state, bool unpack)
{
    const Layout& l = kLayouts[state.range(0)];
    AVFrame* packed = av_frame_alloc();
    AVFrame* planes = av_frame_alloc();
    // Format and size have to be set before av_frame_get_buffer, which works out the planes and
    // their line sizes from them.
    packed->format = l.peer;
    planes->format = l.peerPlanes;
    packed->width = planes->width = kWidth;
    packed->height = planes->height = kHeight;
    if (av_frame_get_buffer(packed, 64) < 0 || av_frame_get_buffer(planes, 64) < 0) {
        state.SkipWithError("no frame");
        return;
    }
    Frame& f = FrameOf(static_cast<int>(state.range(0)));
    // Copies line by line because FFmpeg chooses its own line size, which can differ from
    // bytesPitch; the smaller of the two keeps each copy inside both lines.
    for (int y = 0; y < kHeight; ++y)
        std::memcpy(packed->data[0] + static_cast<std::ptrdiff_t>(y) * packed->linesize[0],
                    f.bytes.data() + static_cast<std::size_t>(y) * f.bytesPitch,
                    std::min<std::size_t>(f.bytesPitch, packed->linesize[0]));
    // Only the roles of the two frames change with the direction; the allocation and clean-up are
    // shared.
    const AVFrame* in = unpack ? packed : planes;
    AVFrame* out = unpack ? planes : packed;
    SwsContext* sws = sws_getContext(kWidth, kHeight, static_cast<AVPixelFormat>(in->format), kWidth, kHeight,
                                     static_cast<AVPixelFormat>(out->format), SWS_POINT, nullptr, nullptr, nullptr);
    // sws_getContext gives null for a pair of formats it can't convert. The case is then marked as
    // skipped and still reaches the clean-up below, where freeing a null context does nothing.
    if (!sws) {
        state.SkipWithError("swscale has no such conversion");
    } else {
        for (auto _ : state) {
            sws_scale(sws, in->data, in->linesize, 0, kHeight, out->data, out->linesize);
            benchmark::DoNotOptimize(out->data[0]);
        }
    }
    sws_freeContext(sws);
    av_frame_free(&packed);
    av_frame_free(&planes);
    state.SetLabel(std::string(l.name) + " <-> " + av_get_pix_fmt_name(l.peerPlanes));
}

void SwscaleUnpack(benchmark::State& state) { Swscale(state, true); }
void SwscalePack(benchmark::State& state) { Swscale(state, false); }

// The larger buffer of every layout: the float working frame.
void MemcpyWorking(benchmark::State& state)
{
    // 3840 * 4 * 2160 floats are 132,710,400 bytes per copy. Both vectors are written on
    // construction, so their pages are in place before timing starts.
    std::vector<float> a(static_cast<std::size_t>(kWidth) * 4 * kHeight, 1.0f), b(a.size());
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), a.size() * sizeof(float));
        benchmark::DoNotOptimize(b.data());
    }
}

// Four bytes per pixel, 33,177,600 in all: a quarter of what MemcpyWorking moves, hence the
// separate MemcpyCopy case as the counterpart of DataCopy.
constexpr std::size_t kCopyBytes = static_cast<std::size_t>(kWidth) * 4 * kHeight;

void DataCopy(benchmark::State& state)
{
    std::vector<std::uint8_t> a(kCopyBytes, 3), b(kCopyBytes);
    DataTypes::DataCopyRenderParameters params;
    params.mImageFormatConversionParameters = Head();
    params.mNumBytesInPixelPattern = 4;
    for (auto _ : state) {
        // Here the area's x runs over the 15360 bytes of a line, unlike the conversion areas,
        // which count unroll patterns. Together with the pitch of kWidth * 4 this covers exactly
        // kCopyBytes.
        pcfalgorithms_cpu_cec_data_copy(a.data(), kWidth * 4, b.data(), kWidth * 4,
                                        DataTypes::Area(0, kWidth * 4 - 1, 0, kHeight - 1), params);
        benchmark::DoNotOptimize(b.data());
    }
}

void MemcpyCopy(benchmark::State& state)
{
    std::vector<std::uint8_t> a(kCopyBytes, 3), b(kCopyBytes);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), kCopyBytes);
        benchmark::DoNotOptimize(b.data());
    }
}

// The LUT sampling of one board analysis: the decode LUT (Rec. 709 curve)
// and the encode LUT (PQ, extended layout).
void LutSampling(benchmark::State& state)
{
    // Static because the library may call this function several times, for its trial runs and
    // repetitions; the object is made once and outlives them.
    static qemtest::HostMemory host;
    // The constants are those of the inverse Rec. 709 curve: V / 4.5 below 0.081 and ((V + 0.099)
    // / 1.099) ^ (1 / 0.45) above. Both parts give about 0.018 at the joint.
    const CEC::TransferFunctionParametersContainer decode(
        CEC::TransferFunctionParameters::CreateGammaLinearSegment(1.0 / 0.45, 1.0 / 4.5, 1.0 / 1.099, 0.099, 0.081),
        CEC::TransferFunctionParameters::CreateGammaLinearSegment(1.0 / 0.45, 1.0 / 4.5, 1.0 / 1.099, 0.099, 0.081),
        CEC::TransferFunctionParameters::CreateGammaLinearSegment(1.0 / 0.45, 1.0 / 4.5, 1.0 / 1.099, 0.099, 0.081),
        CEC::TransferFunctionParameters::CreateLinear());
    const CEC::TransferFunctionParametersContainer encode(CEC::TransferFunctionParameters::CreatePQ(),
                                                          CEC::TransferFunctionParameters::CreatePQ(),
                                                          CEC::TransferFunctionParameters::CreatePQ(),
                                                          CEC::TransferFunctionParameters::CreateLinear());
    for (auto _ : state) {
        // Fresh tables in each pass, so their construction and release count towards the time of
        // one analysis.
        Color::Lut1d a, b;
        const ErrorStatus s1 = decode.CreateLut1dQemHw<false, false>(a);
        const ErrorStatus s2 = encode.CreateLut1dQemHw<true, false>(
            b, Color::LutParameters1d::CreateQemHwParametersExtendedFirstImplementation());
        // SkipWithError only marks the run as failed, so the loop has to be left by hand.
        if (s1 != StatusSuccess || s2 != StatusSuccess) {
            state.SkipWithError("sampling failed");
            break;
        }
        benchmark::DoNotOptimize(a.GetLutFront().GetBufferPointer());
    }
}

void Layouts(benchmark::internal::Benchmark* b)
{
    for (int i = 0; i < static_cast<int>(sizeof kLayouts / sizeof kLayouts[0]); ++i)
        b->Arg(i);
}

// Uses the same test as main does before it prints the swscale pairs; the two must agree, or main
// would ask for cases that were never registered.
void PeerLayouts(benchmark::internal::Benchmark* b)
{
    for (int i = 0; i < static_cast<int>(sizeof kLayouts / sizeof kLayouts[0]); ++i)
        if (kLayouts[i].peer != AV_PIX_FMT_NONE)
            b->Arg(i);
}

}  // namespace

BENCHMARK(Import)->Apply(Layouts)->Unit(benchmark::kMillisecond);
BENCHMARK(Export)->Apply(Layouts)->Unit(benchmark::kMillisecond);
BENCHMARK(SwscaleUnpack)->Apply(PeerLayouts)->Unit(benchmark::kMillisecond);
BENCHMARK(SwscalePack)->Apply(PeerLayouts)->Unit(benchmark::kMillisecond);
BENCHMARK(MemcpyWorking)->Unit(benchmark::kMillisecond);
BENCHMARK(DataCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(MemcpyCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(LutSampling)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    // Has to come before the run, as it handles the command line; on failure nothing is measured.
    if (!qembench::InitializeInterleaved(argc, argv))
        return 1;
    qembench::RatioReporter reporter(true);
    // Runs all cases first, since the pairs and the median printed below are taken from the
    // results the reporter has collected.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // memcpy of the float frame moves more bytes than a conversion of a
    // narrower layout: a reference, not a limit.
    const char* memcpy = "memcpy/ours";
    const char* memcpyMeaning = "above 1: ours is faster than a memcpy of the float frame";
    const char* peer = "peer/ours";
    const char* faster = "above 1: ours is faster";
    for (int i = 0; i < static_cast<int>(sizeof kLayouts / sizeof kLayouts[0]); ++i) {
        // The layout index as text completes the registered name: index 1 gives "Import/1", which
        // is uyvy422.
        const std::string n = std::to_string(i);
        const std::string name = kLayouts[i].name;
        // The reference is named first and our case second. The names must match the registered
        // ones, including the argument after the slash.
        reporter.PrintPair("Import " + name, "MemcpyWorking", "Import/" + n, memcpy, memcpyMeaning);
        reporter.PrintPair("Export " + name, "MemcpyWorking", "Export/" + n, memcpy, memcpyMeaning);
        if (kLayouts[i].peer != AV_PIX_FMT_NONE) {
            reporter.PrintPair("Import " + name + " (swscale unpack)", "SwscaleUnpack/" + n, "Import/" + n, peer,
                               faster);
            reporter.PrintPair("Export " + name + " (swscale pack)", "SwscalePack/" + n, "Export/" + n, peer, faster);
        }
    }
    reporter.PrintPair("data copy", "MemcpyCopy", "DataCopy", memcpy,
                       "our share of a memcpy of the same bytes, which is no true limit: above 1 happens");
    // The median is in microseconds, the unit LutSampling is registered with, so 2500 would print
    // as 2.500 ms.
    std::printf("LutSampling: no peer; one analysis (two LUTs) takes %.3f ms (median)\n",
                reporter.Median("LutSampling") / 1000.0);
    benchmark::Shutdown();
    return 0;
}
