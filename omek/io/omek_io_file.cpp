// Clip file access: one unbuffered file per clip, moved in whole 4096-byte
// units with several requests in flight (QemCore::UnbufferedIo, which also
// holds the process-wide lock under which the requests of all clips are
// issued), and the plain file work of the base operations PutFrame,
// FrameDiskSize, LostSignal and CheckFreeDiskSpaceSpecific.

#include "omek/io/OmekFormatRegistry.h"
#include "omek/io/OmekIoLog.h"
#include "omek/io/OmekIoSettings.h"
#include "omek/io/omek_io.h"
#include "platform/os/FileHandle.h"
#include "platform/os/FileSystem.h"
#include "platform/os/UnbufferedFile.h"
#include "qemcore/AlignedMemory.h"
#include "qemcore/OmekOption.h"
#include "qemcore/UnbufferedIo.h"
#include "qemcore/vastrelon/FileOperations.h"
#include "qemcore/vastrelon/VolumeInfo.h"
#include "platform/os/UnbufferedFile.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <new>
#include <mutex>
#include <thread>
#include <set>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kUnit = static_cast<int>(qemos::kTransferUnit);
constexpr int kMaxRequests = 32;
constexpr int kMiB = 1048576;

// The request size of one transfer: the configured maximum, at least 1 MiB,
// at most what the system moves in one unbuffered request, in whole units.
int RequestSize(std::uint32_t configured)
{
    std::int64_t size = configured;
    if (size < kMiB)
        size = kMiB;
    if (size > QemCore::UnbufferedIo::MaxRequestSize)
        size = QemCore::UnbufferedIo::MaxRequestSize;
    size = size / kUnit * kUnit;
    return size < kUnit ? kUnit : static_cast<int>(size);
}

// Paths of the Windows system kept at most 1023 characters; so do clips.
constexpr std::size_t kMaxPath = 1023;

// A recorder may name a file in a folder that does not exist yet: that one
// folder level is created (never more). False, logged, when it cannot be:
// the refusal, with the folder and the system's reason, is in the clip's
// ledger (a failure of its writing), and so is the folder made (its end of
// writing syncs it).
bool MakeMissingFolder(const char* utf8Name, const std::shared_ptr<qemos::FailureRecord>& ledger)
{
    const std::string name(utf8Name);
    const std::size_t cut = name.rfind('/');
    if (cut == std::string::npos || cut == 0 || cut + 1 >= name.size())
        return true;
    const std::string folder = name.substr(0, cut);
    qemos::PathAttributes attributes;
    if (qemos::ReadPathAttributes(folder, attributes) != ENOENT)
        return true;
    const qemos::FailureScope scope(ledger);
    const int error = qemos::MakeDirectory(folder);
    if (error == 0)
        return true;
    errno = error;
    OmekIo::LogSystemError("OmekIo::Create - CreateDirectoryW()", folder.c_str());
    if (error == EEXIST)
        return true;
    OMEK_IO_ERROR("OmekIo::Create - CreateDirectoryW() failed");
    return false;
}

// The error messages made of file failures, kept for the process: a
// clip's error message is a static text (the factory's error list keeps
// the pointer after the clip is gone). Past a few thousand texts a general
// one stands in.
const char* KeptText(const std::string& text)
{
    // Never destroyed: a clip may fail while the process exits.
    static auto* lock = new std::mutex;
    static auto* texts = new std::set<std::string>;
    std::lock_guard<std::mutex> guard(*lock);
    auto found = texts->find(text);
    if (found != texts->end())
        return found->c_str();
    if (texts->size() >= 4096)
        return "a file of the clip failed";
    return texts->insert(text).first->c_str();
}

// Whether a failure is logged now for the first time: a failure reaches
// the log once, whichever clips note it (the holder of an MXF file and the
// writer clip on it).
bool FirstNote(const std::string& failure)
{
    static auto* lock = new std::mutex;
    static auto* noted = new std::deque<std::string>;
    std::lock_guard<std::mutex> guard(*lock);
    if (std::find(noted->begin(), noted->end(), failure) != noted->end())
        return false;
    if (noted->size() >= 64)
        noted->pop_front();
    noted->push_back(failure);
    return true;
}

}  // namespace

bool OmekIo::Open(const char* utf8Name, int)
{
    if (!mIsValid)
        return false;
    if (mIsOpen)
        Close();
    if (mIsVirtual) {
        mIsRecordable = false;
        mIsOpen = true;
        return true;
    }
    mWriteProtectedPosition = 0;
    if (!utf8Name || std::strlen(utf8Name) > kMaxPath) {
        OMEK_IO_ERROR("OmekIo::Open - MultiByteToWideChar() failed");
        return false;
    }
    mWideFileName = utf8Name;
    if (!mFile && (mFile.reset(new (std::nothrow) QemCore::UnbufferedIo), mFile))
        mFile->SetFailureLedger(mLedger);
    if (!mFile || !mFile->Open(utf8Name)) {
        mLastError = mFile ? mFile->LastError() : ENOMEM;
        errno = mLastError;
        LogSystemError("CreateFileW()", utf8Name);
        OMEK_IO_ERROR("OmekIo::Open - CreateFileW() failed");
        return false;
    }
    mIsRecordable = false;
    mIsOpen = true;
    return true;
}

bool OmekIo::Create(const char* utf8Name, bool reopen)
{
    if (!mIsValid)
        return false;
    if (mIsOpen) {
        if (mIsContainer && !mIsVirtual && mIsRecordable)
            return true;  // a container keeps its file open for writing
        Close();
    }
    if (!mIsVirtual) {
        if (!utf8Name || std::strlen(utf8Name) > kMaxPath) {
            OMEK_IO_ERROR("OmekIo::Create - MultiByteToWideChar() failed");
            return false;
        }
        mWideFileName = utf8Name;
        if (!MakeMissingFolder(utf8Name, mLedger))
            return false;
        if (!mFile && (mFile.reset(new (std::nothrow) QemCore::UnbufferedIo), mFile))
            mFile->SetFailureLedger(mLedger);
        if (!mFile || !mFile->Create(utf8Name, reopen)) {
            mLastError = mFile ? mFile->LastError() : ENOMEM;
            errno = mLastError;
            LogSystemError("CreateFileW()", utf8Name);
            OMEK_IO_ERROR("OmekIo::Create - CreateFileW() failed");
            return false;
        }
        // Files on this system are sparse as they are written; there is no
        // request to send, and nothing fails: the step is only traced.
        if (reopen && std::strcmp(GetTypeKey(), "MOV_NATIVEWRITER") != 0)
            GlobalOmekLog.Log(OmekLogDebug, __LINE__, OMEK_IO_SOURCE "OmekIo::Create - FSCTL_SET_SPARSE");
    }
    mIsOpen = true;
    mIsRecordable = true;
    return true;
}

bool OmekIo::Close()
{
    if (!mIsOpen)
        return true;
    // A refused close of a file written is in the ledger: it fails the end
    // of writing.
    const bool closed = mIsVirtual || !mFile || mFile->Close();
    mIsOpen = false;
    if (!closed)
        OMEK_IO_ERROR("OmekIo::Close - CloseHandle() failed");
    return closed;
}

bool OmekIo::Seek(std::uint64_t position)
{
    if (!mIsOpen) {
        OMEK_IO_ERROR("OmekIo::Seek - !mIsOpen");
        return false;
    }
    if (mIsVirtual)
        return true;
    if (position > static_cast<std::uint64_t>(INT64_MAX) || !mFile || !mFile->Seek(static_cast<std::int64_t>(position))) {
        OMEK_IO_ERROR("OmekIo::Seek - SetFilePointerEx() failed");
        return false;
    }
    return true;
}

bool OmekIo::Length(std::uint64_t* size)
{
    if (!mIsOpen) {
        OMEK_IO_ERROR("OmekIo::Length - !mIsOpen");
        return false;
    }
    if (mIsVirtual) {
        OMEK_IO_ERROR("OmekIo::Length - mIsVirtual");
        if (size)
            *size = 0;
        return true;
    }
    std::int64_t length = 0;
    if (!size || !mFile || !mFile->Length(&length))
        return false;
    *size = static_cast<std::uint64_t>(length);
    return true;
}

bool OmekIo::Read(char* buffer, int size, int* read)
{
    int ignored = 0;
    int& done = read ? *read : ignored;
    done = 0;
    if (!mIsOpen) {
        OMEK_IO_ERROR("OmekIo::Read - !mIsOpen");
        return false;
    }
    if (size <= 0) {
        OMEK_IO_ERROR("OmekIo::Read - size <= 0");
        return false;
    }
    if (!buffer) {
        OMEK_IO_ERROR("OmekIo::Read - !pBuffer");
        return false;
    }
    if (mIsVirtual) {
        int delivered = mDataSize;
        if (size < mDataSize) {
            OMEK_IO_ERROR("OmekIo::Read - static_cast<size_t>(size) < mDataSize");
            delivered = size;
        }
        if (mZeroOnRead && delivered > 0)
            std::memset(buffer, 0, static_cast<std::size_t>(delivered));
        done = delivered;
        return true;
    }
    const int aligned = size / kUnit * kUnit;
    if (aligned <= 0) {
        OMEK_IO_ERROR("OmekIo::Read - aligned_down <= 0");
        return false;
    }
    const int requestSize = RequestSize(GlobalOmekIoSettings().maxRead);
    if ((aligned + static_cast<std::int64_t>(requestSize) - 1) / requestSize > kMaxRequests) {
        OMEK_IO_ERROR("OmekIo::Read - numdma > sizeof(overlap) / sizeof(overlap [ 0 ])");
        return false;
    }
    unsigned int bytes = 0;
    const bool ok = mFile && mFile->Read(buffer, aligned, &bytes);
    done = static_cast<int>(bytes);
    if (!ok) {
        LogSystemError("ReadFile()", mWideFileName.c_str());
        OMEK_IO_ERROR("OmekIo::Read - ReadFile() failed");
        OMEK_IO_ERROR("OmekIo::Read - !ok");
        // A refused read is the reader's: it fails this read only (a
        // writer's read back says so itself, NoteReadBackFailure).
        return NoteFailure("Read", mFile ? mFile->Failures().LatestRead() : qemos::TransferFailure());
    }
    return true;
}

bool OmekIo::Write(const char* buffer, int size, int* written)
{
    return WriteOut(buffer, size, written, false);
}

bool OmekIo::WriteCached(const char* buffer, int size, int* written)
{
    return WriteOut(buffer, size, written, true);
}

bool OmekIo::WriteOut(const char* buffer, int size, int* written, bool cached)
{
    int ignored = 0;
    int& done = written ? *written : ignored;
    done = 0;
    if (!mIsOpen) {
        OMEK_IO_ERROR("OmekIo::Write - !mIsOpen");
        return false;
    }
    if (mIsVirtual) {
        done = size;
        return true;
    }
    if (size == 0)
        return true;  // no request to issue
    const int requestSize = RequestSize(GlobalOmekIoSettings().maxWrite);
    if (size > 0 && (size + static_cast<std::int64_t>(requestSize) - 1) / requestSize > kMaxRequests) {
        OMEK_IO_ERROR("OmekIo::Write - numdma > sizeof(overlap) / sizeof(overlap [ 0 ])");
        return false;
    }
    const bool ok = mFile && (cached ? mFile->WriteCached(buffer, size, &done) : mFile->Write(buffer, size, &done));
    if (!ok) {
        LogSystemError("WriteFile()", mWideFileName.c_str());
        OMEK_IO_ERROR("OmekIo::Write - WriteFile() failed");
        OMEK_IO_ERROR("OmekIo::Write - !ok");
        return false;  // the file's handle noted the failure in the ledger
    }
    return true;
}

bool OmekIo::Truncate(std::uint64_t length)
{
    if (!mIsOpen) {
        OMEK_IO_ERROR("OmekIo::Truncate - !mIsOpen");
        return false;
    }
    if (mIsVirtual) {
        OMEK_IO_ERROR("OmekIo::Truncate - mIsVirtual");
        return true;
    }
    std::error_code error;
    if (Seek(length)) {
        // Only a file opened for writing is cut through its open handle.
        if (mIsRecordable) {
            fs::resize_file(fs::u8path(mWideFileName), length, error);
            if (!error)
                return true;
        }
        OMEK_IO_ERROR("OmekIo::Truncate - SetEndOfFile() failed");
    }
    // Second attempt with the file closed and opened on its own.
    if (!CloseFrame()) {
        OMEK_IO_ERROR("OmekIo::Truncate - CloseFrame() failed");
        return false;
    }
    if (mIsOpen) {
        OMEK_IO_ERROR("OmekIo::Truncate - mIsOpen (container file?\?)");
        return false;
    }
    const fs::path path = fs::u8path(mWideFileName);
    if (!fs::is_regular_file(path, error)) {
        OMEK_IO_ERROR("OmekIo::Truncate - CreateFileW() failed");
        return false;
    }
    fs::resize_file(path, length, error);
    if (error) {
        errno = error.value();
        LogSystemError("ftruncate()", mWideFileName.c_str());
        OMEK_IO_ERROR("OmekIo::Truncate - SetEndOfFile() failed");
        mLedger->Note(qemos::MakeFailure(mWideFileName, "ftruncate()", error.value(), true));
        return false;
    }
    return true;
}

unsigned OmekIo::SectorPadding(unsigned size)
{
    const unsigned rest = size % kUnit;
    return rest ? kUnit - rest : 0;
}

void* OmekIo::AlignedMalloc(int size, int* allocated)
{
    if (allocated)
        *allocated = 0;
    if (size <= 0)
        return nullptr;
    const std::int64_t page = QemCore::Blob::PageSize();
    const std::int64_t rounded = (size + page - 1) / page * page;
    if (rounded > INT32_MAX)
        return nullptr;
    std::size_t made = 0;
    void* memory = qemos::AllocateAligned(static_cast<std::size_t>(size), static_cast<std::size_t>(page), &made);
    if (memory && allocated)
        *allocated = static_cast<int>(made);
    return memory;
}

void* OmekIo::AlignedMalloc(int size)
{
    return AlignedMalloc(size, nullptr);
}

namespace {

// The looks of IsModified at files: the state a file was seen in, since
// when (the first look that saw it so) and when it was last seen, on this
// process's steady clock. A file is judged by its own changes between two
// looks, never by its time stamp against a clock: the time stamp is the
// writing host's (another host's, for storage that a server records to),
// and this host's clock may step.
struct FileLook {
    qemos::FileState state;
    std::chrono::steady_clock::time_point since;
    std::chrono::steady_clock::time_point seen;
    // `since` is when a look saw the file change to this state (not the
    // first look at it).
    bool changed = false;
};

std::mutex gLookMutex;
std::map<std::string, FileLook> gLooks;
constexpr std::size_t kLooksKept = 256;
// The pause between the looks of a call that waits for a change.
constexpr std::chrono::milliseconds kLookStep{20};

// The longest a file being written may go without a change seen: the file
// cache's refresh interval (its shorter setting when positive), 2 seconds
// when neither is.
std::chrono::steady_clock::duration LookInterval()
{
    const OmekIoSettings& settings = GlobalOmekIoSettings();
    const double lower = std::min(settings.cacheRefreshBeforeEof, settings.cacheRefreshAtEof);
    double seconds = lower > 0 ? lower : std::max(settings.cacheRefreshBeforeEof, settings.cacheRefreshAtEof);
    if (!(seconds > 0))
        seconds = 2.0;
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
}

// The file's length and last-write time, from a descriptor of its own: an
// open asks a network file system for the file's present state, where a
// look by name may get what it cached a few seconds ago.
bool LookAt(const char* fileName, qemos::FileState* state)
{
    int fd = -1;
    if (qemos::OpenWithFlags(fileName, O_RDONLY | O_CLOEXEC | O_NONBLOCK, 0, fd) != 0 || fd < 0)
        return false;
    *state = qemos::FileState::Of(fd);
    qemos::CloseFile(fd);
    return state->size >= 0;
}

void KeepLook(const std::string& name, const FileLook& look)
{
    std::lock_guard<std::mutex> lock(gLookMutex);
    gLooks[name] = look;
    if (gLooks.size() > kLooksKept) {
        auto oldest = gLooks.begin();
        for (auto it = gLooks.begin(); it != gLooks.end(); ++it)
            if (it->second.seen < oldest->second.seen)
                oldest = it;
        gLooks.erase(oldest);
    }
}

}  // namespace

bool OmekIo::IsModified(const char* fileName)
{
    using Clock = std::chrono::steady_clock;
    if (!fileName) {
        OMEK_IO_ERROR("OmekIo::IsModified - !fileName");
        return false;
    }
    qemos::FileState state;
    if (!LookAt(fileName, &state)) {
        OMEK_IO_ERROR("OmekIo::IsModified - stat(fileName, &s) failed!");
        return false;
    }
    const std::string name = fileName;
    const Clock::duration interval = LookInterval();
    Clock::time_point now = Clock::now();
    FileLook before;
    bool known = false;
    {
        std::lock_guard<std::mutex> lock(gLookMutex);
        const auto it = gLooks.find(name);
        // A look longer ago than the interval says nothing of now.
        if (it != gLooks.end() && now - it->second.seen <= interval) {
            before = it->second;
            known = true;
        }
    }
    bool growing;
    Clock::time_point since = now;
    bool changed = false;
    if (known && before.state != state) {
        growing = changed = true;
    } else if (known && before.changed && now - before.since < interval) {
        // Seen changing less than the interval ago: the answer of the look
        // that saw it, at once (the steps of one open ask again and again).
        growing = changed = true;
        since = before.since;
    } else if (known && now - before.since >= interval) {
        growing = false;
        since = before.since;
    } else {
        // Not seen long enough: looked at again and again until it changes
        // (being written) or the interval has passed since it was first
        // seen as it is (finished).
        if (known)
            since = before.since;
        KeepLook(name, FileLook{state, since, now});
        growing = false;
        for (;;) {
            std::this_thread::sleep_until(std::min(since + interval, Clock::now() + kLookStep));
            qemos::FileState later;
            if (!LookAt(fileName, &later)) {
                OMEK_IO_ERROR("OmekIo::IsModified - stat(fileName, &s) failed!");
                return false;
            }
            now = Clock::now();
            if (later != state) {
                growing = changed = true;
                since = now;
                state = later;
                break;
            }
            if (now >= since + interval)
                break;
        }
    }
    KeepLook(name, FileLook{state, since, now, changed});
    // The trace's number: the milliseconds the file has been seen unchanged.
    const std::int64_t unchanged = std::chrono::duration_cast<std::chrono::milliseconds>(now - since).count();
    if (!growing) {
        OMEK_IO_TRACE("OmekIo::IsModified - File is possibly finished.", unchanged);
        return false;
    }
    OMEK_IO_TRACE("OmekIo::IsModified - File is possibly being written.", unchanged);
    return true;
}

void OmekIo::NoteReadBackFailure()
{
    if (mFile)
        mFile->NoteReadBackFailure();
}

void OmekIo::WordFailure(const char* operation, const qemos::TransferFailure& failure)
{
    const std::string described = failure.Describe();
    const std::string text = operation ? std::string(operation) + " failed: " + described : described;
    mpErrorMessage = KeptText(text);
    if (FirstNote(described + "/" + std::to_string(failure.offset)))
        GlobalOmekLog.Logf(OmekLogError, failure.error, OMEK_IO_SOURCE "OmekIo - %s", text.c_str());
}

bool OmekIo::SetErrorMessage(const char* text, int kind)
{
    // A write-side failure's words stay: the writer's text adds to them.
    const qemos::TransferFailure failure = mLedger->FirstWrite();
    if (failure.Failed() && text && *text)
        mpErrorMessage = KeptText(std::string(text) + ": " + failure.Describe());
    else
        mpErrorMessage = text;
    if (mErrorBits.decided)
        return false;
    return mErrorBits.Record(kind);
}

bool OmekIo::SyncMadeFolders(const char* method, qemos::TransferFailure* refused)
{
    // Each folder's entries (the clip's files), and its own in the folder
    // above it.
    std::vector<std::string> folders;
    for (const std::string& made : mLedger->TakeMadeFolders()) {
        const std::size_t slash = made.rfind('/');
        const std::string above =
            slash == std::string::npos ? std::string(".") : made.substr(0, std::max<std::size_t>(slash, 1));
        for (const std::string& f : {made, above})
            if (std::find(folders.begin(), folders.end(), f) == folders.end())
                folders.push_back(f);
    }
    for (const std::string& f : folders)
        if (const int error = qemos::SyncFolder(f)) {
            errno = error;
            LogSystemError((std::string(method ? method : "OmekIo") + " - fsync()").c_str(), f.c_str());
            const qemos::TransferFailure failure = qemos::MakeFailure(f, "fsync()", error, true);
            mLedger->Note(failure);
            if (refused)
                *refused = failure;
            return false;
        }
    return true;
}

bool OmekIo::NoteFailure(const char* operation, const qemos::TransferFailure& failure)
{
    const std::string what = operation && *operation ? operation : "a file operation";
    if (failure.Failed()) {
        WordFailure(what.c_str(), failure);
        return false;
    }
    const char* message = mpErrorMessage;
    if (!message || !*message)
        mpErrorMessage = KeptText(what + " failed");
    return false;
}

bool OmekIo::LogSystemError(const char* context, const char* subject)
{
    const int error = errno;
    std::string text = context ? std::string(context).substr(0, 1024) : std::string();
    if (subject) {
        text += " - ";
        text += std::string(subject).substr(0, 1024);
    }
    if (!text.empty())
        text += ": ";
    std::string message = std::system_category().message(error);
    while (!message.empty() && (message.back() == '\r' || message.back() == '\n'))
        message.pop_back();
    text += message;
    if (text.size() > 4095)
        text.resize(4095);
    if (text.size() < 4061)
        text += " [" + std::to_string(error) + "]";
    GlobalOmekLog.Log(OmekLogTrace, error, text.c_str());
    errno = error;
    return true;
}

bool OmekIo::Exists(const char* path, bool writable)
{
    if (!path || std::strlen(path) > kMaxPath || !vastrelon::FileOperations::FileExists(path))
        return false;
    return !writable || !vastrelon::FileOperations::IsReadOnly(path);
}

bool OmekIo::PutFrame(const char* buffer, int allocated, int offset, int filled)
{
    const qemos::FailureScope scope = LedgerScope();
    if (!Seek(0)) {
        OMEK_IO_ERROR("OmekIo::PutFrame - Seek() failed");
        return false;
    }
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(buffer) + static_cast<std::intptr_t>(offset);
    const int misaligned = static_cast<int>(start % kUnit);
    if (misaligned) {
        const int missing = kUnit - misaligned;
        GlobalOmekLog.Logf(OmekLogError, missing,
                           OMEK_IO_SOURCE "OmekIo::PutFrame - buffer %p with offset %d (0x%X), needs align offset of "
                                          "%d (0x%X)",
                           static_cast<const void*>(buffer), offset, static_cast<unsigned>(offset), missing,
                           static_cast<unsigned>(missing));
        OMEK_IO_ERROR("OmekIo::PutFrame - misaligned pBuffer");
        return false;
    }
    const std::int64_t size = (static_cast<std::int64_t>(filled) + kUnit - 1) / kUnit * kUnit;
    if (filled < 0 || offset < 0 || offset + size > allocated) {
        GlobalOmekLog.Logf(OmekLogError, filled,
                           OMEK_IO_SOURCE "OmekIo::PutFrame - offset = %d, filled = %d, write total = %lld, "
                                          "allocated = %d",
                           offset, filled, static_cast<long long>(size), allocated);
        OMEK_IO_ERROR("OmekIo::PutFrame - offset + size > allocated");
        return false;
    }
    int written = 0;
    if (!Write(buffer + offset, static_cast<int>(size), &written)) {
        OMEK_IO_ERROR("OmekIo::PutFrame - Write() failed");
        return false;
    }
    if (written > filled) {
        if (mPadding < 0 || mIsVirtual)
            return true;  // the frame file stays padded to whole units
        std::int64_t wanted = filled;
        if (mPadding > 1)
            wanted = (static_cast<std::int64_t>(filled) + mPadding - 1) / mPadding * mPadding;
        if (wanted != written && !mIsContainer && !Truncate(static_cast<std::uint64_t>(wanted)))
            OMEK_IO_ERROR("OmekIo::PutFrame - Truncate() failed");
        return true;
    }
    if (written < filled) {
        OMEK_IO_ERROR("OmekIo::PutFrame - flushed < filled");
        return false;
    }
    return true;
}

std::int64_t OmekIo::PaddedFileSize(std::int64_t size) const
{
    if (mPadding < 0)
        return (size + kUnit - 1) / kUnit * kUnit;
    if (mPadding > 1)
        return (size + mPadding - 1) / mPadding * mPadding;
    return size;
}

int OmekIo::FrameDiskSize()
{
    if (!mIsValid)
        return 0;
    if (mHasVideo) {
        if (mIsVirtual)
            return 0;
        if (mIsContainer)
            return mDataSize;
        const std::int64_t disk = PaddedFileSize(mDataOffset + mDataSize);
        return disk > INT32_MAX ? INT32_MAX : static_cast<int>(disk);
    }
    if (mHasAudio)
        return (mAudio.mBits + 7) / 8 * mAudio.mChannels;
    return 0;
}

bool OmekIo::LostSignal()
{
    if (!mIsValid) {
        OMEK_IO_ERROR("OmekIo::LostSignal - !mIsValid");
        return false;
    }
    if (!mIsContainer) {
        OMEK_IO_ERROR("OmekIo::LostSignal - !mIsContainer");
        return false;
    }
    if (!mIsRecordable) {
        OMEK_IO_ERROR("OmekIo::LostSignal - !mIsRecordable");
        return false;
    }
    if (mIsVirtual) {
        OMEK_IO_ERROR("OmekIo::LostSignal - mIsVirtual");
        return false;
    }
    if (!mIsOpen) {
        OMEK_IO_ERROR("OmekIo::LostSignal - !mIsOpen");
        return false;
    }
    std::error_code error;
    fs::last_write_time(fs::u8path(mWideFileName), fs::file_time_type::clock::now(), error);
    if (error) {
        errno = error.value();
        LogSystemError("utimensat()", mWideFileName.c_str());
        OMEK_IO_ERROR("OmekIo::LostSignal - SetFileTime() failed");
        return false;
    }
    return true;
}

bool OmekIo::CheckFreeDiskSpaceSpecific(const char* options, char* out, int allocated, int* filled)
{
    if (!out || allocated <= 0 || !filled || *filled < 0 || *filled >= allocated) {
        OMEK_IO_ERROR("OmekIo::CheckFreeDiskSpace - invalid parameter(s)");
        return false;
    }
    std::string target;
    bool isFile = OmekOption("file", target, options);
    if (!isFile && !OmekOption("folder", target, options))
        target.clear();
    if (target.size() > 16384)
        target.resize(16384);
    bool create = false;
    OmekOption("create", create, options);
    std::string format;
    OmekOption("fileformat", format, options);
    if (format.size() > 256)
        format.resize(256);

    // exists tells whether the target was there before; a folder created
    // now is reported as created (and then counts as present).
    bool exists = false, created = false, writable = false;
    // A format with storage of its own kind (the Avid shared storage of
    // "AMTMXF") answers through its module.
    const OmekStorageCheck* storage = format.empty() ? nullptr : OmekFormatRegistry::StorageOf(format.c_str());
    if (storage && storage->checkPath) {
        if (!storage->checkPath(options, &exists, &writable, &created, target.c_str(), create, !isFile, isFile)) {
            GlobalOmekLog.Logf(OmekLogError, __LINE__, OMEK_IO_SOURCE "OmekIo::CheckFreeDiskSpace - %s",
                               storage->checkPathFailure ? storage->checkPathFailure : "storage check failed");
            return false;
        }
    } else {
        exists = !target.empty() && vastrelon::FileOperations::Exists(target);
        if (!exists && create && !isFile && !target.empty()) {
            created = vastrelon::FileOperations::MakeD(target);
            if (!created)
                OMEK_IO_ERROR("OmekIo::CheckFreeDiskSpace - vastrelon::FileOperations::MakeD() failed");
        }
        writable = (exists || created) && !vastrelon::FileOperations::IsReadOnly(target);
    }
    const bool present = exists || created;

    auto append = [&](const char* text) {
        const int length = static_cast<int>(std::strlen(text));
        const int room = allocated - *filled - 1;
        const int n = length < room ? length : room;
        std::memcpy(out + *filled, text, static_cast<std::size_t>(n));
        *filled += n;
        out[*filled] = 0;
    };
    char line[256];
    std::snprintf(line, sizeof line, "exists=%d,created=%d,writable=%d", exists, created, writable);
    append(line);

    std::int64_t size = 0;
    if (OmekOption("size", size, options) && size != 0) {
        std::int64_t used = 0, free = 0;
        if (present) {
            if (storage && storage->checkVolume) {
                if (!storage->checkVolume(options, &used, &free, target.c_str(), !isFile, isFile)) {
                    GlobalOmekLog.Logf(OmekLogError, __LINE__, OMEK_IO_SOURCE "OmekIo::CheckFreeDiskSpace - %s",
                                       storage->checkVolumeFailure ? storage->checkVolumeFailure
                                                                   : "volume check failed");
                    used = free = 0;
                }
            } else if (!isFile) {
                const vastrelon::VolumeInfo volume(target);
                free = static_cast<std::int64_t>(volume.GetFreeBytes());
                used = static_cast<std::int64_t>(volume.GetTotalBytes()) - free;
            } else {
                const std::int64_t bytes = vastrelon::FileOperations::GetFileSize64(target);
                used = bytes < 0 ? 0 : bytes;
            }
        }
        std::snprintf(line, sizeof line, ",used=%" PRId64 ",free=%" PRId64, used, free);
        append(line);
    }
    return true;
}
