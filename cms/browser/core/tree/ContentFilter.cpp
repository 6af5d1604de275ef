/*
 * Decides whether a node passes a filter and walks the tree with pairs of filters, up to an
 * ancestor or down to the wanted nodes. Both walks let the skip filter decide first. The upward
 * walk holds one ancestor's lock at a time; the downward walk keeps the locks of the path it has
 * descended and so locks parent before child. The shared constant filters live in static slots,
 * built by the first FilterLifetime and destroyed by the last.
 */
#include "cms/browser/core/tree/ContentFilter.h"
#include "cms/browser/core/tree/StaticSlot.h"

#include <new>

namespace cms {

namespace {


detail::StaticSlot<ContentFilter> sAcceptAll;
detail::StaticSlot<ContentFilter> sAcceptNone;
detail::StaticSlot<ContentFilter> sHiddenFromParent;
int sFilterUnits = 0;

constexpr std::uint32_t kSubTypeMask = 0x00FFFFFF;

void Collect(DataNode* node, const ContentFilter& targetFilter, const ContentFilter& skipFilter,
             DataNodeShellList& out)
{
    DataNodeLocker locker(node);
    node->ForEachChild([&](DataNode* child) {
        bool skip = false;
        bool match = false;
        {
            DataNodeLocker childLocker(child);
            skip = skipFilter.Accepts(child->Info());
            match = !skip && targetFilter.Matches(child->Info());
        }
        // A child that is neither skipped nor matched ends its branch: nothing below it is looked
        // at.
        if (skip)
            Collect(child, targetFilter, skipFilter, out);
        else if (match)
            out.append(DataNodeShell(child));  // referenced while node is locked
    });
}

}  // namespace

const ContentFilter& ContentFilter::AcceptAll = sAcceptAll.value;
const ContentFilter& ContentFilter::AcceptNone = sAcceptNone.value;
const ContentFilter& ContentFilter::HiddenFromParent = sHiddenFromParent.value;

FilterLifetime::FilterLifetime()
{
    if (sFilterUnits++ != 0)
        return;
    new (&sAcceptAll.value) ContentFilter();
    sAcceptAll.value.acceptAll = true;
    // With all masks zero no type is admitted, so both Accepts and Matches fail for every node.
    new (&sAcceptNone.value) ContentFilter();
    new (&sHiddenFromParent.value) ContentFilter();
    sHiddenFromParent.value.requiredFlags = NodeFlag::Internal | NodeFlag::HiddenFromParent;
}

FilterLifetime::~FilterLifetime()
{
    if (--sFilterUnits != 0)
        return;
    sAcceptAll.value.~ContentFilter();
    sAcceptNone.value.~ContentFilter();
    sHiddenFromParent.value.~ContentFilter();
}

// Codes of one category pool their bits: after adding 0x1 and 0x2, the type test of Matches takes
// a node with 0x3 but not 0x5, while Accepts takes 0x5 for the shared 0x1.
void ContentFilter::AddType(std::uint32_t typeCode)
{
    const std::uint32_t category = CategoryOf(typeCode);
    categoryMask |= category;
    subTypes[category] |= typeCode & kSubTypeMask;
}

bool ContentFilter::Accepts(const DataNodeInfo& info) const
{
    if (acceptAll)
        return true;
    // Here a single one of the requiredFlags is enough; Matches wants all of them.
    if ((info.flags & requiredFlags) || (info.state & stateMask) || (info.flags & anyFlags))
        return true;
    const std::uint32_t category = CategoryOf(info.type);
    if (!(category & categoryMask))
        return false;
    return (info.type & kSubTypeMask) & subTypes.value(category, 0);
}

bool ContentFilter::Matches(const DataNodeInfo& info) const
{
    if (acceptAll)
        return true;
    const std::uint32_t category = CategoryOf(info.type);
    if (category & ~categoryMask)
        return false;
    const std::uint32_t admitted = subTypes.value(category, 0);
    if (admitted == 0)
        return false;
    if ((info.type & kSubTypeMask) & ~admitted)
        return false;
    // States are compared as bits: with stateMask 0 only a node of state 0 passes.
    if (static_cast<std::uint32_t>(info.state) & ~stateMask)
        return false;
    if (info.flags & excludedFlags)
        return false;
    if ((info.flags & requiredFlags) != requiredFlags)
        return false;
    if (anyFlags && !(info.flags & anyFlags))
        return false;
    return true;
}

DataNode* DataNodeFetcher::FetchParent(DataNode* node, const ContentFilter& targetFilter,
                                       const ContentFilter& skipFilter, DataNode* stopNode, bool* reachedStop)
{
    if (reachedStop)
        *reachedStop = false;
    // Collect locks a parent before its child. Taking an ancestor's lock while holding the child's
    // reverses that order, so two threads could wait for each other. The walk goes on after the
    // log entry.
    if (node->IsLockedByCurrentThread()) {
        DataNodeLocker locker(node);
        Log::Write(QStringLiteral("DataNodeFetcher::FetchParent(): DataNode is locked already. Possible deadlock "
                                  "when lock parent. Name: ") +
                       node->Info().name,
                   QStringLiteral("NODE"), LogLevel::Critical);
    }
    DataNode* current = node->GetParentNode();
    for (; current && current != stopNode; current = current->GetParentNode()) {
        DataNodeLocker locker(current);
        if (!skipFilter.Accepts(current->Info()) && targetFilter.Matches(current->Info()))
            return current;
    }
    if (reachedStop && stopNode && current == stopNode)
        *reachedStop = true;
    return nullptr;
}

DataNodeShellList collectFilteredNodes(DataNode* node, const ContentFilter& targetFilter,
                                       const ContentFilter& skipFilter)
{
    DataNodeShellList out;
    Collect(node, targetFilter, skipFilter, out);
    return out;
}

Content Content::GetParent(const ContentFilter& targetFilter, const ContentFilter& skipFilter) const
{
    // The copy adds the hidden flags to the caller's skip filter, where either bit suffices, so
    // such ancestors are passed over. When no ancestor fits, the null pointer becomes the null
    // content.
    ContentFilter skip = skipFilter;
    skip.requiredFlags |= ContentFilter::HiddenFromParent.requiredFlags;
    return Content(DataNodeFetcher::FetchParent(mNode, targetFilter, skip));
}

}  // namespace cms
