// OmekMxfSmdk: the MXF reader over the Sony MXF SDK (type "smdk"), the last
// reader of automatic opening's MXF branch.
//
// Its settings section "[MXF-SMDK-FILEFORMAT]": "disable_autoopen_fallback"
// (integer, on when not 0; off by default) keeps automatic opening from
// trying this reader.
#pragma once

#include "omek/io/OmekConfig.h"
#include "omek/io/OmekFormatRegistry.h"

class OmekMxfSmdk {
public:
    static bool ConfigSection(OmekConfigContext* context, const char* head);
    static bool ConfigLine(const char* line);

    inline static bool sDisableAutoopenFallback = false;
};

// The module's descriptor (row "smdk"): its settings section and their
// reset, and whether the MXF readers' ladder may try this reader; no reader
// yet.
const OmekFormatModule& OmekMxfSmdkFormat();
