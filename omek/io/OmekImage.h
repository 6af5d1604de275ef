// OmekImage: the frame record handed to the record forms of GetFrame and
// PutFrame. It describes the caller's memory and does not own it.
#pragma once

#include "omek/io/OmekPixel.h"
#include "omek/io/omek_io.h"

class OmekImage : public OmekDataBuffer {
public:
    char* mpBuffer = nullptr;  // start of the caller's memory
    int mAllocated = 0;        // bytes available at mpBuffer
    int mHeaderOffset = 0;
    int mHeaderSize = 0;
    int mDataOffset = 0;
    int mDataSize = 0;
    // Two property blocks; GetFrame stores width, height and field mode of
    // the frame read into the second.
    OmekImageProps mProps[2] = {OmekImageProps(0), OmekImageProps(0)};
};
