/*
 * Supplies blocks for direct file I/O and the matching size arithmetic. Requests that cannot be
 * met are logged and answered with null, and blocks go back through std::free.
 */
#include "qemcore/AlignedMemory.h"

#include "qemcore/QemCoreLog.h"
#include "platform/os/AlignedMemory.h"
#include "platform/os/UnbufferedFile.h"

#include <climits>
#include <cstdlib>

namespace {

// 4096 bytes: the sector and page size that direct I/O on every disk here
// accepts.
constexpr std::size_t kIoAlignment = static_cast<std::size_t>(qemos::kTransferUnit);

}  // namespace


std::size_t ioAlignment()
{
    return kIoAlignment;
}

long long RoundUpToPage(long long count)
{
    constexpr long long kPage = 4096;
    if (count <= 0)
        return 0;
    // Adding 4095 above this limit would overflow the signed type, which is undefined.
    if (count > LLONG_MAX - (kPage - 1))
        return LLONG_MAX / kPage * kPage;
    // 5000 gives 9095 / 4096 = 2 pages, so 8192; 4096 stays 4096.
    return (count + kPage - 1) / kPage * kPage;
}

void* allocatePageAligned(std::size_t size, std::size_t& allocatedSize)
{
    allocatedSize = 0;
    if (size == 0) {
        GlobalOmekLog.Log(OmekLogError, __LINE__, QEMCORE_ALIGNED_MEMORY_SOURCE "allocatePageAligned - size == 0");
        return nullptr;
    }
    // Rounding such a size up would wrap around to a small number, and the block would be far
    // shorter than asked for.
    if (size > static_cast<std::size_t>(-1) - (kIoAlignment - 1)) {
        GlobalOmekLog.Log(OmekLogError, __LINE__,
                          QEMCORE_ALIGNED_MEMORY_SOURCE "allocatePageAligned - size out of range");
        return nullptr;
    }
    void* block = qemos::AllocateAligned(size, kIoAlignment, &allocatedSize);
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
