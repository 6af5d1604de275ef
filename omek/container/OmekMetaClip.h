// OmekMetaClip: the meta clip read from a clip list file (type "MetaClip",
// ".zolt"): its members are the clips the list names, opened through
// automatic opening (or as placeholders for the essences the option
// "essence" leaves out). Automatic opening marks it to open its members as
// complete files (autoopenflags 0x08) when it was opened that way itself.
//
// In shadow mode (the [CORE] setting "vdcp_cue_up") the members are opened
// as placeholders, their facts written into a clip-list text and closed
// again; the first access reopens them from that text.
#pragma once

#include "omek/container/OmekBaseMetaClip.h"
#include "omek/io/OmekFormatRegistry.h"

class OmekMetaClip : public OmekBaseMetaClip {
public:
    OmekMetaClip();
    ~OmekMetaClip() override;

    const char* GetTypeKey() override { return "MetaClip"; }
    bool OpenSequenceEx(const char* name, double start, double count, const char* options, bool quick) override;
};

// The module's descriptor (row "MetaClip"): the reader, the meta clips'
// settings section and the marking of complete members.
const OmekFormatModule& OmekMetaClipFormat();

// The folder of a file name with "/" separators, ending in "/" (empty for
// a bare name).
std::string OmekMetaClipFolder(const char* fileName);
// Replaces the clip's file name and option text.
bool OmekMetaClipSetNames(OmekIo& clip, const char* name, const char* options);
