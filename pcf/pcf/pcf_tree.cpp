#include "pcf/pcf/pcf_tree.h"

#include "pcf/pcf/PcfLog.h"

#include <boost/graph/depth_first_search.hpp>
#include <boost/graph/exception.hpp>
#include <boost/graph/graphviz.hpp>
#include <boost/graph/topological_sort.hpp>

#include <algorithm>
#include <iterator>
#include <list>
#include <sstream>
#include <utility>

namespace ProcessingCoreFramework {
namespace {

// Backslashes and double quotes escaped for a quoted dot string.
std::string EscapeDot(const std::string& rText)
{
    std::string out;
    out.reserve(rText.size());
    for (char c : rText) {
        if (c == '\\' || c == '"')
            out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

// The device of the memory behind a buffer image; DeviceUnknown when the
// memory is not valid or has no device handle.
std::int32_t MemoryDevice(const BufferImage& rImage)
{
    const BufferData* buffer = rImage.GetMemoryBuffer();
    if (!buffer || !buffer->IsValid() || !buffer->GetDeviceHandle())
        return Resource::DeviceUnknown;
    return buffer->GetDeviceHandle()->GetDeviceType();
}

std::int32_t DumpDevice(const RenderNode& rNode)
{
    switch (rNode.GetType()) {
    case RenderNodeTypeOperation:
        return rNode.GetOperationParameters() ? rNode.GetOperationParameters()->GetDeviceType()
                                              : std::int32_t(Resource::DeviceUnknown);
    case RenderNodeTypeTemporary: {
        if (rNode.GetDeviceType() != Resource::DeviceUnknown)
            return rNode.GetDeviceType();
        const auto& context = rNode.GetBufferContext();
        if (!context || !context->IsValid())
            return Resource::DeviceUnknown;
        const auto image = context->GetBufferImage(0);
        return image ? MemoryDevice(*image) : std::int32_t(Resource::DeviceUnknown);
    }
    case RenderNodeTypeSourceSink: {
        const auto& context = rNode.GetBufferContext();
        if (!context || !context->IsValid())
            return Resource::DeviceUnknown;
        const auto image = context->GetBufferImage(0);
        if (!image || !image->IsValid())
            return Resource::DeviceUnknown;
        return MemoryDevice(*image);
    }
    default:
        return Resource::DeviceUnknown;
    }
}

class RenderNodeLabelWriter {
public:
    explicit RenderNodeLabelWriter(const RenderTree::Graph& rGraph) : mrGraph(rGraph) {}
    template <typename Vertex>
    void operator()(std::ostream& rOut, const Vertex& node) const
    {
        const RenderNode& render_node = mrGraph[node];
        const char* shape = "shape=\"box\"";
        if (render_node.GetType() == RenderNodeTypeSourceSink)
            shape = "shape=\"ellipse\",style=\"bold\"";
        else if (render_node.GetType() == RenderNodeTypeTemporary)
            shape = "shape=\"ellipse\"";
        const std::int32_t device = DumpDevice(render_node);
        const char* suffix = "";
        const char* device_text = "";
        switch (device) {
        case Resource::DeviceUnknown: device_text = ",devicetype=\"DeviceUnknown\""; break;
        case Resource::DeviceCPU: suffix = "(CPU)"; device_text = ",devicetype=\"DeviceCPU\""; break;
        case Resource::DeviceGPU: suffix = "(GPU)"; device_text = ",devicetype=\"DeviceGPU\""; break;
        case Resource::DeviceQEMHW: suffix = "(QEMHW)"; device_text = ",devicetype=\"DeviceQEMHW\""; break;
        default: break;
        }
        const std::string name = EscapeDot(render_node.GetName());
        const std::string comment =
            "name=\"" + name + "\",typestring=\"" + render_node.GetTypeString() + "\"" + device_text;
        rOut << " [ " << shape << " width=0.5 label=\"" << name << suffix << "\" comment=\"" << EscapeDot(comment)
             << "\" ]";
    }

private:
    const RenderTree::Graph& mrGraph;
};

class RenderTreeEdgeLabelWriter {
public:
    explicit RenderTreeEdgeLabelWriter(const RenderTree::Graph& rGraph) : mrGraph(rGraph) {}
    template <typename Edge>
    void operator()(std::ostream& rOut, const Edge& edge) const
    {
        const std::uint32_t index = mrGraph[edge].targetindex;
        rOut << "[ label=\" " << index << "\" comment=\"targetindex=\\\"" << index << "\\\"\" ]";
    }

private:
    const RenderTree::Graph& mrGraph;
};

// Depth-first-search visitor that notes a back edge (a cycle).
struct CycleDetector : public boost::default_dfs_visitor {
    explicit CycleDetector(bool& rHasCycle) : mpHasCycle(&rHasCycle) {}
    template <typename Edge, typename Graph>
    void back_edge(Edge, const Graph&) const
    {
        *mpHasCycle = true;
    }
    bool* mpHasCycle;
};

}  // namespace

// ---------------------------------------------------------------- RenderNode

RenderNode::RenderNode(eRenderNodeType type, std::string name, std::unique_ptr<OperationParameters> pOperationParameters,
                       std::shared_ptr<BufferContext> pBufferContext, std::optional<ImageParameters> imageParameters,
                       bool markedForReturn, std::int32_t deviceType)
    : mType(type),
      mName(std::move(name)),
      mpOperationParameters(std::move(pOperationParameters)),
      mpBufferContext(std::move(pBufferContext)),
      mImageParameters(std::move(imageParameters)),
      mMarkedForReturn(markedForReturn),
      mDeviceType(deviceType)
{
}

RenderNode::RenderNode(const RenderNode& rOther)
    : mType(rOther.mType),
      mName(rOther.mName),
      mpOperationParameters(rOther.mpOperationParameters ? rOther.mpOperationParameters->Clone() : nullptr),
      mpBufferContext(rOther.mpBufferContext),
      mImageParameters(rOther.mImageParameters),
      mMarkedForReturn(rOther.mMarkedForReturn),
      mDeviceType(rOther.mDeviceType)
{
}

RenderNode& RenderNode::operator=(const RenderNode& rOther)
{
    if (this == &rOther)
        return *this;
    mpOperationParameters.reset();
    mType = rOther.mType;
    mName = rOther.mName;
    if (rOther.mpOperationParameters)
        mpOperationParameters = rOther.mpOperationParameters->Clone();
    mpBufferContext = rOther.mpBufferContext;
    mImageParameters = rOther.mImageParameters;
    mMarkedForReturn = rOther.mMarkedForReturn;
    mDeviceType = rOther.mDeviceType;
    return *this;
}

RenderNode::RenderNode(RenderNode&& rOther) noexcept
    : mType(rOther.mType),
      mName(std::move(rOther.mName)),
      mpOperationParameters(std::move(rOther.mpOperationParameters)),
      mpBufferContext(std::move(rOther.mpBufferContext)),
      mImageParameters(std::move(rOther.mImageParameters)),
      mMarkedForReturn(rOther.mMarkedForReturn),
      mDeviceType(rOther.mDeviceType)
{
}

RenderNode& RenderNode::operator=(RenderNode&& rOther) noexcept
{
    if (this == &rOther)
        return *this;
    mType = rOther.mType;
    mName = std::move(rOther.mName);
    mpOperationParameters = std::move(rOther.mpOperationParameters);
    mpBufferContext = std::move(rOther.mpBufferContext);
    mImageParameters = std::move(rOther.mImageParameters);
    mMarkedForReturn = rOther.mMarkedForReturn;
    mDeviceType = rOther.mDeviceType;
    return *this;
}

RenderNode::~RenderNode() = default;

// ------------------------------------------------------- RenderTreeGraphParser

void RenderTreeGraphParser::Discover(RenderNodeId node) const
{
    try {
        mpNodes->push_back(node);
    } catch (...) {
        PCF_FAILED("Error adding discovered node id");
    }
}

// ---------------------------------------------------------------- RenderTree

RenderTree::RenderTree()
    : mInactiveFilter(&mInactiveNodes),
      mpFilteredGraph(std::make_unique<FilteredGraph>(mGraph, mInactiveFilter, mInactiveFilter))
{
}

RenderTree::RenderTree(const RenderTree& rOther)
    : mGraph(rOther.mGraph),
      mInactiveNodes(rOther.mInactiveNodes),
      mInactiveFilter(&mInactiveNodes),
      mpFilteredGraph(std::make_unique<FilteredGraph>(mGraph, mInactiveFilter, mInactiveFilter))
{
}

RenderTree& RenderTree::operator=(const RenderTree& rOther)
{
    if (this == &rOther)
        return *this;
    mGraph = rOther.mGraph;
    mInactiveNodes = rOther.mInactiveNodes;
    RebuildView();
    return *this;
}

RenderTree::~RenderTree() = default;

void RenderTree::RebuildView()
{
    mInactiveFilter = InactiveFilterPredicate(&mInactiveNodes);
    auto view = std::make_unique<FilteredGraph>(mGraph, mInactiveFilter, mInactiveFilter);
    mpFilteredGraph.swap(view);
}

RenderNodeId RenderTree::AddNode(const RenderNode& rNode)
{
    return boost::add_vertex(rNode, mGraph);
}

void RenderTree::RemoveNewestNode(RenderNodeId nodeId)
{
    boost::clear_vertex(nodeId, mGraph);
    boost::remove_vertex(nodeId, mGraph);
}

std::optional<RenderTree::Edge> RenderTree::FindEdge(RenderNodeId producer, RenderNodeId consumer) const
{
    if (!HasNode(producer) || !HasNode(consumer))
        return std::nullopt;
    // Out-edges are in order of creation, like the list of all edges, so
    // the first match here is the first match there.
    for (const auto& edge : boost::make_iterator_range(boost::out_edges(producer, mGraph))) {
        if (boost::target(edge, mGraph) == consumer)
            return edge;
    }
    return std::nullopt;
}

std::size_t RenderTree::ActiveInDegree(RenderNodeId nodeId) const
{
    const auto range = boost::in_edges(nodeId, *mpFilteredGraph);
    return static_cast<std::size_t>(std::distance(range.first, range.second));
}

std::size_t RenderTree::ActiveOutDegree(RenderNodeId nodeId) const
{
    const auto range = boost::out_edges(nodeId, *mpFilteredGraph);
    return static_cast<std::size_t>(std::distance(range.first, range.second));
}

// ------------------------------------------------------------- construction

std::optional<RenderNodeId> RenderTree::AddOperation(const std::string& name, const OperationParameters& rParams,
                                                     const std::shared_ptr<BufferContext>& pSourceContext,
                                                     const std::shared_ptr<BufferContext>& pSinkContext)
{
    if (pSourceContext && !pSourceContext->IsValid()) {
        PCF_FAILED("source context is invalid");
        return std::nullopt;
    }
    if (pSinkContext && !pSinkContext->IsValid()) {
        PCF_FAILED("sink context is invalid");
        return std::nullopt;
    }
    if (!rParams.IsValid()) {
        PCF_FAILED("operationparameters instance is invalid");
        return std::nullopt;
    }
    const RenderNodeId node_id = AddNode(RenderNode(RenderNodeTypeOperation, name, rParams.Clone(), nullptr,
                                                    std::nullopt, false, Resource::DeviceUnknown));
    std::optional<RenderNodeId> source_id;
    if (pSourceContext) {
        source_id = AddSource(node_id, pSourceContext, 0);
        if (!source_id) {
            PCF_FAILED("adding source context failed");
            RemoveNewestNode(node_id);
            return std::nullopt;
        }
    }
    if (pSinkContext) {
        if (!AddSink(node_id, pSinkContext)) {
            PCF_FAILED("adding sink context failed");
            if (source_id)
                RemoveNewestNode(*source_id);
            RemoveNewestNode(node_id);
            return std::nullopt;
        }
    }
    return node_id;
}

std::optional<RenderNodeId> RenderTree::AddSource(const RenderNodeId& rNodeId,
                                                  const std::shared_ptr<BufferContext>& pSourceContext,
                                                  std::uint32_t inputIndex)
{
    const auto node = GetNodeById(rNodeId);
    if (!node) {
        PCF_FAILED("node not found in tree");
        return std::nullopt;
    }
    if (!pSourceContext) {
        PCF_FAILED("source context is NULL");
        return std::nullopt;
    }
    if (!pSourceContext->IsValid()) {
        PCF_FAILED("source context is invalid");
        return std::nullopt;
    }
    std::vector<std::optional<RenderNodeId>> sources;
    if (!GetSourceList(rNodeId, sources)) {
        PCF_FAILED("Error getting source list for verification of index allocation");
        return std::nullopt;
    }
    if (inputIndex < sources.size() && sources[inputIndex]) {
        PCF_FAILED("Render operation node already has a source node at the requested index.");
        return std::nullopt;
    }
    if (!node->GetOperationParameters()) {
        PCF_FAILED("!node.GetOperationParameters()");
        return std::nullopt;
    }
    if (inputIndex >= node->GetOperationParameters()->GetNumberOfRequiredSources()) {
        PCF_FAILED("Requested source index higher than number of required sources.");
        return std::nullopt;
    }
    const RenderNodeId source_id =
        AddNode(RenderNode(RenderNodeTypeSourceSink, node->GetName() + "_Source" + std::to_string(inputIndex), nullptr,
                           pSourceContext, std::nullopt, false, Resource::DeviceUnknown));
    boost::add_edge(source_id, rNodeId, RenderTreeEdge{inputIndex}, mGraph);
    return source_id;
}

bool RenderTree::GetNextSinkname(const RenderNodeId& rNodeId, std::string& sinkname) const
{
    const auto node = GetNodeById(rNodeId);
    if (!node) {
        PCF_FAILED("node not found in tree");
        return false;
    }
    std::vector<RenderNodeId> sinks;
    if (!GetSinkList(rNodeId, sinks)) {
        PCF_FAILED("Error getting sink list");
        return false;
    }
    std::uint64_t count = 0;
    for (auto sink_it = sinks.begin(); sink_it != sinks.end(); ++sink_it) {
        if (!HasNode(*sink_it)) {
            GetNodeById(*sink_it);
            PCF_FAILED("!GetNodeById( *sink_it )");
            return false;
        }
        if (mGraph[*sink_it].GetType() != RenderNodeTypeOperation)
            ++count;
    }
    sinkname = node->GetName() + "_Sink" + std::to_string(count);
    return true;
}

std::optional<RenderNodeId> RenderTree::AddSink(const RenderNodeId& rNodeId,
                                                const std::shared_ptr<BufferContext>& pSinkContext)
{
    if (!pSinkContext) {
        PCF_FAILED("sink context is NULL");
        return std::nullopt;
    }
    if (!pSinkContext->IsValid()) {
        PCF_FAILED("sink context is invalid");
        return std::nullopt;
    }
    std::string sinkname;
    if (!GetNextSinkname(rNodeId, sinkname)) {
        PCF_FAILED("!GetNextSinkname( rNodeId, sinkname )");
        return std::nullopt;
    }
    const RenderNodeId sink_id = AddNode(RenderNode(RenderNodeTypeSourceSink, sinkname, nullptr, pSinkContext,
                                                    std::nullopt, false, Resource::DeviceUnknown));
    boost::add_edge(rNodeId, sink_id, RenderTreeEdge{0}, mGraph);
    return sink_id;
}

std::optional<RenderNodeId> RenderTree::AddSink(const RenderNodeId& rNodeId, const ImageParameters& rImageParameters,
                                                std::int32_t deviceType)
{
    if (!rImageParameters.IsValid()) {
        PCF_FAILED("!rImageParameters.IsValid()");
        return std::nullopt;
    }
    std::string sinkname;
    if (!GetNextSinkname(rNodeId, sinkname)) {
        PCF_FAILED("!GetNextSinkname( rNodeId, sinkname )");
        return std::nullopt;
    }
    const RenderNodeId sink_id =
        AddNode(RenderNode(RenderNodeTypeTemporary, sinkname, nullptr, nullptr, rImageParameters, true, deviceType));
    boost::add_edge(rNodeId, sink_id, RenderTreeEdge{0}, mGraph);
    return sink_id;
}

bool RenderTree::ConnectSource(const RenderNodeId& rNodeId, const RenderNodeId& rSourceNodeId, std::uint32_t inputIndex)
{
    const auto node = GetNodeById(rNodeId);
    const auto source = GetNodeById(rSourceNodeId);
    if (!node) {
        PCF_FAILED("render operation node not found in tree");
        return false;
    }
    if (node->GetType() != RenderNodeTypeOperation) {
        PCF_FAILED("rNodeId argument is not a render operation node");
        return false;
    }
    if (!source) {
        PCF_FAILED("source operation node not found in tree");
        return false;
    }
    std::vector<std::optional<RenderNodeId>> sources;
    if (!GetSourceList(rNodeId, sources)) {
        PCF_FAILED("Error getting source list for verification of index allocation");
        return false;
    }
    if (inputIndex < sources.size() && sources[inputIndex]) {
        PCF_FAILED("Render operation node already has a source node at the requested index.");
        return false;
    }
    boost::add_edge(rSourceNodeId, rNodeId, RenderTreeEdge{inputIndex}, mGraph);
    return true;
}

std::optional<RenderNodeId> RenderTree::InsertOperation(const std::string& name, const OperationParameters& rParams,
                                                        const RenderNodeId& rParent, const RenderNodeId& rChild,
                                                        std::uint32_t inputIndex)
{
    if (!rParams.IsValid()) {
        PCF_FAILED("!rParams.IsValid()");
        return std::nullopt;
    }
    const auto edge = FindEdge(rParent, rChild);
    if (!edge) {
        PCF_FAILED("Edge is not present in tree.");
        return std::nullopt;
    }
    const std::uint32_t target_index = mGraph[*edge].targetindex;
    // The parent-child edge goes only once the new node is connected, so a
    // failure leaves it in place.
    const auto opt_tmp_nodeid = AddOperation(name, rParams, nullptr, nullptr);
    if (!opt_tmp_nodeid) {
        PCF_FAILED("Error in AddOperation.");
        return std::nullopt;
    }
    if (!ConnectSource(*opt_tmp_nodeid, rParent, inputIndex)) {
        PCF_FAILED("!ConnectSource( *opt_tmp_nodeid, rParent, index )");
        RemoveNewestNode(*opt_tmp_nodeid);
        return std::nullopt;
    }
    if (!GetNodeById(rChild)) {
        PCF_FAILED("Child node no longer in tree.");
        RemoveNewestNode(*opt_tmp_nodeid);
        return std::nullopt;
    }
    boost::remove_edge(*edge, mGraph);
    boost::add_edge(*opt_tmp_nodeid, rChild, RenderTreeEdge{target_index}, mGraph);
    return opt_tmp_nodeid;
}

std::optional<RenderNodeId> RenderTree::InsertTemporary(const std::string& name, const ImageParameters& rParams,
                                                        const RenderNodeId& rParent, const RenderNodeId& rChild)
{
    if (!rParams.IsValid()) {
        PCF_FAILED("!rParams.IsValid()");
        return std::nullopt;
    }
    const auto edge = FindEdge(rParent, rChild);
    if (!edge) {
        PCF_FAILED("Edge is not present in tree.");
        return std::nullopt;
    }
    const auto parent = GetNodeById(rParent);
    if (!parent) {
        PCF_FAILED("Parent node no longer in tree.");
        return std::nullopt;
    }
    const auto child = GetNodeById(rChild);
    if (!child) {
        PCF_FAILED("Child node no longer in tree.");
        return std::nullopt;
    }
    if (parent->GetType() != RenderNodeTypeOperation) {
        PCF_FAILED("Parent node type is not RenderNodeTypeOperation");
        return std::nullopt;
    }
    if (child->GetType() != RenderNodeTypeOperation) {
        PCF_FAILED("Child node type is not RenderNodeTypeOperation");
        return std::nullopt;
    }
    const std::uint32_t target_index = mGraph[*edge].targetindex;
    const RenderNodeId temp_id =
        AddNode(RenderNode(RenderNodeTypeTemporary, name, nullptr, nullptr, rParams, false, Resource::DeviceUnknown));
    boost::remove_edge(*edge, mGraph);
    boost::add_edge(rParent, temp_id, RenderTreeEdge{0}, mGraph);
    boost::add_edge(temp_id, rChild, RenderTreeEdge{target_index}, mGraph);
    return temp_id;
}

bool RenderTree::ReconnectNode(const RenderNodeId& rSinkNodeId, const RenderNodeId& rCurrentNodeId,
                               const RenderNodeId& rNewNodeId)
{
    const auto sink = GetNodeById(rSinkNodeId);
    const auto current = GetNodeById(rCurrentNodeId);
    const auto fresh = GetNodeById(rNewNodeId);
    if (!sink) {
        PCF_FAILED("Sink node does not exist in tree.");
        return false;
    }
    if (!current) {
        PCF_FAILED("Current render node does not exist in tree.");
        return false;
    }
    if (!fresh) {
        PCF_FAILED("New render node does not exist in tree.");
        return false;
    }
    if (sink->GetType() == RenderNodeTypeSourceSink && fresh->GetType() != RenderNodeTypeOperation) {
        PCF_FAILED("New parent node has unsupported type.");
        return false;
    }
    const auto edge = FindEdge(rCurrentNodeId, rSinkNodeId);
    if (!edge) {
        PCF_FAILED("There is no connection between rCurrentNodeId and rSinkNodeId");
        return false;
    }
    const std::uint32_t target_index = mGraph[*edge].targetindex;
    boost::remove_edge(*edge, mGraph);
    boost::add_edge(rNewNodeId, rSinkNodeId, RenderTreeEdge{target_index}, mGraph);
    return true;
}

bool RenderTree::GetSourceList(RenderNodeId nodeid, std::vector<std::optional<RenderNodeId>>& rSourceList) const
{
    rSourceList.clear();
    if (!HasNode(nodeid)) {
        PCF_FAILED("node not found in tree");
        return false;
    }
    bool ok = true;
    try {
        std::set<std::uint32_t> seen;
        for (const auto& edge : boost::make_iterator_range(boost::in_edges(nodeid, mGraph))) {
            const std::uint32_t index = mGraph[edge].targetindex;
            if (!seen.insert(index).second) {
                PCF_FAILED("At least two edges share a targetindex, graph corrupt");
                ok = false;
                break;
            }
            if (rSourceList.size() < std::size_t(index) + 1)
                rSourceList.resize(std::size_t(index) + 1);
            rSourceList[index] = boost::source(edge, mGraph);
        }
    } catch (...) {
        PCF_FAILED("Error adding source node id to list");
        ok = false;
    }
    if (!ok)
        rSourceList.clear();
    return ok;
}

// -------------------------------------------------------------- node access

std::optional<RenderNode> RenderTree::GetNodeById(RenderNodeId nodeId) const
{
    const RenderNode* node = FindNode(nodeId);
    if (!node)
        return std::nullopt;
    return *node;
}

const RenderNode* RenderTree::FindNode(RenderNodeId nodeId) const
{
    if (!HasNode(nodeId)) {
        PCF_FAILED("invalid nodeId used");
        return nullptr;
    }
    return &mGraph[nodeId];
}

bool RenderTree::SetRenderNodeDeviceType(RenderNodeId nodeId, std::int32_t deviceType)
{
    if (!GetNodeById(nodeId)) {
        PCF_FAILED("RenderNode referenced by nodeid not found in tree.");
        return false;
    }
    RenderNode& render_node = mGraph[nodeId];
    if (render_node.GetType() != RenderNodeTypeOperation) {
        PCF_FAILED("RenderNode referenced by nodeid has wrong type.");
        return false;
    }
    if (!render_node.GetOperationParameters()) {
        PCF_FAILED("!render_node.GetOperationParameters()");
        return false;
    }
    if (!render_node.GetOperationParameters()->SetDeviceType(deviceType)) {
        PCF_FAILED("Error setting device type");
        return false;
    }
    return true;
}

bool RenderTree::SetTempNodeBufferContext(RenderNodeId nodeId, const std::shared_ptr<BufferContext>& pBufferContext)
{
    if (!GetNodeById(nodeId)) {
        PCF_FAILED("Temporary node referenced by nodeid not found in tree.");
        return false;
    }
    RenderNode& render_node = mGraph[nodeId];
    if (render_node.GetType() != RenderNodeTypeTemporary) {
        PCF_FAILED("RenderNode referenced by nodeid has wrong type.");
        return false;
    }
    // A context that is not valid would hand the render a buffer it cannot
    // use: refused, and the node keeps what it had.
    if (pBufferContext && !pBufferContext->IsValid()) {
        PCF_FAILED("buffer context is invalid");
        return false;
    }
    render_node.mpBufferContext = pBufferContext;
    return true;
}

bool RenderTree::GetImageParametersMaps(RenderNodeId nodeId, OptImageParametersMap& rSources,
                                        OptImageParametersMap& rSinks) const
{
    rSources.clear();
    rSinks.clear();
    bool ok = false;
    std::vector<std::optional<RenderNodeId>> source_list;
    std::vector<RenderNodeId> sink_list;
    if (!GetSourceList(nodeId, source_list)) {
        PCF_FAILED("Error getting source node list");
    } else if (!GetSinkList(nodeId, sink_list)) {
        PCF_FAILED("Error getting sink node list");
    } else {
        try {
            std::vector<RenderNodeId> sources;
            for (const auto& entry : source_list) {
                if (entry)
                    sources.push_back(*entry);
            }
            if (sources.size() < source_list.size())
                PCF_FAILED("Incomplete tree: not all sources defined.");
            else if (!RetrieveImageParametersFromNodelist(sources, rSources))
                PCF_FAILED("Error getting ImageParameters from source list");
            else if (!RetrieveImageParametersFromNodelist(sink_list, rSinks))
                PCF_FAILED("Error getting ImageParameters from sink list");
            else
                ok = true;
        } catch (...) {
            PCF_FAILED("Exeception occurred while retrieving ImageParameters for sources and sinks.");
            ok = false;
        }
    }
    if (!ok) {
        rSources.clear();
        rSinks.clear();
    }
    return ok;
}

bool RenderTree::RetrieveImageParametersFromNodelist(const std::vector<RenderNodeId>& rNodeList,
                                                     OptImageParametersMap& rMap) const
{
    try {
        for (const RenderNodeId id : rNodeList) {
            if (!HasNode(id)) {
                GetNodeById(id);
                PCF_FAILED("!opt_node");
                continue;
            }
            const RenderNode& node = mGraph[id];
            std::optional<ImageParameters> parameters;
            if (node.GetType() == RenderNodeTypeSourceSink) {
                if (!node.GetBufferContext()) {
                    PCF_FAILED("!opt_node->GetBufferContext()");
                    rMap.clear();
                    return false;
                }
                const auto image = node.GetBufferContext()->GetBufferImage(0);
                if (!image) {
                    PCF_FAILED("!opt_node->GetBufferContext()->GetBufferImage()");
                    rMap.clear();
                    return false;
                }
                parameters = image->GetImageParameters();
            } else if (node.GetType() == RenderNodeTypeTemporary) {
                parameters = node.GetImageParameters();
            }
            rMap.emplace(id, std::move(parameters));
        }
    } catch (...) {
        PCF_FAILED("Error adding ImageParameters to result list.");
        rMap.clear();
        return false;
    }
    return true;
}

// --------------------------------------------------- deactivation and lists

bool RenderTree::DeactivateNode(RenderNodeId nodeId)
{
    if (!HasNode(nodeId)) {
        PCF_FAILED("invalid nodeId used");
        return false;
    }
    if (!mInactiveNodes.insert(nodeId).second) {
        PCF_FAILED("Node already deactivated");
        return false;
    }
    return true;
}

std::vector<RenderNodeId> RenderTree::GetNodeList(bool includeInactive) const
{
    std::vector<RenderNodeId> nodes;
    if (includeInactive) {
        for (RenderNodeId id = 0; id < boost::num_vertices(mGraph); ++id)
            nodes.push_back(id);
        return nodes;
    }
    if (!mpFilteredGraph.get()) {
        PCF_FAILED("!mpFilteredGraph.get()");
        return nodes;
    }
    for (const auto node : boost::make_iterator_range(boost::vertices(*mpFilteredGraph)))
        nodes.push_back(node);
    return nodes;
}

bool RenderTree::GetSinkList(const RenderNodeId& nodeid, std::vector<RenderNodeId>& sink_nodeid_list) const
{
    sink_nodeid_list.clear();
    if (!HasNode(nodeid)) {
        PCF_FAILED("invalid nodeId used");
        return false;
    }
    try {
        for (const auto& edge : boost::make_iterator_range(boost::out_edges(nodeid, mGraph)))
            sink_nodeid_list.push_back(boost::target(edge, mGraph));
    } catch (...) {
        PCF_FAILED("Error adding sink node id to list");
        sink_nodeid_list.clear();
        return false;
    }
    return true;
}

bool RenderTree::CheckIfComplete() const
{
    if (boost::num_vertices(mGraph) == 0)
        return false;
    if (!GetFilteredGraph()) {
        PCF_FAILED("!GetFilteredGraph()");
        return true;
    }
    // Degrees count active neighbours only: a node whose only source or sink
    // was deactivated cannot be rendered.
    for (const auto id : boost::make_iterator_range(boost::vertices(*mpFilteredGraph))) {
        const RenderNode& node = mGraph[id];
        const std::size_t in_degree = ActiveInDegree(id);
        const std::size_t out_degree = ActiveOutDegree(id);
        if (node.GetType() == RenderNodeTypeOperation) {
            if (!node.GetOperationParameters()) {
                PCF_FAILED("!node.GetOperationParameters()");
                return false;
            }
            const std::uint32_t required = node.GetOperationParameters()->GetNumberOfRequiredSources();
            if (in_degree != required) {
                std::ostringstream message;
                message << "Node '" << node.GetName() << "' has incorrect number of source nodes: " << in_degree
                        << " != " << required;
                PCF_FAILED(message.str().c_str());
                return false;
            }
            if (out_degree == 0) {
                const std::string message = "Node '" + node.GetName() + "' has no sink nodes";
                PCF_FAILED(message.c_str());
                return false;
            }
        } else if (node.GetType() == RenderNodeTypeSourceSink) {
            if (in_degree == 0 && out_degree == 0) {
                const std::string message = "Node '" + node.GetName() + "' is not connected to any other node.";
                PCF_FAILED(message.c_str());
                return false;
            }
        }
    }
    return true;
}

// -------------------------------------------------------------- render order

bool RenderTree::IsValid() const
{
    bool has_cycle = false;
    if (boost::num_vertices(mGraph) == 0)
        return true;
    std::vector<boost::default_color_type> colours(boost::num_vertices(mGraph));
    boost::depth_first_search(
        mGraph, boost::visitor(CycleDetector(has_cycle))
                    .color_map(boost::make_iterator_property_map(colours.begin(), boost::get(boost::vertex_index, mGraph))));
    return !has_cycle;
}

bool RenderTree::GetSubtreeMap(SubtreeMap& rMap, std::uint32_t& rCount) const
{
    rMap.clear();
    rCount = 0;
    if (!GetFilteredGraph()) {
        PCF_FAILED("!GetFilteredGraph()");
        return false;
    }
    const FilteredGraph& view = *mpFilteredGraph;
    for (const auto root : boost::make_iterator_range(boost::vertices(view))) {
        if (ActiveInDegree(root) != 0)
            continue;
        std::vector<RenderNodeId> found;
        std::vector<boost::default_color_type> colours(boost::num_vertices(mGraph), boost::white_color);
        boost::breadth_first_search(
            view, root,
            boost::visitor(RenderTreeGraphParser(found))
                .color_map(boost::make_iterator_property_map(colours.begin(), boost::get(boost::vertex_index, mGraph))));
        std::uint32_t index = rCount;
        bool known = false;
        for (const RenderNodeId id : found) {
            const auto it = rMap.find(id);
            if (it != rMap.end()) {
                index = it->second;
                known = true;
                break;
            }
        }
        if (!known)
            ++rCount;
        for (const RenderNodeId id : found) {
            const auto it = rMap.find(id);
            if (it != rMap.end() && it->second != index) {
                PCF_FAILED("Node with unexpected subtree found");
                rMap.clear();
                rCount = 0;
                return false;
            }
            rMap[id] = index;
        }
    }
    return true;
}

bool RenderTree::GetRendermapList(RendermapList& rRenderList) const
{
    rRenderList.clear();
    SubtreeMap subtrees;
    std::uint32_t count = 0;
    if (!GetSubtreeMap(subtrees, count)) {
        if (!GetFilteredGraph())
            PCF_FAILED("!GetFilteredGraph()");
        return false;
    }
    const FilteredGraph& view = *mpFilteredGraph;
    std::list<RenderNodeId> sorted;
    try {
        std::vector<boost::default_color_type> colours(boost::num_vertices(mGraph), boost::white_color);
        boost::topological_sort(
            view, std::front_inserter(sorted),
            boost::color_map(boost::make_iterator_property_map(colours.begin(), boost::get(boost::vertex_index, mGraph))));
    } catch (const boost::not_a_dag&) {
        // A cycle among the active nodes has no render order.
        PCF_FAILED("Render tree contains a cycle");
        return false;
    }
    bool ok = true;
    try {
        std::vector<std::uint32_t> levels(boost::num_vertices(mGraph), 0);
        rRenderList.resize(count);
        for (const RenderNodeId id : sorted) {
            const auto it = subtrees.find(id);
            if (it == subtrees.end()) {
                PCF_FAILED("Node in sorted list was not found in subtree map");
                ok = false;
                break;
            }
            if (it->second >= rRenderList.size()) {
                PCF_FAILED("Requested subtree index larger than subtree count");
                ok = false;
                break;
            }
            std::uint32_t level = 0;
            for (const auto& edge : boost::make_iterator_range(boost::in_edges(id, view))) {
                const RenderNodeId producer = boost::source(edge, view);
                const std::uint32_t candidate =
                    levels[producer] + (mGraph[producer].GetType() == RenderNodeTypeOperation ? 1u : 0u);
                level = std::max(level, candidate);
            }
            levels[id] = level;
            if (mGraph[id].GetType() == RenderNodeTypeOperation)
                rRenderList[it->second].emplace(level, id);
        }
    } catch (...) {
        PCF_FAILED("Error adding entries to rRenderList");
        ok = false;
    }
    if (!ok)
        rRenderList.clear();
    return ok;
}

bool RenderTree::VisitByRenderOrder(const RenderOrderCallback& rFunc) const
{
    if (!IsValid() || !CheckIfComplete()) {
        PCF_FAILED("!IsValid()");
        return false;
    }
    if (!rFunc) {
        PCF_FAILED("!rFunc");
        return true;
    }
    RendermapList render_list;
    if (!GetRendermapList(render_list)) {
        PCF_FAILED("!GetRendermapList( render_list )");
        return false;
    }
    for (std::uint32_t subtree = 0; subtree < render_list.size(); ++subtree) {
        for (const auto& entry : render_list[subtree]) {
            const auto node = GetNodeById(entry.second);
            if (!node) {
                PCF_FAILED("Rendernode in RendermapList not found in tree");
                return false;
            }
            if (!rFunc(subtree, entry.first, entry.second, *node))
                return false;
        }
    }
    return true;
}

// ------------------------------------------------------------------ replace

std::optional<RenderNodeId> RenderTree::Replace(const std::string& name,
                                                const std::vector<ReplaceConnection>& connections,
                                                RenderNodeId exitNodeId, const OperationParameters& rParams)
{
    // Every edge to move must be there before anything changes: a partial
    // splice would leave the old group and the new node both half wired.
    std::map<std::pair<RenderNodeId, RenderNodeId>, std::size_t> wanted;
    std::set<std::int32_t> indices;
    for (const auto& connection : connections) {
        if (connection.mInputIndex < 0 || !indices.insert(connection.mInputIndex).second) {
            PCF_FAILED("Input index of a connection is negative or used twice");
            return std::nullopt;
        }
        ++wanted[{connection.mSourceNodeId, connection.mTargetNodeId}];
    }
    for (const auto& entry : wanted) {
        std::size_t present = 0;
        if (HasNode(entry.first.first) && HasNode(entry.first.second)) {
            for (const auto& edge : boost::make_iterator_range(boost::out_edges(entry.first.first, mGraph)))
                present += boost::target(edge, mGraph) == entry.first.second ? 1 : 0;
        }
        if (present < entry.second) {
            PCF_FAILED("Input edge not found");
            return std::nullopt;
        }
    }
    if (!HasNode(exitNodeId) || boost::out_degree(exitNodeId, mGraph) == 0) {
        PCF_FAILED("Output edge not found");
        return std::nullopt;
    }
    // A second consumer of the exit would stay joined to the old group and
    // be deactivated with it.
    if (boost::out_degree(exitNodeId, mGraph) > 1) {
        PCF_FAILED("Exit node feeds more than one node");
        return std::nullopt;
    }

    const auto new_node = AddOperation(name, rParams, nullptr, nullptr);
    if (!new_node) {
        PCF_FAILED("Error adding operation parameters to tree");
        return std::nullopt;
    }
    for (const auto& connection : connections) {
        const auto edge = FindEdge(connection.mSourceNodeId, connection.mTargetNodeId);
        boost::remove_edge(*edge, mGraph);
        boost::add_edge(connection.mSourceNodeId, *new_node,
                        RenderTreeEdge{static_cast<std::uint32_t>(connection.mInputIndex)}, mGraph);
    }
    const Edge exit_edge = *boost::out_edges(exitNodeId, mGraph).first;
    const RenderNodeId consumer = boost::target(exit_edge, mGraph);
    boost::remove_edge(exit_edge, mGraph);
    boost::add_edge(*new_node, consumer, RenderTreeEdge{0}, mGraph);

    // The old group is what the exit node still reaches, either way round.
    using Undirected = boost::adjacency_list<boost::vecS, boost::vecS, boost::undirectedS>;
    Undirected undirected(boost::num_vertices(mGraph));
    for (const auto& edge : boost::make_iterator_range(boost::edges(mGraph)))
        boost::add_edge(boost::source(edge, mGraph), boost::target(edge, mGraph), undirected);
    std::vector<RenderNodeId> group;
    boost::breadth_first_search(undirected, exitNodeId, boost::visitor(RenderTreeGraphParser(group)));
    for (const RenderNodeId id : group)
        DeactivateNode(id);
    return new_node;
}

// ------------------------------------------------------------------ graphviz

void RenderTree::DumpGraphvizTree(std::ostream& rOut, bool includeInactive) const
{
    const RenderNodeLabelWriter node_writer(mGraph);
    const RenderTreeEdgeLabelWriter edge_writer(mGraph);
    if (includeInactive) {
        boost::write_graphviz(rOut, mGraph, node_writer, edge_writer, boost::default_writer(),
                              boost::get(boost::vertex_index, mGraph));
        return;
    }
    if (!GetFilteredGraph()) {
        PCF_FAILED("!GetFilteredGraph()");
        return;
    }
    boost::write_graphviz(rOut, *mpFilteredGraph, node_writer, edge_writer, boost::default_writer(),
                          boost::get(boost::vertex_index, mGraph));
}

}  // namespace ProcessingCoreFramework
