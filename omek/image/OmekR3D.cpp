#include "omek/image/OmekR3D.h"

#include "omek/image/OmekImageLog.h"

bool OmekR3D::ConfigSection(OmekConfigContext* context, const char* head)
{
    return OmekConfigClaimSection(context, head, "[R3D-FILEFORMAT]", &OmekR3D::ConfigLine,
                                  OMEK_R3D_SOURCE "OmekR3D::ConfigSection - !pLine");
}

bool OmekR3D::ConfigLine(const char* line)
{
    return OmekConfigRefuseLine(line, OMEK_R3D_SOURCE "OmekR3D::ConfigLine");
}

const OmekFormatModule& OmekR3DFormat()
{
    static const OmekFormatModule module = [] {
        OmekFormatModule m;
        m.typeName = "r3d";
        m.typeKey = "R3D";
        m.configSection = &OmekR3D::ConfigSection;
        return m;
    }();
    return module;
}
