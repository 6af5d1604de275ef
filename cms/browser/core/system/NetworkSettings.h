// How this machine joins the peer network: read from the settings file
// "IP.conf" and the interface file "Network.conf" (both INI).
#pragma once

#include "cms/P2P/Configuration.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <string>
#include <vector>

namespace cms {

class NetworkSettings {
public:
    // The defaults; the machine name is the host name.
    NetworkSettings();

    // Defaults, then the settings file (GetNetworkSettingsPath), then the
    // interface file (configuration file 10) when it is a regular file.
    void Load();
    void Load(const QString& settingsFile, const QString& interfaceFile);
    // Writes both files; true when neither reports an error.
    bool Save() const;
    bool Save(const QString& settingsFile, const QString& interfaceFile) const;

    // "Name: .., Interface: .., MacAddr: .., Multicast: ip:port (enabled), TCP: a-b".
    QString Summary() const;
    // The io threads as the network takes them: 1 to 16.
    std::uint8_t ConfigurationIoThreads() const;

    // Fills the peer network's configuration; role, peer id and both groups
    // are left for the caller.
    P2P::Configuration ToConfiguration() const;

    QString interfaceIp = QStringLiteral("127.0.0.1");
    QString interfaceMac;
    QString machineId;
    bool machineIdGenerated = false;
    QString machineName;
    bool forceBackwardsCompatibility = false;
    QString groupIp = QStringLiteral("239.255.0.1");
    std::uint16_t port = 30001;
    std::uint16_t portStart = 30001;
    std::uint16_t portEnd = 30010;
    std::uint8_t ioThreads = 2;
    std::uint8_t multicastTtl = 32;
    // Advanced/unkeyedConnections: how many TCP connections may wait at once
    // without having sent a frame of the network key (P2P::Configuration).
    std::uint16_t unkeyedConnections = 64;
    QStringList virtualAgentMounts;  // no empty and no repeated ids
};

}  // namespace cms
