// The render-library entry points of the media library: frame conversions
// between stored pixel formats and float RGBA frames (as render works, or
// directly on the caller's thread), the icon down-scaler of clip icons and
// the line-21 (EIA-608) caption slicer.
//
// Float RGBA frame: width x height pixels of four floats, rows top-down
// without gaps; 0.0 no intensity, 1.0 full.
#pragma once

#include "render/QemRenderWork.h"

#include <cstdint>

// Scales a float RGBA frame down in two passes with triangle weights (see
// Execute), entirely on the calling thread; the work is never queued.
class QemRenderIconScaler : public QemRenderWorkCPU {
public:
    QemRenderIconScaler(QemRenderContext* context, float* destination, int destinationWidth, int destinationHeight,
                        const float* source, int sourceWidth, int sourceHeight, float aspect);
    // 0; QEMRENDER_PARAMETER_ERROR for a null frame or a size below 1,
    // QEMRENDER_MALLOC_ERROR when the intermediate frame cannot be had.
    int Execute() override;

    float* mDestination;
    int mDestinationWidth;
    int mDestinationHeight;
    const float* mSource;
    int mSourceWidth;
    int mSourceHeight;
    float mAspect;  // kept, not used by the scaling
};

extern "C" {

// Flags of the two frame conversions, besides those of the render library
// (bit 0 bottom-up, bit 1 the format is a media-library pixel type):
// Y'CbCr frames are BT.709 unless bit 2 (0x4) selects BT.601, with studio
// levels unless bit 3 (0x8) selects full-range levels; bit 5 (0x20) makes
// the float frame RGB video range instead of full range. RGB frames take no
// colour matrix.
enum {
    QEMRENDER_FLAG_BT601 = 0x4,
    QEMRENDER_FLAG_FULL_LEVELS = 0x8,
};

// A stored frame into a float RGBA frame, as a render work on the context:
// its result code (0 success, 1 format without a converter); 3, logged, for
// a null context or frame or a size below 1.
int qemrender_convert_importrgba(QemRenderContext* context, float* destination, const std::uint8_t* source,
                                 int width, int height, int pitch, std::int32_t format, std::uint32_t flags);
// A float RGBA frame into a stored frame, likewise.
int qemrender_convert_exportrgba(QemRenderContext* context, std::uint8_t* destination, const float* source,
                                 int width, int height, int pitch, std::int32_t format, std::uint32_t flags);
// A float RGBA frame scaled to the icon size; see QemRenderIconScaler.
int qemrender_iconscaler(QemRenderContext* context, float* destination, int destinationWidth,
                         int destinationHeight, const float* source, int sourceWidth, int sourceHeight,
                         float aspect);
// Lines [first, last) of a stored frame into float RGBA on the calling
// thread, with Y'CbCr read as BT.709 full-range levels: 1 when converted,
// 0 for a format without a converter.
int qemrender_directcall_importrgba(const std::uint8_t* source, float* destination, int width, int height,
                                    int first, int last, int pitch, std::int32_t format, std::uint32_t flags);

// Result codes of qemrender_cc608_decode.
enum {
    QEMRENDER_CC608_DECODED = 0,   // at least one line decoded
    QEMRENDER_CC608_BAD_WIDTH = 3, // width is not 720
    QEMRENDER_CC608_NOT_FOUND = 6, // no line decoded
};

// Slices the two caption bytes from one line (lineCount below 2) or two
// lines (line 1 directly after line 0) of 720 float RGBA pixels of a line
// 21, reading the first component only. The bytes of the decoded lines,
// line 0 first, go to out (may be null) leaving out every 0x80 (a null
// character with its parity bit); their number goes to outCount (may be
// null). Parity bits are returned as sent, not checked. out must hold 4
// bytes. The context is not used.
int qemrender_cc608_decode(QemRenderContext* context, const float* pixels, int width, int lineCount,
                           std::uint8_t* out, int* outCount);

}  // extern "C"
