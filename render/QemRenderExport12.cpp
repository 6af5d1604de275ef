// Export kernels of the 12-bit storage families: 0x0d packs the value
// stream most significant bit first, two values in three bytes; 0x0e and
// 0x0f pack it least significant bit first into 32-bit words (eight values
// in three words), stored big-endian (0x0e) or little-endian (0x0f, a plain
// little-endian bit stream).
//
// A line that ends inside a unit writes only the bytes that hold bits of
// its values, 0 in their empty bits; in family 0x0e those are the low-order
// bytes of the last word, which stand at its end. Bytes past the line's
// writable length are never stored.
#include "render/QemRenderExportPack.h"
#include "render/QemRenderExportRow.h"

namespace QemRenderExportRows {
namespace {

constexpr std::uint32_t kMax12 = 4095;

struct Msb12 {
    static constexpr int kFamily = QemRenderFormat::Bits12Msb;
    static constexpr int kBits = 12;
    static constexpr bool kClamp = true;
    static constexpr int kUnitValues = 2;
    static constexpr int kUnitBytes = 3;

    static void Pack(const std::uint32_t* q, std::int64_t units, std::uint8_t* out)
    {
        for (std::int64_t u = 0; u < units; ++u, q += 2, out += 3) {
            out[0] = std::uint8_t(q[0] >> 4);
            out[1] = std::uint8_t((q[0] & 15) << 4 | q[1] >> 8);
            out[2] = std::uint8_t(q[1]);
        }
    }
    static void Encode(const float* values, std::int64_t units, std::uint8_t* out)
    {
        EncodeBlocks<kMax12, 2, 3>(values, units, out, false, Pack);
    }
    static void EncodeFast(const float* values, std::int64_t units, std::uint8_t* out)
    {
        EncodeBlocks<kMax12, 2, 3>(values, units, out, true, Pack);
    }
};

// Value k at stream bits 12k to 12k + 11; stream bit b is bit b % 32 of word
// b / 32.
template <int kCode, bool kBigEndian>
struct Words12 {
    static constexpr int kFamily = kCode;
    static constexpr int kBits = 12;
    static constexpr bool kClamp = true;
    static constexpr int kUnitValues = 8;
    static constexpr int kUnitBytes = 12;
    static constexpr bool kWholeSingleUnits = false;

    // Stream bytes 0 to ceil(12 v / 8) - 1, each at its place in its word.
    static constexpr std::uint32_t PartialMask(int values)
    {
        const int bytes = (12 * values + 7) / 8;
        std::uint32_t mask = 0;
        for (int j = 0; j < bytes; ++j)
            mask |= 1u << (kBigEndian ? j ^ 3 : j);
        return mask;
    }

    static void Pack(const std::uint32_t* q, std::int64_t units, std::uint8_t* out)
    {
        for (std::int64_t u = 0; u < units; ++u, q += 8, out += 12) {
            Store32(out, q[0] | q[1] << 12 | q[2] << 24, kBigEndian);
            Store32(out + 4, q[2] >> 8 | q[3] << 4 | q[4] << 16 | q[5] << 28, kBigEndian);
            Store32(out + 8, q[5] >> 4 | q[6] << 8 | q[7] << 20, kBigEndian);
        }
    }
    static void Encode(const float* values, std::int64_t units, std::uint8_t* out)
    {
        EncodeBlocks<kMax12, 8, 12>(values, units, out, false, Pack);
    }
    static void EncodeFast(const float* values, std::int64_t units, std::uint8_t* out)
    {
        EncodeBlocks<kMax12, 8, 12>(values, units, out, true, Pack);
    }
};

using Words12Be = Words12<QemRenderFormat::Bits12Words, true>;
using Words12Le = Words12<QemRenderFormat::Bits12Lsb, false>;

static_assert(Words12Be::PartialMask(2) == 0xe && Words12Be::PartialMask(3) == 0x8f, "big-endian word ends");
static_assert(Words12Le::PartialMask(3) == 0x1f, "little-endian stream ends");

}  // namespace

extern const QemRenderExportFamily kFamily0d = MakeFamily<Msb12, false>();
extern const QemRenderExportFamily kFamily0dFast = MakeFamily<Msb12, true>();
extern const QemRenderExportFamily kFamily0e = MakeFamily<Words12Be, false>();
extern const QemRenderExportFamily kFamily0eFast = MakeFamily<Words12Be, true>();
extern const QemRenderExportFamily kFamily0f = MakeFamily<Words12Le, false>();
extern const QemRenderExportFamily kFamily0fFast = MakeFamily<Words12Le, true>();

}  // namespace QemRenderExportRows
