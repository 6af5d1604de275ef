// A new random 128-bit identifier (CoCreateGuid on Windows): 16 bytes from
// the kernel's random source, with the version (4) and variant bits of a
// random UUID.
#pragma once

#include <cstdint>

namespace qemos {

// False when the random source cannot be read (errno tells why).
bool CreateGuid(std::uint8_t out[16]);

}  // namespace qemos
