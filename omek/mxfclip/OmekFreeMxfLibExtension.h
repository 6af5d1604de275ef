// The essence sub-parsers of the MXF writers: from the first coded frame of
// a clip they build the picture descriptor, reading the MPEG-2 sequence
// header and sequence extension (D10 and long-GOP MPEG-2) or the main
// header of a JPEG 2000 code stream, and the clip's own facts (pixel type,
// raster, rate, field mode, colour). One parser serves one descriptor:
// construct, set the switches and the edit rate, build, delete.
#pragma once

#include "platform/mxflib/EssenceSubParser.h"
#include "platform/mxflib/MDObject.h"

class OmekIo;

namespace mxflib {

class QEM_Base_MPEG2_VES_EssenceSubParser : public MPEG2_VES_EssenceSubParser {
public:
    explicit QEM_Base_MPEG2_VES_EssenceSubParser(OmekIo* clip) : mpClip(clip) {}
    ~QEM_Base_MPEG2_VES_EssenceSubParser() override;

    // Every edit rate is accepted: the native one leaves the selection as
    // it is, any other is selected.
    bool SetEditRate(Rational editRate) override;

    // The descriptor of the frame (it begins with a sequence header);
    // empty on failure.
    virtual MDObjectPtr BuildVideoDescriptor(const DataChunkPtr& pData) = 0;
    // The properties both MPEG-2 descriptors share: raster, rate, layout,
    // line map, subsampling, the switched constants. Sets the native edit
    // rate and the sequence-extension members.
    virtual bool FillDescriptor(const DataChunkPtr& pData, const MDObjectPtr& pDescriptor);

#define QEM_SUBPARSER_SWITCH(name)                  \
public:                                             \
    void Set##name(bool value) { name = value; }    \
protected:                                          \
    bool name = false;
    QEM_SUBPARSER_SWITCH(WriteBPictureCount)
    QEM_SUBPARSER_SWITCH(WriteMaxGOP)
    QEM_SUBPARSER_SWITCH(WriteClosedGOP)
    QEM_SUBPARSER_SWITCH(WriteSingleSequence)
    QEM_SUBPARSER_SWITCH(WriteReversedByteOrder)
    QEM_SUBPARSER_SWITCH(WritePaddingBits)
    QEM_SUBPARSER_SWITCH(WriteColorRange)
    QEM_SUBPARSER_SWITCH(WriteReferenceLevels)
    QEM_SUBPARSER_SWITCH(WriteImageStartEndOffset)
    QEM_SUBPARSER_SWITCH(WriteFieldDominance)
    QEM_SUBPARSER_SWITCH(WriteSignalStandard)
    QEM_SUBPARSER_SWITCH(WriteTransferCharacteristic)
    QEM_SUBPARSER_SWITCH(WriteImageAlignmentOffset)
    QEM_SUBPARSER_SWITCH(WriteStoredF2Offset)
    QEM_SUBPARSER_SWITCH(IntraOnlyCodingLabel)
#undef QEM_SUBPARSER_SWITCH

public:
    void SetUnknownDuration(bool value) { mUnknownDuration = value; }
    void SetWriteIdenticalGOP(bool write, bool value)
    {
        WriteIdenticalGOP = write;
        IdenticalGOPValue = value;
    }
    void SetWriteConstantBFrames(bool write, bool value)
    {
        WriteConstantBFrames = write;
        ConstantBFramesValue = value;
    }

protected:
    OmekIo* mpClip;  // not owned
    bool WriteIdenticalGOP = false;
    bool WriteConstantBFrames = false;
    bool ConstantBFramesValue = true;
    bool IdenticalGOPValue = true;
    bool mUnknownDuration = false;
    bool mProgressiveSequence = true;
    bool mLowDelay = false;
    UInt32 mBitRate = 0;          // units of 400 bit/s, with the extension bits
    UInt8 mProfileAndLevel = 0;
};

// D10 (IMX) frames: a CDCI descriptor with the D10 labels of the bit rate.
class QEM_D10_EssenceSubParser : public QEM_Base_MPEG2_VES_EssenceSubParser {
public:
    using QEM_Base_MPEG2_VES_EssenceSubParser::QEM_Base_MPEG2_VES_EssenceSubParser;
    ~QEM_D10_EssenceSubParser() override;
    MDObjectPtr BuildVideoDescriptor(const DataChunkPtr& pData) override;
    bool FillDescriptor(const DataChunkPtr& pData, const MDObjectPtr& pDescriptor) override;
};

// Long-GOP and intra MPEG-2: an MPEG-2 video descriptor.
class QEM_MPEG2_VES_EssenceSubParser : public QEM_Base_MPEG2_VES_EssenceSubParser {
public:
    using QEM_Base_MPEG2_VES_EssenceSubParser::QEM_Base_MPEG2_VES_EssenceSubParser;
    ~QEM_MPEG2_VES_EssenceSubParser() override;
    MDObjectPtr BuildVideoDescriptor(const DataChunkPtr& pData) override;
    bool FillDescriptor(const DataChunkPtr& pData, const MDObjectPtr& pDescriptor) override;
};

// JPEG 2000 code streams: a CDCI (Y'CbCr clips) or RGBA descriptor with a
// JPEG 2000 picture sub-descriptor.
class QEMJP2K_EssenceSubParser : public JP2K_EssenceSubParser {
public:
    explicit QEMJP2K_EssenceSubParser(OmekIo* clip) : mpClip(clip) {}
    ~QEMJP2K_EssenceSubParser() override;

    // Fills the marker table from the main header up to the start of data.
    // False when the data does not begin with a marker or a segment is not
    // followed by one (the segments read so far stay in the table).
    bool ParseJP2KCodestreamHeader(const DataChunkPtr& pData);
    // Empty on failure.
    MDObjectPtr BuildDescriptorFromCodeStream(const DataChunkPtr& pData);

#define QEM_SUBPARSER_SWITCH(name)                  \
public:                                             \
    void Set##name(bool value) { name = value; }    \
protected:                                          \
    bool name = false;
    QEM_SUBPARSER_SWITCH(WriteTransferCharacteristic)
    QEM_SUBPARSER_SWITCH(WriteCodingEquations)
    QEM_SUBPARSER_SWITCH(WriteColorPrimaries)
    QEM_SUBPARSER_SWITCH(WriteColorRange)
    QEM_SUBPARSER_SWITCH(WriteColorSiting)
    QEM_SUBPARSER_SWITCH(WriteJ2CLayout)
    QEM_SUBPARSER_SWITCH(WriteScanningDirection)
    QEM_SUBPARSER_SWITCH(WriteCodingStyleDefault)
#undef QEM_SUBPARSER_SWITCH

protected:
    OmekIo* mpClip;  // not owned
};

} // namespace mxflib
