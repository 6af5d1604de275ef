#include "omek/mxfclip/OmekAuxMxf.h"

#include "omek/mxfclip/OmekMxfClipLog.h"

OmekAuxMxf::~OmekAuxMxf() = default;

bool OmekAuxMxf::ConfigSection(OmekConfigContext* context, const char* head)
{
    return OmekConfigClaimSection(context, head, "[AUXMXF-FILEFORMAT]", &OmekAuxMxf::ConfigLine,
                                  OMEK_AUXMXF_SOURCE "OmekAuxMxf::ConfigSection - !pLine");
}

bool OmekAuxMxf::ConfigLine(const char* line)
{
    return OmekConfigRefuseLine(line, OMEK_AUXMXF_SOURCE "OmekAuxMxf::ConfigLine");
}

const OmekFormatModule& OmekAuxMxfFormat()
{
    static const OmekFormatModule module = [] {
        OmekFormatModule m;
        m.typeName = "auxmxf";
        m.typeKey = "AUXMXF";
        m.configSection = &OmekAuxMxf::ConfigSection;
        return m;
    }();
    return module;
}
