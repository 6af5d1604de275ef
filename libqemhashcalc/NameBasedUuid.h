// Name-based UUIDs (version 5, SHA-1) as RFC 4122 section 4.3 defines them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// A UUID in its field layout, numbers in host byte order.
struct UuidRecord {
    std::uint32_t time_low;
    std::uint16_t time_mid;
    std::uint16_t time_hi_and_version;
    std::uint8_t clock_seq_hi_and_reserved;
    std::uint8_t clock_seq_low;
    std::uint8_t node[6];
};
static_assert(sizeof(UuidRecord) == 16, "a UUID is 16 bytes");

// The version-5 UUID of name within the namespace, as 36 lowercase
// characters without braces; empty when SHA-1 fails.
std::string CreateNameBasedUuid(const UuidRecord& nameSpace, const void* name, std::size_t length);

// The UUID text of the first 16 bytes of a 20-byte digest, with the version
// in the upper four bits of time_hi_and_version and the RFC 4122 variant.
std::string FormatUuid(const unsigned char* digest, int version);
