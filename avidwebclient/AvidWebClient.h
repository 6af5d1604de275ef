// awc::AvidWebClient: the front through which the Avid integration calls the
// Interplay "Assets" service. Each operation makes one service call with a
// fresh AvidWebClientCore, either in the calling thread (CallModeDirect) or
// on a thread of its own (CallModeThread), waiting then at most the client's
// time-out. A call still running at the time-out is abandoned: the operation
// returns false at once and whatever the worker produces later is dropped,
// never written to the caller's variables. Workers get copies of everything
// and never refer to the client, which may be gone before they end.
//
// Results: the caller's AssetMap is assigned the service's record and the
// service's error text is appended to the caller's string (either pointer
// may be null). The client writes no error text of its own.
#pragma once

#include "avidwebclient/AmtDrive.h"
#include "avidwebclient/AssetMap.h"
#include "avidwebclient/AvidWebClientCore.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace awc {

enum CallMode : int {
    CallModeDirect = 0,
    CallModeThread = 1,
};

// The path of an Interplay URI below its workgroup: the part from the first
// '/' at index 12 (behind "interplay://") or later. Empty when there is none.
AWC_EXPORT std::string StripInterplayRoot(const std::string& uri);

class AWC_EXPORT AvidWebClient {
public:
    // timeout in milliseconds; 0 or less waits without limit.
    AvidWebClient(const AmtDrive& drive, std::int32_t timeout);

    bool GetChildren(AssetMap* assets, std::string* errors, const std::string& folderUri, bool includeFolders,
                     bool includeFiles, const std::vector<Attribute>& attributes, int mode);
    bool GetAttributes(AssetMap* assets, std::string* errors, const std::string& assetUri,
                       const std::vector<Attribute>& attributes, int mode);
    bool MakeFolder(AssetMap* assets, std::string* errors, const std::string& folderUri, int mode);
    bool CheckInAaf(AssetMap* assets, std::string* errors, const std::string& localAafPath,
                    const std::string& folderUri, int mode);
    bool CheckOutAaf(AssetMap* assets, std::string* errors, const std::string& assetUri,
                     const std::string& localAafPath, int mode);
    // Takes the buffer over (data becomes null; it must come from new[]),
    // checks it in on a detached worker, which frees it, and returns true at
    // once; the outcome appears only in the log. False only for a folder URI
    // without a path (the buffer is freed then too).
    bool AsyncCheckInAaf(unsigned char*& data, std::uint32_t count, const std::string& folderUri);

    // Workers of this process that have not ended yet (detached ones
    // included); tests and shutdown wait on it.
    static int ActiveWorkers();

    struct ThreadResult;

private:
    using Result = std::shared_ptr<ThreadResult>;

    template <typename Work>
    bool Run(const Result& result, Work work, int mode, const char* operation);

    static bool ThreadGetChildren(Result result, AmtDrive drive, std::string folder, bool includeFolders,
                                  bool includeFiles, std::vector<Attribute> attributes);
    static bool ThreadGetAttributes(Result result, AmtDrive drive, std::string asset,
                                    std::vector<Attribute> attributes);
    static bool ThreadMakeFolder(Result result, AmtDrive drive, std::string folder);
    static bool ThreadCheckInAaf(Result result, AmtDrive drive, std::string localPath, std::string folder);
    static bool ThreadCheckOutAaf(Result result, AmtDrive drive, std::string asset, std::string localPath);
    static bool ThreadAsyncCheckInAaf(Result result, AmtDrive drive, unsigned char* data, std::uint32_t count,
                                      std::string folder);

    static void SetThreadResult(const Result& result, const std::string& errors, const AssetMap& assets,
                                bool success);
    static void DetachThreadResult(const Result& result);

    AmtDrive mAmtDrive;
    std::int32_t mTimeout;
};

}  // namespace awc
