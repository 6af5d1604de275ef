// The board pass: its template of board-capable operations, its comparator,
// and the folding of every occurrence into one combined board process node.
#include "pcf/pcf/pcf_manager_optimization_qemhw.h"

#include "pcf/pcf/PcfLog.h"
#include "pcf/pcf/pcf_operation_cc_custom.h"
#include "pcf/pcf/pcf_operation_cc_lut3d.h"
#include "pcf/pcf/pcf_operation_cc_primary.h"
#include "pcf/pcf/pcf_operation_mixer.h"
#include "pcf/pcf/pcf_operation_scaler.h"

#include <boost/graph/depth_first_search.hpp>

#include <new>
#include <typeinfo>

namespace ProcessingCoreFramework {
namespace RenderTreeOptimization {

namespace {

using Graph = RenderTree::Graph;
using Vertex = RenderTree::Vertex;
using Edge = RenderTree::Edge;

// A dynamic_cast gives null for another class, so this tests the class alone, and classes derived
// from either one count too.
bool IsGrade(const OperationParameters& rParameters)
{
    return dynamic_cast<const OperationParametersCCPrimary*>(&rParameters) != nullptr ||
           dynamic_cast<const OperationParametersCCCustom*>(&rParameters) != nullptr;
}

// The operations that sit on a board input (before the mixer).
bool IsInputSide(const OperationParameters& rParameters)
{
    return IsGrade(rParameters) || dynamic_cast<const OperationParametersScaler*>(&rParameters) != nullptr;
}

// Default parameters of each template node: only their class is compared,
// but they must be valid and accept the board.
template <typename Parameters> std::unique_ptr<OperationParameters> MakeTemplateParameters();

template <> std::unique_ptr<OperationParameters> MakeTemplateParameters<OperationParametersCCPrimary>()
{
    return std::make_unique<OperationParametersCCPrimary>(ColorCorrection::CCPrimary::InputParameters());
}

template <> std::unique_ptr<OperationParameters> MakeTemplateParameters<OperationParametersScaler>()
{
    return std::make_unique<OperationParametersScaler>(1.0, 1.0, 0.0, 0.0, false, false, 0.0, 4, 64, 0.0,
                                                       Scaler::FilterFunctionSinc, 3, 1, 1, 1, 3, false);
}

template <> std::unique_ptr<OperationParameters> MakeTemplateParameters<OperationParametersMixer>()
{
    return std::make_unique<OperationParametersMixer>(1, 0.5, 0.0);
}

template <> std::unique_ptr<OperationParameters> MakeTemplateParameters<OperationParametersCCLut3d>()
{
    // An identity LUT of the fewest nodes, in memory of its own: the default 3D LUT
    // would need the framework's memory manager, which the thread building
    // the pass may not have.
    using namespace Color;
    constexpr std::size_t nodes = LutLimitMinNumNodes;
    // Three floats for each of nodes cubed entries: 2 nodes per axis would make 8 entries, 24
    // floats, 96 bytes. The vector below must have the same size, because LutDataPointer is given
    // this number.
    constexpr std::size_t bytes = nodes * nodes * nodes * 3 * sizeof(float);
    const auto p_values = std::make_shared<std::vector<float>>(nodes * nodes * nodes * 3);
    for (std::size_t b = 0; b < nodes; ++b)
        for (std::size_t g = 0; g < nodes; ++g)
            for (std::size_t r = 0; r < nodes; ++r) {
                // Red runs fastest, then green, then blue. With 2 nodes per axis the entry r = 1,
                // g = 0, b = 1 starts at ((1 * 2 + 0) * 2 + 1) * 3 = 15 and holds 1, 0, 1.
                float* p = &(*p_values)[((b * nodes + g) * nodes + r) * 3];
                const float last = static_cast<float>(nodes - 1);
                p[0] = static_cast<float>(r) / last;
                p[1] = static_cast<float>(g) / last;
                p[2] = static_cast<float>(b) / last;
            }
    const LutParameters3d params(3, nodes, LutNodeTypeFloat32, LutComponentOrderRGB, LutComponentPackingInterleaved,
                                 LutMemoryAlignLinear, LutSectionRangeNormalized,
                                 LutSectionParameters({0.0, 0.0}, {1.0, 1.0}));
    // The shared pointer goes along with the raw one, because p_values owns the memory and this
    // function's own reference ends on return.
    const Lut3d lut(params, LutMemory(LutDataPointer(p_values->data(), DeviceHandleCPU(), bytes, 1, 1, p_values)));
    return std::make_unique<OperationParametersCCLut3d>(ColorCorrection::CCLut3d::InputParameters(lut));
}

// Adds one operation node of the template and connects the builders before
// it to its inputs 0 and 1. Built: this node and every node above it went in.
template <typename Parameters, int DeviceType> class TreeBuilder {
public:
    // A builder without sources, the start of a branch. The flag turns true only after both steps,
    // so a node that is in the tree but refused its device type does not count as built.
    TreeBuilder(RenderTree& rTree, const std::string& name)
    {
        if (Add(rTree, name) && SetDevice(rTree))
            mBuilt = true;
    }
    // Success is passed down the chain: this builder is built only if a1 is. If the first node
    // refuses its device type, later ones may still be added and connected, but none reports
    // success, so asking the last builder covers the whole tree.
    template <typename A1> TreeBuilder(RenderTree& rTree, const std::string& name, const A1& a1)
    {
        if (Add(rTree, name) && Connect(rTree, a1.GetNodeId(), 0, "!a1.GetNodeId()", "!rTree.ConnectSource for arg1") &&
            SetDevice(rTree))
            mBuilt = a1.IsBuilt();
    }
    template <typename A1, typename A2>
    TreeBuilder(RenderTree& rTree, const std::string& name, const A1& a1, const A2& a2)
    {
        if (!Add(rTree, name))
            return;
        if (!a1.GetNodeId() || !a2.GetNodeId()) {
            PCF_FAILED("!a1.GetNodeId() || !a2.GetNodeId() ");
            return;
        }
        if (Connect(rTree, a1.GetNodeId(), 0, "", "!rTree.ConnectSource for arg1") &&
            Connect(rTree, a2.GetNodeId(), 1, "", "!rTree.ConnectSource for arg2") && SetDevice(rTree))
            mBuilt = a1.IsBuilt() && a2.IsBuilt();
    }

    const boost::optional<RenderNodeId>& GetNodeId() const { return mNodeId; }
    bool IsBuilt() const { return mBuilt; }

private:
    bool Add(RenderTree& rTree, const std::string& name)
    {
        const std::unique_ptr<OperationParameters> p_parameters = MakeTemplateParameters<Parameters>();
        const auto id = rTree.AddOperation(name, *p_parameters, nullptr, nullptr);
        if (!id) {
            PCF_FAILED("!mNodeId");
            return false;
        }
        mNodeId = *id;
        return true;
    }
    bool Connect(RenderTree& rTree, const boost::optional<RenderNodeId>& rSource, std::uint32_t index,
                 const char* pMissing, const char* pFailed)
    {
        if (!rSource) {
            if (*pMissing)
                PCF_FAILED(pMissing);
            return false;
        }
        if (!rTree.ConnectSource(*mNodeId, *rSource, index)) {
            PCF_FAILED(pFailed);
            return false;
        }
        return true;
    }
    bool SetDevice(RenderTree& rTree)
    {
        if (!rTree.SetRenderNodeDeviceType(*mNodeId, DeviceType)) {
            PCF_FAILED("!rTree.SetRenderNodeDeviceType( DeviceType )");
            return false;
        }
        return true;
    }

    boost::optional<RenderNodeId> mNodeId;
    bool mBuilt = false;
};

// Hands every node of one matched sub-template, depth first, to the helper.
class QEMHWSetupVisitor : public boost::default_dfs_visitor {
public:
    QEMHWSetupVisitor(QEMHWSetupHelper* pHelper, const CorrespondenceMap* pMap) : mpHelper(pHelper), mpMap(pMap) {}

    // The walk follows edges from source to sink, so an operation at the head of a branch is
    // pushed before the temporary behind it. That order lets PushNode collect a chain and hand it
    // over when the temporary in front of the mixer arrives.
    void discover_vertex(Vertex u, const Graph& rGraph) const
    {
        // A rejection does not stop the walk: the reason is kept, and FinishQEMHWOperation drops
        // the occurrence when the walk is over.
        if (boost::out_degree(u, rGraph) > 1) {
            mpHelper->RejectCurrentOperation("node with more than one sink encountered");
            return;
        }
        std::uint32_t sink_index = QEMHWSetupHelper::kSinkIndexNotSet;
        const bool has_sink = boost::out_degree(u, rGraph) == 1;
        if (has_sink)
            sink_index = rGraph[*boost::out_edges(u, rGraph).first].targetindex;
        // The descriptor is an ID in the sub-template; the map turns it into the input node that
        // matched it, and the helper works with input IDs alone.
        const auto found = mpMap->find(u);
        if (found == mpMap->end()) {
            mpHelper->RejectCurrentOperation("vertex descriptor not in candidate to original map");
            return;
        }
        mpHelper->PushNode(found->second, has_sink, sink_index);
    }

private:
    QEMHWSetupHelper* mpHelper;
    const CorrespondenceMap* mpMap;
};

// Hands every edge of the input tree to the helper.
class QEMHWTreeMergeVisitor : public boost::default_dfs_visitor {
public:
    explicit QEMHWTreeMergeVisitor(QEMHWSetupHelper* pHelper) : mpHelper(pHelper) {}

    // In a graph without cycles an edge is either a tree edge or a forward or cross edge, so the
    // two callbacks together deliver each one exactly once. The second input of a mixer is the
    // typical cross edge, as the first branch has already reached the mixer.
    void tree_edge(const Edge& rEdge, const Graph& rGraph) const { OnEdge(rEdge, rGraph); }
    void forward_or_cross_edge(const Edge& rEdge, const Graph& rGraph) const { OnEdge(rEdge, rGraph); }

private:
    void OnEdge(const Edge& rEdge, const Graph& rGraph) const
    {
        mpHelper->OnEdge(boost::source(rEdge, rGraph), boost::target(rEdge, rGraph), rGraph[rEdge].targetindex);
    }

    QEMHWSetupHelper* mpHelper;
};

} // namespace

// ------------------------------------------------------------ QEMHWComparator

bool QEMHWComparator::CompareNodes(const Graph& rPattern, std::size_t patternNode, const Graph& rTarget,
                                   std::size_t targetNode) const
{
    const RenderNode& p = rPattern[patternNode];
    const RenderNode& t = rTarget[targetNode];
    if (p.GetType() != t.GetType())
        return false;
    if (p.GetType() == RenderNodeTypeOperation) {
        const OperationParameters* p_pattern = p.GetOperationParameters();
        const OperationParameters* p_target = t.GetOperationParameters();
        if (!p_pattern || !p_target || p_pattern->GetDeviceType() != p_target->GetDeviceType())
            return false;
        // The exact class is compared, not the parameter values: a template scaler stands for a
        // scaler of any size.
        if (typeid(*p_pattern) == typeid(*p_target))
            return true;
        // A primary and a custom colour correction stand for each other.
        return IsGrade(*p_pattern) && IsGrade(*p_target);
    }
    // A matched temporary disappears inside the combined node, so nothing else may need it.
    // Pattern temporaries sit on an edge, with one source and one sink, and the target must have
    // exactly the same; otherwise an image with a second sink outside the match would be lost. The
    // search itself ignores such outside edges. A temporary marked for return is refused, so it
    // stays a node of its own.
    if (p.GetType() == RenderNodeTypeTemporary) {
        const auto p_in = boost::in_degree(patternNode, rPattern);
        const auto p_out = boost::out_degree(patternNode, rPattern);
        if (p_in != 0 && boost::in_degree(targetNode, rTarget) != p_in)
            return false;
        if (p_out != 0 && boost::out_degree(targetNode, rTarget) != p_out)
            return false;
        return !t.IsMarkedForReturn();
    }
    return false;
}

bool QEMHWComparator::CompareEdges(const Graph& rPattern, const Edge& rPatternEdge, const Graph& rTarget,
                                   const Edge& rTargetEdge) const
{
    // The input index must agree, so the branch on mixer input 0 is not matched to the one on
    // input 1.
    return rPattern[rPatternEdge].targetindex == rTarget[rTargetEdge].targetindex;
}

// ----------------------------------------------------------- QEMHWSetupHelper

QEMHWSetupHelper::QEMHWSetupHelper(const RenderTree& rInputTree, std::size_t count)
    : mQEMHWList(count), mrOriginal(rInputTree), mResult(rInputTree)
{
}

// Resets what belongs to the occurrence in progress. The node-to-occurrence and input-index maps
// are kept, since OnEdge reads them after all occurrences are finished. The side lists hold
// positions in mParameterList, so they must be emptied along with it.
void QEMHWSetupHelper::ClearCurrent()
{
    mNoMixerList.clear();
    mInput0List.clear();
    mInput1List.clear();
    mOutputList.clear();
    mPushedNodeList.clear();
    mParameterList.clear();
    mCurrentRejection.clear();
}

void QEMHWSetupHelper::Reject(QEMHWOperationParameters& rEntry, const std::string& rReason)
{
    if (!rEntry.mFoldable)
        return;
    rEntry.mFoldable = false;
    const std::string text = rReason + " (the match is left unfolded)";
    PCF_FAILED(text.c_str());
}

void QEMHWSetupHelper::PushNode(RenderNodeId nodeId, bool hasSink, std::uint32_t sinkIndex)
{
    const RenderNode* opt_node = mrOriginal.FindNode(nodeId);
    if (!opt_node) {
        RejectCurrentOperation("!opt_node");
        return;
    }
    // Temporaries are recorded as well as operations, because OnEdge must recognise the edges
    // between them as inside the occurrence.
    mPushedNodeList.push_back(nodeId);

    if (opt_node->GetType() == RenderNodeTypeOperation) {
        const OperationParameters* p_parameters = opt_node->GetOperationParameters();
        if (!p_parameters) {
            RejectCurrentOperation("!node.GetOperationParameters()");
            return;
        }
        // The shared pointer owns the clone, so the collected parameters do not depend on the
        // tree's. The side lists keep an iterator to the entry, which must stay valid while
        // further entries are appended.
        mParameterList.emplace_back(nodeId, std::shared_ptr<OperationParameters>(p_parameters->Clone()));
        const Position position = std::prev(mParameterList.end());
        // Whether an input-side operation belongs to mixer input 0, to input 1 or to no mixer is
        // not known yet. It waits in mNoMixerList until a temporary that feeds a mixer claims it,
        // and stays there when the occurrence has no mixer.
        if (IsInputSide(*p_parameters))
            mNoMixerList.push_back(position);
        else
            mOutputList.push_back(position);
        return;
    }
    if (opt_node->GetType() != RenderNodeTypeTemporary || !hasSink)
        return;

    std::vector<RenderNodeId> sink_list;
    if (!mrOriginal.GetSinkList(nodeId, sink_list)) {
        RejectCurrentOperation("!mrOriginal.GetSinkList( nodeId, sink_list )");
        return;
    }
    if (sink_list.size() != 1) {
        RejectCurrentOperation("sink_list.size() != 1");
        return;
    }
    const RenderNode* opt_sink_node = mrOriginal.FindNode(sink_list.front());
    if (!opt_sink_node) {
        RejectCurrentOperation("!opt_sink_node");
        return;
    }
    if (!opt_sink_node->GetOperationParameters()) {
        RejectCurrentOperation("!opt_sink_node->GetOperationParameters()");
        return;
    }
    if (!dynamic_cast<const OperationParametersMixer*>(opt_sink_node->GetOperationParameters()))
        return;
    // The chain pushed since the last mixer input goes to the mixer input
    // this temporary feeds.
    if (sinkIndex == 0) {
        mInput0List.insert(mInput0List.end(), mNoMixerList.begin(), mNoMixerList.end());
    } else if (sinkIndex == 1) {
        mInput1List.insert(mInput1List.end(), mNoMixerList.begin(), mNoMixerList.end());
    } else if (sinkIndex == kSinkIndexNotSet) {
        RejectCurrentOperation("index for connection to sink not set when required");
    } else {
        RejectCurrentOperation("unhandled index for QEMHW");
    }
    // Each branch starts with an empty list. When the walk of the whole template begins at cc_1,
    // cc_1 and scaler_1 wait here, the temporary with sink index 1 moves them to mInput1List, the
    // mixer and the LUT go to mOutputList, and then cc_0 and scaler_0 are collected and moved to
    // mInput0List. Without the reset, cc_1 and scaler_1 would land in input 0 as well.
    mNoMixerList.clear();
}

bool QEMHWSetupHelper::FinishQEMHWOperation()
{
    if (mQEMHWList.empty()) {
        PCF_FAILED("mQEMHWList.size() == 0");
        mIsValid = false;
        ClearCurrent();
        return false;
    }
    // There is one entry per candidate, so a call beyond that number means that walk and list no
    // longer agree. This and an empty list invalidate the whole helper, while the failures below
    // cost one occurrence.
    if (mFinishedCount == mQEMHWList.size()) {
        PCF_FAILED("Trying to set up more QEMHWOperationParameters than originally stated.");
        mIsValid = false;
        ClearCurrent();
        return false;
    }
    QEMHWOperationParameters& entry = mQEMHWList[mFinishedCount];
    // The counter moves on for a rejected occurrence too, so each entry keeps to the candidate of
    // the same position. The claims below subtract one to get back to this entry.
    ++mFinishedCount;

    bool result = true;
    // The first test that fails decides. Input-side operations left over beside filled mixer lists
    // feed no mixer input, so there is no side to append them to.
    if (!mCurrentRejection.empty()) {
        Reject(entry, mCurrentRejection);
        result = false;
    } else if ((!mInput0List.empty() || !mInput1List.empty()) && !mNoMixerList.empty()) {
        Reject(entry, "Lists for both mixer/no-mixer cases are set");
        result = false;
    } else if (!SetupQEMHWOperationParameters(entry.mParameters)) {
        Reject(entry, "!SetupQEMHWOperationParameters()");
        result = false;
    } else {
        // Only a foldable occurrence claims its nodes: the nodes of one that
        // is not folded stay ordinary nodes of the tree for OnEdge.
        for (const RenderNodeId node : mPushedNodeList)
            mNodeToOperationMap[node] = mFinishedCount - 1;
    }
    ClearCurrent();
    return result;
}

bool QEMHWSetupHelper::SetupQEMHWOperationParameters(OperationParametersQEMHWProcess& rParameters)
{
    struct Side {
        const std::vector<Position>* pList;
        std::int32_t index;
        bool output;
        const char* pMessage;
    };
    // Operations are appended in the order in which the walk pushed them. Those without a mixer
    // use input 0; the index of the output side is not passed on, only recorded.
    const Side sides[] = {
        {&mNoMixerList, 0, false, "Error appending parameters for no mixer operation"},
        {&mInput0List, 0, false, "Error appending parameters for input 0"},
        {&mInput1List, 1, false, "Error appending parameters for input 1"},
        {&mOutputList, 0, true, "Error appending parameters for output"},
    };
    for (const Side& side : sides) {
        for (const Position& position : *side.pList) {
            const OperationParameters& parameters = *position->second;
            const bool appended = side.output ? rParameters.AppendOperationParametersOutput(parameters)
                                              : rParameters.AppendOperationParametersInput(parameters, side.index);
            if (!appended) {
                PCF_FAILED(side.pMessage);
                return false;
            }
            // Lets OnEdge place an outside edge: an edge into cc_1 must feed input 1 of the
            // combined node, because cc_1 lies on that branch, whatever target index the edge
            // itself carries. Entries of an occurrence that fails midway are not read, since
            // OnEdge looks them up for claimed nodes only.
            mInputIndexMap[position->first] = side.index;
        }
    }
    return true;
}

// Sorts an input edge by which of its ends were absorbed. Inside one occurrence it vanishes, into
// one it becomes an input, out of one it marks the exit, and with neither end absorbed it needs no
// change.
void QEMHWSetupHelper::OnEdge(RenderNodeId source, RenderNodeId target, std::uint32_t targetIndex)
{
    const auto source_entry = mNodeToOperationMap.find(source);
    const auto target_entry = mNodeToOperationMap.find(target);
    const bool source_absorbed = source_entry != mNodeToOperationMap.end();
    const bool target_absorbed = target_entry != mNodeToOperationMap.end();

    if (source_absorbed && target_absorbed) {
        if (source_entry->second != target_entry->second) {
            // Folding either would leave the other joined to a deactivated
            // group: both stay as they are.
            Reject(mQEMHWList[source_entry->second],
                   "Direct transitions between OperationParametersQEMHWProcess nodes should not exist.");
            Reject(mQEMHWList[target_entry->second],
                   "Direct transitions between OperationParametersQEMHWProcess nodes should not exist.");
        }
        return;
    }
    if (target_absorbed) {
        QEMHWOperationParameters& entry = mQEMHWList[target_entry->second];
        const auto index = mInputIndexMap.find(target);
        std::int32_t input_index = index != mInputIndexMap.end() ? index->second : 0;
        const RenderNode* opt_target = mrOriginal.FindNode(target);
        // The mixer joins two branches, so its recorded index 0 does not tell them apart. When a
        // match begins at the mixer, its two outside edges carry the indices 0 and 1 themselves.
        if (opt_target && opt_target->GetType() == RenderNodeTypeOperation) {
            if (!opt_target->GetOperationParameters())
                Reject(entry, "!tgt_node.GetOperationParameters()");
            else if (dynamic_cast<const OperationParametersMixer*>(opt_target->GetOperationParameters()))
                input_index = static_cast<std::int32_t>(targetIndex);
        }
        if (entry.mInputList.size() >= 3) {
            Reject(entry, "An OperationParametersQEMHWProcess can have only up to 3 inputs");
            return;
        }
        entry.mInputList.push_back(ReplaceConnection{source, target, input_index});
        return;
    }
    if (source_absorbed) {
        QEMHWOperationParameters& entry = mQEMHWList[source_entry->second];
        // A second edge out is refused even if it leaves the same node, since the entry keeps a
        // single exit.
        if (entry.mExitNodeId != QEMHWOperationParameters::kNoExit) {
            Reject(entry, "There can be only one exit (sink) for a OperationParametersQEMHWProcess");
            return;
        }
        entry.mExitNodeId = source;
    }
}

// Letters follow class, not push order: P, C and S for each source, then M and L for the output.
// The whole template gives PSPSML, a lone scaler gives S.
std::string QEMHWSetupHelper::CodeLetters(const OperationParametersQEMHWProcess& rParameters)
{
    std::string letters;
    for (std::int32_t source = 0; source < 2; ++source) {
        if (source >= static_cast<std::int32_t>(rParameters.GetNumberOfRequiredSources()))
            break;
        if (rParameters.GetInputOperationParameters<OperationParametersCCPrimary>(source))
            letters += 'P';
        if (rParameters.GetInputOperationParameters<OperationParametersCCCustom>(source))
            letters += 'C';
        if (rParameters.GetInputOperationParameters<OperationParametersScaler>(source))
            letters += 'S';
    }
    if (rParameters.GetOutputOperationParameters<OperationParametersMixer>())
        letters += 'M';
    if (rParameters.GetOutputOperationParameters<OperationParametersCCLut3d>())
        letters += 'L';
    return letters;
}

bool QEMHWSetupHelper::SetupFinalTree()
{
    if (!mIsValid)
        return false;
    // Counts folded entries only, so the names run on without gaps: a rejected entry between two
    // folded ones still gives _Op0 and _Op1.
    std::size_t counter = 0;
    for (QEMHWOperationParameters& entry : mQEMHWList) {
        if (!entry.mFoldable)
            continue;
        if (entry.mExitNodeId == QEMHWOperationParameters::kNoExit) {
            Reject(entry, "No exit (sink) for a OperationParametersQEMHWProcess");
            continue;
        }
        // A mixer process needs two sources; an occurrence with only one outside edge into it
        // compares 1 with 2 and is left unfolded.
        if (entry.mInputList.size() != entry.mParameters.GetNumberOfRequiredSources()) {
            Reject(entry, "The inputs of the match are not the sources of its OperationParametersQEMHWProcess");
            continue;
        }
        const std::string name = "QEMHW_" + CodeLetters(entry.mParameters) + "_Op" + std::to_string(counter);
        // The stored IDs come from the original tree and are used in mResult, which began as its
        // copy, so a replacement must not renumber the nodes that later entries name.
        const auto node = mResult.Replace(name, entry.mInputList, entry.mExitNodeId, entry.mParameters);
        if (!node) {
            // Replace changes nothing when it fails.
            Reject(entry, "!mResult.Replace");
            continue;
        }
        if (!mResult.SetRenderNodeDeviceType(*node, Resource::DeviceQEMHW)) {
            // The node is spliced in already: a node without the board
            // device cannot render, and the tree cannot be put back.
            PCF_FAILED("OperationParametersQEMHWProcess node did not accept a device type of DeviceQEMHW");
            mIsValid = false;
            return false;
        }
        mCombinedNames.push_back(name);
        ++counter;
    }
    return true;
}

// --------------------------------------------------------- OptimizerPassQEMHW

OptimizerPassQEMHW::OptimizerPassQEMHW()
{
    // Two branches of colour correction and scaler meet in a mixer, followed by a 3D LUT. Six
    // operations give 63 subsets, from single operations to the whole tree. Left-out nodes are
    // contracted away, so a correction that feeds the mixer without a scaler is matched too.
    RenderTree template_tree;
    const int board = Resource::DeviceQEMHW;
    TreeBuilder<OperationParametersCCPrimary, board> cc_1(template_tree, "cc_1");
    TreeBuilder<OperationParametersScaler, board> scaler_1(template_tree, "scaler_1", cc_1);
    TreeBuilder<OperationParametersCCPrimary, board> cc_0(template_tree, "cc_0");
    TreeBuilder<OperationParametersScaler, board> scaler_0(template_tree, "scaler_0", cc_0);
    // Argument order sets the input: scaler_0 goes to input 0 and scaler_1 to input 1, though
    // branch 1 is built first. A source must be built before the node that names it.
    TreeBuilder<OperationParametersMixer, board> mixer(template_tree, "mixer", scaler_0, scaler_1);
    TreeBuilder<OperationParametersCCLut3d, board> lut3d(template_tree, "lut3d", mixer);
    if (!lut3d.IsBuilt()) {
        PCF_FAILED("Error building template tree");
        SetInvalid();
        return;
    }
    SetupMatchers(template_tree);
}

OptimizerPassQEMHW::OptimizerPassQEMHW(const RenderTree& rTemplateTree)
{
    SetupMatchers(rTemplateTree);
}

void OptimizerPassQEMHW::SetupMatchers(const RenderTree& rTemplateTree)
{
    // With nothrow a failed allocation of the comparator gives a null pointer, which
    // SetupTemplateSubsetMatchers refuses. The pointer is made for the concrete class because the
    // interface's destructor is protected.
    const boost::shared_ptr<QEMHWComparator> p_comparator(new (std::nothrow) QEMHWComparator());
    if (!SetupTemplateSubsetMatchers(rTemplateTree, p_comparator)) {
        PCF_FAILED("!CreateSubsetList");
        SetInvalid();
    }
}

// A pass whose set-up failed still reports success here: it hands the tree on unchanged and logs
// that once, not for each tree.
bool OptimizerPassQEMHW::Apply(const RenderTree& rInputTree, RenderTree& rResultTree)
{
    if (!IsValid()) {
        if (!mUnusableReported) {
            PCF_FAILED("The board pass was not set up: render trees are left unfolded");
            mUnusableReported = true;
        }
        rResultTree = rInputTree;
        return true;
    }
    return OptimizerPassSubsets::Apply(rInputTree, rResultTree);
}

// Works in two walks: first over each matched sub-template, to collect and claim nodes, then over
// the input tree, to find the edges that cross the borders. The result tree is written on every
// path, and true is returned even when folding fails.
bool OptimizerPassQEMHW::OnMatchingTemplateSubset(const RenderTree& rInputTree, RenderTree& rResultTree,
                                                  CandidateMap& candidate_map)
{
    if (candidate_map.empty()) {
        rResultTree = rInputTree;
        return true;
    }
    QEMHWSetupHelper qemhw_helper(rInputTree, candidate_map.size());
    bool folded = true;
    for (const auto& candidate : candidate_map) {
        // The tree with temporaries is the one to walk, as its node IDs are the keys of
        // candidate.first.
        const Graph& sub_template = candidate.second.second.GetGraph();
        if (boost::num_vertices(sub_template) != 0)
            boost::depth_first_search(sub_template, boost::visitor(QEMHWSetupVisitor(&qemhw_helper, &candidate.first)));
        if (!qemhw_helper.IsValid()) {
            PCF_FAILED("Error occurred during QEMHWSetupVisitor processing");
            folded = false;
            break;
        }
        // An occurrence that cannot be folded stays as it is; the others go on.
        qemhw_helper.FinishQEMHWOperation();
        if (!qemhw_helper.IsValid()) {
            PCF_FAILED("!qemhw_helper.FinishQEMHWOperation()");
            folded = false;
            break;
        }
    }
    if (folded) {
        // All claims must be in place before this walk: an edge between two occurrences can be
        // recognised only when both of its ends are in the map.
        const Graph& input = rInputTree.GetGraph();
        if (boost::num_vertices(input) != 0)
            boost::depth_first_search(input, boost::visitor(QEMHWTreeMergeVisitor(&qemhw_helper)));
        if (!qemhw_helper.IsValid()) {
            PCF_FAILED("Error occurred during QEMHWTreeMergeVisitor processing");
            folded = false;
        } else if (!qemhw_helper.SetupFinalTree()) {
            PCF_FAILED("!qemhw_helper.SetupFinalTree()");
            folded = false;
        }
    }
    if (!folded) {
        // Folding is an optimisation: the operations run one by one instead.
        PCF_FAILED("The render tree is left unfolded");
        rResultTree = rInputTree;
        return true;
    }
    rResultTree = qemhw_helper.GetResult();
    return true;
}

} // namespace RenderTreeOptimization
} // namespace ProcessingCoreFramework
