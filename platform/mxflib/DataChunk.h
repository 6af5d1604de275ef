// A growable block of bytes: the values of metadata items, the essence of
// one edit unit, the bytes of a KLV packet. Size is the bytes in use, Data
// points at them (null while nothing was ever allocated).
#pragma once

#include "platform/mxflib/Types.h"

#include <cstddef>

namespace mxflib {

class DataChunk {
public:
    std::size_t Size = 0;
    UInt8* Data = nullptr;

    DataChunk() = default;
    // size bytes, zero-filled (Size stays 0 when memory cannot be had).
    explicit DataChunk(std::size_t size);
    DataChunk(std::size_t size, const UInt8* data);
    DataChunk(const DataChunk& other);
    DataChunk& operator=(const DataChunk& other);
    DataChunk(DataChunk&& other) noexcept;
    DataChunk& operator=(DataChunk&& other) noexcept;
    ~DataChunk();

    // Sets Size; bytes added are zero. False (nothing changed) when memory
    // cannot be had.
    bool Resize(std::size_t newSize);
    // Replaces the bytes from start on by size bytes of data (growing the
    // chunk as needed); false when memory cannot be had.
    bool Set(std::size_t size, const UInt8* data, std::size_t start = 0);
    bool Set(const DataChunk& other) { return Set(other.Size, other.Data); }
    bool Append(std::size_t size, const UInt8* data) { return Set(size, data, Size); }
    bool Append(const DataChunk& other) { return Set(other.Size, other.Data, Size); }
    // Size 0; the memory is kept for reuse.
    void Clear() { Size = 0; }
    std::size_t Capacity() const { return mCapacity; }

    bool operator==(const DataChunk& other) const;
    bool operator!=(const DataChunk& other) const { return !(*this == other); }

private:
    bool Reserve(std::size_t capacity);
    std::size_t mCapacity = 0;
};

using DataChunkPtr = SmartPtr<DataChunk>;

} // namespace mxflib
