/*
 * Keeps the content tree alive and consistent between threads. Handles count references on nodes,
 * and a node with at least one reference holds one on its parent, so a referenced node keeps its
 * whole chain of ancestors. When the last reference goes, the delegate's strategy decides about
 * deletion under the parent's lock, if there is a parent. Nested node locks go from parent to
 * child, and the index mutex of a child list comes after them. Empty handles share one null node,
 * which TreeLifetime creates together with the delegate.
 */
#include "cms/browser/core/tree/DataNode.h"

#include "cms/browser/core/tree/ContentHelper.h"
#include "cms/browser/core/tree/EssenceEntry.h"
#include "cms/browser/core/tree/StaticSlot.h"

#include <algorithm>
#include <new>

namespace cms {

namespace {

// A literal, not a static QString: nodes may log during static teardown.
QString NodeLogCategory()
{
    return QStringLiteral("NODE");
}


detail::StaticSlot<Content> sNullContent;
DataNode* sNullNode = nullptr;
GarbageDelegate* sDelegate = nullptr;
int sTreeUnits = 0;

void LogNode(const char* text, const QString& name)
{
    Log::Write(QLatin1String(text) + name, NodeLogCategory(), LogLevel::Critical);
}

}  // namespace

const Content& Content::null = sNullContent.value;

// ---------------------------------------------------------------------------
// DataNodeInfo

DataNodeInfo::DataNodeInfo(std::uint32_t type, const QString& id, const QString& name, const QString& displayName)
    : id(id), name(name), displayName(displayName), type(type)
{
}

DataNodeInfo::DataNodeInfo(const QString& id, const QString& name, const QString& displayName)
    : DataNodeInfo(0, id, name, displayName)
{
}

// ---------------------------------------------------------------------------
// DataNodeShell

DataNodeShell::DataNodeShell(DataNode* node) : mNode(node)
{
    if (mNode)
        mNode->AddRef();
}

// Copying moves the reference: the source is left empty although it is const, and no count
// changes. A shell therefore yields its node only once.
DataNodeShell::DataNodeShell(const DataNodeShell& other) : mNode(other.Take()) {}

DataNodeShell::DataNodeShell(DataNodeShell&& other) noexcept : mNode(other.mNode)
{
    other.mNode = nullptr;
}

DataNodeShell& DataNodeShell::operator=(const DataNodeShell& other)
{
    if (this != &other) {
        DataNode* taken = other.Take();
        if (mNode)
            mNode->Drop();
        mNode = taken;
    }
    return *this;
}

DataNodeShell::~DataNodeShell()
{
    if (mNode)
        mNode->Drop();
}

DataNode* DataNodeShell::Take() const
{
    DataNode* node = mNode;
    mNode = nullptr;
    return node;
}

// ---------------------------------------------------------------------------
// Content

Content::Content() : mNode(sNullNode)
{
    if (mNode)
        mNode->AddRef();
}

Content::Content(DataNode* node) : mNode(node ? node : sNullNode)
{
    if (mNode)
        mNode->AddRef();
}

// Takes over the shell's reference without counting again. A shell that is already empty gives the
// null content.
Content::Content(const DataNodeShell& shell) : mNode(shell.Take())
{
    if (!mNode) {
        mNode = sNullNode;
        if (mNode)
            mNode->AddRef();
    }
}

Content::Content(const Content& other) : mNode(other.mNode)
{
    if (mNode)
        mNode->AddRef();
}

Content& Content::operator=(const Content& other)
{
    if (other.mNode != mNode) {
        DataNode* old = mNode;
        mNode = other.mNode;
        mNode->AddRef();
        old->Drop();
    }
    return *this;
}

Content::~Content()
{
    if (mNode)
        mNode->Drop();
}

bool Content::IsNull() const
{
    return mNode == sNullNode;
}

void Content::SetNode(DataNode* node)
{
    // A null pointer leaves the handle as it is instead of making it the null content.
    if (!node || node == mNode)
        return;
    DataNode* old = mNode;
    mNode = node;
    // Referenced before the old node is dropped: node may be an ancestor that only the old
    // reference keeps alive.
    mNode->AddRef();
    old->Drop();
}

void Content::LockNode() const
{
    mNode->Lock();
}

QString Content::GetAttribute(const QString& key, const QString& defaultValue) const
{
    return mNode->GetAttribute(key, defaultValue);
}

QString Content::GetExtraAttribute(const QString& key, const QString& defaultValue) const
{
    return mNode->GetExtraAttribute(key, defaultValue);
}

QString Content::GetFilePath(const Content& root) const
{
    return ContentHelper::BuildFilePath(mNode, root.IsNull() ? nullptr : root.mNode);
}

QString Content::GetEssencePath(const Content& root) const
{
    return ContentHelper::BuildEssencePath(mNode, root.IsNull() ? nullptr : root.mNode);
}

bool Content::FindChild(const QString& id, Content& child) const
{
    return mNode->FindChild(id, child);
}

// Collects the ids from just below from down to this node, locking one node at a time; a null from
// includes the top of the tree. If from is this node itself, the list is empty and the result
// true. If from is not met on the way up, the list is emptied and the result false.
bool Content::BuildIdListFrom(QStringList& list, const Content& from) const
{
    list.clear();
    if (IsNull()) {
        if (!from.IsNull())
            return false;
        list.append(mNode->Info().id);
        return true;
    }
    if (mNode->IsLockedByCurrentThread()) {
        DataNodeLocker locker(mNode);
        LogNode("Content::BuildIdListFrom(): DataNode is locked already. Possible deadlock when lock parent. Name: ",
                mNode->Info().name);
    }
    for (DataNode* current = mNode; current; current = current->GetParentNode()) {
        if (current == from.mNode)
            return true;
        DataNodeLocker locker(current);
        list.prepend(current->Info().id);
    }
    if (from.IsNull())
        return true;
    list.clear();
    return false;
}

QString Content::GetIdPath() const
{
    QStringList ids;
    // Cannot fail with the null content as from. Nodes with ids a, b and c from the top down give
    // a//b//c.
    BuildIdListFrom(ids, Content::null);
    return ids.join(QStringLiteral("//"));
}

bool Content::IsAncestorOf(const Content& other) const
{
    for (const DataNode* node = other.mNode->GetParentNode(); node; node = node->GetParentNode())
        if (node == mNode)
            return true;
    return false;
}

bool Content::IsDescendantOf(const Content& other) const
{
    return other.IsAncestorOf(*this);
}

bool Content::IsVisualContent() const
{
    const std::uint32_t type = mNode->GetType();
    for (const std::uint32_t kind : {NodeType::Video, NodeType::Container, NodeType::Still})
        if ((type & kind) == kind)
            return true;
    return false;
}

// ---------------------------------------------------------------------------
// DataNode

DataNode::DataNode(DataNode* parent, const DataNodeInfo& info) : mInfo(info), mParent(parent) {}

DataNode::~DataNode()
{
    if (mRef.load() != 0)
        LogNode("~DataNode() mRef != 0 !!! Name: ", mInfo.name);
    if (IsPeerWithoutSecureDeleting())
        LogNode("~DataNode(): deleting peer object but it is not flagged for secure deleting! Name: ", mInfo.name);
    qDeleteAll(mEssences);
    mEssences.clear();
    // The node owns its children and deletes them directly, last one first, without going through
    // Drop. Once this node's count is 0 theirs are too, since a referenced child would hold a
    // reference here.
    if (mChildren) {
        std::vector<DataNode*>& entries = mChildren->entries;
        for (std::size_t i = entries.size(); i-- > 0;) {
            DataNode* child = entries[i];
            entries[i] = nullptr;
            delete child;
        }
    }
}

bool DataNode::IsPeerWithoutSecureDeleting() const
{
    return CategoryOf(mInfo.type) == NodeCategory::Peer && !(mInfo.flags & NodeFlag::Internal);
}

Content DataNode::CreateChild(const DataNodeInfo& info)
{
    auto* child = new DataNode(this, info);
    child->mInfo.state = DataNodeInfo::NotAccessible;
    child->mIndexKey = info.id;
    DataNodeLocker locker(this);
    if (!mChildren)
        mChildren = std::make_unique<Children>();
    {
        // Until the destructor runs, entries changes only with both this node's lock and
        // indexMutex held, so either one is enough to read it. SetNames changes the index without
        // this node's lock, so each access to the index needs indexMutex.
        std::lock_guard<std::mutex> index(mChildren->indexMutex);
        child->mSlot = mChildren->entries.size();
        mChildren->entries.push_back(child);
        ++mChildren->live;
        IndexChild(child);
    }
    // The handle is made before the lock goes, so no other thread finds the new child listed but
    // unreferenced.
    return Content(child);
}

// Only a change from 0 climbs on. With counts 1, 0, 0 for a peer, a folder and a clip, referencing
// the clip gives 2, 1, 1; doing so again changes only the clip. The caller must hold a reference
// on the node or its parent's lock, or the node could vanish first.
void DataNode::AddRef()
{
    for (DataNode* node = this; node; node = node->mParent) {
        if (node->mRef.fetch_add(1, std::memory_order_relaxed) != 0)
            return;
        if (GarbageDelegate* delegate = GarbageDelegate::Get())
            delegate->Revive(node);
    }
}

void DataNode::Drop()
{
    int current = mRef.load(std::memory_order_relaxed);
    // While other references remain, the count goes down without any lock. A failed exchange
    // reloads current, so the loop notices when this reference has become the last.
    while (current > 1)
        if (mRef.compare_exchange_weak(current, current - 1, std::memory_order_release, std::memory_order_relaxed))
            return;

    // Possibly the last reference: it is given back under the parent's lock,
    // so that no other thread can turn the listed child into a reference
    // between the count reaching 0 and the deletion.
    DataNode* parent = mParent;
    if (parent)
        parent->Lock();
    const int before = mRef.fetch_sub(1, std::memory_order_acq_rel);
    if (before != 1) {
        if (parent)
            parent->Unlock();
        if (before < 1)
            Log::Write(QStringLiteral("DataNode::Drop(): reference counter < 0 !!!"), NodeLogCategory(),
                       LogLevel::Critical);
        return;
    }
    {
        // This lock ends with the block, before the node can be deleted together with its mutex.
        DataNodeLocker locker(this);
        if (IsPeerWithoutSecureDeleting())
            LogNode("DataNode::Drop(): deleting peer object but it is not flagged for secure deleting! Name: ",
                    mInfo.name);
    }
    if (GarbageDelegate* delegate = GarbageDelegate::Get())
        delegate->Delete(this);  // this may be gone now
    if (parent) {
        // Unlocked first, because Drop may delete the parent or lock the grandparent, and locks go
        // from parent to child. The reference given back is the one AddRef took when this node's
        // count left 0.
        parent->Unlock();
        parent->Drop();
    }
}

void DataNode::Lock()
{
    const std::thread::id self = std::this_thread::get_id();
    // No other thread stores this thread's id, so a match means the lock is already held and only
    // the depth grows.
    if (mOwnerThread.load(std::memory_order_acquire) == self) {
        mLockCount.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    mNodeMutex.lock();
    mOwnerThread.store(self, std::memory_order_release);
    mLockCount.store(1, std::memory_order_relaxed);
}

void DataNode::Unlock()
{
    if (mLockCount.fetch_sub(1, std::memory_order_relaxed) == 1) {
        // Cleared while the mutex is still held; later it could wipe out the id of the next owner.
        mOwnerThread.store(std::thread::id(), std::memory_order_release);
        mNodeMutex.unlock();
    }
}

bool DataNode::IsLockedByCurrentThread() const
{
    // Only the owner stores its own id, and it clears it before it unlocks.
    return mOwnerThread.load(std::memory_order_acquire) == std::this_thread::get_id();
}

QString DataNode::GetAttribute(const QString& key, const QString& defaultValue) const
{
    return mAttributes.value(key, defaultValue);
}

QString DataNode::GetExtraAttribute(const QString& key, const QString& defaultValue) const
{
    return mExtraAttributes.value(key, defaultValue);
}

int DataNode::ChildCount() const
{
    return mChildren ? static_cast<int>(mChildren->live) : 0;
}

void DataNode::SetNames(const QString& id, const QString& name, const QString& displayName)
{
    DataNodeLocker locker(this);
    mInfo.id = id;
    mInfo.name = name;
    mInfo.displayName = displayName;
    // The parent's index follows the id; its index mutex is a leaf lock, so
    // taking it while this node is locked inverts no order.
    if (mParent && mParent->mChildren) {
        std::lock_guard<std::mutex> index(mParent->mChildren->indexMutex);
        if (mIndexKey != id) {
            const QString old = mIndexKey;
            mIndexKey = id;
            // A node already taken out of the list only gets its new key; it must not come back
            // into the index.
            if (mSlot < mParent->mChildren->entries.size() && mParent->mChildren->entries[mSlot] == this) {
                mParent->UnindexChild(this, old);
                mParent->IndexChild(this);
            }
        }
    }
}

bool DataNode::FindChild(const QString& id, Content& child)
{
    Content found;
    {
        DataNodeLocker locker(this);
        if (mChildren) {
            std::lock_guard<std::mutex> index(mChildren->indexMutex);
            const auto entry = mChildren->index.constFind(id);
            if (entry != mChildren->index.constEnd())
                found = Content(entry->first);  // referenced while this node is locked
        }
    }
    // The out handle's old node is given back outside this node's lock.
    child = found;
    return !found.IsNull();
}

// Children may share an id: first is the one with the lowest slot, count tells how many there are.
// Needs the child's mIndexKey and mSlot set and indexMutex held.
void DataNode::IndexChild(DataNode* child)
{
    Children::Entry& entry = mChildren->index[child->mIndexKey];
    if (entry.count == 0 || child->mSlot < entry.first->mSlot)
        entry.first = child;
    ++entry.count;
}

// For an id in slots 2 and 5, removing slot 2 makes slot 5 the first; removing slot 5 only lowers
// the count. key is passed separately because SetNames has already changed the child's mIndexKey.
void DataNode::UnindexChild(DataNode* child, const QString& key)
{
    const auto entry = mChildren->index.find(key);
    if (entry == mChildren->index.end())
        return;
    if (--entry->count == 0) {
        mChildren->index.erase(entry);
        return;
    }
    if (entry->first != child)
        return;
    // Another child has the same id: the first one in child order takes over.
    entry->first = nullptr;
    for (DataNode* other : mChildren->entries) {
        if (other && other != child && other->mIndexKey == key) {
            entry->first = other;
            break;
        }
    }
}

// The caller holds this node's lock and, on true, becomes the owner of the child, whose mParent
// stays as it is. A child that is not listed, or no longer listed, gives false.
bool DataNode::TakeChild(DataNode* child)
{
    if (!mChildren || child->mParent != this)
        return false;
    std::vector<DataNode*>& entries = mChildren->entries;
    if (child->mSlot >= entries.size() || entries[child->mSlot] != child)
        return false;
    std::lock_guard<std::mutex> index(mChildren->indexMutex);
    entries[child->mSlot] = nullptr;
    --mChildren->live;
    UnindexChild(child, child->mIndexKey);
    // Removed children leave gaps that keep the order; the list is closed up
    // once they are the majority.
    if (entries.size() >= 32 && mChildren->live * 2 < entries.size()) {
        // 40 entries with 19 live children are closed up to 19; with 20 live they stay. Moving
        // down in place keeps the order, so the first child of each index entry remains right.
        std::size_t to = 0;
        for (DataNode* node : entries) {
            if (node) {
                node->mSlot = to;
                entries[to++] = node;
            }
        }
        entries.resize(to);
    }
    return true;
}

// Each node's lock stays held while its subtree is changed. skipSelf spares only the starting
// node, since the recursion passes false.
void DataNode::SetStateRecursive(eState state, std::uint32_t clearMask, std::uint32_t setMask, bool skipSelf,
                                 bool keepBusy)
{
    DataNodeLocker locker(this);
    if (!skipSelf) {
        // keepBusy protects the states Busy and Deleted, but the flags change regardless.
        if (!keepBusy || (mInfo.state != DataNodeInfo::Busy && mInfo.state != DataNodeInfo::Deleted))
            mInfo.state = state;
        mInfo.flags = (mInfo.flags & ~clearMask) | setMask;
    }
    ForEachChild([&](DataNode* child) { child->SetStateRecursive(state, clearMask, setMask, false, keepBusy); });
}

void DataNode::SetFlagsRecursive(std::uint32_t clearMask, std::uint32_t setMask, bool skipSelf)
{
    DataNodeLocker locker(this);
    if (!skipSelf)
        mInfo.flags = (mInfo.flags & ~clearMask) | setMask;
    ForEachChild([&](DataNode* child) { child->SetFlagsRecursive(clearMask, setMask, false); });
}

// ---------------------------------------------------------------------------
// Deletion

bool ImmediateDeleteDataNodeStrategy::Delete(DataNode* node)
{
    DataNode* parent = node->GetParentNode();
    if (!parent) {
        if (node->GetRefCount() != 0)
            return false;
        delete node;
        return true;
    }
    // Nests when called from Drop, which already holds this lock. The count is tested again under
    // it, and the child leaves the list before it is deleted, so no listed pointer dangles.
    DataNodeLocker locker(parent);
    if (node->GetRefCount() != 0 || !parent->TakeChild(node))
        return false;
    delete node;
    return true;
}

GarbageDelegate::~GarbageDelegate() = default;

GarbageDelegate* GarbageDelegate::Get()
{
    return sDelegate;
}

void GarbageDelegate::SetStrategy(DeleteDataNodeStrategy* strategy)
{
    if (!strategy) {
        Log::Write(QStringLiteral("GarbageDelegate - new strategy is invalid -> keeping old one."),
                   QStringLiteral("system"), LogLevel::Warning);
        return;
    }
    // Resetting the owner to the pointer it already holds would delete the strategy in use.
    if (strategy == mStrategy.get())
        return;
    mStrategy.reset(strategy);
    Log::Write(QStringLiteral("GarbageDelegate - set strategy to '%1'.").arg(QString::fromStdString(strategy->GetName())),
               QStringLiteral("system"), LogLevel::Log);
}

bool GarbageDelegate::Delete(DataNode* node)
{
    return mStrategy ? mStrategy->Delete(node) : false;
}

bool GarbageDelegate::Revive(DataNode* node)
{
    return mStrategy ? mStrategy->Revive(node) : false;
}

TreeLifetime::TreeLifetime()
{
    // The first instance builds the shared objects and the last one destroyed takes them down;
    // those in between only count.
    if (sTreeUnits++ != 0)
        return;
    // The order matters: the first reference on the null node already asks for the delegate, and
    // Content() picks up sNullNode.
    sDelegate = new GarbageDelegate;
    sDelegate->mStrategy = std::make_unique<ImmediateDeleteDataNodeStrategy>();
    const QString nullName = QStringLiteral("<Content::null>");
    sNullNode = new DataNode(nullptr, DataNodeInfo(QString(), nullName, nullName));
    new (&sNullContent.value) Content();
}

TreeLifetime::~TreeLifetime()
{
    if (--sTreeUnits != 0)
        return;
    sNullContent.value.~Content();  // the last reference: the delegate deletes the null node
    sNullNode = nullptr;
    delete sDelegate;
    sDelegate = nullptr;
}

}  // namespace cms
