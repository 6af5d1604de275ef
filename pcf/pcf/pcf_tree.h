// ProcessingCoreFramework::RenderTree: one render job as a directed graph of
// source, operation, temporary and sink nodes. Edges run with the data, from
// the node that produces an image to the node that consumes it, and carry the
// input index at which the consumer takes it. Node IDs are the indices of the
// nodes in order of creation; nodes are never removed from a finished tree,
// they are deactivated instead and a filtered view leaves them out.
//
// The tree builds (AddOperation, AddSource, AddSink, ConnectSource), rewires
// (InsertOperation, InsertTemporary, ReconnectNode, Replace), checks (IsValid,
// CheckIfComplete), orders (GetSubtreeMap, GetRendermapList,
// VisitByRenderOrder) and dumps itself as Graphviz dot text. It takes no
// lock: one thread uses a tree at a time. Copies are independent except for
// the buffer contexts, which the nodes of both trees share.
#pragma once

#include "pcf/pcf/BufferImage.h"
#include "pcf/pcf/ImageParameters.h"
#include "pcf/pcf/RenderNodeType.h"
#include "pcf/pcf/RenderResource.h"
#include "pcf/pcf/pcf_operation_basic.h"

#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/breadth_first_search.hpp>
#include <boost/graph/filtered_graph.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace ProcessingCoreFramework {

using RenderNodeId = std::uint64_t;

class RenderNode {
public:
    RenderNode() = default;
    RenderNode(eRenderNodeType type, std::string name, std::unique_ptr<OperationParameters> pOperationParameters,
               std::shared_ptr<BufferContext> pBufferContext, std::optional<ImageParameters> imageParameters,
               bool markedForReturn, std::int32_t deviceType);
    // Copies clone the operation parameters and share the buffer context.
    RenderNode(const RenderNode& rOther);
    RenderNode& operator=(const RenderNode& rOther);
    // Moves hand the parameters over without cloning them, so that the
    // graph's node sequence grows without copying every node.
    RenderNode(RenderNode&& rOther) noexcept;
    RenderNode& operator=(RenderNode&& rOther) noexcept;
    ~RenderNode();

    eRenderNodeType GetType() const { return mType; }
    const std::string& GetName() const { return mName; }
    const OperationParameters* GetOperationParameters() const { return mpOperationParameters.get(); }
    OperationParameters* GetOperationParameters() { return mpOperationParameters.get(); }
    const std::shared_ptr<BufferContext>& GetBufferContext() const { return mpBufferContext; }
    const std::optional<ImageParameters>& GetImageParameters() const { return mImageParameters; }
    bool IsMarkedForReturn() const { return mMarkedForReturn; }
    std::int32_t GetDeviceType() const { return mDeviceType; }
    std::string GetTypeString() const { return ToString(mType); }

private:
    friend class RenderTree;

    eRenderNodeType mType = RenderNodeTypeInvalid;
    std::string mName;
    std::unique_ptr<OperationParameters> mpOperationParameters;
    std::shared_ptr<BufferContext> mpBufferContext;
    std::optional<ImageParameters> mImageParameters;
    bool mMarkedForReturn = false;
    std::int32_t mDeviceType = Resource::DeviceUnknown;
};

struct RenderTreeEdge {
    // The input index at which the edge's target takes the source's image.
    std::uint32_t targetindex = 0;
};

// One edge that enters a group that Replace puts one node in place of.
struct ReplaceConnection {
    RenderNodeId mSourceNodeId = 0;
    RenderNodeId mTargetNodeId = 0;
    std::int32_t mInputIndex = 0;
};

class RenderTree {
public:
    using Graph = boost::adjacency_list<boost::vecS, boost::vecS, boost::bidirectionalS, RenderNode, RenderTreeEdge,
                                        boost::no_property, boost::listS>;
    using Vertex = boost::graph_traits<Graph>::vertex_descriptor;
    using Edge = boost::graph_traits<Graph>::edge_descriptor;

    // Lets through the nodes whose IDs are not in the bound set, and every
    // edge (the filtered view tests an edge's ends itself). Bound to no set
    // it lets no node through.
    struct InactiveFilterPredicate {
        InactiveFilterPredicate() = default;
        explicit InactiveFilterPredicate(const std::set<RenderNodeId>* pInactive) : mpInactive(pInactive) {}
        bool operator()(Vertex node) const { return mpInactive && mpInactive->count(node) == 0; }
        bool operator()(const Edge&) const { return true; }
        const std::set<RenderNodeId>* mpInactive = nullptr;
    };
    using FilteredGraph = boost::filtered_graph<Graph, InactiveFilterPredicate, InactiveFilterPredicate>;

    using SubtreeMap = std::map<RenderNodeId, std::uint32_t>;
    using Rendermap = std::multimap<std::uint32_t, RenderNodeId>;
    using RendermapList = std::vector<Rendermap>;
    using RenderOrderCallback =
        std::function<bool(std::uint32_t subtree, std::uint32_t level, RenderNodeId nodeId, const RenderNode& rNode)>;
    using OptImageParametersMap = std::map<RenderNodeId, std::optional<ImageParameters>>;

    RenderTree();
    RenderTree(const RenderTree& rOther);
    RenderTree& operator=(const RenderTree& rOther);
    ~RenderTree();

    // Construction. Every failure is logged and leaves the tree as it was.
    std::optional<RenderNodeId> AddOperation(const std::string& name, const OperationParameters& rParams,
                                             const std::shared_ptr<BufferContext>& pSourceContext,
                                             const std::shared_ptr<BufferContext>& pSinkContext);
    std::optional<RenderNodeId> AddSource(const RenderNodeId& rNodeId, const std::shared_ptr<BufferContext>& pSourceContext,
                                          std::uint32_t inputIndex);
    std::optional<RenderNodeId> AddSink(const RenderNodeId& rNodeId, const std::shared_ptr<BufferContext>& pSinkContext);
    // A temporary sink whose image the render request hands back.
    std::optional<RenderNodeId> AddSink(const RenderNodeId& rNodeId, const ImageParameters& rImageParameters,
                                        std::int32_t deviceType);
    bool GetNextSinkname(const RenderNodeId& rNodeId, std::string& sinkname) const;
    bool ConnectSource(const RenderNodeId& rNodeId, const RenderNodeId& rSourceNodeId, std::uint32_t inputIndex);
    // Puts a new operation on the edge rParent -> rChild; rParent feeds it
    // at inputIndex, it feeds rChild where rParent did.
    std::optional<RenderNodeId> InsertOperation(const std::string& name, const OperationParameters& rParams,
                                                const RenderNodeId& rParent, const RenderNodeId& rChild,
                                                std::uint32_t inputIndex);
    std::optional<RenderNodeId> InsertTemporary(const std::string& name, const ImageParameters& rParams,
                                                const RenderNodeId& rParent, const RenderNodeId& rChild);
    bool ReconnectNode(const RenderNodeId& rSinkNodeId, const RenderNodeId& rCurrentNodeId,
                       const RenderNodeId& rNewNodeId);
    // One entry per input index up to the highest one fed; an entry is empty
    // when nothing feeds that input. Deactivated producers are listed.
    bool GetSourceList(RenderNodeId nodeid, std::vector<std::optional<RenderNodeId>>& rSourceList) const;

    // Node access. GetNodeById copies the node (its operation's parameters
    // included); FindNode reads it in place, valid while the tree is not
    // changed. Both log an id that is not in the tree.
    std::optional<RenderNode> GetNodeById(RenderNodeId nodeId) const;
    const RenderNode* FindNode(RenderNodeId nodeId) const;
    bool SetRenderNodeDeviceType(RenderNodeId nodeId, std::int32_t deviceType);
    bool SetTempNodeBufferContext(RenderNodeId nodeId, const std::shared_ptr<BufferContext>& pBufferContext);
    bool GetImageParametersMaps(RenderNodeId nodeId, OptImageParametersMap& rSources,
                                OptImageParametersMap& rSinks) const;
    bool RetrieveImageParametersFromNodelist(const std::vector<RenderNodeId>& rNodeList,
                                             OptImageParametersMap& rMap) const;

    // Deactivation and node lists.
    bool DeactivateNode(RenderNodeId nodeId);
    std::vector<RenderNodeId> GetNodeList(bool includeInactive) const;
    // The consumers of a node in out-edge order, deactivated ones included.
    bool GetSinkList(const RenderNodeId& nodeid, std::vector<RenderNodeId>& sink_nodeid_list) const;
    bool CheckIfComplete() const;
    const FilteredGraph* GetFilteredGraph() const { return mpFilteredGraph.get(); }

    // Render order.
    bool IsValid() const;
    bool GetSubtreeMap(SubtreeMap& rMap, std::uint32_t& rCount) const;
    bool GetRendermapList(RendermapList& rRenderList) const;
    bool VisitByRenderOrder(const RenderOrderCallback& rFunc) const;

    // Puts one new operation node in place of a group: the connections enter
    // it, the exit node's one out-edge leaves it, and the group is
    // deactivated. Nothing changes when an edge is missing.
    std::optional<RenderNodeId> Replace(const std::string& name, const std::vector<ReplaceConnection>& connections,
                                        RenderNodeId exitNodeId, const OperationParameters& rParams);

    void DumpGraphvizTree(std::ostream& rOut, bool includeInactive) const;

    std::size_t GetNodeCount() const { return boost::num_vertices(mGraph); }
    // The whole graph, deactivated nodes included, for graph searches.
    const Graph& GetGraph() const { return mGraph; }

private:
    bool HasNode(RenderNodeId nodeId) const { return nodeId < boost::num_vertices(mGraph); }
    std::optional<Edge> FindEdge(RenderNodeId producer, RenderNodeId consumer) const;
    RenderNodeId AddNode(const RenderNode& rNode);
    // Takes away the newest node with its edges (roll-back of an add).
    void RemoveNewestNode(RenderNodeId nodeId);
    void RebuildView();
    std::size_t ActiveInDegree(RenderNodeId nodeId) const;
    std::size_t ActiveOutDegree(RenderNodeId nodeId) const;

    Graph mGraph;
    std::set<RenderNodeId> mInactiveNodes;
    InactiveFilterPredicate mInactiveFilter;
    std::unique_ptr<FilteredGraph> mpFilteredGraph;
};

// Breadth-first-search visitor that collects the discovered node IDs.
class RenderTreeGraphParser : public boost::default_bfs_visitor {
public:
    explicit RenderTreeGraphParser(std::vector<RenderNodeId>& rNodes) : mpNodes(&rNodes) {}
    template <typename Graph>
    void discover_vertex(typename boost::graph_traits<Graph>::vertex_descriptor node, const Graph&) const
    {
        Discover(node);
    }

private:
    void Discover(RenderNodeId node) const;
    std::vector<RenderNodeId>* mpNodes;
};

}  // namespace ProcessingCoreFramework
