// The writer over the QuickTime SDK layer: QemQuickTime::Sdk::Writer and
// QTWriter, one movie being written. Video arrives uncompressed and goes
// through a compression session of the chosen codec, sound arrives as PCM
// and passes the sound converter (to AAC when the video codec is 'avc1'),
// timecode and CEA-608 captions are written as media samples.
#pragma once

#include "omek/quicktime/QTCodecTypes.h"
#include "omek/quicktime/QTWriter.h"
#include "platform/sdk/quicktime/QuickTimeCompression.h"
#include "qemcore/Blob.h"

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

namespace QemQuickTime {
namespace Sdk {

// Tracks, sessions and handles are held as bare pointers that a copy would share with the
// original, so copying is deleted. Results are OSErr, not the ReturnCode of the public interface.
class QTWriter {
public:
    // Video and sound are small numbers, the other two are four-character codes (KindTimeCode is
    // 0x746D6364), so a kind cannot index a table. A new InputStream counts as KindVideo because
    // mKind starts at 0.
    enum Kind : std::uint32_t { KindVideo = 0, KindSound = 1, KindTimeCode = FourCC("tmcd"), KindCaption = FourCC("clcp") };
    static constexpr int MaxSoundInputs = 32;

    // Has no destructor of its own: the vectors free themselves, but sessions, handles and
    // converter instances have to be released explicitly before an input is dropped.
    struct InputStream {
        std::uint32_t mKind = 0;
        std::int32_t mId = 0;
        std::int32_t mWidth = 0, m_iVideoHeight = 0, mDepth = 0;
        std::uint32_t mTimeScale = 0, mSampleDuration = 0;
        std::int32_t mTimeCodeLink = 0;
        std::int32_t mVideoPasses = 1, mAverageDataRate = 4000, mKeyFrameInterval = 0, mOptionBytes = 0;
        OSErr mEncodeError = 0;
        // With reordering a session returns frames in decode order and later than they went in, so
        // some can still be inside it after the last append.
        bool mTemporalAllowed = true, mReorderingAllowed = true, mSessionActive = false;
        std::int32_t mQuality = 1023;
        std::uint32_t mCodecType = 0, mVendor = 0;
        std::uint8_t mCodecInfo[72] = {};
        std::int32_t mCompressor = 0;
        ICMCompressionSessionRef mSession = nullptr;
        ICMCompressionSessionOptionsRef mSessionOptions = nullptr;
        CVPixelBufferPoolRef mPool = nullptr;
        std::int64_t mFrameCount = 0;
        std::int32_t mSourcePixelType = 0;
        const std::uint8_t* mpOptionBytes = nullptr;
        std::uint8_t mFiel[2] = {};
        std::uint8_t mPasp[8] = {};
        std::uint8_t mClap[32] = {};
        char mReelName[32] = {};
        char mTrackName[64] = {};
        std::int16_t mChannels = 0, mBits = 0, mChannelOffset = 0;
        std::uint32_t mSampleRate = 0, mChannelLayoutTag = 0;
        std::int32_t mChannelLabel = -1;
        // The converter pulls its input through a callback, so whatever the callback hands over
        // has to be parked in the input first. mpPending is a bare pointer and owns nothing; its
        // bytes must stay valid while the converter runs.
        struct {
            ComponentInstance mInstance = nullptr;
            std::int32_t mBufferIndex = -1;
            const std::uint8_t* mpPending = nullptr;
            std::int32_t mPendingBytes = 0, mPendingFrames = 0;
            std::vector<std::uint8_t> mpSourceDataBuffer;
            AudioStreamBasicDescription mInput, mOutput;
            Handle mDescription = nullptr;
            // Packets of variable size, as in AAC, need an offset and a length each; PCM packets
            // have one constant size and need none.
            std::vector<AudioStreamPacketDescription> mpAspd;
            bool mPacketDescriptions = false;
        } mSca;
        std::int64_t mFramesWritten = 0, mSampleCount = 0;
        Handle mTimeCodeDescription = nullptr;
        std::int32_t mTimeCodeType = 0;
        std::uint32_t mTimeCodeFlags = 0;
        // For 29.97 frames a second, QuickTime timecode uses scale 30000, duration 1001 and the
        // rounded count 30, which fits the single byte.
        std::int32_t mTcTimeScale = 0, mTcFrameDuration = 0;
        std::uint8_t mTcFrames = 0;
        struct {
            int hours = 0, minutes = 0, seconds = 0, frames = 0;
        } mTimeCode;
        Handle mClosedCaptionDescription = nullptr;
        std::int32_t mAssociatedVideoId = 0;
        Track mTrack = nullptr;
        Media mMedia = nullptr;
    };

    QTWriter();
    ~QTWriter();
    QTWriter(const QTWriter&) = delete;
    QTWriter& operator=(const QTWriter&) = delete;

    OSErr Init(const char* fileName, const char* options, const std::vector<std::uint8_t>& codecOptions);
    // Completes and closes the movie (once); the result of writing it.
    OSErr QT7EndWriting();
    OSErr AppendNewFrame(const void* buffer, std::int32_t bytes, InputStream& input);
    OSErr QT3WriteTimeCodeSample(InputStream& video, std::int32_t type);
    OSErr QT7AddClosedCaptionMediaSample(const void* data, std::int32_t bytes, std::int32_t samples,
                                         InputStream& input);
    OSErr PrepareSourceData(const std::uint8_t* source, std::int32_t size, InputStream& input, std::uint8_t* out,
                            std::int32_t outSize, std::int32_t outRowBytes);
    // An AAC packet takes 1024 frames, so 1920 frames fill one packet and leave 896 waiting for
    // the next call; QT7AppendAudioEnd deals with such a rest.
    OSErr QT7AppendAudio(const std::uint8_t* data, std::int32_t bytes, std::int32_t frames, InputStream& input);
    // The packets the converter still holds at the end of the sound.
    OSErr QT7AppendAudioEnd(InputStream& input);

    // A std::list keeps its elements in place as others are added, so pointers and references to
    // an input stay valid until that input is erased.
    std::list<InputStream> mInputs;
    std::int32_t mNextInputId = 1;
    bool mInitialized = false;

private:
    OSErr GetEncodingParameters(const char* options, const std::vector<std::uint8_t>& codecOptions);
    OSErr InitGraphicsWorld(const char* fileName);
    OSErr QT7CreateVideoTrack(InputStream& input);
    OSErr QT7SetCompressionSessionOptions(InputStream& input);
    OSErr QT7CreateSoundTrack(InputStream& input);
    OSErr CreateTimeCodeTrack(InputStream& input);
    OSErr QT7CreateClosedCaptionTrack(InputStream& input);
    OSErr QT7FlushMedia();
    void ReleaseMemory();
    OSErr QT7AppendFrameUsual(const void* buffer, std::int32_t bytes, InputStream& input);
    // Static, as the session calls a plain function; its context arrives through reference. Calls
    // need not match appended frames one to one, because a session can hold frames back.
    static OSErr QT7VideoSessionCallback(void* reference, ICMCompressionSessionRef session, OSErr error,
                                         ICMEncodedFrameRef frame);
    // The converter states in *packets how many it wants and reads back how many it got; by the
    // Core Audio contract, 0 without an error ends the input.
    static OSErr QT7ScaInputDataProc(ComponentInstance converter, std::uint32_t* packets, AudioBufferList* data,
                                     AudioStreamPacketDescription** descriptions, void* reference);
    InputStream* FindInput(std::int32_t id);

    int mMode = 0;
    bool mQuickTimeInitialized = false;
    bool mEnded = false;
    Movie mMovie = nullptr;
    bool mAac = false;
    std::int32_t mSoundTrackCount = 0;
    QemCore::Blob mSoundBuffers[MaxSoundInputs];
    std::vector<std::uint8_t> mCodecOptions;
};

OSErr FindCodecInfo(std::uint32_t codecType, std::uint32_t vendor, std::uint8_t info[72]);
Handle PackBufferIntoHandle(const std::uint8_t* bytes, std::int32_t count);
// Compression session options from saved standard compression settings.
OSErr QTAtomContainerToICMCompressionSessionOptionsRef(Handle settings, ICMCompressionSessionOptionsRef* options);
// Logs the options; 2 without options, 1 when a property cannot be read.
int DumpICMCompressionSessionOptions(ICMCompressionSessionOptionsRef options);

// Inside Sdk the bare name Writer means this class, so the base needs its qualified name. OSErr
// results of QTWriter have to be turned into ReturnCode values at this border.
class Writer : public QemQuickTime::Writer {
public:
    Writer();
    ~Writer() override;

    std::int32_t GetInputCount() override;
    ReturnCode AddInput(Input input, std::int32_t* pId) override;
    ReturnCode ClearInputList() override;
    ReturnCode Init(const char* fileName, const char* options) override;
    ReturnCode AddSamples(std::int32_t id, std::int64_t sampleOffset, std::int32_t samples, const void* pBuffer,
                          std::int32_t bytes) override;
    ReturnCode PreviewSamples(std::int32_t id, std::int64_t sampleOffset, std::int32_t samples, void* pBuffer,
                              std::int32_t allocated, std::int32_t* pResult) override;
    ReturnCode GetInputProperty(std::int32_t id, InputProperty property, std::int32_t* pValue) override;
    ReturnCode GetNumberOfExpectedAudioSamples(std::int32_t id, std::int64_t sampleOffset,
                                               std::int32_t* pSamples) override;
    // Completes the movie and reports whether it was written.
    ReturnCode Finish() override;
    ReturnCode FindInputStream(std::int32_t id, QTWriter::InputStream** out);

private:
    // Sole owner: destroying the Writer destroys the QTWriter, and InputStream pointers obtained
    // from FindInputStream die with it.
    std::unique_ptr<QTWriter> mpWriter;
};

}  // namespace Sdk
}  // namespace QemQuickTime
