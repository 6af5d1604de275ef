/*
 * Decodes UTF-8 into UTF-32 one sequence at a time. The lead byte gives the length, the bytes are
 * checked for presence and then for form, and only then summed into a code point. The caller's
 * cursors are written back once the loop ends, so a stopped conversion can resume there.
 */
#include "qemml/qemml_utf8.h"

namespace {

// Offsets that the accumulation of a sequence of n bytes leaves over.
constexpr std::uint32_t kOffsets[6] = {0x00000000u, 0x00003080u, 0x000E2080u,
                                       0x03C82080u, 0xFA082080u, 0x82082080u};

// Stray continuation bytes (0x80 to 0xBF) also give 0; the legality check refuses them as leads.
int TrailingBytes(std::uint8_t lead)
{
    if (lead < 0xC0)
        return 0;
    if (lead < 0xE0)
        return 1;
    if (lead < 0xF0)
        return 2;
    if (lead < 0xF8)
        return 3;
    if (lead < 0xFC)
        return 4;
    return 5;
}

constexpr std::uint32_t kReplacement = 0xFFFD;
constexpr std::uint32_t kMaxLegal = 0x10FFFF;

}  // namespace

bool qemml_utf8_legal(const std::uint8_t* sequence, int length)
{
    if (!sequence || length < 1 || length > 4)
        return false;
    const std::uint8_t lead = sequence[0];
    for (int i = 1; i < length; ++i) {
        if (sequence[i] < 0x80 || sequence[i] > 0xBF)
            return false;
    }
    if (length > 1) {
        const std::uint8_t second = sequence[1];
        // These leads narrow the second byte: E0 9F BF would be an over-long 0x7FF, ED A0 80 the
        // surrogate 0xD800.
        switch (lead) {
        case 0xE0: if (second < 0xA0) return false; break;
        case 0xED: if (second > 0x9F) return false; break;
        case 0xF0: if (second < 0x90) return false; break;
        case 0xF4: if (second > 0x8F) return false; break;
        default: if (second < 0x80) return false; break;
        }
    }
    if (lead >= 0x80 && lead < 0xC2)
        return false;
    return lead < 0xF5;
}

int qemml_utf8_to_utf32(const std::uint8_t** source, const std::uint8_t* sourceEnd, std::uint32_t** target,
                        std::uint32_t* targetEnd, int lenient)
{
    if (!source || !target || (!*source && sourceEnd != *source) || (!*target && targetEnd != *target))
        return QEMML_UTF8_ILLEGAL;
    const std::uint8_t* s = *source;
    std::uint32_t* t = *target;
    int result = QEMML_UTF8_OK;
    while (s < sourceEnd) {
        const int trailing = TrailingBytes(*s);
        // Must precede the legality check, which reads trailing + 1 bytes.
        if (trailing >= sourceEnd - s) {
            result = QEMML_UTF8_SOURCE_EXHAUSTED;
            break;
        }
        if (!qemml_utf8_legal(s, trailing + 1)) {
            result = QEMML_UTF8_ILLEGAL;
            break;
        }
        std::uint32_t value = 0;
        for (int i = 0; i <= trailing; ++i) {
            value += s[i];
            if (i < trailing)
                value <<= 6;
        }
        // Removes the marker bits summed in above: C3 A9 gives 0x3169, less 0x3080 is 0xE9.
        value -= kOffsets[trailing];
        // Tested before s moves, so the unstored sequence is decoded again by the next call.
        if (t >= targetEnd) {
            result = QEMML_UTF8_TARGET_FULL;
            break;
        }
        if (value > kMaxLegal) {
            *t++ = kReplacement;
            result = QEMML_UTF8_ILLEGAL;
        } else if (value >= 0xD800 && value <= 0xDFFF) {
            if (!lenient) {
                result = QEMML_UTF8_ILLEGAL;
                break;
            }
            *t++ = kReplacement;
        } else {
            *t++ = value;
        }
        s += trailing + 1;
    }
    *source = s;
    *target = t;
    return result;
}
