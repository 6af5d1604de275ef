/*
 * Wraps one file handle of the platform layer together with its path and mode bits. Open turns the
 * mode into a request, may create the parent folder first, and records handle and mode only on
 * success; Read, Write and Seek refuse to work without that state. Close is the single place that
 * clears it, and Open, SetPath and the destructor all go through it. Failures are logged and
 * reported as false or 0, while size and deletion work from the path and need no open handle.
 */
#include "qemcore/vastrelon/File.h"

#include "qemcore/vastrelon/FileOpenPlan.h"
#include "qemcore/vastrelon/FileOperations.h"
#include "qemcore/vastrelon/Log.h"
#include "qemcore/vastrelon/Paths.h"
#include "qemcore/vastrelon/VolumeInfo.h"
#include "platform/os/TransferFailure.h"

namespace vastrelon {

namespace detail {

// A suitable volume gains both the unbuffered and the sequential bit; otherwise only the
// unbuffered bit is cleared and a sequential bit set by the caller survives.
std::uint32_t AdjustUnbufferedMode(std::uint32_t mode, bool volumeSuitsUnbuffered)
{
    if (volumeSuitsUnbuffered)
        return mode | FileNoBuffering | FileSequential;
    return mode & ~static_cast<std::uint32_t>(FileNoBuffering);
}

qemos::FileOpenRequest OpenRequestForMode(std::uint32_t mode)
{
    qemos::FileOpenRequest request;
    request.read = (mode & FileRead) != 0;
    request.write = (mode & FileWrite) != 0;
    // The order decides between conflicting bits: FileOpenExisting beats the create bits, and
    // without FileCreate nothing is created. FileCreate alone gives CreateNew, with
    // FileCreateAlways added CreateAlways.
    if ((mode & FileOpenExisting) || !(mode & FileCreate))
        request.creation = qemos::FileOpenRequest::OpenExisting;
    else if (mode & FileCreateAlways)
        request.creation = qemos::FileOpenRequest::CreateAlways;
    else
        request.creation = qemos::FileOpenRequest::CreateNew;
    request.direct = (mode & FileNoBuffering) != 0;
    // Sequential wins when both hints are set, as happens when AdjustUnbufferedMode adds it to a
    // random-access mode.
    if (mode & FileSequential)
        request.hint = qemos::FileOpenRequest::Sequential;
    else if (mode & FileRandom)
        request.hint = qemos::FileOpenRequest::Random;
    return request;
}

} // namespace detail

File::File() = default;

File::File(const std::string& path) : mPath(normalizedPath(path)) {}

File::~File()
{
    Close();
}

void File::SetPath(const std::string& path)
{
    // Closing comes first so that errors from it are logged under the old path.
    Close();
    mPath = normalizedPath(path);
}

bool File::Open(std::uint32_t mode)
{
    // Any earlier file is closed before anything can fail, so a failed Open leaves the object
    // closed.
    Close();
    if (mode & FileUnbufferedByVolume)
        mode = detail::AdjustUnbufferedMode(mode, VolumeInfo::SupportsUnbufferedIo(mPath));
    if (mode & FileCreateFolders) {
        // A file in the current folder or in the root has no folder to make.
        const std::string parent = GetParentFolder();
        if (!parent.empty() && !FileOperations::MakePath(parent)) {
            VASTRELON_LOG(QemCore::LogError, 0, "File::Open: cannot create the folder '" + parent + "'");
            return false;
        }
    }
    const qemos::FileOpenRequest request = detail::OpenRequestForMode(mode);
    int handle = -1;
    bool direct = false;
    const int error = qemos::OpenFile(mPath, request, handle, direct);
    if (error != 0) {
        VASTRELON_LOG_SYSTEM_ERROR("open()", error, mPath);
        return false;
    }
    if (request.direct && !direct)
        mode &= ~static_cast<std::uint32_t>(FileNoBuffering); // the file system refused direct I/O
    mHandle = handle;
    mMode = mode;
    mOpen = true;
    return true;
}

// Returns the bytes read, which may be fewer than count; 0 also stands for a closed file, a mode
// without FileRead, a null buffer or an error.
std::uint32_t File::Read(void* buffer, std::uint32_t count)
{
    if (!mOpen || !(mMode & FileRead) || !buffer || count == 0)
        return 0;
    std::uint32_t done = 0;
    const int error = qemos::ReadFile(mHandle, buffer, count, done);
    if (error != 0) {
        VASTRELON_LOG_SYSTEM_ERROR("read()", error, mPath);
        // A clip that reads its own file back (a checksum) learns why.
        qemos::NoteInScope(qemos::MakeFailure(mPath, "read()", error, false));
        return 0;
    }
    return done;
}

std::uint32_t File::Write(const void* buffer, std::uint32_t count)
{
    if (!mOpen || !(mMode & FileWrite) || !buffer || count == 0)
        return 0;
    std::uint32_t done = 0;
    const int error = qemos::WriteFile(mHandle, buffer, count, done);
    if (error != 0) {
        VASTRELON_LOG_SYSTEM_ERROR("write()", error, mPath);
        return 0;
    }
    return done;
}

bool File::Seek(std::int64_t offset, int origin)
{
    // Origins outside 0 to 2 are rejected before the platform call.
    if (!mOpen || origin < 0 || origin > 2)
        return false;
    const int error = qemos::SeekFile(mHandle, offset, origin);
    if (error != 0) {
        VASTRELON_LOG_SYSTEM_ERROR("lseek()", error, mPath);
        return false;
    }
    return true;
}

// Does nothing when already closed, so repeated calls are fine. Errors are only logged, and the
// state is reset regardless.
void File::Close()
{
    if (!mOpen)
        return;
    // The flush needs the handle, so it precedes the close; files opened without FileWrite skip
    // it.
    if (mMode & FileWrite) {
        const int error = qemos::FlushFile(mHandle);
        if (error != 0)
            VASTRELON_LOG_SYSTEM_ERROR("fsync()", error, mPath);
    }
    const int error = qemos::CloseFile(mHandle);
    if (error != 0)
        VASTRELON_LOG_SYSTEM_ERROR("close()", error, mPath);
    mHandle = -1;
    mMode = 0;
    mOpen = false;
}

std::uint64_t File::GetSize() const
{
    const std::int64_t size = FileOperations::GetFileSize64(mPath);
    // A negative size becomes 0, the same answer as for an empty file.
    return size < 0 ? 0 : static_cast<std::uint64_t>(size);
}

bool File::Delete()
{
    return FileOperations::DeleteFile(mPath);
}

std::string File::GetFileName() const
{
    const auto slash = mPath.rfind('/');
    return slash == std::string::npos ? mPath : mPath.substr(slash + 1);
}

std::string File::GetFolder() const
{
    const auto slash = mPath.rfind('/');
    // The slash is kept: "/a/b.txt" gives "/a/", and a bare "b.txt" gives an empty text.
    return slash == std::string::npos ? std::string() : mPath.substr(0, slash + 1);
}

std::string File::GetParentFolder() const
{
    std::string folder = normalizedPath(GetFolder());
    // Dropping the slash turns "/a/" into "/a" and "/" into an empty text, for which Open skips
    // MakePath.
    if (!folder.empty() && folder.back() == '/')
        folder.pop_back();
    return folder;
}

} // namespace vastrelon
