// The processing framework's render manager, end to end:
// - MessagesOurs/N: render messages of one 1920x1080 float RGBA copy
//   operation, eight in flight as the processing bridge keeps them, issued
//   and queried through a manager whose host device has N render threads;
//   one iteration is eight messages.
// - MessagesPeer/N: N threads each memcpy one band of the same bytes, eight
//   times per iteration.
// - EmptyMessage: one message at a time whose operation does nothing: the
//   framework's cost per message (set-up on the issue thread, engine, mover,
//   query); the counter frame_share is that cost over a 60 Hz frame period.
// The ratios print last.

#include "bench/common/RatioReporter.h"
#include "pcf/pcf/pcf_manager.h"
#include "testing/pcf/HostMemoryPool.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace ProcessingCoreFramework;
using namespace ProcessingCoreFramework::DataFormats;

// One copy operation is taken through the framework's layers and timed against plain threads. An
// Image owns a frame and the buffer context that describes it; Message wraps two contexts and a
// CopyParameters in a render tree. CopyParameters creates a CopyOperation, which takes raw
// pointers out of the contexts and hands them to a CopyAlgorithm, whose Render does the memcpy.
// Nothing along that path owns pixel memory, so the Images must outlive the messages and the
// manager that use them.
constexpr std::uint64_t kWidth = 1920;
constexpr std::uint64_t kHeight = 1080;
// Bytes per row: four 32-bit floats per pixel make 16 bytes, so a row is 30,720 bytes and a frame
// 33,177,600.
constexpr std::uint64_t kPitch = kWidth * 16;
constexpr int kInFlight = 8;

ImageParameters FloatRgba()
{
    return ImageParameters(ImageFormat(kWidth, kHeight),
                           ColorEncoding(DataFormat(BitFormat(NumeralFLOAT, 32, BitTypeNormal, AlignmentNone,
                                                              EndiannessLittle),
                                                    ComponentFormat(OrderRGBA)),
                                         ColorFormat::CreateColorFormatWorkingRGBA()));
}

struct Image {
    // aligned_alloc expects a size that is a multiple of the alignment; this frame is exactly
    // 8,100 blocks of 4096 bytes. A new frame size has to keep that.
    Image() : memory(static_cast<char*>(std::aligned_alloc(4096, kPitch * kHeight)))
    {
        // Writing every byte maps the pages now, so that page faults don't land in the timed
        // loops.
        std::memset(memory, 1, kPitch * kHeight);
        const BufferDataSimple data(DeviceHandleCPU(), memory, kPitch * kHeight, kPitch, kHeight, 1, 0);
        context = std::make_shared<BufferContextSimple>(std::make_shared<BufferImage>(data, FloatRgba()));
    }
    // An Image has to stay where it was constructed: a member-wise copy would free the same block
    // twice. The benchmarks therefore create their vectors at full size and never grow them.
    ~Image() { std::free(memory); }
    char* memory;
    std::shared_ptr<BufferContext> context;
};

class CopyAlgorithm final : public RenderAlgorithmCPU {
public:
    // The area is given by its last column and row, 1919 and 1079, not by its size.
    CopyAlgorithm(const RenderResourceCPU& rResource, const char* pFrom, char* pTo)
        : RenderAlgorithmCPU(DataTypes::Area(0, kWidth - 1, 0, kHeight - 1), rResource), mpFrom(pFrom), mpTo(pTo)
    {
        SetErrorStatus(StatusSuccess);
    }
    // Copies whole rows and ignores the area's horizontal range, so areas that run in parallel
    // must differ in their rows. An area of 270 rows starting at row 270 begins at byte 8,294,400
    // in both frames. A null destination skips the copy but still reports success, which lets the
    // empty message complete normally.
    bool Render(const DataTypes::Area& rArea) const override
    {
        if (mpTo)
            std::memcpy(mpTo + rArea.yStart * kPitch, mpFrom + rArea.yStart * kPitch, rArea.GetSizeY() * kPitch);
        return true;
    }

private:
    const char* mpFrom;
    char* mpTo;
};

class CopyOperation final : public RenderOperation {
public:
    CopyOperation(const RenderResource& rResource, const std::vector<std::shared_ptr<BufferContext>>& rSources,
                  const std::shared_ptr<BufferContext>& rDest, bool copy)
        : RenderOperation(rResource, rSources, rDest), mCopy(copy)
    {
        // Called from this constructor because virtual calls made here reach this class's
        // overrides and find mCopy already set; from the base constructor neither would hold.
        SetupRenderOperationBase();
    }

protected:
    ErrorStatus SetupRenderAlgorithmsCPU(const RenderResourceCPU& rResource,
                                         std::vector<std::shared_ptr<RenderAlgorithm>>& rAlgorithms) override
    {
        // Uses the first image of the first source, so the operation needs at least one source
        // context.
        const BufferData* from = mSourceContexts[0]->GetBufferImage(0)->GetMemoryBuffer();
        const BufferData* to = mDestContext->GetBufferImage(0)->GetMemoryBuffer();
        rAlgorithms.push_back(std::make_shared<CopyAlgorithm>(rResource,
                                                              static_cast<const char*>(from->GetBufferPointer()),
                                                              mCopy ? static_cast<char*>(to->GetBufferPointer()) : nullptr));
        return StatusSuccess;
    }

private:
    bool mCopy;
};

class CopyParameters final : public OperationParameters {
public:
    explicit CopyParameters(bool copy) : mCopy(copy) {}
    bool IsValid() const override { return true; }
    std::unique_ptr<OperationParameters> Clone() const override { return std::make_unique<CopyParameters>(*this); }
    std::unique_ptr<RenderOperation> CreateRenderOperation(const RenderResource& rResource,
                                                           std::vector<std::shared_ptr<BufferContext>> sources,
                                                           std::shared_ptr<BufferContext> dest,
                                                           const boost::shared_ptr<DataSetCEC const>&,
                                                           const ImageParameters&) const override
    {
        return std::make_unique<CopyOperation>(rResource, sources, dest, mCopy);
    }
    bool GetImageParameters(const std::vector<ImageParameters>& rSources, const std::optional<ImageParameters>& rSink,
                            const ImageParameters& rWorking, std::vector<ImageParameters>& rSourceResults,
                            ImageParameters& rSinkResult) const override
    {
        return SetupImageParametersQemSw(rSources, rSink, rWorking, rSourceResults, rSinkResult);
    }
    bool GetSupportedDevices(std::vector<int>& rDevices) const override
    {
        // The CPU is the one device offered, matching the CPU set-up that CopyOperation overrides.
        rDevices = {Resource::DeviceCPU};
        return true;
    }
    bool IsEqual(const OperationParameters& rOther) const override
    {
        return dynamic_cast<const CopyParameters*>(&rOther) != nullptr;
    }

private:
    bool mCopy;
};

// A manager whose host device has the given number of render threads.
RenderConfig Config(std::uint32_t threads)
{
    const DeviceHandleCPU cpu;
    RenderConfig config(kInFlight);
    // The thread count is passed as a share of the cores. Four threads on 16 cores give 3.5 / 16 =
    // 0.21875, midway between the shares of three and four threads, so a small floating-point
    // error can't cross a whole thread. The share is capped at 1.0, so asking for 8 threads on 4
    // cores requests the whole CPU; the inner max avoids dividing by a core count of zero.
    config.AppendDevice(cpu, std::min(1.0, (threads - 0.5) / std::max(1u, cpu.GetCpuCoreCount())));
    return config;
}

RenderMessage Message(const Image& rFrom, const Image& rTo, bool copy)
{
    RenderTree tree;
    tree.AddOperation("Copy", CopyParameters(copy), rFrom.context, rTo.context);
    return RenderMessage(tree, Resource::DeviceCPU, FloatRgba());
}

void MessagesOurs(benchmark::State& state)
{
    const auto threads = static_cast<std::uint32_t>(state.range(0));
    qemtest::HostMemory host(16u << 20);
    // Each message gets its own pair of frames, so messages in flight together never write to the
    // same destination.
    std::vector<Image> from(kInFlight), to(kInFlight);
    std::vector<RenderMessage> messages;
    for (int i = 0; i < kInFlight; ++i)
        messages.push_back(Message(from[i], to[i], true));
    // Declared after the host memory and the frames, so it is destroyed before them.
    RenderManager manager(Config(threads), &host.Manager());
    if (!manager.IsValid()) {
        state.SkipWithError("manager not valid");
        return;
    }
    RenderMessage out;
    for (auto _ : state) {
        // All eight are issued before the first query so that their work can overlap; the loop
        // below then asks for as many results as were issued.
        for (const RenderMessage& message : messages)
            manager.IssueRenderMessage(message);
        for (int i = 0; i < kInFlight; ++i) {
            if (!manager.QueryRenderMessage(out) || out.GetStatus() != StatusSuccess) {
                state.SkipWithError("render failed");
                break;
            }
        }
    }
    manager.ShutDown();
    state.SetItemsProcessed(state.iterations() * kInFlight);
    // Counts each copied byte once, not as a read plus a write: 265,420,800 bytes per iteration.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kInFlight * kPitch * kHeight));
}

void MessagesPeer(benchmark::State& state)
{
    const auto threads = static_cast<std::uint64_t>(state.range(0));
    std::vector<Image> from(kInFlight), to(kInFlight);
    for (auto _ : state) {
        for (int m = 0; m < kInFlight; ++m) {
            std::vector<std::thread> workers;
            for (std::uint64_t i = 0; i < threads; ++i) {
                // The indices are captured by value because the loop moves on while the thread
                // runs; the references stay valid because the workers are joined before their
                // scope ends.
                workers.emplace_back([&, i, m] {
                    // Multiplying before dividing makes neighbouring bands meet exactly and the
                    // last one end at row 1080. With 8 threads, band 1 covers rows 135 to 269.
                    const std::uint64_t first = i * kHeight / threads;
                    const std::uint64_t end = (i + 1) * kHeight / threads;
                    std::memcpy(to[m].memory + first * kPitch, from[m].memory + first * kPitch,
                                (end - first) * kPitch);
                });
            }
            // Frames are copied one after another, and starting and joining the threads is part of
            // the measured time.
            for (std::thread& worker : workers)
                worker.join();
        }
        benchmark::DoNotOptimize(to[0].memory);
    }
    state.SetItemsProcessed(state.iterations() * kInFlight);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kInFlight * kPitch * kHeight));
}

void EmptyMessage(benchmark::State& state)
{
    qemtest::HostMemory host(16u << 20);
    Image from, to;
    const RenderMessage message = Message(from, to, false);
    RenderManager manager(Config(1), &host.Manager());
    RenderMessage out;
    for (auto _ : state) {
        // The next message is issued after the previous result is back, so the time is a full
        // round trip with no overlap.
        manager.IssueRenderMessage(message);
        if (!manager.QueryRenderMessage(out) || out.GetStatus() != StatusSuccess) {
            state.SkipWithError("render failed");
            break;
        }
    }
    manager.ShutDown();
    state.SetItemsProcessed(state.iterations());
    // The rate divides iterations / 60 by the elapsed time, and the inversion turns that into
    // seconds per message times 60. A message of 100 microseconds gives 0.006, or 0.6% of a frame.
    state.counters["frame_share"] =
        benchmark::Counter(static_cast<double>(state.iterations()) / 60.0,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Wall-clock time is used because the copying runs on other threads, which the CPU time of the
// benchmark's own thread would miss.
BENCHMARK(MessagesOurs)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(MessagesPeer)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(EmptyMessage)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    return qembench::RunWithRatios(argc, argv);
}
