#include "platform/sdk/vivev/MxfTkAnc.h"

#include <cstring>

namespace opencube {
namespace mxf_tk_2_7 {
namespace detail {

namespace {

// The caller's record: "OCANC", a 16-bit packet count, then per packet a
// 12-byte head (line, wrapping, sample coding, sample count, the 8-bit
// ancillary data flag 00 FF FF, DID, SDID, data count), the user data and
// a check byte over the bytes from the sample coding on.
constexpr std::size_t kMagicSize = 5;
constexpr std::size_t kHeadSize = kMagicSize + 2;
constexpr std::size_t kPacketHead = 12;
constexpr std::uint8_t kEightBitLuma = 4;

bool KnownWrapping(std::uint8_t w)
{
    // VANC frame, field 1, field 2, progressive frame; the same for HANC.
    return (w >= 0x01 && w <= 0x04) || (w >= 0x11 && w <= 0x14);
}

void Put16(std::vector<std::uint8_t>& out, unsigned v)
{
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
}

void Put32(std::vector<std::uint8_t>& out, unsigned long v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>((v >> shift) & 0xFF));
}

bool Fail(std::string* why, const char* text, std::vector<std::uint8_t>* out)
{
    if (why)
        *why = text;
    out->clear();
    return false;
}

}  // namespace

std::vector<std::uint8_t> EmptySt436()
{
    return {0, 0};
}

bool AncRecordToSt436(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>* out, std::string* why)
{
    if (!out)
        return false;
    out->clear();
    if (!data || size < kHeadSize || std::memcmp(data, "OCANC", kMagicSize) != 0)
        return Fail(why, "the record does not start with \"OCANC\" and its packet count", out);
    const unsigned count = unsigned(data[5]) << 8 | data[6];
    Put16(*out, count);
    std::size_t at = kHeadSize;
    for (unsigned p = 0; p < count; ++p) {
        if (size - at < kPacketHead)
            return Fail(why, "a packet of the record is cut short", out);
        const std::uint8_t* r = data + at;
        const unsigned n = r[11];
        if (size - at < kPacketHead + n + 1)
            return Fail(why, "the user data of a packet runs past the record", out);
        if (r[3] != kEightBitLuma || (unsigned(r[4]) << 8 | r[5]) != n + 7 || r[6] != 0x00 || r[7] != 0xFF ||
            r[8] != 0xFF)
            return Fail(why, "a packet is not an 8-bit packet with its data flag and sample count", out);
        if (!KnownWrapping(r[2]))
            return Fail(why, "a packet has a wrapping type ST 436 does not define", out);
        unsigned sum = 0;
        for (std::size_t i = 3; i < kPacketHead + n; ++i)
            sum += r[i];
        if ((sum & 0xFF) != r[kPacketHead + n])
            return Fail(why, "the check byte of a packet does not add up", out);
        // DID, SDID, data count and user data; the array is padded to
        // whole 32-bit words and counts its padding.
        const unsigned samples = n + 3;
        const unsigned padded = (samples + 3) / 4 * 4;
        Put16(*out, unsigned(r[0]) << 8 | r[1]);
        out->push_back(r[2]);
        out->push_back(kEightBitLuma);
        Put16(*out, samples);
        Put32(*out, padded);
        Put32(*out, 1);
        out->insert(out->end(), r + 9, r + kPacketHead + n);
        out->insert(out->end(), padded - samples, 0);
        at += kPacketHead + n + 1;
    }
    if (at != size)
        return Fail(why, "bytes follow the last packet of the record", out);
    return true;
}

}  // namespace detail
}  // namespace mxf_tk_2_7
}  // namespace opencube
