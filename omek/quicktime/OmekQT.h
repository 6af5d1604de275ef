// OmekQT: QuickTime and MP4 clips (type "mov"). Automatic opening recognises
// it by class and may retry a file it refused with the FFmpeg-based reader.
//
// Its settings section "[QUICKTIME-FILEFORMAT]": the recogniser installs the
// line handler; lines are refused until the module's settings are part of
// the program.
#pragma once

#include "omek/io/OmekConfig.h"
#include "omek/io/omek_io.h"

class OmekQT : public OmekIo {
public:
    ~OmekQT() override;

    static bool ConfigSection(OmekConfigContext* context, const char* head);
    static bool ConfigLine(const char* line);
};
