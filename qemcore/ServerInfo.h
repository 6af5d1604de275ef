// QemCore::ServerInfo: one channel of a video server (its host address, the
// TCP port of the channel's media engine and the channel number) with the
// last known service status of that channel (who holds it and in which
// transport state).
//
// A channel client is made from one and found by it everywhere (the client
// manager's lists, the play-after-write partner, the local server history),
// always through Matches. A plain value type.
#pragma once

#include <cstdint>
#include <string>

namespace QemCore {

class ServerInfo {
public:
    // Status codes of mState.
    enum State : int {
        StateUnknown = 0,       // not asked yet
        StateQueryFailed = 1,   // the identification query failed
        StateNotFound = 2,      // the channel is not on the server (nobody holds it)
        StateFound = 3,         // held by another client program
        StateZombie = 4,        // held by a client program that no longer answers
        StateConnected = 5,     // held through this program's own client
    };

    ServerInfo() = default;
    ServerInfo(const ServerInfo&) = default;
    ServerInfo& operator=(const ServerInfo&) = default;
    ~ServerInfo() = default;

    // "tcp:" + host + ":" + port, e.g. "tcp:10.0.0.5:5003"; "tcp::0" for a
    // default info.
    std::string GetAddress() const;
    std::string GetIp() const { return mIp; }

    // The same channel: equal host texts (byte for byte, so letter case
    // counts) and equal ports or equal channel numbers.
    bool Matches(const ServerInfo& other) const;

    int mState = StateUnknown;
    std::string mName;        // UTF-8: the content-system peer that reported it
    std::string mIp;          // UTF-8 host address
    std::uint16_t mPort = 0;  // TCP port of the channel's media engine
    int mChannel = 0;         // card number on the server, from 1
    std::string mIdentUser;   // the client program holding the channel: user,
    std::string mIdentSystem; // machine
    std::string mIdentIp;     // and address
    std::string mError;
    std::string mStateText;   // "PLAY", "STOP (master)", ...
};

}  // namespace QemCore
