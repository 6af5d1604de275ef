// The JPEG 2000 picture essence of the MXF writers: one code stream per
// frame, wrapped frame by frame; the descriptor comes from the first code
// stream's main header.
#pragma once

#include "omek/mxfclip/OmekMxfEssenceType.h"

class EssenceSourceJ2k : public QemMxf::MxfEssenceSource {
public:
    explicit EssenceSourceJ2k(mxflib::Rational editRate);
    mxflib::UInt32 GetBytesPerEditUnit(mxflib::UInt32) override { return 0; }
};

class EssenceTypeJ2k : public OmekMxfEssenceTypeVideo {
public:
    explicit EssenceTypeJ2k(OmekIo* clip);
    bool CreateEssenceSource(mxflib::Rational editRate, int wrapType, const mxflib::UInt8* buffer,
                             mxflib::Int32 filledSize) override;
    // Built by the JPEG 2000 sub-parser from the code stream.
    mxflib::MDObjectPtr BuildEssenceDescriptor(mxflib::Rational editRate, const mxflib::UInt8* buffer,
                                               mxflib::Int32 filledSize) override;
};
