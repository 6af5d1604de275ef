/*
 * Moves the machine's network settings between two INI files, the fields of NetworkSettings and
 * the peer network's configuration. Load resets the fields, reads the settings file with fallbacks
 * for older keys, generates a machine id when none is found and lets the interface file override
 * IP and MAC last; Save writes both files back. ToConfiguration and Summary only read the fields,
 * so they show what the last Load or a direct assignment left there. The class takes no lock of
 * its own.
 */
#include "cms/browser/core/system/NetworkSettings.h"

#include "cms/browser/core/system/DataPaths.h"
#include "cms/browser/core/tree/Log.h"
#include "qemconfig/libqemconfig/ConfigFiles.h"
#include "qemcore/vastrelon/FileOperations.h"
#include "qemcore/vastrelon/Utilities.h"

#include <QSettings>

#include <algorithm>
#include <limits>

namespace cms {

namespace {

// An unsigned number of the settings file that must fit its field: a text
// that is no number or does not fit keeps the default, with a log line.
template <class T>
T ReadNumber(const QSettings& settings, const QString& key, T defaultValue)
{
    // A missing key keeps the default silently, while a key that is present but empty is no number
    // and is logged below.
    const QVariant value = settings.value(key);
    if (!value.isValid())
        return defaultValue;
    bool ok = false;
    const qulonglong number = value.toString().trimmed().toULongLong(&ok, 10);
    // Parsing at 64 bits first keeps the cast below from wrapping: 300 for the 8-bit
    // Advanced/multicastTTL exceeds 255, so the default 32 stays, where a bare cast would give 44.
    if (!ok || number > std::numeric_limits<T>::max()) {
        Log::Write(QStringLiteral("NetworkSettings - Load: %1: \"%2\" of %3 is no number from 0 to %4; %5 is used")
                       .arg(settings.fileName(), value.toString(), key)
                       .arg(std::numeric_limits<T>::max())
                       .arg(defaultValue),
                   QStringLiteral("config"), LogLevel::Warning);
        return defaultValue;
    }
    return static_cast<T>(number);
}

QString HostName()
{
    return QString::fromStdString(vastrelon::Utilities::GetHostName());
}

}  // namespace

NetworkSettings::NetworkSettings() : machineName(HostName()) {}

void NetworkSettings::Load()
{
    Load(GetNetworkSettingsPath(), QemConfig::GetConfigFilePath(10, 0));
}

// Starting from a fresh object keeps values of an earlier Load from surviving, and it makes the
// fields that are passed as defaults below hold the defaults of the class.
void NetworkSettings::Load(const QString& settingsFile, const QString& interfaceFile)
{
    *this = NetworkSettings();
    {
        QSettings settings(settingsFile, QSettings::IniFormat);
        settings.beginGroup(QStringLiteral("Machine"));
        // Name and interface come from the keys of an older layout when these
        // are missing or empty (then from their defaults).
        machineName = settings.value(QStringLiteral("Name")).toString();
        machineId = settings.value(QStringLiteral("ID")).toString();
        interfaceIp = settings.value(QStringLiteral("InterfaceIP")).toString();
        interfaceMac = settings.value(QStringLiteral("InterfaceMac")).toString();
        forceBackwardsCompatibility = settings.value(QStringLiteral("ForceBackwardsCompatibility"), false).toBool();
        settings.endGroup();

        groupIp = settings.value(QStringLiteral("MulticastTransport/GroupIP"), groupIp).toString();
        port = ReadNumber(settings, QStringLiteral("MulticastTransport/Port"), port);
        portStart = ReadNumber(settings, QStringLiteral("UnicastTransport/PortStart"), portStart);
        portEnd = ReadNumber(settings, QStringLiteral("UnicastTransport/PortEnd"), portEnd);

        virtualAgentMounts.clear();
        settings.beginGroup(QStringLiteral("VirtualAgentMounts"));
        // The array's size is a number of the file, which need not match the
        // entries it holds: no entry lies beyond the highest one present.
        settings.beginGroup(QStringLiteral("Agent"));
        // Array entries are groups named by their number from 1, so the highest numeric group name
        // bounds the array. It is a number, not a count: groups 1 and 5 give 5, and the gaps 2 to
        // 4 read as empty ids, which the loop skips.
        int present = 0;
        for (const QString& entry : settings.childGroups()) {
            bool ok = false;
            const int index = entry.toInt(&ok);
            if (ok && index > present)
                present = index;
        }
        settings.endGroup();
        const int size = settings.beginReadArray(QStringLiteral("Agent"));
        // With size 1000000 and entries 1 and 2 in the file, the loop runs twice; a missing size
        // reads as 0, and then no entry is read.
        const int count = std::min(size, present);
        if (size > present)
            Log::Write(QStringLiteral("NetworkSettings - Load: %1: VirtualAgentMounts/Agent\\size is %2, but the file "
                                      "holds no entry beyond %3; %3 are read")
                           .arg(settings.fileName())
                           .arg(size)
                           .arg(present),
                       QStringLiteral("config"), LogLevel::Warning);
        for (int i = 0; i < count; ++i) {
            settings.setArrayIndex(i);
            const QString id = settings.value(QStringLiteral("Id")).toString();
            if (!id.isEmpty() && !virtualAgentMounts.contains(id))
                virtualAgentMounts.append(id);
        }
        settings.endArray();
        settings.endGroup();

        ioThreads = ReadNumber(settings, QStringLiteral("Advanced/ioThreads"), ioThreads);
        multicastTtl = ReadNumber(settings, QStringLiteral("Advanced/multicastTTL"), multicastTtl);
        unkeyedConnections = ReadNumber(settings, QStringLiteral("Advanced/unkeyedConnections"), unkeyedConnections);

        // Files of an older layout.
        if (machineName.isEmpty())
            machineName = settings.value(QStringLiteral("HOST/Name")).toString();
        // The host name is the last resort after Machine/Name and HOST/Name; the constructor had
        // set it, but the read of Machine/Name replaced it.
        if (machineName.isEmpty())
            machineName = HostName();
        if (interfaceIp.isEmpty())
            interfaceIp = settings.value(QStringLiteral("IP/Preferred")).toString();
        if (interfaceIp.isEmpty())
            interfaceIp = QStringLiteral("127.0.0.1");
        if (machineId.isEmpty())
            machineId = settings.value(QStringLiteral("MACHINE/Uuid")).toString();
    }
    // The flag tells the caller that the id is new. Load writes nothing, so unless the id is
    // saved, the next Load of the same files generates one again.
    if (machineId.isEmpty()) {
        machineIdGenerated = true;
        machineId = QString::fromStdString(vastrelon::Utilities::CreateGuidStringUtf8());
    }

    // The check matters because both fields are replaced together: reading an absent file would
    // put the loopback address and an empty MAC over the values found above. A file that holds
    // only Interface/IP likewise clears the MAC.
    if (vastrelon::FileOperations::IsFile(interfaceFile.toStdString())) {
        QSettings settings(interfaceFile, QSettings::IniFormat);
        interfaceIp = settings.value(QStringLiteral("Interface/IP"), QStringLiteral("127.0.0.1")).toString();
        interfaceMac = settings.value(QStringLiteral("Interface/MAC")).toString();
    }
}

bool NetworkSettings::Save() const
{
    return Save(GetNetworkSettingsPath(), QemConfig::GetConfigFilePath(10, 0));
}

bool NetworkSettings::Save(const QString& settingsFile, const QString& interfaceFile) const
{
    // Keys that are not set here keep what the file holds, such as the Advanced numbers and the
    // keys of the older layout.
    QSettings settings(settingsFile, QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("Machine"));
    settings.setValue(QStringLiteral("Name"), machineName);
    settings.setValue(QStringLiteral("ID"), machineId);
    settings.setValue(QStringLiteral("InterfaceIP"), interfaceIp);
    settings.setValue(QStringLiteral("InterfaceMac"), interfaceMac);
    settings.setValue(QStringLiteral("ForceBackwardsCompatibility"), forceBackwardsCompatibility);
    settings.endGroup();
    settings.setValue(QStringLiteral("MulticastTransport/GroupIP"), groupIp);
    settings.setValue(QStringLiteral("MulticastTransport/Port"), port);
    settings.setValue(QStringLiteral("UnicastTransport/PortStart"), portStart);
    settings.setValue(QStringLiteral("UnicastTransport/PortEnd"), portEnd);
    // Writing a shorter array does not delete old entries: going from three mounts to one would
    // leave groups 2 and 3 in the file, so the whole group is removed first.
    settings.remove(QStringLiteral("VirtualAgentMounts"));
    settings.beginGroup(QStringLiteral("VirtualAgentMounts"));
    settings.beginWriteArray(QStringLiteral("Agent"), virtualAgentMounts.size());
    for (int i = 0; i < virtualAgentMounts.size(); ++i) {
        settings.setArrayIndex(i);
        settings.setValue(QStringLiteral("Id"), virtualAgentMounts.at(i));
    }
    settings.endArray();
    settings.endGroup();
    // Writes the changes out now, so that status() below can report a failed write; otherwise the
    // writing would wait for the event loop or the destructor.
    settings.sync();

    QSettings interface(interfaceFile, QSettings::IniFormat);
    interface.setValue(QStringLiteral("Interface/IP"), interfaceIp);
    interface.setValue(QStringLiteral("Interface/MAC"), interfaceMac);
    interface.sync();

    // The two writes are not one transaction: when one fails, the other file may already be
    // changed.
    const bool ok = settings.status() == QSettings::NoError && interface.status() == QSettings::NoError;
    if (!ok)
        Log::Write(QStringLiteral("NetworkSettings - Save: writing %1 or %2 failed").arg(settingsFile, interfaceFile),
                   QStringLiteral("config"), LogLevel::Warning);
    return ok;
}

QString NetworkSettings::Summary() const
{
    // A set forceBackwardsCompatibility is shown as multicast "disabled". With the defaults the
    // text ends in "(enabled), TCP: 30001-30010".
    return QStringLiteral("Name: %1, Interface: %2, MacAddr: %3, Multicast: %4:%5 (%6), TCP: %7-%8")
        .arg(machineName, interfaceIp, interfaceMac, groupIp)
        .arg(port)
        .arg(forceBackwardsCompatibility ? QStringLiteral("disabled") : QStringLiteral("enabled"))
        .arg(portStart)
        .arg(portEnd);
}

std::uint8_t NetworkSettings::ConfigurationIoThreads() const
{
    // 0 becomes 1 and 200 becomes 16, while 2 passes unchanged; the field itself keeps what was
    // read.
    return ioThreads == 0 ? 1 : (ioThreads > 16 ? 16 : ioThreads);
}

P2P::Configuration NetworkSettings::ToConfiguration() const
{
    std::vector<std::string> mounts;
    for (const QString& mount : virtualAgentMounts)
        mounts.push_back(mount.toStdString());
    // The arguments are matched by position and many neighbours are strings, so a swapped pair
    // would still compile.
    P2P::Configuration configuration(machineName.toStdString(), std::string(), machineId.toStdString(), std::string(),
                                     interfaceIp.toStdString(), interfaceMac.toStdString(), forceBackwardsCompatibility,
                                     groupIp.toStdString(), port, portStart, portEnd, mounts);
    configuration.ioThreads = ConfigurationIoThreads();
    configuration.multicastTtl = multicastTtl;
    configuration.unkeyedConnections = unkeyedConnections;
    return configuration;
}


}  // namespace cms
