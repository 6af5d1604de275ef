// QemQuickTime::Writer: the abstract movie writer of the QuickTime library.
//
// The client fills the public settings, adds one Input per track (ids 1 to
// 64 in AddInput order, which is also the interleave order of a chunk
// group), calls Init with the file name and option text, delivers samples
// with AddSamples (sample offsets are 1-based; -1 is the next sample), and
// ends with Finish. QemQuickTime::Encoder is the adapter through which the
// native writer encodes video frames.
#pragma once

#include "omek/quicktime/QTUtilities.h"

#include <cstdint>

struct OmekWrapContext;
#include <memory>
#include <string>
#include <vector>

class OmekCallback;

namespace QemQuickTime {

// Result codes of the writers beside those of QTUtilities.h.
enum : ReturnCode {
    ReturnCodeNullBuffer = 3,        // null sample buffer; an input lookup gave no input
    ReturnCodeInputInvalid = 10,     // input invalid for its media type; no table data
    ReturnCodeUnknownMediaType = 11,
    ReturnCodeUnknownProperty = 14,  // property unknown or not matching; more samples than announced
    ReturnCodeNotForCbr = 15,        // not possible with forced constant sizes or a reserved duration
};

constexpr std::uint32_t MediaSubTypeUnknown = 0;

class Writer {
public:
    // Core Audio channel layout tags the client uses.
    static constexpr std::uint32_t ChannelLayoutUnknown = 0xFFFFu << 16;

    struct Input {
        std::uint32_t mMediaType = 0;
        std::uint32_t mMediaSubType = MediaSubTypeUnknown;
        std::uint32_t mVendor = 0;
        std::uint32_t mTimeScale = 0;
        std::uint32_t mMediaSampleDuration = 0;
        std::int32_t mMediaSampleSize = -1;
        std::uint32_t mMediaSampleCount = 0;
        std::int32_t mMediaSamplesPerChunk = -1;
        std::string mPath;
        std::uint32_t mWidth = 0, mHeight = 0;
        std::uint32_t mDepth = 0;
        std::uint32_t mFields = 0, mFieldDetail = 0;
        std::int32_t mTimeCodeLink = 0;
        std::int32_t mSourcePixelType = 0, mRowBytes = 0;
        char mTimeCodeName[32] = {};
        char mTrackName[64] = {};
        std::int32_t mAspectX = 0, mAspectY = 0;
        struct {
            bool mValid = false;
            std::int32_t mMatrix = 0;
            std::int32_t mPrimaries = 0;
            std::int32_t mTransferFunction = 0;
        } mColour;
        struct {
            bool mValid = false;
            std::int32_t mValue = 0;
        } mRnge;
        struct {
            bool mValid = false;
            std::uint32_t mValues[2] = {};
        } mAclr, mAprg;
        struct {
            bool mValid = false;
            std::uint32_t mValues[4] = {};
        } mAres;
        std::uint32_t mSampleRate = 0;
        std::uint32_t mChannels = 0;
        std::uint32_t mBits = 0;
        std::int32_t mAssociatedTrackId = 0;
        std::int32_t mChannelOffset = 0;
        std::uint32_t mChannelLayoutTag = ChannelLayoutUnknown;
        std::int32_t mChannelAssignment = -1;
        bool mDropFrame = false;
        struct {
            bool mMax24Hour = false;
            bool mNegativeTimesOk = false;
            bool mCounter = false;
        } mTimeCodeFlags;
        std::int32_t mTimeCodeType = -1;
        std::int32_t mCodedWidth = 0, mCodedHeight = 0, mCodedAspectX = 0, mCodedAspectY = 0;
    };

    enum InputProperty : std::int32_t {
        InputPropertyAudioChannelCount = 1,
        InputPropertyAudioChannelOffset = 2,
        InputPropertySamplesPerChunk = 3,
        InputPropertySamplesCached = 4,
        InputPropertySamplesWritten = 5,
    };

    enum Type : std::int32_t { TypeNone = 0, TypeSdk = 1, TypeNative = 2 };

    struct Formats {
        std::uint32_t mVideoCodec = 0, mVideoVendor = 0;
        std::uint32_t mAudioFormat = 0, mAudioVendor = 0;
    };

    // Copies the writer defaults of the configuration into the settings.
    Writer();
    virtual ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    virtual std::int32_t GetInputCount() = 0;
    virtual ReturnCode AddInput(Input input, std::int32_t* pId) = 0;
    virtual ReturnCode ClearInputList() = 0;
    virtual ReturnCode Init(const char* fileName, const char* options) = 0;
    virtual ReturnCode AddSamples(std::int32_t id, std::int64_t sampleOffset, std::int32_t samples,
                                  const void* pBuffer, std::int32_t bytes) = 0;
    virtual ReturnCode PreviewSamples(std::int32_t id, std::int64_t sampleOffset, std::int32_t samples, void* pBuffer,
                                      std::int32_t allocated, std::int32_t* pResult) = 0;
    virtual ReturnCode GetInputProperty(std::int32_t id, InputProperty property, std::int32_t* pValue) = 0;
    virtual ReturnCode GetNumberOfExpectedAudioSamples(std::int32_t id, std::int64_t sampleOffset,
                                                       std::int32_t* pSamples) = 0;
    virtual ReturnCode Finish() = 0;
    // Whether the next interleave chunk belongs to the media type.
    virtual bool IsChunkDue(std::uint32_t mediaType);
    // One encoded frame of an asynchronous encoder.
    virtual void EncoderCallback(const void* pBuffer, std::int32_t size);
    // bypass: frames arrive compressed; context: the source of the frame
    // (long-GOP MPEG-2 with a source is rewrapped), null when none.
    virtual bool SetBypassCodecContext(bool bypass, const OmekWrapContext* context);
    virtual bool SetEncodeVideoTo(const std::shared_ptr<OmekCallback>& target);

    // Creates the writer for the formats: the native writer when preferNative
    // is set and it can write them, else the writer over the QuickTime SDK
    // when the codec tables say the SDK encodes them. 13 when no writer takes
    // every essence.
    static ReturnCode CreateWriter(const Formats& formats, std::unique_ptr<Writer>* writer, Type* type,
                                   bool preferNative);
    // 0 when the codec tables say that the SDK encodes the pair, else 13.
    static ReturnCode IsSdkFormatSupported(std::uint32_t fourCC, std::uint32_t vendor);
    // The time scale and sample duration of a frame rate: (R x 1000, 1001)
    // for an NTSC-style rate, else (rate x 1000, 1000) reduced when whole.
    static ReturnCode CalculateVideoInputTimeScale(double frameRate, std::uint32_t* timeScale,
                                                   std::uint32_t* sampleDuration);
    // Frames of the smaller of the longest movie the time scale allows (whole
    // hours, at most 24) and the BCD timecode limit.
    static ReturnCode CalculateVideoDurationLimit(std::int32_t* frames, std::uint32_t timeScale,
                                                  std::uint32_t sampleDuration, bool dropFrame, std::uint32_t limit);
    // Audio samples per video frame: sampleRate / rate, where a rate that is
    // no whole number counts as its NTSC (x 1000/1001) form.
    static ReturnCode CalculateAudioSamplesPerVideoFrame(double frameRate, double sampleRate, double* samples);
    // The name of the sidecar movie: the last extension replaced by
    // ".ref.mov" (appended without one); empty (logged) when the extension
    // does not begin with "mov" or the name is null.
    static std::string SidecarName(const char* movieFileName);

    bool mModify = false;
    bool mModifyAudio = false;
    bool mITunes = false;
    bool mSidecarEnabled = false;
    bool mSidecarFinalUpdate = true;
    std::int32_t mSidecarChunkSize = 262144;
    std::int32_t mSidecarDataRate = 0;
    std::int32_t mSidecarIncrementalUpdateInterval = 0;
    std::int32_t mSidecarFullUpdateInterval = 0;
    std::int32_t mFinalSidecarDuration = -1;
    // Binary codec options of the client, handed over as bytes (never as an
    // address inside the option text). The native writer has no use for them.
    std::vector<std::uint8_t> mCodecOptions;
};

namespace Sdk {

// The format capabilities record ('acod', 70,700 bytes of little-endian
// words): tag, 1, size, version 1, 256 codec entries of 276 bytes from
// offset 16, the entry count at 70672 and six quality levels at 70676.
constexpr std::int32_t FormatCapsSize = 70700;
constexpr std::int32_t FormatCapsEntriesOffset = 16;
constexpr std::int32_t FormatCapsEntrySize = 276;
constexpr std::uint32_t FormatCapsMaxEntries = 256;
constexpr std::int32_t FormatCapsCountOffset = 70672;
constexpr std::int32_t FormatCapsQualityOffset = 70676;
// Fills the record with the codecs the QuickTime run time has installed and
// the codec tables let it encode (entries: type, vendor, name, temporal flag,
// flag 0x1000, compression level, component version), and the quality
// levels. The filters drop codecs that do not compress, and codecs without
// temporal compression. 2 (traced) for a null or foreign record; 1 when the
// codec list cannot be had or a compressor has no component.
ReturnCode GetListOfInstalledCodecs(void* caps, bool skipNonCompressing, bool temporalOnly);

}  // namespace Sdk

// The writer's settings in the "[QUICKTIME-FILEFORMAT]" section of the
// media-library configuration, with their defaults.
struct WriterConfig {
    bool mEnableWriteSidecar = false;
    std::int32_t mSidecarChunkSize = 262144;
    std::int32_t mSidecarDataRate = 0;
    std::int32_t mSidecarIncrementalUpdateInterval = 0;
    std::int32_t mSidecarFullUpdateInterval = 0;
    bool mSidecarFinalUpdate = true;
    std::int32_t mSidecarSamplesPerChunk = 0;  // 0: not set
    std::int32_t mSidecarDurationFallback = 2;
    std::int32_t mSidecarDurationOverrideFrames = -1;
    std::int32_t mAclrInterpretation = 1;
};
// The process-wide values (read by the configuration reader, used by every
// writer constructed afterwards).
WriterConfig& GetWriterConfig();

// The encoder adapter of the native writer: DV ('AVdv', 'dvc ', ...), DNxHD
// ('AVdn') and Animation ('rle ') encode on the caller's thread, one frame
// per call; the MPEG-2 family (IMX, HDV, XDCAM) and AVC-Intra encode
// asynchronously and hand every coded frame to the writer's EncoderCallback
// (AVC-Intra from its worker threads, first the 512-byte parameter set).
// The operations are virtual so that a test can put an encoder in its place.
class Encoder {
public:
    enum FrameType : std::int32_t { FrameTypeUnknown = 0, FrameTypeI = 1, FrameTypeP = 2, FrameTypeB = 3, FrameTypeD = 4 };
    enum GopType : std::int32_t { GopTypeUnknown = 0, GopTypeClosed = 1, GopTypeOpen = 2, GopTypeBroken = 4 };

    Encoder();
    virtual ~Encoder();
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;

    // 0 for the formats the adapter encodes (MPEG-2 IMX, HDV, XDCAM, 'mpeg',
    // AVC-Intra, DV, DNxHD), else 13 (traced); 'rle ' is refused here
    // although Open accepts it.
    static ReturnCode IsFormatSupported(std::uint32_t fourCC);
    // True for the formats encoded asynchronously (MPEG-2 family, AVC-Intra).
    virtual bool IsAsynchronous(std::uint32_t fourCC) const;
    // AVC-Intra samples carry the 512-byte parameter set in front.
    static bool NeedsSampleHeader(std::uint32_t fourCC);
    static std::int32_t GetSampleHeaderSize(std::uint32_t fourCC);

    // Opens the codec of the input; writes the encoded raster and pixel
    // aspect into it (mCodedWidth, mCodedHeight, mCodedAspectX/Y).
    // Asynchronous codecs need the writer.
    virtual ReturnCode Open(Writer::Input& input, Writer* writer);
    virtual ReturnCode GetCompressedFrameSize(std::int32_t* target, std::int32_t* largest, const Writer::Input& input);
    // Encodes one frame into output (capacity bytes); *encoded receives its
    // length and *outputOffset where it starts. The caller's frame is never
    // changed.
    virtual ReturnCode EncodeVideo(void* output, std::int32_t* encoded, std::int32_t* outputOffset,
                                   std::int32_t capacity, const void* frame, std::int32_t bytes,
                                   const Writer::Input& input);
    // Queues one frame; the encoded frame reaches the writer's EncoderCallback.
    virtual ReturnCode EncodeVideoAsynchronous(const void* frame, std::int32_t bytes, const Writer::Input& input);
    // Delivers every frame still queued.
    virtual ReturnCode Flush(const Writer::Input& input);
    // Picture type, GOP flags and temporal reference of an encoded frame
    // ('rle ' and the long-GOP MPEG-2 codecs).
    virtual ReturnCode GetEncodedFrameProperties(std::int32_t* frameType, std::int32_t* gopType,
                                                 std::int32_t* temporalReference, const void* frame,
                                                 std::int32_t bytes, std::uint32_t subtype);
    // Sets *value false and returns 14: no property is known.
    virtual ReturnCode GetProperty(bool* value, std::int32_t property);
    // Fills the 'ACLR', 'APRG' and 'ARES' values of the Avid codecs 'AVdn',
    // 'AVdv' and 'AVmp'; other codecs are left alone.
    virtual ReturnCode FillMetadata(Writer::Input& input);
    // The largest frame the encoder announced (0 when unknown).
    virtual std::int32_t LargestFrameSize() const;

    bool mBypass = false;
    const OmekWrapContext* mBypassContext = nullptr;

private:
    struct Codecs;
    ReturnCode InitDv(Writer::Input& input);
    ReturnCode InitDNxHD(Writer::Input& input);
    ReturnCode InitXDCam(Writer::Input& input, Writer* writer);
    ReturnCode InitAvcIntra(Writer::Input& input, Writer* writer);
    ReturnCode InitAnimation(const Writer::Input& input);
    ReturnCode EncodeDv(void* output, std::int32_t* encoded, std::int32_t capacity, const void* frame,
                        std::int32_t bytes, const Writer::Input& input);
    ReturnCode EncodeDNxHD(void* output, std::int32_t* encoded, std::int32_t capacity, const void* frame,
                           std::int32_t bytes, const Writer::Input& input);
    ReturnCode EncodeAnimation(void* output, std::int32_t* encoded, std::int32_t capacity, const void* frame,
                               std::int32_t bytes);
    ReturnCode EncodeXDCam(const void* frame, std::int32_t bytes, const Writer::Input& input);
    // Hands what the rewrap engine releases to the writer; flush: all of it.
    ReturnCode PopXDCamFrames(bool flush);
    ReturnCode EncodeAvcIntra(const void* frame, std::int32_t bytes);

    bool mInitialized = false;
    std::unique_ptr<Codecs> mpCodecs;
};

}  // namespace QemQuickTime

// Traces "<prefix> <name>() entering" with the value when made and
// "<prefix> <name>() leaving" with the value and the time spent when it goes.
class OmekFunctionTrace {
public:
    OmekFunctionTrace(const char* function, std::int64_t value, const char* prefix);
    ~OmekFunctionTrace();
    OmekFunctionTrace(const OmekFunctionTrace&) = delete;
    OmekFunctionTrace& operator=(const OmekFunctionTrace&) = delete;

private:
    std::string mName;
    std::int64_t mValue;
    std::int64_t mStamp;
};
