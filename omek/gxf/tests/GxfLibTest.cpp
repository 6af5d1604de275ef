// The GXF packet library's packet tests, media preamble decoding and field
// locator table reach.

#include "omek/gxf/OmekGxfLib.h"

#include <gtest/gtest.h>

#include <set>

// GetHintBorder returns the table's fields per entry if there is a usable table, and otherwise
// twice mBlockSize, 2 x 64 = 128.
TEST(GxfLib, FieldsPerEntryOfTheTableOrTwiceTheDefault)
{
    OmekGxfLib lib;
    EXPECT_EQ(lib.GetHintBorder(), 128u); // no table

    lib.mpFlt = new Omek::Huge[1000]();
    lib.mFltEntriesAllocated = 1000;
    lib.mFltEntriesFilled = 1000;
    lib.mFltFieldsPerEntry = 2;
    EXPECT_EQ(lib.GetHintBorder(), 2u);
    // A table with zero fields per entry counts as no table, even with all its entries filled.
    lib.mFltFieldsPerEntry = 0;
    EXPECT_EQ(lib.GetHintBorder(), 128u);
    // The 2 is put back so that the allocation count of 0 alone causes the fallback.
    lib.mFltFieldsPerEntry = 2;
    lib.mFltEntriesAllocated = 0;
    EXPECT_EQ(lib.GetHintBorder(), 128u);

    lib.mFltEntriesAllocated = 1000;
    lib.ClearFieldLocations();
    EXPECT_EQ(lib.mpFlt, nullptr);
    EXPECT_EQ(lib.mFltEntriesAllocated, 0u);
    EXPECT_EQ(lib.mFltEntriesFilled, 0u);
    EXPECT_EQ(lib.mFltFieldsPerEntry, 0u);
    EXPECT_EQ(lib.mBlockSize, 64u);
    EXPECT_EQ(lib.GetHintBorder(), 128u);
    lib.ClearFieldLocations(); // twice is harmless
}

TEST(GxfLib, MediaPreambleIsBigEndianAndZeroWhenShort)
{
    // The bytes differ from field to field, so a wrong offset or byte order shows. Type is byte 0,
    // track byte 1, media field bytes 2 to 5, field information 6 to 9, time line field 10 to 13
    // and flags 14.
    const unsigned char bytes[16] = {0x04, 0x21, 0x00, 0x01, 0x02, 0x03, 0xA1, 0xA2,
                                     0xA3, 0xA4, 0x80, 0x00, 0x00, 0x09, 0x5C, 0xEE};
    const MediaPreamble p = OmekGxfLib::DecodeMediaPreamble(bytes, 16);
    EXPECT_EQ(p.mMediaType, 4u);
    EXPECT_EQ(p.mTrackNumber, 0x21);
    EXPECT_EQ(p.mMediaFieldNumber, 0x00010203u);
    EXPECT_EQ(p.mFieldInformation[0], 0xA1);
    EXPECT_EQ(p.mFieldInformation[3], 0xA4);
    EXPECT_EQ(p.mTimeLineFieldNumber, 0x80000009u);
    EXPECT_EQ(p.mFlags, 0x5C);

    for (const MediaPreamble& z :
         {OmekGxfLib::DecodeMediaPreamble(bytes, 15), OmekGxfLib::DecodeMediaPreamble(nullptr, 16)}) {
        EXPECT_EQ(z.mMediaType, 0u);
        EXPECT_EQ(z.mTrackNumber, 0);
        EXPECT_EQ(z.mMediaFieldNumber, 0u);
        EXPECT_EQ(z.mFieldInformation[0], 0);
        EXPECT_EQ(z.mTimeLineFieldNumber, 0u);
        EXPECT_EQ(z.mFlags, 0);
    }
}

TEST(GxfLib, KnownPacketAndVideoMediaTypes)
{
    const std::set<int> packets = {0xBC, 0xBF, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF};
    // The range goes one past a byte on both sides. Cut to a byte, -1 would become 0xFF and pass
    // as a known type.
    for (int t = -1; t <= 0x100; ++t)
        EXPECT_EQ(OmekGxfLib::IsValidPacketType(t), packets.count(t) == 1) << t;
    const std::set<unsigned> video = {3, 4, 11, 12, 13, 14, 15, 16, 20, 22, 23, 25, 26};
    // Going past 255 serves the same end: 259 cut to a byte would be taken for type 3.
    for (unsigned t = 0; t <= 300; ++t)
        EXPECT_EQ(OmekGxfLib::IsVideoMediaType(t), video.count(t) == 1) << t;
}
