// Render format codes: the packing of every storage family (checked on the
// test model with the worked bytes of the format description) and the
// derived pitch of the library against the model's table of formulas.
#include "render/QemRenderFormat.h"

#include "testing/render/PixelReference.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using namespace qemrendertest;

std::vector<std::uint8_t> Line(std::initializer_list<int> bytes)
{
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

TEST(PixelReference, WorkedBytesOfThePackings)
{
    struct Case {
        int family;
        std::vector<std::uint8_t> bytes;
        std::vector<std::uint32_t> values;
    };
    const Case cases[] = {
        {0x05, Line({0x80, 0, 0, 0}), {512, 0, 0}},
        {0x07, Line({0x80, 0, 0, 0}), {0, 0, 32}},       // bits 11-2 of 0x00000080
        {0x0e, Line({0, 0, 0x0a, 0xbc}), {0xabc, 0}},
        {0x0f, Line({0xbc, 0x0a, 0}), {0xabc}},
        {0x05, Line({0x00, 0x40, 0x20, 0x0c}), {1, 2, 3}},
        {0x06, Line({0x00, 0xc0, 0x20, 0x04}), {1, 2, 3}},
        {0x11, Line({0x12, 0x34}), {4660}},
        {0x10, Line({0x12, 0x34}), {13330}},
        {0x05, Line({0xff, 0xe0, 0x00, 0x00}), {1023, 512, 0}},
        {0x06, Line({0xff, 0xe0, 0x00, 0x00}), {0, 512, 1023}},
        // v210: word 0 holds Cb0, Y0, Cr0 from bit 0 upward.
        {0x09, Line({0x01, 0x08, 0x30, 0x00}), {1, 2, 3}},
        {0x12, Line({0x3f, 0x80, 0, 0}), {0x3f800000}},
        {0x01, Line({0, 0, 0x80, 0x3f}), {0x3f800000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.family);
        for (std::size_t k = 0; k < c.values.size(); ++k)
            EXPECT_EQ(ReadValue(c.family, c.bytes.data(), std::int64_t(c.bytes.size()), std::int64_t(k)),
                      c.values[k])
                << "value " << k;
        // Writing the values into a clean line gives the same bytes.
        std::vector<std::uint8_t> written(c.bytes.size(), 0);
        for (std::size_t k = 0; k < c.values.size(); ++k)
            WriteValue(c.family, written.data(), std::int64_t(k), c.values[k]);
        EXPECT_EQ(written, c.bytes);
    }
}

// Every family: a stream written value by value reads back, and the values
// fill the bytes the line length formula gives and no more.
TEST(PixelReference, EveryFamilyPacksItsStreamDensely)
{
    for (int family : kAllFamilies) {
        SCOPED_TRACE(family);
        const int values = 24;
        const std::int64_t bytes = ReferenceLineBytes(family, 12, values);
        std::vector<std::uint8_t> line(std::size_t(bytes) + 8, 0);
        const std::uint32_t max = MaxValue(family) ? MaxValue(family) : 0xffffffffu;
        for (int k = 0; k < values; ++k)
            WriteValue(family, line.data(), k, max);
        for (int k = 0; k < values; ++k)
            EXPECT_EQ(ReadValue(family, line.data(), bytes, k), max);
        for (std::size_t b = std::size_t(bytes); b < line.size(); ++b)
            EXPECT_EQ(line[b], 0) << "byte " << b;
        // The 10-bit spare bits stay clear: every set bit belongs to a value.
        int setBits = 0;
        for (std::uint8_t byte : line)
            setBits += __builtin_popcount(byte);
        EXPECT_EQ(setBits, values * (max == 0xffffffffu ? 32 : __builtin_popcount(max)));
    }
}

TEST(RenderFormat, DerivedPitchExamples)
{
    using QemRenderFormat::DefaultPitch;
    struct Case {
        int family, layout, width;
        std::uint32_t flags;
        std::int64_t pitch;
    };
    const Case cases[] = {
        {0x09, 12, 1, 0, 4},    {0x09, 12, 2, 0, 4},     {0x09, 12, 3, 0, 4},     {0x09, 12, 4, 0, 8},
        {0x09, 12, 1, 0x10, 2}, {0x09, 12, 2, 0x10, 3},  {0x09, 12, 3, 0x10, 4},  {0x09, 12, 4, 0x10, 6},
        {0x09, 1, 6, 0, 16},    {0x09, 1, 2, 0, 8},      {0x09, 1, 2, 0x10, 6},   {0x0d, 12, 1, 0, 4},
        {0x0d, 12, 1, 0x10, 2}, {0x0d, 12, 3, 0, 8},     {0x0d, 12, 3, 0x10, 5},  {0x0e, 12, 3, 0, 8},
        {0x0f, 12, 3, 0x10, 5}, {0x02, 6, 5, 0, 16},     {0x02, 6, 5, 0x10, 15},  {0x02, 12, 5, 0, 8},
        {0x02, 12, 5, 0x10, 5}, {0x05, 12, 4, 0, 8},     {0x05, 12, 4, 0x10, 6},  {0x05, 1, 6, 0, 16},
        {0x05, 1, 4, 0, 12},    {0x05, 10, 1, 0, 8},     {0x10, 12, 3, 0, 8},     {0x11, 12, 3, 0x10, 6},
        {0x10, 6, 3, 0, 20},    {0x11, 6, 3, 0x10, 18},  {0x10, 8, 3, 0, 24},     {0x11, 8, 3, 0x10, 24},
        {0x02, 1, 1920, 0, 3840}, {0x05, 1, 1920, 0, 5120}, {0x11, 7, 1920, 0, 11520},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DefaultPitch(c.family, c.layout, c.width, c.flags), c.pitch)
            << std::hex << "family " << c.family << std::dec << " layout " << c.layout << " width " << c.width
            << " flags " << c.flags;
}

// The library's pitch rule (stream bytes of the line's values) against the
// table of formulas, for every family, layout and many widths.
TEST(RenderFormat, DerivedPitchFollowsTheTableEverywhere)
{
    for (int family : kAllFamilies)
        for (int layout : kImportLayouts)
            for (int width = 0; width <= 60; ++width)
                for (std::uint32_t flags : {0u, 0x10u}) {
                    ASSERT_EQ(QemRenderFormat::DefaultPitch(family, layout, width, flags),
                              ReferencePitch(family, layout, width, flags))
                        << family << " " << layout << " " << width << " " << flags;
                }
    // Large widths stay exact in 64 bits.
    EXPECT_EQ(QemRenderFormat::DefaultPitch(0x01, 5, 0x7fffffff, 0), std::int64_t(0x7fffffff) * 16);
}

TEST(RenderFormat, CodeFields)
{
    using namespace QemRenderFormat;
    EXPECT_EQ(FamilyOf(0x10206), 0x02);
    EXPECT_EQ(LayoutOf(0x10206), 6);
    EXPECT_TRUE(IsFlipped(0x10206));
    EXPECT_FALSE(IsFlipped(0x0901));
    for (int family = 0; family < 0x100; ++family)
        EXPECT_EQ(IsFamily(family), family == 0x01 || family == 0x02 || (family >= 0x04 && family <= 0x12))
            << family;
    for (int layout = 0; layout < 0x100; ++layout)
        EXPECT_EQ(IsLayout(layout), (layout >= 1 && layout <= 13) || (layout >= 17 && layout <= 20)) << layout;
}

}  // namespace
