#include "omek/codec/OmekMpeg.h"

OmekMpeg::~OmekMpeg() = default;

bool OmekMpeg::ConfigSection(OmekConfigContext* context, const char* head)
{
    return OmekConfigClaimSection(context, head, "[MPEG]", &OmekMpeg::ConfigLine,
                                  "vrel/omek/omek_mpeg: OmekMpeg::ConfigSection - !pLine");
}

bool OmekMpeg::ConfigLine(const char* line)
{
    return OmekConfigRefuseLine(line, "vrel/omek/omek_mpeg: OmekMpeg::ConfigLine");
}
