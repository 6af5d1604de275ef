/*
 * Checks OmekMxfAnc in both directions: DecodeElement turns the bytes of an ancillary data element
 * into the 32-bit words of an extension header, and BuildElement turns such words back into bytes.
 * AddLine writes the expected bytes by hand, and Tag and PayloadWord the expected words, so
 * neither side of a comparison comes from the code being checked. In the words, field 1 packets
 * come first, a marker word introduces field 2 and a zero word ends the list. Element line numbers
 * run through the whole frame while header line numbers restart in field 2, so the two differ by
 * 563, 312 or 262 there.
 */
#include "omek/codec/OmekAncTools.h"
#include "omek/mxfclip/OmekMxfAnc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Words = std::vector<std::uint32_t>;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kMagic = OmekAncTools::SV_HEADER_MAGIC;
constexpr std::uint32_t kAnf = OmekAncTools::SV_HEADER_ANF;

// Packs one packet's tag word. The line must stay below 0x40 or it runs into the VBI bit. Tag(9,
// false, 0x61, 1, 10) gives 0x0A016189: length 0x0A, SDID 0x01, DID 0x61, then 0x80 | 9.
std::uint32_t Tag(unsigned line, bool vbi, unsigned did, unsigned sdid, unsigned length)
{
    return line | (vbi ? 0x40u : 0u) | 0x80u | (did << 8) | (sdid << 16) | (length << 24);
}

// A standard-layout line: header, payload array with DID, SDID, count,
// payload and zero padding to a multiple of 4.
void AddLine(Bytes& e, unsigned line, unsigned wrapping, unsigned coding, unsigned did, unsigned sdid,
             const Bytes& payload)
{
    const unsigned count = static_cast<unsigned>(payload.size()) + 3;
    // Rounds up to a multiple of 4. Ten payload bytes give count 13 and 16 elements, so three zero
    // bytes follow and the line takes 14 + 16 = 30 bytes.
    const unsigned elements = (count + 3) & ~3u;
    const Bytes head = {Bytes::value_type(line >> 8), Bytes::value_type(line), Bytes::value_type(wrapping),
                        Bytes::value_type(coding), Bytes::value_type(count >> 8), Bytes::value_type(count), 0, 0,
                        Bytes::value_type(elements >> 8), Bytes::value_type(elements), 0, 0, 0, 1};
    e.insert(e.end(), head.begin(), head.end());
    e.push_back(Bytes::value_type(did));
    e.push_back(Bytes::value_type(sdid));
    e.push_back(Bytes::value_type(payload.size()));
    e.insert(e.end(), payload.begin(), payload.end());
    e.resize(e.size() + elements - count, 0);
    // Counts the line in the low byte of the big-endian line count, so e must already start with
    // its two count bytes and hold at most 255 lines.
    ++e[1];
}

// Runs DecodeElement with a capacity of allocated bytes and returns the words it filled. The
// buffer starts as 0xCC bytes, so anything left unwritten is visible. On failure the result is
// empty and filled must have been set back from -1 to 0.
Words Decode(const Bytes& e, int allocated = 4096, bool* ok = nullptr)
{
    Words out(static_cast<std::size_t>(allocated / 4 + 1), 0xCCCCCCCCu);
    int filled = -1;
    const bool good = OmekMxfAnc::DecodeElement(e.data(), static_cast<int>(e.size()), out.data(), allocated,
                                                &filled, "AncTest");
    if (ok)
        *ok = good;
    if (!good) {
        EXPECT_EQ(filled, 0);
        return {};
    }
    EXPECT_EQ(filled % 4, 0);
    out.resize(static_cast<std::size_t>(filled / 4));
    return out;
}

const Bytes kTen = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};

// Reads up to four payload bytes in memory order, as they lie in a header word. Bytes past the end
// of the payload stay zero: at 8 in kTen, only 9 and 10 are copied. at must not exceed the payload
// size.
std::uint32_t PayloadWord(const Bytes& p, std::size_t at)
{
    std::uint32_t w = 0;
    std::memcpy(&w, p.data() + at, std::min<std::size_t>(4, p.size() - at));
    return w;
}

TEST(MxfAnc, DecodesLinesIntoFieldsOfTheExtensionHeader)
{
    // line and wrapping go into the element; the other members are what the header must say. Field
    // 2 lines lose the lines before their field: 571 - 563 = 8, 320 - 312 = 8, 276 - 262 = 14.
    struct Case {
        const char* name;
        unsigned line, wrapping;
        bool field2;
        unsigned headerLine;
        bool vbi;
    };
    const Case cases[] = {
        {"1080i field 1", 9, 0x12, false, 9, false},
        {"1080i line 571 is field 2 line 8", 571, 0x13, true, 8, false},
        {"625 frame-wrapped line 320 taken as field 2", 320, 1, true, 8, true},
        {"525 line 276 field 2", 276, 3, true, 14, true},
        {"progressive", 9, 0x14, false, 9, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes e = {0, 0};
        AddLine(e, c.line, c.wrapping, 4, 0x61, 0x01, kTen);
        const Words w = Decode(e);
        Words want = {kMagic};
        if (c.field2)
            want.push_back(kAnf);
        want.push_back(Tag(c.headerLine, c.vbi, 0x61, 0x01, 10));
        want.push_back(PayloadWord(kTen, 0));
        want.push_back(PayloadWord(kTen, 4));
        // The two words beyond want are the half-filled last payload word and the terminator.
        ASSERT_EQ(w.size(), want.size() + 2);
        for (std::size_t i = 0; i < want.size(); ++i)
            EXPECT_EQ(w[i], want[i]) << i;
        // The last payload word holds two bytes; the rest stay as they were.
        EXPECT_EQ(w[want.size()] & 0xFFFFu, PayloadWord(kTen, 8) & 0xFFFFu);
        EXPECT_EQ(w.back(), 0u);
    }
}

TEST(MxfAnc, Field1LinesComeBeforeTheMarkerWhateverTheirOrder)
{
    Bytes e = {0, 0};
    AddLine(e, 571, 0x13, 4, 0x41, 0x05, {8});
    AddLine(e, 9, 0x12, 4, 0x61, 0x01, kTen);
    const Words w = Decode(e);
    // Magic, a tag with three payload words, the marker, a tag with one payload word, and the
    // terminator.
    ASSERT_EQ(w.size(), 9u);
    EXPECT_EQ(w[1], Tag(9, false, 0x61, 1, 10));
    EXPECT_EQ(w[5], kAnf);
    EXPECT_EQ(w[6], Tag(8, false, 0x41, 5, 1));
}

TEST(MxfAnc, RefusesWhatCannotBeDecodedOrDoesNotFit)
{
    bool ok = true;
    Bytes tenBit = {0, 0};
    AddLine(tenBit, 9, 0x12, 7, 0x61, 1, kTen);
    Decode(tenBit, 4096, &ok);
    EXPECT_FALSE(ok) << "10-bit coding";

    Bytes one = {0, 0};
    AddLine(one, 9, 0x12, 4, 0x61, 1, kTen);
    // Magic + tag + 3 payload words + terminator = 24 bytes.
    EXPECT_EQ(Decode(one, 24).size(), 6u);
    Decode(one, 20, &ok);
    EXPECT_FALSE(ok) << "terminator does not fit";
    // The byte cut off is zero padding, not payload, so an element must be complete down to its
    // padding.
    Bytes cut(one.begin(), one.end() - 1);
    Decode(cut, 4096, &ok);
    EXPECT_FALSE(ok) << "truncated element";
    Decode(Bytes{0}, 4096, &ok);
    EXPECT_FALSE(ok) << "no line count";

    // A line count of zero is valid input and gives a header without packets.
    const Words empty = Decode(Bytes{0, 0});
    EXPECT_EQ(empty, (Words{kMagic, 0}));
}

TEST(MxfAnc, LegacyLayoutAndTheLayoutCoveringMoreWins)
{
    // Legacy line: number, wrapping, coding, count, then 00 FF FF DID SDID
    // DC payload checksum.
    const Bytes legacy = {0, 1, 0, 9, 0x12, 4, 0, 10, 0x00, 0xFF, 0xFF, 0x41, 0x05, 3, 0xA1, 0xA2, 0xA3, 0x99};
    const Words w = Decode(legacy);
    ASSERT_EQ(w.size(), 4u);
    EXPECT_EQ(w[1], Tag(9, false, 0x41, 5, 3));
    // Three payload bytes fill the low part of the word. The mask leaves out the fourth byte,
    // which the payload does not define.
    EXPECT_EQ(w[2] & 0xFFFFFFu, 0xA3A2A1u);

    // Standard element whose first bytes also pass the legacy walk: the
    // standard layout covers the whole element and wins.
    Bytes standard = {0, 0};
    AddLine(standard, 9, 0x12, 4, 0x61, 1, kTen);
    EXPECT_EQ(Decode(standard)[1], Tag(9, false, 0x61, 1, 10));
}

TEST(MxfAnc, BuildsElementsFromExtensionHeaders)
{
    Words header = {kMagic, Tag(9, false, 0x61, 1, 10), PayloadWord(kTen, 0), PayloadWord(kTen, 4),
                    PayloadWord(kTen, 8), 0};
    Bytes e;
    // The last two flags are tested on their own below: the first of them keeps captions only, the
    // second asks for the fixed size.
    ASSERT_TRUE(OmekMxfAnc::BuildElement(header.data(), int(header.size() * 4), 1080, false, false, false, e));
    Bytes want = {0, 0};
    AddLine(want, 9, 0x12, 4, 0x61, 1, kTen);
    EXPECT_EQ(e, want);

    struct Case {
        const char* name;
        int height;
        bool progressive, vbi;
        unsigned line, wrapping;
    };
    const Case cases[] = {
        {"1080i field 2", 1080, false, false, 572, 0x13},
        {"progressive: wrapping 0x14 after the marker too", 1080, true, false, 572, 0x14},
        {"486 VBI field 2", 486, false, true, 276, 3},
        {"576 field 2", 576, false, false, 321, 0x13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The header line counts within the field. The expected frame lines follow from the
        // height: 9 + 563 = 572, 9 + 312 = 321 and 14 + 262 = 276.
        const unsigned line = c.height == 486 ? 14 : 9;
        Words h = {kMagic, kAnf, Tag(line, c.vbi, 0x61, 1, 10), PayloadWord(kTen, 0), PayloadWord(kTen, 4),
                   PayloadWord(kTen, 8), 0};
        ASSERT_TRUE(OmekMxfAnc::BuildElement(h.data(), int(h.size() * 4), c.height, c.progressive, false, false, e));
        ASSERT_GE(e.size(), 6u);
        EXPECT_EQ(e[1], 1);
        EXPECT_EQ((e[2] << 8) | e[3], int(c.line));
        EXPECT_EQ(e[4], c.wrapping);
    }

    // Fixed size: always 2048 bytes; empty header: no lines.
    ASSERT_TRUE(OmekMxfAnc::BuildElement(header.data(), int(header.size() * 4), 1080, false, false, true, e));
    EXPECT_EQ(e.size(), 2048u);
    EXPECT_EQ(e[1], 1);
    const Words bare = {kMagic, 0};
    ASSERT_TRUE(OmekMxfAnc::BuildElement(bare.data(), 8, 1080, false, false, false, e));
    EXPECT_EQ(e, (Bytes{0, 0}));
    ASSERT_TRUE(OmekMxfAnc::BuildElement(nullptr, 0, 1080, false, false, false, e));
    EXPECT_EQ(e, (Bytes{0, 0}));

    // A packet whose payload runs past the header is refused.
    const Words overrun = {kMagic, Tag(9, false, 0x61, 1, 200), 0};
    EXPECT_FALSE(OmekMxfAnc::BuildElement(overrun.data(), 12, 1080, false, false, false, e));
}

TEST(MxfAnc, AutoPreserveKeepsCaptionsOnly)
{
    const Words header = {kMagic, Tag(11, false, 0x41, 5, 1), 0x08, Tag(9, false, 0x61, 1, 10),
                          PayloadWord(kTen, 0), PayloadWord(kTen, 4), PayloadWord(kTen, 8), 0};
    Bytes e;
    ASSERT_TRUE(OmekMxfAnc::BuildElement(header.data(), int(header.size() * 4), 1080, false, true, false, e));
    Bytes want = {0, 0};
    AddLine(want, 9, 0x12, 4, 0x61, 1, kTen);
    EXPECT_EQ(e, want);
}

TEST(MxfAnc, BuiltElementsDecodeToTheSameHeader)
{
    const Words header = {kMagic, Tag(9, false, 0x61, 1, 10), PayloadWord(kTen, 0), PayloadWord(kTen, 4),
                          PayloadWord(kTen, 8) & 0xFFFFu, Tag(11, true, 0x41, 5, 1), 0x08,
                          kAnf, Tag(8, false, 0x61, 2, 4), 0x04030201, 0};
    for (int height : {1080, 576, 486}) {
        SCOPED_TRACE(height);
        Bytes e;
        ASSERT_TRUE(OmekMxfAnc::BuildElement(header.data(), int(header.size() * 4), height, false, false, false, e));
        Words w = Decode(e);
        ASSERT_EQ(w.size(), header.size());
        // These payloads end inside a word, after two bytes and after one, so the bytes behind
        // them are masked before comparing.
        w[4] &= 0xFFFFu;
        w[6] &= 0xFFu;
        EXPECT_EQ(w, header);
    }
}


TEST(MxfAnc, ElementBytesOfEveryPayloadLengthIntoAReusedElement)
{
    // Payloads of every padding remainder in both fields, of the lengths at
    // and around each copy block size up to the largest packet, and more
    // lines than fit one walk's list; built into an element that held other
    // bytes before, with and without the fixed size (which cuts the longest).
    const unsigned lengths[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,   10,  11,  12,  15,  16,  17, 23,
                                24, 31, 32, 33, 47, 48, 49, 63, 64, 65, 73, 127, 128, 200, 253, 254, 255};
    for (const unsigned packets : {10u, 45u, 70u}) {
        for (const bool fixed : {false, true}) {
            SCOPED_TRACE(std::to_string(packets) + (fixed ? " packets, fixed size" : " packets"));
            Words header = {kMagic};
            Bytes want = {0, 0};
            for (unsigned k = 0; k < packets; ++k) {
                const bool field2 = k >= packets / 2;
                if (field2 && k == packets / 2)
                    header.push_back(kAnf);
                // The list of 34 lengths starts again at packet 34. Ten packets use lengths 0 to 9
                // alone, 45 and 70 reach the largest.
                Bytes payload(lengths[k % (sizeof lengths / sizeof lengths[0])]);
                for (std::size_t b = 0; b < payload.size(); ++b)
                    payload[b] = Bytes::value_type(0xA0 + k + b);
                const unsigned line = 8 + k % 12;
                header.push_back(Tag(line, k % 3 == 0, 0x61, 1 + k % 2, unsigned(payload.size())));
                const std::size_t at = header.size();
                // The tail of the last payload word is filled with 0x5A, so a builder that copied
                // it instead of writing zero padding would be caught.
                header.resize(at + (payload.size() + 3) / 4, 0x5A5A5A5Au);
                // With an empty payload, at equals the header's size and header[at] would be out
                // of range.
                if (!payload.empty())
                    std::memcpy(&header[at], payload.data(), payload.size());
                const unsigned wrapping = k % 3 == 0 ? (field2 ? 3 : 2) : (field2 ? 0x13 : 0x12);
                AddLine(want, line + (field2 ? 563 : 0), wrapping, 4, 0x61, 1 + k % 2, payload);
            }
            header.push_back(0);
            if (fixed)
                want.resize(2048, 0);
            // Starts longer than the fixed size and full of 0xEE, so leftover bytes or a leftover
            // length show up.
            Bytes e(4096, 0xEE);
            ASSERT_TRUE(
                OmekMxfAnc::BuildElement(header.data(), int(header.size() * 4), 1080, false, false, fixed, e));
            EXPECT_EQ(e, want);
        }
    }
}

} // namespace
