// Sub-tree matching over render tree graphs with Boost.Graph's VF2: induced
// sub-graph isomorphisms of a pattern into a target, and isomorphisms
// between two trees. The comparator decides node and edge equivalence.
#include "pcf/pcf/PcfLog.h"
#include "pcf/pcf/pcf_manager_optimization.h"

#include <boost/graph/vf2_sub_graph_iso.hpp>

namespace ProcessingCoreFramework {
namespace RenderTreeOptimization {

namespace {

using Graph = RenderTree::Graph;
using Vertex = RenderTree::Vertex;
using Edge = RenderTree::Edge;

// An excluded target node never reaches the comparator, nor does an index
// outside either graph.
class NodeEquivalence {
public:
    // Raw pointers keep the predicate cheap, since Boost.Graph takes it by value. The graphs, the
    // excluded set and the comparator must outlive the search.
    NodeEquivalence(const Graph& rPattern, const Graph& rTarget, const std::set<std::size_t>* pExcluded,
                    const TreeSubsets::TreeComparator* pComparator)
        : mpPattern(&rPattern), mpTarget(&rTarget), mpExcluded(pExcluded), mpComparator(pComparator)
    {
    }

    bool operator()(Vertex patternNode, Vertex targetNode) const
    {
        // Nodes claimed by an earlier occurrence are ruled out during the search, which cuts whole
        // branches of it instead of filtering finished maps.
        if (mpExcluded->count(targetNode) != 0)
            return false;
        if (patternNode >= boost::num_vertices(*mpPattern) || targetNode >= boost::num_vertices(*mpTarget)) {
            PCF_FAILED("node index outside the tree");
            return false;
        }
        return mpComparator->CompareNodes(*mpPattern, patternNode, *mpTarget, targetNode);
    }

private:
    const Graph* mpPattern;
    const Graph* mpTarget;
    const std::set<std::size_t>* mpExcluded;
    const TreeSubsets::TreeComparator* mpComparator;
};

class EdgeEquivalence {
public:
    EdgeEquivalence(const Graph& rPattern, const Graph& rTarget, const TreeSubsets::TreeComparator* pComparator)
        : mpPattern(&rPattern), mpTarget(&rTarget), mpComparator(pComparator)
    {
    }

    bool operator()(const Edge& rPatternEdge, const Edge& rTargetEdge) const
    {
        return mpComparator->CompareEdges(*mpPattern, rPatternEdge, *mpTarget, rTargetEdge);
    }

private:
    const Graph* mpPattern;
    const Graph* mpTarget;
    const TreeSubsets::TreeComparator* mpComparator;
};

// Records every complete mapping and lets the search go on.
class CorrespondenceCollector {
public:
    // Boost.Graph takes the callback by value, so results go through pointers to the caller's flag
    // and list; anything kept in the collector itself would be lost with the copy.
    CorrespondenceCollector(const Graph& rPattern, bool* pFound, CorrespondenceMapList* pMaps)
        : mpPattern(&rPattern), mpFound(pFound), mpMaps(pMaps)
    {
    }

    template <typename PatternToTarget, typename TargetToPattern>
    bool operator()(PatternToTarget patternToTarget, TargetToPattern) const
    {
        *mpFound = true;
        mpMaps->emplace_back();
        CorrespondenceMap& map = mpMaps->back();
        const std::size_t count = boost::num_vertices(*mpPattern);
        // Vertex descriptors are used as plain indices from 0 to count - 1, so the keys are the
        // pattern's node indices. A pattern of three nodes might give 0 to 4, 1 to 9 and 2 to 5.
        for (std::size_t node = 0; node < count; ++node) {
            const Vertex target = boost::get(patternToTarget, node);
            if (target != boost::graph_traits<Graph>::null_vertex())
                map.emplace(node, target);
        }
        // Returning false would stop the search after the first occurrence.
        return true;
    }

private:
    const Graph* mpPattern;
    bool* mpFound;
    CorrespondenceMapList* mpMaps;
};

}  // namespace

// The search is for induced sub-graphs: an edge between two chosen target nodes that the pattern
// lacks rules the choice out, while edges to nodes outside the choice do not count. Limits on
// those are left to CompareNodes.
void MatchSubtrees(const RenderTree& rPattern, const RenderTree& rTarget,
                   const TreeSubsets::TreeComparator& rComparator, const std::set<std::size_t>& rExcluded,
                   bool& rFound, CorrespondenceMapList& rMaps)
{
    const Graph& pattern = rPattern.GetGraph();
    const Graph& target = rTarget.GetGraph();
    // A pattern with more nodes or edges than the target cannot occur in it; the flag and the list
    // stay as they were.
    if (boost::num_vertices(pattern) > boost::num_vertices(target) ||
        boost::num_edges(pattern) > boost::num_edges(target))
        return;
    if (boost::num_vertices(pattern) == 0) {
        // Both empty: nothing to map. An empty pattern occurs once, as the
        // empty mapping.
        if (boost::num_vertices(target) == 0)
            return;
        rFound = true;
        rMaps.emplace_back();
        return;
    }
    // The vertex order starts with pattern nodes whose combination of in-degree and out-degree is
    // rare, so that wrong starts fail early.
    boost::vf2_subgraph_iso(pattern, target, CorrespondenceCollector(pattern, &rFound, &rMaps),
                            boost::vertex_order_by_mult(pattern),
                            boost::edges_equivalent(EdgeEquivalence(pattern, target, &rComparator))
                                .vertices_equivalent(NodeEquivalence(pattern, target, &rExcluded, &rComparator)));
}

// Equal node and edge counts are required before the search, and two empty trees do not count as a
// match. RemoveRedundantTrees reads only the flag, though every isomorphism is collected.
void MatchIsomorphisms(const RenderTree& rFirst, const RenderTree& rSecond,
                       const TreeSubsets::TreeComparator& rComparator, bool& rFound, CorrespondenceMapList& rMaps)
{
    const Graph& first = rFirst.GetGraph();
    const Graph& second = rSecond.GetGraph();
    if (boost::num_vertices(first) != boost::num_vertices(second) ||
        boost::num_edges(first) != boost::num_edges(second) || boost::num_vertices(first) == 0)
        return;
    // NodeEquivalence always asks its excluded set, so an empty one is passed here; it is a named
    // local because only its address is kept.
    const std::set<std::size_t> none;
    boost::vf2_graph_iso(first, second, CorrespondenceCollector(first, &rFound, &rMaps),
                         boost::vertex_order_by_mult(first),
                         boost::edges_equivalent(EdgeEquivalence(first, second, &rComparator))
                             .vertices_equivalent(NodeEquivalence(first, second, &none, &rComparator)));
}

}  // namespace RenderTreeOptimization
}  // namespace ProcessingCoreFramework
