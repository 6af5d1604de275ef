#include "omek/gxf/OmekGxf.h"

bool OmekGxf::ConfigSection(OmekConfigContext* context, const char* head)
{
    return OmekConfigClaimSection(context, head, "[GXF-FILEFORMAT]", &OmekGxf::ConfigLine,
                                  "vrel/omek/omek_gxf: OmekGxf::ConfigSection - !pLine");
}

bool OmekGxf::ConfigLine(const char* line)
{
    return OmekConfigRefuseLine(line, "vrel/omek/omek_gxf: OmekGxf::ConfigLine");
}
