// Page-aligned memory, the one allocator of the tree for blocks whose
// address and size must be multiples of an alignment: the blocks of
// unbuffered (direct) file I/O, the clip file cache, blobs, and the buffers
// of the media library's converters. Blocks are plain memory owned by the
// caller and freed with std::free (or alignedFree).
#pragma once

#include <cstddef>

namespace QemCore {

// At least size bytes at an address aligned to alignment (a power of two),
// the size rounded up to a multiple of it; *allocated (when given) receives
// the rounded size, 0 on failure. Null when size is 0, alignment is not a
// power of two, the rounded size does not fit or the memory cannot be had.
// Never logs: callers report the failure in their own words.
void* AllocateAligned(std::size_t size, std::size_t alignment, std::size_t* allocated);

}  // namespace QemCore

// The process-wide I/O alignment in bytes (4096).
std::size_t ioAlignment();

// A block of at least size bytes at an address aligned to ioAlignment, its
// size rounded up to a multiple of it; allocatedSize receives that rounded
// size. Null (logged, allocatedSize 0) when size is 0, when the rounded size
// does not fit or when the memory cannot be had.
void* allocatePageAligned(std::size_t size, std::size_t& allocatedSize);

// count rounded up to a multiple of 4096 (the size of a whole-page write);
// counts of 0 or less give 0, counts too close to the top of the type give
// the largest multiple of 4096 it holds.
long long RoundUpToPage(long long count);

// Frees a block of allocatePageAligned; null does nothing.
void alignedFree(void* block);

// Frees the block that the variable holds and sets the variable to null.
template <typename T>
void alignedFreeAndClear(T*& block)
{
    alignedFree(block);
    block = nullptr;
}
