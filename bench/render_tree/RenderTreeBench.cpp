// Copy plus render-order walk of a 50-node render tree whose 24 operations
// each carry a 33x33x33 RGB float table, against memcpy of the bytes that
// the copy and the walk clone (every table twice: once by the tree copy,
// once by the node copy the walk hands to its callback).
#include "bench/common/RatioReporter.h"
#include "pcf/pcf/pcf_tree.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace ProcessingCoreFramework;
using namespace ProcessingCoreFramework::DataFormats;

constexpr std::size_t kTableFloats = 33 * 33 * 33 * 3;
constexpr int kOperations = 24;
constexpr double kFramePeriod = 1.0 / 60.0;

class TableOperation final : public OperationParameters {
public:
    TableOperation() : mTable(kTableFloats, 0.5f) {}
    bool IsValid() const override { return true; }
    std::unique_ptr<OperationParameters> Clone() const override { return std::make_unique<TableOperation>(*this); }
    std::unique_ptr<RenderOperation> CreateRenderOperation(const RenderResource&,
                                                           std::vector<std::shared_ptr<BufferContext>>,
                                                           std::shared_ptr<BufferContext>,
                                                           const boost::shared_ptr<DataSetCEC const>&,
                                                           const ImageParameters&) const override
    {
        return nullptr;
    }
    bool GetImageParameters(const std::vector<ImageParameters>&, const std::optional<ImageParameters>&,
                            const ImageParameters&, std::vector<ImageParameters>&, ImageParameters&) const override
    {
        return false;
    }
    bool GetSupportedDevices(std::vector<int>& rDevices) const override
    {
        rDevices = {Resource::DeviceCPU};
        return true;
    }
    bool IsEqual(const OperationParameters&) const override { return false; }

private:
    std::vector<float> mTable;
};

class ValidContext final : public BufferContext {
public:
    std::shared_ptr<BufferImage> GetBufferImage(std::int32_t) const override { return nullptr; }
    bool IsValid() const override { return true; }
};

// source -> op -> temporary -> op ... -> op -> sink, plus a returned
// temporary sink on the last operation: 50 nodes.
RenderTree BuildTree()
{
    const BitFormat eight(NumeralINT, 8, BitTypeNormal, AlignmentNone, EndiannessLittle);
    const ImageParameters image(ImageFormat(1920, 1080), ColorEncoding(DataFormat(eight, ComponentFormat(OrderRGBA)),
                                                                      ColorFormat::CreateColorFormatRGB()));
    const auto context = std::make_shared<ValidContext>();
    const TableOperation table;
    RenderTree tree;
    RenderNodeId previous = *tree.AddOperation("lut0", table, context, nullptr);
    for (int i = 1; i < kOperations; ++i) {
        const RenderNodeId next = *tree.AddOperation("lut" + std::to_string(i), table, nullptr, nullptr);
        tree.ConnectSource(next, previous, 0);
        tree.InsertTemporary("tmp" + std::to_string(i), image, previous, next);
        previous = next;
    }
    tree.AddSink(previous, context);
    tree.AddSink(previous, image, Resource::DeviceCPU);
    return tree;
}

void CopyWalkOurs(benchmark::State& state)
{
    const RenderTree tree = BuildTree();
    if (tree.GetNodeCount() != 50) {
        state.SkipWithError("tree does not have 50 nodes");
        return;
    }
    for (auto _ : state) {
        RenderTree copy(tree);
        int visited = 0;
        copy.VisitByRenderOrder([&](std::uint32_t, std::uint32_t, RenderNodeId, const RenderNode& rNode) {
            benchmark::DoNotOptimize(rNode.GetOperationParameters());
            ++visited;
            return true;
        });
        benchmark::DoNotOptimize(visited);
    }
    // Time per copy and walk over the frame period, as a rate inverted.
    state.counters["frame_share"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kFramePeriod,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetBytesProcessed(state.iterations() * 2 * kOperations * kTableFloats * sizeof(float));
}
BENCHMARK(CopyWalkOurs)->Unit(benchmark::kMicrosecond);

// The limit: the same bytes by memcpy into fresh memory, in the same pattern
// of allocations: the tree copy's tables stay alive while the walk's node
// copies come and go one at a time.
void CopyWalkLimit(benchmark::State& state)
{
    const std::vector<float> table(kTableFloats, 0.5f);
    const std::size_t bytes = kTableFloats * sizeof(float);
    for (auto _ : state) {
        std::vector<std::unique_ptr<float[]>> kept;
        for (int i = 0; i < kOperations; ++i) {
            kept.emplace_back(new float[kTableFloats]);
            std::memcpy(kept.back().get(), table.data(), bytes);
            benchmark::DoNotOptimize(kept.back().get());
        }
        for (int i = 0; i < kOperations; ++i) {
            std::unique_ptr<float[]> copy(new float[kTableFloats]);
            std::memcpy(copy.get(), table.data(), bytes);
            benchmark::DoNotOptimize(copy.get());
        }
    }
    state.SetBytesProcessed(state.iterations() * 2 * kOperations * kTableFloats * sizeof(float));
}
BENCHMARK(CopyWalkLimit)->Unit(benchmark::kMicrosecond);

}  // namespace

// Prints "CopyWalk: limit/ours": memcpy's time over ours.
int main(int argc, char** argv)
{
    return qembench::RunWithRatios(argc, argv, true);
}
