#include "platform/os/AlignedMemory.h"

#include <cstdlib>

namespace qemos {

void* AllocateAligned(std::size_t size, std::size_t alignment, std::size_t* allocated)
{
    if (allocated)
        *allocated = 0;
    if (size == 0 || alignment == 0 || (alignment & (alignment - 1)) != 0 ||
        size > static_cast<std::size_t>(-1) - (alignment - 1))
        return nullptr;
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

}  // namespace qemos
