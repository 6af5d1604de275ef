// OmekTiff: TIFF image sequences (type "tiff"). With the "[GFL-FILEFORMATS]"
// setting "tiff" on, automatic opening reads TIFF files through OmekGfl
// instead (the descriptor's beforeOpen).
//
// Its settings section "[TIFF-FILEFORMAT]": the recogniser installs the line
// handler; lines are refused until the module's settings are part of the
// program.
#pragma once

#include "omek/io/OmekConfig.h"
#include "omek/io/OmekFormatRegistry.h"
#include "omek/io/omek_io.h"

class OmekTiff : public OmekIo {
public:
    ~OmekTiff() override;

    static bool ConfigSection(OmekConfigContext* context, const char* head);
    static bool ConfigLine(const char* line);
};

// The module's descriptor (row "tiff"): its settings section, header probe
// and the hand-over to the generic reader; no reader yet.
const OmekFormatModule& OmekTiffFormat();
