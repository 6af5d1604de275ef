// Index table segments read from the local set of SMPTE ST 377-1 11.2: the
// key frame offsets of the index entries as writers give them.
#include "platform/mxflib/Index.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace mxflib;

namespace {

struct Entry {
    UInt8 flags;
    Int8 keyFrameOffset;
};

// A segment's local set (without its key and length): index edit rate,
// start, duration, SIDs and the index entry array (11-byte entries:
// temporal offset, key frame offset, flags, stream offset).
std::vector<UInt8> Segment(const std::vector<Entry>& entries)
{
    std::vector<UInt8> v;
    const auto put = [&v](std::uint64_t value, int bytes) {
        for (int i = bytes - 1; i >= 0; --i)
            v.push_back(static_cast<UInt8>(value >> (8 * i)));
    };
    const auto item = [&](int tag, int length) {
        put(tag, 2);
        put(length, 2);
    };
    item(0x3F0B, 8), put(25, 4), put(1, 4);
    item(0x3F0C, 8), put(0, 8);
    item(0x3F0D, 8), put(entries.size(), 8);
    item(0x3F06, 4), put(2, 4);
    item(0x3F07, 4), put(1, 4);
    item(0x3F0A, int(8 + 11 * entries.size()));
    put(entries.size(), 4);
    put(11, 4);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        put(0, 1);
        put(static_cast<UInt8>(entries[i].keyFrameOffset), 1);
        put(entries[i].flags, 1);
        put(1000 * i, 8);
    }
    return v;
}

}  // namespace

// A key frame stands at or before its edit unit: an offset that points
// past it (GStreamer's mxfmux writes the distance with the wrong sign) is
// taken from the random-access flags of the entries before it; offsets as
// the standard gives them are kept.
TEST(IndexRead, KeyFrameOffsetsPastTheirEditUnitsComeFromTheRandomAccessFlags)
{
    const struct {
        const char* what;
        std::vector<Entry> entries;
        std::vector<int> offsets;
    } cases[] = {
        {"mxfmux's", {{0x80, 0}, {0x20, 1}, {0x20, 2}, {0x80, 0}, {0x20, 1}}, {0, -1, -2, 0, -1}},
        {"the standard's", {{0xC0, 0}, {0x22, -1}, {0x33, -2}, {0x22, -3}}, {0, -1, -2, -3}},
        {"no random access before", {{0x20, 3}, {0x80, 0}, {0x20, 5}}, {0, 0, -1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<UInt8> bytes = Segment(c.entries);
        IndexSegmentPtr segment = ParseIndexSegment(bytes.data(), bytes.size());
        ASSERT_TRUE(segment);
        ASSERT_EQ(segment->Entries.size(), c.offsets.size());
        for (std::size_t i = 0; i < c.offsets.size(); ++i)
            EXPECT_EQ(segment->Entries[i].KeyFrameOffset, c.offsets[i]) << "entry " << i;
    }
}
