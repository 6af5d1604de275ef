/*
 * Keeps one approval flag per GFL format index in a single static array, which Set, SetAll and
 * Reset change and IsApproved reads. The first access builds the start list, so a change made
 * before any query still lands on top of the defaults. Names become indexes by asking the library,
 * which Initial and Set therefore initialise first. The array has no lock of its own.
 */
#include "omek/image/GflSentinel.h"

#include "omek/image/OmekGfl.h"
#include "omek/image/OmekImageLog.h"
#include "platform/sdk/gfl/Gfl.h"

#include <array>
#include <cstring>

#define GFL_ERROR_LINE(text) GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_GFL_SOURCE text)

namespace {

// The GFL format names the reader was made for, approved in this order (a
// name that stands twice is approved twice).
const char* const kApproved[] = {
    "bmp",  "os2",  "cals", "cin",  "clp",  "dicom", "dds",  "dib",  "dkb", "dpx", "fli",  "gif", "ico",  "iff",
    "jpeg", "lbm",  "psion5", "miff", "mng", "mtv",  "pbm",  "pcx",  "pgm", "png", "pnm",  "ppm", "prc",  "psd",
    "psp",  "pxr",  "qrt",  "ras",  "raw",  "sgi",   "rla",  "sgi",  "rla", "sct", "tga",  "tiff", "wbmp", "xwd",
    "uyvyi",
};

using List = std::array<bool, GflSentinel::MaxFormats>;

// Compares exactly and returns the first match, or -1. The library must be initialised by the
// caller.
int IndexOf(const char* name)
{
    const int count = gflGetNumberOfFormat();
    for (int i = 0; i < count; ++i)
        if (std::strcmp(gflGetFormatNameByIndex(i), name) == 0)
            return i;
    return -1;
}

// The list at start-up. A name the library lacks has no index to approve:
// it is noted, not refused.
List Initial()
{
    List list{};
    omek_gfl_init(true);
    for (const char* name : kApproved) {
        const int index = IndexOf(name);
        if (index >= 0 && index < GflSentinel::MaxFormats)
            list[index] = true;
        else
            GlobalOmekLog.Logf(OmekLogTrace, index, OMEK_GFL_SOURCE "GflSentinel - no GFL format %s", name);
    }
    return list;
}

List& Approved()
{
    // Built at the first call rather than before main, so the library is not touched during static
    // initialisation.
    static List approved = Initial();
    return approved;
}

}  // namespace

bool GflSentinel::Set(const char* format, int flag)
{
    if (!format || !*format) {
        GFL_ERROR_LINE("GflSentinel::Set - !pFormat || !*pFormat");
        return false;
    }
    omek_gfl_init(true);
    const int index = IndexOf(format);
    if (index < 0) {
        GFL_ERROR_LINE("GflSentinel::Set - unknown format");
        return false;
    }
    if (index >= MaxFormats) {
        GFL_ERROR_LINE("GflSentinel::Set - mList dimension too small!");
        return false;
    }
    Approved()[index] = flag != 0;
    return true;
}

void GflSentinel::SetAll(int flag)
{
    // Fills all 1024 slots, including indexes that no format uses.
    Approved().fill(flag != 0);
}

bool GflSentinel::IsApproved(int index)
{
    // The range check must come first, as the array access itself checks nothing.
    if (index < 0 || index >= MaxFormats) {
        GFL_ERROR_LINE("GflSentinel::IsApproved - unsupported gflIndex");
        return false;
    }
    return Approved()[index];
}

void GflSentinel::Reset()
{
    Approved() = Initial();
}
