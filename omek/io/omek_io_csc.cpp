// OmekIo's static Y'CbCr filter converters and the preview converter: those
// of the pixel library (omek/pixel/OmekCscFilter.h) under the clip base
// class's names.

#include "omek/io/omek_io.h"
#include "omek/pixel/OmekCscFilter.h"

bool OmekIo::Yuv8_To_Bgra8(char* out, int outSize, int outPitch, const char* in, int inSize, int inPitch, int width,
                           int height, bool bottomUp, int standard, int range)
{
    return OmekCscFilter::Yuv8_To_Bgra8(out, outSize, outPitch, in, inSize, inPitch, width, height, bottomUp, standard,
                                        range);
}

bool OmekIo::ImportYuv8Filter(char* out, int outSize, const char* in, int inSize, int inPitch, int width, int height,
                              bool bottomUp, int standard, int range)
{
    return OmekCscFilter::ImportYuv8Filter(out, outSize, in, inSize, inPitch, width, height, bottomUp, standard, range);
}

bool OmekIo::ImportYuv16Filter(char* out, int outSize, const char* in, int inSize, int inPitch, int width, int height,
                               bool bottomUp, int standard, int range)
{
    return OmekCscFilter::ImportYuv16Filter(out, outSize, in, inSize, inPitch, width, height, bottomUp, standard,
                                            range);
}

bool OmekIo::ImportYuv16SwapFilter(char* out, int outSize, const char* in, int inSize, int inPitch, int width,
                                   int height, bool bottomUp, int standard, int range)
{
    return OmekCscFilter::ImportYuv16SwapFilter(out, outSize, in, inSize, inPitch, width, height, bottomUp, standard,
                                                range);
}

bool OmekIo::ImportYuv16LeFilter(char* out, int outSize, const char* in, int inSize, int inPitch, int width, int height,
                                 bool bottomUp, int standard, int range)
{
    return OmekCscFilter::ImportYuv16LeFilter(out, outSize, in, inSize, inPitch, width, height, bottomUp, standard,
                                              range);
}

bool OmekIo::ImportYuv16BeFilter(char* out, int outSize, const char* in, int inSize, int inPitch, int width, int height,
                                 bool bottomUp, int standard, int range)
{
    return OmekCscFilter::ImportYuv16BeFilter(out, outSize, in, inSize, inPitch, width, height, bottomUp, standard,
                                              range);
}

bool OmekIo::CppImportYuv8Filter(char* outRow, const char* inRow, int width, int standard, int range)
{
    return OmekCscFilter::CppImportYuv8Filter(outRow, inRow, width, standard, range);
}

bool OmekIo::CppImportYuv16Filter(char* outRow, const char* inRow, int width, int standard, int range)
{
    return OmekCscFilter::CppImportYuv16Filter(outRow, inRow, width, standard, range);
}

bool OmekIo::CppImportYuv16SwapFilter(char* outRow, const char* inRow, int width, int standard, int range)
{
    return OmekCscFilter::CppImportYuv16SwapFilter(outRow, inRow, width, standard, range);
}

bool OmekIo::ImportYuy2Filter(char* out, int outSize, const char* in, int inSize, int inPitch, int width, int height,
                              bool bottomUp, int standard, int range)
{
    return OmekCscFilter::ImportYuy2Filter(out, outSize, in, inSize, inPitch, width, height, bottomUp, standard, range);
}

bool OmekIo::ImportDNxPackedYuv10Filter(char* out, int outSize, const char* in, int inSize, int inPitch, int width,
                                        int height, bool bottomUp, int standard, int range)
{
    return OmekCscFilter::ImportDNxPackedYuv10Filter(out, outSize, in, inSize, inPitch, width, height, bottomUp,
                                                     standard, range);
}

bool OmekIo::ImportDpxYuv10BeFilter(char* out, int outSize, const char* in, int inSize, int inPitch, int width,
                                    int height, bool bottomUp, int standard, int range)
{
    return OmekCscFilter::ImportDpxYuv10BeFilter(out, outSize, in, inSize, inPitch, width, height, bottomUp, standard,
                                                 range);
}

bool OmekIo::ImportDpxYuv10LeFilter(char* out, int outSize, const char* in, int inSize, int inPitch, int width,
                                    int height, bool bottomUp, int standard, int range)
{
    return OmekCscFilter::ImportDpxYuv10LeFilter(out, outSize, in, inSize, inPitch, width, height, bottomUp, standard,
                                                 range);
}

bool OmekIo::ImportCineonYuv10BeFilter(char* out, int outSize, const char* in, int inSize, int inPitch, int width,
                                       int height, bool bottomUp, int standard, int range)
{
    return OmekCscFilter::ImportCineonYuv10BeFilter(out, outSize, in, inSize, inPitch, width, height, bottomUp,
                                                    standard, range);
}

bool OmekIo::ImportYuv10QemOldFilter(char* out, int outSize, const char* in, int inSize, int inPitch, int width,
                                     int height, bool bottomUp, int standard, int range)
{
    return OmekCscFilter::ImportYuv10QemOldFilter(out, outSize, in, inSize, inPitch, width, height, bottomUp, standard,
                                                  range);
}

bool OmekIo::ExportYuv8Filter(char* out, int* written, int outSize, int outPitch, const char* in, int inSize, int width,
                              int height, bool bottomUp, int standard, int range)
{
    return OmekCscFilter::ExportYuv8Filter(out, written, outSize, outPitch, in, inSize, width, height, bottomUp,
                                           standard, range);
}

bool OmekIo::ExportYuv16BeFilter(char* out, int* written, int outSize, int outPitch, const char* in, int inSize,
                                 int width, int height, bool bottomUp, int standard, int range)
{
    return OmekCscFilter::ExportYuv16BeFilter(out, written, outSize, outPitch, in, inSize, width, height, bottomUp,
                                              standard, range);
}

bool OmekIo::ExportYuv16LeFilter(char* out, int* written, int outSize, int outPitch, const char* in, int inSize,
                                 int width, int height, bool bottomUp, int standard, int range)
{
    return OmekCscFilter::ExportYuv16LeFilter(out, written, outSize, outPitch, in, inSize, width, height, bottomUp,
                                              standard, range);
}
