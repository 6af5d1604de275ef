// OmekRoCache: the process-wide caches of read-only blobs (LUT files, still
// images), keyed by text.
#pragma once

#include <cstdint>
#include <string>

class OmekRoCache {
public:
    // The key of a cache entry: the number in signed decimal, then, when a
    // suffix is given, a blank and the suffix. Empty when it cannot be built.
    static std::string NewKey(std::int64_t number, const char* suffix);
};
