/*
 * Decodes ancillary packets from raw bytes and joins the acquisition payload spread over them.
 * ParseSt436Packets pulls the fields through a bounds-checked cursor, and
 * CollectAcquisitionPayload then filters the resulting packets and strips their headers. Both
 * report malformed input through Check, which throws, so a failure discards the whole result and
 * not just one packet.
 */
#include "platform/sdk/smdk/St436.h"

namespace smdk {

namespace {

void Check(bool condition, const char* text)
{
    if (!condition)
        throw util::assertion_failure(text);
}

class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t length)
        : mData(data)
        , mLength(length)
    {
    }

    std::uint32_t Get(int bytes)
    {
        std::uint32_t v = 0;
        for (int i = 0; i < bytes; ++i) {
            Check(mPos < mLength, "successful get()");
            v = (v << 8) | mData[mPos++];
        }
        return v;
    }

    void Skip(std::uint64_t n)
    {
        // Compares with the bytes left instead of adding to mPos, so a large n cannot overflow;
        // mPos stays at or below mLength, so the subtraction cannot wrap.
        Check(n <= mLength - mPos, "successful seekg()");
        mPos += static_cast<std::size_t>(n);
    }

    std::size_t Left() const { return mLength - mPos; }

private:
    const std::uint8_t* mData;
    std::size_t mLength;
    std::size_t mPos = 0;
};

}  // namespace

std::vector<St436Packet> ParseSt436Packets(const std::uint8_t* data, std::size_t length)
{
    std::vector<St436Packet> packets;
    if (!data || length == 0)
        return packets;
    Reader r(data, length);
    const std::uint32_t count = r.Get(2);
    // Nothing is reserved from the count: a packet takes at least 14 bytes, so an exaggerated
    // count soon runs out of data and throws.
    for (std::uint32_t p = 0; p < count; ++p) {
        St436Packet packet;
        packet.lineNumber = static_cast<std::uint16_t>(r.Get(2));
        packet.wrappingType = static_cast<std::uint8_t>(r.Get(1));
        packet.payloadSampleCoding = static_cast<std::uint8_t>(r.Get(1));
        packet.payloadSampleCount = static_cast<std::uint16_t>(r.Get(2));
        const std::uint32_t elements = r.Get(4);
        const std::uint32_t elementLength = r.Get(4);
        for (std::uint32_t e = 0; e < elements; ++e) {
            packet.payload.push_back(static_cast<std::uint8_t>(r.Get(1)));
            // The element must hold the byte just taken; the rest is skipped.
            Check(elementLength >= 1, "valid external length");
            // Relies on the check above: a length of 0 would wrap to a huge skip.
            r.Skip(elementLength - 1);
        }
        packets.push_back(std::move(packet));
    }
    Check(r.Left() == 0, "valid external length");
    return packets;
}

std::vector<std::uint8_t> CollectAcquisitionPayload(const std::vector<St436Packet>& packets)
{
    std::vector<std::uint8_t> collected;
    unsigned sequence = 0;
    for (const St436Packet& packet : packets) {
        int bits = 0;
        switch (packet.payloadSampleCoding) {
        case 7: case 8: case 9: bits = 10; break;
        case 4: case 5: case 6: case 10: case 11: case 12: bits = 8; break;
        // An unknown coding throws even if the packet carries some other kind of data.
        default: Check(false, "valid payloadSampleCoding");
        }
        if (bits != 8)
            continue;
        const std::vector<std::uint8_t>& b = packet.payload;
        if (b.size() <= 4 || b[0] != 0x43 || b[1] != 0x05)
            continue;
        const std::size_t dc = b[2];
        if (dc == 0)
            continue;
        // Counts just the packets that passed the filters above, so unrelated packets in between
        // do not disturb the numbering.
        ++sequence;
        Check(b[3] == sequence, "correct packet sequence number");
        // The data count includes the sequence byte: a count of 5 needs 8 bytes and appends the
        // four at 4 to 7; a count of 1 appends nothing.
        Check(b.size() >= dc + 3, "correct dataCount");
        collected.insert(collected.end(), b.begin() + 4, b.begin() + static_cast<std::ptrdiff_t>(dc + 3));
    }
    return collected;
}

}  // namespace smdk
