#include "omek/image/OmekR3D.h"

bool OmekR3D::ConfigSection(OmekConfigContext* context, const char* head)
{
    return OmekConfigClaimSection(context, head, "[R3D-FILEFORMAT]", &OmekR3D::ConfigLine,
                                  "vrel/omek/omek_r3d: OmekR3D::ConfigSection - !pLine");
}

bool OmekR3D::ConfigLine(const char* line)
{
    return OmekConfigRefuseLine(line, "vrel/omek/omek_r3d: OmekR3D::ConfigLine");
}
