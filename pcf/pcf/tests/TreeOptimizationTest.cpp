// The render tree optimiser's subset machinery: sub-tree matching (induced,
// through a comparator), the permutation and temporary-node walks, and the
// subset pass's set-up and application.
#include "pcf/pcf/pcf_manager_optimization.h"
#include "platform/qemlog/LogCapture.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

using namespace ProcessingCoreFramework;
using namespace ProcessingCoreFramework::DataFormats;
using namespace ProcessingCoreFramework::RenderTreeOptimization;
using Graph = RenderTree::Graph;

// Operation parameters of a kind (told apart by class) and a number of
// sources.
template <int Kind>
class KindOperation final : public OperationParameters {
public:
    // The source count is kept per object and takes no part in comparison, so OpB() and OpB(2)
    // count as the same kind. Nodes that take more than one connection, such as a mixer, need the
    // higher count.
    explicit KindOperation(std::uint32_t sources = 1) : mSources(sources) {}
    bool IsValid() const override { return true; }
    std::unique_ptr<OperationParameters> Clone() const override { return std::make_unique<KindOperation>(*this); }
    std::unique_ptr<RenderOperation> CreateRenderOperation(const RenderResource&,
                                                           std::vector<std::shared_ptr<BufferContext>>,
                                                           std::shared_ptr<BufferContext>,
                                                           const boost::shared_ptr<DataSetCEC const>&,
                                                           const ImageParameters&) const override
    {
        // The tests in this program look at tree structure and never render, so no operation is
        // built here.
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
        rDevices = {Resource::DeviceCPU, Resource::DeviceQEMHW};
        return true;
    }
    bool IsEqual(const OperationParameters& rOther) const override
    {
        // The pointer form of dynamic_cast yields null for another class instead of throwing, so
        // parameters of a different kind simply compare unequal. mSources is left out on purpose
        // of the result: OpB(2) equals OpB().
        return dynamic_cast<const KindOperation*>(&rOther) != nullptr;
    }

private:
    std::uint32_t mSources;
};
using OpA = KindOperation<0>;
using OpB = KindOperation<1>;

// Reports itself valid without holding an image, which is enough to mark a node as having a source
// or a sink.
class ValidContext final : public BufferContext {
public:
    std::shared_ptr<BufferImage> GetBufferImage(std::int32_t) const override { return nullptr; }
    bool IsValid() const override { return true; }
};

// Operations match operations, temporaries temporaries; every edge matches.
class AllEqualComparator final : public TreeSubsets::TreeComparator {
public:
    // Neither names nor parameter classes are looked at, so an OpA node matches an OpB node. Node
    // types other than these two match nothing, not even their own type.
    bool CompareNodes(const Graph& rPattern, std::size_t p, const Graph& rTarget, std::size_t t) const override
    {
        const auto type = rPattern[p].GetType();
        return type == rTarget[t].GetType() && (type == RenderNodeTypeOperation || type == RenderNodeTypeTemporary);
    }
    bool CompareEdges(const Graph&, const RenderTree::Edge&, const Graph&, const RenderTree::Edge&) const override
    {
        return true;
    }
};

// Operations match by parameter class, edges by input index; every node the
// comparator is asked about is recorded.
class ClassComparator final : public TreeSubsets::TreeComparator {
public:
    bool CompareNodes(const Graph& rPattern, std::size_t p, const Graph& rTarget, std::size_t t) const override
    {
        // Recorded before any check can return, so that nodes which are then refused show up as
        // well.
        mAsked.push_back(t);
        const RenderNode& a = rPattern[p];
        const RenderNode& b = rTarget[t];
        if (a.GetType() != b.GetType())
            return false;
        if (a.GetType() == RenderNodeTypeTemporary)
            return true;
        if (a.GetType() != RenderNodeTypeOperation || !a.GetOperationParameters() || !b.GetOperationParameters())
            return false;
        // typeid on the dereferenced pointers compares the dynamic classes. The null checks above
        // must come first, since typeid of a dereferenced null pointer throws std::bad_typeid.
        return typeid(*a.GetOperationParameters()) == typeid(*b.GetOperationParameters());
    }
    bool CompareEdges(const Graph& rPattern, const RenderTree::Edge& e1, const Graph& rTarget,
                      const RenderTree::Edge& e2) const override
    {
        return rPattern[e1].targetindex == rTarget[e2].targetindex;
    }
    // Mutable because CompareNodes is const. The list grows over all searches made with the same
    // comparator and is never cleared.
    mutable std::vector<std::size_t> mAsked;
};

// Image parameters that a temporary accepts; default-constructed ones are refused, which
// TempNodeAddVisitorTest relies on.
ImageParameters Rgba()
{
    const BitFormat eight(NumeralINT, 8, BitTypeNormal, AlignmentNone, EndiannessLittle);
    return ImageParameters(ImageFormat(16, 4),
                           ColorEncoding(DataFormat(eight, ComponentFormat(OrderRGBA)), ColorFormat::CreateColorFormatRGB()));
}

// IDs are handed out in the order of the calls, starting at 0, and the tests use that in their
// expected maps and edges. A failed add is reported but does not stop the test: it returns 0,
// which is also the ID of the first node, so later mismatches may only be a consequence.
RenderNodeId Add(RenderTree& rTree, const std::string& name, const OperationParameters& rParams)
{
    const auto id = rTree.AddOperation(name, rParams, nullptr, nullptr);
    EXPECT_TRUE(id);
    return id.value_or(0);
}

void Connect(RenderTree& rTree, RenderNodeId from, RenderNodeId to, std::uint32_t index = 0)
{
    // ConnectSource takes the target first and the source second, the reverse of this helper's
    // order.
    EXPECT_TRUE(rTree.ConnectSource(to, from, index));
}

// from -> temporary -> to, as an input tree holds it.
void ConnectThroughTemporary(RenderTree& rTree, RenderNodeId from, RenderNodeId to, std::uint32_t index = 0)
{
    // The temporary goes into an existing connection, so the direct edge has to be made first.
    Connect(rTree, from, to, index);
    EXPECT_TRUE(rTree.InsertTemporary("T", Rgba(), from, to));
}

// (source, target, input index) of every edge, in the graph's edge order.
std::vector<std::tuple<std::size_t, std::size_t, std::uint32_t>> Edges(const RenderTree& rTree)
{
    // The order follows the graph's edge storage. A caller that expects several edges in a fixed
    // order has to sort the result.
    std::vector<std::tuple<std::size_t, std::size_t, std::uint32_t>> edges;
    const Graph& g = rTree.GetGraph();
    for (const auto& e : boost::make_iterator_range(boost::edges(g)))
        edges.emplace_back(boost::source(e, g), boost::target(e, g), g[e].targetindex);
    return edges;
}

std::vector<std::string> Names(const RenderTree& rTree)
{
    std::vector<std::string> names;
    // Walks the IDs upwards, so a name's position in the list is its node's ID.
    for (RenderNodeId id = 0; id < rTree.GetNodeCount(); ++id)
        names.push_back(rTree.GetGraph()[id].GetName());
    return names;
}

// ----------------------------------------------------------------- matching

TEST(SubtreeMatchTest, EdgeCasesOfTheSearch)
{
    AllEqualComparator all;
    RenderTree empty;
    RenderTree one;
    Add(one, "a", OpA());
    RenderTree two;
    // The language leaves open which Add runs first, so either node may get ID 0. The edge runs
    // from "a" to "b" in both cases, and the comparator used here does not tell the two apart.
    Connect(two, Add(two, "a", OpA()), Add(two, "b", OpA()));
    RenderTree unconnected_two;
    Add(unconnected_two, "a", OpA());
    Add(unconnected_two, "b", OpA());

    struct Case {
        const char* what;
        const RenderTree* pattern;
        const RenderTree* target;
        bool found;
        std::size_t maps;
    };
    // An empty pattern fits a non-empty target once, with a map that has no entries, while an
    // empty target gives nothing at all. The single node fits either node of the pair, giving {0
    // -> 0} and {0 -> 1}.
    const Case cases[] = {
        {"more nodes than the target", &two, &one, false, 0},
        {"more edges than the target", &two, &unconnected_two, false, 0},
        {"both empty", &empty, &empty, false, 0},
        {"empty pattern", &empty, &two, true, 1},
        {"one node into two", &one, &two, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The flag and the list start afresh for each case because a search adds to what they
        // already hold.
        bool found = false;
        CorrespondenceMapList maps;
        MatchSubtrees(*c.pattern, *c.target, all, {}, found, maps);
        EXPECT_EQ(found, c.found);
        ASSERT_EQ(maps.size(), c.maps);
        if (c.pattern == &empty && c.maps == 1) {
            EXPECT_TRUE(maps[0].empty());
        }
    }

    // Isomorphism: counts that differ give nothing; equal trees one map each.
    bool found = false;
    CorrespondenceMapList maps;
    MatchIsomorphisms(one, two, all, found, maps);
    EXPECT_FALSE(found);
    // Without edges to tie them down, the two nodes map onto themselves and onto each other: {0 ->
    // 0, 1 -> 1} and {0 -> 1, 1 -> 0}.
    MatchIsomorphisms(unconnected_two, unconnected_two, all, found, maps);
    EXPECT_TRUE(found);
    EXPECT_EQ(maps.size(), 2u);
}

TEST(SubtreeMatchTest, ExcludedNodesNeverReachTheComparator)
{
    RenderTree pattern;
    Add(pattern, "a", OpA());
    RenderTree target;
    Add(target, "x", OpA());
    Add(target, "y", OpA());
    ClassComparator comparator;
    bool found = false;
    CorrespondenceMapList maps;
    MatchSubtrees(pattern, target, comparator, {0}, found, maps);
    ASSERT_EQ(maps.size(), 1u);
    // Maps run from pattern ID to target ID. Target node 0 is excluded, so pattern node 0 can only
    // land on node 1.
    EXPECT_EQ(maps[0], (CorrespondenceMap{{0, 1}}));
    for (const std::size_t asked : comparator.mAsked)
        EXPECT_NE(asked, 0u);

    // Both target nodes are excluded now. The list still holds the map of the first search, so a
    // size of 1 means that nothing was added.
    MatchSubtrees(pattern, target, comparator, {0, 1}, found, maps);
    EXPECT_EQ(maps.size(), 1u) << "no other node fits";
}

TEST(SubtreeMatchTest, BranchesInducedMatchAndAppending)
{
    AllEqualComparator all;
    // Two interchangeable branches into a two-input node.
    RenderTree fork;
    const auto a = Add(fork, "a", OpA());
    const auto b = Add(fork, "b", OpA());
    const auto m = Add(fork, "m", OpB(2));
    Connect(fork, a, m, 0);
    Connect(fork, b, m, 1);
    bool found = false;
    CorrespondenceMapList maps;
    // The comparator ignores input indices, so a and b may swap: {0 -> 0, 1 -> 1, 2 -> 2} and {0
    // -> 1, 1 -> 0, 2 -> 2}. Comparing edges by index would leave the first map only.
    MatchSubtrees(fork, fork, all, {}, found, maps);
    EXPECT_TRUE(found);
    ASSERT_EQ(maps.size(), 2u);
    EXPECT_EQ(maps[0].size(), 3u);
    EXPECT_NE(maps[0], maps[1]);

    // A second call appends and keeps the flag.
    RenderTree single;
    Add(single, "s", OpA());
    // With all three nodes excluded nothing can be found, yet the flag stays true from the search
    // before and the two maps remain.
    MatchSubtrees(single, fork, all, {0, 1, 2}, found, maps);
    EXPECT_TRUE(found);
    EXPECT_EQ(maps.size(), 2u);
    // Only node 2 is left. It is an OpB node and the pattern an OpA node, but this comparator
    // looks at the node type alone.
    MatchSubtrees(single, fork, all, {0, 1}, found, maps);
    ASSERT_EQ(maps.size(), 3u);
    EXPECT_EQ(maps[2], (CorrespondenceMap{{0, 2}}));

    // An extra edge between matched nodes: not an induced match.
    RenderTree closed = fork;
    Connect(closed, a, b, 0);
    found = false;
    CorrespondenceMapList none;
    // The target has three edges against the pattern's two, so the counts do not rule it out. Any
    // map covers all three nodes and with them the edge a -> b, which has no partner in the
    // pattern.
    MatchSubtrees(fork, closed, all, {}, found, none);
    EXPECT_FALSE(found);
    EXPECT_TRUE(none.empty());

    // Maps order by the standard rule: the shorter is smaller when the
    // common entries are equal; else the first differing pair decides.
    EXPECT_LT((CorrespondenceMap{{0, 5}}), (CorrespondenceMap{{0, 5}, {1, 2}}));
    // Length does not matter here: the first pairs differ, and 1 is less than 2, so the two-entry
    // map is the smaller.
    EXPECT_LT((CorrespondenceMap{{0, 1}, {1, 9}}), (CorrespondenceMap{{0, 2}}));
}

// ------------------------------------------------------------------ visitors

// The subset trees and node maps of every subset of the template's nodes,
// members added in node order.
struct Subsets {
    // The three vectors run in parallel. The subset with bit mask m sits at index m - 1, where bit
    // i stands for template node i.
    std::vector<RenderTree> trees;
    // From template node ID to the node's ID in the subset's own tree.
    std::vector<NodeMap> maps;
    // Starts as true and turns false for a subset in which a connection could not be made.
    std::vector<bool> hints;
};

// The trees are filled with nodes only; ConnectTemplateSubsets adds the edges. Each template node
// must carry operation parameters, since they are dereferenced without a check.
Subsets MakeSubsets(const RenderTree& rTemplate)
{
    Subsets s;
    const std::size_t n = rTemplate.GetNodeCount();
    // One slot for each non-empty subset: 3 nodes give 7, the 6 nodes of the board template give
    // 63. The number doubles with each further node, so this suits small templates.
    const std::size_t count = (std::size_t{1} << n) - 1;
    s.trees.resize(count);
    s.maps.resize(count);
    s.hints.assign(count, true);
    // Example: mask 5 is the subset {0, 2}. Its tree is trees[4], and its map is {0 -> 0, 2 -> 1},
    // because members are numbered in the order they are added.
    for (std::size_t mask = 1; mask <= count; ++mask) {
        for (std::size_t i = 0; i < n; ++i) {
            if (mask & (std::size_t{1} << i)) {
                const RenderNode& node = rTemplate.GetGraph()[i];
                s.maps[mask - 1][i] = Add(s.trees[mask - 1], node.GetName(), *node.GetOperationParameters());
            }
        }
    }
    return s;
}

// Builds the subset's bit mask, for example {0, 2} gives 1 + 4 = 5; a repeated member changes
// nothing. Callers subtract 1 to get the slot, so the list must not be empty: mask 0 has no slot.
std::size_t Mask(std::initializer_list<std::size_t> members)
{
    std::size_t mask = 0;
    for (const std::size_t m : members)
        mask |= std::size_t{1} << m;
    return mask;
}

TEST(PermuteVisitorTest, ChainContractsLeftOutNodes)
{
    RenderTree chain;
    const auto a = Add(chain, "a", OpA());
    const auto b = Add(chain, "b", OpA());
    // Two sources, so that b can feed input 1. An index other than 0 shows which of the two edges
    // lends its input to the contracted one.
    const auto c = Add(chain, "c", OpA(2));
    Connect(chain, a, b, 0);
    Connect(chain, b, c, 1);
    Subsets s = MakeSubsets(chain);
    ConnectTemplateSubsets(chain, s.trees, s.hints, s.maps);
    using E = std::tuple<std::size_t, std::size_t, std::uint32_t>;
    EXPECT_EQ(Edges(s.trees[Mask({0, 2}) - 1]), (std::vector<E>{{0, 1, 1}})) << "a -> c at b -> c's input";
    EXPECT_EQ(Edges(s.trees[Mask({0, 1}) - 1]), (std::vector<E>{{0, 1, 0}}));
    EXPECT_EQ(Edges(s.trees[Mask({1, 2}) - 1]), (std::vector<E>{{0, 1, 1}}));
    // With no node left out there is nothing to contract, so a -> c must not appear beside the two
    // real edges.
    EXPECT_EQ(Edges(s.trees[Mask({0, 1, 2}) - 1]).size(), 2u);
}

// The board's template: two corrections each into a scaler, both scalers
// into a mixer, the mixer into a 3D LUT. Node IDs 0 to 5.
RenderTree BoardTemplate()
{
    RenderTree t;
    const auto cc_1 = Add(t, "cc_1", OpA());
    const auto scaler_1 = Add(t, "scaler_1", OpB());
    Connect(t, cc_1, scaler_1, 0);
    const auto cc_0 = Add(t, "cc_0", OpA());
    const auto scaler_0 = Add(t, "scaler_0", OpB());
    Connect(t, cc_0, scaler_0, 0);
    const auto mixer = Add(t, "mixer", KindOperation<2>(2));
    Connect(t, scaler_0, mixer, 0);
    Connect(t, scaler_1, mixer, 1);
    const auto lut3d = Add(t, "lut3d", KindOperation<3>());
    Connect(t, mixer, lut3d, 0);
    return t;
}

TEST(PermuteVisitorTest, BoardTemplateSubsets)
{
    // The values must follow the order in which BoardTemplate adds its nodes, as they serve as
    // template node IDs.
    enum { cc_1, scaler_1, cc_0, scaler_0, mixer, lut3d };
    const RenderTree board = BoardTemplate();
    Subsets s = MakeSubsets(board);
    ConnectTemplateSubsets(board, s.trees, s.hints, s.maps);
    using E = std::tuple<std::size_t, std::size_t, std::uint32_t>;
    struct Case {
        std::initializer_list<std::size_t> members;
        std::vector<E> edges;  // in subset-tree IDs (members in template order)
    };
    // When the mixer is left out, its two branches compete for the single input of lut3d. In
    // {scaler_1, scaler_0, lut3d} only scaler_1 (subset ID 0) is joined to lut3d (ID 2), and
    // scaler_0 stays loose. When only the scalers are left out, each correction takes over its
    // scaler's mixer input: cc_1 goes to input 1, cc_0 to input 0.
    const Case cases[] = {
        {{cc_1, lut3d}, {{0, 1, 0}}},
        {{scaler_0, lut3d}, {{0, 1, 0}}},  // through the mixer's pending connection
        {{cc_0, lut3d}, {}},
        {{scaler_1, scaler_0, lut3d}, {{0, 2, 0}}},
        {{cc_0, mixer}, {{0, 1, 0}}},
        {{cc_1, mixer}, {{0, 1, 1}}},
        {{cc_1, cc_0, mixer}, {{0, 2, 1}, {1, 2, 0}}},
    };
    for (const Case& c : cases) {
        const std::size_t mask = Mask(c.members);
        SCOPED_TRACE(mask);
        auto edges = Edges(s.trees[mask - 1]);
        // Edges are compared as a set. Tuples sort by source, then target, then index, and the
        // expected lists are written in that order.
        std::sort(edges.begin(), edges.end());
        EXPECT_EQ(edges, c.edges);
        // A subset that ends up without an edge, such as {cc_0, lut3d}, is not a failure and keeps
        // its hint.
        EXPECT_TRUE(s.hints[mask - 1]);
    }
}

TEST(PermuteVisitorTest, FailedConnectionStopsThatSubsetAndLaterOnes)
{
    RenderTree chain;
    const auto a = Add(chain, "a", OpA());
    const auto b = Add(chain, "b", OpA());
    const auto c = Add(chain, "c", OpA());
    Connect(chain, a, b);
    Connect(chain, b, c);
    Subsets s = MakeSubsets(chain);
    // The mask of {a, b} is 3, so this is slot 2. Its tree has the IDs 0 and 1 only, which makes
    // connecting a -> b fail there.
    s.maps[Mask({0, 1}) - 1][1] = 99;  // b of {a, b} names no node of its tree
    QemLog::Capture log;
    ConnectTemplateSubsets(chain, s.trees, s.hints, s.maps);
    EXPECT_TRUE(log.Has("Error connecting edge for existing nodes"));
    EXPECT_FALSE(s.hints[Mask({0, 1}) - 1]);
    EXPECT_TRUE(Edges(s.trees[Mask({1, 2}) - 1]).empty()) << "b -> c comes after the failure";
    EXPECT_EQ(Edges(s.trees[Mask({0, 1, 2}) - 1]).size(), 1u) << "a -> b came before it";
}

TEST(TempNodeAddVisitorTest, NamesAndIdsOfTemporaries)
{
    RenderTree tree;
    const auto x = Add(tree, "x", OpA());
    const auto y = Add(tree, "y", OpA());
    const auto z = Add(tree, "z", OpB(2));
    Connect(tree, x, z, 0);
    Connect(tree, y, z, 1);
    RenderTree with = tree;
    // The first tree is walked and the copy receives the temporaries, so the walk is not disturbed
    // by its own insertions. New nodes get the IDs after the existing ones, here 3 and 4.
    InsertTemporaries(tree, with, Rgba());
    ASSERT_EQ(with.GetNodeCount(), 5u);
    // The numbers in a name are the source and target IDs of the edge. z is entered twice, and the
    // second edge into it gets the other prefix.
    EXPECT_EQ(with.GetGraph()[3].GetName(), "DirectTemporary0to2");
    EXPECT_EQ(with.GetGraph()[4].GetName(), "CrossTemporary1to2");
    EXPECT_EQ(with.GetGraph()[4].GetType(), RenderNodeTypeTemporary);

    RenderTree one;
    Add(one, "x", OpA());
    RenderTree same = one;
    // A single node has no edge, so there is no place for a temporary.
    InsertTemporaries(one, same, Rgba());
    EXPECT_EQ(same.GetNodeCount(), 1u);

    // A temporary that cannot go in is reported and the walk goes on.
    RenderTree bad = tree;
    QemLog::Capture log;
    // Same tree and edges as above; only the default image parameters differ, so they are what
    // makes the insertion fail.
    InsertTemporaries(tree, bad, ImageParameters());
    EXPECT_TRUE(log.Has("Error inserting dummy temporary"));
    EXPECT_EQ(bad.GetNodeCount(), 3u);
}

// --------------------------------------------------------------- subset pass

class RecordingPass final : public OptimizerPassSubsets {
public:
    // Leaves the pass without any set-up, to show what Apply does in that state.
    RecordingPass() = default;
    RecordingPass(const RenderTree& rTemplate, TreeSubsets::ComparatorPtr pComparator)
    {
        // The constructor cannot return the outcome of the set-up; tests read it through
        // IsValid().
        SetupTemplateSubsetMatchers(rTemplate, pComparator);
    }
    bool OnMatchingTemplateSubset(const RenderTree& rInputTree, RenderTree& rResultTree,
                                  CandidateMap& candidate_map) override
    {
        ++mCalls;
        // A copy, so that the test can look at the candidates after Apply has returned.
        mCandidates = candidate_map;
        rResultTree = rInputTree;
        return true;
    }
    // Tells whether Apply reached the callback. It is called once for all occurrences in a tree,
    // not once for each.
    int mCalls = 0;
    CandidateMap mCandidates;
};

std::vector<std::vector<std::string>> ShapeNames(const OptimizerPassSubsets& rPass)
{
    std::vector<std::vector<std::string>> shapes;
    // The first tree of a pair is the bare shape; the second is the pattern with temporaries,
    // which is what gets matched against an input.
    for (const SubtreePair& pair : rPass.GetSubsets().GetSubtreeList())
        shapes.push_back(Names(pair.first));
    return shapes;
}

TEST(SubsetPassTest, RefusedTemplates)
{
    const auto all = boost::make_shared<AllEqualComparator>();
    RenderTree many;
    // A template of n nodes has 2^n - 1 subsets, which is more than two million for 21.
    for (int i = 0; i < 21; ++i)
        Add(many, "n", OpA());
    RenderTree with_temporary;
    ConnectThroughTemporary(with_temporary, Add(with_temporary, "a", OpA()), Add(with_temporary, "b", OpA()));
    struct Case {
        const char* what;
        RenderTree tree;
        TreeSubsets::ComparatorPtr comparator;
        const char* message;
    };
    // The last row's tree is empty as well, so its message shows that a missing comparator is
    // reported in its own right.
    const Case cases[] = {
        {"21 nodes", many, all, "Too many nodes in template tree"},
        {"empty", RenderTree(), all, "mSubtreeList empty"},
        {"a temporary", with_temporary, all,
         "Only nodes of type RenderNodeTypeOperation may be present in node_list"},
        {"no comparator", RenderTree(), nullptr, "!rpComparator"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The capture has to exist before the pass does, because the set-up runs and logs inside
        // the constructor.
        QemLog::Capture log;
        RecordingPass pass(c.tree, c.comparator);
        EXPECT_FALSE(pass.IsValid());
        EXPECT_TRUE(log.Has(c.message));
        // A pass without a comparator fails every Apply.
        if (!c.comparator) {
            RenderTree result;
            EXPECT_FALSE(pass.Apply(c.tree, result));
            EXPECT_TRUE(log.Has("!mpComparator"));
            EXPECT_TRUE(log.Has("!mSubsets.Match( rInputTree, candidate_map )"));
        }
    }
    RecordingPass never_set_up;
    QemLog::Capture log;
    RenderTree result;
    EXPECT_FALSE(never_set_up.Apply(RenderTree(), result));
    EXPECT_TRUE(log.Has("!mpComparator"));
}

TEST(SubsetPassTest, OneShapePerSizeLargestFirst)
{
    RenderTree chain;
    const auto a = Add(chain, "a", OpA());
    const auto b = Add(chain, "b", OpA());
    const auto c = Add(chain, "c", OpA());
    Connect(chain, a, b);
    Connect(chain, b, c);
    // Seven subsets shrink to three shapes. {a, b}, {b, c} and {a, c}, the last contracted to a ->
    // c, all look like two linked operations, and the three single nodes look alike too.
    RecordingPass pass(chain, boost::make_shared<AllEqualComparator>());
    ASSERT_TRUE(pass.IsValid());
    using Shapes = std::vector<std::vector<std::string>>;
    EXPECT_EQ(ShapeNames(pass), (Shapes{{"a", "b", "c"}, {"a", "b"}, {"a"}}));
    // Each pattern carries a temporary on its edges.
    const auto& list = pass.GetSubsets().GetSubtreeList();
    // Three operations and one temporary for each of the two edges. The single-node pattern has no
    // edge and so stays at one node.
    EXPECT_EQ(list[0].second.GetNodeCount(), 5u);
    EXPECT_EQ(list[0].second.GetGraph()[3].GetName(), "DirectTemporary0to1");
    EXPECT_EQ(list[2].second.GetNodeCount(), 1u);
}

TEST(SubsetPassTest, SmallerMaskWinsAndOrderIsStable)
{
    // a and b are of one class, c of another; b -> c at input 1.
    RenderTree chain;
    const auto a = Add(chain, "a", OpA());
    const auto b = Add(chain, "b", OpA());
    const auto c = Add(chain, "c", OpB(2));
    Connect(chain, a, b, 0);
    Connect(chain, b, c, 1);
    // The masks are a = 1, b = 2, {a, b} = 3, c = 4, {a, c} = 5, {b, c} = 6 and the whole chain 7.
    // {a, c} takes over input 1 from b -> c, which makes it equal to {b, c}. Two of the seven drop
    // out, and within a size the rest follow their masks: 3 before 5, 1 before 4.
    RecordingPass pass(chain, boost::make_shared<ClassComparator>());
    ASSERT_TRUE(pass.IsValid());
    using Shapes = std::vector<std::vector<std::string>>;
    // {b} is {a} again, {b, c} is {a, c} again: the smaller masks stay.
    EXPECT_EQ(ShapeNames(pass), (Shapes{{"a", "b", "c"}, {"a", "b"}, {"a", "c"}, {"a"}, {"c"}}));
}

class SubsetApplyTest : public ::testing::Test {
protected:
    // Template a (class A) -> b (class B).
    SubsetApplyTest()
    {
        RenderTree pair;
        // Either node may be added first, as the language does not fix the order of arguments; the
        // edge runs from a to b regardless.
        Connect(pair, Add(pair, "a", OpA()), Add(pair, "b", OpB()));
        mpPass = std::make_unique<RecordingPass>(pair, boost::make_shared<ClassComparator>());
    }

    // source -> A -> temporary -> B -> sink, the IDs of A and B returned.
    std::pair<RenderNodeId, RenderNodeId> AddChain(RenderTree& rTree)
    {
        const auto ctx = std::make_shared<ValidContext>();
        const auto x = rTree.AddOperation("A", OpA(), ctx, nullptr);
        const auto y = rTree.AddOperation("B", OpB(), nullptr, ctx);
        EXPECT_TRUE(x && y);
        // The pass's patterns hold a temporary on each edge, so a chain joined directly would not
        // match the whole template.
        ConnectThroughTemporary(rTree, *x, *y);
        return {*x, *y};
    }

    std::unique_ptr<RecordingPass> mpPass;
};

TEST_F(SubsetApplyTest, NoOccurrenceCopiesTheInput)
{
    RenderTree input;
    const auto ctx = std::make_shared<ValidContext>();
    // This class does not occur in the template, so not even a single-node shape fits.
    ASSERT_TRUE(input.AddOperation("other", KindOperation<5>(), ctx, ctx));
    RenderTree result;
    ASSERT_TRUE(mpPass->Apply(input, result));
    // The callback was not called, so the copy in the result comes from Apply itself. Finding
    // nothing counts as success.
    EXPECT_EQ(mpPass->mCalls, 0);
    EXPECT_EQ(Names(result), Names(input));
}

TEST_F(SubsetApplyTest, SeparateOccurrencesBothBecomeKeys)
{
    RenderTree input;
    const auto first = AddChain(input);
    const auto second = AddChain(input);
    RenderTree result;
    ASSERT_TRUE(mpPass->Apply(input, result));
    EXPECT_EQ(mpPass->mCalls, 1);
    ASSERT_EQ(mpPass->mCandidates.size(), 2u);
    // Gathers the input nodes of all occurrences. Inserting a node twice would fail the check
    // below, so the test also proves that occurrences do not overlap.
    std::set<std::size_t> claimed;
    for (const auto& entry : mpPass->mCandidates) {
        EXPECT_EQ(entry.first.size(), 3u) << "only whole-template occurrences: no smaller shape inside them";
        // The bare shape has the two operations, while the map's three entries include the
        // temporary.
        EXPECT_EQ(entry.second.first.GetNodeCount(), 2u);
        for (const auto& node : entry.first)
            EXPECT_TRUE(claimed.insert(node.second).second);
    }
    EXPECT_TRUE(claimed.count(first.first) && claimed.count(first.second));
    EXPECT_TRUE(claimed.count(second.first) && claimed.count(second.second));
}

TEST(SubsetMatchTest, InterchangeableBranchesKeepTheFirstOccurrence)
{
    // Two corrections into a mixer; the comparator cannot tell the branches
    // apart, so the whole template maps onto the input in two ways.
    RenderTree fork;
    const auto a = Add(fork, "a", OpA());
    const auto b = Add(fork, "b", OpA());
    const auto m = Add(fork, "m", OpB(2));
    Connect(fork, a, m, 0);
    Connect(fork, b, m, 1);
    TreeSubsets subsets;
    // Uses the subset machinery directly, without a pass around it.
    ASSERT_TRUE(subsets.Setup(fork, boost::make_shared<AllEqualComparator>()));

    RenderTree input;
    const auto x = Add(input, "x", OpA());
    const auto y = Add(input, "y", OpA());
    const auto z = Add(input, "z", OpB(2));
    ConnectThroughTemporary(input, x, z, 0);
    ConnectThroughTemporary(input, y, z, 1);
    QemLog::Capture log;
    CandidateMap candidates;
    // Both ways of mapping cover the same five input nodes, so once the first is accepted the
    // second clashes with it.
    ASSERT_TRUE(subsets.Match(input, candidates));
    EXPECT_TRUE(log.Has("node already present; occurrence dropped"));
    // One candidate in all: the smaller shapes add none either, as every node of the input is
    // already taken.
    ASSERT_EQ(candidates.size(), 1u);
    // Three operations and two temporaries.
    EXPECT_EQ(candidates.begin()->first.size(), 5u);
}

}  // namespace
