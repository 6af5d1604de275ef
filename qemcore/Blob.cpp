/*
 * Keeps one page-aligned block of memory together with its capacity and the size in use. Both
 * Allocate and the destructor go through Free, so the pointer and the sizes are reset together.
 */
#include "qemcore/Blob.h"

#include "platform/os/SystemInfo.h"
#include "qemcore/AlignedMemory.h"

#include <climits>
#include <cstdlib>
#include <utility>

namespace QemCore {

int Blob::PageSize()
{
    // Worked out once, on the first call; a result below 1 or above INT_MAX becomes 4096.
    static const int pageSize = [] {
        const long n = qemos::SystemPageSize();
        return n > 0 && n <= INT_MAX ? static_cast<int>(n) : 4096;
    }();
    return pageSize;
}

Blob::Blob(int size)
{
    Allocate(size);
}

Blob::~Blob()
{
    Free();
}

void Blob::Free()
{
    std::free(data);
    data = nullptr;
    allocated = 0;
    size = 0;
    kept = false;
}

void Blob::Allocate(int wanted)
{
    // Fresh memory: whatever the blob held before is released, never leaked.
    Free();
    if (wanted <= 0)
        return;
    const long page = PageSize();
    // With 4096-byte pages 5000 becomes (5000 + 4095) / 4096 * 4096 = 8192.
    const long rounded = (static_cast<long>(wanted) + page - 1) / page * page;
    if (rounded > INT_MAX)
        return;  // cannot be described by the 32-bit size members
    std::size_t made = 0;
    void* memory = qemos::AllocateAligned(static_cast<std::size_t>(wanted), static_cast<std::size_t>(page), &made);
    if (!memory)
        return;
    data = static_cast<char*>(memory);
    allocated = static_cast<int>(made);
    size = wanted;
}

char* Blob::Request(int wanted)
{
    // Capacity decides, not size: a block of 8192 bytes cut to 100 still serves 8000 later.
    // Content is lost when the block has to grow.
    if (allocated < wanted) {
        Free();
        Allocate(wanted);
        return data;
    }
    size = wanted;
    kept = true;
    return data;
}

void Blob::Swap(Blob& other)
{
    std::swap(data, other.data);
    std::swap(allocated, other.allocated);
    std::swap(size, other.size);
    kept = false;
    other.kept = false;
}

}  // namespace QemCore
