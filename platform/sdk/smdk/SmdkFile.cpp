/*
 * Backs a Boost.Iostreams source with a file descriptor and a cached position, both held in state
 * that copies of the device share. The constructor opens the file, then read and seek move the
 * descriptor and the cached position together. A descriptor of -1 marks the device closed, and
 * read, seek and close test for it. OpenInputStream wraps a device in a stream and turns a failed
 * open into the fail bit.
 */
#include "platform/sdk/smdk/SmdkFile.h"

#include "platform/os/FileHandle.h"
#include "platform/qemlog/OmekLog.h"

#include <boost/iostreams/stream.hpp>

#include <algorithm>

#define SMDK_FILE_SOURCE "vrel/omek/omek_mxf_smdk: "

namespace smdk {

struct SmdkFile::State {
    int fd = -1;
    // -1 until a first read or seek succeeds, so a position query before that asks the file.
    std::int64_t position = -1;
    ~State()
    {
        if (fd >= 0)
            qemos::CloseFile(fd);
    }
};

SmdkFile::SmdkFile(const std::string& name, std::streamsize bufferSize)
    : mState(std::make_shared<State>())
    , mBufferSize(bufferSize)
{
    qemos::FileOpenRequest request;
    request.read = true;
    bool direct = false;
    int fd = -1;
    if (qemos::OpenFile(name, request, fd, direct) != 0) {
        GlobalOmekLog.Log(OmekLogError, __LINE__, SMDK_FILE_SOURCE "boost::iostreams::SmdkFile<char>::open - open() failed");
        return;
    }
    mState->fd = fd;
}

bool SmdkFile::is_open() const { return mState->fd >= 0; }

std::streamsize SmdkFile::read(char* buffer, std::streamsize n)
{
    if (mState->fd < 0 || n <= 0)
        return -1;
    std::uint32_t done = 0;
    // Capped at 1 GiB so that the count fits 32 bits; a larger request gets a short read.
    const auto want = static_cast<std::uint32_t>(std::min<std::streamsize>(n, 0x40000000));
    if (qemos::ReadFile(mState->fd, buffer, want, done) != 0 && done == 0) {
        GlobalOmekLog.Log(OmekLogError, __LINE__, SMDK_FILE_SOURCE "boost::iostreams::SmdkFile<char>::read - read() failed");
        return -1;
    }
    if (done == 0)
        return -1;
    // The unknown position -1 counts as 0 here: a first read of 100 bytes gives 100, not 99.
    mState->position = std::max<std::int64_t>(mState->position, 0) + done;
    return static_cast<std::streamsize>(done);
}

std::streampos SmdkFile::seek(boost::iostreams::stream_offset offset, std::ios_base::seekdir way)
{
    // Precedes the descriptor test, so a known position can still be asked for after close().
    if (offset == 0 && way == std::ios_base::cur && mState->position >= 0)
        return std::streampos(mState->position);
    if (mState->fd < 0)
        return std::streampos(mState->position);
    const int origin = way == std::ios_base::beg ? 0 : way == std::ios_base::cur ? 1 : 2;
    std::int64_t where = 0;
    if (qemos::SeekFile(mState->fd, offset, origin) != 0 || qemos::TellFile(mState->fd, where) != 0) {
        GlobalOmekLog.Log(OmekLogError, __LINE__,
                          SMDK_FILE_SOURCE "boost::iostreams::SmdkFile<char>::seek - _lseek64() failed");
        return std::streampos(mState->position);
    }
    mState->position = where;
    return std::streampos(where);
}

void SmdkFile::close()
{
    if (mState->fd < 0)
        return;
    if (qemos::CloseFile(mState->fd) != 0)
        GlobalOmekLog.Log(OmekLogError, __LINE__,
                          SMDK_FILE_SOURCE "boost::iostreams::SmdkFile<char>::close - close() failed");
    // Keeps a second close() and the state's destructor from closing the descriptor again.
    mState->fd = -1;
}

std::shared_ptr<std::istream> OpenInputStream(const std::string& name, std::streamsize bufferSize)
{
    using Stream = boost::iostreams::stream<SmdkFile>;
    SmdkFile device(name, bufferSize);
    const bool open = device.is_open();
    // The stream holds a copy of the device, sharing its open file; 4 is the putback size.
    auto stream = std::make_shared<Stream>(device, bufferSize, 4);
    if (!open)
        stream->setstate(std::ios_base::failbit);
    return stream;
}

}  // namespace smdk
