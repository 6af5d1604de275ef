// The XAVC Intra picture essence of the MXF writers: constant-size H.264
// intra frames, described by a CDCI descriptor with an AVC sub-descriptor
// (or, in the older form, an MPEG-2 video descriptor), frame wrapped as an
// AVC byte stream.
#pragma once

#include "omek/mxfclip/OmekMxfEssenceType.h"

class EssenceSourceXAVC : public QemMxf::MxfEssenceSource {
public:
    EssenceSourceXAVC(mxflib::Rational editRate, bool constantSize);
    // The pending frame; a stream that is not constant-size carries a flag
    // word behind each frame (as the H.264 proxy), offered to the index
    // manager and cut off.
    mxflib::DataChunkPtr GetEssenceData(std::size_t size = 0, std::size_t maxSize = 0) override;
    mxflib::UInt32 GetBytesPerEditUnit(mxflib::UInt32 kagSize = 1) override;

private:
    bool mConstantSize;
    mxflib::Int64 mLastKeyFrame = 0;
};

class EssenceTypeXavcBase : public OmekMxfEssenceTypeVideo {
public:
    explicit EssenceTypeXavcBase(OmekIo* clip);
    bool CreateEssenceSource(mxflib::Rational editRate, int wrapType, const mxflib::UInt8* buffer,
                             mxflib::Int32 filledSize) override;

    // Bytes of one coded frame of the clip's class and rate; 0 for other
    // pixel types.
    int GetCodedFrameSize() const;
    // The AVC level (40 = 4.0) of the clip; -1 for other pixel types.
    int GetLevel() const;
    bool SetAvcSubDescriptorItems(const mxflib::MDObjectPtr& pDescriptor);
    bool BaseBuildEssenceDescriptor(const mxflib::MDObjectPtr& pDescriptor);
    bool HasConstantEditUnitSize() const { return mConstantEditUnitSize; }

protected:
    bool mConstantEditUnitSize = true;
};

class EssenceTypeXAVC : public EssenceTypeXavcBase {
public:
    using EssenceTypeXavcBase::EssenceTypeXavcBase;
    mxflib::MDObjectPtr BuildEssenceDescriptor(mxflib::Rational editRate, const mxflib::UInt8* buffer,
                                               mxflib::Int32 filledSize) override;
};

class EssenceTypeXavcLegacy : public EssenceTypeXavcBase {
public:
    using EssenceTypeXavcBase::EssenceTypeXavcBase;
    mxflib::MDObjectPtr BuildEssenceDescriptor(mxflib::Rational editRate, const mxflib::UInt8* buffer,
                                               mxflib::Int32 filledSize) override;
};
