// The board pass of the render tree optimiser and its set-up helper.
//
// OptimizerPassQEMHW declares, as a template tree, the chain of host
// operations that the board's processing hardware can do in one combined
// board process operation: on each of two inputs a primary (or custom) colour
// correction and a scaler, a mixer joining the two, and a 3D LUT on the mix.
// The subset machinery finds every connected part of that template among the
// board operations of an input tree; QEMHWSetupHelper turns each occurrence
// into one OperationParametersQEMHWProcess node spliced into a copy of the
// input tree.
//
// Folding is an optimisation: an occurrence that cannot be folded (a matched
// node that feeds the rest of the tree twice, a fourth input, parameters the
// combined process refuses) stays in the tree as it was, with one logged
// reason, and its board operations then run one by one. A pass whose set-up
// failed copies its input.
#pragma once

#include "pcf/pcf/pcf_manager_optimization.h"
#include "pcf/pcf/pcf_operation_qemhw_process.h"

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ProcessingCoreFramework {
namespace RenderTreeOptimization {

// Which template node and edge may stand for which node and edge of a render
// tree: operations of one class (a primary and a custom colour correction
// stand for each other) with the same device type; temporaries with the same
// numbers of inputs and outputs that the render request does not hand back;
// edges into the same input index.
class QEMHWComparator final : public TreeSubsets::TreeComparator {
public:
    bool CompareNodes(const RenderTree::Graph& rPattern, std::size_t patternNode, const RenderTree::Graph& rTarget,
                      std::size_t targetNode) const override;
    bool CompareEdges(const RenderTree::Graph& rPattern, const RenderTree::Edge& rPatternEdge,
                      const RenderTree::Graph& rTarget, const RenderTree::Edge& rTargetEdge) const override;
};

// One combined board operation under construction.
struct QEMHWOperationParameters {
    static constexpr RenderNodeId kNoExit = ~RenderNodeId{0};

    OperationParametersQEMHWProcess mParameters;
    // The edges that enter the combined node, at most three.
    std::vector<ReplaceConnection> mInputList;
    // The matched node whose output leaves the match.
    RenderNodeId mExitNodeId = kNoExit;
    // Cleared when this occurrence cannot be folded; it is then left as it
    // is in the result tree.
    bool mFoldable = true;
};

// Does the work of one OnMatchingTemplateSubset call. Calling order: the
// constructor; per occurrence, PushNode for every node of its sub-template
// (depth first) and one FinishQEMHWOperation; OnEdge for every edge of the
// input tree; SetupFinalTree; then GetResult.
class QEMHWSetupHelper {
public:
    // The sink index of a node without an outgoing edge in its sub-template.
    static constexpr std::uint32_t kSinkIndexNotSet = ~std::uint32_t{0};

    // count: the number of occurrences to fold.
    QEMHWSetupHelper(const RenderTree& rInputTree, std::size_t count);

    // nodeId is a node of the input tree; hasSink tells whether the
    // sub-template node standing for it has an outgoing edge, sinkIndex is
    // that edge's input index.
    void PushNode(RenderNodeId nodeId, bool hasSink, std::uint32_t sinkIndex);
    // The occurrence being pushed cannot be folded; the first reason is
    // logged when it is finished.
    void RejectCurrentOperation(const std::string& rReason)
    {
        if (mCurrentRejection.empty())
            mCurrentRejection = rReason;
    }
    // Files the pushed operations into the next entry. False when that entry
    // cannot be folded (the occurrence then stays as it is) or when more
    // entries are finished than were stated.
    bool FinishQEMHWOperation();
    bool SetupQEMHWOperationParameters(OperationParametersQEMHWProcess& rParameters);
    // An edge of the input tree: source, target and the target's input index.
    void OnEdge(RenderNodeId source, RenderNodeId target, std::uint32_t targetIndex);
    // Puts one combined node in place of every foldable entry. False only
    // when the helper is no longer valid.
    bool SetupFinalTree();

    // False after a fault that spoils every entry.
    bool IsValid() const { return mIsValid; }
    const RenderTree& GetResult() const { return mResult; }
    const std::vector<QEMHWOperationParameters>& GetOperations() const { return mQEMHWList; }
    // Names of the combined nodes added, in order.
    const std::vector<std::string>& GetCombinedNodeNames() const { return mCombinedNames; }

private:
    using ParameterList = std::list<std::pair<RenderNodeId, std::shared_ptr<OperationParameters>>>;
    using Position = ParameterList::iterator;

    void ClearCurrent();
    // Marks an entry as not foldable; the first reason is logged.
    void Reject(QEMHWOperationParameters& rEntry, const std::string& rReason);
    static std::string CodeLetters(const OperationParametersQEMHWProcess& rParameters);

    ParameterList mParameterList;
    std::vector<Position> mNoMixerList;
    std::vector<Position> mInput0List;
    std::vector<Position> mInput1List;
    std::vector<Position> mOutputList;
    std::vector<RenderNodeId> mPushedNodeList;
    std::map<RenderNodeId, std::size_t> mNodeToOperationMap;
    std::map<RenderNodeId, std::int32_t> mInputIndexMap;
    std::vector<QEMHWOperationParameters> mQEMHWList;
    std::size_t mFinishedCount = 0;
    const RenderTree& mrOriginal;
    RenderTree mResult;
    bool mIsValid = true;
    std::string mCurrentRejection;
    std::vector<std::string> mCombinedNames;
};

// The optimiser's board pass.
class OptimizerPassQEMHW : public OptimizerPassSubsets {
public:
    // Builds the board template and the subset machinery; a failure is
    // logged and clears the validity flag.
    OptimizerPassQEMHW();
    ~OptimizerPassQEMHW() override = default;

    // A pass whose set-up failed copies its input (the reason is logged at
    // the first call); otherwise the subset pass's Apply.
    bool Apply(const RenderTree& rInputTree, RenderTree& rResultTree) override;
    bool OnMatchingTemplateSubset(const RenderTree& rInputTree, RenderTree& rResultTree,
                                  CandidateMap& candidate_map) override;

protected:
    // Sets the machinery up over another template (the board template is
    // built by the public constructor).
    explicit OptimizerPassQEMHW(const RenderTree& rTemplateTree);

private:
    void SetupMatchers(const RenderTree& rTemplateTree);

    bool mUnusableReported = false;
};

} // namespace RenderTreeOptimization
} // namespace ProcessingCoreFramework
