// The two depth-first walks of the subset pass's set-up: the permutation
// walk that connects every subset of a template's operations into its own
// sub-template, and the walk that puts a temporary node on every edge of a
// sub-template.
//
// Both searches start at node 0 and then at every node still unvisited, in
// ID order, and follow out-edges in stored order. A tree edge leads to a node
// not yet visited; a forward or cross edge to one already finished (the
// second input of a two-input operation, reached again from another source).
#include "pcf/pcf/PcfLog.h"
#include "pcf/pcf/pcf_manager_optimization.h"

#include <boost/graph/depth_first_search.hpp>

#include <sstream>

namespace ProcessingCoreFramework {
namespace RenderTreeOptimization {

namespace {

using Graph = RenderTree::Graph;
using Vertex = RenderTree::Vertex;
using Edge = RenderTree::Edge;

class TempNodeAddVisitor : public boost::default_dfs_visitor {
public:
    TempNodeAddVisitor(RenderTree* pTree, const ImageParameters& rTemporaryParameters)
        : mpTree(pTree), mTemporaryParameters(rTemporaryParameters)
    {
    }

    void tree_edge(const Edge& rEdge, const Graph& rGraph) { InsertTemporary(rEdge, rGraph, false); }
    void forward_or_cross_edge(const Edge& rEdge, const Graph& rGraph) { InsertTemporary(rEdge, rGraph, true); }

private:
    void InsertTemporary(const Edge& rEdge, const Graph& rGraph, bool cross)
    {
        const std::size_t source = boost::source(rEdge, rGraph);
        const std::size_t target = boost::target(rEdge, rGraph);
        std::ostringstream name;
        name << (cross ? "CrossTemporary" : "DirectTemporary") << source << "to" << target;
        if (!mpTree->InsertTemporary(name.str(), mTemporaryParameters, source, target))
            PCF_FAILED("Error inserting dummy temporary");
    }

    RenderTree* mpTree;
    ImageParameters mTemporaryParameters;
};

class PermuteVisitor : public boost::default_dfs_visitor {
public:
    // Where a left-out operation with several inputs leads: the member it
    // reaches and the input at which it reaches it.
    struct PendingConnection {
        std::size_t mNodeId = 0;
        std::uint32_t mInputIndex = 0;
    };

    struct TreeState {
        // The member whose output is being carried through left-out nodes.
        boost::optional<std::size_t> mPendingSource;
        // A left-out operation with several inputs just entered.
        boost::optional<std::size_t> mSkippedNode;
        std::map<std::size_t, boost::optional<PendingConnection>> mPendingConnections;
    };

    PermuteVisitor(std::vector<RenderTree>* pTrees, std::vector<bool>* pValidHints,
                   const std::vector<NodeMap>* pNodeMaps)
        : mpTemplateCombinationsTreeList(pTrees), mpValidHintList(pValidHints), mpNodeMapList(pNodeMaps)
    {
    }

    void tree_edge(const Edge& rEdge, const Graph& rGraph) { TryConnect(rEdge, rGraph, false); }
    void forward_or_cross_edge(const Edge& rEdge, const Graph& rGraph) { TryConnect(rEdge, rGraph, true); }
    void finish_vertex(Vertex, const Graph&)
    {
        for (auto& entry : mTreeStates) {
            entry.second.mPendingSource = boost::none;
            entry.second.mSkippedNode = boost::none;
        }
    }

private:
    static boost::optional<std::size_t> Lookup(const NodeMap& rMap, std::size_t templateNode)
    {
        const auto it = rMap.find(templateNode);
        if (it == rMap.end())
            return boost::none;
        return it->second;
    }

    void TryConnect(const Edge& rEdge, const Graph& rGraph, bool cross)
    {
        const std::size_t s = boost::source(rEdge, rGraph);
        const std::size_t t = boost::target(rEdge, rGraph);
        const std::uint32_t k = rGraph[rEdge].targetindex;
        const std::size_t count = mpNodeMapList->size();
        for (std::size_t i = 0; i < count; ++i) {
            // A failed subset stops this edge for itself and every later one.
            if (i >= mpValidHintList->size() || !(*mpValidHintList)[i])
                return;
            TreeState& state = mTreeStates[i];
            const NodeMap& map = (*mpNodeMapList)[i];
            const auto source = Lookup(map, s);
            const auto target = Lookup(map, t);
            if (source && target) {
                if (i >= mpTemplateCombinationsTreeList->size()) {
                    PCF_FAILED("Size of trees in map bigger than in list");
                    continue;
                }
                if (!(*mpTemplateCombinationsTreeList)[i].ConnectSource(*target, *source, k)) {
                    PCF_FAILED("Error connecting edge for existing nodes");
                    (*mpValidHintList)[i] = false;
                }
                continue;
            }
            if (i >= mpTemplateCombinationsTreeList->size())
                continue;
            RenderTree& tree = (*mpTemplateCombinationsTreeList)[i];
            if (source) {
                if (cross) {
                    const auto pending = state.mPendingConnections.find(t);
                    if (pending != state.mPendingConnections.end() && pending->second) {
                        if (!tree.ConnectSource(pending->second->mNodeId, *source, pending->second->mInputIndex)) {
                            PCF_FAILED("Error connecting edge which replaces a no longer present multiple input node");
                            (*mpValidHintList)[i] = false;
                        }
                        state.mPendingConnections.erase(pending);
                    }
                    continue;
                }
                state.mPendingSource = *source;
                NoteSkippedNode(state, t, rGraph);
                continue;
            }
            if (target) {
                if (state.mPendingSource) {
                    if (!tree.ConnectSource(*target, *state.mPendingSource, k)) {
                        PCF_FAILED("Error connecting edge replacing skipped nodes");
                        (*mpValidHintList)[i] = false;
                    }
                    state.mPendingSource = boost::none;
                } else if (state.mSkippedNode) {
                    state.mPendingConnections[*state.mSkippedNode] = PendingConnection{*target, k};
                    state.mSkippedNode = boost::none;
                }
                continue;
            }
            if (!cross)
                NoteSkippedNode(state, t, rGraph);
        }
    }

    // A tree edge into a left-out operation with more than one input.
    static void NoteSkippedNode(TreeState& rState, std::size_t t, const Graph& rGraph)
    {
        const OperationParameters* pParams = rGraph[t].GetOperationParameters();
        if (pParams && pParams->GetNumberOfRequiredSources() > 1) {
            rState.mSkippedNode = t;
            rState.mPendingConnections[t] = boost::none;
        }
    }

    std::vector<RenderTree>* mpTemplateCombinationsTreeList;
    std::vector<bool>* mpValidHintList;
    const std::vector<NodeMap>* mpNodeMapList;
    std::map<std::size_t, TreeState> mTreeStates;
};

}  // namespace

void ConnectTemplateSubsets(const RenderTree& rTemplate, std::vector<RenderTree>& rTemplateCombinationsTreeList,
                            std::vector<bool>& rValidHintList, const std::vector<NodeMap>& rNodeMapList)
{
    const Graph& graph = rTemplate.GetGraph();
    if (boost::num_vertices(graph) == 0)
        return;
    boost::depth_first_search(graph,
                              boost::visitor(PermuteVisitor(&rTemplateCombinationsTreeList, &rValidHintList,
                                                            &rNodeMapList)));
}

void InsertTemporaries(const RenderTree& rWalked, RenderTree& rTarget, const ImageParameters& rParameters)
{
    const Graph& graph = rWalked.GetGraph();
    if (boost::num_vertices(graph) == 0)
        return;
    boost::depth_first_search(graph, boost::visitor(TempNodeAddVisitor(&rTarget, rParameters)));
}

}  // namespace RenderTreeOptimization
}  // namespace ProcessingCoreFramework
