// Directional demosaicing of 16-bit Bayer mosaics into the internal image
// (four native 16-bit components R, G, B, A a pixel, rows packed).
//
// The green-minus-colour difference is estimated along rows and along
// columns at every pixel, smoothed, and the two directions are weighed per
// pixel by their local variances (optionally through a linear minimum
// mean-square-error estimator); green is rebuilt from the fused difference,
// red and blue from the interpolated differences, and isolated extrema are
// removed. All filtering is integer arithmetic.
#pragma once

// Patterns: the top-left 2 x 2 cell read row by row: 1 GRBG, 2 RGGB, 3 GBRG,
// 4 BGGR; the cell repeats from row 0 and column 0.
//
// out receives width x height pixels of 8 bytes; mosaic is width x height
// 16-bit samples in rows without gaps. smoothRadius (2 to 6) sizes the
// smoothing kernel, windowRadius (0 or more) the variance window. With lmmse
// the directions are estimated by the LMMSE blend; ratioMode limits the
// differences to keep implied colours positive and scales them by colour
// ratios. The gains white-balance the red, green and blue sites (only when
// one differs from 1); a nonzero black is taken off every sample first and
// added to every component of the result. Results are limited to
// 0..2^bitDepth - 1.
//
// Returns false, logged, with out untouched, when an argument is out of range
// or the working memory cannot be had. Any thread may call it.
bool Debayer(char* out, const char* mosaic, int width, int height, int bitDepth, int pattern, int smoothRadius,
             int windowRadius, bool lmmse, bool ratioMode, double gainR, double gainG, double gainB, int black);
