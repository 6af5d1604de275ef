// OmekIo's static pixel converters and the zero fill. The converters are
// those of the pixel library (omek/pixel/OmekPixelConvert.h), offered here
// under the clip base class's names.

#include "omek/io/omek_io.h"
#include "omek/pixel/OmekPixelConvert.h"
#include "omek/pixel/OmekPixelLog.h"
#include "omek/pixel/OmekSse2Convert.h"

#include <cstring>

bool OmekIo::ImportBgr8(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                        bool bottomUp)
{
    return OmekPixelConvert::ImportBgr8(out, outSize, in, inSize, pitch, width, height, bottomUp);
}

bool OmekIo::ImportBgra8(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                         bool bottomUp)
{
    return OmekPixelConvert::ImportBgra8(out, outSize, in, inSize, pitch, width, height, bottomUp);
}

bool OmekIo::ImportRgb8(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                        bool bottomUp)
{
    return OmekPixelConvert::ImportRgb8(out, outSize, in, inSize, pitch, width, height, bottomUp);
}

bool OmekIo::ImportRgba8(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                         bool bottomUp)
{
    return OmekPixelConvert::ImportRgba8(out, outSize, in, inSize, pitch, width, height, bottomUp);
}

bool OmekIo::ImportArgb8(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                         bool bottomUp)
{
    return OmekPixelConvert::ImportArgb8(out, outSize, in, inSize, pitch, width, height, bottomUp);
}

bool OmekIo::ImportMono8(char* out, int outSize, const char* in, int inSize, int pitch, int width, int height,
                         bool bottomUp)
{
    return OmekPixelConvert::ImportMono8(out, outSize, in, inSize, pitch, width, height, bottomUp);
}

bool OmekIo::ExportBgr8(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width,
                        int height, bool bottomUp)
{
    return OmekPixelConvert::ExportBgr8(out, written, outSize, pitch, in, inSize, width, height, bottomUp);
}

bool OmekIo::ExportBgra8(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width,
                         int height, bool bottomUp, int inPitch)
{
    return OmekPixelConvert::ExportBgra8(out, written, outSize, pitch, in, inSize, width, height, bottomUp, inPitch);
}

bool OmekIo::ExportRgb8(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width,
                        int height, bool bottomUp)
{
    return OmekPixelConvert::ExportRgb8(out, written, outSize, pitch, in, inSize, width, height, bottomUp);
}

bool OmekIo::ExportRgba8(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width,
                         int height, bool bottomUp)
{
    return OmekPixelConvert::ExportRgba8(out, written, outSize, pitch, in, inSize, width, height, bottomUp);
}

bool OmekIo::ExportArgb8(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width,
                         int height, bool bottomUp)
{
    return OmekPixelConvert::ExportArgb8(out, written, outSize, pitch, in, inSize, width, height, bottomUp);
}

bool OmekIo::ExportMono8(char* out, int* written, int outSize, int pitch, const char* in, int inSize, int width,
                         int height, bool bottomUp, int matrix, int range)
{
    return OmekPixelConvert::ExportMono8(out, written, outSize, pitch, in, inSize, width, height, bottomUp, matrix,
                                         range);
}

bool OmekIo::FillZero(void* buffer, int size)
{
    if (size == 0)
        return true;
    if (!buffer || size < 0) {
        GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_CONVERT_SOURCE "OmekIo::FillZero - !pOut");
        return false;
    }
    if (size > 128)
        return OmekPixelConvert::Sse2FillZero(buffer, size);
    std::memset(buffer, 0, static_cast<std::size_t>(size));
    return true;
}

bool OmekIo::Sse2FillZero(void* buffer, int size)
{
    return OmekPixelConvert::Sse2FillZero(buffer, size);
}

bool OmekIo::Sse2ImportBgr8(char* out, const char* in, int pitch, int width, int height, bool bottomUp)
{
    return OmekPixelConvert::Sse2ImportBgr8(out, in, pitch, width, height, bottomUp);
}

bool OmekIo::Sse2ExportBgra8(char* out, int pitch, const char* in, int width, int height, bool bottomUp, int inPitch)
{
    return OmekPixelConvert::Sse2ExportBgra8(out, pitch, in, width, height, bottomUp, inPitch);
}
