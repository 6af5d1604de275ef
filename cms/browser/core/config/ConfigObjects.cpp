#include "cms/browser/core/config/ConfigObjects.h"

#include "cms/browser/core/tree/Log.h"
#include "platform/os/ProtectedData.h"

namespace cms {

QDomElement FindResultCategory(const QDomNode& node, const QString& type,
                               const std::function<bool(const QDomElement&)>& accept)
{
    for (QDomElement config = node.firstChildElement(QStringLiteral("config")); !config.isNull();
         config = config.nextSiblingElement(QStringLiteral("config"))) {
        if (config.attribute(QStringLiteral("type")) != QLatin1String("result"))
            continue;
        for (QDomElement category = config.firstChildElement(QStringLiteral("category")); !category.isNull();
             category = category.nextSiblingElement(QStringLiteral("category"))) {
            if (category.attribute(QStringLiteral("type")) == type && (!accept || accept(category)))
                return category;
        }
    }
    return QDomElement();
}

void ConfigJob::fromSettings(QSettings& settings)
{
    settings.beginGroup(QStringLiteral("Job"));
    readJobSettings(settings);
    settings.endGroup();
}

void ConfigJob::toSettings(QSettings& settings) const
{
    settings.beginGroup(QStringLiteral("Job"));
    writeJobSettings(settings);
    settings.endGroup();
}

QString ConfigJob::categoryType() const
{
    return QStringLiteral("job");
}

bool ProtectPassword(const std::string& clear, std::string& out, const QString& what)
{
    std::string error;
    if (qemos::ProtectData(clear, out, &error))
        return true;
    Log::Write(QStringLiteral("%1: the password cannot be protected (%2); it is not stored")
                   .arg(what, QString::fromStdString(error)),
               QStringLiteral("config"), LogLevel::Critical);
    return false;
}

bool UnprotectPassword(const std::string& stored, std::string& clear, const QString& what)
{
    if (!qemos::IsProtectedForm(stored)) {
        clear = stored;
        if (!stored.empty())
            Log::Write(QStringLiteral("%1: a password stored in the clear was read; it is stored protected on the next "
                                      "write")
                           .arg(what),
                       QStringLiteral("config"), LogLevel::Hint);
        return true;
    }
    std::string error;
    if (qemos::UnprotectData(stored, clear, &error))
        return true;
    Log::Write(QStringLiteral("%1: the stored password cannot be deciphered (%2)").arg(what, QString::fromStdString(error)),
               QStringLiteral("config"), LogLevel::Critical);
    return false;
}

}  // namespace cms
