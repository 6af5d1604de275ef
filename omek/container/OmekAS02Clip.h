// OmekAS02Clip (types "AS02Clip", "OmekAS02Clip"; key "AS02CLIP"): an AS-02
// bundle opened through its version file and played as one meta clip. The
// picture component file is the video member (with the data component file,
// if any, attached as its auxiliary data clip through "auxname="); each
// sound component file is an audio member: further channels beside the
// picture's sound, or, without a picture, segments one after another.
//
// Component names come from the version file and are taken only as names
// inside the bundle's folder. Suspending the clip never closes its members
// (it keeps no clip-list text to reopen them from).
#pragma once

#include "omek/container/OmekBaseMetaClip.h"
#include "omek/io/OmekFormatRegistry.h"

#include <string>

class OmekErrorList;

class OmekAS02Clip : public OmekBaseMetaClip {
public:
    OmekAS02Clip();
    ~OmekAS02Clip() override;

    const char* GetTypeKey() override { return "AS02CLIP"; }
    bool OpenSequenceEx(const char* name, double start, double count, const char* options, bool quick) override;
};

// Builds the member chain of the bundle whose version file is fileName into
// *ppHead; folder ends in "/". True when every component named opened.
bool omek_as02_open(OmekIo** ppHead, const char* fileName, const std::string& folder, OmekClipFactory factory,
                    int flags, OmekErrorList* errors);

// The module's descriptor (row "AS02Clip").
const OmekFormatModule& OmekAS02ClipFormat();
