#include "omek/codec/AvcIntraConfig.h"

#include "omek/codec/OmekCodecLog.h"

bool avcintra::ConfigSection(OmekConfigContext* context, const char* head)
{
    return OmekConfigClaimSection(context, head, "[AVCINTRA-CODEC]", &avcintra::ConfigLine,
                                  OMEK_AVCINTRA_SOURCE "avcintra::ConfigSection - !pLine");
}

bool avcintra::ConfigLine(const char* line)
{
    return OmekConfigRefuseLine(line, OMEK_AVCINTRA_SOURCE "avcintra::ConfigLine");
}

const OmekFormatModule& avcintra::Format()
{
    static const OmekFormatModule module = [] {
        OmekFormatModule m;
        m.configSection = &avcintra::ConfigSection;
        return m;
    }();
    return module;
}
