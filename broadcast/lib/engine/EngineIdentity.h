// What an engine connection told the engine about its client when it
// identified itself; the engine names the holder of a channel with the same
// three texts.
#pragma once

#include <string>

namespace bc {

struct EngineIdentity {
    std::string ip;      // the local address of the connection
    std::string system;  // the host name
    std::string user;    // the logged-on user

    bool operator==(const EngineIdentity& other) const
    {
        return ip == other.ip && system == other.system && user == other.user;
    }
    bool IsEmpty() const { return ip.empty() && system.empty() && user.empty(); }
};

}  // namespace bc
