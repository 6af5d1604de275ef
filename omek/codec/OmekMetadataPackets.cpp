/*
 * Turns extension headers into lists of ANC packets and back. A header is a run of 32-bit words:
 * the magic, then tags with their payload behind them, field markers in between, and a zero word
 * at the end. Parsing goes through the single-packet Push, which checks the packet and drops an
 * equal one before appending, so the list keeps valid packets without duplicates. The byte order
 * is settled when a collection is constructed and governs later parsing, while the writer emits
 * native order.
 */
#include "omek/codec/OmekMetadataPackets.h"

#include "omek/codec/OmekAncTools.h"
#include "omek/codec/OmekCodecLog.h"

#include <algorithm>
#include <cstring>

#define OMEK_PACKETS_SOURCE "vrel/omek/omek_metadata_packets: "
#define PACKETS_ERROR(text) GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_PACKETS_SOURCE text)

namespace {

// memcpy lets the header start at an address that is not aligned for 32-bit reads.
std::uint32_t Load(const void* base, int index)
{
    std::uint32_t w;
    std::memcpy(&w, static_cast<const std::uint8_t*>(base) + 4 * static_cast<std::size_t>(index), 4);
    return w;
}

}  // namespace

OmekMetadataPacket::OmekMetadataPacket(int vanc, int did, int sdid, int line, int field, const std::uint8_t* payload,
                                       int size)
    : mVanc(vanc), mDid(did), mSdid(sdid), mLine(line), mField(field)
{
    if (payload && size > 0) {
        mPayLoadSize = std::min(size, static_cast<int>(sizeof mPayLoad));
        std::memcpy(mPayLoad, payload, static_cast<std::size_t>(mPayLoadSize));
    }
}

bool OmekMetadataPacket::IsValid() const
{
    return mVanc >= 0 && mDid >= 0 && mSdid >= 0 && mLine >= 0 && mField >= 0 && mPayLoadSize > 0;
}

bool OmekMetadataPacket::Matches(const OmekMetadataPacket& o) const
{
    auto key = [](int a, int b) { return a < 0 || b < 0 || a == b; };
    if (!key(mVanc, o.mVanc) || !key(mDid, o.mDid) || !key(mSdid, o.mSdid) || !key(mLine, o.mLine) ||
        !key(mField, o.mField))
        return false;
    // An empty payload on either side acts as a wildcard, which lets a filter without payload
    // match on its keys alone.
    if (mPayLoadSize > 0 && o.mPayLoadSize > 0)
        return mPayLoadSize == o.mPayLoadSize &&
               std::memcmp(mPayLoad, o.mPayLoad, static_cast<std::size_t>(mPayLoadSize)) == 0;
    return true;
}

OmekMultipleMetadataPackets::OmekMultipleMetadataPackets(const void* header, int size)
{
    if (header && size > 8) {
        // A first word other than the native magic is taken as swapped order; the parse then
        // checks it against the swapped magic and fails for other data. Headers of 8 bytes or less
        // have no room for a packet and leave the collection empty.
        mNative = Load(header, 0) == OmekAncTools::SV_HEADER_MAGIC;
        Push(header, size);
    }
}

bool OmekMultipleMetadataPackets::Erase(const OmekMetadataPacket& packet)
{
    // Removes every match and keeps the order of the rest; finding none is also a success. A
    // packet with all keys -1 and no payload empties the collection.
    mPackets.erase(std::remove_if(mPackets.begin(), mPackets.end(),
                                  [&](const OmekMetadataPacket& p) { return p.Matches(packet); }),
                   mPackets.end());
    return true;
}

bool OmekMultipleMetadataPackets::Push(const OmekMetadataPacket& packet)
{
    if (!packet.IsValid()) {
        PACKETS_ERROR("OmekMultipleMetadataPackets::Push - rPacket.IsValid() failed");
        return false;
    }
    // A valid packet has no wildcard keys and has a payload, so this drops an exact duplicate
    // alone. The packet pushed again moves to the end.
    Erase(packet);
    mPackets.push_back(packet);
    return true;
}

bool OmekMultipleMetadataPackets::Push(const OmekMultipleMetadataPackets& other, const OmekMetadataPacket& filter)
{
    const std::vector<OmekMetadataPacket> source = other.mPackets;  // other may be this collection
    for (const OmekMetadataPacket& p : source) {
        if (!p.Matches(filter))
            continue;
        if (!Push(p))
            PACKETS_ERROR("OmekMultipleMetadataPackets::Push - Push() failed");
    }
    return true;
}

bool OmekMultipleMetadataPackets::Push(const void* header, int size)
{
    if (!PushQemExtensionHeader(header, size)) {
        PACKETS_ERROR("OmekMultipleMetadataPackets::Push - AddQemExtensionHeader() failed");
        mPackets.clear();
        return false;
    }
    return true;
}

bool OmekMultipleMetadataPackets::PushQemExtensionHeader(const void* header, int size)
{
    if (!header || size <= 0) {
        PACKETS_ERROR("OmekMultipleMetadataPackets::PushQemExtensionHeader - !pQemExtensionHeader || allocated <= 0");
        return false;
    }
    // Up to 3 bytes behind the last full word are ignored.
    const int n = size / 4;
    const std::uint32_t magic = mNative ? OmekAncTools::SV_HEADER_MAGIC : OmekAncTools::SV_HEADER_MAGIC_SWAPPED;
    if (n < 1 || Load(header, 0) != magic) {
        PACKETS_ERROR("OmekMultipleMetadataPackets::PushQemExtensionHeader - *p_buffer != GetNative(SV_HEADER_MAGIC)");
        return false;
    }
    auto word = [&](int i) {
        const std::uint32_t w = Load(header, i);
        return mNative ? w : __builtin_bswap32(w);
    };
    int field = 0;
    for (int i = 1; i < n;) {
        const std::uint32_t tag = word(i);
        if (tag == 0)
            break;
        // The top byte counts payload bytes, and the payload is padded to full words: 10 bytes
        // take (10 + 3) / 4 = 3 words, so the next tag is 4 words on.
        const int size8 = static_cast<int>(tag >> 24);
        const int words = (size8 + 3) / 4;
        const std::uint32_t kind = tag & 0xFFFFFFu;
        if (kind == OmekAncTools::SV_HEADER_ANF) {
            field = 1;
        } else if (kind == OmekAncTools::SV_HEADER_ANG) {
            field = 2;
        } else if (OmekAncTools::CheckPacketTag(tag)) {
            OmekMetadataPacket packet(static_cast<int>(tag >> 6 & 1), static_cast<int>(tag >> 8 & 0xFF),
                                      static_cast<int>(tag >> 16 & 0xFF),
                                      static_cast<int>(tag & OmekAncTools::SV_HEADER_ANC_LINENR), field);
            // Payload words are read only inside the caller's buffer.
            if (i + 1 + words > n) {
                PACKETS_ERROR("OmekMultipleMetadataPackets::PushQemExtensionHeader - payload beyond allocated size");
                return false;
            }
            // The payload is a byte stream in address order in either byte
            // order of the header, as the byte-order tools leave it.
            std::memcpy(packet.mPayLoad, static_cast<const std::uint8_t*>(header) + 4 * (i + 1),
                        static_cast<std::size_t>(size8));
            packet.mPayLoadSize = size8;
            // A size byte of 0 makes the packet invalid, so such a tag fails the whole parse.
            if (!Push(packet)) {
                PACKETS_ERROR("OmekMultipleMetadataPackets::PushQemExtensionHeader - Push() failed");
                return false;
            }
        }
        i += 1 + words;
    }
    return true;
}

bool OmekMultipleMetadataPackets::GetQemExtensionHeader(void* header, int* filled, int allocated) const
{
    if (!header || allocated < 8) {
        PACKETS_ERROR("OmekMultipleMetadataPackets::GetQemExtensionHeader - !pQemExtensionHeader || allocated < 8");
        return false;
    }
    // Built aside and copied at the end, so that a header that does not fit
    // leaves the caller's buffer as it was.
    const std::size_t capacity = static_cast<std::size_t>(allocated / 4);
    std::vector<std::uint32_t> out;
    out.reserve(capacity);
    out.push_back(OmekAncTools::SV_HEADER_MAGIC);
    // Keeps one word back for the end word. With 16 bytes allocated the capacity is 4: magic, tag,
    // one payload word and the end word fit, but a 5-byte payload needs two words and does not.
    auto room = [&](std::size_t words) { return out.size() + words + 1 <= capacity; };
    // One pass per field groups the packets, since a marker applies to the packets that follow it.
    // Packets of field 0 come first and need none; the other fields get theirs with the first
    // packet found.
    for (int field = 0; field <= 2; ++field) {
        bool marker = field == 0;
        for (const OmekMetadataPacket& p : mPackets) {
            if (p.mField != field)
                continue;
            if (!p.IsValid()) {
                PACKETS_ERROR("OmekMultipleMetadataPackets::GetQemExtensionHeader - anc_packet_it->IsValid()() failed");
                continue;
            }
            if (!marker) {
                if (!room(1)) {
                    PACKETS_ERROR("OmekMultipleMetadataPackets::GetQemExtensionHeader - marker does not fit");
                    return false;
                }
                out.push_back(field == 1 ? OmekAncTools::SV_HEADER_ANF : OmekAncTools::SV_HEADER_ANG);
                marker = true;
            }
            const std::size_t words = static_cast<std::size_t>((p.mPayLoadSize + 3) / 4);
            if (!room(1 + words)) {
                PACKETS_ERROR("OmekMultipleMetadataPackets::GetQemExtensionHeader - packet does not fit");
                return false;
            }
            out.push_back((0x80u + 0x40u * static_cast<std::uint32_t>(p.mVanc) +
                           (static_cast<std::uint32_t>(p.mLine) & OmekAncTools::SV_HEADER_ANC_LINENR)) |
                          static_cast<std::uint32_t>(p.mDid & 0xFF) << 8 |
                          static_cast<std::uint32_t>(p.mSdid & 0xFF) << 16 |
                          static_cast<std::uint32_t>(p.mPayLoadSize & 0xFF) << 24);
            const std::size_t at = out.size();
            // The zero fill also sets the padding bytes behind a payload that does not end on a
            // word.
            out.resize(at + words, 0);
            std::memcpy(out.data() + at, p.mPayLoad, static_cast<std::size_t>(p.mPayLoadSize));
        }
    }
    out.push_back(0);
    std::memcpy(header, out.data(), out.size() * 4);
    if (filled)
        *filled = static_cast<int>(out.size() * 4);
    return true;
}
