// OmekMpeg: MPEG program and elementary stream clips (type "mpeg"). When it
// refuses a file, automatic opening retries it with the FFmpeg-based reader
// (the descriptor's stillFailed).
//
// Its settings section "[MPEG]": the recogniser installs the line handler;
// lines are refused until the module's settings are part of the program.
#pragma once

#include "omek/io/OmekConfig.h"
#include "omek/io/OmekFormatRegistry.h"
#include "omek/io/OmekIoExProp.h"

class OmekMpeg : public OmekIoExProp {
public:
    ~OmekMpeg() override;

    static bool ConfigSection(OmekConfigContext* context, const char* head);
    static bool ConfigLine(const char* line);
};

// The module's descriptor (row "mpeg"): its settings section and the
// FFmpeg retry; no reader yet.
const OmekFormatModule& OmekMpegFormat();
