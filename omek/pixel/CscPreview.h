// The rows of the preview converter OmekIo::Yuv8_To_Bgra8: 8-bit Cb Y' Cr Y'
// pairs to B, G, R, A bytes; and those of the 8-bit import filter, which
// shares their interpolation, into the internal image. Internal to the pixel
// library; the tests call the plain and the vectorised forms directly to
// compare them.
#pragma once

#include "omek/pixel/Csc.h"

#include <cstdint>
#include <functional>

namespace QemCore {
namespace Csc {

// Pairs [firstPair, endPair) of one row of width pixels (even, > 0) by the
// plain per-pair loop, which applies the edge rule of the interpolation
// where a pair needs it.
void PreviewRowPlain(const unsigned char* in, unsigned char* out, int width, const Coeffs& c, int firstPair,
                     int endPair);

// The 8-bit import filter's row worker (OmekIo::CppImportYuv8Filter) on the
// pairs [firstPair, endPair) of a row of width pixels (even, > 0), into the
// internal image row out (16-bit R, G, B, A): the plain per-pair loop, and
// its AVX2 form for pairs that need no edge rule (as PreviewPairsAvx2), which
// gives its bytes (false, converting nothing, without AVX2).
void ImportFilterRowPlain(const unsigned char* in, char* out, int width, const Coeffs& c, int firstPair,
                          int endPair);
bool ImportFilterPairsAvx2(const unsigned char* in, char* out, int width, const Coeffs& c, int firstPair,
                           int endPair);

// The pairs [firstPair, endPair) of a row, all of them inside the part of
// the row whose interpolation taps need no edge rule (3 <= pair <= width / 2
// - 5), several pixels at a time, in the compiler's generic vectors and with
// AVX2 (false, with nothing converted, on a processor without it). Both give
// exactly the bytes of PreviewRowPlain.
// PreviewPairsAvx2 takes the single-precision form with its guard where the
// processor has FMA too, else the double form, which PreviewPairsAvx2Double
// always takes.
void PreviewPairsGeneric(const unsigned char* in, unsigned char* out, int width, const Coeffs& c, int firstPair,
                         int endPair);
bool PreviewPairsAvx2(const unsigned char* in, unsigned char* out, int width, const Coeffs& c, int firstPair,
                      int endPair);
bool PreviewPairsAvx2Double(const unsigned char* in, unsigned char* out, int width, const Coeffs& c, int firstPair,
                            int endPair);

// count pixels (at most 16; the arrays hold a multiple of 4 entries) from
// their luma differences Y' - black and 64 x their chroma differences (the
// even pixels' (Cb - 128) x 16384, the odd pixels' interpolation sums) to
// B, G, R, A at out, with the plain loop's arithmetic, in both forms.
void PreviewPixelsGeneric(const std::int32_t* y, const std::int32_t* u, const std::int32_t* v, int count,
                          unsigned char* out, const Coeffs& c);
bool PreviewPixelsAvx2(const std::int32_t* y, const std::int32_t* u, const std::int32_t* v, int count,
                       unsigned char* out, const Coeffs& c);

// The pairs of a row of width pixels whose interpolation needs the edge
// rule (pairs 0..2 and the last four; every pair of a row under 16 pixels),
// with the sample positions that their Cb and Cr taps read: taps 0..3 at the
// offsets 0, -4, -8, -12 from the pair, taps 4..7 at 4, 8, 12, 16 (Cr: + 2).
struct PreviewEdges {
    int count = 0;
    int pair[7] = {};
    int cb[7][8] = {};
    int cr[7][8] = {};
};
void PreviewEdgesFor(int width, PreviewEdges& edges);

// A whole frame (width even and > 0; the caller checked the sizes): the
// middle pairs of each row through the pair kernel, the edge pairs gathered
// through their tap table and put through the pixel kernel. PreviewRows
// takes the AVX2 form when the processor has it, and converts a large
// picture (from 1280 x 720 on) in bands of rows on up to threads threads
// (0: as many as RowBandThreads gives; 1: the calling thread alone).
void PreviewRows(const unsigned char* in, std::int64_t inPitch, unsigned char* out, std::int64_t outPitch, int width,
                 int height, bool bottomUp, const Coeffs& c, int threads = 0);

// The threads that share the bands of a large picture: the caller and up
// to three helpers, fewer when the process may use fewer processors. The
// helpers start at the first large picture and serve every caller in turn.
int RowBandThreads();
// Runs work(band) for every band in [0, bands) on the calling thread and
// the helpers (at most threads in all, 0: RowBandThreads) and returns once
// every band is done.
void RunRowBands(int bands, int threads, const std::function<void(int band)>& work);
void PreviewRowsGeneric(const unsigned char* in, std::int64_t inPitch, unsigned char* out, std::int64_t outPitch,
                        int width, int height, bool bottomUp, const Coeffs& c);
bool PreviewRowsAvx2(const unsigned char* in, std::int64_t inPitch, unsigned char* out, std::int64_t outPitch,
                     int width, int height, bool bottomUp, const Coeffs& c);

}  // namespace Csc
}  // namespace QemCore
