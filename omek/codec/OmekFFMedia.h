// OmekFFMedia: the clip class that reads media files through FFmpeg's
// demuxers and decoders (type "ffmedia"). Automatic opening recognises it
// by class and falls back to the QuickTime reader when it fails.
//
// Its settings section "[FFMEDIA-FILEFORMAT]": "disable_autoopen_fallback"
// (integer, on when not 0; on by default) keeps automatic opening from
// retrying a QuickTime file that the QuickTime reader refused with this
// module.
#pragma once

#include "omek/io/OmekConfig.h"
#include "omek/io/omek_io.h"

class OmekFFMedia : public OmekIo {
public:
    ~OmekFFMedia() override;

    static bool ConfigSection(OmekConfigContext* context, const char* head);
    static bool ConfigLine(const char* line);

    inline static bool sDisableAutoopenFallback = true;
};
