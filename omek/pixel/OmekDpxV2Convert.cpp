// Second-generation DPX converters. "Le" rows hold the samples in stream
// order byte by byte (or in little-endian words); "Be" rows hold big-endian
// words, so each word's bytes are those of the Le row reversed: stream byte i
// of an 8-bit row sits at byte i ^ 3.

#include "omek/pixel/OmekDpxV2Convert.h"

#include "omek/pixel/Csc.h"
#include "omek/pixel/OmekCscFilter.h"
#include "omek/pixel/OmekPixelConvert.h"
#include "omek/pixel/OmekPixelFrame.h"
#include "omek/pixel/OmekPixelLog.h"
#include "omek/pixel/OmekYuvaConvert.h"
#include "qemcore/Blob.h"

#include <cstdint>
#include <cstring>

using namespace OmekPixelFrame;
using QemCore::Csc::Coeffs;

namespace {

// Converts image rows between several packed DPX sample layouts (4:2:2 and 4:4:4 YCbCr, and B, G,
// R order RGB) and the internal image of 8 bytes a pixel. The public OmekCsc methods are thin:
// most pass a logged name, their line and a byte-order flag to a shared worker in the unnamed
// namespace, which validates sizes and pitch and then converts row by row. YCbCr colour math comes
// either from filters outside the namespace or from a coefficient record applied here. Failures
// are logged and returned as false, and exports clear the written count before validating. No
// state is kept between calls.
const char* const kSource = OMEK_CSC_SOURCE;
const char* const kGetCoeffsFailed = "QemCore::Csc::GetCoeffs() failed";

// The bytes of a row of 8-bit samples in whole words.
inline std::int64_t WholeWords(std::int64_t bytes)
{
    // Rounds up to a multiple of four: a row of five 3-byte pixels has 15 bytes and takes 16.
    // Reversed rows need this size because their last samples may sit anywhere in the final word.
    return (bytes + 3) / 4 * 4;
}

// Stream byte i of an 8-bit row.
inline unsigned StreamByte(const unsigned char* row, std::int64_t i, bool be)
{
    // The exclusive-or mirrors the index inside its own word and leaves the word number alone: 0
    // becomes 3, 1 becomes 2, and 4 becomes 7.
    return row[be ? i ^ 3 : i];
}

// Counterpart of StreamByte with the same index mapping. The cast keeps only the low 8 bits, so
// callers must pass values already limited to 0..255.
inline void PutStreamByte(unsigned char* row, std::int64_t i, bool be, unsigned value)
{
    row[be ? i ^ 3 : i] = static_cast<unsigned char>(value);
}

// ---------------------------------------------------------------------------
// 4:2:2 8-bit

bool ImportYuv8(const char* member, int line, const char* workerFailed,
                bool (*worker)(char*, const char*, int, int, int), char* out, int outSize, const char* in, int inSize,
                int inPitch, int width, int height, bool bottomUp, int standard, int range)
{
    // A true result means the width was rejected. The message and its values are handed over here,
    // which is why this branch has no Fail call of its own, unlike the one below.
    if (OddWidth(kSource, line, member, "YUV422 8 bit image is %d * %d??", width, height))
        return false;
    // The last argument is the smallest pitch accepted: two bytes a pixel, since a pair of pixels
    // shares one Cb and one Cr. The 64-bit literal keeps the product from overflowing for large
    // widths.
    if (!ImportValid(out, outSize, in, inSize, inPitch, width, height, 2LL * width)) {
        Fail(kSource, line, member, "invalid parameters");
        return false;
    }
    // Output rows are packed at 8 * width bytes and filled in order, while StoredRow picks the
    // input row, so bottomUp affects only where a row is read. The byte order is settled by the
    // worker the caller chose. A failing worker stops the loop, and rows converted before it stay
    // in out.
    for (int y = 0; y < height; ++y)
        if (!worker(out + 8LL * width * y, in + StoredRow(y, height, bottomUp) * inPitch, width, standard, range)) {
            Fail(kSource, line, member, workerFailed);
            return false;
        }
    return true;
}

bool ExportYuv8(const char* member, int line, bool be, char* out, int* written, int outSize, int outPitch,
                const char* in, int inSize, int width, int height, bool bottomUp, int standard, int range)
{
    // The count is cleared before any check so that a caller who ignores the result still sees
    // zero after a failure. A null pointer is accepted here.
    if (written)
        *written = 0;
    if (width % 2) {
        Fail(kSource, line, member, "odd line length");
        return false;
    }
    if (!ExportValid(out, outSize, outPitch, in, inSize, width, height, 2LL * width)) {
        Fail(kSource, line, member, "invalid parameters");
        return false;
    }
    // The filter converts the complete image and also handles bottomUp and the written count. It
    // knows nothing of the be flag, so its output is the Le layout and the Be form is made from it
    // afterwards.
    if (!OmekCscFilter::ExportYuv8Filter(out, written, outSize, outPitch, in, inSize, width, height, bottomUp, standard,
                                         range)) {
        Fail(kSource, line, member, "OmekIo::ExportYuv8Filter() failed");
        return false;
    }
    if (!be)
        return true;
    // Two 4:2:2 pixels fill one 4-byte word, so a row has width / 2 words; a width of 1920 gives
    // 960. The even width checked above makes this exact. The reversal is done in place within
    // each stored row, so it does not depend on bottomUp.
    if (!OmekCsc::Swap32(out, outPitch, width / 2, height)) {
        // The filter has already reported a size by now, so it must be withdrawn when the swap
        // fails. Swap32 logs its own failure, hence no Fail here.
        if (written)
            *written = 0;
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// 4:2:2 10-bit: three samples a word in bits 2-11, 12-21, 22-31.

inline std::int64_t Yuv10Words(int width)
{
    // A row has 2 * width samples, and adding 2 before dividing rounds up to whole words. Width 6
    // gives 12 samples in exactly 4 words; width 2 gives 4 samples in 2 words, the second holding
    // a single sample.
    return (2LL * width + 2) / 3;
}

// Works in two stages for each row: the 10-bit fields are unpacked into a scratch row of
// big-endian 16-bit samples, then ImportYuv16Be does the colour conversion on that one row. The
// sample order within the row is not changed by the unpacking.
bool ImportYuv10(const char* member, int line, bool be, char* out, int outSize, const char* in, int inSize, int inPitch,
                 int width, int height, bool bottomUp, int standard, int range)
{
    const std::int64_t words = Yuv10Words(width);
    if (!ImportValid(out, outSize, in, inSize, inPitch, width, height, 4 * words)) {
        Fail(kSource, line, member, "invalid parameters");
        return false;
    }
    // One scratch row serves the complete image. It needs 4 * width bytes for the samples and 4
    // more because unpacking writes whole words: width 2 has 8 bytes of samples, but its 2 words
    // unpack to 12 bytes.
    QemCore::Blob scratch;
    // The test is made in 64 bits so that the int expression passed to Allocate cannot overflow. A
    // width beyond the limit skips the allocation, leaves data null and is reported below like a
    // failed allocation.
    if (4LL * width + 4 <= 0x7FFFF000)
        scratch.Allocate(4 * width + 4);
    if (!scratch.data) {
        Fail(kSource, line, member, "_aligned_malloc()/memalign() failed");
        return false;
    }
    std::memset(scratch.data, 0, static_cast<std::size_t>(scratch.allocated));
    unsigned char* row = reinterpret_cast<unsigned char*>(scratch.data);
    for (int y = 0; y < height; ++y) {
        // The row offset is computed from StoredRow, so the flip for bottom-up input happens here
        // and the conversion below is told bottomUp = false. Passing the flag on as well would
        // have no row left to act on, as it sees an image of height 1.
        const unsigned char* src =
            reinterpret_cast<const unsigned char*>(in) + StoredRow(y, height, bottomUp) * inPitch;
        for (std::int64_t i = 0; i < words; ++i) {
            // Word assembles the value according to the byte order, after which both layouts share
            // the same bit positions. Bits 0 and 1 are ignored.
            const std::uint32_t w = Word(src + 4 * i, be);
            // Shifting left by 6 puts the 10-bit value at the top of 16 bits, so code 512 becomes
            // 32768, the chroma midpoint. The sample is stored big-endian because the next stage
            // reads it that way.
            PutBe16(row + 6 * i, (w >> 2 & 0x3FF) << 6);
            PutBe16(row + 6 * i + 2, (w >> 12 & 0x3FF) << 6);
            PutBe16(row + 6 * i + 4, (w >> 22 & 0x3FF) << 6);
        }
        // Only 4 * width bytes are declared as input, so the padding samples unpacked from the
        // last word are not taken for picture data.
        if (!OmekCsc::ImportYuv16Be(out + 8LL * width * y, 8 * width, scratch.data, 4 * width, 4 * width, width, 1,
                                    false, standard, range)) {
            Fail(kSource, line, member, "ImportYuv16Be() failed");
            return false;
        }
    }
    return true;
}

// Mirror of ImportYuv10: each image row is first converted to big-endian 16-bit samples in the
// scratch row, then packed three to a word. The byte order matters only when the finished word is
// stored.
bool ExportYuv10(const char* member, int line, bool be, char* out, int* written, int outSize, int outPitch,
                 const char* in, int inSize, int width, int height, bool bottomUp, int standard, int range)
{
    if (written)
        *written = 0;
    if (width % 2) {
        Fail(kSource, line, member, "odd line length");
        return false;
    }
    const std::int64_t words = Yuv10Words(width);
    if (!ExportValid(out, outSize, outPitch, in, inSize, width, height, 4 * words)) {
        Fail(kSource, line, member, "invalid parameters");
        return false;
    }
    // Packing reads only samples that exist, so 4 * width bytes suffice here, without the 4 spare
    // bytes the import needs. As there, a width too large for int arithmetic ends up as a null
    // buffer.
    QemCore::Blob scratch;
    if (4LL * width <= 0x7FFFF000)
        scratch.Allocate(4 * width);
    if (!scratch.data) {
        Fail(kSource, line, member, "scratch.GetBuffer() failed");
        return false;
    }
    const unsigned char* row = reinterpret_cast<const unsigned char*>(scratch.data);
    const std::int64_t samples = 2LL * width;
    for (int y = 0; y < height; ++y) {
        // The filter reports the size of one scratch row, which is of no use to the caller. The
        // count for the complete image is set only after the last row, so a failure midway leaves
        // it at zero.
        int ignored = 0;
        if (!QemCore::Csc::ExportYuvFilter(scratch.data, &ignored, 4 * width, 4 * width, in + 8LL * width * y,
                                           8 * width, width, 1, false, standard, range, false, false, false)) {
            Fail(kSource, line, member, "OmekIo::ExportYuv16BeFilter() failed");
            return false;
        }
        unsigned char* dst = reinterpret_cast<unsigned char*>(out) + StoredRow(y, height, bottomUp) * outPitch;
        for (std::int64_t i = 0; i < words; ++i) {
            std::uint32_t w = 0;
            // Fields beyond the last sample stay zero. With width 2 there are 4 samples: the
            // second word receives sample 3 in bits 2-11 and zeros above it. Without the bound the
            // loop would read past the samples of the scratch row.
            for (int k = 0; k < 3; ++k)
                if (3 * i + k < samples)
                    w |= (Be16(row + 2 * (3 * i + k)) >> 6) << (2 + 10 * k);
            // Only the words of the row are written; bytes between them and the end of the pitch
            // are left alone.
            PutWord(dst + 4 * i, w, be);
        }
    }
    // The count covers the full pitch of all rows, including any gap bytes that were not written.
    if (written)
        *written = outPitch * height;
    return true;
}

// ---------------------------------------------------------------------------
// 4:4:4 8-bit and 10-bit: y = Y' - black, u = Cb - mid, v = Cr - mid on the
// 16-bit scale, R, G, B = the record's matrix times (y, u, v).

template <class Samples>
bool ImportYuv444(const char* member, int line, std::int64_t minPitch, Samples samples, char* out, int outSize,
                  const char* in, int inSize, int inPitch, int width, int height, bool bottomUp, int standard,
                  int range)
{
    // Validation comes before the coefficient lookup, so bad sizes are reported as invalid
    // parameters even if standard or range is also unknown.
    if (!ImportValid(out, outSize, in, inSize, inPitch, width, height, minPitch)) {
        Fail(kSource, line, member, "invalid parameters");
        return false;
    }
    // The last argument selects the direction: 0 here for the matrix giving R, G, B from YCbCr,
    // and 1 in ExportYuv444 for the opposite one. The record is only read, and a null result means
    // there is no matrix to use.
    const Coeffs* c = QemCore::Csc::GetCoeffs(standard, range, 0);
    if (!c) {
        Fail(kSource, line, member, kGetCoeffsFailed);
        return false;
    }
    const double(&m)[3][3] = c->matrix;
    return ImportFrame(kSource, line, member, out, outSize, in, inSize, inPitch, width, height, bottomUp, minPitch,
                       [&](const unsigned char* src, char* dst) {
                           for (int x = 0; x < width; ++x, dst += 8) {
                               std::uint32_t s[3]; // Cb, Y', Cr as 16-bit values
                               // The functor hides the packing: it must fill all three entries
                               // with values scaled to 16 bits, in the order Cb, Y', Cr. The
                               // formats differ only in this step and in the minimum pitch.
                               samples(src, x, s);
                               const double y = static_cast<int>(s[1]) - c->lumaOffset16;
                               // The cast to int is needed because the samples are unsigned and
                               // the difference may be negative: a Cb of 16384 must give -16384,
                               // not a huge positive number. A grey pixel has 32768 in both chroma
                               // samples, so u and v become 0.
                               const double u = static_cast<int>(s[0]) - 32768;
                               const double v = static_cast<int>(s[2]) - 32768;
                               // The source has no alpha, so the fourth component is set to its
                               // maximum, fully opaque.
                               StorePixel(dst, To16(m[0][0] * y + m[0][1] * u + m[0][2] * v),
                                          To16(m[1][0] * y + m[1][1] * u + m[1][2] * v),
                                          To16(m[2][0] * y + m[2][1] * u + m[2][2] * v), 65535);
                           }
                       });
}

// Stores Cb, Y', Cr of each pixel through put(row, x, samples as doubles).
template <class Put>
bool ExportYuv444(const char* member, int line, std::int64_t minPitch, Put put, char* out, int* written, int outSize,
                  int outPitch, const char* in, int inSize, int width, int height, bool bottomUp, int standard,
                  int range)
{
    if (written)
        *written = 0;
    if (!ExportValid(out, outSize, outPitch, in, inSize, width, height, minPitch)) {
        Fail(kSource, line, member, "invalid parameters");
        return false;
    }
    const Coeffs* c = QemCore::Csc::GetCoeffs(standard, range, 1);
    if (!c) {
        Fail(kSource, line, member, kGetCoeffsFailed);
        return false;
    }
    const double(&m)[3][3] = c->matrix;
    return ExportFrame(kSource, line, member, out, written, outSize, outPitch, in, inSize, width, height, bottomUp,
                       minPitch, [&](const char* src, unsigned char* dst) {
                           for (int x = 0; x < width; ++x, src += 8) {
                               const double r = Component(src, 0), g = Component(src, 1), b = Component(src, 2);
                               // The matrix rows yield Y', Cb, Cr, but the packed order starts
                               // with Cb, which is why row 1 comes before row 0. The offsets undo
                               // the centring that ImportYuv444 removes. Values may lie outside
                               // 0..65535 here, so put has to limit them. Alpha is not exported.
                               const double yuv[3] = {m[1][0] * r + m[1][1] * g + m[1][2] * b + 32768,
                                                      m[0][0] * r + m[0][1] * g + m[0][2] * b + c->lumaOffset16,
                                                      m[2][0] * r + m[2][1] * g + m[2][2] * b + 32768};
                               put(dst, x, yuv);
                           }
                       });
}

// Rounds a 16-bit scale value to the nearest 8-bit code: 32768 gives 128. The upper test, at 255 *
// 256, is required because from 65408 upwards rounding would give 256, which stores as 0 in a
// byte.
inline std::uint32_t To8(double value)
{
    if (value <= 0)
        return 0;
    if (value >= 65280)
        return 255;
    return static_cast<std::uint32_t>(value / 256 + 0.5);
}

// Same rounding for 10 bits, where 32768 gives 512. The limit is 1023 * 64; without it, values
// from 65504 would round to 1024, and that extra bit would spill into the neighbouring field of
// the packed word.
inline std::uint32_t To10(double value)
{
    if (value <= 0)
        return 0;
    if (value >= 65472)
        return 1023;
    return static_cast<std::uint32_t>(value / 64 + 0.5);
}

bool ImportYuv444_8(const char* member, int line, bool be, char* out, int outSize, const char* in, int inSize,
                    int inPitch, int width, int height, bool bottomUp, int standard, int range)
{
    // A Le row may end right after its last sample, but a reversed row must be complete to the
    // word. With width 5, stream byte 12 lies at byte 15, so 15 bytes would not be enough.
    const std::int64_t minPitch = be ? WholeWords(3LL * width) : 3LL * width;
    return ImportYuv444(
        member, line, minPitch,
        [be](const unsigned char* row, std::int64_t x, std::uint32_t s[3]) {
            for (int k = 0; k < 3; ++k)
                s[k] = StreamByte(row, 3 * x + k, be) << 8;
        },
        out, outSize, in, inSize, inPitch, width, height, bottomUp, standard, range);
}

bool ExportYuv444_8(const char* member, int line, bool be, char* out, int* written, int outSize, int outPitch,
                    const char* in, int inSize, int width, int height, bool bottomUp, int standard, int range)
{
    const std::int64_t rowBytes = 3LL * width;
    // Whole words are demanded for both byte orders, stricter than the import of Le rows, because
    // the end of the last word is written too.
    return ExportYuv444(
        member, line, WholeWords(rowBytes),
        [&](unsigned char* row, int x, const double yuv[3]) {
            // yuv already has the stream order Cb, Y', Cr, so k serves both as its index and as
            // the byte offset within the pixel.
            for (int k = 0; k < 3; ++k)
                PutStreamByte(row, 3LL * x + k, be, To8(yuv[k]));
            if (x == width - 1) // the bytes of the last word that hold no sample
                for (std::int64_t i = rowBytes; i < WholeWords(rowBytes); ++i)
                    PutStreamByte(row, i, be, 0);
        },
        out, written, outSize, outPitch, in, inSize, width, height, bottomUp, standard, range);
}

bool ImportYuv444_10(const char* member, int line, bool be, char* out, int outSize, const char* in, int inSize,
                     int inPitch, int width, int height, bool bottomUp, int standard, int range)
{
    // Each pixel has its own word, so the row length is 4 * width without rounding and an odd
    // width is no special case.
    return ImportYuv444(
        member, line, 4LL * width,
        [be](const unsigned char* row, std::int64_t x, std::uint32_t s[3]) {
            const std::uint32_t w = Word(row + 4 * x, be);
            for (int k = 0; k < 3; ++k)
                s[k] = (w >> (2 + 10 * k) & 0x3FF) << 6;
        },
        out, outSize, in, inSize, inPitch, width, height, bottomUp, standard, range);
}

bool ExportYuv444_10(const char* member, int line, bool be, char* out, int* written, int outSize, int outPitch,
                     const char* in, int inSize, int width, int height, bool bottomUp, int standard, int range)
{
    return ExportYuv444(
        member, line, 4LL * width,
        [be](unsigned char* row, int x, const double yuv[3]) {
            // Cb goes to bits 2-11, Y' to 12-21 and Cr to 22-31, matching the shifts of 2 + 10 * k
            // in the import. Bits 0 and 1 stay zero. The fields can be combined with a plain OR
            // because To10 never exceeds 1023.
            PutWord(row + 4LL * x, To10(yuv[0]) << 2 | To10(yuv[1]) << 12 | To10(yuv[2]) << 22, be);
        },
        out, written, outSize, outPitch, in, inSize, width, height, bottomUp, standard, range);
}

// ---------------------------------------------------------------------------
// RGB: B, G, R per pixel.

bool ImportRgb8(const char* member, int line, bool be, char* out, int outSize, const char* in, int inSize, int inPitch,
                int width, int height, bool bottomUp)
{
    const std::int64_t minPitch = be ? WholeWords(3LL * width) : 3LL * width;
    return ImportFrame(kSource, line, member, out, outSize, in, inSize, inPitch, width, height, bottomUp, minPitch,
                       [&](const unsigned char* src, char* dst) {
                           for (std::int64_t x = 0; x < width; ++x, dst += 8)
                               StorePixel(dst, StreamByte(src, 3 * x + 2, be) << 8, StreamByte(src, 3 * x + 1, be) << 8,
                                          StreamByte(src, 3 * x, be) << 8, 65535);
                       });
}

bool ImportRgb12(const char* member, int line, bool be, char* out, int outSize, const char* in, int inSize, int inPitch,
                 int width, int height, bool bottomUp)
{
    // Samples of 12 bits run on across word boundaries, 36 bits a pixel, so they are addressed by
    // their number in the row instead of by byte. Sample 3 * x is blue. The left shift by 4 turns
    // 4095 into 65520.
    return ImportFrame(kSource, line, member, out, outSize, in, inSize, inPitch, width, height, bottomUp,
                       4 * Words36(width), [&](const unsigned char* src, char* dst) {
                           for (std::int64_t x = 0; x < width; ++x, dst += 8)
                               StorePixel(dst, Packed12(src, 3 * x + 2, be) << 4, Packed12(src, 3 * x + 1, be) << 4,
                                          Packed12(src, 3 * x, be) << 4, 65535);
                       });
}

bool ExportRgb12(const char* member, int line, bool be, char* out, int* written, int outSize, int outPitch,
                 const char* in, int inSize, int width, int height, bool bottomUp)
{
    return ExportFrame(kSource, line, member, out, written, outSize, outPitch, in, inSize, width, height, bottomUp,
                       4 * Words36(width), [&](const char* src, unsigned char* dst) {
                           // PutPacked12 asks for samples by number. For k = 4 the callback reads
                           // pixel 4 / 3 = 1 and component 2 - 1 = 1, its green. The low 4 bits
                           // are dropped without rounding, so a value imported by ImportRgb12
                           // comes back unchanged.
                           PutPacked12(dst, 3LL * width, be, [&](std::int64_t k) {
                               return Component(src + 8 * (k / 3), 2 - static_cast<int>(k % 3)) >> 4;
                           });
                       });
}

} // namespace

bool OmekCsc::ImportDpxV2Yuv8Be(char* out, int outSize, const char* in, int inSize, int inPitch, int width, int height,
                                bool bottomUp, int standard, int range)
{
    // The byte order is chosen through the filter function rather than a flag. The name is a
    // literal used for logging, and __LINE__ is expanded here, so a logged failure points to this
    // entry point and not to the shared worker.
    return ImportYuv8("OmekIo::ImportDpxV2Yuv8Be", __LINE__, "CppImportDpxV2Yuv8BeFilter() failed",
                      OmekCscFilter::CppImportDpxV2Yuv8BeFilter, out, outSize, in, inSize, inPitch, width, height,
                      bottomUp, standard, range);
}

bool OmekCsc::ImportDpxV2Yuv8Le(char* out, int outSize, const char* in, int inSize, int inPitch, int width, int height,
                                bool bottomUp, int standard, int range)
{
    return ImportYuv8("OmekIo::ImportDpxV2Yuv8Le", __LINE__, "CppImportDpxV2Yuv8LeFilter() failed",
                      OmekCscFilter::CppImportDpxV2Yuv8LeFilter, out, outSize, in, inSize, inPitch, width, height,
                      bottomUp, standard, range);
}

bool OmekCsc::ExportDpxV2Yuv8Be(char* out, int* written, int outSize, int outPitch, const char* in, int inSize,
                                int width, int height, bool bottomUp, int standard, int range)
{
    // The true flag adds the in-place word reversal after the conversion; the Le variant returns
    // the filter's output as it is.
    return ExportYuv8("OmekIo::ExportDpxV2Yuv8Be", __LINE__, true, out, written, outSize, outPitch, in, inSize, width,
                      height, bottomUp, standard, range);
}

bool OmekCsc::ExportDpxV2Yuv8Le(char* out, int* written, int outSize, int outPitch, const char* in, int inSize,
                                int width, int height, bool bottomUp, int standard, int range)
{
    return ExportYuv8("OmekIo::ExportDpxV2Yuv8Le", __LINE__, false, out, written, outSize, outPitch, in, inSize, width,
                      height, bottomUp, standard, range);
}

bool OmekCsc::ImportDpxV2Yuv10Be(char* out, int outSize, const char* in, int inSize, int inPitch, int width, int height,
                                 bool bottomUp, int standard, int range)
{
    return ImportYuv10("OmekIo::ImportDpxV2Yuv10Be", __LINE__, true, out, outSize, in, inSize, inPitch, width, height,
                       bottomUp, standard, range);
}

bool OmekCsc::ImportDpxV2Yuv10Le(char* out, int outSize, const char* in, int inSize, int inPitch, int width, int height,
                                 bool bottomUp, int standard, int range)
{
    return ImportYuv10("OmekIo::ImportDpxV2Yuv10Le", __LINE__, false, out, outSize, in, inSize, inPitch, width, height,
                       bottomUp, standard, range);
}

bool OmekCsc::ExportDpxV2Yuv10Be(char* out, int* written, int outSize, int outPitch, const char* in, int inSize,
                                 int width, int height, bool bottomUp, int standard, int range)
{
    return ExportYuv10("OmekIo::ExportDpxV2Yuv10Be", __LINE__, true, out, written, outSize, outPitch, in, inSize, width,
                       height, bottomUp, standard, range);
}

bool OmekCsc::ExportDpxV2Yuv10Le(char* out, int* written, int outSize, int outPitch, const char* in, int inSize,
                                 int width, int height, bool bottomUp, int standard, int range)
{
    return ExportYuv10("OmekIo::ExportDpxV2Yuv10Le", __LINE__, false, out, written, outSize, outPitch, in, inSize,
                       width, height, bottomUp, standard, range);
}

bool OmekCsc::ImportDpxV2Yuv444_8Be(char* out, int outSize, const char* in, int inSize, int inPitch, int width,
                                    int height, bool bottomUp, int standard, int range)
{
    return ImportYuv444_8("OmekIo::ImportDpxV2Yuv444_8Be", __LINE__, true, out, outSize, in, inSize, inPitch, width,
                          height, bottomUp, standard, range);
}

bool OmekCsc::ImportDpxV2Yuv444_8Le(char* out, int outSize, const char* in, int inSize, int inPitch, int width,
                                    int height, bool bottomUp, int standard, int range)
{
    return ImportYuv444_8("OmekIo::ImportDpxV2Yuv444_8Le", __LINE__, false, out, outSize, in, inSize, inPitch, width,
                          height, bottomUp, standard, range);
}

bool OmekCsc::ExportDpxV2Yuv444_8Be(char* out, int* written, int outSize, int outPitch, const char* in, int inSize,
                                    int width, int height, bool bottomUp, int standard, int range)
{
    return ExportYuv444_8("OmekIo::ExportDpxV2Yuv444_8Be", __LINE__, true, out, written, outSize, outPitch, in, inSize,
                          width, height, bottomUp, standard, range);
}

bool OmekCsc::ExportDpxV2Yuv444_8Le(char* out, int* written, int outSize, int outPitch, const char* in, int inSize,
                                    int width, int height, bool bottomUp, int standard, int range)
{
    return ExportYuv444_8("OmekIo::ExportDpxV2Yuv444_8Le", __LINE__, false, out, written, outSize, outPitch, in, inSize,
                          width, height, bottomUp, standard, range);
}

bool OmekCsc::ImportDpxV2Yuv444_10Be(char* out, int outSize, const char* in, int inSize, int inPitch, int width,
                                     int height, bool bottomUp, int standard, int range)
{
    return ImportYuv444_10("OmekIo::ImportDpxV2Yuv444_10Be", __LINE__, true, out, outSize, in, inSize, inPitch, width,
                           height, bottomUp, standard, range);
}

bool OmekCsc::ImportDpxV2Yuv444_10Le(char* out, int outSize, const char* in, int inSize, int inPitch, int width,
                                     int height, bool bottomUp, int standard, int range)
{
    return ImportYuv444_10("OmekIo::ImportDpxV2Yuv444_10Le", __LINE__, false, out, outSize, in, inSize, inPitch, width,
                           height, bottomUp, standard, range);
}

bool OmekCsc::ExportDpxV2Yuv444_10Be(char* out, int* written, int outSize, int outPitch, const char* in, int inSize,
                                     int width, int height, bool bottomUp, int standard, int range)
{
    return ExportYuv444_10("OmekIo::ExportDpxV2Yuv444_10Be", __LINE__, true, out, written, outSize, outPitch, in,
                           inSize, width, height, bottomUp, standard, range);
}

bool OmekCsc::ExportDpxV2Yuv444_10Le(char* out, int* written, int outSize, int outPitch, const char* in, int inSize,
                                     int width, int height, bool bottomUp, int standard, int range)
{
    return ExportYuv444_10("OmekIo::ExportDpxV2Yuv444_10Le", __LINE__, false, out, written, outSize, outPitch, in,
                           inSize, width, height, bottomUp, standard, range);
}

bool OmekCsc::ImportDpxV2Rgb8Be(char* out, int outSize, const char* in, int inSize, int inPitch, int width, int height,
                                bool bottomUp)
{
    return ImportRgb8("OmekIo::ImportDpxV2Rgb8Be", __LINE__, true, out, outSize, in, inSize, inPitch, width, height,
                      bottomUp);
}

bool OmekCsc::ImportDpxV2Rgb8Le(char* out, int outSize, const char* in, int inSize, int inPitch, int width, int height,
                                bool bottomUp)
{
    return ImportRgb8("OmekIo::ImportDpxV2Rgb8Le", __LINE__, false, out, outSize, in, inSize, inPitch, width, height,
                      bottomUp);
}

bool OmekCsc::ExportDpxV2Rgb8Be(char* out, int* written, int outSize, int outPitch, const char* in, int inSize,
                                int width, int height, bool bottomUp)
{
    // The lambda captures by reference, which works because ExportFrame is handed it directly and
    // the locals outlive that call. Components are cut to their high byte without rounding, which
    // exactly reverses the shift in ImportRgb8.
    const std::int64_t rowBytes = 3LL * width;
    return ExportFrame(kSource, __LINE__, "OmekIo::ExportDpxV2Rgb8Be", out, written, outSize, outPitch, in, inSize,
                       width, height, bottomUp, WholeWords(rowBytes), [&](const char* src, unsigned char* dst) {
                           // Bytes of the last word that hold no sample stay as they are.
                           for (std::int64_t x = 0; x < width; ++x, src += 8) {
                               // Blue of the first pixel is stream byte 0 and therefore lands at
                               // byte 3 of the row, with green at 2 and red at 1.
                               PutStreamByte(dst, 3 * x, true, Component(src, 2) >> 8);
                               PutStreamByte(dst, 3 * x + 1, true, Component(src, 1) >> 8);
                               PutStreamByte(dst, 3 * x + 2, true, Component(src, 0) >> 8);
                           }
                       });
}

bool OmekCsc::ExportDpxV2Rgb8Le(char* out, int* written, int outSize, int outPitch, const char* in, int inSize,
                                int width, int height, bool bottomUp)
{
    if (written)
        *written = 0;
    // Checked here first so that the pitch must cover whole words and a rejection is logged under
    // this method's name; the conversion itself is delegated.
    if (!ExportValid(out, outSize, outPitch, in, inSize, width, height, WholeWords(3LL * width))) {
        Fail(kSource, __LINE__, "OmekIo::ExportDpxV2Rgb8Le", "invalid parameters");
        return false;
    }
    return OmekPixelConvert::ExportBgr8(out, written, outSize, outPitch, in, inSize, width, height, bottomUp);
}

bool OmekCsc::ImportDpxV2Rgb12Be(char* out, int outSize, const char* in, int inSize, int inPitch, int width, int height,
                                 bool bottomUp)
{
    return ImportRgb12("OmekIo::ImportDpxV2Rgb12Be", __LINE__, true, out, outSize, in, inSize, inPitch, width, height,
                       bottomUp);
}

bool OmekCsc::ImportDpxV2Rgb12Le(char* out, int outSize, const char* in, int inSize, int inPitch, int width, int height,
                                 bool bottomUp)
{
    return ImportRgb12("OmekIo::ImportDpxV2Rgb12Le", __LINE__, false, out, outSize, in, inSize, inPitch, width, height,
                       bottomUp);
}

bool OmekCsc::ExportDpxV2Rgb12Be(char* out, int* written, int outSize, int outPitch, const char* in, int inSize,
                                 int width, int height, bool bottomUp)
{
    return ExportRgb12("OmekIo::ExportDpxV2Rgb12Be", __LINE__, true, out, written, outSize, outPitch, in, inSize, width,
                       height, bottomUp);
}

bool OmekCsc::ExportDpxV2Rgb12Le(char* out, int* written, int outSize, int outPitch, const char* in, int inSize,
                                 int width, int height, bool bottomUp)
{
    return ExportRgb12("OmekIo::ExportDpxV2Rgb12Le", __LINE__, false, out, written, outSize, outPitch, in, inSize,
                       width, height, bottomUp);
}

// Reverses the bytes of count consecutive words in place, so 11 22 33 44 becomes 44 33 22 11 and a
// second call restores the data. A count of zero is treated as an error, not as nothing to do.
bool OmekCsc::Swap32(void* words, int count)
{
    if (!words || count <= 0) {
        Fail(kSource, __LINE__, "OmekIo::Swap32", "invalid parameters");
        return false;
    }
    unsigned char* p = static_cast<unsigned char*>(words);
    for (int i = 0; i < count; ++i, p += 4)
        PutBe32(p, Le32(p));
    return true;
}

// Row-wise form for images with a pitch. Null words and a zero wordsPerRow are not tested here but
// are caught, and logged, by the two-argument overload on its first call, before anything is
// changed.
bool OmekCsc::Swap32(void* words, int pitch, int wordsPerRow, int rows)
{
    if (pitch < 4LL * wordsPerRow || rows <= 0) {
        Fail(kSource, __LINE__, "OmekIo::Swap32", "invalid parameters");
        return false;
    }
    // Without gaps the rows form one run and are swapped in a single call. The product is checked
    // in 64 bits because that overload takes an int count: 65536 words by 32768 rows is 2^31, one
    // too many.
    if (pitch == 4LL * wordsPerRow) {
        if (static_cast<std::int64_t>(wordsPerRow) * rows > 0x7FFFFFFF) {
            Fail(kSource, __LINE__, "OmekIo::Swap32", "invalid parameters");
            return false;
        }
        return Swap32(words, wordsPerRow * rows);
    }
    // With gaps, each row is swapped separately so that the bytes between the last word and the
    // next row remain untouched. The offset is computed in 64 bits, as pitch * r may exceed an
    // int.
    for (int r = 0; r < rows; ++r)
        if (!Swap32(static_cast<unsigned char*>(words) + static_cast<std::int64_t>(pitch) * r, wordsPerRow))
            return false;
    return true;
}
