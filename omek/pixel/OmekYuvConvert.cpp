// Y'CbCr 4:2:2 converters. Imports compute, for each pair, in double
// precision (OmekPixelKernels):
//   y = (Y' - black) x unit x gain, u = (Cb - mid) x unit, v = (Cr - mid) x unit
//   R = y + a v, G = y - b u - c v, B = y + d u
// with the coefficients of the table below; the vectorised rows give the
// plain loop's bytes, so a frame converts the same whatever the alignment of
// its buffers. (The fixed-point SSE2 frame routines of OmekSse2Convert.h
// map the ranges differently, full-scale luma onto 65520 or 65535, and are
// not used here for that reason: a frame must not change with the address
// of its buffer.) Exports go through QemCore::Csc::ExportYuvFilter, the 10-bit
// ones one row at a time into a page-aligned scratch row.

#include "omek/pixel/OmekYuvConvert.h"

#include "omek/pixel/Csc.h"
#include "omek/pixel/OmekPixelFrame.h"
#include "omek/pixel/OmekPixelKernels.h"
#include "omek/pixel/OmekPixelLog.h"
#include "omek/pixel/OmekYuvaConvert.h"
#include "qemcore/Blob.h"
#include "qemcore/Processor.h"

#include <cstdint>
#include <cstring>

using namespace OmekPixelFrame;
using OmekPixelKernels::Yuv422;
using OmekPixelKernels::YuvToRgb;

namespace {

// Every public member is a thin entry that picks a layout, a packing or an export stage and hands
// over to one shared worker. Imports check sizes, turn matrix and range into one YuvToRgb formula,
// and convert row by row or as a frame; 10-bit imports first unpack each row to 16 bits. Exports
// run the other way, making a 16-bit big-endian row and packing it down to 10 bits. No state is
// kept between calls: the tables are constant, and the scratch row belongs to the call. Failures
// are logged under the member name and the line passed down, so nested calls can log several lines
// for one failure.
const char* const kSource = OMEK_CONVERT_SOURCE;

// The Y'CbCr -> RGB coefficients of the imports: a (Cr to R), b (Cb to G),
// c (Cr to G), d (Cb to B), and the luma gain of limited range.
struct ImportCoeffs {
    // Two codes select the same row; a matrix with a single code repeats it in both slots, as 240
    // does, so the lookup needs no special case.
    int matrix[2];
    // Used for range 2. These already include the luma gain, so they multiply the chroma
    // difference directly, without kLimitedGain being applied to chroma a second time.
    double limited[4];
    // Used for range 1. Each entry is the limited one divided by kLimitedGain, for example
    // 1.596027 / 1.164384 = 1.370705, so a change to one array normally needs the matching change
    // in the other.
    double full[4];
};

// The array order of the coefficients is a, b, c, d, and ImportFormula copies them by index. b and
// c are stored positive because the formula subtracts them.
const ImportCoeffs kImportCoeffs[] = {
    {{125, 601}, {1.596027, 0.391762, 0.812968, 2.017232}, {1.370705, 0.336455, 0.698196, 1.732446}},
    {{240, 240}, {1.794107, 0.257985, 0.542583, 2.078705}, {1.540821, 0.221563, 0.465983, 1.785241}},
    {{274, 709}, {1.792741, 0.213249, 0.532909, 2.112402}, {1.539648, 0.183143, 0.457675, 1.814180}},
};

// 255 / 219, which stretches the limited luma span to full scale. An 8-bit Y' of 235 gives (235 -
// 16) x 256 x 1.164384, about 65280, which is 255 x 256.
const double kLimitedGain = 1.164384;

// The formula of (matrix, range) for 8-bit or 16-bit samples; null when the
// range or the matrix is outside the table, with the condition to log.
const char* ImportFormula(int matrix, int range, bool eightBit, YuvToRgb& k)
{
    // The result is null once k is filled in, otherwise the text to log, with k left untouched.
    // Range is tested before matrix, so when both are outside the table the log names the range.
    if (range != 1 && range != 2)
        return "unsupported range";
    for (const ImportCoeffs& c : kImportCoeffs) {
        if (matrix != c.matrix[0] && matrix != c.matrix[1])
            continue;
        const double* abcd = range == 2 ? c.limited : c.full;
        // Samples of 8 bits are scaled by 256 onto the 16-bit scale, so both depths share one set
        // of coefficients.
        k.unit = eightBit ? 256 : 1;
        // mid and black are in the units of the stored sample, because they are subtracted before
        // the scaling. 16 at 8 bits and 4096 at 16 bits are the same level: 16 x 256 = 4096.
        k.mid = eightBit ? 128 : 32768;
        k.black = range == 2 ? (eightBit ? 16 : 4096) : 0;
        k.gain = range == 2 ? kLimitedGain : 1.0;
        k.a = abcd[0];
        k.b = abcd[1];
        k.c = abcd[2];
        k.d = abcd[3];
        return nullptr;
    }
    return "unsupported matrix";
}

// One row through the plain loop, or a frame's rows through the vector
// kernel (the last width % 8 pixels of each row through the plain loop).
void ImportRows(Yuv422 layout, const unsigned char* in, std::int64_t pitch, char* out, int width, int height,
                bool bottomUp, const YuvToRgb& k)
{
    // Two pixels share four samples (two luma, one Cb, one Cr), so a pair takes 4 bytes at 8 bits
    // and 8 bytes at 16 bits.
    const int pairBytes = layout == Yuv422::Uyvy16Be ? 8 : 4;
    // The largest multiple of 8 not above width, the part left to the vector kernel. It is even,
    // so the split never falls inside a pair. With width 1918, done is 1912 and the plain loop
    // takes 6 pixels.
    const int done = width - width % 8;
    for (int y = 0; y < height; ++y) {
        // Only the source row depends on bottomUp. Output rows are written in order of y with no
        // gap, 8 bytes a pixel, so the result is always stored from the same end.
        const unsigned char* src = in + StoredRow(y, height, bottomUp) * pitch;
        char* dst = out + 8LL * width * y;
        // A false return means the kernel did not do the row, and the plain loop then converts all
        // of it. On true only the tail is left: for an 8-bit width of 18 it starts 32 bytes into
        // the source and 128 bytes into the output and covers 2 pixels.
        if (OmekPixelKernels::ImportYuvAvx2(layout, src, dst, width, k))
            OmekPixelKernels::ImportYuvPlain(layout, src + pairBytes * (done / 2), dst + 8 * done, width - done, k);
        else
            OmekPixelKernels::ImportYuvPlain(layout, src, dst, width, k);
    }
}

// Converts one row, always with the plain loop, and works the formula out anew on each call. It
// has no buffer sizes to check against, so the caller must supply 8 x width output bytes and a
// full input row. Failures are logged under the member name given but always with kSource as the
// source.
bool RowConverter(const char* member, int line, Yuv422 layout, char* outRow, const char* inRow, int width, int matrix,
                  int range)
{
    // An odd width would leave a last pixel without a complete Cb Y' Cr Y' group, so it is refused
    // before the loop that works in pairs.
    if (!outRow || !inRow || width <= 0 || width % 2) {
        Fail(kSource, line, member, "invalid parameters");
        return false;
    }
    YuvToRgb k;
    if (const char* error = ImportFormula(matrix, range, layout != Yuv422::Uyvy16Be, k)) {
        Fail(kSource, line, member, error);
        return false;
    }
    OmekPixelKernels::ImportYuvPlain(layout, reinterpret_cast<const unsigned char*>(inRow), outRow, width, k);
    return true;
}

// Works the formula out once and converts the whole frame through ImportRows. It tests neither
// pointers, sizes nor an even width, so ImportYuvFrame must have done so first; the only failure
// left here is a matrix or range outside the table.
bool VectorFrame(const char* member, int line, Yuv422 layout, char* out, const char* in, int pitch, int width,
                 int height, bool bottomUp, int matrix, int range)
{
    YuvToRgb k;
    if (const char* error = ImportFormula(matrix, range, layout != Yuv422::Uyvy16Be, k)) {
        Fail(kSource, line, member, error);
        return false;
    }
    ImportRows(layout, reinterpret_cast<const unsigned char*>(in), pitch, out, width, height, bottomUp, k);
    return true;
}

// The names one frame import logs under.
struct YuvNames {
    // The prefix used for the frame's own log lines. The row and vector names are logged under
    // kSource instead, whatever is set here.
    const char* source;
    const char* member;     // "OmekIo::ImportYuv8"
    // A format with two %d, filled with width and height when OddWidth logs an odd width; a
    // replacement must keep both in that order.
    const char* formatLine; // "YUV422 8 bit image is %d * %d??"
    const char* rowFailed;  // "CppImportYuv8() failed"
    const char* row;        // "OmekIo::CppImportYuv8"
    const char* vector;     // "OmekIo::Sse2ImportYuv8"
};

// Shared by ImportYuv8 and ImportYuy2, so a YUY2 frame that fails after its own checks is logged
// under the 8-bit names.
const YuvNames kYuv8 = {OMEK_CONVERT_SOURCE,      "OmekIo::ImportYuv8",    "YUV422 8 bit image is %d * %d??",
                        "CppImportYuv8() failed", "OmekIo::CppImportYuv8", "OmekIo::Sse2ImportYuv8"};

// An 8-bit or 16-bit frame: odd width, the checks, then the vectorised frame
// when the processor has SSE2 and the output is 16-byte aligned, else row by
// row. Both give the same bytes; they differ in what they log for a matrix
// or range outside the table.
bool ImportYuvFrame(const YuvNames& names, int line, Yuv422 layout, char* out, int outSize, const char* in, int inSize,
                    int pitch, int width, int height, bool bottomUp, int matrix, int range)
{
    // Tested before the general checks so that an odd width gets its own message with the image
    // size instead of "invalid parameters".
    if (OddWidth(names.source, line, names.member, names.formatLine, width, height))
        return false;
    // Bytes of samples in a row: 2 a pixel at 8 bits, 4 at 16 bits. For width 1920 that is 3840 or
    // 7680.
    const std::int64_t minPitch = (layout == Yuv422::Uyvy16Be ? 4LL : 2LL) * width;
    if (!ImportValid(out, outSize, in, inSize, pitch, width, height, minPitch)) {
        Fail(names.source, line, names.member, "invalid parameters");
        return false;
    }
    // The choice decides which names are logged, not the pixels. A wrong matrix or range gives one
    // line under names.vector here, but two lines on the row path, one under names.row and then
    // names.rowFailed under names.member.
    if (QemCore::Sse2Available && reinterpret_cast<std::uintptr_t>(out) % 16 == 0)
        return VectorFrame(names.vector, line, layout, out, in, pitch, width, height, bottomUp, matrix, range);
    for (int y = 0; y < height; ++y) {
        const char* src = in + StoredRow(y, height, bottomUp) * pitch;
        // Matrix and range are the same for all rows, so a value outside the table fails at the
        // first row, before any output is written.
        if (!RowConverter(names.row, line, layout, out + 8LL * width * y, src, width, matrix, range)) {
            Fail(names.source, line, names.member, names.rowFailed);
            return false;
        }
    }
    return true;
}

} // namespace

// The output row is 8 x width bytes, four 16-bit channels a pixel. The caller answers for both
// buffer lengths, since neither is passed in.
bool OmekPixelConvert::CppImportYuv8(char* outRow, const char* inRow, int width, int matrix, int range)
{
    return RowConverter("OmekIo::CppImportYuv8", __LINE__, Yuv422::Uyvy8, outRow, inRow, width, matrix, range);
}

bool OmekPixelConvert::CppImportYuv16Be(char* outRow, const char* inRow, int width, int matrix, int range)
{
    return RowConverter("OmekIo::CppImportYuv16Be", __LINE__, Yuv422::Uyvy16Be, outRow, inRow, width, matrix, range);
}

bool OmekPixelConvert::ImportYuv8(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                                  bool bottomUp, int matrix, int range)
{
    return ImportYuvFrame(kYuv8, __LINE__, Yuv422::Uyvy8, out, outSize, in, inSize, pitch, width, height, bottomUp,
                          matrix, range);
}

bool OmekPixelConvert::ImportYuy2(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                                  bool bottomUp, int matrix, int range)
{
    // These tests are repeated inside ImportYuvFrame. They come first here so that a bad size or
    // an odd width is logged as ImportYuy2; a matrix or range error found later carries the names
    // in kYuv8.
    if (OddWidth(kSource, __LINE__, "OmekIo::ImportYuy2", kYuv8.formatLine, width, height))
        return false;
    if (!ImportValid(out, outSize, in, inSize, pitch, width, height, 2LL * width)) {
        Fail(kSource, __LINE__, "OmekIo::ImportYuy2", "invalid parameters");
        return false;
    }
    // The 8-bit import on the YUY2 byte positions.
    return ImportYuvFrame(kYuv8, __LINE__, Yuv422::Yuy2, out, outSize, in, inSize, pitch, width, height, bottomUp,
                          matrix, range);
}

bool OmekPixelConvert::ImportYuv16BeLogged(const char* source, char* out, int outSize, const char* in, int inSize,
                                           int pitch, int width, int height, bool bottomUp, int matrix, int range)
{
    // The structure lives on the stack and holds pointers only. That is enough because
    // ImportYuvFrame uses it during the call and does not keep it; source has to stay valid just
    // as long.
    const YuvNames names = {source,
                            "OmekIo::ImportYuv16Be",
                            "YUV422 16 bit image is %d * %d??",
                            "CppImportYuv16Be() failed",
                            "OmekIo::CppImportYuv16Be",
                            "OmekIo::Sse2ImportYuv16Be"};
    return ImportYuvFrame(names, __LINE__, Yuv422::Uyvy16Be, out, outSize, in, inSize, pitch, width, height, bottomUp,
                          matrix, range);
}

bool OmekPixelConvert::ImportYuv16Be(char* out, int outSize, const char* in, int inSize, int pitch, int width,
                                     int height, bool bottomUp, int matrix, int range)
{
    return ImportYuv16BeLogged(kSource, out, outSize, in, inSize, pitch, width, height, bottomUp, matrix, range);
}

// ---------------------------------------------------------------------------
// 10-bit imports: each stored row unpacked into 16-bit big-endian Cb Y' Cr
// Y' samples (v << 6) in a scratch row, then imported as a one-row frame.

namespace {

using Packing = OmekPixelKernels::Word10;

// A page-aligned scratch row of at least bytes bytes, zeroed; null after
// logging failed.
char* Scratch(QemCore::Blob& blob, std::int64_t bytes, int line, const char* member, const char* failed)
{
    // The upper limit is the largest multiple of 4096 an int can hold, so the cast below cannot
    // overflow. A size outside the limits skips the allocation, leaves data null and ends in the
    // same failure message as a refused allocation.
    if (bytes > 0 && bytes <= 0x7FFFF000)
        blob.Allocate(static_cast<int>(bytes));
    if (!blob.data) {
        Fail(kSource, line, member, failed);
        return nullptr;
    }
    // Clears the whole allocation, not only the bytes asked for. ExportWords relies on this:
    // samples behind the row's last real one must read as zero when the final word is packed.
    std::memset(blob.data, 0, static_cast<std::size_t>(blob.allocated));
    return blob.data;
}

const char* const kAllocFailed = "_aligned_malloc()/memalign() failed";

// Shared by the imports whose 10-bit samples come three to a 32-bit word; packing alone tells them
// apart. Rows before a failing one stay converted in out. The blob owns the scratch row and must
// outlive the loop, as row is only a pointer into it.
bool ImportWords(const char* member, int line, Packing packing, char* out, int outSize, const char* in, int inSize,
                 int pitch, int width, int height, bool bottomUp, int matrix, int range)
{
    // The 2 x width samples of a row, three to a word, rounded up. Width 1920 has 3840 samples in
    // exactly 1280 words; width 1280 has 2560 samples, which need 854 words with two sample places
    // left over.
    const std::int64_t words = (2LL * width + 2) / 3;
    if (!ImportValid(out, outSize, in, inSize, pitch, width, height, 4 * words)) {
        Fail(kSource, line, member, "invalid parameters");
        return false;
    }
    QemCore::Blob blob;
    // Unpacking fills whole words, so it can write up to 2 x width + 2 samples of 2 bytes each,
    // more than the row really has. For width 1280 that is 5124 bytes against 5120 of real
    // samples; a buffer of only 4 x width bytes would be overrun.
    unsigned char* row =
        reinterpret_cast<unsigned char*>(Scratch(blob, 2 * (2LL * width + 2) + 8, line, member, kAllocFailed));
    if (!row)
        return false;
    // Just the real samples, 2 a pixel at 2 bytes each. The left-over places of the last word lie
    // behind this length and are not imported.
    const int rowBytes = 4 * width;
    for (int y = 0; y < height; ++y) {
        const unsigned char* src = reinterpret_cast<const unsigned char*>(in) + StoredRow(y, height, bottomUp) * pitch;
        // The vector unpacker reports whether it did the row; if not, the plain one does the same
        // words into the same scratch row.
        if (!OmekPixelKernels::Unpack10Avx2(packing, src, row, words))
            OmekPixelKernels::Unpack10Plain(packing, src, row, words);
        // bottomUp is passed as false because StoredRow has already picked the source row. For an
        // even width 8 x width is a multiple of 16, so each output row has the alignment of out
        // and the whole frame takes the same path in ImportYuvFrame.
        if (!OmekPixelConvert::ImportYuv16Be(out + 8LL * width * y, 8 * width, reinterpret_cast<char*>(row), rowBytes,
                                             rowBytes, width, 1, false, matrix, range)) {
            Fail(kSource, line, member, "ImportYuv16Be() failed");
            return false;
        }
    }
    return true;
}

} // namespace

bool OmekPixelConvert::ImportCineonYuv10Be(char* out, int outSize, const char* in, int inSize, int pitch, int width,
                                           int height, bool bottomUp, int matrix, int range)
{
    return ImportWords("OmekIo::ImportCineonYuv10Be", __LINE__, Packing::CineonBe, out, outSize, in, inSize, pitch,
                       width, height, bottomUp, matrix, range);
}

// Uses the same packing as ImportCineonYuv10Be and so gives the same pixels; the two differ only
// in the name they log.
bool OmekPixelConvert::ImportYuv10(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                                   bool bottomUp, int matrix, int range)
{
    return ImportWords("OmekIo::ImportYuv10", __LINE__, Packing::CineonBe, out, outSize, in, inSize, pitch, width,
                       height, bottomUp, matrix, range);
}

bool OmekPixelConvert::ImportDpxYuv10Be(char* out, int outSize, const char* in, int inSize, int pitch, int width,
                                        int height, bool bottomUp, int matrix, int range)
{
    return ImportWords("OmekIo::ImportDpxYuv10Be", __LINE__, Packing::DpxBe, out, outSize, in, inSize, pitch, width,
                       height, bottomUp, matrix, range);
}

bool OmekPixelConvert::ImportDpxYuv10Le(char* out, int outSize, const char* in, int inSize, int pitch, int width,
                                        int height, bool bottomUp, int matrix, int range)
{
    return ImportWords("OmekIo::ImportDpxYuv10Le", __LINE__, Packing::DpxLe, out, outSize, in, inSize, pitch, width,
                       height, bottomUp, matrix, range);
}

bool OmekPixelConvert::ImportYuv10QemOld(char* out, int outSize, const char* in, int inSize, int pitch, int width,
                                         int height, bool bottomUp, int matrix, int range)
{
    return ImportWords("OmekIo::ImportYuv10QemOld", __LINE__, Packing::QemOld, out, outSize, in, inSize, pitch, width,
                       height, bottomUp, matrix, range);
}

bool OmekPixelConvert::ImportDNxPackedYuv10(char* out, int outSize, const char* in, int inSize, int pitch, int width,
                                            int height, bool bottomUp, int matrix, int range)
{
    const char* member = "OmekIo::ImportDNxPackedYuv10";
    // A pair takes 5 bytes: 1 with the low bits of its four samples and 4 with their high bytes.
    const std::int64_t pairs = width / 2;
    // The two blocks are walked forwards only, so a bottom-up frame is turned down with the same
    // message as a bad size.
    if (!ImportValid(out, outSize, in, inSize, pitch, width, height, 5 * pairs) || bottomUp) {
        Fail(kSource, __LINE__, member, "invalid parameters");
        return false;
    }
    QemCore::Blob blob;
    unsigned char* row = reinterpret_cast<unsigned char*>(Scratch(blob, 4LL * width, __LINE__, member, kAllocFailed));
    if (!row)
        return false;
    // The low-bit block from the frame start, the high-byte block behind it.
    const unsigned char* low = reinterpret_cast<const unsigned char*>(in);
    // The low block holds one byte a pair for the whole frame, so it ends after height x pairs
    // bytes. For 1920 x 1080 the high bytes start at 1080 x 960 = 1036800.
    const unsigned char* high = low + height * pairs;
    // Both pointers advance by the packed row length and not by pitch: pairs bytes in the low
    // block, 4 x pairs in the high one.
    for (int y = 0; y < height; ++y, low += pairs, high += 4 * pairs) {
        // Sample k takes its two low bits from bits 7 - 2k and 6 - 2k. A high byte of 0x80 with
        // low bits 10 gives 0x80 x 4 + 2 = 514, stored as 514 << 6 = 32896, big-endian as the
        // 16-bit import expects.
        for (std::int64_t j = 0; j < pairs; ++j) {
            const std::uint32_t bits = low[j];
            for (int k = 0; k < 4; ++k)
                PutBe16(row + 8 * j + 2 * k,
                        (static_cast<std::uint32_t>(high[4 * j + k]) << 2 | (bits >> (6 - 2 * k) & 3)) << 6);
        }
        if (!ImportYuv16Be(out + 8LL * width * y, 8 * width, reinterpret_cast<char*>(row), 4 * width, 4 * width, width,
                           1, false, matrix, range)) {
            Fail(kSource, __LINE__, member, "ImportYuv16Be() failed");
            return false;
        }
    }
    return true;
}

namespace {

// Five bytes per four stored samples: bits 9-2 of each in bytes 0-3, bits
// 1-0 of sample k in bits 7 - 2k and 6 - 2k of byte 4. order: the stream
// position (Cb 0, Y'0 1, Cr 2, Y'1 3) of each stored sample.
bool ImportPacked10(const char* member, int line, const int order[4], char* out, int outSize, const char* in,
                    int inSize, int pitch, int width, int height, int matrix, int range)
{
    const std::int64_t pairs = width / 2;
    if (!ImportValid(out, outSize, in, inSize, pitch, width, height, 5 * pairs)) {
        Fail(kSource, line, member, "invalid parameters");
        return false;
    }
    // Eight bytes a pair once unpacked, four samples of 2 bytes, which makes 4 x width bytes for
    // an even width.
    QemCore::Blob temp;
    unsigned char* row =
        reinterpret_cast<unsigned char*>(Scratch(temp, 4LL * width, line, member, "temp.GetBuffer() failed"));
    if (!row)
        return false;
    const unsigned char* src = reinterpret_cast<const unsigned char*>(in);
    for (int y = 0; y < height; ++y) {
        // src is not reset at the start of a row, so it runs through the frame in steps of 5
        // bytes. order moves each sample to its place in Cb Y' Cr Y': with the YUY2 order, stored
        // sample 1 is Cb and goes to the first 2 bytes of the pair.
        for (std::int64_t j = 0; j < pairs; ++j, src += 5)
            for (int k = 0; k < 4; ++k)
                PutBe16(row + 8 * j + 2 * order[k],
                        (static_cast<std::uint32_t>(src[k]) << 2 | (src[4] >> (6 - 2 * k) & 3)) << 6);
        // This calls the OmekCsc import, unlike ImportWords and ImportDNxPackedYuv10, which use
        // the one in OmekPixelConvert. A change to ImportFormula should therefore not be assumed
        // to reach these two packings.
        if (!OmekCsc::ImportYuv16Be(out + 8LL * width * y, 8 * width, reinterpret_cast<char*>(row), 4 * width,
                                    4 * width, width, 1, false, matrix, range)) {
            Fail(kSource, line, member, "ImportYuv16Be() failed");
            return false;
        }
    }
    return true;
}

} // namespace

bool OmekPixelConvert::ImportYuy2_10(char* out, int outSize, const char* in, int inSize, int pitch, int width,
                                     int height, bool, int matrix, int range)
{
    // Indexed by stored position, giving the stream position, not the reverse.
    const int order[4] = {1, 0, 3, 2}; // Y'0 Cb Y'1 Cr
    return ImportPacked10("OmekIo::ImportYuy2_10", __LINE__, order, out, outSize, in, inSize, pitch, width, height,
                          matrix, range);
}

bool OmekPixelConvert::ImportUyvy_10(char* out, int outSize, const char* in, int inSize, int pitch, int width,
                                     int height, bool, int matrix, int range)
{
    const int order[4] = {0, 1, 2, 3};
    return ImportPacked10("OmekIo::ImportUyvy_10", __LINE__, order, out, outSize, in, inSize, pitch, width, height,
                          matrix, range);
}

// ---------------------------------------------------------------------------
// Exports

namespace {

// ExportYuv8, ExportYuv16Be, ExportYuv16Le: odd width, bottom-up rows, the
// checks, then the filtering worker.
bool ExportYuvFrame(const char* member, int line, int bytesPerPixel, bool littleEndian, char* out, int* written,
                    int outSize, int pitch, const char* in, int inSize, int width, int height, bool bottomUp,
                    int matrix, int range)
{
    // Cleared before any test, so a caller that ignores the return value still sees 0 bytes when a
    // check refuses the frame.
    if (written)
        *written = 0;
    // The depth follows from the bytes a pixel: 2 means 8-bit samples, 4 means 16-bit ones. The
    // callers here pass only these two values, and littleEndian is set just with 4.
    const bool eightBit = bytesPerPixel == 2;
    if (OddWidth(kSource, line, member,
                 eightBit ? "YUV422 8 bit image is %d * %d??" : "YUV422 16 bit image is %d * %d??", width, height))
        return false;
    // Refused ahead of the size checks so that the log gives this reason even when the sizes are
    // wrong too. The worker below is then always told false for mirroring.
    if (bottomUp) {
        Fail(kSource, line, member, "unsupported vertical mirroring");
        return false;
    }
    if (!ExportValid(out, outSize, pitch, in, inSize, width, height,
                     static_cast<std::int64_t>(bytesPerPixel) * width)) {
        Fail(kSource, line, member, "invalid parameters");
        return false;
    }
    if (!QemCore::Csc::ExportYuvFilter(out, written, outSize, pitch, in, inSize, width, height, false, matrix, range,
                                       false, littleEndian, eightBit)) {
        Fail(kSource, line, member, "QemCore::Csc::ExportYuvFilter() failed");
        return false;
    }
    return true;
}

// Selects what makes the 16-bit row. Member and Filter reach ExportYuvFilter with the same
// arguments and so give the same samples; Member goes through ExportYuv16Be, which adds its own
// checks and log lines. Unfiltered uses the OmekCsc export instead.
enum class Stage { Member, Filter, Unfiltered };
using Words = OmekPixelKernels::Word10;

// A 16-bit sample to 10 bits: (s + 32) >> 6 with 1023 at the top, or s >> 6.
inline std::uint32_t To10(std::uint32_t s, bool round)
{
    if (!round)
        return s >> 6;
    // Without the top case the largest samples would round to 1024, which needs 11 bits: 65535 +
    // 32 = 65567, and 65567 >> 6 = 1024. 65472 is 1023 x 64. In mid range, 32800 rounds to 513 but
    // truncates to 512.
    const std::uint32_t t = s + 32;
    return t >= 65472 ? 1023 : t >> 6;
}

// The 16-bit big-endian stage of one row into the scratch row.
bool ExportStage(Stage stage, char* row, const char* in, int width, int matrix, int range)
{
    // The stage's byte count stays local. The caller's written is the frame total, and passing it
    // down would overwrite it with the size of one row.
    int written = 0;
    switch (stage) {
    case Stage::Member:
        return OmekPixelConvert::ExportYuv16Be(row, &written, 4 * width, 4 * width, in, 8 * width, width, 1, false,
                                               matrix, range);
    case Stage::Filter:
        return QemCore::Csc::ExportYuvFilter(row, &written, 4 * width, 4 * width, in, 8 * width, width, 1, false,
                                             matrix, range, false, false, false);
    case Stage::Unfiltered:
        break;
    }
    return OmekCsc::ExportYuv16Be(row, &written, 4 * width, 4 * width, in, 8 * width, width, 1, false, matrix, range);
}

// Makes each 16-bit row with ExportStage, then packs three samples to a 32-bit word. words sets
// the bit positions and byte order, round the step down to 10 bits. If a row fails, the rows
// before it stay in out while written remains 0.
bool ExportWords(const char* member, int line, Stage stage, Words words, bool round, char* out, int* written,
                 int outSize, int pitch, const char* in, int inSize, int width, int height, bool bottomUp, int matrix,
                 int range)
{
    if (written)
        *written = 0;
    // Words in a row, rounded up so that a last word with one or two samples is still stored.
    // Width 1280 gives 854 words, 3416 bytes.
    const std::int64_t count = (2LL * width + 2) / 3;
    if (!ExportValid(out, outSize, pitch, in, inSize, width, height, 4 * count)) {
        Fail(kSource, line, member, "invalid parameters");
        return false;
    }
    QemCore::Blob blob;
    // Packing reads 3 x count samples, at most 4 x width + 4 bytes, so the row must be longer than
    // the 4 x width bytes the stage produces.
    unsigned char* row = reinterpret_cast<unsigned char*>(Scratch(blob, 4LL * width + 12, line, member, kAllocFailed));
    if (!row)
        return false;
    for (int y = 0; y < height; ++y) {
        // Input rows are taken in order, 8 x width bytes apart. Mirroring is done on the output
        // side, through StoredRow, because the 16-bit export refuses bottomUp.
        if (!ExportStage(stage, reinterpret_cast<char*>(row), in + 8LL * width * y, width, matrix, range)) {
            Fail(kSource, line, member,
                 stage == Stage::Filter ? "QemCore::Csc::ExportYuvFilter() failed" : "ExportYuv16Be() failed");
            return false;
        }
        unsigned char* dst = reinterpret_cast<unsigned char*>(out) + StoredRow(y, height, bottomUp) * pitch;
        // The samples after the row's 2 x width, which the stage does not
        // write, stay zero in the scratch row and in the last word.
        if (!OmekPixelKernels::Pack10Avx2(words, round, row, dst, count))
            OmekPixelKernels::Pack10Plain(words, round, row, dst, count);
    }
    // Set only after the last row has been packed. The total counts whole rows of pitch bytes,
    // including any bytes between the packed words and the next row.
    if (written)
        *written = pitch * height;
    return true;
}

// The reverse of ImportDNxPackedYuv10: the same two blocks, filled from a 16-bit row. Samples are
// always rounded here, whichever stage is chosen; stage changes only how the 16-bit row is made
// and what is logged.
bool ExportDNx(const char* member, int line, Stage stage, char* out, int* written, int outSize, int pitch,
               const char* in, int inSize, int width, int height, bool bottomUp, int matrix, int range)
{
    if (written)
        *written = 0;
    const std::int64_t pairs = width / 2;
    if (!ExportValid(out, outSize, pitch, in, inSize, width, height, 5 * pairs) || bottomUp) {
        Fail(kSource, line, member, "invalid parameters");
        return false;
    }
    QemCore::Blob blob;
    unsigned char* row = reinterpret_cast<unsigned char*>(Scratch(blob, 4LL * width, line, member, kAllocFailed));
    if (!row)
        return false;
    unsigned char* low = reinterpret_cast<unsigned char*>(out);
    // Must match the offset the import uses, height x pairs from the frame start, or the low bits
    // would be read from the wrong place.
    unsigned char* high = low + height * pairs;
    for (int y = 0; y < height; ++y, low += pairs, high += 4 * pairs) {
        if (!ExportStage(stage, reinterpret_cast<char*>(row), in + 8LL * width * y, width, matrix, range)) {
            Fail(kSource, line, member,
                 stage == Stage::Filter ? "QemCore::Csc::ExportYuvFilter() failed" : "ExportYuv16Be() failed");
            return false;
        }
        // Each sample is split into its upper eight bits and its lower two, the first sample's
        // pair at the top of the shared byte. A first sample of 32800 becomes 513, so its high
        // byte is 128 and it adds 0x40 to the low byte.
        for (std::int64_t j = 0; j < pairs; ++j) {
            std::uint32_t bits = 0;
            for (int k = 0; k < 4; ++k) {
                const std::uint32_t s = To10(Be16(row + 8 * j + 2 * k), true);
                high[4 * j + k] = static_cast<unsigned char>(s >> 2);
                bits |= (s & 3) << (6 - 2 * k);
            }
            low[j] = static_cast<unsigned char>(bits);
        }
    }
    if (written)
        *written = pitch * height;
    return true;
}

} // namespace

bool OmekPixelConvert::ExportYuv8(char* out, int* written, int outSize, int pitch, const char* in, int inSize,
                                  int width, int height, bool bottomUp, int matrix, int range)
{
    return ExportYuvFrame("OmekIo::ExportYuv8", __LINE__, 2, false, out, written, outSize, pitch, in, inSize, width,
                          height, bottomUp, matrix, range);
}

bool OmekPixelConvert::ExportYuv16Be(char* out, int* written, int outSize, int pitch, const char* in, int inSize,
                                     int width, int height, bool bottomUp, int matrix, int range)
{
    return ExportYuvFrame("OmekIo::ExportYuv16Be", __LINE__, 4, false, out, written, outSize, pitch, in, inSize, width,
                          height, bottomUp, matrix, range);
}

bool OmekPixelConvert::ExportYuv16Le(char* out, int* written, int outSize, int pitch, const char* in, int inSize,
                                     int width, int height, bool bottomUp, int matrix, int range)
{
    return ExportYuvFrame("OmekIo::ExportYuv16Le", __LINE__, 4, true, out, written, outSize, pitch, in, inSize, width,
                          height, bottomUp, matrix, range);
}

// Truncates, where ExportYuv10 rounds with the same word layout, so the two can differ by one
// step: a sample of 32800 is stored as 512 here and as 513 there.
bool OmekPixelConvert::ExportCineonYuv10Be(char* out, int* written, int outSize, int pitch, const char* in, int inSize,
                                           int width, int height, bool bottomUp, int matrix, int range)
{
    return ExportWords("OmekIo::ExportCineonYuv10Be", __LINE__, Stage::Member, Words::CineonBe, false, out, written,
                       outSize, pitch, in, inSize, width, height, bottomUp, matrix, range);
}

// Same pixels as ExportCineonYuv10Be; calling the filter directly leaves out the nested
// ExportYuv16Be log lines.
bool OmekPixelConvert::ExportCineonYuv10BeFilter(char* out, int* written, int outSize, int pitch, const char* in,
                                                 int inSize, int width, int height, bool bottomUp, int matrix,
                                                 int range)
{
    return ExportWords("OmekIo::ExportCineonYuv10BeFilter", __LINE__, Stage::Filter, Words::CineonBe, false, out,
                       written, outSize, pitch, in, inSize, width, height, bottomUp, matrix, range);
}

bool OmekPixelConvert::ExportYuv10(char* out, int* written, int outSize, int pitch, const char* in, int inSize,
                                   int width, int height, bool bottomUp, int matrix, int range)
{
    return ExportWords("OmekIo::ExportYuv10", __LINE__, Stage::Member, Words::CineonBe, true, out, written, outSize,
                       pitch, in, inSize, width, height, bottomUp, matrix, range);
}

bool OmekPixelConvert::ExportYuv10Filter(char* out, int* written, int outSize, int pitch, const char* in, int inSize,
                                         int width, int height, bool bottomUp, int matrix, int range)
{
    return ExportWords("OmekIo::ExportYuv10Filter", __LINE__, Stage::Filter, Words::CineonBe, true, out, written,
                       outSize, pitch, in, inSize, width, height, bottomUp, matrix, range);
}

bool OmekPixelConvert::ExportDpxYuv10Be(char* out, int* written, int outSize, int pitch, const char* in, int inSize,
                                        int width, int height, bool bottomUp, int matrix, int range)
{
    return ExportWords("OmekIo::ExportDpxYuv10Be", __LINE__, Stage::Member, Words::DpxBe, false, out, written, outSize,
                       pitch, in, inSize, width, height, bottomUp, matrix, range);
}

bool OmekPixelConvert::ExportDpxYuv10BeFilter(char* out, int* written, int outSize, int pitch, const char* in,
                                              int inSize, int width, int height, bool bottomUp, int matrix, int range)
{
    return ExportWords("OmekIo::ExportDpxYuv10BeFilter", __LINE__, Stage::Filter, Words::DpxBe, false, out, written,
                       outSize, pitch, in, inSize, width, height, bottomUp, matrix, range);
}

// The chroma comes from the OmekCsc stage, so its samples need not equal those of ExportDpxYuv10Be
// for the same picture, apart from the byte order.
bool OmekPixelConvert::ExportDpxYuv10Le(char* out, int* written, int outSize, int pitch, const char* in, int inSize,
                                        int width, int height, bool bottomUp, int matrix, int range)
{
    return ExportWords("OmekIo::ExportDpxYuv10Le", __LINE__, Stage::Unfiltered, Words::DpxLe, false, out, written,
                       outSize, pitch, in, inSize, width, height, bottomUp, matrix, range);
}

bool OmekPixelConvert::ExportDNxPackedYuv10(char* out, int* written, int outSize, int pitch, const char* in, int inSize,
                                            int width, int height, bool bottomUp, int matrix, int range)
{
    return ExportDNx("OmekIo::ExportDNxPackedYuv10", __LINE__, Stage::Member, out, written, outSize, pitch, in, inSize,
                     width, height, bottomUp, matrix, range);
}

bool OmekPixelConvert::ExportDNxPackedYuv10Filter(char* out, int* written, int outSize, int pitch, const char* in,
                                                  int inSize, int width, int height, bool bottomUp, int matrix,
                                                  int range)
{
    return ExportDNx("OmekIo::ExportDNxPackedYuv10Filter", __LINE__, Stage::Filter, out, written, outSize, pitch, in,
                     inSize, width, height, bottomUp, matrix, range);
}

bool OmekPixelConvert::ExportYuy2_10(char*, int* written, int, int, const char*, int, int, int, bool, int, int)
{
    if (written)
        *written = 0;
    Fail(kSource, __LINE__, "OmekIo::ExportYuy2_10", "not implemented yet");
    return false;
}

bool OmekPixelConvert::ExportUyvy_10(char*, int* written, int, int, const char*, int, int, int, bool, int, int)
{
    if (written)
        *written = 0;
    Fail(kSource, __LINE__, "OmekIo::ExportUyvy_10", "not implemented yet");
    return false;
}
