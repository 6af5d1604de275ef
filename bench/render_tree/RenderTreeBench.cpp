// Copy plus render-order walk of a 50-node render tree whose 24 operations
// each carry a 33x33x33 RGB float table, against memcpy of the bytes that
// the copy and the walk clone (every table twice: once by the tree copy,
// once by the node copy the walk hands to its callback).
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

void BM_CopyAndWalk(benchmark::State& state)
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
    state.counters["frame_share"] = benchmark::Counter(
        static_cast<double>(state.iterations()) / kFramePeriod, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetBytesProcessed(state.iterations() * 2 * kOperations * kTableFloats * sizeof(float));
}
BENCHMARK(BM_CopyAndWalk)->Unit(benchmark::kMicrosecond);

// The same bytes by memcpy, one table at a time into fresh memory.
void BM_MemcpySameBytes(benchmark::State& state)
{
    const std::vector<float> table(kTableFloats, 0.5f);
    for (auto _ : state) {
        for (int i = 0; i < 2 * kOperations; ++i) {
            std::unique_ptr<float[]> copy(new float[kTableFloats]);
            std::memcpy(copy.get(), table.data(), kTableFloats * sizeof(float));
            benchmark::DoNotOptimize(copy.get());
        }
    }
    state.SetBytesProcessed(state.iterations() * 2 * kOperations * kTableFloats * sizeof(float));
}
BENCHMARK(BM_MemcpySameBytes)->Unit(benchmark::kMicrosecond);

}  // namespace
