// Page-aligned memory for the blocks of unbuffered (direct) file I/O, the
// clip file cache, blobs, and the buffers of the media library's
// converters, over the tree's one aligned allocator
// (qemos::AllocateAligned, platform/os/AlignedMemory.h). Blocks are plain
// memory owned by the caller and freed with std::free (or alignedFree).
#pragma once

#include "platform/os/AlignedMemory.h"

#include <cstddef>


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
