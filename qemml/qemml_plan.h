// The planning passes that follow the stack program (qemml_prepare.h). Each
// works on the render plan of one buffer record on the path's issue thread
// and returns an SV result code; the first non-zero code ends the planning
// sequence of qemml_buffer_prepare.
//
// | pass                         | what it does                                        |
// |------------------------------|-----------------------------------------------------|
// | qemml_plan_jpeg2000_decode   | decode steps of compressed pictures                 |
// | qemml_plan_rendermode        | board (1) or software (2) render mode               |
// | qemml_plan_burnin / _pulldown| burn-in wipes, pulldown step                        |
// | qemml_plan_renderimages      | debayer, anaglyph, output channels, kinds, overlays |
// | qemml_plan_jpeg2000_encode   | encode steps of compressed outputs                  |
// | qemml_plan_swfinalize        | output window conversion in the finalize stage      |
// | qemml_plan_optimize          | folds, LUT share and collapse                       |
// | qemml_plan_jpeg2000_transcode| decode and re-encode replaced by a transcode        |
// | qemml_plan_geometry          | sizes, resize steps, image formats, legal range     |
// | qemml_plan_transfermarks     | which images cross between host and each executor   |
#pragma once

#include <cstdint>

struct qemml_path;
struct qemml_bufferinfo;
struct qemml_image;

// Render modes of a buffer: render steps on the board during the transfer,
// in the software stage, or in the processing framework stage.
enum : int {
    QEMML_RENDERMODE_BOARD = 1,
    QEMML_RENDERMODE_SOFTWARE = 2,
    QEMML_RENDERMODE_PCF = 128,
};

// --- render mode and optimisation ----------------------------------------------

// Writes 1 or 2 into *mode (when given) and marks every render buffer and
// 0xfd07012 image temporary; never fails.
int qemml_plan_rendermode(qemml_path* path, qemml_bufferinfo* record, int* mode);
// The optimisation sequence of the render mode: 0, 1 or 2.
int qemml_plan_optimize(qemml_path* path, qemml_bufferinfo* record, int mode, int pulldown);
// Moves the groups of groupmask from an intermediate image onto the picture
// that feeds it (trigger: a flag the feeding picture must have) over the
// entries of executor kind filter (0 all, 1, 2 or 128): 0, 1 (unknown
// filter) or 2 (inconsistent plan, logged).
int qemml_plan_fold(qemml_path* path, qemml_bufferinfo* record, std::uint32_t trigger, std::uint32_t groupmask,
                    int filter);
// Removes plain copy steps by letting their producer write the copy's
// destination: 0, 1 or 2.
int qemml_plan_collapse(qemml_path* path, qemml_bufferinfo* record, std::uint32_t trigger, int filter);
// Marks the two producers of a two-input step that can share one LUT: 0 or 2.
int qemml_plan_lutshare(qemml_path* path, qemml_bufferinfo* record, int filter);
// Lets a RAW decode or debayer do a following scale step itself: 0 or 2.
int qemml_plan_fold_rawscale(qemml_path* path, qemml_bufferinfo* record);

// --- picture steps, output channels and overlay copies --------------------------

int qemml_plan_renderimages(qemml_path* path, qemml_bufferinfo* record, int mode);
int qemml_plan_debayer(qemml_path* path, qemml_bufferinfo* record, int mode);
int qemml_plan_anaglyph(qemml_path* path, qemml_bufferinfo* record, int mode);
int qemml_plan_overlay(qemml_path* path, qemml_bufferinfo* record, int mode);
int qemml_plan_swfinalize(qemml_path* path, qemml_bufferinfo* record, int mode);

// --- geometry, image formats and transfer marks ---------------------------------

int qemml_plan_geometry(qemml_path* path, qemml_bufferinfo* record);
void qemml_plan_imageformat(qemml_path* path, qemml_bufferinfo* record, qemml_image* image);
int qemml_plan_transfermarks(qemml_path* path, qemml_bufferinfo* record);
// The read (read != 0) or write transfer mark of an executor kind: 0, or 1
// for an unknown kind or a missing place (logged).
int qemml_plan_executormarks(qemml_path* path, int kind, int read, std::uint32_t* mark);

// --- passes of the JPEG 2000 and burn-in planning -------------------------------
//
// These plan JPEG 2000 decode, encode and transcode steps, burn-in wipes
// and the pulldown step, and keep the picture table.
int qemml_plan_jpeg2000_decode(qemml_path* path, qemml_bufferinfo* record);
int qemml_plan_jpeg2000_encode(qemml_path* path, qemml_bufferinfo* record);
int qemml_plan_jpeg2000_transcode(qemml_path* path, qemml_bufferinfo* record);
// Refuses a decoded picture that the board would render into a render
// buffer of another storage or colour layout (the board's render during the
// transfer copies, it does not convert): 0, or 1 (SV_ERROR_PARAMETER) with
// the reason logged.
int qemml_plan_jpeg2000_decodelayout(qemml_path* path, qemml_bufferinfo* record);
// Burn-in: draws the path's texts into the overlay of each of up to two
// final pictures and adds a wipe step over it (0, or 2 when no step or image
// is left). Pulldown: the sources of the "*PULLDOWN*" step for the buffer's
// cadence phase, each with its texts burnt in for the fields it becomes.
int qemml_plan_burnin(qemml_path* path, qemml_bufferinfo* record);
int qemml_plan_pulldown(qemml_path* path, qemml_bufferinfo* record);
