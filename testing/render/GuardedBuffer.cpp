/*
 * Maps whole pages plus an inaccessible one, ends the buffer flush against it and unmaps both
 * together.
 */
#include "testing/render/GuardedBuffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <stdexcept>

namespace qemrendertest {

GuardedBuffer::GuardedBuffer(std::size_t bytes) : mSize(bytes)
{
    const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
    const std::size_t used = (bytes + page - 1) / page * page;
    mMapped = used + page;
    mMapping = mmap(nullptr, mMapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mMapping == MAP_FAILED)
        throw std::runtime_error("GuardedBuffer: mmap failed");
    auto* base = static_cast<std::uint8_t*>(mMapping);
    if (mprotect(base + used, page, PROT_NONE) != 0)
        throw std::runtime_error("GuardedBuffer: mprotect failed");
    // Any slack goes in front: with 4096-byte pages, 100 bytes start at offset 3996, so the
    // alignment of the data depends on the size.
    mData = base + used - bytes;
}

GuardedBuffer::~GuardedBuffer()
{
    munmap(mMapping, mMapped);
}

}  // namespace qemrendertest
