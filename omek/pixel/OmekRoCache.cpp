/*
 * Keeps read-only blobs in a map under text keys, with one instance for each of three process-wide
 * caches. Find and Insert build the key before they take mLock, and an empty key makes either
 * fail. Purge takes no lock of its own because Insert calls it with mLock already held, and
 * locking that std::mutex twice on one thread is not allowed.
 */
#include "omek/pixel/OmekRoCache.h"

#include "omek/pixel/OmekPixelLog.h"

#include <exception>

#define ROCACHE_ERROR(text) GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_ROCACHE_SOURCE text)

OmekRoCache Global1DlutCache;
OmekRoCache Global3DlutCache;
OmekRoCache GlobalStillCache;

namespace {

// Inserts between two purges.
constexpr int PurgeInterval = 128;

}  // namespace

// Number 12 with suffix a.lut gives "12 a.lut". The digits end at the first blank, so two
// different pairs cannot build the same key.
std::string OmekRoCache::NewKey(std::int64_t number, const char* suffix)
{
    try {
        std::string key = std::to_string(number);
        if (suffix) {
            key += ' ';
            key += suffix;
        }
        return key;
    } catch (const std::exception&) {
        ROCACHE_ERROR("OmekRoCache::NewKey - caught exception");
        return std::string();
    }
}

bool OmekRoCache::Find(QemCore::MtRoBlobPtr& handle, const char* name, std::int64_t number)
{
    const std::string key = NewKey(number, name);
    if (key.empty()) {
        ROCACHE_ERROR("OmekRoCache::Find - NewKey() failed");
        handle.Reset();
        return false;
    }
    std::lock_guard<std::mutex> guard(mLock);
    const auto found = mCache.find(key);
    // An entry whose handle holds no blob counts as a miss.
    if (found == mCache.end() || !found->second.Get()) {
        handle.Reset();
        return false;
    }
    handle = found->second;
    return true;
}

bool OmekRoCache::Insert(const char* name, std::int64_t number, const QemCore::MtRoBlobPtr* handle)
{
    if (!handle) {
        ROCACHE_ERROR("OmekRoCache::Insert - !&rHandle");
        return false;
    }
    const std::string key = NewKey(number, name);
    if (key.empty()) {
        ROCACHE_ERROR("OmekRoCache::Insert - NewKey() failed");
        return false;
    }
    std::lock_guard<std::mutex> guard(mLock);
    // Purging comes before the new entry is stored, so this call cannot drop it. Inserts that
    // replace an entry or fail later are counted too.
    if (++mInserts >= PurgeInterval)
        Purge();
    try {
        const auto inserted = mCache.emplace(key, *handle);
        if (!inserted.second) {
            ROCACHE_ERROR("OmekRoCache::Insert - mCache.insert() detected existing key, overwriting value");
            // The same blob under the same key is left as it is; the call still returns true.
            if (inserted.first->second.Get() != handle->Get())
                inserted.first->second = *handle;
        }
    } catch (const std::exception&) {
        ROCACHE_ERROR("OmekRoCache::Insert - mCache.insert() failed");
        return false;
    }
    return true;
}

void OmekRoCache::Purge()
{
    for (auto entry = mCache.begin(); entry != mCache.end();) {
        if (entry->second.Get() && entry->second.ExtraHolders() > 0)
            ++entry;
        else
            entry = mCache.erase(entry);
    }
    mInserts = 0;
}

std::size_t OmekRoCache::Size()
{
    std::lock_guard<std::mutex> guard(mLock);
    return mCache.size();
}
