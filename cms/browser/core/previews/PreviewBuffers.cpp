/*
 * Checks picture sizes, turns them into byte counts and keeps a block of whole memory pages behind
 * each view. A size change runs from PreviewBufferView::SetSize through the virtual Resize, which
 * computes the bytes for the pixel format, to PreviewBufferData::Resize, which allocates only when
 * the present block is too small. Bad sizes throw std::logic_error before any memory is touched,
 * and failed allocations throw std::bad_alloc. The block carries the reference count, so a view
 * that shares it must detach before it resizes.
 */
#include "cms/browser/core/previews/PreviewBuffers.h"

#include "platform/os/AlignedMemory.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

namespace cms {

namespace {

const char* const kInvalidDimension =
    "PreviewBufferView - width = 0 but height or height = 0 but width - invalid dimension.";

std::uint32_t ReadPageSize()
{
    const long size = ::sysconf(_SC_PAGESIZE);
    return size > 0 ? static_cast<std::uint32_t>(size) : 4096u;
}

const std::uint32_t gPageSize = ReadPageSize();

// A block of size bytes rounded up to whole pages; null for 0.
void* AllocateBlock(std::uint32_t size, std::uint32_t& capacity)
{
    capacity = 0;
    if (size == 0)
        return nullptr;
    const std::uint64_t page = PreviewBufferData::PageSize();
    // With 4096-byte pages, 5000 becomes 9095 / 4096 * 4096 = 8192. The 64-bit sum matters near
    // the top of the range, where rounding up can pass UINT32_MAX.
    const std::uint64_t rounded = (std::uint64_t(size) + page - 1) / page * page;
    if (rounded > UINT32_MAX)
        throw std::bad_alloc();
    void* block = qemos::AllocateAligned(static_cast<std::size_t>(rounded), page, nullptr);
    if (!block)
        throw std::bad_alloc();
    capacity = static_cast<std::uint32_t>(rounded);
    return block;
}

// Width x height x 4 in 64 bits, after the sides are checked.
std::uint32_t Rgba8Bytes(int width, int height)
{
    if (width < 0 || height < 0 || width > PreviewBufferView_RGBA8::MaxSide ||
        height > PreviewBufferView_RGBA8::MaxSide)
        throw std::logic_error("PreviewBufferView_RGBA8 - picture size out of range.");
    if ((width == 0) != (height == 0))
        throw std::logic_error(kInvalidDimension);
    // The largest picture, 16384 x 16384 x 4, is 2^30 bytes, so the narrowing loses nothing.
    return static_cast<std::uint32_t>(std::uint64_t(width) * std::uint64_t(height) * 4u);
}

}  // namespace

std::uint32_t PreviewBufferData::PageSize()
{
    // gPageSize is still 0 if a static initializer elsewhere gets here before this file's own has
    // run; the size is then read directly.
    return gPageSize ? gPageSize : ReadPageSize();
}

PreviewBufferData::PreviewBufferData(std::uint32_t size)
{
    Resize(size, true, false);
}

PreviewBufferData::PreviewBufferData(const PreviewBufferData& other) : QSharedData()
{
    Resize(other.mSize, true, false);
    if (mSize)
        std::memcpy(mPixels, other.mPixels, mSize);
}

PreviewBufferData::~PreviewBufferData()
{
    std::free(mBlock);
}

void PreviewBufferData::Resize(std::uint32_t size, bool reuse, bool keep)
{
    if (!(reuse && mCapacity >= size)) {
        if (keep) {
            std::uint32_t capacity = 0;
            // The new block is obtained before the old one is freed: the bytes have to be copied,
            // and a failed allocation leaves the object as it was.
            void* block = AllocateBlock(size, capacity);
            if (size && mSize)
                std::memcpy(block, mBlock, std::min(size, mSize));
            std::free(mBlock);
            mBlock = block;
            mCapacity = capacity;
        } else {
            // Nothing is kept, so the old block goes first and the two never exist together. The
            // fields are cleared because AllocateBlock may throw, and the destructor must not free
            // the old block again.
            std::free(mBlock);
            mBlock = nullptr;
            mCapacity = 0;
            mSize = 0;
            mPixels = nullptr;
            mBlock = AllocateBlock(size, mCapacity);
        }
    }
    mSize = size;
    mPixels = static_cast<unsigned char*>(mBlock);
}

PreviewBufferView::PreviewBufferView(PreviewBufferData* data, int width, int height, std::uint8_t bitsPerPixel)
    : mData(data), mWidth(width), mHeight(height), mBitsPerPixel(bitsPerPixel)
{
    if (bitsPerPixel == 0)
        throw std::logic_error("PreviewBufferView - invalid pixel size.");
    if ((width == 0) != (height == 0))
        throw std::logic_error(kInvalidDimension);
    if (width < 0 || height < 0)
        throw std::logic_error(kInvalidDimension);
    const std::uint64_t need = std::uint64_t(bitsPerPixel) * std::uint64_t(width) * std::uint64_t(height);
    if (!mData || std::uint64_t(mData->Size()) * 8u < need)
        throw std::logic_error("PreviewBufferView - preview buffer to small.");
}

PreviewBufferView::~PreviewBufferView() = default;

void PreviewBufferView::SetSize(int width, int height, bool keepContent)
{
    if ((width == 0) != (height == 0))
        throw std::logic_error(kInvalidDimension);
    Resize(width, height, keepContent);
    mWidth = width;
    mHeight = height;
}

PreviewBufferView_RGBA8::PreviewBufferView_RGBA8(int width, int height)
    : PreviewBufferView(new PreviewBufferData(Rgba8Bytes(width, height)), width, height, 32)
{
}

PreviewBufferView_RGBA8::PreviewBufferView_RGBA8(PreviewBufferData* data, int width, int height)
    : PreviewBufferView(data, width, height, 32)
{
    // Called for its exceptions only: the base class knows nothing of MaxSide.
    Rgba8Bytes(width, height);
}

std::uint32_t PreviewBufferView_RGBA8::DataSizeFor(int width, int height)
{
    return Rgba8Bytes(width, height);
}

void PreviewBufferView_RGBA8::Resize(int width, int height, bool keepContent)
{
    const std::uint32_t bytes = Rgba8Bytes(width, height);
    // Other views hold this block too. Detaching gives this view its own copy, so their pixels and
    // size stay as they are.
    if (mData->ref.loadRelaxed() > 1)
        mData.detach();
    mData->Resize(bytes, true, keepContent);
}

}  // namespace cms
