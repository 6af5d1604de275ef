/*
 * Makes and frees the page-aligned blocks of the pool entries, storing the rounded size rather
 * than the requested one.
 */
#include "broadcast/lib/preview/RawBufferPool.h"

#include "platform/os/AlignedMemory.h"
#include "qemcore/Blob.h"

#include <cstdlib>

namespace QemCore {

bool RawBufferConstructor::Construct(RawBuffer& buffer)
{
    // Cleared first, so a failed Construct leaves a null block, which Destroy can take.
    buffer = RawBuffer{nullptr, 0};
    if (mSize == 0)
        return false;
    std::size_t rounded = 0;
    void* block = qemos::AllocateAligned(mSize, static_cast<std::size_t>(Blob::PageSize()), &rounded);
    // With 4096-byte pages a request of 0xFFFFFFFF rounds to 0x100000000, which the 32-bit size
    // would store as 0.
    if (block && rounded > UINT32_MAX) {
        std::free(block);
        block = nullptr;
    }
    if (!block)
        return false;
    buffer.data = static_cast<std::uint8_t*>(block);
    buffer.size = static_cast<std::uint32_t>(rounded);
    return true;
}

void RawBufferConstructor::Destroy(RawBuffer& buffer)
{
    std::free(buffer.data);
    // Nulled, so a second Destroy frees nothing.
    buffer = RawBuffer{nullptr, 0};
}

}  // namespace QemCore
