#include "omek/image/GflSentinel.h"

#include "omek/image/OmekImageLog.h"

#include <array>
#include <cstring>
#include <iterator>

#define GFL_ERROR(text) GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_GFL_SOURCE text)

namespace {

// The formats of the imaging library, by GFL format index. The reader knows
// these names; each starts out granted.
const char* const gFormats[] = {
    "bmp", "os2",  "cals", "cin", "clp",  "dicom", "dds",  "dib", "dkb", "dpx", "fli",  "gif", "ico", "iff",
    "jpeg", "lbm", "psion5", "miff", "mng", "mtv", "pbm", "pcx", "pgm", "png", "pnm", "ppm", "prc", "psd",
    "psp", "pxr", "qrt",  "ras", "raw",  "sgi",   "rla",  "sct", "tga", "tiff", "wbmp", "xwd", "uyvyi",
};
constexpr int gFormatCount = static_cast<int>(std::size(gFormats));

std::array<bool, GflSentinel::MaxFormats> Initial()
{
    std::array<bool, GflSentinel::MaxFormats> list{};
    for (int i = 0; i < gFormatCount; ++i)
        list[i] = true;
    return list;
}

std::array<bool, GflSentinel::MaxFormats>& Approved()
{
    static std::array<bool, GflSentinel::MaxFormats> approved = Initial();
    return approved;
}

}  // namespace

bool GflSentinel::Set(const char* format, int flag)
{
    if (!format || !*format) {
        GFL_ERROR("GflSentinel::Set - !pFormat || !*pFormat");
        return false;
    }
    int index = -1;
    for (int i = 0; i < gFormatCount && index < 0; ++i)
        if (std::strcmp(gFormats[i], format) == 0)
            index = i;
    if (index < 0) {
        GFL_ERROR("GflSentinel::Set - unknown format");
        return false;
    }
    if (index >= MaxFormats) {
        GFL_ERROR("GflSentinel::Set - mList dimension too small!");
        return false;
    }
    Approved()[index] = flag != 0;
    return true;
}

void GflSentinel::SetAll(int flag)
{
    Approved().fill(flag != 0);
}

bool GflSentinel::IsApproved(int index)
{
    return index >= 0 && index < MaxFormats && Approved()[index];
}

void GflSentinel::Reset()
{
    Approved() = Initial();
}
