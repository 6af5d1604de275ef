// bc::CoreContentPort: the program's content port, over the content core's
// provider and peer list, its Avid access records and its descriptive
// metadata configuration. It never starts the core: before the core runs,
// the peer list is the empty one and no peer is found.
//
// bc::UseCoreContentPort: puts the one port over the core in place as the
// program's port (ContentPort::SetProgram); the channel client calls it,
// and so does every program that runs the channel code on the core.
#pragma once

#include "broadcast/lib/content/ContentPort.h"

namespace cms {
class ContentProvider;
}

namespace bc {

class CoreContentPort : public ContentPort {
    Q_OBJECT

public:
    CoreContentPort();
    ~CoreContentPort() override;

    cms::Content PeerOfHost(const QString& host) override;
    bool BrowseTo(const QString& path, const QString& peerId) override;
    bool Rescan(const cms::Content& content) override;
    bool CheckDir(const QString& folder, const QString& peerId) override;
    void SendQuery(const QString& peerId, const QDomDocument& document) override;
    QStringList MountedOnlineAgents(const QString& peerId) override;
    void QueryServiceStatus() override;
    std::shared_ptr<MetadataEdit> MakeMetadataEdit(const cms::Content& content,
                                                   const QHash<QString, QString>& fields) override;
    cms::Signal_1<const QDomElement&>& ConfigNotices() override;
    cms::Signal_4<const cms::Content&, const QString&, const QString&, const bool&>& BrowseNotices() override;
    bool UpdateAvidAccess(ClipParameter& clip, const QString& ip, bool force) override;
    QHash<QString, QString> MetadataKeysFor(const QHash<QString, QString>& values, const QString& writerKey,
                                            int pixelType) override;

private:
    cms::ContentProvider& mProvider;
};

// Puts the program's port over the content core in place (the same one
// each time) and answers it.
CoreContentPort& UseCoreContentPort();

}  // namespace bc
