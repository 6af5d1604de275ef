// The roots of the content tree: the browse root (id "B"), whose children are
// the peer nodes, and the numbered search roots ("0" to "64998"), which live
// until the pool goes.
#pragma once

#include "cms/browser/core/tree/DataNode.h"

#include <QHash>
#include <QString>

#include <mutex>

namespace cms {

class DataRootPool {
public:
    static constexpr int SearchRootNumbers = 64999;

    // searchRootLimit: how many numbers there are (0 to limit - 1); the
    // system uses SearchRootNumbers.
    explicit DataRootPool(int searchRootLimit = SearchRootNumbers);
    ~DataRootPool();
    DataRootPool(const DataRootPool&) = delete;
    DataRootPool& operator=(const DataRootPool&) = delete;

    const Content& GetBrowseRoot() const { return mBrowseRoot; }
    // A new search root under the next free number; the null content when
    // every number is in use.
    Content CreateSearchRoot();
    Content FindSearchRoot(const QString& id) const;

private:
    Content mBrowseRoot;
    QHash<QString, Content> mSearchRoots;
    const int mSearchRootLimit;
    int mNextSearchNumber = 0;
    mutable std::mutex mMutex;  // guards the search roots and the number
};

}  // namespace cms
