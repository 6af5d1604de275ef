// Read-ahead of a reading MXF file handle: while the handle reads a file
// front to back (edit unit after edit unit), the bytes after its latest
// read are read ahead in a few windows by overlapped direct reads
// (qemos::WindowCache, on the process's I/O threads), so that the next
// edit units are in memory when they are asked for.
//
// A window holds the bytes of one state of the file (its size and its
// last-write time when the window was asked for): once the file changes
// (a recording grows, a header is rewritten in place), the windows of the
// old state are no longer used and the handle reads for itself until the
// reads run on again. A window whose read fails is dropped, and the read
// that needed its bytes is told so: the handle reads them itself, and
// fails when the disk refuses them.
//
// One thread at a time calls Read (the handle holds its clip's lock).
#pragma once

#include "platform/os/WindowCache.h"

#include <cstdint>
#include <string>

namespace mxflib {

class OmekReadAhead {
public:
    // Window count and size (a multiple of 4096; a multiple of 2 MiB keeps
    // every window on huge pages); the file is opened for direct reads
    // (plain reads where the file system has none).
    OmekReadAhead(const std::string& fileName, int windows, int windowSize);
    // Waits for the reads in flight.
    ~OmekReadAhead();
    OmekReadAhead(const OmekReadAhead&) = delete;
    OmekReadAhead& operator=(const OmekReadAhead&) = delete;

    bool IsOpen() const { return mFd >= 0 && mReserved; }

    // Copies bytes at offset that the windows hold (waiting for a window
    // still being read) and asks for the windows after them when the read
    // continues the stream of reads the windows follow. A read elsewhere (a
    // look at the next partition's index) leaves the windows as they are;
    // the windows move to a run of reads elsewhere (two or more, each
    // continuing the one before) once it amounts to a frame's worth
    // (64 KiB), as after a seek. Returns the bytes copied from
    // the start of the request; 0 when the windows do not hold its first
    // byte (the caller reads for itself). *failed (when given) tells
    // whether a window's read failed before count bytes: the caller reads
    // the rest itself.
    unsigned Read(std::int64_t offset, void* destination, unsigned count, bool* failed = nullptr);

private:
    // A window that holds offset in the file's present state, or -1.
    int Covering(std::int64_t offset) const { return mWindows.Covering(mFd, offset); }
    void Schedule(std::int64_t from);

    int mFd = -1;
    qemos::WindowCache mWindows;
    bool mReserved = false;
    std::int64_t mLastEnd = -1;   // end of the latest read of the windows' stream
    std::int64_t mAwayEnd = -1;   // end of the latest read away from it
    std::int64_t mAwayBytes = 0;  // bytes of the run of reads that ends there
    int mAwayReads = 0;           // and their number
};

} // namespace mxflib
