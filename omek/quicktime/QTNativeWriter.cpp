// The native movie writer: inputs, chunk layout and file set-up, sample
// delivery and chunk writing, the movie metadata, the sidecar and finishing.
#include "omek/quicktime/QTNativeMovieWriter.h"

#include "omek/codec/OmekAncTools.h"
#include "omek/io/OmekCallback.h"
#include "omek/io/omek_io.h"
#include "omek/quicktime/OmekQuickTimeLog.h"
#include "omek/quicktime/QTCodecTypes.h"
#include "qemcore/AlignedMemory.h"
#include "qemcore/BufferedIo.h"
#include "qemcore/EditUnit.h"
#include "platform/os/UnbufferedFile.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <new>

namespace QemQuickTime {
namespace Native {

namespace {

// Constructing a writer takes the next value as its instance number and destroying one gives a
// value back, so a number can come round again: with writers 1 and 2 alive, deleting writer 1
// makes the next one number 2 as well. Use it to tell log lines apart, not as a unique key. It is
// atomic because writers may be made and destroyed on different threads.
std::atomic<int> gWriterCount{0};

// The transfer unit governs file positions and lengths throughout: chunk writes, headers and
// metadata blocks are rounded to it. It is held as a 64-bit value so that expressions such as
// Aligned() are computed in 64 bits even when a 32-bit size goes in.
constexpr std::int64_t Unit = qemos::kTransferUnit;
constexpr std::int32_t MiB = 1024 * 1024;
// The long-GOP tables are allocated at this full length on first use and do not grow. Filling one
// is an error return, not a reallocation. A composition offset table of 8-byte entries therefore
// takes 20736000 bytes at once.
constexpr std::int32_t TableEntries = 2592000;  // per-sample tables of encoded video

void Error(const char* text, int line) { GlobalOmekLog.Log(OmekLogError, line, text); }
void Trace(const char* text, std::int64_t value) { GlobalOmekLog.Log(OmekLogTrace, value, text); }

// Rounds a non-negative count up to the next multiple of the transfer unit. With a unit of 4096, 0
// stays 0, 1 becomes 4096, 4096 stays as it is and 4097 becomes 8192. A value that is already
// aligned is unchanged, so applying it twice does no harm.
std::int64_t Aligned(std::int64_t n) { return (n + Unit - 1) / Unit * Unit; }

// Stores a value most significant byte first, the order QuickTime atoms use, whatever the byte
// order of the machine. The pointer needs no alignment. 0x00000108 is stored as the bytes 00 00 01
// 08.
void P32(std::uint8_t* p, std::uint32_t v)
{
    p[0] = std::uint8_t(v >> 24);
    p[1] = std::uint8_t(v >> 16);
    p[2] = std::uint8_t(v >> 8);
    p[3] = std::uint8_t(v);
}

// Guards the per-track arrays, which are indexed directly by track id. An associated track id of 0
// means that no track is followed and fails this test, so the callers then leave the arrays alone.
bool ValidId(std::int32_t id) { return id >= 1 && id <= QEM_QUICKTIME_TRACK_LIMIT; }

// Decides whether InitChunkIndices allocates a per-sample size table for a track. The presence of
// that table is what the later code tests: where it is absent, no sizes are recorded and the
// sample size counts as constant. Forced constant size drops the table just for formats outside
// the native writer's own list; the named codec families keep theirs.
bool HasSampleSizeTable(std::uint32_t c, bool forcedCbr)
{
    return IsAvcIntra(c) || IsImx(c) || IsHdv(c) || IsXdcamHd422(c) || (!IsNativeWriterFormat(c) && !forcedCbr);
}

double MiBOf(std::int64_t bytes) { return double(bytes) / 1048576.0; }
double MBOf(std::int64_t bytes) { return double(bytes) / 1000000.0; }

}  // namespace

// A plain memcpy, so source and destination must not overlap. The test for zero matters because
// memcpy with a null pointer is undefined even when no bytes are copied.
void Sse2CopyMemory(void* destination, const void* source, std::size_t bytes)
{
    if (bytes)
        std::memcpy(destination, source, bytes);
}

// Takes its state from the writer as it stands at this call. The inputs and arrays in that state
// are copies, but its file data pointer still refers to the writer's live tables, so this form
// belongs on a thread that may read them. The sidecar thread is given a state of its own instead.
Atomizer::Atomizer(const Writer& writer, const std::string& path, std::int32_t reservedFrames,
                   std::int32_t durationFrames)
    : Atomizer(writer.MakeAtomizerState(), path, reservedFrames, durationFrames)
{
}

// An encoder object exists from the start, and SetEncoder ignores a null one, so the other methods
// use mEncoder without testing it. The instance number is taken by incrementing the shared counter
// first, which makes the first writer number 1.
Writer::Writer() : mInstance(++gWriterCount), mEncoder(new Encoder()) {}

// Tears down in a fixed order: finish the movie, join the sidecar thread, stop the encoder, then
// free the chunk buffers. Both the sidecar thread and the encoder's callbacks reach into this
// object, so they have to be gone before the buffers and tables they use are released.
Writer::~Writer()
{
    // Finish runs here only for a writer with unsaved changes that was never finished by its
    // client. A Finish that was tried and failed is not repeated, since mFinishTried is set at its
    // very start. The return code can only be logged, as a destructor has no caller to give it to.
    if (mDirty && !mFinishTried) {
        const ReturnCode rc = Finish();
        if (rc != ReturnCodeOk)
            Trace(OMEK_QT_SOURCE "Writer::~Writer(): ERROR - Finish() failed! See 'mInt' for return code.", rc);
    }
    // Needed even though Finish waits too, because Finish may have been skipped above. Destroying
    // a std::thread that is still joinable ends the process.
    WaitForSidecar();
    // An asynchronous encoder stops before the state its callbacks use goes.
    mEncoder.reset();
    // Track ids start at 1, so slot 0 is never filled. With bulk audio the sound tracks have no
    // buffer of their own and their slots are null here; their shared buffer is released
    // separately.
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

// Takes ownership and replaces the present encoder. A null pointer is ignored and the present one
// stays, which keeps mEncoder usable without a test. Bypass settings made on the earlier encoder
// are not carried over.
void Writer::SetEncoder(std::unique_ptr<Encoder> encoder)
{
    if (encoder)
        mEncoder = std::move(encoder);
}

// Gathers what an Atomizer needs to describe the movie. Inputs, ids, chunk sizes and highest chunk
// indices are copied, while the file data and the encoder are passed as pointers. A caller that
// hands the state to another thread must therefore replace mpFileData with a snapshot, as
// WriteSidecar does, and should hold the write lock while the copies are made.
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

// --- inputs ---------------------------------------------------------------

std::int32_t Writer::GetInputCount() { return std::int32_t(mInputs.size()); }

// Validates a copy of the input and gives it the next track id. Ids run from 1 without gaps in the
// order of the calls, and the id doubles as the index into the per-track arrays. The writer later
// fills in chunking and sample sizes in its own copy, so the client's object does not show them.
// On failure the returned id is 0 and nothing is added.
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
    // The next id is tested, not the count. With a limit of 64 the 64th input still gets id 64 and
    // moves the next id to 65, and the call after that is refused.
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
    mInputs.push_back(copy);
    return ReturnCodeOk;
}

// Checks an input before it may join the list. Besides refusing bad values it protects later
// arithmetic, because rates and sample sizes are used as divisors when chunks and tables are laid
// out.
ReturnCode Writer::ValidateInput(const WriterInput& in)
{
    const std::uint32_t t = in.mMediaType;
    // Captions pass without further checks because their subtype and sample size may still be
    // unknown here. AddClosedCaptionSampleToChunk settles both from the first packet it can
    // recognise.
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
    // For video, -1 leaves the choice to InitVideoChunk, which sets 1 for uncompressed video and
    // works out a count from the encoder's frame sizes for the rest. A client cannot ask for a
    // larger fixed number itself.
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

// Numbering starts again at 1, so ids handed out before this call are void and will be given to
// other inputs. Once Init has succeeded the list is locked, because buffers and tables are tied to
// the ids.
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

// Returns a pointer into the vector of inputs, not a copy, so changes made through it persist. The
// pointer holds until the list is changed; after a successful Init neither AddInput nor
// ClearInputList can do that. On failure the pointer is null.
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

// With several tracks of one type the one added first is returned. Sound without an associated
// track therefore takes its timing from the first video input.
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

// Reads a setting or counter of one track under the write lock, since the counters also move on
// the threads of an asynchronous encoder. The value is 0 on every failure after the pointer test,
// so a caller has to look at the return code to tell that from a real 0.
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
        if (in->mMediaType != MajorTypeSound) {
            Trace(OMEK_QT_SOURCE "Writer::GetInputProperty(): ERROR - Input stream media type does not match "
                                 "requested property! Returning failure.",
                  property);
            return ReturnCodeUnknownProperty;
        }
        *pValue = property == InputPropertyAudioChannelCount ? std::int32_t(in->mChannels) : in->mChannelOffset;
        return ReturnCodeOk;
    // For sound that follows a video track this is still -1, also after Init, because its chunk
    // length varies with the video chunk. GetNumberOfExpectedAudioSamples gives the actual number
    // for such a track.
    case InputPropertySamplesPerChunk:
        *pValue = in->mMediaSamplesPerChunk;
        return ReturnCodeOk;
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

// Tells a client which kind of data to deliver next so that chunks alternate. The first video and
// the first audio track stand for all, and the one with the lower id leads each group. With video
// 1 and audio 2, counts of 0 and 0 make video due, 1 and 0 make audio due, and 1 and 1 make video
// due again.
bool Writer::IsChunkDue(std::uint32_t mediaType)
{
    std::lock_guard<std::recursive_mutex> lock(mWriteLock);
    const std::int32_t v = mVideoIds.First(), a = mAudioIds.First();
    // Without both a video and an audio track there is nothing to alternate, and the answer is
    // false for every type. A client must not read that as an instruction to stop delivering.
    if (v <= 0 || a <= 0)
        return false;
    const std::int32_t cv = mFileData.mPhysicalChunkCount[v], ca = mFileData.mPhysicalChunkCount[a];
    // Time code and captions are due together with the video, whose chunking they can follow. The
    // test on the ids picks the leader: the leading track is due at equal counts, the other one
    // when it is behind.
    if (mediaType == MajorTypeVideo || mediaType == MajorTypeTimeCode || mediaType == MajorTypeClosedCaption)
        return v < a ? cv == ca : cv < ca;
    if (mediaType == MajorTypeSound)
        return v < a ? ca < cv : ca == cv;
    return false;
}

// The values go straight to the encoder held at this moment, so a later SetEncoder leaves them
// behind. Call this after the encoder has been set.
bool Writer::SetBypassCodecContext(bool bypass, const OmekWrapContext* context)
{
    mEncoder->mBypass = bypass;
    mEncoder->mBypassContext = context;
    return true;
}

// Switches the writer to delivering video frames to a callback instead of a file. Set it before
// Init, which then creates no file and sets up only the chunk buffers and the encoder. In this
// mode AddSamples accepts sound, time code and captions but drops them, and Finish writes nothing.
bool Writer::SetEncodeVideoTo(const std::shared_ptr<OmekCallback>& target)
{
    mEncodeVideoTo = target;
    return true;
}

// Answers with a return code, where ReturnCodeOk means supported. Compressed formats are put to
// the encoder class; uncompressed ones must be in the fixed list below, which holds both picture
// and sound formats.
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

// --- set-up ---------------------------------------------------------------

ReturnCode Writer::Init(const char* fileName, const char* options)
{
    // Sets up in a strict order: chunks, index tables, file header, sidecar. InitChunks settles
    // how many samples each track puts in a chunk, which InitChunkIndices needs for its table
    // sizes, and it totals the metadata estimate that InitFile reserves. mInitialized is set last,
    // so AddSamples refuses to work after a set-up that failed half-way.
    ReturnCode rc = ReturnCodeOk;
    if (mInitialized) {
        Error(OMEK_QT_SOURCE "Writer::Init - already initialized", __LINE__);
        return ReturnCodeWrongState;
    }
    // With a frame callback in place the file name, the options and the index tables are not
    // needed. InitChunks still has to run because it opens the encoder and allocates the scratch
    // buffer that encoded frames pass through.
    if (mEncodeVideoTo) {
        rc = InitChunks();
        if (rc != ReturnCodeOk) {
            Trace(OMEK_QT_SOURCE "Writer::Init - InitChunks() failed", rc);
            return rc;
        }
        mInitialized = true;
        return ReturnCodeOk;
    }
    if (!fileName || !options) {
        Error(OMEK_QT_SOURCE "Writer::Init - invalid parameter(s)", __LINE__);
        return ReturnCodeInvalidParameter;
    }
    if (mInputs.empty()) {
        Error(OMEK_QT_SOURCE "Writer::Init - no inputs", __LINE__);
        return ReturnCodeInvalidParameter;
    }
    // Asked before Create, which may itself bring the file into being. The answer decides together
    // with mModify whether an existing movie is opened and parsed or a new one begun.
    const bool exists = mMovie.Exists(fileName, true);
    // A sidecar is kept only when the first video track is ProRes. For another codec the option is
    // switched off with a log entry and Init goes on, so a client that depends on the sidecar has
    // to look for it. A movie without video keeps the option.
    if (mSidecarEnabled) {
        WriterInput* video = nullptr;
        if (FindInputByType(MajorTypeVideo, &video) == ReturnCodeOk && video && !IsProResCodec(video->mMediaSubType)) {
            Trace(OMEK_QT_SOURCE "Writer::Init - sidecar not supported for the requested media type - disabled",
                  std::int64_t(video->mMediaSubType));
            mSidecarEnabled = false;
        }
    }
    // mModify is the request and mModifying says that there really is an old movie to change. A
    // new file made with mModify set still gets the slot-oriented treatment, such as black data,
    // but has no old movie atom to look after.
    mModifying = exists && mModify;
    // Checked before the file is touched, so that a refused request leaves
    // an existing movie as it was.
    if (mSidecarEnabled && mModifying) {
        Error(OMEK_QT_SOURCE "Writer::Init - mSidecarEnabled && mModifying - not supported", __LINE__);
        return ReturnCodeUnsupported;
    }
    if (mModifying)
        Trace(OMEK_QT_SOURCE "Writer::Init - opening existing file", 0);
    else
        Trace(OMEK_QT_SOURCE "Writer::Init - creating new file", 0);
    if (!mMovie.Create(fileName, mModifying)) {
        Trace(OMEK_QT_SOURCE "Writer::Init - UnbufferedIo::Create() failed", ReturnCodeIoFailed);
        return ReturnCodeIoFailed;
    }
    mFileName = fileName;
    // Bulk audio packs the chunks of all sound tracks into one write without a buffer or a fixed
    // slot for each track. Modification needs such buffers for the mute data and for priming, so
    // the two exclude each other, and it is off with a sidecar too.
    mBulkAudio = !mModify && !mSidecarEnabled;
    // Must be set before InitChunks, which chooses caption sizes, video sample sizes and buffer
    // lengths by it. From then on AddSamples pads every encoded frame with zeros to one common
    // size.
    mWriteForcedCbr = mSidecarEnabled;
    rc = InitChunks();
    if (rc != ReturnCodeOk) {
        Trace(OMEK_QT_SOURCE "Writer::Init - InitChunks() failed", rc);
        return rc;
    }
    rc = InitChunkIndices();
    if (rc != ReturnCodeOk) {
        Trace(OMEK_QT_SOURCE "Writer::Init - InitChunkIndices() failed", rc);
        return rc;
    }
    rc = InitFile(fileName);
    if (rc != ReturnCodeOk) {
        Trace(OMEK_QT_SOURCE "Writer::Init - InitFile() failed", rc);
        return rc;
    }
    if (mSidecarEnabled) {
        rc = InitSidecar(fileName);
        if (rc != ReturnCodeOk) {
            Trace(OMEK_QT_SOURCE "Writer::Init - InitSidecar() failed", rc);
            return rc;
        }
    }
    mInitialized = true;
    return ReturnCodeOk;
}

// Creates the buffer of one track and assigns its place in the interleave group. The allocator may
// return more than was asked, and the larger size is what counts everywhere: if 5000 bytes come
// back as 8192, the chunk size is 8192 and the next track starts 8192 bytes further on. The buffer
// belongs to the writer until its destructor.
ReturnCode Writer::AllocateChunk(WriterInput& in, std::int32_t bytes, std::int32_t& groupOffset, const char* text)
{
    const std::int32_t id = in.mId;
    if (bytes < 1) {
        Error(OMEK_QT_SOURCE "Writer::InitChunks - chunk bytes < 1", __LINE__);
        return ReturnCodeInputInvalid;
    }
    std::size_t got = 0;
    void* p = allocatePageAligned(std::size_t(bytes), got);
    if (!p) {
        Trace(text, bytes);
        return ReturnCodeOutOfMemory;
    }
    // Zeroing makes the unused end of a chunk go to disk as zeros. It also gives mute sound for
    // the initial data of a movie that can be modified.
    std::memset(p, 0, got);
    mChunk[id].p = static_cast<std::uint8_t*>(p);
    mChunk[id].bytes = got;
    mChunkSize[id] = std::int32_t(got);
    mChunkGroupOffset[id] = groupOffset;
    groupOffset += std::int32_t(got);
    return ReturnCodeOk;
}

ReturnCode Writer::InitChunks()
{
    // Visits the inputs in the order they were added. Sound, time code and captions copy the
    // chunking of the track they follow as it stands at that moment, so a followed track has to
    // come earlier in the list, where its own values are already settled. Each handler moves
    // groupOffset on by the size of its chunk.
    mMetaDataEstimate = 0;
    std::int32_t groupOffset = 0;
    for (WriterInput& in : mInputs) {
        ReturnCode rc = ReturnCodeOk;
        const char* text = nullptr;
        switch (in.mMediaType) {
        case MajorTypeVideo:
            rc = InitVideoChunk(in, groupOffset);
            text = OMEK_QT_SOURCE "Writer::InitChunks - InitVideoChunk() failed";
            break;
        case MajorTypeSound:
            rc = InitAudioChunk(in, groupOffset);
            text = OMEK_QT_SOURCE "Writer::InitChunks - InitAudioChunk() failed";
            break;
        case MajorTypeTimeCode:
            rc = InitTimeCodeChunk(in, groupOffset);
            text = OMEK_QT_SOURCE "Writer::InitChunks - InitTimeCodeChunk() failed";
            break;
        case MajorTypeClosedCaption:
            rc = InitClosedCaptionChunk(in, groupOffset);
            text = OMEK_QT_SOURCE "Writer::InitChunks - InitClosedCaptionChunk() failed";
            break;
        default:
            Trace(OMEK_QT_SOURCE "Writer::InitChunks(): ERROR - Invalid media type detected in track. Returning "
                                 "failure.",
                  ReturnCodeInvalidParameter);
            return ReturnCodeInvalidParameter;
        }
        if (rc != ReturnCodeOk) {
            Trace(text, rc);
            return rc;
        }
    }
    // One buffer serves all sound tracks. mBulkAudioSize is the sum of their chunk sizes, and the
    // extra unit leaves room for rounding the last write up to a full transfer unit. A size beyond
    // the 32-bit range is treated like a failed allocation.
    if (mBulkAudio && mAudioIds.mCount > 0) {
        const std::int64_t size = Aligned(std::int64_t(mBulkAudioSize) + Unit);
        Trace(OMEK_QT_SOURCE "Writer::InitChunks - mBulkAudioSize", mBulkAudioSize);
        std::size_t got = 0;
        void* p = size <= INT_MAX ? allocatePageAligned(std::size_t(size), got) : nullptr;
        if (!p) {
            Trace(OMEK_QT_SOURCE "Writer::InitChunks - QemCore::Aligned::Malloc() failed", size);
            return ReturnCodeOutOfMemory;
        }
        std::memset(p, 0, got);
        mBulkAudioBuffer.p = static_cast<std::uint8_t*>(p);
        mBulkAudioBuffer.bytes = got;
    }
    // The total of all chunk sizes is the distance between one interleave group and the next. In
    // the slot layout a chunk's file position is computed from it, so it must not change after the
    // first chunk has been written.
    mInterleaveGroupSize = groupOffset;
    return ReturnCodeOk;
}

ReturnCode Writer::InitVideoChunk(WriterInput& in, std::int32_t& groupOffset)
{
    const std::int32_t id = in.mId;
    // The order in which ids are added matters: First() names the track that stands for the video
    // in IsChunkDue, priming and the encoder callback.
    mVideoIds.Add(id);
    if (in.mMediaSamplesPerChunk == -1)
        in.mMediaSamplesPerChunk = 1;
    // Bytes of sample tables each chunk will cost: one chunk offset entry plus one 12-byte
    // sample-to-chunk entry. Per-sample costs are added further down for encoded video.
    // EstimateSampleTables multiplies the total by the expected number of chunks.
    in.mSampleTableBytesPerChunk = mChunkOffsetEntrySize + 12;
    const std::uint32_t c = in.mMediaSubType;
    std::int64_t bytes = 0;
    // An uncompressed frame has a known size, so one frame fills one chunk and is written as soon
    // as it is delivered. The limit of 0 marks that no frames are gathered.
    if (IsUncompressed(c)) {
        bytes = std::int64_t(in.mMediaSamplesPerChunk) * in.mMediaSampleSize;
        in.mSamplesPerChunkLimit = 0;
    } else {
        // The encoder receives this writer so that an asynchronous one can call back with finished
        // frames. It has to be opened before its frame sizes can be asked for.
        ReturnCode rc = mEncoder->Open(in, this);
        if (rc != ReturnCodeOk) {
            Trace(OMEK_QT_SOURCE "Writer::InitVideoChunk - Encoder::Open() failed", rc);
            return rc;
        }
        std::int32_t target = 0, largest = 0;
        rc = mEncoder->GetCompressedFrameSize(&target, &largest, in);
        if (rc != ReturnCodeOk || target < 1 || largest < 1) {
            Trace(OMEK_QT_SOURCE "Writer::InitVideoChunk - Encoder::GetCompressedFrameSize() failed",
                  rc != ReturnCodeOk ? rc : ReturnCodeInvalidParameter);
            return rc != ReturnCodeOk ? rc : ReturnCodeInvalidParameter;
        }
        Trace(OMEK_QT_SOURCE "Writer::InitVideoChunk - target", target);
        Trace(OMEK_QT_SOURCE "Writer::InitVideoChunk - max", largest);
        // The scratch buffer must hold the largest frame the encoder can produce. AddSamples
        // encodes into it, and a frame that no longer fits its chunk waits in it until the chunk
        // has been written.
        if (!mScratch.Request(largest)) {
            Trace(OMEK_QT_SOURCE "Writer::InitVideoChunk - mScratch.Request() failed", largest);
            return ReturnCodeOutOfMemory;
        }
        // The chunk buffer grows with the picture. A 720x576 frame gets 2 MiB, 1920x1080 gets 4
        // MiB because it exceeds 720x576, and 4096x2160 gets 8 MiB. Either dimension above its
        // bound is enough for the larger class.
        const std::int32_t budget = (in.mWidth > 2048 || in.mHeight > 1556) ? 8 * MiB
                                    : (in.mWidth > 720 || in.mHeight > 576) ? 4 * MiB
                                                                            : 2 * MiB;
        // With a sidecar every frame takes the same padded size, so the chunk holds a whole number
        // of largest frames. With no configured count, a 4 MiB budget and frames of up to 1000000
        // bytes give 4 frames and a request of 4000000 bytes. The count is also the limit, so
        // every full chunk has equally many frames.
        if (mSidecarEnabled) {
            const std::int32_t configured = GetWriterConfig().mSidecarSamplesPerChunk;
            std::int32_t spc = configured > 0 ? (configured < 2 ? 1 : configured) : budget / largest;
            if (spc < 1)
                spc = 1;
            in.mMediaSamplesPerChunk = spc;
            bytes = std::int64_t(largest) * spc;
            in.mSamplesPerChunkLimit = spc;
        } else {
            // Here frames vary, so the expected count comes from the target size while the buffer
            // keeps the full budget. If the budget cannot hold even one frame of the target or the
            // largest size, the buffer is sized for a single largest frame.
            std::int32_t spc = budget / target;
            bytes = budget;
            if (budget / target < 1 || budget / largest < 1) {
                bytes = largest;
                spc = 1;
                Trace(OMEK_QT_SOURCE "Writer::InitVideoChunk - rInput.mMediaSamplesPerChunk", spc);
                Trace(OMEK_QT_SOURCE "Writer::InitVideoChunk - samples_per_chunk_min", budget / largest);
            }
            // A chunk holds at most about half a second of video. At 25 frames per second the
            // product is 12.5 and the limit 12; at 24000/1001 it is 11. Very low rates would give
            // 0, which is raised to 1. The chunk is written when this limit is reached or when the
            // next frame no longer fits.
            std::int32_t limit = std::int32_t(double(in.mTimeScale) / in.mMediaSampleDuration * 0.5);
            if (limit < 1)
                limit = 1;
            in.mSamplesPerChunkLimit = limit;
            in.mMediaSamplesPerChunk = std::min(spc, limit);
        }
        // The number of frames in a chunk now depends on how the frames turn out, so a sample
        // offset cannot be converted to a chunk index by division. GetChunkIndexFromSampleOffset
        // appends for such tracks, and sound that follows this video inherits the flag.
        in.mFixedChunking = false;
        in.mMaxSampleSize = largest;
        // For these formats the largest size becomes the sample size of the track, and the forced
        // constant size mode pads every frame up to it. The excluded codec families keep the size
        // the client gave.
        if (!IsImx(c) && !IsHdv(c) && !IsXdcamHd422(c) && (IsNativeWriterFormat(c) || mWriteForcedCbr))
            in.mMediaSampleSize = largest;
        // Each frame can add a 4-byte entry to the size table. The 17 bytes for long-GOP codecs
        // equal one entry in each of the four further tables: 4 for sync, 4 for partial sync, 8
        // for composition offsets and 1 for dependency flags. Assuming a full chunk keeps the
        // estimate high rather than low.
        in.mSampleTableBytesPerChunk += 4 * in.mSamplesPerChunkLimit;
        if (IsLongGopCodec(c))
            in.mSampleTableBytesPerChunk += 17 * in.mSamplesPerChunkLimit;
    }
    // Leaves a transfer unit of headroom below the 32-bit maximum, because the size is passed on
    // as a 32-bit number and rounded up afterwards.
    if (bytes > INT_MAX - Unit) {
        Error(OMEK_QT_SOURCE "Writer::InitVideoChunk - chunk bytes too large", __LINE__);
        return ReturnCodeInputInvalid;
    }
    ReturnCode rc = AllocateChunk(in, std::int32_t(bytes), groupOffset,
                                  OMEK_QT_SOURCE "Writer::InitChunks(): ERROR - QemCore::Aligned::Malloc() failed! See "
                                                 "'mInt' for number of requested bytes. Returning failure.");
    if (rc != ReturnCodeOk)
        return rc;
    GlobalOmekLog.Logf(OmekLogTrace, 0,
                       OMEK_QT_SOURCE "Writer::InitChunks(): Allocated %d bytes chunk storage for track #%d. Sample "
                                      "data size: %d bytes. Input sample count: %d.",
                       mChunkSize[id], id, in.mMediaSampleSize, int(in.mMediaSampleCount));
    // In modify mode WriteSampleDataHeader writes these freshly prepared buffers to a new file as
    // the picture for places without data. They must therefore hold black before InitFile runs and
    // before any sample is copied in.
    if (mModify) {
        rc = MakeBlack(mChunk[id].p, mChunkSize[id], c);
        if (rc != ReturnCodeOk) {
            Trace(OMEK_QT_SOURCE "Writer::InitChunks(): ERROR - MakeBlack() failed! Returning failure.", rc);
            return rc;
        }
    }
    EstimateSampleTables(in, std::uint32_t(in.mMediaSamplesPerChunk));
    return ReturnCodeOk;
}

ReturnCode Writer::InitAudioChunk(WriterInput& in, std::int32_t& groupOffset)
{
    const std::int32_t id = in.mId;
    // Ids are kept in the order the tracks were added. The last one in this list is the track
    // whose delivery completes a round of bulk audio.
    mAudioIds.Add(id);
    in.mSampleTableBytesPerChunk = mChunkOffsetEntrySize + 12;
    std::int64_t samples = 0, estimateSamples = 0;
    // A client that names a chunk length is taken at its word and no video track is needed.
    // Otherwise the length follows the video, and mMediaSamplesPerChunk stays at -1 to mark that
    // for the methods that compute sample counts later.
    if (in.mMediaSamplesPerChunk != -1) {
        samples = estimateSamples = in.mMediaSamplesPerChunk;
    } else {
        WriterInput* video = nullptr;
        ReturnCode rc = ReturnCodeOk;
        // The associated track has to exist and be a video track; any other kind is turned into a
        // not-found error. Without an association the first video input is used, and its id is
        // stored so that later lookups find the same track.
        if (in.mAssociatedTrackId != 0) {
            rc = FindInput(in.mAssociatedTrackId, &video);
            if (rc == ReturnCodeOk && video->mMediaType != MajorTypeVideo)
                rc = ReturnCodeNotFound;
            if (rc != ReturnCodeOk) {
                Trace(OMEK_QT_SOURCE "Writer::InitAudioChunk - FindInput(video) failed", rc);
                return ReturnCodeNotFound;
            }
        } else {
            rc = FindInputByType(MajorTypeVideo, &video);
            if (rc != ReturnCodeOk) {
                Trace(OMEK_QT_SOURCE "Writer::InitAudioChunk - FindInputByType() failed!", rc);
                return ReturnCodeNotFound;
            }
        }
        in.mAssociatedTrackId = video->mId;
        double spvf = 0.0;
        rc = CalculateAudioSamplesPerVideoFrame(double(video->mTimeScale) / video->mMediaSampleDuration,
                                                in.mSampleRate, &spvf);
        if (rc != ReturnCodeOk) {
            Trace(OMEK_QT_SOURCE "Writer::InitAudioChunk - CalculateAudioSamplesPerVideoFrame() failed", rc);
            return rc;
        }
        in.mAudioSamplesPerVideoFrame = spvf;
        in.mAudioSamplesPerChunk = spvf * video->mMediaSamplesPerChunk;
        in.mVideoSamplesPerChunk = video->mMediaSamplesPerChunk;
        in.mFixedChunking = video->mFixedChunking;
        // Sound per video frame need not be a whole number. 48000 Hz at 30000/1001 frames per
        // second is 1601.6 samples, rounded up to 1602 for sizing. With a limit of 14 frames to a
        // chunk the buffer is then planned for 22428 samples, which covers any mix of shorter and
        // longer frames.
        const std::int64_t perFrame = std::int64_t(std::ceil(spvf));
        // When frames turn out small a video chunk can reach its limit, which may be more than the
        // expected number of frames, and the sound buffer has to hold that much. The table
        // estimate uses the expected number instead: fewer samples per chunk mean more chunks, so
        // the reserve comes out larger.
        samples = perFrame * std::max(video->mMediaSamplesPerChunk, video->mSamplesPerChunkLimit);
        estimateSamples = perFrame * video->mMediaSamplesPerChunk;
    }
    const std::int64_t bytes = samples * in.mMediaSampleSize;
    if (bytes < 1 || bytes > INT_MAX / 4) {
        Error(OMEK_QT_SOURCE "Writer::InitAudioChunk - chunk bytes out of range", __LINE__);
        return ReturnCodeInputInvalid;
    }
    // With bulk audio a track gets no buffer, just a size and its share of the common one. The
    // size is not rounded, because the tracks lie directly behind one another in the shared
    // buffer. InitChunks allocates that buffer after all tracks have added their share.
    if (mBulkAudio) {
        mChunkSize[id] = std::int32_t(bytes);
        mChunkGroupOffset[id] = groupOffset;
        groupOffset += std::int32_t(bytes);
        mBulkAudioSize += std::int32_t(bytes);
    } else {
        const ReturnCode rc =
            AllocateChunk(in, std::int32_t(bytes), groupOffset,
                          OMEK_QT_SOURCE "Writer::InitChunks(): ERROR - QemCore::Aligned::Malloc() failed! See 'mInt' "
                                         "for number of requested bytes. Returning failure.");
        if (rc != ReturnCodeOk)
            return rc;
    }
    GlobalOmekLog.Logf(OmekLogTrace, 0,
                       OMEK_QT_SOURCE "Writer::InitAudioChunk - Allocated %d bytes chunk storage for track #%d. "
                                      "Sample data size: %d bytes",
                       mChunkSize[id], id, in.mMediaSampleSize);
    EstimateSampleTables(in, std::max<std::int64_t>(estimateSamples, 1));
    return ReturnCodeOk;
}

// Gives a time code or caption track the chunking of the track it follows. A count chosen by the
// client is left alone, and without an association one sample makes a chunk. If the followed track
// is missing the count is already set to 1, so the caller can finish its allocation before it
// returns the error.
ReturnCode Writer::FollowChunking(WriterInput& in, bool withLimit)
{
    if (in.mMediaSamplesPerChunk != -1)
        return ReturnCodeOk;
    in.mMediaSamplesPerChunk = 1;
    if (in.mAssociatedTrackId == 0)
        return ReturnCodeOk;
    WriterInput* followed = nullptr;
    const ReturnCode found = FindInput(in.mAssociatedTrackId, &followed);
    if (found == ReturnCodeOk) {
        in.mMediaSamplesPerChunk = followed->mMediaSamplesPerChunk;
        in.mFixedChunking = followed->mFixedChunking;
        if (withLimit)
            in.mSamplesPerChunkLimit = followed->mSamplesPerChunkLimit;
    }
    return found;
}

// Adds one track's share to the space reserved for the movie atom. The extra chunk covers a partly
// filled last one: 1000 samples at 12 to a chunk are 83 full chunks plus one, so 84. A track whose
// length is unknown cannot be estimated and sends the metadata of the whole movie to the end of
// the file.
void Writer::EstimateSampleTables(const WriterInput& in, std::int64_t samplesPerChunk)
{
    if (in.mMediaSampleCount == 0)
        mMetaDataAtEnd = true;
    else
        mMetaDataEstimate +=
            (std::int64_t(in.mMediaSampleCount) / samplesPerChunk + 1) * in.mSampleTableBytesPerChunk;
}

ReturnCode Writer::InitTimeCodeChunk(WriterInput& in, std::int32_t& groupOffset)
{
    // Prepares a buffer of one time code value for each sample of the followed track's chunk.
    // Allocation, logging and estimate are completed even when the followed track was not found;
    // the lookup error is returned last and ends Init.
    const std::int32_t id = in.mId;
    mTimeCodeIds.Add(id);
    const ReturnCode found = FollowChunking(in, false);
    in.mSampleTableBytesPerChunk = mChunkOffsetEntrySize + 12;
    const ReturnCode rc =
        AllocateChunk(in, in.mMediaSampleSize * in.mMediaSamplesPerChunk, groupOffset,
                      OMEK_QT_SOURCE "Writer::InitChunks(): ERROR - QemCore::Aligned::Malloc() failed! See 'mInt' for "
                                     "number of requested bytes. Returning failure.");
    if (rc != ReturnCodeOk)
        return rc;
    GlobalOmekLog.Logf(OmekLogTrace, 0,
                       OMEK_QT_SOURCE "Writer::InitChunks(): Allocated %d bytes chunk storage for track #%d. Sample "
                                      "data size: %d bytes",
                       mChunkSize[id], id, in.mMediaSampleSize);
    EstimateSampleTables(in, std::uint32_t(in.mMediaSamplesPerChunk));
    if (found != ReturnCodeOk)
        Trace(OMEK_QT_SOURCE "Writer::InitTimeCodeChunk - FindInput() failed for the followed track", found);
    return found;
}

ReturnCode Writer::InitClosedCaptionChunk(WriterInput& in, std::int32_t& groupOffset)
{
    const std::int32_t id = in.mId;
    mCaptionIds.Add(id);
    // Captions also take over the limit of the followed track. Video can close a chunk with more
    // frames than its expected count, and the caption buffer must have a place for every one of
    // them.
    const ReturnCode found = FollowChunking(in, true);
    // Constant size needs a known format up front. The sizes are the 8-byte atom header plus the
    // payload: 2 bytes for 'c608' and up to 255 bytes for 'c708'. An undecided subtype cannot be
    // given a size and is refused.
    if (mWriteForcedCbr) {
        if (in.mMediaSubType == FourCC("c608"))
            in.mMediaSampleSize = 10;
        else if (in.mMediaSubType == FourCC("c708"))
            in.mMediaSampleSize = 263;
        else {
            Error(OMEK_QT_SOURCE "Writer::InitClosedCaptionChunk - unsupported media subtype for forced CBR mode",
                  __LINE__);
            return ReturnCodeNotForCbr;
        }
    }
    // If the size is not known yet, 255 bytes a sample are set aside; a known size is used but not
    // below 10, the smallest caption sample written here. The larger of count and limit decides
    // how many samples must fit.
    const std::int32_t perSample = in.mMediaSampleSize == -1 ? 255 : std::max(in.mMediaSampleSize, 10);
    const std::int32_t samples = std::max(in.mMediaSamplesPerChunk, in.mSamplesPerChunkLimit);
    in.mSampleTableBytesPerChunk = mChunkOffsetEntrySize + 4 * in.mSamplesPerChunkLimit + 12;
    const ReturnCode rc =
        AllocateChunk(in, perSample * samples, groupOffset,
                      OMEK_QT_SOURCE "Writer::InitClosedCaptionChunk - QemCore::Aligned::Malloc() failed! See 'mInt' "
                                     "for number of requested bytes. Returning failure.");
    if (rc != ReturnCodeOk)
        return rc;
    GlobalOmekLog.Logf(OmekLogTrace, 0,
                       OMEK_QT_SOURCE "Writer::InitClosedCaptionChunk(): Allocated %d bytes chunk storage for track "
                                      "#%d. Sample data size: %d bytes",
                       mChunkSize[id], id, in.mMediaSampleSize);
    EstimateSampleTables(in, std::uint32_t(in.mMediaSamplesPerChunk));
    if (found != ReturnCodeOk)
        Trace(OMEK_QT_SOURCE "Writer::InitClosedCaptionChunk - FindInput() failed for the followed track", found);
    return found;
}

ReturnCode Writer::InitChunkIndices()
{
    // Allocates the chunk offset, sample-to-chunk and, where needed, sample size tables once and
    // for all, scaled by the chunk rate times 86400 seconds. One chunk per frame at 25 frames per
    // second gives 2160000 entries, or 17280000 bytes of chunk index. Later code reports a full
    // table and does not extend it.
    for (WriterInput& in : mInputs) {
        const std::int32_t id = in.mId;
        double cps = 0.0;
        const double ts = in.mTimeScale, dur = in.mMediaSampleDuration;
        switch (in.mMediaType) {
        case MajorTypeVideo:
        case MajorTypeTimeCode:
        case MajorTypeClosedCaption:
            cps = ts / (dur * in.mMediaSamplesPerChunk);
            break;
        case MajorTypeSound:
            // Sound that follows the video is counted as one chunk for each video frame, the
            // highest rate it can reach. When the video gathers several frames in a chunk, the
            // table is larger than needed.
            if (in.mMediaSamplesPerChunk == -1 && in.mAudioSamplesPerVideoFrame > 0.0)
                cps = ts / (in.mAudioSamplesPerVideoFrame * dur);
            else if (in.mMediaSamplesPerChunk != -1)
                cps = ts / (dur * in.mMediaSamplesPerChunk);
            else {
                Error(OMEK_QT_SOURCE "Writer::InitChunkIndices - !(it->mMediaSamplesPerChunk == -1 && "
                                     "it->mAudioSamplesPerVideoFrame > 0.0) && !(it->mMediaSamplesPerChunk != -1)",
                      __LINE__);
                return ReturnCodeInputInvalid;
            }
            break;
        default:
            break;
        }
        // A chunk of more than a second still needs a table for a day.
        const std::int64_t chunksPerSecond = cps > 0.0 ? std::max<std::int64_t>(1, std::int64_t(std::floor(cps + 0.5))) : 0;
        if (chunksPerSecond <= 0) {
            Error(OMEK_QT_SOURCE "Writer::InitChunkIndices - (chunks_per_second <= 0)", __LINE__);
            return ReturnCodeInputInvalid;
        }
        const std::int64_t entries = std::max<std::int64_t>(chunksPerSecond, 1) * 86400;
        // Tested with 12 bytes because the sample-to-chunk entries are the larger of the two
        // kinds. If they fit the 32-bit byte count, the 8-byte chunk offsets do as well.
        if (entries * 12 > INT_MAX) {
            Trace(OMEK_QT_SOURCE "Writer::InitChunkIndices(): ERROR - new ChunkIndexEntry[] failed! See 'mInt' for "
                                 "number of requested bytes. Returning failure.",
                  entries * 8);
            return ReturnCodeOutOfMemory;
        }
        // The trailing parentheses clear the table, and the code relies on that: an offset of 0
        // means that no chunk has been recorded at this index, on which
        // GetFileOffsetFromSampleOffset decides between a new place and an overwrite. The
        // non-throwing form lets a failure be returned as a code.
        mFileData.mpChunkIndex[id].reset(new (std::nothrow) std::int64_t[std::size_t(entries)]());
        if (!mFileData.mpChunkIndex[id]) {
            Trace(OMEK_QT_SOURCE "Writer::InitChunkIndices(): ERROR - new ChunkIndexEntry[] failed! See 'mInt' for "
                                 "number of requested bytes. Returning failure.",
                  entries * 8);
            return ReturnCodeOutOfMemory;
        }
        // Sizes are kept in bytes, so every bounds test divides by 8 first. Comparing an index
        // with this number directly would allow eight times too many entries.
        mFileData.mChunkIndexSize[id] = std::int32_t(entries * 8);
        GlobalOmekLog.Logf(OmekLogTrace, 0,
                           OMEK_QT_SOURCE "Writer::InitChunkIndices - Allocated %d bytes (%.02f MB / %.02f MiB) of chunk "
                                          "index storage for track #%d. chunks_per_second: %d",
                           int(entries * 8), MBOf(entries * 8), MiBOf(entries * 8), id, int(chunksPerSecond));
        auto& stsc = mFileData.mStbl[id].mStsc;
        stsc.mpData.reset(new (std::nothrow) StscEntry[std::size_t(entries)]());
        if (!stsc.mpData) {
            Error(OMEK_QT_SOURCE "Writer::InitChunkIndices - !p_stsc->mpData", __LINE__);
            return ReturnCodeOutOfMemory;
        }
        stsc.mAllocated = std::int32_t(entries);
        stsc.mEntries = 0;
        GlobalOmekLog.Logf(OmekLogTrace, 0,
                           OMEK_QT_SOURCE "Writer::InitChunkIndices - Allocated %d bytes (%.02f MB / %.02f MiB) of stsc "
                                          "storage for track #%d. entries: %d",
                           int(entries * 12), MBOf(entries * 12), MiBOf(entries * 12), id, int(entries));
        // Room for one 4-byte size per sample, counted as the expected samples of a chunk times
        // the number of chunks. Sound has a constant sample size and gets no table.
        // UpdateVideoSampleMetadata and the caption path record sizes only where this table
        // exists.
        if (HasSampleSizeTable(in.mMediaSubType, mWriteForcedCbr) && in.mMediaType != MajorTypeSound) {
            const std::int64_t samples = std::int64_t(std::max(in.mMediaSamplesPerChunk, 1)) * entries;
            if (samples * 4 > INT_MAX) {
                Error(OMEK_QT_SOURCE "Writer::InitChunkIndices - !mFileData.mpSampleSize[ it->mId ]", __LINE__);
                return ReturnCodeOutOfMemory;
            }
            mFileData.mpSampleSize[id].reset(new (std::nothrow) std::int32_t[std::size_t(samples)]());
            if (!mFileData.mpSampleSize[id]) {
                Error(OMEK_QT_SOURCE "Writer::InitChunkIndices - !mFileData.mpSampleSize[ it->mId ]", __LINE__);
                return ReturnCodeOutOfMemory;
            }
            mFileData.mSampleSizeBytes[id] = std::int32_t(samples * 4);
            GlobalOmekLog.Logf(OmekLogTrace, 0,
                               OMEK_QT_SOURCE "Writer::InitChunkIndices - Allocated %d bytes (%.02f MB / %.02f MiB) of "
                                              "sample size table storage for track #%d. samples: %d",
                               int(samples * 4), MBOf(samples * 4), MiBOf(samples * 4), id, int(samples));
        }
    }
    return ReturnCodeOk;
}

ReturnCode Writer::InitFile(const char* fileName)
{
    // Either reads the structure of an existing movie or writes the opening of a new one. A new
    // file starts with a reserved area for the movie atom, if the sizes allow an estimate,
    // followed by the sample data atom. For an existing movie nothing is written yet.
    ReturnCode rc = ReturnCodeOk;
    QemCore::Blob blob;
    if (mModifying) {
        mParser.SetFileData(&mFileData);
        rc = mParser.Parse(fileName);
        if (rc != ReturnCodeOk) {
            Trace(OMEK_QT_SOURCE "Writer::InitFile(): ERROR - Native::Parser::Parse() failed! See 'mInt' for return "
                                 "code.",
                  rc);
            return rc;
        }
        // Both atoms must have been found, and each must be at least as long as the 8-byte atom
        // header. Later steps seek to these offsets and rewrite the headers there, so a movie
        // without them cannot be modified.
        if (mFileData.mMetaDataAtomOffset == -1 || mFileData.mSampleDataAtomOffset == -1 ||
            mFileData.mMetaDataSize < 8 || mFileData.mSampleDataSize < 8) {
            Trace(OMEK_QT_SOURCE "Writer::InitFile(): ERROR - (mFileData.mMetaDataAtomOffset == -1 || "
                                 "mFileData.mSampleDataAtomOffset == -1 || mFileData.mMetaDataSize < 8  || "
                                 "mFileData.mSampleDataSize < 8)! Returning failure.",
                  ReturnCodeInvalidAtoms);
            return ReturnCodeInvalidAtoms;
        }
        // A sample data atom ahead of the movie atom means that the movie atom sits behind the
        // samples, where new chunks may reach it. WriteBytes watches for that through the old
        // atom's offset and size.
        mMetaDataAtEnd = mFileData.mSampleDataAtomOffset < mFileData.mMetaDataAtomOffset;
        GlobalOmekLog.Logf(OmekLogTrace, 0,
                           OMEK_QT_SOURCE "Writer::InitFile(): Dumping parsed file properties. "
                                          "mFileData.mMetaDataAtomOffset: 0x%08llX, mFileData.mMetaDataSize: %d "
                                          "[0x%08X] bytes, mFileData.mSampleDataAtomOffset: 0x%08llX, "
                                          "mFileData.mSampleDataOffset: %d [0x%08X] bytes , "
                                          "mFileData.mSampleDataSize: 0x%08llX.",
                           static_cast<unsigned long long>(mFileData.mMetaDataAtomOffset), mFileData.mMetaDataSize,
                           unsigned(mFileData.mMetaDataSize),
                           static_cast<unsigned long long>(mFileData.mSampleDataAtomOffset),
                           mFileData.mSampleDataOffset, unsigned(mFileData.mSampleDataOffset),
                           static_cast<unsigned long long>(mFileData.mSampleDataSize));
        // The old movie atom stays readable until the new one is complete
        // (Finish), or until a chunk write reaches it.
        mOldMoovOffset = mFileData.mMetaDataAtomOffset;
        mOldMoovSize = mFileData.mMetaDataSize;
        return ReturnCodeOk;
    }
    std::int64_t offset = 0;
    if (mMetaDataAtEnd) {
        mFileData.mMetaDataSize = 0;
        mFileData.mMetaDataAtomOffset = 0;
    } else {
        // The reserve holds a fixed allowance plus the estimate from InitChunks, rounded so that
        // the sample data starts on a transfer unit. It is written as a 'skip' atom, which readers
        // pass over, until Finish puts the movie atom there.
        const std::int64_t reserve = Aligned(mMetaDataReserve + mMetaDataEstimate);
        if (reserve > INT_MAX) {
            Error(OMEK_QT_SOURCE "Writer::InitFile - metadata reserve too large", __LINE__);
            return ReturnCodeAtomTooSmall;
        }
        mFileData.mMetaDataSize = std::int32_t(reserve);
        mFileData.mMetaDataAtomOffset = 0;
        rc = WriteFreeSpaceHeader(blob, offset, reserve, mMovie);
        if (rc != ReturnCodeOk) {
            Trace(OMEK_QT_SOURCE "Writer::InitFile(): ERROR - WriteFreeSpaceHeader() failed! See 'mInt' for return "
                                 "code.",
                  rc);
            return rc;
        }
    }
    // The sample data atom begins right after the reserve, or at the start of the file when there
    // is none. The header length is counted in the size as well, and chunks are placed from offset
    // plus size onwards.
    mFileData.mSampleDataAtomOffset = mMetaDataAtEnd ? 0 : mFileData.mMetaDataSize;
    mFileData.mSampleDataOffset = (mMetaDataAtEnd ? 0 : mFileData.mMetaDataSize) + mSampleDataHeaderSize;
    mFileData.mSampleDataSize += mSampleDataHeaderSize;
    // A separate variable, because WriteSampleDataHeader moves the offset it is given past
    // everything it writes, while mSampleDataAtomOffset has to keep pointing at the atom for the
    // size update in Finish.
    std::int64_t at = mFileData.mSampleDataAtomOffset;
    rc = WriteSampleDataHeader(blob, at, mMovie);
    if (rc != ReturnCodeOk) {
        Trace(OMEK_QT_SOURCE "Writer::InitFile(): ERROR - WriteSampleDataHeader() failed! See 'mInt' for return "
                             "code.",
              rc);
        return rc;
    }
    return ReturnCodeOk;
}

// Marks a range of the file as free and clears it in large steps. Size and offset must be
// multiples of the transfer unit, which also makes sure that at least one step results. With a
// unit of 4096, 40960 bytes go out as ten single units, while 2097152 bytes use steps of 1003520.
// The size field covers the whole range, and the offset is moved on by all of it.
ReturnCode Writer::WriteFreeSpaceHeader(QemCore::Blob& blob, std::int64_t& fileOffset, std::int64_t size,
                                        QemCore::UnbufferedIo& io)
{
    std::int64_t step = size >= 100000000 ? 100000000 : size >= 10000000 ? 10000000 : size >= 1000000 ? 1000000 : 1;
    step = Aligned(step);
    const std::int64_t steps = size / step;
    char* p = blob.Request(std::int32_t(step));
    if (!p) {
        Trace(OMEK_QT_SOURCE "Writer::WriteFreeSpaceHeader(): ERROR - QemCore::Blob::Request() failed! See 'mInt' "
                             "for requested byte count.",
              step);
        return ReturnCodeOutOfMemory;
    }
    GlobalOmekLog.Logf(OmekLogTrace, 0,
                       OMEK_QT_SOURCE "Writer::WriteFreeSpaceHeader(): Creating 'skip'. %lld bytes in %d steps a` %d "
                                      "bytes.",
                       static_cast<long long>(size), int(steps), int(step));
    std::memset(p, 0, std::size_t(step));
    auto* u = reinterpret_cast<std::uint8_t*>(p);
    // A length beyond 32 bits uses the extended atom form: the size field holds 1, the type
    // follows and the real size takes the next 8 bytes, high half first.
    if (size > 0xFFFFFFFFll) {
        P32(u, 1);
        P32(u + 4, FourCC("skip"));
        P32(u + 8, std::uint32_t(std::uint64_t(size) >> 32));
        P32(u + 12, std::uint32_t(size));
    } else {
        P32(u, std::uint32_t(size));
        P32(u + 4, FourCC("skip"));
    }
    std::int64_t at = fileOffset;
    for (std::int64_t i = 0; i < steps; ++i) {
        // The header belongs to the first block alone. The same buffer serves all steps, so the 16
        // bytes that the longer header form can take are cleared before the second write.
        if (i == 1)
            std::memset(p, 0, 16);
        if (!io.Seek(at)) {
            GlobalOmekLog.Logf(OmekLogTrace, ReturnCodeIoFailed,
                               OMEK_QT_SOURCE "Writer::WriteFreeSpaceHeader(): ERROR - pIo->Seek() failed for location "
                                              "0x%08llX! Returning failure.",
                               static_cast<unsigned long long>(at));
            return ReturnCodeIoFailed;
        }
        int done = 0;
        if (!io.Write(p, std::int32_t(step), &done)) {
            Trace(OMEK_QT_SOURCE "Writer::WriteFreeSpaceHeader(): ERROR - pIo->Write() failed! Returning failure.",
                  ReturnCodeIoFailed);
            return ReturnCodeIoFailed;
        }
        if (done != step) {
            GlobalOmekLog.Logf(OmekLogTrace, ReturnCodeIoFailed,
                               OMEK_QT_SOURCE "Writer::WriteFreeSpaceHeader(): ERROR - pIo->Write() failed! Written "
                                              "bytes do not match expectations. Written: %d, expected: %d.",
                               done, int(step));
            return ReturnCodeIoFailed;
        }
        GlobalOmekLog.Logf(OmekLogTrace, 0,
                           OMEK_QT_SOURCE "Writer::WriteFreeSpaceHeader(): %d bytes written at file offset %lld.",
                           done, static_cast<long long>(at));
        at += step;
    }
    fileOffset += size;
    return ReturnCodeOk;
}

// Fills a frame buffer with a black pattern for the two formats it knows. Other formats are left
// untouched and succeed, so a fresh buffer keeps the zeros it was allocated with. The length has
// to be positive and even; in 'v210' a rest shorter than the 8-byte group is not filled.
ReturnCode Writer::MakeBlack(void* pBuffer, std::int32_t allocated, std::uint32_t fourCC)
{
    if (!pBuffer || allocated <= 0 || allocated % 2 != 0) {
        Error(OMEK_QT_SOURCE "Writer::MakeBlack(): ERROR - (!pBuffer || allocated <= 0 || allocated %2 != 0)! "
                             "Returning failure.",
              __LINE__);
        return ReturnCodeInvalidParameter;
    }
    auto* b = static_cast<std::uint8_t*>(pBuffer);
    if (fourCC == FourCC("2vuy")) {
        for (std::int32_t i = 0; i + 1 < allocated; i += 2) {
            b[i] = 0x80;
            b[i + 1] = 0x00;
        }
    } else if (fourCC == FourCC("v210")) {
        static const std::uint8_t group[8] = {0x00, 0x02, 0x00, 0x20, 0x00, 0x00, 0x08, 0x00};
        for (std::int32_t i = 0; i + 8 <= allocated; i += 8)
            std::memcpy(b + i, group, 8);
    }
    return ReturnCodeOk;
}

// --- sample delivery ------------------------------------------------------

ReturnCode Writer::AddSamples(std::int32_t id, std::int64_t sampleOffset, std::int32_t samples, const void* pBuffer,
                              std::int32_t bytes)
{
    // Takes one delivery for one track, puts it into the chunk buffer or through the encoder and
    // decides whether the chunk is now complete. The per-type step sets skipWrite to hold a chunk
    // back; otherwise WriteCachedChunk sends it to disk before the call returns. Failures leave
    // early, without adding to the time spent on the track.
    const std::int64_t start = OmekLog::Counter();
    if (!pBuffer) {
        Trace(OMEK_QT_SOURCE "Writer::AddSamples(): ERROR - Invalid parameter: '!pBuffer'! Returning failure.",
              ReturnCodeNullBuffer);
        return ReturnCodeNullBuffer;
    }
    // Sample offsets count from 1, and -1 means directly behind what the track already has. Other
    // negative values, empty deliveries and zero-length buffers are refused before any state
    // changes.
    if (samples <= 0 || bytes < 1 || (sampleOffset < 0 && sampleOffset != -1)) {
        Trace(OMEK_QT_SOURCE "Writer::AddSamples(): ERROR - Invalid parameter: 'samples == 0 || (sampleOffset < 0 "
                             "&& sampleOffset != -1)'! Returning failure.",
              ReturnCodeInvalidParameter);
        return ReturnCodeInvalidParameter;
    }
    if (!mInitialized) {
        Error(OMEK_QT_SOURCE "Writer::AddSamples - !mInitialized", __LINE__);
        return ReturnCodeWrongState;
    }
    // Chunk state is shared with the threads of an asynchronous encoder:
    // the lock is held throughout, except while a frame is handed to it.
    std::unique_lock<std::recursive_mutex> guard(mWriteLock);
    WriterInput* in = nullptr;
    ReturnCode rc = FindInput(id, &in);
    if (rc != ReturnCodeOk) {
        GlobalOmekLog.Logf(OmekLogTrace, rc,
                           OMEK_QT_SOURCE "Writer::AddSamples(): ERROR - FindInput() failed! Requested input stream: "
                                          "#%d. See 'mInt' for return code.",
                           id);
        return rc;
    }
    const std::uint32_t type = in->mMediaType;
    if (type == MajorTypeVideo && sampleOffset > 24ll * 3600 * 120) {
        Error(OMEK_QT_SOURCE "Writer::AddSamples - p_input->mMediaType == MajorTypeVideo && sampleOffset > 24 * "
                             "3600 * 120",
              __LINE__);
        return ReturnCodeUnsupported;
    }
    // A declared sample count is an upper bound that the table estimate was based on. Written and
    // still cached samples count together with the new ones: with 1000 declared, 990 written and 8
    // cached, a delivery of 3 is refused. A count of 0 means unknown and sets no bound.
    if (in->mMediaSampleCount > 0 &&
        std::int64_t(in->mMediaSampleWritten) + mChunkCachedSamples[id] + samples > std::int64_t(in->mMediaSampleCount)) {
        GlobalOmekLog.Logf(OmekLogTrace, ReturnCodeUnknownProperty,
                           OMEK_QT_SOURCE "Writer::AddSamples(): ERROR - Too many samples passed! Max: %d, current: "
                                          "%d, passed: %d. Returning failure.",
                           int(in->mMediaSampleCount), in->mMediaSampleWritten + mChunkCachedSamples[id], samples);
        return ReturnCodeUnknownProperty;
    }
    // An asynchronous encoder reports its failures on its own thread, where no client can receive
    // them. The first one is stored and returned here for every later video delivery. Taking the
    // lock a second time is fine because the mutex is recursive.
    if (type == MajorTypeVideo) {
        std::lock_guard<std::recursive_mutex> lock(mWriteLock);
        if (mEncoderFailure != ReturnCodeOk) {
            Trace(OMEK_QT_SOURCE "Writer::AddSamples - an encoded frame could not be written", mEncoderFailure);
            return mEncoderFailure;
        }
    }
    // Appending continues the 1-based numbering behind both written and waiting samples. With 24
    // samples written and 3 in the chunk, the new one becomes sample 28.
    if (sampleOffset == -1)
        sampleOffset = std::int64_t(mChunkCachedSamples[id]) + in->mMediaSampleWritten + 1;
    bool skipWrite = false;
    const std::uint32_t codec = in->mMediaSubType;
    switch (type) {
    // Captions collect in the chunk like encoded video, and the handler decides when they go out.
    // With a frame callback set they are accepted and dropped, as are sound and time code, so a
    // client need not treat that mode differently.
    case MajorTypeClosedCaption:
        if (mEncodeVideoTo)
            return ReturnCodeOk;
        rc = AddClosedCaptionSampleToChunk(*in, sampleOffset, pBuffer, bytes, &skipWrite);
        if (rc != ReturnCodeOk) {
            Trace(OMEK_QT_SOURCE "Writer::AddSamples - AddClosedCaptionSampleToChunk() failed", rc);
            return rc;
        }
        break;
    case MajorTypeSound:
        if (mEncodeVideoTo)
            return ReturnCodeOk;
        // In one round every sound track delivers once, and the pieces are laid end to end in the
        // shared buffer. A second delivery from the same track before the round is written is
        // refused, as is one that exceeds the track's share or the space left.
        if (mBulkAudio) {
            if (bytes > mChunkSize[id] || bytes > mBulkAudioSize - mBulkAudioFill || mBulkAudioBytes[id] != 0) {
                Error(OMEK_QT_SOURCE "Writer::AddSamples - audio does not fit the bulk audio buffer", __LINE__);
                return ReturnCodeAtomTooSmall;
            }
            Sse2CopyMemory(mBulkAudioBuffer.p + mBulkAudioFill, pBuffer, std::size_t(bytes));
            mBulkAudioBytes[id] = bytes;
            mBulkAudioFill += bytes;
            ++mBulkAudioDeliveries;
            // The round is written when all tracks have delivered and the present one is last in
            // the list. With sound tracks 2 and 3, the delivery for 2 is held and the one for 3
            // writes both. Clients must therefore deliver sound in the order in which the tracks
            // were added.
            const bool last = id == mAudioIds.mIds[mAudioIds.mCount - 1];
            skipWrite = !(mBulkAudioDeliveries >= mAudioIds.mCount && last);
        } else {
            if (bytes > mChunkSize[id]) {
                Error(OMEK_QT_SOURCE "Writer::AddSamples - bytes > mChunkSize[ id ]", __LINE__);
                return ReturnCodeAtomTooSmall;
            }
            // Without bulk audio one delivery is one chunk: it is copied to the start of the
            // buffer and written in this same call. The client has to pass the full amount for the
            // chunk, which GetNumberOfExpectedAudioSamples tells.
            Sse2CopyMemory(mChunk[id].p, pBuffer, std::size_t(bytes));
        }
        break;
    case MajorTypeTimeCode: {
        if (mEncodeVideoTo)
            return ReturnCodeOk;
        if (bytes < 4) {
            Error(OMEK_QT_SOURCE "Writer::AddSamples - timecode sample below 4 bytes", __LINE__);
            return ReturnCodeInvalidParameter;
        }
        // When the sound slot lies ahead of the video in each group, it is filled with silence
        // before the video of that group arrives. A failure is logged and does not stop the time
        // code itself.
        if (mModifyAudio && mAudioIds.mCount > 0 && mAudioIds.First() < mVideoIds.First()) {
            const ReturnCode prime = PrimeAudioDiskStorage(*in, sampleOffset);
            if (prime != ReturnCodeOk)
                Trace(OMEK_QT_SOURCE "Writer::AddSamples(): ERROR - PrimeAudioDiskStorage() failed! See 'mInt' for "
                                     "return code.",
                      prime);
        }
        // The client passes time code as a 4-byte BCD value, while the track stores a frame
        // number. The converted sample already has its bytes in file order, so it is copied as it
        // is.
        std::uint32_t bcd = 0;
        std::memcpy(&bcd, pBuffer, 4);
        std::int32_t sample = 0;
        rc = CreateTimeCodeSampleFromBcdTimeCode(id, bcd, &sample);
        if (rc != ReturnCodeOk) {
            Trace(OMEK_QT_SOURCE "Writer::AddSamples(): ERROR - CreateTimeCodeSampleFromBcdTimeCode() failed! See "
                                 "'mInt' for return code.",
                  rc);
            return rc;
        }
        // Time code that shares its chunks with other samples, or follows a track with variable
        // chunks, is gathered until that track has written. In the remaining case the single value
        // is the whole chunk and is written at once, with the length set to 4.
        if (in->mMediaSamplesPerChunk > 1 || !in->mFixedChunking) {
            rc = AddTimeCodeSampleToChunk(*in, sampleOffset, &sample, 4, &skipWrite);
            if (rc != ReturnCodeOk) {
                Trace(OMEK_QT_SOURCE "Writer::AddSamples - AddTimeCodeSampleToChunk() failed", rc);
                return rc;
            }
        } else {
            std::memcpy(mChunk[id].p, &sample, 4);
            bytes = 4;
        }
        break;
    }
    case MajorTypeVideo:
        if (IsUncompressed(codec)) {
            if (mEncodeVideoTo) {
                if (!OmekCallback::Invoke(mEncodeVideoTo, pBuffer, std::min(mChunkSize[id], bytes), samples)) {
                    Error(OMEK_QT_SOURCE "Writer::AddSamples - mEncodeVideoTo() failed", __LINE__);
                    return ReturnCodeFailure;
                }
                return ReturnCodeOk;
            }
            if (bytes > mChunkSize[id]) {
                Error(OMEK_QT_SOURCE "Writer::AddSamples - bytes > mChunkSize[ id ]", __LINE__);
                return ReturnCodeAtomTooSmall;
            }
            Sse2CopyMemory(mChunk[id].p, pBuffer, std::size_t(bytes));
        } else if (mEncoder->IsAsynchronous(codec)) {
            // The lock is released while the encoder works because its callback takes the same
            // lock on another thread; holding it could stall both sides. The encoder gets a copy
            // of the input, since the original may change meanwhile. One unlock frees a recursive
            // mutex only if it was taken once, so AddSamples must not be called with the write
            // lock held.
            const WriterInput snapshot = *in;
            guard.unlock();
            rc = mEncoder->EncodeVideoAsynchronous(pBuffer, bytes, snapshot);
            guard.lock();
            if (rc != ReturnCodeOk)
                Trace(OMEK_QT_SOURCE "Writer::AddSamples - Encoder::EncodeVideoAsynchronous() failed", rc);
            if (mEncodeVideoTo || rc != ReturnCodeOk)
                return rc;
            // EncoderCallback adds the finished frame to the chunk and writes it when due. This
            // delivery only counts as passed, a number that Finish compares with the frames that
            // came back.
            skipWrite = true;
        } else {
            std::int32_t encoded = 0, outOffset = 0;
            rc = mEncoder->EncodeVideo(mScratch.data, &encoded, &outOffset, mScratch.allocated, pBuffer, bytes, *in);
            if (rc != ReturnCodeOk) {
                Trace(OMEK_QT_SOURCE "Writer::AddSamples - Encoder::EncodeVideo() failed", rc);
                return rc;
            }
            // The encoder reports where in the scratch buffer the frame lies and how long it is.
            // Both are checked in 64 bits before they are used for pointer arithmetic, so that a
            // large sum cannot wrap round.
            if (encoded < 0 || outOffset < 0 || std::int64_t(outOffset) + encoded > mScratch.allocated) {
                Error(OMEK_QT_SOURCE "Writer::AddSamples - encoded frame outside the scratch buffer", __LINE__);
                return ReturnCodeFailure;
            }
            if (mEncodeVideoTo) {
                if (!OmekCallback::Invoke(mEncodeVideoTo, mScratch.data + outOffset, mScratch.allocated, encoded)) {
                    Error(OMEK_QT_SOURCE "Writer::AddSamples - mEncodeVideoTo() failed", __LINE__);
                    return ReturnCodeFailure;
                }
                return ReturnCodeOk;
            }
            // An encoder may take in a frame and give nothing out yet. There is nothing to write
            // then, but the delivery still counts as passed.
            if (encoded == 0) {
                skipWrite = true;
                break;
            }
            std::int32_t length = encoded;
            // In constant size mode every frame fills the same number of bytes. A frame of 900000
            // bytes in a track of 1000000-byte samples gets 100000 zero bytes behind it. A longer
            // frame cannot be stored in this scheme and is refused, and the padding itself must
            // also fit the scratch buffer.
            if (mWriteForcedCbr) {
                if (in->mMediaSampleSize > mScratch.allocated - outOffset || encoded > in->mMediaSampleSize) {
                    Error(OMEK_QT_SOURCE "Writer::AddSamples - p_input->mIsForcedCbr && p_input->mMediaSampleSize > "
                                         "mScratch.GetCapacity()",
                          __LINE__);
                    return ReturnCodeAtomTooSmall;
                }
                std::memset(mScratch.data + outOffset + encoded, 0, std::size_t(in->mMediaSampleSize - encoded));
                length = in->mMediaSampleSize;
            }
            std::lock_guard<std::recursive_mutex> lock(mWriteLock);
            rc = AddVideoSampleToChunk(*in, sampleOffset, mScratch.data + outOffset, length, &skipWrite);
            if (rc != ReturnCodeOk) {
                Trace(OMEK_QT_SOURCE "Writer::AddSamples - AddVideoSampleToChunk() failed", rc);
                return rc;
            }
        }
        break;
    default:
        return ReturnCodeUnknownMediaType;
    }
    // Counts what the client handed over, whether or not it has reached a chunk. For captions that
    // includes packets which were ignored.
    in->mMediaSamplePassed += samples;
    // Runs before the current chunk is written, so a sidecar started here describes the chunks
    // already on disk. The progress mark is set before the attempt; as SidecarUpdateControl asks
    // for an update only while that mark is 0, a failed attempt is not repeated. Sidecar failures
    // are logged and do not affect the movie.
    if (mSidecar.IsOpen()) {
        bool update = false, incremental = false;
        std::int32_t count = 0;
        const ReturnCode control = SidecarUpdateControl(&update, &incremental, &count, id);
        if (control != ReturnCodeOk)
            Trace(OMEK_QT_SOURCE "Writer::AddSamples - SidecarUpdateControl() failed", control);
        else if (update) {
            mSidecarFullWritten = in->mMediaSampleWritten;
            mSidecarFullCount = count;
            const ReturnCode started = WriteSidecar(incremental, count, mFinalSidecarDuration);
            if (started != ReturnCodeOk)
                Trace(OMEK_QT_SOURCE "Writer::AddSamples - WriteSidecar() failed", started);
        }
    }
    if (!skipWrite) {
        std::lock_guard<std::recursive_mutex> lock(mWriteLock);
        rc = WriteCachedChunk(*in, sampleOffset, samples, bytes);
        if (rc != ReturnCodeOk) {
            Trace(OMEK_QT_SOURCE "Writer::AddSamples - WriteSamples() failed", rc);
            return rc;
        }
    }
    in->mTimeSpent += double(OmekLog::Counter() - start) / 1e6;
    return ReturnCodeOk;
}

// Picks the buffer that holds the finished chunk. Gathered samples come first, then a complete
// round of bulk audio, and otherwise a single delivery lying at the start of the track's buffer.
// The caller's offset and count matter for the last two, since a gathered chunk remembers its own
// first sample.
ReturnCode Writer::WriteCachedChunk(WriterInput& in, std::int64_t sampleOffset, std::int32_t samples,
                                    std::int32_t bytes)
{
    const std::int32_t id = in.mId;
    if (mChunkCachedBytes[id] > 0) {
        // A time code or caption track may hold more samples than its followed track put in the
        // chunk. The limit cuts the count recorded for this chunk, and ResetChunk keeps the rest
        // for the next one.
        const std::int32_t n = mChunkCachedSamplesLimit[id] > 0 ? mChunkCachedSamplesLimit[id] : mChunkCachedSamples[id];
        // File writes are unbuffered, so the length is rounded up to a whole transfer unit. The
        // bound by the chunk size keeps the rounded length within the allocated buffer.
        const std::int32_t b = std::int32_t(std::min<std::int64_t>(mChunkSize[id], Aligned(mChunkCachedBytes[id])));
        return WriteSamples(in, mChunkFirstSampleOffset[id], n, mChunk[id].p, b);
    }
    if (in.mMediaType == MajorTypeSound && mBulkAudio && mBulkAudioFill > 0)
        return WriteSamples(in, sampleOffset, samples, mBulkAudioBuffer.p, std::int32_t(Aligned(mBulkAudioFill)));
    const std::int32_t b = std::int32_t(std::min<std::int64_t>(mChunkSize[id], Aligned(bytes)));
    return WriteSamples(in, sampleOffset, samples, mChunk[id].p, b);
}

// Appends one encoded frame to the video chunk. It asks for a write when the chunk has reached its
// frame limit, or when the new frame no longer fits and has to wait. Both AddSamples and
// EncoderCallback end up here, each holding the write lock.
ReturnCode Writer::AddVideoSampleToChunk(WriterInput& in, std::int64_t sampleOffset, const void* sample,
                                         std::int32_t bytes, bool* pSkipWrite)
{
    const std::int32_t id = in.mId;
    if (mChunkSize[id] <= 0 || !mScratch.data) {
        Error(OMEK_QT_SOURCE "Writer::AddVideoSampleToChunk - mChunkSize[ id ] <= 0 || !mScratch.GetBuffer()",
              __LINE__);
        return ReturnCodeWrongState;
    }
    if (bytes > mChunkSize[id] || bytes > mScratch.allocated) {
        // A frame that no chunk can hold would never be written.
        Error(OMEK_QT_SOURCE "Writer::AddVideoSampleToChunk - bytes > mChunkSize[ id ]", __LINE__);
        return ReturnCodeAtomTooSmall;
    }
    // The frame does not fit behind those already gathered, so it is parked at the start of the
    // scratch buffer and the present chunk is written without it. With 4194304 bytes of room,
    // 3900000 in use and a frame of 400000, the frame becomes pending; ResetChunk makes it the
    // first of the next chunk. It enters no table until then.
    if (std::int64_t(mChunkCachedBytes[id]) + bytes > mChunkSize[id]) {
        if (mWriteForcedCbr) {
            Error(OMEK_QT_SOURCE "Writer::AddVideoSampleToChunk - mWriteForcedCbr && mChunkCachedBytes[ id ] + bytes "
                                 "> mChunkSize[ id ]",
                  __LINE__);
            return ReturnCodeWrongState;
        }
        // The frame may lie elsewhere in the scratch buffer or come straight from the encoder's
        // own memory. ResetChunk reads a pending frame from the start of the scratch buffer, so it
        // is moved there, with memmove because the two ranges can overlap.
        if (sample != mScratch.data) {
            Error(OMEK_QT_SOURCE "Writer::AddVideoSampleToChunk - pBuffer != mScratch.GetBuffer()", __LINE__);
            std::memmove(mScratch.data, sample, std::size_t(bytes));
        }
        mPending.mBytes = bytes;
        mPending.mSampleOffset = sampleOffset;
        *pSkipWrite = false;
        return ReturnCodeOk;
    }
    Sse2CopyMemory(mChunk[id].p + mChunkCachedBytes[id], sample, std::size_t(bytes));
    // Must run before the cached count goes up, because the frame's index in the tables is the
    // written plus the cached count. The counters are updated even when it fails, so that they
    // match the bytes already copied.
    const ReturnCode rc = UpdateVideoSampleMetadata(in, sampleOffset, sample, bytes);
    if (mChunkCachedSamples[id] == 0)
        mChunkFirstSampleOffset[id] = sampleOffset;
    ++mChunkCachedSamples[id];
    mChunkCachedBytes[id] += bytes;
    if (rc != ReturnCodeOk) {
        Trace(OMEK_QT_SOURCE "Writer::AddVideoSampleToChunk - UpdateVideoSampleMetadata() failed", rc);
        return rc;
    }
    *pSkipWrite = mPending.mBytes == 0 && mChunkCachedSamples[id] < in.mSamplesPerChunkLimit;
    return ReturnCodeOk;
}

// Records everything about a frame that the movie atom will need later: its size and, for long-GOP
// codecs, whether playback can start there, its display offset and its dependency flags. The frame
// type is read from the encoded data by the encoder object. Tables are created when the first
// frame needs them.
ReturnCode Writer::UpdateVideoSampleMetadata(WriterInput& in, std::int64_t sampleOffset, const void* pSample,
                                             std::int32_t bytes)
{
    if (!pSample || sampleOffset < 1 || bytes == 0) {
        Error(OMEK_QT_SOURCE "Writer::UpdateVideoSampleMetadata - invalid parameter(s)", __LINE__);
        return ReturnCodeInvalidParameter;
    }
    const std::int32_t id = in.mId;
    // A zero-based position, where sampleOffset counts from 1. It is derived from the counters
    // because frames of encoded video arrive in file order.
    const std::int64_t index = std::int64_t(in.mMediaSampleWritten) + mChunkCachedSamples[id];
    if (mFileData.mpSampleSize[id]) {
        if (index >= mFileData.mSampleSizeBytes[id] / 4) {
            Error(OMEK_QT_SOURCE "Writer::UpdateVideoSampleMetadata - sample size table full", __LINE__);
            return ReturnCodeAtomTooSmall;
        }
        mFileData.mpSampleSize[id][index] = bytes;
    }
    const std::uint32_t codec = in.mMediaSubType;
    if (!IsLongGopCodec(codec))
        return ReturnCodeOk;
    std::int32_t frameType = 0, gopType = 0, temporal = -1;
    ReturnCode rc = mEncoder->GetEncodedFrameProperties(&frameType, &gopType, &temporal, pSample, bytes, codec);
    if (rc != ReturnCodeOk) {
        Trace(OMEK_QT_SOURCE "Writer::UpdateVideoSampleMetadata - Encoder::GetEncodedFrameProperties() failed", rc);
        return rc;
    }
    if (gopType & Encoder::GopTypeBroken) {
        Error(OMEK_QT_SOURCE "Writer::UpdateVideoSampleMetadata - gop_type & GopTypeBroken", __LINE__);
        return ReturnCodeFailure;
    }
    if (gopType == Encoder::GopTypeUnknown && frameType == Encoder::FrameTypeUnknown) {
        Error(OMEK_QT_SOURCE "Writer::UpdateVideoSampleMetadata - gop_type == GopTypeUnknown && frame_type == "
                             "FrameTypeUnknown",
              __LINE__);
        return ReturnCodeFailure;
    }
    // Reduces the flags to 1 for a closed group and otherwise to the open flag. The value stays
    // with the track, so the choice between the two sync tables below follows the group that
    // starts with this I-frame.
    in.mGopType = (gopType & Encoder::GopTypeClosed) ? 1 : (gopType & Encoder::GopTypeOpen);
    auto& stbl = mFileData.mStbl[id];
    // Adds a sample number to one of the two sync tables, allocating the table the first time. The
    // numbers stored are 1-based, as the sample tables of the movie format require. Since frames
    // come in file order the list grows in ascending order.
    auto addSync = [&](decltype(stbl.mStss)& table, const char* allocText, const char* fullText,
                       const char* addedText) -> ReturnCode {
        if (!table.mpData) {
            table.mpData.reset(new (std::nothrow) std::uint32_t[TableEntries]());
            if (!table.mpData) {
                Error(fullText, __LINE__);
                return ReturnCodeOutOfMemory;
            }
            table.mAllocated = TableEntries;
            GlobalOmekLog.Logf(OmekLogTrace, 0, allocText, TableEntries * 4, MBOf(TableEntries * 4),
                               MiBOf(TableEntries * 4), id);
        }
        if (table.mEntries >= table.mAllocated) {
            Error(OMEK_QT_SOURCE "Writer::UpdateVideoSampleMetadata - p_stss->mEntries >= p_stss->mAllocated",
                  __LINE__);
            return ReturnCodeAtomTooSmall;
        }
        table.mpData[table.mEntries++] = std::uint32_t(sampleOffset);
        Trace(addedText, sampleOffset);
        return ReturnCodeOk;
    };
    // An I-frame starts a new group, and its zero-based index becomes the base for the display
    // order of all frames up to the next one. In a closed group it is a full sync sample;
    // otherwise it goes to the partial sync table.
    if (frameType == Encoder::FrameTypeI) {
        in.mGopStartIndex = std::int32_t(sampleOffset - 1);
        rc = in.mGopType == 1
                 ? addSync(stbl.mStss,
                           OMEK_QT_SOURCE "Writer::UpdateVideoSampleMetadata - Allocated %d bytes (%.02f MB / %.02f "
                                          "MiB) of sync sample table storage for track #%d",
                           OMEK_QT_SOURCE "Writer::UpdateVideoSampleMetadata - !p_stss->mpData",
                           OMEK_QT_SOURCE "Writer::UpdateVideoSampleMetadata - added new sync sample")
                 : addSync(stbl.mStps,
                           OMEK_QT_SOURCE "Writer::UpdateVideoSampleMetadata - Allocated %d bytes (%.02f MB / %.02f "
                                          "MiB) of partial sync sample table storage for track #%d",
                           OMEK_QT_SOURCE "Writer::UpdateVideoSampleMetadata - !p_stps->mpData",
                           OMEK_QT_SOURCE "Writer::UpdateVideoSampleMetadata - added new partial sync sample");
        if (rc != ReturnCodeOk)
            return rc;
    }
    // The distance between display and decode position, in time units. With an I-frame as sample
    // 13 and temporal reference 2, the base is 12 and the offset (12 + 2 - 13 + 1) = 2 frames. The
    // following B-frames 14 and 15 with references 0 and 1 both get -1. A reference of -1 means
    // that none is known and leaves the table alone.
    if (temporal >= 0) {
        const std::int32_t offset =
            std::int32_t((in.mGopStartIndex + temporal - sampleOffset + 1) * std::int64_t(in.mMediaSampleDuration));
        auto& cslg = stbl.mCslg;
        // Keeps the smallest and greatest offset seen so far. The first offset sets both, since
        // starting from 0 would give a wrong range when all offsets lie on one side of it.
        if (!cslg.mValid) {
            cslg.mValid = true;
            cslg.mLeast = cslg.mGreatest = offset;
        }
        cslg.mLeast = std::min(cslg.mLeast, offset);
        cslg.mGreatest = std::max(cslg.mGreatest, offset);
        auto& ctts = stbl.mCtts;
        if (!ctts.mpData) {
            ctts.mpData.reset(new (std::nothrow) SttsEntry[TableEntries]());
            if (!ctts.mpData) {
                Error(OMEK_QT_SOURCE "Writer::UpdateVideoSampleMetadata - !p_ctts->mpData", __LINE__);
                return ReturnCodeOutOfMemory;
            }
            ctts.mAllocated = TableEntries;
            GlobalOmekLog.Logf(OmekLogTrace, 0,
                               OMEK_QT_SOURCE "Writer::UpdateVideoSampleMetadata - Allocated %d bytes (%.02f MB / "
                                              "%.02f MiB) of composition offset table storage for track #%d",
                               TableEntries * 8, MBOf(TableEntries * 8), MiBOf(TableEntries * 8), id);
        }
        // Equal neighbours are stored as a run. Offsets of 2, -1, -1 and 2 frames become three
        // entries with counts 1, 2 and 1. The value is kept in an unsigned field and converted
        // back to signed for the comparison, so negative offsets match too.
        if (ctts.mEntries > 0 && std::int32_t(ctts.mpData[ctts.mEntries - 1].mSampleDuration) == offset)
            ++ctts.mpData[ctts.mEntries - 1].mSampleCount;
        else if (ctts.mEntries >= ctts.mAllocated) {
            Error(OMEK_QT_SOURCE "Writer::UpdateVideoSampleMetadata - p_ctts->mEntries >= p_ctts->mAllocated",
                  __LINE__);
            return ReturnCodeAtomTooSmall;
        } else
            ctts.mpData[ctts.mEntries++] = {1, std::uint32_t(offset)};
    }
    if (frameType != Encoder::FrameTypeUnknown) {
        auto& sdtp = stbl.mSdtp;
        if (!sdtp.mpData) {
            sdtp.mpData.reset(new (std::nothrow) std::uint8_t[TableEntries]());
            if (!sdtp.mpData) {
                Error(OMEK_QT_SOURCE "Writer::UpdateVideoSampleMetadata - !p_sdtp->mpData", __LINE__);
                return ReturnCodeOutOfMemory;
            }
            sdtp.mAllocated = TableEntries;
            GlobalOmekLog.Logf(OmekLogTrace, 0,
                               OMEK_QT_SOURCE "Writer::UpdateVideoSampleMetadata - Allocated %d bytes (%.02f MB / "
                                              "%.02f MiB) of sample dependency flags table storage for track #%d",
                               TableEntries, MBOf(TableEntries), MiBOf(TableEntries), id);
        }
        // This table is addressed by sample index rather than appended to, one byte for each
        // frame. The entry count follows the highest index written, so frames of unknown type in
        // between keep the 0 from the allocation.
        if (index >= sdtp.mAllocated) {
            Error(OMEK_QT_SOURCE "Writer::UpdateVideoSampleMetadata - sdtp table full", __LINE__);
            return ReturnCodeAtomTooSmall;
        }
        static const std::uint8_t flags[5] = {0x00, 0x60, 0x40, 0x08, 0x00};
        static const char* const texts[5] = {OMEK_QT_SOURCE "Writer::UpdateVideoSampleMetadata - unknown frame",
                                             OMEK_QT_SOURCE "Writer::UpdateVideoSampleMetadata - new I-frame",
                                             OMEK_QT_SOURCE "Writer::UpdateVideoSampleMetadata - new P-frame",
                                             OMEK_QT_SOURCE "Writer::UpdateVideoSampleMetadata - new B-frame",
                                             OMEK_QT_SOURCE "Writer::UpdateVideoSampleMetadata - new D-frame"};
        // A frame type outside the known range is treated as type 0, which keeps the index inside
        // both small arrays.
        const int k = (frameType >= 0 && frameType <= 4) ? frameType : 0;
        sdtp.mpData[index] = flags[k];
        sdtp.mEntries = std::max(sdtp.mEntries, std::int32_t(index + 1));
        Trace(texts[k], sampleOffset);
    }
    return ReturnCodeOk;
}

ReturnCode Writer::AddTimeCodeSampleToChunk(WriterInput& in, std::int64_t sampleOffset, const void* sample,
                                            std::int32_t bytes, bool* pSkipWrite)
{
    // Gathers time code values until the followed track has written its chunk, then releases just
    // as many. The number comes from the newest sample-to-chunk entry of that track, so both
    // tracks end up with matching chunks even when the video closes a chunk early.
    const std::int32_t id = in.mId;
    std::int32_t n = 0;
    const std::int32_t followed = in.mAssociatedTrackId;
    if (ValidId(followed)) {
        const auto& stsc = mFileData.mStbl[followed].mStsc;
        if (stsc.mEntries > 0)
            n = std::int32_t(stsc.mpData[stsc.mEntries - 1].mSamplesPerChunk);
    }
    if ((std::int64_t(mChunkCachedSamples[id]) + 1) * 4 > mChunkSize[id]) {
        Error(OMEK_QT_SOURCE "Writer::AddTimeCodeSampleToChunk - timecode sample does not fit the chunk", __LINE__);
        return ReturnCodeAtomTooSmall;
    }
    std::memcpy(mChunk[id].p + mChunkCachedBytes[id], sample, std::size_t(std::min(bytes, 4)));
    if (mChunkCachedSamples[id] == 0)
        mChunkFirstSampleOffset[id] = sampleOffset;
    ++mChunkCachedSamples[id];
    mChunkCachedBytes[id] += 4;
    // Equal chunk counts mean that the followed track has not closed its current chunk yet, so the
    // samples wait. If the video has just written 12 frames and 13 values are cached, the chunk
    // goes out with a limit of 12 and one value stays behind. Without a followed track every
    // sample is released at once.
    const bool sameCount =
        ValidId(followed) && mFileData.mPhysicalChunkCount[followed] == mFileData.mPhysicalChunkCount[id];
    *pSkipWrite = sameCount || mChunkCachedSamples[id] < n;
    if (!*pSkipWrite && mChunkCachedSamples[id] > n)
        mChunkCachedSamplesLimit[id] = n;
    return ReturnCodeOk;
}

ReturnCode Writer::AddClosedCaptionSampleToChunk(WriterInput& in, std::int64_t sampleOffset, const void* sample,
                                                 std::int32_t bytes, bool* pSkipWrite)
{
    const std::int32_t id = in.mId;
    // The first usable packet fixes the caption format of the whole track. Data of at least 7
    // bytes that decodes as a caption packet makes it 'c708', and exactly 2 bytes make it 'c608'.
    // Both sizes include the 8-byte header. Anything else is skipped with a success code, and the
    // next packet gets the same chance.
    if (in.mMediaSubType == MediaSubTypeUnknown || in.mMediaSampleSize == -1) {
        OmekCdpPacket packet;
        bool checksum = false;
        if (bytes >= 7 && OmekAncTools::DecodeRawClosedCaption(static_cast<const std::uint8_t*>(sample), bytes,
                                                               &packet, &checksum)) {
            in.mMediaSubType = FourCC("c708");
            in.mMediaSampleSize = bytes + 8;
        } else if (bytes == 2) {
            in.mMediaSubType = FourCC("c608");
            in.mMediaSampleSize = 10;
        } else {
            Error(OMEK_QT_SOURCE "Writer::AddClosedCaptionSampleToChunk - unsupported closed caption data format "
                                 "encountered - ignored",
                  __LINE__);
            *pSkipWrite = true;
            return ReturnCodeOk;
        }
    }
    else if (in.mMediaSubType == FourCC("c608") && bytes != 2) {
        // Every 'c608' sample has the same size: another packet would not
        // match the track's constant sample size.
        Error(OMEK_QT_SOURCE "Writer::AddClosedCaptionSampleToChunk - unsupported closed caption data format "
                             "encountered - ignored",
              __LINE__);
        *pSkipWrite = true;
        return ReturnCodeOk;
    }
    if (in.mMediaSubType == MediaSubTypeUnknown || in.mMediaSampleSize == -1) {
        Error(OMEK_QT_SOURCE "Writer::AddClosedCaptionSampleToChunk - pInput->mMediaSubType == MediaSubTypeUnknown || "
                             "pInput->mMediaSampleSize == -1",
              __LINE__);
        return ReturnCodeUnsupported;
    }
    // With constant size every sample takes the same room, otherwise just what it needs. A payload
    // longer than its slot is refused, because it would run into the next sample.
    const std::int32_t slot = mWriteForcedCbr ? in.mMediaSampleSize - 8 : bytes;
    if (std::int64_t(mChunkCachedBytes[id]) + 8 + slot > mChunkSize[id] || bytes > slot) {
        Error(OMEK_QT_SOURCE "Writer::AddClosedCaptionSampleToChunk - mChunkCachedBytes[ id ] + bytes >= mChunkSize[ "
                             "id ]",
              __LINE__);
        return ReturnCodeAtomTooSmall;
    }
    // Each sample is a small atom of its own: length including the 8-byte header, data type,
    // payload. For a 100-byte payload in a 255-byte slot the length field says 108 and 155 zero
    // bytes follow outside the atom.
    std::uint8_t* p = mChunk[id].p + mChunkCachedBytes[id];
    P32(p, std::uint32_t(bytes + 8));
    P32(p + 4, GetClosedCaptionDataType(in.mMediaSubType));
    std::memcpy(p + 8, sample, std::size_t(bytes));
    if (slot > bytes)
        std::memset(p + 8 + bytes, 0, std::size_t(slot - bytes));
    if (mFileData.mpSampleSize[id]) {
        const std::int64_t index = std::int64_t(in.mMediaSampleWritten) + mChunkCachedSamples[id];
        if (index < mFileData.mSampleSizeBytes[id] / 4)
            mFileData.mpSampleSize[id][index] = bytes + 8;
    }
    // The byte position moves by the full slot with padding, while the size table above holds the
    // payload plus header. Where both exist, readers of the two numbers must keep them apart.
    mChunkCachedBytes[id] += 8 + slot;
    if (mChunkCachedSamples[id] == 0)
        mChunkFirstSampleOffset[id] = sampleOffset;
    ++mChunkCachedSamples[id];
    // Release follows the same rule as for time code: wait while the followed track has no more
    // chunks than this one, then give out as many samples as its newest chunk holds and mark any
    // surplus to be kept.
    std::int32_t n = 0;
    const std::int32_t followed = in.mAssociatedTrackId;
    if (ValidId(followed)) {
        const auto& stsc = mFileData.mStbl[followed].mStsc;
        if (stsc.mEntries > 0)
            n = std::int32_t(stsc.mpData[stsc.mEntries - 1].mSamplesPerChunk);
    }
    const bool sameCount =
        ValidId(followed) && mFileData.mPhysicalChunkCount[followed] == mFileData.mPhysicalChunkCount[id];
    *pSkipWrite = sameCount || mChunkCachedSamples[id] < n;
    if (!*pSkipWrite && mChunkCachedSamples[id] > n)
        mChunkCachedSamplesLimit[id] = n;
    return ReturnCodeOk;
}

ReturnCode Writer::CreateTimeCodeSampleFromBcdTimeCode(std::int32_t id, std::uint32_t bcd, std::int32_t* pSample)
{
    *pSample = 0;
    // Turns a BCD time code into the frame number stored in a time code track, using the rate
    // derived from the track's time scale and sample duration. The drop-frame flag found in the
    // value is noted on the input, so the last delivered value decides it.
    if (id == 0) {
        Error(OMEK_QT_SOURCE "Writer::CreateTimeCodeSampleFromBcdTimeCode(): ERROR - Invalid parameter(s): Invalid "
                             "input stream id! Returning failure.",
              __LINE__);
        return ReturnCodeInvalidParameter;
    }
    WriterInput* in = nullptr;
    ReturnCode rc = FindInput(id, &in);
    if (rc != ReturnCodeOk) {
        Trace(OMEK_QT_SOURCE "Writer::CreateTimeCodeSampleFromBcdTimeCode(): ERROR - FindInput() failed! See 'mInt' "
                             "for return code.",
              rc);
        return ReturnCodeFailure;
    }
    std::int32_t scale = 0, duration = 0;
    std::uint8_t frames = 0;
    rc = GetTmcdValues(&scale, &duration, &frames, in->mTimeScale, std::int32_t(in->mMediaSampleDuration));
    if (rc != ReturnCodeOk) {
        Trace(OMEK_QT_SOURCE "Writer::CreateTimeCodeSampleFromBcdTimeCode - GetTmcdValues() failed", rc);
        return ReturnCodeFailure;
    }
    int frame = 0;
    bool drop = false;
    if (!OmekIo::TcToFrame(&frame, &drop, std::int32_t(bcd), double(scale) / duration)) {
        Error(OMEK_QT_SOURCE "Writer::CreateTimeCodeSampleFromBcdTimeCode(): ERROR - OmekIo::TcToFrame() failed!",
              __LINE__);
        return ReturnCodeInvalidParameter;
    }
    in->mDropFrame = drop;
    // The result is a block of four bytes in file order, not a number to calculate with. Frame 25
    // is stored as 00 00 00 19, which reads as a different integer on a little-endian machine.
    std::uint8_t be[4];
    P32(be, std::uint32_t(frame));
    std::memcpy(pSample, be, 4);
    return ReturnCodeOk;
}

// --- chunk writing --------------------------------------------------------

ReturnCode Writer::WriteSamples(WriterInput& in, std::int64_t sampleOffset, std::int32_t samples,
                                const void* pBuffer, std::int32_t bytes)
{
    // Sends one finished chunk to disk and brings the tables up to date. The order is position,
    // write, counts, reset: the sample and chunk counts change only after the data is on disk, and
    // the buffer is released only after they have been recorded. Sample offsets count from 1 here,
    // so 0 is refused.
    if (sampleOffset < 1 || samples == 0 || !pBuffer || bytes < 1) {
        Error(OMEK_QT_SOURCE "QemQuickTime::Native::Writer::WriteSamples - invalid parameter(s)", __LINE__);
        return ReturnCodeInvalidParameter;
    }
    std::int64_t position = 0;
    bool modified = false;
    // The slot layout computes a fixed place for every chunk and can find an existing one again.
    // The other layout appends behind the data written so far, so modified stays false there.
    ReturnCode rc = SlotLayout() ? GetFileOffsetFromSampleOffset(in, sampleOffset, &position, &modified)
                                 : GetNextFileOffset(in, &position);
    if (rc != ReturnCodeOk) {
        Trace(OMEK_QT_SOURCE "Writer::WriteSamples - GetFileOffsetFromSampleOffset() failed", rc);
        return rc;
    }
    std::int32_t written = 0;
    rc = WriteBytes(in, pBuffer, bytes, position, &written);
    if (rc != ReturnCodeOk) {
        Trace(OMEK_QT_SOURCE "Writer::WriteSamples - WriteSamples() failed", rc);
        return rc;
    }
    const std::int32_t id = in.mId;
    // The chunk replaced one that was recorded before, so counts and sizes stay as they are. The
    // movie is marked as changed all the same.
    if (modified) {
        GlobalOmekLog.Logf(OmekLogTrace, 0,
                           OMEK_QT_SOURCE "[%d] Writer::WriteSamples - %d samples modified for track #%d at location "
                                          "%lld [0x%08llX]. %d\tbytes.",
                           mInstance, samples, id, static_cast<long long>(position),
                           static_cast<unsigned long long>(position), bytes);
        mDirty = true;
    } else {
        rc = UpdateMetadata(in, bytes, samples);
        if (rc != ReturnCodeOk) {
            Trace(OMEK_QT_SOURCE "Writer::WriterSamples - UpdateMetadata() failed", rc);
            return rc;
        }
        GlobalOmekLog.Logf(OmekLogTrace, 0,
                           OMEK_QT_SOURCE "[%d] Writer::WriteSamples - %d samples written for track #%d at location "
                                          "%lld [0x%08llX]. %d\tbytes. New sample count: %d. First sample: %lld",
                           mInstance, samples, id, static_cast<long long>(position),
                           static_cast<unsigned long long>(position), bytes, in.mMediaSampleWritten,
                           static_cast<long long>(sampleOffset));
    }
    // Has to follow UpdateMetadata, because ResetChunk works out which samples were just written
    // from the increased sample count. It may also bring a waiting video frame into the emptied
    // buffer.
    rc = ResetChunk(in);
    if (rc != ReturnCodeOk) {
        Trace(OMEK_QT_SOURCE "Writer::WriteSamples - ResetChunk() failed", rc);
        return rc;
    }
    // The counterpart to the priming done with time code: here the video slot comes first in each
    // group, so the silence for the sound slots is written right after the video chunk. A failure
    // is only logged, as the video itself is already stored.
    if (in.mMediaType == MajorTypeVideo && mModifyAudio && mAudioIds.mCount > 0 &&
        mVideoIds.First() < mAudioIds.First()) {
        const ReturnCode prime = PrimeAudioDiskStorage(in, sampleOffset);
        if (prime != ReturnCodeOk)
            Trace(OMEK_QT_SOURCE "Writer::WriteSamples - PrimeAudioDiskStorage() failed", prime);
    }
    return ReturnCodeOk;
}

// Returns true when the chunk may be written. That is so when there is no old movie atom or the
// chunk does not touch it; otherwise the atom is first moved out of the way. False means refused,
// and every later write will be refused too.
bool Writer::EraseOldMovieAtomBefore(std::int64_t position, std::int32_t bytes)
{
    if (mOldMoovOffset < 0 || position + bytes <= mOldMoovOffset || position >= mOldMoovOffset + mOldMoovSize)
        return true;
    // A chunk is about to overwrite the movie atom that still describes the
    // file. The atom moves behind the chunk and behind its own old place
    // first and the sample data atom grows up to it, so that the file keeps
    // one complete movie atom at every moment. When the atom cannot be read
    // or moved, the chunk is refused: the file stays as it was.
    const std::int64_t from = mOldMoovOffset / Unit * Unit;
    // The atom need not start on a transfer unit, so whole units around it are read. With a unit
    // of 4096, an atom of 5000 bytes at 10000 is read from 8192, begins 1808 bytes into the buffer
    // and spans 8192 bytes. For a chunk of 4096 bytes at 8192 the new place is 16384.
    const std::int64_t within = mOldMoovOffset - from;
    const std::int64_t span = Aligned(mOldMoovOffset + mOldMoovSize) - from;
    // The 8 extra bytes guarantee room for the header of a filler atom behind the moved one,
    // whatever the rounding leaves. In the example 5008 is rounded to 8192, which leaves 3192
    // bytes for the filler.
    const std::int64_t moved = Aligned(std::int64_t(mOldMoovSize) + 8);
    const std::int64_t to = std::max(Aligned(position + bytes), Aligned(mOldMoovOffset + mOldMoovSize));
    QemCore::Blob source, copy, saved;
    // What the move covers, to put back when it fails half-way.
    std::int64_t length = 0;
    unsigned int read = 0, savedBytes = 0;
    // Ends the attempt. With undo set it puts the saved bytes back at the destination and cuts the
    // file to its earlier length, since the move may have made it longer. mModifyRefused then
    // stops further chunk writes and makes Finish keep the old movie atom.
    auto refuse = [&](const char* text, std::int64_t at, bool undo) {
        GlobalOmekLog.Logf(OmekLogError, 0, text, static_cast<unsigned long long>(at));
        if (undo) {
            int done = 0;
            if (savedBytes > 0 && mMovie.Seek(to))
                mMovie.Write(saved.data, std::int32_t(savedBytes), &done);
            std::error_code error;
            std::filesystem::resize_file(mMovie.FileName(), std::uintmax_t(length), error);
        }
        mModifyRefused = true;
        return false;
    };
    // Nothing has been written at this stage, so a failure needs no undo. The check for the type
    // bytes confirms that the recorded offset really points at a movie atom before it is moved.
    if (span > INT_MAX || moved > INT_MAX || !source.Request(std::int32_t(span)) ||
        !copy.Request(std::int32_t(moved)) || !saved.Request(std::int32_t(moved)) || !mMovie.Seek(from) ||
        !mMovie.Read(source.data, std::int32_t(span), &read) || std::int64_t(read) < within + mOldMoovSize ||
        std::memcmp(source.data + within + 4, "moov", 4) != 0)
        return refuse(OMEK_QT_SOURCE "Writer::WriteBytes - the old movie atom at 0x%08llX could not be read; the file "
                                     "is left as it was",
                      mOldMoovOffset, false);
    // If the destination lies inside the file, its present contents are read first so that refuse
    // can restore them. Behind the end there is nothing to save, and cutting the file back is
    // enough. A short read at the end of the file is accepted, and only the bytes received are
    // restored.
    if (!mMovie.Length(&length) ||
        (to < length && (!mMovie.Seek(to) || !mMovie.Read(saved.data, std::int32_t(moved), &savedBytes))))
        return refuse(OMEK_QT_SOURCE "Writer::WriteBytes - the place for the old movie atom at 0x%08llX could not be "
                                     "read; the file is left as it was",
                      to, false);
    std::memset(copy.data, 0, std::size_t(moved));
    std::memcpy(copy.data, source.data + within, std::size_t(mOldMoovSize));
    auto* u = reinterpret_cast<std::uint8_t*>(copy.data);
    const std::int64_t pad = moved - mOldMoovSize;
    // The movie atom is enlarged to the whole moved block, and the rest becomes a 'free' atom
    // inside it. That keeps the sequence of atoms in the file unbroken up to the end of the block.
    P32(u, std::uint32_t(moved));
    P32(u + mOldMoovSize, std::uint32_t(pad));
    P32(u + mOldMoovSize + 4, FourCC("free"));
    int done = 0;
    // The copy is written before the sample data atom is extended over the old place. Until the
    // extension is done the old atom is still reachable, and afterwards the new one is.
    if (!mMovie.Seek(to) || !mMovie.Write(copy.data, std::int32_t(moved), &done) || done != moved)
        return refuse(OMEK_QT_SOURCE "Writer::WriteBytes - the old movie atom could not be moved to 0x%08llX; the file "
                                     "is left as it was",
                      to, true);
    const std::int64_t size = to - mFileData.mSampleDataAtomOffset;
    const bool wide = std::int64_t(mFileData.mSampleDataOffset) + size < (std::int64_t(1) << 32);
    QemCore::Blob blob;
    // The sample data atom is stretched to end where the moved atom starts. When the total stays
    // below 4 GiB a separate 8-byte 'wide' atom stands in front of it, so its own size is 8 less;
    // UpdateAtomSize expects that reduced number.
    if (UpdateAtomSize(blob, mFileData.mSampleDataAtomOffset, FourCC("mdat"), wide, wide ? size - 8 : size, mMovie) !=
        ReturnCodeOk)
        return refuse(OMEK_QT_SOURCE "Writer::WriteBytes - the sample data atom could not reach the moved movie atom at "
                                     "0x%08llX; the file is left as it was",
                      to, true);
    GlobalOmekLog.Logf(OmekLogTrace, 0,
                       OMEK_QT_SOURCE "Writer::WriteBytes - movie atom moved from 0x%08llX to 0x%08llX ahead of the "
                                      "sample data",
                       static_cast<unsigned long long>(mOldMoovOffset), static_cast<unsigned long long>(to));
    // From now on the moved atom is the one to protect. Chunks that grow up to its new place move
    // it again in the same way.
    mOldMoovOffset = to;
    mOldMoovSize = std::int32_t(moved);
    return true;
}

ReturnCode Writer::WriteBytes(WriterInput&, const void* pBuffer, std::int32_t bytes, std::int64_t position,
                              std::int32_t* pWritten)
{
    *pWritten = 0;
    // Purely a trace for following the write pattern. Stepping back is normal when chunks are
    // overwritten, and it has no influence on the write.
    if (mDebugLastFileOffset != -1 && position < mDebugLastFileOffset)
        GlobalOmekLog.Logf(OmekLogTrace, 0,
                           OMEK_QT_SOURCE "Writer::WriteSamples(): +++ STEPBACK DETECTED +++ mDebugLastFileOffset: %lld "
                                          "[0x%08llX], position: %lld [0x%08llX].",
                           static_cast<long long>(mDebugLastFileOffset),
                           static_cast<unsigned long long>(mDebugLastFileOffset), static_cast<long long>(position),
                           static_cast<unsigned long long>(position));
    mDebugLastFileOffset = position;
    if (mModifyRefused) {
        Error(OMEK_QT_SOURCE "Writer::WriteBytes - the movie is no longer written: its old movie atom could not be "
                             "kept",
              __LINE__);
        return ReturnCodeIoFailed;
    }
    if (!EraseOldMovieAtomBefore(position, bytes))
        return ReturnCodeIoFailed;
    if (!mMovie.Seek(position)) {
        GlobalOmekLog.Logf(OmekLogTrace, ReturnCodeIoFailed,
                           OMEK_QT_SOURCE "Writer::WriteSamples(): ERROR - mMovie.Seek() failed for location 0x%08llX! "
                                          "Returning failure.",
                           static_cast<unsigned long long>(position));
        return ReturnCodeIoFailed;
    }
    int done = 0;
    if (!mMovie.Write(pBuffer, bytes, &done)) {
        Trace(OMEK_QT_SOURCE "Writer::WriteSamples(): ERROR - mMovie.Write() failed! Returning failure.",
              ReturnCodeIoFailed);
        // A write that failed or came up short may have left part of a chunk on disk. The flag
        // makes Finish close the file without a new movie atom. A failed seek does not set it, as
        // nothing was written.
        mWriteFailed = true;
        return ReturnCodeIoFailed;
    }
    if (done != bytes) {
        GlobalOmekLog.Logf(OmekLogTrace, ReturnCodeIoFailed,
                           OMEK_QT_SOURCE "Writer::WriteSamples(): ERROR - mMovie.Write() failed! Written bytes do not "
                                          "match expectations. Written: %d, expected: %d.",
                           done, bytes);
        mWriteFailed = true;
        return ReturnCodeIoFailed;
    }
    *pWritten = done;
    return ReturnCodeOk;
}

ReturnCode Writer::ReadBytes(WriterInput&, void* pBuffer, std::int32_t bytes, std::int64_t position,
                             std::int32_t* pRead)
{
    *pRead = 0;
    if (!mMovie.Seek(position)) {
        GlobalOmekLog.Logf(OmekLogTrace, ReturnCodeIoFailed,
                           OMEK_QT_SOURCE "Writer::ReadBytes(): ERROR - mMovie.Seek() failed for location 0x%08llX! "
                                          "Returning failure.",
                           static_cast<unsigned long long>(position));
        return ReturnCodeIoFailed;
    }
    unsigned int done = 0;
    // Unbuffered reads need a page-aligned buffer; another buffer of the
    // caller is filled through one.
    QemCore::Blob bounce;
    const bool aligned = reinterpret_cast<std::uintptr_t>(pBuffer) % Unit == 0;
    void* target = aligned ? pBuffer : bounce.Request(bytes);
    if (!target) {
        Trace(OMEK_QT_SOURCE "Writer::ReadBytes(): ERROR - QemCore::Blob::Request() failed!", ReturnCodeOutOfMemory);
        return ReturnCodeOutOfMemory;
    }
    const bool read = mMovie.Read(target, bytes, &done);
    // Copies what actually arrived, also for a short read. The length test below then reports that
    // as an error and passes the number of bytes received to the caller.
    if (read && !aligned)
        std::memcpy(pBuffer, target, std::min<std::size_t>(done, std::size_t(bytes)));
    if (!read) {
        Trace(OMEK_QT_SOURCE "Writer::ReadBytes(): ERROR - mMovie.Read() failed! Returning failure.",
              ReturnCodeIoFailed);
        return ReturnCodeIoFailed;
    }
    if (std::int32_t(done) != bytes) {
        GlobalOmekLog.Logf(OmekLogTrace, ReturnCodeIoFailed,
                           OMEK_QT_SOURCE "Writer::ReadBytes(): ERROR - mMovie.Read() failed! Read bytes do not match "
                                          "expectations. Read: %d, expected: %d.",
                           int(done), bytes);
        *pRead = std::int32_t(done);
        return ReturnCodeIoFailed;
    }
    *pRead = bytes;
    return ReturnCodeOk;
}

ReturnCode Writer::UpdateMetadata(WriterInput& in, std::int32_t bytesWritten, std::int32_t samples)
{
    // Counts the bytes as written, including the rounding to whole transfer units. The next append
    // position and the size of the sample data atom are both taken from this total.
    mFileData.mSampleDataSize += bytesWritten;
    mDirty = true;
    // Enters one chunk for one track: a sample-to-chunk entry with the 1-based chunk number, the
    // number of samples and sample description 1. Every chunk gets its own entry, so entry i
    // describes chunk i + 1, which the methods reading the newest entry depend on. One slot at the
    // end of the table is kept free.
    auto record = [&](WriterInput& t, std::int32_t n) -> ReturnCode {
        auto& stsc = mFileData.mStbl[t.mId].mStsc;
        if (!stsc.mpData || stsc.mEntries + 1 >= stsc.mAllocated) {
            Error(OMEK_QT_SOURCE "Writer::UpdateMetadata - p_stsc->mEntries + 1 >= p_stsc->mAllocated", __LINE__);
            return ReturnCodeAtomTooSmall;
        }
        stsc.mpData[stsc.mEntries++] = {std::uint32_t(mFileData.mPhysicalChunkCount[t.mId] + 1), std::uint32_t(n), 1};
        ++mFileData.mPhysicalChunkCount[t.mId];
        t.mMediaSampleWritten += n;
        return ReturnCodeOk;
    };
    // One bulk write holds a chunk of every sound track, so each of them gets its entry. The count
    // comes from the bytes each track delivered: 6408 bytes of 4-byte samples are 1602 samples.
    // This must happen before ResetChunk clears those byte counts.
    if (in.mMediaType == MajorTypeSound && mBulkAudio) {
        for (std::int32_t k = 0; k < mAudioIds.mCount; ++k) {
            WriterInput* t = nullptr;
            if (FindInput(mAudioIds.mIds[k], &t) != ReturnCodeOk) {
                Trace(OMEK_QT_SOURCE "Writer::UpdateMetadata - FindInput() failed", mAudioIds.mIds[k]);
                return ReturnCodeNotFound;
            }
            const std::int32_t n = t->mMediaSampleSize > 0 ? mBulkAudioBytes[t->mId] / t->mMediaSampleSize : samples;
            const ReturnCode rc = record(*t, n);
            if (rc != ReturnCodeOk)
                return rc;
        }
        return ReturnCodeOk;
    }
    return record(in, samples);
}

// Prepares the buffers for the next chunk after a write. It either empties the chunk or keeps
// samples that did not belong to it, takes in a waiting video frame, and for sound ends the bulk
// round.
ReturnCode Writer::ResetChunk(WriterInput& in)
{
    const std::int32_t id = in.mId;
    if (mChunkCachedBytes[id] > 0) {
        const std::int32_t limit = mChunkCachedSamplesLimit[id];
        const std::int32_t cached = mChunkCachedSamples[id];
        // Part of the chunk stays when fewer samples were released than were cached. For time code
        // with 13 values cached and 12 released, the first 48 bytes go, the last 4 move to the
        // front, and the chunk now begins 12 samples later.
        if (limit > 0 && limit < cached && IsUncompressed(in.mMediaSubType)) {
            std::int64_t keptFrom = 0;
            // UpdateMetadata has already added the released samples, so they are the last ones
            // before the written count. Their recorded sizes give the bytes to drop; without a
            // size table a constant size per sample is used.
            const std::int64_t first = std::int64_t(in.mMediaSampleWritten) - limit;
            if (mFileData.mpSampleSize[id]) {
                for (std::int32_t i = 0; i < limit; ++i) {
                    const std::int64_t k = first + i;
                    keptFrom += (k >= 0 && k < mFileData.mSampleSizeBytes[id] / 4) ? mFileData.mpSampleSize[id][k] : 0;
                }
            } else
                keptFrom = std::int64_t(limit) * (in.mMediaType == MajorTypeClosedCaption && !mWriteForcedCbr
                                                      ? in.mMediaSampleSize
                                                      : (in.mMediaType == MajorTypeTimeCode ? 4 : in.mMediaSampleSize));
            const std::int64_t keep = mChunkCachedBytes[id] - keptFrom;
            if (keep > 0 && keptFrom >= 0) {
                std::memmove(mChunk[id].p, mChunk[id].p + keptFrom, std::size_t(keep));
                // Clears everything behind the kept samples up to the end of the allocation.
                // Otherwise data already written could appear again in the padding of the next
                // chunk.
                std::memset(mChunk[id].p + keep, 0, mChunk[id].bytes - std::size_t(keep));
            }
            mChunkCachedSamples[id] = cached - limit;
            mChunkCachedBytes[id] = std::int32_t(std::max<std::int64_t>(keep, 0));
            mChunkFirstSampleOffset[id] += limit;
            mChunkCachedSamplesLimit[id] = 0;
        } else {
            if (limit >= cached && limit > 0)
                Error(OMEK_QT_SOURCE "Writer::ResetChunk - mChunkCachedSamplesLimit[ id ] >= mChunkCachedSamples[ id ]",
                      __LINE__);
            mChunkCachedSamplesLimit[id] = 0;
            mChunkCachedSamples[id] = 0;
            mChunkFirstSampleOffset[id] = 0;
            mChunkCachedBytes[id] = 0;
        }
    }
    // The frame that did not fit earlier becomes the first of the new chunk. The pending size is
    // cleared before the call, because AddVideoSampleToChunk takes a waiting frame as a sign that
    // the chunk is due. The frame is still at the start of the scratch buffer, as nothing else is
    // encoded before the write has finished.
    if (mPending.mBytes > 0 && in.mMediaType == MajorTypeVideo) {
        const std::int32_t bytes = mPending.mBytes;
        mPending.mBytes = 0;
        bool skip = false;
        const ReturnCode rc = AddVideoSampleToChunk(in, mPending.mSampleOffset, mScratch.data, bytes, &skip);
        if (rc != ReturnCodeOk) {
            Trace(OMEK_QT_SOURCE "Writer::ResetChunk - AddVideoSampleToChunk() failed", rc);
            return rc;
        }
    }
    if (mBulkAudioFill > 0 && in.mMediaType == MajorTypeSound) {
        mBulkAudioFill = 0;
        mBulkAudioDeliveries = 0;
        std::fill(std::begin(mBulkAudioBytes), std::end(mBulkAudioBytes), 0);
    }
    return ReturnCodeOk;
}

// Converts a 1-based sample offset to a zero-based chunk index, or gives the index for the next
// chunk. The conversion needs modify mode and fixed chunking; in every other case, and for an
// offset of -1, the result is the append position.
ReturnCode Writer::GetChunkIndexFromSampleOffset(WriterInput& in, std::int64_t sampleOffset, std::int32_t* pIndex)
{
    *pIndex = 0;
    const std::int32_t id = in.mId;
    std::int64_t index = 0;
    if (mModify && in.mFixedChunking && sampleOffset != -1) {
        const std::uint32_t t = in.mMediaType;
        // Division after subtracting 1 keeps all samples of a chunk together. With 12 samples in a
        // chunk, offsets 1 to 12 give index 0 and 13 gives 1.
        if (t == MajorTypeVideo || t == MajorTypeTimeCode || t == MajorTypeClosedCaption)
            index = (sampleOffset - 1) / std::max(in.mMediaSamplesPerChunk, 1);
        else if (t == MajorTypeSound) {
            // Sound chunks that follow the video differ by a sample or so, so the quotient is
            // rounded to the nearest index. With an average of 1601.6, offset 1 gives 0, 1603
            // gives 1 and 3204 gives 2. This holds for offsets at the start of a chunk, not for
            // one in its middle.
            const double spc = in.mMediaSamplesPerChunk == -1 ? in.mAudioSamplesPerChunk : in.mMediaSamplesPerChunk;
            index = spc > 0 ? std::int64_t(std::floor(double(sampleOffset) / spc + 0.5)) : 0;
        } else {
            Trace(OMEK_QT_SOURCE "Writer::GetChunkIndexFromSampleOffset(): ERROR - Invalid input stream passed! "
                                 "Returning failure.",
                  ReturnCodeInputInvalid);
            return ReturnCodeInputInvalid;
        }
    } else if (ValidId(id)) {
        // The first chunk takes the highest index as it stands; once samples have been written the
        // next chunk goes one further. The range test below rejects an index for which the table
        // has no entry.
        index = mFileData.mHighestChunkIndex[id] + (in.mMediaSampleWritten > 0 ? 1 : 0);
    }
    const std::int64_t max = ValidId(id) ? mFileData.mChunkIndexSize[id] / 8 : 0;
    if (index < 0 || index >= max) {
        GlobalOmekLog.Logf(OmekLogTrace, ReturnCodeInvalidParameter,
                           OMEK_QT_SOURCE "Writer::GetChunkIndexFromSampleOffset(): ERROR - Chunk index exceeds maximum "
                                          "chunk index! Value: %lld, max: %lld. Returning failure.",
                           static_cast<long long>(index), static_cast<long long>(max));
        return ReturnCodeInvalidParameter;
    }
    *pIndex = std::int32_t(index);
    return ReturnCodeOk;
}

ReturnCode Writer::GetNextFileOffset(WriterInput& in, std::int64_t* pOffset)
{
    *pOffset = 0;
    // The next chunk starts behind everything written so far, on a transfer unit as unbuffered
    // output requires.
    std::int64_t offset = Aligned(std::int64_t(mFileData.mSampleDataOffset) + mFileData.mSampleDataSize);
    // Records a chunk position for one track before the data is written. It asks for the append
    // index with -1, so a sample offset given by the client has no influence in this layout.
    auto place = [&](WriterInput& t, std::int64_t at) -> ReturnCode {
        std::int32_t index = 0;
        const ReturnCode rc = GetChunkIndexFromSampleOffset(t, -1, &index);
        if (rc != ReturnCodeOk)
            return rc;
        const ReturnCode set = mFileData.SetHighestChunkIndex(t.mId, index);
        if (set != ReturnCodeOk) {
            Trace(OMEK_QT_SOURCE "Writer::GetNextFileOffset - FileData::SetHighestChunkIndex() failed", set);
            return set;
        }
        mFileData.mpChunkIndex[t.mId][index] = at;
        return ReturnCodeOk;
    };
    if (in.mMediaType == MajorTypeSound && mBulkAudio) {
        // The chunks of all sound tracks share one write. Each track's position is the start of
        // the write plus the bytes of the tracks before it, in the same order in which AddSamples
        // filled the buffer. The caller gets the start of the whole block.
        std::int64_t at = offset;
        for (std::int32_t k = 0; k < mAudioIds.mCount; ++k) {
            WriterInput* t = nullptr;
            if (FindInput(mAudioIds.mIds[k], &t) != ReturnCodeOk)
                return ReturnCodeNotFound;
            const ReturnCode rc = place(*t, at);
            if (rc != ReturnCodeOk)
                return rc;
            at += mBulkAudioBytes[t->mId];
        }
    } else {
        const ReturnCode rc = place(in, offset);
        if (rc != ReturnCodeOk)
            return rc;
    }
    *pOffset = offset;
    return ReturnCodeOk;
}

ReturnCode Writer::GetFileOffsetFromSampleOffset(WriterInput& in, std::int64_t sampleOffset, std::int64_t* pOffset,
                                                 bool* pModified)
{
    *pOffset = 0;
    *pModified = false;
    const std::int32_t id = in.mId;
    std::int32_t index = 0;
    ReturnCode rc = GetChunkIndexFromSampleOffset(in, sampleOffset, &index);
    if (rc != ReturnCodeOk) {
        Trace(OMEK_QT_SOURCE "Writer::GetFileOffsetFromSampleOffset(): ERROR - GetChunkIndexFromSampleOffset() "
                             "failed! See 'mInt' for return code. Returning failure.",
              rc);
        return rc;
    }
    const std::int64_t recorded = mFileData.mpChunkIndex[id][index];
    // A recorded position other than the shared black data belongs to a chunk the track really
    // has, so it is overwritten in place. An entry that points at the black data must not be
    // reused, because several chunks may refer to that one block.
    if (recorded != 0 && recorded != mFileData.mBlackDataOffset[id]) {
        *pOffset = recorded;
        *pModified = true;
        return ReturnCodeOk;
    }
    // Every group has the same size and every track a fixed place in it. With groups of 12288
    // bytes, a place of 8192, data from 4096 and two chunks already present, the chunk goes to 2 *
    // 12288 + 8192 + 4096 = 36864. The calculation counts chunks as they were added, not by their
    // index.
    const std::int64_t offset = std::int64_t(mFileData.mPhysicalChunkCount[id]) * mInterleaveGroupSize +
                                mChunkGroupOffset[id] + mFileData.mSampleDataOffset;
    mFileData.mpChunkIndex[id][index] = offset;
    // A chunk may fill a gap below the highest index, so the larger of the two is kept. Otherwise
    // the track would seem to end earlier than it does.
    rc = mFileData.SetHighestChunkIndex(id, std::max(mFileData.mHighestChunkIndex[id], index));
    if (rc != ReturnCodeOk) {
        Trace(OMEK_QT_SOURCE "Writer::GetFileOffsetFromSampleOffset(): ERROR - Native::FileData::SetHighestChunkIndex() "
                             "failed! See 'mInt' for return code. Returning failure.",
              rc);
        return rc;
    }
    *pOffset = offset;
    return ReturnCodeOk;
}

ReturnCode Writer::PrimeAudioDiskStorage(WriterInput& in, std::int64_t videoSampleOffset)
{
    // Writes silence into the sound slots of the group that the video is about to reach or has
    // just filled. The space on disk then has defined contents before the sound arrives. Neither
    // the chunk index nor the counts are changed, so the later sound is still treated as a new
    // chunk.
    Trace(OMEK_QT_SOURCE "Writer::PrimeAudioDiskStorage(): entering", videoSampleOffset);
    ReturnCode rc = ReturnCodeOk;
    if (videoSampleOffset < 1) {
        Trace(OMEK_QT_SOURCE "Writer::PrimeAudioDiskStorage(): ERROR - (videoSampleOffset < 1). Returning failure.",
              ReturnCodeInvalidParameter);
        return ReturnCodeInvalidParameter;
    }
    for (std::int32_t k = 0; k < mAudioIds.mCount && rc == ReturnCodeOk; ++k) {
        WriterInput* audio = nullptr;
        if (FindInput(mAudioIds.mIds[k], &audio) != ReturnCodeOk || !mChunk[audio->mId].p)
            continue;
        std::int32_t index = 0;
        // The index comes from the track passed in, video or time code, and is then used for the
        // sound table as well. That relies on all tracks having one chunk in each group.
        rc = GetChunkIndexFromSampleOffset(in, videoSampleOffset, &index);
        if (rc != ReturnCodeOk) {
            Trace(OMEK_QT_SOURCE "Writer::PrimeAudioDiskStorage(): ERROR - GetChunkIndexFromSampleOffset() failed! "
                                 "See 'mInt' for return code. Returning failure.",
                  rc);
            break;
        }
        const std::int32_t aid = audio->mId;
        const std::int64_t entry = index < mFileData.mChunkIndexSize[aid] / 8 ? mFileData.mpChunkIndex[aid][index] : 0;
        if (entry != 0 && entry != mFileData.mBlackDataOffset[aid]) {
            Trace(OMEK_QT_SOURCE "Writer::PrimeAudioDiskStorage(): Audio chunk already valid. Nothing to do.", aid);
            continue;
        }
        const std::int32_t v = mVideoIds.First();
        // The group number is the count of video chunks when the sound lies ahead of the video,
        // because the video chunk of that group is still to come. When the video lies ahead it has
        // just been counted, so 1 is taken off. If that leaves a negative number there is no group
        // to prime.
        const std::int64_t g = ValidId(v) ? (aid < v ? mFileData.mPhysicalChunkCount[v]
                                                     : mFileData.mPhysicalChunkCount[v] - 1)
                                          : 0;
        if (g < 0)
            continue;
        // The track's own buffer serves as the block of zeros. That loses nothing, because without
        // bulk audio a delivery is written in the same call that copies it there.
        std::memset(mChunk[aid].p, 0, mChunk[aid].bytes);
        const std::int64_t at = std::int64_t(mInterleaveGroupSize) * g + mChunkGroupOffset[aid] + mFileData.mSampleDataOffset;
        std::int32_t written = 0;
        rc = WriteBytes(*audio, mChunk[aid].p, mChunkSize[aid], at, &written);
        if (rc != ReturnCodeOk) {
            Trace(OMEK_QT_SOURCE "Writer::PrimeAudioDiskStorage(): ERROR - WriteSamples() failed! See 'mInt' for return "
                                 "code.",
                  rc);
            break;
        }
        GlobalOmekLog.Logf(OmekLogTrace, 0,
                           OMEK_QT_SOURCE "[%d] Writer::PrimeAudioDiskStorage(): chunk at sample offset %lld primed to "
                                          "MUTE for track #%d at location %lld [0x%08llX]. %d\tbytes.",
                           mInstance,
                           static_cast<long long>(QemCore::EditUnit::AudioSampleStart(
                               std::int32_t(videoSampleOffset - 1), double(in.mTimeScale) / in.mMediaSampleDuration,
                               audio->mSampleRate)),
                           aid, static_cast<long long>(at), static_cast<unsigned long long>(at), mChunkSize[aid]);
    }
    Trace(OMEK_QT_SOURCE "Writer::PrimeAudioDiskStorage(): leaving", rc);
    return rc;
}

ReturnCode Writer::GetNumberOfExpectedAudioSamples(std::int32_t id, std::int64_t sampleOffset, std::int32_t* pSamples)
{
    // Tells a client how many samples the next sound chunk needs, or the one at a given offset in
    // a movie with fixed chunks. The result can be -1 with a success code, which means that the
    // video has not written a chunk yet and the length is still open.
    if (!pSamples) {
        Error(OMEK_QT_SOURCE "Writer::GetNumberOfExpectedAudioSamples - !pSamples", __LINE__);
        return ReturnCodeInvalidParameter;
    }
    *pSamples = 0;
    if (sampleOffset < 0 && sampleOffset != -1) {
        Trace(OMEK_QT_SOURCE "Writer::GetNumberOfExpectedAudioSamples(): ERROR - (sampleOffset < 0 && sampleOffset != "
                             "-1)! Returning failure.",
              ReturnCodeInvalidParameter);
        return ReturnCodeInvalidParameter;
    }
    std::lock_guard<std::recursive_mutex> lock(mWriteLock);
    WriterInput* in = nullptr;
    ReturnCode rc = FindInput(id, &in);
    if (rc != ReturnCodeOk) {
        Trace(OMEK_QT_SOURCE "Writer::GetNumberOfExpectedAudioSamples(): ERROR - FindInput() failed! See 'mInt' for "
                             "return code. Returning failure",
              rc);
        return rc;
    }
    std::int32_t index = 0;
    rc = GetChunkIndexFromSampleOffset(*in, sampleOffset, &index);
    if (rc != ReturnCodeOk) {
        Trace(OMEK_QT_SOURCE "Writer::GetNumberOfExpectedAudioSamples(): ERROR - GetChunkIndexFromSampleOffset() "
                             "failed! Unable to determine sample count. See 'mInt' for return code. Returning failure.",
              rc);
        return rc;
    }
    rc = GetNumberOfAudioSamplesForChunk(*in, index, pSamples);
    if (rc != ReturnCodeOk)
        Trace(OMEK_QT_SOURCE "Writer::GetNumberOfExpectedAudioSamples(): ERROR - GetNumberOfAudioSamplesForChunk() "
                             "failed! See 'mInt' for return code.",
              rc);
    return rc;
}

// Works out the length of sound chunk k from the video frames it accompanies. A fixed chunk length
// is returned directly. The result is a number of samples per channel group, not bytes.
ReturnCode Writer::GetNumberOfAudioSamplesForChunk(WriterInput& in, std::int32_t k, std::int32_t* pSamples)
{
    *pSamples = 0;
    if (in.mMediaSamplesPerChunk != -1) {
        *pSamples = in.mMediaSamplesPerChunk;
        return ReturnCodeOk;
    }
    WriterInput* video = nullptr;
    const ReturnCode rc = FindInput(in.mAssociatedTrackId, &video);
    if (rc != ReturnCodeOk) {
        Trace(OMEK_QT_SOURCE "Writer::GetNumberOfAudioSamplesForChunk(): ERROR - FindInput() failed for associated "
                             "video track!  See 'mInt' for return code. Returning failure",
              rc);
        return rc;
    }
    const std::int32_t v = video->mId;
    const auto& stsc = mFileData.mStbl[v].mStsc;
    std::int32_t frames = 0;
    // With one frame to every chunk the answer is known at once. Otherwise the newest video chunk
    // tells how many frames the sound has to cover, which fits a client that delivers sound right
    // after the video chunk has been written.
    if (video->mMediaSamplesPerChunk == 1 && video->mFixedChunking)
        frames = video->mMediaSamplesPerChunk;
    else if (stsc.mEntries == 0) {
        *pSamples = -1;
        return ReturnCodeOk;
    } else
        frames = std::int32_t(stsc.mpData[stsc.mEntries - 1].mSamplesPerChunk);
    // During Finish the last video frames may still be waiting in their buffer and form the final
    // chunk, so their number is used instead.
    if (in.mClosed)
        frames = mChunkCachedSamples[v];
    // Finds the number of the first video frame of the chunk, counted from 0, by adding up the
    // frames of all chunks before it. For one frame per chunk that is the chunk index itself.
    std::int64_t first = 0;
    if (video->mMediaSamplesPerChunk == 1 && video->mFixedChunking)
        first = k;
    else
        for (std::int32_t i = 0; i < k && i < stsc.mEntries; ++i)
            first += stsc.mpData[i].mSamplesPerChunk;
    const double frameRate = double(video->mTimeScale) / video->mMediaSampleDuration;
    std::int64_t samples = 0;
    // Summed frame by frame because the sound of a frame can vary with its position at rates such
    // as 30000/1001. Multiplying an average would drift away from the picture over a long movie.
    for (std::int32_t f = 0; f < frames; ++f)
        samples += QemCore::EditUnit::AudioSampleCount(std::int32_t(first + f), frameRate, in.mSampleRate);
    *pSamples = std::int32_t(samples);
    return ReturnCodeOk;
}

// Says whether a chunk with real data is recorded for a sample offset. A place still showing the
// black data counts as empty. No data is not an error: the call succeeds with false and a file
// offset of -1.
ReturnCode Writer::IsDataAvailable(WriterInput& in, std::int64_t sampleOffset, bool* pAvailable,
                                   std::int64_t* pFileOffset)
{
    *pAvailable = false;
    *pFileOffset = -1;
    std::int32_t index = 0;
    const ReturnCode rc = GetChunkIndexFromSampleOffset(in, sampleOffset, &index);
    if (rc != ReturnCodeOk) {
        Trace(OMEK_QT_SOURCE "Writer::IsDataAvailable(): ERROR - GetChunkIndexFromSampleOffset() failed! See 'mInt' "
                             "for return code.",
              rc);
        return rc;
    }
    const std::int32_t id = in.mId;
    const std::int64_t entry = mFileData.mpChunkIndex[id][index];
    if (index <= mFileData.mHighestChunkIndex[id] && entry != 0 && entry != mFileData.mBlackDataOffset[id]) {
        *pAvailable = true;
        *pFileOffset = entry;
    }
    return ReturnCodeOk;
}

ReturnCode Writer::PreviewSamples(std::int32_t id, std::int64_t sampleOffset, std::int32_t samples, void* pBuffer,
                                  std::int32_t allocated, std::int32_t* pResult)
{
    if (!pResult) {
        Error(OMEK_QT_SOURCE "Writer::PreviewSamples - !pResult", __LINE__);
        return ReturnCodeInvalidParameter;
    }
    *pResult = 0;
    // A null buffer with size 0 is a question for the number of bytes to provide. In that case the
    // result is a byte count, whereas after a real read it is a number of samples.
    const bool sizeOnly = !pBuffer && allocated == 0;
    if ((!pBuffer || !allocated) && !sizeOnly) {
        Error(OMEK_QT_SOURCE "Writer::PreviewSamples - ((!pBuffer || !allocated) && !return_data_size_only)",
              __LINE__);
        return ReturnCodeInvalidParameter;
    }
    WriterInput* in = nullptr;
    ReturnCode rc = FindInput(id, &in);
    if (rc != ReturnCodeOk) {
        Trace(OMEK_QT_SOURCE "Writer::PreviewSamples(): ERROR - FindInput() failed! See 'mInt' for return code.", rc);
        return rc;
    }
    // One call covers one chunk at most. Sound that follows the video has no fixed chunk length,
    // so the rounded-up samples of one video frame are the bound for it.
    const std::int32_t max = in->mMediaType == MajorTypeSound && in->mMediaSamplesPerChunk == -1
                                 ? std::int32_t(std::ceil(in->mAudioSamplesPerVideoFrame))
                                 : in->mMediaSamplesPerChunk;
    if (samples > max) {
        Trace(OMEK_QT_SOURCE "Writer::PreviewSamples(): ERROR - Invalid parameter! Too many samples requested. "
                             "PreviewSamples() may handle only mMediaSamplesPerChunk in one call! See 'mInt' for "
                             "maximum allowed sample count.",
              max);
        return ReturnCodeInvalidParameter;
    }
    std::lock_guard<std::recursive_mutex> lock(mWriteLock);
    bool available = false;
    std::int64_t at = -1;
    rc = IsDataAvailable(*in, sampleOffset, &available, &at);
    if (rc != ReturnCodeOk) {
        Trace(OMEK_QT_SOURCE "Writer::PreviewSamples(): ERROR - IsDataAvailable() failed! See 'mInt' for return code.",
              rc);
        return rc;
    }
    if (sizeOnly) {
        *pResult = available ? mChunkSize[id] : 0;
        return ReturnCodeOk;
    }
    // The whole chunk is read regardless of how many samples were asked for, so the buffer must
    // have room for all of it. A chunk without data leaves the buffer untouched and returns
    // success with a result of 0.
    if (allocated < mChunkSize[id]) {
        Error(OMEK_QT_SOURCE "Writer::PreviewSamples - allocated < mChunkSize[ id ]", __LINE__);
        return ReturnCodeInvalidParameter;
    }
    if (!available)
        return ReturnCodeOk;
    std::int32_t read = 0;
    rc = ReadBytes(*in, pBuffer, mChunkSize[id], at, &read);
    if (rc != ReturnCodeOk) {
        Trace(OMEK_QT_SOURCE "Writer::PreviewSamples(): ERROR - ReadBytes() failed! See 'mInt' for return code.", rc);
        return rc;
    }
    if (in->mMediaType == MajorTypeSound && in->mMediaSamplesPerChunk == -1) {
        std::int32_t index = 0;
        rc = GetChunkIndexFromSampleOffset(*in, sampleOffset, &index);
        if (rc != ReturnCodeOk) {
            Trace(OMEK_QT_SOURCE "Writer::PreviewSamples(): ERROR - GetChunkIndexFromSampleOffset() failed! Unable to "
                                 "determine sample count. See 'mInt' for return code. Returning failure.",
                  rc);
            return rc;
        }
        rc = GetNumberOfAudioSamplesForChunk(*in, index, pResult);
        if (rc != ReturnCodeOk)
            Trace(OMEK_QT_SOURCE "Writer::PreviewSamples(): ERROR - GetNumberOfAudioSamplesForChunk() failed! See "
                                 "'mInt' for return code.",
                  rc);
        return rc;
    }
    *pResult = in->mMediaSamplesPerChunk;
    return ReturnCodeOk;
}

// Receives finished frames from an asynchronous encoder, on a thread of the encoder's choosing,
// and does for them what AddSamples does for directly encoded ones. There is no caller to report
// to, so the first failure is stored for AddSamples and Finish to return.
void Writer::EncoderCallback(const void* pBuffer, std::int32_t size)
{
    std::lock_guard<std::recursive_mutex> lock(mWriteLock);
    Trace(OMEK_QT_SOURCE "Writer::EncoderCallback() - size_local", size);
    auto fail = [&](const char* text, ReturnCode rc) {
        Trace(text, rc);
        if (mEncoderFailure == ReturnCodeOk)
            mEncoderFailure = rc;
    };
    if (!pBuffer || size < 1) {
        Error(OMEK_QT_SOURCE "Writer::EncoderCallback - !pBuffer || size_local < 1", __LINE__);
        return;
    }
    WriterInput* in = nullptr;
    ReturnCode rc = FindInput(mVideoIds.First(), &in);
    if (rc != ReturnCodeOk) {
        fail(OMEK_QT_SOURCE "Writer::EncoderCallback - FindInput() failed", rc);
        return;
    }
    const std::int32_t id = in->mId;
    // Frames are numbered in the order in which they arrive here, behind all written and cached
    // ones. The encoder therefore has to deliver them in file order.
    const std::int64_t sampleOffset = std::int64_t(in->mMediaSampleWritten) + mChunkCachedSamples[id] + 1;
    const void* sample = pBuffer;
    std::int32_t bytes = size;
    QemCore::Blob joined;
    if (IsAvcIntra(in->mMediaSubType)) {
        // For AVC-Intra a buffer of exactly 512 bytes is the header of the next frame, delivered
        // on its own. It is kept and nothing is added to the chunk yet.
        if (size == 512) {
            if (!mEncoderCallbackHeaderCache.Request(size)) {
                fail(OMEK_QT_SOURCE "Writer::EncoderCallback - !mEncoderCallbackHeaderCache.Request( size_local )",
                     ReturnCodeOutOfMemory);
                return;
            }
            std::memcpy(mEncoderCallbackHeaderCache.data, pBuffer, 512);
            return;
        }
        const std::int32_t header = mEncoderCallbackHeaderCache.data ? mEncoderCallbackHeaderCache.size : 0;
        const std::int32_t largest = mEncoder->LargestFrameSize();
        // A frame that exceeds the encoder's largest frame size by 512 bytes or more already
        // carries its header. Otherwise the stored one is put in front, so a 512-byte header and a
        // frame of 500000 bytes become one sample of 500512. The stored header is then dropped, so
        // it serves one frame at most.
        const bool hasHeader = largest > 0 && size > largest && size - largest >= 512;
        if (header > 0 && !hasHeader) {
            if (!joined.Request(header + size)) {
                fail(OMEK_QT_SOURCE "Writer::EncoderCallback - !temp.Request( header_size + size_local", ReturnCodeOutOfMemory);
                return;
            }
            std::memcpy(joined.data, mEncoderCallbackHeaderCache.data, std::size_t(header));
            std::memcpy(joined.data + header, pBuffer, std::size_t(size));
            sample = joined.data;
            bytes = header + size;
        }
        if (header > 0)
            mEncoderCallbackHeaderCache.Allocate(0);
    }
    if (mEncodeVideoTo) {
        if (!OmekCallback::Invoke(mEncodeVideoTo, sample, bytes, 1))
            fail(OMEK_QT_SOURCE "Writer::EncoderCallback - mEncodeVideoTo() failed", ReturnCodeFailure);
        return;
    }
    // A frame that does not fit the chunk is parked in the scratch buffer, so it may not be larger
    // than that buffer, even if the chunk itself had room.
    if (bytes > mScratch.allocated) {
        fail(OMEK_QT_SOURCE "Writer::EncoderCallback - AddVideoSampleToChunk() failed", ReturnCodeAtomTooSmall);
        return;
    }
    bool skipWrite = false;
    rc = AddVideoSampleToChunk(*in, sampleOffset, sample, bytes, &skipWrite);
    if (rc != ReturnCodeOk) {
        fail(OMEK_QT_SOURCE "Writer::EncoderCallback - AddVideoSampleToChunk() failed", rc);
        return;
    }
    if (!skipWrite) {
        // The chunk is written on the encoder's thread while the lock is held. A client thread in
        // AddSamples waits meanwhile, which keeps the order of chunks in the file and in the
        // tables the same.
        rc = WriteCachedChunk(*in, sampleOffset, 1, bytes);
        if (rc != ReturnCodeOk)
            fail(OMEK_QT_SOURCE "Writer::EncoderCallback - WriteSamples() failed", rc);
    }
    Trace(OMEK_QT_SOURCE "Writer::EncoderCallback() - leaving", 0);
}

// --- metadata -------------------------------------------------------------

ReturnCode Writer::WriteSampleDataHeader(QemCore::Blob& blob, std::int64_t& fileOffset, QemCore::UnbufferedIo& io)
{
    // Writes the opening of the sample data: one transfer unit that starts with a 'wide' atom
    // followed by the 'mdat' header. The 8 bytes of 'wide' are a reserve, because UpdateAtomSize
    // can turn the two headers into one with a 64-bit size without moving any data.
    char* p = blob.Request(std::int32_t(Unit));
    if (!p) {
        Trace(OMEK_QT_SOURCE "Writer::WriteSampleDataHeader(): ERROR - QemCore::Blob::Request() failed! See 'mInt' for "
                             "requested byte count.",
              Unit);
        return ReturnCodeOutOfMemory;
    }
    std::memset(p, 0, std::size_t(Unit));
    Atomizer atomizer(*this, std::string(), -1, -1);
    auto* u = reinterpret_cast<std::uint8_t*>(p);
    std::int32_t wide = 0, mdat = 0;
    ReturnCode rc = atomizer.CreateAtom(u, 0, FourCC("wide"), 0, &wide, {});
    if (rc != ReturnCodeOk) {
        Trace(OMEK_QT_SOURCE "Writer::WriteSampleDataHeader(): ERROR - CreateAtom('wide') failed for video track! See "
                             "'mInt' for return code.",
              rc);
        return rc;
    }
    rc = atomizer.CreateAtom(u, wide, FourCC("mdat"), 0, &mdat, {});
    if (rc != ReturnCodeOk) {
        Trace(OMEK_QT_SOURCE "Writer::WriteSampleDataHeader(): ERROR - CreateAtom('mdat') failed for video track! See "
                             "'mInt' for return code.",
              rc);
        return rc;
    }
    if (wide + mdat > Unit) {
        Error(OMEK_QT_SOURCE "Writer::WriteSampleDataHeader(): ERROR - 'atom_size > actual_size'!", __LINE__);
        return ReturnCodeAtomTooSmall;
    }
    auto write = [&](const void* data, std::int32_t bytes, std::int64_t at, const char* seekText) -> ReturnCode {
        if (!io.Seek(at)) {
            GlobalOmekLog.Logf(OmekLogTrace, ReturnCodeIoFailed, seekText, static_cast<unsigned long long>(at));
            return ReturnCodeIoFailed;
        }
        int done = 0;
        if (!io.Write(data, bytes, &done)) {
            Trace(OMEK_QT_SOURCE "Writer::WriteSampleDataHeader(): ERROR - pIo->Write() failed! Returning failure.",
                  ReturnCodeIoFailed);
            return ReturnCodeIoFailed;
        }
        if (done != bytes) {
            GlobalOmekLog.Logf(OmekLogTrace, ReturnCodeIoFailed,
                               OMEK_QT_SOURCE "Writer::WriteSampleDataHeader(): ERROR - pIo->Write() failed! Written "
                                              "bytes do not match expectations. Written: %d, expected: %d.",
                               done, bytes);
            return ReturnCodeIoFailed;
        }
        return ReturnCodeOk;
    };
    rc = write(p, std::int32_t(Unit), fileOffset,
               OMEK_QT_SOURCE "Writer::WriteSampleDataHeader(): ERROR - pIo->Seek() failed for location 0x%08llX! "
                              "Returning failure.");
    if (rc != ReturnCodeOk)
        return rc;
    GlobalOmekLog.Logf(OmekLogTrace, 0,
                       OMEK_QT_SOURCE "Writer::WriteSampleDataHeader(): %d bytes written at file offset %lld.",
                       int(Unit), static_cast<long long>(fileOffset));
    fileOffset += Unit;
    // In modify mode each track's prepared buffer, black or mute, is stored once at the start of
    // the data. Its position is remembered as the mark for places without real data. The buffers
    // must still be as Init left them, which is so because no sample has been accepted yet.
    if (mModify) {
        for (WriterInput& in : mInputs) {
            const std::int32_t id = in.mId;
            if (!mChunk[id].p)
                continue;
            rc = write(mChunk[id].p, mChunkSize[id], fileOffset,
                       OMEK_QT_SOURCE "Writer::WriteSampleDataHeader(): ERROR - pIo->Seek() failed for location "
                                      "0x%08llX! Failed to write BLACK/MUTE data. Returning failure.");
            if (rc != ReturnCodeOk)
                return rc;
            mFileData.mBlackDataOffset[id] = fileOffset;
            GlobalOmekLog.Logf(OmekLogTrace, 0,
                               OMEK_QT_SOURCE "Writer::WriteSampleDataHeader(): %d bytes of BLACK/MUTE data written at "
                                              "file offset %lld.",
                               mChunkSize[id], static_cast<long long>(fileOffset));
            fileOffset += mChunkSize[id];
        }
        // The black data takes the room of one interleave group. Moving the data offset behind it
        // makes the slot calculation start from there, so that no chunk lands on the shared block.
        mFileData.mSampleDataOffset += mInterleaveGroupSize;
        mFileData.mSampleDataSize += mInterleaveGroupSize;
    }
    return ReturnCodeOk;
}

// Rewrites an atom header in place. File access is unbuffered, so the transfer unit around the
// header is read, changed and written back. At least 16 bytes from the start of the atom must lie
// within that unit, which holds for atoms placed on a unit boundary.
ReturnCode Writer::UpdateAtomSize(QemCore::Blob& blob, std::int64_t offset, std::uint32_t type, bool wide,
                                  std::int64_t size, QemCore::UnbufferedIo& io)
{
    char* p = blob.Request(std::int32_t(Unit));
    if (!p) {
        Trace(OMEK_QT_SOURCE "Writer::UpdateAtomSize(): ERROR - QemCore::Blob::Request() failed! See 'mInt' for "
                             "requested byte count.",
              Unit);
        return ReturnCodeOutOfMemory;
    }
    const std::int64_t block = offset / Unit * Unit;
    const std::int64_t within = offset - block;
    if (!io.Seek(block)) {
        GlobalOmekLog.Logf(OmekLogTrace, ReturnCodeIoFailed,
                           OMEK_QT_SOURCE "Writer::UpdateAtomSize(): ERROR - pIo->Seek() failed for location 0x%08llX! "
                                          "Failed to seek to reading location. Returning failure.",
                           static_cast<unsigned long long>(block));
        return ReturnCodeIoFailed;
    }
    unsigned int read = 0;
    if (!io.Read(p, std::int32_t(Unit), &read)) {
        Trace(OMEK_QT_SOURCE "Writer::UpdateAtomSize(): ERROR - pIo->Read() failed! Returning failure.",
              ReturnCodeIoFailed);
        return ReturnCodeIoFailed;
    }
    if (std::int64_t(read) < within + 16) {
        GlobalOmekLog.Logf(OmekLogTrace, ReturnCodeIoFailed,
                           OMEK_QT_SOURCE "Writer::UpdateAtomSize(): ERROR - pIo->Read() failed! Read bytes do not "
                                          "match expectations. Read: %d, expected: %d.",
                           int(read), int(Unit));
        return ReturnCodeIoFailed;
    }
    auto* u = reinterpret_cast<std::uint8_t*>(p) + within;
    // Three forms are possible. Beyond 32 bits the 16 bytes hold one extended header, and size
    // counts from offset. With wide set they hold an 8-byte 'wide' atom and then the real header,
    // so size must exclude those 8 bytes: a range of 1000000 is passed as 999992. Otherwise a
    // plain 8-byte header is written.
    if (size > 0xFFFFFFFFll) {
        P32(u, 1);
        P32(u + 4, type);
        P32(u + 8, std::uint32_t(std::uint64_t(size) >> 32));
        P32(u + 12, std::uint32_t(size));
    } else if (wide) {
        P32(u, 8);
        P32(u + 4, FourCC("wide"));
        P32(u + 8, std::uint32_t(size));
        P32(u + 12, type);
    } else {
        P32(u, std::uint32_t(size));
        P32(u + 4, type);
    }
    if (!io.Seek(block)) {
        GlobalOmekLog.Logf(OmekLogTrace, ReturnCodeIoFailed,
                           OMEK_QT_SOURCE "Writer::UpdateAtomSize(): ERROR - pIo->Seek() failed for location 0x%08llX! "
                                          "Failed to seek to writing location. Returning failure.",
                           static_cast<unsigned long long>(block));
        return ReturnCodeIoFailed;
    }
    int done = 0;
    if (!io.Write(p, std::int32_t(Unit), &done)) {
        Trace(OMEK_QT_SOURCE "Writer::UpdateAtomSize(): ERROR - pIo->Write() failed! Returning failure.",
              ReturnCodeIoFailed);
        return ReturnCodeIoFailed;
    }
    if (done != Unit) {
        GlobalOmekLog.Logf(OmekLogTrace, ReturnCodeIoFailed,
                           OMEK_QT_SOURCE "Writer::UpdateAtomSize(): ERROR - pIo->Write() failed! Written bytes do not "
                                          "match expectations. Written: %d, expected: %d.",
                           done, int(Unit));
        return ReturnCodeIoFailed;
    }
    GlobalOmekLog.Logf(OmekLogTrace, 0, OMEK_QT_SOURCE "Writer::UpdateAtomSize(): %d bytes written at file offset %lld.",
                       done, static_cast<long long>(block));
    return ReturnCodeOk;
}

// Predicts the length that WriteFileMetadata will produce, so that Finish can decide whether the
// reserved area is large enough. It uses the same parts: the aligned head, and for each track with
// chunks the expected size plus 8192 bytes, rounded up. A change to the sizes in one place has to
// be made in the other. A result of -1 means unknown and is treated as not fitting.
std::int64_t Writer::MovieAtomSize(const AtomizerState& state)
{
    Atomizer atomizer(state, std::string(), -1, -1);
    std::int64_t total = Aligned(mSampleDataHeaderSize);
    for (const WriterInput& in : state.mInputs) {
        if (atomizer.GetTrackVirtualChunkCount(in.mId, mModifying) <= 0)
            continue;
        const std::int32_t expected = atomizer.GetTrackExpectedMetadataSize(in.mId);
        if (expected <= 0)
            return -1;
        total += Aligned(std::int64_t(expected) + 8192);
    }
    return total;
}

ReturnCode Writer::WriteFileMetadata(QemCore::Blob& blob, std::int64_t& fileOffset, QemCore::UnbufferedIo& io,
                                     const AtomizerState& state, std::int32_t a, std::int32_t b)
{
    // Writes a complete movie atom at the given offset: a head with the movie-wide atoms, then one
    // block for each track. Every block ends in a filler atom that rounds it to whole transfer
    // units. Finish uses this for the movie and the sidecar thread for its own file, each with a
    // state of its own.
    const std::int32_t head = std::int32_t(Aligned(mSampleDataHeaderSize));
    char* p = blob.Request(head);
    if (!p) {
        Trace(OMEK_QT_SOURCE "Writer::WriteFileMetadata - Blob::Request() failed", head);
        return ReturnCodeOutOfMemory;
    }
    // The target is recognised by its address, so the sidecar has to be passed as the member
    // object itself. Only then does the atomizer get the name of the movie and have its atom
    // locations kept.
    const bool sidecar = &io == &mSidecar;
    Atomizer atomizer(state, sidecar ? mFileName : std::string(), a, b);
    atomizer.mSidecar = sidecar;
    std::memset(p, 0, std::size_t(head));
    auto* u = reinterpret_cast<std::uint8_t*>(p);
    const std::int64_t start = fileOffset;
    std::int32_t used = 0, n = 0;
    ReturnCode rc = atomizer.CreateMoovAtom(u, &n, 0, sidecar);
    if (rc != ReturnCodeOk) {
        Trace(OMEK_QT_SOURCE "Writer::WriteFileMetadata - Atomizer::CreateMoovAtom() failed", rc);
        return rc;
    }
    used += n;
    rc = atomizer.CreateMvhdAtom(u + used, &n, used);
    if (rc != ReturnCodeOk) {
        Trace(OMEK_QT_SOURCE "Writer::WriteFileMetadata - Atomizer::CreateMvhdAtom() failed", rc);
        return rc;
    }
    used += n;
    static const std::uint32_t movieItems[] = {FourCC("mSDO")};
    rc = atomizer.CreateUdtaAtom(u + used, &n, FourCC("moov"), 0, movieItems, 1);
    if (rc != ReturnCodeOk) {
        Trace(OMEK_QT_SOURCE "Writer::WriteFileMetadata - Atomizer::CreateUdtaAtom() failed", rc);
        return rc;
    }
    used += n;
    // The head must leave 8 bytes for the header of the filler atom. An exact fit counts as
    // failure too, since the block could not be closed properly.
    if (used + 8 > head) {
        GlobalOmekLog.Logf(OmekLogTrace, ReturnCodeAtomTooSmall,
                           OMEK_QT_SOURCE "Writer::WriteFileMetadata - offset > actual_size! atom_size: %d, "
                                          "actual_size: %d. Returning failure!",
                           used, head);
        return ReturnCodeAtomTooSmall;
    }
    rc = atomizer.CreateSkipAtom(u + used, &n, head - used);
    if (rc != ReturnCodeOk) {
        Trace(OMEK_QT_SOURCE "Writer::WriteFileMetadata - Atomizer::CreateSkipAtom failed", rc);
        return rc;
    }
    GlobalOmekLog.Logf(OmekLogTrace, 0,
                       OMEK_QT_SOURCE "Writer::WriteFileMetadata - Wrote filler atom. Bytes used: %d, bytes allocated: "
                                      "%d, delta: %d.",
                       used, head, head - used);
    if (!io.Seek(fileOffset)) {
        GlobalOmekLog.Logf(OmekLogTrace, ReturnCodeIoFailed,
                           OMEK_QT_SOURCE "Writer::WriteFileMetadata - pIo->Seek() failed for location 0x%08llX",
                           static_cast<unsigned long long>(fileOffset));
        return ReturnCodeIoFailed;
    }
    int done = 0;
    if (!io.WriteThrottled(p, head, &done, mSidecarDataRate, mSidecarChunkSize)) {
        Error(OMEK_QT_SOURCE "Writer::WriteFileMetadata - pIo->Write() failed", __LINE__);
        return ReturnCodeIoFailed;
    }
    if (done != head) {
        GlobalOmekLog.Logf(OmekLogTrace, ReturnCodeIoFailed,
                           OMEK_QT_SOURCE "Writer::WriteFileMetadata - pIo->Write() failed! Written bytes do not match "
                                          "expectations. Written: %d, expected: %d.",
                           done, head);
        return ReturnCodeIoFailed;
    }
    GlobalOmekLog.Logf(OmekLogTrace, 0, OMEK_QT_SOURCE "Writer::WriteFileMetadata - %d bytes written at file offset %lld.",
                       done, static_cast<long long>(fileOffset));
    fileOffset += head;
    for (const WriterInput& in : state.mInputs) {
        rc = WriteTrackMetadata(blob, fileOffset, io, in.mId, atomizer, start, sidecar);
        if (rc != ReturnCodeOk) {
            Trace(OMEK_QT_SOURCE "Writer::WriteFileMetadata - WriteTrackMetadata() failed", rc);
            return rc;
        }
    }
    // The movie atom receives its final length last, when the sizes of all tracks are known. A
    // failure before this leaves an unfinished atom at the target, which is why Finish keeps an
    // old movie atom intact until this call has succeeded.
    rc = UpdateAtomSize(blob, start, FourCC("moov"), false, fileOffset - start, io);
    if (rc != ReturnCodeOk) {
        Trace(OMEK_QT_SOURCE "Writer::WriteFileMetadata - UpdateAtomSize() failed", rc);
        return rc;
    }
    // Keeps the places of the duration fields so that UpdateFileDuration can patch them later.
    // This runs on the sidecar thread, and Finish reads the result only after it has joined that
    // thread.
    if (sidecar)
        mAtomLocations = atomizer.Locations();
    return ReturnCodeOk;
}

ReturnCode Writer::WriteTrackMetadata(QemCore::Blob& blob, std::int64_t& fileOffset, QemCore::UnbufferedIo& io,
                                      std::int32_t id, Atomizer& atomizer, std::int64_t moovStart, bool sidecar)
{
    // A track without chunks is left out of the movie without an error. MovieAtomSize skips by the
    // same test, which keeps prediction and result in step.
    if (atomizer.GetTrackVirtualChunkCount(id, mModifying) <= 0) {
        Trace(OMEK_QT_SOURCE "Writer::WriteTrackMetadata - virtual_chunk_count <= 0 - ignoring track", id);
        return ReturnCodeOk;
    }
    const std::int32_t expected = atomizer.GetTrackExpectedMetadataSize(id);
    if (expected <= 0) {
        Trace(OMEK_QT_SOURCE "Writer::WriteTrackMetadata - Atomizer::GetTrackExpectedMetadataSize() failed",
              ReturnCodeWrongState);
        return ReturnCodeWrongState;
    }
    // The expected size is an estimate, so 8192 bytes are added before rounding. What the track
    // does not use is covered by a filler atom. An atom that comes out larger than planned is an
    // error, not a reason to write past the block.
    const std::int64_t want = Aligned(std::int64_t(expected) + 8192);
    char* p = want <= INT_MAX ? blob.Request(std::int32_t(want)) : nullptr;
    if (!p) {
        Trace(OMEK_QT_SOURCE "Writer::WriteTrackMetadata - Blob::Request() failed", want);
        return ReturnCodeOutOfMemory;
    }
    GlobalOmekLog.Logf(OmekLogTrace, 0,
                       OMEK_QT_SOURCE "Writer::WriteTrackMetadata - Allocated %d bytes (%.02f MB / %.02f MiB, including "
                                      "%d bytes for alignment) of buffer space for metadata writing of track #%d",
                       int(want), MBOf(want), MiBOf(want), int(want - expected), id);
    std::memset(p, 0, std::size_t(want));
    auto* u = reinterpret_cast<std::uint8_t*>(p);
    std::int32_t used = 0;
    // In a movie the position is given relative to the start of the movie atom. The sidecar gets
    // the plain file offset, which UpdateFileDuration later adds to the base it is told.
    const std::int64_t relative = fileOffset - (sidecar ? 0 : moovStart);
    ReturnCode rc = atomizer.CreateTrakAtom(u, &used, relative, id);
    if (rc != ReturnCodeOk) {
        Trace(OMEK_QT_SOURCE "Writer::WriteTrackMetadata - Atomizer::CreateTrakAtom() failed", rc);
        return rc;
    }
    GlobalOmekLog.Logf(OmekLogTrace, 0,
                       OMEK_QT_SOURCE "Writer::WriteTrackMetadata - CreateTrakAtom() succeeded. Returned atom size: "
                                      "%d, expected: %d.",
                       used, expected);
    if (used + 8 > want) {
        GlobalOmekLog.Logf(OmekLogTrace, ReturnCodeAtomTooSmall,
                           OMEK_QT_SOURCE "Writer::WriteTrackMetadata - offset > actual_size! offset: %d, actual_size: "
                                          "%d. Returning failure!",
                           used, int(want));
        return ReturnCodeAtomTooSmall;
    }
    std::int32_t n = 0;
    rc = atomizer.CreateSkipAtom(u + used, &n, want - used);
    if (rc != ReturnCodeOk) {
        Trace(OMEK_QT_SOURCE "Writer::WriteTrackMetadata - Atomizer::CreateSkipAtom() failed", rc);
        return rc;
    }
    GlobalOmekLog.Logf(OmekLogTrace, 0,
                       OMEK_QT_SOURCE "Writer::WriteTrackMetadata - writing filler atom. Bytes used: %d, bytes "
                                      "allocated: %d, delta: %d.",
                       used, int(want), int(want - used));
    if (!io.Seek(fileOffset)) {
        GlobalOmekLog.Logf(OmekLogTrace, ReturnCodeIoFailed,
                           OMEK_QT_SOURCE "Writer::WriteTrackMetadata - pIo->Seek() failed for location 0x%08llX! "
                                          "Returning failure.",
                           static_cast<unsigned long long>(fileOffset));
        return ReturnCodeIoFailed;
    }
    int done = 0;
    if (!io.WriteThrottled(p, std::int32_t(want), &done, mSidecarDataRate, mSidecarChunkSize)) {
        Error(OMEK_QT_SOURCE "Writer::WriteTrackMetadata - pIo->Write() failed", __LINE__);
        return ReturnCodeIoFailed;
    }
    if (done != want) {
        GlobalOmekLog.Logf(OmekLogTrace, ReturnCodeIoFailed,
                           OMEK_QT_SOURCE "Writer::WriteTrackMetadata - pIo->Write() failed! Written bytes do not match "
                                          "expectations. Written: %d, expected: %d.",
                           done, int(want));
        return ReturnCodeIoFailed;
    }
    GlobalOmekLog.Logf(OmekLogTrace, 0,
                       OMEK_QT_SOURCE "Writer::WriteTrackMetadata - %d bytes written at file offset %lld.", done,
                       static_cast<long long>(fileOffset));
    fileOffset += want;
    return ReturnCodeOk;
}

ReturnCode Writer::FindLongestTrack(std::int32_t* pId)
{
    *pId = 0;
    // Picks the track that reaches furthest, judged by its highest chunk index and its number of
    // chunks together. A later track has to have more chunks to replace an earlier one, so at
    // equal length the first track wins. Without any written chunk nothing is found, and Finish
    // then fails. The id is stored for the atomizer states made afterwards.
    bool got = false;
    std::int32_t bestIndex = -1, bestCount = 0, bestId = 0;
    for (const WriterInput& in : mInputs) {
        const std::int32_t id = in.mId;
        const std::int32_t index = mFileData.mHighestChunkIndex[id], count = mFileData.mPhysicalChunkCount[id];
        GlobalOmekLog.Logf(OmekLogTrace, 0,
                           OMEK_QT_SOURCE "Writer::FindLongestTrack - track #%d: highest chunk index: %d, physical "
                                          "chunk count: %d.",
                           id, index, count);
        if (index >= bestIndex && count > bestCount) {
            bestIndex = index;
            bestCount = count;
            bestId = id;
            got = true;
        }
    }
    // Track id 64, the last one a movie may have, counts as well.
    if (!got || bestId <= 0 || bestId > QEM_QUICKTIME_TRACK_LIMIT) {
        Error(OMEK_QT_SOURCE "Writer::FindLongestTrack - !got_result || highest_chunk_value_track_id <= 0 || "
                             "highest_chunk_value_track_id > QEM_QUICKTIME_TRACK_LIMIT",
              __LINE__);
        return ReturnCodeNotFound;
    }
    GlobalOmekLog.Logf(OmekLogTrace, 0,
                       OMEK_QT_SOURCE "Writer::FindLongestTrack(): Longest track identified. id: %d, highest chunk "
                                      "index: %d, physical chunk count: %d.",
                       bestId, bestIndex, bestCount);
    mLongestTrackId = bestId;
    *pId = bestId;
    return ReturnCodeOk;
}

ReturnCode Writer::UpdateFileDuration(const std::string& fileName, std::int64_t fileOffset, bool isSidecar)
{
    // Corrects the durations in a file that already has its movie atom, without writing that atom
    // again. It needs the atom locations recorded by the sidecar write. The changes are a few
    // bytes at arbitrary positions, so the file is opened a second time through buffered access.
    const std::int64_t start = OmekLog::Counter();
    if (fileName.empty() || fileOffset < 0) {
        Error(OMEK_QT_SOURCE "Writer::UpdateFileDuration - rFilename.empty() || fileOffset < 0", __LINE__);
        return ReturnCodeInvalidParameter;
    }
    Atomizer atomizer(*this, isSidecar ? mFileName : std::string(), -1, -1);
    atomizer.Locations() = mAtomLocations;
    QemCore::BufferedIo io(fileName.c_str(), O_RDWR);
    if (!io.IsOpen()) {
        Error(OMEK_QT_SOURCE "Writer::UpdateFileDuration - !io.Valid()", __LINE__);
        return ReturnCodeIoFailed;
    }
    std::uint8_t data[1024];
    std::int32_t filled = 0;
    AtomLocation& mvhd = mAtomLocations.mMvhd;
    if (mvhd.mOffset >= 0) {
        ReturnCode rc = atomizer.UpdateMvhdAtom(data, &filled, mvhd, sizeof data);
        if (rc != ReturnCodeOk) {
            Trace(OMEK_QT_SOURCE "Writer::UpdateFileDuration - Atomizer::UpdateMvhdAtom() failed", rc);
            return rc;
        }
        if (filled > 0) {
            const std::int64_t at = fileOffset + mvhd.mOffset + mvhd.mBodyOffset;
            if (io.Seek(at, 0) != 0) {
                Error(OMEK_QT_SOURCE "Writer::UpdateFileDuration - io.Seek(mvhd) failed", __LINE__);
                return ReturnCodeIoFailed;
            }
            if (io.Write(data, unsigned(filled)) != filled) {
                Error(OMEK_QT_SOURCE "Writer::UpdateFileDuration - io.Write(mvhd) failed", __LINE__);
                return ReturnCodeIoFailed;
            }
            GlobalOmekLog.Logf(OmekLogTrace, 0,
                               OMEK_QT_SOURCE "Writer::UpdateFileDuration - mvhd - %d bytes written at file offset %lld "
                                              "(0x%llX)",
                               filled, static_cast<long long>(at), static_cast<unsigned long long>(at));
        }
    }
    typedef ReturnCode (Atomizer::*Updater)(std::uint8_t*, std::int32_t*, AtomLocation&, std::int32_t, std::int32_t);
    static const struct {
        Updater updater;
        const char* name;
    } updaters[] = {{&Atomizer::UpdateTkhdAtom, "tkhd"}, {&Atomizer::UpdateElstAtom, "elst"},
                    {&Atomizer::UpdateMdhdAtom, "mdhd"}};
    for (const WriterInput& in : mInputs) {
        const std::int32_t id = in.mId;
        // The three records must be in the same order as the updater table above, because both are
        // addressed with the same index.
        AtomLocation* records[3] = {&mAtomLocations.mTkhd[id], &mAtomLocations.mElst[id], &mAtomLocations.mMdhd[id]};
        for (int k = 0; k < 3; ++k) {
            AtomLocation& loc = *records[k];
            if (loc.mOffset < 0)
                continue;
            // The updater works on a copy of the record. If it or the write fails, the stored
            // record still describes what is in the file; the copy replaces it only after the
            // bytes have been written.
            AtomLocation updated = loc;
            const ReturnCode rc = (atomizer.*updaters[k].updater)(data, &filled, updated, sizeof data, id);
            if (rc != ReturnCodeOk) {
                GlobalOmekLog.Logf(OmekLogTrace, rc,
                                   OMEK_QT_SOURCE "Writer::UpdateFileDuration - (atomizer.*p_updater[%s])( data, "
                                                  "data_filled, atom_new, sizeof( data ), it->mId ) failed",
                                   updaters[k].name);
                return rc;
            }
            std::int64_t at = -1;
            std::uint8_t value[4];
            const void* bytes = data;
            std::int32_t count = filled;
            // New data goes behind the entries already in use: with 3 entries of 12 bytes it lands
            // 36 bytes into the body. If there are no new bytes but the number of entries changed,
            // only the 4-byte count is rewritten. If neither applies, the position stays -1 and
            // the file is not touched.
            if (filled > 0)
                at = fileOffset + loc.mOffset + loc.mBodyOffset + std::int64_t(loc.mUsed) * loc.mEntrySize;
            else if (loc.mValueOffset >= 0 && updated.mUsed != loc.mUsed) {
                P32(value, std::uint32_t(updated.mUsed));
                bytes = value;
                count = 4;
                at = fileOffset + loc.mOffset + loc.mValueOffset;
            }
            if (at >= 0) {
                if (io.Seek(at, 0) != 0) {
                    Error(OMEK_QT_SOURCE "Writer::UpdateFileDuration - io.Seek(data) failed", __LINE__);
                    return ReturnCodeIoFailed;
                }
                if (io.Write(bytes, unsigned(count)) != count) {
                    Error(OMEK_QT_SOURCE "Writer::UpdateFileDuration - io.Write(data) failed", __LINE__);
                    return ReturnCodeIoFailed;
                }
                GlobalOmekLog.Logf(OmekLogTrace, 0,
                                   OMEK_QT_SOURCE "Writer::UpdateFileDuration - %s - %d bytes written at file offset "
                                                  "%lld (0x%llX)",
                                   updaters[k].name, count, static_cast<long long>(at),
                                   static_cast<unsigned long long>(at));
            }
            loc = updated;
        }
    }
    io.Close();
    GlobalOmekLog.Stamp(OmekLogTrace, 0, OMEK_QT_SOURCE "Writer::UpdateFileDuration()", start);
    return ReturnCodeOk;
}

// --- the sidecar ----------------------------------------------------------

ReturnCode Writer::InitSidecar(const char* movieFileName)
{
    // Derives the sidecar's name from the movie's and creates the file. No contents are written
    // here; that waits until SidecarUpdateControl finds enough material. An empty name means that
    // none could be formed, and Init fails.
    if (!movieFileName) {
        Error(OMEK_QT_SOURCE "Writer::InitSidecar - !pFileName", __LINE__);
        return ReturnCodeInvalidParameter;
    }
    mSidecarName = SidecarName(movieFileName);
    GlobalOmekLog.Logf(OmekLogTrace, 0, OMEK_QT_SOURCE "Writer::InitSidecar - sidecar: %s", mSidecarName.c_str());
    if (mSidecarName.empty()) {
        Error(OMEK_QT_SOURCE "Writer::InitSidecar - sidecar.empty()", __LINE__);
        return ReturnCodeUnsupported;
    }
    if (!mSidecar.Create(mSidecarName.c_str(), false)) {
        Error(OMEK_QT_SOURCE "Writer::InitSidecar - UnbufferedIo::Create() failed", __LINE__);
        return ReturnCodeIoFailed;
    }
    return ReturnCodeOk;
}

// Decides during delivery whether the sidecar should be written now. One track acts as the clock,
// the first video or else the first sound track, so that several tracks do not each trigger an
// update. The answer is no while an update is still running.
ReturnCode Writer::SidecarUpdateControl(bool* pUpdate, bool* pIncremental, std::int32_t* pCount, std::int32_t id)
{
    *pUpdate = false;
    *pIncremental = false;
    *pCount = 0;
    if (!mSidecar.IsOpen()) {
        Error(OMEK_QT_SOURCE "Writer::SidecarUpdateControl - mSidecar.IsOpen() failed", __LINE__);
        return ReturnCodeWrongState;
    }
    if (mFinalSidecarDuration <= 0) {
        Error(OMEK_QT_SOURCE "Writer::SidecarUpdateControl - mFinalSidecarDuration <= 0 ", __LINE__);
        return ReturnCodeWrongState;
    }
    const std::int32_t reference = mVideoIds.mCount > 0 ? mVideoIds.First() : mAudioIds.First();
    if (id != reference || mSidecarUpdateInProgress.load())
        return ReturnCodeOk;
    WriterInput* in = nullptr;
    const ReturnCode rc = FindInput(id, &in);
    if (rc != ReturnCodeOk) {
        Trace(OMEK_QT_SOURCE "Writer::FileMetadataUpdateControl - FindInput() failed", rc);
        return ReturnCodeNotFound;
    }
    const double rate = double(in->mTimeScale) / in->mMediaSampleDuration;
    // The one full write comes when more than three seconds of the reference track are on disk: at
    // 25 frames per second, once more than 75 frames are written. The count is the announced final
    // duration, so the tables are laid out ahead for material still to come. pIncremental stays
    // false.
    if (mSidecarFullWritten == 0 && in->mMediaSampleWritten > 3 * rate) {
        *pUpdate = true;
        *pCount = mFinalSidecarDuration;
    }
    return ReturnCodeOk;
}

std::shared_ptr<FileData> Writer::SnapshotTables(std::int32_t reservedFrames) const
{
    // Copies the parts of the file data that the sidecar thread will read, so that it needs no
    // lock while it writes. Only the used part of each table is copied, not the large allocation.
    // Of the per-track sample tables just the sample-to-chunk entries are taken. The caller must
    // hold the write lock; a null result means that memory ran out.
    std::shared_ptr<FileData> s(new (std::nothrow) FileData());
    if (!s)
        return s;
    s->mMoov.mMvhd = mFileData.mMoov.mMvhd;
    s->mSampleDataOffset = mFileData.mSampleDataOffset;
    s->mSampleDataSize = mFileData.mSampleDataSize;
    s->mMetaDataSize = mFileData.mMetaDataSize;
    s->mSampleDataAtomOffset = mFileData.mSampleDataAtomOffset;
    s->mMetaDataAtomOffset = mFileData.mMetaDataAtomOffset;
    for (const WriterInput& in : mInputs) {
        const std::int32_t id = in.mId;
        s->mPhysicalChunkCount[id] = mFileData.mPhysicalChunkCount[id];
        s->mHighestChunkIndex[id] = mFileData.mHighestChunkIndex[id];
        s->mBlackDataOffset[id] = mFileData.mBlackDataOffset[id];
        const std::int32_t chunks = mFileData.mHighestChunkIndex[id] + 1;
        if (mFileData.mpChunkIndex[id] && chunks > 0) {
            s->mpChunkIndex[id].reset(new (std::nothrow) std::int64_t[std::size_t(chunks)]);
            if (!s->mpChunkIndex[id])
                return nullptr;
            std::copy_n(mFileData.mpChunkIndex[id].get(), chunks, s->mpChunkIndex[id].get());
            s->mChunkIndexSize[id] = chunks * 8;
        }
        const auto& stsc = mFileData.mStbl[id].mStsc;
        // The table gets room for the reserved frames as well as the existing entries, so that
        // entries for future chunks can be added to the copy. The additional space is zeroed.
        const std::int32_t room = std::max(stsc.mEntries, reservedFrames) + 2;
        s->mStbl[id].mStsc.mpData.reset(new (std::nothrow) StscEntry[std::size_t(room)]());
        if (!s->mStbl[id].mStsc.mpData)
            return nullptr;
        if (stsc.mEntries > 0)
            std::copy_n(stsc.mpData.get(), stsc.mEntries, s->mStbl[id].mStsc.mpData.get());
        s->mStbl[id].mStsc.mEntries = stsc.mEntries;
        s->mStbl[id].mStsc.mAllocated = room;
        const std::int32_t sizes = std::min(in.mMediaSampleWritten, mFileData.mSampleSizeBytes[id] / 4);
        if (mFileData.mpSampleSize[id] && sizes > 0) {
            s->mpSampleSize[id].reset(new (std::nothrow) std::int32_t[std::size_t(sizes)]);
            if (!s->mpSampleSize[id])
                return nullptr;
            std::copy_n(mFileData.mpSampleSize[id].get(), sizes, s->mpSampleSize[id].get());
            s->mSampleSizeBytes[id] = sizes * 4;
        }
    }
    return s;
}

ReturnCode Writer::WriteSidecar(bool incremental, std::int32_t count, std::int32_t duration)
{
    // Starts the sidecar thread. A request that arrives while one is running is dropped with a
    // success code, because waiting would hold up the client's deliveries.
    if (!mSidecar.IsOpen()) {
        Error(OMEK_QT_SOURCE "Writer::WriteSidecar - !mSidecar.IsOpen()", __LINE__);
        return ReturnCodeWrongState;
    }
    if (mSidecarUpdateInProgress.load()) {
        Trace(OMEK_QT_SOURCE "Writer::WriteSidecar - mSidecarUpdateInProgress - update omitted", 0);
        return ReturnCodeOk;
    }
    // The previous thread has finished its work but must still be joined. Assigning a new thread
    // to a std::thread object that is joinable ends the process.
    if (mSidecarThread.joinable())
        mSidecarThread.join();
    // Set before the thread exists, so that no second update can slip in. Each failure path below
    // has to clear it again, or the sidecar would never be updated and WaitForSidecar would report
    // a wait.
    mSidecarUpdateInProgress = true;
    std::int32_t longest = 0;
    ReturnCode rc = FindLongestTrack(&longest);
    if (rc != ReturnCodeOk) {
        Trace(OMEK_QT_SOURCE "Writer::WriteSidecar - FindLongestTrack() failed", rc);
        mSidecarUpdateInProgress = false;
        return rc;
    }
    std::shared_ptr<FileData> snapshot;
    AtomizerState state;
    {
        // The thread works on a copy of the tables as they stand now; the
        // client's thread goes on appending to its own.
        std::lock_guard<std::recursive_mutex> lock(mWriteLock);
        snapshot = SnapshotTables(count);
        state = MakeAtomizerState();
    }
    if (!snapshot) {
        Error(OMEK_QT_SOURCE "Writer::WriteSidecar - !p_thread", __LINE__);
        mSidecarUpdateInProgress = false;
        return ReturnCodeOutOfMemory;
    }
    // The state still points at the live tables and is redirected to the copy here. It holds a
    // bare pointer, so the shared snapshot is passed to the thread alongside it to keep the tables
    // alive.
    state.mpFileData = snapshot.get();
    // The std::thread constructor reports a lack of resources by throwing. This is caught and
    // turned into a return code, so that a failed sidecar does not break off the recording.
    try {
        mSidecarThread = std::thread(&Writer::RunWriteSidecar, this, incremental, count, duration, snapshot, state);
    } catch (...) {
        Error(OMEK_QT_SOURCE "Writer::WriteSidecar - !p_thread", __LINE__);
        mSidecarUpdateInProgress = false;
        return ReturnCodeOutOfMemory;
    }
    return ReturnCodeOk;
}

void Writer::RunWriteSidecar(bool incremental, std::int32_t count, std::int32_t duration,
                             std::shared_ptr<FileData> snapshot, AtomizerState state)
{
    // Body of the sidecar thread. It writes the whole movie atom from the start of the sidecar
    // file, using the snapshot and not the live tables. Errors can only be logged. The flag is
    // cleared as the very last step, because WriteSidecar treats the thread as finished from then
    // on.
    const std::int64_t start = OmekLog::Counter();
    Trace(OMEK_QT_SOURCE "Writer::RunWriteSidecar - issuing sidecar update...", 0);
    Trace(OMEK_QT_SOURCE "Writer::RunWriteSidecar - incremental", incremental ? 1 : 0);
    if (mSidecar.IsOpen()) {
        QemCore::Blob blob;
        std::int64_t offset = 0;
        const ReturnCode rc = WriteFileMetadata(blob, offset, mSidecar, state, count, duration);
        if (rc != ReturnCodeOk)
            Trace(OMEK_QT_SOURCE "Writer::RunWriteSidecar - WriteFileMetadata() failed", rc);
    } else
        Error(OMEK_QT_SOURCE "Writer::RunWriteSidecar - !mSidecar.IsOpen()", __LINE__);
    snapshot.reset();
    GlobalOmekLog.Stamp(OmekLogTrace, 0, OMEK_QT_SOURCE "Writer::RunWriteSidecar - sidecar update done", start);
    mSidecarUpdateInProgress = false;
}

void Writer::WaitForSidecar()
{
    // Joins the sidecar thread if there is one and may be called repeatedly. Testing the flag
    // alone would not do: the flag is cleared shortly before the thread ends, and a finished
    // thread still has to be joined.
    if (mSidecarUpdateInProgress.load())
        Trace(OMEK_QT_SOURCE "Writer::Finish - waiting for sidecar update to finish...", 0);
    if (mSidecarThread.joinable()) {
        mSidecarThread.join();
        Trace(OMEK_QT_SOURCE "Writer::Finish - done waiting for sidecar update.", 0);
    }
}

// --- finishing ------------------------------------------------------------

ReturnCode Writer::Finish()
{
    // Brings everything still buffered to disk, writes the movie atom and closes the files. It
    // first waits for the sidecar, because its file and atom locations are used below.
    // mFinishTried is set at once so that the destructor does not try a second time after an
    // error.
    mFinishTried = true;
    WaitForSidecar();
    Trace(OMEK_QT_SOURCE "Writer::Finish - flushing caches", 0);
    ReturnCode result = ReturnCodeOk;
    for (WriterInput& in : mInputs) {
        // From here on GetNumberOfAudioSamplesForChunk bases the sound of the last chunk on the
        // video frames still cached.
        in.mClosed = true;
        const std::int32_t id = in.mId;
        const std::uint32_t type = in.mMediaType;
        if (type == MajorTypeVideo && !IsUncompressed(in.mMediaSubType) && mEncoder->IsAsynchronous(in.mMediaSubType)) {
            // The encoder gives out its remaining frames through EncoderCallback. The write lock
            // is not held here, since the callback needs it on another thread.
            ReturnCode rc = mEncoder->Flush(in);
            if (rc != ReturnCodeOk) {
                Trace(OMEK_QT_SOURCE "Writer::Finish - Encoder::Flush() failed", rc);
                return rc;
            }
            if (mEncodeVideoTo)
                continue;
            Trace(OMEK_QT_SOURCE "Writer::Finish - it->mMediaSampleWritten", in.mMediaSampleWritten);
            Trace(OMEK_QT_SOURCE "Writer::Finish - mChunkCachedSamples", mChunkCachedSamples[id]);
            Trace(OMEK_QT_SOURCE "Writer::Finish - it->mMediaSamplePassed", in.mMediaSamplePassed);
            std::int32_t waits = 0;
            for (;;) {
                std::int32_t have = 0;
                {
                    std::lock_guard<std::recursive_mutex> lock(mWriteLock);
                    // A frame that came back is either written, in the chunk, or pending, and each
                    // of these is counted. The loop ends when as many have returned as the client
                    // passed in, or when a frame could not be stored.
                    have = in.mMediaSampleWritten + mChunkCachedSamples[id] + (mPending.mBytes > 0 ? 1 : 0);
                    if (mEncoderFailure != ReturnCodeOk)
                        break;
                }
                if (have >= in.mMediaSamplePassed)
                    break;
                // The wait is bounded by mEncoderWaitSteps pauses of 50 milliseconds, so 100 steps
                // would be about 5 seconds. After that the movie is still completed with the
                // frames that did arrive, but the result reports a failure.
                if (waits++ >= mEncoderWaitSteps) {
                    // Frames that never arrived are lost: the movie is not
                    // what the client delivered.
                    Error(OMEK_QT_SOURCE "Writer::Finish - timeout!", __LINE__);
                    result = ReturnCodeFailure;
                    break;
                }
                Trace(OMEK_QT_SOURCE "Writer::Finish - waiting...", waits);
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            std::lock_guard<std::recursive_mutex> lock(mWriteLock);
            if (mEncoderFailure != ReturnCodeOk && result == ReturnCodeOk) {
                Trace(OMEK_QT_SOURCE "Writer::Finish - an encoded frame could not be written", mEncoderFailure);
                result = mEncoderFailure;
            }
        }
        if (mEncodeVideoTo)
            continue;
        if (type == MajorTypeVideo || type == MajorTypeTimeCode || type == MajorTypeClosedCaption) {
            std::lock_guard<std::recursive_mutex> lock(mWriteLock);
            // Writes the remaining samples, which may take more than one pass: after the first
            // chunk, ResetChunk can move a pending frame into the buffer, and that frame needs a
            // chunk of its own. Each pass empties the buffer or consumes the pending frame, so the
            // loop ends.
            while (mChunkCachedSamples[id] > 0 || (type == MajorTypeVideo && mPending.mBytes > 0)) {
                if (mChunkCachedSamples[id] == 0) {
                    const ReturnCode rc = ResetChunk(in);  // the pending sample becomes the chunk
                    if (rc != ReturnCodeOk)
                        return rc;
                    continue;
                }
                // Removes the cut-off that ties time code and captions to a chunk of the followed
                // track. At the end everything left goes out in one chunk.
                mChunkCachedSamplesLimit[id] = 0;
                const std::int32_t bytes =
                    std::int32_t(std::min<std::int64_t>(mChunkSize[id], Aligned(mChunkCachedBytes[id])));
                const ReturnCode rc =
                    WriteSamples(in, mChunkFirstSampleOffset[id], mChunkCachedSamples[id], mChunk[id].p, bytes);
                if (rc != ReturnCodeOk) {
                    Trace(OMEK_QT_SOURCE "Writer::Finish - WriteSamples() failed", rc);
                    return rc;
                }
            }
        }
    }
    if (mEncodeVideoTo) {
        mDirty = false;
        return result;
    }
    if (mModifyRefused) {
        // The old movie atom still describes the file; a new one would
        // describe chunks that were never written.
        Error(OMEK_QT_SOURCE "Writer::Finish - modification was refused; the file keeps its old movie atom",
              __LINE__);
        mDirty = false;
        return ReturnCodeIoFailed;
    }
    // Applies only if a sidecar was really written, which a recorded location of the movie header
    // shows. Its durations were announced in advance and are now replaced by the real ones. The
    // longest track is determined first because the atomizer state carries its id. A failure is
    // logged and the movie is finished regardless.
    if (mSidecar.IsOpen() && mSidecarFinalUpdate && mAtomLocations.mMvhd.mOffset >= 0) {
        Trace(OMEK_QT_SOURCE "Writer::Finish - updating file duration", 0);
        std::int32_t longest = 0;
        FindLongestTrack(&longest);
        const ReturnCode rc = UpdateFileDuration(mSidecarName, 0, true);
        if (rc != ReturnCodeOk)
            Trace(OMEK_QT_SOURCE "Writer::Finish - UpdateFileDuration() failed", rc);
    }
    if (!mMovie.IsOpen()) {
        Error(OMEK_QT_SOURCE "Writer::Finish - !mMovie.IsOpen()", __LINE__);
        return ReturnCodeWrongState;
    }
    if (mWriteFailed) {
        // A movie atom written now would describe chunks the disk refused:
        // the file keeps what it has (a movie atom written before, or none).
        Error(OMEK_QT_SOURCE "Writer::Finish - a write of the movie failed; no movie atom is written over it",
              __LINE__);
        mMovie.Close();
        if (mSidecar.IsOpen())
            mSidecar.Close();
        mDirty = false;
        return ReturnCodeIoFailed;
    }
    Trace(OMEK_QT_SOURCE "Writer::Finish(): File dirty - writing metadata.", 0);
    std::int32_t longest = 0;
    ReturnCode rc = FindLongestTrack(&longest);
    if (rc != ReturnCodeOk) {
        Trace(OMEK_QT_SOURCE "Writer::Finish(): ERROR - FindLongestTrack() failed! See 'mInt' for return code. "
                             "Returning failure.",
              rc);
        return rc;
    }
    // In the slot layout the end follows from the number of groups of the longest track, so places
    // of shorter tracks in the last group are included. In the other layout it is simply the end
    // of the written bytes.
    const std::int64_t end = SlotLayout() ? std::int64_t(mFileData.mPhysicalChunkCount[longest]) * mInterleaveGroupSize +
                                                mFileData.mSampleDataOffset
                                          : std::int64_t(mFileData.mSampleDataOffset) + mFileData.mSampleDataSize;
    // The sample data atom reaches from its own start to the end of the
    // last chunk.
    const std::int64_t size = end - mFileData.mSampleDataAtomOffset;
    // When modifying an existing movie the size may grow but not shrink, because the old sample
    // data atom can hold more than this calculation covers. For a new file the calculated value is
    // taken either way.
    if (size != mFileData.mSampleDataSize && (size > mFileData.mSampleDataSize || !mModifying)) {
        GlobalOmekLog.Logf(OmekLogTrace, 0,
                           OMEK_QT_SOURCE "Writer::Finish(): Patching FileData::mSampleDataSize from 0x%08llX to "
                                          "0x%08llX bytes.",
                           static_cast<unsigned long long>(mFileData.mSampleDataSize),
                           static_cast<unsigned long long>(size));
        mFileData.mSampleDataSize = size;
    }
    // Made after the size has been settled and the longest track found, because the state takes
    // copies. The file data is referred to by pointer, so the metadata position set below is still
    // seen through it.
    const AtomizerState state = MakeAtomizerState();
    const std::int64_t moovSize = MovieAtomSize(state);
    bool atEnd = mMetaDataAtEnd;
    if (!atEnd && (moovSize < 0 || moovSize > mFileData.mMetaDataSize)) {
        // A movie atom that does not fit the reserved area goes behind the
        // sample data; the area stays free space.
        Trace(OMEK_QT_SOURCE "Writer::Finish - movie atom larger than its reserve - written behind the sample data",
              moovSize);
        atEnd = true;
    }
    if (mModifying && mOldMoovOffset >= 0) {
        // The old movie atom stays until the new one is complete: the new
        // one goes behind everything the file holds.
        std::int64_t length = 0;
        mMovie.Length(&length);
        atEnd = true;
        // The largest of the file length, the end of the chunks and the end of the old movie atom,
        // so the new atom overlaps none of them. Until it is complete the old atom remains valid.
        mFileData.mMetaDataAtomOffset =
            Aligned(std::max<std::int64_t>({length, end, mOldMoovOffset + mOldMoovSize}));
    } else if (atEnd)
        mFileData.mMetaDataAtomOffset = Aligned(mFileData.mSampleDataAtomOffset + mFileData.mSampleDataSize);
    QemCore::Blob blob;
    std::int64_t offset = mFileData.mMetaDataAtomOffset;
    // Moves the local offset to the end of the movie atom, while mMetaDataAtomOffset keeps its
    // start. The two -1 values mean that the movie is described as it stands, without the
    // announced length that a sidecar uses.
    rc = WriteFileMetadata(blob, offset, mMovie, state, -1, -1);
    if (rc != ReturnCodeOk) {
        Trace(OMEK_QT_SOURCE "Writer::Finish(): ERROR - WriteFileMetadata() failed! See 'mInt' for return code.", rc);
        return rc;
    }
    if (mModifying && mOldMoovOffset >= 0) {
        // Now the old movie atom becomes free space.
        rc = UpdateAtomSize(blob, mOldMoovOffset, FourCC("free"), false, mOldMoovSize, mMovie);
        if (rc != ReturnCodeOk) {
            Trace(OMEK_QT_SOURCE "Writer::Finish - UpdateAtomSize('free') failed", rc);
            return rc;
        }
        mOldMoovOffset = -1;
    }
    const std::int64_t written = offset - mFileData.mMetaDataAtomOffset;
    // The movie atom is shorter than the reserve, so the rest becomes free space again and the
    // atoms join up to the start of the sample data. Both lengths are multiples of the transfer
    // unit, as WriteFreeSpaceHeader requires.
    if (!atEnd && written < mFileData.mMetaDataSize) {
        rc = WriteFreeSpaceHeader(blob, offset, mFileData.mMetaDataSize - written, mMovie);
        if (rc != ReturnCodeOk) {
            Trace(OMEK_QT_SOURCE "Writer::Finish(): ERROR - WriteFreeSpaceHeader() failed! See 'mInt' for return code.",
                  rc);
            return rc;
        }
    }
    if (atEnd && mFileData.mMetaDataAtomOffset > mFileData.mSampleDataAtomOffset + mFileData.mSampleDataSize) {
        // The sample data atom reaches up to the movie atom.
        mFileData.mSampleDataSize = mFileData.mMetaDataAtomOffset - mFileData.mSampleDataAtomOffset;
    }
    // Below 4 GiB the 'wide' atom stays in front and the sample data size is given without its 8
    // bytes. From there on both headers merge into one with a 64-bit size. This comes after the
    // movie atom because the data size may have been extended just before.
    const bool wide = std::int64_t(mFileData.mSampleDataOffset) + mFileData.mSampleDataSize < (std::int64_t(1) << 32);
    GlobalOmekLog.Logf(OmekLogTrace, 0,
                       OMEK_QT_SOURCE "Writer::Finish(): About to update size of 'mdat' atom. "
                                      "mFileData.mMetaDataAtomOffset: 0x%08llX, mFileData.mMetaDataSize: %d [0x%08X] "
                                      "bytes, mFileData.mSampleDataAtomOffset: 0x%08llX, mFileData.mSampleDataOffset: "
                                      "%d [0x%08X] bytes , mFileData.mSampleDataSize: 0x%08llX.",
                       static_cast<unsigned long long>(mFileData.mMetaDataAtomOffset), mFileData.mMetaDataSize,
                       unsigned(mFileData.mMetaDataSize),
                       static_cast<unsigned long long>(mFileData.mSampleDataAtomOffset), mFileData.mSampleDataOffset,
                       unsigned(mFileData.mSampleDataOffset),
                       static_cast<unsigned long long>(mFileData.mSampleDataSize));
    rc = UpdateAtomSize(blob, mFileData.mSampleDataAtomOffset, FourCC("mdat"), wide,
                        wide ? mFileData.mSampleDataSize - 8 : mFileData.mSampleDataSize, mMovie);
    if (rc != ReturnCodeOk) {
        Trace(OMEK_QT_SOURCE "Writer::Finish(): ERROR - UpdateAtomSize('mdat') failed! See 'mInt' for return code.",
              rc);
        return rc;
    }
    Trace(OMEK_QT_SOURCE "Writer::Finish(): Closing file...", 0);
    mMovie.Close();
    if (mSidecar.IsOpen())
        mSidecar.Close();
    Trace(OMEK_QT_SOURCE "Writer::Finish(): File closed.", 0);
    mDirty = false;
    // Success of the last steps does not hide an earlier problem: frames that were lost or could
    // not be stored are still reported here, although the file was completed and closed.
    return result;
}

}  // namespace Native
}  // namespace QemQuickTime
