#include "cms/browser/core/CMSystem.h"

#include "cms/browser/core/DataPaths.h"
#include "cms/browser/core/Log.h"
#include "qemconfig/libqemconfig/ConfigFiles.h"
#include "qemcore/vastrelon/Utilities.h"

#include <atomic>

namespace {

std::atomic<bool> sAdminRights{false};
std::atomic<bool> sServiceRights{false};
std::atomic<std::uint16_t> sProcessorCount{1};

QString TrueFalse(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

}  // namespace

void CMSystem::LogSystemInfo()
{
    using vastrelon::Utilities;
    SystemInfo info;
    info.processorCount = static_cast<std::uint16_t>(std::max(1, Utilities::GetProcessorCount()));
    info.adminRights = Utilities::HasSecurityPrivilege();
    // Service rights: admin rights and both the service configuration and the
    // network settings file writable by this user.
    if (info.adminRights && cms::IsWritableByUser(QemConfig::GetConfigFilePath(4, 1)))
        info.serviceRights = cms::IsWritableByUser(cms::GetNetworkSettingsPath());
    info.osDescription = QString::fromStdString(Utilities::GetOsDescription());
    info.processorName = QString::fromStdString(Utilities::GetProcessorName());
    info.physicalMemoryKiB = Utilities::GetPhysicalMemoryKiB();
    info.architecture = QString::fromStdString(Utilities::GetArchitecture());
    info.userName = QString::fromStdString(Utilities::GetCurrentUserName());
    info.macAddresses = Utilities::GetMacAddresses();

    sProcessorCount = info.processorCount;
    sAdminRights = info.adminRights;
    sServiceRights = info.serviceRights;
    for (const QString& line : SystemInfoLines(info))
        cms::Log::Write(line, QStringLiteral("sysinfo"), cms::LogLevel::Log);
}

QStringList CMSystem::SystemInfoLines(const SystemInfo& info)
{
    QString macs;
    for (const std::uint64_t mac : info.macAddresses)
        macs += QStringLiteral(" 0x%1").arg(static_cast<qulonglong>(mac & 0xFFFFFFFFFFFFull), 12, 16, QLatin1Char('0'));
    return {
        QStringLiteral("SysInfo: user=") + info.userName,
        QStringLiteral("SysInfo: service-rights=") + TrueFalse(info.serviceRights) + QStringLiteral(", admin-rights=") +
            TrueFalse(info.adminRights),
        QStringLiteral("SysInfo: arch=") + info.architecture,
        QStringLiteral("SysInfo: cpu=") + info.processorName,
        QStringLiteral("SysInfo: cores=") + QString::number(info.processorCount),
        QStringLiteral("SysInfo: mem=") + QString::number(info.physicalMemoryKiB),
        QStringLiteral("SysInfo: mac=") + macs,
        QStringLiteral("SysInfo: OS=") + info.osDescription,
    };
}

bool CMSystem::AdminRights()
{
    return sAdminRights;
}

bool CMSystem::ServiceRights()
{
    return sServiceRights;
}

std::uint16_t CMSystem::ProcessorCount()
{
    return sProcessorCount;
}
