// The sound essence types of the MXF writers: uncompressed PCM as WAVE or
// AES3 sound (frame- or clip-wrapped, one source for all channels or one per
// channel), the AES3 sound element of D10 content packages, and AAC in
// stereo pairs. Their sources count positions in samples.
#pragma once

#include "omek/mxfclip/OmekMxfEssenceType.h"

#include <string>

class OmekPropertyContainer;

class EssenceSourceWave : public QemMxf::MxfEssenceSource {
public:
    // wrapping 1 frame, 2 clip.
    EssenceSourceWave(mxflib::Rational editRate, int wrapping, bool aes3);
    mxflib::Position GetCurrentPosition() override;
    mxflib::UInt32 GetBytesPerEditUnit(mxflib::UInt32 kagSize = 1) override;
    int GetWrapping() const { return mWrapping; }

protected:
    int mWrapping;
};

class EssenceSourceD10Audio : public EssenceSourceWave {
public:
    explicit EssenceSourceD10Audio(mxflib::Rational editRate);
};

class EssenceSourceAAC : public QemMxf::MxfEssenceSource {
public:
    explicit EssenceSourceAAC(mxflib::Rational editRate);
    mxflib::Position GetCurrentPosition() override;
    mxflib::UInt32 GetBytesPerEditUnit(mxflib::UInt32) override { return 0; }
};

class EssenceTypeWave : public OmekMxfEssenceTypeAudio {
public:
    EssenceTypeWave(OmekIo* clip, bool perChannel, bool aes3, bool fixedSamplesPerEditUnit);
    bool CreateEssenceSource(mxflib::Rational editRate, int wrapType, const mxflib::UInt8* buffer,
                             mxflib::Int32 filledSize) override;
    mxflib::MDObjectPtr BuildEssenceDescriptor(mxflib::Rational editRate, const mxflib::UInt8* buffer,
                                               mxflib::Int32 filledSize) override;

    // Multichannel audio labels of the option text ("MCAGroup00",
    // "MCACh00".."MCACh99") as label sub-descriptors of pDescriptor; false
    // only without descriptor or option text.
    bool AddMCALabeling(const mxflib::MDObjectPtr& pDescriptor, const char* pOption);
    // A label sub-descriptor of the class with a fresh link id (written to
    // rLinkId) and the container's label values; empty on failure.
    mxflib::MDObjectPtr CreateMCADescriptor(const char* className, mxflib::UInt8* rLinkId,
                                            const OmekPropertyContainer& rPropContainer);
    bool FillGenericMCAValues(const mxflib::MDObjectPtr& pDescriptor, const mxflib::UInt8* rLinkId,
                              const OmekPropertyContainer& rPropContainer);
    static bool ConvertStringToOmekContainer(OmekPropertyContainer& rPropContainer, const std::string& rProps);

private:
    bool mPerChannel;
    bool mHasVideo;
    bool mAes3;
    bool mFixedSamplesPerEditUnit;
    int mWrapping = 1;
};

class EssenceTypeD10Audio : public OmekMxfEssenceTypeAudio {
public:
    explicit EssenceTypeD10Audio(OmekIo* clip);
    bool CreateEssenceSource(mxflib::Rational editRate, int wrapType, const mxflib::UInt8* buffer,
                             mxflib::Int32 filledSize) override;
    mxflib::MDObjectPtr BuildEssenceDescriptor(mxflib::Rational editRate, const mxflib::UInt8* buffer,
                                               mxflib::Int32 filledSize) override;

private:
    int mWrapping = 1;
    double mFrameRate = 0;
};

class EssenceTypeAAC : public OmekMxfEssenceTypeAudio {
public:
    EssenceTypeAAC(OmekIo* clip, int bitRate);
    bool CreateEssenceSource(mxflib::Rational editRate, int wrapType, const mxflib::UInt8* buffer,
                             mxflib::Int32 filledSize) override;
    mxflib::MDObjectPtr BuildEssenceDescriptor(mxflib::Rational editRate, const mxflib::UInt8* buffer,
                                               mxflib::Int32 filledSize) override;

private:
    int mBitRate;
};
