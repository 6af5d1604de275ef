/*
 * Fills the settings record with placeholder defaults or with the caller's values, storing them
 * without any checks.
 */
#include "cms/P2P/Configuration.h"

namespace cms {
namespace P2P {

// The ports, thread count, TTL and connection limit come from the initialisers in the class;
// strings not listed here and the mounts start empty.
Configuration::Configuration()
    : name("<empty>"),
      type("<undefined>"),
      machineId("<default-machineID>"),
      peerId("<default-peerID>"),
      interfaceIp("127.0.0.1"),
      groupIp("239.255.0.1")
{
}

// In each pair the name outside the parentheses is the member and the one inside is the parameter.
Configuration::Configuration(const std::string& name, const std::string& type, const std::string& machineId,
                             const std::string& peerId, const std::string& interfaceIp,
                             const std::string& interfaceMac, bool forceBackwardsCompatibility,
                             const std::string& groupIp, std::uint16_t port, std::uint16_t portStart,
                             std::uint16_t portEnd, const std::vector<std::string>& virtualAgentMounts)
    : name(name),
      type(type),
      machineId(machineId),
      peerId(peerId),
      interfaceIp(interfaceIp),
      interfaceMac(interfaceMac),
      forceBackwardsCompatibility(forceBackwardsCompatibility),
      groupIp(groupIp),
      port(port),
      portStart(portStart),
      portEnd(portEnd),
      virtualAgentMounts(virtualAgentMounts)
{
}

}  // namespace P2P
}  // namespace cms
