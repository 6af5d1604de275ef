// Turns the name of an AAF sequence clip (a local AAF path or an Interplay
// asset URI) into a parsed timeline and keeps the last ten for 30 seconds,
// so that opening one sequence for its video and then its audio reads the
// AAF once. An Interplay asset's AAF is fetched into a temporary folder
// that is removed again once the timeline is built.
#pragma once

#include "omek/avid/AAFTimeline.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

struct AAFTimelineCacheEntry {
    std::int64_t mCreated = 0;  // seconds since 1970
    AAFTimelinePtr mspTimeline;
};

class AAFTimelineFactory {
public:
    AAFTimelineFactory();

    // The process's factory.
    static AAFTimelineFactory& Instance();

    AAFTimelinePtr GetTimeline(const char* name, const char* options);

    AAFTimelineCacheEntry CreateTimeline(const std::wstring& path);
    bool PrepareInterplayAsset(const char* name, const char* options, std::wstring& localPath,
                               std::string& tempFolder);
    bool PrepareLocalTempPath(std::string& folder);
    AAFTimelinePtr FindCachedTimeline(const std::string& key);
    void RemoveOldestTimeline();

    // Tests: the clock (seconds since 1970) and the Interplay fetch time-out.
    void SetClock(std::function<std::int64_t()> clock) { mClock = std::move(clock); }
    void SetFetchTimeout(std::int32_t milliseconds) { mFetchTimeout = milliseconds; }
    std::size_t CacheSize() const;

    std::map<std::string, AAFTimelineCacheEntry> mCache;
    double mMaxAge = 30.0;
    std::int32_t mMaxEntries = 10;

private:
    mutable std::mutex mLock;
    std::function<std::int64_t()> mClock;
    std::int32_t mFetchTimeout = 3000;
};
