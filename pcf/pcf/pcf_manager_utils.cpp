/*
 * Turns the render tree of a task into render operations that are bound to buffers and resources.
 * A chain of passes fills in missing devices, inserts colour-encoding conversions and temporaries
 * where image parameters differ, runs the optimizer and stores the result in the task's message.
 * The issuer then works on its own copy of that tree, where it adds transitions between devices,
 * allocates buffers and creates the operations. An issue map keyed by node id carries device,
 * buffer and operation from one walk to the next. Tree preparation has to succeed before
 * allocation starts, and a buffer shortage leaves the issuer in a state from which Setup can be
 * called again.
 */
#include "pcf/pcf/pcf_manager_utils.h"

#include "pcf/pcf/BufferMemory.h"
#include "pcf/pcf/PcfLog.h"
#include "pcf/pcf/pcf_operation_cec.h"
#include "pcf/pcf/pcf_operation_device_transition.h"

#include <cstdio>

namespace ProcessingCoreFramework {
namespace {

// The device of a buffer context's current image, DeviceUnknown without one.
std::int32_t BufferDevice(const std::shared_ptr<BufferContext>& rpContext)
{
    // Image 0 stands for the whole context. A missing link in the chain from context to image,
    // memory buffer and device handle gives DeviceUnknown instead of an error.
    if (!rpContext || !rpContext->IsValid())
        return Resource::DeviceUnknown;
    const std::shared_ptr<BufferImage> image = rpContext->GetBufferImage(0);
    if (!image || !image->GetMemoryBuffer() || !image->GetMemoryBuffer()->GetDeviceHandle())
        return Resource::DeviceUnknown;
    return image->GetMemoryBuffer()->GetDeviceHandle()->GetDeviceType();
}

// The device of a source or sink node's buffer, false without one.
bool BufferNodeDevice(const RenderNode& rNode, std::int32_t& rDevice)
{
    // Unlike BufferDevice, this reports a missing device as false and leaves rDevice untouched,
    // because the callers treat a source or sink without a device as an error.
    const std::shared_ptr<BufferContext>& context = rNode.GetBufferContext();
    if (!context)
        return false;
    const std::shared_ptr<BufferImage> image = context->GetBufferImage(0);
    if (!image || !image->GetMemoryBuffer() || !image->GetMemoryBuffer()->GetDeviceHandle())
        return false;
    rDevice = image->GetMemoryBuffer()->GetDeviceHandle()->GetDeviceType();
    return true;
}

bool IsBufferType(eRenderNodeType type)
{
    return type == RenderNodeTypeSourceSink || type == RenderNodeTypeTemporary;
}

}  // namespace

// The text goes into the names of inserted transition nodes, for example "CPUtoGPU". A value
// outside the four known ones gives an empty string, so building the name still works.
std::string DeviceTypeText(std::int32_t deviceType)
{
    switch (deviceType) {
    case Resource::DeviceUnknown:
        return "UNKNOWN";
    case Resource::DeviceCPU:
        return "CPU";
    case Resource::DeviceGPU:
        return "GPU";
    case Resource::DeviceQEMHW:
        return "QEMHW";
    default:
        return std::string();
    }
}

std::int32_t GetRenderNodeDeviceType(const RenderNode& rNode)
{
    switch (rNode.GetType()) {
    case RenderNodeTypeOperation:
        if (rNode.GetOperationParameters() && rNode.GetOperationParameters()->IsValid())
            return rNode.GetOperationParameters()->GetDeviceType();
        return Resource::DeviceUnknown;
    case RenderNodeTypeSourceSink:
        return BufferDevice(rNode.GetBufferContext());
    case RenderNodeTypeTemporary:
        // Once the temporary has a valid buffer, the device of that memory decides. Before that,
        // the device recorded on the node is used.
        if (rNode.GetBufferContext() && rNode.GetBufferContext()->IsValid())
            return BufferDevice(rNode.GetBufferContext());
        return rNode.GetDeviceType();
    default:
        return Resource::DeviceUnknown;
    }
}

// ---------------------------------------------------------------------------
// What the node passes share: the tree they take and the walk over it.

namespace {

// A complete, valid tree becomes the pass's own copy.
bool TakePassTree(RenderTree& rOwn, const RenderTree& rTree)
{
    if (!rTree.IsValid() || !rTree.CheckIfComplete()) {
        PCF_FAILED("!rTree.IsValid( ) || !rTree.CheckIfComplete( )");
        return false;
    }
    rOwn = rTree;
    return true;
}

// Hands every node to the pass in render order; a pass that was not set up
// or whose walk fails is left with an empty tree.
template <typename Handler>
bool VisitPassTree(bool isSetup, RenderTree& rTree, Handler handle)
{
    // The handlers edit the same tree that is being walked, so a walk that stops half way leaves
    // it partly changed. Replacing it with an empty tree keeps that state from being picked up
    // later.
    if (!isSetup) {
        PCF_FAILED("!mIsSetup");
        rTree = RenderTree();
        return false;
    }
    if (!rTree.VisitByRenderOrder(handle)) {
        PCF_FAILED("Error in VisitByRenderOrder");
        rTree = RenderTree();
        return false;
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Device-type pass.

bool DeviceTypePass::Setup(std::int32_t deviceType, const RenderTree& rTree)
{
    if (!TakePassTree(mTree, rTree))
        return false;
    // Set after the tree has been accepted, so a rejected tree does not mark the pass as ready for
    // Execute.
    mDeviceType = deviceType;
    mIsSetup = true;
    return true;
}

bool DeviceTypePass::Execute()
{
    return VisitPassTree(mIsSetup, mTree, [this](std::uint32_t path, std::uint32_t priority, RenderNodeId id,
                                                 const RenderNode& rNode) { return HandleNode(path, priority, id, rNode); });
}

bool DeviceTypePass::HandleNode(std::uint32_t, std::uint32_t, RenderNodeId nodeId, const RenderNode& rNode)
{
    // The handlers expect the render-order walk to deliver operations. A buffer node arriving here
    // is treated as an error, not skipped.
    if (rNode.GetType() != RenderNodeTypeOperation || !rNode.GetOperationParameters()) {
        PCF_FAILED("( rNode.GetType( ) != RenderNodeTypeOperation ) || !rNode.GetOperationParameters( )");
        return false;
    }
    // A device that was already chosen is kept: with a GPU hint, an operation fixed to the CPU
    // stays there, and one reporting DeviceUnknown becomes a GPU operation. The pass can therefore
    // be repeated, and ApplyTreesetupPasses runs it again after the CEC pass to cover operations
    // inserted in between that have no device yet.
    if (rNode.GetOperationParameters()->GetDeviceType() != Resource::DeviceUnknown)
        return true;
    if (!mTree.SetRenderNodeDeviceType(nodeId, mDeviceType)) {
        PCF_FAILED("!mTree.SetRenderNodeDeviceType( nodeId, mDeviceType )");
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Colour-encoding conversion node pass.

bool CECNodePass::Setup(const ImageParameters& rWorkingFormat, const RenderTree& rTree)
{
    if (!TakePassTree(mTree, rTree))
        return false;
    mWorkingFormat = rWorkingFormat;
    mIsSetup = true;
    return true;
}

bool CECNodePass::Execute()
{
    return VisitPassTree(mIsSetup, mTree, [this](std::uint32_t path, std::uint32_t priority, RenderNodeId id,
                                                 const RenderNode& rNode) { return HandleNode(path, priority, id, rNode); });
}

// Collects the node's sources, sinks and their image parameters into one NodeInfo first and edits
// the tree last, in HandleCECInsertion. The insertions change the node's neighbours, so lists read
// after the first edit would no longer describe the original connections.
bool CECNodePass::HandleNode(std::uint32_t, std::uint32_t, RenderNodeId nodeId, const RenderNode& rNode)
{
    NodeInfo info(nodeId, rNode);
    if (rNode.GetType() != RenderNodeTypeOperation) {
        PCF_FAILED("rNode.GetType( ) != RenderNodeTypeOperation");
        return false;
    }
    std::vector<std::optional<RenderNodeId>> source_list;
    if (!mTree.GetSourceList(nodeId, source_list)) {
        PCF_FAILED("Error getting source list for node");
        return false;
    }
    std::vector<RenderNodeId> sink_list;
    if (!mTree.GetSinkList(nodeId, sink_list)) {
        PCF_FAILED("Error getting sink list for node");
        return false;
    }
    if (!mTree.GetImageParametersMaps(nodeId, info.mOptSrcImageParametersMap, info.mOptSinkImageParametersMap)) {
        const std::string text =
            "Error getting ImageParameters from node \"" + rNode.GetName() + "\" (" + std::to_string(nodeId) + ")";
        PCF_FAILED(text.c_str());
        return false;
    }
    if (!SetSourceNodeList(info, source_list))
        return false;
    if (!SetSinkNodeList(info, sink_list))
        return false;
    // The later steps look up each listed source in the map by its node id, so both have to cover
    // the same number of nodes.
    if (info.mSourceNodeIdList.size() != info.mOptSrcImageParametersMap.size()) {
        PCF_FAILED("Size of nodes returned in GetSourceList() does not match size of source ImageParameters");
        return false;
    }
    if (!rNode.GetOperationParameters()) {
        PCF_FAILED("!rNode.GetOperationParameters( )");
        return false;
    }
    if (!HandleCECInsertion(info)) {
        PCF_FAILED("!HandleCECInsertion( info )");
        return false;
    }
    return true;
}

bool CECNodePass::SetSourceNodeList(NodeInfo& rInfo, const std::vector<std::optional<RenderNodeId>>& rSourceList)
{
    try {
        for (const auto& source : rSourceList) {
            // An unset source slot means an input was not connected, and there would be nothing to
            // convert or read.
            if (!source) {
                const std::string text = "Source node not set in final tree for node \"" + rInfo.mrNode.GetName() + "\"";
                PCF_FAILED(text.c_str());
                return false;
            }
            rInfo.mSourceNodeIdList.push_back(*source);
        }
    } catch (...) {
        PCF_FAILED("An error occurred while setting the source node id list");
        return false;
    }
    return true;
}

// Puts the sink that the operation will write into at the front of the list and keeps the others
// in their order. Sinks 7, 8, 9 with 8 as the suitable one become 8, 7, 9.
// GetImageParametersForOperationParametersRequest and HandleType2Sinks both rely on that first
// position.
bool CECNodePass::SetSinkNodeList(NodeInfo& rInfo, const std::vector<RenderNodeId>& rSinkList)
{
    std::optional<RenderNodeId> suitable;
    if (!TryToFindSuitableSinkForNode(rInfo, rSinkList, suitable)) {
        PCF_FAILED("Error finding a suitable sink for a RenderOperation");
        return false;
    }
    try {
        // Without a suitable sink the order stays as it was, and the flag makes the later steps
        // insert a temporary for the operation to write into.
        rInfo.mNeedsTemporarySink = !suitable.has_value();
        if (suitable)
            rInfo.mSinkNodeIdList.push_back(*suitable);
        for (RenderNodeId sink : rSinkList) {
            if (!suitable || sink != *suitable)
                rInfo.mSinkNodeIdList.push_back(sink);
        }
    } catch (...) {
        PCF_FAILED("An error occurred while setting the sink node id list");
        return false;
    }
    return true;
}

// Prefers a sink on the operation's own device and falls back to one on another device. Returning
// true with rSuitable empty is a normal result, meaning that no sink has image parameters; false
// is kept for lookup errors.
bool CECNodePass::TryToFindSuitableSinkForNode(const NodeInfo& rInfo, const std::vector<RenderNodeId>& rSinkList,
                                               std::optional<RenderNodeId>& rSuitable)
{
    rSuitable.reset();
    const OperationParameters* parameters = rInfo.mrNode.GetOperationParameters();
    if (!parameters) {
        PCF_FAILED("!rInfo.mrNode.GetOperationParameters( )");
        return false;
    }
    const std::int32_t device = parameters->GetDeviceType();
    std::optional<RenderNodeId> on_device;
    std::optional<RenderNodeId> any_device;
    for (RenderNodeId sink : rSinkList) {
        const auto entry = rInfo.mOptSinkImageParametersMap.find(sink);
        if (entry == rInfo.mOptSinkImageParametersMap.end()) {
            PCF_FAILED("Sink node not found in ImageParameters map");
            return false;
        }
        // A sink without image parameters cannot be offered to the operation as its output format,
        // so it is no candidate.
        if (!entry->second)
            continue;
        const std::optional<RenderNode> node = mTree.GetNodeById(sink);
        if (!node) {
            PCF_FAILED("!p_sink_node");
            return false;
        }
        // The loop does not stop at a match, so the last one wins. For an operation on the CPU and
        // sinks 4 (CPU), 5 (GPU) and 6 (GPU), on_device ends as 4 and any_device as 6, and 4 is
        // chosen; for an operation on the GPU both end as 6. An operation on DeviceUnknown matches
        // no sink and gets the fallback.
        const std::int32_t sink_device = GetRenderNodeDeviceType(*node);
        if (sink_device != Resource::DeviceUnknown && sink_device == device)
            on_device = sink;
        any_device = sink;
    }
    rSuitable = on_device ? on_device : any_device;
    return true;
}

bool CECNodePass::GetImageParametersForOperationParametersRequest(const NodeInfo& rInfo,
                                                                  std::vector<ImageParameters>& rSources,
                                                                  std::optional<ImageParameters>& rSink)
{
    rSources.clear();
    rSink.reset();
    for (RenderNodeId source : rInfo.mSourceNodeIdList) {
        const auto entry = rInfo.mOptSrcImageParametersMap.find(source);
        if (entry == rInfo.mOptSrcImageParametersMap.end()) {
            PCF_FAILED("Source node not found in rInfo.mOptSrcImageParametersMap");
            return false;
        }
        if (!entry->second) {
            PCF_FAILED("Source node has no ImageParameters entry in map");
            // Leaving this source out makes rSources shorter than the node's source list.
            // HandleSources notices that when it runs out of requests.
            continue;
        }
        try {
            rSources.push_back(*entry->second);
        } catch (...) {
            PCF_FAILED("Error adding source node ImageParameters to list");
            return false;
        }
    }
    // The proposed sink is the one the operation will write into: the
    // suitable sink chosen for it, or none when it writes into a temporary.
    if (!rInfo.mNeedsTemporarySink && !rInfo.mSinkNodeIdList.empty()) {
        const auto entry = rInfo.mOptSinkImageParametersMap.find(rInfo.mSinkNodeIdList.front());
        if (entry != rInfo.mOptSinkImageParametersMap.end() && entry->second)
            rSink = entry->second;
    }
    return true;
}

// Asks the operation which image parameters it wants for its sources and which ones it will
// produce, given the real sources, the proposed sink and the working format. The answers are
// stored in rInfo and drive the insertions that follow.
bool CECNodePass::HandleCECInsertion(NodeInfo& rInfo)
{
    std::vector<ImageParameters> sources;
    std::optional<ImageParameters> sink;
    if (!GetImageParametersForOperationParametersRequest(rInfo, sources, sink)) {
        PCF_FAILED("Error preparing ImageParameters for GetImageParameters request.");
        return false;
    }
    if (!rInfo.mrNode.GetOperationParameters()->GetImageParameters(sources, sink, mWorkingFormat,
                                                                    rInfo.mSrcImageParametersRequest,
                                                                    rInfo.mSinkImageParametersResult)) {
        PCF_FAILED("Error getting image parameters for sources and sinks");
        return false;
    }
    // HandleSources pairs sources and requests by index, so the operation has to answer with one
    // request for each source it was given.
    if (rInfo.mSrcImageParametersRequest.size() != sources.size()) {
        PCF_FAILED("Size of source ImageParameters returned by RenderOperationParameters does not match size of "
                   "ImageParameters in input");
        return false;
    }
    if (!HandleSourcesAndSinks(rInfo)) {
        PCF_FAILED("!HandleSourcesAndSinks( rInfo )");
        return false;
    }
    return true;
}

bool CECNodePass::HandleSourcesAndSinks(NodeInfo& rInfo)
{
    // The sink handlers read the front of this list without checking, so an empty list has to be
    // stopped here.
    if (rInfo.mSinkNodeIdList.empty()) {
        PCF_FAILED("No sink nodes, tree incomplete.");
        return false;
    }
    if (!HandleSources(rInfo)) {
        PCF_FAILED("!HandleSources( rInfo )");
        return false;
    }
    if (!HandleSinks(rInfo)) {
        PCF_FAILED("!HandleSinks( rInfo )");
        return false;
    }
    return true;
}

bool CECNodePass::HandleSources(NodeInfo& rInfo)
{
    // Counts inserted conversions, not sources, and numbers their names. If source 0 already fits
    // and source 1 does not, the nodes for source 1 get the suffix 0.
    unsigned k = 0;
    for (std::size_t i = 0; i < rInfo.mSourceNodeIdList.size(); ++i) {
        const RenderNodeId source = rInfo.mSourceNodeIdList[i];
        const auto entry = rInfo.mOptSrcImageParametersMap.find(source);
        if (entry == rInfo.mOptSrcImageParametersMap.end()) {
            PCF_FAILED("Source node not found in ImageParameters map");
            return false;
        }
        // Requests exist for those sources that had image parameters. With three sources of which
        // one was left out there are two requests, and i = 2 fails here.
        if (i >= rInfo.mSrcImageParametersRequest.size()) {
            PCF_FAILED("Source node has no requested ImageParameters");
            return false;
        }
        const ImageParameters& requested = rInfo.mSrcImageParametersRequest[i];
        // A source that already has the requested parameters stays connected directly. One whose
        // parameters are absent counts as different and gets a conversion.
        if (entry->second && *entry->second == requested)
            continue;
        const std::string name = rInfo.mrNode.GetName();
        // The two insertions turn "source, node" into "source, conversion, temporary, node". The
        // conversion has to come first, because the temporary is placed between it and the node
        // and needs its id. The temporary holds the image in the parameters that the operation
        // requested.
        const std::optional<RenderNodeId> conversion =
            mTree.InsertOperation(name + "_Source_CEC" + std::to_string(k), OperationParametersCEC(), source,
                                  rInfo.mNodeId, 0);
        if (!conversion) {
            PCF_FAILED("Error inserting source CEC node into result tree");
            return false;
        }
        if (!mTree.InsertTemporary(name + "_CEC_TemporarySource" + std::to_string(k), requested, *conversion,
                                   rInfo.mNodeId)) {
            PCF_FAILED("Error inserting source temporary buffer node into result tree.");
            return false;
        }
        ++k;
    }
    return true;
}

bool CECNodePass::HandleSinks(NodeInfo& rInfo)
{
    // With two or more sinks the operation still writes a single result, and the other sinks have
    // to be fed from it. Zero sinks were ruled out in HandleSourcesAndSinks, so the remaining case
    // is exactly one.
    if (rInfo.mSinkNodeIdList.size() >= 2) {
        if (!HandleType2Sinks(rInfo)) {
            PCF_FAILED("Error handling type 2 sinks");
            return false;
        }
        return true;
    }
    if (!HandleType1Sink(rInfo)) {
        PCF_FAILED("Error handling type 1 sink");
        return false;
    }
    return true;
}

// Three outcomes are possible for a single sink. If its parameters equal the operation's result,
// it is written directly. If they differ, a temporary and a conversion go in between. If it has no
// parameters, a temporary alone is inserted to hold the result.
bool CECNodePass::HandleType1Sink(NodeInfo& rInfo)
{
    if (rInfo.mOptSinkImageParametersMap.size() != 1) {
        PCF_FAILED("Incorrect number of image sinks referenced in map.");
        return false;
    }
    const RenderNodeId sink = rInfo.mSinkNodeIdList.front();
    const auto entry = rInfo.mOptSinkImageParametersMap.find(sink);
    if (entry == rInfo.mOptSinkImageParametersMap.end()) {
        PCF_FAILED("Incorrect number of image sinks referenced in map.");
        return false;
    }
    const std::string& name = rInfo.mrNode.GetName();
    if (entry->second) {
        if (*entry->second == rInfo.mSinkImageParametersResult)
            return true;
        // Gives the chain "node, temporary, conversion, sink". The temporary takes the parameters
        // the operation really produces, and the conversion turns them into those of the sink.
        const std::optional<RenderNodeId> conversion =
            mTree.InsertOperation(name + "_T1CSink_CEC", OperationParametersCEC(), rInfo.mNodeId, sink, 0);
        if (!conversion) {
            PCF_FAILED("Error inserting sink CEC node type 1c");
            return false;
        }
        if (!mTree.InsertTemporary(name + "_T1CSinkCEC_TemporarySource", rInfo.mSinkImageParametersResult,
                                   rInfo.mNodeId, *conversion)) {
            PCF_FAILED("Error inserting CEC node type 1c temporary source node.");
            return false;
        }
        return true;
    }
    if (!mTree.InsertTemporary(name + "_T1ASink_TemporarySink", rInfo.mSinkImageParametersResult, rInfo.mNodeId,
                               sink)) {
        PCF_FAILED("Error inserting CEC node type 1a temporary sink node.");
        return false;
    }
    return true;
}

// Leaves the operation with one direct sink, the hub, and makes all other sinks read from it. For
// node N with suitable buffer B, buffer C and operation P, the result is N to B, B through a
// conversion to C, and B to P. Without a suitable sink a new temporary becomes the hub. The single
// sink matters later, since DeviceTransitionHandleSink rejects an operation with any other number.
bool CECNodePass::HandleType2Sinks(NodeInfo& rInfo)
{
    const std::string& name = rInfo.mrNode.GetName();
    std::optional<RenderNodeId> hub;
    unsigned k = 0;
    for (std::size_t i = 0; i < rInfo.mSinkNodeIdList.size(); ++i) {
        const RenderNodeId sink = rInfo.mSinkNodeIdList[i];
        const std::optional<RenderNode> node = mTree.GetNodeById(sink);
        if (!node) {
            PCF_FAILED("!p_sink_node");
            return false;
        }
        std::optional<RenderNodeId> connect = sink;
        // Operations can read the hub directly, but a buffer needs an operation that fills it,
        // which is the conversion inserted here. The first sink is exempt when it is the hub
        // itself, because the node writes into it.
        if (node->GetType() != RenderNodeTypeOperation && (i > 0 || rInfo.mNeedsTemporarySink)) {
            const std::optional<RenderNodeId> conversion = mTree.InsertOperation(
                name + "_T2Sink_CEC" + std::to_string(k), OperationParametersCEC(), rInfo.mNodeId, sink, 0);
            ++k;
            if (!conversion) {
                PCF_FAILED("Error inserting sink CEC node type 2");
                return false;
            }
            connect = conversion;
        }
        if (i == 0) {
            // The hub has to be settled with the first sink, since each later one is reconnected
            // to it. The temporary is placed in front of connect, which is the new conversion when
            // the first sink is a buffer and the sink itself when it is an operation.
            if (rInfo.mNeedsTemporarySink) {
                hub = mTree.InsertTemporary(name + "_T2Sink_TemporarySource", rInfo.mSinkImageParametersResult,
                                            rInfo.mNodeId, *connect);
                if (!hub) {
                    PCF_FAILED("Error inserting type 2 temporary source node.");
                    return false;
                }
            } else {
                hub = sink;
            }
            continue;
        }
        if (!connect || !hub) {
            PCF_FAILED("!connect_node_id || !hub_node_id");
            return false;
        }
        // Up to here the sink, or the conversion in front of it, still hangs on the node. This
        // moves its input from the node to the hub.
        if (!mTree.ReconnectNode(*connect, rInfo.mNodeId, *hub)) {
            PCF_FAILED("Error moving sinks to temporary node");
            return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
namespace RenderManagerNodepassUtils {

bool ApplyDeviceTypePass(std::int32_t deviceType, const RenderTree& rInput, RenderTree& rOutput)
{
    DeviceTypePass pass;
    if (!pass.Setup(deviceType, rInput)) {
        PCF_FAILED("Error setting up devicetype pass");
        return false;
    }
    if (!pass.Execute()) {
        PCF_FAILED("Error in devicetype pass");
        return false;
    }
    // The caller's output is assigned after both steps succeeded, so a failed pass leaves rOutput
    // as it was.
    rOutput = pass.GetTree();
    return true;
}

bool ApplyCECNodePass(const ImageParameters& rWorkingFormat, const RenderTree& rInput, RenderTree& rOutput)
{
    CECNodePass pass;
    if (!pass.Setup(rWorkingFormat, rInput)) {
        PCF_FAILED("Error setting up CEC node pass");
        return false;
    }
    if (!pass.Execute()) {
        PCF_FAILED("Error in CEC node pass");
        return false;
    }
    rOutput = pass.GetTree();
    return true;
}

bool ApplyOptimizationPass(RenderTreeOptimization::RenderTreeOptimizer& rOptimizer, const RenderTree& rInput,
                           RenderTree& rOutput)
{
    // The optimizer gets rOutput directly, so unlike the two passes above nothing here protects it
    // from being written during a failed run.
    if (!rOptimizer.ApplyPasses(rInput, rOutput)) {
        PCF_FAILED("Error applying optimization passes to RenderTree");
        return false;
    }
    return true;
}

}  // namespace RenderManagerNodepassUtils

// ---------------------------------------------------------------------------
// Render task issuer.

RenderTaskIssuer::RenderTaskIssuer(const std::shared_ptr<RenderTask>& rpRenderTask,
                                   RenderResourceManager& rResourceManager,
                                   const boost::shared_ptr<DataSetCEC const>& rpDataSetCEC,
                                   RenderTreeOptimization::RenderTreeOptimizer& rOptimizer)
    : mpRenderTask(rpRenderTask), mErrorStatus(rpRenderTask ? StatusSuccess : StatusErrorSetup),
      mpResourceManager(rResourceManager), mpDataSetCEC(rpDataSetCEC), mpOptimizer(rOptimizer)
{
}

// Keeps the first lasting error. Success and a buffer shortage may be replaced, so a retry can go
// from StatusErrorBufferAllocation back to StatusSuccess, but once StatusErrorSetup is set each
// further change is refused with false.
bool RenderTaskIssuer::SetErrorStatus(ErrorStatus status)
{
    if (mErrorStatus != StatusSuccess && mErrorStatus != StatusErrorBufferAllocation)
        return false;
    mErrorStatus = status;
    return true;
}

// A buffer shortage counts as usable because it may pass and Setup can be tried again. An issuer
// built without a task starts with StatusErrorSetup and stays unusable.
bool RenderTaskIssuer::IsUsable() const
{
    return mpRenderTask && (mErrorStatus == StatusSuccess || mErrorStatus == StatusErrorBufferAllocation);
}

// The pointer refers to the entry inside the map, so changes made through it are seen by the later
// walks. Null means that the node has not been entered yet.
IssueHelper* RenderTaskIssuer::Find(RenderNodeId nodeId)
{
    const auto it = mIssueMap.find(nodeId);
    return it == mIssueMap.end() ? nullptr : &it->second;
}

// Can be called again after a buffer shortage. The tree passes are then skipped, and the
// allocation pass goes on with the buffers and operations that already exist.
bool RenderTaskIssuer::Setup()
{
    if (!IsUsable()) {
        PCF_FAILED("!mpRenderTask || ( mErrorStatus != StatusSuccess && mErrorStatus != StatusErrorBufferAllocation )");
        SetErrorStatus(StatusErrorSetup);
        return false;
    }
    if (!mTreeSetupDone && !ApplyTreesetupPasses()) {
        PCF_FAILED("!ApplyTreesetupPasses( )");
        SetErrorStatus(StatusErrorSetup);
        return false;
    }
    if (ApplyAllocationPass())
        return true;
    // A shortage returns false without a log entry and keeps its own status, which lets the caller
    // tell it from a lasting failure.
    if (mErrorStatus == StatusErrorBufferAllocation)
        return false;
    PCF_FAILED("!ApplyAllocationPass( )");
    SetErrorStatus(StatusErrorSetup);
    return false;
}

bool RenderTaskIssuer::ApplyTreesetupPasses()
{
    const auto fail = [this](const char* text) {
        PCF_FAILED(text);
        SetErrorStatus(StatusErrorSetup);
        return false;
    };
    if (!IsUsable())
        return fail("!mpRenderTask || ( mErrorStatus != StatusSuccess && mErrorStatus != StatusErrorBufferAllocation )");
    const RenderMessage& message = mpRenderTask->GetRenderMessage();
    // Each pass reads one tree and writes the next, and each result is checked before it is used,
    // so a broken tree is reported at the pass that produced it.
    RenderTree t1, t2, t3, t4;
    if (!RenderManagerNodepassUtils::ApplyDeviceTypePass(message.GetDeviceHint(), message.GetRenderTree(), t1))
        return fail("Error during initial devicetype pass.");
    if (!t1.IsValid() || !t1.CheckIfComplete())
        return fail("Tree after initial devicetype pass is invalid.");
    // Runs after the first device pass because the choice of a suitable sink compares the
    // operation's device with the devices of its sinks.
    if (!RenderManagerNodepassUtils::ApplyCECNodePass(message.GetWorkingFormat(), t1, t2))
        return fail("Error during CECNodePass.");
    if (!t2.IsValid() || !t2.CheckIfComplete())
        return fail("Tree after CEC node pass is invalid.");
    if (!RenderManagerNodepassUtils::ApplyDeviceTypePass(message.GetDeviceHint(), t2, t3))
        return fail("Error during final devicetype pass.");
    if (!t3.IsValid() || !t3.CheckIfComplete())
        return fail("Tree after final devicetype pass is invalid.");
    if (!RenderManagerNodepassUtils::ApplyOptimizationPass(mpOptimizer, t3, t4))
        return fail("Error during optimization pass.");
    if (!t4.IsValid() || !t4.CheckIfComplete())
        return fail("Tree after optimization pass is invalid.");
    // The message receives the optimized tree without device transitions. These go into mIssueTree
    // alone, so the nodes added for them do not appear in the task's own tree.
    mpRenderTask->GetRenderMessage().SetRenderTree(t4);
    mIssueTree = t4;
    const auto visit = [this](std::uint32_t path, std::uint32_t priority, RenderNodeId id, const RenderNode& rNode) {
        return DeviceTransitionPass(path, priority, id, rNode);
    };
    // Two walks are needed because a path between two devices that are both not the CPU takes two
    // steps. For a GPU buffer read by a QEMHW operation, the first transition creates a temporary
    // on the CPU; when the operation is visited again, its source is on the CPU and still differs
    // from QEMHW, so a second transition is added. Where the devices already agree, the second
    // walk changes nothing.
    if (!mIssueTree.VisitByRenderOrder(visit))
        return fail("Error in first pass of VisitByRenderOrder()");
    if (!mIssueTree.VisitByRenderOrder(visit))
        return fail("Error in second pass of VisitByRenderOrder()");
    if (!mIssueTree.IsValid() || !mIssueTree.CheckIfComplete())
        return fail("Tree after final devicetype pass is invalid.");
    // From now on Setup skips this method. The message already holds the processed tree, so
    // running the passes again would start from that tree and not from the original one.
    mTreeSetupDone = true;
    return true;
}

bool RenderTaskIssuer::ApplyAllocationPass()
{
    if (!IsUsable()) {
        PCF_FAILED("!mpRenderTask || ( mErrorStatus != StatusSuccess && mErrorStatus != StatusErrorBufferAllocation )");
        SetErrorStatus(StatusErrorSetup);
        return false;
    }
    if (!mTreeSetupDone) {
        PCF_FAILED("AllocateResources was called but there was no previous call to ApplyPass or it was not "
                   "successful");
        SetErrorStatus(StatusErrorSetup);
        return false;
    }
    // Clears a shortage left by an earlier attempt. Without this, the checks below would take an
    // unrelated failure for another shortage and keep it out of the log.
    if (!SetErrorStatus(StatusSuccess)) {
        PCF_FAILED("!SetErrorStatus( StatusSuccess )");
        return false;
    }
    const auto fail = [this](const char* text) {
        if (mErrorStatus != StatusErrorBufferAllocation) {
            PCF_FAILED(text);
            SetErrorStatus(StatusErrorSetup);
        }
        return false;
    };
    // Transitions go first because their buffers are modelled on the image at the other side. If
    // the general walk ran earlier, it would fill those temporaries from their image parameters
    // alone, and the transition would find them already allocated.
    if (!mIssueTree.VisitByRenderOrder(
            [this](std::uint32_t path, std::uint32_t priority, RenderNodeId id, const RenderNode& rNode) {
                return AllocationPass(path, priority, id, rNode, true);
            }))
        return fail("Error in device transition buffer allocation pass");
    if (!mIssueTree.VisitByRenderOrder(
            [this](std::uint32_t path, std::uint32_t priority, RenderNodeId id, const RenderNode& rNode) {
                return AllocationPass(path, priority, id, rNode, false);
            }))
        return fail("Error in general buffer allocation pass");
    // Creating an operation needs the buffer contexts of its sources and its sink, so this walk
    // comes after both allocation walks.
    if (!mIssueTree.VisitByRenderOrder(
            [this](std::uint32_t path, std::uint32_t priority, RenderNodeId id, const RenderNode& rNode) {
                return RenderOperationSetupPass(path, priority, id, rNode);
            }))
        return fail("Error in render operation setup pass");
    return true;
}

std::shared_ptr<RenderOperation> RenderTaskIssuer::GetRenderOperation(RenderNodeId nodeId) const
{
    const auto it = mIssueMap.find(nodeId);
    if (it == mIssueMap.end()) {
        PCF_FAILED("Nodeid not found in issue map");
        return nullptr;
    }
    // A node that has an entry but no operation, such as a buffer, passes this check and gives a
    // null pointer without a log entry.
    if (it->second.mpRenderOperation && !it->second.mpRenderOperation->IsValid()) {
        PCF_FAILED("RenderOperation found but it is no longer valid.");
        return nullptr;
    }
    return it->second.mpRenderOperation;
}

// ---------------------------------------------------------------------------
// Device transition pass.

bool RenderTaskIssuer::DeviceTransitionPass(std::uint32_t, std::uint32_t, RenderNodeId nodeId,
                                            const RenderNode& rNode)
{
    // The second walk finds the entries of the first one here and has to keep them, since they
    // hold the devices and the links between copies.
    if (!Find(nodeId))
        mIssueMap.emplace(nodeId, IssueHelper(nodeId, rNode));
    if (rNode.GetType() != RenderNodeTypeOperation) {
        PCF_FAILED("Incorrect node type.");
        return false;
    }
    if (!rNode.GetOperationParameters()) {
        PCF_FAILED("!rNode.GetOperationParameters( )");
        return false;
    }
    if (!UpdateDeviceType(*Find(nodeId))) {
        PCF_FAILED("Error updating DeviceType for node.");
        return false;
    }
    if (!DeviceTransitionHandleNode(nodeId)) {
        PCF_FAILED("Error setting up device transitions for node.");
        return false;
    }
    return true;
}

bool RenderTaskIssuer::UpdateDeviceType(IssueHelper& rEntry)
{
    // A transition stores the device it copies to in mDeviceType, while its parameters name the
    // device that runs it. For GPU to CPU these are CPU and GPU, so the comparison below would
    // wrongly report a changed device.
    if (rEntry.mIsDeviceTransition)
        return true;
    const OperationParameters* parameters = rEntry.mNode.GetOperationParameters();
    if (!parameters) {
        PCF_FAILED("!rEntry.mNode.GetOperationParameters( )");
        return false;
    }
    // The first visit records the device and later visits check that it is still the same, because
    // buffers and transitions were planned with it.
    if (rEntry.mDeviceType == Resource::DeviceUnknown) {
        rEntry.mDeviceType = parameters->GetDeviceType();
        return true;
    }
    if (rEntry.mDeviceType != parameters->GetDeviceType()) {
        PCF_FAILED("Render node changed its device type");
        return false;
    }
    return true;
}

// Works with node ids and looks the entries up again in each step, since the steps add nodes to
// both the tree and the issue map. The operation's device has to be set before this call; a
// temporary sink without a device of its own takes it over.
bool RenderTaskIssuer::DeviceTransitionHandleNode(RenderNodeId operationId)
{
    if (!DeviceTransitionHandleSink(operationId)) {
        PCF_FAILED("!DeviceTransitionHandleSink( rIssueHelper )");
        return false;
    }
    if (!DeviceTransitionHandleSources(operationId)) {
        PCF_FAILED("!DeviceTransitionHandleSources( rIssueHelper )");
        return false;
    }
    return true;
}

bool RenderTaskIssuer::DeviceTransitionHandleSink(RenderNodeId operationId)
{
    std::vector<RenderNodeId> sinks;
    // Exactly one sink is the form in which the CEC pass leaves each operation.
    if (!mIssueTree.GetSinkList(operationId, sinks) || sinks.size() != 1) {
        PCF_FAILED("Incorrect number of sinks.");
        return false;
    }
    if (!DeviceTransitionAddSinkToIssueMap(sinks[0], operationId)) {
        PCF_FAILED("!DeviceTransitionAddSinkToIssueMap( sink_node_id, rIssueHelper )");
        return false;
    }
    if (!Find(sinks[0])) {
        PCF_FAILED("Just added sink node no longer in issue map.");
        return false;
    }
    if (!DeviceTransitionSetupCheck(operationId, sinks[0], std::string())) {
        PCF_FAILED("DeviceTransition check for sink failed");
        return false;
    }
    return true;
}

bool RenderTaskIssuer::DeviceTransitionHandleSources(RenderNodeId operationId)
{
    std::vector<std::optional<RenderNodeId>> sources;
    if (!mIssueTree.GetSourceList(operationId, sources)) {
        PCF_FAILED("Not all nodes in source_list are defined.");
        return false;
    }
    // All slots are checked before the first transition is inserted, so a node with a missing
    // source fails before its source side is changed.
    for (const auto& source : sources) {
        if (!source) {
            PCF_FAILED("Not all nodes in source_list are defined.");
            return false;
        }
    }
    for (std::size_t i = 0; i < sources.size(); ++i) {
        if (!DeviceTransitionAddSourceToIssueMap(*sources[i])) {
            PCF_FAILED("!DeviceTransitionAddSourceToIssueMap( source_node_id )");
            return false;
        }
        if (!Find(*sources[i])) {
            PCF_FAILED("Just added source node no longer in issue map.");
            return false;
        }
        // The operation is the sink side here. The index goes into the names, which keeps
        // transitions for several sources of one operation apart.
        if (!DeviceTransitionSetupCheck(*sources[i], operationId, std::to_string(i))) {
            PCF_FAILED("DeviceTransition check for source failed");
            return false;
        }
    }
    return true;
}

bool RenderTaskIssuer::DeviceTransitionAddSinkToIssueMap(RenderNodeId sinkId, RenderNodeId operationId)
{
    if (Find(sinkId))
        return true;
    const std::optional<RenderNode> node = mIssueTree.GetNodeById(sinkId);
    if (!node) {
        PCF_FAILED("Sink node no longer present in tree.");
        return false;
    }
    if (!IsBufferType(node->GetType())) {
        PCF_FAILED("Unexpected node type for sink node.");
        return false;
    }
    IssueHelper& entry = mIssueMap.emplace(sinkId, IssueHelper(sinkId, *node)).first->second;
    // A source or sink node brings its own buffer, so its device is a fact and has to be readable.
    // A temporary has no memory yet, and its device is worked out below.
    if (node->GetType() == RenderNodeTypeSourceSink) {
        if (!BufferNodeDevice(*node, entry.mDeviceType)) {
            PCF_FAILED("Error getting device type for sink node");
            return false;
        }
        return true;
    }
    // A device recorded on the temporary wins over that of the operation writing it, which can
    // itself make a transition necessary.
    if (node->GetDeviceType() != Resource::DeviceUnknown) {
        entry.mDeviceType = node->GetDeviceType();
        return true;
    }
    const IssueHelper* operation = Find(operationId);
    if (!operation) {
        PCF_FAILED("!p_operation_issue_helper");
        return false;
    }
    entry.mDeviceType = operation->mDeviceType;
    return true;
}

bool RenderTaskIssuer::DeviceTransitionAddSourceToIssueMap(RenderNodeId sourceId)
{
    if (Find(sourceId))
        return true;
    const std::optional<RenderNode> node = mIssueTree.GetNodeById(sourceId);
    if (!node) {
        PCF_FAILED("Source node no longer present in tree.");
        return false;
    }
    IssueHelper& entry = mIssueMap.emplace(sourceId, IssueHelper(sourceId, *node)).first->second;
    // Only source and sink nodes may be met for the first time as a source. A temporary already
    // has an entry by then, made when the operation writing it was visited or when a transition
    // inserted it, so this depends on writers coming before readers in the walk.
    if (node->GetType() != RenderNodeTypeSourceSink) {
        PCF_FAILED("Source node has incorrect type.");
        return false;
    }
    if (!BufferNodeDevice(*node, entry.mDeviceType)) {
        PCF_FAILED("Error getting device type for source node");
        return false;
    }
    return true;
}

// Compares the two ends of one connection and bridges them if their devices differ. One end has to
// be a buffer. When the source side is the operation, its output is bridged; otherwise its input
// is, and there an existing copy of the buffer is tried first.
bool RenderTaskIssuer::DeviceTransitionSetupCheck(RenderNodeId sourceSideId, RenderNodeId sinkSideId,
                                                  const std::string& rSuffix)
{
    IssueHelper* source = Find(sourceSideId);
    IssueHelper* sink = Find(sinkSideId);
    if (!source || !sink) {
        PCF_FAILED("!p_source_issue_helper || !p_sink_issue_helper");
        return false;
    }
    // A transition reads from another device by design, so its input must not be bridged again.
    if (sink->mIsDeviceTransition || source->mDeviceType == sink->mDeviceType)
        return true;
    const bool source_is_operation = source->mNode.GetType() == RenderNodeTypeOperation;
    const bool sink_is_operation = sink->mNode.GetType() == RenderNodeTypeOperation;
    if (source_is_operation && sink_is_operation) {
        PCF_FAILED("Both source and sink nodes are RenderNodeTypeOperation, this is not allowed");
        return false;
    }
    const std::int32_t source_device = source->mDeviceType;
    // One end of a transition has to be the CPU. From CPU to GPU the target is the GPU, and from
    // GPU to CPU it is the CPU; from GPU to QEMHW neither end is the CPU, so the target becomes
    // the CPU as a stop on the way.
    const std::int32_t target = (source_device == Resource::DeviceCPU || sink->mDeviceType == Resource::DeviceCPU)
                                    ? sink->mDeviceType
                                    : static_cast<std::int32_t>(Resource::DeviceCPU);
    // The end that is not the CPU runs the copy: the GPU runs both CPU to GPU and GPU to CPU.
    const std::int32_t transition_device = source_device == Resource::DeviceCPU ? target : source_device;
    // For source 1 of an operation "Blur" that moves from CPU to GPU, the name becomes
    // "Blur_DTSrc1CPUtoGPU". Sinks pass an empty suffix, which gives "Blur_DTSnkGPUtoCPU" for the
    // opposite way.
    const std::string devices = DeviceTypeText(source_device) + "to" + DeviceTypeText(target);
    if (source_is_operation) {
        const std::string name = source->mNode.GetName() + "_DTSnk" + rSuffix + devices;
        if (!InsertDeviceTransition(name, sourceSideId, sinkSideId, source_device, transition_device, target, true)) {
            PCF_FAILED("Error inserting sink device transition");
            return false;
        }
        return true;
    }
    bool found = false;
    if (!DeviceTransitionTryExistingBuffer(sourceSideId, sinkSideId, target, found)) {
        PCF_FAILED("!DeviceTransitionTryExistingBuffer( rSourceIssueHelper, rSinkIssueHelper, target, found )");
        return false;
    }
    if (found)
        return true;
    const std::string name = sink->mNode.GetName() + "_DTSrc" + rSuffix + devices;
    if (!InsertDeviceTransition(name, sourceSideId, sinkSideId, source_device, transition_device, target, false)) {
        PCF_FAILED("Error inserting source device transition");
        return false;
    }
    return true;
}

// Saves a second copy when the same image is already on the target device. Returning true with
// rFound false is the normal answer that there is none, and the caller then inserts a transition.
bool RenderTaskIssuer::DeviceTransitionTryExistingBuffer(RenderNodeId sourceId, RenderNodeId sinkId,
                                                         std::int32_t target, bool& rFound)
{
    rFound = false;
    IssueHelper* source = Find(sourceId);
    IssueHelper* sink = Find(sinkId);
    if (!source || !IsBufferType(source->mNode.GetType())) {
        PCF_FAILED("Unsupported source node type");
        return false;
    }
    if (!sink || sink->mNode.GetType() != RenderNodeTypeOperation) {
        PCF_FAILED("Unsupported sink node type");
        return false;
    }
    // Copies of one image share a primary node, whose entry lists them by device. Looking there,
    // and not in the source's own entry, also finds copies that were made from another member of
    // the group.
    const IssueHelper* primary = Find(source->mPrimaryNodeId);
    if (!primary)
        return true;
    const auto copy = primary->mSecondaryNodeIds.find(target);
    if (copy == primary->mSecondaryNodeIds.end())
        return true;
    // The operation now reads the existing copy in place of the source. For a path that needs two
    // steps this may be the copy on the CPU, and the second walk then adds the remaining step.
    if (!mIssueTree.ReconnectNode(sinkId, sourceId, copy->second)) {
        PCF_FAILED("Reconnecting node to existing secondary buffer failed.");
        return false;
    }
    rFound = true;
    return true;
}

// Inserts the transition operation first and then a temporary on the side of the existing
// operation. The sink side becomes "operation, temporary, transition, sink", and the source side
// becomes "source, transition, temporary, operation".
bool RenderTaskIssuer::InsertDeviceTransition(const std::string& rName, RenderNodeId sourceSideId,
                                              RenderNodeId sinkSideId, std::int32_t sourceDevice,
                                              std::int32_t transitionDevice, std::int32_t target, bool sinkSide)
{
    OperationParametersDeviceTransition parameters;
    if (!parameters.SetDeviceType(transitionDevice)) {
        PCF_FAILED("Error setting deviceType for device transition");
        return false;
    }
    const std::optional<RenderNodeId> transition =
        mIssueTree.InsertOperation(rName, parameters, sourceSideId, sinkSideId, 0);
    if (!transition) {
        PCF_FAILED("!opt_transition_node_id");
        return false;
    }
    const std::optional<RenderNode> node = mIssueTree.GetNodeById(*transition);
    if (!node) {
        PCF_FAILED("!opt_transition_node");
        return false;
    }
    // The transition needs its map entry before the next call, which looks it up to mark it as a
    // transition.
    mIssueMap.emplace(*transition, IssueHelper(*transition, *node));
    if (!InsertDeviceTransitionTemporary(*transition, rName, sourceSideId, sinkSideId, sourceDevice, target,
                                         sinkSide)) {
        PCF_FAILED("Error inserting temporary node for a device transition.");
        return false;
    }
    return true;
}

bool RenderTaskIssuer::InsertDeviceTransitionTemporary(RenderNodeId transitionId, const std::string& rName,
                                                       RenderNodeId sourceSideId, RenderNodeId sinkSideId,
                                                       std::int32_t sourceDevice, std::int32_t target, bool sinkSide)
{
    IssueHelper* transition = Find(transitionId);
    IssueHelper* source = Find(sourceSideId);
    IssueHelper* sink = Find(sinkSideId);
    if (!transition || !source || !sink) {
        PCF_FAILED("!p_transition || !p_source || !p_sink");
        return false;
    }
    // Records where the data ends up, not where the copy runs. In a path of two steps this value
    // differs from the final sink's device, and that difference makes the second walk add the
    // missing step.
    transition->mDeviceType = target;
    transition->mIsDeviceTransition = true;
    ImageParameters parameters;
    // The image parameters come from the buffer end of the connection, since GetImageParameters
    // rejects an operation node.
    if (!GetImageParameters(sinkSide ? sink->mNode : source->mNode, parameters)) {
        PCF_FAILED("Error getting image parameters from node.");
        return false;
    }
    const std::optional<RenderNodeId> temporary =
        sinkSide ? mIssueTree.InsertTemporary(rName + "_DTSnkTemporary", parameters, sourceSideId, transitionId)
                 : mIssueTree.InsertTemporary(rName + "_DTSrcTemporary", parameters, transitionId, sinkSideId);
    if (!temporary) {
        PCF_FAILED("Inserting temporary for device transition failed.");
        return false;
    }
    if (!SetupDeviceTransitionTemporary(*temporary, sourceSideId, sinkSideId, sourceDevice, target, sinkSide)) {
        PCF_FAILED("Error setting up temporary node that was inserted for a device transition.");
        return false;
    }
    return true;
}

bool RenderTaskIssuer::SetupDeviceTransitionTemporary(RenderNodeId temporaryId, RenderNodeId sourceSideId,
                                                      RenderNodeId sinkSideId, std::int32_t sourceDevice,
                                                      std::int32_t target, bool sinkSide)
{
    const std::optional<RenderNode> node = mIssueTree.GetNodeById(temporaryId);
    if (!node) {
        PCF_FAILED("!opt_temporary_node");
        return false;
    }
    mIssueMap.emplace(temporaryId, IssueHelper(temporaryId, *node));
    // The temporary takes the place of the operation on the sink side and
    // of the operation reading it on the source side.
    IssueHelper* source = Find(sinkSide ? temporaryId : sourceSideId);
    IssueHelper* sink = Find(sinkSide ? sinkSideId : temporaryId);
    if (!source || !sink) {
        PCF_FAILED("!p_source || !p_sink");
        return false;
    }
    // Puts both ends of the copy under one primary. When CPU buffer 5 gets its first GPU temporary
    // 9, both are listed there by device, so the next GPU operation reading 5 is reconnected to 9
    // and no second copy is made.
    sink->mPrimaryNodeId = source->mPrimaryNodeId;
    // The fallback applies to an entry without a device, such as a temporary just added. A device
    // that was already found stays, which matters when the sink is on QEMHW and target is the CPU
    // stop on the way.
    if (source->mDeviceType == Resource::DeviceUnknown)
        source->mDeviceType = sourceDevice;
    if (sink->mDeviceType == Resource::DeviceUnknown)
        sink->mDeviceType = target;
    IssueHelper* primary = Find(sink->mPrimaryNodeId);
    if (!primary) {
        PCF_FAILED("Error finding primary node in issue map for sink node");
        return false;
    }
    primary->mSecondaryNodeIds.emplace(source->mDeviceType, source->mNodeId);
    primary->mSecondaryNodeIds.emplace(sink->mDeviceType, sink->mNodeId);
    return true;
}

// A source or sink node takes its parameters from image 0 of its buffer, while a temporary carries
// them on the node because its memory may not exist yet.
bool RenderTaskIssuer::GetImageParameters(const RenderNode& rNode, ImageParameters& rOut)
{
    switch (rNode.GetType()) {
    case RenderNodeTypeSourceSink: {
        const std::shared_ptr<BufferContext>& context = rNode.GetBufferContext();
        const std::shared_ptr<BufferImage> image = context ? context->GetBufferImage(0) : nullptr;
        if (!image) {
            PCF_FAILED("!p_buffer_context || !p_buffer_image");
            return false;
        }
        rOut = image->GetImageParameters();
        return true;
    }
    case RenderNodeTypeTemporary:
        if (!rNode.GetImageParameters()) {
            PCF_FAILED("!rNode.GetImageParameters( )");
            return false;
        }
        rOut = *rNode.GetImageParameters();
        return true;
    default:
        PCF_FAILED("Invalid RenderNodeType");
        return false;
    }
}

// ---------------------------------------------------------------------------
// Buffer allocation and render operation set-up.

bool RenderTaskIssuer::AllocationPass(std::uint32_t, std::uint32_t, RenderNodeId nodeId, const RenderNode&,
                                      bool deviceTransitionMode)
{
    IssueHelper* entry = Find(nodeId);
    if (!entry) {
        PCF_FAILED("Rendernode not found in issue map.");
        return false;
    }
    // The same handler serves both allocation walks, and each walk skips the nodes that belong to
    // the other.
    if (entry->mIsDeviceTransition != deviceTransitionMode)
        return true;
    std::vector<IssueHelper*> sources;
    IssueHelper* sink = nullptr;
    if (!GetIssueHelpersFromNodeId(entry->mNodeId, sources, sink)) {
        PCF_FAILED("Error getting IssueHelpers from nodeid");
        return false;
    }
    if (!sink) {
        PCF_FAILED("No sink IssueHelper found");
        return false;
    }
    // The buffer of a transition is modelled on its counterpart, which is clear only with one
    // source and one sink. Other operations may have any number of sources, as they allocate
    // nothing but their sink.
    if (deviceTransitionMode && sources.size() != 1) {
        PCF_FAILED("Unexpected number of sources found.");
        return false;
    }
    if (!AllocationTryAllocate(*entry, sources.empty() ? nullptr : sources.front(), *sink)) {
        if (mErrorStatus != StatusErrorBufferAllocation)
            PCF_FAILED("Error trying to allocate buffers");
        return false;
    }
    return true;
}

bool RenderTaskIssuer::AllocationTryAllocate(IssueHelper& rEntry, IssueHelper* pSource, IssueHelper& rSink)
{
    if (!mpRenderTask) {
        PCF_FAILED("!mpRenderTask");
        return false;
    }
    if (rEntry.mIsDeviceTransition) {
        if (!pSource || !AllocationHandleDeviceTransition(*pSource, rSink)) {
            if (mErrorStatus != StatusErrorBufferAllocation)
                PCF_FAILED("Error allocating device transition buffer");
            return false;
        }
    } else if (!AllocationHandleImageParametersAlloc(rSink)) {
        if (mErrorStatus != StatusErrorBufferAllocation)
            PCF_FAILED("Error allocating general buffer");
        return false;
    }
    // Writes the buffer context back into the issue tree for the sink only. A source temporary
    // allocated by a transition is written back when the walk reaches the operation that has it as
    // its sink.
    if (rSink.mNode.GetType() == RenderNodeTypeTemporary) {
        if (!mIssueTree.SetTempNodeBufferContext(rSink.mNodeId, rSink.mpBufferContext)) {
            PCF_FAILED("Error setting buffer context in issue tree on temporary sink");
            return false;
        }
        // The message holds a separate tree, so a temporary marked for return needs its buffer set
        // there as well; otherwise the result would exist in the issuer's copy alone.
        if (rSink.mNode.IsMarkedForReturn() &&
            !mpRenderTask->GetRenderMessage().GetRenderTree().SetTempNodeBufferContext(rSink.mNodeId,
                                                                                      rSink.mpBufferContext)) {
            PCF_FAILED("Error setting buffer context in RenderTask tree on temporary sink marked for return");
            return false;
        }
    }
    return true;
}

// Exactly one side has to be on the CPU, which the choice of target in DeviceTransitionSetupCheck
// provides for. After that, whichever side lacks a buffer gets one modelled on the other, and if
// both have one nothing is left to do.
bool RenderTaskIssuer::AllocationHandleDeviceTransition(IssueHelper& rSource, IssueHelper& rSink)
{
    const bool source_on_cpu = rSource.mDeviceType == Resource::DeviceCPU;
    const bool sink_on_cpu = rSink.mDeviceType == Resource::DeviceCPU;
    if (source_on_cpu && sink_on_cpu) {
        PCF_FAILED("Incorrect buffer device type combination, both source and sink use the default device type");
        return false;
    }
    if (!source_on_cpu && !sink_on_cpu) {
        PCF_FAILED("Incorrect buffer device type combination, both source and sink use the nondefault device type");
        return false;
    }
    const auto is_empty_temporary = [](const IssueHelper& rHelper) {
        return rHelper.mNode.GetType() == RenderNodeTypeTemporary && !rHelper.mpBufferContext;
    };
    // With two empty temporaries there is no image to model the other one on. The CPU side is
    // therefore allocated first from its image parameters, and the step below then creates its
    // partner from that image.
    if (is_empty_temporary(rSource) && is_empty_temporary(rSink)) {
        IssueHelper& host = source_on_cpu ? rSource : rSink;
        if (!AllocationHandleImageParametersAlloc(host)) {
            if (mErrorStatus != StatusErrorBufferAllocation)
                PCF_FAILED(source_on_cpu ? "Error allocating source node buffer" : "Error allocating sink node buffer");
            return false;
        }
    }
    if (!rSource.mpBufferContext) {
        if (!AllocationHandleBufferImageAlloc(rSource, rSink)) {
            if (mErrorStatus != StatusErrorBufferAllocation)
                PCF_FAILED("Error allocating source node buffer");
            return false;
        }
        return true;
    }
    if (rSink.mpBufferContext)
        return true;
    if (rSink.mNode.GetType() != RenderNodeTypeTemporary) {
        PCF_FAILED("Unexpected device transition sink node with an empty context but which is not a temporary.");
        return false;
    }
    if (!AllocationHandleBufferImageAlloc(rSink, rSource)) {
        if (mErrorStatus != StatusErrorBufferAllocation)
            PCF_FAILED("Error allocating sink node buffer");
        return false;
    }
    return true;
}

bool RenderTaskIssuer::AllocationHandleImageParametersAlloc(IssueHelper& rEntry)
{
    // Source and sink nodes bring their own buffers, and a temporary that already has one keeps
    // it. This is what lets a retry after a shortage allocate just the missing buffers.
    if (rEntry.mNode.GetType() != RenderNodeTypeTemporary || rEntry.mpBufferContext)
        return true;
    // The task id is the index for every request in this class, so the buffers and operations of
    // one task on one device type come from the same resource. With six GPU resources, task 8 gets
    // entry 2 each time.
    RenderResource* resource = mpResourceManager.RequestRenderResource(rEntry.mDeviceType, mpRenderTask->GetTaskId());
    if (!resource) {
        PCF_FAILED("Error getting a RenderResource from the resource manager");
        return false;
    }
    if (!rEntry.mNode.GetImageParameters()) {
        PCF_FAILED("!rEntry.mNode.GetImageParameters( )");
        return false;
    }
    const ErrorStatus status =
        BufferMemory::AllocateMemory(rEntry.mpBufferContext, resource->GetDeviceHandle(), *rEntry.mNode.GetImageParameters());
    if (status == StatusSuccess)
        return true;
    // A context left over from a failed call would look like an allocated buffer to the check at
    // the top on the next attempt.
    rEntry.mpBufferContext.reset();
    // A shortage is recorded in the status without a log entry, and the callers stay quiet when
    // they see it. Other failures are logged, and Setup turns them into StatusErrorSetup.
    if (status == StatusErrorBufferAllocation) {
        SetErrorStatus(StatusErrorBufferAllocation);
        return false;
    }
    PCF_FAILED("Error allocating temporary buffer.");
    return false;
}

// Does the same as AllocationHandleImageParametersAlloc, but describes the new buffer by an
// existing image instead of image parameters. The model therefore needs its buffer first, an order
// that AllocationHandleDeviceTransition takes care of.
bool RenderTaskIssuer::AllocationHandleBufferImageAlloc(IssueHelper& rEntry, const IssueHelper& rModel)
{
    if (rEntry.mNode.GetType() != RenderNodeTypeTemporary || rEntry.mpBufferContext)
        return true;
    if (!rModel.mpBufferContext || !rModel.mpBufferContext->IsValid()) {
        PCF_FAILED("buffer helper node context is invalid.");
        return false;
    }
    RenderResource* resource = mpResourceManager.RequestRenderResource(rEntry.mDeviceType, mpRenderTask->GetTaskId());
    if (!resource) {
        PCF_FAILED("Error getting a RenderResource from the resource manager");
        return false;
    }
    const std::shared_ptr<BufferImage> model = rModel.mpBufferContext->GetBufferImage(0);
    if (!model) {
        PCF_FAILED("buffer helper node context is invalid.");
        return false;
    }
    const ErrorStatus status = BufferMemory::AllocateMemory(rEntry.mpBufferContext, resource->GetDeviceHandle(), *model);
    if (status == StatusSuccess)
        return true;
    rEntry.mpBufferContext.reset();
    if (status == StatusErrorBufferAllocation) {
        SetErrorStatus(StatusErrorBufferAllocation);
        return false;
    }
    PCF_FAILED("Error allocating BufferImage buffer.");
    return false;
}

bool RenderTaskIssuer::RenderOperationSetupPass(std::uint32_t, std::uint32_t, RenderNodeId nodeId,
                                                const RenderNode& rNode)
{
    IssueHelper* entry = Find(nodeId);
    if (!entry) {
        PCF_FAILED("RenderNode not found in issue map.");
        return false;
    }
    // Operations created before a shortage are kept, so a retry goes on with the first node that
    // has none.
    if (entry->mpRenderOperation)
        return true;
    const OperationParameters* parameters = rNode.GetOperationParameters();
    // Takes the device from the operation's parameters and not from the issue entry. For a
    // transition from GPU to CPU the entry says CPU, but the copy has to run on a GPU resource.
    RenderResource* resource =
        parameters ? mpResourceManager.RequestRenderResource(parameters->GetDeviceType(), mpRenderTask->GetTaskId())
                   : nullptr;
    if (!resource) {
        PCF_FAILED("!p_render_resource");
        return false;
    }
    std::vector<std::shared_ptr<BufferContext>> sources;
    std::shared_ptr<BufferContext> sink;
    if (!GetBufferContexts(nodeId, sources, sink)) {
        PCF_FAILED("Error getting source and sink contexts for render node");
        return false;
    }
    const OperationParameters* own = entry->mNode.GetOperationParameters();
    if (!own) {
        PCF_FAILED("!rEntry.mNode.GetOperationParameters( )");
        return false;
    }
    std::shared_ptr<RenderOperation> operation = own->CreateRenderOperation(
        *resource, sources, sink, mpDataSetCEC, mpRenderTask->GetRenderMessage().GetWorkingFormat());
    if (!operation) {
        PCF_FAILED("CreateRenderOperation returned NULL");
        return false;
    }
    // Checked before IsValid so that a shortage inside the operation stays a condition that can be
    // retried and does not become a lasting setup error.
    if (operation->GetErrorStatus() == StatusErrorBufferAllocation) {
        SetErrorStatus(StatusErrorBufferAllocation);
        return false;
    }
    if (!operation->IsValid()) {
        PCF_FAILED("!p_render_operation->IsValid( )");
        return false;
    }
    // Stored after all checks have passed, so an entry with an operation means that this node is
    // finished.
    entry->mpRenderOperation = std::move(operation);
    return true;
}

// Gives pointers into the issue map, which lets the allocation step store buffers directly in the
// entries. Unset sources are skipped here, whereas GetBufferContexts treats them as an error.
bool RenderTaskIssuer::GetIssueHelpersFromNodeId(RenderNodeId nodeId, std::vector<IssueHelper*>& rSources,
                                                 IssueHelper*& rpSink)
{
    rSources.clear();
    rpSink = nullptr;
    std::vector<std::optional<RenderNodeId>> source_list;
    if (!mIssueTree.GetSourceList(nodeId, source_list)) {
        PCF_FAILED("Error getting source list.");
        return false;
    }
    std::vector<RenderNodeId> sink_list;
    if (!mIssueTree.GetSinkList(nodeId, sink_list)) {
        PCF_FAILED("Error getting sink list.");
        return false;
    }
    try {
        for (const auto& source : source_list) {
            if (!source)
                continue;
            IssueHelper* helper = Find(*source);
            if (!helper) {
                PCF_FAILED("Source node not found in issue map.");
                return false;
            }
            rSources.push_back(helper);
        }
    } catch (...) {
        PCF_FAILED("Error creating source IssueHelper list.");
        return false;
    }
    if (sink_list.size() != 1) {
        PCF_FAILED("Unexpected number of sink ids.");
        return false;
    }
    // The sink may be a temporary without memory at this point; filling it is the task of the
    // caller.
    rpSink = Find(sink_list[0]);
    if (!rpSink) {
        PCF_FAILED("Sink node not found in issue map.");
        return false;
    }
    return true;
}

bool RenderTaskIssuer::GetBufferContexts(RenderNodeId nodeId, std::vector<std::shared_ptr<BufferContext>>& rSources,
                                         std::shared_ptr<BufferContext>& rpSink)
{
    rSources.clear();
    rpSink.reset();
    std::vector<std::optional<RenderNodeId>> source_list;
    if (!mIssueTree.GetSourceList(nodeId, source_list)) {
        PCF_FAILED("!mIssueTree.GetSourceList( nodeId, source_list )");
        return false;
    }
    std::vector<RenderNodeId> sink_list;
    if (!mIssueTree.GetSinkList(nodeId, sink_list)) {
        PCF_FAILED("!mIssueTree.GetSinkList( nodeId, sink_list )");
        return false;
    }
    if (sink_list.size() != 1) {
        PCF_FAILED("Unsupported number of sink nodes");
        return false;
    }
    // Checks all slots before the loop below dereferences them. The operation receives its sources
    // by position, so a gap cannot simply be skipped.
    for (const auto& source : source_list) {
        if (!source) {
            PCF_FAILED("Node has missing sources.");
            return false;
        }
    }
    for (const auto& source : source_list) {
        const IssueHelper* helper = Find(*source);
        if (!helper) {
            PCF_FAILED("Error finding node in issue map");
            return false;
        }
        // Keeps the order of the tree's source list, which is the order CreateRenderOperation
        // receives.
        rSources.push_back(helper->mpBufferContext);
    }
    const IssueHelper* sink = Find(sink_list[0]);
    if (!sink) {
        PCF_FAILED("Error finding node in issue map");
        return false;
    }
    rpSink = sink->mpBufferContext;
    return true;
}

}  // namespace ProcessingCoreFramework
