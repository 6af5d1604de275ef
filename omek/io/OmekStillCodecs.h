// Codec entry points of the image modules that the clip base class calls
// from its image import and export dispatch and its still-image loader
// (JPEG, JPEG 2000, GFL, PNG, REDV/RED1, the packed ARRI Bayer unpacker).
// The base class knows no module: each module fills its entries when it
// registers (omek/formats), and an entry left empty makes the call fail with
// a logged reason.
#pragma once

#include "omek/io/OmekImageUtils.h"

class OmekIo;

struct OmekStillCodecs {
    bool (*importJpeg)(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                       bool bottomUp, int pixelType) = nullptr;
    bool (*importGfl)(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                      bool bottomUp, int pixelType, int gflFormat) = nullptr;
    bool (*importGflKludge)(char* out, int outSize, int* outType, const char* in, int inSize, int width,
                            int height, int colourBits, int alphaBits, int gflFormat) = nullptr;
    // The GFL format index of a clip that is a GFL reader; false for others.
    bool (*gflFormatIndex)(OmekIo* clip, int* index) = nullptr;
    bool (*importJp2k)(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                       bool bottomUp, int matrix, int range) = nullptr;
    bool (*importJp2kReduced)(char* out, int outSize, const char* in, int inSize, int* width, int* height,
                              bool bottomUp, int levels, int matrix, int range) = nullptr;
    bool (*exportJp2k)(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width,
                       int height, bool bottomUp, int bitDepth, const OmekColorDescription& source,
                       const OmekColorDescription& target, const OmekJp2kSettings& settings, int matrix, int range,
                       bool yuv) = nullptr;
    bool (*importPng)(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                      bool bottomUp) = nullptr;
    bool (*importRedv)(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                       bool bottomUp, int debayer) = nullptr;
    bool (*importRed1)(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                       bool bottomUp, int debayer) = nullptr;
    bool (*unpackArriBayer12)(char* out, int outAllocated, int outPitch, const char* in, int inSize, int width,
                              int height, bool bottomUp) = nullptr;
};

// The process-wide entries; modules fill them while registering, before any
// clip is used, and they are read without a lock afterwards.
OmekStillCodecs& OmekStillCodecHooks();
