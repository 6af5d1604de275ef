// The function through which both transports hand received bytes (one UDP
// datagram or one TCP frame body) to the network: the bytes and the address
// they came from, which the network needs to tell peers on this machine
// from peers that only claim one of its addresses.
#pragma once

#include "cms/P2P/MessageParserResult.h"

#include <functional>
#include <string>
#include <vector>

namespace cms {
namespace P2P {

using ReceiveFunction =
    std::function<MessageParserResult(const std::vector<char>& bytes, const std::string& sourceAddress)>;

// Called by a unicast sender after it has changed a peer's state.
using PeerFunction = std::function<void(const std::shared_ptr<Peer>&)>;

}  // namespace P2P
}  // namespace cms
