// The atom tree of the parameter container model: named nodes, each owning
// its children and at most one atom, and the walks the model builds on
// (pattern search, search with creation and atom placement, the full
// listing, deletion, the text picture).
//
// A child's index in paths is its position among its parent's children of
// the same name, in the order they were added; removing a child moves its
// later namesakes down by one. Keys of the result maps are canonical paths
// (AbstractContainerPath::ToString), so a later search of a key finds the
// same node. Nodes have no lock: the model's lock covers every walk.
#pragma once

#include "qemcore/AbstractContainerPath.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace QemCore {

class AbstractContainerAtom;
class AbstractContainerNode;

// Canonical path to node, in path order.
using ContainerNodeMap = QMap<QString, AbstractContainerNode*>;

class AbstractContainerNode {
public:
    // The largest index that a search with creation makes nodes up to; a
    // higher index is refused (logged) instead of creating that many nodes.
    static constexpr int MaxCreatedIndex = 9999;
    // The deepest path a walk takes: a model's paths have a few levels, and
    // a deeper one is refused (logged) instead of walked.
    static constexpr int MaxPathDepth = 256;

    explicit AbstractContainerNode(const QString& name);
    AbstractContainerNode(const AbstractContainerNode&) = delete;
    AbstractContainerNode& operator=(const AbstractContainerNode&) = delete;
    // Deletes the atom, then the children from the front.
    ~AbstractContainerNode();

    const QString& GetName() const { return mName; }
    AbstractContainerAtom* GetAtom() const { return mAtom.get(); }
    AbstractContainerNode* GetParent() const { return mParent; }
    int ChildCount() const { return static_cast<int>(mChildren.size()); }
    AbstractContainerNode* Child(int position) const;

    // Deletes the atom held so far and holds the new one (may be null),
    // pointing the atom at this node.
    void TakeAtom(AbstractContainerAtom* atom);
    // Appends a child and takes it; false for null.
    bool AddChild(std::unique_ptr<AbstractContainerNode> child);
    // Deletes the child at the position with its subtree; true.
    bool RemoveChild(int position);
    // The distinct child names in the order of their first appearance.
    QStringList GetChildNames() const;
    QList<AbstractContainerNode*> GetChildrenNamed(const QString& name) const;
    // Position among the parent's children of the same name; -1 without
    // parent or when the parent does not list it.
    int IndexAmongNamesakes() const;
    // The canonical path of the node (empty for the root).
    AbstractContainerPath GetPath() const;

private:
    QString mName;
    std::unique_ptr<AbstractContainerAtom> mAtom;
    AbstractContainerNode* mParent = nullptr;
    std::vector<std::unique_ptr<AbstractContainerNode>> mChildren;
    QMap<QString, QList<AbstractContainerNode*>> mChildrenByName;
};

// Fills results with the nodes matching the pattern from level depth on;
// creates nothing. False (logged, nothing searched) for a pattern of more
// than MaxPathDepth levels.
bool Search(AbstractContainerNode* node, const AbstractContainerPath& pattern, int depth, ContainerNodeMap& results);

// As Search, but with create true makes missing nodes on the way, and places
// *atom (when not null) at the first node reached at the last level, setting
// *atom to null. results may be null. False (logged, nothing created) for a
// pattern of more than MaxPathDepth levels, and when create is true and a
// level asks for an index above MaxCreatedIndex.
//
// Both walks go depth first without recursion and keep one path of the
// levels reached, so a walk costs memory for its depth, not its square.
bool FindOrCreate(AbstractContainerNode* node, const AbstractContainerPath& pattern, int depth,
                  ContainerNodeMap* results, bool create, AbstractContainerAtom*& atom);

// FindOrCreate from the root with creation; false for a path without levels.
// The atom pointer is null afterwards when the atom was placed.
bool PlaceAtom(AbstractContainerNode* root, const AbstractContainerPath& path, AbstractContainerAtom*& atom);
bool CreatePath(AbstractContainerNode* root, const AbstractContainerPath& path, ContainerNodeMap& results);

// The full listing: every node below node keyed by its listing path, in
// which a level carries its index only when its name is not unique among
// its siblings.
void ListAll(AbstractContainerNode* node, const AbstractContainerPath& path, ContainerNodeMap& results);

// Deletes a node with its subtree (through its parent when it has one) and
// nulls the pointer; false for null.
bool DeleteNode(AbstractContainerNode*& node);
// Deletes every node matching the pattern, in path order, while that works;
// false when the search is refused.
bool DeleteMatches(AbstractContainerNode* root, const AbstractContainerPath& pattern);

// The text picture of the node's subtree: one line per node, a tab per
// level, "name[index]" and " = " with the first current value for atoms.
QString Dump(const AbstractContainerNode* node, int indentation);

}  // namespace QemCore
