// The render tree optimiser's ApplyPasses, once per render task: time and
// heap bytes allocated per call, on render trees with 0, 1, 2 and 4 board
// chains and on a 40-node mixed tree, as a share of the 16.7 ms period of
// 60 Hz video.
//
// A board chain is the whole shape the board does in one go: two sources,
// a primary correction and a scaler on each, a mixer, a 3D LUT and a sink,
// joined through temporaries, every operation on the board device (14
// nodes). The tree with 0 chains holds the same shape with its operations
// on the host, which the board pass may not fold. The mixed tree holds one
// board chain, a host chain of six operations, a host mixer of two
// corrections into a 3D LUT and a lone host operation.
//
// Cases, per tree:
//   ApplyPassesOurs   the optimiser as the render manager constructs it:
//                     the board pass matches the board template's shapes
//                     and folds each board chain into one combined board
//                     process node.
//   ApplyPassesLimit  a plain copy of the tree, the least any pass does
//                     (limit/ours is our share of it).
// Counters: frame_pct (CPU time per call as a percentage of the frame period),
// bytes and allocations per call, nodes of the tree, combined nodes made
// (checked against the number of board chains).
// Run in Release; each case reports CPU time.
#include "bench/common/RatioReporter.h"
#include "pcf/pcf/BufferMemory.h"
#include "pcf/pcf/pcf_operation_cc_lut3d.h"
#include "pcf/pcf/pcf_operation_cc_primary.h"
#include "pcf/pcf/pcf_operation_mixer.h"
#include "pcf/pcf/pcf_operation_qemhw_process.h"
#include "pcf/pcf/pcf_operation_scaler.h"
#include "pcf/pcf/pcf_tree_optimizer.h"
#include "testing/pcf/HostMemoryPool.h"
#include "testing/pcf/BoardLut3d.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <memory>
#include <new>
#include <vector>

namespace {
std::atomic<std::uint64_t> gAllocations{0};
std::atomic<std::uint64_t> gBytes{0};
}  // namespace

void* operator new(std::size_t size)
{
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    gBytes.fetch_add(size, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    gBytes.fetch_add(size, std::memory_order_relaxed);
    return std::malloc(size ? size : 1);
}
// The replaced operator new takes its memory from malloc.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

using namespace ProcessingCoreFramework;
using namespace ProcessingCoreFramework::Color;
using namespace ProcessingCoreFramework::ColorCorrection;
using namespace ProcessingCoreFramework::RenderTreeOptimization;

constexpr double kFramePeriod = 1.0 / 60.0;

ImageParameters Working()
{
    return ImageParameters(ImageFormat(1920, 1080, ImageFormats::ImageFieldType()),
                           ColorEncoding(DataFormat::CreateDataFormatWorkingQemHW(),
                                         ColorFormat::CreateColorFormatWorkingRGBA()));
}

// A 17-node identity 3D LUT over the board's input range.
using IdentityLut3d = qemtest::BoardLut3d;

// The operations the trees are made of, and host images for their sources
// and sinks.
class Builder {
public:
    Builder()
        : mHost(64u << 20), mPrimary(CCPrimary::InputParameters()),
          mScaler(1.0, 1.0, 0.0, 0.0, false, false, 0.0, 4, 64, 0.0, 1, 3, 1, 1, 1, 3, false), mMixer(3, 0.5, 0.0),
          mLut3d(CCLut3d::InputParameters(mIdentity.lut))
    {
    }
    bool Ok() const { return mOk; }

    // Two sources, correction and scaler on each, mixer, 3D LUT, sink.
    void Chain(RenderTree& rTree, std::int32_t device)
    {
        const auto cc_1 = Op(rTree, "cc_1", mPrimary, device, Image(), nullptr);
        const auto scaler_1 = Op(rTree, "scaler_1", mScaler, device, nullptr, nullptr);
        Link(rTree, cc_1, scaler_1, 0);
        const auto cc_0 = Op(rTree, "cc_0", mPrimary, device, Image(), nullptr);
        const auto scaler_0 = Op(rTree, "scaler_0", mScaler, device, nullptr, nullptr);
        Link(rTree, cc_0, scaler_0, 0);
        const auto mixer = Op(rTree, "mixer", mMixer, device, nullptr, nullptr);
        Link(rTree, scaler_0, mixer, 0);
        Link(rTree, scaler_1, mixer, 1);
        Link(rTree, mixer, Op(rTree, "lut3d", mLut3d, device, nullptr, Image()), 0);
    }
    // One board chain, a host chain of six operations, a host mixer of two
    // corrections into a 3D LUT, a lone host operation: 40 nodes.
    RenderTree Mixed()
    {
        RenderTree tree;
        Chain(tree, Resource::DeviceQEMHW);
        const OperationParameters* kinds[] = {&mPrimary, &mScaler};
        RenderNodeId previous = Op(tree, "host_0", mPrimary, Resource::DeviceCPU, Image(), nullptr);
        for (int i = 1; i < 6; ++i) {
            const auto next = Op(tree, "host", *kinds[i % 2], Resource::DeviceCPU, nullptr, i == 5 ? Image() : nullptr);
            Link(tree, previous, next, 0);
            previous = next;
        }
        const auto left = Op(tree, "host_cc", mPrimary, Resource::DeviceCPU, Image(), nullptr);
        const auto right = Op(tree, "host_cc", mPrimary, Resource::DeviceCPU, Image(), nullptr);
        const auto mixer = Op(tree, "host_mixer", mMixer, Resource::DeviceCPU, nullptr, nullptr);
        Link(tree, left, mixer, 0);
        Link(tree, right, mixer, 1);
        Link(tree, mixer, Op(tree, "host_lut3d", mLut3d, Resource::DeviceCPU, nullptr, Image()), 0);
        Op(tree, "lone", mScaler, Resource::DeviceCPU, Image(), Image());
        return tree;
    }

private:
    std::shared_ptr<BufferContext> Image()
    {
        std::shared_ptr<BufferContext> context;
        if (BufferMemory::AllocateMemory(context, DeviceHandleCPU(), Small()) != StatusSuccess)
            mOk = false;
        return context;
    }
    static ImageParameters Small()
    {
        return ImageParameters(ImageFormat(64, 16, ImageFormats::ImageFieldType()),
                               ColorEncoding(DataFormat::CreateDataFormatWorkingQemHW(),
                                             ColorFormat::CreateColorFormatWorkingRGBA()));
    }
    RenderNodeId Op(RenderTree& rTree, const char* pName, const OperationParameters& rParams, std::int32_t device,
                    const std::shared_ptr<BufferContext>& rSource, const std::shared_ptr<BufferContext>& rSink)
    {
        const auto id = rTree.AddOperation(pName, rParams, rSource, rSink);
        if (!id || !rTree.SetRenderNodeDeviceType(*id, device)) {
            mOk = false;
            return 0;
        }
        return *id;
    }
    void Link(RenderTree& rTree, RenderNodeId from, RenderNodeId to, std::uint32_t index)
    {
        if (!rTree.ConnectSource(to, from, index) || !rTree.InsertTemporary("t", Working(), from, to))
            mOk = false;
    }

    qemtest::HostMemory mHost;
    IdentityLut3d mIdentity;
    OperationParametersCCPrimary mPrimary;
    OperationParametersScaler mScaler;
    OperationParametersMixer mMixer;
    OperationParametersCCLut3d mLut3d;
    bool mOk = true;
};

// Tree by case: 0, 1, 2 and 4 board chains, then the mixed tree.
constexpr int kMixed = 40;
const RenderTree& Tree(int which)
{
    static Builder builder;
    static std::map<int, RenderTree> trees;
    auto it = trees.find(which);
    if (it != trees.end())
        return it->second;
    RenderTree tree;
    if (which == kMixed) {
        tree = builder.Mixed();
    } else if (which == 0) {
        builder.Chain(tree, Resource::DeviceCPU);
    } else {
        for (int i = 0; i < which; ++i)
            builder.Chain(tree, Resource::DeviceQEMHW);
    }
    if (!builder.Ok() || !tree.IsValid() || !tree.CheckIfComplete())
        std::abort();
    return trees.emplace(which, std::move(tree)).first->second;
}

template <class Call>
void Measure(benchmark::State& state, Call&& rCall)
{
    const RenderTree& input = Tree(static_cast<int>(state.range(0)));
    rCall(input);  // warm
    const std::uint64_t allocations = gAllocations.load();
    const std::uint64_t bytes = gBytes.load();
    for (auto _ : state) {
        if (!rCall(input)) {
            state.SkipWithError("optimiser failed");
            return;
        }
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["allocs_per_call"] = static_cast<double>(gAllocations.load() - allocations) / n;
    state.counters["bytes_per_call"] = static_cast<double>(gBytes.load() - bytes) / n;
    state.counters["nodes"] = static_cast<double>(input.GetNodeCount());
    // CPU seconds per call over the frame period, in percent (printed with
    // the rate's unit "s").
    state.counters["frame_pct"] =
        benchmark::Counter(n * kFramePeriod / 100.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Active nodes of a tree that carry the combined board process.
std::size_t CombinedNodes(const RenderTree& rTree)
{
    std::size_t count = 0;
    for (const RenderNodeId id : rTree.GetNodeList(false)) {
        if (dynamic_cast<const OperationParametersQEMHWProcess*>(rTree.GetGraph()[id].GetOperationParameters()))
            ++count;
    }
    return count;
}

void ApplyPassesOurs(benchmark::State& state)
{
    RenderTreeOptimizer optimizer;
    const int which = static_cast<int>(state.range(0));
    const std::size_t chains = which == kMixed ? 1 : static_cast<std::size_t>(which);
    RenderTree folded;
    if (!optimizer.ApplyPasses(Tree(which), folded) || CombinedNodes(folded) != chains) {
        state.SkipWithError("the board chains were not folded");
        return;
    }
    Measure(state, [&](const RenderTree& rInput) {
        RenderTree result;
        const bool ok = optimizer.ApplyPasses(rInput, result);
        benchmark::DoNotOptimize(result);
        return ok;
    });
    state.counters["combined"] = static_cast<double>(CombinedNodes(folded));
}

void CopyLimit(benchmark::State& state)
{
    Measure(state, [](const RenderTree& rInput) {
        RenderTree result;
        result = rInput;
        benchmark::DoNotOptimize(result);
        return true;
    });
}

void Trees(benchmark::internal::Benchmark* b)
{
    for (int which : {0, 1, 2, 4, kMixed})
        b->Arg(which);
    b->Unit(benchmark::kMicrosecond);
}
void ApplyPassesLimit(benchmark::State& state) { CopyLimit(state); }
BENCHMARK(ApplyPassesOurs)->Apply(Trees);
BENCHMARK(ApplyPassesLimit)->Apply(Trees);

}  // namespace

int main(int argc, char** argv)
{
    return qembench::RunWithRatios(argc, argv, true);
}
