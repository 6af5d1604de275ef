// Named and private shared memory where the Windows code uses file mappings
// and VirtualAlloc: POSIX shared-memory objects (shm_open + mmap) with
// owner-only permissions, and anonymous private mappings.
//
// Objects are created exclusively (O_EXCL), so a process never takes over an
// object that someone else made by accident of the name; an existing object
// is opened only on purpose and only when it belongs to the effective user
// and is closed to group and others. Processes that keep an object in use may
// hold a shared lock (an open-file-description lock on its first byte) for as
// long as they map it; an object that nobody holds that lock on is stale and
// may be removed by the next creator of the name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qemos {

// The POSIX object name for a Windows object name: "/" + the name with '%'
// and '/' written as "%25" and "%2F". A name longer than the system allows
// keeps its beginning and ends in "~" and a 64-bit hash of the whole text, so
// that every process derives the same object name from the same text. An
// empty name gives an empty result.
std::string SharedMemoryObjectName(const std::string& name);

// An open shared-memory object: its descriptor and its size in bytes.
struct SharedMemoryObject {
    int fd = -1;
    std::uint64_t size = 0;
};

enum class ShmStatus {
    Ok,
    Exists,    // create: the name is taken
    Missing,   // open: no object of that name
    Foreign,   // open: owned by another user or accessible to group or others
    TooSmall,  // open: smaller than the size asked for
    InUse,     // remove: a process still holds the object
    Failed,    // a system call failed; errno and failedCall tell which
};

// Creates a new object of size bytes (zero-filled), mode 0600; Exists when
// the name is taken. With holdLock the descriptor takes the shared in-use
// lock right after creation. On failure nothing is left behind and
// failedCall names the system call that failed (errno is kept).
ShmStatus CreateSharedMemory(const std::string& objectName, std::uint64_t size, bool holdLock,
                             SharedMemoryObject& out, const char*& failedCall);

// Opens an existing object for reading and writing. Refuses an object that
// is not owned by the effective user or that group or others may access
// (Foreign), and one smaller than minSize (TooSmall). With holdLock it takes
// the shared in-use lock (Failed with "fcntl()" while a creator is removing
// the object).
ShmStatus OpenSharedMemory(const std::string& objectName, std::uint64_t minSize, bool holdLock,
                           SharedMemoryObject& out, const char*& failedCall);

// Opens an existing object for reading only, as a reader of another
// process's object does (a diagnostic tool reading a program's log): no lock
// is taken and the owner is not checked, since nothing is written through
// it. Missing when there is none; out.size is the object's size.
ShmStatus OpenSharedMemoryReadOnly(const std::string& objectName, SharedMemoryObject& out, const char*& failedCall);

// Removes the object of that name when no process holds the in-use lock on
// it: Ok when it was removed, Missing when there was none, InUse when a
// process holds it, Failed when it could not be examined or removed.
ShmStatus RemoveStaleSharedMemory(const std::string& objectName, const char*& failedCall);

// Removes the name when it still names the object open on fd (an object
// that replaced it under the same name is left alone). True when the name
// was removed or names another object; false with errno when unlinking
// failed.
bool RemoveSharedMemoryName(const std::string& objectName, int fd);

// Closes the descriptor (which also drops its lock); true on success.
bool CloseSharedMemory(SharedMemoryObject& object);

// Maps size bytes of the object read-write and shared; null on failure.
void* MapSharedMemory(int fd, std::size_t size);

// Maps size bytes of the object for reading only, shared; null on failure.
const void* MapSharedMemoryReadOnly(int fd, std::size_t size);

// Unmaps a mapping of MapSharedMemory or AllocatePrivateMemory.
bool UnmapMemory(const void* address, std::size_t size);

// Private, zero-filled, read-write memory of size bytes (whole pages); null
// on failure.
void* AllocatePrivateMemory(std::size_t size);

}  // namespace qemos
