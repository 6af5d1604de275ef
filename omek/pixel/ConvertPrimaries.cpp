#include "omek/pixel/ConvertPrimaries.h"

#include "omek/pixel/OmekPixelLog.h"

// The conversion through CIE 1931 XYZ with the transfer tables of
// QemCore::Csc is not part of this build; callers get a logged failure and
// keep their image unchanged.
bool ConvertPrimaries(char*, int* written, int, const char*, int, int, int, int, int, int, double, int, int, int,
                      double, int)
{
    if (written)
        *written = 0;
    GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_PRIMARIES_SOURCE "ConvertPrimaries - not implemented yet");
    return false;
}
