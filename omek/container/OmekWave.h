// OmekWave: WAVE audio files (type "wav"). Automatic opening retries a file
// it refused as RF64 (the descriptor's otherReaders).
#pragma once

#include "omek/io/OmekFormatRegistry.h"
#include "omek/io/omek_io.h"

class OmekWave : public OmekIo {
public:
    ~OmekWave() override;
};

// The module's descriptor (row "wav"): header probe and the RF64 retry; no
// reader yet.
const OmekFormatModule& OmekWaveFormat();
