// Conversion of an internal 16-bit RGBA image between two colour encodings:
// code range, transfer curve and primaries. An encoding is a primaries code
// (240, 274, 1931, 3, 7; other codes count as 240), a range (1 full range
// 0..65535, any other value limited range with black 4096 and white 60160),
// a transfer curve (0 or 274, 2 with gamma, 240; 1 is no curve) and a gamma.
//
// PrimariesConverter is set up once per image or export (Init), then runs
// over any number of images (Convert), then frees the tables it built
// (Release). ConvertPrimaries is the one-call form. A converter belongs to
// one thread; the shared transfer tables it reads are constant.
#pragma once

#include "omek/pixel/Csc.h"

#include <cstdint>

namespace QemCore {
namespace Csc {

struct PrimariesConverter {
    PrimariesConverter() = default;
    ~PrimariesConverter() { Release(); }
    PrimariesConverter(const PrimariesConverter&) = delete;
    PrimariesConverter& operator=(const PrimariesConverter&) = delete;

    // Sets every field; cannot fail (a table that cannot be built is left
    // absent and the curve is calculated instead). useTables: decode and
    // encode through 65536-entry tables rather than the curve functions.
    void Init(int outStandard, int outRange, int outCurve, double outGamma, int inStandard, int inRange, int inCurve,
              double inGamma, bool useTables);
    // True when Convert copies samples unchanged.
    bool IsIdentity() const;
    // width x height pixels from in to out (they may be the same buffer);
    // alpha is copied. written receives the bytes written. False, logged and
    // nothing written, for a null buffer, a negative size or a buffer below
    // width x height x 8 bytes.
    bool Convert(char* out, int* written, int outSize, const char* in, int inSize, int width, int height) const;
    // Destroys the tables this converter built (never the shared ones).
    void Release();

    bool inFull = true;
    double inScale = 65535, inOffset = 0;
    bool inLinear = true;
    const TransferTable* inTable = nullptr;
    bool inTableOwned = false;
    std::int32_t inCurve = 1;
    double inGamma = 1.0;
    bool sameStandard = true;
    double matrix[3][3] = { { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 } };
    bool outLinear = true;
    const TransferTable* outTable = nullptr;
    bool outTableOwned = false;
    std::int32_t outCurve = 1;
    double outGamma = 1.0;
    bool outFull = true;
    double outScale = 65535, outOffset = 0;
};

}  // namespace Csc
}  // namespace QemCore

// Init, Convert and Release on a converter that lives for the call; the
// result of Convert. The clip loader converts in place (out == in).
bool ConvertPrimaries(char* out, int* written, int outSize, const char* in, int inSize, int width, int height,
                      int outStandard, int outRange, int outCurve, double outGamma, int inStandard, int inRange,
                      int inCurve, double inGamma, int useTables);
