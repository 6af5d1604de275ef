// The extension header tools, the metadata packet collection and the
// caption, AFD and MPEG-2 user-data conversions.
#include "omek/codec/OmekAncTools.h"
#include "omek/codec/OmekMetadataPackets.h"
#include "platform/qemlog/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using Words = std::vector<std::uint32_t>;
using Bytes = std::vector<std::uint8_t>;
namespace Anc = OmekAncTools;

// Builds the word that opens a packet: flags and line in the low byte, then DID, SDID and the
// payload size in bytes. Tag(9, 0x61, 1, 5) gives 0x050161C9.
constexpr std::uint32_t Tag(int line, int did, int sdid, int size, bool vanc = true)
{
    // The line is added, not masked, so it has to stay below 64; a larger one would carry into the
    // flag bits and then into the DID. Bit 7 is set in each tag made here, while the item words
    // that CheckPacketTag rejects below end in 0x56 and 0x32, where it is clear.
    return (0x80u + (vanc ? 0x40u : 0u) + static_cast<std::uint32_t>(line)) | static_cast<std::uint32_t>(did) << 8 |
           static_cast<std::uint32_t>(sdid) << 16 | static_cast<std::uint32_t>(size) << 24;
}

// magic, a fixed "VRI" item of 4 bytes, a 5-byte CDP-kind packet on line 9,
// "ANF", a second packet of field 2, end word
Words TwoFieldHeader()
{
    // The tests rely on these byte offsets: fixed item at 4, first tag at 12 with its payload at
    // 16, "ANF" at 24, second tag at 28 with its payload at 32, end word at 36, so 40 bytes in
    // all. Five payload bytes take two words, the rest being padding. On a little-endian machine
    // 0x44332211 lies in memory as 11 22 33 44.
    return {0xFEEDF00Du, 0x04495256u, 0xAAAAAAAAu, Tag(9, 0x61, 1, 5), 0x44332211u, 0x00000055u,
            Anc::SV_HEADER_ANF, Tag(9, 0x61, 1, 2), 0x00007766u, 0};
}

// Turns a native header into one written in the other byte order. The caller lists the indices of
// the payload words because nothing here parses the tags; for TwoFieldHeader they are 2, 4, 5 and
// 8.
Words Swapped(Words w, const std::vector<int>& byteStreamWords)
{
    // magic and tags swapped; payload words stay a byte stream in address order
    for (std::size_t i = 0; i < w.size(); ++i) {
        bool payload = false;
        for (int k : byteStreamWords)
            payload = payload || static_cast<int>(i) == k;
        if (!payload)
            w[i] = __builtin_bswap32(w[i]);
    }
    return w;
}

// The header functions take their sizes in bytes, so a vector's word count has to be multiplied by
// four.
int Bytes4(const Words& w)
{
    return static_cast<int>(w.size() * 4);
}

TEST(ExtensionHeader, EmptyHeaderAndLookups)
{
    QemLog::Capture log;
    int size = -1;
    ASSERT_TRUE(Anc::GetQemExtensionHeaderSize(Anc::mEmptyQemExtensionHeader, 8, &size));
    EXPECT_EQ(size, 8);
    int offset = -1, bytes = -1;
    // The size function above accepts exactly 8 bytes, but the lookup demands more than 8 and logs
    // its condition otherwise.
    EXPECT_FALSE(Anc::GetCdpOffsetFromQemExtensionHeader(Anc::mEmptyQemExtensionHeader, 8, 0x61, 1, 1, &offset, &bytes));
    EXPECT_TRUE(log.HasPart("!( inSize > 8 && pIn )"));
    log.Clear();
    // With 16 bytes the arguments are valid and there is simply no packet, so the lookup returns
    // false without logging. Callers can tell the two cases apart only by the log.
    Words larger = {0xFEEDF00Du, 0, 0, 0};
    EXPECT_FALSE(Anc::GetCdpOffsetFromQemExtensionHeader(larger.data(), 16, 0x61, 1, 1, &offset, &bytes));
    EXPECT_TRUE(log.Entries().empty());

    Words h = TwoFieldHeader();
    ASSERT_TRUE(Anc::GetQemExtensionHeaderSize(h.data(), Bytes4(h), &size));
    EXPECT_EQ(size, 40);
    // field 1: the packet behind the fixed item; field 2: the one after "ANF"
    ASSERT_TRUE(Anc::GetCdpOffsetFromQemExtensionHeader(h.data(), Bytes4(h), 0x61, 1, 1, &offset, &bytes));
    // Offsets count bytes from the magic word to the payload, not to the tag: word 4 is byte 16.
    EXPECT_EQ(offset, 16);
    EXPECT_EQ(bytes, 5);
    ASSERT_TRUE(Anc::GetCdpOffsetFromQemExtensionHeader(h.data(), Bytes4(h), 0x61, 1, 2, &offset, &bytes));
    EXPECT_EQ(offset, 32);
    EXPECT_FALSE(Anc::GetCdpOffsetFromQemExtensionHeader(h.data(), Bytes4(h), 0x61, 1, 1, 2, &offset, &bytes));
    // "ANG" counts as field 2 as well
    h[6] = Anc::SV_HEADER_ANG;
    ASSERT_TRUE(Anc::GetCdpOffsetFromQemExtensionHeader(h.data(), Bytes4(h), 0x61, 1, 2, &offset, &bytes));
    EXPECT_EQ(offset, 32);
    // a payload reaching past the given size
    EXPECT_FALSE(Anc::GetCdpOffsetFromQemExtensionHeader(h.data(), 18, 0x61, 1, 1, &offset, &bytes));
    EXPECT_TRUE(log.HasPart("rOffset + rSize > inSize"));

    EXPECT_TRUE(Anc::CheckPacketTag(Tag(9, 0x61, 1, 5)));
    EXPECT_FALSE(Anc::CheckPacketTag(0x04495256u));        // "VRI"
    EXPECT_FALSE(Anc::CheckPacketTag(0x10363132u));        // "216"
}

// Reordering works in place and is all or nothing: a header is either converted completely or left
// untouched, which the comparisons with saved copies check.
TEST(ExtensionHeader, SwappedHeaderIsReorderedAndAFailedReorderChangesNothing)
{
    const Words native = TwoFieldHeader();
    Words h = Swapped(native, {2, 4, 5, 8});
    ASSERT_TRUE(Anc::QemExtensionHeaderReorderBytes(h.data(), Bytes4(h)));
    EXPECT_EQ(h, native);
    int offset = 0, bytes = 0;
    ASSERT_TRUE(Anc::GetCdpOffsetFromQemExtensionHeader(h.data(), Bytes4(h), 0x61, 1, 1, &offset, &bytes));
    const auto* p = reinterpret_cast<const std::uint8_t*>(h.data()) + offset;
    // The payload reads the same before and after, since reordering must swap tags and leave
    // payload bytes in address order. Swapping the payload words too would give 44 33 22 11 first.
    EXPECT_EQ(Bytes(p, p + bytes), (Bytes{0x11, 0x22, 0x33, 0x44, 0x55}));

    QemLog::Capture log;
    Words garbage = {0x12345678u, 1, 2};
    const Words before = garbage;
    EXPECT_FALSE(Anc::QemExtensionHeaderReorderBytes(garbage.data(), Bytes4(garbage)));
    EXPECT_EQ(garbage, before);
    // swapped magic but no end word inside the buffer
    Words cut = Swapped(native, {2, 4, 5, 8});
    // Five words end inside the first packet's payload, well before the end word at index 9. The
    // magic alone is thus not enough to start swapping.
    cut.resize(5);
    const Words cutBefore = cut;
    EXPECT_FALSE(Anc::QemExtensionHeaderReorderBytes(cut.data(), Bytes4(cut)));
    EXPECT_EQ(cut, cutBefore);
    EXPECT_TRUE(log.HasPart("No QEM extension header"));
}

TEST(MetadataPackets, ParseFilterAndSerialise)
{
    const Words h = TwoFieldHeader();
    OmekMultipleMetadataPackets all(h.data(), Bytes4(h));
    // The header holds three items, but the fixed "VRI" item is not a metadata packet and is not
    // collected.
    ASSERT_EQ(all.Packets().size(), 2u);
    // The collection numbers fields from 0 here, whereas the lookup functions call the same packet
    // field 1. The packet behind "ANF" is 1 here and 2 there.
    EXPECT_EQ(all.Packets()[0].mField, 0);
    EXPECT_EQ(all.Packets()[0].mLine, 9);
    EXPECT_EQ(all.Packets()[0].mVanc, 1);
    EXPECT_EQ(all.Packets()[0].mPayLoadSize, 5);
    EXPECT_EQ(all.Packets()[1].mField, 1);

    // equal packets keep one copy; equal keys with another payload both stay
    const std::uint8_t a[] = {1, 2, 3}, b[] = {4, 5};
    // The constructor takes VANC flag, DID, SDID, line, field, payload and payload size, in that
    // order.
    OmekMultipleMetadataPackets c;
    EXPECT_TRUE(c.Push(OmekMetadataPacket(1, 0x41, 5, 11, 0, a, 3)));
    // Push reports success for the duplicate as well, so its result does not say whether the
    // collection grew: three successful pushes leave two packets.
    EXPECT_TRUE(c.Push(OmekMetadataPacket(1, 0x41, 5, 11, 0, a, 3)));
    EXPECT_TRUE(c.Push(OmekMetadataPacket(1, 0x41, 5, 11, 0, b, 2)));
    EXPECT_EQ(c.Packets().size(), 2u);
    EXPECT_FALSE(c.Push(OmekMetadataPacket(1, 0x41, 5, 11, 0)));  // no payload

    // fields 0 and 2 serialise with "ANG" and without "ANF"
    OmekMultipleMetadataPackets f;
    // The field 2 packet is pushed first but must be written last; serialising goes by field and
    // not by order of insertion.
    f.Push(OmekMetadataPacket(0, 0x61, 2, 21, 2, b, 2));
    f.Push(OmekMetadataPacket(1, 0x61, 1, 9, 0, a, 3));
    // The filler shows which words were written, and that the padding behind the 3-byte and 2-byte
    // payloads is zeroed.
    Words out(16, 0xCCCCCCCCu);
    int filled = 0;
    ASSERT_TRUE(f.GetQemExtensionHeader(out.data(), &filled, Bytes4(out)));
    // Seven words: magic, tag, payload, "ANG", tag, payload and end word.
    EXPECT_EQ(filled, 28);
    EXPECT_EQ(Words(out.begin(), out.begin() + 6),
              (Words{0xFEEDF00Du, Tag(9, 0x61, 1, 3), 0x00030201u, Anc::SV_HEADER_ANG, Tag(21, 0x61, 2, 2, false),
                     0x00000504u}));
    EXPECT_EQ(out[6], 0u);
    // the round trip keeps the packets
    OmekMultipleMetadataPackets back(out.data(), filled);
    ASSERT_EQ(back.Packets().size(), 2u);
    // The marker decides the field read back: "ANG" gives 2, where "ANF" gave 1 above.
    EXPECT_EQ(back.Packets()[1].mField, 2);

    // filtering: the caption packets of any line and field
    OmekMultipleMetadataPackets captions;
    // A packet without payload serves as the filter, and -1 in a place matches any value. Push
    // refuses such a packet as content but takes it as the second argument here.
    captions.Push(all, OmekMetadataPacket(-1, 0x61, 1, -1, -1));
    EXPECT_EQ(captions.Packets().size(), 2u);
    captions.Clear();
    captions.Push(f, OmekMetadataPacket(-1, 0x61, 2, -1, -1));
    EXPECT_EQ(captions.Packets().size(), 1u);

    // a header that does not fit leaves the buffer as it was
    QemLog::Capture log;
    // Four words are 16 bytes, and f needs 28.
    Words small(4, 0xCCCCCCCCu);
    EXPECT_FALSE(f.GetQemExtensionHeader(small.data(), &filled, Bytes4(small)));
    EXPECT_EQ(small, Words(4, 0xCCCCCCCCu));
}

// A header that fails to parse leaves nothing behind, not even the packets read before the fault,
// so a caller never sees half a header.
TEST(MetadataPackets, BadHeadersEmptyTheCollection)
{
    QemLog::Capture log;
    // a packet tag of size 0
    Words zero = {0xFEEDF00Du, Tag(9, 0x61, 1, 4), 0x01020304u, Tag(9, 0x41, 5, 0), 0};
    OmekMultipleMetadataPackets z(zero.data(), Bytes4(zero));
    EXPECT_TRUE(z.Packets().empty());
    EXPECT_TRUE(log.HasPart("AddQemExtensionHeader() failed"));
    // a payload running past the allocated size is not read
    Words cut = {0xFEEDF00Du, Tag(9, 0x61, 1, 200), 1, 2};
    OmekMultipleMetadataPackets c(cut.data(), Bytes4(cut));
    EXPECT_TRUE(c.Packets().empty());

    // byte order: a collection made from a swapped header takes only swapped ones
    const Words native = TwoFieldHeader();
    const Words swapped = Swapped(native, {2, 4, 5, 8});
    OmekMultipleMetadataPackets s(swapped.data(), Bytes4(swapped));
    ASSERT_EQ(s.Packets().size(), 2u);
    EXPECT_EQ(Bytes(s.Packets()[0].mPayLoad, s.Packets()[0].mPayLoad + 5), (Bytes{0x11, 0x22, 0x33, 0x44, 0x55}));
    EXPECT_FALSE(s.PushQemExtensionHeader(native.data(), Bytes4(native)));
    EXPECT_TRUE(s.PushQemExtensionHeader(swapped.data(), Bytes4(swapped)));
    // A collection made without a header expects the native order, so the swapped header is
    // refused and not silently converted.
    OmekMultipleMetadataPackets e;
    EXPECT_FALSE(e.PushQemExtensionHeader(swapped.data(), Bytes4(swapped)));
    EXPECT_TRUE(log.HasPart("*p_buffer != GetNative(SV_HEADER_MAGIC)"));
}

// ---------------------------------------------------------------- captions

OmekCdpPacket CaptionPacket(int count)
{
    // Clears the sections that a test does not fill, so their presence flags read as absent.
    OmekCdpPacket p{};
    p.header.cdp_identifier = 0x9669;
    p.header.cdp_frame_rate = 4;
    p.header.ccdata_present = 1;
    p.header.caption_service_active = 1;
    p.data.cc_data_id = 0x72;
    p.data.cc_count = count;
    // Entries 0 and 1 get types 0 and 1, the CEA-608 pairs of the two fields, and the later ones
    // type 2. Entry 2 is therefore type 2 with the bytes 0x96 and 0x22, so each entry can be told
    // apart after decoding.
    for (int i = 0; i < count; ++i)
        p.data.cc_data[i] = {0x1F, 1, i < 2 ? i : 2, 0x94 + i, 0x20 + i};
    return p;
}

Bytes Cdp(const OmekCdpPacket& p, int sequence = 7)
{
    // The packet states its length in one byte, so 256 bytes are enough.
    Bytes out(256);
    int n = 0;
    // ASSERT_TRUE cannot be used in a function that returns a value, hence the non-fatal check.
    EXPECT_TRUE(Anc::EncodeClosedCaptionCea708(out.data(), 256, &p, sequence, &n));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

TEST(Captions, CdpRoundTripAndChecksum)
{
    OmekCdpPacket p = CaptionPacket(3);
    p.header.time_code_present = 1;
    p.time_code = {0x71, 3, 1, 2, 1, 3, 4, 1, 5, 6, 1, 0, 2, 9};
    p.header.svcinfo_present = 1;
    p.info.ccsvinfo_id = 0x73;
    p.info.svc_info_start = 1;
    p.info.svc_count = 1;
    p.info.service[0] = {1, 1, 1, 3, {'e', 'n', 'g', 0xC1, 0x3F, 0xFF}};
    // The two bytes of 0x1234 differ, so a swapped or shortened counter would show in the header
    // or footer.
    const Bytes cdp = Cdp(p, 0x1234);
    EXPECT_EQ(cdp[2], cdp.size());
    OmekCdpPacket d;
    bool good = false;
    ASSERT_TRUE(Anc::DecodeRawClosedCaption(cdp.data(), static_cast<int>(cdp.size()), &d, &good));
    EXPECT_TRUE(good);
    EXPECT_EQ(d.header.cdp_hdr_sequence_cntr, 0x1234);
    EXPECT_EQ(d.footer.cdp_ftr_sequence_cntr, 0x1234);
    EXPECT_EQ(d.header.cdp_frame_rate, 4);
    EXPECT_EQ(d.time_code.tc_10hrs, 1);
    EXPECT_EQ(d.time_code.tc_1fr, 9);
    EXPECT_EQ(d.time_code.drop_frame_flag, 1);
    ASSERT_EQ(d.data.cc_count, 3);
    EXPECT_EQ(d.data.cc_data[2].cc_type, 2);
    EXPECT_EQ(d.data.cc_data[1].cc_data_1, 0x95);
    EXPECT_EQ(d.info.svc_count, 1);
    EXPECT_EQ(d.info.service[0].caption_service_number, 3);
    EXPECT_EQ(d.info.service[0].svc_data_byte[2], 'g');

    // a wrong checksum still decodes
    Bytes bad = cdp;
    // The checksum is the last byte. Flipping one bit leaves the sections readable, so decoding
    // succeeds and only the separate flag reports the mismatch.
    bad.back() ^= 1;
    ASSERT_TRUE(Anc::DecodeRawClosedCaption(bad.data(), static_cast<int>(bad.size()), &d, &good));
    EXPECT_FALSE(good);

    // truncated input fails at each section
    QemLog::Capture log;
    // The last length drops only the checksum byte. The flag pointer may be null, as here.
    for (std::size_t n : {std::size_t{3}, std::size_t{10}, std::size_t{20}, cdp.size() - 1})
        EXPECT_FALSE(Anc::DecodeRawClosedCaption(cdp.data(), static_cast<int>(n), &d, nullptr)) << n;

    // CEA-608 input of two bytes gets a null second pair
    ASSERT_TRUE(Anc::DecodeRawClosedCaptionCea608(Bytes{0x94, 0x20}.data(), 2, 5, &d));
    // One pair goes in and two come out: the added one is of type 1, and 0x80 is a zero byte with
    // its odd parity bit.
    EXPECT_EQ(d.data.cc_count, 2);
    EXPECT_EQ(d.data.cc_data[1].cc_type, 1);
    EXPECT_EQ(d.data.cc_data[1].cc_data_1, 0x80);
    EXPECT_EQ(d.data.cc_data[1].cc_data_2, 0x80);
    // The ancillary form has a leading byte before the two pairs, so the second pair is 0x97 0xA1.
    ASSERT_TRUE(Anc::DecodeRawClosedCaptionCea608Anc(Bytes{0x15, 0x94, 0x2C, 0x97, 0xA1}.data(), 5, 5, &d));
    EXPECT_EQ(d.data.cc_data[1].cc_data_2, 0xA1);
}

TEST(Captions, MpegUserDataFromTheHeader)
{
    QemLog::Capture log;
    // 31 entries: 101 bytes of A/53; 100 bytes of room overflow
    const Bytes full = Cdp(CaptionPacket(31));
    Bytes out(256);
    int n = 0;
    ASSERT_TRUE(Anc::RawClosedCaptionToMpegAtsc53(full.data(), static_cast<int>(full.size()), out.data(), 256, &n));
    // Eight bytes before the last marker and 31 entries of three give 4 + 1 + 1 + 1 + 93 + 1 =
    // 101. The count has five bits, so 31 is its largest value. The 0xFC of the first entry is
    // 0x1F shifted up by 3, the valid bit 4 and type 0.
    EXPECT_EQ(n, 101);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 8), (Bytes{'G', 'A', '9', '4', 3, 0xC0 | 31, 0xFF, 0xFC}));
    EXPECT_EQ(out[100], 0xFF);
    EXPECT_FALSE(Anc::RawClosedCaptionToMpegAtsc53(full.data(), static_cast<int>(full.size()), out.data(), 100, &n));
    EXPECT_TRUE(log.HasPart("Overflow in 'Closed Caption (EIA-708) (CDP)'"));

    // through an extension header: SCTE 20 is always 16 bytes from 0x03 0x81
    OmekCdpPacket p = CaptionPacket(2);
    Words header(80);
    int filled = 0;
    ASSERT_TRUE(Anc::EncodeClosedCaptionToQemExtensionHeader(header.data(), 320, &p, 3, 1080, &filled));
    // The low byte of the first tag is both flag bits plus the line, here 12.
    EXPECT_EQ(header[1] & 0xFFu, 0xC0u + 12);
    ASSERT_TRUE(Anc::GetMpegScte20FromQemExtensionHeader(header.data(), filled, out.data(), 256, &n));
    ASSERT_EQ(n, 16);
    EXPECT_EQ(out[0], 0x03);
    EXPECT_EQ(out[1], 0x81);
    // cc_count 2 (00010), priority 00, field 01, line 01011, then 0x94 least significant bit first (00101001)
    EXPECT_EQ(out[2], 0x10);
    EXPECT_EQ(out[3], 0xAC);
    EXPECT_EQ(out[4], 0xA4);
    ASSERT_TRUE(Anc::GetMpegAtsc53FromQemExtensionHeader(header.data(), filled, out.data(), 256, &n));
    EXPECT_EQ(n, 14);
    OmekCdpPacket back;
    ASSERT_TRUE(Anc::GetClosedCaptionFromQemExtensionHeader(header.data(), filled, &back));
    EXPECT_EQ(back.data.cc_data[0].cc_data_1, 0x94);
    // no caption packet: false and no message
    log.Clear();
    // A frame without captions is ordinary, so the conversions return false but log nothing.
    EXPECT_FALSE(Anc::GetMpegAtsc53FromQemExtensionHeader(Anc::mEmptyQemExtensionHeader, 8, out.data(), 256, &n));
    Words none = {0xFEEDF00Du, 0, 0};
    EXPECT_FALSE(Anc::GetMpegScte20FromQemExtensionHeader(none.data(), 12, out.data(), 256, &n));
    EXPECT_TRUE(log.Entries().empty());
}

Bytes Ga94Captions()
{
    // 0xC2 carries the count 2. The entries are 0xFC 94 20 of type 0 and 0xFD 80 80 of type 1, a
    // null pair, followed by the closing marker.
    return {'G', 'A', '9', '4', 3, 0xC2, 0xFF, 0xFC, 0x94, 0x20, 0xFD, 0x80, 0x80, 0xFF};
}

TEST(Captions, PictureUserDataToTheHeader)
{
    const Bytes scte = {0x03, 0x81, 0x10, 0x2B, 0x29, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const Bytes ga = Ga94Captions();
    // Both orders must end with the "GA94" bytes: they replace SCTE 20 captions already stored and
    // are not replaced by later ones.
    for (bool scteFirst : {true, false}) {
        OmekMpegUserData set{};
        const Bytes& first = scteFirst ? scte : ga;
        const Bytes& second = scteFirst ? ga : scte;
        Anc::AddMpegUserData(static_cast<int>(first.size()), first.data(), &set);
        Anc::AddMpegUserData(static_cast<int>(second.size()), second.data(), &set);
        EXPECT_EQ(Bytes(set.caption, set.caption + set.captionLength), ga) << scteFirst;
    }

    struct Case {
        int lines;
        std::uint32_t ccLine, afdLine;
    } cases[] = {{486, 12, 14}, {576, 8, 10}, {1080, 9, 11}, {2160, 12, 14}};
    // The upper two bits of 0xC0 are markers; the 14 bits below them with 0x3C give 60.
    const Bytes bar = {'G', 'A', '9', '4', 6, 0x80 | 0x0F, 0xC0 | 0x00, 0x3C};  // top bar to line 60
    for (const Case& c : cases) {
        OmekMpegUserData set{};
        Anc::AddMpegUserData(static_cast<int>(ga.size()), ga.data(), &set);
        Anc::AddMpegUserData(static_cast<int>(bar.size()), bar.data(), &set);
        Words out(128);
        int filled = 0;
        ASSERT_TRUE(Anc::WriteMpegUserDataAncToQemExtensionHeader(42, c.lines, 1, &set, out.data(), 512, &filled));
        // Reading the result back through the packet collection checks tags, lines and end word
        // together. The caption packet comes first as its line is the lower one.
        OmekMultipleMetadataPackets packets(out.data(), filled);
        ASSERT_EQ(packets.Packets().size(), 2u) << c.lines;
        EXPECT_EQ(static_cast<std::uint32_t>(packets.Packets()[0].mLine), c.ccLine) << c.lines;
        EXPECT_EQ(static_cast<std::uint32_t>(packets.Packets()[1].mLine), c.afdLine) << c.lines;
        // only bar data: AFD code 0, aspect flag, top bar line 60
        const OmekMetadataPacket& afd = packets.Packets()[1];
        EXPECT_EQ(afd.mDid, 0x41);
        // 0x04 is the aspect flag, passed as 1 in the call. 0x80 marks the top bar as present, and
        // 0, 60 is its line in two bytes, high byte first.
        EXPECT_EQ(Bytes(afd.mPayLoad, afd.mPayLoad + 8), (Bytes{0x04, 0, 0, 0x80, 0, 60, 0, 0}));
        OmekCdpPacket cdp;
        ASSERT_TRUE(Anc::GetClosedCaptionFromQemExtensionHeader(out.data(), filled, &cdp));
        EXPECT_EQ(cdp.header.cdp_hdr_sequence_cntr, 42);
        EXPECT_EQ(cdp.data.cc_count, 2);
        EXPECT_EQ(cdp.data.cc_data[1].cc_data_1, 0x80);
    }
    // AFD from "DTG1" with the active_format_flag
    OmekMpegUserData set{};
    // 0x41 has the flag bit 0x40 set, and the code is the low half of 0xF9, which is 9.
    const Bytes dtg = {'D', 'T', 'G', '1', 0x41, 0xF9};
    Anc::AddMpegUserData(static_cast<int>(dtg.size()), dtg.data(), &set);
    Words out(16);
    int filled = 0;
    ASSERT_TRUE(Anc::WriteMpegUserDataAncToQemExtensionHeader(1, 1080, 0, &set, out.data(), 64, &filled));
    // Magic, tag, two words for the 8 payload bytes and the end word make 20.
    EXPECT_EQ(filled, 20);
    // The AFD code sits above the aspect flag, which is 0 in this call, so the first payload byte
    // is 0x48.
    EXPECT_EQ(out[2] & 0xFFu, 9u << 3);
    // nothing stored: nothing written
    OmekMpegUserData nothing{};
    // An empty set counts as success with 0 bytes, so a caller has to look at the filled size and
    // not only at the result.
    EXPECT_TRUE(Anc::WriteMpegUserDataAncToQemExtensionHeader(1, 1080, 0, &nothing, out.data(), 64, &filled));
    EXPECT_EQ(filled, 0);
}

TEST(Captions, LinesAndAfdEncoding)
{
    QemLog::Capture log;
    EXPECT_EQ(Anc::GetSwitchingLine(480), 10);
    EXPECT_EQ(Anc::GetSwitchingLine(-1), -1);
    EXPECT_TRUE(log.HasPart("verticalResolution < 0"));
    EXPECT_EQ(Anc::GetSwitchingLine(1081), -1);
    EXPECT_TRUE(log.HasPart("verticalResolution > 1080"));
    // 0x1FF has nine bits set, but only eight are counted.
    EXPECT_EQ(Anc::CountSetBits(0x1FF), 8);
    // left counts only without top, right only without bottom
    OmekAfdBarData d;
    d.afd = 10;
    d.topBar = d.leftBar = 1;
    d.rightBar = 1;
    d.topLine = 0x123;
    d.leftPixel = 7;
    d.rightPixel = 700;
    Bytes out(8);
    int n = 0;
    ASSERT_TRUE(Anc::EncodeAfdBarDataSmpte2016(out.data(), 8, &d, &n));
    EXPECT_EQ(out, (Bytes{0x50, 0, 0, 0x90, 0x01, 0x23, 0x02, 0xBC}));
    EXPECT_FALSE(Anc::EncodeAfdBarDataSmpte2016(out.data(), 7, &d, &n));
}

}  // namespace
