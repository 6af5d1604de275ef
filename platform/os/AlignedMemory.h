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

}  // namespace qemos
