// The render tree optimiser's passes and their sub-tree machinery.
//
// OptimizerPass is the interface of every pass: it reads an input tree and
// writes a whole result tree. OptimizerPassSubsets is the generic pass that
// finds, in an input tree, every occurrence of every connected sub-tree of a
// template tree that a derived pass declares; TreeSubsets holds those
// sub-templates (one per shape, largest first) and matches them. Matching is
// an induced sub-graph isomorphism search (VF2) whose node and edge
// equivalence a TreeComparator decides.
//
// The graph search headers stay in the .cpp: this header only declares.
#pragma once

#include "pcf/pcf/ImageParameters.h"
#include "pcf/pcf/pcf_tree.h"

#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace ProcessingCoreFramework {
namespace RenderTreeOptimization {

// Base of every optimisation pass. A derived pass clears the validity flag
// when its own set-up fails; Apply still runs and reports its failure.
class OptimizerPass {
public:
    OptimizerPass() = default;
    virtual ~OptimizerPass() = default;
    OptimizerPass(const OptimizerPass&) = delete;
    OptimizerPass& operator=(const OptimizerPass&) = delete;

    // Reads rInputTree and writes the whole optimised tree into
    // rResultTree; false on failure.
    virtual bool Apply(const RenderTree& rInputTree, RenderTree& rResultTree) = 0;

    bool IsValid() const { return mValid; }

protected:
    void SetInvalid() { mValid = false; }

private:
    bool mValid = true;
};

// Pattern node index -> target node index, one entry per pattern node.
// Ordered by the standard map comparison.
using CorrespondenceMap = std::map<std::size_t, std::size_t>;
using CorrespondenceMapList = std::vector<CorrespondenceMap>;
// Template node ID -> ID of the same node in a subset's tree.
using NodeMap = std::map<std::size_t, std::size_t>;
// first: a sub-template of operation nodes; second: first with a temporary
// node on each edge, the tree that is matched against input trees.
using SubtreePair = std::pair<RenderTree, RenderTree>;
// One occurrence (second's node IDs -> input node IDs) and its sub-template.
using CandidateMap = std::map<CorrespondenceMap, SubtreePair>;

class TreeSubsets {
public:
    // Decides which pattern node or edge may stand for which target node or
    // edge. The pattern is always the first graph. Owners hold the concrete
    // comparator through a shared pointer made for the concrete class, so
    // it is never deleted through this interface.
    class TreeComparator {
    public:
        virtual bool CompareNodes(const RenderTree::Graph& rPattern, std::size_t patternNode,
                                  const RenderTree::Graph& rTarget, std::size_t targetNode) const = 0;
        virtual bool CompareEdges(const RenderTree::Graph& rPattern, const RenderTree::Edge& rPatternEdge,
                                  const RenderTree::Graph& rTarget, const RenderTree::Edge& rTargetEdge) const = 0;

    protected:
        TreeComparator() = default;
        TreeComparator(const TreeComparator&) = default;
        TreeComparator& operator=(const TreeComparator&) = default;
        ~TreeComparator() = default;
    };
    using ComparatorPtr = boost::shared_ptr<TreeComparator>;

    // Set-up builds 2^n - 1 subset trees; n is limited to this.
    static constexpr std::size_t MaxTemplateNodes = 20;

    // Keeps the comparator and a copy of the template, then builds the
    // sub-template list. Called once, before the first Match.
    bool Setup(const RenderTree& rTemplateTree, ComparatorPtr rpComparator);
    // Every occurrence of every sub-template among the input nodes, largest
    // sub-templates first; an input node takes part in one occurrence at
    // most. candidate_map is empty on failure.
    bool Match(const RenderTree& rInputTree, CandidateMap& candidate_map) const;

    const std::vector<SubtreePair>& GetSubtreeList() const { return mSubtreeList; }
    const RenderTree& GetTemplateTree() const { return mTemplateTree; }

private:
    bool GeneratePowerset(std::vector<RenderTree>& rTemplateCombinationsTreeList,
                          std::vector<NodeMap>& rNodeMapList) const;
    bool CopyValidTreesToResult(const std::vector<RenderTree>& rTemplateCombinationsTreeList,
                                const std::vector<bool>& rValidHintList);
    bool CreateTemporaryBuffersResultList();
    bool RemoveRedundantTrees();

    RenderTree mTemplateTree;
    std::vector<SubtreePair> mSubtreeList;
    ComparatorPtr mpComparator;
};

// Every induced sub-graph isomorphism of rPattern into rTarget that avoids
// the excluded target nodes: one map appended per occurrence, and rFound
// set when one is. Neither is ever reset here.
void MatchSubtrees(const RenderTree& rPattern, const RenderTree& rTarget,
                   const TreeSubsets::TreeComparator& rComparator, const std::set<std::size_t>& rExcluded,
                   bool& rFound, CorrespondenceMapList& rMaps);
// Every isomorphism between rFirst (pattern role) and rSecond, the same way.
void MatchIsomorphisms(const RenderTree& rFirst, const RenderTree& rSecond,
                       const TreeSubsets::TreeComparator& rComparator, bool& rFound, CorrespondenceMapList& rMaps);

// The permutation walk: one depth-first search over rTemplate that connects
// the members of every subset tree as in the template, left-out nodes
// contracted away. The three lists are indexed by subset; a subset whose
// connection fails gets its hint cleared.
void ConnectTemplateSubsets(const RenderTree& rTemplate, std::vector<RenderTree>& rTemplateCombinationsTreeList,
                            std::vector<bool>& rValidHintList, const std::vector<NodeMap>& rNodeMapList);
// One depth-first search over rWalked that puts a temporary node with
// rParameters on each of its edges in rTarget, a copy of rWalked.
void InsertTemporaries(const RenderTree& rWalked, RenderTree& rTarget, const ImageParameters& rParameters);

// A pass that finds the connected sub-trees of a template in its input and
// hands every occurrence to the derived pass.
class OptimizerPassSubsets : public OptimizerPass {
public:
    ~OptimizerPassSubsets() override = default;

    // Matches, then copies the input when nothing occurs, else calls
    // OnMatchingTemplateSubset.
    bool Apply(const RenderTree& rInputTree, RenderTree& rResultTree) override;
    virtual bool OnMatchingTemplateSubset(const RenderTree& rInputTree, RenderTree& rResultTree,
                                          CandidateMap& candidate_map) = 0;

    const TreeSubsets& GetSubsets() const { return mSubsets; }

protected:
    // Called by the derived pass's constructor; clears the validity flag on
    // failure.
    bool SetupTemplateSubsetMatchers(const RenderTree& rTemplateTree, TreeSubsets::ComparatorPtr rpComparator);

private:
    TreeSubsets mSubsets;
};

}  // namespace RenderTreeOptimization
}  // namespace ProcessingCoreFramework
