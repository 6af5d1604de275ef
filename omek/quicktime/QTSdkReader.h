// The reader over the QuickTime SDK layer: QemQuickTime::Sdk::Reader, which
// the format module holds, and QTReader, one open movie with its per-track
// read state. QTReader objects live in one process-wide pool of 10
// (QemCore::Stash2): every reader operation claims its slot first and opens
// its movie again when another reader took the slot over meanwhile, so at
// most 10 movies are open at any time however many clips are open.
#pragma once

#include "omek/quicktime/QTReader.h"
#include "platform/sdk/quicktime/QuickTimeMovies.h"
#include "qemcore/Blob.h"
#include "qemcore/Stash2.h"

#include <cstdint>
#include <list>
#include <vector>
#include <memory>
#include <string>

namespace QemCineForm {
class Decoder;
}

namespace QemQuickTime {
namespace Sdk {

class QTReader {
public:
    struct OutputStream {
        std::int32_t mId = 0;
        double mMovieDuration = 0;
        OSType mMediaType = 0;
        Track mTrack = nullptr;
        Media mMedia = nullptr;
        std::int64_t mMediaStartOffset = 0;
        TimeValue64 mTrackStart = 0;
        // Movie seconds of the empty edits before the track's first media
        // edit (its frames and its sound start there).
        double mStartTime = 0;
        // A video track of more than one media edit: the runs of timeline
        // frames, each from its first frame (0-based) for its count, on the
        // sample numbers from its first sample.
        struct EditRun {
            std::int64_t firstFrame = 0, count = 0, firstSample = 0;
        };
        std::vector<EditRun> mEditRuns;
        // The sample number of timeline frame first (1-based); 0 outside
        // every edit.
        std::int64_t SampleOfFrame(std::int64_t first) const;
        TimeScale mTimeScale = 0;
        std::int32_t mWidth = 0, mHeight = 0, mDepth = 0;
        std::int64_t mSampleCount = 0;
        std::int64_t mLastRequested = 0, mLastDecoded = 0;
        std::int32_t mFieldCount = 1, mFieldDetail = 0;
        int mOmekPixelType = 0;
        std::int32_t mHSpacing = 0, mVSpacing = 0;
        std::uint32_t mColorType = 0;
        std::int16_t mPrimaries = 0, mTransfer = 0, mMatrix = 0;
        bool mRangePresent = false;
        std::int32_t mRange = 0;
        double mFrameRate = 0;
        OSType mCodec = 0, mVendor = 0;
        Handle mImageDescription = nullptr;
        ICMDecompressionSessionRef mSession = nullptr;
        ICMDecompressionOptions mSessionOptions;
        std::int32_t mDecodeAccuracy = 1023;
        std::int32_t mFrameBytes = 0, mRowBytes = 0;
        std::uint8_t* mFrameBuffer = nullptr;
        std::int32_t mFrameCapacity = 0;
        OSErr mCallbackStatus = 0;
        QemCore::Blob mSampleData;
        bool mFrameEmitted = false;
        std::uint8_t mCineFormMetadata[200] = {};
        std::int32_t mCineFormTimeCode = -1;
        std::int64_t mCineFormTimeCodeSample = 0;
        std::int32_t mCineFormChannels = 0;
        struct {
            std::int32_t mX = 0, mY = 0, mPixelType = 0, mValue1 = 0, mValue2 = 0, mResolution = 1;
        } mDecoder;
        char mReelName[32] = {};
        std::uint8_t mTimeCodeDescription[38] = {};
        std::uint32_t mTcFlags = 0;
        std::int32_t mTcTimeScale = 0, mTcFrameDuration = 0;
        std::uint8_t mTcFrames = 0;
        TimeCodeRecord mTimeCode;
        std::uint8_t mClosedCaptionDescription[16] = {};
        // sound
        double mSourceDuration = 0;
        std::uint32_t mSourceFormat = 0;
        std::int32_t mSourceChannels = 0;
        MovieAudioExtractionRef mExtraction = nullptr;
        AudioStreamBasicDescription mExtractionFormat;
        std::int32_t mBytesFilled = 0, mBufferSize = 0;
        std::uint8_t* mBuffer = nullptr;
        std::uint32_t mDescriptionFormat = 0, mDescriptionVendor = 0;
        std::int32_t mDescriptionVersion = 0, mDescriptionBits = 0;
        std::uint32_t mDescriptionFormatFlags = 0;
        std::int64_t mFramesRead = 0, mReadCount = 0, mLastReadStart = -1, mRenewalThreshold = 500;
    };

    QTReader();
    ~QTReader();
    QTReader(const QTReader&) = delete;
    QTReader& operator=(const QTReader&) = delete;

    OSErr Init(const char* path, const char* second);
    OSErr Close();
    std::list<OutputStream>* GetOutputStreamListPointer() { return mInitialized ? &mOutputs : nullptr; }
    bool IsInitialized() const { return mInitialized; }
    const std::string& Path() const { return mPath; }

    OSErr QT7ReadSamples(std::int64_t start, std::int32_t count, OutputStream& o, bool* end);
    OSErr QT3ReadTimeCode(OutputStream& o, std::int64_t sample);
    OSErr QT7ReadMediaSample(OutputStream& o, std::int64_t sample, std::uint8_t* out, std::int32_t allocated,
                             std::int32_t* bytes);
    OSErr QT7ReadFrame(std::int64_t sample, OutputStream& o);
    OSErr QT7ReadFrameMk3(std::int64_t sample, OutputStream& o);
    OSErr QT7ReadUncompressedFrameMk2(std::int64_t sample, OutputStream& o);
    OSErr QT7FindNearestKeyframe(OutputStream& o, TimeValue64 time, std::int64_t* sample);
    OSErr AlignedCopy(const std::uint8_t* source, OutputStream& o);
    bool InitCineForm(OutputStream& o);
    bool GetCineFormTimeCode(std::int32_t* timeCode, OutputStream& o, std::int64_t sample);
    OSErr ProcessImageDescriptionExtensions(Handle description, OutputStream& o);
    static OSErr EnsureImageDescriptionExtensionStructure(const std::uint8_t* description, std::int64_t size);

private:
    OSErr QT7CreateMovieFromMovieFile(const char* path);
    OSErr QT7CreateNewAudioExtractionSession(OutputStream& o);
    OSErr QT7CreateDecompressionSession(OutputStream& o);
    OSErr QT7EndReading();
    OSErr SetUpVideo(OutputStream& item, std::int32_t index);
    OSErr ReadSampleData(OutputStream& o, TimeValue64 decodeTime, std::int32_t* bytes, std::uint32_t* flags,
                         const char* what);
    static void QT7SessionCallback(void* reference, OSErr result, std::uint32_t flags, CVPixelBufferRef buffer,
                                   void* source);

    bool mInitialized = false;
    Movie mMovie = nullptr;
    // The movie is fragmented: its header's duration covers only the samples
    // before the first fragment.
    bool mIsFragmented = false;
    std::string mPath;
    std::list<OutputStream> mOutputs;
    std::unique_ptr<QemCineForm::Decoder> mpCineFormDecoder;
};

// Repairs a sound-only movie whose tracks show less than their media:
// 0 repaired (or no tracks), 1 nothing to repair, 2 null movie, 14 not a
// sound-only movie.
std::int32_t FixMovieDuration(Movie movie);

// The process-wide pool of QTReader objects.
QemCore::Stash2<QTReader>& ReaderPool();

class Reader : public QemQuickTime::Reader, public QemCore::Stash2<QTReader>::Token2 {
public:
    Reader();
    ~Reader() override;

    ReturnCode Init(const char* path, const char* options) override;
    ReturnCode GetSamples(std::uint8_t* buffer, std::int32_t* filled, std::int32_t* dataOffset,
                          std::int32_t allocated, std::int32_t id, std::int64_t sampleOffset,
                          std::int32_t samples) override;
    ReturnCode GetCodeStreamTimeCode(std::uint32_t* timeCode, std::int32_t id, std::int64_t sample,
                                     std::int32_t argument) override;
    int GetPixelType(const Native::SampleDescription& description) override;
    bool UpdateStashToken(bool relocked) override;

private:
    std::string mpFileTemplate;
    std::string mSecond;
    struct {
        std::int64_t mSample = 0;
        std::int32_t mValue = -1;
    } mTimeCodeCache[mConstMaxOutputCount + 1];
};

}  // namespace Sdk
}  // namespace QemQuickTime
