// OmekMetaClip: the meta clip read from a clip list file (type "MetaClip").
// Automatic opening marks it to open its members as complete files
// (autoopenflags 0x08) when it was opened that way itself (the descriptor's
// beforeOpen).
#pragma once

#include "omek/container/OmekBaseMetaClip.h"
#include "omek/io/OmekFormatRegistry.h"

class OmekMetaClip : public OmekBaseMetaClip {
public:
    ~OmekMetaClip() override;

    bool mAssumeComplete = false;  // members are opened with autoopenflags 0x08
};

// The module's descriptor (row "MetaClip"): the meta clips' settings section
// and the marking of complete members; no reader yet.
const OmekFormatModule& OmekMetaClipFormat();
