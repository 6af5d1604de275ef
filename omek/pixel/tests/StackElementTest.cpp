// Plane containers and image buffers: sizes of every layout, plane
// selection by mask, flags, reuse of allocations and refused sizes.

#include "omek/pixel/StackElement.h"
#include "platform/qemlog/LogCapture.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

namespace {

TEST(ImageBuffer, ByteSizesOfEveryLayout)
{
    struct Case {
        std::uint32_t format;
        std::int64_t perPixel;  // channels x bytes per channel
    };
    // Layout values 1, 4, 32: four channels; 2: three; others: one. Bytes
    // per channel by bits 16-23, unlisted values as one byte.
    const Case cases[] = {
        { 0x20001, 8 },  { 0x20002, 6 },   { 0x10000, 1 },   { 0x10004, 4 },  { 0x10020, 4 },  { 0x40001, 16 },
        { 0x100001, 16 }, { 0x80001, 32 }, { 0x200002, 24 }, { 0x20008, 2 },  { 0x30001, 4 },  { 0x20010, 2 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(ImageBuffer::ByteSize(3, 2, c.format), 6 * c.perPixel) << std::hex << c.format;
    EXPECT_EQ(ImageBuffer::ByteSize(3, 2, 0x20001), 48);
    EXPECT_EQ(ImageBuffer::ByteSize(3, 2, 0x20002), 36);
    EXPECT_EQ(ImageBuffer::ByteSize(3, 2, 0x10000), 6);
    EXPECT_EQ(OmekStack::BytesPerChannel(0x30001), 0);
}

TEST(ImageBuffer, PageAlignedAndReusedWhenSmaller)
{
    ImageBuffer b(100, 100, 0x20001);
    ASSERT_NE(b.data, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b.data) % 4096, 0u);
    EXPECT_EQ(b.bytes, 80000);
    char* before = b.data;
    EXPECT_EQ(b.Resize(50, 50, 0x20001), before);
    EXPECT_EQ(b.width, 50);
    EXPECT_EQ(b.bytes, 20000);
    EXPECT_EQ(b.capacityBytes, 80000);
    // Larger than the allocation: a new one.
    ASSERT_NE(b.Resize(200, 100, 0x20001), nullptr);
    EXPECT_EQ(b.capacityBytes, 160000);
}

TEST(ImageBuffer, RefusedSizesAreReported)
{
    QemLog::Capture capture;
    ImageBuffer huge(INT_MAX, INT_MAX, 0x80001);  // 2^62 pixels of 32 bytes
    EXPECT_EQ(huge.data, nullptr);
    EXPECT_EQ(huge.bytes, 0);
    ImageBuffer negative(-1, 4, 0x20001);
    EXPECT_EQ(negative.data, nullptr);
    EXPECT_TRUE(capture.Has("vrel/omek/omek_stack: ImageBuffer::Resize - invalid size"));

    StackElement e;
    EXPECT_FALSE(e.Configure(INT_MAX, INT_MAX, 0x80001, 1, false, false, 0, 0));
    EXPECT_EQ(e.PlaneData(1), nullptr);
    EXPECT_TRUE(capture.HasPart("StackElement::Configure - no buffer for plane format 0x80001"));
}

TEST(StackElement, GeometryAspectAndOffsets)
{
    StackElement e;
    EXPECT_EQ(e.aspect, 1);
    ASSERT_TRUE(e.Configure(10.2, 5, 0, 1, false, false, 0.9, 2.0));
    EXPECT_EQ(e.pixelWidth, 12);  // ceil(0.9 + 10.2)
    EXPECT_EQ(e.yOffset, 1);      // clamped
    EXPECT_EQ(e.pixelHeight, 6);
    EXPECT_DOUBLE_EQ(e.aspect, 10.2 / 5);
    ASSERT_TRUE(e.Configure(-3, 4, 0, 2, false, false, -1, 0));
    EXPECT_EQ(e.width, 0);
    EXPECT_EQ(e.xOffset, 0);
    EXPECT_EQ(e.aspect, 1);  // quotient 0
    ASSERT_TRUE(e.Configure(4, 0, 0, 2, false, false, 0, 0));
    EXPECT_EQ(e.aspect, 1);  // product 0
}

TEST(StackElement, PlanesByMaskWithFlags)
{
    StackElement e;
    ASSERT_TRUE(e.Configure(8, 4, OmekStack::kRgba16, 1, true, false, 0, 0));
    char* plane0 = e.PlaneData(1);
    ASSERT_NE(plane0, nullptr);
    EXPECT_EQ(e.PlaneBytes(1), 8 * 4 * 8);
    EXPECT_EQ(e.BytesPerChannel(1), 2);
    EXPECT_EQ(e.PlaneFormat(1), OmekStack::kRgba16 | OmekStack::kFlagA);

    // Plane 3 (mask bit 3, one channel), plane 14 (highest selector bit).
    ASSERT_NE(e.AllocatePlane(0x10008), nullptr);
    EXPECT_EQ(e.PlaneBytes(0x8), 8 * 4);
    ASSERT_NE(e.AllocatePlane(0x44000), nullptr);
    EXPECT_NE(e.planes[14], nullptr);
    EXPECT_EQ(e.PlaneBytes(0x4000), 8 * 4 * 4);
    // No selector bit, or bit 15: nothing.
    EXPECT_EQ(e.AllocatePlane(0x20000), nullptr);
    EXPECT_EQ(e.PlaneData(0x20000), nullptr);
    EXPECT_EQ(e.PlaneData(0x8000), nullptr);
    EXPECT_EQ(e.BytesPerChannel(0x2), 0);  // absent plane

    // Reconfiguring moves the flags onto the existing planes and resizes the
    // selected one in place.
    ASSERT_TRUE(e.Configure(4, 2, OmekStack::kRgba16, 1, false, true, 0, 0));
    EXPECT_EQ(e.PlaneData(1), plane0);
    EXPECT_EQ(e.PlaneFormat(0x8) & (OmekStack::kFlagA | OmekStack::kFlagB), OmekStack::kFlagB);

    e.ReleasePlanes(0x8);
    EXPECT_EQ(e.PlaneData(0x8), nullptr);
    EXPECT_NE(e.PlaneData(1), nullptr);
    e.ReleasePlanes(0);
    EXPECT_EQ(e.PlaneData(1), nullptr);
    EXPECT_EQ(e.PlaneData(0x4000), nullptr);

    // Zero sizes allocate nothing.
    StackElement empty;
    EXPECT_EQ(empty.AllocatePlane(1), nullptr);
    EXPECT_EQ(empty.mNext, nullptr);
    EXPECT_EQ(empty.mPrev, nullptr);
}

}  // namespace
