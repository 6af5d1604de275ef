#include "broadcast/view/RawBufferPool.h"

#include "qemcore/Blob.h"

#include <cstdlib>

namespace QemCore {

bool RawBufferConstructor::Construct(RawBuffer& buffer)
{
    buffer = RawBuffer{nullptr, 0};
    if (mSize == 0)
        return false;
    const std::uint64_t page = static_cast<std::uint64_t>(Blob::PageSize());
    const std::uint64_t rounded = (static_cast<std::uint64_t>(mSize) + page - 1) / page * page;
    if (rounded > UINT32_MAX)
        return false;
    void* block = std::aligned_alloc(static_cast<std::size_t>(page), static_cast<std::size_t>(rounded));
    if (!block)
        return false;
    buffer.data = static_cast<std::uint8_t*>(block);
    buffer.size = static_cast<std::uint32_t>(rounded);
    return true;
}

void RawBufferConstructor::Destroy(RawBuffer& buffer)
{
    std::free(buffer.data);
    buffer = RawBuffer{nullptr, 0};
}

}  // namespace QemCore
