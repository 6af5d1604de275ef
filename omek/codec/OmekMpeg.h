// OmekMpeg: MPEG program and elementary stream clips (type "mpeg").
// Automatic opening recognises it by class and retries such files with the
// FFmpeg-based reader.
//
// Its settings section "[MPEG]": the recogniser installs the line handler;
// lines are refused until the module's settings are part of the program.
#pragma once

#include "omek/io/OmekConfig.h"
#include "omek/io/OmekIoExProp.h"

class OmekMpeg : public OmekIoExProp {
public:
    ~OmekMpeg() override;

    static bool ConfigSection(OmekConfigContext* context, const char* head);
    static bool ConfigLine(const char* line);
};
