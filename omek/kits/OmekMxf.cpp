#include "omek/kits/OmekMxf.h"

bool OmekMxf::ConfigSection(OmekConfigContext* context, const char* head)
{
    return OmekConfigClaimSection(context, head, "[MXF-FILEFORMAT]", &OmekMxf::ConfigLine,
                                  "vrel/omek/omek_mxf: OmekMxf::ConfigSection - !pLine");
}

bool OmekMxf::ConfigLine(const char* line)
{
    return OmekConfigRefuseLine(line, "vrel/omek/omek_mxf: OmekMxf::ConfigLine");
}
