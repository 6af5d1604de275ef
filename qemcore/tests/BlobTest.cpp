/*
 * Checks how a page-aligned memory buffer grows, shrinks, refuses bad sizes and changes hands.
 * Request hands back the existing memory and sets kept when that memory is big enough; otherwise
 * it allocates whole pages. The tests read the public fields afterwards to see which of the two
 * paths was taken.
 */
#include "qemcore/Blob.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

bool PageAligned(const void* p)
{
    return reinterpret_cast<std::uintptr_t>(p) % QemCore::Blob::PageSize() == 0;
}

TEST(Blob, RequestAllocatesWholePagesAndReusesThem)
{
    const int page = QemCore::Blob::PageSize();
    QemCore::Blob blob;
    char* first = blob.Request(100);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(PageAligned(first));
    EXPECT_EQ(blob.allocated, page);
    EXPECT_EQ(blob.size, 100);
    EXPECT_FALSE(blob.kept);

    std::memcpy(first, "content", 8);
    EXPECT_EQ(blob.Request(50), first);
    EXPECT_EQ(blob.size, 50);
    EXPECT_TRUE(blob.kept);
    EXPECT_STREQ(blob.data, "content");

    char* larger = blob.Request(page + 1);
    ASSERT_NE(larger, nullptr);
    EXPECT_TRUE(PageAligned(larger));
    // One byte more than a page rounds up to two pages, and kept drops back to false because this
    // memory is new.
    EXPECT_EQ(blob.allocated, 2 * page);
    EXPECT_EQ(blob.size, page + 1);
    EXPECT_FALSE(blob.kept);
}

TEST(Blob, ZeroNegativeAndHugeSizesGiveAnEmptyBlob)
{
    for (int size : {0, -1, -4096, 0x7fffffff}) {
        // Starts with memory in hand, so the checks show that a refused size also gives up the old
        // block.
        QemCore::Blob blob(4096);
        blob.Allocate(size);
        EXPECT_EQ(blob.data, nullptr) << size;
        EXPECT_EQ(blob.allocated, 0) << size;
        EXPECT_EQ(blob.size, 0) << size;
        EXPECT_FALSE(blob.kept) << size;
    }
    QemCore::Blob blob;
    EXPECT_EQ(blob.Request(0x7fffffff), nullptr);
}

TEST(Blob, SwapExchangesMemoryAndClearsKept)
{
    QemCore::Blob full(QemCore::Blob::PageSize());
    QemCore::Blob empty;
    full.Request(10);
    ASSERT_TRUE(full.kept);
    char* memory = full.data;
    full.Swap(empty);
    EXPECT_EQ(full.data, nullptr);
    EXPECT_EQ(full.allocated, 0);
    EXPECT_EQ(empty.data, memory);
    EXPECT_EQ(empty.allocated, QemCore::Blob::PageSize());
    EXPECT_EQ(empty.size, 10);
    EXPECT_FALSE(full.kept);
    EXPECT_FALSE(empty.kept);
}

}  // namespace
