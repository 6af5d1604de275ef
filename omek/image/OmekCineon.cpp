#include "omek/image/OmekCineon.h"

bool OmekCineon::ConfigSection(OmekConfigContext* context, const char* head)
{
    return OmekConfigClaimSection(context, head, "[CINEON-FILEFORMAT]", &OmekCineon::ConfigLine,
                                  "vrel/omek/omek_cineon: OmekCineon::ConfigSection - !pLine");
}

bool OmekCineon::ConfigLine(const char* line)
{
    return OmekConfigRefuseLine(line, "vrel/omek/omek_cineon: OmekCineon::ConfigLine");
}
