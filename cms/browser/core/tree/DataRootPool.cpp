/*
 * Owns the tree's parentless nodes: one browse root made at construction, and search roots added
 * on demand to a map whose mutex also guards the number counter.
 */
#include "cms/browser/core/tree/DataRootPool.h"

namespace cms {

DataRootPool::DataRootPool(int searchRootLimit) : mSearchRootLimit(searchRootLimit > 0 ? searchRootLimit : 1)
{
    const QString name = QStringLiteral("<BrowseRoot>");
    auto* root = new DataNode(nullptr, DataNodeInfo(NodeType::BrowseRoot, QStringLiteral("B"), name, name));
    root->SetState(DataNodeInfo::Accessible);
    mBrowseRoot = Content(root);
}

DataRootPool::~DataRootPool() = default;

Content DataRootPool::CreateSearchRoot()
{
    std::lock_guard<std::mutex> lock(mMutex);
    if (mSearchRoots.size() >= mSearchRootLimit)
        return Content();
    QString key;
    // Ends because the size check above leaves at least one number free. The counter wraps at the
    // limit: with limit 3 it goes 0, 1, 2 and back to 0.
    do {
        key = QString::number(mNextSearchNumber);
        if (++mNextSearchNumber == mSearchRootLimit)
            mNextSearchNumber = 0;
    } while (mSearchRoots.contains(key));
    const QString name = QStringLiteral("<SearchRoot ") + key + QLatin1Char('>');
    auto* node = new DataNode(nullptr, DataNodeInfo(NodeType::SearchRoot, key, name, name));
    node->SetFlags(NodeFlag::Search);
    const Content root(node);
    mSearchRoots.insert(key, root);
    return root;
}

Content DataRootPool::FindSearchRoot(const QString& id) const
{
    std::lock_guard<std::mutex> lock(mMutex);
    // An unknown id yields a default handle, the null content.
    return mSearchRoots.value(id);
}

}  // namespace cms
