// OmekMxfSmdk: the MXF reader over the Sony MXF SDK (type "smdk"), the last
// reader of automatic opening's MXF branch.
//
// Its settings section "[MXF-SMDK-FILEFORMAT]": "disable_autoopen_fallback"
// (integer, on when not 0; off by default) keeps automatic opening from
// trying this reader.
#pragma once

#include "omek/io/OmekConfig.h"
#include "omek/io/OmekFormatRegistry.h"

#include <string>

class OmekMxfSmdk {
public:
    static bool ConfigSection(OmekConfigContext* context, const char* head);
    static bool ConfigLine(const char* line);

    inline static bool sDisableAutoopenFallback = false;

    // Development of a decoded Sony RAW picture (16-bit RGBA, 8 bytes a
    // pixel, filled bytes): the fixed camera-to-display colour matrix, then
    // the gamma table over R, G and B; alpha is left as it is. A picture of
    // any other essence (sonyRaw false) is left unchanged. Failures are
    // logged.
    static bool CookImage(char* rgba, int filled, int width, int height, bool sonyRaw);
    // R, G and B of width x height pixels through the process-wide gamma
    // table (built on first use: 0 below code 512, full scale from code 5472,
    // the BT.709 transfer curve over the codes between).
    static bool GammaCorrect(unsigned short* rgba, int width, int height);

    // The decoder's bitstream type for a RAW picture coding code: 0 or 1 for
    // the F65 codes (0x3q1, 0x3q2), -1 when the decoder must determine it
    // from the first picture.
    static int RawBitstreamType(int code);
    // The subformat text of a RAW clip, e.g. "Sony F65RAW HQ NFR".
    static std::string RawSubformat(int code, int bitstreamType);

    // The samples of each of five consecutive edit units when the sample
    // rate is not a whole multiple of the frame rate (1602, 1601, 1602,
    // 1601, 1602 at 48 kHz and 29.97 fps); five zeros when it is, or when the
    // frame rate is 0.
    static void FakedFiveFrameSequence(double sampleRate, double frameRate, int sequence[5]);
};

// The module's descriptor (row "smdk"): its settings section and their
// reset, and whether the MXF readers' ladder may try this reader; no reader
// yet.
const OmekFormatModule& OmekMxfSmdkFormat();
