// OmekTiff: TIFF image sequences (type "tiff"). Automatic opening recognises
// it by class: with the "[GFL-FILEFORMATS]" setting "tiff" on, TIFF files
// are read through OmekGfl instead.
//
// Its settings section "[TIFF-FILEFORMAT]": the recogniser installs the line
// handler; lines are refused until the module's settings are part of the
// program.
#pragma once

#include "omek/io/OmekConfig.h"
#include "omek/io/omek_io.h"

class OmekTiff : public OmekIo {
public:
    ~OmekTiff() override;

    static bool ConfigSection(OmekConfigContext* context, const char* head);
    static bool ConfigLine(const char* line);
};
