// The pools of decoded media between the viewer's decoder thread and the
// texture uploader and audio threads: entries of page-aligned memory blocks
// with a video or an audio properties record.
#pragma once

#include "broadcast/lib/preview/DataPool.h"

#include <cstdint>
#include <mutex>

namespace QemCore {

// A decoded picture: width and height in pixels and the pixel format:
// Bgra8 (the stream buffer format code 6: 8-bit B, G, R, A, width x 4 bytes
// a line) or Planar420 (the planes Y, Cb, Cr one after the other without
// gaps, the chroma planes (width + 1) / 2 x (height + 1) / 2).
struct DataPoolVideoProperties {
    static constexpr std::int32_t Bgra8 = 6;
    static constexpr std::int32_t Planar420 = 0x30323449;  // 'I420'
    std::int32_t width;
    std::int32_t height;
    std::int32_t pixelFormat;

    // The bytes a picture of this format and size takes (0 for another
    // format or a size below 1).
    static std::int64_t Bytes(std::int32_t format, std::int32_t width, std::int32_t height)
    {
        if (width < 1 || height < 1)
            return 0;
        const std::int64_t w = width, h = height;
        if (format == Bgra8)
            return w * h * 4;
        if (format == Planar420)
            return w * h + 2 * ((w + 1) / 2) * ((h + 1) / 2);
        return 0;
    }
};

// Decoded sound: channel blocks of blockLength bytes following one another.
struct DataPoolAudioProperties {
    std::int32_t channelCount;
    std::int32_t blockLength;
};

// The payload: a memory block and its size in bytes.
struct RawBuffer {
    std::uint8_t* data;
    std::uint32_t size;
};

// Builds RawBuffers of the size set last: aligned to the system page size
// and a whole number of pages long (the stored size is the rounded one). A
// size of 0, or one that does not fit 32 bits once rounded, fails.
class RawBufferConstructor {
public:
    void SetSize(std::uint32_t size) { mSize = size; }
    std::uint32_t Size() const { return mSize; }
    bool Construct(RawBuffer& buffer);
    void Destroy(RawBuffer& buffer);

private:
    std::uint32_t mSize = 0;
};

template <class Properties>
class RawBufferPool : public DataPool<Properties, RawBuffer, RawBufferConstructor> {
public:
    // Frees the pool and makes count entries of size bytes each (rounded up
    // to whole pages); the number of entries whose memory was had.
    int Allocate(int count, std::uint32_t size)
    {
        std::lock_guard<std::recursive_mutex> guard(this->Mutex());
        this->mConstructor.SetSize(size);
        return DataPool<Properties, RawBuffer, RawBufferConstructor>::Allocate(count);
    }
    // The size asked for by the last Allocate.
    std::uint32_t EntrySize() const
    {
        std::lock_guard<std::recursive_mutex> guard(this->Mutex());
        return this->mConstructor.Size();
    }
};

using VideoBufferPool = RawBufferPool<DataPoolVideoProperties>;
using AudioBufferPool = RawBufferPool<DataPoolAudioProperties>;

}  // namespace QemCore
