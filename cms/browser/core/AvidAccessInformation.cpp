#include "cms/browser/core/AvidAccessInformation.h"

#include "cms/browser/core/Log.h"
#include "qemcore/XmlText.h"

#include <QDomElement>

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
        // Fixed scheme prefix "http://" (7 characters), then host ":" port.
        const int colon = address.indexOf(QLatin1Char(':'), 7);
        drive.mIpWebService = address.mid(7, colon < 0 ? -1 : colon - 7).toStdString();
        std::uint16_t port = 0;
        if (colon >= 0) {
            const int slash = address.indexOf(QLatin1Char('/'), colon + 1);
            bool ok = false;
            const ushort value = address.mid(colon + 1, slash < 0 ? -1 : slash - colon - 1).toUShort(&ok);
            port = ok ? value : 0;
        }
        drive.mPortWebService = port;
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

AvidAccessInformationFactory::AvidAccessInformationFactory(const QString& path, const QString& peer)
    : mPath(path), mPeer(peer)
{
}

AvidAccessInformationFactory::~AvidAccessInformationFactory() = default;

AvidAccessInformation AvidAccessInformationFactory::BuildAccessInformation()
{
    if (!mPath.isEmpty())
        Log::Write(QStringLiteral("AvidAccessInformationFactory::BuildAccessInformation(): the content peers "
                                  "cannot be asked for their AMT configuration yet; no Avid access settings "
                                  "for '%1' (peer '%2')")
                       .arg(mPath, mPeer),
                   QStringLiteral("AMT"), LogLevel::Warning);
    return AvidAccessInformation();
}

AvidAccessInformation makeAvidAccessInformation(const QString& path, const QString& peer)
{
    AvidAccessInformationFactory factory(path, peer);
    return factory.BuildAccessInformation();
}

}  // namespace cms
