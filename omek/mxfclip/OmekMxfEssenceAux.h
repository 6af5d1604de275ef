// The SMPTE 436M essence of the MXF writers: each frame's extension header
// becomes one VBI/ANC data element (generic ANC data mapping, undefined
// payload) of a data track.
#pragma once

#include "omek/mxfclip/OmekMxfEssenceType.h"

#include <vector>

class EssenceSourceAux : public QemMxf::MxfEssenceSource {
public:
    // width and height: the picture whose field-2 line numbering the
    // elements follow; progressive selects the progressive wrapping types.
    EssenceSourceAux(const mxflib::MDObjectPtr& descriptor, mxflib::Rational editRate, int width, int height,
                     bool progressive);

    // The 436M element of the pending extension header: no lines for an
    // empty unit, only captions in auto-preserve mode, exactly 2048 bytes
    // with a fixed size. Empty at the end of the data, without a pending
    // unit, or when the header cannot be read (logged).
    mxflib::DataChunkPtr GetEssenceData(std::size_t size = 0, std::size_t maxSize = 0) override;
    // With a fixed size: 2068 (element, key and 4-byte length) at the grid;
    // else 0.
    mxflib::UInt32 GetBytesPerEditUnit(mxflib::UInt32 kagSize = 1) override;

    void SetFixedSize(bool value) { mFixedSize = value; }
    bool GetFixedSize() const { return mFixedSize; }
    void SetAncAutoPreserveMode(bool value) { mAncAutoPreserveMode = value; }
    int GetWidth() const { return mWidth; }
    int GetHeight() const { return mHeight; }
    bool GetProgressive() const { return mProgressive; }

private:
    int mWidth;
    int mHeight;
    bool mProgressive;
    bool mFixedSize = false;
    bool mAncAutoPreserveMode = false;
    std::vector<mxflib::UInt8> mElement;  // kept between edit units
};

class EssenceTypeAux : public OmekMxfEssenceType {
public:
    // constantEditUnitSize: every element is padded (or cut) to 2048 bytes.
    EssenceTypeAux(OmekIo* clip, bool constantEditUnitSize);

    bool CreateEssenceSource(mxflib::Rational editRate, int wrapType, const mxflib::UInt8* buffer,
                             mxflib::Int32 filledSize) override;
    // ANCDataDescriptor (VBIDataDescriptor when not ANC) with SampleRate,
    // EssenceContainer and, for an unknown duration, ContainerDuration -1.
    mxflib::MDObjectPtr BuildEssenceDescriptor(mxflib::Rational editRate, const mxflib::UInt8* buffer,
                                               mxflib::Int32 filledSize) override;

    // Keep only caption packets (DID 0x61, SDID 1 or 2); set before the
    // first edit unit.
    void SetAncAutoPreserveMode(bool value) { mAncAutoPreserveMode = value; }
    bool GetAncAutoPreserveMode() const { return mAncAutoPreserveMode; }
    bool IsAnc() const { return mIsAnc; }
    bool HasConstantEditUnitSize() const { return mConstantEditUnitSize; }

private:
    bool mConstantEditUnitSize;
    bool mIsAnc = true;
    bool mAncAutoPreserveMode = false;
};
