#include "avidwebclient/AvidWebClient.h"

#include "avidwebclient/AvidWebClientLog.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace awc {

// The hand-over record of one call, shared by the operation and its worker.
// The caller's variables are written only under mLock and never after
// DetachThreadResult.
struct AvidWebClient::ThreadResult {
    ThreadResult(AssetMap* assets, std::string* errors) : mpAssets(assets), mpErrors(errors) {}
    AssetMap* mpAssets;
    std::string* mpErrors;
    std::mutex mLock;
    bool mSuccess = false;
    // The worker has handed over; the waiting operation is woken.
    bool mDone = false;
    std::condition_variable mDoneSignal;
};

namespace {

std::atomic<int> gActiveWorkers{0};

// Counts a worker from before its thread starts until its last step.
struct WorkerCount {
    WorkerCount() { ++gActiveWorkers; }
    ~WorkerCount() { --gActiveWorkers; }
    WorkerCount(const WorkerCount&) = delete;
    WorkerCount& operator=(const WorkerCount&) = delete;
};

bool StripOrLog(const std::string& uri, std::string& path, const char* operation)
{
    path = StripInterplayRoot(uri);
    if (!path.empty())
        return true;
    GlobalOmekLog.Logf(OmekLogError, __LINE__,
                       AWC_CORE_SOURCE "awc::AvidWebClient::%s - Interplay URI has no path below the workgroup: %s",
                       operation, uri.c_str());
    return false;
}

}  // namespace

std::string StripInterplayRoot(const std::string& uri)
{
    if (uri.size() <= 12)
        return {};
    const std::size_t slash = uri.find('/', 12);
    return slash == std::string::npos ? std::string() : uri.substr(slash);
}

AvidWebClient::AvidWebClient(const AmtDrive& drive, std::int32_t timeout) : mAmtDrive(drive), mTimeout(timeout) {}

int AvidWebClient::ActiveWorkers()
{
    return gActiveWorkers.load();
}

void AvidWebClient::SetThreadResult(const Result& result, const std::string& errors, const AssetMap& assets,
                                    bool success)
{
    std::lock_guard<std::mutex> lock(result->mLock);
    if (result->mpErrors)
        *result->mpErrors += errors;
    if (result->mpAssets)
        *result->mpAssets = assets;
    result->mSuccess = success;
    result->mDone = true;
    result->mDoneSignal.notify_all();
}

void AvidWebClient::DetachThreadResult(const Result& result)
{
    std::lock_guard<std::mutex> lock(result->mLock);
    result->mpAssets = nullptr;
    result->mpErrors = nullptr;
}

template <typename Work>
bool AvidWebClient::Run(const Result& result, Work work, int mode, const char* operation)
{
    if (mode == CallModeDirect)
        return work();
    if (mode != CallModeThread)
        return false;

    std::thread thread;
    try {
        auto count = std::make_shared<WorkerCount>();
        // The work goes in as an argument: its bound copies are destroyed
        // when the call returns, before the count that the callable holds.
        thread = std::thread([count](Work bound) { bound(); }, work);
    } catch (const std::exception& e) {
        GlobalOmekLog.Logf(OmekLogError, __LINE__, AWC_CORE_SOURCE "awc::AvidWebClient::%s - worker not started: %s",
                           operation, e.what());
        return false;
    }
    if (mTimeout > 0) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(mTimeout);
        std::unique_lock<std::mutex> lock(result->mLock);
        if (!result->mDoneSignal.wait_until(lock, deadline, [&] { return result->mDone; })) {
            lock.unlock();
            DetachThreadResult(result);
            thread.detach();
            return false;
        }
    }
    thread.join();
    return result->mSuccess;
}

bool AvidWebClient::GetChildren(AssetMap* assets, std::string* errors, const std::string& folderUri,
                                bool includeFolders, bool includeFiles, const std::vector<Attribute>& attributes,
                                int mode)
{
    std::string folder;
    if (mode != CallModeDirect && mode != CallModeThread)
        return false;
    if (!StripOrLog(folderUri, folder, "GetChildren"))
        return false;
    auto result = std::make_shared<ThreadResult>(assets, errors);
    AmtDrive drive = mAmtDrive;
    auto work = [result, drive, folder, includeFolders, includeFiles, attributes]() {
        return ThreadGetChildren(result, drive, folder, includeFolders, includeFiles, attributes);
    };
    return Run(result, work, mode, "GetChildren");
}

bool AvidWebClient::GetAttributes(AssetMap* assets, std::string* errors, const std::string& assetUri,
                                  const std::vector<Attribute>& attributes, int mode)
{
    std::string asset;
    if (mode != CallModeDirect && mode != CallModeThread)
        return false;
    if (!StripOrLog(assetUri, asset, "GetAttributes"))
        return false;
    auto result = std::make_shared<ThreadResult>(assets, errors);
    AmtDrive drive = mAmtDrive;
    auto work = [result, drive, asset, attributes]() { return ThreadGetAttributes(result, drive, asset, attributes); };
    return Run(result, work, mode, "GetAttributes");
}

bool AvidWebClient::MakeFolder(AssetMap* assets, std::string* errors, const std::string& folderUri, int mode)
{
    std::string folder;
    if (mode != CallModeDirect && mode != CallModeThread)
        return false;
    if (!StripOrLog(folderUri, folder, "MakeFolder"))
        return false;
    auto result = std::make_shared<ThreadResult>(assets, errors);
    AmtDrive drive = mAmtDrive;
    auto work = [result, drive, folder]() { return ThreadMakeFolder(result, drive, folder); };
    return Run(result, work, mode, "MakeFolder");
}

bool AvidWebClient::CheckInAaf(AssetMap* assets, std::string* errors, const std::string& localAafPath,
                               const std::string& folderUri, int mode)
{
    std::string folder;
    if (mode != CallModeDirect && mode != CallModeThread)
        return false;
    if (!StripOrLog(folderUri, folder, "CheckInAaf"))
        return false;
    auto result = std::make_shared<ThreadResult>(assets, errors);
    AmtDrive drive = mAmtDrive;
    auto work = [result, drive, localAafPath, folder]() {
        return ThreadCheckInAaf(result, drive, localAafPath, folder);
    };
    return Run(result, work, mode, "CheckInAaf");
}

bool AvidWebClient::CheckOutAaf(AssetMap* assets, std::string* errors, const std::string& assetUri,
                                const std::string& localAafPath, int mode)
{
    std::string asset;
    if (mode != CallModeDirect && mode != CallModeThread)
        return false;
    if (!StripOrLog(assetUri, asset, "CheckOutAaf"))
        return false;
    auto result = std::make_shared<ThreadResult>(assets, errors);
    AmtDrive drive = mAmtDrive;
    auto work = [result, drive, asset, localAafPath]() {
        return ThreadCheckOutAaf(result, drive, asset, localAafPath);
    };
    return Run(result, work, mode, "CheckOutAaf");
}

bool AvidWebClient::AsyncCheckInAaf(unsigned char*& data, std::uint32_t count, const std::string& folderUri)
{
    unsigned char* bytes = data;
    data = nullptr;
    std::string folder;
    if (!StripOrLog(folderUri, folder, "AsyncCheckInAaf")) {
        delete[] bytes;
        return false;
    }
    auto result = std::make_shared<ThreadResult>(nullptr, nullptr);
    try {
        auto workerCount = std::make_shared<WorkerCount>();
        AmtDrive drive = mAmtDrive;
        std::thread([workerCount](Result r, AmtDrive d, unsigned char* b, std::uint32_t n, std::string f) {
            ThreadAsyncCheckInAaf(std::move(r), std::move(d), b, n, std::move(f));
        }, result, std::move(drive), bytes, count, folder).detach();
    } catch (const std::exception& e) {
        GlobalOmekLog.Logf(OmekLogError, __LINE__,
                           AWC_CORE_SOURCE "awc::AvidWebClient::AsyncCheckInAaf - worker not started: %s", e.what());
        delete[] bytes;
    }
    return true;
}

bool AvidWebClient::ThreadGetChildren(Result result, AmtDrive drive, std::string folder, bool includeFolders,
                                      bool includeFiles, std::vector<Attribute> attributes)
{
    AvidWebClientCore core(std::move(drive));
    AssetMap assets;
    std::string errors;
    const bool ok =
        core.GetChildren(assets, errors, folder, includeFolders, includeFiles, includeFiles, attributes);
    SetThreadResult(result, errors, assets, ok);
    return ok;
}

bool AvidWebClient::ThreadGetAttributes(Result result, AmtDrive drive, std::string asset,
                                        std::vector<Attribute> attributes)
{
    AvidWebClientCore core(std::move(drive));
    AssetMap assets;
    std::string errors;
    const bool ok = core.GetAttributes(assets, errors, asset, attributes);
    SetThreadResult(result, errors, assets, ok);
    return ok;
}

bool AvidWebClient::ThreadMakeFolder(Result result, AmtDrive drive, std::string folder)
{
    AvidWebClientCore core(std::move(drive));
    AssetMap assets;
    std::string errors;
    const bool ok = core.CreateFolder(assets, errors, folder);
    SetThreadResult(result, errors, assets, ok);
    return ok;
}

bool AvidWebClient::ThreadCheckInAaf(Result result, AmtDrive drive, std::string localPath, std::string folder)
{
    AvidWebClientCore core(std::move(drive));
    AssetMap assets;
    std::string errors;
    const bool ok = core.CheckInAAF(assets, errors, localPath, folder);
    SetThreadResult(result, errors, assets, ok);
    return ok;
}

bool AvidWebClient::ThreadCheckOutAaf(Result result, AmtDrive drive, std::string asset, std::string localPath)
{
    AvidWebClientCore core(std::move(drive));
    AssetMap assets;
    std::string errors;
    const bool ok = core.GetLatest(assets, errors, asset, localPath);
    SetThreadResult(result, errors, assets, ok);
    return ok;
}

bool AvidWebClient::ThreadAsyncCheckInAaf(Result result, AmtDrive drive, unsigned char* data, std::uint32_t count,
                                          std::string folder)
{
    bool ok = false;
    {
        AvidWebClientCore core(std::move(drive));
        AssetMap assets;
        std::string errors;
        ok = core.CheckInAAF(assets, errors, data, count, folder);
        SetThreadResult(result, errors, assets, ok);
    }
    delete[] data;
    return ok;
}

}  // namespace awc
