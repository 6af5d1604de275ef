/*
 * Holds up to 15 planes of pixels per container, each in a page-aligned buffer that is reused
 * while it is large enough. One format word both selects the plane and describes its samples, so
 * the same value serves to allocate a plane and to look it up. Configure stores geometry and flags
 * first and then lets AllocatePlane build or resize the selected plane from them; a direct call of
 * AllocatePlane relies on the geometry already being set. The container owns its planes until
 * ReleasePlanes or the destructor deletes them, and a pixel pointer holds only until its plane is
 * reallocated or released.
 */
#include "omek/pixel/StackElement.h"

#include "omek/pixel/OmekPixelLog.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>

namespace OmekStack {

// Compares the whole low 16 bits, not the highest bit as PlaneIndex does: 0x3 selects plane 1 but
// counts as one channel.
int Channels(std::uint32_t format)
{
    switch (format & 0xFFFF) {
    case 1:
    case 4:
    case 32: return 4;
    case 2: return 3;
    default: return 1;
    }
}

int BytesPerChannel(std::uint32_t format)
{
    switch (format & 0xFF0000) {
    case 0x10000: return 1;
    case 0x20000: return 2;
    case 0x40000:
    case 0x100000: return 4;
    case 0x80000:
    case 0x200000: return 8;
    default: return 0;
    }
}

int PlaneIndex(std::uint32_t format)
{
    const std::uint32_t selector = format & 0xFFFF;
    // Without a set bit the search below would run past bit 0.
    if (!selector)
        return -1;
    int bit = 15;
    while (!(selector & (1u << bit)))
        --bit;
    // 0x20001 gives plane 0 and selector 6 gives plane 2; bit 15 has no plane, so 0x8000 gives -1.
    return bit < kPlaneCount ? bit : -1;
}

}  // namespace OmekStack

namespace {
constexpr std::int64_t kPage = 4096;
}

ImageBuffer::ImageBuffer(int w, int h, std::uint32_t f)
{
    Resize(w, h, f);
}

ImageBuffer::~ImageBuffer()
{
    std::free(raw);
}

std::int64_t ImageBuffer::ByteSize(int w, int h, std::uint32_t f)
{
    if (w < 0 || h < 0)
        return -1;
    const int perChannel = OmekStack::BytesPerChannel(f);
    // 1920 x 1080 in format 0x20001 has a unit of 2 * 4 = 8 bytes, 16588800 bytes in all.
    const std::int64_t unit = static_cast<std::int64_t>(perChannel ? perChannel : 1) * OmekStack::Channels(f);
    std::int64_t n = 0;
    if (__builtin_mul_overflow(static_cast<std::int64_t>(w), static_cast<std::int64_t>(h), &n) ||
        __builtin_mul_overflow(n, unit, &n))
        return -1;
    return n;
}

char* ImageBuffer::Resize(int w, int h, std::uint32_t f)
{
    const std::int64_t n = ByteSize(w, h, f);
    // Reuse leaves the old pixels and the capacity fields as they are. A size of 0 is valid too
    // and still gets a non-null data pointer.
    if (n >= 0 && raw && n <= capacityBytes) {
        width = w;
        height = h;
        bytes = n;
        format = f;
        return data;
    }
    // The old block goes before the new one is requested, so a failed call loses the previous
    // pixels as well.
    std::free(raw);
    raw = data = nullptr;
    capacityWidth = capacityHeight = width = height = 0;
    capacityBytes = bytes = 0;
    format = f;
    if (n < 0 || n > std::numeric_limits<std::int64_t>::max() - kPage) {
        GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_STACK_SOURCE "ImageBuffer::Resize - invalid size");
        return nullptr;
    }
    raw = static_cast<char*>(std::malloc(static_cast<std::size_t>(n + kPage)));
    if (!raw) {
        GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_STACK_SOURCE "ImageBuffer::Resize - allocation failed");
        return nullptr;
    }
    const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(raw);
    // Skips at most 4095 bytes, which the extra page covers: an address 16 bytes into a page moves
    // on by 4080, an aligned one by 0.
    data = raw + ((kPage - static_cast<std::int64_t>(address % kPage)) % kPage);
    capacityWidth = width = w;
    capacityHeight = height = h;
    capacityBytes = bytes = n;
    return data;
}

StackElement::StackElement() = default;

StackElement::~StackElement()
{
    ReleasePlanes(0);
}

ImageBuffer* StackElement::Plane(std::uint32_t mask) const
{
    const int index = OmekStack::PlaneIndex(mask);
    return index < 0 ? nullptr : planes[index];
}

bool StackElement::Configure(double w, double h, std::uint32_t format, double pixelAspect, bool flagA, bool flagB,
                             double x, double y)
{
    // NaN counts as 0 like a negative size.
    width = w > 0 ? w : 0;
    height = h > 0 ? h : 0;
    xOffset = x > 0 ? (x < 1 ? x : 1) : 0;
    yOffset = y > 0 ? (y < 1 ? y : 1) : 0;
    // The fractional offset can add a pixel: xOffset 0.25 with width 10 gives ceil(10.25) = 11.
    const double pw = std::ceil(xOffset + width), ph = std::ceil(yOffset + height);
    const double limit = std::numeric_limits<std::int32_t>::max();
    pixelWidth = static_cast<std::int32_t>(pw < limit ? pw : limit);
    pixelHeight = static_cast<std::int32_t>(ph < limit ? ph : limit);
    const double product = height * pixelAspect;
    aspect = product != 0 ? width / product : 1;
    if (aspect == 0 || std::isnan(aspect))
        aspect = 1;

    flags = 0;
    if (flagA || (format & OmekStack::kFlagA))
        flags |= OmekStack::kFlagA;
    if (flagB)
        flags |= OmekStack::kFlagB;
    // Existing planes take the new flags only; their buffers keep the old size until AllocatePlane
    // is called for them.
    for (ImageBuffer* plane : planes)
        if (plane)
            plane->format = (plane->format & ~(OmekStack::kFlagA | OmekStack::kFlagB)) | flags;

    if (format == 0)
        return true;
    if (!AllocatePlane(format)) {
        GlobalOmekLog.Logf(OmekLogError, __LINE__,
                           OMEK_STACK_SOURCE "StackElement::Configure - no buffer for plane format 0x%x "
                                             "(%d x %d)",
                           format, pixelWidth, pixelHeight);
        return false;
    }
    return true;
}

char* StackElement::AllocatePlane(std::uint32_t mask)
{
    const int index = OmekStack::PlaneIndex(mask);
    if (index < 0 || pixelWidth == 0 || pixelHeight == 0)
        return nullptr;
    // Flag bits in the mask are replaced by those of the container.
    const std::uint32_t format = (mask & ~(OmekStack::kFlagA | OmekStack::kFlagB)) | flags;
    if (planes[index])
        return planes[index]->Resize(pixelWidth, pixelHeight, format);
    // The object stays in its slot even if its own allocation failed; data is then null and a
    // later call tries Resize again.
    planes[index] = new (std::nothrow) ImageBuffer(pixelWidth, pixelHeight, format);
    if (!planes[index]) {
        GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_STACK_SOURCE "StackElement::AllocatePlane - new failed");
        return nullptr;
    }
    return planes[index]->data;
}

char* StackElement::PlaneData(std::uint32_t mask) const
{
    const ImageBuffer* plane = Plane(mask);
    return plane ? plane->data : nullptr;
}

std::uint32_t StackElement::PlaneFormat(std::uint32_t mask) const
{
    const ImageBuffer* plane = Plane(mask);
    return plane ? plane->format : 0;
}

int StackElement::BytesPerChannel(std::uint32_t mask) const
{
    const ImageBuffer* plane = Plane(mask);
    return plane ? OmekStack::BytesPerChannel(plane->format) : 0;
}

std::int64_t StackElement::PlaneBytes(std::uint32_t mask) const
{
    const ImageBuffer* plane = Plane(mask);
    if (!plane)
        return 0;
    // Computed from the container's current size, not the plane's own, and 0 for an unlisted
    // sample size, so it can differ from the plane's bytes field.
    return static_cast<std::int64_t>(OmekStack::BytesPerChannel(plane->format)) *
           OmekStack::Channels(plane->format) * pixelWidth * pixelHeight;
}

void StackElement::ReleasePlanes(std::uint32_t mask)
{
    for (ImageBuffer*& plane : planes) {
        // Matches any shared bit, not the plane index: mask 0x20001 destroys every plane of
        // two-byte samples.
        if (plane && (mask == 0 || (plane->format & mask))) {
            delete plane;
            plane = nullptr;
        }
    }
    flags &= mask == 0 ? 0u : ~mask;
}
