#include "omek/quicktime/OmekQT.h"

OmekQT::~OmekQT() = default;

bool OmekQT::ConfigSection(OmekConfigContext* context, const char* head)
{
    return OmekConfigClaimSection(context, head, "[QUICKTIME-FILEFORMAT]", &OmekQT::ConfigLine,
                                  "vrel/omek/omek_qt: OmekQT::ConfigSection - !pLine");
}

bool OmekQT::ConfigLine(const char* line)
{
    return OmekConfigRefuseLine(line, "vrel/omek/omek_qt: OmekQT::ConfigLine");
}
