#include "cms/browser/core/config/ConfigObjects.h"

#include "cms/browser/core/tree/Log.h"

namespace cms {

namespace {

QString Text(const std::string& value)
{
    return QString::fromStdString(value);
}

std::string Utf8(const QVariant& value)
{
    return value.toString().toStdString();
}

}  // namespace

awc::AmtDrive ConfigAmt::GetDrive(const std::string& name) const
{
    for (const awc::AmtDrive& drive : mDrives)
        if (drive.mName == name)
            return drive;
    awc::AmtDrive drive;
    drive.mPathAafProjects = LocalAafPath.toStdString();
    return drive;
}

const QStringList& ConfigAmt::PropertyNames()
{
    static const QStringList names = {QStringLiteral("Virtual AMT drive name"), QStringLiteral("State"),
                                      QStringLiteral("Media files path(ISIS)"), QStringLiteral("Interplay workgroup"),
                                      QStringLiteral("Metadata path (Local)")};
    return names;
}

void ConfigAmt::fromSettings(QSettings& settings)
{
    settings.beginGroup(QStringLiteral("Amt"));
    const QString localAafPath = settings.value(QStringLiteral("LocalAafPath"), QString()).toString();
    std::vector<awc::AmtDrive> drives;
    bool passwordsRead = true;
    const int size = settings.beginReadArray(QStringLiteral("AmtDrive"));
    for (int i = 0; i < size && passwordsRead; ++i) {
        settings.setArrayIndex(i);
        awc::AmtDrive drive;
        drive.mName = Utf8(settings.value(QStringLiteral("Name"), QString()));
        drive.mPathIsis = Utf8(settings.value(QStringLiteral("PathIsis"), QString()));
        drive.mPathAafProjects = Utf8(settings.value(QStringLiteral("PathAafProjects"), QString()));
        drive.mGroupInterplay = Utf8(settings.value(QStringLiteral("GroupInterplay"), QString()));
        drive.mIpWebService = Utf8(settings.value(QStringLiteral("IpWebService"), QString()));
        drive.mPortWebService =
            static_cast<std::uint16_t>(settings.value(QStringLiteral("PortWebService"), 0).toLongLong());
        drive.mUser = Utf8(settings.value(QStringLiteral("User"), QString()));
        passwordsRead = UnprotectPassword(Utf8(settings.value(QStringLiteral("Pass"), QString())), drive.mPass,
                                          QStringLiteral("Amt drive '%1'").arg(Text(drive.mName)));
        drive.mSoapMsgLogging = settings.value(QStringLiteral("SoapMsgLogging"), false).toBool();
        drives.push_back(std::move(drive));
    }
    settings.endArray();
    settings.endGroup();
    if (!passwordsRead) {
        // Keeping the drives as they were beats a drive list whose
        // passwords were silently lost.
        Log::Write(QStringLiteral("Amt settings are left as they were"), QStringLiteral("config"), LogLevel::Warning);
        return;
    }
    LocalAafPath = localAafPath;
    mDrives = std::move(drives);
}

void ConfigAmt::toSettings(QSettings& settings) const
{
    settings.beginGroup(QStringLiteral("Amt"));
    settings.remove(QString());
    settings.setValue(QStringLiteral("LocalAafPath"), LocalAafPath);
    settings.beginWriteArray(QStringLiteral("AmtDrive"), static_cast<int>(mDrives.size()));
    for (std::size_t i = 0; i < mDrives.size(); ++i) {
        const awc::AmtDrive& drive = mDrives[i];
        settings.setArrayIndex(static_cast<int>(i));
        settings.setValue(QStringLiteral("Name"), Text(drive.mName));
        settings.setValue(QStringLiteral("PathIsis"), Text(drive.mPathIsis));
        settings.setValue(QStringLiteral("PathAafProjects"), Text(drive.mPathAafProjects));
        settings.setValue(QStringLiteral("GroupInterplay"), Text(drive.mGroupInterplay));
        settings.setValue(QStringLiteral("IpWebService"), Text(drive.mIpWebService));
        settings.setValue(QStringLiteral("PortWebService"), int(drive.mPortWebService));
        settings.setValue(QStringLiteral("User"), Text(drive.mUser));
        std::string stored;
        ProtectPassword(drive.mPass, stored, QStringLiteral("Amt drive '%1'").arg(Text(drive.mName)));
        settings.setValue(QStringLiteral("Pass"), Text(stored));
        settings.setValue(QStringLiteral("SoapMsgLogging"), drive.mSoapMsgLogging);
    }
    settings.endArray();
    settings.endGroup();
}

void ConfigAmt::toXml(QDomDocument& document) const
{
    QDomElement category = createCategoryElement(document, categoryType(), false);
    QDomElement local = document.createElement(QStringLiteral("localaafpath"));
    local.setAttribute(QStringLiteral("default"), LocalAafPath);
    category.appendChild(local);
    for (const awc::AmtDrive& drive : mDrives) {
        QDomElement element = document.createElement(QStringLiteral("drive"));
        element.setAttribute(QStringLiteral("name"), Text(drive.mName));
        element.setAttribute(QStringLiteral("path_isis"), Text(drive.mPathIsis));
        element.setAttribute(QStringLiteral("path_aaf_projects"), Text(drive.mPathAafProjects));
        element.setAttribute(QStringLiteral("group_interplay"), Text(drive.mGroupInterplay));
        element.setAttribute(QStringLiteral("ip_web_service"), Text(drive.mIpWebService));
        element.setAttribute(QStringLiteral("port_web_service"), QString::number(drive.mPortWebService));
        element.setAttribute(QStringLiteral("user"), Text(drive.mUser));
        element.setAttribute(QStringLiteral("pass"), Text(drive.mPass));
        element.setAttribute(QStringLiteral("soap_msg_logging"), drive.mSoapMsgLogging ? QStringLiteral("1")
                                                                                       : QStringLiteral("0"));
        category.appendChild(element);
    }
}

bool ConfigAmt::fromXml(const QDomNode& node)
{
    const QDomElement category = FindResultCategory(node, categoryType(), [](const QDomElement& candidate) {
        return !candidate.firstChildElement(QStringLiteral("localaafpath")).isNull();
    });
    if (category.isNull())
        return false;
    LocalAafPath = category.firstChildElement(QStringLiteral("localaafpath")).attribute(QStringLiteral("default"));
    mDrives.clear();
    for (QDomElement element = category.firstChildElement(QStringLiteral("drive")); !element.isNull();
         element = element.nextSiblingElement(QStringLiteral("drive"))) {
        awc::AmtDrive drive;
        drive.mName = element.attribute(QStringLiteral("name")).toStdString();
        drive.mPathIsis = element.attribute(QStringLiteral("path_isis")).toStdString();
        drive.mPathAafProjects = element.attribute(QStringLiteral("path_aaf_projects")).toStdString();
        drive.mGroupInterplay = element.attribute(QStringLiteral("group_interplay")).toStdString();
        drive.mIpWebService = element.attribute(QStringLiteral("ip_web_service")).toStdString();
        drive.mPortWebService = static_cast<std::uint16_t>(element.attribute(QStringLiteral("port_web_service")).toLongLong());
        drive.mUser = element.attribute(QStringLiteral("user")).toStdString();
        drive.mPass = element.attribute(QStringLiteral("pass")).toStdString();
        drive.mSoapMsgLogging = element.attribute(QStringLiteral("soap_msg_logging")).toLongLong() != 0;
        mDrives.push_back(std::move(drive));
    }
    return true;
}

QString ConfigAmt::categoryType() const
{
    return QStringLiteral("amt");
}

QString ConfigAmt::typeName() const
{
    return QStringLiteral("amt");
}

std::unique_ptr<QemConfig::ConfigBase> ConfigAmt::clone() const
{
    return std::make_unique<ConfigAmt>(*this);
}

std::unique_ptr<QemConfig::ConfigBase> ConfigAmt::create() const
{
    return std::make_unique<ConfigAmt>();
}

}  // namespace cms
