#include "omek/image/OmekDpx.h"

bool OmekDpx::ConfigSection(OmekConfigContext* context, const char* head)
{
    return OmekConfigClaimSection(context, head, "[DPX-FILEFORMAT]", &OmekDpx::ConfigLine,
                                  "vrel/omek/omek_dpx: OmekDpx::ConfigSection - !pLine");
}

bool OmekDpx::ConfigLine(const char* line)
{
    return OmekConfigRefuseLine(line, "vrel/omek/omek_dpx: OmekDpx::ConfigLine");
}
