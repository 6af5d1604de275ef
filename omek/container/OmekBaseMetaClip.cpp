#include "omek/container/OmekBaseMetaClip.h"

#include "omek/container/OmekContainerLog.h"

OmekBaseMetaClip::~OmekBaseMetaClip() = default;

bool OmekBaseMetaClip::ConfigSection(OmekConfigContext* context, const char* head)
{
    return OmekConfigClaimSection(context, head, "[METACLIP]", &OmekBaseMetaClip::ConfigLine,
                                  OMEK_METACLIP_SOURCE "OmekBaseMetaClip::ConfigSection - !pLine");
}

bool OmekBaseMetaClip::ConfigLine(const char* line)
{
    return OmekConfigRefuseLine(line, OMEK_METACLIP_SOURCE "OmekBaseMetaClip::ConfigLine");
}

bool OmekBaseMetaClip::SetPixel(int type)
{
    mPixel = type;
    mSampling = GetSampling(type);
    mColourBits = 0;
    mAlphaBits = 0;
    GetBitDepths(&mColourBits, &mAlphaBits, type);
    mPixelIsYuv = IsYuv(type);
    return true;
}
