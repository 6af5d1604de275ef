// The colour-encoding conversion on a UHD frame (3840 x 2160): 10-bit
// Y'CbCr 4:2:2 (BT.709, video range, the boards' 10-bit packing) to 8-bit
// R'G'B'A (full range) through the conversion render operation on one CPU
// thread, against sws_scale of the same conversion from yuv422p10le (the
// 10-bit 4:2:2 layout swscale reads) to rgba with one thread.
// - ConvertOurs / ConvertPeer: one frame; the operation's set-up (analysis,
//   working buffers from the pool, algorithms) is outside the timing, as it
//   is made once per render operation.
// - Analysis: the set-up without allocation, the conversion analyser alone.
// After the table: the ratio, the share of the 40 ms frame budget, the
// analysis as a share of one frame and the working memory the operation
// holds (its intermediate buffers).
//
// The cases run interleaved, five repetitions unless the command line says otherwise.
#include "bench/common/RatioReporter.h"
#include "pcf/pcf/BufferMemory.h"
#include "pcf/pcf/pcf_operation_cec.h"
#include "testing/pcf/HostMemoryPool.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <cstdio>
#include <cstring>
#include <random>

namespace {

using namespace ProcessingCoreFramework;
using namespace ProcessingCoreFramework::DataFormats;
namespace ID = DataItemsCEC;

// One frame is 3840 x 2160 = 8,294,400 pixels. The peer casts both values to int for its frame
// fields.
constexpr std::uint64_t kWidth = 3840;
constexpr std::uint64_t kHeight = 2160;
constexpr double kFrameBudgetMs = 40.0;

// Made on the first call and kept until the program exits, with 1 GiB (1 << 30 bytes) for the
// frames and working buffers, so repeated runs share one instance.
qemtest::HostMemory& Host()
{
    static qemtest::HostMemory host(1ull << 30);
    return host;
}

// Colour space and transfer function are the same here as in Dest(), so what the conversion has to
// change is the Y'CbCr matrix, the value range, the chroma sampling and the packing. A change to
// either function must be mirrored in ConvertPeer's swscale options, or the two benchmarks no
// longer do the same work.
ImageParameters Source()
{
    return ImageParameters(
        ImageFormat(kWidth, kHeight),
        ColorEncoding(DataFormat(BitFormat(NumeralINT, 10, BitTypeQem, AlignmentRight, EndiannessLittle),
                                 ComponentFormat(OrderYUV422)),
                      ColorFormat(ID::IDColorSpaceRec709, ID::IDTransferFunctionSMPTE,
                                  ID::IDColorRepresentationYPbPr709, ID::IDEncodingRangeHeadAlphaHead,
                                  data_item_id_t::Bypass(), data_item_id_t::Bypass())));
}

ImageParameters Dest()
{
    return ImageParameters(
        ImageFormat(kWidth, kHeight),
        ColorEncoding(DataFormat(BitFormat(NumeralINT, 8, BitTypeNormal, AlignmentNone, EndiannessLittle),
                                 ComponentFormat(OrderRGBA)),
                      ColorFormat(ID::IDColorSpaceRec709, ID::IDTransferFunctionSMPTE, ID::IDColorRepresentationRGB,
                                  ID::IDEncodingRangeFull, data_item_id_t::Bypass(), data_item_id_t::Bypass())));
}

// Written by ConvertOurs and read by main after the runs; it stays 0 when ConvertOurs was filtered
// out or failed.
std::uint64_t gWorkingBytes = 0;

// Builds the render operation for one frame on a CPU context of one thread, to match the peer's
// "threads" option. The result may be null or invalid, so the caller tests both before it asks for
// jobs.
std::unique_ptr<RenderOperation> Operation(const std::shared_ptr<BufferContext>& rSource,
                                           const std::shared_ptr<BufferContext>& rDest)
{
    const RenderResourceCPU cpu{DeviceHandleCPU(), DeviceContextCPU(1)};
    return OperationParametersCEC().CreateRenderOperation(cpu, {rSource}, rDest, DataSetCEC::GetInstance(),
                                                          ImageParameters());
}

// The frames are allocated and filled once per run, while the operation is built anew in each
// iteration with the timer paused. What is timed is the fetching, issuing and returning of the
// jobs.
void ConvertOurs(benchmark::State& state)
{
    // Called for its effect alone: the host memory has to exist before the first frame allocation
    // below.
    Host();
    std::shared_ptr<BufferContext> source, dest;
    if (BufferMemory::AllocateMemory(source, DeviceHandleCPU(), Source()) != StatusSuccess ||
        BufferMemory::AllocateMemory(dest, DeviceHandleCPU(), Dest()) != StatusSuccess) {
        state.SkipWithError("no frame memory");
        return;
    }
    const BufferData* data = source->GetBufferImage(0)->GetMemoryBuffer();
    // The fixed seed gives every repetition the same picture. Each byte lies between 64 and 191
    // (64 + 0..127), written without regard to where the packed 10-bit samples begin.
    std::mt19937 random(7);
    auto* bytes = static_cast<unsigned char*>(data->GetBufferPointer());
    for (std::uint64_t i = 0; i < data->GetBufferSize(); ++i)
        bytes[i] = static_cast<unsigned char>(64 + random() % 128);
    for (auto _ : state) {
        state.PauseTiming();
        auto operation = Operation(source, dest);
        if (!operation || !operation->IsValid()) {
            state.SkipWithError("conversion set-up failed");
            return;
        }
        if (const auto* cec = dynamic_cast<const RenderOperationCEC*>(operation.get())) {
            // Sums buffers 2 to 5 of the operation, passing over those it does not hold. The
            // maximum over all iterations is kept, so a repeated run does not add to the figure.
            std::uint64_t working = 0;
            for (std::uint32_t buf = 2; buf <= 5; ++buf)
                if (const auto image = cec->GetBuffer(buf))
                    working += image->GetMemoryBuffer()->GetBufferSize();
            gWorkingBytes = std::max(gWorkingBytes, working);
        }
        state.ResumeTiming();
        // Takes jobs until GetRenderJob returns null. Each job is handed back after it is issued,
        // and the pointer must not be used after that.
        while (RenderJob* job = operation->GetRenderJob()) {
            job->IssueRenderJob();
            RenderJob::ReturnRenderJob(job);
        }
        // Destroying the operation is kept out of the timing too. The timer must run again before
        // the loop head is reached, because the next iteration begins with PauseTiming and the
        // library stops the timer itself after the last one.
        state.PauseTiming();
        operation.reset();
        state.ResumeTiming();
    }
}

void ConvertPeer(benchmark::State& state)
{
    AVFrame* in = av_frame_alloc();
    AVFrame* out = av_frame_alloc();
    // Format, width and height must be set before av_frame_get_buffer, which derives the plane
    // sizes from them.
    in->format = AV_PIX_FMT_YUV422P10LE;
    out->format = AV_PIX_FMT_RGBA;
    in->width = out->width = static_cast<int>(kWidth);
    in->height = out->height = static_cast<int>(kHeight);
    if (av_frame_get_buffer(in, 0) < 0 || av_frame_get_buffer(out, 0) < 0) {
        state.SkipWithError("no frame");
        return;
    }
    // Samples lie between 64 and 940 (64 + 0..876), the 10-bit video range of luma; the chroma
    // planes use the same span. In 4:2:2 the planes 1 and 2 have half the width, 1920 samples, but
    // all 2160 lines.
    std::mt19937 random(7);
    for (int p = 0; p < 3; ++p)
        for (int y = 0; y < in->height; ++y) {
            // linesize counts bytes, so the line offset is added to the byte pointer before the
            // cast to 16-bit samples.
            auto* line = reinterpret_cast<std::uint16_t*>(in->data[p] + y * in->linesize[p]);
            for (int x = 0; x < (p == 0 ? in->width : in->width / 2); ++x)
                line[x] = static_cast<std::uint16_t>(64 + random() % 877);
        }
    // The options have to be in place before sws_init_context, which picks the scaling routines
    // from them. Source and destination sizes are equal, so the only resampling is that of the
    // chroma, which SWS_FULL_CHR_H_INT brings to full horizontal resolution.
    SwsContext* sws = sws_alloc_context();
    av_opt_set_int(sws, "srcw", in->width, 0);
    av_opt_set_int(sws, "srch", in->height, 0);
    av_opt_set_int(sws, "src_format", AV_PIX_FMT_YUV422P10LE, 0);
    av_opt_set_int(sws, "dstw", out->width, 0);
    av_opt_set_int(sws, "dsth", out->height, 0);
    av_opt_set_int(sws, "dst_format", AV_PIX_FMT_RGBA, 0);
    av_opt_set_int(sws, "sws_flags", SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, 0);
    av_opt_set_int(sws, "threads", 1, 0);
    if (sws_init_context(sws, nullptr, nullptr) < 0) {
        state.SkipWithError("swscale refused the conversion");
        return;
    }
    const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
    // Range 0 is video range for the source and 1 is full range for the destination, as in
    // Source() and Dest(). Brightness 0 and contrast and saturation of 1 << 16, which is 1.0 in
    // 16.16 fixed point, leave the picture unadjusted.
    sws_setColorspaceDetails(sws, bt709, 0, bt709, 1, 0, 1 << 16, 1 << 16);
    for (auto _ : state) {
        if (sws_scale_frame(sws, out, in) < 0)
            state.SkipWithError("sws_scale_frame failed");
        benchmark::DoNotOptimize(out->data[0]);
    }
    sws_freeContext(sws);
    av_frame_free(&in);
    av_frame_free(&out);
}

// Builds and destroys one analyser per iteration from the same parameters as ConvertOurs, without
// frames or host memory.
void Analysis(benchmark::State& state)
{
    const ImageParameters source = Source(), dest = Dest();
    const DeviceHandleCPU device;
    for (auto _ : state) {
        CEC::Analyzer analyzer(source, dest, device, DataSetCEC::GetInstance());
        if (!analyzer.IsValid())
            state.SkipWithError("analysis failed");
        benchmark::DoNotOptimize(&analyzer);
    }
}

// Keeps the median time of every run for the closing lines.
class Reporter : public qembench::RatioReporter {
public:
    Reporter() : RatioReporter(true) {}
    void ReportRuns(const std::vector<Run>& runs) override
    {
        RatioReporter::ReportRuns(runs);
        // Aggregate rows and failed runs are left out, so that only measured repetitions enter the
        // median. The adjusted time is in the run's own unit; dividing by the multiplier gives
        // seconds and 1e3 makes milliseconds. An Analysis run of 50 us becomes 50 / 1e6 * 1e3 =
        // 0.05 ms.
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred && run.iterations > 0)
                mMs[run.run_name.str()].push_back(run.GetAdjustedCPUTime() /
                                                  benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e3);
    }
    // Returns 0.0 for a name without a measured run. Five values give the third smallest (index 5
    // / 2 = 2); an even count gives the upper of the two middle ones. It sorts a copy, so the
    // stored order stays.
    double Median(const std::string& name) const
    {
        const auto it = mMs.find(name);
        if (it == mMs.end() || it->second.empty())
            return 0.0;
        std::vector<double> v = it->second;
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    }

private:
    std::map<std::string, std::vector<double>> mMs;
};

}  // namespace

int main(int argc, char** argv)
{
    if (!qembench::InitializeInterleaved(argc, argv))
        return 1;
    // The names are the keys that Median is asked for below; a renamed benchmark would print as
    // 0.00 ms.
    benchmark::RegisterBenchmark("ConvertOurs", ConvertOurs)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ConvertPeer", ConvertPeer)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Analysis", Analysis)->Unit(benchmark::kMicrosecond);
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    const double frame = reporter.Median("ConvertOurs");
    const double analysis = reporter.Median("Analysis");
    std::printf("UHD frame: %.2f ms, %.0f%% of the %.0f ms frame budget\n", frame, 100.0 * frame / kFrameBudgetMs,
                kFrameBudgetMs);
    std::printf("Set-up without allocation (analysis): %.3f ms, %.3f%% of a %.0f ms frame\n", analysis,
                100.0 * analysis / kFrameBudgetMs, kFrameBudgetMs);
    // 1048576 bytes are one MiB. At four bytes per pixel without padding the destination is 15360
    // * 2160 = 33,177,600 bytes, or 31.6 MiB.
    std::printf("Working memory of the operation: %.1f MiB (source %.1f MiB, destination %.1f MiB)\n",
                gWorkingBytes / 1048576.0, Source().GetMinLinepitch() * kHeight / 1048576.0,
                Dest().GetMinLinepitch() * kHeight / 1048576.0);
    benchmark::Shutdown();
    return 0;
}
