#include "omek/gxf/OmekGxf.h"

#include "omek/gxf/OmekGxfLog.h"
#include "omek/io/omek_io.h"

bool OmekGxf::ConfigSection(OmekConfigContext* context, const char* head)
{
    return OmekConfigClaimSection(context, head, "[GXF-FILEFORMAT]", &OmekGxf::ConfigLine,
                                  OMEK_GXF_SOURCE "OmekGxf::ConfigSection - !pLine");
}

bool OmekGxf::ConfigLine(const char* line)
{
    return OmekConfigRefuseLine(line, OMEK_GXF_SOURCE "OmekGxf::ConfigLine");
}

const OmekFormatModule& OmekGxfFormat()
{
    static const OmekFormatModule module = [] {
        OmekFormatModule m;
        m.typeName = "gxf";
        m.typeKey = "GXF";
        m.configSection = &OmekGxf::ConfigSection;
        m.probeRank = 15;
        m.probe = [](const char* bytes, int size) { return OmekIo::IsGxfHeader(bytes, size); };
        return m;
    }();
    return module;
}
