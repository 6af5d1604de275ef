#include "omek/codec/AvcIntraConfig.h"

bool avcintra::ConfigSection(OmekConfigContext* context, const char* head)
{
    return OmekConfigClaimSection(context, head, "[AVCINTRA-CODEC]", &avcintra::ConfigLine,
                                  "vrel/omek/avcintra: avcintra::ConfigSection - !pLine");
}

bool avcintra::ConfigLine(const char* line)
{
    return OmekConfigRefuseLine(line, "vrel/omek/avcintra: avcintra::ConfigLine");
}
