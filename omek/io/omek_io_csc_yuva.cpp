// OmekIo's static Y'CbCr-with-alpha and Cineon RGBA converters, the 16-bit
// big-endian 4:2:2 overloads with standard and range, and their entries by
// byte order: those of the pixel library (omek/pixel/OmekYuvaConvert.h)
// under the clip base class's names.

#include "omek/io/omek_io.h"
#include "omek/pixel/OmekYuvaConvert.h"

bool OmekIo::ImportYuv16Be(char* out, int outSize, const char* in, int inSize, int inPitch, int width, int height,
                           bool bottomUp, int standard, int range)
{
    return OmekCsc::ImportYuv16Be(out, outSize, in, inSize, inPitch, width, height, bottomUp, standard, range);
}

bool OmekIo::ExportYuv16Be(char* out, int* written, int outSize, int outPitch, const char* in, int inSize, int width,
                           int height, bool bottomUp, int standard, int range)
{
    return OmekCsc::ExportYuv16Be(out, written, outSize, outPitch, in, inSize, width, height, bottomUp, standard,
                                  range);
}

bool OmekIo::ImportYuva8(char* out, int outSize, const char* in, int inSize, int inPitch, int width, int height,
                         bool bottomUp, int standard, int range)
{
    return OmekCsc::ImportYuva8(out, outSize, in, inSize, inPitch, width, height, bottomUp, standard, range);
}

bool OmekIo::ExportYuva8(char* out, int* written, int outSize, int outPitch, const char* in, int inSize, int width,
                         int height, bool bottomUp, int standard, int range)
{
    return OmekCsc::ExportYuva8(out, written, outSize, outPitch, in, inSize, width, height, bottomUp, standard, range);
}

bool OmekIo::ImportYuva16(char* out, int outSize, const char* in, int inSize, int inPitch, int width, int height,
                          bool bottomUp, int standard, int range)
{
    return OmekCsc::ImportYuva16(out, outSize, in, inSize, inPitch, width, height, bottomUp, standard, range);
}

bool OmekIo::ImportYuva16Swap(char* out, int outSize, const char* in, int inSize, int inPitch, int width, int height,
                              bool bottomUp, int standard, int range)
{
    return OmekCsc::ImportYuva16Swap(out, outSize, in, inSize, inPitch, width, height, bottomUp, standard, range);
}

bool OmekIo::ExportYuva16(char* out, int* written, int outSize, int outPitch, const char* in, int inSize, int width,
                          int height, bool bottomUp, int standard, int range)
{
    return OmekCsc::ExportYuva16(out, written, outSize, outPitch, in, inSize, width, height, bottomUp, standard, range);
}

bool OmekIo::ExportYuva16Swap(char* out, int* written, int outSize, int outPitch, const char* in, int inSize, int width,
                              int height, bool bottomUp, int standard, int range)
{
    return OmekCsc::ExportYuva16Swap(out, written, outSize, outPitch, in, inSize, width, height, bottomUp, standard,
                                     range);
}

bool OmekIo::ImportCineonYuva10Swap(char* out, int outSize, const char* in, int inSize, int inPitch, int width,
                                    int height, bool bottomUp, int standard, int range)
{
    return OmekCsc::ImportCineonYuva10Swap(out, outSize, in, inSize, inPitch, width, height, bottomUp, standard, range);
}

bool OmekIo::ExportCineonYuva10Swap(char* out, int* written, int outSize, int outPitch, const char* in, int inSize,
                                    int width, int height, bool bottomUp, int standard, int range)
{
    return OmekCsc::ExportCineonYuva10Swap(out, written, outSize, outPitch, in, inSize, width, height, bottomUp,
                                           standard, range);
}

bool OmekIo::ImportCineonRgba10Swap(char* out, int outSize, const char* in, int inSize, int inPitch, int width,
                                    int height, bool bottomUp)
{
    return OmekCsc::ImportCineonRgba10Swap(out, outSize, in, inSize, inPitch, width, height, bottomUp);
}

bool OmekIo::ExportCineonRgba10Swap(char* out, int* written, int outSize, int outPitch, const char* in, int inSize,
                                    int width, int height, bool bottomUp)
{
    return OmekCsc::ExportCineonRgba10Swap(out, written, outSize, outPitch, in, inSize, width, height, bottomUp);
}

bool OmekIo::ImportYuva16Le(char* out, int outSize, const char* in, int inSize, int inPitch, int width, int height,
                            bool bottomUp, int standard, int range)
{
    return OmekCsc::ImportYuva16(out, outSize, in, inSize, inPitch, width, height, bottomUp, standard, range);
}

bool OmekIo::ImportYuva16Be(char* out, int outSize, const char* in, int inSize, int inPitch, int width, int height,
                            bool bottomUp, int standard, int range)
{
    return OmekCsc::ImportYuva16Swap(out, outSize, in, inSize, inPitch, width, height, bottomUp, standard, range);
}

bool OmekIo::ExportYuva16Le(char* out, int* written, int outSize, int outPitch, const char* in, int inSize, int width,
                            int height, bool bottomUp, int standard, int range)
{
    return OmekCsc::ExportYuva16(out, written, outSize, outPitch, in, inSize, width, height, bottomUp, standard, range);
}

bool OmekIo::ExportYuva16Be(char* out, int* written, int outSize, int outPitch, const char* in, int inSize, int width,
                            int height, bool bottomUp, int standard, int range)
{
    return OmekCsc::ExportYuva16Swap(out, written, outSize, outPitch, in, inSize, width, height, bottomUp, standard,
                                     range);
}

bool OmekIo::ImportCineonYuva10Be(char* out, int outSize, const char* in, int inSize, int inPitch, int width,
                                  int height, bool bottomUp, int standard, int range)
{
    return OmekCsc::ImportCineonYuva10Swap(out, outSize, in, inSize, inPitch, width, height, bottomUp, standard, range);
}

bool OmekIo::ExportCineonYuva10Be(char* out, int* written, int outSize, int outPitch, const char* in, int inSize,
                                  int width, int height, bool bottomUp, int standard, int range)
{
    return OmekCsc::ExportCineonYuva10Swap(out, written, outSize, outPitch, in, inSize, width, height, bottomUp,
                                           standard, range);
}

bool OmekIo::ImportCineonRgba10Be(char* out, int outSize, const char* in, int inSize, int inPitch, int width,
                                  int height, bool bottomUp)
{
    return OmekCsc::ImportCineonRgba10Swap(out, outSize, in, inSize, inPitch, width, height, bottomUp);
}

bool OmekIo::ExportCineonRgba10Be(char* out, int* written, int outSize, int outPitch, const char* in, int inSize,
                                  int width, int height, bool bottomUp)
{
    return OmekCsc::ExportCineonRgba10Swap(out, written, outSize, outPitch, in, inSize, width, height, bottomUp);
}
