// The static entry point of the content management core. The first call of
// one of its accessors builds the core: it logs the system information,
// loads the core's settings, creates the peer network facade with its
// network object, the system-internal object and the content resolver
// thread, wires them together and starts the resolver thread.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <vector>

namespace cms {
class ConfigManagerHandle;
class ContentResolverThread;
class MarkerDelegate;
class NetworkSettings;
class PeerManager;
class PeerManagerHandle;
class SysInternal;
namespace P2P {
class NetworkThread;
}
}  // namespace cms

class CMSystem {
public:
    // Builds the core once (later calls only log the final line); true.
    // Safe from several threads: the first caller builds, the others wait.
    // An exception leaves it with nothing built, for the next call to retry.
    static bool Init(bool jobTracking);
    // Initialises (after a warning) when the core is not built yet.
    static void HandleInvalidSystem();
    static cms::PeerManagerHandle& GetPeerManager();
    static cms::ConfigManagerHandle& GetConfigManager();
    static cms::MarkerDelegate& GetMarkerDelegate();

    // The system object while it is built or live (the check of the objects
    // that receive it).
    static bool IsLiveSystem(const cms::SysInternal* sys);
    // The built core's parts; null before start-up. They never start it.
    static cms::SysInternal* StartedSystem();
    static cms::PeerManager* StartedPeerManager();
    static cms::ContentResolverThread* ResolverThread();
    static cms::P2P::NetworkThread* NetworkFacade();
    // This installation's identity in the peer network ("peer" store,
    // network/uid) and the peer network settings, as start-up read them.
    static QString NetworkIdentity();
    static const cms::NetworkSettings& GetNetworkSettings();

    // Start-up steps on their own. Opens the store ("peer") at the path (the
    // defaults when it does not load), makes sure it has network/uid, saves
    // it and returns the identity.
    static QString LoadSystemStore(const QString& path, const QString& name = QStringLiteral("peer"));
    // The warnings for a machine id that had to be generated; with admin
    // rights the settings are saved to the files given (empty: the usual).
    static void ReportMachineId(const cms::NetworkSettings& settings, bool adminRights,
                                const QString& settingsFile = QString(), const QString& interfaceFile = QString());
    // Called just before the objects are connected (tests make start-up fail
    // there); nothing by default.
    static void SetStartupFault(std::function<void()> fault);

    // Whether unresolved browse paths are completed with dummy folder nodes;
    // off unless enabled.
    static void EnableDummyNodes(bool enabled = true);
    static bool DummyNodesEnabled();

    // The values of the "SysInfo: " lines.
    struct SystemInfo {
        QString userName;
        bool serviceRights = false;
        bool adminRights = false;
        QString architecture;
        QString processorName;
        std::uint16_t processorCount = 1;
        std::uint32_t physicalMemoryKiB = 0;
        std::vector<std::uint64_t> macAddresses;  // first address byte in bits 40-47
        QString osDescription;
    };

    // Queries the system, keeps the processor count and both rights, and
    // writes the eight "SysInfo: " lines (category "sysinfo", level Log).
    // Throws when the user name cannot be read.
    static void LogSystemInfo();
    // The eight lines, in their order.
    static QStringList SystemInfoLines(const SystemInfo& info);

    // As the last LogSystemInfo found them (false, false, 1 before).
    static bool AdminRights();
    static bool ServiceRights();
    static std::uint16_t ProcessorCount();
};
