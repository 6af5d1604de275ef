// OmekFFMedia: the clip class that reads media files through FFmpeg's
// demuxers and decoders (type "ffmedia"). When it refuses a file, automatic
// opening tries the QuickTime reader (the descriptor's openFailed).
//
// Its settings section "[FFMEDIA-FILEFORMAT]": "disable_autoopen_fallback"
// (integer, on when not 0; on by default) keeps automatic opening from
// retrying a QuickTime file that the QuickTime reader refused with this
// module.
#pragma once

#include "omek/io/OmekConfig.h"
#include "omek/io/OmekFormatRegistry.h"
#include "omek/io/omek_io.h"

class OmekFFMedia : public OmekIo {
public:
    ~OmekFFMedia() override;

    static bool ConfigSection(OmekConfigContext* context, const char* head);
    static bool ConfigLine(const char* line);

    inline static bool sDisableAutoopenFallback = true;
};

// The module's descriptor (row "ffmedia"): its settings section and their
// reset, the QuickTime retry, and whether the QuickTime reader's ladder may
// fall back to this reader; no reader yet.
const OmekFormatModule& OmekFFMediaFormat();
