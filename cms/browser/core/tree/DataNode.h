// The content tree: nodes (cms::DataNode) with their information record, the
// counted handles on them (cms::Content, cms::MutableContent), the transfer
// holder of one reference (cms::DataNodeShell), the node lock and its scoped
// guard, and the deletion of unreferenced nodes (cms::GarbageDelegate with
// its strategy).
//
// Reference counting: a node whose count is above 0 holds one reference on
// its parent, so every ancestor of a referenced node lives. When the last
// reference goes, the delegate's strategy removes the node from its parent
// and deletes it, with its children that are still listed.
//
// Locks: each node has a recursive lock; its information, attributes, essence
// list and child list are read and written under it. Locks are taken parent
// before child; a thread never locks an ancestor of a node it holds locked.
// The parent's child list turns a listed node into a reference only under
// the parent's lock, and the last reference of a child is given back under
// the parent's lock too, so no node is deleted while another thread finds it.
#pragma once

#include "cms/browser/core/tree/Log.h"
#include "cms/browser/core/tree/NodeTypes.h"

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVector>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace cms {

class Content;
class ContentFilter;
class DataNode;
struct EssenceEntry;

class DataNodeInfo {
public:
    enum eState {
        Accessible = 1,
        Busy = 2,
        Deleted = 4,
        NotAccessible = 8,
    };

    DataNodeInfo(std::uint32_t type, const QString& id, const QString& name, const QString& displayName);
    DataNodeInfo(const QString& id, const QString& name, const QString& displayName);

    QString id;
    QString name;         // lower case
    QString displayName;  // case kept: the component of file paths
    std::uint32_t type = 0;
    std::uint32_t flags = 0;
    eState state = NotAccessible;
};

// Holds one reference on a node (or nothing). Copying hands the reference
// over: the new shell takes the node, the source is left empty. A handle
// built from a shell takes its reference without counting.
class DataNodeShell {
public:
    DataNodeShell() = default;
    explicit DataNodeShell(DataNode* node);
    DataNodeShell(const DataNodeShell& other);
    DataNodeShell(DataNodeShell&& other) noexcept;
    DataNodeShell& operator=(const DataNodeShell& other);
    virtual ~DataNodeShell();

    bool IsEmpty() const { return mNode == nullptr; }

private:
    friend class Content;
    DataNode* Take() const;
    mutable DataNode* mNode = nullptr;
};

using DataNodeShellList = QVector<DataNodeShell>;

// A counted handle on a node; never a null pointer: with no node given it
// refers to the null node (id null, name "<Content::null>", type 0).
class Content {
public:
    Content();
    explicit Content(DataNode* node);
    explicit Content(const DataNodeShell& shell);
    Content(const Content& other);
    Content& operator=(const Content& other);
    ~Content();

    // The null content; every default handle refers to its node.
    static const Content& null;

    bool IsNull() const;
    DataNode* GetNode() const { return mNode; }
    DataNode* operator->() const { return mNode; }
    bool operator==(const Content& other) const { return mNode == other.mNode; }
    bool operator!=(const Content& other) const { return mNode != other.mNode; }

    // A null pointer or the node already held changes nothing.
    void SetNode(DataNode* node);
    // Lock of the node; released with the node's Unlock.
    void LockNode() const;

    QString GetAttribute(const QString& key, const QString& defaultValue = QString()) const;
    QString GetExtraAttribute(const QString& key, const QString& defaultValue = QString()) const;
    // File path relative to root (the null content: the full path).
    QString GetFilePath(const Content& root = Content::null) const;
    QString GetEssencePath(const Content& root = Content::null) const;

    // Under the node's lock: the first child whose id equals id exactly.
    bool FindChild(const QString& id, Content& child) const;
    // The ids from just below from (or from the top, for the null content)
    // down to the node. False (empty list) when from is not above the node.
    bool BuildIdListFrom(QStringList& list, const Content& from) const;
    // The ids from the top down to the node, joined with "//".
    QString GetIdPath() const;
    bool IsAncestorOf(const Content& other) const;
    bool IsDescendantOf(const Content& other) const;
    bool IsVisualContent() const;
    // The nearest ancestor that targetFilter matches, looking through nodes
    // that skipFilter accepts and always through internal objects (flags
    // 0x100 and 0x800).
    Content GetParent(const ContentFilter& targetFilter, const ContentFilter& skipFilter) const;

private:
    DataNode* mNode;
};

class MutableContent : public Content {
public:
    using Content::Content;
    MutableContent() = default;
    MutableContent(const Content& other) : Content(other) {}
};

using ContentList = QList<Content>;

class DataNode {
public:
    using eState = DataNodeInfo::eState;

    DataNode(DataNode* parent, const DataNodeInfo& info);
    virtual ~DataNode();
    DataNode(const DataNode&) = delete;
    DataNode& operator=(const DataNode&) = delete;

    // A new child at the end of the child list, state NotAccessible; the
    // handle holds its first reference.
    Content CreateChild(const DataNodeInfo& info);

    void AddRef();
    void Drop();
    int GetRefCount() const { return mRef.load(std::memory_order_relaxed); }

    void Lock();
    void Unlock();
    bool IsLockedByCurrentThread() const;

    // The parent never changes; reading it needs no lock.
    DataNode* GetParentNode() const { return mParent; }
    // The type never changes after construction; reading it needs no lock.
    std::uint32_t GetType() const { return mInfo.type; }

    // Under the node's lock (the caller holds it):
    const DataNodeInfo& Info() const { return mInfo; }
    void SetState(eState state) { mInfo.state = state; }
    void SetType(std::uint32_t type) { mInfo.type = type; }
    void SetFlags(std::uint32_t flags) { mInfo.flags = flags; }
    QString GetAttribute(const QString& key, const QString& defaultValue = QString()) const;
    QString GetExtraAttribute(const QString& key, const QString& defaultValue = QString()) const;
    QHash<QString, QString>& Attributes() { return mAttributes; }
    QHash<QString, QString>& ExtraAttributes() { return mExtraAttributes; }
    QList<EssenceEntry*>& Essences() { return mEssences; }  // owned
    int ChildCount() const;
    // Calls f(DataNode*) for each child in child order.
    template <class F>
    void ForEachChild(F&& f) const;

    // Replaces the three texts under the node's lock.
    void SetNames(const QString& id, const QString& name, const QString& displayName);
    bool FindChild(const QString& id, Content& child);

    void SetStateRecursive(eState state, std::uint32_t clearMask, std::uint32_t setMask, bool skipSelf, bool keepBusy);
    void SetFlagsRecursive(std::uint32_t clearMask, std::uint32_t setMask, bool skipSelf);

private:
    friend class ImmediateDeleteDataNodeStrategy;
    struct Children;

    bool IsPeerWithoutSecureDeleting() const;
    // Under this node's lock: removes child from the list when it is listed.
    bool TakeChild(DataNode* child);
    void IndexChild(DataNode* child);                       // under mChildren->indexMutex
    void UnindexChild(DataNode* child, const QString& key);  // under mChildren->indexMutex

    // The count and the lock come first: a walk touches them on every node.
    std::atomic<int> mRef{0};
    std::atomic<int> mLockCount{0};
    std::atomic<std::thread::id> mOwnerThread{};
    std::mutex mNodeMutex;  // held while the node is locked
    DataNodeInfo mInfo;
    DataNode* const mParent;
    std::unique_ptr<Children> mChildren;  // created with the first child
    QHash<QString, QString> mAttributes;
    QHash<QString, QString> mExtraAttributes;
    QList<EssenceEntry*> mEssences;
    // In the parent's child list: the place and the id it is indexed under
    // (both under the parent's lock and its index mutex).
    std::size_t mSlot = 0;
    QString mIndexKey;
};

// Holds a node's lock for one scope.
class DataNodeLocker {
public:
    explicit DataNodeLocker(DataNode* node) : mNode(node)
    {
        if (mNode) {
            mNode->Lock();
            mHeld = true;
        }
    }
    ~DataNodeLocker()
    {
        if (mHeld)
            mNode->Unlock();
    }
    DataNodeLocker(const DataNodeLocker&) = delete;
    DataNodeLocker& operator=(const DataNodeLocker&) = delete;

private:
    DataNode* mNode;
    bool mHeld = false;
};

class DeleteDataNodeStrategy {
public:
    virtual ~DeleteDataNodeStrategy() = default;
    // True when the node was deleted.
    virtual bool Delete(DataNode* node) = 0;
    virtual bool Revive(DataNode* node) { return true; }
    virtual std::string GetName() const = 0;
};

// Removes the node from its parent's child list and deletes it at once, when
// it is still unreferenced.
class ImmediateDeleteDataNodeStrategy : public DeleteDataNodeStrategy {
public:
    bool Delete(DataNode* node) override;
    std::string GetName() const override { return "immediate deletion strategy"; }
};

// One per process, from static initialisation until the last unit that uses
// the tree is torn down; starts with an immediate deletion strategy.
class GarbageDelegate {
public:
    virtual ~GarbageDelegate();
    static GarbageDelegate* Get();

    // Takes ownership; a null strategy is refused (logged), the old one stays.
    void SetStrategy(DeleteDataNodeStrategy* strategy);
    bool Delete(DataNode* node);
    bool Revive(DataNode* node);

private:
    friend class TreeLifetime;
    GarbageDelegate() = default;
    std::unique_ptr<DeleteDataNodeStrategy> mStrategy;
};

// Counts the units that use the tree in and out: the first one in creates
// the garbage delegate and the null content, the last one out releases them.
class TreeLifetime {
public:
    TreeLifetime();
    ~TreeLifetime();
    TreeLifetime(const TreeLifetime&) = delete;
    TreeLifetime& operator=(const TreeLifetime&) = delete;
};

namespace {
const TreeLifetime sTreeLifetime;
}

// ---------------------------------------------------------------------------

struct DataNode::Children {
    std::vector<DataNode*> entries;  // in child order; null where a child was removed
    std::size_t live = 0;
    // id -> first child with that id, and how many children have it
    struct Entry {
        DataNode* first = nullptr;
        int count = 0;
    };
    std::mutex indexMutex;  // a leaf lock: nothing else is locked while it is held
    QHash<QString, Entry> index;
};

template <class F>
void DataNode::ForEachChild(F&& f) const
{
    if (!mChildren)
        return;
    // Indexing each time: f may create children, which can move the list.
    for (std::size_t i = 0; i < mChildren->entries.size(); ++i)
        if (DataNode* child = mChildren->entries[i])
            f(child);
}

}  // namespace cms

Q_DECLARE_TYPEINFO(cms::Content, Q_MOVABLE_TYPE);
Q_DECLARE_TYPEINFO(cms::MutableContent, Q_MOVABLE_TYPE);
Q_DECLARE_METATYPE(cms::Content)
Q_DECLARE_METATYPE(cms::MutableContent)
Q_DECLARE_METATYPE(cms::DataNodeInfo::eState)
