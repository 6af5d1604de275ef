// The library's body writer over a file in memory: where each index type
// puts its segments (in the header's wake, before the essence, in the
// body, in partitions of their own after each essence partition or after
// the stream, in the footer, sparse), the partition handler's metadata
// decision and the partition size limits.
#include "WriterFixture.h"

#include "platform/mxflib/ULMap.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace mxflib;
using mxftest::IsElement;
using mxftest::IsIndexSegment;

namespace {

UInt64 Big(const UInt8* p, int n)
{
    UInt64 v = 0;
    for (int i = 0; i < n; ++i)
        v = (v << 8) | p[i];
    return v;
}

struct Part {
    char kind = '?';
    UInt32 bodySid = 0;
    UInt32 indexSid = 0;
    UInt64 headerBytes = 0;
    UInt64 indexBytes = 0;
    Int64 offset = 0;
    Int64 firstElement = -1;
    int elements = 0;
    // IndexStartPosition and IndexDuration of each segment.
    std::vector<std::pair<Int64, Int64>> segments;
};

// The partitions of a written file, in order.
std::vector<Part> Parts(const DataChunk& bytes)
{
    std::vector<Part> out;
    std::size_t at = 0;
    while (at + 17 <= bytes.Size) {
        const UL key(bytes.Data + at);
        const UInt8* p = bytes.Data + at + 16;
        std::size_t available = bytes.Size - at - 16;
        const UInt8* start = p;
        const Int64 length = ReadBER(&p, &available);
        if (length < 0)
            break;
        const UInt8* value = p;
        if (IsPartitionKey(key)) {
            Part part;
            const UInt8 kind = key.GetValue()[13];
            part.kind = kind == 0x02 ? 'H' : kind == 0x03 ? 'B' : kind == 0x04 ? 'F' : '?';
            part.headerBytes = Big(value + 32, 8);
            part.indexBytes = Big(value + 40, 8);
            part.indexSid = static_cast<UInt32>(Big(value + 48, 4));
            part.bodySid = static_cast<UInt32>(Big(value + 60, 4));
            part.offset = static_cast<Int64>(at);
            out.push_back(part);
        } else if (!out.empty() && IsIndexSegment(key)) {
            Int64 segStart = -1, duration = 0;
            for (const UInt8* t = value; t + 4 <= value + length;) {
                const UInt16 tag = static_cast<UInt16>(Big(t, 2));
                const UInt16 size = static_cast<UInt16>(Big(t + 2, 2));
                if (tag == 0x3F0C)
                    segStart = static_cast<Int64>(Big(t + 4, 8));
                if (tag == 0x3F0D)
                    duration = static_cast<Int64>(Big(t + 4, 8));
                t += 4 + size;
            }
            out.back().segments.push_back({segStart, duration});
        } else if (!out.empty() && IsElement(key, 0x16)) {
            if (out.back().firstElement < 0)
                out.back().firstElement = static_cast<Int64>(at);
            ++out.back().elements;
        }
        at += 16 + static_cast<std::size_t>(p - start) + static_cast<std::size_t>(length);
    }
    return out;
}

// "H0:0 B1:2 B0:0[0+2] F0:0": kind, body SID, elements, index segments.
std::string Layout(const std::vector<Part>& parts)
{
    std::ostringstream s;
    for (const Part& part : parts) {
        s << (s.tellp() ? " " : "") << part.kind << part.bodySid << ':' << part.elements;
        for (const auto& segment : part.segments)
            s << '[' << segment.first << '+' << segment.second << ']';
    }
    return s.str();
}

// One sound stream (body SID 1, index SID 2) of a body writer over memory,
// its header written.
struct Rig {
    DataChunkPtr bytes{new DataChunk()};
    MXFFilePtr file{new MXFFile()};
    std::unique_ptr<QEMBodyWriter> body;
    std::shared_ptr<mxftest::TestSource> source;
    BodyStreamPtr stream;
    std::vector<UInt8> unit = std::vector<UInt8>(48, 0x5A);

    Rig(UInt32 indexType, UInt32 cbrBytes)
    {
        EXPECT_TRUE(QemMxf::LoadFreeMxfDictionary());
        EXPECT_TRUE(file->OpenMemory(bytes));
        body.reset(new QEMBodyWriter(file));
        source = std::make_shared<mxftest::TestSource>(mxftest::PcmDescriptor(Rational(25, 1)), Rational(25, 1),
                                                       0x16, 0x01);
        stream = std::make_shared<BodyStream>(1, source);
        stream->SetIndexType(indexType);
        stream->SetIndexSID(2);
        auto manager = std::make_shared<IndexManager>(1, 2, Rational(25, 1));
        manager->SetEditUnitByteCount(cbrBytes);
        stream->SetIndexManager(manager);
        EXPECT_TRUE(body->QEMAddStream(stream));
        EXPECT_TRUE(body->QEMSetStream(1));
        body->SetPartition(PartitionPtr(new Partition(mxftest::KeyOf("OpenIncompleteHeaderPartition"))));
        EXPECT_TRUE(body->WriteHeader(false, false));
    }

    Length Unit(Length maxPartitionSize = 0)
    {
        source->SetData(unit.data(), static_cast<Int32>(unit.size()));
        return body->QEMWritePartition(1, maxPartitionSize, false);
    }

    // Five edit units with breaks after the second and the fourth.
    void FiveUnits()
    {
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(Unit(), 1) << i;
            if (i == 1 || i == 3)
                body->EndPartition();
        }
    }
};

} // namespace

TEST(MxfBodyWriterIndex, EachIndexTypePutsItsSegmentsWhereItBelongs)
{
    const UInt32 cbr = 16 + 1 + 48;
    const struct {
        UInt32 type;
        UInt32 cbrBytes;
        bool streamEnds;
        const char* layout;
    } cases[] = {
        // CBR index after the header, before the essence, or both: partitions of their own.
        {BodyStream::StreamIndexCBRHeader, cbr, false, "H0:0 B0:0[0+0] B1:2 B1:2 B1:1 F0:0"},
        {BodyStream::StreamIndexCBRHeaderIsolated, cbr, false, "H0:0 B0:0[0+0] B1:2 B1:2 B1:1 F0:0"},
        {BodyStream::StreamIndexCBRPreIsolated, cbr, false, "H0:0 B0:0[0+0] B1:2 B1:2 B1:1 F0:0"},
        {BodyStream::StreamIndexCBRHeader | BodyStream::StreamIndexCBRPreIsolated, cbr, false,
         "H0:0 B0:0[0+0] B0:0[0+0] B1:2 B1:2 B1:1 F0:0"},
        // CBR index in each body partition.
        {BodyStream::StreamIndexCBRBody, cbr, false, "H0:0 B1:2[0+0] B1:2[0+0] B1:1[0+0] F0:0"},
        // CBR index of each essence partition in a partition of its own behind it;
        // the last one before the footer, or when the stream ends.
        {BodyStream::StreamIndexCBRIsolated, cbr, false, "H0:0 B1:2 B0:0[0+2] B1:2 B0:0[2+2] B1:1 B0:0[4+1] F0:0"},
        {BodyStream::StreamIndexCBRIsolated, cbr, true, "H0:0 B1:2 B0:0[0+2] B1:2 B0:0[2+2] B1:1 B0:0[4+1] F0:0"},
        // CBR index in the footer.
        {BodyStream::StreamIndexCBRFooter, cbr, false, "H0:0 B1:2 B1:2 B1:1 F0:0[0+5]"},
        // VBR: a full footer index; a sparse one of each partition's first edit unit.
        {BodyStream::StreamIndexFullFooter, 0, false, "H0:0 B1:2 B1:2 B1:1 F0:0[0+5]"},
        {BodyStream::StreamIndexSparseFooter, 0, false, "H0:0 B1:2 B1:2 B1:1 F0:0[0+1][2+1][4+1]"},
        // Sprinkled-isolated: after the stream has ended in a partition of
        // its own, else in the footer.
        {BodyStream::StreamIndexSprinkledIsolated, 0, true, "H0:0 B1:2 B1:2 B1:1 B0:0[0+5] F0:0"},
        {BodyStream::StreamIndexSprinkledIsolated, 0, false, "H0:0 B1:2 B1:2 B1:1 F0:0[0+5]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + (c.streamEnds ? " ending" : ""));
        Rig rig(c.type, c.cbrBytes);
        rig.FiveUnits();
        if (c.streamEnds) {
            rig.source->SetEndOfData(true);
            EXPECT_EQ(rig.body->QEMWritePartition(1, 0, false), 0); // nothing more: the stream ends
            EXPECT_EQ(rig.stream->GetState(), BodyStream::BodyStreamPostBodyIndex);
            EXPECT_EQ(rig.body->QEMWritePartition(1, 0, false), 1); // its index partition
            EXPECT_EQ(rig.body->QEMWritePartition(1, 0, false), 0);
        }
        ASSERT_TRUE(rig.body->WriteFooter(false, true));
        const std::vector<Part> parts = Parts(*rig.bytes);
        EXPECT_EQ(Layout(parts), c.layout);
        for (const Part& part : parts) {
            // A partition names the index SID of the segments it carries.
            EXPECT_EQ(part.indexSid, part.segments.empty() ? 0u : 2u) << part.offset;
            EXPECT_EQ(part.indexBytes > 0, !part.segments.empty()) << part.offset;
        }
    }
}

TEST(MxfBodyWriterIndex, SparseEntriesPointAtTheFirstEditUnitOfEachPartition)
{
    Rig rig(BodyStream::StreamIndexSparseFooter, 0);
    rig.FiveUnits();
    ASSERT_TRUE(rig.body->WriteFooter(false, true));
    const std::vector<Part> parts = Parts(*rig.bytes);
    ASSERT_EQ(parts.size(), 5u);
    // Stream offsets count the essence container only: each entry's offset
    // is where its partition's first element stands among the elements.
    const Int64 element = 16 + 1 + 48;
    const DataChunk& bytes = *rig.bytes;
    std::vector<UInt64> offsets;
    std::size_t at = static_cast<std::size_t>(parts[4].offset);
    for (; at + 20 < bytes.Size; ++at)
        if (std::memcmp(bytes.Data + at, IndexTableSegmentKey.GetValue(), 16) == 0) {
            // The one entry behind the segment's entry array header.
            const UInt8* end = bytes.Data + at + 20 + Big(bytes.Data + at + 17, 3);
            offsets.push_back(Big(end - 8, 8));
        }
    EXPECT_EQ(offsets, (std::vector<UInt64>{0, static_cast<UInt64>(2 * element), static_cast<UInt64>(4 * element)}));
}

TEST(MxfBodyWriterPartitions, TheHandlerDecidesWhichBodyPartitionsCarryMetadata)
{
    struct Handler : PartitionHandler {
        std::vector<std::pair<UInt32, UInt32>> calls;
        bool HandlePartition(BodyWriter*, UInt32 bodySid, UInt32 indexSid) override
        {
            calls.push_back({bodySid, indexSid});
            return calls.size() == 2;
        }
    };
    Rig rig(BodyStream::StreamIndexSprinkled, 0);
    auto handler = std::make_shared<Handler>();
    rig.body->SetPartitionHandler(handler);
    rig.FiveUnits();
    ASSERT_TRUE(rig.body->WriteFooter(false, true));
    const std::vector<Part> parts = Parts(*rig.bytes);
    ASSERT_EQ(Layout(parts), "H0:0 B1:2 B1:2[0+2] B1:1[2+2] F0:0[4+1]");
    // Asked for the body partitions only (not header or footer), with
    // their body SID and index SID; the second one carries metadata.
    EXPECT_EQ(handler->calls, (std::vector<std::pair<UInt32, UInt32>>{{1, 0}, {1, 2}, {1, 2}}));
    EXPECT_GT(parts[0].headerBytes, 0u);
    EXPECT_EQ(parts[1].headerBytes, 0u);
    EXPECT_GT(parts[2].headerBytes, 0u);
    EXPECT_EQ(parts[3].headerBytes, 0u);
    EXPECT_EQ(parts[4].headerBytes, 0u);
}

TEST(MxfBodyWriterPartitions, MaximumAndMinimumPartitionSizes)
{
    // A maximum size: a partition ends with the edit unit that reaches it.
    {
        Rig rig(0, 0);
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ(rig.Unit(200), 1);
        ASSERT_TRUE(rig.body->WriteFooter(false, true));
        // The pack (about 100 bytes) and 65-byte elements: two per partition.
        EXPECT_EQ(Layout(Parts(*rig.bytes)), "H0:0 B1:2 B1:2 B1:2 B1:1 F0:0");
    }
    // A minimum size and filler hold for the next partition only; with an
    // index the index's fill grows.
    for (bool withIndex : {false, true}) {
        SCOPED_TRACE(withIndex);
        Rig rig(withIndex ? BodyStream::StreamIndexSprinkled : 0, 0);
        EXPECT_EQ(rig.Unit(), 1);
        rig.body->EndPartition();
        rig.body->SetMinPartitionSize(4096);
        EXPECT_EQ(rig.Unit(), 1);
        rig.body->EndPartition();
        EXPECT_EQ(rig.Unit(), 1);
        ASSERT_TRUE(rig.body->WriteFooter(false, true));
        const std::vector<Part> parts = Parts(*rig.bytes);
        ASSERT_EQ(parts.size(), 5u);
        EXPECT_EQ(parts[2].firstElement - parts[2].offset, 4096);
        EXPECT_EQ(parts[2].indexBytes > 0, withIndex);
        EXPECT_LT(parts[3].firstElement - parts[3].offset, 4096);
    }
}

TEST(MxfBodyWriterStreams, StartedStreamsTakeTurnsAndAStreamNeverWrittenWaitsForItsSelection)
{
    Rig rig(0, 0);
    auto other = std::make_shared<mxftest::TestSource>(mxftest::PcmDescriptor(Rational(25, 1)), Rational(25, 1), 0x16,
                                                       0x01);
    auto second = std::make_shared<BodyStream>(3, other);
    ASSERT_TRUE(rig.body->QEMAddStream(second));
    auto both = [&] {
        rig.source->SetData(rig.unit.data(), static_cast<Int32>(rig.unit.size()));
        other->SetData(rig.unit.data(), static_cast<Int32>(rig.unit.size()));
    };
    // As the write thread does: one call per edit unit, never selecting.
    // The second stream has not been written, so the turn stays.
    EXPECT_EQ(rig.Unit(), 1);
    EXPECT_EQ(rig.Unit(), 1);
    // Written once by its body SID, the second stream joins the turns.
    ASSERT_TRUE(rig.body->QEMSetStream(3));
    other->SetData(rig.unit.data(), static_cast<Int32>(rig.unit.size()));
    EXPECT_EQ(rig.body->QEMWritePartition(1, 0, false), 1);
    for (int i = 0; i < 4; ++i) {
        if (i % 2 == 0)
            both();
        EXPECT_EQ(rig.body->QEMWritePartition(1, 0, false), 1) << i;
    }
    // Ending a partition hands the turn on as well.
    both();
    rig.body->EndPartition();
    EXPECT_EQ(rig.body->QEMWritePartition(1, 0, false), 1);
    EXPECT_EQ(rig.body->QEMWritePartition(1, 0, false), 1);
    // Once the first stream has ended the second keeps every turn.
    rig.source->SetEndOfData(true);
    other->SetData(rig.unit.data(), static_cast<Int32>(rig.unit.size()));
    EXPECT_EQ(rig.body->QEMWritePartition(1, 0, false), 1);
    EXPECT_EQ(rig.body->QEMWritePartition(1, 0, false), 0) << "the first stream ends";
    for (int i = 0; i < 2; ++i) {
        other->SetData(rig.unit.data(), static_cast<Int32>(rig.unit.size()));
        EXPECT_EQ(rig.body->QEMWritePartition(1, 0, false), 1) << i;
    }
    ASSERT_TRUE(rig.body->WriteFooter(false, true));
    EXPECT_EQ(Layout(Parts(*rig.bytes)), "H0:0 B1:2 B3:1 B1:1 B3:1 B1:1 B3:1 B3:1 B1:1 B3:1 B3:2 F0:0");
}

TEST(MxfBodyWriterStreams, AStreamThatEndsKeepsTheTurnForItsIsolatedIndex)
{
    Rig rig(BodyStream::StreamIndexSprinkledIsolated, 0);
    auto other = std::make_shared<mxftest::TestSource>(mxftest::PcmDescriptor(Rational(25, 1)), Rational(25, 1), 0x16,
                                                       0x01);
    ASSERT_TRUE(rig.body->QEMAddStream(std::make_shared<BodyStream>(3, other)));
    EXPECT_EQ(rig.Unit(), 1);
    ASSERT_TRUE(rig.body->QEMSetStream(3));
    other->SetData(rig.unit.data(), static_cast<Int32>(rig.unit.size()));
    EXPECT_EQ(rig.body->QEMWritePartition(1, 0, false), 1);
    // The first stream's input ends while the second has data waiting: the
    // next call still writes the first stream's index, then the turn moves.
    other->SetData(rig.unit.data(), static_cast<Int32>(rig.unit.size()));
    rig.source->SetEndOfData(true);
    EXPECT_EQ(rig.body->QEMWritePartition(1, 0, false), 0);
    EXPECT_EQ(rig.body->QEMWritePartition(1, 0, false), 1) << "the index partition";
    EXPECT_EQ(rig.body->QEMWritePartition(1, 0, false), 1) << "the second stream";
    ASSERT_TRUE(rig.body->WriteFooter(false, true));
    EXPECT_EQ(Layout(Parts(*rig.bytes)), "H0:0 B1:1 B3:1 B1:0 B0:0[0+1] B3:1 F0:0");
}
