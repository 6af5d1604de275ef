// The program's content port: each request goes to the content provider or
// the peer list of the running core, the provider's notices go out as the
// port's; Avid access records and metadata keys come from the core's
// Avid access library.
#include "broadcast/lib/content/core/CoreContentPort.h"

#include "broadcast/lib/content/core/CoreAvidAccess.h"
#include "cms/browser/core/avid/AvidAccessInformation.h"

#include "cms/browser/core/peers/ContentProvider.h"
#include "cms/browser/core/meta/Markers.h"
#include "cms/browser/core/peers/PeerManager.h"

namespace bc {

namespace {

// The edit of the content system: its metadata edit processor.
class ProcessorEdit : public MetadataEdit {
public:
    ProcessorEdit(const cms::Content& content, const QHash<QString, QString>& fields)
        : mProcessor(content, std::make_shared<cms::MetaEditMapCollector>(fields))
    {
        connect(&mProcessor, &cms::MetaEditProcessor::ContentMetaEdit, this, &MetadataEdit::Finished);
    }
    void TryLock() override { mProcessor.TryLock(); }
    bool IsLocked() const override { return mProcessor.GetState() == cms::MetaEditState::Locked; }
    void Save() override { mProcessor.Save(); }

private:
    cms::MetaEditProcessor mProcessor;
};

}  // namespace

CoreContentPort::CoreContentPort() : mProvider(cms::ContentProvider::Instance())
{
    // Relayed in the thread that raises them: a receiver hears them as it
    // would from the provider.
    connect(&mProvider, &cms::ContentProvider::NewContent, this, &ContentPort::SigNewContent, Qt::DirectConnection);
    connect(&mProvider, &cms::ContentProvider::UpdatedContent, this, &ContentPort::SigUpdatedContent,
            Qt::DirectConnection);
    connect(&mProvider, &cms::ContentProvider::SigCheckedDir, this, &ContentPort::SigCheckedDir,
            Qt::DirectConnection);
    connect(&mProvider, &cms::ContentProvider::SigOmekServerServiceStatus, this, &ContentPort::SigServiceStatus,
            Qt::DirectConnection);
}

CoreContentPort::~CoreContentPort() = default;

cms::Content CoreContentPort::PeerOfHost(const QString& host)
{
    // Before the core runs, the lookup logs that no peer list is there yet.
    return cms::PeerManager::Instance().FindPeerByIp(host);
}

bool CoreContentPort::BrowseTo(const QString& path, const QString& peerId)
{
    return mProvider.BrowseTo(path, peerId);
}

bool CoreContentPort::Rescan(const cms::Content& content)
{
    return mProvider.RescanContent(content);
}

bool CoreContentPort::CheckDir(const QString& folder, const QString& peerId)
{
    return mProvider.CheckDir(folder, peerId);
}

void CoreContentPort::SendQuery(const QString& peerId, const QDomDocument& document)
{
    emit mProvider.SendQuery(peerId, document);
}

QStringList CoreContentPort::MountedOnlineAgents(const QString& peerId)
{
    return cms::PeerManager::Instance().GetMountedOnlineAgents(peerId).values();
}

void CoreContentPort::QueryServiceStatus()
{
    mProvider.QueryServiceStatus(cms::Content(), QString());
}

std::shared_ptr<MetadataEdit> CoreContentPort::MakeMetadataEdit(const cms::Content& content,
                                                                const QHash<QString, QString>& fields)
{
    if (content.IsNull())
        return nullptr;
    return std::make_shared<ProcessorEdit>(content, fields);
}

cms::Signal_1<const QDomElement&>& CoreContentPort::ConfigNotices()
{
    return mProvider.mConfigReceived;
}

cms::Signal_4<const cms::Content&, const QString&, const QString&, const bool&>& CoreContentPort::BrowseNotices()
{
    return mProvider.mBrowsedTo;
}

bool CoreContentPort::UpdateAvidAccess(ClipParameter& clip, const QString& ip, bool force)
{
    return UpdateCoreAvidAccess(clip, ip, force);
}

QHash<QString, QString> CoreContentPort::MetadataKeysFor(const QHash<QString, QString>& values,
                                                         const QString& writerKey, int pixelType)
{
    return cms::translateMetadataKeys(values, cms::isAs11MetadataWriter(writerKey, pixelType) ? 1 : 0);
}

CoreContentPort& UseCoreContentPort()
{
    static CoreContentPort program;
    ContentPort::SetProgram(&program);
    return program;
}

}  // namespace bc
