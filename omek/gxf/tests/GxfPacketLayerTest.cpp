// The packet layer: header, searches, map packet and model, field locator
// table and end of stream.
#include "GxfTestUtil.h"

#include "platform/qemlog/LogCapture.h"
#include "platform/qemlog/OmekLog.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace gxftest;

namespace {

// Drives OmekGxfLib through packets built in memory and checks three things: return values,
// decoded fields and the exact log texts. Searches run over buffers of joined packets. The map and
// field locator table go out through a writer object and come back through a separate reader, so
// state left in the writer cannot hide a parse error. Broken packets are made by changing single
// bytes or lengths, and each must be refused with its own message. A log capture must exist before
// the call whose message it checks, and is cleared where earlier messages would blur the result.
// This prefix stands before each message in those comparisons.
const std::string kSource = "vrel/omek/omek_gxf: ";

} // namespace

// One library object serves all the searches here. Each call gets its buffer, size, start offset
// and wanted type, where type 0 accepts any packet, and returns position, type and length through
// the pointers.
TEST(GxfPacketLayer, FindNextPacketStepsOverFalseHeadersAndOtherTypes)
{
    OmekGxfLib lib;
    QemLog::Capture log;
    const std::uint8_t* packet = nullptr;
    int type = 0;
    std::uint32_t length = 0;

    // A header declaring more than 50,000,000 bytes is no packet: logged once
    // at its position, the search goes on one byte further.
    Bytes big = Packet(0xBF, 50000001);
    // Only the header matters, so the packet is cut to 40 bytes. With the 3 leading bytes, the
    // next real header starts at 3 + 40 = 43.
    big.resize(40);
    Bytes buffer = {7, 7, 7};
    Append(buffer, big);
    Append(buffer, Packet(0xFB, 16));
    ASSERT_TRUE(lib.FindNextPacket(&packet, &type, &length, buffer.data(), static_cast<int>(buffer.size()), 0, 0));
    EXPECT_EQ(packet - buffer.data(), 43);
    EXPECT_EQ(type, 0xFB);
    EXPECT_EQ(length, 16u);
    // Comparing the whole list proves that the false header is reported once, although the search
    // passes 40 bytes on its way to the next packet.
    EXPECT_EQ(log.OmekTexts(OmekLogError),
              std::vector<std::string>{kSource + "OmekGxfLib::FindNextPacket - packet_size > 50000000 ???? This can "
                                                 "not be a packet"});

    // A wanted type steps over other packets as a whole: a header inside a
    // stepped-over packet is not seen.
    Bytes outer = Packet(0xFD, 48);
    const Bytes inner = Packet(0xFC, 16);
    // The inner header fills bytes 20 to 35 of the 48-byte outer packet. A search that moved byte
    // by byte would find type 0xFC at 20 instead of 48.
    std::copy(inner.begin(), inner.end(), outer.begin() + 20);
    Bytes stream = outer;
    Append(stream, Packet(0xFC, 24));
    ASSERT_TRUE(lib.FindNextPacket(&packet, &type, &length, stream.data(), static_cast<int>(stream.size()), 0, 0xFC));
    EXPECT_EQ(packet - stream.data(), 48);
    // With type 0 the same stream yields its first packet, the one the previous search stepped
    // over.
    ASSERT_TRUE(lib.FindNextPacket(&packet, &type, &length, stream.data(), static_cast<int>(stream.size()), 0, 0));
    EXPECT_EQ(type, 0xFD);

    // A declared length below 16 moves the search one byte on instead of
    // keeping it in place for ever.
    Bytes zero = Packet(0xFD, 0);
    Append(zero, Packet(0xFA, 16));
    ASSERT_TRUE(lib.FindNextPacket(&packet, &type, &length, zero.data(), static_cast<int>(zero.size()), 0, 0xFA));
    // The zero-length header takes 16 bytes, so single steps reach the next header at 16.
    EXPECT_EQ(packet - zero.data(), 16);

    // offset = size - 16 looks at exactly one position; above is refused.
    log.Clear();
    // The error logged for the oversized header must go first, or the check for an empty log below
    // would fail.
    const Bytes eos = Packet(0xFB, 16);
    Bytes tail(5, 9);
    Append(tail, eos);
    EXPECT_TRUE(lib.FindNextPacket(&packet, &type, &length, tail.data(), 21, 5, 0));
    const Bytes junk(21, 9);
    EXPECT_FALSE(lib.FindNextPacket(&packet, &type, &length, junk.data(), 21, 5, 0)); // a miss: no message
    EXPECT_TRUE(log.OmekTexts().empty());
    // The last allowed offset is 21 - 16 = 5. From 6 on no complete header fits, which counts as a
    // wrong call and is logged, unlike a search that finds nothing.
    EXPECT_FALSE(lib.FindNextPacket(&packet, &type, &length, tail.data(), 21, 6, 0));
    EXPECT_TRUE(log.Has(kSource + "OmekGxfLib::FindNextPacket - invalid parameters"));
}

// Each case joins its packets into one buffer, runs one search and compares three answers: found,
// decided and distance. They are separate because a search can settle the question without finding
// a packet.
TEST(GxfPacketLayer, FindNextMediaPacketDecidesByTrackFieldAndEndOfStream)
{
    OmekGxfLib lib;
    // The end-of-stream case measures its distance from this field: 100 - 12 = 88.
    lib.mLastField = 100;
    QemLog::Capture log;
    struct Case {
        const char* what;
        std::vector<Bytes> packets;
        std::int32_t type;
        std::uint32_t field;
        std::uint8_t track;
        std::uint32_t tolerance;
        bool keepSearching;
        bool found;
        // True once the search has its answer, even if that is "not here". It stays false when the
        // buffer ends after earlier fields only, since the wanted packet may still follow.
        bool decided;
        // Packet field minus wanted field: 20 - 12 = 8, and 4 - 12 = -8. A packet accepted within
        // the tolerance reports 0, as field 14 does for 12 with tolerance 2. The audio search
        // ended by video field 50 reports 2, not the 38 fields between them.
        std::int32_t distance;
        int at; // index of the packet found, -1 none
    };
    // In the calls, type 0 accepts any media type and track 0xFF any track. The numbers given to
    // Media are type, track and the two field numbers, which are equal except in the case that
    // tests their difference.
    const std::vector<Case> cases = {
        {"exact", {Media(10, 1, 10, 10), Media(11, 0, 12, 12)}, 11, 12, 0xFF, 0, false, true, true, 0, 1},
        {"track filter", {Media(10, 1, 12, 12), Media(10, 2, 12, 12)}, 0, 12, 2, 0, false, true, true, 0, 1},
        {"tolerance", {Media(11, 0, 14, 14)}, 11, 12, 0xFF, 2, false, true, true, 0, 0},
        {"later field: wanted lies behind", {Media(11, 0, 20, 20)}, 11, 12, 0xFF, 0, false, false, true, 8, -1},
        {"earlier field stepped over, then end", {Media(11, 0, 4, 4)}, 11, 12, 0xFF, 0, false, false, false, -8, -1},
        {"keep searching goes past earlier fields",
         {Media(11, 0, 4, 4), Media(11, 0, 12, 12)},
         11,
         12,
         0xFF,
         0,
         true,
         true,
         true,
         0,
         1},
        {"video far beyond ends an audio search", {Media(11, 0, 50, 50)}, 10, 12, 0xFF, 0, false, false, true, 2, -1},
        {"field numbers differ: stepped over",
         {Media(11, 0, 12, 13), Media(11, 0, 12, 12)},
         11,
         12,
         0xFF,
         0,
         false,
         true,
         true,
         0,
         1},
        {"end of stream", {Media(10, 1, 2, 2), Packet(0xFB, 16)}, 11, 12, 0xFF, 0, false, false, true, 88, -1},
    };
    for (const Case& c : cases) {
        Bytes buffer;
        std::vector<int> starts;
        for (const Bytes& p : c.packets) {
            // The start is noted before the packet is appended, so that an index in the case can
            // be turned into a byte position.
            starts.push_back(static_cast<int>(buffer.size()));
            Append(buffer, p);
        }
        buffer.resize(buffer.size() + 40, 0); // room for a last 32-byte look
        const std::uint8_t* packet = nullptr;
        MediaPreamble preamble;
        std::uint32_t length = 0;
        // No case expects 99, so a search that leaves the distance unset fails the comparison.
        std::int32_t distance = 99;
        bool decided = false;
        const bool found = lib.FindNextMediaPacket(&packet, &preamble, &length, &distance, &decided, buffer.data(),
                                                   static_cast<int>(buffer.size()), 0, 0, c.keepSearching, c.type,
                                                   c.field, c.track, c.tolerance);
        EXPECT_EQ(found, c.found) << c.what;
        EXPECT_EQ(decided, c.decided) << c.what;
        EXPECT_EQ(distance, c.distance) << c.what;
        if (c.at >= 0) {
            EXPECT_EQ(packet - buffer.data(), starts[static_cast<std::size_t>(c.at)]) << c.what;
            EXPECT_EQ(length, 64u) << c.what;
        }
    }
    // The capture spans all cases, but only the packet with fields 12 and 13 can cause this
    // message.
    EXPECT_TRUE(log.Has(kSource + "OmekGxfLib::FindNextMediaPacket - preamble.mMediaFieldNumber != "
                                  "preamble.mTimeLineFieldNumber"));
}

// Searching has a side effect: the packets it passes feed the random-access index. The test runs a
// search that must fail and then looks only at what the index has learned.
TEST(GxfPacketLayer, MediaPacketsPassedBecomeSamplePointsOfTheirTrack)
{
    OmekGxfLib lib;
    std::uint8_t table[256];
    // Each id starts as not taken, then 0 and 1 get an index. Without the fill, the table would
    // hold undefined values for the other ids, track 9 among them.
    std::fill(table, table + 256, GxfRandomAccess::NoTrack);
    table[0] = 0;
    table[1] = 1;
    ASSERT_TRUE(
        lib.mAlternativeFlt.Initialize(&lib, 0, 1600, 100000000, 1024, table, 2, GxfRandomAccess::INTERPOLATING_FLT));
    Bytes buffer;
    Append(buffer, Media(10, 1, 16, 16));
    Append(buffer, Media(11, 0, 16, 16));
    Append(buffer, Media(10, 9, 16, 16)); // a track the reader did not take
    Append(buffer, Media(11, 0, 18, 17)); // field numbers differ: not entered
    buffer.resize(buffer.size() + 40, 0);
    const std::uint8_t* packet = nullptr;
    MediaPreamble preamble;
    std::uint32_t length = 0;
    std::int32_t distance = 0;
    bool decided = false;
    // No packet holds field 999, so the search passes all four. The 5000 is the file position of
    // the buffer's first byte and is added to each stored offset.
    EXPECT_FALSE(lib.FindNextMediaPacket(&packet, &preamble, &length, &distance, &decided, buffer.data(),
                                         static_cast<int>(buffer.size()), 0, 5000, true, 11, 999, 0xFF, 0));
    const GxfRandomAccess::Track& video = lib.mAlternativeFlt.mpIndex[0];
    const GxfRandomAccess::Track& audio = lib.mAlternativeFlt.mpIndex[1];
    // The video packet is the second one, 64 bytes into the buffer: 5000 + 64 = 5064. Field 16
    // belongs to sample point 1, not 0.
    EXPECT_EQ(video.mpSamplePoints[1].mOffset, 5064);
    EXPECT_EQ(audio.mpSamplePoints[1].mOffset, 5000);
    // The ring counter is the sharper check. Field 18 would share sample point 1 with field 16,
    // and a point keeps its smallest field, so the point alone would not show a wrongly entered
    // packet.
    EXPECT_EQ(video.mCachedSamplePointWrPtr, 1u); // track 9 and the bad packet left no point
    EXPECT_EQ(audio.mCachedSamplePointWrPtr, 1u);
}

// The writer collects material items, tracks and track descriptions and turns them into one
// packet, and a fresh reader parses it. Limits are tested on the way: refused tags, the highest
// track id and the longest text.
TEST(GxfPacketLayer, MapPacketRoundTrip)
{
    OmekGxfLib writer;
    ASSERT_TRUE(writer.AddMapMaterialData(MapMaterialDataTagName, "clip"));
    ASSERT_TRUE(writer.AddMapMaterialData(MapMaterialDataTagFirstField, 0));
    ASSERT_TRUE(writer.AddMapMaterialData(MapMaterialDataTagLastField, 200));
    ASSERT_TRUE(writer.AddMapMaterialData(MapMaterialDataTagStreamSize, 3000));
    // The writer accepts 0x46, but the reader does not know it. Parsing must log it, leave it out
    // and carry on with the items after it.
    ASSERT_TRUE(writer.AddMapMaterialData(0x46, 7));
    EXPECT_FALSE(writer.AddMapMaterialData(0x47, 7));
    // Tag 0x41 carries a 32-bit number, so the text overload refuses it.
    EXPECT_FALSE(writer.AddMapMaterialData(0x41, "text"));
    // Track ids 0 to 63 survive the id byte (id + 0xC0, read as byte + 0x40).
    for (int id = 0; id < 64; ++id)
        ASSERT_TRUE(writer.AddMapTrack(static_cast<std::uint8_t>(id), id == 0 ? 11 : 10));
    // Neither call may leave a track behind: the reader later counts exactly 64.
    EXPECT_FALSE(writer.AddMapTrack(64, 5));
    EXPECT_FALSE(writer.AddMapTrack(64, 27));
    ASSERT_TRUE(writer.AddMapTrackDescription(0, MapTrackDescriptionTagFrameRate, 6));
    ASSERT_TRUE(writer.AddMapTrackDescription(0, MapTrackDescriptionTagLinePerFrame, 2));
    ASSERT_TRUE(writer.AddMapTrackDescriptionVersion(0, MapTrackDescriptionTagVersion, 3));
    // The longest text that survives whole: 254 characters and the NUL make 255, the most a length
    // byte can hold.
    ASSERT_TRUE(writer.AddMapTrackDescription(0, MapTrackDescriptionTagName, std::string(254, 'n')));
    MpegAuxInfo info;
    info.Br = 50;
    // Written in units of 16: 608 / 16 = 38, which is the "nl16 38" in the text read back.
    info.nl = 608;
    ASSERT_TRUE(writer.AddMapTrackDescription(0, &info));
    const std::uint8_t aux[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_TRUE(writer.AddMapTrackDescription(1, MapTrackDescriptionTagAuxiliaryInformation, aux));
    ASSERT_TRUE(writer.AddMapTrackDescription(2, MapTrackDescriptionTagName, std::string(255, 'c')));
    // A description needs its track to exist already; 99 was not added.
    EXPECT_FALSE(writer.AddMapTrackDescription(99, MapTrackDescriptionTagFrameRate, 6));
    // Track 0 was the only one added with media type 11, and that made it the video track.
    EXPECT_EQ(writer.mVideoTrackId, 0);
    EXPECT_TRUE(writer.mHasVideoTrack);

    QemCore::Blob blob;
    int filled = 0;
    ASSERT_TRUE(writer.FillMapPacket(blob, &filled));
    EXPECT_EQ(filled % 4, 0);
    EXPECT_EQ(writer.mMapPacketSize, filled);
    const Bytes packet = FromBlob(blob, filled);
    // The length in the header is big-endian and includes the padding that brings the packet to a
    // multiple of 4.
    EXPECT_EQ(Be32(packet.data() + 6), static_cast<std::uint32_t>(filled));
    EXPECT_EQ(packet[16], 0xE0);
    EXPECT_EQ(packet[17], 0xFF);
    // The first material item starts at 20: 16 header bytes, the two bytes 0xE0 0xFF and a 2-byte
    // section length. An item is a tag, a length byte and the value.
    EXPECT_EQ(packet[20], 0x40);
    EXPECT_EQ(packet[21], 5); // "clip" and its NUL

    OmekGxfLib reader;
    QemLog::Capture log;
    ASSERT_TRUE(reader.ParseMapPacket(packet.data(), filled));
    EXPECT_TRUE(log.Has(kSource + "OmekGxfLib::ParseMapPacket - unknown material data tag"));
    EXPECT_EQ(reader.mMap.mMaterialData.count(0x46), 0u);
    EXPECT_EQ(reader.mMap.mMaterialData[0x40].mText, "clip");
    EXPECT_EQ(reader.mFirstField, 0u);
    EXPECT_EQ(reader.mLastField, 200u);
    // The stream size item counts units of 1024 bytes, while mMaterialSize is in bytes.
    EXPECT_EQ(reader.mMaterialSize, 3000 * 1024);
    // The highest id tests the wrap of the id byte: 63 is stored as 0xFF, and 0xFF + 0x40 cut to 8
    // bits is 63 again.
    ASSERT_EQ(reader.mMap.mTrackDescriptions.size(), 64u);
    for (int id = 0; id < 64; ++id)
        EXPECT_EQ(reader.mMap.mTrackDescriptions[static_cast<std::uint8_t>(id)].mMediaType, id == 0 ? 11 : 10);
    MapTrack video;
    ASSERT_TRUE(reader.GetMapTrack(0, &video));
    EXPECT_EQ(video.mDescriptions[0x50].mValue, 6);
    EXPECT_EQ(video.mDescriptions[0x51].mValue, 2);
    EXPECT_EQ(video.mDescriptions[0x4E].mVersion, 3);
    EXPECT_EQ(video.mDescriptions[0x4C].mText, std::string(254, 'n'));
    EXPECT_EQ(video.mDescriptions[0x4F].mText,
              "Ver 1\nBr 50\nIpg 0\nPpi 0\nBpiop 0\nPix 0\nCf 0\nCg 0\nSl 0\nnl16 38\nVi 1\nf1 0\ncbpg 0\nar 0\n");
    EXPECT_EQ(writer.mMap.mTrackDescriptions[0].mDescriptions[0x4C].mDataLength, 255);
    // A 255-character text is cut to 254 characters (length byte 255).
    EXPECT_EQ(reader.mMap.mTrackDescriptions[2].mDescriptions[0x4C].mText, std::string(254, 'c'));
    EXPECT_EQ(std::memcmp(reader.mMap.mTrackDescriptions[1].mDescriptions[0x4D].mAuxiliaryInformation, aux, 8), 0);
    std::int32_t value = 0;
    EXPECT_TRUE(reader.GetMapMaterialData(0x42, &value));
    EXPECT_EQ(value, 200);
    // Tag 0x43 was not written, so the lookup reports failure instead of a default value.
    EXPECT_FALSE(reader.GetMapMaterialData(0x43, &value));
}

// Covers the smallest valid map first, then maps whose inner lengths contradict the packet, and
// last a text that is valid without its NUL.
TEST(GxfPacketLayer, MapParseStaysWithinThePacket)
{
    OmekGxfLib none;
    QemCore::Blob blob;
    int filled = 0;
    ASSERT_TRUE(none.FillMapPacket(blob, &filled));
    // 16 header bytes, 2 marker bytes and two 2-byte section lengths make 22, padded to 24.
    EXPECT_EQ(filled, 24); // no items, no tracks: T = 0
    const Bytes empty = FromBlob(blob, filled);
    OmekGxfLib parsed;
    EXPECT_TRUE(parsed.ParseMapPacket(empty.data(), filled));

    // Broken maps: each is refused with its reason, no read past the packet.
    const auto map = [](std::vector<std::uint8_t> material, std::vector<std::uint8_t> tracks) {
        // Starts with a bare 16-byte header whose length is still 0; the real one is known only
        // after both sections are appended.
        Bytes b = Packet(0xBC, 0);
        b.push_back(0xE0);
        b.push_back(0xFF);
        b.push_back(static_cast<std::uint8_t>(material.size() >> 8));
        b.push_back(static_cast<std::uint8_t>(material.size()));
        b.insert(b.end(), material.begin(), material.end());
        b.push_back(static_cast<std::uint8_t>(tracks.size() >> 8));
        b.push_back(static_cast<std::uint8_t>(tracks.size()));
        b.insert(b.end(), tracks.begin(), tracks.end());
        const std::uint32_t n = static_cast<std::uint32_t>(b.size());
        // The header gets the true size, so a case fails for its inner lengths and not for a wrong
        // packet length.
        b[6] = static_cast<std::uint8_t>(n >> 24);
        b[7] = static_cast<std::uint8_t>(n >> 16);
        b[8] = static_cast<std::uint8_t>(n >> 8);
        b[9] = static_cast<std::uint8_t>(n);
        return b;
    };
    struct Case {
        const char* what;
        Bytes packet;
        const char* message;
    };
    // In "item past the section" the item starts at 20 and claims 2 + 9 bytes, so it would end at
    // 31 in a 25-byte packet. The track description starts at 22 and claims 4 + 40, ending at 66
    // of 26. In the track entries the first byte is the media type plus 0x80, so 0x85 is type 5,
    // and 0xC0 is track id 0.
    const std::vector<Case> cases = {
        {"short 32-bit item", map({0x41, 2, 0, 0}, {}),
         "OmekGxfLib::ParseMapPacket - material item shorter than its 4-byte value"},
        {"item past the section", map({0x40, 9, 'a'}, {}),
         "OmekGxfLib::ParseMapPacket - (p_chunk - p_start) + 2 + length > filled"},
        {"track description past the packet", map({}, {0x8B, 0xC0, 0, 40}),
         "OmekGxfLib::ParseMapPacket - (p_chunk - p_start) + 4 + description_length > filled"},
        {"media type 5", map({}, {0x85, 0xC0, 0, 0}), "OmekGxfLib::ParseMapPacket - AddMapTrack() failed"},
        {"short track value", map({}, {0x8B, 0xC0, 0, 4, 0x50, 2, 0, 0}),
         "OmekGxfLib::ParseMapPacket - track item shorter than its 4-byte value"},
    };
    for (const Case& c : cases) {
        // A new object and a new capture for each case, so neither an earlier map nor an earlier
        // message can satisfy the check.
        OmekGxfLib lib;
        QemLog::Capture log;
        EXPECT_FALSE(lib.ParseMapPacket(c.packet.data(), static_cast<int>(c.packet.size()))) << c.what;
        EXPECT_TRUE(log.Has(kSource + c.message)) << c.what;
    }
    // A text without NUL inside its length is read up to its length.
    const Bytes text = map({0x40, 3, 'a', 'b', 'c'}, {});
    OmekGxfLib lib;
    ASSERT_TRUE(lib.ParseMapPacket(text.data(), static_cast<int>(text.size())));
    EXPECT_EQ(lib.mMap.mMaterialData[0x40].mText, "abc");
}

// Stores a position for each field, fills a table for a field range, checks the raw bytes and
// parses them with a second object. The refusals follow at the end.
TEST(GxfPacketLayer, FieldLocatorTable)
{
    struct Case {
        std::uint32_t first, last;
        // A table holds at most 1000 entries, so long clips put several fields into one. For
        // 100000 fields, 100 per entry would need 1001 entries; 101 per entry needs 991, numbered
        // 0 to 990.
        std::uint32_t perEntry, entries;
        std::vector<std::pair<int, std::uint32_t>> probes; // entry -> field it names
    };
    // The last entry can name the end field, which has no stored position, and then takes the
    // field before it. For 0 to 999 entry 999 gives field 998; for 10 to 210 entry 200 gives 209.
    const std::vector<Case> cases = {
        {0, 999, 1, 1000, {{0, 0}, {1, 1}, {998, 998}, {999, 998}}},
        {0, 100000, 101, 991, {{0, 0}, {1, 101}, {990, 99990}}},
        {10, 210, 1, 201, {{0, 10}, {5, 15}, {200, 209}}},
        {0, 0, 1, 0, {}}, // zero frames: a valid empty table
    };
    for (const Case& c : cases) {
        OmekGxfLib lib;
        // Position of field f: f x 2048 bytes.
        for (std::uint32_t f = 0; f < c.last; ++f)
            ASSERT_TRUE(lib.AddFieldLocation(f, static_cast<Omek::Huge>(f) * 2048));
        EXPECT_LE(lib.mFltEntriesAllocated, std::max<std::uint32_t>(2 * c.last, 4096u)); // grows with the clip
        QemCore::Blob blob;
        int filled = 0;
        ASSERT_TRUE(lib.FillFieldLocatorTablePacket(blob, &filled, c.first, c.last)) << c.last;
        // The size does not depend on the clip: 16 header bytes, two 4-byte counts and 1000
        // entries of 4 bytes make 4024, even for an empty table.
        ASSERT_EQ(filled, 4024);
        const Bytes packet = FromBlob(blob, filled);
        EXPECT_EQ(packet[5], 0xFC);
        EXPECT_EQ(Be32(packet.data() + 6), 4024u);
        // From here on the numbers are little-endian, unlike the length in the header. Positions
        // are stored in units of 1024 bytes: field 101 lies at 101 x 2048, so its entry holds 202.
        EXPECT_EQ(Le32(packet.data() + 16), c.perEntry) << c.last;
        EXPECT_EQ(Le32(packet.data() + 20), c.entries) << c.last;
        for (const auto& probe : c.probes)
            EXPECT_EQ(Le32(packet.data() + 24 + 4 * probe.first), probe.second * 2) << c.last << " " << probe.first;
        for (std::uint32_t i = c.entries; i < 1000; ++i)
            ASSERT_EQ(Le32(packet.data() + 24 + 4 * i), 0u);

        OmekGxfLib reader;
        ASSERT_TRUE(reader.ParseFltPacket(packet.data(), filled));
        EXPECT_EQ(reader.mFltEntriesFilled, c.entries);
        EXPECT_EQ(reader.mFltFieldsPerEntry, c.perEntry);
        EXPECT_FALSE(reader.ParseFltPacket(packet.data(), filled)); // a second table is refused
    }

    // Too few stored fields for the table; too many entries; entries past
    // the packet.
    QemLog::Capture log;
    // Only field 0 has a position, but a table for fields 0 to 10 needs more, so filling must
    // fail.
    OmekGxfLib few;
    few.AddFieldLocation(0, 0);
    QemCore::Blob blob;
    int filled = 0;
    EXPECT_FALSE(few.FillFieldLocatorTablePacket(blob, &filled, 0, 10));
    EXPECT_TRUE(log.Has(kSource + "OmekGxfLib::FillFieldLocatorTablePacket - field >= mFltEntriesFilled"));
    Bytes flt = Packet(0xFC, 4024);
    flt[20] = 0xE9; // 1001 entries
    flt[21] = 0x03;
    EXPECT_FALSE(OmekGxfLib().ParseFltPacket(flt.data(), 4024));
    EXPECT_TRUE(log.Has(kSource + "OmekGxfLib::ParseFltPacket - entries < 0 || entries > 1000 )"));
    // Ten entries would just fit, as 24 + 40 = 64; eleven is the smallest count that runs past
    // this packet.
    Bytes shortFlt = Packet(0xFC, 64);
    shortFlt[20] = 11; // needs 24 + 44 bytes
    EXPECT_FALSE(OmekGxfLib().ParseFltPacket(shortFlt.data(), 64));
    EXPECT_TRUE(log.Has(kSource + "OmekGxfLib::ParseFltPacket - 24 + 4 * entries > packet length"));
    // 24 bytes hold the header and both counts, so a table with no entries is complete.
    Bytes zeroFlt = Packet(0xFC, 24);
    OmekGxfLib zero;
    EXPECT_TRUE(zero.ParseFltPacket(zeroFlt.data(), 24));
    EXPECT_EQ(zero.mFltEntriesFilled, 0u);
}

// Checks the 16-byte header in both directions, then that a type with a valid header can still be
// refused when the whole packet is to be decoded.
TEST(GxfPacketLayer, HeaderEndOfStreamAndDecodeDispatch)
{
    OmekGxfLib lib;
    QemCore::Blob blob;
    int filled = 0;
    ASSERT_TRUE(lib.FillEndOfStreamPacket(blob, &filled));
    EXPECT_EQ(FromBlob(blob, filled), Packet(0xFB, 16));

    QemLog::Capture log;
    PacketHeader header;
    Bytes p = Packet(0xFD, 125);
    // The packet declares 125 bytes but only 16 are offered: decoding the header needs no more and
    // returns the declared length unchecked against the buffer.
    EXPECT_TRUE(lib.DecodePacketHeader(p.data(), 16, header));
    EXPECT_EQ(header.mType, 0xFD);
    EXPECT_EQ(header.mLength, 125u);
    struct Case {
        Bytes packet;
        const char* message;
    };
    Bytes badLeader = Packet(0xBC, 16);
    badLeader[4] = 2;
    Bytes badTrailer = Packet(0xBC, 16);
    badTrailer[15] = 0;
    // Each packet breaks one rule: the fifth leader byte, the last trailer byte, or the type. 0xFE
    // and 0x12 are both refused but with different messages, so the log tells a known type from an
    // unknown one.
    const std::vector<Case> cases = {
        {badLeader, "!( pBuffer[ 0 ] == 0x00 && pBuffer[ 1 ] == 0x00 && pBuffer[ 2 ] == 0x00 && pBuffer[ 3 ] == 0x00 "
                    "&& pBuffer[ 4 ] == 0x01 )"},
        {badTrailer, "!( pBuffer[ 0 ] == 0xe1 && pBuffer[ 1 ] == 0xe2 )"},
        {Packet(0xFE, 16), "Unsupported packet type"},
        {Packet(0x12, 16), "Unknown packet type"},
    };
    for (const Case& c : cases) {
        log.Clear();
        EXPECT_FALSE(lib.DecodePacketHeader(c.packet.data(), 16, header));
        EXPECT_TRUE(log.Has(kSource + "OmekGxfLib::DecodePacketHeader - " + c.message)) << c.message;
    }
    std::uint8_t out[8];
    int outFilled = 0;
    log.Clear();
    // The same packet passed the header check above, so this refusal comes from DecodePacket's
    // choice by type and not from a damaged header.
    EXPECT_FALSE(lib.DecodePacket(p.data(), 125, 0, out, 8, &outFilled));
    EXPECT_TRUE(log.Has(kSource + "OmekGxfLib::DecodePacket - Unsupported packet type"));
}
