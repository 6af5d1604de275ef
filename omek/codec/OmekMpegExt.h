// OmekMpegExt: the MPEG-2 writer over the external multiplexer (type
// "MPEG2EXT"). Automatic opening recognises it by class and reads such files
// with the MPEG reader instead.
#pragma once

#include "omek/io/omek_io.h"

class OmekMpegExt : public OmekIo {
public:
    ~OmekMpegExt() override;
};
