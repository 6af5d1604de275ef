#include "omek/image/OmekExr.h"

#include "omek/image/OmekImageLog.h"

bool OmekExr::ConfigSection(OmekConfigContext* context, const char* head)
{
    return OmekConfigClaimSection(context, head, "[OPENEXR-FILEFORMAT]", &OmekExr::ConfigLine,
                                  OMEK_EXR_SOURCE "OmekExr::ConfigSection - !pLine");
}

bool OmekExr::ConfigLine(const char* line)
{
    return OmekConfigRefuseLine(line, OMEK_EXR_SOURCE "OmekExr::ConfigLine");
}

const OmekFormatModule& OmekExrFormat()
{
    static const OmekFormatModule module = [] {
        OmekFormatModule m;
        m.typeName = "exr";
        m.typeKey = "exr";
        m.configSection = &OmekExr::ConfigSection;
        m.probeRank = 12;
        return m;
    }();
    return module;
}
