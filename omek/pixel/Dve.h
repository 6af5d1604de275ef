// Mirrors of the internal 16-bit RGBA image in place, moving pairs of
// pixels as 16-byte units: FlipSse mirrors every row left to right, FlopSse
// turns the image upside down, FlipFlopSse does both (a half turn).
//
// Each returns false and leaves the image when it is null, width, height or
// pitch is below 1, width is odd, pitch is not exactly width x 8 or size is
// below height x pitch. The caller logs the failure.
#pragma once

namespace QemCore {
namespace Dve {

bool FlipSse(char* image, int size, int width, int height, int pitch);
bool FlopSse(char* image, int size, int width, int height, int pitch);
bool FlipFlopSse(char* image, int size, int width, int height, int pitch);

}  // namespace Dve
}  // namespace QemCore

// The 3 x 3 filter of single-component 16-bit raw images (camera sensor
// samples before demosaicing). Each sample is first limited to
// maxv = 2^(16 - shift) - 1 and shifted left by shift. Border pixels (rows 0
// and height - 1, column 0, and the columns right of the last whole group of
// four) get the point operation trunc(clamp(gain x n, 0, 65535)); the others
// get the kernel (nine floats, row above, same row, row below, each left,
// centre, right) times gain, limited to 0..65535.
namespace QemCore {
namespace Dve {

// The vectorised form: single-precision sums, rounded to nearest with ties to
// even. Splits the rows over up to threads threads (pieces of at least 64
// rows, OmekParallel.h), each row as one thread would filter it. False,
// nothing
// written, for a null source or destination, width, height or pitch below 1,
// size below height x pitch, a pitch other than 2 x width, or a processor
// without SSE4.1. The caller logs the failure.
bool FilterRaw3x3Sse(unsigned short* destination, const unsigned short* source, int size, int width, int height,
                     int pitch, int shift, const float* kernel, int threads, float gain);

// The filter entry: the vectorised form when the processor has SSE4.1 and
// rows are packed, else the plain form (extended-precision sums, halves
// rounded up; the destination is written with a pitch of 2 x width). Logs and
// returns false for a null argument, width, height or pitch below 1, a pitch
// below 2 x width or a size below height x pitch.
bool FilterRaw3x3(unsigned short* destination, const unsigned short* source, int size, int width, int height,
                  int pitch, int shift, const float* kernel, int threads, float gain);

// FilterRaw3x3 over the destination rows first .. last - 1 alone, each
// written as the whole-picture call writes it (it reads source rows
// first - 1 .. last). False, logged, for the arguments FilterRaw3x3 refuses
// or a range outside 0 .. height.
bool FilterRaw3x3Rows(unsigned short* destination, const unsigned short* source, int size, int width, int height,
                      int pitch, int shift, const float* kernel, int threads, float gain, int first, int last);

// FilterRaw3x3 for a processor with the given ProcessorFeatures bits: the
// plain form runs when ProcessorSse41 is missing from them.
bool FilterRaw3x3ForFeatures(unsigned features, unsigned short* destination, const unsigned short* source, int size,
                             int width, int height, int pitch, int shift, const float* kernel, int threads,
                             float gain);

}  // namespace Dve
}  // namespace QemCore
