// Services of the buffer module that the parameter walk and the planner
// call: the image record of a board JPEG 2000 encode step (its format, size
// and the layout of the render buffers the encoder writes into), the
// destination image of a JPEG 2000 decode step, and the burn-in overlays of
// a buffer (one RGBA picture per buffer picture) with the sub-pixel blend of
// a rendered picture into an overlay.
//
// All run on the path's issue thread, on a record no other stage holds.
#pragma once

#include <cstdint>

struct qemml_path;
struct qemml_bufferinfo;
struct qemml_image;

// Board encode modes and the coprocessor operation bits they follow.
enum : std::uint32_t {
    QEMML_ENCODE_UPTO2048 = 1,
    QEMML_ENCODE_WIDE = 2,
    QEMML_ENCODE_422 = 4,
    QEMML_ENCODE_OTHER422 = 0x100,
    QEMML_ENCODE_OTHER = 0x200,
    QEMML_ENCODE_FIELDS12 = 0x10000,
    QEMML_ENCODE_FIELDS21 = 0x30000,
};

// 0, or 2 when the render buffer layout does not fit (logged).
int qemml_prepare_jpeg2000_encode(qemml_path* path, qemml_bufferinfo* record, qemml_image* step,
                                  qemml_image* source);
// 0.
int qemml_prepare_jpeg2000_decode(qemml_path* path, qemml_image* source, qemml_image* destination);

// Fills the overlay size, scales and factor of the buffer from the path's
// defaults or the video raster and, when allocate is set and picture is 0 or
// 1, allocates that picture's overlay (zeroed) through the path's memory
// interface. A failed allocation is logged and leaves the overlay empty.
void qemml_burnin_alloc(qemml_path* path, qemml_bufferinfo* record, int allocate, int picture);

// Blends an RGBA picture (4 bytes a pixel, the fourth alpha) into an
// overlay: the picture lands at (x - picturex, y - picturey) in overlay
// pixels, fractions mixed with weights in 1/256.
void qemml_burnin_blend(qemml_path* path, std::uint8_t* overlay, const std::uint8_t* picture, int overlaywidth,
                        int overlayheight, int picturewidth, int pictureheight, double x, double y, double picturex,
                        double picturey);
