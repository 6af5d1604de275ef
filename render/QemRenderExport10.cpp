// Export kernels of the 10-bit storage families 0x04 to 0x0c: three values
// of the value stream to four bytes. Family 0x04 keeps the upper eight bits
// of each value in the first three bytes and their low bits in the fourth;
// the others put three 10-bit fields into one 32-bit word, stored
// big-endian (0x05, 0x06, 0x0b, 0x0c) or little-endian (0x07 to 0x0a), with
// the word's first value in the field the family names.
//
// A line that ends inside a word writes only the bytes that hold its last
// values (0 in their empty bits). Families other than 0x0a write the last
// word of the one-value layouts (12, 13, 17 to 20) whole, its empty fields
// 0. Bytes past the line's writable length are never stored.
#include "render/QemRenderExportPack.h"
#include "render/QemRenderExportRow.h"

#include <type_traits>

namespace QemRenderExportRows {
namespace {

constexpr std::uint32_t kMax10 = 1023;

// Bytes 0 to 2: bits 9 to 2 of values 0 to 2; byte 3: bits 1-0 of value j
// in its bits 2j + 1 to 2j.
struct Bytes10 {
    static constexpr int kFamily = QemRenderFormat::Bits10Bytes;
    static constexpr int kBits = 10;
    static constexpr bool kClamp = true;
    static constexpr int kUnitValues = 3;
    static constexpr int kUnitBytes = 4;
    static constexpr bool kWholeSingleUnits = true;

    static constexpr std::uint32_t PartialMask(int values) { return ((1u << values) - 1) | 8u; }

    static void Pack(const std::uint32_t* q, std::int64_t units, std::uint8_t* out)
    {
        for (std::int64_t u = 0; u < units; ++u, q += 3, out += 4) {
            out[0] = std::uint8_t(q[0] >> 2);
            out[1] = std::uint8_t(q[1] >> 2);
            out[2] = std::uint8_t(q[2] >> 2);
            out[3] = std::uint8_t((q[0] & 3) | (q[1] & 3) << 2 | (q[2] & 3) << 4);
        }
    }
    static void Encode(const float* values, std::int64_t units, std::uint8_t* out)
    {
        EncodeBlocks<kMax10, 3, 4>(values, units, out, false, Pack);
    }
    static void EncodeFast(const float* values, std::int64_t units, std::uint8_t* out)
    {
        EncodeBlocks<kMax10, 3, 4>(values, units, out, true, Pack);
    }
};

// A 32-bit word with value j of the word at bits kShift[j] to kShift[j] + 9.
template <int kCode, int kS0, int kS1, int kS2, bool kBigEndian, bool kWhole>
struct Word10 {
    static constexpr int kFamily = kCode;
    static constexpr int kBits = 10;
    static constexpr bool kClamp = true;
    static constexpr int kUnitValues = 3;
    static constexpr int kUnitBytes = 4;
    static constexpr bool kWholeSingleUnits = kWhole;

    // The stored bytes that hold a bit of the word's first values.
    static constexpr std::uint32_t PartialMask(int values)
    {
        constexpr int kShift[3] = {kS0, kS1, kS2};
        std::uint32_t mask = 0;
        for (int j = 0; j < values; ++j)
            for (int b = kShift[j] / 8; b <= (kShift[j] + 9) / 8; ++b)
                mask |= 1u << (kBigEndian ? 3 - b : b);
        return mask;
    }

    static void Pack(const std::uint32_t* q, std::int64_t units, std::uint8_t* out)
    {
        for (std::int64_t u = 0; u < units; ++u, q += 3, out += 4)
            Store32(out, q[0] << kS0 | q[1] << kS1 | q[2] << kS2, kBigEndian);
    }
    static void Encode(const float* values, std::int64_t units, std::uint8_t* out)
    {
        EncodeBlocks<kMax10, 3, 4>(values, units, out, false, Pack);
    }
    static void EncodeFast(const float* values, std::int64_t units, std::uint8_t* out)
    {
        std::int64_t u = 0;
#if defined(__SSE2__)
        // Four words from twelve values: the first, second and third value
        // of each word gathered into one register each, shifted into place.
        auto shuffle = [](__m128i a, __m128i b, auto imm) {
            return _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), decltype(imm)::value));
        };
        using S0 = std::integral_constant<int, _MM_SHUFFLE(1, 1, 2, 2)>;
        using S1 = std::integral_constant<int, _MM_SHUFFLE(2, 0, 3, 0)>;
        using S2 = std::integral_constant<int, _MM_SHUFFLE(0, 0, 1, 1)>;
        using S3 = std::integral_constant<int, _MM_SHUFFLE(2, 2, 3, 3)>;
        using S4 = std::integral_constant<int, _MM_SHUFFLE(2, 0, 2, 0)>;
        using S5 = std::integral_constant<int, _MM_SHUFFLE(3, 3, 0, 0)>;
        for (; u + 4 <= units; u += 4) {
            const float* v = values + 3 * u;
            const __m128i a = Quantise4<kMax10>(v), b = Quantise4<kMax10>(v + 4), c = Quantise4<kMax10>(v + 8);
            // (a0, a3, b2, c1), (a1, b0, b3, c2), (a2, b1, c0, c3).
            const __m128i first = shuffle(a, shuffle(b, c, S0{}), S1{});
            const __m128i second = shuffle(shuffle(a, b, S2{}), shuffle(b, c, S3{}), S4{});
            const __m128i third = shuffle(shuffle(a, b, S0{}), shuffle(c, c, S5{}), S4{});
            __m128i w = _mm_or_si128(_mm_or_si128(_mm_slli_epi32(first, kS0), _mm_slli_epi32(second, kS1)),
                                     _mm_slli_epi32(third, kS2));
            if (kBigEndian) {
                w = _mm_shufflehi_epi16(_mm_shufflelo_epi16(w, _MM_SHUFFLE(2, 3, 0, 1)), _MM_SHUFFLE(2, 3, 0, 1));
                w = _mm_or_si128(_mm_slli_epi16(w, 8), _mm_srli_epi16(w, 8));
            }
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * u), w);
        }
#endif
        EncodeBlocks<kMax10, 3, 4>(values + 3 * u, units - u, out + 4 * u, true, Pack);
    }
};

using namespace QemRenderFormat;
using Family05 = Word10<Bits10BeHigh, 22, 12, 2, true, true>;
using Family06 = Word10<Bits10BeLow, 2, 12, 22, true, true>;
using Family07 = Word10<Bits10LeHigh, 22, 12, 2, false, true>;
using Family08 = Word10<Bits10LeLow, 2, 12, 22, false, true>;
using Family09 = Word10<Bits10LeV210, 0, 10, 20, false, true>;
using Family0a = Word10<Bits10LeTop, 20, 10, 0, false, false>;
using Family0b = Word10<Bits10BeV210, 0, 10, 20, true, true>;
using Family0c = Word10<Bits10BeTop, 20, 10, 0, true, true>;

static_assert(Family09::PartialMask(1) == 0x3 && Family09::PartialMask(2) == 0x7, "v210 word ends");
static_assert(Family0b::PartialMask(1) == 0xc && Family0c::PartialMask(2) == 0x7, "big-endian word ends");
static_assert(Family07::PartialMask(1) == 0xc && Family08::PartialMask(2) == 0x7, "little-endian word ends");

}  // namespace

extern const QemRenderExportFamily kFamily04 = MakeFamily<Bytes10, false>();
extern const QemRenderExportFamily kFamily04Fast = MakeFamily<Bytes10, true>();
extern const QemRenderExportFamily kFamily05 = MakeFamily<Family05, false>();
extern const QemRenderExportFamily kFamily05Fast = MakeFamily<Family05, true>();
extern const QemRenderExportFamily kFamily06 = MakeFamily<Family06, false>();
extern const QemRenderExportFamily kFamily06Fast = MakeFamily<Family06, true>();
extern const QemRenderExportFamily kFamily07 = MakeFamily<Family07, false>();
extern const QemRenderExportFamily kFamily07Fast = MakeFamily<Family07, true>();
extern const QemRenderExportFamily kFamily08 = MakeFamily<Family08, false>();
extern const QemRenderExportFamily kFamily08Fast = MakeFamily<Family08, true>();
extern const QemRenderExportFamily kFamily09 = MakeFamily<Family09, false>();
extern const QemRenderExportFamily kFamily09Fast = MakeFamily<Family09, true>();
extern const QemRenderExportFamily kFamily0a = MakeFamily<Family0a, false>();
extern const QemRenderExportFamily kFamily0aFast = MakeFamily<Family0a, true>();
extern const QemRenderExportFamily kFamily0b = MakeFamily<Family0b, false>();
extern const QemRenderExportFamily kFamily0bFast = MakeFamily<Family0b, true>();
extern const QemRenderExportFamily kFamily0c = MakeFamily<Family0c, false>();
extern const QemRenderExportFamily kFamily0cFast = MakeFamily<Family0c, true>();

}  // namespace QemRenderExportRows
