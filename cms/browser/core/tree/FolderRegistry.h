// The folders of peers that name their folders by id (peers older than
// 1.2.0.0): per peer, the nodes that carry a "FolderId" attribute, so that an
// answer naming a folder id finds its node. The peer node itself is
// registered under folder id "0".
#pragma once

#include "cms/browser/core/tree/DataNode.h"

#include <QHash>
#include <QString>

#include <memory>
#include <mutex>

namespace cms {

class PeerFolderMap {
public:
    // Stores the content under its "FolderId" attribute ("-1" when it has
    // none), replacing an earlier node of that id.
    void Register(const Content& content);
    bool Find(const QString& folderId, Content& content) const;
    // The node's file path; "\" when the id is not registered.
    QString PathOf(const QString& folderId) const;
    void Remove(const QString& folderId);

private:
    mutable std::mutex mMutex;
    QHash<QString, Content> mFolders;
};

class FolderRegistry {
public:
    FolderRegistry();
    ~FolderRegistry();
    FolderRegistry(const FolderRegistry&) = delete;
    FolderRegistry& operator=(const FolderRegistry&) = delete;

    // The peer's map, created empty when missing; it lives as long as the
    // registry.
    PeerFolderMap& Get(const QString& peerId);

private:
    std::mutex mMutex;
    QHash<QString, std::shared_ptr<PeerFolderMap>> mMaps;
};

}  // namespace cms
