// Envelope text as a peer writes it before enciphering: the input is
// enciphered with the test key and then received, so that every input
// reaches the XML layers of the parser, the dispatcher and the hub.
#include "cms/P2P/Cipher.h"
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
    std::vector<char> wire;
    if (cms::P2P::encipherMessage(QByteArray(reinterpret_cast<const char*>(data), static_cast<int>(size)), wire))
        receiver.receive(wire);
    return 0;
}
