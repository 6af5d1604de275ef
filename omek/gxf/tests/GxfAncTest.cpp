// Ancillary media packets: field samples from extension headers, packets of
// 14 (SD) or 10 (HD) samples, reading back, and line-21 captions in MPEG-2.
#include "GxfTestUtil.h"

#include "platform/qemlog/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>

using namespace gxftest;

namespace {

// Builds extension headers word by word, feeds them frame by frame to an OmekGxfLib as ancillary
// track 2, and checks the packet bytes, the headers a second instance reads back, and the messages
// logged on refusal. The header builders and the word readers share one layout, so a change to
// either side breaks the round trip. Tracks has to run before the first FillMediaPacket, because
// the video type, rate, lines and fields decide sample size and packet length. Samples gather
// inside the writer until a packet is full or FlushMediaPacket is called. Captions take a second
// path, through a queue that the ancillary step fills and the MPEG-2 video step empties.
const std::string kSource = "vrel/omek/omek_gxf: OmekGxfLib::";
constexpr std::uint32_t kMagic = 0xFEEDF00Du;
constexpr std::uint32_t kAnf = 0x00464E41u;

// One entry of an extension header. Tag puts line in the bits below bit 6, so it has to stay under
// 64 or it would run into vanc, and data can hold at most 255 bytes because its count has eight
// bits.
struct Anc {
    int line;
    int vanc; // tag bit 6
    int did, sdid;
    Bytes data;
};

// Appends in the byte order of the host. The pointer is taken after the resize, which may move the
// buffer.
void PushWord(Bytes& b, std::uint32_t w)
{
    const std::size_t at = b.size();
    b.resize(at + 4);
    std::memcpy(b.data() + at, &w, 4);
}

std::uint32_t Tag(const Anc& a)
{
    // From the top byte down: data count, SDID, DID, then line with bit 6 for vanc and bit 7 set.
    // kCaption1 gives 0x03016195 (21 | 0x80 = 0x95); kCaption2, with bit 6 set, ends in 0xD5.
    return static_cast<std::uint32_t>(a.data.size()) << 24 | static_cast<std::uint32_t>(a.sdid) << 16 |
           static_cast<std::uint32_t>(a.did) << 8 | static_cast<std::uint32_t>(a.line | a.vanc << 6 | 0x80);
}

// An extension header: magic, the first field's packets, "ANF", the second
// field's packets, end word.
Bytes Header(const std::vector<Anc>& first, const std::vector<Anc>& second)
{
    Bytes b;
    PushWord(b, kMagic);
    const auto add = [&b](const Anc& a) {
        PushWord(b, Tag(a));
        Bytes data = a.data;
        // Data is filled with zeros to whole words, 3 bytes to 4 and 5 bytes to 8, while the tag
        // keeps the unpadded count. A reader has to round up the same way to find the next tag.
        data.resize((data.size() + 3) / 4 * 4, 0);
        Append(b, data);
    };
    for (const Anc& a : first)
        add(a);
    PushWord(b, kAnf);
    for (const Anc& a : second)
        add(a);
    PushWord(b, 0);
    return b;
}

// The index counts 32-bit words, not bytes. Nothing checks the range, so the caller must know that
// the buffer reaches that far.
std::uint32_t Word(const Bytes& b, std::size_t index)
{
    std::uint32_t w;
    std::memcpy(&w, b.data() + 4 * index, 4);
    return w;
}

// Ancillary track 2 beside video track 0 of a media type, rate, lines and
// fields per frame.
void Tracks(OmekGxfLib& lib, int videoType, int rate, int lines, int fields)
{
    // Both tracks get the same rate, lines and fields. A failed ASSERT here leaves only this
    // helper; the calling test runs on.
    for (std::uint8_t id : {0, 2}) {
        ASSERT_TRUE(lib.AddMapTrack(id, id == 0 ? videoType : 21));
        ASSERT_TRUE(lib.AddMapTrackDescription(id, MapTrackDescriptionTagFrameRate, rate));
        ASSERT_TRUE(lib.AddMapTrackDescription(id, MapTrackDescriptionTagLinePerFrame, lines));
        ASSERT_TRUE(lib.AddMapTrackDescription(id, MapTrackDescriptionTagFieldsPerFrame, fields));
    }
}

const Anc kCaption1{21, 0, 0x61, 0x01, {0x96, 0x69, 0x10}};
// Five bytes and a set bit 6, unlike kCaption1, so that padding and the flag are both exercised.
const Anc kCaption2{21, 1, 0x60, 0x02, {1, 2, 3, 4, 5}};

} // namespace

TEST(GxfAnc, SdInterlacedSamplesPacketAndRoundTrip)
{
    OmekGxfLib writer;
    Tracks(writer, 13, 5, 1, 2); // DV 525 lines 29.97 interlaced: rate 0
    QemCore::Blob blob;
    int filled = 0;
    std::vector<Bytes> frames;
    for (int f = 0; f < 7; ++f) {
        Anc own = kCaption1;
        // The frame number makes each header different, so a frame read back from the wrong place
        // is noticed. It also brings the data to four bytes.
        own.data.push_back(static_cast<std::uint8_t>(f));
        frames.push_back(Header({own}, {kCaption2}));
        Bytes in = frames.back();
        ASSERT_TRUE(writer.FillMediaPacket(2, blob, &filled, in.data(), static_cast<int>(in.size())));
        // Each frame gives two field samples, so the seventh frame completes the 14 of a packet:
        // 16 bytes of header, 16 of preamble and 65536 of payload. Until then the call succeeds
        // with nothing filled.
        EXPECT_EQ(filled, f < 6 ? 0 : 65568) << f;
    }
    EXPECT_EQ(writer.mAncSourceRate, 0);
    EXPECT_EQ(writer.CaptionQueueSize(), 0u); // DV: no captions queued
    // Tracks never set this item; filling does. Byte 3 is the 14 samples of a packet, and 0x44,
    // 0x12 is the sample size 4676, low byte first.
    const std::uint8_t aux[8] = {0, 0, 2, 14, 0x44, 0x12, 0, 1};
    EXPECT_EQ(std::memcmp(writer.mMap.mTrackDescriptions[2].mDescriptions[0x4D].mAuxiliaryInformation, aux, 8), 0);
    const Bytes p = FromBlob(blob, filled);
    EXPECT_EQ(p[16], 21);
    EXPECT_EQ(p[24] << 8 | p[25], 14);
    // The 52 bytes ahead of the samples, as little-endian words. The RIFF size 65528 is the
    // payload less its own 8 bytes, and 20 is the length of the five words after it. Sample 0
    // therefore starts at 32 + 52 = 84.
    const std::uint32_t head[13] = {0x46464952, 65528, 0x64726372, 0x63736564, 20,    2,         14,
                                    4676,       65536, 0,          0x5453494C, 65496, 0x20646C66};
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ(Le32(p.data() + 32 + 4 * i), head[i]) << i;
    // Sample 0: first field, caption 1 with its parity words.
    const std::uint8_t* s0 = p.data() + 84;
    EXPECT_EQ(Le32(s0 + 8), 1u);
    // What remains of the 4676 bytes behind this size word, which ends at offset 20.
    EXPECT_EQ(Le32(s0 + 16), 4656u);
    EXPECT_EQ(Le32(s0 + 24), 0x20736F70u); // "pos "
    EXPECT_EQ(Le32(s0 + 32), 21u);
    EXPECT_EQ(Le32(s0 + 40), 0u);
    EXPECT_EQ(Le32(s0 + 48), 16u); // (4 data words + 4) x 2
    // Words are 10 bits in little-endian pairs: bit 8 makes the parity even and bit 9 is its
    // inverse. 0x61 has three ones, so it becomes 0x161; 0x60 has two, so it becomes 0x260.
    const std::uint8_t did[2] = {0x61, 0x01};
    const std::uint8_t sdid[2] = {0x01, 0x01};
    EXPECT_EQ(std::memcmp(s0 + 52, did, 2), 0);
    EXPECT_EQ(std::memcmp(s0 + 54, sdid, 2), 0);
    // Checksum: 9-bit sum of DID, SDID, count and data words.
    std::uint32_t sum = 0;
    for (int i = 0; i < 7; ++i)
        sum += Le16(s0 + 52 + 2 * i) & 0x1FF;
    sum &= 0x1FF;
    // Bit 9 of the checksum word is the inverse of bit 8 of the sum, not a parity bit.
    EXPECT_EQ(Le16(s0 + 66), sum | ((~sum & 0x100) << 1));
    EXPECT_EQ(Le32(s0 + 68), 0x20646170u); // "pad "
    EXPECT_EQ(s0[4675], 't');
    // Sample 1: second field, line + 262, bit 6 carried, filler 'b'.
    const std::uint8_t* s1 = s0 + 4676;
    EXPECT_EQ(Le32(s1 + 8), 2u);
    EXPECT_EQ(Le32(s1 + 32), 283u);
    EXPECT_EQ(Le32(s1 + 40), 1u);
    const std::uint8_t did60[2] = {0x60, 0x02};
    EXPECT_EQ(std::memcmp(s1 + 52, did60, 2), 0);
    EXPECT_EQ(s1[4675], 'b');
    // Fourteen samples end at 52 + 65464 = 65516 of the payload, and a pad chunk takes the last 20
    // bytes.
    EXPECT_EQ(Le32(p.data() + 84 + 14 * 4676), 0x20646170u);
    EXPECT_EQ(p.back(), 'x');

    // Reading: every frame's extension header comes back as written.
    OmekGxfLib reader;
    for (int f = 0; f < 7; ++f) {
        std::uint8_t out[1024];
        int outFilled = 0;
        ASSERT_TRUE(
            reader.DecodePacket(p.data(), filled, static_cast<std::uint32_t>(2 * f), out, sizeof out, &outFilled))
            << f;
        EXPECT_EQ(Bytes(out, out + outFilled), frames[static_cast<std::size_t>(f)]) << f;
    }
    QemLog::Capture log;
    std::uint8_t out[1024];
    int outFilled = 0;
    // The packet holds fields 0 to 13, so 14 is the first one outside it.
    EXPECT_FALSE(reader.DecodePacket(p.data(), filled, 14, out, sizeof out, &outFilled));
    EXPECT_TRUE(log.Has(kSource + "DecodeAncillaryPacket - Wanted ANC data are not stored in this packet"));
}

TEST(GxfAnc, FlushAndReadingASecondPacket)
{
    OmekGxfLib writer;
    Tracks(writer, 13, 5, 1, 2);
    QemCore::Blob blob;
    int filled = 0;
    Bytes packet2;
    for (int f = 0; f < 10; ++f) {
        Anc own = kCaption1;
        own.line = f;
        Bytes in = Header({own}, {kCaption2});
        ASSERT_TRUE(writer.FillMediaPacket(2, blob, &filled, in.data(), static_cast<int>(in.size())));
    }
    ASSERT_TRUE(writer.FlushMediaPacket(2, blob, &filled)); // 3 frames left: 6 samples
    ASSERT_EQ(filled, 65568);
    packet2 = FromBlob(blob, filled);
    EXPECT_EQ(Be32(packet2.data() + 18), 14u);
    EXPECT_EQ(packet2[24] << 8 | packet2[25], 6);
    EXPECT_EQ(Le32(packet2.data() + 84 + 6 * 4676), 0x20646170u);
    // The flushed packet keeps its full size. Six samples end at 28108, and the pad length leaves
    // out its own tag and size words: 65536 - 28108 - 8 = 37420.
    EXPECT_EQ(Le32(packet2.data() + 84 + 6 * 4676 + 4), 65536u - (52 + 6 * 4676) - 8);
    // Flushing with nothing gathered succeeds and reports zero bytes.
    ASSERT_TRUE(writer.FlushMediaPacket(2, blob, &filled));
    EXPECT_EQ(filled, 0);

    // Field 16 of the packet that starts at 14: samples 2 and 3 with "ANF".
    OmekGxfLib reader;
    std::uint8_t out[256];
    int outFilled = 0;
    // The second flush left filled at 0, so the fallback 65568 is the size that gets used here.
    ASSERT_TRUE(reader.DecodePacket(packet2.data(), filled ? filled : 65568, 16, out, sizeof out, &outFilled));
    const Bytes header(out, out + outFilled);
    EXPECT_EQ(Word(header, 0), kMagic);
    // The packet holds frames 7, 8 and 9 from field 14 on, so field 16 is frame 8, whose line was
    // set to its number.
    EXPECT_EQ(Word(header, 1) & 0xFF, 0x80u | 8); // frame 8's line
    // Word 1 is the tag and word 2 the three data bytes padded to four, which puts the marker at
    // word 3.
    EXPECT_EQ(Word(header, 3), kAnf);
    EXPECT_EQ(Word(header, header.size() / 4 - 1), 0u);
    QemLog::Capture log;
    EXPECT_FALSE(reader.DecodePacket(packet2.data(), 65568, 42, out, sizeof out, &outFilled));
    EXPECT_TRUE(log.Has(kSource + "DecodeAncillaryPacket - Wanted ANC data are not stored in this packet"));
    EXPECT_FALSE(reader.DecodePacket(packet2.data(), 65568, 16, out, 8, &outFilled)); // no room
}

TEST(GxfAnc, HdProgressiveOneSamplePerFrame)
{
    OmekGxfLib writer;
    Tracks(writer, 20, 6, 4, 1); // 1080p25: rate 6
    QemCore::Blob blob;
    int filled = 0;
    std::vector<std::uint32_t> fields;
    for (int f = 0; f < 30; ++f) {
        // A progressive frame has one sample, so only the first list is carried. Its entry takes
        // 28 bytes plus 2 for each of DID, SDID, count, checksum and three data words, 42 in all,
        // and the pad tag must follow directly.
        Bytes in = Header({kCaption1}, {kCaption2});
        ASSERT_TRUE(writer.FillMediaPacket(2, blob, &filled, in.data(), static_cast<int>(in.size())));
        if (filled) {
            const Bytes p = FromBlob(blob, filled);
            fields.push_back(Be32(p.data() + 18));
            EXPECT_EQ(Le32(p.data() + 60), 6340u);
            EXPECT_EQ(Le32(p.data() + 68), 6u);
            // Entries after "ANF" are not carried.
            EXPECT_EQ(Le32(p.data() + 84 + 24 + 36 + 2 * 3), 0x20646170u);
        }
    }
    // Packets fill at frames 10, 20 and 30. Field numbers advance by two a frame even for
    // progressive video, so ten samples span 20 fields.
    EXPECT_EQ(fields, (std::vector<std::uint32_t>{0, 20, 40}));
    EXPECT_EQ(writer.CaptionQueueSize(), 0u);
}

TEST(GxfAnc, RefusedRastersAndOverfullFields)
{
    QemLog::Capture log;
    OmekGxfLib p576;
    Tracks(p576, 12, 6, 2, 1);
    QemCore::Blob blob;
    int filled = 0;
    Bytes in = Header({}, {});
    EXPECT_FALSE(p576.FillMediaPacket(2, blob, &filled, in.data(), static_cast<int>(in.size())));
    EXPECT_TRUE(log.Has(kSource + "FillAncillaryMediaPacket - Illegal TrackDescription combination"));
    OmekGxfLib rate9;
    Tracks(rate9, 12, 9, 2, 2);
    EXPECT_FALSE(rate9.FillMediaPacket(2, blob, &filled, in.data(), static_cast<int>(in.size())));
    EXPECT_TRUE(log.Has(kSource + "FillAncillaryMediaPacket - Unsupported Frame Rate"));

    // Twenty 255-byte packets in one SD field do not fit 4676 bytes: the
    // field is refused and an empty sample keeps its place.
    OmekGxfLib lib;
    Tracks(lib, 13, 6, 2, 2); // 625 lines 25 interlaced: rate 1
    // Each entry needs 28 + 2 x (255 + 4) = 546 bytes, so twenty need 10920.
    std::vector<Anc> many(20, Anc{9, 0, 0x41, 0x05, Bytes(255, 0xAB)});
    Bytes big = Header(many, {kCaption2});
    log.Clear();
    // The call still succeeds: only the overfull field is dropped, and the second field keeps its
    // own sample, so field numbering does not shift.
    ASSERT_TRUE(lib.FillMediaPacket(2, blob, &filled, big.data(), static_cast<int>(big.size())));
    EXPECT_TRUE(log.Has(kSource + "FillAncillaryDataSampleVector - the field's packets exceed the field sample"));
    ASSERT_TRUE(lib.FlushMediaPacket(2, blob, &filled));
    const Bytes p = FromBlob(blob, filled);
    EXPECT_EQ(p[24] << 8 | p[25], 2);
    EXPECT_EQ(Le32(p.data() + 84 + 24), 0x20646170u); // first field: empty
    EXPECT_EQ(Le32(p.data() + 84 + 4676 + 32), 21u + 312u);
    std::uint8_t out[256];
    int outFilled = 0;
    OmekGxfLib reader;
    ASSERT_TRUE(reader.DecodePacket(p.data(), filled, 0, out, sizeof out, &outFilled));
    const Bytes header(out, out + outFilled);
    // With the first field empty the marker follows the magic word at once.
    EXPECT_EQ(Word(header, 1), kAnf);
    EXPECT_EQ(Word(header, 2), Tag(kCaption2));
}

TEST(GxfAnc, ClosedCaptionsBecomeLine21UserDataInSdMpeg2)
{
    OmekGxfLib lib;
    OmekCdpPacket caption;
    std::memset(&caption, 0, sizeof caption);
    caption.header.ccdata_present = 1;
    caption.header.cdp_frame_rate = 4;
    caption.data.cc_count = 2;
    caption.data.cc_data[0] = {1, 1, 0, 0x94, 0x2C};
    caption.data.cc_data[1] = {1, 1, 1, 0x80, 0x01};
    std::uint8_t vbi[2048];
    int filled = 0;
    ASSERT_TRUE(lib.ConvertClosedCaptionToGxfMpegVbi(vbi, sizeof vbi, caption, &filled));
    // Two records of 733 bytes, each a 13-byte start and 720 line samples. The last start byte
    // tells them apart, 0x05 for the first caption entry and 0x06 for the second.
    ASSERT_EQ(filled, 1466);
    const std::uint8_t start[13] = {0, 0, 1, 0xB2, 0x73, 0x52, 0x21, 0x06, 0x85, 0x53, 0x00, 0x15, 0x05};
    EXPECT_EQ(std::memcmp(vbi, start, 13), 0);
    EXPECT_EQ(vbi[733 + 12], 0x06);
    // Run-in, start bit of 26 samples, then the bits of 0x94 from bit 0.
    EXPECT_EQ(vbi[13 + 5], 5);
    EXPECT_EQ(vbi[13 + 239], 1);
    // The start bit covers samples 240 to 265, and each data bit then takes 27. Bit 2 of 0x94 is
    // set, so sample 266 + 54 = 320 is high (108).
    EXPECT_EQ(vbi[13 + 240], 108);
    EXPECT_EQ(vbi[13 + 266], 1);            // bit 0 of 0x94
    EXPECT_EQ(vbi[13 + 266 + 2 * 27], 108); // bit 2
    EXPECT_EQ(vbi[13 + 719], 1);
    caption.data.cc_data[0].cc_valid = 0;
    ASSERT_TRUE(lib.ConvertClosedCaptionToGxfMpegVbi(vbi, sizeof vbi, caption, &filled));
    // An entry that is not valid leaves no gap: the second one's record moves to the front.
    EXPECT_EQ(filled, 733);
    EXPECT_EQ(vbi[12], 0x06);

    // The caption of a frame's extension header goes into the next SD
    // MPEG-2 frame, before its first slice.
    caption.data.cc_data[0].cc_valid = 1;
    OmekGxfLib writer;
    Tracks(writer, 11, 5, 1, 2);
    std::uint8_t header[512];
    int headerSize = 0;
    ASSERT_TRUE(
        OmekAncTools::EncodeClosedCaptionToQemExtensionHeader(header, sizeof header, &caption, 1, 486, &headerSize));
    QemCore::Blob blob;
    ASSERT_TRUE(writer.FillMediaPacket(2, blob, &filled, header, headerSize));
    EXPECT_EQ(writer.CaptionQueueSize(), 1u);
    Bytes frame(400, 0x55);
    // A seven-byte picture header of coding type 1 (intra), then the start code of the first
    // slice. Captions have to go in between, at offset 7.
    const std::uint8_t picture[] = {0, 0, 1, 0x00, 0x00, 1 << 3, 0, 0, 0, 1, 0x01};
    std::memcpy(frame.data(), picture, sizeof picture);
    ASSERT_TRUE(writer.FillMediaPacket(0, blob, &filled, frame.data(), 400));
    EXPECT_EQ(writer.CaptionQueueSize(), 0u);
    ASSERT_EQ(filled, 32 + 400 + 1466 + 2); // padded to 4
    const auto* p = reinterpret_cast<const std::uint8_t*>(blob.data);
    EXPECT_EQ(std::memcmp(p + 32, picture, 7), 0);
    EXPECT_EQ(std::memcmp(p + 32 + 7, start, 13), 0);
    EXPECT_EQ(std::memcmp(p + 32 + 7 + 1466, picture + 7, 4), 0);

    // A frame with captions of its own stays as it is; a frame with neither
    // marker nor slice fails; each call takes one record off the queue.
    writer.QueueClosedCaption(caption);
    Bytes own(64, 0x55);
    const std::uint8_t marked[] = {0, 0, 1, 0x00, 0, 8, 0, 0, 1, 0xB2, 0x73, 0x52, 0x21, 0x06};
    std::memcpy(own.data(), marked, sizeof marked);
    ASSERT_TRUE(writer.FillMediaPacket(0, blob, &filled, own.data(), 64));
    // 32 bytes of header and preamble plus the 64 of the frame: nothing was inserted.
    EXPECT_EQ(filled, 96);
    writer.QueueClosedCaption(caption);
    QemLog::Capture log;
    Bytes bare(64, 0x55);
    // Six bytes copy the picture start but stop short of the slice code, so the search for a place
    // to insert runs off the end.
    std::memcpy(bare.data(), picture, 6);
    EXPECT_FALSE(writer.FillMediaPacket(0, blob, &filled, bare.data(), 64));
    EXPECT_TRUE(log.Has(kSource + "FillMpeg2MediaPacket - wr_ptr > size"));
    EXPECT_EQ(writer.CaptionQueueSize(), 0u);
}

TEST(GxfAnc, CaptionQueueIsSharedBetweenTheAncillaryStepAndTheMpeg2Builder)
{
    OmekGxfLib lib;
    Tracks(lib, 11, 5, 1, 2);
    OmekCdpPacket caption;
    std::memset(&caption, 0, sizeof caption);
    caption.header.ccdata_present = 1;
    caption.data.cc_count = 1;
    caption.data.cc_data[0] = { 1, 1, 0, 0x94, 0x2C };
    constexpr int kFrames = 200;
    Bytes frame(400, 0x55);
    const std::uint8_t picture[] = { 0, 0, 1, 0x00, 0x00, 1 << 3, 0, 0, 0, 1, 0x01 };
    std::memcpy(frame.data(), picture, sizeof picture);
    int withCaption = 0;
    // Calls the MPEG-2 builder while the main thread is still queueing. Blob and size are local to
    // the thread; the library object is what both share.
    std::thread builder([&] {
        QemCore::Blob blob;
        int filled = 0;
        for (int f = 0; f < kFrames; ++f)
            if (lib.FillMpeg2MediaPacket(0, blob, &filled, frame.data(), 400) && filled > 32 + 400)
                ++withCaption;
    });
    for (int f = 0; f < kFrames; ++f)
        lib.QueueClosedCaption(caption);
    // The join must come before withCaption is read, since it is a plain int written by the
    // thread. How many captions reach a frame depends on timing; only the sum with the queue is
    // fixed.
    builder.join();
    // Every caption was either put into a frame or is still waiting.
    EXPECT_EQ(withCaption + static_cast<int>(lib.CaptionQueueSize()), kFrames);
}
