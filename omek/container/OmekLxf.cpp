#include "omek/container/OmekLxf.h"

bool OmekLxf::ConfigSection(OmekConfigContext* context, const char* head)
{
    return OmekConfigClaimSection(context, head, "[SEEK-INDEX-TABLE]", &OmekLxf::ConfigLine,
                                  "vrel/omek/omek_lxf: OmekLxf::ConfigSection - !pLine");
}

bool OmekLxf::ConfigLine(const char* line)
{
    return OmekConfigRefuseLine(line, "vrel/omek/omek_lxf: OmekLxf::ConfigLine");
}
