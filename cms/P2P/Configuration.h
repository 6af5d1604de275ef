// The settings with which the peer network is started.
#pragma once

#include <QMetaType>

#include <cstdint>
#include <string>
#include <vector>

namespace cms {
namespace P2P {

struct Configuration {
    // name "<empty>", type "<undefined>", machine id "<default-machineID>",
    // peer id "<default-peerID>", interface 127.0.0.1, multicast group
    // 239.255.0.1 port 30001, unicast ports 30001-30010, 2 I/O threads,
    // multicast TTL 32, 64 connections without the key.
    Configuration();
    // ioThreads 2, multicastTtl 32, unkeyedConnections 64 and empty groups:
    // the caller assigns those afterwards.
    Configuration(const std::string& name, const std::string& type, const std::string& machineId,
                  const std::string& peerId, const std::string& interfaceIp, const std::string& interfaceMac,
                  bool forceBackwardsCompatibility, const std::string& groupIp, std::uint16_t port,
                  std::uint16_t portStart, std::uint16_t portEnd, const std::vector<std::string>& virtualAgentMounts);

    std::string name;
    std::string type;
    std::string machineId;
    // The stable identity of the content system.
    std::string peerId;
    std::string interfaceIp;
    std::string interfaceMac;
    bool forceBackwardsCompatibility = false;
    // The multicast transport.
    std::string groupIp;
    std::uint16_t port = 30001;
    // The range in which the unicast listener looks for a free TCP port.
    std::uint16_t portStart = 30001;
    std::uint16_t portEnd = 30010;
    std::uint8_t ioThreads = 2;
    std::uint8_t multicastTtl = 32;
    // How many accepted TCP connections may wait at once without having sent
    // a frame of the installation's key (at least 1); each holds at most
    // the frame header and the first cipher blocks until then.
    std::uint16_t unkeyedConnections = 64;
    std::string adminGroup;
    std::string netGroup;
    std::vector<std::string> virtualAgentMounts;
};

}  // namespace P2P
}  // namespace cms

Q_DECLARE_METATYPE(cms::P2P::Configuration)
