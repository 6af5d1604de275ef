// Scripted readers that stand for the clip classes of particular modules:
// the modules' ladder hooks ask these classes for what they found in a file
// (the MXF file type, a missing audio file and pictures the file holds, the VIVEv file types, the
// meta clip's flag), so the readers derive from them. For the tests that
// link every module (omek_formats).
#pragma once

#include "omek/container/OmekMetaClip.h"
#include "omek/kits/OmekVIVEv.h"
#include "omek/mxfclip/OmekFreeMxf.h"
#include "testing/mediaio/ScriptedReaders.h"

namespace scripted {

// The detection facts of the MXF readers come from the script.
template <const char* Key>
class FreeMxfReader : public Reader<OmekFreeMxf, Key> {
public:
    FreeMxfReader()
    {
        this->mMxfFileType = Script()[Key].mxfFileType;
        this->mAudioFileMissing = Script()[Key].audioFileMissing;
        this->mHoldsPictures = Script()[Key].holdsPictures;
    }
};
template <const char* Key>
class VivevReader : public Reader<OmekVIVEv, Key> {
public:
    VivevReader()
    {
        this->mDetectedVideoFileType = Script()[Key].videoFileType;
        this->mDetectedAudioFileType = Script()[Key].audioFileType;
    }
};

using FreeMxf = FreeMxfReader<kFreeMxf>;
using OpenCube = VivevReader<kOpenCube>;
using P2 = VivevReader<kP2>;
using MetaClip = Reader<OmekMetaClip, kMetaClip>;

}  // namespace scripted
