// The output checks of the Avid access settings: where Avid media is to be
// written (CheckPath) and how full its volume is (CheckVolume), and whether
// a path lies on Avid shared storage.
#include "avidwebclient/AmtDrive.h"

#include "avidwebclient/AvidWebClient.h"
#include "avidwebclient/AvidWebClientLog.h"
#include "qemcore/vastrelon/FileOperations.h"
#include "qemcore/vastrelon/Paths.h"
#include "qemcore/vastrelon/VolumeInfo.h"

#include <algorithm>
#include <cctype>

#define AMT_DRIVE_ERROR(text) GlobalOmekLog.Log(OmekLogError, __LINE__, AWC_AMT_DRIVE_SOURCE text)

namespace awc {

namespace {

// The folder part of a path with '/' separators: the path itself when it
// ends in '/', else up to and including its last '/' (one trailing '/'
// dropped first); "" for an empty path and for a bare name.
std::string FolderOfPath(const std::string& path)
{
    if (path.empty() || path.back() == '/')
        return path;
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string Upper(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

}  // namespace

bool IsOnIsisStorage(const std::string& path)
{
    const vastrelon::VolumeInfo volume(vastrelon::normalizedPath(path, true));
    return Upper(volume.GetFileSystemName()).find("AVIDFOS") != std::string::npos;
}

bool AmtDrive::CheckPath(bool* exists, bool* writable, bool* created, const std::string& path, bool create,
                         bool isFolder, bool isFile) const
{
    bool found = false, canWrite = false, made = false, answered = true;
    const std::string norm = vastrelon::normalizedPath(path);
    const std::string name = LastPathComponent(norm);
    const std::string dir = FolderOfPath(norm);
    const std::string stem = name.substr(0, name.rfind('.'));

    if (IsInterplay()) {
        AvidWebClient client(*this, 3000);
        AssetMap assets;
        std::string errors;
        const bool listed = client.GetChildren(&assets, &errors, dir, isFolder, isFile, {}, CallModeThread);
        answered = listed;
        if (!listed) {
            AMT_DRIVE_ERROR("awc::AmtDrive::CheckPath - AvidWebClient::GetChildren() failed");
        } else if (isFolder) {
            found = true;
        } else if (isFile) {
            for (const auto& asset : assets.mAssets) {
                if (assets.GetDisplayName(asset.first) == name) {
                    found = true;
                    break;
                }
            }
        }
        // A folder that cannot be listed is taken as missing and made.
        if (!found && create && isFolder) {
            made = client.MakeFolder(nullptr, &errors, dir, CallModeThread);
            if (!made)
                AMT_DRIVE_ERROR("awc::AmtDrive::CheckPath - AvidWebClient::MakeFolder() failed");
        }
        // What the service could not confirm is not reported writable.
        canWrite = listed && (isFolder || (isFile && !found));
        if (made) {
            canWrite = true;
            answered = true;
        }
    } else {
        std::string target;
        if (!mPathAafProjects.empty() && MeetsAvidPathRestriction(path)) {
            std::string base = mPathAafProjects;
            if (base.back() != '/')
                base += '/';
            target = isFolder ? base : base + stem;
        } else {
            target = isFolder ? dir : dir + stem;
        }
        found = vastrelon::FileOperations::Exists(target) || vastrelon::FileOperations::Exists(target + "_rwr/");
        if (!found && create && isFolder) {
            made = vastrelon::FileOperations::MakeD(target);
            if (!made)
                AMT_DRIVE_ERROR("awc::AmtDrive::CheckPath - vastrelon::FileOperations::MakeD() failed");
        }
        canWrite = !vastrelon::FileOperations::IsReadOnly(target);
    }
    if (exists)
        *exists = found;
    if (writable)
        *writable = canWrite;
    if (created)
        *created = made;
    return answered;
}

bool AmtDrive::CheckVolume(std::uint64_t* freeBytes, std::uint64_t* usedBytes, const std::string& path,
                           bool isFolder, bool isFile) const
{
    std::uint64_t freeCount = 0, usedCount = 0;
    const std::string source = IsInterplay() ? mPathIsis : path;
    const std::string norm = vastrelon::normalizedPath(source, isFolder);
    if (isFolder) {
        const vastrelon::VolumeInfo volume(norm);
        freeCount = volume.GetFreeBytes();
        const std::uint64_t total = volume.GetTotalBytes();
        usedCount = total >= freeCount ? total - freeCount : 0;
    } else if (isFile) {
        const std::int64_t size = vastrelon::FileOperations::GetFileSize64(norm);
        usedCount = size > 0 ? static_cast<std::uint64_t>(size) : 0;
    }
    if (freeBytes)
        *freeBytes = freeCount;
    if (usedBytes)
        *usedBytes = usedCount;
    return true;
}

}  // namespace awc
