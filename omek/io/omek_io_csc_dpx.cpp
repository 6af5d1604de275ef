// OmekIo's static second-generation DPX converters and word swaps: those of
// the pixel library (omek/pixel/OmekDpxV2Convert.h) under the clip base
// class's names.

#include "omek/io/omek_io.h"
#include "omek/pixel/OmekDpxV2Convert.h"

bool OmekIo::ImportDpxV2Yuv8Be(char* out, int outSize, const char* in, int inSize, int inPitch, int width, int height,
                               bool bottomUp, int standard, int range)
{
    return OmekCsc::ImportDpxV2Yuv8Be(out, outSize, in, inSize, inPitch, width, height, bottomUp, standard, range);
}

bool OmekIo::ImportDpxV2Yuv8Le(char* out, int outSize, const char* in, int inSize, int inPitch, int width, int height,
                               bool bottomUp, int standard, int range)
{
    return OmekCsc::ImportDpxV2Yuv8Le(out, outSize, in, inSize, inPitch, width, height, bottomUp, standard, range);
}

bool OmekIo::ExportDpxV2Yuv8Be(char* out, int* written, int outSize, int outPitch, const char* in, int inSize,
                               int width, int height, bool bottomUp, int standard, int range)
{
    return OmekCsc::ExportDpxV2Yuv8Be(out, written, outSize, outPitch, in, inSize, width, height, bottomUp, standard,
                                      range);
}

bool OmekIo::ExportDpxV2Yuv8Le(char* out, int* written, int outSize, int outPitch, const char* in, int inSize,
                               int width, int height, bool bottomUp, int standard, int range)
{
    return OmekCsc::ExportDpxV2Yuv8Le(out, written, outSize, outPitch, in, inSize, width, height, bottomUp, standard,
                                      range);
}

bool OmekIo::ImportDpxV2Yuv10Be(char* out, int outSize, const char* in, int inSize, int inPitch, int width, int height,
                                bool bottomUp, int standard, int range)
{
    return OmekCsc::ImportDpxV2Yuv10Be(out, outSize, in, inSize, inPitch, width, height, bottomUp, standard, range);
}

bool OmekIo::ImportDpxV2Yuv10Le(char* out, int outSize, const char* in, int inSize, int inPitch, int width, int height,
                                bool bottomUp, int standard, int range)
{
    return OmekCsc::ImportDpxV2Yuv10Le(out, outSize, in, inSize, inPitch, width, height, bottomUp, standard, range);
}

bool OmekIo::ExportDpxV2Yuv10Be(char* out, int* written, int outSize, int outPitch, const char* in, int inSize,
                                int width, int height, bool bottomUp, int standard, int range)
{
    return OmekCsc::ExportDpxV2Yuv10Be(out, written, outSize, outPitch, in, inSize, width, height, bottomUp, standard,
                                       range);
}

bool OmekIo::ExportDpxV2Yuv10Le(char* out, int* written, int outSize, int outPitch, const char* in, int inSize,
                                int width, int height, bool bottomUp, int standard, int range)
{
    return OmekCsc::ExportDpxV2Yuv10Le(out, written, outSize, outPitch, in, inSize, width, height, bottomUp, standard,
                                       range);
}

bool OmekIo::ImportDpxV2Yuv444_8Be(char* out, int outSize, const char* in, int inSize, int inPitch, int width,
                                   int height, bool bottomUp, int standard, int range)
{
    return OmekCsc::ImportDpxV2Yuv444_8Be(out, outSize, in, inSize, inPitch, width, height, bottomUp, standard, range);
}

bool OmekIo::ImportDpxV2Yuv444_8Le(char* out, int outSize, const char* in, int inSize, int inPitch, int width,
                                   int height, bool bottomUp, int standard, int range)
{
    return OmekCsc::ImportDpxV2Yuv444_8Le(out, outSize, in, inSize, inPitch, width, height, bottomUp, standard, range);
}

bool OmekIo::ExportDpxV2Yuv444_8Be(char* out, int* written, int outSize, int outPitch, const char* in, int inSize,
                                   int width, int height, bool bottomUp, int standard, int range)
{
    return OmekCsc::ExportDpxV2Yuv444_8Be(out, written, outSize, outPitch, in, inSize, width, height, bottomUp,
                                          standard, range);
}

bool OmekIo::ExportDpxV2Yuv444_8Le(char* out, int* written, int outSize, int outPitch, const char* in, int inSize,
                                   int width, int height, bool bottomUp, int standard, int range)
{
    return OmekCsc::ExportDpxV2Yuv444_8Le(out, written, outSize, outPitch, in, inSize, width, height, bottomUp,
                                          standard, range);
}

bool OmekIo::ImportDpxV2Yuv444_10Be(char* out, int outSize, const char* in, int inSize, int inPitch, int width,
                                    int height, bool bottomUp, int standard, int range)
{
    return OmekCsc::ImportDpxV2Yuv444_10Be(out, outSize, in, inSize, inPitch, width, height, bottomUp, standard, range);
}

bool OmekIo::ImportDpxV2Yuv444_10Le(char* out, int outSize, const char* in, int inSize, int inPitch, int width,
                                    int height, bool bottomUp, int standard, int range)
{
    return OmekCsc::ImportDpxV2Yuv444_10Le(out, outSize, in, inSize, inPitch, width, height, bottomUp, standard, range);
}

bool OmekIo::ExportDpxV2Yuv444_10Be(char* out, int* written, int outSize, int outPitch, const char* in, int inSize,
                                    int width, int height, bool bottomUp, int standard, int range)
{
    return OmekCsc::ExportDpxV2Yuv444_10Be(out, written, outSize, outPitch, in, inSize, width, height, bottomUp,
                                           standard, range);
}

bool OmekIo::ExportDpxV2Yuv444_10Le(char* out, int* written, int outSize, int outPitch, const char* in, int inSize,
                                    int width, int height, bool bottomUp, int standard, int range)
{
    return OmekCsc::ExportDpxV2Yuv444_10Le(out, written, outSize, outPitch, in, inSize, width, height, bottomUp,
                                           standard, range);
}

bool OmekIo::ImportDpxV2Rgb8Be(char* out, int outSize, const char* in, int inSize, int inPitch, int width, int height,
                               bool bottomUp)
{
    return OmekCsc::ImportDpxV2Rgb8Be(out, outSize, in, inSize, inPitch, width, height, bottomUp);
}

bool OmekIo::ImportDpxV2Rgb8Le(char* out, int outSize, const char* in, int inSize, int inPitch, int width, int height,
                               bool bottomUp)
{
    return OmekCsc::ImportDpxV2Rgb8Le(out, outSize, in, inSize, inPitch, width, height, bottomUp);
}

bool OmekIo::ExportDpxV2Rgb8Be(char* out, int* written, int outSize, int outPitch, const char* in, int inSize,
                               int width, int height, bool bottomUp)
{
    return OmekCsc::ExportDpxV2Rgb8Be(out, written, outSize, outPitch, in, inSize, width, height, bottomUp);
}

bool OmekIo::ExportDpxV2Rgb8Le(char* out, int* written, int outSize, int outPitch, const char* in, int inSize,
                               int width, int height, bool bottomUp)
{
    return OmekCsc::ExportDpxV2Rgb8Le(out, written, outSize, outPitch, in, inSize, width, height, bottomUp);
}

bool OmekIo::ImportDpxV2Rgb12Be(char* out, int outSize, const char* in, int inSize, int inPitch, int width, int height,
                                bool bottomUp)
{
    return OmekCsc::ImportDpxV2Rgb12Be(out, outSize, in, inSize, inPitch, width, height, bottomUp);
}

bool OmekIo::ImportDpxV2Rgb12Le(char* out, int outSize, const char* in, int inSize, int inPitch, int width, int height,
                                bool bottomUp)
{
    return OmekCsc::ImportDpxV2Rgb12Le(out, outSize, in, inSize, inPitch, width, height, bottomUp);
}

bool OmekIo::ExportDpxV2Rgb12Be(char* out, int* written, int outSize, int outPitch, const char* in, int inSize,
                                int width, int height, bool bottomUp)
{
    return OmekCsc::ExportDpxV2Rgb12Be(out, written, outSize, outPitch, in, inSize, width, height, bottomUp);
}

bool OmekIo::ExportDpxV2Rgb12Le(char* out, int* written, int outSize, int outPitch, const char* in, int inSize,
                                int width, int height, bool bottomUp)
{
    return OmekCsc::ExportDpxV2Rgb12Le(out, written, outSize, outPitch, in, inSize, width, height, bottomUp);
}

bool OmekIo::Swap32(void* words, int count)
{
    return OmekCsc::Swap32(words, count);
}

bool OmekIo::Swap32(void* words, int pitch, int wordsPerRow, int rows)
{
    return OmekCsc::Swap32(words, pitch, wordsPerRow, rows);
}
