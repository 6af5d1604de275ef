// The partition scan of the MXF file object: the key scan, the backward
// block scan, the RIP walk along PreviousPartition links (also of a file
// that grows between two walks) and the index rebuild, over files made
// here and over an ffmpeg file cut in the middle of its essence.
#include "ReaderFixture.h"

#include "libqemmxf/MxfHelpers.h"
#include "platform/mxflib/GCReader.h"
#include "platform/mxflib/ULMap.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <map>

using namespace mxflib;
using namespace QemMxf;

namespace {

const UInt8 kHeaderKey[16] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01,
                              0x0D, 0x01, 0x02, 0x01, 0x01, 0x02, 0x04, 0x00};
const UInt8 kBodyKey[16] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01,
                            0x0D, 0x01, 0x02, 0x01, 0x01, 0x03, 0x04, 0x00};
const UInt8 kFooterKey[16] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01,
                              0x0D, 0x01, 0x02, 0x01, 0x01, 0x04, 0x04, 0x00};

// Writes partition packs at chosen offsets (the gaps stay zero); each
// pack's PreviousPartition is the one written before it.
class PackWriter {
public:
    explicit PackWriter(const std::string& path) : mFile(new MXFFile())
    {
        LoadFreeMxfDictionary();
        mOk = mFile->OpenNew(path);
    }
    bool Pack(Position at, const UInt8* key, UInt32 bodySid = 1, const DataChunkPtr& index = DataChunkPtr(),
              UInt32 kag = 1)
    {
        PartitionPtr p(new Partition(UL(key)));
        p->SetUInt(BodySID_UL, bodySid);
        p->SetUInt(KAGSize_UL, kag);
        if (index)
            p->SetUInt(IndexSID_UL, 2);
        return mOk && mFile->Seek(at) && mFile->WritePartition(p, false, index);
    }
    // Zeros up to the size.
    bool Extend(Length size) { return truncate(mFile->Name().c_str(), size) == 0; }
    MXFFilePtr mFile;
    bool mOk = false;
};

// Index segments of a VBR table of count edit units from first on.
DataChunkPtr Segments(Position first, int count)
{
    IndexTable t;
    t.IndexSID = 2;
    t.BodySID = 1;
    t.EditRate = Rational(25, 1);
    t.StartPosition = first;
    for (int i = 0; i < count; ++i) {
        IndexEntry e;
        e.StreamOffset = static_cast<UInt64>((first + i) * 1000);
        t.Entries.push_back(e);
    }
    DataChunkPtr out(new DataChunk());
    t.WriteIndex(*out);
    return out;
}

QEMMXFFilePtr OpenScan(const std::string& path)
{
    QEMMXFFilePtr f(new QEMMXFFile());
    return f->Open(path, true) ? f : QEMMXFFilePtr();
}

std::vector<Position> RipOffsets(const QEMMXFFile& f)
{
    std::vector<Position> out;
    for (const auto& e : f.FileRIP)
        out.push_back(e.first);
    return out;
}

} // namespace

TEST(MxfPartitionScan, AWindowYieldsItsFirstFooterKeyElseItsLastBodyKey)
{
    struct Case {
        std::vector<std::pair<std::size_t, const UInt8*>> keys;
        UInt32 kag;
        Position expected; // relative to the chunk position 1000
    };
    const std::vector<Case> cases = {
        {{{100, kBodyKey}, {300, kBodyKey}, {500, kFooterKey}, {700, kBodyKey}, {900, kFooterKey}}, 0, 500},
        {{{100, kBodyKey}, {300, kBodyKey}}, 0, 300},
        {{{100, kHeaderKey}}, 0, -1},
        {{{100, kBodyKey}}, 512, -1},
        {{{100, kBodyKey}, {512, kBodyKey}}, 512, 512},
        {{{1024 - 16, kBodyKey}}, 0, 1024 - 16},
    };
    for (const Case& c : cases) {
        QEMMXFFile f;
        f.ScanKAGSize = c.kag;
        DataChunkPtr chunk(new DataChunk(1024));
        for (const auto& k : c.keys)
            std::memcpy(chunk->Data + k.first, k.second, 16);
        const Position got = f.FindBodyPartitionKey(chunk, 1024, 1000);
        EXPECT_EQ(got, c.expected < 0 ? -1 : 1000 + c.expected) << "case with kag " << c.kag;
    }
    QEMMXFFile f;
    QemLog::Capture log;
    DataChunkPtr chunk(new DataChunk(15));
    EXPECT_EQ(f.FindBodyPartitionKey(chunk, 15, 0), -1);
    EXPECT_TRUE(log.HasPart("read_size < 16"));
}

TEST(MxfPartitionScan, TheBackwardScanFindsAKeyAcrossTwoBlocksAndReadsAFileOfExactly16MiB)
{
    qemtest::TempDir dir;
    struct Case {
        const char* name;
        Position body;
        Length size;
    };
    for (const Case& c : {Case{"straddle.mxf", 0x800000 - 8, 12 << 20}, Case{"exact.mxf", 12 << 20, 16 << 20}}) {
        const std::string path = dir.File(c.name);
        {
            PackWriter w(path);
            ASSERT_TRUE(w.Pack(0, kHeaderKey, 0));
            ASSERT_TRUE(w.Pack(c.body, kBodyKey));
            ASSERT_TRUE(w.Extend(c.size));
        }
        QEMMXFFilePtr f = OpenScan(path);
        ASSERT_TRUE(f);
        ASSERT_TRUE(f->BuildRIP_QEM(20, false, false)) << c.name;
        EXPECT_EQ(RipOffsets(*f), (std::vector<Position>{0, c.body})) << c.name;
        EXPECT_EQ(f->LastBodyPartitionPos, c.body);
        EXPECT_FALSE(f->RIPComplete);
    }
}

TEST(MxfPartitionScan, APreviousPartitionLinkThatDoesNotGoBackEndsTheWalk)
{
    qemtest::TempDir dir;
    const std::string path = dir.File("loop.mxf");
    {
        PackWriter w(path);
        ASSERT_TRUE(w.Pack(0, kHeaderKey, 0));
        ASSERT_TRUE(w.Pack(1000, kBodyKey));
        ASSERT_TRUE(w.Pack(3000, kBodyKey));
    }
    // PreviousPartition of the last pack (value offset 16, behind a 20-byte
    // key and length) now names the pack itself.
    {
        FILE* f = std::fopen(path.c_str(), "r+b");
        ASSERT_TRUE(f);
        UInt8 self[8] = {0, 0, 0, 0, 0, 0, 0x0B, 0xB8};
        std::fseek(f, 3000 + 20 + 16, SEEK_SET);
        std::fwrite(self, 1, 8, f);
        std::fclose(f);
    }
    QEMMXFFilePtr f = OpenScan(path);
    ASSERT_TRUE(f);
    QemLog::Capture log;
    EXPECT_FALSE(f->BuildRIP_QEM(20, false, false));
    EXPECT_TRUE(log.HasPart("NewPos >= NewPartitionPos. NewPos: 3000"));
    // The partition read before the failure stays in the RIP.
    EXPECT_EQ(RipOffsets(*f), (std::vector<Position>{3000}));
}

TEST(MxfPartitionScan, ASecondRipBuildOfAGrowingFileAddsOnlyTheNewPartitions)
{
    qemtest::TempDir dir;
    const std::string path = dir.File("growing.mxf");
    PackWriter w(path);
    ASSERT_TRUE(w.Pack(0, kHeaderKey, 0));
    ASSERT_TRUE(w.Pack(4096, kBodyKey));
    ASSERT_TRUE(w.Pack(8192, kBodyKey));
    ASSERT_TRUE(w.Extend(10000));
    QEMMXFFilePtr f = OpenScan(path);
    ASSERT_TRUE(f);
    ASSERT_TRUE(f->BuildRIP_QEM(20, true, true));
    EXPECT_EQ(RipOffsets(*f), (std::vector<Position>{0, 4096, 8192}));
    EXPECT_EQ(f->BodyPartitionCount, 1u);
    EXPECT_EQ(f->SumBodyPartitionSize, 4096);

    // The writer goes on; the estimate finds the new partition from the
    // sizes counted so far.
    ASSERT_TRUE(w.Pack(12288, kBodyKey));
    ASSERT_TRUE(w.Extend(14000));
    QemLog::Capture log;
    ASSERT_TRUE(f->BuildRIP_QEM(20, false, true));
    EXPECT_EQ(RipOffsets(*f), (std::vector<Position>{0, 4096, 8192, 12288}));
    EXPECT_EQ(f->BodyPartitionCount, 2u);
    EXPECT_EQ(f->SumBodyPartitionSize, 8192);
    EXPECT_EQ(f->LastBodyPartitionPos, 12288);
    EXPECT_FALSE(log.HasPart("FindNextBodyPartition() failed"));
    EXPECT_EQ(f->MinBodyPartitionSize, 4096u);
    EXPECT_EQ(f->MaxBodyPartitionSize, 4096u);

    // A footer that is in the RIP completes it.
    ASSERT_TRUE(w.Pack(16384, kFooterKey, 0));
    ASSERT_TRUE(f->BuildRIP_QEM(20, false, true));
    EXPECT_EQ(RipOffsets(*f).back(), 16384);
}

TEST(MxfPartitionScan, TheIndexRebuildLoadsTheSegmentsAroundTheWantedEditUnit)
{
    qemtest::TempDir dir;
    const std::string path = dir.File("indexed.mxf");
    {
        PackWriter w(path);
        ASSERT_TRUE(w.Pack(0, kHeaderKey, 0));
        ASSERT_TRUE(w.Pack(10000, kBodyKey, 1));
        // Each later body partition indexes the 10 edit units of the one
        // before it; the last has no index yet.
        for (int p = 1; p < 5; ++p)
            ASSERT_TRUE(w.Pack(10000 + p * 10000, kBodyKey, 1, Segments((p - 1) * 10, 10)));
        ASSERT_TRUE(w.Extend(60000));
    }
    struct Case {
        Position wanted;
        bool covered;
    };
    for (const Case& c : {Case{0, true}, Case{35, true}, Case{39, true}, Case{17, true}, Case{40, false}}) {
        QEMMXFFilePtr f = OpenScan(path);
        ASSERT_TRUE(f);
        IndexTablePtr table(new IndexTable());
        EXPECT_EQ(f->BuildIndexTable_QEM(20, table, true, c.wanted, false, true, 0), c.covered) << c.wanted;
        EXPECT_EQ(f->EditUnitsPerPartition, 10u);
        IndexPos pos;
        EXPECT_EQ(table->Lookup(c.wanted, pos), c.covered);
        if (c.covered) {
            EXPECT_EQ(pos.Location, c.wanted * 1000);
        }
        // Not every segment was read for one edit unit.
        if (c.wanted == 0) {
            EXPECT_EQ(table->SegmentMap.size(), 1u);
        }
    }
    // -1 asks for the RIP only, as does file type 12 for any edit unit.
    for (int fileType : {20, 12}) {
        QEMMXFFilePtr f = OpenScan(path);
        IndexTablePtr table(new IndexTable());
        EXPECT_TRUE(f->BuildIndexTable_QEM(fileType, table, true, fileType == 12 ? 5 : -1, false, true, 0));
        EXPECT_TRUE(table->SegmentMap.empty());
        EXPECT_EQ(f->FileRIP.size(), 6u);
    }
    // All segments at once.
    QEMMXFFilePtr f = OpenScan(path);
    IndexTablePtr table(new IndexTable());
    EXPECT_TRUE(f->BuildIndexTable_QEM(8, table, true, 3, true, true, 0));
    EXPECT_EQ(table->SegmentMap.size(), 4u);
}

TEST(MxfPartitionScan, WithoutIndexEntriesTheConstantFrameSizeIsTaken)
{
    qemtest::TempDir dir;
    const std::string path = dir.File("cbr.mxf");
    {
        PackWriter w(path);
        ASSERT_TRUE(w.Pack(0, kHeaderKey, 0));
        ASSERT_TRUE(w.Pack(4096, kBodyKey));
        ASSERT_TRUE(w.Extend(9000));
    }
    QEMMXFFilePtr f = OpenScan(path);
    IndexTablePtr table(new IndexTable());
    QemLog::Capture log;
    EXPECT_FALSE(f->BuildIndexTable_QEM(20, table, true, 5, false, true, 0));
    EXPECT_TRUE(log.HasPart("cbrFrameSize <= 0"));
    EXPECT_TRUE(f->BuildIndexTable_QEM(20, table, false, 5, false, true, 1000));
    EXPECT_EQ(table->EditUnitByteCount, 1000u);
    EXPECT_TRUE(f->BuildIndexTable_QEM(20, table, false, 5, false, true, 2000));
    EXPECT_EQ(table->EditUnitByteCount, 1000u);
}

TEST(MxfPartitionScan, SizesFromTheFileAreBoundedBeforeUse)
{
    qemtest::TempDir dir;
    const std::string path = dir.File("huge.mxf");
    {
        PackWriter w(path);
        ASSERT_TRUE(w.Pack(0, kHeaderKey, 0));
        ASSERT_TRUE(w.Pack(4096, kBodyKey, 1, Segments(0, 5)));
    }
    // IndexByteCount (value offset 40) far beyond the file.
    {
        FILE* f = std::fopen(path.c_str(), "r+b");
        UInt8 huge[8] = {0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xF0};
        std::fseek(f, 4096 + 20 + 40, SEEK_SET);
        std::fwrite(huge, 1, 8, f);
        std::fclose(f);
    }
    QEMMXFFilePtr f = OpenScan(path);
    EXPECT_FALSE(f->IndexDataAlreadyInPartition(4096));
    ASSERT_TRUE(f->Seek(4096));
    PartitionPtr p = f->ReadPartition();
    ASSERT_TRUE(p);
    // The chunk read stops at the end of the file and still holds the
    // segments.
    DataChunkPtr raw = p->ReadIndexChunk();
    ASSERT_TRUE(raw);
    EXPECT_LT(raw->Size, 4096u);
    IndexTable t;
    EXPECT_EQ(t.AddSegments(raw->Data, raw->Size).size(), 1u);
}

// ffmpeg writes a body partition with the index of the one before about
// every ten seconds; cut in the middle of the last part, the file has no
// footer and no RIP.
TEST(MxfPartitionScan, AnFfmpegFileCutMidEssenceGetsItsRipAndIndexRebuilt)
{
    qemtest::TempDir dir;
    const std::string full = dir.File("full.mxf");
    const std::string cut = dir.File("cut.mxf");
    mxftest::Run("ffmpeg -v error -y -f lavfi -i testsrc=size=176x144:rate=25 -t 24 -c:v mpeg2video -b:v 400k -g 12 "
                 "-f mxf '" + full + "' 2>&1");
    const std::vector<mxftest::Packet> packets = mxftest::FfmpegPackets(full);
    ASSERT_EQ(packets.size(), 600u);
    {
        FILE* in = std::fopen(full.c_str(), "rb");
        ASSERT_TRUE(in);
        std::fseek(in, 0, SEEK_END);
        const long size = std::ftell(in);
        std::fseek(in, 0, SEEK_SET);
        std::vector<char> bytes(static_cast<std::size_t>(size * 9 / 10));
        ASSERT_EQ(std::fread(bytes.data(), 1, bytes.size(), in), bytes.size());
        std::fclose(in);
        FILE* out = std::fopen(cut.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), out);
        std::fclose(out);
    }
    std::unique_ptr<MxfReader> r = mxftest::OpenReader(cut);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->mFileType, 20);
    mxftest::ElementReader reader(*r);
    // Every edit unit the rebuilt index covers is found and equal.
    Position indexed = 0;
    mxftest::Element e;
    while (reader.SeekEditUnit(indexed)) {
        ASSERT_TRUE(reader.Next(e)) << indexed;
        EXPECT_EQ(mxftest::Adler32(e.bytes.data(), e.bytes.size()), packets[static_cast<std::size_t>(indexed)].hash)
            << indexed;
        ++indexed;
    }
    EXPECT_GE(indexed, 400);
    EXPECT_FALSE(r->GetMxfFile()->RIPComplete);
    EXPECT_GE(r->GetMxfFile()->FileRIP.size(), 3u);
    // The rest of the essence follows in order up to the cut.
    ASSERT_TRUE(reader.SeekEditUnit(indexed - 1));
    ASSERT_TRUE(reader.Next(e));
    Position unit = indexed;
    while (reader.Next(e)) {
        ASSERT_LT(unit, 600);
        EXPECT_EQ(mxftest::Adler32(e.bytes.data(), e.bytes.size()), packets[static_cast<std::size_t>(unit)].hash)
            << unit;
        ++unit;
    }
    EXPECT_GT(unit, 500);
    EXPECT_LT(unit, 600);
}

// A partition whose BodyOffset is 2^63 or more names no byte a file can
// hold: the body stream is mapped by the other partitions, and a stream
// offset whose file position would pass 2^63 maps to none.
TEST(MxfPartitionScan, ABodyOffsetOfTwoToTheSixtyThreeLeavesThePartitionOut)
{
    qemtest::TempDir dir;
    const std::string path = dir.File("offset.mxf");
    {
        PackWriter w(path);
        ASSERT_TRUE(w.Pack(0, kHeaderKey, 0));
        ASSERT_TRUE(w.Pack(1000, kBodyKey));
        ASSERT_TRUE(w.Pack(3000, kBodyKey));
        ASSERT_TRUE(w.Extend(5000));
    }
    // BodyOffset of the pack at 3000 (value offset 52, behind a 20-byte key
    // and length): 2^63.
    {
        FILE* f = std::fopen(path.c_str(), "r+b");
        ASSERT_TRUE(f);
        const UInt8 offset[8] = {0x80, 0, 0, 0, 0, 0, 0, 0};
        std::fseek(f, 3000 + 20 + 52, SEEK_SET);
        std::fwrite(offset, 1, 8, f);
        std::fclose(f);
    }
    QEMMXFFilePtr f = OpenScan(path);
    ASSERT_TRUE(f);
    ASSERT_TRUE(f->BuildRIP_QEM(20, false, false));
    EXPECT_EQ(RipOffsets(*f), (std::vector<Position>{0, 1000, 3000}));
    BodyReader body(f);
    QemLog::Capture log;
    const Position start = body.StreamToFile(1, 0);
    EXPECT_GT(start, 1000);
    EXPECT_LT(start, 3000);
    EXPECT_TRUE(log.HasPart("a partition's BodyOffset is 2^63 or more: its essence is left out"));
    EXPECT_EQ(body.StreamToFile(1, 100), start + 100);
    EXPECT_EQ(body.StreamToFile(1, INT64_MAX), -1);
    EXPECT_FALSE(body.Seek(1, INT64_MAX));
}
