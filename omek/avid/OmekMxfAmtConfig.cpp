#include "omek/avid/OmekMxfAmtConfig.h"

bool omek_mxf_amt_config::ConfigSection(OmekConfigContext* context, const char* head)
{
    return OmekConfigClaimSection(context, head, "[AMT]", &omek_mxf_amt_config::ConfigLine,
                                  "vrel/omek/omek_mxf_amt: omek_mxf_amt_config::ConfigSection - !pLine");
}

bool omek_mxf_amt_config::ConfigLine(const char* line)
{
    return OmekConfigRefuseLine(line, "vrel/omek/omek_mxf_amt: omek_mxf_amt_config::ConfigLine");
}
