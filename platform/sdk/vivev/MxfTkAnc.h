// The ancillary data element of the kit's files: the caller's ANC record
// ("OCANC", a 16-bit packet count, then one record per packet) turned into
// the ANC element of SMPTE ST 436 that readers of MXF files expect.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace opencube {
namespace mxf_tk_2_7 {
namespace detail {

// The value of the ST 436 ANC element for an ANC record: the 16-bit
// packet count, then per packet its line number, wrapping type, payload
// sample coding, sample count and payload array (array header of element
// count and element size 1, the bytes padded to a multiple of 4). The
// payload of an 8-bit packet is its DID, SDID, data count, user data and
// checksum (the low 8 bits of the sum of the words before it); the
// ancillary data flag stays out of it. False, with the reason in *why,
// for bytes that are no ANC record of this layout: out is then empty.
bool AncRecordToSt436(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>* out,
                      std::string* why);

// The ST 436 element of a frame without ANC packets.
std::vector<std::uint8_t> EmptySt436();

}  // namespace detail
}  // namespace mxf_tk_2_7
}  // namespace opencube
