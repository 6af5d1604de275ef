// QemQuickTime::Reader: the movie reader of the QuickTime library. Two
// readers derive from it: the native reader (QTNativeReader.h), which parses
// the file itself and reads samples with unbuffered I/O, and the SDK reader,
// which reads through the QuickTime SDK layer. Reader::CreateReader picks
// one by file name, codecs and the purpose the movie is opened for.
//
// A reader keeps one output record per track id (1..64): major type, rate,
// sample count, the description of the last sample read, the decoded video
// properties and the decoders of the track. One reader serves one caller at
// a time.
#pragma once

#include "omek/quicktime/QTNativeWriter.h"
#include "omek/quicktime/QTUtilities.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace QemQuickTime {

// Reader results beside those of QTUtilities.h.
enum : ReturnCode {
    ReturnCodeNoDecoder = 3,                // no decoder fits the sample description
    ReturnCodeBufferTooSmall = 9,           // the caller's buffer cannot take the result
    ReturnCodeNotApplicable = 14,           // the operation does not apply in this mode
    ReturnCodeNotImplemented = 15,          // not offered by this reader, or not in one run
    ReturnCodeBeyondTrackEnd = 20,          // a sample lies beyond the track's samples
    ReturnCodeEssenceNotPresent = 21,       // only the essence not asked for is present
    ReturnCodeMultiEssenceUnsupported = 23, // descriptions of one track that cannot be mixed
};

// Colour range interpretation of 'ACLR' atoms (settings value
// aclr_interpretation): 2 takes the atom's value, any other ignores it.
extern int gAclrInterpretation;

class Decoder;

// What a decoder delivers: raster, aspect, pixel type, fields, colour range
// (1 full, 2 legal) and line pitch; 0 means not given.
struct VideoProperties {
    std::int32_t mWidth = 0;
    std::int32_t mHeight = 0;
    std::int32_t mAspectX = 0;
    std::int32_t mAspectY = 0;
    std::int32_t mPixelType = 0;
    std::int32_t mFieldCount = 0;
    std::int32_t mFieldDominance = 0;
    std::int32_t mColorRange = 0;
    std::int32_t mLinePitch = 0;
};

// Sample description equality of the reader: codec, validity, the 'ARES',
// 'ACLR', audio, 'enda' and timecode values and the timecode source name;
// raster and picture extensions are not compared.
bool SameSampleDescription(const Native::SampleDescription& a, const Native::SampleDescription& b);

class Reader {
public:
    static constexpr std::int32_t mConstMaxOutputCount = QEM_QUICKTIME_TRACK_LIMIT;

    enum Type { TypeSdk = 1, TypeNative = 2 };
    enum Purpose { PurposeMetadataOnly = 1, PurposeVideo = 2, PurposeAudio = 4 };

    struct Control {
        bool mDoIFrameOnlyDecoding = false;
    };

    class Output {
    public:
        virtual ~Output() = default;

        // The decoder registered for a description equal to this one; empty
        // when none (or when the description is not valid, logged).
        std::shared_ptr<Decoder> GetDecoder(const Native::SampleDescription& description) const;
        bool SetDecoder(std::uint32_t codec, const std::shared_ptr<Decoder>& decoder);

        std::int32_t mId = 0;
        std::uint32_t mType = 0;
        double mRate = 0.0;
        std::int64_t mSampleCount = 0;
        // Movie seconds of the track's empty edits before its first media
        // edit: its timeline (sample 1 on) starts this late in the movie.
        double mStartTime = 0.0;
        std::uint8_t mFlag = 0;
        bool mIsNativeSex = true;
        std::uint8_t mFlags2[2] = {};
        Native::SampleDescription mStsd;
        std::int32_t mAudioFlags = 0;
        std::int32_t mEye = 0;
        std::string mRemoteEssencePath;
        std::uint8_t mCineFormMetadata[200] = {};
        struct {
            bool mValid = false;
            std::int16_t mWidth = 0;
            std::int16_t mHeight = 0;
            std::int32_t mFrameSize = 0;
            std::int32_t mValue1 = -1;
            std::int32_t mValue2 = 0;
        } mAggregate;
        std::int32_t mFirstTimeCodeFrame = -1;
        Control mControl;
        VideoProperties mDecoded;
        std::multimap<std::uint32_t, std::shared_ptr<Decoder>> mDecoders;
    };

    Reader() = default;
    virtual ~Reader() = default;
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    virtual ReturnCode Init(const char* path, const char* options) = 0;
    // Samples are 1-based; the data starts at buffer + dataOffset and is
    // filled bytes long.
    virtual ReturnCode GetSamples(std::uint8_t* buffer, std::int32_t* filled, std::int32_t* dataOffset,
                                  std::int32_t allocated, std::int32_t id, std::int64_t sampleOffset,
                                  std::int32_t samples) = 0;
    virtual ReturnCode GetSamples(std::uint8_t* buffer, std::int32_t* filled, std::int32_t* dataOffset,
                                  std::int32_t allocated, std::int32_t id, std::int64_t sampleOffset,
                                  std::int32_t samples, const Control* control);
    virtual ReturnCode GetCodeStreamTimeCode(std::uint32_t* timeCode, std::int32_t id, std::int64_t sample,
                                             std::int32_t argument) = 0;
    virtual int GetPixelType(const Native::SampleDescription& description) = 0;
    virtual ReturnCode IsBulkReadingAvailable(std::uint32_t majorType, std::int64_t sampleOffset,
                                              std::int32_t samples);
    virtual ReturnCode GetBulkSamples(std::uint8_t* buffer, std::int32_t* filled, std::int32_t* dataOffset,
                                      std::int32_t allocated, std::uint32_t majorType, std::int64_t sampleOffset,
                                      std::int32_t samples);

    static ReturnCode CreateReader(std::unique_ptr<Reader>* reader, std::int32_t* type, const char* path,
                                   const char* options, std::int32_t purpose);
    static ReturnCode CreateNativeReader(std::unique_ptr<Reader>* reader, std::int32_t* type, const char* path,
                                         const char* options, std::int32_t purpose);
    static ReturnCode CreateSdkReader(std::unique_ptr<Reader>* reader, std::int32_t* type, const char* path,
                                      const char* options, std::int32_t purpose);

    ReturnCode GetOutputCount(std::int32_t* count) const;
    ReturnCode GetOutput(Output* output, std::int32_t id) const;
    ReturnCode SetEye(std::int32_t id, std::int32_t eye);
    void SetBypassFlags(bool bypassCodec, bool bypassScaling)
    {
        mBypassCodec = bypassCodec;
        mBypassScaling = bypassScaling;
    }
    bool BypassCodec() const { return mBypassCodec; }
    bool BypassScaling() const { return mBypassScaling; }
    // The payload of a caption sample ('cdat' of 'c608', 'ccdp' of 'c708')
    // copied to the buffer start.
    ReturnCode ParseClosedCaptionMediaSample(std::uint8_t* buffer, std::int32_t* dataOffset, std::int32_t* filled,
                                             std::int32_t allocated, const std::uint8_t* sample,
                                             std::int32_t sampleBytes, std::int32_t id);

    Output mOutputs[mConstMaxOutputCount + 1];
    std::int32_t mOutputCount = 0;
    bool mInitialized = false;
    bool mEnableReferenceMovies = false;
    bool mBypassCodec = false;
    bool mBypassScaling = false;
    std::int32_t mPurpose = PurposeVideo | PurposeAudio | 8 | 16;
};


}  // namespace QemQuickTime
