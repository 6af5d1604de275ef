// The byte order of the maker's extension header.

#include "omek/io/omek_io.h"
#include "platform/qemlog/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// A header in this machine's order: magic, an item of two numbers, an item
// of 12 bytes of text, an "ANC" item of 4 bytes, the end.
std::vector<std::uint32_t> NativeHeader()
{
    return { 0xFEEDF00Du, 0x08000101u, 0x11223344u, 0x55667788u,
             0x0C000181u, 0x64636261u, 0x68676665u, 0x6C6B6A69u,
             0x04434E41u, 0x01020304u, 0u,          0u };
}

std::vector<std::uint32_t> Swapped(std::vector<std::uint32_t> words)
{
    for (std::uint32_t& w : words)
        w = __builtin_bswap32(w);
    return words;
}

int Bytes(const std::vector<std::uint32_t>& words)
{
    return static_cast<int>(words.size() * 4);
}

}  // namespace

TEST(ExtensionHeaderTest, NumbersAreSwappedAndBytesKept)
{
    const std::vector<std::uint32_t> native = NativeHeader();
    std::vector<std::uint32_t> words = native;
    ASSERT_TRUE(OmekIo::QemExtensionByteorder(words.data(), Bytes(words), false));
    // Magic, item headers and numbers in the other order; text bytes as they were.
    std::vector<std::uint32_t> expected = Swapped(native);
    for (int i : { 5, 6, 7, 9 })
        expected[static_cast<std::size_t>(i)] = native[static_cast<std::size_t>(i)];
    EXPECT_EQ(words, expected);
    ASSERT_TRUE(OmekIo::QemExtensionByteorder(words.data(), Bytes(words), true));
    EXPECT_EQ(words, native);
}

TEST(ExtensionHeaderTest, AHeaderInTheWantedOrderOrWithoutMagicStaysAsItIs)
{
    std::vector<std::uint32_t> words = NativeHeader();
    EXPECT_TRUE(OmekIo::QemExtensionByteorder(words.data(), Bytes(words), true));
    EXPECT_EQ(words, NativeHeader());
    std::vector<std::uint32_t> foreign = Swapped(NativeHeader());
    EXPECT_TRUE(OmekIo::QemExtensionByteorder(foreign.data(), Bytes(foreign), false));
    EXPECT_EQ(foreign, Swapped(NativeHeader()));

    std::vector<std::uint32_t> none = { 0x12345678u, 0x08000101u, 1u, 2u, 0u };
    const std::vector<std::uint32_t> before = none;
    QemLog::Capture log;
    EXPECT_FALSE(OmekIo::QemExtensionByteorder(none.data(), Bytes(none), true));
    EXPECT_EQ(none, before);
    EXPECT_TRUE(log.OmekTexts().empty());
}

TEST(ExtensionHeaderTest, AnItemRunningPastTheBlockIsRefused)
{
    // The second item claims 64 bytes where 8 are left.
    std::vector<std::uint32_t> words = { 0xFEEDF00Du, 0x08000101u, 1u, 2u, 0x40000101u, 3u, 4u };
    QemLog::Capture log;
    EXPECT_FALSE(OmekIo::QemExtensionByteorder(words.data(), Bytes(words), false));
    EXPECT_TRUE(log.Has("vrel/omek/omek_pvfs: OmekIo::QemExtensionByteorder - buffer overflow"));
    // What came before the bad item is converted.
    EXPECT_EQ(words[2], __builtin_bswap32(1u));
    EXPECT_EQ(words[4], 0x40000101u);
}
