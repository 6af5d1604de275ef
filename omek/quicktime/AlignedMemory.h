// Memory blocks for unbuffered file I/O: the address and the size of every
// block are multiples of the process-wide I/O alignment, as direct reads and
// writes need. Blocks are plain memory owned by the caller, who frees them
// with alignedFreeAndClear.
#pragma once

#include <cstddef>

// The process-wide I/O alignment in bytes (4096).
std::size_t ioAlignment();

// A block of at least size bytes at an address aligned to ioAlignment, its
// size rounded up to a multiple of it; allocatedSize receives that rounded
// size. Null (logged, allocatedSize 0) when size is 0, when the rounded size
// does not fit or when the memory cannot be had.
void* allocatePageAligned(std::size_t size, std::size_t& allocatedSize);

// Frees a block of allocatePageAligned; null does nothing.
void alignedFree(void* block);

// Frees the block that the variable holds and sets the variable to null.
template <typename T>
void alignedFreeAndClear(T*& block)
{
    alignedFree(block);
    block = nullptr;
}
