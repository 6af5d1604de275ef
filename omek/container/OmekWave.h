// OmekWave: WAVE audio files (type "wav"). Automatic opening recognises it by
// class and retries a file it refused as RF64.
#pragma once

#include "omek/io/omek_io.h"

class OmekWave : public OmekIo {
public:
    ~OmekWave() override;
};
