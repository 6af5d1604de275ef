// bc::CoreContentPort: the program's content port, over the content core's
// provider and peer list. It never starts the core: before the core runs,
// the peer list is the empty one and no peer is found.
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

private:
    cms::ContentProvider& mProvider;
};

}  // namespace bc
