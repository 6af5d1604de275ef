// Vertical-ancillary data elements (SMPTE ST 436 packets) of an MXF edit
// unit, and the acquisition metadata payload that cameras carry in them
// (DID 0x43, SDID 0x05, split over numbered packets).
//
// Both functions throw util::assertion_failure, whose text is
// "assertion failure: " and the failed condition, for a malformed element;
// the caller logs it and tries the next element. Neither reads outside the
// bytes it is given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace util {

class assertion_failure : public std::runtime_error {
public:
    explicit assertion_failure(const std::string& condition)
        : std::runtime_error("assertion failure: " + condition)
    {
    }
};

}  // namespace util

namespace smdk {

struct St436Packet {
    std::uint16_t lineNumber = 0;
    std::uint8_t wrappingType = 0;
    std::uint8_t payloadSampleCoding = 0;
    std::uint16_t payloadSampleCount = 0;
    // The first byte of each element of the payload array.
    std::vector<std::uint8_t> payload;
};

// The packets of one data element (big-endian fields): packet count, then
// per packet line number, wrapping type, sample coding, sample count and
// the payload array (element count, element length, the elements). Every
// length is checked against the bytes left; no byte may follow the last
// packet. An empty element gives no packets.
std::vector<St436Packet> ParseSt436Packets(const std::uint8_t* data, std::size_t length);

// The acquisition metadata bytes of the packets, in order: the 8-bit packets
// with DID 0x43, SDID 0x05 and a data count above 0 must be numbered 1, 2,
// ... (byte 3) and hold their data count; bytes 4 to data count + 2 of each
// are appended. Empty when no packet carries any.
std::vector<std::uint8_t> CollectAcquisitionPayload(const std::vector<St436Packet>& packets);

}  // namespace smdk
