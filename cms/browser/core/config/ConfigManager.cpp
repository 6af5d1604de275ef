#include "cms/browser/core/config/ConfigManager.h"

#include "cms/browser/core/config/ConfigObjects.h"
#include "cms/browser/core/config/SecurityManager.h"
#include "qemcore/vastrelon/Utilities.h"

#include <QMutexLocker>

namespace cms {

ConfigNetworkAccess::~ConfigNetworkAccess() = default;

ConfigManager::ConfigManager(SecurityManager* securityManager, ConfigNetworkAccess* network, QObject* parent)
    : QObject(parent), mNetwork(network), mSecurityManager(securityManager)
{
}

ConfigManager::~ConfigManager() = default;

QString ConfigManager::RegisterAmtRequest(const QString& peerId)
{
    return Register(peerId, std::make_shared<ConfigAmt>());
}

QString ConfigManager::RegisterScanRequest(const QString& peerId)
{
    return Register(peerId, std::make_shared<ConfigScan>());
}

QString ConfigManager::Register(const QString& peerId, std::shared_ptr<QemConfig::ConfigQuildo> configuration)
{
    auto request = std::make_unique<PendingConfigRequest>();
    request->requestId = QString::fromStdString(vastrelon::Utilities::CreateGuidString());
    request->peerId = peerId;
    request->configuration = std::move(configuration);
    const QString id = request->requestId;
    QMutexLocker locker(&mMutex);
    mPending.push_back(std::move(request));
    return id;
}

void ConfigManager::HandlePeerConfig(const P2P::PeerDescription& description, const QDomDocument& document)
{
    const QString& type = description.getType();
    if (!SecurityManager::IsValidPeer(description) ||
        (type != QLatin1String("Manager") && type != QLatin1String("Agent")))
        return;
    QMutexLocker locker(&mMutex);
    for (const auto& request : mPending) {
        if (request->peerId != description.getId() || !request->configuration)
            continue;
        if (request->configuration->fromXml(document))
            request->answers.append(document.cloneNode(true).toDocument());
    }
}

QList<QDomDocument> ConfigManager::GetAnswers(const QString& requestId) const
{
    QMutexLocker locker(&mMutex);
    for (const auto& request : mPending)
        if (request->requestId == requestId)
            return request->answers;
    return {};
}

bool ConfigManager::RemoveRequest(const QString& requestId)
{
    QMutexLocker locker(&mMutex);
    for (auto it = mPending.begin(); it != mPending.end(); ++it) {
        if ((*it)->requestId == requestId) {
            mPending.erase(it);
            return true;
        }
    }
    return false;
}

ConfigResolver::ConfigResolver(ConfigManager* manager, QObject* parent) : QObject(parent), mManager(manager) {}

void ConfigResolver::OnSendConfigRequest(const QString& rPeerId, const QDomDocument& rMessage)
{
    ConfigNetworkAccess* network = mManager->Network();
    if (network && network->HasNetwork())
        network->SendMessageTo(rPeerId, rMessage);
}

void ConfigResolver::OnPeerConfig(const PeerDescription& rPeerDescription, const QDomDocument& rMessage)
{
    mManager->HandlePeerConfig(rPeerDescription, rMessage);
}

}  // namespace cms
