// The native movie writer: Init, the chunk layout of each track and the file set-up.
#include "omek/quicktime/native/QTNativeWriterShared.h"

namespace QemQuickTime {
namespace Native {

// Prepares the writer for AddSamples, which refuses to work until mInitialized is set. The steps
// depend on each other: InitChunks settles the samples per chunk and estimates the size of the
// tables, InitChunkIndices sizes the tables from the former and InitFile reserves space from the
// latter.
ReturnCode Writer::Init(const char* fileName, const char* options)
{
    ReturnCode rc = ReturnCodeOk;
    if (mInitialized) {
        Error(OMEK_QT_SOURCE "Writer::Init - already initialized", __LINE__);
        return ReturnCodeWrongState;
    }
    // When the video goes to a callback, no file, index or sidecar is needed and the file name may
    // be null. The chunks are still set up, because that step opens the encoder and allocates its
    // scratch buffer.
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
    // Must be asked before Create, which can bring the file into being and so hide whether there
    // was a movie to modify.
    const bool exists = mMovie.Exists(fileName, true);
    if (mSidecarEnabled) {
        WriterInput* video = nullptr;
        // The sidecar is switched off, with a trace, when the video is not ProRes, and Init goes
        // on. This comes before the flags below that depend on mSidecarEnabled.
        if (FindInputByType(MajorTypeVideo, &video) == ReturnCodeOk && video && !IsProResCodec(video->mMediaSubType)) {
            Trace(OMEK_QT_SOURCE "Writer::Init - sidecar not supported for the requested media type - disabled",
                  std::int64_t(video->mMediaSubType));
            mSidecarEnabled = false;
        }
    }
    // A request to modify a file that does not exist becomes the creation of a new one; InitFile
    // then takes the path for new files.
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
    // Both flags must be set before InitChunks, which reads them to size the chunks. Bulk audio
    // depends on mModify, not on mModifying, so a request to modify keeps separate audio chunks
    // even if the file turns out to be new.
    mBulkAudio = !mModify && !mSidecarEnabled;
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
    // Comes after InitFile, so the sidecar is started when the movie itself has been set up
    // successfully.
    if (mSidecarEnabled) {
        rc = InitSidecar(fileName);
        if (rc != ReturnCodeOk) {
            Trace(OMEK_QT_SOURCE "Writer::Init - InitSidecar() failed", rc);
            return rc;
        }
    }
    // Set as the last step, so a failed Init leaves the writer refusing samples.
    mInitialized = true;
    return ReturnCodeOk;
}

// Allocates the chunk of a track and gives it a place in the interleave group, behind the chunks
// already allocated. text is the message for a failed allocation, since each caller logs its own.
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
    // The writer rounds sizes up, so bytes behind the samples can reach the file. Clearing the
    // buffer keeps old memory contents out of it.
    std::memset(p, 0, got);
    mChunk[id].p = static_cast<std::uint8_t*>(p);
    mChunk[id].bytes = got;
    // The size granted is used from here on and not the size requested. The chunk can thus hold
    // more than was asked for, and the group offset advances by the same amount.
    mChunkSize[id] = std::int32_t(got);
    mChunkGroupOffset[id] = groupOffset;
    groupOffset += std::int32_t(got);
    return ReturnCodeOk;
}

// Sets up the chunks in the order of mInputs. Sound, timecode and caption tracks can take their
// chunking from another track, so that track has to stand before them in the list or they read
// values that are not settled yet.
ReturnCode Writer::InitChunks()
{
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
    // Allocated after the loop, because mBulkAudioSize is the sum over the audio tracks. Unit is
    // added so that the fill can still be rounded up for the write at the end of the buffer.
    if (mBulkAudio && mAudioIds.mCount > 0) {
        const std::int64_t size = Aligned(std::int64_t(mBulkAudioSize) + Unit);
        Trace(OMEK_QT_SOURCE "Writer::InitChunks - mBulkAudioSize", mBulkAudioSize);
        std::size_t got = 0;
        // A size beyond INT_MAX is not requested at all and ends in the same failure as a refused
        // allocation.
        void* p = size <= INT_MAX ? allocatePageAligned(std::size_t(size), got) : nullptr;
        if (!p) {
            Trace(OMEK_QT_SOURCE "Writer::InitChunks - QemCore::Aligned::Malloc() failed", size);
            return ReturnCodeOutOfMemory;
        }
        std::memset(p, 0, got);
        mBulkAudioBuffer.p = static_cast<std::uint8_t*>(p);
        mBulkAudioBuffer.bytes = got;
    }
    // The distance from one interleave group to the next: the sum of the chunk sizes that the
    // tracks have added.
    mInterleaveGroupSize = groupOffset;
    return ReturnCodeOk;
}

// Decides how many encoded frames go into a chunk and how large the chunk is. Frames vary in size,
// so it works with a target size for the usual count and the largest size for what must fit.
ReturnCode Writer::InitEncodedVideoChunking(WriterInput& in, std::int64_t* pBytes)
{
    const std::uint32_t c = in.mMediaSubType;
    // The encoder has to be open before it can be asked for frame sizes.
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
    // AddSamples encodes into this buffer, so it must take the largest frame the encoder can
    // return.
    if (!mScratch.Request(largest)) {
        Trace(OMEK_QT_SOURCE "Writer::InitVideoChunk - mScratch.Request() failed", largest);
        return ReturnCodeOutOfMemory;
    }
    // The memory for a chunk grows with the picture: 720 x 576 gets 2 MiB, 1920 x 1080 gets 4 MiB
    // and 3840 x 2160 gets 8 MiB. Exceeding one of the two dimensions is enough for the next step.
    const std::int32_t budget = (in.mWidth > 2048 || in.mHeight > 1556) ? 8 * MiB
                                : (in.mWidth > 720 || in.mHeight > 576) ? 4 * MiB
                                                                        : 2 * MiB;
    // With a sidecar the sample size is constant, so the count is based on the largest frame and
    // the chunk is an exact multiple of it. A budget of 4194304 bytes and a largest frame of
    // 900000 give 4 frames and a chunk of 3600000 bytes. Count and limit are equal, so the chunk
    // is written when it is exactly full.
    if (mSidecarEnabled) {
        const std::int32_t configured = GetWriterConfig().mSidecarSamplesPerChunk;
        std::int32_t spc = configured > 0 ? (configured < 2 ? 1 : configured) : budget / largest;
        if (spc < 1)
            spc = 1;
        in.mMediaSamplesPerChunk = spc;
        *pBytes = std::int64_t(largest) * spc;
        in.mSamplesPerChunkLimit = spc;
    } else {
        std::int32_t spc = budget / target;
        *pBytes = budget;
        // If the budget cannot hold even one frame of the largest size, the chunk is made just
        // large enough for that frame. Otherwise AddVideoSampleToChunk would refuse it as a frame
        // that no chunk can hold.
        if (budget / target < 1 || budget / largest < 1) {
            *pBytes = largest;
            spc = 1;
            Trace(OMEK_QT_SOURCE "Writer::InitVideoChunk - rInput.mMediaSamplesPerChunk", spc);
            Trace(OMEK_QT_SOURCE "Writer::InitVideoChunk - samples_per_chunk_min", budget / largest);
        }
        // Half a second of frames at most: 30000 / 1001 * 0.5 = 14.98 gives 14. At 1 frame a
        // second the result is 0, and it is raised to 1 so that a chunk has at least one frame.
        std::int32_t limit = std::int32_t(double(in.mTimeScale) / in.mMediaSampleDuration * 0.5);
        if (limit < 1)
            limit = 1;
        in.mSamplesPerChunkLimit = limit;
        // The expected count is the smaller of what fits and what the time limit allows. With a
        // target of 500000 bytes and 4 MiB, 8 frames fit, so 8 is used with a limit of 14. Small
        // frames can still fill the chunk up to the limit.
        in.mMediaSamplesPerChunk = std::min(spc, limit);
    }
    // Tells the tracks that follow this video that the number of samples may differ from chunk to
    // chunk.
    in.mFixedChunking = false;
    in.mMaxSampleSize = largest;
    // For these formats the largest size is also announced as the sample size. The others keep the
    // value the input came with.
    if (!IsImx(c) && !IsHdv(c) && !IsXdcamHd422(c) && (IsNativeWriterFormat(c) || mWriteForcedCbr))
        in.mMediaSampleSize = largest;
    // Each frame needs a 4 byte entry in the sample size table. The limit is used and not the
    // expected count, so the estimate leans to the large side: 56 bytes for a limit of 14.
    in.mSampleTableBytesPerChunk += 4 * in.mSamplesPerChunkLimit;
    // UpdateVideoSampleMetadata fills the sync, offset and dependency tables for the same group of
    // codecs, so the estimate has to grow for them. A limit of 14 adds 238 bytes a chunk.
    if (IsLongGopCodec(c))
        in.mSampleTableBytesPerChunk += 17 * in.mSamplesPerChunkLimit;
    return ReturnCodeOk;
}

// Sets up the chunk of a video track. Uncompressed video has a fixed number of samples of known
// size; encoded video gets its layout from InitEncodedVideoChunking.
ReturnCode Writer::InitVideoChunk(WriterInput& in, std::int32_t& groupOffset)
{
    const std::int32_t id = in.mId;
    mVideoIds.Add(id);
    // -1 means that the caller left the count open. It is settled first, because the size of an
    // uncompressed chunk is multiplied from it.
    if (in.mMediaSamplesPerChunk == -1)
        in.mMediaSamplesPerChunk = 1;
    // The bytes that one chunk adds to the tables whatever it contains. InitEncodedVideoChunking
    // adds the part that depends on the samples, so this assignment must come before that call.
    in.mSampleTableBytesPerChunk = mChunkOffsetEntrySize + 12;
    const std::uint32_t c = in.mMediaSubType;
    std::int64_t bytes = 0;
    if (IsUncompressed(c)) {
        bytes = std::int64_t(in.mMediaSamplesPerChunk) * in.mMediaSampleSize;
        // No limit applies to uncompressed video, whose deliveries are whole chunks.
        // InitAudioChunk takes the larger of count and limit, so the 0 does no harm there.
        in.mSamplesPerChunkLimit = 0;
    } else {
        const ReturnCode rc = InitEncodedVideoChunking(in, &bytes);
        if (rc != ReturnCodeOk)
            return rc;
    }
    // Room for one Unit is kept below INT_MAX, since the size may still be rounded up.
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
    // When modifying, the chunk starts out as black picture data, not as the zeros from
    // AllocateChunk. MakeBlack changes uncompressed formats it knows and leaves others as they
    // are.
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

// Sets up the chunk of a sound track. With a sample count given, that count is used; otherwise the
// chunk is made to last as long as the chunk of a video track.
ReturnCode Writer::InitAudioChunk(WriterInput& in, std::int32_t& groupOffset)
{
    const std::int32_t id = in.mId;
    mAudioIds.Add(id);
    in.mSampleTableBytesPerChunk = mChunkOffsetEntrySize + 12;
    std::int64_t samples = 0, estimateSamples = 0;
    if (in.mMediaSamplesPerChunk != -1) {
        samples = estimateSamples = in.mMediaSamplesPerChunk;
    } else {
        WriterInput* video = nullptr;
        ReturnCode rc = ReturnCodeOk;
        // A track named by the caller must exist and must be video, as the frame duration is
        // needed. Without a name a video track is looked up by type. Either way a movie without
        // video cannot leave the count open.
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
        // Stored back so that a track found by type counts as the followed track from now on.
        in.mAssociatedTrackId = video->mId;
        // Sound samples per video frame, which need not be whole: 48000 Hz at 30000 / 1001 frames
        // a second is 1601.6. mMediaSamplesPerChunk stays at -1 in this case, and ChunkRate relies
        // on that to recognise it.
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
        // Rounded up so that a frame with the larger share of samples fits: 1602 for 1601.6. The
        // chunk is sized for the most frames a video chunk can have, the estimate for the expected
        // number. With 8 expected and a limit of 14 that is 22428 samples of space and 12816 for
        // the estimate.
        const std::int64_t perFrame = std::int64_t(std::ceil(spvf));
        samples = perFrame * std::max(video->mMediaSamplesPerChunk, video->mSamplesPerChunkLimit);
        estimateSamples = perFrame * video->mMediaSamplesPerChunk;
    }
    const std::int64_t bytes = samples * in.mMediaSampleSize;
    // The product of two 32 bit values is checked in 64 bits, before it is narrowed for the
    // allocation. The bound lies well below INT_MAX, which also leaves room for the sums over
    // several tracks.
    if (bytes < 1 || bytes > INT_MAX / 4) {
        Error(OMEK_QT_SOURCE "Writer::InitAudioChunk - chunk bytes out of range", __LINE__);
        return ReturnCodeInputInvalid;
    }
    // The track gets no memory of its own, because its data goes into the shared buffer that
    // InitChunks allocates later. mChunkSize then serves DeliverSound as the limit for one
    // delivery, and the group offset still advances, so that the file layout has a place for the
    // track.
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
    // At least 1, because the estimate divides by this value.
    EstimateSampleTables(in, std::max<std::int64_t>(estimateSamples, 1));
    return ReturnCodeOk;
}

// Settles an open sample count for tracks that accompany another one. A count given by the caller
// is kept, a track without a partner gets 1, and otherwise the layout of the followed track is
// copied. withLimit also copies its upper limit.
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
    // The result is returned even though the count is already a usable 1. The callers finish their
    // set-up and return the failure at the end.
    return found;
}

// Adds the expected table size of one track to the space that InitFile reserves in front of the
// sample data.
void Writer::EstimateSampleTables(const WriterInput& in, std::int64_t samplesPerChunk)
{
    // A track of unknown length allows no estimate, so the metadata of the whole movie goes behind
    // the sample data. Otherwise 1000 samples at 8 a chunk count as 126 chunks, and with 76 table
    // bytes a chunk that adds 9576 bytes. The extra chunk covers a last one that is not full.
    if (in.mMediaSampleCount == 0)
        mMetaDataAtEnd = true;
    else
        mMetaDataEstimate +=
            (std::int64_t(in.mMediaSampleCount) / samplesPerChunk + 1) * in.mSampleTableBytesPerChunk;
}

// Sets up the chunk of a timecode track, with the sample count of the followed track if it has
// none of its own. The chunk limit of that track is not taken over.
ReturnCode Writer::InitTimeCodeChunk(WriterInput& in, std::int32_t& groupOffset)
{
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
    // The failed search is reported here, after the chunk and the estimate are complete;
    // InitChunks then stops with it.
    if (found != ReturnCodeOk)
        Trace(OMEK_QT_SOURCE "Writer::InitTimeCodeChunk - FindInput() failed for the followed track", found);
    return found;
}

// Sets up the chunk of a caption track. The size of a packet may be unknown until the first one
// arrives, so the chunk is sized with an assumed size per sample.
ReturnCode Writer::InitClosedCaptionChunk(WriterInput& in, std::int32_t& groupOffset)
{
    const std::int32_t id = in.mId;
    mCaptionIds.Add(id);
    const ReturnCode found = FollowChunking(in, true);
    // Constant sizes must be known before the first sample, so the format has to be given and
    // cannot be detected later. The sizes include the 8 byte atom header, which
    // AddClosedCaptionSampleToChunk subtracts again: 10 leaves 2 bytes and 263 leaves 255.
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
    const std::int32_t perSample = in.mMediaSampleSize == -1 ? 255 : std::max(in.mMediaSampleSize, 10);
    // The followed video may put more samples into a chunk than expected, up to its limit, and the
    // captions have to keep pace. With 8 expected and a limit of 14 there is space for 14.
    const std::int32_t samples = std::max(in.mMediaSamplesPerChunk, in.mSamplesPerChunkLimit);
    // Caption packets can differ in size, so a 4 byte size entry is counted for each sample up to
    // the limit.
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

namespace {

// Chunks a second of a track: its samples a chunk, or for sound without a
// fixed count its samples a video frame.
ReturnCode ChunkRate(const WriterInput& in, double* pCps)
{
    // Converted to double, so that the divisions below keep their fraction. A media type that is
    // not listed leaves the result at the caller's 0, which InitChunkIndices refuses.
    const double ts = in.mTimeScale, dur = in.mMediaSampleDuration;
    switch (in.mMediaType) {
    case MajorTypeVideo:
    case MajorTypeTimeCode:
    case MajorTypeClosedCaption:
        *pCps = ts / (dur * in.mMediaSamplesPerChunk);
        break;
    case MajorTypeSound:
        // A derived sound track has no count of its own, and one chunk is taken per video frame.
        // 48000 / (1601.6 * 1) gives 29.97 chunks a second. This is more than a chunk of several
        // frames needs, so the table comes out larger, not smaller.
        if (in.mMediaSamplesPerChunk == -1 && in.mAudioSamplesPerVideoFrame > 0.0)
            *pCps = ts / (in.mAudioSamplesPerVideoFrame * dur);
        else if (in.mMediaSamplesPerChunk != -1)
            *pCps = ts / (dur * in.mMediaSamplesPerChunk);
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
    return ReturnCodeOk;
}

}  // namespace

// Allocates the chunk offset table, the sample to chunk table and, where sizes vary, the sample
// size table. They are made large enough for a day of recording at once, so they need not grow
// while samples are written. It needs the sample counts settled by InitChunks.
ReturnCode Writer::InitChunkIndices()
{
    for (WriterInput& in : mInputs) {
        const std::int32_t id = in.mId;
        double cps = 0.0;
        const ReturnCode rc = ChunkRate(in, &cps);
        if (rc != ReturnCodeOk)
            return rc;
        // A chunk of more than a second still needs a table for a day.
        const std::int64_t chunksPerSecond = cps > 0.0 ? std::max<std::int64_t>(1, std::int64_t(std::floor(cps + 0.5))) : 0;
        if (chunksPerSecond <= 0) {
            Error(OMEK_QT_SOURCE "Writer::InitChunkIndices - (chunks_per_second <= 0)", __LINE__);
            return ReturnCodeInputInvalid;
        }
        // 4 chunks a second give 345600 entries.
        const std::int64_t entries = std::max<std::int64_t>(chunksPerSecond, 1) * 86400;
        // Tested with 12 bytes an entry, the larger of the two entry sizes used below, so the 8
        // byte table fits as well. 2071 chunks a second still pass and 2072 are refused.
        if (entries * 12 > INT_MAX) {
            Trace(OMEK_QT_SOURCE "Writer::InitChunkIndices(): ERROR - new ChunkIndexEntry[] failed! See 'mInt' for "
                                 "number of requested bytes. Returning failure.",
                  entries * 8);
            return ReturnCodeOutOfMemory;
        }
        mFileData.mpChunkIndex[id].reset(new (std::nothrow) std::int64_t[std::size_t(entries)]());
        if (!mFileData.mpChunkIndex[id]) {
            Trace(OMEK_QT_SOURCE "Writer::InitChunkIndices(): ERROR - new ChunkIndexEntry[] failed! See 'mInt' for "
                                 "number of requested bytes. Returning failure.",
                  entries * 8);
            return ReturnCodeOutOfMemory;
        }
        // Stored in bytes, while mAllocated below counts entries. Code that checks an index
        // against this size has to divide by the entry size first.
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
        // Sound is left out here, and so are formats whose samples have one constant size.
        // UpdateVideoSampleMetadata takes a null table as the sign that no sizes are to be
        // recorded.
        if (HasSampleSizeTable(in.mMediaSubType, mWriteForcedCbr) && in.mMediaType != MajorTypeSound) {
            // One entry per sample, so the count is multiplied by the samples per chunk: 8 *
            // 345600 = 2764800 entries, or 11059200 bytes. A count of -1 is taken as 1.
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

// Establishes where metadata and sample data lie in the file. For an existing movie the positions
// come from the parser; for a new one the space is laid out here and the headers are written.
ReturnCode Writer::InitFile(const char* fileName)
{
    ReturnCode rc = ReturnCodeOk;
    QemCore::Blob blob;
    if (mModifying) {
        // The parser fills the same mFileData that the writer goes on to use, so the chunks added
        // later continue the tables of the existing movie. InitChunkIndices has run before and
        // provided the storage.
        mParser.SetFileData(&mFileData);
        rc = mParser.Parse(fileName);
        if (rc != ReturnCodeOk) {
            Trace(OMEK_QT_SOURCE "Writer::InitFile(): ERROR - Native::Parser::Parse() failed! See 'mInt' for return "
                                 "code.",
                  rc);
            return rc;
        }
        // Both atoms must have been found, and each must be at least as large as its own 8 byte
        // header. Without the two positions there is no telling where new data may go.
        if (mFileData.mMetaDataAtomOffset == -1 || mFileData.mSampleDataAtomOffset == -1 ||
            mFileData.mMetaDataSize < 8 || mFileData.mSampleDataSize < 8) {
            Trace(OMEK_QT_SOURCE "Writer::InitFile(): ERROR - (mFileData.mMetaDataAtomOffset == -1 || "
                                 "mFileData.mSampleDataAtomOffset == -1 || mFileData.mMetaDataSize < 8  || "
                                 "mFileData.mSampleDataSize < 8)! Returning failure.",
                  ReturnCodeInvalidAtoms);
            return ReturnCodeInvalidAtoms;
        }
        // The position in the file decides and replaces what the estimate in InitChunks had set.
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
    // With metadata at the end the sample data atom starts at offset 0 and nothing is reserved.
    if (mMetaDataAtEnd) {
        mFileData.mMetaDataSize = 0;
        mFileData.mMetaDataAtomOffset = 0;
    } else {
        // The estimate from InitChunks plus a fixed reserve, rounded up so that the sample data
        // behind it starts at an aligned offset. The space is filled with a 'skip' atom, which
        // readers pass over until the real metadata takes its place.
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
    // The sample data atom follows the reserved space directly. With 65536 bytes reserved it
    // starts at 65536, and its first sample comes mSampleDataHeaderSize bytes later.
    mFileData.mSampleDataAtomOffset = mMetaDataAtEnd ? 0 : mFileData.mMetaDataSize;
    mFileData.mSampleDataOffset = (mMetaDataAtEnd ? 0 : mFileData.mMetaDataSize) + mSampleDataHeaderSize;
    // The size of an atom includes its own header, so the size starts with the header and not with
    // 0.
    mFileData.mSampleDataSize += mSampleDataHeaderSize;
    // A copy is passed, so that mSampleDataAtomOffset keeps pointing to the start of the atom
    // whatever the call does with its offset.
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

// Writes a 'skip' atom of the given size at fileOffset and moves fileOffset behind it. It works in
// blocks, so a large reserve does not need a buffer of its full size. size should be aligned, as
// InitFile passes it: the rounded block is then no larger than size.
ReturnCode Writer::WriteFreeSpaceHeader(QemCore::Blob& blob, std::int64_t& fileOffset, std::int64_t size,
                                        QemCore::UnbufferedIo& io)
{
    std::int64_t step = size >= 100000000 ? 100000000 : size >= 10000000 ? 10000000 : size >= 1000000 ? 1000000 : 1;
    step = Aligned(step);
    // A remainder smaller than a block is not written separately. The size in the atom header
    // covers it nevertheless, and fileOffset moves on by the full size.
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
    // The size field has 32 bits. For a larger atom QuickTime puts 1 there and the real size in
    // the 8 bytes after the type, which makes the header 16 bytes long. InitFile stays below
    // INT_MAX and so gets the short form.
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
        // The header belongs at the start of the first block. The same buffer is used for the
        // rest, so it is cleared once after that; 16 bytes cover the longer of the two header
        // forms.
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
        // A write can succeed and still store fewer bytes, for instance on a full disk. The atom
        // would then be incomplete, so this counts as a failure.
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

// Fills a buffer with black for the two uncompressed formats it knows. Other formats are left as
// they are and reported as success, so InitVideoChunk can call it for any codec.
ReturnCode Writer::MakeBlack(void* pBuffer, std::int32_t allocated, std::uint32_t fourCC)
{
    // The size must be even, because '2vuy' data is written in pairs of bytes.
    if (!pBuffer || allocated <= 0 || allocated % 2 != 0) {
        Error(OMEK_QT_SOURCE "Writer::MakeBlack(): ERROR - (!pBuffer || allocated <= 0 || allocated %2 != 0)! "
                             "Returning failure.",
              __LINE__);
        return ReturnCodeInvalidParameter;
    }
    auto* b = static_cast<std::uint8_t*>(pBuffer);
    // In '2vuy' colour and brightness bytes alternate, starting with colour. 0x80 is the neutral
    // colour value; zeros throughout would show as green and not as black.
    if (fourCC == FourCC("2vuy")) {
        for (std::int32_t i = 0; i + 1 < allocated; i += 2) {
            b[i] = 0x80;
            b[i + 1] = 0x00;
        }
    } else if (fourCC == FourCC("v210")) {
        static const std::uint8_t group[8] = {0x00, 0x02, 0x00, 0x20, 0x00, 0x00, 0x08, 0x00};
        // Whole groups of 8 bytes are written. If the size is no multiple of 8, the last bytes
        // keep their value, which is 0 after AllocateChunk.
        for (std::int32_t i = 0; i + 8 <= allocated; i += 8)
            std::memcpy(b + i, group, 8);
    }
    return ReturnCodeOk;
}

}  // namespace Native
}  // namespace QemQuickTime
