#include "omek/container/OmekLxf.h"

#include "omek/container/OmekContainerLog.h"

bool OmekLxf::ConfigSection(OmekConfigContext* context, const char* head)
{
    return OmekConfigClaimSection(context, head, "[SEEK-INDEX-TABLE]", &OmekLxf::ConfigLine,
                                  OMEK_LXF_SOURCE "OmekLxf::ConfigSection - !pLine");
}

bool OmekLxf::ConfigLine(const char* line)
{
    return OmekConfigRefuseLine(line, OMEK_LXF_SOURCE "OmekLxf::ConfigLine");
}

const OmekFormatModule& OmekLxfFormat()
{
    static const OmekFormatModule module = [] {
        OmekFormatModule m;
        m.typeName = "lxf";
        m.typeKey = "LXF";
        m.configSection = &OmekLxf::ConfigSection;
        m.probeRank = 17;
        return m;
    }();
    return module;
}
