// Random templates of up to 8 operations and random input trees through the
// subset set-up and matching. Nothing may crash; every occurrence must be an
// induced match of its pattern and no two occurrences may share an input
// node.
#include "pcf/pcf/pcf_manager_optimization.h"

#include <boost/make_shared.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <typeinfo>

namespace {

using namespace ProcessingCoreFramework;
using namespace ProcessingCoreFramework::DataFormats;
using namespace ProcessingCoreFramework::RenderTreeOptimization;
using Graph = RenderTree::Graph;

template <int Kind>
class FuzzOperation final : public OperationParameters {
public:
    explicit FuzzOperation(std::uint32_t sources) : mSources(sources) {}
    bool IsValid() const override { return true; }
    std::unique_ptr<OperationParameters> Clone() const override { return std::make_unique<FuzzOperation>(*this); }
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
    bool IsEqual(const OperationParameters&) const override { return false; }

private:
    std::uint32_t mSources;
};

// Operations by class, temporaries by type, edges by input index.
class FuzzComparator final : public TreeSubsets::TreeComparator {
public:
    bool CompareNodes(const Graph& rPattern, std::size_t p, const Graph& rTarget, std::size_t t) const override
    {
        const RenderNode& a = rPattern[p];
        const RenderNode& b = rTarget[t];
        if (a.GetType() != b.GetType())
            return false;
        if (a.GetType() == RenderNodeTypeTemporary)
            return true;
        if (a.GetType() != RenderNodeTypeOperation || !a.GetOperationParameters() || !b.GetOperationParameters())
            return false;
        return typeid(*a.GetOperationParameters()) == typeid(*b.GetOperationParameters());
    }
    bool CompareEdges(const Graph& rPattern, const RenderTree::Edge& e1, const Graph& rTarget,
                      const RenderTree::Edge& e2) const override
    {
        return rPattern[e1].targetindex == rTarget[e2].targetindex;
    }
};

struct Reader {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
    bool More() const { return at < size; }
    std::uint8_t Byte() { return at < size ? data[at++] : 0; }
};

void AddOperation(RenderTree& rTree, std::uint8_t code)
{
    const std::uint32_t sources = 1 + (code >> 2) % 2;
    switch (code % 3) {
    case 0:
        rTree.AddOperation("a", FuzzOperation<0>(sources), nullptr, nullptr);
        break;
    case 1:
        rTree.AddOperation("b", FuzzOperation<1>(sources), nullptr, nullptr);
        break;
    default:
        rTree.AddOperation("c", FuzzOperation<2>(sources), nullptr, nullptr);
        break;
    }
}

bool HasEdge(const Graph& rGraph, std::size_t from, std::size_t to)
{
    return boost::edge(from, to, rGraph).second;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Reader in{data, size};
    const BitFormat eight(NumeralINT, 8, BitTypeNormal, AlignmentNone, EndiannessLittle);
    const ImageParameters image(ImageFormat(16, 4), ColorEncoding(DataFormat(eight, ComponentFormat(OrderRGBA)),
                                                                  ColorFormat::CreateColorFormatRGB()));

    // The template: operations, edges from lower to higher IDs only.
    RenderTree templ;
    const std::size_t template_nodes = 1 + in.Byte() % 8;
    for (std::size_t i = 0; i < template_nodes; ++i)
        AddOperation(templ, in.Byte());
    const std::size_t template_edges = in.Byte() % 10;
    for (std::size_t i = 0; i < template_edges; ++i) {
        const std::size_t from = in.Byte() % template_nodes;
        const std::size_t to = in.Byte() % template_nodes;
        if (from < to)
            templ.ConnectSource(to, from, in.Byte() % 2);
    }
    TreeSubsets subsets;
    if (!subsets.Setup(templ, boost::make_shared<FuzzComparator>()))
        return 0;

    // The input: operations, connections through temporaries.
    RenderTree input;
    const std::size_t input_nodes = 1 + in.Byte() % 24;
    for (std::size_t i = 0; i < input_nodes; ++i)
        AddOperation(input, in.Byte());
    while (in.More()) {
        const std::size_t from = in.Byte() % input_nodes;
        const std::size_t to = in.Byte() % input_nodes;
        const std::uint32_t index = in.Byte() % 2;
        if (from < to && input.ConnectSource(to, from, index) && (in.Byte() & 1))
            input.InsertTemporary("t", image, from, to);
    }

    CandidateMap candidates;
    if (!subsets.Match(input, candidates))
        return 0;
    std::set<std::size_t> claimed;
    const Graph& target = input.GetGraph();
    for (const auto& entry : candidates) {
        const Graph& pattern = entry.second.second.GetGraph();
        if (entry.first.size() != boost::num_vertices(pattern))
            std::abort();
        for (const auto& p : entry.first) {
            if (!claimed.insert(p.second).second)
                std::abort();  // two occurrences share an input node
            for (const auto& q : entry.first) {
                if (HasEdge(pattern, p.first, q.first) != HasEdge(target, p.second, q.second))
                    std::abort();  // not induced
            }
        }
    }
    return 0;
}
