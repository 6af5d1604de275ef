// The pixel memory of preview pictures: a page-aligned block that views
// share (implicitly, copy on resize) and that grows and shrinks in place, so
// that a loader can decode at the requested size and shrink afterwards
// without copying.
#pragma once

#include <QExplicitlySharedDataPointer>
#include <QSharedData>

#include <cstdint>

namespace cms {

// One block of pixel memory; capacity is a multiple of the page size or 0.
class PreviewBufferData : public QSharedData {
public:
    explicit PreviewBufferData(std::uint32_t size);
    PreviewBufferData(const PreviewBufferData& other);
    PreviewBufferData& operator=(const PreviewBufferData&) = delete;
    virtual ~PreviewBufferData();

    // Sets the size in use. With reuse, a block large enough stays; with
    // keep, the first min(old, new) bytes survive a reallocation.
    void Resize(std::uint32_t size, bool reuse, bool keep);

    std::uint32_t Size() const { return mSize; }
    std::uint32_t Capacity() const { return mCapacity; }
    unsigned char* Pixels() const { return mPixels; }

    // The system's page size, read once (4096 when it reports none).
    static std::uint32_t PageSize();

private:
    std::uint32_t mSize = 0;
    unsigned char* mPixels = nullptr;
    std::uint32_t mCapacity = 0;
    void* mBlock = nullptr;
};

// Width, height and pixel size over a shared block.
class PreviewBufferView {
public:
    PreviewBufferView(PreviewBufferData* data, int width, int height, std::uint8_t bitsPerPixel);
    virtual ~PreviewBufferView();

    // Throws std::logic_error when exactly one of width and height is 0.
    void SetSize(int width, int height, bool keepContent);

    int Width() const { return mWidth; }
    int Height() const { return mHeight; }
    std::uint8_t BitsPerPixel() const { return mBitsPerPixel; }
    unsigned char* Pixels() const { return mData->Pixels(); }
    std::uint32_t DataSize() const { return mData->Size(); }
    std::uint32_t Capacity() const { return mData->Capacity(); }

protected:
    virtual void Resize(int width, int height, bool keepContent) = 0;

    QExplicitlySharedDataPointer<PreviewBufferData> mData;

private:
    int mWidth;
    int mHeight;
    std::uint8_t mBitsPerPixel;
};

// 8-bit RGBA, rows without padding: the data size is width x height x 4.
class PreviewBufferView_RGBA8 : public PreviewBufferView {
public:
    // The largest width or height a picture may have.
    static constexpr int MaxSide = 16384;

    // Throws std::logic_error for a negative side, a side beyond MaxSide or
    // exactly one zero side.
    PreviewBufferView_RGBA8(int width, int height);
    // A view of pixels already in data (at least width x height x 4 bytes),
    // which it takes over; the same checks.
    PreviewBufferView_RGBA8(PreviewBufferData* data, int width, int height);

    // The data size of a picture of width x height, with the constructor's
    // checks (and its exceptions).
    static std::uint32_t DataSizeFor(int width, int height);

protected:
    void Resize(int width, int height, bool keepContent) override;
};

}  // namespace cms
