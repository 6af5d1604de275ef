// Received bytes as a peer sends them (one UDP datagram or one TCP frame
// body): deciphered, parsed into pieces and dispatched by tag, with the
// backlog of unknown senders and the lines that print messages.
#include "cms/P2P/MessageDispatcher.h"
#include "cms/P2P/MessageParser.h"
#include "cms/P2P/NetworkSignals.h"
#include "cms/P2P/PeerTable.h"
#include "fuzz/p2p_message/P2PFuzzKey.h"
#include "fuzz/p2p_message/P2PFuzzReceiver.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    p2pfuzz::installKey();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static p2pfuzz::Receiver receiver;
    receiver.receive(std::vector<char>(data, data + size));
    return 0;
}
