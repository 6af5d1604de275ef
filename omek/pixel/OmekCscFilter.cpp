// Y'CbCr 4:2:2 converters with chroma filtering, and the viewer's preview
// converter.
//
// Chroma is co-sited with the even pixel of each pair. On import the chroma
// of an odd pixel is interpolated with an 8-tap half-pixel filter over the
// Cb (or Cr) samples of the row; on export every pixel's chroma is computed,
// low-pass filtered with a 15-tap half-band filter centred on the even pixel
// and the odd pixels' chroma dropped.
//
// The interpolation weights are multiples of 1/16384 (of 1/64 on the 8-bit
// scale), so the filtered chroma is an integer sum divided by a power of two:
// computing it in integers gives exactly the double the filter formula gives,
// whatever the order of the terms.

#include "omek/pixel/OmekCscFilter.h"
#include "omek/pixel/Csc.h"
#include "omek/pixel/CscPreview.h"
#include "omek/pixel/OmekPixelKernels.h"
#include "omek/pixel/OmekPixelLog.h"
#include "platform/qemlog/OmekLog.h"
#include "qemcore/Blob.h"

#include <cstdint>
#include <cstring>

namespace {

using QemCore::Csc::Coeffs;

// ---------------------------------------------------------------------------
// Samples of one stored 4:2:2 row (Cb, Y'0, Cr, Y'1 per pair), by index.

struct Samples8 {
    static constexpr int kMidSum = 256; // twice the chroma midpoint
    const unsigned char* s;
    int operator[](int i) const { return s[i]; }
};

// 8-bit samples in 32-bit words whose bytes are reversed (the second
// generation of DPX, big-endian): sample i sits at byte i ^ 3.
struct Samples8Swapped {
    static constexpr int kMidSum = 256;
    const unsigned char* s;
    int operator[](int i) const { return s[i ^ 3]; }
};

struct Samples16Le {
    static constexpr int kMidSum = 65536;
    const unsigned char* s;
    int operator[](int i) const { return s[2 * i] | s[2 * i + 1] << 8; }
};

struct Samples16Be {
    static constexpr int kMidSum = 65536;
    const unsigned char* s;
    int operator[](int i) const { return s[2 * i] << 8 | s[2 * i + 1]; }
};

// The interpolation filter in units of 1/16384: tap pair k reads the samples
// at offsets kLeft[k] and kRight[k] from the current pair.
const int kLeft[4] = {0, -4, -8, -12};
const int kRight[4] = {4, 8, 12, 16};
const int kWeight[4] = {10194, -2756, 1090, -353};

// The sample read for a tap at offset o from the pair at p (component first
// = 0 for Cb, 2 for Cr; o includes it) in a row of n samples. A tap before
// the row start reads position |o|, one at or beyond the end reads n - o.
// Rows under 10 pixels would put such substitutes outside the row: they are
// kept on the first or last sample of their component.
inline int TapPosition(int p, int o, int n, int first)
{
    int position = p + o;
    if (position < 0)
        position = -o;
    else if (position >= n)
        position = n - o;
    if (position < first)
        position = first;
    else if (position > n - 4 + first)
        position = n - 4 + first;
    return position;
}

// The filter sum (16384 x the filtered chroma difference) for the odd pixel
// of the pair at sample p; component 0 for Cb, 2 for Cr.
template <class S> inline std::int64_t FilterSum(const S& row, int p, int component, int n, bool edge)
{
    std::int64_t sum = 0;
    for (int k = 0; k < 4; ++k) {
        int a = p + component + kLeft[k], b = p + component + kRight[k];
        if (edge) {
            a = TapPosition(p, component + kLeft[k], n, component);
            b = TapPosition(p, component + kRight[k], n, component);
        }
        sum += static_cast<std::int64_t>(kWeight[k]) * (row[a] + row[b] - S::kMidSum);
    }
    return sum;
}

// Pairs whose taps all lie inside the row: 16 <= p + 4 <= n - 16.
inline bool NeedsEdgeRule(int p, int n)
{
    return p + 4 < 16 || p + 4 > n - 16;
}

// 16-bit component: <= 0 gives 0, >= 65535 gives 65535, else rounded.
inline std::uint16_t To16(double value)
{
    if (value <= 0)
        return 0;
    if (value >= 65535)
        return 65535;
    return static_cast<std::uint16_t>(static_cast<int>(value + 0.5));
}

// 8-bit component from the 16-bit scale: <= 0 gives 0, >= 65280 gives 255.
inline unsigned char To8(double value)
{
    if (value <= 0)
        return 0;
    if (value >= 65280)
        return 255;
    return static_cast<unsigned char>(static_cast<int>(value / 256 + 0.5));
}

inline void StorePixel16(char* out, std::uint16_t r, std::uint16_t g, std::uint16_t b, std::uint16_t a)
{
    const std::uint64_t pixel = static_cast<std::uint64_t>(r) | static_cast<std::uint64_t>(g) << 16 |
                                static_cast<std::uint64_t>(b) << 32 | static_cast<std::uint64_t>(a) << 48;
    std::memcpy(out, &pixel, 8);
}

// One row into the internal image. The row workers take R from y and v and B
// from y and u only.
template <class S, bool EightBit>
void ImportRow(const S& row, char* out, int width, const Coeffs& c, int firstPair = 0, int endPair = -1)
{
    const int n = 2 * width;
    if (endPair < 0)
        endPair = width / 2;
    out += 16 * firstPair;
    const double(&m)[3][3] = c.matrix;
    const int offset = EightBit ? c.lumaOffset8 : c.lumaOffset16;
    const double scale = EightBit ? 1.0 / 64 : 1.0 / 16384;
    auto store = [&](char* dst, double y, double u, double v) {
        StorePixel16(dst, To16(m[0][0] * y + m[0][2] * v), To16(m[1][0] * y + m[1][1] * u + m[1][2] * v),
                     To16(m[2][0] * y + m[2][1] * u), 65535);
    };
    for (int p = 4 * firstPair; p < 4 * endPair; p += 4, out += 16) {
        const bool edge = NeedsEdgeRule(p, n);
        const int y0 = EightBit ? (row[p + 1] - offset) * 256 : row[p + 1] - offset;
        const int y1 = EightBit ? (row[p + 3] - offset) * 256 : row[p + 3] - offset;
        const int u0 = EightBit ? (row[p] - 128) * 256 : row[p] - 32768;
        const int v0 = EightBit ? (row[p + 2] - 128) * 256 : row[p + 2] - 32768;
        const double u1 = static_cast<double>(FilterSum(row, p, 0, n, edge)) * scale;
        const double v1 = static_cast<double>(FilterSum(row, p, 2, n, edge)) * scale;
        store(out, y0, u0, v0);
        store(out + 8, y1, u1, v1);
    }
}

// An 8-bit row in stream order: the pairs that need no edge rule through
// the AVX2 form when the processor has it (the same bytes), the others and
// every pair on other processors through the plain loop.
void ImportRow8(const unsigned char* in, char* out, int width, const Coeffs& c)
{
    const int pairs = width / 2;
    if (pairs >= 8 && QemCore::Csc::ImportFilterPairsAvx2(in, out, width, c, 3, pairs - 4)) {
        ImportRow<Samples8, true>(Samples8{in}, out, width, c, 0, 3);
        ImportRow<Samples8, true>(Samples8{in}, out, width, c, pairs - 4, pairs);
        return;
    }
    ImportRow<Samples8, true>(Samples8{in}, out, width, c);
}

} // namespace

void QemCore::Csc::ImportFilterRowPlain(const unsigned char* in, char* out, int width, const Coeffs& c, int firstPair,
                                        int endPair)
{
    ImportRow<Samples8, true>(Samples8{in}, out, width, c, firstPair, endPair);
}

// ---------------------------------------------------------------------------
// The preview converter. Its rows run through QemCore::Csc::PreviewRows, the
// vectorised forms of the plain loop below.

namespace QemCore {
namespace Csc {

void PreviewRowPlain(const unsigned char* in, unsigned char* out, int width, const Coeffs& c, int firstPair,
                     int endPair)
{
    const int n = 2 * width;
    const double(&m)[3][3] = c.matrix;
    const Samples8 row{in};
    auto store = [&](unsigned char* dst, double y, double u, double v) {
        dst[0] = To8(m[2][0] * y + m[2][1] * u + m[2][2] * v);
        dst[1] = To8(m[1][0] * y + m[1][1] * u + m[1][2] * v);
        dst[2] = To8(m[0][0] * y + m[0][1] * u + m[0][2] * v);
        dst[3] = 255;
    };
    for (int j = firstPair; j < endPair; ++j) {
        const int p = 4 * j;
        const bool edge = NeedsEdgeRule(p, n);
        const int y0 = (in[p + 1] - c.lumaOffset8) * 256, y1 = (in[p + 3] - c.lumaOffset8) * 256;
        const int u0 = (in[p] - 128) * 256, v0 = (in[p + 2] - 128) * 256;
        const double u1 = static_cast<double>(FilterSum(row, p, 0, n, edge)) / 64;
        const double v1 = static_cast<double>(FilterSum(row, p, 2, n, edge)) / 64;
        store(out + 8 * j, y0, u0, v0);
        store(out + 8 * j + 4, y1, u1, v1);
    }
}

void PreviewEdgesFor(int width, PreviewEdges& edges)
{
    edges = PreviewEdges();
    const int n = 2 * width, pairs = width / 2;
    for (int j = 0; j < pairs; ++j) {
        if (j >= 3 && j < pairs - 4)
            continue;
        const int p = 4 * j;
        for (int k = 0; k < 4; ++k) {
            edges.cb[edges.count][k] = TapPosition(p, kLeft[k], n, 0);
            edges.cb[edges.count][4 + k] = TapPosition(p, kRight[k], n, 0);
            edges.cr[edges.count][k] = TapPosition(p, 2 + kLeft[k], n, 2);
            edges.cr[edges.count][4 + k] = TapPosition(p, 2 + kRight[k], n, 2);
        }
        edges.pair[edges.count++] = j;
    }
}

} // namespace Csc
} // namespace QemCore

bool OmekCscFilter::Yuv8_To_Bgra8(char* out, int outSize, int outPitch, const char* in, int inSize, int inPitch,
                                  int width, int height, bool bottomUp, int standard, int range)
{
    if (width % 2) {
        GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_CSC_SOURCE "OmekIo::Yuv8_To_Bgra8 - odd line length");
        GlobalOmekLog.Logf(OmekLogError, __LINE__, OMEK_CSC_SOURCE "YUV422 8 bit image is %d * %d??", width, height);
        return false;
    }
    if (!out || !in || width <= 0 || height <= 0 || inPitch < 2LL * width ||
        inSize < static_cast<std::int64_t>(inPitch) * height || outPitch < 4LL * width ||
        outSize < static_cast<std::int64_t>(outPitch) * height) {
        GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_CSC_SOURCE "OmekIo::Yuv8_To_Bgra8 - invalid parameters");
        return false;
    }
    const Coeffs* c = QemCore::Csc::GetCoeffs(standard, range, 0);
    if (!c) {
        GlobalOmekLog.Log(OmekLogError, __LINE__,
                          OMEK_CSC_SOURCE "OmekIo::Yuv8_To_Bgra8 - QemCore::Csc::GetCoeffs() failed");
        return false;
    }
    QemCore::Csc::PreviewRows(reinterpret_cast<const unsigned char*>(in), inPitch,
                              reinterpret_cast<unsigned char*>(out), outPitch, width, height, bottomUp, *c);
    return true;
}

// ---------------------------------------------------------------------------
// Import filters

bool OmekCscFilter::CppImportYuv8Filter(char* outRow, const char* inRow, int width, int standard, int range)
{
    if (!outRow || !inRow || width < 0) {
        GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_CSC_SOURCE "OmekIo::CppImportYuv8Filter - invalid parameters");
        return false;
    }
    const Coeffs* c = QemCore::Csc::GetCoeffs(standard, range, 0);
    if (!c) {
        GlobalOmekLog.Log(OmekLogError, __LINE__,
                          OMEK_CSC_SOURCE "OmekIo::CppImportYuv8Filter - QemCore::Csc::GetCoeffs() failed");
        return false;
    }
    // Whole pairs only: the last pixel of an odd line has no chroma of its
    // own and is left alone; a line without a pair writes nothing.
    width -= width % 2;
    if (width == 0)
        return true;
    ImportRow8(reinterpret_cast<const unsigned char*>(inRow), outRow, width, *c);
    return true;
}

bool OmekCscFilter::CppImportYuv16Filter(char* outRow, const char* inRow, int width, int standard, int range)
{
    if (!outRow || !inRow || width <= 0 || width % 2) {
        GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_CSC_SOURCE "OmekIo::CppImportYuv16Filter - invalid parameters");
        return false;
    }
    const Coeffs* c = QemCore::Csc::GetCoeffs(standard, range, 0);
    if (!c) {
        GlobalOmekLog.Log(OmekLogError, __LINE__,
                          OMEK_CSC_SOURCE "OmekIo::CppImportYuv16Filter - QemCore::Csc::GetCoeffs() failed");
        return false;
    }
    ImportRow<Samples16Le, false>(Samples16Le{reinterpret_cast<const unsigned char*>(inRow)}, outRow, width, *c);
    return true;
}

bool OmekCscFilter::CppImportYuv16SwapFilter(char* outRow, const char* inRow, int width, int standard, int range)
{
    if (!outRow || !inRow || width <= 0 || width % 2) {
        GlobalOmekLog.Log(OmekLogError, __LINE__,
                          OMEK_CSC_SOURCE "OmekIo::CppImportYuv16SwapFilter - invalid parameters");
        return false;
    }
    const Coeffs* c = QemCore::Csc::GetCoeffs(standard, range, 0);
    if (!c) {
        GlobalOmekLog.Log(OmekLogError, __LINE__,
                          OMEK_CSC_SOURCE "OmekIo::CppImportYuv16SwapFilter - QemCore::Csc::GetCoeffs() failed");
        return false;
    }
    ImportRow<Samples16Be, false>(Samples16Be{reinterpret_cast<const unsigned char*>(inRow)}, outRow, width, *c);
    return true;
}

bool OmekCscFilter::CppImportDpxV2Yuv8LeFilter(char* outRow, const char* inRow, int width, int standard, int range)
{
    if (!outRow || !inRow || width <= 0 || width % 2) {
        GlobalOmekLog.Log(OmekLogError, __LINE__,
                          OMEK_CSC_SOURCE "OmekIo::CppImportDpxV2Yuv8LeFilter - invalid parameters");
        return false;
    }
    const Coeffs* c = QemCore::Csc::GetCoeffs(standard, range, 0);
    if (!c) {
        GlobalOmekLog.Log(OmekLogError, __LINE__,
                          OMEK_CSC_SOURCE "OmekIo::CppImportDpxV2Yuv8LeFilter - QemCore::Csc::GetCoeffs() failed");
        return false;
    }
    ImportRow8(reinterpret_cast<const unsigned char*>(inRow), outRow, width, *c);
    return true;
}

// The interpolation reads the samples through their reversed byte positions;
// its edge rule is that of the other row workers on the sample stream.
bool OmekCscFilter::CppImportDpxV2Yuv8BeFilter(char* outRow, const char* inRow, int width, int standard, int range)
{
    if (!outRow || !inRow || width <= 0 || width % 2) {
        GlobalOmekLog.Log(OmekLogError, __LINE__,
                          OMEK_CSC_SOURCE "OmekIo::CppImportDpxV2Yuv8BeFilter - invalid parameters");
        return false;
    }
    const Coeffs* c = QemCore::Csc::GetCoeffs(standard, range, 0);
    if (!c) {
        GlobalOmekLog.Log(OmekLogError, __LINE__,
                          OMEK_CSC_SOURCE "OmekIo::CppImportDpxV2Yuv8BeFilter - QemCore::Csc::GetCoeffs() failed");
        return false;
    }
    ImportRow<Samples8Swapped, true>(Samples8Swapped{reinterpret_cast<const unsigned char*>(inRow)}, outRow, width,
                                     *c);
    return true;
}

namespace {

// The frame walk of the three import filters. names: the entry, the row
// worker's failure text; bytesPerPixel: 2 (8-bit) or 4 (16-bit).
struct ImportNames {
    const char* oddWidth;
    const char* formatLine;
    const char* invalid;
    const char* workerFailed;
};

bool ImportFrame(const ImportNames& names, bool (*worker)(char*, const char*, int, int, int), int bytesPerPixel,
                 char* out, int outSize, const char* in, int inSize, int inPitch, int width, int height, bool bottomUp,
                 int standard, int range)
{
    if (width % 2) {
        GlobalOmekLog.Logf(OmekLogError, __LINE__, OMEK_CSC_SOURCE "%s", names.oddWidth);
        GlobalOmekLog.Logf(OmekLogError, __LINE__, names.formatLine, width, height);
        return false;
    }
    if (!out || !in || width <= 0 || height <= 0 || inPitch < static_cast<std::int64_t>(bytesPerPixel) * width ||
        inSize < static_cast<std::int64_t>(inPitch) * height ||
        outSize < static_cast<std::int64_t>(width) * height * 8) {
        GlobalOmekLog.Logf(OmekLogError, __LINE__, OMEK_CSC_SOURCE "%s", names.invalid);
        return false;
    }
    for (int i = 0; i < height; ++i) {
        const std::int64_t source = bottomUp ? height - 1 - i : i;
        if (!worker(out + static_cast<std::int64_t>(i) * width * 8, in + source * inPitch, width, standard, range)) {
            GlobalOmekLog.Logf(OmekLogError, __LINE__, OMEK_CSC_SOURCE "%s", names.workerFailed);
            return false;
        }
    }
    return true;
}

const ImportNames kImport8 = {
    "OmekIo::ImportYuv8Filter - odd line length", OMEK_CSC_SOURCE "YUV422 8 bit image is %d * %d??",
    "OmekIo::ImportYuv8Filter - invalid parameters", "OmekIo::ImportYuv8Filter - CppImportYuv8Filter() failed"};
const ImportNames kImport16 = {
    "OmekIo::ImportYuv16Filter - odd line length", OMEK_CSC_SOURCE "YUV422 16 bit image is %d * %d??",
    "OmekIo::ImportYuv16Filter - invalid parameters", "OmekIo::ImportYuv16Filter - CppImportYuv16Filter() failed"};
const ImportNames kImport16Swap = {"OmekIo::ImportYuv16SwapFilter - odd line length",
                                   OMEK_CSC_SOURCE "YUV422 16 bit image is %d * %d??",
                                   "OmekIo::ImportYuv16SwapFilter - invalid parameters",
                                   "OmekIo::ImportYuv16SwapFilter - CppImportYuv16SwapFilter() failed"};

} // namespace

bool OmekCscFilter::ImportYuv8Filter(char* out, int outSize, const char* in, int inSize, int inPitch, int width,
                                     int height, bool bottomUp, int standard, int range)
{
    return ImportFrame(kImport8, CppImportYuv8Filter, 2, out, outSize, in, inSize, inPitch, width, height, bottomUp,
                       standard, range);
}

bool OmekCscFilter::ImportYuv16Filter(char* out, int outSize, const char* in, int inSize, int inPitch, int width,
                                      int height, bool bottomUp, int standard, int range)
{
    return ImportFrame(kImport16, CppImportYuv16Filter, 4, out, outSize, in, inSize, inPitch, width, height, bottomUp,
                       standard, range);
}

bool OmekCscFilter::ImportYuv16SwapFilter(char* out, int outSize, const char* in, int inSize, int inPitch, int width,
                                          int height, bool bottomUp, int standard, int range)
{
    return ImportFrame(kImport16Swap, CppImportYuv16SwapFilter, 4, out, outSize, in, inSize, inPitch, width, height,
                       bottomUp, standard, range);
}

bool OmekCscFilter::ImportYuv16LeFilter(char* out, int outSize, const char* in, int inSize, int inPitch, int width,
                                        int height, bool bottomUp, int standard, int range)
{
    return ImportYuv16Filter(out, outSize, in, inSize, inPitch, width, height, bottomUp, standard, range);
}

bool OmekCscFilter::ImportYuv16BeFilter(char* out, int outSize, const char* in, int inSize, int inPitch, int width,
                                        int height, bool bottomUp, int standard, int range)
{
    return ImportYuv16SwapFilter(out, outSize, in, inSize, inPitch, width, height, bottomUp, standard, range);
}

// ---------------------------------------------------------------------------
// Unpack-and-filter importers: each row is unpacked into a page-aligned
// scratch row of 8-bit or 16-bit big-endian 4:2:2 and run through the
// matching import filter as a one-row image.

namespace {

enum class Packing { Yuy2, DNx, DpxBe, DpxLe, CineonBe, QemOld };

struct UnpackNames {
    const char* invalid;
    const char* allocation;
    const char* filterFailed;
};

inline void PutBe16(unsigned char* out, int sample10)
{
    const int v = sample10 << 6;
    out[0] = static_cast<unsigned char>(v >> 8);
    out[1] = static_cast<unsigned char>(v & 0xFF);
}

inline std::uint32_t Be32(const unsigned char* p)
{
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

inline std::uint32_t Le32(const unsigned char* p)
{
    return static_cast<std::uint32_t>(p[3]) << 24 | static_cast<std::uint32_t>(p[2]) << 16 |
           static_cast<std::uint32_t>(p[1]) << 8 | p[0];
}

// The three 10-bit samples of one word of a 10-bit word layout.
inline void WordSamples(Packing packing, const unsigned char* p, int s[3])
{
    switch (packing) {
    case Packing::DpxBe:
    case Packing::DpxLe: {
        const std::uint32_t v = packing == Packing::DpxBe ? Be32(p) : Le32(p);
        s[0] = v & 0x3FF;
        s[1] = (v >> 10) & 0x3FF;
        s[2] = (v >> 20) & 0x3FF;
        break;
    }
    case Packing::CineonBe: {
        const std::uint32_t v = Be32(p);
        s[0] = (v >> 22) & 0x3FF;
        s[1] = (v >> 12) & 0x3FF;
        s[2] = (v >> 2) & 0x3FF;
        break;
    }
    default: // QemOld
        s[0] = p[0] << 2 | (p[3] & 3);
        s[1] = p[1] << 2 | ((p[3] >> 2) & 3);
        s[2] = p[2] << 2 | ((p[3] >> 4) & 3);
        break;
    }
}

bool UnpackAndFilter(Packing packing, const UnpackNames& names, char* out, int outSize, const char* in, int inSize,
                     int inPitch, int width, int height, bool bottomUp, int standard, int range)
{
    const bool yuy2 = packing == Packing::Yuy2;
    bool valid = out && in && width > 0 && height > 0;
    if (valid && !yuy2)
        valid = outSize > 0 && inSize > 0 && inPitch > 0;
    if (valid) {
        const std::int64_t w = width;
        const std::int64_t minPitch = yuy2 ? 2 * w : packing == Packing::DNx ? w / 2 * 5 : (2 * w + 2) / 3 * 4;
        valid =
            inPitch >= minPitch && inSize >= static_cast<std::int64_t>(inPitch) * height && outSize >= w * height * 8;
    }
    if (valid && packing == Packing::DNx && bottomUp)
        valid = false;
    if (!valid) {
        GlobalOmekLog.Logf(OmekLogError, __LINE__, OMEK_CSC_SOURCE "%s", names.invalid);
        return false;
    }
    const std::int64_t scratchBytes = yuy2 ? 2LL * width : packing == Packing::DNx ? 4LL * width : 4LL * width + 4;
    QemCore::Blob scratch;
    if (scratchBytes <= 0x7FFFF000)
        scratch.Allocate(static_cast<int>(scratchBytes));
    if (!scratch.data) {
        GlobalOmekLog.Logf(OmekLogError, __LINE__, OMEK_CSC_SOURCE "%s", names.allocation);
        return false;
    }
    std::memset(scratch.data, 0, static_cast<size_t>(scratch.allocated));
    unsigned char* row = reinterpret_cast<unsigned char*>(scratch.data);
    const unsigned char* src = reinterpret_cast<const unsigned char*>(in);
    const int rowBytes = yuy2 ? 2 * width : 4 * width;
    const std::int64_t imagePitch = 8LL * width;
    const std::int64_t pairs = width / 2;
    for (int i = 0; i < height; ++i) {
        const std::int64_t source = bottomUp ? height - 1 - i : i;
        // An odd width is left to the filter, which refuses it; the scratch
        // row is not filled then, since the stored layouts have no whole
        // pairs to read.
        if (width % 2 == 0) {
            if (yuy2) {
                const unsigned char* s = src + source * inPitch;
                for (int b = 0; b < rowBytes; b += 2) {
                    row[b] = s[b + 1];
                    row[b + 1] = s[b];
                }
            } else if (packing == Packing::DNx) {
                const unsigned char* low = src + i * pairs;
                const unsigned char* high = src + height * pairs + i * 4 * pairs;
                for (std::int64_t j = 0; j < pairs; ++j) {
                    const int bits = low[j];
                    PutBe16(row + 8 * j, high[4 * j] << 2 | ((bits >> 6) & 3));
                    PutBe16(row + 8 * j + 2, high[4 * j + 1] << 2 | ((bits >> 4) & 3));
                    PutBe16(row + 8 * j + 4, high[4 * j + 2] << 2 | ((bits >> 2) & 3));
                    PutBe16(row + 8 * j + 6, high[4 * j + 3] << 2 | (bits & 3));
                }
            } else {
                const unsigned char* s = src + source * inPitch;
                const int words = (2 * width + 2) / 3;
                for (int k = 0; k < words; ++k) {
                    int samples[3];
                    WordSamples(packing, s + 4 * k, samples);
                    for (int t = 0; t < 3; ++t)
                        PutBe16(row + 2 * (3 * k + t), samples[t]);
                }
            }
        }
        char* outRow = out + i * imagePitch;
        const bool ok = yuy2 ? OmekCscFilter::ImportYuv8Filter(outRow, static_cast<int>(imagePitch), scratch.data,
                                                               rowBytes, rowBytes, width, 1, false, standard, range)
                             : OmekCscFilter::ImportYuv16BeFilter(outRow, static_cast<int>(imagePitch), scratch.data,
                                                                  rowBytes, rowBytes, width, 1, false, standard, range);
        if (!ok) {
            GlobalOmekLog.Logf(OmekLogError, __LINE__, OMEK_CSC_SOURCE "%s", names.filterFailed);
            return false;
        }
    }
    return true;
}

#define UNPACK_NAMES(member, filter)                                                                                   \
    {                                                                                                                  \
        "OmekIo::" member " - invalid parameter(s)", "OmekIo::" member " - _aligned_malloc()/memalign() failed",       \
            "OmekIo::" member " - " filter "() failed"                                                                 \
    }

const UnpackNames kYuy2 = UNPACK_NAMES("ImportYuy2Filter", "ImportYuv8Filter");
const UnpackNames kDNx = UNPACK_NAMES("ImportDNxPackedYuv10Filter", "ImportYuv16BeFilter");
const UnpackNames kDpxBe = UNPACK_NAMES("ImportDpxYuv10BeFilter", "ImportYuv16BeFilter");
const UnpackNames kDpxLe = UNPACK_NAMES("ImportDpxYuv10LeFilter", "ImportYuv16BeFilter");
const UnpackNames kCineon = UNPACK_NAMES("ImportCineonYuv10BeFilter", "ImportYuv16BeFilter");
const UnpackNames kQemOld = UNPACK_NAMES("ImportYuv10QemOldFilter", "ImportYuv16BeFilter");

} // namespace

bool OmekCscFilter::ImportYuy2Filter(char* out, int outSize, const char* in, int inSize, int inPitch, int width,
                                     int height, bool bottomUp, int standard, int range)
{
    return UnpackAndFilter(Packing::Yuy2, kYuy2, out, outSize, in, inSize, inPitch, width, height, bottomUp, standard,
                           range);
}

bool OmekCscFilter::ImportDNxPackedYuv10Filter(char* out, int outSize, const char* in, int inSize, int inPitch,
                                               int width, int height, bool bottomUp, int standard, int range)
{
    return UnpackAndFilter(Packing::DNx, kDNx, out, outSize, in, inSize, inPitch, width, height, bottomUp, standard,
                           range);
}

bool OmekCscFilter::ImportDpxYuv10BeFilter(char* out, int outSize, const char* in, int inSize, int inPitch, int width,
                                           int height, bool bottomUp, int standard, int range)
{
    return UnpackAndFilter(Packing::DpxBe, kDpxBe, out, outSize, in, inSize, inPitch, width, height, bottomUp, standard,
                           range);
}

bool OmekCscFilter::ImportDpxYuv10LeFilter(char* out, int outSize, const char* in, int inSize, int inPitch, int width,
                                           int height, bool bottomUp, int standard, int range)
{
    return UnpackAndFilter(Packing::DpxLe, kDpxLe, out, outSize, in, inSize, inPitch, width, height, bottomUp, standard,
                           range);
}

bool OmekCscFilter::ImportCineonYuv10BeFilter(char* out, int outSize, const char* in, int inSize, int inPitch,
                                              int width, int height, bool bottomUp, int standard, int range)
{
    return UnpackAndFilter(Packing::CineonBe, kCineon, out, outSize, in, inSize, inPitch, width, height, bottomUp,
                           standard, range);
}

bool OmekCscFilter::ImportYuv10QemOldFilter(char* out, int outSize, const char* in, int inSize, int inPitch, int width,
                                            int height, bool bottomUp, int standard, int range)
{
    return UnpackAndFilter(Packing::QemOld, kQemOld, out, outSize, in, inSize, inPitch, width, height, bottomUp,
                           standard, range);
}

// ---------------------------------------------------------------------------
// Export

namespace {

using OmekPixelKernels::kDecimation;

inline void PutSample16(unsigned char* out, int value, bool littleEndian)
{
    if (littleEndian) {
        out[0] = static_cast<unsigned char>(value & 0xFF);
        out[1] = static_cast<unsigned char>(value >> 8);
    } else {
        out[0] = static_cast<unsigned char>(value >> 8);
        out[1] = static_cast<unsigned char>(value & 0xFF);
    }
}

inline unsigned char Alpha8(int a)
{
    if (a == 0)
        return 0;
    if (a >= 65280)
        return 255;
    return static_cast<unsigned char>(static_cast<int>(a / 256.0 + 0.5));
}

} // namespace

namespace QemCore {
namespace Csc {

bool ExportYuvFilter(char* out, int* written, int outSize, int outPitch, const char* in, int inSize, int width,
                     int height, bool bottomUp, int standard, int range, bool withAlpha, bool littleEndian,
                     bool eightBit)
{
    if (written)
        *written = 0;
    const int bytesPerPixel = eightBit ? (withAlpha ? 3 : 2) : (withAlpha ? 6 : 4);
    if (!out || !in || width <= 0 || width % 2 || height <= 0 ||
        outPitch < static_cast<std::int64_t>(bytesPerPixel) * width ||
        outSize < static_cast<std::int64_t>(outPitch) * height ||
        inSize < static_cast<std::int64_t>(width) * height * 8)
        return false;
    const Coeffs* c = GetCoeffs(standard, range, 1);
    if (!c)
        return false;
    const OmekPixelKernels::YuvFormat format{withAlpha, littleEndian, eightBit};
    for (int i = 0; i < height; ++i) {
        const char* row = in + static_cast<std::int64_t>(i) * width * 8;
        unsigned char* dst =
            reinterpret_cast<unsigned char*>(out) + static_cast<std::int64_t>(bottomUp ? height - 1 - i : i) * outPitch;
        if (!OmekPixelKernels::ExportYuvFilterRowAvx2(row, dst, width, *c, format))
            OmekPixelKernels::ExportYuvFilterRowPlain(row, dst, width, *c, format);
    }
    if (written)
        *written = outPitch * height;
    return true;
}

} // namespace Csc
} // namespace QemCore

// The plain row of the export worker: the reference of its AVX2 form.
void OmekPixelKernels::ExportYuvFilterRowPlain(const char* in, unsigned char* dst, int width, const Coeffs& c,
                                               const YuvFormat& format)
{
    const double(&m)[3][3] = c.matrix;
    const bool withAlpha = format.alpha, littleEndian = format.littleEndian, eightBit = format.eightBit;
    const int sampleBytes = eightBit ? 1 : 2;
    const int step = sampleBytes * (withAlpha ? 3 : 2); // bytes of one pixel's share of a pair

    // The chroma of the 16 pixels around the current pair, indexed by pixel
    // position modulo 16; pixels outside the row mirror into it.
    double cb[16], cr[16];
    const unsigned char* row = reinterpret_cast<const unsigned char*>(in);
    auto component = [&](int x, int k) {
        std::uint16_t v;
        std::memcpy(&v, row + 8 * x + 2 * k, 2);
        return static_cast<double>(v);
    };
    auto fill = [&](int position) {
        int x = position;
        // Half-sample mirroring, repeated for rows narrower than the filter.
        while (x < 0 || x >= width)
            x = x < 0 ? -1 - x : 2 * width - 1 - x;
        const double r = component(x, 0), g = component(x, 1), b = component(x, 2);
        const int slot = position & 15;
        cb[slot] = m[1][0] * r + m[1][1] * g + m[1][2] * b;
        cr[slot] = m[2][0] * r + m[2][1] * g + m[2][2] * b;
    };
    for (int position = -7; position <= 7; ++position)
        fill(position);
    for (int j = 0; j < width / 2; ++j) {
        const int x = 2 * j;
        if (j > 0) {
            fill(x + 6);
            fill(x + 7);
        }
        double sumCb = 0.5 * cb[x & 15], sumCr = 0.5 * cr[x & 15];
        for (int k = 0; k < 4; ++k) {
            const int d = 2 * k + 1;
            sumCb += kDecimation[k] * (cb[(x - d) & 15] + cb[(x + d) & 15]);
            sumCr += kDecimation[k] * (cr[(x - d) & 15] + cr[(x + d) & 15]);
        }
        sumCb += 32768;
        sumCr += 32768;
        double luma[2];
        int alpha[2];
        for (int t = 0; t < 2; ++t) {
            const double r = component(x + t, 0), g = component(x + t, 1), b = component(x + t, 2);
            luma[t] = m[0][0] * r + m[0][1] * g + m[0][2] * b + c.lumaOffset16;
            alpha[t] = static_cast<int>(component(x + t, 3));
        }
        unsigned char* pair = dst + static_cast<std::int64_t>(j) * 2 * step;
        const double samples[2][2] = {{sumCb, luma[0]}, {sumCr, luma[1]}};
        for (int t = 0; t < 2; ++t) {
            unsigned char* p = pair + t * step;
            if (eightBit) {
                p[0] = To8(samples[t][0]);
                p[1] = To8(samples[t][1]);
                if (withAlpha)
                    p[2] = Alpha8(alpha[t]);
            } else {
                PutSample16(p, To16(samples[t][0]), littleEndian);
                PutSample16(p + 2, To16(samples[t][1]), littleEndian);
                if (withAlpha)
                    PutSample16(p + 4, alpha[t], littleEndian);
            }
        }
    }
}

bool OmekCscFilter::ExportYuv8Filter(char* out, int* written, int outSize, int outPitch, const char* in, int inSize,
                                     int width, int height, bool bottomUp, int standard, int range)
{
    if (!QemCore::Csc::ExportYuvFilter(out, written, outSize, outPitch, in, inSize, width, height, bottomUp, standard,
                                       range, false, false, true)) {
        GlobalOmekLog.Log(OmekLogError, __LINE__,
                          OMEK_CSC_SOURCE "OmekIo::ExportYuv8Filter - QemCore::Csc::ExportYuvFilter() failed");
        return false;
    }
    return true;
}

bool OmekCscFilter::ExportYuv16BeFilter(char* out, int* written, int outSize, int outPitch, const char* in, int inSize,
                                        int width, int height, bool bottomUp, int standard, int range)
{
    if (!QemCore::Csc::ExportYuvFilter(out, written, outSize, outPitch, in, inSize, width, height, bottomUp, standard,
                                       range, false, false, false)) {
        GlobalOmekLog.Log(OmekLogError, __LINE__,
                          OMEK_CSC_SOURCE "OmekIo::ExportYuv16BeFilter - QemCore::Csc::ExportYuvFilter() failed");
        return false;
    }
    return true;
}

bool OmekCscFilter::ExportYuv16LeFilter(char* out, int* written, int outSize, int outPitch, const char* in, int inSize,
                                        int width, int height, bool bottomUp, int standard, int range)
{
    if (!QemCore::Csc::ExportYuvFilter(out, written, outSize, outPitch, in, inSize, width, height, bottomUp, standard,
                                       range, false, true, false)) {
        GlobalOmekLog.Log(OmekLogError, __LINE__,
                          OMEK_CSC_SOURCE "OmekIo::ExportYuv16LeFilter - QemCore::Csc::ExportYuvFilter() failed");
        return false;
    }
    return true;
}
