#include "omek/quicktime/AlignedMemory.h"

#include "platform/qemlog/OmekLog.h"

#include <cstdlib>

namespace {

// 4096 bytes: the sector and page size that direct I/O on every disk here
// accepts.
constexpr std::size_t kIoAlignment = 4096;

}  // namespace

std::size_t ioAlignment()
{
    return kIoAlignment;
}

void* allocatePageAligned(std::size_t size, std::size_t& allocatedSize)
{
    allocatedSize = 0;
    if (size == 0) {
        GlobalOmekLog.Log(OmekLogError, __LINE__, "omek/quicktime/AlignedMemory: allocatePageAligned - size == 0");
        return nullptr;
    }
    if (size > static_cast<std::size_t>(-1) - (kIoAlignment - 1)) {
        GlobalOmekLog.Log(OmekLogError, __LINE__,
                          "omek/quicktime/AlignedMemory: allocatePageAligned - size out of range");
        return nullptr;
    }
    const std::size_t rounded = (size + kIoAlignment - 1) / kIoAlignment * kIoAlignment;
    void* block = std::aligned_alloc(kIoAlignment, rounded);
    if (!block) {
        GlobalOmekLog.LogLastError("aligned_alloc()");
        GlobalOmekLog.Log(OmekLogError, __LINE__,
                          "omek/quicktime/AlignedMemory: allocatePageAligned - aligned_alloc() failed");
        return nullptr;
    }
    allocatedSize = rounded;
    return block;
}

void alignedFree(void* block)
{
    std::free(block);
}
