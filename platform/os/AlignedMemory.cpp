/*
 * Hands out heap blocks aligned through posix_memalign, and anonymous mappings that are over-sized
 * first and then trimmed to a 2 MiB boundary.
 */
#include "platform/os/AlignedMemory.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

namespace qemos {

void* AllocateAligned(std::size_t size, std::size_t alignment, std::size_t* allocated)
{
    if (allocated)
        *allocated = 0;
    // The last test keeps the sum in the rounding below from wrapping to a small size.
    if (size == 0 || alignment == 0 || (alignment & (alignment - 1)) != 0 ||
        size > static_cast<std::size_t>(-1) - (alignment - 1))
        return nullptr;
    // For example, 5000 bytes at alignment 4096 give 9095 / 4096 = 2 units, so 8192.
    const std::size_t rounded = (size + alignment - 1) / alignment * alignment;
    // posix_memalign wants at least the alignment of a pointer.
    const std::size_t effective = alignment < sizeof(void*) ? sizeof(void*) : alignment;
    void* block = nullptr;
    if (posix_memalign(&block, effective, rounded) != 0)
        return nullptr;
    if (allocated)
        *allocated = rounded;
    return block;
}

char* MapHugePages(std::size_t size)
{
    constexpr std::size_t kHugePage = 2 << 20;
    if (size == 0 || size > static_cast<std::size_t>(-1) - kHugePage)
        return nullptr;
    // mmap promises only page alignment; one huge page extra guarantees an aligned start with size
    // bytes behind it.
    void* mapped = ::mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return nullptr;
    // Only the aligned part is kept.
    char* base = static_cast<char*>(mapped);
    // A base 1.5 MiB past a boundary gives a lead of 0.5 MiB; the outer remainder turns a full 2
    // MiB into 0 when base is already aligned.
    const std::size_t lead = (kHugePage - reinterpret_cast<std::uintptr_t>(base) % kHugePage) % kHugePage;
    // munmap refuses a length of zero.
    if (lead > 0)
        ::munmap(base, lead);
    ::munmap(base + lead + size, kHugePage - lead);
    ::madvise(base + lead, size, MADV_HUGEPAGE);
    return base + lead;
}

void UnmapHugePages(char* memory, std::size_t size)
{
    if (memory)
        ::munmap(memory, size);
}

}  // namespace qemos
