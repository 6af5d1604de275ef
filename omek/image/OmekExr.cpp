#include "omek/image/OmekExr.h"

bool OmekExr::ConfigSection(OmekConfigContext* context, const char* head)
{
    return OmekConfigClaimSection(context, head, "[OPENEXR-FILEFORMAT]", &OmekExr::ConfigLine,
                                  "vrel/omek/omek_exr: OmekExr::ConfigSection - !pLine");
}

bool OmekExr::ConfigLine(const char* line)
{
    return OmekConfigRefuseLine(line, "vrel/omek/omek_exr: OmekExr::ConfigLine");
}
