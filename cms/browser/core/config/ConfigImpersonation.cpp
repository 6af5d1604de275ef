#include "cms/browser/core/config/ConfigObjects.h"

namespace cms {

QString ConfigImpersonation::GetPassword() const
{
    if (mStoredPassword.isEmpty())
        return QString();
    std::string clear;
    if (!UnprotectPassword(mStoredPassword.toStdString(), clear, QStringLiteral("Impersonation")))
        return QString();
    return QString::fromStdString(clear);
}

bool ConfigImpersonation::SetRunAs(const QString& user, const QString& password)
{
    std::string stored;
    if (!ProtectPassword(password.toStdString(), stored, QStringLiteral("Impersonation")))
        return false;
    mUser = user;
    mStoredPassword = QString::fromStdString(stored);
    return true;
}

void ConfigImpersonation::fromSettings(QSettings& settings)
{
    settings.beginGroup(QStringLiteral("Impersonation"));
    Required = settings.value(QStringLiteral("Required"), false).toBool();
    VerificationDisabled = settings.value(QStringLiteral("VerificationDisabled"), false).toBool();
    settings.endGroup();
}

void ConfigImpersonation::toSettings(QSettings& settings) const
{
    settings.beginGroup(QStringLiteral("Impersonation"));
    settings.remove(QString());
    settings.setValue(QStringLiteral("Required"), Required);
    if (VerificationDisabled)
        settings.setValue(QStringLiteral("VerificationDisabled"), true);
    settings.endGroup();
}

void ConfigImpersonation::toXml(QDomDocument&) const {}

bool ConfigImpersonation::fromXml(const QDomNode&)
{
    return false;
}

QString ConfigImpersonation::categoryType() const
{
    return QStringLiteral("impersonation");
}

QString ConfigImpersonation::typeName() const
{
    return QStringLiteral("impersonation");
}

std::unique_ptr<QemConfig::ConfigBase> ConfigImpersonation::clone() const
{
    return std::make_unique<ConfigImpersonation>(*this);
}

std::unique_ptr<QemConfig::ConfigBase> ConfigImpersonation::create() const
{
    return std::make_unique<ConfigImpersonation>();
}

ConfigImpersonation& ProcessImpersonation()
{
    static ConfigImpersonation impersonation;
    return impersonation;
}

}  // namespace cms
