// The store record behind the qemfile_* functions (private to the store
// library): a store file's two descriptors, or a raw disk set's disks with
// their busy marks, and the header.
#pragma once

#include "omek/image/qemfile.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct QemFileStore {
    struct FreeDeleter {
        void operator()(void* p) const;
    };

    struct Disk {
        int number = -1;            // physical drive number
        std::int64_t labelPosition = 0;
        int fd = -1;                // read-only, direct where possible
        bool busy = false;          // a transfer of some frame uses the disk
        // One sector for a transfer whose end is cut by the caller's buffer
        // (sector-sized transfers only); used while the disk is busy.
        std::unique_ptr<unsigned char, FreeDeleter> tail;
    };

    bool raw = false;

    // Store files.
    int fdDirect = -1;    // unbuffered (direct where the file system allows)
    int fdBuffered = -1;  // through the system's cache
    std::string path;
    bool create = false;
    bool writable = false;

    // Raw sets.
    int partition = -1;
    bool writeAllowed = false;  // never set: sets are opened read-only
    int sectorSize = 512;
    std::vector<Disk> video;
    std::vector<Disk> audio;
    std::mutex lock;                     // guards the busy marks
    std::condition_variable videoFree;   // a video disk became free
    std::condition_variable audioFree;   // an audio disk became free

    // Raw frame layout, from the partition record.
    int stripes = 1;
    std::int64_t start = 0;       // position of the partition on each disk
    std::int64_t frameSize = 0;
    std::int64_t videoOffset = 0;
    std::int64_t stripeSize = 0;  // ceil(frame size / stripes)

    bool headerRead = false;
    unsigned char header[QEMFILE_HEADER_SIZE] = {};
};

namespace qemfile {

// Raw sets (qemfile_raw.cpp).
QemFileStore* OpenRawSet(const char* spec);
int ReadRawHeader(QemFileStore& store);
int ReadRaw(QemFileStore& store, int frame, void* buffer, int size, int component);
// Closes the disks; true when every descriptor closed.
bool CloseRaw(QemFileStore& store);

}  // namespace qemfile
