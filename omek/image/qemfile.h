// The partitioned video store: the uncompressed recordings of the video
// servers, in store files or in numbered partitions of raw disk sets (disks
// without a file system, each frame striped across the video disks of the
// set). This library opens a store by name, reads its 512-byte header and
// reads components of frames into caller buffers; on raw sets one read per
// stripe runs on each disk in parallel.
//
// Names: a file path, or ":RAW:<partition>" or ":RAW:Set<digit><separator>
// <partition>" for partition 0-15 of raw disk set 0-7 (the disks are the
// physical drives of platform/os/PhysicalDrives.h; every disk of a set is
// opened read-only).
//
// Every operation returns one of the result codes below and logs nothing;
// the caller reports. A store may be read from several threads at once.
#pragma once

#include <cstdint>
#include <string>

enum QemFileResult {
    QEMFILE_OK = 0,
    QEMFILE_NOT_ALLOWED = 1,        // writing not allowed, or unknown component
    QEMFILE_NO_STORE = 10,
    QEMFILE_READ_FAILED = 12,       // read failed, was short or timed out
    QEMFILE_WRITE_FAILED = 13,
    QEMFILE_CLOSE_FAILED = 14,
    QEMFILE_SEEK_FAILED = 16,
    QEMFILE_BAD_FRAME = 25,         // frame number out of range
    QEMFILE_NOT_ON_RAW = 41,
    QEMFILE_NO_PARTITION = 55,      // partition record does not begin "PART"
    QEMFILE_NO_HEADER = 75,         // header not read yet
    QEMFILE_MISALIGNED = 106,       // buffer not aligned to the disk's sector size
    QEMFILE_NOT_A_STORE = 121,      // header does not begin "QEMFILE"
    QEMFILE_PENDING = -1,
};

// Components of a frame.
enum QemFileComponent {
    QEMFILE_FRAME = 0,
    QEMFILE_FRAME_HEADER = 1,
    QEMFILE_VIDEO = 2,
    QEMFILE_KEY = 3,
    QEMFILE_AUDIO = 4,  // 4 + channel
};

constexpr int QEMFILE_HEADER_SIZE = 512;

struct QemFileStore;

// Opens a store; null when it cannot be opened. Files are opened twice,
// unbuffered and buffered; write asks for writing too, create makes a new
// file. overlapped and share (0 share reading and writing, 1 reading, 3
// reading, writing and deletion) are accepted for the callers' sake: this
// system has no share modes, and reads are always carried out before the
// call returns.
QemFileStore* qemfile_open(const char* name, int write, int create, int overlapped, int share);
int qemfile_header_read(QemFileStore* store);
int qemfile_header_get(QemFileStore* store, void* header);
// Reads component of frame into buffer (size bytes at most; never more is
// written). Frame -1 is the very start of a store file. overlapped must be
// null or is ignored: the read has ended when the call returns.
int qemfile_read(QemFileStore* store, int frame, void* buffer, int size, int component, void* overlapped);
int qemfile_close(QemFileStore* store);

// The header summary, one line per entry ("Created at: ...", "Header", ...),
// into text (replacing its content); QEMFILE_NO_HEADER before the header was
// read.
int qemfile_dump(QemFileStore* store, std::string& text);
