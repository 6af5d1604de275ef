// RGB and monochrome converters of more than 8 bits a sample. Every member
// checks its arguments (OmekPixelFrame) before it reads or writes a byte and
// then converts row by row; stored row y holds image row y, or image row
// height - 1 - y when bottomUp is set. Bytes between the end of a stored line
// and the next row are neither read nor written.

#include "omek/pixel/OmekRgbConvert.h"

#include "omek/pixel/Csc.h"
#include "omek/pixel/OmekPixelFrame.h"
#include "omek/pixel/OmekPixelKernels.h"
#include "omek/pixel/OmekPixelLog.h"

#include <cstdint>
#include <cstring>

using namespace OmekPixelFrame;
using OmekPixelKernels::Layout16;

namespace {

// Converts pixel rows between packed file layouts and an internal image of eight bytes a pixel: R,
// G, B and A as 16-bit samples, with no gaps between rows. Most public members only pick shifts,
// byte order, layout and smallest pitch, and pass them to a helper in an unnamed namespace. That
// helper gives ImportFrame or ExportFrame a lambda that converts one row. Monochrome exports go
// through ExportLuma, which adds a coefficient lookup. Members whose layout does not suit that
// path, such as the planar ones, do their own checks and loops.
const char* const kSource = OMEK_CONVERT_SOURCE;

// ---------------------------------------------------------------------------
// 10-bit words: the shift of the first, second and third sample of a word.

struct Word10 {
    // Indexed by x % 3, so the order of the entries is the order of the samples in the row. Ten
    // bits are taken above each shift; three samples fill 30 of the 32 bits and two bits stay
    // unused.
    int shift[3];
};

// The first sample is in the highest bits, 22 to 31, and bits 0 and 1 are unused.
const Word10 kCineon = {{22, 12, 2}};
// The first sample is in the lowest bits, 0 to 9, and bits 30 and 31 are unused.
const Word10 kDpx = {{0, 10, 20}};
// The same sample order as kDpx, moved up by two bits, so that bits 0 and 1 are the unused ones.
const Word10 kDpxV2 = {{2, 12, 22}};

// One pixel a word; r, g, b: the shift of each component's 10 bits.
bool ImportRgbWords(const char* member, int line, int r, int g, int b, bool bigEndian, char* out, int outSize,
                    const char* in, int inSize, int pitch, int width, int height, bool bottomUp)
{
    // The smallest pitch is four bytes a pixel, computed in 64 bits so that a large width cannot
    // overflow before it is checked. The callers give the component order purely through r, g and
    // b, which must be three shifts at least 10 apart and no greater than 22.
    return ImportFrame(kSource, line, member, out, outSize, in, inSize, pitch, width, height, bottomUp, 4LL * width,
                       [&](const unsigned char* src, char* dst) {
                           for (int x = 0; x < width; ++x, src += 4, dst += 8) {
                               const std::uint32_t w = Word(src, bigEndian);
                               // The shift binds tighter than the mask, so each term is (w >>
                               // shift) & 0x3FF. Moving ten bits up by 6 gives the 16-bit scale
                               // with zero low bits: 1023 becomes 65472, not 65535. Alpha is not
                               // in the word and is set to opaque.
                               StorePixel(dst, (w >> r & 0x3FF) << 6, (w >> g & 0x3FF) << 6, (w >> b & 0x3FF) << 6,
                                          65535);
                           }
                       });
}

// The reverse of ImportRgbWords, with the same meaning of r, g and b. Components are cut to ten
// bits, not rounded: 65535 >> 6 is 1023 and 63 >> 6 is 0. A value that came from ImportRgbWords
// therefore returns unchanged. Alpha is dropped and the two unused bits of the word are written as
// 0.
bool ExportRgbWords(const char* member, int line, int r, int g, int b, bool bigEndian, char* out, int* written,
                    int outSize, int pitch, const char* in, int inSize, int width, int height, bool bottomUp)
{
    return ExportFrame(kSource, line, member, out, written, outSize, pitch, in, inSize, width, height, bottomUp,
                       4LL * width, [&](const char* src, unsigned char* dst) {
                           for (int x = 0; x < width; ++x, src += 8, dst += 4)
                               PutWord(dst,
                                       (Component(src, 0) >> 6) << r | (Component(src, 1) >> 6) << g |
                                           (Component(src, 2) >> 6) << b,
                                       bigEndian);
                       });
}

// Three monochrome samples a word; a row takes ceil(width / 3) words.
inline std::int64_t MonoWords(int width)
{
    // Adding 2 before the division rounds up: width 3 gives 5 / 3 = 1 word, width 4 gives 6 / 3 =
    // 2. The cast comes before the addition, so a width near the int limit does not overflow.
    return (static_cast<std::int64_t>(width) + 2) / 3;
}

// Each row begins with a fresh word, so a sample is found from x alone. ImportMonoNoBreaks handles
// the variant in which words run on across row ends.
bool ImportMonoWords(const char* member, int line, const Word10& layout, bool bigEndian, char* out, int outSize,
                     const char* in, int inSize, int pitch, int width, int height, bool bottomUp)
{
    return ImportFrame(kSource, line, member, out, outSize, in, inSize, pitch, width, height, bottomUp,
                       4 * MonoWords(width), [&](const unsigned char* src, char* dst) {
                           for (int x = 0; x < width; ++x, dst += 8) {
                               // The word is read again for each of its three samples. For x = 4
                               // it is word 4 / 3 = 1 and entry 4 % 3 = 1 of the layout, which is
                               // shift 10 for kDpx. Spare samples in the last word of a row are
                               // ignored.
                               const std::uint32_t w = Word(src + 4 * (x / 3), bigEndian);
                               const std::uint32_t y = (w >> layout.shift[x % 3] & 0x3FF) << 6;
                               // Grey is stored as three equal components, so the internal image
                               // has no separate monochrome form.
                               StorePixel(dst, y, y, y, 65535);
                           }
                       });
}

// ---------------------------------------------------------------------------
// Luma of the monochrome exports: R kR + G kG + B kB + the 16-bit black level
// of the RGB -> Y'CbCr record of (matrix, range), in double precision.

struct Luma {
    // The weights apply to 16-bit components and offset is on the same 16-bit scale, so the result
    // is a 16-bit luma that is neither rounded nor clamped. Luma10 and To16 bring it to an
    // integer.
    double kR, kG, kB, offset;
    double operator()(const char* pixel) const
    {
        return static_cast<double>(Component(pixel, 0)) * kR + static_cast<double>(Component(pixel, 1)) * kG +
               static_cast<double>(Component(pixel, 2)) * kB + offset;
    }
};

// Copies the first matrix row and the 16-bit luma offset out of the coefficient record, so the row
// loops do not go back to it. On failure it reports through Fail, returns false and leaves luma
// unset; the caller must not use it then.
bool LumaOf(const char* member, int line, int matrix, int range, Luma& luma)
{
    const QemCore::Csc::Coeffs* c = QemCore::Csc::GetCoeffs(matrix, range, 1);
    if (!c) {
        Fail(kSource, line, member, "GetCscCoeffs() failed");
        return false;
    }
    luma = {c->matrix[0][0], c->matrix[0][1], c->matrix[0][2], static_cast<double>(c->lumaOffset16)};
    return true;
}

// Brings a 16-bit luma to ten bits by rounding to the nearest step of 64: 63 gives 1 and 96 gives
// 2. This differs from ExportRgbWords, which cuts the low six bits off, so 63 would give 0 there.
inline std::uint32_t Luma10(double x)
{
    // A negative double cannot be converted to an unsigned integer with a defined result, so it is
    // caught before the cast.
    if (x <= 0)
        return 0;
    // 65472 is 1023 * 64. Without this limit 65535 would give 65535 / 64 + 0.5 = 1024.48, hence
    // 1024, whose eleventh bit would run into the neighbouring sample of the word.
    if (x >= 65472)
        return 1023;
    return static_cast<std::uint32_t>(x / 64 + 0.5);
}

// The sizes first, then the coefficient record: a monochrome export fails
// with written 0 and its output untouched on either.
template <class Row>
bool ExportLuma(const char* member, int line, int matrix, int range, char* out, int* written, int outSize, int pitch,
                const char* in, int inSize, int width, int height, bool bottomUp, std::int64_t minPitch, Row row)
{
    // Cleared here, before the checks, because two of the failure paths below return without
    // reaching ExportFrame. A null written is allowed and means that the caller does not want the
    // count.
    if (written)
        *written = 0;
    // minPitch is the byte length of one packed row and must match what row writes. It is used
    // here and again in the ExportFrame call, so both checks work from the same figure.
    if (!ExportValid(out, outSize, pitch, in, inSize, width, height, minPitch)) {
        Fail(kSource, line, member, "invalid parameters");
        return false;
    }
    // Filled once for the whole frame and then lent to row by reference for each line. It lives on
    // this stack frame, so row must not keep the reference after the call.
    Luma luma;
    if (!LumaOf(member, line, matrix, range, luma))
        return false;
    return ExportFrame(kSource, line, member, out, written, outSize, pitch, in, inSize, width, height, bottomUp,
                       minPitch, [&](const char* src, unsigned char* dst) { row(luma, src, dst); });
}

// Packs three luma samples a word, with the same layouts that ImportMonoWords reads. Colour input
// is accepted: matrix and range decide how it is reduced to grey.
bool ExportMonoWords(const char* member, int line, const Word10& layout, bool bigEndian, int matrix, int range,
                     char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width, int height,
                     bool bottomUp)
{
    return ExportLuma(member, line, matrix, range, out, written, outSize, pitch, in, inSize, width, height, bottomUp,
                      4 * MonoWords(width), [&](const Luma& luma, const char* src, unsigned char* dst) {
                          for (int x = 0; x < width; x += 3, dst += 4) {
                              // Starting from 0 keeps the two unused bits clear, as well as the
                              // places of samples that the row no longer has.
                              std::uint32_t w = 0;
                              // The test on x + k stops the last word from reading pixels past the
                              // end of the row. With width 4 the second word holds one sample, in
                              // the place of shift[0], and zeros in the other two.
                              for (int k = 0; k < 3 && x + k < width; ++k)
                                  w |= Luma10(luma(src + 8 * (x + k))) << layout.shift[k];
                              PutWord(dst, w, bigEndian);
                          }
                      });
}

// ---------------------------------------------------------------------------
// 12-bit nibble streams: sample i of a row in the three-byte group i / 2.

inline std::uint32_t Nibble12(const unsigned char* row, std::int64_t i)
{
    // Two 12-bit samples fill three bytes, so group i / 2 starts at byte 3 * (i / 2). The index is
    // 64-bit because callers pass multiples of x, up to 4 * x + 3.
    const unsigned char* g = row + 3 * (i / 2);
    // The bytes AB CD EF (hex) hold the even sample ABC and the odd sample DEF. The even sample
    // takes the first byte and the high nibble of the middle one; the odd sample takes the low
    // nibble and the last byte.
    return i % 2 ? (g[1] & 0xFu) << 8 | g[2] : static_cast<std::uint32_t>(g[0]) << 4 | g[1] >> 4;
}

// Samples of a row must be written in ascending order, and v must not exceed 0xFFF. An odd sample
// merges into the middle byte, while an even one replaces that whole byte, so writing sample 0
// after sample 1 would wipe out the top four bits of sample 1.
inline void PutNibble12(unsigned char* row, std::int64_t i, std::uint32_t v)
{
    unsigned char* g = row + 3 * (i / 2);
    if (i % 2) {
        // Keeps the high nibble, which already holds the low four bits of the even sample before
        // it. A v above 0xFFF would reach into that nibble.
        g[1] = static_cast<unsigned char>((g[1] & 0xF0) | v >> 8);
        g[2] = static_cast<unsigned char>(v);
    } else {
        g[0] = static_cast<unsigned char>(v >> 4);
        // Assigning the byte instead of merging also clears what the output held before. If the
        // row ends on an even sample, the low nibble stays 0 and the third byte of the group is
        // not touched, which is why n samples need only (3 * n + 1) / 2 bytes.
        g[1] = static_cast<unsigned char>((v & 0xF) << 4); // the next sample fills the low nibble
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Imports

bool OmekPixelConvert::ImportCineonRgb10Be(char* out, int outSize, const char* in, int inSize, int pitch, int width,
                                           int height, bool bottomUp)
{
    // __LINE__ is expanded here, so the shared helper reports the line of the public member and
    // not its own.
    return ImportRgbWords("OmekIo::ImportCineonRgb10Be", __LINE__, 22, 12, 2, true, out, outSize, in, inSize, pitch,
                          width, height, bottomUp);
}

bool OmekPixelConvert::ImportCineonRgb10(char* out, int outSize, const char* in, int inSize, int pitch, int width,
                                         int height, bool bottomUp)
{
    return ImportRgbWords("OmekIo::ImportCineonRgb10", __LINE__, 22, 12, 2, false, out, outSize, in, inSize, pitch,
                          width, height, bottomUp);
}

bool OmekPixelConvert::ImportCineonBgr10Be(char* out, int outSize, const char* in, int inSize, int pitch, int width,
                                           int height, bool bottomUp)
{
    // The same word as in ImportCineonRgb10Be with the outer shifts exchanged: blue is in the top
    // ten bits and red above the two unused low bits.
    return ImportRgbWords("OmekIo::ImportCineonBgr10Be", __LINE__, 2, 12, 22, true, out, outSize, in, inSize, pitch,
                          width, height, bottomUp);
}

bool OmekPixelConvert::ImportDpxRgb10Be(char* out, int outSize, const char* in, int inSize, int pitch, int width,
                                        int height, bool bottomUp)
{
    // This check only gives null buffers a message of their own; the other arguments are left to
    // ImportRgbWords.
    if (!out || !in) {
        Fail(kSource, __LINE__, "OmekIo::ImportDpxRgb10Be", "invalid parameter(s)");
        return false;
    }
    // Red is in bits 20 to 29 and blue in bits 0 to 9, so the unused pair is at the top, bits 30
    // and 31.
    return ImportRgbWords("OmekIo::ImportDpxRgb10Be", __LINE__, 20, 10, 0, true, out, outSize, in, inSize, pitch, width,
                          height, bottomUp);
}

namespace {

// Reads four single bytes a pixel instead of a word, so there is no byte order to choose. The
// first three bytes carry the upper eight bits of each component and the fourth collects the lower
// two bits of all three.
bool ImportQemOld(const char* member, int line, bool bgr, char* out, int outSize, const char* in, int inSize, int pitch,
                  int width, int height, bool bottomUp)
{
    return ImportFrame(kSource, line, member, out, outSize, in, inSize, pitch, width, height, bottomUp, 4LL * width,
                       [&](const unsigned char* src, char* dst) {
                           for (int x = 0; x < width; ++x, src += 4, dst += 8) {
                               // Component k takes its low bits from bits 2k and 2k + 1 of the
                               // fourth byte; bits 6 and 7 are ignored. With the bytes FF 80 00 07
                               // (hex), the first is 1020 | 3 = 1023, the second 512 | 1 = 513 and
                               // the third 0, stored as 65472, 32832 and 0.
                               std::uint32_t c[3];
                               for (int k = 0; k < 3; ++k)
                                   c[k] = (static_cast<std::uint32_t>(src[k]) << 2 | (src[3] >> (2 * k) & 3)) << 6;
                               // Only the outer two components change places for bgr. The low bits
                               // were already joined to their own byte above, so the exchange
                               // moves complete values.
                               StorePixel(dst, bgr ? c[2] : c[0], c[1], bgr ? c[0] : c[2], 65535);
                           }
                       });
}

} // namespace

bool OmekPixelConvert::ImportRgb10QemOld(char* out, int outSize, const char* in, int inSize, int pitch, int width,
                                         int height, bool bottomUp)
{
    return ImportQemOld("OmekIo::ImportRgb10QemOld", __LINE__, false, out, outSize, in, inSize, pitch, width, height,
                        bottomUp);
}

bool OmekPixelConvert::ImportBgr10QemOld(char* out, int outSize, const char* in, int inSize, int pitch, int width,
                                         int height, bool bottomUp)
{
    return ImportQemOld("OmekIo::ImportBgr10QemOld", __LINE__, true, out, outSize, in, inSize, pitch, width, height,
                        bottomUp);
}

bool OmekPixelConvert::ImportCineonMono10Be(char* out, int outSize, const char* in, int inSize, int pitch, int width,
                                            int height, bool bottomUp)
{
    // kCineon reads the leftmost sample from the top bits of the word; the two kDpx layouts start
    // at the bottom.
    return ImportMonoWords("OmekIo::ImportCineonMono10Be", __LINE__, kCineon, true, out, outSize, in, inSize, pitch,
                           width, height, bottomUp);
}

bool OmekPixelConvert::ImportCineonMono10Le(char* out, int outSize, const char* in, int inSize, int pitch, int width,
                                            int height, bool bottomUp)
{
    return ImportMonoWords("OmekIo::ImportCineonMono10Le", __LINE__, kCineon, false, out, outSize, in, inSize, pitch,
                           width, height, bottomUp);
}

bool OmekPixelConvert::ImportDpxMono10Be(char* out, int outSize, const char* in, int inSize, int pitch, int width,
                                         int height, bool bottomUp)
{
    // The true flag concerns the bytes of the word only. The order of the samples inside the word
    // comes from kDpx and is the same for the Le member.
    return ImportMonoWords("OmekIo::ImportDpxMono10Be", __LINE__, kDpx, true, out, outSize, in, inSize, pitch, width,
                           height, bottomUp);
}

bool OmekPixelConvert::ImportDpxMono10Le(char* out, int outSize, const char* in, int inSize, int pitch, int width,
                                         int height, bool bottomUp)
{
    return ImportMonoWords("OmekIo::ImportDpxMono10Le", __LINE__, kDpx, false, out, outSize, in, inSize, pitch, width,
                           height, bottomUp);
}

bool OmekPixelConvert::ImportDpxV2Mono10Be(char* out, int outSize, const char* in, int inSize, int pitch, int width,
                                           int height, bool bottomUp)
{
    return ImportMonoWords("OmekIo::ImportDpxV2Mono10Be", __LINE__, kDpxV2, true, out, outSize, in, inSize, pitch,
                           width, height, bottomUp);
}

bool OmekPixelConvert::ImportDpxV2Mono10Le(char* out, int outSize, const char* in, int inSize, int pitch, int width,
                                           int height, bool bottomUp)
{
    return ImportMonoWords("OmekIo::ImportDpxV2Mono10Le", __LINE__, kDpxV2, false, out, outSize, in, inSize, pitch,
                           width, height, bottomUp);
}

namespace {

// Treats the whole image as one run of width * height samples, three a word, where a word may hold
// the end of one row and the start of the next. ImportFrame works row by row from a pitch, which
// this layout does not have, so the checks and the loop are written out here.
bool ImportMonoNoBreaks(const char* member, int line, bool bigEndian, char* out, int outSize, const char* in,
                        int inSize, int width, int height, bool bottomUp)
{
    // Only the last word of the image can be partly filled. An image of 4 x 2 has 8 samples and
    // needs (8 + 2) / 3 = 3 words, or 12 bytes; with a break after each row it would need 4 words.
    // The products are formed in 64 bits, and the positive sizes keep the divisions by width below
    // valid.
    const bool valid = out && in && width > 0 && height > 0 && Covers(outSize, 8LL * width, height) &&
                       Covers(inSize, 4, (static_cast<std::int64_t>(width) * height + 2) / 3);
    if (!valid) {
        Fail(kSource, line, member, "invalid parameters");
        return false;
    }
    const unsigned char* src = reinterpret_cast<const unsigned char*>(in);
    const std::int64_t samples = static_cast<std::int64_t>(width) * height;
    for (std::int64_t k = 0; k < samples; ++k) {
        // For width 4 and k = 5 this is word 1, and the sample is at shift[2] = 22. It belongs to
        // row 5 / 4 = 1, column 5 % 4 = 1.
        const std::uint32_t w = Word(src + 4 * (k / 3), bigEndian);
        const std::uint32_t y = (w >> kDpxV2.shift[k % 3] & 0x3FF) << 6;
        // The input has to be read in sequence, so the flip is applied to the output row instead
        // of the input row. The result is the same, because height - 1 - y is its own inverse:
        // with height 2, the first four samples go to row 1 when bottomUp is set.
        const std::int64_t row = StoredRow(static_cast<int>(k / width), height, bottomUp);
        StorePixel(out + 8 * (row * width + k % width), y, y, y, 65535);
    }
    return true;
}

} // namespace

// The unnamed argument is the pitch. It is accepted so that the signature matches the other
// imports, and it has no effect on checks or conversion.
bool OmekPixelConvert::ImportDpxV2Mono10BeNoLb(char* out, int outSize, const char* in, int inSize, int, int width,
                                               int height, bool bottomUp)
{
    return ImportMonoNoBreaks("OmekIo::ImportDpxV2Mono10BeNoLb", __LINE__, true, out, outSize, in, inSize, width,
                              height, bottomUp);
}

bool OmekPixelConvert::ImportDpxV2Mono10LeNoLb(char* out, int outSize, const char* in, int inSize, int, int width,
                                               int height, bool bottomUp)
{
    return ImportMonoNoBreaks("OmekIo::ImportDpxV2Mono10LeNoLb", __LINE__, false, out, outSize, in, inSize, width,
                              height, bottomUp);
}

bool OmekPixelConvert::ImportMono12Be(char* out, int outSize, const char* in, int inSize, int pitch, int width,
                                      int height, bool bottomUp)
{
    // The row length rounds up to a whole byte: 5 samples take (15 + 1) / 2 = 8 bytes, with the
    // low nibble of the last one unused.
    return ImportFrame(kSource, __LINE__, "OmekIo::ImportMono12Be", out, outSize, in, inSize, pitch, width, height,
                       bottomUp, (3LL * width + 1) / 2, [&](const unsigned char* src, char* dst) {
                           for (int x = 0; x < width; ++x, dst += 8) {
                               // Twelve bits move up by 4 to the 16-bit scale, so the greatest
                               // sample, 4095, becomes 65520.
                               const std::uint32_t y = Nibble12(src, x) << 4;
                               StorePixel(dst, y, y, y, 65535);
                           }
                       });
}

bool OmekPixelConvert::ImportRgb12(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                                   bool bottomUp)
{
    // Two pixels take six samples, or nine bytes, and a row must hold whole pairs. Width 3
    // therefore needs 18 bytes, although its nine samples end within byte 13.
    return ImportFrame(kSource, __LINE__, "OmekIo::ImportRgb12", out, outSize, in, inSize, pitch, width, height,
                       bottomUp, 9 * ((static_cast<std::int64_t>(width) + 1) / 2),
                       [&](const unsigned char* src, char* dst) {
                           // A pixel with odd x starts in the middle of a byte: pixel 1 begins
                           // with sample 3, in the low nibble of byte 4. Nibble12 works that out
                           // from the sample number, so the loop needs no case for it.
                           for (std::int64_t x = 0; x < width; ++x, dst += 8)
                               StorePixel(dst, Nibble12(src, 3 * x) << 4, Nibble12(src, 3 * x + 1) << 4,
                                          Nibble12(src, 3 * x + 2) << 4, 65535);
                       });
}

bool OmekPixelConvert::ImportRgba12(char* out, int outSize, const char* in, int inSize, int pitch, int width,
                                    int height, bool bottomUp)
{
    // Four samples are exactly six bytes, so each pixel starts on a byte boundary and an odd width
    // needs no padding. Alpha comes from the file here instead of being set to 65535.
    return ImportFrame(kSource, __LINE__, "OmekIo::ImportRgba12", out, outSize, in, inSize, pitch, width, height,
                       bottomUp, 6LL * width, [&](const unsigned char* src, char* dst) {
                           for (std::int64_t x = 0; x < width; ++x, dst += 8)
                               StorePixel(dst, Nibble12(src, 4 * x) << 4, Nibble12(src, 4 * x + 1) << 4,
                                          Nibble12(src, 4 * x + 2) << 4, Nibble12(src, 4 * x + 3) << 4);
                       });
}

bool OmekPixelConvert::ImportDpxRgb12Be(char* out, int outSize, const char* in, int inSize, int pitch, int width,
                                        int height, bool bottomUp)
{
    // Here the row is a sequence of 32-bit words and not of three-byte groups, so both the length
    // and the sample lookup differ from ImportRgb12. Samples are numbered through the row, three a
    // pixel, and Packed12 finds each one.
    return ImportFrame(kSource, __LINE__, "OmekIo::ImportDpxRgb12Be", out, outSize, in, inSize, pitch, width, height,
                       bottomUp, 4 * Words36(width), [&](const unsigned char* src, char* dst) {
                           for (std::int64_t x = 0; x < width; ++x, dst += 8)
                               StorePixel(dst, Packed12(src, 3 * x, true) << 4, Packed12(src, 3 * x + 1, true) << 4,
                                          Packed12(src, 3 * x + 2, true) << 4, 65535);
                       });
}

bool OmekPixelConvert::ImportCineonRgb12P3Be(char* out, int outSize, const char* in, int inSize, int pitch, int width,
                                             int height, bool bottomUp)
{
    // Each component has two bytes of its own, with the 12 bits at the top. They are already on
    // the 16-bit scale, so there is no shift: the mask only drops the four filler bits, and ABCD
    // (hex) becomes ABC0.
    return ImportFrame(kSource, __LINE__, "OmekIo::ImportCineonRgb12P3Be", out, outSize, in, inSize, pitch, width,
                       height, bottomUp, 6LL * width, [&](const unsigned char* src, char* dst) {
                           for (int x = 0; x < width; ++x, src += 6, dst += 8)
                               StorePixel(dst, Be16(src) & 0xFFF0, Be16(src + 2) & 0xFFF0, Be16(src + 4) & 0xFFF0,
                                          65535);
                       });
}

namespace {

bool Import16(const char* member, int line, Layout16 layout, bool bigEndian, char* out, int outSize, const char* in,
              int inSize, int pitch, int width, int height, bool bottomUp)
{
    // Rgba and Argb both count as four samples. The number only sets the smallest pitch; the order
    // of the samples is left to the kernels through layout.
    const int samples = layout == Layout16::Mono ? 1 : layout == Layout16::Rgb ? 3 : 4;
    return ImportFrame(kSource, line, member, out, outSize, in, inSize, pitch, width, height, bottomUp,
                       2LL * samples * width, [&](const unsigned char* src, char* dst) {
                           // A false result means that this row was not converted, so the plain
                           // kernel does it. The choice is made for each row, and both kernels
                           // must give the same pixels for the same arguments.
                           if (!OmekPixelKernels::Import16Avx2(layout, bigEndian, src, dst, width))
                               OmekPixelKernels::Import16Plain(layout, bigEndian, src, dst, width);
                       });
}

} // namespace

bool OmekPixelConvert::ImportMono16(char* out, int outSize, const char* in, int inSize, int pitch, int width,
                                    int height, bool bottomUp)
{
    return Import16("OmekIo::ImportMono16", __LINE__, Layout16::Mono, false, out, outSize, in, inSize, pitch, width,
                    height, bottomUp);
}

bool OmekPixelConvert::ImportMono16Swap(char* out, int outSize, const char* in, int inSize, int pitch, int width,
                                        int height, bool bottomUp)
{
    return Import16("OmekIo::ImportMono16Swap", __LINE__, Layout16::Mono, true, out, outSize, in, inSize, pitch, width,
                    height, bottomUp);
}

namespace {

// a x b, or the largest value when that does not fit.
std::int64_t Product(std::int64_t a, std::int64_t b)
{
    // Needed because three factors can exceed 64 bits: 8 * width * height is close to 2^65 when
    // width and height are both at the int limit. The products of two ints in the table below stay
    // within about 2^62 and are formed directly.
    std::int64_t product;
    return __builtin_mul_overflow(a, b, &product) ? INT64_MAX : product;
}

} // namespace

bool OmekPixelConvert::ImportRgb16(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                                   bool bottomUp)
{
    // The conversion is all in Import16. What follows runs only after a failure and changes
    // nothing but the log.
    if (Import16("OmekIo::ImportRgb16", __LINE__, Layout16::Rgb, false, out, outSize, in, inSize, pitch, width, height,
                 bottomUp))
        return true;
    // The figures of the failed check, each as the code of a trace line.
    const struct {
        std::int64_t value;
        const char* name;
    } figures[] = {
        {width, "width"},       {height, "height"},
        {pitch, "pitch"},       {6LL * width, "3 * 2 * width"},
        {inSize, "filled"},     {static_cast<std::int64_t>(pitch) * height, "pitch * height"},
        {outSize, "allocated"}, {Product(8LL * width, height), "4 * 2 * width * height"},
    };
    for (const auto& figure : figures)
        GlobalOmekLog.Log(OmekLogTrace, figure.value, figure.name);
    return false;
}

bool OmekPixelConvert::ImportRgb16Swap(char* out, int outSize, const char* in, int inSize, int pitch, int width,
                                       int height, bool bottomUp)
{
    return Import16("OmekIo::ImportRgb16", __LINE__, Layout16::Rgb, true, out, outSize, in, inSize, pitch, width,
                    height, bottomUp);
}

// The file layout is the internal one, so rows are copied and no kernel is called. The
// byte-swapped variant has to change every sample and goes through Import16.
bool OmekPixelConvert::ImportRgba16(char* out, int outSize, const char* in, int inSize, int pitch, int width,
                                    int height, bool bottomUp)
{
    if (!ImportValid(out, outSize, in, inSize, pitch, width, height, 8LL * width)) {
        Fail(kSource, __LINE__, "OmekIo::ImportRgba16", "invalid parameters");
        return false;
    }
    // All three conditions are needed. With a wider pitch the rows would still have to close up,
    // and with bottomUp they would have to change places, even when both pointers are equal.
    if (out == in && !bottomUp && pitch == 8LL * width)
        return true; // already the internal image
    // memmove allows the source and target of a row to overlap, as they can when out equals in and
    // the pitch is wider than the row. In the top-down case output row y never lies beyond input
    // row y, so going upwards does not overwrite a row that is still to be read.
    const std::size_t rowBytes = 8 * static_cast<std::size_t>(width);
    for (int y = 0; y < height; ++y)
        std::memmove(out + rowBytes * y, in + StoredRow(y, height, bottomUp) * pitch, rowBytes);
    return true;
}

bool OmekPixelConvert::ImportRgba16Swap(char* out, int outSize, const char* in, int inSize, int pitch, int width,
                                        int height, bool bottomUp)
{
    return Import16("OmekIo::ImportRgba16", __LINE__, Layout16::Rgba, true, out, outSize, in, inSize, pitch, width,
                    height, bottomUp);
}

bool OmekPixelConvert::ImportArgb16(char* out, int outSize, const char* in, int inSize, int pitch, int width,
                                    int height, bool bottomUp)
{
    return Import16("OmekIo::ImportArgb16", __LINE__, Layout16::Argb, false, out, outSize, in, inSize, pitch, width,
                    height, bottomUp);
}

bool OmekPixelConvert::ImportArgb16Swap(char* out, int outSize, const char* in, int inSize, int pitch, int width,
                                        int height, bool bottomUp)
{
    return Import16("OmekIo::ImportArgb16Swap", __LINE__, Layout16::Argb, true, out, outSize, in, inSize, pitch, width,
                    height, bottomUp);
}

namespace {

// Pixel x of block row r of a planar frame: R, G, B at r p + 2x of the
// three blocks of h rows of p bytes.
void PlanarRow(const unsigned char* in, std::int64_t blockPitch, int height, std::int64_t r, int width,
               unsigned char* rgb, char* rgba)
{
    // r counts rows inside a block, so flipping it turns each plane upside down without changing
    // the order of the planes. With height 2, blockPitch 8 and r = 1, the rows start at bytes 8,
    // 24 and 40.
    const unsigned char* red = in + r * blockPitch;
    const unsigned char* green = red + height * blockPitch;
    const unsigned char* blue = green + height * blockPitch;
    for (int x = 0; x < width; ++x) {
        // Exactly one of rgb and rgba is set by the callers. With rgb the two bytes of a sample
        // are copied as they stand, six bytes a pixel; with rgba they are read as little-endian
        // values and stored with opaque alpha. Copying bytes also avoids any need for 16-bit
        // alignment.
        if (rgb) {
            std::memcpy(rgb + 6 * x, red + 2 * x, 2);
            std::memcpy(rgb + 6 * x + 2, green + 2 * x, 2);
            std::memcpy(rgb + 6 * x + 4, blue + 2 * x, 2);
        } else {
            StorePixel(rgba + 8 * x, Le16(red + 2 * x), Le16(green + 2 * x), Le16(blue + 2 * x), 65535);
        }
    }
}

} // namespace

bool OmekPixelConvert::ImportRgb16Planar(char* out, int outSize, const char* in, int inSize, int pitch, int width,
                                         int height, bool bottomUp)
{
    // pitch covers one row of all three planes together, so pitch * height is the size of the
    // whole frame and the smallest pitch is 6 * width, or 2 * width for a plane.
    if (!ImportValid(out, outSize, in, inSize, pitch, width, height, 6LL * width)) {
        Fail(kSource, __LINE__, "OmekIo::ImportRgb16Planar", "invalid parameters");
        return false;
    }
    // PlanarRow gets pitch / 3 as the row length of one plane. A remainder would be lost in that
    // division and every later row and plane would be read from the wrong place. For example,
    // pitch 24 gives 8 bytes a row and, with height 2, planes at 0, 16 and 32.
    if (pitch % 3) {
        Fail(kSource, __LINE__, "OmekIo::ImportRgb16Planar", "pitch is not a multiple of 3");
        return false;
    }
    for (int y = 0; y < height; ++y)
        PlanarRow(reinterpret_cast<const unsigned char*>(in), pitch / 3, height, StoredRow(y, height, bottomUp), width,
                  nullptr, out + 8LL * width * y);
    return true;
}

// Rearranges planes into interleaved samples without going through the internal image, so both
// sides have 6 bytes a pixel and there is no alpha. bottomUp describes the input only; the output
// is written from the top row down.
bool OmekPixelConvert::Rgb16Planar_To_Rgb16(char* out, int outSize, int pitchOut, const char* in, int inSize,
                                            int pitchIn, int width, int height, bool bottomUp)
{
    const char* member = "OmekIo::Rgb16Planar_To_Rgb16";
    const bool valid = out && in && width > 0 && height > 0 && pitchIn >= 6LL * width &&
                       Covers(inSize, pitchIn, height) && pitchOut >= 6LL * width && Covers(outSize, pitchOut, height);
    if (!valid) {
        Fail(kSource, __LINE__, member, "invalid parameters");
        return false;
    }
    if (pitchIn % 3) {
        Fail(kSource, __LINE__, member, "pitchIn is not a multiple of 3");
        return false;
    }
    // The check above has already refused a smaller pitchOut, so only 6 * width itself gets past
    // this point. With width 4, a pitch of 23 fails as invalid parameters, 32 fails here and 24 is
    // accepted.
    if (pitchOut > 6LL * width) {
        Fail(kSource, __LINE__, member, "pitchOut != 3 * 2 * width");
        return false;
    }
    for (int y = 0; y < height; ++y)
        PlanarRow(reinterpret_cast<const unsigned char*>(in), pitchIn / 3, height, StoredRow(y, height, bottomUp),
                  width, reinterpret_cast<unsigned char*>(out) + static_cast<std::int64_t>(pitchOut) * y, nullptr);
    return true;
}

namespace {

// The smallest pitch is four or three 4-byte floats a pixel. As in Import16, the plain kernel
// takes each row that the AVX2 kernel declines.
bool ImportFloat(const char* member, int line, bool alpha, bool bigEndian, char* out, int outSize, const char* in,
                 int inSize, int pitch, int width, int height, bool bottomUp)
{
    return ImportFrame(kSource, line, member, out, outSize, in, inSize, pitch, width, height, bottomUp,
                       (alpha ? 16LL : 12LL) * width, [&](const unsigned char* src, char* dst) {
                           if (!OmekPixelKernels::ImportFloatAvx2(alpha, bigEndian, src, dst, width))
                               OmekPixelKernels::ImportFloatPlain(alpha, bigEndian, src, dst, width);
                       });
}

} // namespace

bool OmekPixelConvert::ImportRgb32f(char* out, int outSize, const char* in, int inSize, int pitch, int width,
                                    int height, bool bottomUp)
{
    return ImportFloat("OmekIo::ImportRgb32f", __LINE__, false, false, out, outSize, in, inSize, pitch, width, height,
                       bottomUp);
}

bool OmekPixelConvert::ImportRgb32fSwap(char* out, int outSize, const char* in, int inSize, int pitch, int width,
                                        int height, bool bottomUp)
{
    return ImportFloat("OmekIo::ImportRgb32fSwap", __LINE__, false, true, out, outSize, in, inSize, pitch, width,
                       height, bottomUp);
}

bool OmekPixelConvert::ImportRgba32f(char* out, int outSize, const char* in, int inSize, int pitch, int width,
                                     int height, bool bottomUp)
{
    return ImportFloat("OmekIo::ImportRgba32f", __LINE__, true, false, out, outSize, in, inSize, pitch, width, height,
                       bottomUp);
}

bool OmekPixelConvert::ImportRgba32fSwap(char* out, int outSize, const char* in, int inSize, int pitch, int width,
                                         int height, bool bottomUp)
{
    return ImportFloat("OmekIo::ImportRgba32fSwap", __LINE__, true, true, out, outSize, in, inSize, pitch, width,
                       height, bottomUp);
}

// ---------------------------------------------------------------------------
// Exports

bool OmekPixelConvert::ExportCineonRgb10Be(char* out, int* written, int outSize, int pitch, const char* in, int inSize,
                                           int width, int height, bool bottomUp)
{
    // The shifts and byte order are those of ImportCineonRgb10Be. The pairs must stay equal, or a
    // frame exported here would not read back with the same components.
    return ExportRgbWords("OmekIo::ExportCineonRgb10Be", __LINE__, 22, 12, 2, true, out, written, outSize, pitch, in,
                          inSize, width, height, bottomUp);
}

bool OmekPixelConvert::ExportCineonRgb10(char* out, int* written, int outSize, int pitch, const char* in, int inSize,
                                         int width, int height, bool bottomUp)
{
    return ExportRgbWords("OmekIo::ExportCineonRgb10", __LINE__, 22, 12, 2, false, out, written, outSize, pitch, in,
                          inSize, width, height, bottomUp);
}

bool OmekPixelConvert::ExportDpxMono10Be(char* out, int* written, int outSize, int pitch, const char* in, int inSize,
                                         int width, int height, bool bottomUp, int matrix, int range)
{
    // matrix and range are passed on to the coefficient lookup; a pair without a record makes the
    // export fail before any output is written.
    return ExportMonoWords("OmekIo::ExportDpxMono10Be", __LINE__, kDpx, true, matrix, range, out, written, outSize,
                           pitch, in, inSize, width, height, bottomUp);
}

bool OmekPixelConvert::ExportDpxMono10Le(char* out, int* written, int outSize, int pitch, const char* in, int inSize,
                                         int width, int height, bool bottomUp, int matrix, int range)
{
    return ExportMonoWords("OmekIo::ExportDpxMono10Le", __LINE__, kDpx, false, matrix, range, out, written, outSize,
                           pitch, in, inSize, width, height, bottomUp);
}

bool OmekPixelConvert::ExportDpxV2Mono10Be(char* out, int* written, int outSize, int pitch, const char* in, int inSize,
                                           int width, int height, bool bottomUp, int matrix, int range)
{
    return ExportMonoWords("OmekIo::ExportDpxV2Mono10Be", __LINE__, kDpxV2, true, matrix, range, out, written, outSize,
                           pitch, in, inSize, width, height, bottomUp);
}

bool OmekPixelConvert::ExportDpxV2Mono10Le(char* out, int* written, int outSize, int pitch, const char* in, int inSize,
                                           int width, int height, bool bottomUp, int matrix, int range)
{
    return ExportMonoWords("OmekIo::ExportDpxV2Mono10Le", __LINE__, kDpxV2, false, matrix, range, out, written, outSize,
                           pitch, in, inSize, width, height, bottomUp);
}

bool OmekPixelConvert::ExportMono12Be(char* out, int* written, int outSize, int pitch, const char* in, int inSize,
                                      int width, int height, bool bottomUp, int matrix, int range)
{
    // A row is (3 * width + 1) / 2 bytes, as in ImportMono12Be, so an odd width ends with a zero
    // low nibble.
    return ExportLuma("OmekIo::ExportMono12Be", __LINE__, matrix, range, out, written, outSize, pitch, in, inSize,
                      width, height, bottomUp, (3LL * width + 1) / 2,
                      [&](const Luma& luma, const char* src, unsigned char* dst) {
                          // x must go upwards because PutNibble12 lets each odd sample fill in the
                          // byte that the even one started. The luma is brought to 16 bits first
                          // and then cut to its upper 12, not rounded to them.
                          for (int x = 0; x < width; ++x)
                              PutNibble12(dst, x, To16(luma(src + 8 * x)) >> 4);
                      });
}

namespace {

// Writes one 16-bit luma a pixel. It is the counterpart of Import16 with Layout16::Mono, but it
// cannot use the 16-bit kernels path of Export16, since the grey value must first be computed from
// three components.
bool ExportMono16Rows(const char* member, int line, bool bigEndian, char* out, int* written, int outSize, int pitch,
                      const char* in, int inSize, int width, int height, bool bottomUp, int matrix, int range)
{
    return ExportLuma(member, line, matrix, range, out, written, outSize, pitch, in, inSize, width, height, bottomUp,
                      2LL * width, [&](const Luma& luma, const char* src, unsigned char* dst) {
                          for (int x = 0; x < width; ++x) {
                              const std::uint32_t y = To16(luma(src + 8 * x));
                              if (bigEndian)
                                  PutBe16(dst + 2 * x, y);
                              else
                                  PutLe16(dst + 2 * x, y);
                          }
                      });
}

} // namespace

bool OmekPixelConvert::ExportMono16(char* out, int* written, int outSize, int pitch, const char* in, int inSize,
                                    int width, int height, bool bottomUp, int matrix, int range)
{
    return ExportMono16Rows("OmekIo::ExportMono16", __LINE__, false, out, written, outSize, pitch, in, inSize, width,
                            height, bottomUp, matrix, range);
}

bool OmekPixelConvert::ExportMono16Swap(char* out, int* written, int outSize, int pitch, const char* in, int inSize,
                                        int width, int height, bool bottomUp, int matrix, int range)
{
    return ExportMono16Rows("OmekIo::ExportMono16Swap", __LINE__, true, out, written, outSize, pitch, in, inSize, width,
                            height, bottomUp, matrix, range);
}

bool OmekPixelConvert::ExportRgb12(char* out, int* written, int outSize, int pitch, const char* in, int inSize,
                                   int width, int height, bool bottomUp)
{
    return ExportFrame(kSource, __LINE__, "OmekIo::ExportRgb12", out, written, outSize, pitch, in, inSize, width,
                       height, bottomUp, 9 * ((static_cast<std::int64_t>(width) + 1) / 2),
                       [&](const char* src, unsigned char* dst) {
                           // The sample number 3 * x + k rises by one at each step through both
                           // loops, which is the order PutNibble12 depends on. The shift by 4
                           // drops the low bits of each component.
                           for (std::int64_t x = 0; x < width; ++x)
                               for (int k = 0; k < 3; ++k)
                                   PutNibble12(dst, 3 * x + k, Component(src + 8 * x, k) >> 4);
                           // The last pixel ends in byte 4 of its nine-byte group, where
                           // PutNibble12 has already cleared the low nibble. Bytes 5 to 8 are
                           // counted in the row length but no sample writes them, so they are
                           // cleared. For width 3 these are bytes 14 to 17 of an 18-byte row.
                           if (width % 2) // the second pixel of the last group does not exist
                               std::memset(dst + 9 * (width / 2) + 5, 0, 4);
                       });
}

bool OmekPixelConvert::ExportRgba12(char* out, int* written, int outSize, int pitch, const char* in, int inSize,
                                    int width, int height, bool bottomUp)
{
    // Two whole three-byte groups a pixel, so unlike ExportRgb12 there is no half-used group to
    // clear. Alpha is written as the fourth sample.
    return ExportFrame(kSource, __LINE__, "OmekIo::ExportRgba12", out, written, outSize, pitch, in, inSize, width,
                       height, bottomUp, 6LL * width, [&](const char* src, unsigned char* dst) {
                           for (std::int64_t x = 0; x < width; ++x)
                               for (int k = 0; k < 4; ++k)
                                   PutNibble12(dst, 4 * x + k, Component(src + 8 * x, k) >> 4);
                       });
}

bool OmekPixelConvert::ExportDpxRgb12Be(char* out, int* written, int outSize, int pitch, const char* in, int inSize,
                                        int width, int height, bool bottomUp)
{
    return ExportFrame(kSource, __LINE__, "OmekIo::ExportDpxRgb12Be", out, written, outSize, pitch, in, inSize, width,
                       height, bottomUp, 4 * Words36(width), [&](const char* src, unsigned char* dst) {
                           // PutPacked12 asks for samples by their number in the row, 3 * width in
                           // all. The callback turns the number back into pixel and component: k =
                           // 7 is pixel 2, component 1. The value it returns must already be cut
                           // to 12 bits.
                           PutPacked12(dst, 3LL * width, true, [&](std::int64_t k) {
                               return Component(src + 8 * (k / 3), static_cast<int>(k % 3)) >> 4;
                           });
                       });
}

namespace {

bool Export16(const char* member, int line, Layout16 layout, bool bigEndian, char* out, int* written, int outSize,
              int pitch, const char* in, int inSize, int width, int height, bool bottomUp)
{
    // Layout16::Mono must not be passed here: it would be counted as four samples. The callers use
    // Rgb, Rgba and Argb; monochrome goes through ExportMono16Rows.
    const int samples = layout == Layout16::Rgb ? 3 : 4;
    return ExportFrame(kSource, line, member, out, written, outSize, pitch, in, inSize, width, height, bottomUp,
                       2LL * samples * width, [&](const char* src, unsigned char* dst) {
                           // Works like the import side: false from the AVX2 kernel leaves the row
                           // to the plain one, so the output does not depend on whether the
                           // processor has AVX2 as long as the two agree.
                           if (!OmekPixelKernels::Export16Avx2(layout, bigEndian, src, dst, width))
                               OmekPixelKernels::Export16Plain(layout, bigEndian, src, dst, width);
                       });
}

} // namespace

bool OmekPixelConvert::ExportRgb16(char* out, int* written, int outSize, int pitch, const char* in, int inSize,
                                   int width, int height, bool bottomUp)
{
    return Export16("OmekIo::ExportRgb16", __LINE__, Layout16::Rgb, false, out, written, outSize, pitch, in, inSize,
                    width, height, bottomUp);
}

bool OmekPixelConvert::ExportRgb16Swap(char* out, int* written, int outSize, int pitch, const char* in, int inSize,
                                       int width, int height, bool bottomUp)
{
    return Export16("OmekIo::ExportRgb16", __LINE__, Layout16::Rgb, true, out, written, outSize, pitch, in, inSize,
                    width, height, bottomUp);
}

bool OmekPixelConvert::ExportRgba16(char* out, int* written, int outSize, int pitch, const char* in, int inSize,
                                    int width, int height, bool bottomUp)
{
    // This member does not go through ExportFrame and so keeps the rule for written itself: 0 from
    // the start, and the real count only after the rows are in place.
    if (written)
        *written = 0;
    if (!ExportValid(out, outSize, pitch, in, inSize, width, height, 8LL * width)) {
        Fail(kSource, __LINE__, "OmekIo::ExportRgba16", "invalid parameters");
        return false;
    }
    // When the buffer is already the wanted output, the copy is skipped but the function still
    // goes on to set written. A plain early return here would report 0 bytes for a successful
    // export.
    if (!(out == in && !bottomUp && pitch == 8LL * width)) {
        const std::size_t rowBytes = 8 * static_cast<std::size_t>(width);
        for (int y = 0; y < height; ++y)
            std::memmove(out + StoredRow(y, height, bottomUp) * pitch, in + rowBytes * y, rowBytes);
    }
    // Counts whole rows by pitch, including the gap after each line, whose bytes are left as they
    // were. Width 2, height 3 and pitch 20 give 60, although only 48 bytes are copied.
    if (written)
        *written = pitch * height;
    return true;
}

bool OmekPixelConvert::ExportRgba16Swap(char* out, int* written, int outSize, int pitch, const char* in, int inSize,
                                        int width, int height, bool bottomUp)
{
    return Export16("OmekIo::ExportRgba16", __LINE__, Layout16::Rgba, true, out, written, outSize, pitch, in, inSize,
                    width, height, bottomUp);
}

bool OmekPixelConvert::ExportArgb16(char* out, int* written, int outSize, int pitch, const char* in, int inSize,
                                    int width, int height, bool bottomUp)
{
    return Export16("OmekIo::ExportArgb16", __LINE__, Layout16::Argb, false, out, written, outSize, pitch, in, inSize,
                    width, height, bottomUp);
}

bool OmekPixelConvert::ExportArgb16Swap(char* out, int* written, int outSize, int pitch, const char* in, int inSize,
                                        int width, int height, bool bottomUp)
{
    return Export16("OmekIo::ExportArgb16Swap", __LINE__, Layout16::Argb, true, out, written, outSize, pitch, in,
                    inSize, width, height, bottomUp);
}

namespace {

// Has no byte order argument, unlike ImportFloat: big-endian float output is refused in
// FloatBigEndian before any conversion.
bool ExportFloat(const char* member, int line, bool alpha, char* out, int* written, int outSize, int pitch,
                 const char* in, int inSize, int width, int height, bool bottomUp)
{
    return ExportFrame(kSource, line, member, out, written, outSize, pitch, in, inSize, width, height, bottomUp,
                       (alpha ? 16LL : 12LL) * width, [&](const char* src, unsigned char* dst) {
                           if (!OmekPixelKernels::ExportFloatAvx2(alpha, src, dst, width))
                               OmekPixelKernels::ExportFloatPlain(alpha, src, dst, width);
                       });
}

// Stands in for the whole conversion and always returns false. It clears written as other failed
// exports do, so a caller that looks only at the count sees no output.
bool FloatBigEndian(const char* member, int line, int* written)
{
    if (written)
        *written = 0;
    Fail(kSource, line, member, "unsupported byte order for output format");
    return false;
}

} // namespace

bool OmekPixelConvert::ExportRgb32f(char* out, int* written, int outSize, int pitch, const char* in, int inSize,
                                    int width, int height, bool bottomUp)
{
    return ExportFloat("OmekIo::ExportRgb32f", __LINE__, false, out, written, outSize, pitch, in, inSize, width, height,
                       bottomUp);
}

bool OmekPixelConvert::ExportRgba32f(char* out, int* written, int outSize, int pitch, const char* in, int inSize,
                                     int width, int height, bool bottomUp)
{
    return ExportFloat("OmekIo::ExportRgba32f", __LINE__, true, out, written, outSize, pitch, in, inSize, width, height,
                       bottomUp);
}

// Only written has a name because nothing else is looked at: the buffers are not touched, and even
// valid arguments lead to the same failure. The parameter list matches ExportRgb32f.
bool OmekPixelConvert::ExportRgb32fBe(char*, int* written, int, int, const char*, int, int, int, bool)
{
    return FloatBigEndian("OmekIo::ExportRgb32fBe", __LINE__, written);
}

bool OmekPixelConvert::ExportRgba32fBe(char*, int* written, int, int, const char*, int, int, int, bool)
{
    return FloatBigEndian("OmekIo::ExportRgba32fBe", __LINE__, written);
}
