// The burn-in services that the parameter walk of a buffer calls: the
// path's burn-in images (BMP pictures by slot) and the subtitle renderer
// that turns a placement into an RGBA picture.
#pragma once

#include <cstdint>

struct qemml_path;

// Copies the pixels of a BMP file image of length bytes into image slot
// index of the path's burn-in resources: 1, or 0 on failure.
int burnin_image_create(qemml_path* path, int index, const void* data, std::int32_t length);

// Renders a placement text into a new RGBA picture of blockwidth x
// blockheight pixels for an overlay of width x height (the caller frees it
// with delete[]), with its anchor and sub-pixel flag; null when nothing can
// be drawn.
std::uint8_t* subtitlerender_ft2_image(qemml_path* path, const char* text, int width, int height, double opacity,
                                       double* anchorx, double* anchory, int* blockwidth, int* blockheight,
                                       int* subpixel);
