// OmekTga: TGA image sequences (type "tga"). With the "[GFL-FILEFORMATS]"
// setting "tga" on, automatic opening reads TGA files through OmekGfl
// instead (the descriptor's beforeOpen).
#pragma once

#include "omek/io/OmekFormatRegistry.h"
#include "omek/io/omek_io.h"

class OmekTga : public OmekIo {
public:
    ~OmekTga() override;
};

// The module's descriptor (row "tga"): header probe and the hand-over to
// the generic reader; no reader yet.
const OmekFormatModule& OmekTgaFormat();
