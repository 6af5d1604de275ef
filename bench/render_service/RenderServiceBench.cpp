// The processing framework's render service running one operation:
// - CopyOurs/N: a 1920x1080 float RGBA copy operation (one CPU step cut into
//   N line bands) handed to a render service of N render threads through a
//   render operation list, until the list is ready.
// - CopyPeer/N: N threads each memcpy one band of the same lines.
// - EmptyJobs/N: an operation of 1080 one-line jobs whose algorithm does
//   nothing, on N render threads: the framework's cost per job
//   (items_per_second).
// The ratios print last.

#include "bench/common/RatioReporter.h"
#include "pcf/pcf/pcf_container_operation.h"
#include "pcf/pcf/pcf_service.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace ProcessingCoreFramework;
using namespace ProcessingCoreFramework::DataFormats;

// Measures how fast a render service finishes one operation, set against plain threads doing the
// same copy. RunService serves both framework cases: it wraps two Images in buffer contexts, then
// per iteration puts a fresh Operation into the list the service polls, wakes the scheduler and
// waits until the list is ready. The Operation supplies a CopyAlgorithm, whose Render handles one
// band of lines per call. The list and the images are shared with the render threads, so an
// iteration must be over before the next one clears the list.
constexpr std::uint64_t kWidth = 1920;
constexpr std::uint64_t kHeight = 1080;
// Bytes per line without padding: four 32-bit floats make 16 bytes a pixel, so 1920 * 16 = 30720.
constexpr std::uint64_t kPitch = kWidth * 16;

struct Image {
    // std::aligned_alloc wants a size that is a multiple of the alignment. Here 30720 * 1080 =
    // 33177600 = 8100 * 4096, so check this again when changing the dimensions.
    Image() : memory(static_cast<char*>(std::aligned_alloc(4096, kPitch * kHeight)))
    {
        // Touches every page up front, so that first-use page faults do not land in the timed
        // loops.
        std::memset(memory, 1, kPitch * kHeight);
    }
    ~Image() { std::free(memory); }
    char* memory;
};

ImageParameters FloatRgba()
{
    return ImageParameters(ImageFormat(kWidth, kHeight),
                           ColorEncoding(DataFormat(BitFormat(NumeralFLOAT, 32, BitTypeNormal, AlignmentNone,
                                                              EndiannessLittle),
                                                    ComponentFormat(OrderRGBA)),
                                         ColorFormat::CreateColorFormatWorkingRGBA()));
}

// Hands over the raw pointer while the Image keeps ownership, so the Image has to outlive the
// context and whatever renders through it.
std::shared_ptr<BufferContext> Context(Image& rImage)
{
    const BufferDataSimple data(DeviceHandleCPU(), rImage.memory, kPitch * kHeight, kPitch, kHeight, 1, 0);
    return std::make_shared<BufferContextSimple>(std::make_shared<BufferImage>(data, FloatRgba()));
}

class CopyAlgorithm final : public RenderAlgorithmCPU {
public:
    CopyAlgorithm(const DataTypes::Area& rArea, const RenderResourceCPU& rResource, const char* pFrom, char* pTo)
        : RenderAlgorithmCPU(rArea, rResource), mpFrom(pFrom), mpTo(pTo)
    {
        SetErrorStatus(StatusSuccess);
    }
    bool Render(const DataTypes::Area& rArea) const override
    {
        // The offsets come from the band's first line alone and whole lines are copied, whatever
        // the x range. Bands that do not overlap therefore write to separate memory and can run at
        // the same time. A null destination makes the job empty.
        if (mpTo)
            std::memcpy(mpTo + rArea.yStart * kPitch, mpFrom + rArea.yStart * kPitch, rArea.GetSizeY() * kPitch);
        return true;
    }

private:
    const char* mpFrom;
    char* mpTo;
};

// One CPU step of the copy (or of nothing, with a null destination).
class Operation final : public RenderOperation {
public:
    Operation(const RenderResourceCPU& rResource, const std::shared_ptr<BufferContext>& rSource,
              const std::shared_ptr<BufferContext>& rDest, const DataTypes::Area& rArea, bool copy)
        : RenderOperation(rResource, {rSource}, rDest), mArea(rArea), mCopy(copy)
    {
        // Runs in the body, after mArea and mCopy are initialised, because
        // SetupRenderAlgorithmsCPU reads both.
        SetupRenderOperationBase();
    }

protected:
    ErrorStatus SetupRenderAlgorithmsCPU(const RenderResourceCPU& rResource,
                                         std::vector<std::shared_ptr<RenderAlgorithm>>& rAlgorithms) override
    {
        const BufferData* from = mSourceContexts[0]->GetBufferImage(0)->GetMemoryBuffer();
        const BufferData* to = mDestContext->GetBufferImage(0)->GetMemoryBuffer();
        rAlgorithms.push_back(std::make_shared<CopyAlgorithm>(
            mArea, rResource, static_cast<const char*>(from->GetBufferPointer()),
            mCopy ? static_cast<char*>(to->GetBufferPointer()) : nullptr));
        return StatusSuccess;
    }

private:
    DataTypes::Area mArea;
    bool mCopy;
};

// Runs one operation per iteration through a service of N render threads.
void RunService(benchmark::State& state, bool copy, std::uint64_t lines, std::uint32_t jobs)
{
    const auto threads = static_cast<std::uint32_t>(state.range(0));
    Image from, to;
    const auto source = Context(from);
    const auto dest = Context(to);
    // The job count given here is the thread count for the copy, one band per thread, and 1080 for
    // the empty jobs, which with 1080 lines leaves one line per job.
    const RenderResourceCPU resource(DeviceHandleCPU(), DeviceContextCPU(jobs ? jobs : threads));
    auto list = std::make_shared<RenderOperationList>();
    // The lambda holds its own shared_ptr, so the list lives as long as the service can ask it for
    // jobs.
    RenderService service([list](const DeviceHandle& rHandle) { return list->GetRenderJob(rHandle); },
                          RenderConfigSet(DeviceHandleCPU(), threads, threads * 2));
    std::int64_t issued = 0;
    for (auto _ : state) {
        list->Clear();
        // Area bounds are inclusive: 1080 lines are 0 to 1079. Building the operation is part of
        // the measured time.
        list->AppendRenderOperation(
            0, std::make_shared<Operation>(resource, source, dest, DataTypes::Area(0, kWidth - 1, 0, lines - 1), copy),
            0);
        // Wakes the scheduler only once the operation is in the list, so that there is work to
        // find.
        service.WakeScheduler();
        if (!list->WaitForReady({})) {
            state.SkipWithError("render failed");
            break;
        }
        issued += jobs ? jobs : threads;
    }
    // Reached after a failed render too, since the loop is left by break and not by return.
    service.Join();
    // Counts jobs, not operations: ten iterations of EmptyJobs give 10800 items.
    state.SetItemsProcessed(issued);
    if (copy)
        state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPitch * kHeight));
}

void CopyOurs(benchmark::State& state) { RunService(state, true, kHeight, 0); }

void CopyPeer(benchmark::State& state)
{
    const auto threads = static_cast<std::uint64_t>(state.range(0));
    Image from, to;
    for (auto _ : state) {
        std::vector<std::thread> workers;
        for (std::uint64_t i = 0; i < threads; ++i) {
            // Takes i by value because the loop goes on changing it while the thread runs. The
            // references stay valid since all workers are joined within the iteration. Starting
            // the threads is timed as well.
            workers.emplace_back([&, i] {
                const std::uint64_t first = i * kHeight / threads;
                const std::uint64_t end = (i + 1) * kHeight / threads;
                std::memcpy(to.memory + first * kPitch, from.memory + first * kPitch, (end - first) * kPitch);
            });
        }
        for (std::thread& worker : workers)
            worker.join();
        benchmark::DoNotOptimize(to.memory);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPitch * kHeight));
}

void EmptyJobs(benchmark::State& state) { RunService(state, false, kHeight, kHeight); }

// Real time, because the copying happens on other threads and the main thread's CPU time would
// miss it.
BENCHMARK(CopyOurs)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(CopyPeer)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(EmptyJobs)->Arg(1)->Arg(4)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    return qembench::RunWithRatios(argc, argv);
}
