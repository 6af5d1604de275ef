#include "omek/avid/AAFTimelineFactory.h"

#include "avidwebclient/AmtDrive.h"
#include "avidwebclient/AssetMap.h"
#include "avidwebclient/AvidWebClient.h"
#include "platform/qemlog/OmekLog.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#define AAF_FACTORY_SOURCE "vrel/omek/AAFTimelineFactory: "

namespace {

void Trace(const std::string& text)
{
    GlobalOmekLog.Log(OmekLogTrace, __LINE__, text.c_str());
}

void Error(const char* text)
{
    GlobalOmekLog.Logf(OmekLogError, __LINE__, AAF_FACTORY_SOURCE "%s", text);
}

// Cached timelines of Interplay assets are kept per Interplay user, so that
// one user never gets a timeline fetched with another user's rights.
std::string CacheKey(const char* name, const char* options)
{
    awc::AmtDrive drive;
    drive.FromOmekOption(options ? options : "", true);
    std::string key = name;
    if (drive.IsInterplay())
        key += "\n" + drive.GetUser();
    return key;
}

bool RemoveFolder(const std::string& folder)
{
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    return !ec;
}

}  // namespace

AAFTimelineFactory::AAFTimelineFactory()
    : mClock([] {
          return static_cast<std::int64_t>(
              std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                  .count());
      })
{
}

AAFTimelineFactory& AAFTimelineFactory::Instance()
{
    static AAFTimelineFactory factory;
    return factory;
}

std::size_t AAFTimelineFactory::CacheSize() const
{
    std::lock_guard<std::mutex> lock(mLock);
    return mCache.size();
}

AAFTimelinePtr AAFTimelineFactory::GetTimeline(const char* name, const char* options)
{
    std::lock_guard<std::mutex> lock(mLock);
    const std::string key = name ? CacheKey(name, options) : std::string();
    if (name) {
        if (AAFTimelinePtr cached = FindCachedTimeline(key)) {
            Trace(std::string("Returning cached timeline ") + name);
            return cached;
        }
    }
    std::wstring localPath;
    std::string tempFolder;
    if (!PrepareInterplayAsset(name, options, localPath, tempFolder)) {
        Error("AAFTimelineFactory::GetTimeline - PrepareInterplayAsset() failed");
        return nullptr;
    }
    AAFTimelineCacheEntry entry = CreateTimeline(localPath);
    if (entry.mspTimeline) {
        if (static_cast<std::int32_t>(mCache.size()) >= mMaxEntries)
            RemoveOldestTimeline();
        mCache[key] = entry;
        Trace(std::string("Added cached timeline ") + name);
    } else {
        Trace(std::string("Failed to create timeline ") + name);
    }
    if (!tempFolder.empty() && !RemoveFolder(tempFolder))
        Error("AAFTimelineFactory::GetTimeline - Could not remove temp Aaf directory.");
    return entry.mspTimeline;
}

AAFTimelinePtr AAFTimelineFactory::FindCachedTimeline(const std::string& key)
{
    auto it = mCache.find(key);
    if (it == mCache.end())
        return nullptr;
    if (static_cast<double>(mClock() - it->second.mCreated) > mMaxAge) {
        std::string name = key.substr(0, key.find('\n'));
        mCache.erase(it);
        Trace("Removing old timeline " + name);
        return nullptr;
    }
    return it->second.mspTimeline;
}

void AAFTimelineFactory::RemoveOldestTimeline()
{
    auto oldest = mCache.end();
    for (auto it = mCache.begin(); it != mCache.end(); ++it)
        if (oldest == mCache.end() || it->second.mCreated < oldest->second.mCreated)
            oldest = it;
    if (oldest != mCache.end())
        mCache.erase(oldest);
}

bool AAFTimelineFactory::PrepareInterplayAsset(const char* name, const char* options, std::wstring& localPath,
                                               std::string& tempFolder)
{
    tempFolder.clear();
    if (!name) {
        Error("AAFTimelineFactory::PrepareInterplayAsset - GetName() failed");
        return false;
    }
    localPath = aafsdk::AafWidenPath(name);
    awc::AmtDrive drive;
    drive.FromOmekOption(options ? options : "", true);
    if (!drive.IsInterplay())
        return true;
    // The fetch waits at most the client's time-out, so a hung server
    // cannot hold the factory's lock, and with it every open, for ever.
    awc::AvidWebClient client(drive, mFetchTimeout);
    awc::AssetMap assets;
    std::string errors;
    std::string folder;
    if (!PrepareLocalTempPath(folder)) {
        Error("AAFTimelineFactory::PrepareInterplayAsset - !check_or_create_local_temppath(default_output_path)");
        return false;
    }
    const std::string localFile = folder + "temp.aaf";
    if (!client.CheckOutAaf(&assets, &errors, name, localFile, awc::CallModeThread)) {
        Error("AAFTimelineFactory::PrepareInterplayAsset - avid_ws_client.CheckOutAaf() failed");
        // A failed fetch leaves no folder behind.
        if (!RemoveFolder(folder))
            Error("AAFTimelineFactory::PrepareInterplayAsset - Could not remove temp Aaf directory.");
        return false;
    }
    tempFolder = folder;
    localPath = aafsdk::AafWidenPath(localFile);
    return true;
}

bool AAFTimelineFactory::PrepareLocalTempPath(std::string& folder)
{
    const char* temp = std::getenv("TEMP");
    if (!temp || !*temp)
        temp = std::getenv("TMPDIR");
    std::string base = temp && *temp ? temp : "/tmp";
    if (base.back() != '/')
        base += '/';
    std::string pattern = base + "aafseq-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) {
        GlobalOmekLog.LogLastError(AAF_FACTORY_SOURCE "AAFTimelineFactory::PrepareLocalTempPath - mkdtemp",
                                   base.c_str());
        Error("AAFTimelineFactory::PrepareLocalTempPath - no valid Aaf folder defined. Break.");
        folder.clear();
        return false;
    }
    folder = std::string(buffer.data()) + "/";
    return true;
}

AAFTimelineCacheEntry AAFTimelineFactory::CreateTimeline(const std::wstring& path)
{
    AAFTimelineCacheEntry entry;
    AAFCompositionWrapper wrapper;
    if (!wrapper.InitializeWithAaf(path)) {
        Error("AAFTimelineFactory::CreateTimeline - wrapper.InitializeWithAaf(rPath) failed!");
        return entry;
    }
    try {
        auto timeline = std::make_shared<AAFTimeline>();
        if (timeline->Parse(path, wrapper.mpComposition.get()))
            entry.mspTimeline = timeline;
    } catch (const std::exception& e) {
        GlobalOmekLog.Logf(OmekLogError, __LINE__, AAF_FACTORY_SOURCE "AAFTimelineFactory::CreateTimeline - %s",
                           e.what());
    }
    if (entry.mspTimeline)
        entry.mCreated = mClock();
    return entry;
}
