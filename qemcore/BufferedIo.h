// QemCore::BufferedIo: a thin object over a C runtime style file descriptor
// (open, read, write through the system's file cache) with a small virtual
// interface, for places where ordinary buffered access is enough.
#pragma once

#include <cstdint>

namespace QemCore {

class BufferedIo {
public:
    // Opens path (UTF-8) with the open flags (O_RDONLY, O_RDWR | O_CREAT, ...)
    // and, for a new file, the permission mode. IsOpen tells the outcome.
    BufferedIo(const char* path, int flags, int mode = 0);
    // Closes a descriptor that is still open.
    virtual ~BufferedIo();
    BufferedIo(const BufferedIo&) = delete;
    BufferedIo& operator=(const BufferedIo&) = delete;

    // origin 0 (from the start) or 2 (from the end); 0 on success, else -1.
    virtual int Seek(std::int64_t offset, int origin);
    // The current position, -1 on error.
    virtual std::int64_t Tell();
    // The file size, -1 on error.
    virtual std::int64_t GetSize();
    // True at the end of the file, and when the end cannot be determined.
    virtual bool IsEof();
    virtual bool IsOpen();
    // Bytes read or written, -1 on error.
    virtual int Read(void* buffer, unsigned int count);
    virtual int Write(const void* buffer, unsigned int count);
    // Cuts or extends the file to size (-1: the current position); 0 on
    // success, else the error number.
    virtual int Truncate(std::int64_t size = -1);
    // Commits the file to disk; 0 on success, -1 on error.
    virtual int Flush();
    // Closes the descriptor when open and returns the close result (0 when it
    // was not open); the descriptor is invalid afterwards in any case.
    virtual int Close();

protected:
    int mFd = -1;

private:
    int Transfer(void* buffer, unsigned int count, bool write);
};

}  // namespace QemCore
