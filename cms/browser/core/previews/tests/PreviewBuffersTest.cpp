/*
 * Checks the RGBA picture buffer: its size and page-rounded capacity, the sizes it refuses, and
 * what happens to pixels when it is resized or shared. Fill writes a byte pattern that Pattern
 * later looks for, which shows whether contents survived a resize. ThrowText turns a refused size
 * into its message, so the tests can compare texts.
 */
#include "cms/browser/core/previews/PreviewBuffers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>

using cms::PreviewBufferData;
using cms::PreviewBufferView_RGBA8;

namespace {

void Fill(PreviewBufferView_RGBA8& view)
{
    // The pattern runs through all 256 byte values before it repeats: byte 0 is 3, byte 36 is 255,
    // and byte 37 wraps to 6.
    for (std::uint32_t i = 0; i < view.DataSize(); ++i)
        view.Pixels()[i] = static_cast<unsigned char>(i * 7 + 3);
}

bool Pattern(const unsigned char* pixels, std::uint32_t count)
{
    for (std::uint32_t i = 0; i < count; ++i)
        if (pixels[i] != static_cast<unsigned char>(i * 7 + 3))
            return false;
    return true;
}

std::string ThrowText(int width, int height)
{
    try {
        PreviewBufferView_RGBA8 view(width, height);
    } catch (const std::logic_error& e) {
        return e.what();
    }
    // An empty text means that the size was accepted.
    return {};
}

}  // namespace

TEST(PreviewBuffers, SizesAndCapacities)
{
    ASSERT_EQ(PreviewBufferData::PageSize(), 4096u);
    PreviewBufferView_RGBA8 empty(0, 0);
    EXPECT_EQ(empty.DataSize(), 0u);
    EXPECT_EQ(empty.Capacity(), 0u);
    EXPECT_EQ(empty.Pixels(), nullptr);

    PreviewBufferView_RGBA8 view(320, 180);
    // 320 x 180 x 4 bytes are 230400, or 56.25 pages of 4096, so the capacity is rounded up to 57
    // pages, 233472 bytes.
    EXPECT_EQ(view.DataSize(), 230400u);
    EXPECT_EQ(view.Capacity(), 233472u);
    EXPECT_EQ(view.BitsPerPixel(), 32);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(view.Pixels()) % 4096u, 0u);
}

TEST(PreviewBuffers, BadSizesThrow)
{
    const std::string dimension =
        "PreviewBufferView - width = 0 but height or height = 0 but width - invalid dimension.";
    struct Case { int width, height; bool dimensionText; };
    // 16385 is one past the largest accepted side, as the 16384 x 1 check below shows. 65536 x
    // 16384 x 4 is exactly 2^32 and would wrap to 0 in 32 bits.
    const Case cases[] = {
        {10, 0, true}, {0, 10, true}, {-1, 10, false}, {10, -1, false},
        {16385, 1, false}, {65536, 16384, false},
    };
    for (const Case& c : cases) {
        const std::string text = ThrowText(c.width, c.height);
        EXPECT_FALSE(text.empty()) << c.width << "x" << c.height;
        if (c.dimensionText) {
            EXPECT_EQ(text, dimension);
        }
    }
    EXPECT_TRUE(ThrowText(16384, 1).empty());

    PreviewBufferView_RGBA8 view(4, 4);
    EXPECT_THROW(view.SetSize(4, 0, true), std::logic_error);
    // A refused SetSize leaves the old size in place.
    EXPECT_EQ(view.Width(), 4);
}

TEST(PreviewBuffers, TooSmallOrNoPixelSize)
{
    // Inherits the base constructors, so that a test can pass in a block and a pixel size of its
    // own choice.
    struct View : cms::PreviewBufferView {
        using PreviewBufferView::PreviewBufferView;
        void Resize(int, int, bool) override {}
    };
    try {
        // 2 x 2 pixels of 32 bits need 16 bytes, and the block has 10.
        View view(new PreviewBufferData(10), 2, 2, 32);
        ADD_FAILURE();
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "PreviewBufferView - preview buffer to small.");
    }
    try {
        // Here the 16 bytes would do, so the zero pixel size is what gets refused.
        View view(new PreviewBufferData(16), 2, 2, 0);
        ADD_FAILURE();
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "PreviewBufferView - invalid pixel size.");
    }
}

TEST(PreviewBuffers, ShrinkAndGrowKeepPixels)
{
    PreviewBufferView_RGBA8 view(320, 180);
    Fill(view);
    unsigned char* const block = view.Pixels();
    // 57600 bytes fit into the block already held, so neither its address nor its capacity
    // changes.
    view.SetSize(160, 90, true);
    EXPECT_EQ(view.Pixels(), block);
    EXPECT_EQ(view.DataSize(), 57600u);
    EXPECT_EQ(view.Capacity(), 233472u);
    EXPECT_TRUE(Pattern(view.Pixels(), 57600));

    view.SetSize(640, 360, true);
    EXPECT_EQ(view.DataSize(), 921600u);
    // 921600 bytes are exactly 225 pages, so nothing is added by rounding.
    EXPECT_EQ(view.Capacity(), 921600u);
    EXPECT_TRUE(Pattern(view.Pixels(), 57600));

    view.SetSize(0, 0, false);
    EXPECT_EQ(view.DataSize(), 0u);
}

TEST(PreviewBuffers, ResizeLeavesSharedBlockAlone)
{
    PreviewBufferView_RGBA8 first(8, 8);
    Fill(first);
    PreviewBufferView_RGBA8 second(first);
    EXPECT_EQ(second.Pixels(), first.Pixels());
    // The 64 bytes would fit into the shared block, yet second must move to its own, or the memset
    // below would wipe first's pixels.
    second.SetSize(4, 4, true);
    std::memset(second.Pixels(), 0, second.DataSize());
    EXPECT_NE(second.Pixels(), first.Pixels());
    EXPECT_EQ(first.DataSize(), 256u);
    EXPECT_TRUE(Pattern(first.Pixels(), 256));
}
