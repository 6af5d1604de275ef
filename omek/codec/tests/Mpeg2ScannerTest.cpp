// The MPEG-2 video header scanner.
#include "omek/codec/Mpeg2VideoScanner.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// sequence header, GOP 01:02:03:04 (closed, marker set), I picture with temporal reference 5, one slice
Bytes Unit()
{
    // The headers sit at fixed offsets that later tests index directly: sequence header at 0, GOP
    // at 12 with its four payload bytes at 16 to 19, picture at 20, slice at 28. In the picture
    // header 0x01 0x48 starts with ten bits 0000000101, temporal reference 5, followed by three
    // bits 001, type 1.
    return {0, 0, 1, 0xB3, 0x16, 0x01, 0x20, 0x13, 0xFF, 0xFF, 0xE0, 0x18,  // sequence header
            0, 0, 1, 0xB8, 0x04, 0x28, 0x62, 0x40,                          // GOP
            0, 0, 1, 0x00, 0x01, 0x48, 0xFF, 0xF8,                          // picture: tr 5, type 1
            0, 0, 1, 0x01, 0x12, 0x34, 0x56, 0x78};                         // slice
}

TEST(Mpeg2VideoScanner, FrameInfoOfAFullAccessUnit)
{
    Bytes unit = Unit();
    int type = 0, reference = 0;
    bool sequence = false, gop = false;
    GopTimeCode tc{};
    ASSERT_TRUE(Mpeg2ParseFrameInfo(static_cast<int>(unit.size()), unit.data(), &type, &reference, &sequence, &gop, &tc));
    EXPECT_EQ(type, 1);
    EXPECT_EQ(reference, 5);
    EXPECT_TRUE(sequence);
    EXPECT_TRUE(gop);
    EXPECT_EQ(tc.dropFrame, 0);
    EXPECT_EQ(tc.hours, 1);
    EXPECT_EQ(tc.minutes, 2);
    EXPECT_EQ(tc.seconds, 3);
    EXPECT_EQ(tc.pictures, 4);
    EXPECT_EQ(tc.closedGop, 1);
    // no picture header before the slice
    Bytes sliceFirst = {0, 0, 1, 0x01, 1, 2, 3, 0, 0, 1, 0x00, 0x01, 0x48, 0xFF};
    // The slice at offset 0 ends the search, so the picture header at offset 7 is not reached and
    // the call fails.
    EXPECT_FALSE(Mpeg2ParseFrameInfo(static_cast<int>(sliceFirst.size()), sliceFirst.data(), &type, &reference,
                                     &sequence, &gop, &tc));
    // The first call left this flag true, so false here shows that a failing call also resets its
    // outputs.
    EXPECT_FALSE(sequence);
    EXPECT_FALSE(Mpeg2ParseFrameInfo(10, nullptr, &type, &reference, &sequence, &gop, &tc));
}

TEST(Mpeg2VideoScanner, StartCodeAtTheLastByteIsNotFound)
{
    // The code value 0xB8 is the last of five bytes and yields 0. One byte more behind it, as in
    // the second buffer, and the same code comes back as 0x1B8, prefix byte 1 included.
    const Bytes data = {0x55, 0, 0, 1, 0xB8};
    Mpeg2VideoScanner scanner(static_cast<int>(data.size()), data.data());
    EXPECT_EQ(scanner.NextStartCode(), 0u);
    const Bytes longer = {0x55, 0, 0, 1, 0xB8, 0x00};
    Mpeg2VideoScanner second(static_cast<int>(longer.size()), longer.data());
    EXPECT_EQ(second.NextStartCode(), 0x1B8u);
}

TEST(Mpeg2VideoScanner, GopTimeCodeRewriteKeepsMarkerAndFlags)
{
    Bytes unit = Unit();
    // Byte 19 goes from 0x40 (closed GOP) to 0x60, so both flag bits are set before the rewrite
    // and a loss of either one shows.
    unit[19] |= 0x20;  // broken link
    Mpeg2SetGopTimeCode(static_cast<int>(unit.size()), unit.data(), 10, 20, 30, 12, true);
    const std::uint32_t word = (unit[16] << 24) | (unit[17] << 16) | (unit[18] << 8) | unit[19];
    // The last argument, true, lands in the top bit, which is the drop-frame flag.
    EXPECT_EQ(word >> 31, 1u);
    EXPECT_EQ((word >> 26) & 0x1F, 10u);
    EXPECT_EQ((word >> 20) & 0x3F, 20u);
    EXPECT_EQ((word >> 19) & 1, 1u);  // marker kept
    EXPECT_EQ((word >> 13) & 0x3F, 30u);
    EXPECT_EQ((word >> 7) & 0x3F, 12u);
    EXPECT_EQ(word & 0x7F, 0x60u);  // closed GOP and broken link kept
    int type = 0, reference = 0;
    bool sequence = false, gop = false;
    GopTimeCode tc{};
    ASSERT_TRUE(Mpeg2ParseFrameInfo(static_cast<int>(unit.size()), unit.data(), &type, &reference, &sequence, &gop, &tc));
    EXPECT_EQ(tc.hours, 10);
    EXPECT_EQ(tc.pictures, 12);
    // values too large for their field do not spill into the neighbours
    Mpeg2SetGopTimeCode(static_cast<int>(unit.size()), unit.data(), 0, 0, 64 + 5, 0, false);
    ASSERT_TRUE(Mpeg2ParseFrameInfo(static_cast<int>(unit.size()), unit.data(), &type, &reference, &sequence, &gop, &tc));
    // 69 is 1000101 in binary; cut to the six bits of the seconds field it leaves 5. Uncut, its
    // top bit would fall on bit 19, the marker.
    EXPECT_EQ(tc.seconds, 5);
    EXPECT_EQ(tc.minutes, 0);
    EXPECT_EQ(tc.closedGop, 1);
}

TEST(Mpeg2VideoScanner, NoGopHeaderLeavesTheBufferAlone)
{
    Bytes unit = Unit();
    unit.erase(unit.begin() + 12, unit.begin() + 20);  // drop the GOP header
    const Bytes before = unit;
    Mpeg2SetGopTimeCode(static_cast<int>(unit.size()), unit.data(), 1, 1, 1, 1, false);
    EXPECT_EQ(unit, before);
    // a GOP header after the first slice is not touched either
    Bytes late = {0, 0, 1, 0x01, 9, 9, 9, 0, 0, 1, 0xB8, 0, 0, 0, 0, 0};
    const Bytes lateBefore = late;
    // This GOP header is complete, with five bytes behind its code, so the slice in front of it is
    // the reason it stays as it was.
    Mpeg2SetGopTimeCode(static_cast<int>(late.size()), late.data(), 1, 1, 1, 1, false);
    EXPECT_EQ(late, lateBefore);
}

TEST(Mpeg2VideoScanner, UserDataAfterThePictureOnly)
{
    const Bytes unit = {0, 0, 1, 0xB2, 'D', 'T', 'G', '1', 0x41,                      // before the picture: skipped
                        0, 0, 1, 0x00, 0x01, 0x48, 0xFF, 0xF8,                         // picture
                        0, 0, 1, 0xB2, 'G', 'A', '9', '4', 3, 0xC1, 0xFF, 0xFC, 0x80,  // captions
                        0, 0, 1, 0xB2, 'D', 'T', 'G', '1', 0x41, 0xF9,                 // AFD
                        0, 0, 1, 0x01, 0x11, 0x22, 0x33};
    OmekMpegUserData record{};
    // A stale length shows that the call sets the record afresh instead of adding to what it finds
    // there.
    record.captionLength = 99;
    ASSERT_TRUE(Mpeg2VideoScanner::CollectUserData(static_cast<int>(unit.size()), unit.data(), &record));
    // Lengths leave out the four start code bytes: GA94 plus five bytes make 9, and DTG1 plus two
    // bytes make 6. The DTG1 block before the picture has only five bytes, so length 6 and afd[5]
    // identify the later one.
    EXPECT_EQ(record.captionLength, 9);
    EXPECT_EQ(record.caption[4], 3);
    EXPECT_EQ(record.afdLength, 6);
    EXPECT_EQ(record.afd[5], 0xF9);
    EXPECT_EQ(record.barLength, 0);
    EXPECT_FALSE(Mpeg2VideoScanner::CollectUserData(10, nullptr, &record));
}

TEST(Mpeg2VideoScanner, BitReaderAcrossTheCache)
{
    const Bytes data = {0xAB, 0xCD, 0xEF, 0x12, 0x34, 0x56, 0x78};
    Mpeg2VideoScanner scanner(static_cast<int>(data.size()), data.data());
    int v = 0;
    ASSERT_TRUE(scanner.ReadBits(4, &v));
    EXPECT_EQ(v, 0xA);
    ASSERT_TRUE(scanner.ReadBits(12, &v));
    EXPECT_EQ(v, 0xBCD);
    // This read covers bits 16 to 35 and so crosses a 32-bit boundary. After it 20 of the 56 bits
    // are left, too few for the 32 asked for next.
    ASSERT_TRUE(scanner.ReadBits(20, &v));
    EXPECT_EQ(v, 0xEF123);
    EXPECT_FALSE(scanner.ReadBits(32, &v));  // would read the last byte
}

}  // namespace
