#include "omek/kits/OmekMxfSmdk.h"

#include "qemcore/OmekOption.h"

bool OmekMxfSmdk::ConfigSection(OmekConfigContext* context, const char* head)
{
    return OmekConfigClaimSection(context, head, "[MXF-SMDK-FILEFORMAT]", &OmekMxfSmdk::ConfigLine,
                                  "vrel/omek/omek_mxf_smdk: OmekMxfSmdk::ConfigSection - !pLine");
}

bool OmekMxfSmdk::ConfigLine(const char* line)
{
    if (line && OmekOption("disable_autoopen_fallback", sDisableAutoopenFallback, line))
        return true;
    return OmekConfigRefuseLine(line, "vrel/omek/omek_mxf_smdk: OmekMxfSmdk::ConfigLine");
}
