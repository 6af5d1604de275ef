// The subset machinery's two costs: set-up of a six-operation template of
// the board's shape (63 subsets, duplicate shapes removed by isomorphism
// tests), once per pass; and one match of the kept shapes in a 40-node
// mixed render tree, once per render task, as a share of a 60 Hz frame
// (frame_share). No public library matches render-tree shapes: there is no
// peer. Interleaved, CPU time.
#include "pcf/pcf/pcf_manager_optimization.h"

#include "bench/common/RatioReporter.h"

#include <benchmark/benchmark.h>
#include <boost/make_shared.hpp>

#include <cstdio>
#include <memory>
#include <typeinfo>

namespace {

using namespace ProcessingCoreFramework;
using namespace ProcessingCoreFramework::DataFormats;
using namespace ProcessingCoreFramework::RenderTreeOptimization;
using Graph = RenderTree::Graph;

// In seconds, the unit by which the benchmark library divides rate counters, so frame_share in
// MatchOurs comes out as a plain ratio.
constexpr double kFramePeriod = 1.0 / 60.0;

// Kind is not used in the body. It only makes each instantiation a class of its own, which is all
// that ShapeComparator tells operations apart by.
template <int Kind>
class BenchOperation final : public OperationParameters {
public:
    // One source suits the single-input operations; the mixers pass 2. The count plays no part in
    // matching, as CompareNodes looks at the class alone.
    explicit BenchOperation(std::uint32_t sources = 1) : mSources(sources) {}
    bool IsValid() const override { return true; }
    // The copy has the same Kind and source count, so typeid gives the same answer for a clone as
    // for the operation it came from.
    std::unique_ptr<OperationParameters> Clone() const override { return std::make_unique<BenchOperation>(*this); }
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
    std::uint32_t GetNumberOfRequiredSources() const override { return mSources; }
    bool GetSupportedDevices(std::vector<int>& rDevices) const override
    {
        rDevices = {Resource::DeviceCPU};
        return true;
    }
    // No operation equals another, not even its own clone; matching goes through ShapeComparator
    // instead.
    bool IsEqual(const OperationParameters&) const override { return false; }

private:
    std::uint32_t mSources;
};
using Correction = BenchOperation<0>;
using Scaler = BenchOperation<1>;
using Mixer = BenchOperation<2>;
using Lut3d = BenchOperation<3>;
using Other = BenchOperation<4>;

// Operations by class, temporaries by their numbers of inputs and outputs,
// edges by input index: the rules a board comparator applies.
class ShapeComparator final : public TreeSubsets::TreeComparator {
public:
    // The two sides are not interchangeable: the pattern's zero degrees act as wildcards, while
    // the marked-for-return test applies to the target only.
    bool CompareNodes(const Graph& rPattern, std::size_t p, const Graph& rTarget, std::size_t t) const override
    {
        const RenderNode& a = rPattern[p];
        const RenderNode& b = rTarget[t];
        if (a.GetType() != b.GetType())
            return false;
        // A pattern temporary without inputs or without outputs leaves that side open, and the
        // target may have any number there. With one input and no outputs, for example, it matches
        // a target temporary with one input and two outputs, but not one with two inputs.
        if (a.GetType() == RenderNodeTypeTemporary) {
            if (boost::in_degree(p, rPattern) && boost::in_degree(p, rPattern) != boost::in_degree(t, rTarget))
                return false;
            if (boost::out_degree(p, rPattern) && boost::out_degree(p, rPattern) != boost::out_degree(t, rTarget))
                return false;
            return !b.IsMarkedForReturn();
        }
        // Testing a's type is enough, since both types are equal by now. Nodes that are neither
        // temporaries nor operations never match, and the parameters must be present before they
        // are dereferenced below.
        if (a.GetType() != RenderNodeTypeOperation || !a.GetOperationParameters() || !b.GetOperationParameters())
            return false;
        // Dereferencing makes typeid yield the dynamic class, so Scaler and Mixer differ although
        // both are seen through OperationParameters.
        return typeid(*a.GetOperationParameters()) == typeid(*b.GetOperationParameters());
    }
    bool CompareEdges(const Graph& rPattern, const RenderTree::Edge& e1, const Graph& rTarget,
                      const RenderTree::Edge& e2) const override
    {
        // Keeps a mixer's inputs apart: a scaler feeding input 0 does not match one feeding input
        // 1.
        return rPattern[e1].targetindex == rTarget[e2].targetindex;
    }
};

RenderNodeId Op(RenderTree& rTree, const OperationParameters& rParams)
{
    return *rTree.AddOperation("op", rParams, nullptr, nullptr);
}

// Two correction-scaler branches meet in the mixer, which feeds the 3D LUT. Six operations give
// 2^6 - 1 = 63 non-empty subsets. The equal branches supply duplicates: the pair cc_0, scaler_0
// has the same shape as cc_1, scaler_1.
RenderTree BoardTemplate()
{
    RenderTree t;
    const auto cc_1 = Op(t, Correction());
    const auto scaler_1 = Op(t, Scaler());
    // ConnectSource takes the consumer first, then its source and the input index.
    t.ConnectSource(scaler_1, cc_1, 0);
    const auto cc_0 = Op(t, Correction());
    const auto scaler_0 = Op(t, Scaler());
    t.ConnectSource(scaler_0, cc_0, 0);
    const auto mixer = Op(t, Mixer(2));
    t.ConnectSource(mixer, scaler_0, 0);
    t.ConnectSource(mixer, scaler_1, 1);
    t.ConnectSource(Op(t, Lut3d()), mixer, 0);
    return t;
}

// 40 nodes: a whole board chain, a chain of correction, scaler and other
// operations, and a second mixer fed by other operations, joined through
// temporaries.
RenderTree MixedTree()
{
    const BitFormat eight(NumeralINT, 8, BitTypeNormal, AlignmentNone, EndiannessLittle);
    const ImageParameters image(ImageFormat(1920, 1080), ColorEncoding(DataFormat(eight, ComponentFormat(OrderRGBA)),
                                                                      ColorFormat::CreateColorFormatRGB()));
    RenderTree tree;
    // Takes the source first, the reverse of ConnectSource. The edge is made before the temporary
    // is put between its two ends, so each link adds one node to the tree.
    auto link = [&](RenderNodeId from, RenderNodeId to, std::uint32_t index) {
        tree.ConnectSource(to, from, index);
        tree.InsertTemporary("t", image, from, to);
    };
    // The board chain: 6 operations, 5 temporaries.
    const auto cc_1 = Op(tree, Correction());
    const auto scaler_1 = Op(tree, Scaler());
    link(cc_1, scaler_1, 0);
    const auto cc_0 = Op(tree, Correction());
    const auto scaler_0 = Op(tree, Scaler());
    link(cc_0, scaler_0, 0);
    const auto mixer = Op(tree, Mixer(2));
    link(scaler_0, mixer, 0);
    link(scaler_1, mixer, 1);
    const auto lut = Op(tree, Lut3d());
    link(mixer, lut, 0);
    // A chain of 8 operations and 7 temporaries.
    RenderNodeId previous = lut;
    const Correction correction;
    const Scaler scaler;
    const Other other;
    const OperationParameters* kinds[] = {&correction, &scaler, &other};
    // The kinds repeat as correction, scaler, other, so a correction feeds a scaler at i = 0, 3
    // and 6, the same pair that starts each board branch. The first operation is not linked, which
    // keeps this chain apart from the board's LUT.
    for (int i = 0; i < 8; ++i) {
        const auto next = Op(tree, *kinds[i % 3]);
        if (i > 0)
            link(previous, next, 0);
        previous = next;
    }
    // A mixer of two other operations into a 3D LUT: 4 operations, 3 temporaries.
    const auto left = Op(tree, Other());
    const auto right = Op(tree, Other());
    const auto second_mixer = Op(tree, Mixer(2));
    link(left, second_mixer, 0);
    link(right, second_mixer, 1);
    link(second_mixer, Op(tree, Lut3d()), 0);
    // Pad with lone operations to 40 nodes.
    while (tree.GetNodeCount() < 40)
        Op(tree, Other());
    // The linked parts hold 11 + 15 + 7 = 33 nodes, so the padding adds seven lone operations.
    return tree;
}

void SetupOurs(benchmark::State& state)
{
    // The template and comparator are built outside the loop, so their cost is not timed.
    const RenderTree templ = BoardTemplate();
    const auto comparator = boost::make_shared<ShapeComparator>();
    std::size_t shapes = 0;
    for (auto _ : state) {
        // A fresh object for each pass, so every Setup starts from nothing; its destruction is
        // timed too.
        TreeSubsets subsets;
        if (!subsets.Setup(templ, comparator)) {
            state.SkipWithError("set-up failed");
            return;
        }
        shapes = subsets.GetSubtreeList().size();
    }
    state.counters["shapes"] = static_cast<double>(shapes);
}
BENCHMARK(SetupOurs)->Unit(benchmark::kMillisecond);

void MatchOurs(benchmark::State& state)
{
    // Set up once, before timing starts, so the loop measures matching alone.
    TreeSubsets subsets;
    if (!subsets.Setup(BoardTemplate(), boost::make_shared<ShapeComparator>())) {
        state.SkipWithError("set-up failed");
        return;
    }
    const RenderTree input = MixedTree();
    std::size_t occurrences = 0;
    for (auto _ : state) {
        // A new map for each pass keeps results from piling up, and its size afterwards is that of
        // a single match.
        CandidateMap candidates;
        if (!subsets.Match(input, candidates)) {
            state.SkipWithError("match failed");
            return;
        }
        occurrences = candidates.size();
    }
    state.counters["occurrences"] = static_cast<double>(occurrences);
    // The rate is iterations * period / time, and inverting it gives time per match / period. For
    // example, 1,000 matches in 1 s give 16.67, inverted 0.06: a 1 ms match takes 6% of a frame.
    state.counters["frame_share"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kFramePeriod,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(MatchOurs)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    // The result is held so that the note is printed after the benchmarks have run and the exit
    // code still reaches the caller.
    const int result = qembench::RunWithRatios(argc, argv, true);
    std::printf("Setup, Match: no peer (no public library matches render-tree shapes); see frame_share\n");
    return result;
}
