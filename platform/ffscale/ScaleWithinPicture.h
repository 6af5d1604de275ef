// Scaling with libswscale into a picture whose buffer its caller sized
// exactly to the picture.
#pragma once

#include <cstdint>

struct SwsContext;

// Scales the source rows 0 to sourceHeight (planes and line sizes as
// sws_scale takes them) into the picture of the given format and size at
// data and linesize, writing nothing past its rows: libswscale writes RGB
// rows in whole blocks, up to 56 bytes past a row that does not end on a
// 64-byte step (BGRA rows of 8-14 pixels past a multiple of 16), so such a
// picture is scaled into a padded frame and copied; planar and 4:2:2 packed
// rows are written exactly. Negative line sizes (pictures kept bottom to
// top) are taken as sws_scale takes them. Returns sws_scale's result (the
// rows written), or AVERROR(ENOMEM) when the padded frame could not be
// allocated.
int scaleWithinPicture(SwsContext* scaler, const std::uint8_t* const source[], const int sourceLinesize[],
                       int sourceHeight, std::uint8_t* const data[], const int linesize[], int format, int width,
                       int height);
