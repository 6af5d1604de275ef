// The native movie writer: the object, its encoder and its inputs.
#include "omek/quicktime/native/QTNativeWriterShared.h"

namespace QemQuickTime {
namespace Native {

namespace {

// Sets up and tears down the writer, keeps its list of inputs and answers questions about them.
// AddInput checks each input and gives it an id, and that id is the index into the per-track
// arrays that the chunk code uses. The list can change only until mInitialized is set. The writer
// owns its encoder from construction on, and the destructor finishes a dirty recording before it
// releases encoder and buffers. MakeAtomizerState gathers this state for the code that writes the
// metadata.
std::atomic<int> gWriterCount{0};

}  // namespace

// A plain memcpy that does nothing for zero bytes, so null pointers may be passed with an empty
// block; memcpy itself does not allow them even then.
void Sse2CopyMemory(void* destination, const void* source, std::size_t bytes)
{
    if (bytes)
        std::memcpy(destination, source, bytes);
}

Atomizer::Atomizer(const Writer& writer, const std::string& path, std::int32_t reservedFrames,
                   std::int32_t durationFrames)
    : Atomizer(writer.MakeAtomizerState(), path, reservedFrames, durationFrames)
{
}

// The encoder exists from here on, and SetEncoder refuses to replace it with null, so the other
// methods use mEncoder without a test. mInstance is the count of living writers including this
// one, so a number can recur: with writers 1 and 2 alive, once 1 is gone the next is 2 again.
Writer::Writer() : mInstance(++gWriterCount), mEncoder(new Encoder()) {}

Writer::~Writer()
{
    // A Finish that was already tried is not repeated, even if it failed and left mDirty set. An
    // error here can only be traced, so a caller who needs the result has to call Finish before
    // the object goes.
    if (mDirty && !mFinishTried) {
        const ReturnCode rc = Finish();
        if (rc != ReturnCodeOk)
            Trace(OMEK_QT_SOURCE "Writer::~Writer(): ERROR - Finish() failed! See 'mInt' for return code.", rc);
    }
    // Finish is skipped for a clean or already tried writer, so the wait is made here for those
    // cases too.
    WaitForSidecar();
    // An asynchronous encoder stops before the state its callbacks use goes.
    mEncoder.reset();
    // Input ids start at 1, so slot 0 belongs to no track.
    for (std::int32_t id = 1; id < TrackSlots; ++id) {
        if (mChunk[id].p) {
            Trace(OMEK_QT_SOURCE "Writer::~Writer(): Track file I/O chunk deleted. See 'mInt' for byte count.",
                  std::int64_t(mChunk[id].bytes));
            alignedFreeAndClear(mChunk[id].p);
        }
    }
    if (mBulkAudioBuffer.p) {
        Trace(OMEK_QT_SOURCE "Writer::~Writer(): Bulk audio chunk deleted. See 'mInt' for byte count.",
              std::int64_t(mBulkAudioBuffer.bytes));
        alignedFreeAndClear(mBulkAudioBuffer.p);
    }
    --gWriterCount;
}

// A null argument keeps the present encoder. A replaced one is destroyed together with the bypass
// settings stored in it, so SetBypassCodecContext has to be called after this.
void Writer::SetEncoder(std::unique_ptr<Encoder> encoder)
{
    if (encoder)
        mEncoder = std::move(encoder);
}

// Mixes copies with pointers: inputs, ids, chunk sizes and highest chunk indexes are fixed at the
// time of the call, while file data and encoder are still the writer's own. The state must not be
// used after the writer is gone or its encoder replaced. It takes no lock itself.
AtomizerState Writer::MakeAtomizerState() const
{
    AtomizerState s;
    s.mInputs = mInputs;
    s.mpFileData = &mFileData;
    s.mpEncoder = mEncoder.get();
    s.mITunes = mITunes;
    s.mLongestTrackId = mLongestTrackId;
    std::copy(std::begin(mVideoIds.mIds), std::end(mVideoIds.mIds), std::begin(s.mVideoIds));
    s.mNextInputId = mNextInputId;
    s.mInterleaveGroupSize = mInterleaveGroupSize;
    std::copy(std::begin(mChunkSize), std::end(mChunkSize), std::begin(s.mChunkSize));
    std::copy(std::begin(mChunkGroupOffset), std::end(mChunkGroupOffset), std::begin(s.mChunkGroupOffset));
    std::copy(std::begin(mFileData.mHighestChunkIndex), std::end(mFileData.mHighestChunkIndex),
              std::begin(s.mHighestChunkIndex));
    s.mWriteForcedCbr = mWriteForcedCbr;
    return s;
}

std::int32_t Writer::GetInputCount() { return std::int32_t(mInputs.size()); }

// Checks a copy of the input and adds it only if everything passes. On refusal the caller's id is
// 0, which is never a valid id, and no id is used up because the number is taken after the check.
ReturnCode Writer::AddInput(Input input, std::int32_t* pId)
{
    if (pId)
        *pId = 0;
    if (mInitialized) {
        Trace(OMEK_QT_SOURCE "Writer::AddInput(): ERROR - Input stream list is locked. Object is already "
                             "initialized.",
              ReturnCodeWrongState);
        return ReturnCodeWrongState;
    }
    // Ids run from 1 to the limit inclusive. With a limit of 16, the sixteenth input gets id 16
    // and the next call is refused because mNextInputId is 17.
    if (mNextInputId > QEM_QUICKTIME_TRACK_LIMIT) {
        Trace(OMEK_QT_SOURCE "Writer::AddInput(): ERROR - Input stream list is full. The passed input exceeds the "
                             "maximum number of tracks supported.",
              ReturnCodeWrongState);
        return ReturnCodeWrongState;
    }
    WriterInput copy(input);
    const ReturnCode rc = ValidateInput(copy);
    if (rc != ReturnCodeOk) {
        Trace(OMEK_QT_SOURCE "Writer::AddInput(): ERROR - ValidateInput() failed! See 'mInt' for return code.", rc);
        return rc;
    }
    copy.mId = mNextInputId++;
    mChunkCachedSamples[copy.mId] = 0;
    if (pId)
        *pId = copy.mId;
    // Growing the vector can move its elements, so pointers obtained from FindInput or
    // FindInputByType do not hold across this call.
    mInputs.push_back(copy);
    return ReturnCodeOk;
}

// Rejects values that later steps could not work with. The checks go from the media type to the
// general fields and then to those of sound, and the first that fails decides the code.
ReturnCode Writer::ValidateInput(const WriterInput& in)
{
    const std::uint32_t t = in.mMediaType;
    // Closed captions are accepted before any field is looked at, so their sub type, sizes and
    // rates are not checked.
    if (t == MajorTypeClosedCaption)
        return ReturnCodeOk;
    if (t != MajorTypeVideo && t != MajorTypeSound && t != MajorTypeTimeCode) {
        Trace(OMEK_QT_SOURCE "Writer::ValidateInput(): ERROR - Unknown essence type encountered! Returning failure.",
              ReturnCodeUnknownMediaType);
        char text[8] = {};
        OmekIo::FourCC2String(std::int32_t(t), text, false);
        GlobalOmekLog.Logf(OmekLogTrace, 0, OMEK_QT_SOURCE "Writer::ValidateInput - 4CC is %s", text);
        return ReturnCodeUnknownMediaType;
    }
    // Besides 1, the value -1 is let through for video; 0, 2 or more are refused.
    if (t == MajorTypeVideo && in.mMediaSamplesPerChunk != 1 && in.mMediaSamplesPerChunk != -1) {
        Trace(OMEK_QT_SOURCE "Writer::ValidateInput(): ERROR - Video inputs only supported at one media sample per "
                             "chunk! Returning failure.",
              in.mMediaSamplesPerChunk);
        return ReturnCodeInputInvalid;
    }
    if (in.mMediaSubType == MediaSubTypeUnknown) {
        Error(OMEK_QT_SOURCE "Writer::ValidateInput - rInput.mMediaSubType == MediaSubTypeUnknown", __LINE__);
        return ReturnCodeInputInvalid;
    }
    // The range check below would catch -1 too; this one gives it a message of its own.
    if (in.mMediaSampleSize == -1) {
        Error(OMEK_QT_SOURCE "Writer::ValidateInput - mMediaSampleSize == -1", __LINE__);
        return ReturnCodeInputInvalid;
    }
    if (in.mTimeScale == 0 || in.mMediaSampleDuration == 0 || in.mMediaSampleSize < 1) {
        // Rates and sizes that every chunk computation divides by.
        Error(OMEK_QT_SOURCE "Writer::ValidateInput - mTimeScale == 0 || mMediaSampleDuration == 0 || "
                             "mMediaSampleSize < 1",
              __LINE__);
        return ReturnCodeInputInvalid;
    }
    if (t == MajorTypeSound && (in.mSampleRate == 0 || in.mChannels == 0 || in.mBits == 0)) {
        Error(OMEK_QT_SOURCE "Writer::ValidateInput - mSampleRate == 0 || mChannels == 0 || mBits == 0", __LINE__);
        return ReturnCodeInputInvalid;
    }
    return ReturnCodeOk;
}

// Ids start again at 1, so an id kept from before the call may later name a different input.
ReturnCode Writer::ClearInputList()
{
    if (mInitialized) {
        Trace(OMEK_QT_SOURCE "Writer::ClearInputList(): ERROR - Input stream list is locked. Object is already "
                             "initialized.",
              ReturnCodeWrongState);
        return ReturnCodeWrongState;
    }
    mInputs.clear();
    mNextInputId = 1;
    return ReturnCodeOk;
}

// The result points into mInputs and holds only until the list changes. It is null when the id is
// not found, and no lock is taken here, so a caller that shares the input with other threads must
// hold mWriteLock, as GetInputProperty does.
ReturnCode Writer::FindInput(std::int32_t id, WriterInput** ppInput)
{
    if (!ppInput) {
        Error(OMEK_QT_SOURCE "Writer::FindInput(): ERROR - Invalid parameter(s)! Returning failure.", __LINE__);
        return ReturnCodeNotFound;
    }
    *ppInput = nullptr;
    for (WriterInput& in : mInputs)
        if (in.mId == id) {
            *ppInput = &in;
            return ReturnCodeOk;
        }
    return ReturnCodeNotFound;
}

// When several inputs have the type, the one added first is returned. The pointer is subject to
// the same limits as that of FindInput.
ReturnCode Writer::FindInputByType(std::uint32_t mediaType, WriterInput** ppInput)
{
    if (!ppInput) {
        Error(OMEK_QT_SOURCE "Writer::FindInputByType(): ERROR - Invalid parameter(s)! Returning failure.",
              __LINE__);
        return ReturnCodeNotFound;
    }
    *ppInput = nullptr;
    for (WriterInput& in : mInputs)
        if (in.mMediaType == mediaType) {
            *ppInput = &in;
            return ReturnCodeOk;
        }
    return ReturnCodeNotFound;
}

// The value is set to 0 before the lookup, so after an error the caller reads 0 and has to check
// the code to tell it from a real zero. The lock keeps the counts from changing during the read.
ReturnCode Writer::GetInputProperty(std::int32_t id, InputProperty property, std::int32_t* pValue)
{
    if (!pValue) {
        Error(OMEK_QT_SOURCE "Writer::GetInputProperty - !pValue", __LINE__);
        return ReturnCodeInvalidParameter;
    }
    *pValue = 0;
    std::lock_guard<std::recursive_mutex> lock(mWriteLock);
    WriterInput* in = nullptr;
    const ReturnCode rc = FindInput(id, &in);
    if (rc != ReturnCodeOk) {
        Trace(OMEK_QT_SOURCE "Writer::GetInputProperty(): ERROR - FindInput() failed! Returning failure.", rc);
        return rc;
    }
    switch (property) {
    case InputPropertyAudioChannelCount:
    case InputPropertyAudioChannelOffset:
        // Asking a video or other input for audio properties is answered as an unknown property,
        // not as a missing input.
        if (in->mMediaType != MajorTypeSound) {
            Trace(OMEK_QT_SOURCE "Writer::GetInputProperty(): ERROR - Input stream media type does not match "
                                 "requested property! Returning failure.",
                  property);
            return ReturnCodeUnknownProperty;
        }
        *pValue = property == InputPropertyAudioChannelCount ? std::int32_t(in->mChannels) : in->mChannelOffset;
        return ReturnCodeOk;
    case InputPropertySamplesPerChunk:
        *pValue = in->mMediaSamplesPerChunk;
        return ReturnCodeOk;
    // The id can index the array because FindInput has already matched it to an input.
    case InputPropertySamplesCached:
        *pValue = mChunkCachedSamples[id];
        return ReturnCodeOk;
    case InputPropertySamplesWritten:
        *pValue = in->mMediaSampleWritten;
        return ReturnCodeOk;
    }
    Trace(OMEK_QT_SOURCE "Writer::GetInputProperty(): ERROR - Unsupported or unknown property! Returning failure.",
          property);
    return ReturnCodeUnknownProperty;
}

// Tells whether the given type is next in the alternation of video and audio chunks. The track
// with the lower id leads: it is due when both counts are equal, and the other when it is behind.
// With video 1 and audio 2 at 3 chunks each, video is due; at 4 and 3, audio is.
bool Writer::IsChunkDue(std::uint32_t mediaType)
{
    std::lock_guard<std::recursive_mutex> lock(mWriteLock);
    const std::int32_t v = mVideoIds.First(), a = mAudioIds.First();
    // Without both a video and an audio track there is nothing to alternate, so the answer is
    // false for every type.
    if (v <= 0 || a <= 0)
        return false;
    const std::int32_t cv = mFileData.mPhysicalChunkCount[v], ca = mFileData.mPhysicalChunkCount[a];
    // Time code and closed captions follow the video's turn and are judged by the video track's
    // count, not their own.
    if (mediaType == MajorTypeVideo || mediaType == MajorTypeTimeCode || mediaType == MajorTypeClosedCaption)
        return v < a ? cv == ca : cv < ca;
    if (mediaType == MajorTypeSound)
        return v < a ? ca < cv : ca == cv;
    return false;
}

// The settings go to the present encoder and are lost if it is replaced. Only the pointer to the
// context is handed on, so its owner has to keep it alive as long as the encoder may use it.
bool Writer::SetBypassCodecContext(bool bypass, const OmekWrapContext* context)
{
    mEncoder->mBypass = bypass;
    mEncoder->mBypassContext = context;
    return true;
}

// A non-null target turns off the file side of Finish: no last chunks and no movie atom are
// written. The writer shares ownership of the callback.
bool Writer::SetEncodeVideoTo(const std::shared_ptr<OmekCallback>& target)
{
    mEncodeVideoTo = target;
    return true;
}

// Compressed formats are left to the encoder's own check. Among the uncompressed ones only the six
// codes below are accepted; others are traced with their numeric value and refused.
ReturnCode Writer::IsFormatSupported(std::uint32_t c)
{
    if (!IsUncompressed(c))
        return Encoder::IsFormatSupported(c);
    if (c == FourCC("2vuy") || c == FourCC("v210") || c == FourCC("RGBA") || c == FourCC("sowt") ||
        c == FourCC("in24") || c == FourCC("in32"))
        return ReturnCodeOk;
    Trace(OMEK_QT_SOURCE "Writer::IsFormatSupported(): ERROR - Unsupported format encountered! See 'mInt' for "
                         "value.",
          std::int64_t(c));
    return ReturnCodeUnsupported;
}

}  // namespace Native
}  // namespace QemQuickTime
