/*
 * Checks page-aligned allocation: sizes are rounded up to whole 4096-byte blocks, and a refused
 * size gives a null pointer, an allocated size of 0 and a log line. Each block obtained is
 * released through alignedFreeAndClear, which also nulls the caller's pointer.
 */
#include "qemcore/AlignedMemory.h"

#include "platform/qemlog/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

TEST(AlignedMemory, BlocksAreAlignedAndRoundedUp)
{
    struct Case {
        std::size_t size;
        std::size_t allocated;
    };
    for (const Case& c : {Case{1, 4096}, Case{4096, 4096}, Case{4097, 8192}, Case{0x1000000, 0x1000000}}) {
        // Starts at a value no case expects, so an output left unset is noticed.
        std::size_t allocated = 7;
        unsigned char* block = static_cast<unsigned char*>(allocatePageAligned(c.size, allocated));
        ASSERT_NE(block, nullptr) << c.size;
        EXPECT_EQ(allocated, c.allocated) << c.size;
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % ioAlignment(), 0u) << c.size;
        std::memset(block, 0x5A, allocated);  // the whole rounded size is usable
        alignedFreeAndClear(block);
        EXPECT_EQ(block, nullptr);
    }
    EXPECT_EQ(ioAlignment(), 4096u);
}

TEST(AlignedMemory, RefusedSizesGiveNoBlockAndAreLogged)
{
    QemLog::Capture capture;
    // The largest size_t cannot be rounded up to 4096 without overflow. Half of it can, but is far
    // more memory than can be had.
    for (std::size_t size : {std::size_t{0}, static_cast<std::size_t>(-1), static_cast<std::size_t>(-1) / 2}) {
        std::size_t allocated = 7;
        EXPECT_EQ(allocatePageAligned(size, allocated), nullptr) << size;
        EXPECT_EQ(allocated, 0u) << size;
    }
    EXPECT_TRUE(capture.Has("vrel/qemcore/AlignedMemory: allocatePageAligned - size == 0"));
    EXPECT_TRUE(capture.Has("vrel/qemcore/AlignedMemory: allocatePageAligned - size out of range"));
    EXPECT_TRUE(capture.Has("vrel/qemcore/AlignedMemory: allocatePageAligned - posix_memalign() failed"));

    char* none = nullptr;
    alignedFreeAndClear(none);  // freeing nothing is harmless
    EXPECT_EQ(none, nullptr);
}

}  // namespace
