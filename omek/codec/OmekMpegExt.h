// OmekMpegExt: the MPEG-2 writer over the external multiplexer (type
// "MPEG2EXT"). Automatic opening reads the files it refuses with the MPEG
// reader instead (the descriptor's openFailed).
#pragma once

#include "omek/io/OmekFormatRegistry.h"
#include "omek/io/omek_io.h"

class OmekMpegExt : public OmekIo {
public:
    ~OmekMpegExt() override;
};

// The module's descriptor (row "MPEG2EXT"): the MPEG reader retry; no
// writer yet.
const OmekFormatModule& OmekMpegExtFormat();
