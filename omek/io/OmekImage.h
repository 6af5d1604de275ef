// OmekImage: the frame record handed to the record forms of GetFrame and
// PutFrame. It describes the caller's memory and does not own it.
#pragma once

#include "omek/io/OmekPixel.h"
#include "omek/io/omek_io.h"

class OmekImage : public OmekDataBuffer {
public:
    // Two property blocks; GetFrame stores width, height and field mode of
    // the frame read into the second.
    OmekImageProps mProps[2] = {OmekImageProps(0), OmekImageProps(0)};
};
