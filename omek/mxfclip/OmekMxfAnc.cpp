#include "omek/mxfclip/OmekMxfAnc.h"

#include "omek/codec/OmekAncTools.h"
#include "omek/mxfclip/OmekMxfClipLog.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace OmekMxfAnc {

namespace {

#define ANC_ERROR(function, text) \
    GlobalOmekLog.Logf(OmekLogError, 0, OMEK_FREEMXFIMP_SOURCE "%s - %s", function, text)
#define AUX_ERROR(text) \
    GlobalOmekLog.Logf(OmekLogError, 0, OMEK_MXF_ESSENCE_AUX_SOURCE "EssenceSourceAux::GetEssenceData - %s", text)

constexpr int kAncY8Bit = 4;

// Stores the 8 bytes of v, lowest first.
inline void StoreBytes(std::uint8_t* p, std::uint64_t v)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    std::memcpy(p, &v, 8);
#else
    for (int k = 0; k < 8; ++k)
        p[k] = static_cast<std::uint8_t>(v >> (8 * k));
#endif
}
constexpr int kFixedElementSize = 2048;

inline int Field2Offset(int height)
{
    switch (height) {
    case 1080: return 563;
    case 576: return 312;
    case 480:
    case 486: return 262;
    default: return 0;
    }
}

// Copies n bytes (at most a packet's 255) in blocks of 16, 8 or 4 with the
// last block overlapping the one before, reading and writing only the n
// bytes. A memcpy of a size the compiler knows to be small is inlined as a
// string move, whose start-up costs more than the whole copy of a packet.
inline void CopyPayload(std::uint8_t* d, const std::uint8_t* s, std::size_t n)
{
    auto block = [](std::uint8_t* to, const std::uint8_t* from, auto size) {
        unsigned char b[decltype(size)::value];
        std::memcpy(b, from, sizeof b);
        std::memcpy(to, b, sizeof b);
    };
    using B16 = std::integral_constant<std::size_t, 16>;
    using B8 = std::integral_constant<std::size_t, 8>;
    using B4 = std::integral_constant<std::size_t, 4>;
    if (n >= 16) {
        for (std::size_t k = 0; k + 16 < n; k += 16)
            block(d + k, s + k, B16());
        block(d + n - 16, s + n - 16, B16());
    } else if (n >= 8) {
        block(d, s, B8());
        block(d + n - 8, s + n - 8, B8());
    } else if (n >= 4) {
        block(d, s, B4());
        block(d + n - 4, s + n - 4, B4());
    } else if (n > 0) {
        d[0] = s[0];
        d[n / 2] = s[n / 2];
        d[n - 1] = s[n - 1];
    }
}

std::uint32_t Be16(const std::uint8_t* p) { return (std::uint32_t(p[0]) << 8) | p[1]; }
std::uint64_t Be32(const std::uint8_t* p)
{
    return (std::uint64_t(p[0]) << 24) | (std::uint64_t(p[1]) << 16) | (std::uint64_t(p[2]) << 8) | p[3];
}

// Walks the lines in the standard layout; the end of the last line, or -1
// when a line does not fit.
std::int64_t StandardEnd(const std::uint8_t* d, std::int64_t end, unsigned lines)
{
    std::int64_t pos = 2;
    for (unsigned i = 0; i < lines; ++i) {
        if (pos + 14 > end)
            return -1;
        const std::uint64_t count = Be16(d + pos + 4);
        const std::uint64_t elements = Be32(d + pos + 6);
        if (Be32(d + pos + 10) != 1 || count > elements)
            return -1;
        if (pos + 14 + static_cast<std::int64_t>(elements) > end)
            return -1;
        pos += 14 + static_cast<std::int64_t>(elements);
    }
    return pos;
}

std::int64_t LegacyEnd(const std::uint8_t* d, std::int64_t end, unsigned lines)
{
    std::int64_t pos = 2;
    for (unsigned i = 0; i < lines; ++i) {
        if (pos + 8 > end)
            return -1;
        const std::int64_t count = Be16(d + pos + 4);
        if (count < 3 || d[pos + 6] != 0x00 || d[pos + 7] != 0xFF)
            return -1;
        if (pos + 6 + count > end)
            return -1;
        pos += 6 + count;
    }
    return pos;
}

} // namespace

int Field2LineOffset(int height) { return Field2Offset(height); }

bool DecodeElement(const std::uint8_t* d, int size, std::uint32_t* out, int allocated, int* filled,
                   const char* function)
{
    if (filled)
        *filled = 0;
    if (!d || size < 2 || !out || allocated <= 0 || !filled) {
        ANC_ERROR(function, "ANC data is buggy");
        return false;
    }
    const std::int64_t end = size;
    const unsigned lines = Be16(d);
    const std::int64_t standardEnd = StandardEnd(d, end, lines);
    const std::int64_t legacyEnd = LegacyEnd(d, end, lines);
    if (standardEnd < 0 && legacyEnd < 0) {
        ANC_ERROR(function, "ANC data is buggy");
        return false;
    }
    // The layout whose walk covers more of the element wins; a tie is read
    // in the legacy layout.
    const bool legacy = legacyEnd >= 0 && (standardEnd < 0 || standardEnd <= legacyEnd);
    if (allocated < 4) {
        ANC_ERROR(function, "Output Buffer Overflow");
        return false;
    }
    out[0] = OmekAncTools::SV_HEADER_MAGIC;
    std::int64_t index = 1;
    for (int pass = 1; pass <= 2; ++pass) {
        bool markerWritten = false;
        std::int64_t pos = 2;
        for (unsigned i = 0; i < lines; ++i) {
            if (pos + 6 > end) {
                ANC_ERROR(function, "Input Buffer Overflow");
                return false;
            }
            unsigned line = Be16(d + pos);
            unsigned wrapping = d[pos + 2];
            const int coding = d[pos + 3];
            std::int64_t count = Be16(d + pos + 4);
            pos += 6;
            bool field2 = true;
            if (line > 563)
                line -= 563;
            else if (line > 312)
                line -= 312;
            else if (line > 262)
                line -= 262;
            else
                field2 = false;
            if (field2 && (wrapping == 1 || wrapping == 4 || wrapping == 0x11 || wrapping == 0x14))
                wrapping = (wrapping == 1 || wrapping == 4) ? 3 : 0x13;
            if (coding != kAncY8Bit) {
                ANC_ERROR(function, "vbi_sampling != ANCY8Bit");
                return false;
            }
            std::int64_t step = count;
            std::int64_t padding = 0;
            if (!legacy) {
                if (pos + 8 > end) {
                    ANC_ERROR(function, "Input Buffer Overflow");
                    return false;
                }
                step = static_cast<std::int64_t>(Be32(d + pos));
                padding = step - count;
                pos += 8;
            }
            const bool first = wrapping == 2 || wrapping == 0x12 || wrapping == 1 || wrapping == 4 ||
                               wrapping == 0x11 || wrapping == 0x14;
            const bool second = wrapping == 3 || wrapping == 0x13;
            if ((pass == 1 && !first) || (pass == 2 && !second)) {
                pos += step;
                continue;
            }
            if (line > OmekAncTools::SV_HEADER_ANC_LINENR) {
                ANC_ERROR(function, "vbi_line > SV_HEADER_ANC_LINENR( ~0u )");
                pos += step;
                continue;
            }
            if (pass == 2 && !markerWritten) {
                if (4 * index + 4 > allocated) {
                    ANC_ERROR(function, "Output Buffer Overflow");
                    return false;
                }
                out[index++] = OmekAncTools::SV_HEADER_ANF;
                markerWritten = true;
            }
            if (legacy) {
                pos += 3;
                count -= 3;
            }
            if (pos + 3 > end) {
                ANC_ERROR(function, "Input Buffer Overflow");
                return false;
            }
            const std::uint32_t did = d[pos];
            const std::uint32_t sdid = d[pos + 1];
            pos += 3;
            // Standard: DID, SDID and data count are in the sample count;
            // legacy: the checksum byte is too (and is dropped).
            const std::int64_t length = legacy ? count - 4 : count - 3;
            if (length < 0 || length > 255) {
                ANC_ERROR(function, "Input buffer overflow");
                return false;
            }
            if (length + 4 * index + 8 > allocated) {
                ANC_ERROR(function, "Output buffer overflow");
                return false;
            }
            if (pos + length > end) {
                ANC_ERROR(function, "Input buffer overflow");
                return false;
            }
            const std::uint32_t vbi = (wrapping >= 1 && wrapping <= 4) ? 0x40u : 0u;
            out[index] = (line & 0x3Fu) | vbi | 0x80u | (did << 8) | (sdid << 16) |
                         (static_cast<std::uint32_t>(length) << 24);
            std::memcpy(out + index + 1, d + pos, static_cast<std::size_t>(length));
            index += 1 + (length + 3) / 4;
            pos += length + (legacy ? 1 : padding);
        }
    }
    // The terminator must fit too: a block without it is not a header.
    if (4 * index + 4 > allocated) {
        ANC_ERROR(function, "Output buffer overflow");
        return false;
    }
    out[index] = 0;
    *filled = static_cast<int>((index + 1) * 4);
    return true;
}

bool BuildElement(const void* header, int size, int height, bool progressive, bool captionsOnly, bool fixedSize,
                  std::vector<std::uint8_t>& element)
{
    const std::size_t words = header && size >= 8 ? static_cast<std::size_t>(size) / 4 : 0;
    const auto* bytes = static_cast<const std::uint8_t*>(header);
    // A header in the other byte order is turned around in a copy; one in
    // this machine's order is read where it is.
    std::vector<std::uint32_t> turned;
    if (words > 0) {
        std::uint32_t first;
        std::memcpy(&first, bytes, 4);
        if (first != OmekAncTools::SV_HEADER_MAGIC) {
            turned.resize(words);
            std::memcpy(turned.data(), header, words * 4);
            if (!OmekAncTools::QemExtensionHeaderReorderBytes(turned.data(), static_cast<int>(words * 4))) {
                AUX_ERROR("OmekAncTools::QemExtensionHeaderReorderBytes() failed");
                return false;
            }
            bytes = reinterpret_cast<const std::uint8_t*>(turned.data());
        }
    }
    const std::size_t dataSize = words * 4;
    auto wordAt = [bytes](std::size_t i) {
        std::uint32_t w;
        std::memcpy(&w, bytes + i * 4, 4);
        return w;
    };
    // Walks the kept packets: visit(word, payload index, field 2) for each;
    // false on a packet running past the header or too many lines.
    unsigned lines = 0;
    std::size_t total = 2;
    auto walk = [&](auto&& visit) {
        bool field2 = false;
        for (std::size_t i = 1; i < words;) {
            const std::uint32_t word = wordAt(i);
            if (word == 0)
                break;
            if (word == OmekAncTools::SV_HEADER_ANF) {
                field2 = true;
                ++i;
                continue;
            }
            if (!OmekAncTools::CheckPacketTag(word)) {
                ++i;
                continue;
            }
            const std::size_t length = word >> 24;
            if ((i + 1) * 4 + length > dataSize) {
                GlobalOmekLog.Logf(OmekLogError, 0,
                                   OMEK_MXF_ESSENCE_AUX_SOURCE "EssenceSourceAux::PackAuxData - "
                                                               "anc_packet_overflow || header_overflow");
                AUX_ERROR("PackAuxData() failed");
                return false;
            }
            const std::uint32_t did = (word >> 8) & 0xFF;
            const std::uint32_t sdid = (word >> 16) & 0xFF;
            if ((!captionsOnly || (did == 0x61 && (sdid == 1 || sdid == 2))) && !visit(word, i + 1, field2))
                return false;
            i += 1 + (length + 3) / 4;
        }
        return true;
    };
    // Sizes the element: 14 bytes of line header and the payload array of
    // DID, SDID, data count and data, padded to 4 bytes, per packet. The
    // first packets are kept so that the writing walks only them.
    struct Kept {
        std::uint32_t word;
        std::uint32_t payload;
        bool field2;
    };
    constexpr unsigned kKept = 32;
    Kept kept[kKept];
    if (!walk([&](std::uint32_t word, std::size_t payload, bool field2) {
            total += 14 + (((word >> 24) + 3 + 3) & ~std::size_t(3));
            if (lines < kKept)
                kept[lines] = { word, static_cast<std::uint32_t>(payload), field2 };
            if (++lines > 0xFFFF) {
                AUX_ERROR("PackAuxData() failed");
                return false;
            }
            return true;
        }))
        return false;
    // Every byte of the element is written below, so a reused element of
    // the same size costs nothing here.
    const std::size_t elementSize = fixedSize ? std::max<std::size_t>(total, kFixedElementSize) : total;
    element.resize(elementSize);
    std::uint8_t* out = element.data();
    out[0] = static_cast<std::uint8_t>(lines >> 8);
    out[1] = static_cast<std::uint8_t>(lines);
    out += 2;
    const unsigned field2Offset = static_cast<unsigned>(Field2Offset(height));
    // Writes one line; the last 4 bytes of its payload array are cleared
    // first, so that the padding is 0 where the data does not reach.
    auto put = [&](std::uint32_t word, std::size_t payload, bool field2) __attribute__((always_inline)) {
        const std::uint32_t length = word >> 24;
        const std::uint32_t count = length + 3;
        const std::uint32_t elements = (count + 3) & ~3u;
        const unsigned line = (word & 0x3Fu) + (field2 ? field2Offset : 0);
        const std::uint8_t wrapping = word & 0x40u ? (progressive ? 4 : (field2 ? 3 : 2))
                                                   : (progressive ? 0x14 : (field2 ? 0x13 : 0x12));
        std::memset(out + 10 + elements, 0, 4);
        // Line number, wrapping type, sample coding (8-bit luma), sample
        // count, then the array header: element count and size 1; DID,
        // SDID and data count. Built in two words (bytes in memory order)
        // and stored whole.
        const std::uint64_t first8 = std::uint64_t(line >> 8 & 0xFF) | std::uint64_t(line & 0xFF) << 8 |
                                     std::uint64_t(wrapping) << 16 | std::uint64_t(4) << 24 |
                                     std::uint64_t(count >> 8 & 0xFF) << 32 | std::uint64_t(count & 0xFF) << 40;
        const std::uint64_t second8 = std::uint64_t(elements >> 8 & 0xFF) | std::uint64_t(elements & 0xFF) << 8 |
                                      std::uint64_t(1) << 40 | std::uint64_t(word >> 8 & 0xFF) << 48 |
                                      std::uint64_t(word >> 16 & 0xFF) << 56;
        StoreBytes(out, first8);
        StoreBytes(out + 8, second8);
        out[16] = static_cast<std::uint8_t>(length);
        CopyPayload(out + 17, bytes + payload * 4, length);
        out += 14 + elements;
        return true;
    };
    if (lines <= kKept)
        for (unsigned k = 0; k < lines; ++k)
            put(kept[k].word, kept[k].payload, kept[k].field2);
    else
        walk(put);
    if (fixedSize) {
        std::memset(element.data() + std::min(total, elementSize), 0, elementSize - std::min(total, elementSize));
        element.resize(kFixedElementSize);
    }
    return true;
}

} // namespace OmekMxfAnc
