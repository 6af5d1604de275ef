// Control dispatch of qemml against the least the same answer costs:
//  - GetState: mlGetControls of ML_DEVICE_STATE_INT32 (the walk, the class
//    routing, the control lock, the answer) against taking the path's
//    control lock and copying the state into the entry by hand.
//  - GetTiming: mlGetControls of ML_VIDEO_TIMING_INT32 (one jack option
//    request to the simulated board, translated to an ML timing) against the
//    same sv_jack_option_get called directly.
// Each "Ours" case also counts heap allocations per call (operator new and
// malloc of the whole process while it runs): the dispatch allocates
// nothing. Run with --benchmark_enable_random_interleaving.
#include "bench/common/RatioReporter.h"
#include "qemml/base/qemml_path.h"
#include "qemml/ml.h"
#include "qemml/qemml.h"
#include "platform/sv/sv.h"
#include "testing/board/BoardFixture.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <new>

extern "C" void* __libc_malloc(std::size_t size);
extern "C" void* __libc_calloc(std::size_t count, std::size_t size);
extern "C" void* __libc_realloc(void* memory, std::size_t size);

namespace {

std::atomic<long> gAllocations{0};

}  // namespace

extern "C" void* malloc(std::size_t size)
{
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}

extern "C" void* calloc(std::size_t count, std::size_t size)
{
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, size);
}

extern "C" void* realloc(void* memory, std::size_t size)
{
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(memory, size);
}

namespace {

struct Session {
    qemtest::ScopedBoard board;
    MLopenid handle = 0;

    Session()
    {
        if (!board.Loaded())
            return;
        qemml_library_reset();
        qemml_library_attach();
        if (mlOpen(0x4030100000000000LL, nullptr, &handle) != ML_STATUS_NO_ERROR)
            handle = 0;
    }
    ~Session()
    {
        if (handle)
            mlClose(handle);
        qemml_library_reset();
    }
    qemml_path* Path() const { return reinterpret_cast<qemml_path*>(static_cast<std::intptr_t>(handle)); }
};

Session& TheSession()
{
    static Session session;
    return session;
}

MLpv One(MLint64 param)
{
    MLpv pv{};
    pv.param = param;
    return pv;
}

void Run(benchmark::State& state, MLint64 param)
{
    Session& s = TheSession();
    if (!s.handle) {
        state.SkipWithError("no simulated board");
        return;
    }
    // The count must see allocations at all.
    const long probe = gAllocations.load();
    int* sample = new int(1);
    benchmark::DoNotOptimize(sample);
    delete sample;
    if (gAllocations.load() == probe) {
        state.SkipWithError("allocations are not counted");
        return;
    }
    MLpv list[2] = {One(param), MLpv{}};
    const long before = gAllocations.load();
    for (auto _ : state) {
        if (mlGetControls(s.handle, list) != ML_STATUS_NO_ERROR)
            state.SkipWithError("get failed");
        benchmark::DoNotOptimize(list[0].value.int32);
    }
    state.counters["allocations/call"] = static_cast<double>(gAllocations.load() - before) /
                                         static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void GetStateOurs(benchmark::State& state)
{
    Run(state, ML_DEVICE_STATE_INT32);
}

void GetStatePeer(benchmark::State& state)
{
    Session& s = TheSession();
    if (!s.handle) {
        state.SkipWithError("no simulated board");
        return;
    }
    qemml_path* path = s.Path();
    MLpv list[2] = {One(ML_DEVICE_STATE_INT32), MLpv{}};
    for (auto _ : state) {
        std::lock_guard lock(path->controllock);
        list[0].value.int32 = path->state.load();
        list[0].length = 1;
        benchmark::DoNotOptimize(list[0].value.int32);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void GetTimingOurs(benchmark::State& state)
{
    Run(state, ML_VIDEO_TIMING_INT32);
}

void GetTimingPeer(benchmark::State& state)
{
    Session& s = TheSession();
    if (!s.handle) {
        state.SkipWithError("no simulated board");
        return;
    }
    qemml_path* path = s.Path();
    int mode = 0;
    for (auto _ : state) {
        if (sv_jack_option_get(path->sv, path->jack, 68, &mode) != SV_OK)
            state.SkipWithError("option failed");
        benchmark::DoNotOptimize(mode);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

}  // namespace

BENCHMARK(GetStateOurs);
BENCHMARK(GetStatePeer);
BENCHMARK(GetTimingOurs);
BENCHMARK(GetTimingPeer);

int main(int argc, char** argv)
{
    return qembench::RunWithRatios(argc, argv);
}
