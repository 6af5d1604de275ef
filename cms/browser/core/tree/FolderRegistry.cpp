#include "cms/browser/core/tree/FolderRegistry.h"

namespace cms {

void PeerFolderMap::Register(const Content& content)
{
    // The id is read before the map is locked, so the map's mutex is never
    // held while a node lock is taken.
    QString folderId;
    {
        DataNodeLocker locker(content.GetNode());
        folderId = content.GetAttribute(QStringLiteral("FolderId"), QStringLiteral("-1"));
    }
    Content replaced;
    std::lock_guard<std::mutex> lock(mMutex);
    auto entry = mFolders.find(folderId);
    if (entry == mFolders.end()) {
        mFolders.insert(folderId, content);
    } else {
        replaced = *entry;  // given back after the map is unlocked
        *entry = content;
    }
}

bool PeerFolderMap::Find(const QString& folderId, Content& content) const
{
    Content found;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        found = mFolders.value(folderId);
    }
    content = found;
    return !found.IsNull();
}

QString PeerFolderMap::PathOf(const QString& folderId) const
{
    Content found;
    if (!Find(folderId, found))
        return QStringLiteral("\\");
    return found.GetFilePath();
}

void PeerFolderMap::Remove(const QString& folderId)
{
    Content removed;
    std::lock_guard<std::mutex> lock(mMutex);
    removed = mFolders.take(folderId);
}

FolderRegistry::FolderRegistry() = default;
FolderRegistry::~FolderRegistry() = default;

PeerFolderMap& FolderRegistry::Get(const QString& peerId)
{
    std::lock_guard<std::mutex> lock(mMutex);
    std::shared_ptr<PeerFolderMap>& map = mMaps[peerId];
    if (!map)
        map = std::make_shared<PeerFolderMap>();
    return *map;
}

}  // namespace cms
