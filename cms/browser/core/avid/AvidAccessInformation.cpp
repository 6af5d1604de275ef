#include "cms/browser/core/avid/AvidAccessInformation.h"

#include "cms/browser/core/config/ConfigManager.h"
#include "cms/browser/core/config/ConfigObjects.h"
#include "cms/browser/core/config/FileNameRules.h"
#include "cms/browser/core/peers/PeerManager.h"
#include "cms/browser/core/system/CMSystem.h"
#include "cms/browser/core/tree/Log.h"
#include "models/DescriptiveConfig.h"
#include "omek/io/omek_io.h"
#include "qemcore/XmlText.h"

#include <QDomElement>
#include <QThread>
#include <QUrl>

#include <stdexcept>

namespace cms {

const char* const AvidAccessInformation::kIsisPath = "amt_ISISPath";
const char* const AvidAccessInformation::kInterplayGroup = "amt_InterplayGroup";
const char* const AvidAccessInformation::kWebService = "amt_AdressWebService";
const char* const AvidAccessInformation::kInterplayUser = "amt_InterplayUser";
const char* const AvidAccessInformation::kInterplayPass = "amt_InterplayPass";
const char* const AvidAccessInformation::kLocalAafPath = "amt_LocalAafPath";

void AvidAccessInformation::SetSetting(const QString& key, const QString& value)
{
    if (value.isEmpty())
        mSettings.remove(key);
    else
        mSettings.insert(key, value);
}

awc::AmtDrive AvidAccessInformation::GetAmtDrive() const
{
    awc::AmtDrive drive;
    drive.mGroupInterplay = GetSetting(QLatin1String(kInterplayGroup)).toStdString();
    drive.mPathIsis = GetIsisPath().toStdString();
    drive.mPathAafProjects = GetLocalAafPath().toStdString();
    drive.mUser = GetSetting(QLatin1String(kInterplayUser)).toStdString();
    drive.mPass = GetSetting(QLatin1String(kInterplayPass)).toStdString();
    const QString address = GetSetting(QLatin1String(kWebService));
    if (!address.isEmpty()) {
        // Any scheme, and an IPv6 host in brackets; a port that is no number
        // makes the address invalid: the host before it, port 0.
        const QUrl url(address);
        if (url.isValid() && !url.host().isEmpty()) {
            drive.mIpWebService = url.host().toStdString();
            drive.mPortWebService = static_cast<std::uint16_t>(url.port(0));
        } else {
            const int scheme = address.indexOf(QLatin1String("://"));
            const int start = scheme < 0 ? 0 : scheme + 3;
            int end = address.indexOf(QLatin1Char(':'), start);
            if (end < 0)
                end = address.indexOf(QLatin1Char('/'), start);
            drive.mIpWebService = address.mid(start, end < 0 ? -1 : end - start).toStdString();
            drive.mPortWebService = 0;
        }
    }
    return drive;
}

void AvidAccessInformation::WriteSettings(QDomElement& element) const
{
    if (element.isNull() || element.ownerDocument().isNull())
        return;
    for (auto it = mSettings.cbegin(); it != mSettings.cend(); ++it) {
        if (it.value().isEmpty() || it.key() == QLatin1String(kInterplayPass))
            continue;
        QemCore::xmlSetChildText(element, it.key(), it.value());
    }
}

// --- Factory --------------------------------------------------------------------

namespace {

constexpr int kPollRounds = 30;
constexpr int kPollMilliseconds = 50;

bool IsAccessible(const Content& node)
{
    if (node.IsNull())
        return false;
    DataNodeLocker lock(node.GetNode());
    return node->Info().state == DataNodeInfo::Accessible;
}

QString PeerIdAttribute(const Content& node)
{
    DataNodeLocker lock(node.GetNode());
    return node->GetAttribute(QStringLiteral("PeerId"));
}

// The started system's managers; false (logged) without a started system:
// a clip's settings never start the content system on their own.
bool Managers(PeerManagerHandle** peers, ConfigManagerHandle** configs)
{
    if (!CMSystem::StartedSystem()) {
        Log::Write(QStringLiteral("AvidAccessInformationFactory: the content system is not started; the peers "
                                  "cannot be asked for their AMT configuration"),
                   QStringLiteral("AMT"), LogLevel::Warning);
        return false;
    }
    *peers = &CMSystem::GetPeerManager();
    *configs = &CMSystem::GetConfigManager();
    return (*peers)->Manager() && (*configs)->Manager();
}

}  // namespace

AvidAccessInformationFactory::AvidAccessInformationFactory(const QString& path, const QString& peer)
    : mPath(path), mPeer(peer)
{
    CollectPeers();
}

AvidAccessInformationFactory::~AvidAccessInformationFactory()
{
    ReleaseRequests();
}

void AvidAccessInformationFactory::CollectPeers()
{
    if (mPath.isEmpty())
        return;
    PeerManagerHandle* peers = nullptr;
    ConfigManagerHandle* configs = nullptr;
    if (!Managers(&peers, &configs))
        return;
    QString peerId;
    if (mPeer.isEmpty()) {
        const Content local = peers->GetLocalPeer();
        if (!IsAccessible(local))
            return;
        peerId = PeerIdAttribute(local);
    } else if (const Content byIp = peers->FindByIp(mPeer); IsAccessible(byIp)) {
        peerId = PeerIdAttribute(byIp);
    } else if (IsAccessible(peers->FindById(mPeer))) {
        peerId = mPeer;
    } else if (const Content byName = peers->FindByPeerName(mPeer); IsAccessible(byName)) {
        peerId = PeerIdAttribute(byName);
    }
    AddPeer(peerId);
    for (const QString& agent : peers->GetMountedOnlineAgents(peerId))
        AddPeer(agent);
}

void AvidAccessInformationFactory::AddPeer(const QString& peerId)
{
    ConfigManagerHandle& configs = CMSystem::GetConfigManager();
    QDomDocument query;
    AvidAccessCandidate candidate;
    candidate.peerId = peerId;
    candidate.amt = std::make_shared<ConfigAmt>();
    candidate.amtRequestId = configs.RegisterAmtRequest(peerId);
    ConfigAmt().appendQueryCategory(query);
    candidate.scanRequestId = configs.RegisterScanRequest(peerId);
    ConfigScan().appendQueryCategory(query);
    mCandidates.append(candidate);
    configs.SendConfigQuery(peerId, query);
}

void AvidAccessInformationFactory::PollAnswers()
{
    ConfigManagerHandle& configs = CMSystem::GetConfigManager();
    const bool interplay = IsInterplayPath(mPath);
    for (AvidAccessCandidate& candidate : mCandidates) {
        const QList<QDomDocument> amtAnswers = configs.GetAnswers(candidate.amtRequestId);
        auto amt = std::make_shared<ConfigAmt>();
        if (!amtAnswers.isEmpty() && amt->fromXml(amtAnswers.first())) {
            candidate.amtReceived = true;
            candidate.amtUsable = interplay ? amt->GetDrive(GetInterplayDriveName(mPath).toStdString()).IsInterplay()
                                            : !amt->LocalAafPath.isEmpty();
            candidate.amt = amt;
            configs.Manager()->RemoveRequest(candidate.amtRequestId);
        }
        const QList<QDomDocument> scanAnswers = configs.GetAnswers(candidate.scanRequestId);
        ConfigScan scan;
        if (!scanAnswers.isEmpty() && scan.fromXml(scanAnswers.first())) {
            candidate.scanReceived = true;
            if (interplay) {
                candidate.pathCovered = true;
            } else {
                const QString prefix = mPath.section(QLatin1Char(':'), 0, 0);
                candidate.pathCovered = std::any_of(scan.ShareList.cbegin(), scan.ShareList.cend(),
                                                    [&](const QString& share) { return share.startsWith(prefix); });
            }
            configs.Manager()->RemoveRequest(candidate.scanRequestId);
        }
    }
}

bool AvidAccessInformationFactory::IsDecided() const
{
    for (const AvidAccessCandidate& candidate : mCandidates) {
        if (!candidate.scanReceived)
            return false;
        if (candidate.IsUsable())
            return true;
        if (!candidate.amtReceived)
            return false;
    }
    return true;
}

AvidAccessCandidate AvidAccessInformationFactory::GetBestCandidate() const
{
    for (const AvidAccessCandidate& candidate : mCandidates)
        if (candidate.IsUsable())
            return candidate;
    return AvidAccessCandidate();
}

void AvidAccessInformationFactory::ReleaseRequests()
{
    mReleased = true;
    if (mCandidates.isEmpty())
        return;
    if (!CMSystem::StartedSystem())
        return;  // the system and its requests are gone
    ConfigManager* manager = CMSystem::GetConfigManager().Manager();
    if (!manager)
        return;
    for (const AvidAccessCandidate& candidate : qAsConst(mCandidates)) {
        manager->RemoveRequest(candidate.amtRequestId);
        manager->RemoveRequest(candidate.scanRequestId);
    }
}

void AvidAccessInformationFactory::FillAccessSettings(const ConfigAmt& amt, AvidAccessInformation& result) const
{
    const QStringList parts = mPath.split(QLatin1Char('/'));
    const awc::AmtDrive drive = amt.GetDrive(parts.value(1).toStdString());
    if (drive.IsInterplay()) {
        result.SetSetting(QLatin1String(AvidAccessInformation::kIsisPath), QString::fromStdString(drive.GetPathIsis()));
        result.SetSetting(QLatin1String(AvidAccessInformation::kInterplayGroup),
                          QString::fromStdString(drive.GetGroupInterplay()));
        result.SetSetting(QLatin1String(AvidAccessInformation::kWebService),
                          QString::fromStdString(drive.GetWebServiceUrl()));
        result.SetSetting(QLatin1String(AvidAccessInformation::kInterplayUser), QString::fromStdString(drive.GetUser()));
        result.SetSetting(QLatin1String(AvidAccessInformation::kInterplayPass), QString::fromStdString(drive.GetPass()));
        result.SetSetting(QLatin1String(AvidAccessInformation::kLocalAafPath),
                          QString::fromStdString(drive.GetPathAafProjects()));
    } else {
        result.SetSetting(QLatin1String(AvidAccessInformation::kLocalAafPath), amt.LocalAafPath);
    }
}

AvidAccessInformation AvidAccessInformationFactory::BuildAccessInformation()
{
    AvidAccessInformation result;
    if (mCandidates.isEmpty())
        return result;
    if (!IsDecided()) {
        for (int round = 0; round < kPollRounds; ++round) {
            PollAnswers();
            if (IsDecided())
                break;
            QThread::msleep(kPollMilliseconds);
        }
        if (!IsDecided()) {
            ReleaseRequests();
            return result;
        }
    }
    const AvidAccessCandidate best = GetBestCandidate();
    if (best.IsUsable() && !best.peerId.isEmpty()) {
        FillAccessSettings(*best.amt, result);
        result.SetPeerId(best.peerId);
    }
    return result;
}

AvidAccessInformation makeAvidAccessInformation(const QString& path, const QString& peer)
{
    AvidAccessInformationFactory factory(path, peer);
    return factory.BuildAccessInformation();
}

// --- Writer metadata --------------------------------------------------------------

QString metadataKindOfWriter(const QString& writerKey, int pixelType)
{
    static const QStringList xdcamWriters{QStringLiteral("XDCAMIMXMXFTK"), QStringLiteral("XDCAMHDMXFTK"),
                                          QStringLiteral("XDCAMDVMXFTK"), QStringLiteral("OP1AXDCAMEXMXFTK")};
    if (OmekIo::IsXdcamHdPixelType(pixelType) || OmekIo::IsXdcamExPixelType(pixelType) ||
        xdcamWriters.contains(writerKey))
        return QStringLiteral("XDCAMMetadata");
    if (writerKey == QLatin1String("P2VIVEV"))
        return QStringLiteral("P2Metadata");
    if (writerKey == QLatin1String("AMTMXF"))
        return QStringLiteral("InterplayMetadata");
    if (writerKey == QLatin1String("OP1AAS11FREEMXF"))
        return QStringLiteral("AS11Metadata");
    return QStringLiteral("CustomMetadata");
}

bool isAs11MetadataWriter(const QString& writerKey, int pixelType)
{
    return metadataKindOfWriter(writerKey, pixelType) == QLatin1String("AS11Metadata");
}

namespace {

QString metadataFieldKey(const QemCore::DescriptiveMetadataType& element, int mode)
{
    switch (mode) {
    case 0: return element.GetId();
    case 1: return element.GetLocation(QemCore::DescriptiveFormatAs11).GetAs11Header();
    default: return QString();
    }
}

}  // namespace

QHash<QString, QString> translateMetadataKeys(const QHash<QString, QString>& values, int mode)
{
    QHash<QString, QString> result;
    const std::shared_ptr<QemCore::DescriptiveConfig> config = DescriptiveConfigHolder::Instance().Get();
    if (!config)
        return result;
    for (const auto& element : config->GetMetadataTypes()) {
        const QString id = element->GetId();
        const auto found = values.constFind(id);
        if (found == values.constEnd())
            continue;
        const QString key = metadataFieldKey(*element, mode);
        result.insert(key.isEmpty() ? id : key, found.value());
    }
    return result;
}

DescriptiveConfigHolder& DescriptiveConfigHolder::Instance()
{
    static DescriptiveConfigHolder holder;
    return holder;
}

void DescriptiveConfigHolder::Set(const QString& path, const QString& defaultPath,
                                  const QList<std::shared_ptr<QObject>>& contexts)
{
    QMutexLocker lock(&mMutex);
    mPath = path;
    mDefaultPath = defaultPath;
    mContexts = contexts;
}

std::shared_ptr<QemCore::DescriptiveConfig> DescriptiveConfigHolder::Get()
{
    QMutexLocker lock(&mMutex);
    if (!mConfig && !mPath.isEmpty() && !mDefaultPath.isEmpty() && !mContexts.isEmpty()) {
        mConfig = std::make_shared<QemCore::DescriptiveConfig>(mPath, mDefaultPath, mContexts);
        mConfig->Load();  // kept whatever the load reports
    }
    return mConfig;
}

}  // namespace cms
