#include "omek/image/OmekCineon.h"

#include "omek/image/OmekImageLog.h"

bool OmekCineon::ConfigSection(OmekConfigContext* context, const char* head)
{
    return OmekConfigClaimSection(context, head, "[CINEON-FILEFORMAT]", &OmekCineon::ConfigLine,
                                  OMEK_CINEON_SOURCE "OmekCineon::ConfigSection - !pLine");
}

bool OmekCineon::ConfigLine(const char* line)
{
    return OmekConfigRefuseLine(line, OMEK_CINEON_SOURCE "OmekCineon::ConfigLine");
}

const OmekFormatModule& OmekCineonFormat()
{
    static const OmekFormatModule module = [] {
        OmekFormatModule m;
        m.typeName = "cineon";
        m.typeKey = "CINEON";
        m.configSection = &OmekCineon::ConfigSection;
        m.probeRank = 3;
        return m;
    }();
    return module;
}
