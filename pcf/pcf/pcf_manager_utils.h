// ProcessingCoreFramework::RenderTaskIssuer: turns the render tree of one
// render task into an issue tree that the render engine can run, and makes
// the render operations of its operation nodes.
//
// Tree set-up, once per issuer: every operation gets a device (the message's
// device hint unless its parameters name one), colour-encoding conversions
// and temporaries are inserted where an operation needs other image
// parameters than its neighbours hold (CECNodePass), conversions get their
// device, the board optimiser rewrites the tree, and device transitions with
// their temporaries are inserted wherever a buffer and an operation lie on
// different devices (every transition has the CPU on one side).
//
// Allocation, again on every retry after a memory shortage: buffers for the
// temporaries of device transitions (the host side from its image
// parameters, the device side with the host side's layout), buffers for the
// other temporaries, and the render operations. What was allocated before
// is kept, so a retry only does what is still missing.
#pragma once

#include "pcf/pcf/RenderResource.h"
#include "pcf/pcf/pcf_container_task.h"
#include "pcf/pcf/pcf_dataset_cec.h"
#include "pcf/pcf/pcf_manager_resource.h"
#include "pcf/pcf/pcf_tree.h"
#include "pcf/pcf/pcf_tree_optimizer.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ProcessingCoreFramework {

// "UNKNOWN", "CPU", "GPU", "QEMHW"; the empty text for any other value.
std::string DeviceTypeText(std::int32_t deviceType);

// The device a node's image or work lies on: an operation's device type, the
// device of a buffer node's buffer data, a temporary's buffer device or its
// own device type; DeviceUnknown otherwise.
std::int32_t GetRenderNodeDeviceType(const RenderNode& rNode);

// The issuer's record of one node of the issue tree.
struct IssueHelper {
    IssueHelper(RenderNodeId nodeId, const RenderNode& rNode)
        : mNode(rNode), mNodeId(nodeId), mPrimaryNodeId(nodeId), mpBufferContext(rNode.GetBufferContext())
    {
    }

    RenderNode mNode;
    RenderNodeId mNodeId;
    std::int32_t mDeviceType = Resource::DeviceUnknown;
    // The buffer node whose image this node holds.
    RenderNodeId mPrimaryNodeId;
    // On a primary buffer: per device, the node that holds a copy of its
    // image there.
    std::map<std::int32_t, RenderNodeId> mSecondaryNodeIds;
    std::shared_ptr<BufferContext> mpBufferContext;
    std::shared_ptr<RenderOperation> mpRenderOperation;
    bool mIsDeviceTransition = false;
};

class DeviceTypePass {
public:
    bool Setup(std::int32_t deviceType, const RenderTree& rTree);
    bool Execute();
    bool HandleNode(std::uint32_t pathId, std::uint32_t priority, RenderNodeId nodeId, const RenderNode& rNode);
    const RenderTree& GetTree() const { return mTree; }

private:
    RenderTree mTree;
    std::int32_t mDeviceType = Resource::DeviceUnknown;
    bool mIsSetup = false;
};

// What the conversion pass gathers about the operation node it handles.
struct NodeInfo {
    NodeInfo(RenderNodeId nodeId, const RenderNode& rNode) : mNodeId(nodeId), mrNode(rNode) {}

    RenderNodeId mNodeId;
    const RenderNode& mrNode;
    RenderTree::OptImageParametersMap mOptSrcImageParametersMap;
    RenderTree::OptImageParametersMap mOptSinkImageParametersMap;
    std::vector<ImageParameters> mSrcImageParametersRequest;
    ImageParameters mSinkImageParametersResult;
    bool mNeedsTemporarySink = true;
    std::vector<RenderNodeId> mSourceNodeIdList;
    std::vector<RenderNodeId> mSinkNodeIdList;
};

class CECNodePass {
public:
    bool Setup(const ImageParameters& rWorkingFormat, const RenderTree& rTree);
    bool Execute();
    bool HandleNode(std::uint32_t pathId, std::uint32_t priority, RenderNodeId nodeId, const RenderNode& rNode);
    const RenderTree& GetTree() const { return mTree; }

private:
    bool SetSourceNodeList(NodeInfo& rInfo, const std::vector<std::optional<RenderNodeId>>& rSourceList);
    bool SetSinkNodeList(NodeInfo& rInfo, const std::vector<RenderNodeId>& rSinkList);
    bool TryToFindSuitableSinkForNode(const NodeInfo& rInfo, const std::vector<RenderNodeId>& rSinkList,
                                      std::optional<RenderNodeId>& rSuitable);
    bool HandleCECInsertion(NodeInfo& rInfo);
    bool GetImageParametersForOperationParametersRequest(const NodeInfo& rInfo,
                                                         std::vector<ImageParameters>& rSources,
                                                         std::optional<ImageParameters>& rSink);
    bool HandleSourcesAndSinks(NodeInfo& rInfo);
    bool HandleSources(NodeInfo& rInfo);
    bool HandleSinks(NodeInfo& rInfo);
    bool HandleType1Sink(NodeInfo& rInfo);
    bool HandleType2Sinks(NodeInfo& rInfo);

    RenderTree mTree;
    ImageParameters mWorkingFormat;
    bool mIsSetup = false;
};

namespace RenderManagerNodepassUtils {
bool ApplyDeviceTypePass(std::int32_t deviceType, const RenderTree& rInput, RenderTree& rOutput);
bool ApplyCECNodePass(const ImageParameters& rWorkingFormat, const RenderTree& rInput, RenderTree& rOutput);
bool ApplyOptimizationPass(RenderTreeOptimization::RenderTreeOptimizer& rOptimizer, const RenderTree& rInput,
                           RenderTree& rOutput);
}  // namespace RenderManagerNodepassUtils

class RenderTaskIssuer {
public:
    RenderTaskIssuer(const std::shared_ptr<RenderTask>& rpRenderTask, RenderResourceManager& rResourceManager,
                     const boost::shared_ptr<DataSetCEC const>& rpDataSetCEC,
                     RenderTreeOptimization::RenderTreeOptimizer& rOptimizer);
    RenderTaskIssuer(const RenderTaskIssuer&) = delete;
    RenderTaskIssuer& operator=(const RenderTaskIssuer&) = delete;

    // Tree set-up (once) and allocation. False with StatusErrorBufferAllocation
    // (unlogged) when memory ran short: call again later.
    bool Setup();
    bool ApplyTreesetupPasses();
    bool ApplyAllocationPass();

    const std::shared_ptr<RenderTask>& GetRenderTask() const { return mpRenderTask; }
    ErrorStatus GetErrorStatus() const { return mErrorStatus; }
    // Taken only while the status is StatusSuccess or
    // StatusErrorBufferAllocation: StatusErrorSetup is final.
    bool SetErrorStatus(ErrorStatus status);
    // The render operation of an operation node after Setup.
    std::shared_ptr<RenderOperation> GetRenderOperation(RenderNodeId nodeId) const;

    const RenderTree& GetIssueTree() const { return mIssueTree; }
    const std::map<RenderNodeId, IssueHelper>& GetIssueMap() const { return mIssueMap; }

private:
    bool IsUsable() const;

    // Device transitions.
    bool DeviceTransitionPass(std::uint32_t pathId, std::uint32_t priority, RenderNodeId nodeId,
                              const RenderNode& rNode);
    bool UpdateDeviceType(IssueHelper& rEntry);
    bool DeviceTransitionHandleNode(RenderNodeId operationId);
    bool DeviceTransitionHandleSink(RenderNodeId operationId);
    bool DeviceTransitionHandleSources(RenderNodeId operationId);
    bool DeviceTransitionAddSinkToIssueMap(RenderNodeId sinkId, RenderNodeId operationId);
    bool DeviceTransitionAddSourceToIssueMap(RenderNodeId sourceId);
    bool DeviceTransitionSetupCheck(RenderNodeId sourceSideId, RenderNodeId sinkSideId, const std::string& rSuffix);
    bool DeviceTransitionTryExistingBuffer(RenderNodeId sourceId, RenderNodeId sinkId, std::int32_t target,
                                           bool& rFound);
    bool InsertDeviceTransition(const std::string& rName, RenderNodeId sourceSideId, RenderNodeId sinkSideId,
                                std::int32_t sourceDevice, std::int32_t transitionDevice, std::int32_t target,
                                bool sinkSide);
    bool InsertDeviceTransitionTemporary(RenderNodeId transitionId, const std::string& rName,
                                         RenderNodeId sourceSideId, RenderNodeId sinkSideId,
                                         std::int32_t sourceDevice, std::int32_t target, bool sinkSide);
    bool SetupDeviceTransitionTemporary(RenderNodeId temporaryId, RenderNodeId sourceSideId, RenderNodeId sinkSideId,
                                        std::int32_t sourceDevice, std::int32_t target, bool sinkSide);
    static bool GetImageParameters(const RenderNode& rNode, ImageParameters& rOut);

    // Allocation.
    bool AllocationPass(std::uint32_t pathId, std::uint32_t priority, RenderNodeId nodeId, const RenderNode& rNode,
                        bool deviceTransitionMode);
    bool AllocationTryAllocate(IssueHelper& rEntry, IssueHelper* pSource, IssueHelper& rSink);
    bool AllocationHandleDeviceTransition(IssueHelper& rSource, IssueHelper& rSink);
    bool AllocationHandleImageParametersAlloc(IssueHelper& rEntry);
    bool AllocationHandleBufferImageAlloc(IssueHelper& rEntry, const IssueHelper& rModel);
    bool RenderOperationSetupPass(std::uint32_t pathId, std::uint32_t priority, RenderNodeId nodeId,
                                  const RenderNode& rNode);
    bool GetIssueHelpersFromNodeId(RenderNodeId nodeId, std::vector<IssueHelper*>& rSources, IssueHelper*& rpSink);
    bool GetBufferContexts(RenderNodeId nodeId, std::vector<std::shared_ptr<BufferContext>>& rSources,
                           std::shared_ptr<BufferContext>& rpSink);

    IssueHelper* Find(RenderNodeId nodeId);

    std::shared_ptr<RenderTask> mpRenderTask;
    bool mTreeSetupDone = false;
    ErrorStatus mErrorStatus;
    std::map<RenderNodeId, IssueHelper> mIssueMap;
    RenderTree mIssueTree;
    RenderResourceManager& mpResourceManager;
    boost::shared_ptr<DataSetCEC const> mpDataSetCEC;
    RenderTreeOptimization::RenderTreeOptimizer& mpOptimizer;
};

}  // namespace ProcessingCoreFramework
