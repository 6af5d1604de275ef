// OmekRoCache: the process-wide caches of read-only blobs (LUT files, byte
// files, still images), keyed by a number and a name. Effects that name the
// same file with the same number share one copy.
//
// An entry stays while any holder besides the cache uses its blob; every
// 128th insert purges the entries that only the cache still holds. Each
// cache has its own lock, held for the whole of Find, Insert and Purge; a
// blob's lock is taken inside it, never the other way round.
#pragma once

#include "qemcore/BlobPool.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

class OmekRoCache {
public:
    OmekRoCache() = default;
    OmekRoCache(const OmekRoCache&) = delete;
    OmekRoCache& operator=(const OmekRoCache&) = delete;

    // The key of a cache entry: the number in signed decimal, then, when a
    // suffix is given, a blank and the suffix. Empty when it cannot be built.
    static std::string NewKey(std::int64_t number, const char* suffix);

    // On a hit handle shares the cached blob (true); on a miss or an empty
    // key handle is released (false).
    bool Find(QemCore::MtRoBlobPtr& handle, const char* name, std::int64_t number);
    // Stores the blob of handle under (number, name), replacing an entry of
    // that key (logged). False when the key cannot be built or the insert
    // fails.
    bool Insert(const char* name, std::int64_t number, const QemCore::MtRoBlobPtr* handle);

    // Entries held now (for checks of the purge).
    std::size_t Size();

private:
    // Drops every entry that nobody but the cache holds; under mLock.
    void Purge();

    std::mutex mLock;
    std::unordered_map<std::string, QemCore::MtRoBlobPtr> mCache;
    int mInserts = 0;  // inserts since the last purge
};

// Raw LUT files and byte files of effects.
extern OmekRoCache Global1DlutCache;
// 3D LUT files of effects.
extern OmekRoCache Global3DlutCache;
// Still images of the still-image format.
extern OmekRoCache GlobalStillCache;
