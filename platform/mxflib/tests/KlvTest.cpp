// BER lengths and KLV reading of the MXF layer, without a dictionary.
#include "platform/mxflib/Klv.h"
#include "platform/mxflib/MXFFile.h"

#include <gtest/gtest.h>

#include <vector>

using namespace mxflib;

namespace {

using Bytes = std::vector<UInt8>;

Bytes Ber(UInt64 length, UInt32 size)
{
    UInt8 out[16];
    const UInt32 used = MakeBER(out, sizeof out, length, size);
    return Bytes(out, out + used);
}

} // namespace

TEST(MxflibBer, FormsOfMakeBer)
{
    struct Case {
        UInt64 length;
        UInt32 size;
        Bytes expected; // empty: refused
    };
    const Case cases[] = {
        {0, 0, {0x00}},
        {0x7F, 0, {0x7F}},
        {0x80, 0, {0x81, 0x80}},
        {0x100, 0, {0x82, 0x01, 0x00}},
        {5, 1, {0x05}},
        {0x80, 1, {}}, // the short form holds lengths below 0x80 only
        {5, 4, {0x83, 0x00, 0x00, 0x05}},
        {0xFFFFFF, 4, {0x83, 0xFF, 0xFF, 0xFF}},
        {0x1000000, 4, {}}, // needs four length bytes
        {0x0102030405060708ull, 9, {0x88, 1, 2, 3, 4, 5, 6, 7, 8}},
        {1, 10, {}}, // more than eight length bytes
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Ber(c.length, c.size), c.expected) << c.length << " in " << c.size;
        const DataChunkPtr chunk = MakeBER(c.length, c.size);
        EXPECT_EQ(static_cast<bool>(chunk), !c.expected.empty());
    }
    UInt8 small[2];
    EXPECT_EQ(MakeBER(small, sizeof small, 0x100, 0), 0u) << "does not fit the buffer";
}

TEST(MxflibBer, ReadBerTakesWellFormedAndRefusesMalformedLengths)
{
    struct Case {
        Bytes in;
        Length expected; // -1: malformed
        std::size_t used;
    };
    const Case cases[] = {
        {{0x05, 0xAA}, 5, 1},
        {{0x83, 0x00, 0x01, 0x00}, 256, 4},
        {{0x88, 0, 0, 0, 0, 0, 0, 0, 1}, 1, 9},
        {{}, -1, 0},                                  // no byte
        {{0x80, 0x00}, -1, 0},                        // indefinite form
        {{0x84, 0x00, 0x00}, -1, 0},                  // long form cut short
        {{0x89, 0, 0, 0, 0, 0, 0, 0, 0, 1}, -1, 0},   // nine length bytes
        {{0x88, 0xFF, 0, 0, 0, 0, 0, 0, 0}, -1, 0},   // above the largest length
    };
    for (const Case& c : cases) {
        const UInt8* p = c.in.data();
        std::size_t available = c.in.size();
        EXPECT_EQ(ReadBER(&p, &available), c.expected);
        EXPECT_EQ(static_cast<std::size_t>(p - c.in.data()), c.used);
        EXPECT_EQ(available, c.in.size() - c.used);
    }
}

TEST(MxflibKlv, ReadKlvRefusesAValueRunningPastTheFile)
{
    Bytes data;
    const UL fill = KLVFillKey();
    // a whole fill item of 3 bytes, then one claiming 0x40 bytes with 2 left
    for (int item = 0; item < 2; ++item) {
        data.insert(data.end(), fill.GetValue(), fill.GetValue() + 16);
        data.push_back(item == 0 ? 0x03 : 0x40);
        data.insert(data.end(), {1, 2});
        if (item == 0)
            data.push_back(3);
    }
    DataChunkPtr buffer(new DataChunk(data.size(), data.data()));
    MXFFile file;
    ASSERT_TRUE(file.OpenMemory(buffer));
    UL key;
    DataChunk value;
    ASSERT_TRUE(file.ReadKLV(&key, &value));
    EXPECT_TRUE(IsKLVFill(key));
    EXPECT_EQ(value, DataChunk(3, data.data() + 17));
    EXPECT_FALSE(file.ReadKLV(&key, &value));
    EXPECT_FALSE(file.ReadKLV(&key, &value)) << "end of the data";
}

TEST(MxflibKlv, FillKeyFollowsTheVersionOneSwitch)
{
    EXPECT_EQ(KLVFillKey().GetValue()[7], 0x02);
    SetFeature(FeatureVersion1KLVFill);
    EXPECT_EQ(KLVFillKey().GetValue()[7], 0x01);
    EXPECT_TRUE(IsKLVFill(KLVFillKey()));
    ClearFeature(FeatureVersion1KLVFill);
    EXPECT_EQ(KLVFillKey().GetValue()[7], 0x02);
}
