// Vertical-ancillary data elements and the acquisition metadata carried in
// them.

#include "platform/sdk/smdk/St436.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes the low `bytes` bytes of v, most significant first: Put(b, 9, 2) appends 00 09. Higher
// bytes of v are dropped.
void Put(Bytes& b, std::uint32_t v, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// One packet whose payload array holds each byte as a one-byte element
// (elementLength 1), or padded to elementLength bytes.
void Packet(Bytes& b, std::uint8_t coding, const Bytes& payload, std::uint32_t elementLength = 1)
{
    // The fields up to the payload array take 14 bytes: 2 + 1 + 1 + 2 + 4 + 4. Tests that patch an
    // element by index depend on this layout.
    Put(b, 9, 2);     // line
    Put(b, 1, 1);     // wrapping type
    Put(b, coding, 1);
    Put(b, static_cast<std::uint32_t>(payload.size()), 2);
    // The payload size is written twice, first as the 2-byte sample count and here as the 4-byte
    // count of array elements.
    Put(b, static_cast<std::uint32_t>(payload.size()), 4);
    Put(b, elementLength, 4);
    for (std::uint8_t v : payload) {
        b.push_back(v);
        // The filler differs from the payload bytes used in these tests, so a parser that took
        // padding for data would give a different result.
        for (std::uint32_t i = 1; i < elementLength; ++i)
            b.push_back(0xEE);
    }
}

// An element is a 2-byte packet count followed by the packets back to back, so the first packet
// starts at offset 2.
Bytes Element(const std::vector<std::pair<std::uint8_t, Bytes>>& packets)
{
    Bytes b;
    Put(b, static_cast<std::uint32_t>(packets.size()), 2);
    for (const auto& p : packets)
        Packet(b, p.first, p.second);
    return b;
}

// An acquisition packet: DID 0x43, SDID 0x05, data count, sequence number,
// then dc - 1 bytes of payload.
Bytes Acquisition(std::uint8_t sequence, const Bytes& data)
{
    // The data count covers the sequence byte too: sequence 1 with A1 A2 becomes 43 05 03 01 A1
    // A2.
    Bytes b = { 0x43, 0x05, static_cast<std::uint8_t>(data.size() + 1), sequence };
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// Runs parsing and collecting together, so a case may fail in either step. Only
// util::assertion_failure is turned into text; another exception type would leave this function.
std::string FailureOf(const Bytes& element)
{
    try {
        smdk::CollectAcquisitionPayload(smdk::ParseSt436Packets(element.data(), element.size()));
    } catch (const util::assertion_failure& e) {
        return e.what();
    }
    return "";
}

}  // namespace

TEST(St436, CollectsNumberedAcquisitionPacketsInOrder)
{
    // Sequence numbers must run 1, 2 over the packets that count. The 10-bit packet carries 9 and
    // the empty one 7, so numbering either of them would break the run and fail the collection.
    Bytes element = Element({
        { 4, Acquisition(1, { 0xA1, 0xA2 }) },
        { 7, Acquisition(9, { 0xFF }) },                    // 10-bit packet: not used
        { 5, { 0x43, 0x05, 0x00, 0x07, 0x00 } },            // data count 0: skipped, not numbered
        { 4, { 0x41, 0x05, 0x03, 0x02, 0x01, 0x02 } },      // other DID
        { 12, Acquisition(2, { 0xB1, 0xB2, 0xB3 }) },
    });
    const auto packets = smdk::ParseSt436Packets(element.data(), element.size());
    // Parsing keeps all five packets. Leaving out the unsuitable ones is the work of
    // CollectAcquisitionPayload.
    ASSERT_EQ(packets.size(), 5u);
    EXPECT_EQ(packets[0].lineNumber, 9);
    EXPECT_EQ(packets[4].payloadSampleCoding, 12);
    EXPECT_EQ(smdk::CollectAcquisitionPayload(packets), (Bytes{ 0xA1, 0xA2, 0xB1, 0xB2, 0xB3 }));

    // Longer array elements give their first byte only.
    Bytes wide;
    Put(wide, 1, 2);
    // Each payload byte is followed by three filler bytes, so the five bytes 43 05 02 01 5A occupy
    // 20 bytes of the array.
    Packet(wide, 4, Acquisition(1, { 0x5A }), 4);
    EXPECT_EQ(smdk::CollectAcquisitionPayload(smdk::ParseSt436Packets(wide.data(), wide.size())), Bytes{ 0x5A });

    EXPECT_TRUE(smdk::ParseSt436Packets(nullptr, 0).empty());
}

TEST(St436, MalformedElementsFailTheirCheck)
{
    Bytes trailing = Element({ { 4, Acquisition(1, { 1 }) } });
    trailing.push_back(0);
    Bytes truncated = Element({ { 4, Acquisition(1, { 1, 2, 3 }) } });
    // The packet still announces 7 array elements, but only 5 bytes of them remain.
    truncated.resize(truncated.size() - 2);
    Bytes zeroLength;
    Put(zeroLength, 1, 2);
    Packet(zeroLength, 4, {}, 0);
    // Index 11 is the low byte of the element count: 2 bytes of packet count, then 6 bytes of
    // packet fields, put that count at offsets 8 to 11.
    zeroLength[11] = 1;  // element count 1, element length 0
    zeroLength.push_back(0x43);
    Bytes cutElement;
    Put(cutElement, 1, 2);
    Packet(cutElement, 4, { 0x43 }, 4);
    // The element's first byte is still there and only its last filler byte is gone, so the
    // failure comes from stepping over the padding, not from reading the value.
    cutElement.resize(cutElement.size() - 1);
    // Data count 9 promises far more than the two bytes that follow it.
    Bytes shortCount = Element({ { 4, { 0x43, 0x05, 0x09, 0x01, 0xAA } } });

    struct Case {
        const char* name;
        Bytes element;
        const char* failure;
    };
    // Each case is compared by its exact message, so a failure raised by a different check does
    // not pass unnoticed.
    const Case cases[] = {
        { "sequence 1, 3", Element({ { 4, Acquisition(1, { 1 }) }, { 4, Acquisition(3, { 2 }) } }),
          "assertion failure: correct packet sequence number" },
        { "bytes after the last packet", trailing, "assertion failure: valid external length" },
        { "packet cut short", truncated, "assertion failure: successful get()" },
        { "array element of length 0", zeroLength, "assertion failure: valid external length" },
        { "array element past the end", cutElement, "assertion failure: successful seekg()" },
        { "data count beyond the payload", shortCount, "assertion failure: correct dataCount" },
        { "unknown sample coding", Element({ { 3, Acquisition(1, { 1 }) } }),
          "assertion failure: valid payloadSampleCoding" },
        { "packet count beyond the element", Bytes{ 0x00, 0x02 }, "assertion failure: successful get()" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(FailureOf(c.element), c.failure) << c.name;
}
