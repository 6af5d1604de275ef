#include "omek/codec/OmekVbi.h"

#include "omek/codec/OmekCodecLog.h"

#define OMEK_VBI_SOURCE "vrel/omek/omek_vbi: "

OmekVbi* OmekVbi::New(int pixel, int width, int height, bool, int insertionStandard)
{
    if (pixel != 170 || width != 720 || height != 486 || (insertionStandard != 1 && insertionStandard != 2)) {
        GlobalOmekLog.Log(OmekLogTrace, pixel, OMEK_VBI_SOURCE "OmekVbi::New - no VBI lines for this raster");
        return nullptr;
    }
    GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_VBI_SOURCE "OmekVbi::New - VBI line handling is not implemented yet");
    return nullptr;
}

bool OmekVbi::ExtractVbiLinesFromMpegUserdata(const std::uint8_t*, int, std::int64_t)
{
    GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_VBI_SOURCE "OmekVbi::ExtractVbiLinesFromMpegUserdata - not implemented yet");
    return false;
}

bool OmekVbi::ExtractVbiLinesFromRaw(const std::uint8_t*, int, int)
{
    GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_VBI_SOURCE "OmekVbi::ExtractVbiLinesFromRaw - not implemented yet");
    return false;
}

bool OmekVbi::InsertionCallback(const std::uint8_t* data, int count, const Callback& redirect)
{
    GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_VBI_SOURCE "OmekVbi::InsertionCallback - not implemented yet");
    return redirect && data && count > 0 ? redirect(data, count) : false;
}

bool OmekVbi::InsertVbiIntoRaw(std::uint8_t*, int, int, std::int64_t, int*)
{
    GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_VBI_SOURCE "OmekVbi::InsertVbiIntoRaw - not implemented yet");
    return false;
}
