// BER lengths and KLV reading of the MXF layer, without a dictionary.
#include "platform/mxflib/Klv.h"
#include "platform/mxflib/MXFFile.h"
#include "testing/common/TestSupport.h"
#include "testing/common/TransferFaults.h"

#include <gtest/gtest.h>

#include <string>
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

// The layer's own file handles move their bytes through the I/O layer: a
// KLV item whose value the disk refuses fails to read while the one before
// it reads, and a refused write fails the file at its close, written plainly
// or behind.
TEST(MxflibFile, ARefusedTransferFailsTheItemOrTheFile)
{
    qemtest::TempDir dir;
    const std::string path = dir.File("items.mxf");
    Bytes data;
    const UL fill = KLVFillKey();
    // A header partition key first (the file opens only with one), then a fill item.
    const UInt8 header[16] = {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x05, 0x01, 0x01,
                              0x0d, 0x01, 0x02, 0x01, 0x01, 0x02, 0x04, 0x00};
    for (int item = 0; item < 2; ++item) {
        const UInt8* key = item == 0 ? header : fill.GetValue();
        data.insert(data.end(), key, key + 16);
        data.insert(data.end(), {0x83, 0x00, 0x10, 0x00});  // 4096 bytes
        data.insert(data.end(), 4096, static_cast<UInt8>(item + 1));
    }
    ASSERT_TRUE(qemtest::WriteFile(path, std::string(data.begin(), data.end())));
    {
        qemtest::TransferFault fault(path, 4116 + 20 + 2000, false);
        MXFFile file;
        ASSERT_TRUE(file.Open(path, true));
        UL key;
        DataChunk value;
        ASSERT_TRUE(file.ReadKLV(&key, &value));
        EXPECT_EQ(value, DataChunk(4096, data.data() + 20));
        EXPECT_FALSE(file.ReadKLV(&key, &value));
        EXPECT_EQ(fault.Failed(), 1);
    }
    for (bool behind : {false, true}) {
        SCOPED_TRACE(behind ? "written behind" : "written plainly");
        const std::string out = dir.File(behind ? "behind.mxf" : "plain.mxf");
        ASSERT_TRUE(qemtest::WriteFile(out, ""));
        qemtest::TransferFault fault(out, 5000, true);
        MXFFile file;
        ASSERT_TRUE(behind ? file.OpenNewWriteBehind(out) : file.OpenNew(out));
        for (int k = 0; k < 4; ++k)
            file.Write(data.data(), data.size());
        EXPECT_FALSE(file.Close());
        EXPECT_GE(fault.Failed(), 1);
    }
}
