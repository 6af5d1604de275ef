// Scalers of the internal image (16-bit R, G, B, A per pixel, rows packed):
// a nearest-neighbour scaler and an area-averaging scaler on the exact
// rational grid of the least common multiple of the two sizes (integer
// arithmetic, truncating). ScaleAreaPrefiltered thins strong reductions
// (target narrower than a quarter of the source) with the nearest scaler
// first. ScaleRgba16Filter1 and ScaleRgba16Filter2 are the two down-scalers
// the still-image loader selects by filter 1 and 2.
//
// All take (src, srcWidth, srcHeight, dst, dstWidth, dstHeight); dst holds
// dstWidth x dstHeight x 8 bytes. False for null images or sizes below 1.
#pragma once

#include <cstdint>

namespace OmekScale {

bool ScaleNearest(const char* src, int srcWidth, int srcHeight, char* dst, int dstWidth, int dstHeight);
bool ScaleArea(const char* src, int srcWidth, int srcHeight, char* dst, int dstWidth, int dstHeight);
bool ScaleAreaPrefiltered(const char* src, int srcWidth, int srcHeight, char* dst, int dstWidth, int dstHeight);
std::int64_t LeastCommonMultiple(std::int64_t a, std::int64_t b);

}  // namespace OmekScale

// Filter 1: area averaging with prefiltering; filter 2: nearest neighbour.
bool ScaleRgba16Filter1(const char* src, int srcWidth, int srcHeight, char* dst, int dstWidth, int dstHeight);
bool ScaleRgba16Filter2(const char* src, int srcWidth, int srcHeight, char* dst, int dstWidth, int dstHeight);
