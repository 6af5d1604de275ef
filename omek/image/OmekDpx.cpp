#include "omek/image/OmekDpx.h"

#include "omek/image/OmekImageLog.h"

bool OmekDpx::ConfigSection(OmekConfigContext* context, const char* head)
{
    return OmekConfigClaimSection(context, head, "[DPX-FILEFORMAT]", &OmekDpx::ConfigLine,
                                  OMEK_DPX_SOURCE "OmekDpx::ConfigSection - !pLine");
}

bool OmekDpx::ConfigLine(const char* line)
{
    return OmekConfigRefuseLine(line, OMEK_DPX_SOURCE "OmekDpx::ConfigLine");
}

const OmekFormatModule& OmekDpxFormat()
{
    static const OmekFormatModule module = [] {
        OmekFormatModule m;
        m.typeName = "dpx";
        m.typeKey = "DPX";
        m.configSection = &OmekDpx::ConfigSection;
        m.probeRank = 2;
        return m;
    }();
    return module;
}
