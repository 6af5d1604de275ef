// Aligned memory blocks: the one allocator of the tree for blocks whose
// address and size must be multiples of an alignment (direct file I/O, page
// buffers, image planes). It lives at the bottom of the tree so that every
// layer uses the same one; qemcore/AlignedMemory.h adds the page-size
// helpers with their log lines on top of it.
#pragma once

#include <cstddef>

namespace qemos {

// At least size bytes at an address aligned to alignment (a power of two),
// the size rounded up to a multiple of it; *allocated (when given) receives
// the rounded size, 0 on failure. Null when size is 0, alignment is not a
// power of two, the rounded size does not fit or the memory cannot be had.
// Never logs: callers report the failure in their own words. The block is
// freed with std::free.
void* AllocateAligned(std::size_t size, std::size_t alignment, std::size_t* allocated);

// size bytes of zeroed memory mapped on a huge-page (2 MiB) boundary, asking
// the system for huge pages: a direct transfer from or into physically
// contiguous memory goes to the disk as a few large requests, not as one
// request per few hundred 4 KiB pages (a hint: without huge pages the
// requests are only smaller). Null, with errno set, when the system has no
// such memory. Given back with UnmapHugePages and the same size.
char* MapHugePages(std::size_t size);
void UnmapHugePages(char* memory, std::size_t size);

}  // namespace qemos
