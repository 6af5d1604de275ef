// OmekTga: TGA image sequences (type "tga"). Automatic opening recognises it
// by class: with the "[GFL-FILEFORMATS]" setting "tga" on, TGA files are
// read through OmekGfl instead.
#pragma once

#include "omek/io/omek_io.h"

class OmekTga : public OmekIo {
public:
    ~OmekTga() override;
};
