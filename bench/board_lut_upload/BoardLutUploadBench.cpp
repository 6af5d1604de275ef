// LUT uploads per frame of a combined board process on the simulated board.
//
// Each render task makes its board operations anew, so every frame sets up
// one RenderOperationQEMHWProcess: its set-up uploads each LUT into the
// board's persistent LUT cache (one list per LUT, issued and waited for),
// and the frame's own list then pushes each LUT by its cache id, which the
// board resolves without copying the table again.
//
// Counted from the lists the board's render unit carried out: an upload is
// a LUT item ("LUT", "LTN", "CM3") that copied its table; a reuse is one
// that the board resolved by cache id (preceded by "SDM"). Cases:
//   PerFrame       as the render manager runs it: a new operation per frame,
//                  timed from set-up to completion. Its counter
//                  uploads_per_frame_without_reuse counts every LUT item of
//                  the frame list as a copy too: what a frame costs when the
//                  frame list cannot refer to the cached table by its id.
//   FrameListOnly  the same frames with the set-up outside the timing: the
//                  frame list's own share (what operations kept across
//                  frames, reusing their cached LUTs, would cost per frame).
// frame_pct is the CPU time of the calling thread per frame as a percentage
// of the 16.7 ms frame period; the simulated board completes each list on its
// own thread after its render delay, which only the wall time shows.
#include "bench/common/RatioReporter.h"
#include "pcf/pcf/BufferMemory.h"
#include "pcf/pcf/pcf_operation_cc_lut3d.h"
#include "pcf/pcf/pcf_operation_qemhw_process.h"
#include "pcf/pcf/pcf_step.h"
#include "platform/board/SimBoard.h"
#include "testing/board/BoardFixture.h"
#include "testing/pcf/HostMemoryPool.h"
#include "testing/pcf/BoardLut3d.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace ProcessingCoreFramework;
using namespace ProcessingCoreFramework::Color;
using namespace ProcessingCoreFramework::DataFormats;
using namespace ProcessingCoreFramework::ColorCorrection;
using qemboard::SimBoard;

constexpr double kFramePeriod = 1.0 / 60.0;

std::string Profile()
{
    return qemtest::StandardBoardProfile() + R"(
[device QEMDriver2]
boardtype = 28
devicetype = 10
memory = 0x4000000
clock = manual
render = 1
rendercap.188 = 1
)";
}

// A 17-node float RGB 3D LUT with detail (a hue twist), over the board's
// input range.
struct TwistLut3d : qemtest::BoardLut3d {
    TwistLut3d() : BoardLut3d(17, 0.1f) {}
};

ImageParameters Image()
{
    return ImageParameters(ImageFormat(1920, 1080, ImageFormats::ImageFieldType()),
                           ColorEncoding(DataFormat::CreateDataFormatWorkingQemHW(),
                                         ColorFormat::CreateColorFormatWorkingRGBA()));
}

struct Counts {
    std::size_t lists = 0, uploads = 0, reuses = 0;
};

Counts CountLists(const std::vector<std::string>& rLines)
{
    Counts c;
    for (const std::string& line : rLines) {
        ++c.lists;
        std::istringstream words(line);
        std::string word, previous;
        while (words >> word) {
            const std::string tag = word.substr(0, 3);
            if (tag == "LUT" || tag == "LTN" || tag == "CM3")
                ++(previous == "SDM" ? c.reuses : c.uploads);
            previous = word;
        }
    }
    return c;
}

// One simulated board with a render resource, two board images and the
// parameters of one combined process (one source, a 3D LUT).
class Session {
public:
    Session() : mBoard(Profile()), mHost(256u << 20)
    {
        if (!mBoard.Loaded() || sv_openex(&mSv, "PCI,card:2", 8, 0x40000, 0, 0) != SV_OK ||
            sv_render_open(mSv, &mRender) != SV_OK)
            return;
        mEvents = std::make_unique<QEMHWRenderEventContext>(QEMHWRenderHandle(mSv, mRender), true);
        mDevice = std::make_unique<DeviceHandleQEMHW>(QEMHWRenderHandle(mSv, mRender));
        mResource = std::make_unique<RenderResourceQEMHW>(*mDevice, DeviceContextQEMHW(mEvents.get()));
        BufferMemory::AllocateMemory(mSource, *mDevice, Image());
        BufferMemory::AllocateMemory(mDest, *mDevice, Image());
        mPass.AppendOperationParametersOutput(OperationParametersCCLut3d{CCLut3d::InputParameters(mLut.lut)});
    }
    ~Session()
    {
        mSource.reset();
        mDest.reset();
        mResource.reset();
        mDevice.reset();
        mEvents.reset();
        if (mRender)
            sv_render_close(mSv, mRender);
        if (mSv)
            sv_close(mSv);
    }
    bool Ready() const { return mResource && mSource && mDest && mPass.IsValid(); }

    std::unique_ptr<RenderOperation> SetUp() const
    {
        auto operation =
            mPass.CreateRenderOperation(*mResource, {mSource}, mDest, DataSetCEC::GetInstance(), Image());
        return operation && operation->GetErrorStatus() == StatusSuccess ? std::move(operation) : nullptr;
    }
    static bool Render(RenderOperation& rOperation)
    {
        while (RenderJob* job = rOperation.GetRenderJob()) {
            job->IssueRenderJob();
            RenderJob::ReturnRenderJob(job);
        }
        return rOperation.WaitForReady([] {}) && !rOperation.IsFailed();
    }
    static std::size_t LogSize() { return SimBoard::RenderLog("QEMDriver2").size(); }
    static std::vector<std::string> LogSince(std::size_t at)
    {
        const auto log = SimBoard::RenderLog("QEMDriver2");
        return std::vector<std::string>(log.begin() + static_cast<std::ptrdiff_t>(std::min(at, log.size())), log.end());
    }

private:
    qemtest::ScopedBoard mBoard;
    qemtest::HostMemory mHost;
    sv_handle* mSv = nullptr;
    sv_render_handle* mRender = nullptr;
    std::unique_ptr<QEMHWRenderEventContext> mEvents;
    std::unique_ptr<DeviceHandleQEMHW> mDevice;
    std::unique_ptr<RenderResourceQEMHW> mResource;
    std::shared_ptr<BufferContext> mSource, mDest;
    TwistLut3d mLut;
    OperationParametersQEMHWProcess mPass;
};

void Report(benchmark::State& state, const Counts& rCounts, std::size_t frames)
{
    const double f = static_cast<double>(frames);
    state.counters["lists_per_frame"] = static_cast<double>(rCounts.lists) / f;
    state.counters["uploads_per_frame"] = static_cast<double>(rCounts.uploads) / f;
    state.counters["reuses_per_frame"] = static_cast<double>(rCounts.reuses) / f;
    // CPU seconds per frame over the frame period, in percent (printed
    // with the rate's unit "s").
    state.counters["frame_pct"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kFramePeriod / 100.0,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The render log keeps the last 256 lists: a run of 40 frames stays well
// inside it, and each run starts on a fresh board.
constexpr int kFrames = 40;

void PerFrame(benchmark::State& state)
{
    Session s;
    if (!s.Ready()) {
        state.SkipWithError("no simulated board");
        return;
    }
    const std::size_t at = Session::LogSize();
    for (auto _ : state) {
        auto operation = s.SetUp();
        if (!operation || !Session::Render(*operation)) {
            state.SkipWithError("frame failed");
            return;
        }
    }
    const Counts c = CountLists(Session::LogSince(at));
    Report(state, c, static_cast<std::size_t>(state.iterations()));
    state.counters["uploads_per_frame_without_reuse"] =
        static_cast<double>(c.uploads + c.reuses) / static_cast<double>(state.iterations());
}
BENCHMARK(PerFrame)->Iterations(kFrames)->Repetitions(3)->Unit(benchmark::kMicrosecond);

void FrameListOnly(benchmark::State& state)
{
    Session s;
    if (!s.Ready()) {
        state.SkipWithError("no simulated board");
        return;
    }
    // Each iteration sets an operation up outside the timing and renders
    // its frame inside it.
    std::size_t setupLists = 0;
    Counts frames;
    for (auto _ : state) {
        state.PauseTiming();
        const std::size_t before = Session::LogSize();
        auto operation = s.SetUp();
        setupLists += Session::LogSize() - before;
        const std::size_t mark = Session::LogSize();
        state.ResumeTiming();
        if (!operation || !Session::Render(*operation)) {
            state.SkipWithError("frame failed");
            return;
        }
        state.PauseTiming();
        const Counts c = CountLists(Session::LogSince(mark));
        frames.lists += c.lists;
        frames.uploads += c.uploads;
        frames.reuses += c.reuses;
        state.ResumeTiming();
    }
    Report(state, frames, static_cast<std::size_t>(state.iterations()));
    state.counters["setup_lists_per_frame"] =
        static_cast<double>(setupLists) / static_cast<double>(state.iterations());
}
BENCHMARK(FrameListOnly)->Iterations(kFrames)->Repetitions(3)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    std::printf("PerFrame, FrameListOnly: no peer (no public library drives the board); see uploads_per_frame, "
                "reuses_per_frame and frame_pct\n");
    return qembench::RunWithRatios(argc, argv);
}
