#include "omek/container/OmekBaseMetaClip.h"

OmekBaseMetaClip::~OmekBaseMetaClip() = default;

bool OmekBaseMetaClip::ConfigSection(OmekConfigContext* context, const char* head)
{
    return OmekConfigClaimSection(context, head, "[METACLIP]", &OmekBaseMetaClip::ConfigLine,
                                  "vrel/omek/omek_metaclip: OmekBaseMetaClip::ConfigSection - !pLine");
}

bool OmekBaseMetaClip::ConfigLine(const char* line)
{
    return OmekConfigRefuseLine(line, "vrel/omek/omek_metaclip: OmekBaseMetaClip::ConfigLine");
}
