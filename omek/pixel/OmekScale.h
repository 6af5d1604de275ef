// Scalers of the internal image (16-bit R, G, B, A per pixel, rows packed):
// a nearest-neighbour scaler and an area-averaging scaler on the exact
// rational grid of the least common multiple of the two sizes (integer
// arithmetic, truncating). ScaleAreaPrefiltered thins strong reductions
// (target narrower than a quarter of the source) with the nearest scaler
// first. ScaleRgba16Filter1 and ScaleRgba16Filter2 are the two scalers the
// still-image loader selects by filter 1 and 2.
//
// The whole-image scalers take (src, srcWidth, srcHeight, dst, dstWidth,
// dstHeight); dst holds dstWidth x dstHeight x 8 bytes. They fail, logged
// and with dst unwritten, for null images, sizes below 1 or a temporary
// image that cannot be had.
#pragma once

#include <cstdint>

namespace OmekScale {

bool ScaleNearest(const char* src, int srcWidth, int srcHeight, char* dst, int dstWidth, int dstHeight);
bool ScaleArea(const char* src, int srcWidth, int srcHeight, char* dst, int dstWidth, int dstHeight);
bool ScaleAreaPrefiltered(const char* src, int srcWidth, int srcHeight, char* dst, int dstWidth, int dstHeight);

// The single-axis passes the scalers are made of; the caller has checked
// the images and sizes.
// Nearest neighbour, horizontal: height rows of srcWidth to dstWidth.
void ScaleNearestRows(const char* src, int srcWidth, int height, char* dst, int dstWidth);
// Nearest neighbour, vertical: width columns of srcHeight to dstHeight.
void ScaleNearestColumns(const char* src, int width, int srcHeight, char* dst, int dstHeight);
// Nearest neighbour, both axes reduced (ScaleNearestDown) or both enlarged
// (ScaleNearestUp), in one pass.
void ScaleNearestDown(const char* src, int srcWidth, int srcHeight, char* dst, int dstWidth, int dstHeight);
void ScaleNearestUp(const char* src, int srcWidth, int srcHeight, char* dst, int dstWidth, int dstHeight);
// Area averaging, horizontal, rows first .. first + count - 1 of an image
// of srcWidth (source) and dstWidth (destination) pixels a row.
void ScaleAreaRows(const char* src, int srcWidth, char* dst, int dstWidth, int first, int count);
// Area averaging, vertical, columns first .. first + count - 1 of an image
// width pixels wide, srcHeight rows to dstHeight rows.
void ScaleAreaColumns(const char* src, int srcHeight, char* dst, int dstHeight, int width, int first, int count);

// The least common multiple; 0 when either is 0.
std::int64_t LeastCommonMultiple(std::int64_t a, std::int64_t b);

}  // namespace OmekScale

// Filter 1: area averaging with prefiltering; filter 2: nearest neighbour.
bool ScaleRgba16Filter1(const char* src, int srcWidth, int srcHeight, char* dst, int dstWidth, int dstHeight);
bool ScaleRgba16Filter2(const char* src, int srcWidth, int srcHeight, char* dst, int dstWidth, int dstHeight);
