// Node selection by type categories and sub-types, flags and states, and the
// walks that use it: the nearest ancestor of a kind (FetchParent) and the
// frontier of wanted nodes below a node (collectFilteredNodes).
//
// Every walk takes a target filter, tested with Matches (all conditions
// hold), and a skip filter, tested with Accepts (any condition holds): the
// nodes wanted and the nodes to look through.
#pragma once

#include "cms/browser/core/tree/DataNode.h"

#include <QMap>
#include <QMetaType>

#include <cstdint>

namespace cms {

class ContentFilter {
public:
    // Admits one type code: its category, and its sub-type bits within it.
    void AddType(std::uint32_t typeCode);
    // Any-of test.
    bool Accepts(const DataNodeInfo& info) const;
    // All-of test.
    bool Matches(const DataNodeInfo& info) const;

    std::uint32_t categoryMask = 0;
    std::uint32_t excludedFlags = 0;
    std::uint32_t stateMask = 0;
    std::uint32_t requiredFlags = 0;
    std::uint32_t anyFlags = 0;
    bool acceptAll = false;
    QMap<std::uint32_t, std::uint32_t> subTypes;  // category -> admitted sub-type bits

    static const ContentFilter& AcceptAll;
    static const ContentFilter& AcceptNone;
    static const ContentFilter& HiddenFromParent;  // requiredFlags 0x900
};

class DataNodeFetcher {
public:
    // The nearest ancestor of node that targetFilter matches and skipFilter
    // does not accept, walking up to (not including) stopNode. reachedStop,
    // when given, tells whether the walk ended on a non-null stopNode. The
    // node returned is not referenced: the caller's reference on node keeps
    // every ancestor alive.
    static DataNode* FetchParent(DataNode* node, const ContentFilter& targetFilter, const ContentFilter& skipFilter,
                                 DataNode* stopNode = nullptr, bool* reachedStop = nullptr);
};

// Below node, depth first in child order: children that skipFilter accepts
// are looked through (not collected), children that targetFilter matches are
// collected (and not descended into).
DataNodeShellList collectFilteredNodes(DataNode* node, const ContentFilter& targetFilter,
                                       const ContentFilter& skipFilter);

// Counts the units that use the filter constants in and out.
class FilterLifetime {
public:
    FilterLifetime();
    ~FilterLifetime();
    FilterLifetime(const FilterLifetime&) = delete;
    FilterLifetime& operator=(const FilterLifetime&) = delete;
};

namespace {
const FilterLifetime sFilterLifetime;
}

}  // namespace cms

Q_DECLARE_METATYPE(cms::ContentFilter)
