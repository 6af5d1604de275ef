// Image containers of the scalers: ImageBuffer, one page-aligned plane of
// pixels with its geometry and sample format, and StackElement, a container
// of up to 15 such planes addressed by bit masks.
//
// Format word, shared by planes and masks:
//   bits 0-15   plane selector and channel layout: the highest set bit
//               (0..14) names the plane; the values 1, 4 and 32 mean 4
//               channels, 2 means 3 channels, any other value 1 channel
//   bits 16-23  bytes per channel: 0x10000 one, 0x20000 two, 0x40000 and
//               0x100000 four, 0x80000 and 0x200000 eight; other values
//               count as one byte for sizes and as 0 in BytesPerChannel
//   bit 24, 25  flags A and B (set on the container, copied into its planes)
// The scalers use 0x20001: plane 0, four channels of two bytes.
#pragma once

#include <cstdint>

namespace OmekStack {

constexpr std::uint32_t kRgba16 = 0x20001;
constexpr std::uint32_t kFlagA = 1u << 24;
constexpr std::uint32_t kFlagB = 1u << 25;
constexpr int kPlaneCount = 15;

// Channels of the format's layout (1, 3 or 4).
int Channels(std::uint32_t format);
// Bytes per channel as the format names them; 0 for a value not listed.
int BytesPerChannel(std::uint32_t format);
// The plane the format selects (0..14), or -1 when it selects none.
int PlaneIndex(std::uint32_t format);

}  // namespace OmekStack

class ImageBuffer {
public:
    // Allocates through Resize; data stays null when that fails.
    ImageBuffer(int width, int height, std::uint32_t format);
    virtual ~ImageBuffer();
    ImageBuffer(const ImageBuffer&) = delete;
    ImageBuffer& operator=(const ImageBuffer&) = delete;

    // data sized for width x height pixels of the format. The allocation
    // stays when it is large enough (only width, height, bytes and format
    // change); otherwise it is replaced by one of the byte count + 4096
    // bytes. Null, logged, when the size is negative, overflows or cannot
    // be allocated (the buffer then holds nothing).
    char* Resize(int width, int height, std::uint32_t format);

    // width x height x bytes per channel x channels; -1 for a negative size
    // or one that does not fit 64 bits.
    static std::int64_t ByteSize(int width, int height, std::uint32_t format);

    char* data = nullptr;  // aligned to 4096 bytes inside raw
    char* raw = nullptr;
    std::int32_t capacityWidth = 0, capacityHeight = 0;
    std::int64_t capacityBytes = 0;
    std::int32_t width = 0, height = 0;
    std::int64_t bytes = 0;
    std::uint32_t format = 0;
};

// The list node a StackElement derives from: two links, cleared.
template <class T>
class Node {
public:
    Node() = default;
    virtual ~Node() = default;
    T* mNext = nullptr;
    T* mPrev = nullptr;
};

class StackElement : public Node<StackElement> {
public:
    StackElement();
    ~StackElement() override;
    StackElement(const StackElement&) = delete;
    StackElement& operator=(const StackElement&) = delete;

    // Sets the geometry (negative sizes count as 0, offsets are clamped to
    // 0..1, pixelWidth = ceil(xOffset + width), likewise the height), the
    // flags of the container and of every plane, and, for a non-zero
    // format, allocates or resizes the plane the format selects. False only
    // when that plane gets no buffer.
    bool Configure(double width, double height, std::uint32_t format, double pixelAspect, bool flagA, bool flagB,
                   double xOffset, double yOffset);

    // The plane named by mask's highest selector bit, with the container's
    // flags added to its format, created or resized to pixelWidth x
    // pixelHeight. Its data, or null when the mask selects nothing, a size
    // is 0 or the buffer has none.
    char* AllocatePlane(std::uint32_t mask);
    char* PlaneData(std::uint32_t mask) const;
    std::uint32_t PlaneFormat(std::uint32_t mask) const;   // 0 when absent
    int BytesPerChannel(std::uint32_t mask) const;         // 0 when absent
    std::int64_t PlaneBytes(std::uint32_t mask) const;     // 0 when absent
    // Destroys every plane whose format shares a bit with mask (every plane
    // for mask 0) and clears those bits in flags.
    void ReleasePlanes(std::uint32_t mask);

    ImageBuffer* planes[OmekStack::kPlaneCount] = {};
    std::int32_t pixelWidth = 0, pixelHeight = 0;
    std::uint32_t flags = 0;
    double aspect = 1;
    double xOffset = 0, yOffset = 0;
    double width = 0, height = 0;

private:
    ImageBuffer* Plane(std::uint32_t mask) const;
};
