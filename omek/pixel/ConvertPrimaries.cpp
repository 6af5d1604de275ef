#include "omek/pixel/ConvertPrimaries.h"

#include "omek/pixel/OmekPixelLog.h"

#include <cmath>
#include <cstring>
#include <new>

namespace QemCore {
namespace Csc {
namespace {

constexpr double kLimitedScale = 56064;  // 60160 - 4096
constexpr double kLimitedOffset = 4096;

// The table that stands in for one side's curve: a shared one where it
// exists, else one built for this converter (null when it cannot be built).
const TransferTable* TableFor(int curve, double gamma, bool& owned)
{
    if (curve == 2 && std::fabs(2.6 - gamma) < 0.1) {
        owned = false;
        return &SharedTableGamma26();
    }
    if (curve == 274) {
        owned = false;
        return &SharedTable274();
    }
    owned = true;
    return new (std::nothrow) TransferTable(curve, gamma, 65536, true);
}

inline double Clamp01(double x)
{
    return x < 0 ? 0 : (x > 1 ? 1 : x);
}

inline std::uint16_t Store16(double v)
{
    v += 0.5;
    if (v <= 0)
        return 0;
    if (v >= 65535)
        return 65535;
    return static_cast<std::uint16_t>(v);
}

}  // namespace

void PrimariesConverter::Init(int outStandard, int outRange, int outCurve_, double outGamma_, int inStandard,
                              int inRange, int inCurve_, double inGamma_, bool useTables)
{
    Release();
    inCurve = inCurve_;
    inGamma = inGamma_;
    outCurve = outCurve_;
    outGamma = outGamma_;

    sameStandard = inStandard == outStandard;
    inLinear = inCurve == 1;
    outLinear = outCurve == 1;
    if (inCurve == outCurve && sameStandard) {
        if (inCurve != 2 || std::fabs(inGamma - outGamma) < 0.1)
            inLinear = outLinear = true;
    }
    inFull = inRange == 1;
    outFull = outRange == 1;
    if (inRange == outRange && inLinear && sameStandard && outLinear)
        inFull = outFull = true;

    if (sameStandard) {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                matrix[r][c] = r == c ? 1 : 0;
    } else {
        // Source RGB to XYZ, then XYZ to destination RGB: D x S.
        const double(&s)[3][3] = PrimariesMatrices[PrimariesIndex(inStandard, true)];
        const double(&d)[3][3] = PrimariesMatrices[PrimariesIndex(outStandard, false)];
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                matrix[r][c] = d[r][0] * s[0][c] + d[r][1] * s[1][c] + d[r][2] * s[2][c];
    }

    if (!inLinear && useTables)
        inTable = TableFor(inCurve, inGamma, inTableOwned);
    if (!outLinear && useTables)
        outTable = TableFor(outCurve, outGamma, outTableOwned);

    inScale = inFull ? 65535 : kLimitedScale;
    inOffset = inFull ? 0 : kLimitedOffset;
    outScale = outFull ? 65535 : kLimitedScale;
    outOffset = outFull ? 0 : kLimitedOffset;
}

bool PrimariesConverter::IsIdentity() const
{
    return inFull && inLinear && sameStandard && outLinear && outFull;
}

bool PrimariesConverter::Convert(char* out, int* written, int outSize, const char* in, int inSize, int width,
                                 int height) const
{
    if (written)
        *written = 0;
    const std::int64_t bytes = static_cast<std::int64_t>(width) * height * 8;
    if (!out || !in || width < 0 || height < 0 || inSize < bytes || outSize < bytes) {
        GlobalOmekLog.Log(OmekLogError, __LINE__,
                          OMEK_PRIMARIES_SOURCE "QemCore::Csc::PrimariesConverter::Convert - invalid parameters");
        return false;
    }
    if (!inFull && inScale <= 0) {
        GlobalOmekLog.Log(OmekLogError, __LINE__,
                          OMEK_PRIMARIES_SOURCE "QemCore::Csc::PrimariesConverter::Convert - inScale <= 0");
        return false;
    }
    if (IsIdentity()) {
        // The whole filled input when the output holds it, else the image.
        const std::int64_t n = outSize >= inSize ? inSize : bytes;
        if (out != in)
            std::memmove(out, in, static_cast<std::size_t>(n));
        if (written)
            *written = static_cast<int>(n);
        return true;
    }

    const bool inTableReady = inTable && inTable->decode;
    const bool outTableReady = outTable && outTable->encode;
    const std::int64_t pixels = static_cast<std::int64_t>(width) * height;
    for (std::int64_t i = 0; i < pixels; ++i) {
        std::uint16_t p[4];
        std::memcpy(p, in + i * 8, 8);
        double x[3];
        for (int c = 0; c < 3; ++c) {
            const unsigned v = p[c];
            if (inFull) {
                if (inLinear)
                    x[c] = v / 65535.0;
                else if (inTableReady)
                    x[c] = inTable->decode[v];
                else
                    x[c] = DecodeTransfer(v / 65535.0, inCurve, inGamma);
            } else {
                const double t = (v - inOffset) / inScale;
                if (inLinear)
                    x[c] = Clamp01(t);
                else if (inTableReady)
                    x[c] = inTable->Lookup(t, inTable->decode);
                else
                    x[c] = DecodeTransfer(t, inCurve, inGamma);
            }
        }
        if (!sameStandard) {
            const double r = matrix[0][0] * x[0] + matrix[0][1] * x[1] + matrix[0][2] * x[2];
            const double g = matrix[1][0] * x[0] + matrix[1][1] * x[1] + matrix[1][2] * x[2];
            const double b = matrix[2][0] * x[0] + matrix[2][1] * x[1] + matrix[2][2] * x[2];
            x[0] = r;
            x[1] = g;
            x[2] = b;
        }
        for (int c = 0; c < 3; ++c) {
            double y;
            if (outLinear)
                y = Clamp01(x[c]);
            else if (outTableReady)
                y = outTable->Lookup(x[c], outTable->encode);
            else
                y = EncodeTransfer(x[c], outCurve, outGamma);
            p[c] = Store16(outFull ? y * 65535 : y * outScale + outOffset);
        }
        std::memcpy(out + i * 8, p, 8);
    }
    if (written)
        *written = static_cast<int>(bytes);
    return true;
}

void PrimariesConverter::Release()
{
    if (inTableOwned)
        delete inTable;
    if (outTableOwned)
        delete outTable;
    inTable = outTable = nullptr;
    inTableOwned = outTableOwned = false;
}

}  // namespace Csc
}  // namespace QemCore

bool ConvertPrimaries(char* out, int* written, int outSize, const char* in, int inSize, int width, int height,
                      int outStandard, int outRange, int outCurve, double outGamma, int inStandard, int inRange,
                      int inCurve, double inGamma, int useTables)
{
    QemCore::Csc::PrimariesConverter converter;
    converter.Init(outStandard, outRange, outCurve, outGamma, inStandard, inRange, inCurve, inGamma, useTables != 0);
    const bool ok = converter.Convert(out, written, outSize, in, inSize, width, height);
    converter.Release();
    return ok;
}
