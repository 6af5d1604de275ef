#include "omek/codec/OmekFFMedia.h"

#include "qemcore/OmekOption.h"

OmekFFMedia::~OmekFFMedia() = default;

bool OmekFFMedia::ConfigSection(OmekConfigContext* context, const char* head)
{
    return OmekConfigClaimSection(context, head, "[FFMEDIA-FILEFORMAT]", &OmekFFMedia::ConfigLine,
                                  "vrel/omek/omek_ffmedia: OmekFFMedia::ConfigSection - !pLine");
}

bool OmekFFMedia::ConfigLine(const char* line)
{
    if (line && OmekOption("disable_autoopen_fallback", sDisableAutoopenFallback, line))
        return true;
    return OmekConfigRefuseLine(line, "vrel/omek/omek_ffmedia: OmekFFMedia::ConfigLine");
}
