#include "qemcore/AlignedMemory.h"

#include "qemcore/QemCoreLog.h"

#include <climits>
#include <cstdlib>

namespace {

// 4096 bytes: the sector and page size that direct I/O on every disk here
// accepts.
constexpr std::size_t kIoAlignment = 4096;

}  // namespace

namespace QemCore {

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

}  // namespace QemCore

std::size_t ioAlignment()
{
    return kIoAlignment;
}

long long RoundUpToPage(long long count)
{
    constexpr long long kPage = 4096;
    if (count <= 0)
        return 0;
    if (count > LLONG_MAX - (kPage - 1))
        return LLONG_MAX / kPage * kPage;
    return (count + kPage - 1) / kPage * kPage;
}

void* allocatePageAligned(std::size_t size, std::size_t& allocatedSize)
{
    allocatedSize = 0;
    if (size == 0) {
        GlobalOmekLog.Log(OmekLogError, __LINE__, QEMCORE_ALIGNED_MEMORY_SOURCE "allocatePageAligned - size == 0");
        return nullptr;
    }
    if (size > static_cast<std::size_t>(-1) - (kIoAlignment - 1)) {
        GlobalOmekLog.Log(OmekLogError, __LINE__,
                          QEMCORE_ALIGNED_MEMORY_SOURCE "allocatePageAligned - size out of range");
        return nullptr;
    }
    void* block = QemCore::AllocateAligned(size, kIoAlignment, &allocatedSize);
    if (!block) {
        GlobalOmekLog.Log(OmekLogError, __LINE__,
                          QEMCORE_ALIGNED_MEMORY_SOURCE "allocatePageAligned - posix_memalign() failed");
        return nullptr;
    }
    return block;
}

void alignedFree(void* block)
{
    std::free(block);
}
