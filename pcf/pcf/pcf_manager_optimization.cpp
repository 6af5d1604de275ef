// The subset pass: set-up of a template's sub-templates (every subset of its
// operations that forms one connected tree, one per shape, largest first)
// and the matching of those sub-templates in input trees.
#include "pcf/pcf/pcf_manager_optimization.h"

#include "pcf/pcf/DataFormat.h"
#include "pcf/pcf/ImageFormat.h"
#include "pcf/pcf/PcfLog.h"
#include "pcf/pcf/pcf_dataset_cec.h"
#include "pcf/pcf/pcf_parameters_colorencoding.h"

#include <algorithm>
#include <list>

namespace ProcessingCoreFramework {
namespace RenderTreeOptimization {

// ---------------------------------------------------------------- TreeSubsets

bool TreeSubsets::Setup(const RenderTree& rTemplateTree, ComparatorPtr rpComparator)
{
    if (!rpComparator) {
        PCF_FAILED("!rpComparator");
        return false;
    }
    mpComparator = rpComparator;
    mTemplateTree = rTemplateTree;

    // The work doubles with each node: 3 nodes give 7 subset trees, 20 give 1048575.
    // GeneratePowerset repeats the check before it shifts by the node count.
    if (mTemplateTree.GetNodeList(false).size() > MaxTemplateNodes) {
        PCF_FAILED("Too many nodes in template tree");
        return false;
    }
    std::vector<RenderTree> tree_list;
    std::vector<NodeMap> node_map_list;
    if (!GeneratePowerset(tree_list, node_map_list)) {
        PCF_FAILED("Error creating all possible combinations of operation parameter nodes");
        return false;
    }
    // The three lists share one index, the subset's mask minus one, so none may be reordered or
    // shortened before CopyValidTreesToResult has read the hints. A hint starts true and is
    // cleared for a subset whose connection fails.
    std::vector<bool> valid_hint_list(tree_list.size(), true);
    ConnectTemplateSubsets(mTemplateTree, tree_list, valid_hint_list, node_map_list);

    if (!CopyValidTreesToResult(tree_list, valid_hint_list)) {
        PCF_FAILED("!CopyValidTreesToResult");
        return false;
    }
    if (!CreateTemporaryBuffersResultList()) {
        PCF_FAILED("!CreateTemporaryBuffersResultList()");
        return false;
    }
    if (!RemoveRedundantTrees()) {
        PCF_FAILED("!RemoveRedundantTrees()");
        return false;
    }
    return true;
}

// Builds one tree per non-empty subset, still without edges. Bit i of a mask stands for
// node_list[i], and the tree of a mask lies at index mask - 1 because the empty subset has none.
// With three nodes count is 8: seven trees, and mask 5 (binary 101) holds node_list[0] and
// node_list[2] at index 4.
bool TreeSubsets::GeneratePowerset(std::vector<RenderTree>& rTemplateCombinationsTreeList,
                                   std::vector<NodeMap>& rNodeMapList) const
{
    rTemplateCombinationsTreeList.clear();
    rNodeMapList.clear();
    const std::vector<RenderNodeId> node_list = mTemplateTree.GetNodeList(false);
    const std::size_t n = node_list.size();
    if (n > MaxTemplateNodes) {
        PCF_FAILED("Too many nodes in template tree");
        return false;
    }
    const std::uint32_t count = std::uint32_t{1} << n;
    rNodeMapList.resize(count - 1);
    rTemplateCombinationsTreeList.resize(count - 1);

    // Nodes run in the outer loop, so each is looked up and checked once although it goes into
    // half of the masks. An error leaves both lists partly filled, and Setup gives them up.
    for (std::size_t i = 0; i < n; ++i) {
        const auto opt_node = mTemplateTree.GetNodeById(node_list[i]);
        if (!opt_node) {
            PCF_FAILED("!opt_node");
            return false;
        }
        if (opt_node->GetType() != RenderNodeTypeOperation) {
            PCF_FAILED("Only nodes of type RenderNodeTypeOperation may be present in node_list");
            return false;
        }
        const OperationParameters* pParams = opt_node->GetOperationParameters();
        if (!pParams) {
            PCF_FAILED("No operation parameters in node");
            return false;
        }
        const std::uint32_t bit = std::uint32_t{1} << i;
        for (std::uint32_t mask = 1; mask < count; ++mask) {
            if ((mask & bit) == 0)
                continue;
            const auto id = rTemplateCombinationsTreeList[mask - 1].AddOperation(opt_node->GetName(), *pParams,
                                                                                 nullptr, nullptr);
            if (!id) {
                PCF_FAILED("Error creating operation to a result list tree");
                return false;
            }
            rNodeMapList[mask - 1].emplace(node_list[i], *id);
        }
    }
    return true;
}

// Keeps the subsets that hold together. The two sources of a mixer alone make two nodes and no
// edge; 0 + 1 is not 2, so they are dropped, while a chain of three has two edges and stays. The
// count proves connection only because a subset of a tree has no cycles. The second tree of each
// pair is still empty here.
bool TreeSubsets::CopyValidTreesToResult(const std::vector<RenderTree>& rTemplateCombinationsTreeList,
                                         const std::vector<bool>& rValidHintList)
{
    mSubtreeList.clear();
    if (rTemplateCombinationsTreeList.size() != rValidHintList.size()) {
        PCF_FAILED("rTemplateCombinationsTreeList.size() != rValidHintList.size()");
        return false;
    }
    try {
        for (std::size_t i = 0; i < rTemplateCombinationsTreeList.size(); ++i) {
            const RenderTree& tree = rTemplateCombinationsTreeList[i];
            // One connected tree: exactly one edge fewer than nodes.
            if (rValidHintList[i] && boost::num_edges(tree.GetGraph()) + 1 == tree.GetNodeCount())
                mSubtreeList.emplace_back(tree, RenderTree());
        }
    } catch (...) {
        PCF_FAILED("Error in generating the result list");
        return false;
    }
    return true;
}

bool TreeSubsets::CreateTemporaryBuffersResultList()
{
    try {
        // A frame as large as an image may be, in the working format (the
        // framework's working float data format, 32-bit float RGBA, with the
        // working colour format): the temporaries of a sub-template only
        // have to be valid.
        const ImageFormat format(65535, 65535, ImageFormats::ImageFieldType(2, 1), ImageFormats::ImageOrientation(1, 1),
                                 1.0, DataTypes::Area(65536, 65536, 65536, 65536));
        const ColorEncoding encoding(DataFormat::CreateDataFormatWorkingFloat(),
                                     ColorFormat::CreateColorFormatWorkingRGBA(), DataSetCEC::GetInstance());
        const ImageParameters temporary_parameters(format, encoding);
        for (SubtreePair& pair : mSubtreeList) {
            // The walk reads pair.first while the edges change in pair.second, so the graph being
            // traversed is not modified under the search.
            pair.second = pair.first;
            InsertTemporaries(pair.first, pair.second, temporary_parameters);
        }
    } catch (...) {
        PCF_FAILED("Error in generating the temporary buffers list");
        return false;
    }
    return true;
}

// Compares each remaining tree with the others and erases those of the same shape, so that Match
// does not look for one shape twice. In a template with two equal branches, the subsets that hold
// the same operation of either branch shrink to one entry.
bool TreeSubsets::RemoveRedundantTrees()
{
    if (!mpComparator) {
        PCF_FAILED("!mpComparator");
        return false;
    }
    // The kept list points into this copy, so the copy must neither grow nor move until
    // mSubtreeList has been rebuilt from it.
    const std::vector<SubtreePair> copy = mSubtreeList;
    if (copy.empty()) {
        PCF_FAILED("mSubtreeList empty");
        return false;
    }
    // Of every group of isomorphic sub-templates the first one stays.
    std::list<const SubtreePair*> kept;
    for (const SubtreePair& pair : copy)
        kept.push_back(&pair);
    for (auto x = kept.begin(); x != kept.end(); ++x) {
        for (auto y = kept.begin(); y != kept.end();) {
            if (y == x) {
                ++y;
                continue;
            }
            // Both results start fresh for each pair because MatchIsomorphisms only sets and
            // appends. The trees without temporaries are enough to compare, as the temporaries
            // follow from their edges.
            bool found = false;
            CorrespondenceMapList maps;
            MatchIsomorphisms((*x)->first, (*y)->first, *mpComparator, found, maps);
            if (found)
                y = kept.erase(y);
            else
                ++y;
        }
    }
    mSubtreeList.clear();
    for (const SubtreePair* pPair : kept)
        mSubtreeList.push_back(*pPair);
    // Match lets the first occurrence claim its nodes, so larger sub-templates must come first:
    // otherwise a single operation would take a node that a chain of four could have covered. The
    // stable sort keeps subset order among equal sizes.
    std::stable_sort(mSubtreeList.begin(), mSubtreeList.end(), [](const SubtreePair& a, const SubtreePair& b) {
        return a.first.GetNodeCount() > b.first.GetNodeCount();
    });
    return true;
}

// The correspondence list grows over all sub-templates, and previous_count marks where the maps of
// the current one begin. Nodes claimed so far are in excluded, which the search itself honours, so
// a smaller sub-template sees only what larger ones left.
bool TreeSubsets::Match(const RenderTree& rInputTree, CandidateMap& candidate_map) const
{
    candidate_map.clear();
    if (!mpComparator) {
        PCF_FAILED("!mpComparator");
        return false;
    }
    CorrespondenceMapList correspondence_map_list;
    std::set<std::size_t> excluded;
    std::size_t previous_count = 0;
    bool result = true;
    const std::size_t input_count = rInputTree.GetNodeCount();

    for (const SubtreePair& pair : mSubtreeList) {
        if (!result)
            break;
        bool found = false;
        MatchSubtrees(pair.second, rInputTree, *mpComparator, excluded, found, correspondence_map_list);
        if (!found)
            continue;
        if (correspondence_map_list.empty()) {
            PCF_FAILED("correspondence_map_list.size() == 0");
            result = false;
            break;
        }
        if (correspondence_map_list.size() <= previous_count) {
            PCF_FAILED("correspondence_map_list.size() <= previous_count");
            result = false;
            break;
        }
        // Occurrences of one sub-template are all found before any of them
        // claims its nodes, so two may share input nodes (interchangeable
        // branches, overlapping chains). The first keeps them; a later one
        // is dropped and matching goes on.
        for (std::size_t m = previous_count; m < correspondence_map_list.size(); ++m) {
            // If two maps both use input node 7, the first claims it and the second is dropped
            // whole. Nodes are claimed only after the complete map has been checked, so a dropped
            // map claims nothing.
            const CorrespondenceMap& map = correspondence_map_list[m];
            bool usable = true;
            for (const auto& entry : map) {
                if (entry.second >= input_count) {
                    PCF_FAILED("input node outside the tree; occurrence dropped");
                    usable = false;
                    break;
                }
                if (excluded.count(entry.second) != 0) {
                    PCF_FAILED("node already present; occurrence dropped");
                    usable = false;
                    break;
                }
            }
            if (!usable)
                continue;
            // The key is unique, because maps accepted here have no input node in common.
            // Candidates are later visited in map order, not in order of size.
            candidate_map[map] = pair;
            for (const auto& entry : map)
                excluded.insert(entry.second);
        }
        previous_count = correspondence_map_list.size();
    }
    if (!result)
        candidate_map.clear();
    return result;
}

// ------------------------------------------------------- OptimizerPassSubsets

bool OptimizerPassSubsets::SetupTemplateSubsetMatchers(const RenderTree& rTemplateTree,
                                                       TreeSubsets::ComparatorPtr rpComparator)
{
    // Besides returning false, each failure clears the validity flag: a derived pass calls this
    // from its constructor, which has no return value to pass on.
    if (!rpComparator) {
        PCF_FAILED("!rpComparator");
        SetInvalid();
        return false;
    }
    if (!mSubsets.Setup(rTemplateTree, rpComparator)) {
        PCF_FAILED("Error setting up subsets of template tree");
        SetInvalid();
        return false;
    }
    return true;
}

// The result tree is written when nothing matches or by the derived pass; when matching itself
// fails it is left untouched.
bool OptimizerPassSubsets::Apply(const RenderTree& rInputTree, RenderTree& rResultTree)
{
    CandidateMap candidate_map;
    if (!mSubsets.Match(rInputTree, candidate_map)) {
        PCF_FAILED("!mSubsets.Match( rInputTree, candidate_map )");
        return false;
    }
    if (candidate_map.empty()) {
        rResultTree = rInputTree;
        return true;
    }
    if (!OnMatchingTemplateSubset(rInputTree, rResultTree, candidate_map)) {
        PCF_FAILED("!OnMatchingTemplateSubset( rInputTree, rResultTree, candidate_map )");
        return false;
    }
    return true;
}

}  // namespace RenderTreeOptimization
}  // namespace ProcessingCoreFramework
