// The AVC picture essence of the MXF writers: AVC-Intra 50/100/200
// (constant-size intra frames) and long-GOP H.264 proxies, both described
// by an MPEG-2 video descriptor with the AVC labels and wrapped frame by
// frame as AVC byte-stream elements.
#pragma once

#include "omek/mxfclip/OmekMxfEssenceType.h"

class EssenceSourceAvcintra : public QemMxf::MxfEssenceSource {
public:
    EssenceSourceAvcintra(mxflib::Rational editRate, bool constantSize);
    // The pending frame; a stream that is not constant-size offers every
    // frame to the index manager as a key frame (flags 0xC0).
    mxflib::DataChunkPtr GetEssenceData(std::size_t size = 0, std::size_t maxSize = 0) override;
    // The frame with its key and length at the grid when constant-size, else 0.
    mxflib::UInt32 GetBytesPerEditUnit(mxflib::UInt32 kagSize = 1) override;
    bool IsConstantSize() const { return mConstantSize; }

private:
    bool mConstantSize;
};

// Edit units hold the coded frame and, behind it, a 32-bit little-endian
// word of index flags (0x40: the frame starts a key-frame run) that is not
// written to the file.
class EssenceSourceH264Video : public QemMxf::MxfEssenceSource {
public:
    explicit EssenceSourceH264Video(mxflib::Rational editRate);
    mxflib::DataChunkPtr GetEssenceData(std::size_t size = 0, std::size_t maxSize = 0) override;
    mxflib::UInt32 GetBytesPerEditUnit(mxflib::UInt32) override { return 0; }

private:
    mxflib::Int64 mLastKeyFrame = 0;
};

class EssenceTypeAvcintra : public OmekMxfEssenceTypeVideo {
public:
    // constantSize: the request for constant-size edit units, granted only
    // at exactly 25 or 50 frames per second.
    EssenceTypeAvcintra(OmekIo* clip, bool constantSize);
    bool CreateEssenceSource(mxflib::Rational editRate, int wrapType, const mxflib::UInt8* buffer,
                             mxflib::Int32 filledSize) override;
    mxflib::MDObjectPtr BuildEssenceDescriptor(mxflib::Rational editRate, const mxflib::UInt8* buffer,
                                               mxflib::Int32 filledSize) override;

    void SetWriteAvcIntraStoredHeight(bool value) { mWriteAvcIntraStoredHeight = value; }
    bool GetWriteAvcIntraStoredHeight() const { return mWriteAvcIntraStoredHeight; }
    bool HasConstantEditUnitSize() const { return mConstantEditUnitSize; }
    void SetConstantEditUnitSize(bool value) { mConstantEditUnitSize = mIsCbr = value; }

protected:
    bool mWriteAvcIntraStoredHeight = true;
    bool mConstantEditUnitSize;
};

// The coding label of AVC-Intra 200 files of older OP1a writers.
class EssenceTypeAvcintraGenericOp1aLegacy : public EssenceTypeAvcintra {
public:
    using EssenceTypeAvcintra::EssenceTypeAvcintra;
    mxflib::MDObjectPtr BuildEssenceDescriptor(mxflib::Rational editRate, const mxflib::UInt8* buffer,
                                               mxflib::Int32 filledSize) override;
};

class EssenceTypeH264Video : public OmekMxfEssenceTypeVideo {
public:
    explicit EssenceTypeH264Video(OmekIo* clip);
    bool CreateEssenceSource(mxflib::Rational editRate, int wrapType, const mxflib::UInt8* buffer,
                             mxflib::Int32 filledSize) override;
    mxflib::MDObjectPtr BuildEssenceDescriptor(mxflib::Rational editRate, const mxflib::UInt8* buffer,
                                               mxflib::Int32 filledSize) override;
};
