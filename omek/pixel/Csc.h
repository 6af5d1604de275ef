// QemCore::Csc: the numbers of the media library's colour conversions, kept
// in one place: the RGB <-> Y'CbCr coefficient records per standard and
// range, the primaries matrices through CIE 1931 XYZ, the transfer curves and
// the 65536-entry transfer tables that replace the curves on the hot path.
//
// Standards are the numbers of their defining documents: 125 and 601
// (BT.601), 240 (SMPTE 240M), 274 and 709 (BT.709), 1931 (CIE 1931 XYZ for
// digital cinema). Range 1 is full range, 2 limited range.
//
// Everything here is constant after static initialisation and may be read by
// any thread; a TransferTable built by a caller belongs to that caller.
#pragma once

#include "qemcore/Blob.h"

#include <cstdint>

namespace QemCore {
namespace Csc {

// One coefficient record. In a record for RGB -> Y'CbCr the rows of matrix
// give Y', Cb, Cr and the columns weigh R, G, B (chroma around zero; the
// caller adds its midpoint). In a record for Y'CbCr -> RGB the rows give R,
// G, B and the columns weigh (Y' - luma offset), (Cb - mid), (Cr - mid).
// 8-bit callers shift their differences left by 8 and divide the result by
// 256; 16-bit callers use the values as they are.
struct Coeffs {
    std::int32_t lumaOffset8;
    std::int32_t lumaOffset16;
    std::int32_t alphaOffset8;
    std::int32_t alphaOffset16;
    double alphaScale;
    double matrix[3][3];
};

// The record of (standard, range, direction), a pointer into a constant
// table; null for a standard or range the table does not know. toYuv
// non-zero selects RGB -> Y'CbCr. Never logs: callers report their failure.
const Coeffs* GetCoeffs(int standard, int range, int toYuv);

// Primaries matrices, row major: RGB -> XYZ at odd indices, XYZ -> RGB at
// even ones, identity at 0 (see PrimariesIndex).
extern const double PrimariesMatrices[9][3][3];

// Index into PrimariesMatrices of a standard used as source (RGB -> XYZ) or
// destination (XYZ -> RGB). Codes it does not know are taken as 240.
int PrimariesIndex(int standard, bool asSource);

// Transfer curve codes: 0 and 274 (BT.709), 2 (power law with gamma), 240
// (SMPTE 240M); 1 and every other code are linear.
double EncodeTransfer(double x, int curve, double gamma);  // linear -> code value
double DecodeTransfer(double x, int curve, double gamma);  // code value -> linear

// Both directions of one curve sampled in size entries. inclusive: entry i
// samples i / (size - 1), so both ends are hit; else i / size. A failed
// allocation leaves encode and decode null (callers then compute the curve).
class TransferTable {
public:
    TransferTable(int curve, double gamma, int size, bool inclusive);
    TransferTable(const TransferTable&) = delete;
    TransferTable& operator=(const TransferTable&) = delete;

    // Linearly interpolated value of table (encode or decode of this object)
    // at x in 0..1; below 0 gives 0, 1 and above give 1.
    double Lookup(double x, const double* table) const;

    std::int32_t size;
    std::int32_t curve;
    double gamma;
    Blob storage;              // both tables, size x 16 bytes
    double* encode = nullptr;  // linear -> code value
    double* decode = nullptr;  // code value -> linear, directly behind encode
    unsigned char inclusive;
};

// The two tables shared by every primaries conversion, 65536 entries each,
// inclusive: the curve-274 table and the curve-2 table with gamma 2.6.
const TransferTable& SharedTable274();
const TransferTable& SharedTableGamma26();

// The internal image (16-bit R, G, B, A) to Y'CbCr 4:2:2, or 4:2:2:4 with
// alpha, at 8 bits or at 16 bits in the chosen byte order, with the chroma of
// each even pixel low-pass filtered over 15 pixels. Pair order Cb, Y'0, [A0],
// Cr, Y'1, [A1]. written receives outPitch x height, 0 on failure. Fails
// without logging (the calling entry logs) for an odd or empty width, sizes
// that do not cover the frame, or an unknown standard or range.
bool ExportYuvFilter(char* out, int* written, int outSize, int outPitch, const char* in, int inSize, int width,
                     int height, bool bottomUp, int standard, int range, bool withAlpha, bool littleEndian,
                     bool eightBit);

}  // namespace Csc
}  // namespace QemCore
