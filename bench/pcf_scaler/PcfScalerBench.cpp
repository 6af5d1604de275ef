// The processing framework's scaler and mixer on float RGBA frames:
// - Scale<Case><Threads>: the two polyphase passes (8-tap Lanczos3 window,
//   64 phases, mirrored edges) of 1920x1080 to 1280x720 and of 720x576 to
//   1920x1080, the passes split into as many bands as threads, each band on
//   its own thread, step 2 after step 1 as the render steps run them; the
//   peer is sws_scale_frame with SWS_LANCZOS on GBRAPF32 with as many slice
//   threads. "1t" compares single-thread CPU time, the others wall time.
// - Mix1080: the mixer's cross-fade (mode 1 at 0.25) of two 1080p frames on
//   one thread against the limit of its bytes: 32 read and 16 written a
//   pixel with nothing computed (bench/common's CopyLimit; a memcpy of 48
//   bytes a pixel, read and written, moved twice the bytes).
// - ScalerSetup: building a scaler render operation once (geometry records,
//   both filter tables, the intermediate buffer, the two passes).
// Ours and the peer run interleaved (RunWithRatios); the ratios print last.
#include "bench/common/CopyLimit.h"
#include "bench/common/RatioReporter.h"
#include "pcf/pcf/BufferMemory.h"
#include "pcf/pcf/pcf_operation_mixer.h"
#include "pcf/pcf/pcf_operation_scaler.h"
#include "testing/pcf/HostMemoryPool.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace ProcessingCoreFramework;
using namespace ProcessingCoreFramework::Scaler;

// Source width and height, then destination width and height, in pixels. main fills it by
// position, so the field order matters.
struct Shape {
    std::uint64_t sw, sh, dw, dh;
};

// One pool of 1 GiB shared by the benchmarks that use the framework's buffers. They call this
// before their first allocation, and the function static creates it once, on the first call.
qemtest::HostMemory& Host()
{
    static qemtest::HostMemory host(1ull << 30);
    return host;
}

struct Image {
    Image(std::uint64_t w, std::uint64_t h) : width(w), height(h)
    {
        // A row needs 16 bytes a pixel, four 32-bit floats: 30,720 bytes for 1920 pixels. The
        // buffer's real line pitch may be larger, so rows must be reached through Line.
        BufferMemory::AllocateMemory(buffer, DeviceHandleCPU(), width * 16, height, 1);
    }
    // The pitch is in bytes, so the address is computed on a char pointer and cast afterwards. y
    // is not checked and must be below height.
    DataTypes::PixelFloat* Line(std::uint64_t y) const
    {
        return reinterpret_cast<DataTypes::PixelFloat*>(static_cast<char*>(buffer.GetDataAddress()) +
                                                        y * buffer.GetBufferLinePitch());
    }
    void Fill()
    {
        // Each component gets its own horizontal frequency, with values between 0.1 and 0.9.
        // ScalePeer fills its planes by the same formula.
        for (std::uint64_t y = 0; y < height; ++y)
            for (std::uint64_t x = 0; x < width; ++x)
                for (int c = 0; c < 4; ++c)
                    Line(y)[x][c] = 0.5f + 0.4f * std::sin(0.05f * x * (c + 1) + 0.03f * y);
    }
    std::uint64_t width, height;
    BufferDataQemMemory buffer;
};

// The two passes of one scaler, set up once.
struct Passes {
    // Sets everything up in the order it depends on: the step records, the middle image sized from
    // the first record, the filter tables, then the two passes over those buffers.
    explicit Passes(const Shape& s) : source(s.sw, s.sh), dest(s.dw, s.dh)
    {
        source.Fill();
        // The two records differ only in the step number; both carry the complete source and
        // destination geometry.
        const auto record = [&](std::int32_t step) {
            return ProcessingParametersScalerQEMSW(
                step, s.sw, s.sh, DataTypes::Area(0, s.sw - 1, 0, s.sh - 1), s.dw, s.dh,
                DataTypes::Area(0, s.dw - 1, 0, s.dh - 1), 1.0, 1.0, DataTypes::PixelFloat(), ImageFormats::ModeFrame,
                1.0, 1.0, 0.0, 0.0, false, false, 0.0, 8, 64, ScalerFitModeStretch, FilterBoundaryMirror,
                FilterLimitNone, true);
        };
        const ProcessingParametersScalerQEMSW one = record(ScalerStep1), two = record(ScalerStep2);
        // The size comes from the first step's record, so the middle image is as large as what
        // pass 1 writes and pass 2 reads.
        middle = std::make_unique<Image>(static_cast<std::uint64_t>(one.mOutputSizeX),
                                         static_cast<std::uint64_t>(one.mOutputSizeY));
        // A row holds 8 taps of 4 bytes, which makes 32 bytes. There are 65 rows: the 64 phases
        // and one more to close the range.
        BufferMemory::AllocateMemory(tableX, DeviceHandleCPU(), 32, 65, 1);
        BufferMemory::AllocateMemory(tableY, DeviceHandleCPU(), 32, 65, 1);
        for (BufferDataQemMemory* table : {&tableX, &tableY})
            ParameterCreationUtilsScaler::CreateFilterCoefficients(
                static_cast<float*>(table->GetDataAddress()), table->GetBufferLinePitch(), 65, false, 8, 64, 0.0,
                1.0 / one.mScale.x, FilterFunctionSinc, FilterWindowLanczos3);
        const RenderResourceCPU cpu{DeviceHandleCPU(), DeviceContextCPU(1)};
        // The passes are given the addresses of the image buffers, two of which are members, so a
        // Passes object must stay where it was built. The images are declared before the passes
        // and are therefore destroyed after them.
        pass1 = std::make_unique<RenderAlgorithmCPUScaler>(cpu, &source.buffer, &middle->buffer, tableX, one);
        pass2 = std::make_unique<RenderAlgorithmCPUScaler>(cpu, &middle->buffer, &dest.buffer, tableY, two);
    }
    bool Valid() const { return pass1->IsValid() && pass2->IsValid(); }

    // Each pass in bands of its output columns, one band per thread.
    void Render(unsigned threads) const
    {
        // Pass 2 reads the middle image that pass 1 writes, so the passes run strictly one after
        // the other and only the bands within a pass run in parallel.
        for (const RenderAlgorithmCPUScaler* pass : {pass1.get(), pass2.get()}) {
            const DataTypes::Area total = pass->GetTotalProcessingArea();
            // yEnd is inclusive, hence the + 1.
            const std::uint64_t lines = total.yEnd - total.yStart + 1;
            // With one thread the work stays on the calling thread, whose CPU time is what the 1t
            // cases compare; a worker's time would not be counted there.
            if (threads == 1) {
                pass->Render(total);
                continue;
            }
            std::vector<std::thread> workers;
            for (unsigned i = 0; i < threads; ++i) {
                DataTypes::Area band = total;
                // Multiplying before dividing spreads the remainder and leaves neither gap nor
                // overlap: 10 lines on 4 threads give 0-1, 2-4, 5-6 and 7-9. There must be at
                // least as many lines as threads, or a band would come out empty with its end
                // before its start.
                band.yStart = total.yStart + i * lines / threads;
                band.yEnd = total.yStart + (i + 1) * lines / threads - 1;
                // The band is captured by value, because the local variable is gone by the time
                // the thread may read it.
                workers.emplace_back([pass, band] { pass->Render(band); });
            }
            // All bands must be finished before the outer loop goes on, as the next pass reads
            // rows from any of them.
            for (std::thread& t : workers)
                t.join();
        }
    }

    Image source, dest;
    std::unique_ptr<Image> middle;
    BufferDataQemMemory tableX, tableY;
    std::unique_ptr<RenderAlgorithmCPUScaler> pass1, pass2;
};

void ScaleOurs(benchmark::State& state, Shape s, unsigned threads)
{
    Host();
    // Allocation, filling and the filter tables are done here, outside the timed loop, which then
    // repeats the two passes on the same images.
    Passes passes(s);
    if (!passes.Valid()) {
        state.SkipWithError("scaler set-up failed");
        return;
    }
    for (auto _ : state) {
        passes.Render(threads);
        benchmark::DoNotOptimize(passes.dest.buffer.GetDataAddress());
    }
}

// Scales a planar float frame of the same size with swscale. The context is initialised once and
// both frames are reused, so the loop times the scaling alone, as in ScaleOurs.
void ScalePeer(benchmark::State& state, Shape s, unsigned threads)
{
    AVFrame* in = av_frame_alloc();
    AVFrame* out = av_frame_alloc();
    in->format = out->format = AV_PIX_FMT_GBRAPF32LE;
    in->width = static_cast<int>(s.sw), in->height = static_cast<int>(s.sh);
    out->width = static_cast<int>(s.dw), out->height = static_cast<int>(s.dh);
    if (av_frame_get_buffer(in, 0) < 0 || av_frame_get_buffer(out, 0) < 0) {
        state.SkipWithError("no frame");
        return;
    }
    // Plane p takes the place of component c in Image::Fill, so both sides scale the same kind of
    // smooth waves.
    for (int p = 0; p < 4; ++p)
        for (int y = 0; y < in->height; ++y)
            for (int x = 0; x < in->width; ++x)
                reinterpret_cast<float*>(in->data[p] + y * in->linesize[p])[x] =
                    0.5f + 0.4f * std::sin(0.05f * x * (p + 1) + 0.03f * y);
    // The context is configured through options because the thread count can't be given to
    // sws_getContext. The options must all be set before sws_init_context, which builds the
    // filters and the slice threads from them.
    SwsContext* sws = sws_alloc_context();
    av_opt_set_int(sws, "srcw", in->width, 0);
    av_opt_set_int(sws, "srch", in->height, 0);
    av_opt_set_int(sws, "src_format", AV_PIX_FMT_GBRAPF32LE, 0);
    av_opt_set_int(sws, "dstw", out->width, 0);
    av_opt_set_int(sws, "dsth", out->height, 0);
    av_opt_set_int(sws, "dst_format", AV_PIX_FMT_GBRAPF32LE, 0);
    av_opt_set_int(sws, "sws_flags", SWS_LANCZOS, 0);
    av_opt_set_int(sws, "threads", threads, 0);
    if (sws_init_context(sws, nullptr, nullptr) < 0) {
        state.SkipWithError("swscale refused the format");
        return;
    }
    for (auto _ : state) {
        if (sws_scale_frame(sws, out, in) < 0)
            state.SkipWithError("sws_scale_frame failed");
        benchmark::DoNotOptimize(out->data[0]);
    }
    sws_freeContext(sws);
    av_frame_free(&in);
    av_frame_free(&out);
}

constexpr std::uint64_t kMixWidth = 1920, kMixHeight = 1080;

void MixOurs(benchmark::State& state)
{
    Host();
    Image a(kMixWidth, kMixHeight), b(kMixWidth, kMixHeight), out(kMixWidth, kMixHeight);
    a.Fill();
    b.Fill();
    Mixer::ProcessingParametersMixer params;
    params.mXSize = kMixWidth;
    params.mYSize = kMixHeight;
    // Both sources and the destination use the whole frame, so no pixel is left out of the
    // comparison with MixLimit.
    params.mDestArea = params.mSourceArea1 = params.mSourceArea2 =
        DataTypes::Area(0, kMixWidth - 1, 0, kMixHeight - 1);
    params.mMixerMode = 1;
    params.mMixLevel = 0.25f;
    params.mNumberOfSources = 2;
    // RenderMixer takes its pitches in pixels, while the buffer reports bytes: 30,720 / 16 = 1920
    // if the rows have no padding. The three images have the same size, so one pitch serves them
    // all.
    const std::uint64_t pitch = a.buffer.GetBufferLinePitch() / 16;
    for (auto _ : state) {
        Mixer::RenderMixer(a.Line(0), pitch, b.Line(0), pitch, nullptr, 0, out.Line(0), pitch, params.mDestArea,
                           params);
        benchmark::DoNotOptimize(out.Line(0));
    }
}

// The mixer's bytes moved with nothing computed: each row reads the two
// sources' 16 bytes a pixel and writes the output's 16.
void MixLimit(benchmark::State& state)
{
    // Bytes for one row: 61,440 read and 30,720 written.
    const std::size_t in = 32u * kMixWidth, out = 16u * kMixWidth;
    // Filling both vectors writes to all their memory, so the first page accesses happen before
    // the timing.
    std::vector<char> from(in * kMixHeight, 1), to(out * kMixHeight, 2);
    qembench::CopyLimit limit(in, out);
    // One run outside the loop warms the caches and the copy code before anything is timed.
    limit.Run(to.data(), out, from.data(), in, kMixHeight);
    for (auto _ : state) {
        limit.Run(to.data(), out, from.data(), in, kMixHeight);
        benchmark::DoNotOptimize(to.data());
    }
}

void ScalerSetup(benchmark::State& state)
{
    Host();
    const DeviceHandleCPU device;
    const DataFormats::BitFormat bits(DataFormats::NumeralFLOAT, 32, DataFormats::BitTypeNormal, DataFormats::AlignmentNone,
                         DataFormats::EndiannessLittle);
    // Makes the description of a float RGBA image of any size, so source and destination differ in
    // their dimensions alone.
    const auto params = [&](std::uint64_t w, std::uint64_t h) {
        return ImageParameters(ImageFormat(w, h),
                               ColorEncoding(DataFormat(bits, DataFormats::ComponentFormat(DataFormats::OrderRGBA)),
                                             ColorFormat::CreateColorFormatWorkingRGBA()));
    };
    // The buffers are allocated once and no pixel is rendered; each iteration builds an operation
    // on them and destroys it again at its end.
    std::shared_ptr<BufferContext> source, dest;
    BufferMemory::AllocateMemory(source, device, params(1920, 1080));
    BufferMemory::AllocateMemory(dest, device, params(1280, 720));
    OperationParametersScaler scaler(1.0, 1.0, 0.0, 0.0, false, false, 0.0, 8, 64, 0.0, FilterFunctionSinc,
                                     FilterWindowLanczos3, ScalerFitModeStretch, FilterBoundaryMirror,
                                     FilterLimitNone, FilterModeBoth, true);
    scaler.SetDeviceType(Resource::DeviceCPU);
    const RenderResourceCPU cpu{device, DeviceContextCPU(8)};
    for (auto _ : state) {
        auto operation = scaler.CreateRenderOperation(cpu, {source}, dest, DataSetCEC::GetInstance(), params(8, 8));
        // The null test comes first, so the status is only asked of an operation that exists.
        if (!operation || operation->GetErrorStatus() != StatusSuccess)
            state.SkipWithError("scaler set-up failed");
        benchmark::DoNotOptimize(operation.get());
    }
}

}  // namespace

int main(int argc, char** argv)
{
    const struct {
        const char* name;
        Shape shape;
    } cases[] = {{"1080to720", {1920, 1080, 1280, 720}}, {"576to1080", {720, 576, 1920, 1080}}};
    for (const auto& c : cases) {
        for (unsigned threads : {1u, 2u, 4u, 8u}) {
            // The thread count follows the case name directly: 1080to720 on one thread becomes
            // Scale1080to7201t, with Ours or Peer added.
            const std::string name = std::string("Scale") + c.name + std::to_string(threads) + "t";
            // The shape and the thread count are stored by value with the benchmark, so they
            // remain valid after this loop has ended.
            auto* o = benchmark::RegisterBenchmark((name + "Ours").c_str(), ScaleOurs, c.shape, threads);
            auto* p = benchmark::RegisterBenchmark((name + "Peer").c_str(), ScalePeer, c.shape, threads);
            for (auto* b : {o, p}) {
                b->Unit(benchmark::kMillisecond);
                // With several threads the work happens outside the benchmark's own thread, whose
                // CPU time would miss it, so these cases go by wall time.
                if (threads > 1)
                    b->UseRealTime();
            }
        }
    }
    benchmark::RegisterBenchmark("Mix1080Ours", MixOurs)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Mix1080Limit", MixLimit)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ScalerSetup", ScalerSetup)->Unit(benchmark::kMicrosecond);
    std::printf("ScalerSetup: no peer (the set-up of our scaler passes alone)\n");
    return qembench::RunWithRatios(argc, argv, true);
}
