// The board's video mode word and its mapping to the ML image parameters,
// the sizes that follow from a mode, and the board parameter refresh with
// the value tables between ML controls and board options.
//
// SV video mode word (32 bits):
// - bits 0 to 12: raster code; bit 15 set: the low 13 bits index the path's
//   raster table instead;
// - bits 16 to 20: colour field (QEMML_SV_COLOUR);
// - bits 24, 25, 27, 28, 29 (0x3b000000): storage field (QEMML_SV_STORAGE);
// - bit 30: frame storage (both fields interleaved in one frame);
// - bit 31: lines stored bottom to top.
//
// Unknown values are logged as "Program Error qemml_sv:<line>" through
// qemml_log_error and answered with the fallback each function names.
#pragma once

#include "qemml/base/qemml_path.h"

#include <cstdint>

constexpr std::uint32_t QEMML_SV_RASTER = 0x1fff;
constexpr std::uint32_t QEMML_SV_RASTERINDEX = 0x8000;
constexpr std::uint32_t QEMML_SV_COLOUR = 0x1f0000;
constexpr std::uint32_t QEMML_SV_STORAGE = 0x3b000000;
constexpr std::uint32_t QEMML_SV_FRAME = 0x40000000;
constexpr std::uint32_t QEMML_SV_BOTTOMUP = 0x80000000;

// Board query and option codes of the refresh.
enum : int {
    SV_QUERY_DEVTYPE = 13,
    SV_QUERY_INTERLACEID_VIDEO = 64,
    SV_OPTION_VIDEOMODE = 68,
    SV_OPTION_FIELD_DOMINANCE = 148,
    SV_QUERY_RASTER_XSIZE = 154,
    SV_QUERY_RASTER_YSIZE = 155,
    SV_QUERY_RASTER_FPS = 156,
    SV_QUERY_RASTER_INTERLACE = 157,
    SV_QUERY_RASTER_SEGMENTED = 158,
    SV_QUERY_RASTER_DROPFRAME = 159,
    SV_OPTION_HDMIOUTPUT = 220,
    SV_QUERY_PRIVATE_JACK1 = 0x10000,
    SV_QUERY_PRIVATE_JACK2 = 0x10003,
    SV_QUERY_PRIVATE_JACK3 = 0x1000b,
    SV_QUERY_PRIVATE_IOSTORAGEMODE = 0x1000e,
    SV_QUERY_PRIVATE_IOSTORAGEMATRIX = 0x1000f,
    SV_QUERY_PRIVATE_NOHWRENDER = 0x10014,
};

// Colour codes of the render steps (0 none).
enum : int {
    QEMML_COLOUR_RGBFULL = 1,
    QEMML_COLOUR_RGBHEAD = 2,
    QEMML_COLOUR_601FULL = 3,
    QEMML_COLOUR_601HEAD = 4,
    QEMML_COLOUR_274FULL = 5,
    QEMML_COLOUR_274HEAD = 6,
    QEMML_COLOUR_XYZ = 7,
    QEMML_COLOUR_YCC = 8,
    QEMML_COLOUR_P3RGBFULL = 9,
    QEMML_COLOUR_P3YUVFULL = 10,
    QEMML_COLOUR_P7RGBFULL = 11,
    QEMML_COLOUR_P7YUVFULL = 12,
};

// Sizes that follow from a mode.
int qemml_sv_buffersize(qemml_path* path, int mode, int width, int lines);
int qemml_sv_linepad(qemml_path* path, int mode, int width);
int qemml_frame_size(qemml_path* path);

// Mode words from ML parameters and texts.
int qemml_videomode_from_ml(qemml_path* path, int packing, int colorspace, int sampling, int interleave,
                            int orientation, int layoutflag);
int qemml_videomode_alternate(qemml_path* path, int mode, int layoutflag);
int qemml_videomode_from_text(qemml_path* path, const char* text);
int qemml_colourcode_from_text(qemml_path* path, const char* text);
int qemml_colourcode_from_colorspace(qemml_path* path, int colorspace);
int qemml_iomode_format(qemml_path* path, qemml_videoparams* video, int videomode, int iomode, int* colorspace,
                        int* precision, int* sampling);

// Board parameter refresh.
int qemml_updateparams_iomode(qemml_path* path, int jack);
int qemml_updateparams_videomode(qemml_path* path, qemml_videoparams* video, int videomode);
int qemml_updateparam_imagechannel(qemml_path* path, qemml_imageparams* image);

// Control value mappings.
int qemml_genlock_from_sv(qemml_path* path, int syncmode);
int qemml_genlock_to_sv(qemml_path* path, int genlock);
int qemml_syncout_from_sv(qemml_path* path, int syncout);
int qemml_syncout_to_sv(qemml_path* path, int syncout);
int qemml_timing_from_raster(int raster);
int qemml_raster_from_timing(int timing);
int qemml_raster_index(qemml_path* path, int mode);
int qemml_time_seconds(double* seconds);
void qemml_tcpip_stop(qemml_path* path);
