// OmekMetaClip: the meta clip read from a clip list file (type "MetaClip").
// Automatic opening marks it to open its members as complete files
// (autoopenflags 0x08) when it was opened that way itself.
#pragma once

#include "omek/container/OmekBaseMetaClip.h"

class OmekMetaClip : public OmekBaseMetaClip {
public:
    ~OmekMetaClip() override;

    bool mAssumeComplete = false;  // members are opened with autoopenflags 0x08
};
