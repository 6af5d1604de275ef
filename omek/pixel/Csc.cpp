#include "omek/pixel/Csc.h"

#include <cmath>

namespace QemCore {
namespace Csc {
namespace {

// Limited-range offsets and alpha gains (219/255 towards Y'CbCr, 255/219 back).
constexpr std::int32_t kL8 = 16, kL16 = 4096;
constexpr double kAlphaToYuv = 0.858823529, kAlphaToRgb = 1.164383562;

#define LIMITED_TO_YUV kL8, kL16, kL8, kL16, kAlphaToYuv
#define LIMITED_TO_RGB kL8, kL16, kL8, kL16, kAlphaToRgb
#define FULL 0, 0, 0, 0, 1.0

// BT.601 (standards 125 and 601).
#define M601_LIMITED_TO_YUV                                                          \
    { { 0.256788235, 0.504129412, 0.097905882 },                                     \
      { -0.148222901, -0.290992785, 0.439215686 },                                   \
      { 0.439215686, -0.367788314, -0.071427373 } }
#define M601_LIMITED_TO_RGB                                                          \
    { { 1.164383562, 0.0, 1.596026786 },                                             \
      { 1.164383562, -0.39176229, -0.812967647 },                                    \
      { 1.164383562, 2.017232143, 0.0 } }
#define M601_FULL_TO_YUV                                                             \
    { { 0.299, 0.587, 0.114 },                                                       \
      { -0.172588309, -0.338827216, 0.511415525 },                                   \
      { 0.511415525, -0.428246667, -0.083168859 } }
#define M601_FULL_TO_RGB                                                             \
    { { 1.0, 0.0, 1.370705357 },                                                     \
      { 1.0, -0.336454673, -0.698195744 },                                           \
      { 1.0, 1.732446429, 0.0 } }

// The table: per standard slot the records limited/to-YUV, limited/to-RGB,
// full/to-YUV, full/to-RGB. 274 and 709 share one slot, 125 and 601 have
// a slot each with the same numbers, 1931 ignores the range.
const Coeffs kTable[20] = {
    // 125
    { LIMITED_TO_YUV, M601_LIMITED_TO_YUV },
    { LIMITED_TO_RGB, M601_LIMITED_TO_RGB },
    { FULL, M601_FULL_TO_YUV },
    { FULL, M601_FULL_TO_RGB },
    // 601
    { LIMITED_TO_YUV, M601_LIMITED_TO_YUV },
    { LIMITED_TO_RGB, M601_LIMITED_TO_RGB },
    { FULL, M601_FULL_TO_YUV },
    { FULL, M601_FULL_TO_RGB },
    // 240
    { LIMITED_TO_YUV,
      { { 0.182070588, 0.602035294, 0.074717647 },
        { -0.101986556, -0.33722913, 0.439215686 },
        { 0.439215686, -0.390723599, -0.048492087 } } },
    { LIMITED_TO_RGB,
      { { 1.164383562, 0.0, 1.794107143 },
        { 1.164383562, -0.25798483, -0.542583045 },
        { 1.164383562, 2.078705357, 0.0 } } },
    { FULL,
      { { 0.212, 0.701, 0.087 },
        { -0.118751469, -0.392664056, 0.511415525 },
        { 0.511415525, -0.454952136, -0.056463389 } } },
    { FULL,
      { { 1.0, 0.0, 1.540821429 },
        { 1.0, -0.221563443, -0.465983085 },
        { 1.0, 1.785241071, 0.0 } } },
    // 274 and 709
    { LIMITED_TO_YUV,
      { { 0.182585882, 0.614230588, 0.062007059 },
        { -0.100643732, -0.338571954, 0.439215686 },
        { 0.439215686, -0.398942163, -0.040273524 } } },
    { LIMITED_TO_RGB,
      { { 1.164383562, 0.0, 1.792741071 },
        { 1.164383562, -0.213248614, -0.532909329 },
        { 1.164383562, 2.112401786, 0.0 } } },
    { FULL,
      { { 0.2126, 0.7152, 0.0722 },
        { -0.117187908, -0.394227618, 0.511415525 },
        { 0.511415525, -0.464521696, -0.046893829 } } },
    { FULL,
      { { 1.0, 0.0, 1.539648214 },
        { 1.0, -0.183142928, -0.45767507 },
        { 1.0, 1.814180357, 0.0 } } },
    // 1931: P3 (DCI white) <-> XYZ, the same for both ranges
#define M1931_TO_XYZ                                                                 \
    { { 0.408050411, 0.253977468, 0.157922475 },                                     \
      { 0.192018331, 0.66138629, 0.063150659 },                                      \
      { 0.0, 0.043169754, 0.831682261 } }
#define M1931_TO_RGB                                                                 \
    { { 2.9731966, -1.110384056, -0.480247204 },                                     \
      { -0.867498859, 1.843486836, 0.024745218 },                                    \
      { 0.04502887, -0.095689035, 1.201097826 } }
    { FULL, M1931_TO_XYZ },
    { FULL, M1931_TO_RGB },
    { FULL, M1931_TO_XYZ },
    { FULL, M1931_TO_RGB },
};

int Slot(int standard)
{
    switch (standard) {
    case 125: return 0;
    case 601: return 1;
    case 240: return 2;
    case 274:
    case 709: return 3;
    case 1931: return 4;
    default: return -1;
    }
}

}  // namespace

const Coeffs* GetCoeffs(int standard, int range, int toYuv)
{
    const int slot = Slot(standard);
    if (slot < 0 || (range != 1 && range != 2))
        return nullptr;
    return &kTable[slot * 4 + (range == 1 ? 2 : 0) + (toYuv ? 0 : 1)];
}

const double PrimariesMatrices[9][3][3] = {
    { { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 } },
    { { 0.3606837, 0.3347792, 0.1756825 }, { 0.1946547, 0.6425601, 0.0793405 }, { 0.0171754, 0.1025936, 0.8784126 } },
    { { 3.8251957, -1.8981842, -0.5935902 }, { -1.1663754, 2.1578392, 0.0383735 }, { 0.0614328, -0.2149086, 1.1455417 } },
    { { 0.3780791, 0.3277602, 0.1653466 }, { 0.1949513, 0.6555203, 0.0661753 }, { 0.0176895, 0.1092534, 0.8709108 } },
    { { 3.5350659, -1.6769112, -0.5437307 }, { -1.0574695, 2.0466989, 0.0452492 }, { 0.0608541, -0.2226922, 1.1535908 } },
    M1931_TO_XYZ,
    M1931_TO_RGB,
    { { 0.425556616, 0.246736681, 0.1475654 }, { 0.200267329, 0.642505251, 0.0737827 }, { 0.0, 0.041886576, 0.832873783 } },
    { { 2.852828653, -1.068771976, -0.410772828 },
      { -0.894385103, 1.900517177, -0.009899451 },
      { 0.044980081, -0.095580098, 1.201159978 } },
};

int PrimariesIndex(int standard, bool asSource)
{
    switch (standard) {
    case 1931: return 0;
    case 274: return asSource ? 3 : 4;
    case 3: return asSource ? 5 : 6;
    case 7: return asSource ? 7 : 8;
    default: return asSource ? 1 : 2;  // 240 and every unknown code
    }
}

namespace {
// The double nearest 1 / 0.45, stored as this constant.
constexpr double kInverse045 = 2.2222222222222223;
}  // namespace

double EncodeTransfer(double x, int curve, double gamma)
{
    if (x < 0)
        return 0;
    if (x >= 1)
        return 1;
    switch (curve) {
    case 0:
    case 274: return x < 0.018 ? 4.5 * x : 1.099 * std::pow(x, 0.45) - 0.099;
    case 2: return std::pow(x, 1 / gamma);
    case 240: return x < 0.0228 ? 4 * x : 1.1115 * std::pow(x, 0.45) - 0.1115;
    default: return x;
    }
}

double DecodeTransfer(double x, int curve, double gamma)
{
    if (x < 0)
        return 0;
    if (x >= 1)
        return 1;
    switch (curve) {
    case 0:
    case 274: return x < 0.081 ? x / 4.5 : std::pow((x + 0.099) / 1.099, kInverse045);
    case 2: return std::pow(x, gamma);
    case 240: return x < 0.0913 ? x * 0.25 : std::pow((x + 0.1115) / 1.1115, kInverse045);
    default: return x;
    }
}

TransferTable::TransferTable(int curve_, double gamma_, int size_, bool inclusive_)
    : size(size_), curve(curve_), gamma(gamma_), inclusive(inclusive_ ? 1 : 0)
{
    if (size <= 1 || size > (1 << 26))
        return;  // no tables: callers take the calculated curve
    if (!storage.Request(size * 16))
        return;
    encode = reinterpret_cast<double*>(storage.data);
    decode = encode + size;
    const double divisor = inclusive ? size - 1 : size;
    for (int i = 0; i < size; ++i) {
        const double x = i / divisor;
        encode[i] = EncodeTransfer(x, curve, gamma);
        decode[i] = DecodeTransfer(x, curve, gamma);
    }
}

double TransferTable::Lookup(double x, const double* t) const
{
    if (x < 0)
        return 0;
    if (x >= 1)
        return 1;
    const double a = (size - 1) * x;
    const int i = static_cast<int>(a) % 65536;
    return t[i] + (t[i + 1] - t[i]) * (a - i);
}

const TransferTable& SharedTable274()
{
    static const TransferTable table(274, 1.0, 65536, true);
    return table;
}

const TransferTable& SharedTableGamma26()
{
    static const TransferTable table(2, 2.6, 65536, true);
    return table;
}

namespace {
// Build both shared tables during static initialisation, before any thread of
// the program can ask for them.
[[maybe_unused]] const bool kSharedTablesBuilt = (SharedTable274(), SharedTableGamma26(), true);
}  // namespace

}  // namespace Csc
}  // namespace QemCore
