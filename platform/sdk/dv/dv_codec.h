// The DV encoder and decoder libraries: one DV frame to or from one picture.
//
// Encode flags: 0x4 widescreen (16:9); 0x400 DVCPRO HD, with 0x40 for the
// 50 Hz family and 0x800 for the second frame of a 720-line pair; 0x100
// DVCPRO50 (4:2:2); 0x8 DVCPRO25 (4:1:1). Without 0x400, 0x100 and 0x8 the
// frame is DV25: 4:2:0 at 576 lines, 4:1:1 at 480. Standard-definition
// rasters are 720x576 (50 Hz) and 720x480 (60 Hz); DVCPRO HD takes
// 1920x1080 or 1280x720 and scales to its coded raster.
//
// Encode and decode return the bytes of the DV frame (nonzero) on success
// and 0 on failure; the reason is logged.
#pragma once

#include <cstdint>

const std::uint32_t kDvFourccUyvy = 0x59565955;  // 'U' 'Y' 'V' 'Y' as a little-endian word

const std::uint32_t kDvFlagWide = 0x4;
const std::uint32_t kDvFlagDvcPro25 = 0x8;
const std::uint32_t kDvFlag50Hz = 0x40;
const std::uint32_t kDvFlagDvcPro50 = 0x100;
const std::uint32_t kDvFlagDvcProHd = 0x400;
const std::uint32_t kDvFlagSecondOfPair = 0x800;

struct dv_encoder;
struct dv_decoder;

dv_encoder* DVEncNew();
void DVEncFree(dv_encoder* encoder);
int DVEncodeFrame(dv_encoder* encoder, const std::uint8_t* input, int linePitch, std::uint8_t* output,
                  int outputSize, int width, int height, int reserved, std::uint32_t flags, std::uint32_t fourcc,
                  int reserved2, int reserved3);

dv_decoder* DVDecNew();
void DVDecFree(dv_decoder* decoder);
// Decodes into width x height with linePitch bytes a line. A 480-line frame
// decoded into 486 lines lands on lines 2 to 481; other lines are black.
int DVDecodeFrame(dv_decoder* decoder, const std::uint8_t* input, int inputBytes, std::uint8_t* output,
                  int linePitch, int width, int height, int reserved, std::uint32_t fourcc, int reserved2,
                  int reserved3);

// What the header of a DV frame says. size is set by the caller to the
// record's size (72) before the call.
struct DVInfoEx {
    std::uint32_t size;
    int width;   // picture width: 720, or 1920 / 1280 for DVCPRO HD
    int height;  // 480, 576, 1080 or 720
    int format;  // 1 DV25, 2 DVCPRO25, 3 DVCPRO50, 4 DVCPRO HD 1080, 5 DVCPRO HD 720
    int frameRateCode;  // 0 for the 60 Hz family, 1 for the 50 Hz family
    int reserved[13];
};
// Reads the DIF header of one frame; 0 on success, nonzero (logged) when the
// bytes are no DV frame this library knows. The two trailing arguments are
// unused and may be null.
int DVGetInfoEx(const std::uint8_t* frame, int bytes, DVInfoEx* info, void* reserved, void* reserved2);
