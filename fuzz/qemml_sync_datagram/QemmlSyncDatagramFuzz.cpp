// Checks arbitrary bytes as a received multi-device synchronisation
// datagram, against the address that its bytes 4 to 7 name and against
// another one, in an exact heap block so that a read past the datagram shows
// under the sanitizers. An accepted payload must lie inside the datagram.
#include "qemml/qemml_tcpip.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const int count = static_cast<int>(size > QEMML_SYNC_RECEIVE ? QEMML_SYNC_RECEIVE : size);
    std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[count > 0 ? count : 1]);
    if (count > 0)
        std::memcpy(copy.get(), data, static_cast<std::size_t>(count));
    std::uint32_t named = 0;
    if (count >= 8)
        named = (static_cast<std::uint32_t>(data[4]) << 24) | (static_cast<std::uint32_t>(data[5]) << 16) |
                (static_cast<std::uint32_t>(data[6]) << 8) | data[7];
    for (const std::uint32_t configured : {named, named ^ 1u}) {
        const int payload = qemml_tcpip_checkdatagram(copy.get(), count, configured);
        if (payload >= 0 && (payload > QEMML_SYNC_PAYLOAD || payload + QEMML_SYNC_HEADER != count))
            std::abort();
    }
    // A header built for any payload passes its own check.
    std::uint8_t datagram[QEMML_SYNC_HEADER + QEMML_SYNC_PAYLOAD] = {};
    const int payload = count % (QEMML_SYNC_PAYLOAD + 1);
    qemml_tcpip_header(datagram, payload, named);
    if (qemml_tcpip_checkdatagram(datagram, QEMML_SYNC_HEADER + payload, named) != payload)
        std::abort();
    return 0;
}
