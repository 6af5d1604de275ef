// OmekGfl: the clip class that reads still images of many formats through
// the GFL imaging library (type "gfl"), the last resort of automatic
// opening.
//
// Its settings section "[GFL-FILEFORMATS]":
//   deny=<name>, grant=<name>  forbid or allow one GFL format (GflSentinel);
//                              "*" forbids or allows every format
//   tga=<bool>, tiff=<bool>    automatic opening reads TGA or TIFF files
//                              through this module instead of their own
#pragma once

#include "omek/io/OmekConfig.h"
#include "omek/io/OmekFormatRegistry.h"
#include "omek/io/omek_io.h"

class OmekGfl : public OmekIo {
public:
    ~OmekGfl() override;

    static bool ConfigSection(OmekConfigContext* context, const char* head);
    static bool ConfigLine(const char* line);

    inline static bool sOpenTga = false;
    inline static bool sOpenTiff = false;
};

// The module's descriptor (row "gfl"): its settings section and their reset;
// no reader yet.
const OmekFormatModule& OmekGflFormat();
