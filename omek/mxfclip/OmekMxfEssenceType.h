// The media library's layer over the MXF library's essence types: the clip
// that every descriptor property comes from, the two general forms (picture
// and sound) with the descriptor items they share, and the rate text of
// rational properties.
#pragma once

#include "libqemmxf/MxfEssenceSource.h"
#include "libqemmxf/MxfEssenceType.h"

#include <string>

class OmekIo;

// A rate as the text of a rational property: whole rates n/1, NTSC-style
// rates (n x 1000)/1001 of the next whole rate.
std::string RateToText(double rate);

// A position counted at sampleRate converted to edit units at editRate
// (rounded); unchanged when the rates are equal or the sample rate unset.
mxflib::Int64 OmekMxfSamplesToEditUnits(mxflib::Int64 position, mxflib::Rational sampleRate,
                                        mxflib::Rational editRate);

// The one display aspect rule of the writers, reduced: the clip's pixel
// aspect over its raster, else the aspect the code stream states (streamN /
// streamD, 0 when it states none), else the raster's own
// (mxflib::DefaultDisplayAspect).
void OmekClipDisplayAspect(OmekIo& clip, int streamN, int streamD, int* numerator, int* denominator);

// Whether a display aspect is nearer 16:9 than 4:3 (above their midpoint):
// the shape named by documents that know only those two.
bool OmekIsWideAspect(int numerator, int denominator);

class OmekMxfEssenceType : public QemMxf::MxfEssenceType {
public:
    explicit OmekMxfEssenceType(OmekIo* clip) : mpClip(clip) {}

    void SetUnknownDuration(bool value) { mUnknownDuration = value; }
    void SetMxfVersion(int version) { mMxfVersion = version; }
    int GetMxfVersion() const { return mMxfVersion; }
    OmekIo* GetClip() const { return mpClip; }

protected:
    OmekIo* mpClip = nullptr;        // not owned
    bool mUnknownDuration = false;   // ContainerDuration -1
    int mMxfVersion = 2009;          // 2009, or 2004 for the older convention
};

class OmekMxfEssenceTypeVideo : public OmekMxfEssenceType {
public:
    explicit OmekMxfEssenceTypeVideo(OmekIo* clip) : OmekMxfEssenceType(clip) {}

    // Rate, raster, frame layout, line map, aspect ratio, AFD, signal
    // standard, offsets and colour labels; false only without a descriptor.
    bool SetGenericDescriptorItems(const mxflib::MDObjectPtr& pDescriptor);
    // Subsampling, depth, reference levels; false only without a descriptor.
    bool SetCDCIDescriptorItems(const mxflib::MDObjectPtr& pDescriptor);
    // ActiveFormatDescriptor when mAfd is set.
    bool SetActiveFormatDescriptor(const mxflib::MDObjectPtr& pDescriptor, bool wide);

    void SetAfd(int afd) { mAfd = afd; }
    int GetAfd() const { return mAfd; }

#define OMEK_MXF_SWITCH(name, initial)                  \
public:                                                 \
    void Set##name(bool value) { m##name = value; }     \
    bool Get##name() const { return m##name; }          \
protected:                                              \
    bool m##name = initial;
    OMEK_MXF_SWITCH(WriteBPictureCount, false)
    OMEK_MXF_SWITCH(WriteMaxGOP, false)
    OMEK_MXF_SWITCH(WriteClosedGOP, false)
    OMEK_MXF_SWITCH(WriteSingleSequence, false)
    OMEK_MXF_SWITCH(WriteReversedByteOrder, false)
    OMEK_MXF_SWITCH(WritePaddingBits, false)
    OMEK_MXF_SWITCH(WriteReferenceLevels, false)
    OMEK_MXF_SWITCH(WriteImageStartEndOffset, false)
    OMEK_MXF_SWITCH(WriteFieldDominance, false)
    OMEK_MXF_SWITCH(WriteImageAlignmentOffset, false)
    OMEK_MXF_SWITCH(WriteSignalStandard, false)
    OMEK_MXF_SWITCH(WriteStoredF2Offset, false)
    OMEK_MXF_SWITCH(WriteTransferCharacteristic, false)
    OMEK_MXF_SWITCH(WriteCodingEquations, false)
    OMEK_MXF_SWITCH(WriteColorPrimaries, false)
    OMEK_MXF_SWITCH(WriteColorRange, false)
    OMEK_MXF_SWITCH(WriteColorSiting, false)
    OMEK_MXF_SWITCH(WriteJ2CLayout, false)
    OMEK_MXF_SWITCH(WriteScanningDirection, false)
    OMEK_MXF_SWITCH(WriteCodingStyleDefault, false)
    OMEK_MXF_SWITCH(WriteDisplayOffsets, false)
    OMEK_MXF_SWITCH(WriteSampledOffsets, false)
    OMEK_MXF_SWITCH(WriteDisplayF2Offset, false)
    OMEK_MXF_SWITCH(WriteBitRate, true)
    OMEK_MXF_SWITCH(IntraOnlyCodingLabel, false)
#undef OMEK_MXF_SWITCH

public:
    // The two switches that carry a value besides.
    void SetWriteIdenticalGOP(bool write, bool value)
    {
        mWriteIdenticalGOP = write;
        mIdenticalGOPValue = value;
    }
    void SetWriteConstantBFrames(bool write, bool value)
    {
        mWriteConstantBFrames = write;
        mConstantBFramesValue = value;
    }
    bool GetWriteIdenticalGOP() const { return mWriteIdenticalGOP; }
    bool GetIdenticalGOPValue() const { return mIdenticalGOPValue; }
    bool GetWriteConstantBFrames() const { return mWriteConstantBFrames; }
    bool GetConstantBFramesValue() const { return mConstantBFramesValue; }

protected:
    int mAfd = -1;  // active format code 0..15, none when negative
    // The display aspect the code stream states (0: none); it stands where
    // the clip gives no pixel aspect.
    int mStreamAspectN = 0, mStreamAspectD = 0;
    bool mWriteIdenticalGOP = false;
    bool mIdenticalGOPValue = true;
    bool mWriteConstantBFrames = false;
    bool mConstantBFramesValue = true;
};

class OmekMxfEssenceTypeAudio : public OmekMxfEssenceType {
public:
    explicit OmekMxfEssenceTypeAudio(OmekIo* clip);

    // SampleRate, AudioSamplingRate, ChannelCount, QuantizationBits, Locked,
    // AudioRefLevel (and SoundEssenceCompression when switched on).
    bool SetGenericDescriptorItems(const mxflib::MDObjectPtr& pDescriptor);
    // BlockAlign and AvgBps.
    bool SetWaveDescriptorItems(const mxflib::MDObjectPtr& pDescriptor);
    // The channel status mode and fixed channel status data.
    bool SetAES3DescriptorItems(const mxflib::MDObjectPtr& pDescriptor);

    void SetWriteChannelAssignment(bool value) { mWriteChannelAssignment = value; }
    void SetWriteSoundEssenceCompression(bool value) { mWriteSoundEssenceCompression = value; }
    void SetAes3ChannelStatusMode(int mode) { mAes3ChannelStatusMode = mode; }
    int GetChannelsPerSource() const { return mChannelsPerSource; }

protected:
    int mChannelsPerSource = 0;
    bool mWriteChannelAssignment = false;
    bool mWriteSoundEssenceCompression = false;
    int mAes3ChannelStatusMode = 0;  // 0 minimum, 1 standard, other none
};
