// The row kernels of the wider pixel converters, each in two forms: a plain
// per-pixel loop, which is the reference, and an AVX2 form that gives the
// same bytes (the arithmetic is the plain loop's, in the same order and in
// double precision where the plain loop uses doubles; the build contracts no
// multiply-add). The AVX2 forms return false, converting nothing, on a
// processor without AVX2; callers then run the plain loop. Internal to the
// pixel library; the tests call both forms to compare them.
//
// Rows: in and out point at the first byte of a row; width is in pixels. The
// internal image row is 8 x width bytes of native 16-bit R, G, B, A.
#pragma once

#include "omek/pixel/Csc.h"

#include <cstdint>

namespace OmekPixelKernels {

bool HasAvx2();

// ---------------------------------------------------------------------------
// 8-bit samples, three a pixel: B, G, R (bgr) or R, G, B. Imports widen each
// by a left shift of 8 (255 -> 65280) and set A = 65535; exports take the
// high byte of each component and drop A.
void Import3x8Plain(bool bgr, const unsigned char* in, char* out, int width);
bool Import3x8Avx2(bool bgr, const unsigned char* in, char* out, int width);
void Export3x8Plain(bool bgr, const char* in, unsigned char* out, int width);
bool Export3x8Avx2(bool bgr, const char* in, unsigned char* out, int width);

// ---------------------------------------------------------------------------
// 16-bit samples: Mono (Y), Rgb (R, G, B), Rgba (R, G, B, A), Argb (A, R, G,
// B), little-endian or big-endian. Imports set R = G = B = Y for Mono and A =
// 65535 for Mono and Rgb; exports of Rgb drop A (Mono has no plain export:
// its luma needs the colour matrix).
enum class Layout16 { Mono, Rgb, Rgba, Argb };

void Import16Plain(Layout16 layout, bool bigEndian, const unsigned char* in, char* out, int width);
bool Import16Avx2(Layout16 layout, bool bigEndian, const unsigned char* in, char* out, int width);
void Export16Plain(Layout16 layout, bool bigEndian, const char* in, unsigned char* out, int width);
bool Export16Avx2(Layout16 layout, bool bigEndian, const char* in, unsigned char* out, int width);

// ---------------------------------------------------------------------------
// 32-bit float R, G, B (alpha false) or R, G, B, A. Import: below 0 gives 0,
// from 0 below 1 the integer part of value x 65535 + 0.5 (in double), 1 or
// more and NaN give 65535. Export (little-endian only): component / 65535 as
// a single-precision quotient.
void ImportFloatPlain(bool alpha, bool bigEndian, const unsigned char* in, char* out, int width);
bool ImportFloatAvx2(bool alpha, bool bigEndian, const unsigned char* in, char* out, int width);
void ExportFloatPlain(bool alpha, const char* in, unsigned char* out, int width);
bool ExportFloatAvx2(bool alpha, const char* in, unsigned char* out, int width);

// ---------------------------------------------------------------------------
// Y'CbCr 4:2:2 to the internal image, both pixels of a pair with the pair's
// chroma: Uyvy8 (Cb, Y'0, Cr, Y'1 bytes), Yuy2 (Y'0, Cb, Y'1, Cr bytes),
// Uyvy16Be (Cb, Y'0, Cr, Y'1 as big-endian 16-bit words). width is even.
enum class Yuv422 { Uyvy8, Yuy2, Uyvy16Be };

// The import formula of one standard and range:
//   y = (Y' - black) x unit x gain, u = (Cb - mid) x unit, v = (Cr - mid) x unit
//   R = y + a v, G = y - b u - c v, B = y + d u
// unit is 256 for 8-bit samples and 1 for 16-bit ones; gain is 1 in full
// range (an exact multiplication).
struct YuvToRgb {
    int black, mid, unit;
    double gain, a, b, c, d;
};

void ImportYuvPlain(Yuv422 layout, const unsigned char* in, char* out, int width, const YuvToRgb& k);
// Converts the first width - width % 8 pixels; the caller converts the rest.
bool ImportYuvAvx2(Yuv422 layout, const unsigned char* in, char* out, int width, const YuvToRgb& k);

// ---------------------------------------------------------------------------
// The internal image to 16-bit big-endian Cb, Y'0, Cr, Y'1 without chroma
// filtering: Cb and Cr of each pair from its even pixel. Each output value
// (row 0 Y', 1 Cb, 2 Cr) is the sum of three terms in the order given,
// weight[i] x component(comp[i]) with 0 R, 1 G, 2 B, plus offset last, stored
// as 16 bits: <= 0 gives 0, >= 65535 gives 65535, else the integer part of
// value + 0.5.
struct RgbToYuv16 {
    double weight[3][3];
    int comp[3][3];
    double offset[3];
};

void ExportYuv16BePlain(const char* in, unsigned char* out, int width, const RgbToYuv16& k);
// Converts the first width - width % 8 pixels; the caller converts the rest.
bool ExportYuv16BeAvx2(const char* in, unsigned char* out, int width, const RgbToYuv16& k);

// ---------------------------------------------------------------------------
// 10-bit words of three 4:2:2 samples and the 16-bit big-endian samples v << 6
// of the 16-bit stage: Cineon words (first sample in bits 31-22), DPX words
// (first in bits 9-0), big-endian or little-endian (v210), and the legacy
// four-byte group (bits 9-2 in bytes 0-2, bits 1-0 in byte 3).
enum class Word10 { CineonBe, DpxBe, DpxLe, QemOld };

// words words to six bytes each; out has two writable bytes behind the last.
void Unpack10Plain(Word10 layout, const unsigned char* in, unsigned char* out, std::int64_t words);
bool Unpack10Avx2(Word10 layout, const unsigned char* in, unsigned char* out, std::int64_t words);
// Six bytes each to words words (not the legacy group): s >> 6, or with round
// (s + 32) >> 6 and at most 1023. in has two readable bytes behind the last.
void Pack10Plain(Word10 layout, bool round, const unsigned char* in, unsigned char* out, std::int64_t words);
bool Pack10Avx2(Word10 layout, bool round, const unsigned char* in, unsigned char* out, std::int64_t words);

// ---------------------------------------------------------------------------
// The filtering export worker of QemCore::Csc::ExportYuvFilter, one row of
// width (even) internal pixels: per pair Cb, Y'0, [A0], Cr, Y'1, [A1] at 8
// bits or at 16 bits in the byte order given, Cb and Cr of the even pixel
// low-pass filtered over 15 pixels (rows mirror at their ends), c the RGB ->
// Y'CbCr record.
struct YuvFormat {
    bool alpha, littleEndian, eightBit;
};

// The decimation filter: the weights of the pixels at distance 1, 3, 5 and
// 7 from the even pixel (0.5 at distance 0; even distances carry none).
inline constexpr double kDecimation[4] = {0.31109619140625, -0.0841064453125, 0.03326416015625, -0.010772705078125};

void ExportYuvFilterRowPlain(const char* in, unsigned char* out, int width, const QemCore::Csc::Coeffs& c,
                             const YuvFormat& format);
bool ExportYuvFilterRowAvx2(const char* in, unsigned char* out, int width, const QemCore::Csc::Coeffs& c,
                            const YuvFormat& format);

} // namespace OmekPixelKernels
