/*
 * Carries messages over a local pipe whose handle is shared between the transport and the calls
 * running on it. Each Read or Write takes its own reference through Hold, while Close and Open
 * detach the current handle through Release, which shuts the pipe down to wake blocked calls. The
 * descriptor is closed by Handle's destructor once the last reference is gone. Short reads pass
 * through a scratch buffer, so that the end of a message too long for the caller is still known.
 */
#include "omek/client/OmekClientIoLocal.h"

#include "omek/io/OmekConfig.h"
#include "platform/qemlog/OmekLog.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <strings.h>
#include <thread>

#define LOCAL_PATH "vrel/omek/omek_client_io: "

namespace {

const char kDefaultPipe[] = "//./pipe/omek";

}  // namespace

// Owns one open pipe and closes it exactly once; a copy would close the same descriptor a second
// time, so copying is deleted.
struct OmekClientIoLocal::Handle {
    explicit Handle(qemos::PipeHandle h) : pipe(h) {}
    ~Handle()
    {
        if (!qemos::PipeClose(pipe)) {
            GlobalOmekLog.LogLastError("close()");
            GlobalOmekLog.Log(OmekLogError, __LINE__, LOCAL_PATH "OmekClientIoLocal::Close - close() failed");
        }
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    const qemos::PipeHandle pipe;
};

// The lock covers only the copy of the pointer. Holding it during a blocking read would keep Close
// from getting in to wake that read.
std::shared_ptr<OmekClientIoLocal::Handle> OmekClientIoLocal::Hold() const
{
    std::lock_guard<std::mutex> guard(mLock);
    return mPipe;
}

std::shared_ptr<OmekClientIoLocal::Handle> OmekClientIoLocal::Release()
{
    std::shared_ptr<Handle> pipe;
    {
        std::lock_guard<std::mutex> guard(mLock);
        // The swap empties mPipe under the lock, so of two threads closing together only one gets
        // the handle and shuts it down; the other gets null.
        pipe.swap(mPipe);
    }
    // A call blocked on the pipe in another thread returns at once; the
    // handle is closed when the last holder lets it go.
    if (pipe)
        qemos::PipeShutdown(pipe->pipe);
    return pipe;
}

OmekClientIoLocal::OmekClientIoLocal(const char* name, OmekConnect when, const std::string& label)
{
    SetLabel(label);
    // Shared memory is assumed for the default pipe and for names with a slash: "//./pipe/omek"
    // counts, a bare "omek" does not. Open may still withdraw it.
    mShm = !name || std::string(name).find('/') != std::string::npos;
    mValid = false;
    std::string pipe = name ? name : kDefaultPipe;
    const char* server = std::getenv("OMEKSERVER");
    if (server && strcasecmp(pipe.c_str(), kDefaultPipe) == 0) {
        // 13 is the length of "//./pipe/omek", so the full name stays below 256 characters: a
        // value of 242 characters fits, one of 243 does not. With OMEKSERVER set to "2" the name
        // becomes "//./pipe/omek2".
        if (std::string(server).size() + 13 < 256) {
            pipe = std::string(kDefaultPipe) + server;
        } else {
            LogLine(__LINE__, LOCAL_PATH "OmekClientIoLocal::OmekClientIoLocal - name buffer overflow!");
            mName = pipe;
            return;
        }
    }
    mName = pipe;
    mValid = when == OmekConnect::Now && Open();
}

OmekClientIoLocal::~OmekClientIoLocal()
{
    Close();
}

std::string OmekClientIoLocal::Describe()
{
    return mValid ? mName : std::string("<disconnected>");
}

bool OmekClientIoLocal::Open()
{
    // The old pipe is let go before connecting, so a failed Open leaves no handle behind.
    Release();
    qemos::PipeHandle pipe = qemos::PipeOpen(mName);
    // A busy pipe is tried again up to 100 times, 1 ms apart; any other error ends the loop at
    // once. The log line and the sleep come before PipeOpen, so the errno tested next is the one
    // PipeOpen left.
    for (int retries = 0; pipe == qemos::InvalidPipe && qemos::PipeBusy(errno) && retries < 100; ++retries) {
        LogLine(__LINE__, LOCAL_PATH "OmekClientIoLocal::Open - Pipe busy, retry");
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        pipe = qemos::PipeOpen(mName);
    }
    if (pipe == qemos::InvalidPipe) {
        // Stored before any logging, which could change errno.
        mOpenError = errno != 0 ? errno : ENOTCONN;
        const std::string label = Label();
        GlobalOmekLog.LogLastError("connect()", label.empty() ? mName.c_str() : label.c_str());
        LogLine(__LINE__, LOCAL_PATH "OmekClientIoLocal::Open - connect() failed");
        return false;
    }
    // The time-out belongs to the handle, so each new pipe needs it set again.
    if (GetReceiveTimeout() > 0)
        qemos::PipeSetReceiveTimeout(pipe, GetReceiveTimeout());
    // Until a Handle exists nothing owns the raw pipe, so running out of memory here has to close
    // it by hand.
    try {
        auto handle = std::make_shared<Handle>(pipe);
        std::lock_guard<std::mutex> guard(mLock);
        mPipe = std::move(handle);
    } catch (const std::bad_alloc&) {
        qemos::PipeClose(pipe);
        LogLine(__LINE__, LOCAL_PATH "OmekClientIoLocal::Open - out of memory");
        mOpenError = ENOMEM;
        return false;
    }
    mOpenError = 0;
    // The clip proxy's control pipe exchanges frames through shared memory
    // only while the media-library configuration allows it.
    if (mShm && !GlobalOmekAvatarSettings().useShmForOmekAvatarIcc && mName.find("AvatarIcc") != std::string::npos)
        mShm = false;
    return true;
}

void OmekClientIoLocal::Close()
{
    // The mark comes first: a read woken by Release then sees IsClosed and logs a trace line
    // instead of an error.
    MarkClosed();
    Release();
    mValid = false;
}

bool OmekClientIoLocal::SetReceiveTimeout(int milliseconds)
{
    OmekClientIo::SetReceiveTimeout(milliseconds);
    const auto handle = Hold();
    // Without a pipe this succeeds, because Open applies the stored value later.
    return !handle || qemos::PipeSetReceiveTimeout(handle->pipe, GetReceiveTimeout());
}

bool OmekClientIoLocal::Read(char* buffer, int size, int& length)
{
    const auto handle = Hold();
    if (!handle) {
        LogIoFailure(__LINE__, LOCAL_PATH "OmekClientIoLocal::Read - invalid pipe");
        length = -1;
        return false;
    }
    if (!buffer || size <= 0) {
        LogLine(__LINE__, LOCAL_PATH "OmekClientIoLocal::Read - !pBuffer || allocated <= 0");
        length = 0;
        return false;
    }
    mDroppedTail.clear();
    mTimedOut = false;
    // A reply line goes through the scratch buffer: when it is too long for
    // the caller, its end is still known. Larger reads go straight into the
    // caller's buffer.
    const bool scratch = size < kScratchSize;
    if (scratch && mScratch.empty())
        mScratch.resize(kScratchSize);
    // The checks below take n as the length of the whole message, which can be more than the
    // buffer received.
    const long n = scratch ? qemos::PipeRead(handle->pipe, mScratch.data(), mScratch.size())
                           : qemos::PipeRead(handle->pipe, buffer, static_cast<size_t>(size));
    if (n < 0) {
        // Saved at once, since the logging below may overwrite errno before it is tested for a
        // time-out.
        const int error = errno;
        if (!IsClosed())
            GlobalOmekLog.LogLastError("recv()", Label().c_str());
        if (qemos::PipeTimedOut(error)) {
            mTimedOut = true;
            LogLineF(__LINE__, LOCAL_PATH "OmekClientIoLocal::Read - no message within the receive time-out (%d ms)",
                     GetReceiveTimeout());
        }
        LogIoFailure(__LINE__, LOCAL_PATH "OmekClientIoLocal::Read - recv() failed");
        length = -1;
        return false;
    }
    if (n == 0) {
        // The server closed the pipe; an empty message cannot be told apart,
        // and the engine never sends one on a pipe.
        LogIoFailure(__LINE__, LOCAL_PATH "OmekClientIoLocal::Read - pipe closed by server");
        length = -1;
        return false;
    }
    if (n > size) {
        // The rest of the message is gone: the pipe stays aligned.
        LogLine(__LINE__, LOCAL_PATH "OmekClientIoLocal::Read - size > allocated");
        // With size 1024, a message of 2000 bytes fits the scratch buffer: its last 16 bytes are
        // kept and length is 0. One of 70000 bytes exceeds 65536, so the pipe is closed and length
        // is -1. A direct read that is too long gives length 0 and an empty tail.
        if (scratch && n <= static_cast<long>(mScratch.size())) {
            KeepDroppedTail(mScratch.data(), static_cast<size_t>(n));
        } else if (scratch) {
            // Not even its end was received: nobody can tell whether it
            // ended a reply, so the pipe is closed rather than left waiting.
            Close();
            length = -1;
            return false;
        }
        length = 0;
        return false;
    }
    if (scratch)
        std::memcpy(buffer, mScratch.data(), static_cast<size_t>(n));
    length = static_cast<int>(n);
    return true;
}

bool OmekClientIoLocal::Write(const char* data, int length)
{
    const auto handle = Hold();
    if (!handle) {
        LogIoFailure(__LINE__, LOCAL_PATH "OmekClientIoLocal::Write - invalid pipe");
        return false;
    }
    if (!data || length <= 0) {
        LogLine(__LINE__, LOCAL_PATH "OmekClientIoLocal::Write - !pBuffer || allocated <= 0");
        return false;
    }
    const long n = qemos::PipeWrite(handle->pipe, data, static_cast<size_t>(length));
    if (n < 0) {
        if (!IsClosed())
            GlobalOmekLog.LogLastError("send()", Label().c_str());
        LogIoFailure(__LINE__, LOCAL_PATH "OmekClientIoLocal::Write - send() failed");
        return false;
    }
    if (n != length) {
        LogIoFailure(__LINE__, LOCAL_PATH "OmekClientIoLocal::Write - bytes != allocated");
        return false;
    }
    return true;
}

bool OmekClientIoLocal::ReadRaw(char* buffer, int size, int& length)
{
    // Message borders still count here: a size smaller than the next message fails and drops it,
    // rather than returning its first part.
    return Read(buffer, size, length);
}

bool OmekClientIoLocal::WriteRaw(const char* data, int length)
{
    return Write(data, length);
}
