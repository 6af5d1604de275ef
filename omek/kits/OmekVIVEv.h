// OmekVIVEv: MXF readers and writers over the OpenCube VIVEv kit (types
// "opencubemxftk", "xdcamhdmxftk", "p2vivev", ...). Automatic opening asks a
// clip of this family which file type it detected in the file and
// re-creates the clip as the type that file type names (the descriptor's
// detectedType).
//
// Its settings section "[VIVEV-FILEFORMAT]": the recogniser installs the
// line handler; lines are refused until the module's settings are part of
// the program.
#pragma once

#include "omek/io/OmekConfig.h"
#include "omek/io/OmekFormatRegistry.h"
#include "omek/io/omek_io.h"

#include <string>

class OmekVIVEv : public OmekIo {
public:
    ~OmekVIVEv() override;

    // The registry type name of a VIVEv file type (1 "opencubemxftk" ... 12
    // "op1ampeg2vivev"); empty, with a trace line, for a number without one.
    static std::string FileType2String(int fileType);
    // The same as a constant text ("" for a number without one).
    static const char* FileTypeName(int fileType);

    // File types detected when the file was opened; 0 when none.
    int GetDetectedVideoFileType() const { return mDetectedVideoFileType; }
    int GetDetectedAudioFileType() const { return mDetectedAudioFileType; }

    static bool ConfigSection(OmekConfigContext* context, const char* head);
    static bool ConfigLine(const char* line);

protected:
    int mDetectedVideoFileType = 0;
    int mDetectedAudioFileType = 0;
};

// The family's descriptor (row "opencubemxftk", the reader automatic opening
// tries first): its settings section and the detected file types; no reader
// yet.
const OmekFormatModule& OmekVIVEvFormat();
