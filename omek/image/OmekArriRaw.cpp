#include "omek/image/OmekArriRaw.h"

bool OmekArriRaw::ConfigSection(OmekConfigContext* context, const char* head)
{
    return OmekConfigClaimSection(context, head, "[ARRIRAW-FILEFORMAT]", &OmekArriRaw::ConfigLine,
                                  "vrel/omek/omek_arriraw: OmekArriRaw::ConfigSection - !pLine");
}

bool OmekArriRaw::ConfigLine(const char* line)
{
    return OmekConfigRefuseLine(line, "vrel/omek/omek_arriraw: OmekArriRaw::ConfigLine");
}
