#include "omek/image/OmekArriRaw.h"

#include "omek/image/OmekImageLog.h"

bool OmekArriRaw::ConfigSection(OmekConfigContext* context, const char* head)
{
    return OmekConfigClaimSection(context, head, "[ARRIRAW-FILEFORMAT]", &OmekArriRaw::ConfigLine,
                                  OMEK_ARRIRAW_SOURCE "OmekArriRaw::ConfigSection - !pLine");
}

bool OmekArriRaw::ConfigLine(const char* line)
{
    return OmekConfigRefuseLine(line, OMEK_ARRIRAW_SOURCE "OmekArriRaw::ConfigLine");
}

const OmekFormatModule& OmekArriRawFormat()
{
    static const OmekFormatModule module = [] {
        OmekFormatModule m;
        m.typeName = "arriraw";
        m.typeKey = "ARRIRAW";
        m.configSection = &OmekArriRaw::ConfigSection;
        m.probeRank = 14;
        return m;
    }();
    return module;
}
