// The MPEG-2 picture essence of the MXF writers: long-GOP and intra MPEG-2
// frames wrapped frame by frame as an MPEG-2 video elementary stream, or
// D10 (IMX) frames as the picture element of a D10 content package. The
// descriptor comes from the first frame's sequence header; long-GOP frames
// are offered to the index manager with their picture type, key-frame and
// temporal offsets.
#pragma once

#include "omek/mxfclip/OmekMxfEssenceType.h"
#include "platform/mxflib/Index.h"

// Bytes of one frame of a constant-bit-rate pixel type at its nominal rate
// (D10 50/40/30/25 Mbit/s, 422 Intra 100 Mbit/s): the constant edit-unit
// size its index declares; 0 for other types.
mxflib::Int32 Mpeg2NominalFrameBytes(const OmekIo* clip);

class EssenceSourceMpeg2ves : public QemMxf::MxfEssenceSource {
public:
    EssenceSourceMpeg2ves(mxflib::Rational editRate, bool isD10, bool constantSize);
    // The pending frame; a long-GOP stream also offers its index entry.
    mxflib::DataChunkPtr GetEssenceData(std::size_t size = 0, std::size_t maxSize = 0) override;
    // The frame with its key and length at the grid when constant-size, else 0.
    mxflib::UInt32 GetBytesPerEditUnit(mxflib::UInt32 kagSize = 1) override;
    // Constant-size streams: the size every element is stuffed to.
    void SetDataSize(mxflib::Int32 size) override;
    std::size_t GetEssenceDataSize() override;

private:
    bool mIsD10;
    bool mConstantSize;
    mxflib::Int32 mConstantBytes = 0;
    // GOP bookkeeping of the index entries.
    mxflib::Mpeg2IndexCounter mIndexCounter;
};

class EssenceTypeMpeg2ves : public OmekMxfEssenceTypeVideo {
public:
    explicit EssenceTypeMpeg2ves(OmekIo* clip);
    bool CreateEssenceSource(mxflib::Rational editRate, int wrapType, const mxflib::UInt8* buffer,
                             mxflib::Int32 filledSize) override;
    // Built by the D10 or MPEG-2 sub-parser from the first frame.
    mxflib::MDObjectPtr BuildEssenceDescriptor(mxflib::Rational editRate, const mxflib::UInt8* buffer,
                                               mxflib::Int32 filledSize) override;
    bool IsD10() const { return mIsD10; }
    bool HasConstantEditUnitSize() const { return mConstantEditUnitSize; }

protected:
    bool mIsD10;
    bool mConstantEditUnitSize;
};

// Older XDCAM HD files: 4:2:0 chroma siting written as unknown (255).
class EssenceTypeMpeg2vesXDCamhdLegacy : public EssenceTypeMpeg2ves {
public:
    using EssenceTypeMpeg2ves::EssenceTypeMpeg2ves;
    mxflib::MDObjectPtr BuildEssenceDescriptor(mxflib::Rational editRate, const mxflib::UInt8* buffer,
                                               mxflib::Int32 filledSize) override;
};

// Older XDCAM IMX files: chroma siting 4.
class EssenceTypeMpeg2vesXDCamImxLegacy : public EssenceTypeMpeg2ves {
public:
    using EssenceTypeMpeg2ves::EssenceTypeMpeg2ves;
    mxflib::MDObjectPtr BuildEssenceDescriptor(mxflib::Rational editRate, const mxflib::UInt8* buffer,
                                               mxflib::Int32 filledSize) override;
};
