// OmekBaseMetaClip: the base of the meta clips, clips made of a timeline of
// member clips.
//
// Its settings section "[METACLIP]": the recogniser installs the line
// handler; lines are refused until the meta clips' settings are part of the
// program.
#pragma once

#include "omek/io/OmekBaseBroker.h"
#include "omek/io/OmekConfig.h"

class OmekBaseMetaClip : public OmekBaseBroker {
public:
    ~OmekBaseMetaClip() override;

    static bool ConfigSection(OmekConfigContext* context, const char* head);
    static bool ConfigLine(const char* line);

    // Stores the pixel type with its sampling, bit depths and Y'CbCr flag
    // from the pixel-type catalogue.
    bool SetPixel(int type);

    int mSampling = 0;
    int mColourBits = 0;
    int mAlphaBits = 0;
    bool mPixelIsYuv = false;
};
