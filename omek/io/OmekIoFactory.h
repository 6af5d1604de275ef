// The clip factory: new clip objects by type (omek_clip_new, OmekIo::NewEx,
// OmekIo::New, all through the format registry) and opened clips found by
// detection (OmekIo::AutoOpen, OmekIo::Autodetect, OmekIo::ProbeHeader).
// The caller owns every clip returned and deletes it. The alternatives that
// automatic opening tries and the order of the header probes come from the
// registered format modules (omek/io/OmekFormatRegistry.h).
#pragma once

class OmekIo;
class OmekErrorList;

// Bits of the autoopenflags of OmekIo::AutoOpen.
enum OmekAutoOpenFlags : int {
    OpenWholeContainer = 0x01,  // a container clip is opened whole (count -1)
    OpenFromStart = 0x02,       // with 0x01, from frame 0
    OpenAsListMember = 0x04,    // no retry as an audio clip
    OpenAssumeComplete = 0x08,  // the file is not checked for still being written
    OpenMetadataOnly = 0x10,    // "metadata_only=1," goes in front of the options
    OpenNoMetadataClips = 0x20, // a metadata clip is refused
    OpenDummyVideo = 0x40,      // a file that is not an audio file opens as a placeholder
    OpenDummyAudio = 0x80,      // an audio file opens as a placeholder
};

// A clip opener of the shape of OmekIo::AutoOpen.
using OmekClipFactory = OmekIo* (*)(const char* name, const char* options, int autoopenflags,
                                    OmekErrorList* errors);

// A new, unopened clip of the type the options ("type") or the file-name
// extension name; null when there is none.
OmekIo* omek_clip_new(const char* fileName, const char* options);
