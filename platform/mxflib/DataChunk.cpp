/*
 * Keeps a growable byte buffer on the C heap, in which Reserve alone obtains memory and the other
 * methods work within what it has secured. Resize and Set both call it before they raise Size, so
 * a failed allocation leaves the old bytes and Size as they were. Copying goes through Set, while
 * moving takes over the block and leaves the source empty.
 */
#include "platform/mxflib/DataChunk.h"

#include <cstdlib>
#include <cstring>
#include <utility>

namespace mxflib {

DataChunk::DataChunk(std::size_t size)
{
    Resize(size);
}

DataChunk::DataChunk(std::size_t size, const UInt8* data)
{
    Set(size, data);
}

DataChunk::DataChunk(const DataChunk& other)
{
    Set(other.Size, other.Data);
}

DataChunk& DataChunk::operator=(const DataChunk& other)
{
    if (this != &other) {
        // Set never lowers Size, so it starts from 0 here: assigning 4 bytes to a chunk of 10 must
        // give 4, not 10.
        Size = 0;
        Set(other.Size, other.Data);
    }
    return *this;
}

DataChunk::DataChunk(DataChunk&& other) noexcept
    : Size(std::exchange(other.Size, 0)), Data(std::exchange(other.Data, nullptr)),
      mCapacity(std::exchange(other.mCapacity, 0))
{
}

DataChunk& DataChunk::operator=(DataChunk&& other) noexcept
{
    if (this != &other) {
        std::free(Data);
        Size = std::exchange(other.Size, 0);
        Data = std::exchange(other.Data, nullptr);
        mCapacity = std::exchange(other.mCapacity, 0);
    }
    return *this;
}

DataChunk::~DataChunk()
{
    std::free(Data);
}

bool DataChunk::Reserve(std::size_t capacity)
{
    if (capacity <= mCapacity)
        return true;
    // Grow geometrically so that appending byte by byte stays linear.
    std::size_t grown = mCapacity + mCapacity / 2;
    if (grown < capacity)
        grown = capacity;
    void* p = std::realloc(Data, grown);
    if (!p) {
        // The larger block was only a convenience, so the exact size gets a second try; a failed
        // realloc leaves the old block valid.
        p = std::realloc(Data, capacity);
        if (!p)
            return false;
        grown = capacity;
    }
    Data = static_cast<UInt8*>(p);
    mCapacity = grown;
    return true;
}

bool DataChunk::Resize(std::size_t newSize)
{
    if (!Reserve(newSize))
        return false;
    if (newSize > Size)
        std::memset(Data + Size, 0, newSize - Size);
    Size = newSize;
    return true;
}

bool DataChunk::Set(std::size_t size, const UInt8* data, std::size_t start)
{
    // A start beyond Size would leave a gap of undefined bytes.
    if (start > Size)
        return false;
    const std::size_t end = start + size;
    if (end < start)
        return false;
    // data may point into this chunk: keep its offset across a reallocation.
    const bool inside = data && Data && data >= Data && data < Data + mCapacity;
    const std::size_t offset = inside ? static_cast<std::size_t>(data - Data) : 0;
    // The bytes from Size to end are all written below (start is at most
    // Size): they need no zeros first.
    if (end > Size && !Reserve(end))
        return false;
    if (inside)
        data = Data + offset;
    // The source may overlap the target, which memmove allows and memcpy does not.
    if (size)
        std::memmove(Data + start, data, size);
    if (end > Size)
        Size = end;
    return true;
}

bool DataChunk::operator==(const DataChunk& other) const
{
    return Size == other.Size && (Size == 0 || std::memcmp(Data, other.Data, Size) == 0);
}

} // namespace mxflib
