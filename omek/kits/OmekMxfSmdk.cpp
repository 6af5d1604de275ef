#include "omek/kits/OmekMxfSmdk.h"

#include "omek/kits/OmekKitsLog.h"
#include "qemcore/OmekOption.h"

bool OmekMxfSmdk::ConfigSection(OmekConfigContext* context, const char* head)
{
    return OmekConfigClaimSection(context, head, "[MXF-SMDK-FILEFORMAT]", &OmekMxfSmdk::ConfigLine,
                                  OMEK_MXF_SMDK_SOURCE "OmekMxfSmdk::ConfigSection - !pLine");
}

bool OmekMxfSmdk::ConfigLine(const char* line)
{
    if (line && OmekOption("disable_autoopen_fallback", sDisableAutoopenFallback, line))
        return true;
    return OmekConfigRefuseLine(line, OMEK_MXF_SMDK_SOURCE "OmekMxfSmdk::ConfigLine");
}

const OmekFormatModule& OmekMxfSmdkFormat()
{
    static const OmekFormatModule module = [] {
        OmekFormatModule m;
        m.typeName = "smdk";
        m.typeKey = "SMDK";
        m.configSection = &OmekMxfSmdk::ConfigSection;
        m.resetSettings = [] { OmekMxfSmdk::sDisableAutoopenFallback = false; };
        m.fallbackAllowed = [] { return !OmekMxfSmdk::sDisableAutoopenFallback; };
        return m;
    }();
    return module;
}
