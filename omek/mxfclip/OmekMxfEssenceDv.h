// The DV picture essence of the MXF writers: DV, DVCPRO 25/50 and DVCPRO HD
// frames of constant size, wrapped as DV-DIF compound elements.
#pragma once

#include "omek/mxfclip/OmekMxfEssenceType.h"

class EssenceSourceDV : public QemMxf::MxfEssenceSource {
public:
    explicit EssenceSourceDV(mxflib::Rational editRate);
    // The frame with its key and length at the grid.
    mxflib::UInt32 GetBytesPerEditUnit(mxflib::UInt32 kagSize = 1) override;
};

class EssenceTypeDV : public OmekMxfEssenceTypeVideo {
public:
    explicit EssenceTypeDV(OmekIo* clip);
    bool CreateEssenceSource(mxflib::Rational editRate, int wrapType, const mxflib::UInt8* buffer,
                             mxflib::Int32 filledSize) override;
    // CDCI descriptor with the DV labels of the pixel type, raster and rate.
    mxflib::MDObjectPtr BuildEssenceDescriptor(mxflib::Rational editRate, const mxflib::UInt8* buffer,
                                               mxflib::Int32 filledSize) override;
};
