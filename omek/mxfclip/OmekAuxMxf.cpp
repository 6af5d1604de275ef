#include "omek/mxfclip/OmekAuxMxf.h"

OmekAuxMxf::~OmekAuxMxf() = default;

bool OmekAuxMxf::ConfigSection(OmekConfigContext* context, const char* head)
{
    return OmekConfigClaimSection(context, head, "[AUXMXF-FILEFORMAT]", &OmekAuxMxf::ConfigLine,
                                  "vrel/omek/omek_auxmxf: OmekAuxMxf::ConfigSection - !pLine");
}

bool OmekAuxMxf::ConfigLine(const char* line)
{
    return OmekConfigRefuseLine(line, "vrel/omek/omek_auxmxf: OmekAuxMxf::ConfigLine");
}
