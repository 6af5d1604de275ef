// OmekQT: QuickTime and MP4 clips (type "mov"). When it refuses a file,
// automatic opening may retry it with the FFmpeg-based reader (the
// descriptor's openFailed).
//
// Its settings section "[QUICKTIME-FILEFORMAT]": the recogniser installs the
// line handler; lines are refused until the module's settings are part of
// the program.
#pragma once

#include "omek/io/OmekConfig.h"
#include "omek/io/OmekFormatRegistry.h"
#include "omek/io/omek_io.h"

class OmekQT : public OmekIo {
public:
    ~OmekQT() override;

    static bool ConfigSection(OmekConfigContext* context, const char* head);
    static bool ConfigLine(const char* line);
};

// The module's descriptor (row "mov"): its settings section and the FFmpeg
// retry; no reader yet.
const OmekFormatModule& OmekQTFormat();
