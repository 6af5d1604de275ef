// The native movie writer: sample delivery into the chunk buffers and the sample tables of each sample.
#include "omek/quicktime/native/QTNativeSampleTables.h"
#include "omek/quicktime/native/QTNativeWriterShared.h"

namespace QemQuickTime {
namespace Native {

// Takes one delivery for track id and either leaves it cached in the track's chunk or writes the
// chunk out. CheckDelivery accepts or refuses it, DeliverSample copies or encodes the data by
// media type, and WriteCachedChunk runs unless DeliverSample asked to skip it. Sample numbers
// count from 1; a sampleOffset of -1 asks for the next number of the track.
ReturnCode Writer::AddSamples(std::int32_t id, std::int64_t sampleOffset, std::int32_t samples, const void* pBuffer,
                              std::int32_t bytes)
{
    // Taken before the checks, so mTimeSpent includes the wait for the lock. The time is added at
    // the very end: a call that fails or that finishes early through done leaves mTimeSpent as it
    // was.
    const std::int64_t start = OmekLog::Counter();
    if (!pBuffer) {
        Trace(OMEK_QT_SOURCE "Writer::AddSamples(): ERROR - Invalid parameter: '!pBuffer'! Returning failure.",
              ReturnCodeNullBuffer);
        return ReturnCodeNullBuffer;
    }
    // -1 is the one negative offset let through, because it is replaced further down by the next
    // sample number; -2 is refused here. An empty delivery is refused too, whether it has no
    // samples or no bytes.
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
    rc = CheckDelivery(*in, sampleOffset, samples);
    if (rc != ReturnCodeOk)
        return rc;
    // Cached samples are not yet part of mMediaSampleWritten, so both counts are needed. With 10
    // samples written and 3 cached, the new sample gets number 14. The sum is formed under the
    // lock, because both counts are shared chunk state.
    if (sampleOffset == -1)
        sampleOffset = std::int64_t(mChunkCachedSamples[id]) + in->mMediaSampleWritten + 1;
    bool skipWrite = false, done = false;
    // bytes goes in by address because DeliverTimeCode may replace it with the size of the
    // converted sample, and guard goes in by reference because the asynchronous path releases it
    // for a while. done ends the call with nothing counted; skipWrite still counts the samples but
    // leaves the chunk unwritten in this call.
    rc = DeliverSample(*in, sampleOffset, samples, pBuffer, &bytes, guard, &skipWrite, &done);
    if (rc != ReturnCodeOk || done)
        return rc;
    // Counts samples as soon as they are accepted, also while they still sit in the cache. Sample
    // numbers are not derived from this count but from the written and cached counts.
    in->mMediaSamplePassed += samples;
    if (mSidecar.IsOpen())
        UpdateSidecarAfterDelivery(*in);
    if (!skipWrite) {
        // guard already holds this mutex. The second lock by the same thread works because the
        // mutex is recursive; with a plain mutex it would deadlock.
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

// Checks a delivery against the limits of its track before any data is copied or encoded, so a
// refusal leaves chunk and tables unchanged. AddSamples calls it with the offset as the caller
// gave it, before -1 is replaced.
ReturnCode Writer::CheckDelivery(const WriterInput& input, std::int64_t sampleOffset, std::int32_t samples)
{
    const std::int32_t id = input.mId;
    const std::uint32_t type = input.mMediaType;
    // The limit is 10368000 samples, a day at 120 samples a second. It applies to video; the other
    // media types pass here with larger offsets.
    if (type == MajorTypeVideo && sampleOffset > 24ll * 3600 * 120) {
        Error(OMEK_QT_SOURCE "Writer::AddSamples - p_input->mMediaType == MajorTypeVideo && sampleOffset > 24 * "
                             "3600 * 120",
              __LINE__);
        return ReturnCodeUnsupported;
    }
    // A sample count of 0 means that the length was not announced, and the test is skipped.
    // Otherwise cached samples count as used: with a maximum of 100, 90 written and 8 cached, 2
    // more samples pass and 3 are refused. The sum is formed in 64 bits so that it cannot wrap.
    if (input.mMediaSampleCount > 0 && std::int64_t(input.mMediaSampleWritten) + mChunkCachedSamples[id] + samples >
                                           std::int64_t(input.mMediaSampleCount)) {
        GlobalOmekLog.Logf(OmekLogTrace, ReturnCodeUnknownProperty,
                           OMEK_QT_SOURCE "Writer::AddSamples(): ERROR - Too many samples passed! Max: %d, current: "
                                          "%d, passed: %d. Returning failure.",
                           int(input.mMediaSampleCount), input.mMediaSampleWritten + mChunkCachedSamples[id], samples);
        return ReturnCodeUnknownProperty;
    }
    if (type == MajorTypeVideo) {
        std::lock_guard<std::recursive_mutex> lock(mWriteLock);
        // An asynchronous encoder has no caller to report a failed write to, so the failure is
        // picked up from mEncoderFailure at the next video delivery. While it is set, video
        // deliveries return it; sound, timecode and captions are not stopped by it.
        if (mEncoderFailure != ReturnCodeOk) {
            Trace(OMEK_QT_SOURCE "Writer::AddSamples - an encoded frame could not be written", mEncoderFailure);
            return mEncoderFailure;
        }
    }
    return ReturnCodeOk;
}

// Routes the data by media type and reports the outcome through two flags that the caller has set
// to false. pDone means that nothing is left to do, pSkipWrite that the data was taken but no
// chunk is to be written now. With both false the caller writes the chunk. guard must be locked on
// entry and is locked again on return.
ReturnCode Writer::DeliverSample(WriterInput& input, std::int64_t sampleOffset, std::int32_t samples,
                                 const void* pBuffer, std::int32_t* pBytes,
                                 std::unique_lock<std::recursive_mutex>& guard, bool* pSkipWrite, bool* pDone)
{
    // When mEncodeVideoTo is set, the output goes to that callback and not into a movie. Sound,
    // timecode and captions are then accepted and dropped with success, so a caller can deliver
    // the same tracks in both modes.
    switch (input.mMediaType) {
    case MajorTypeClosedCaption: {
        *pDone = bool(mEncodeVideoTo);
        if (*pDone)
            return ReturnCodeOk;
        const ReturnCode rc = AddClosedCaptionSampleToChunk(input, sampleOffset, pBuffer, *pBytes, pSkipWrite);
        if (rc != ReturnCodeOk)
            Trace(OMEK_QT_SOURCE "Writer::AddSamples - AddClosedCaptionSampleToChunk() failed", rc);
        return rc;
    }
    case MajorTypeSound:
        *pDone = bool(mEncodeVideoTo);
        return *pDone ? ReturnCodeOk : DeliverSound(input, pBuffer, *pBytes, pSkipWrite);
    case MajorTypeTimeCode:
        *pDone = bool(mEncodeVideoTo);
        return *pDone ? ReturnCodeOk : DeliverTimeCode(input, sampleOffset, pBuffer, pBytes, pSkipWrite);
    case MajorTypeVideo:
        // Uncompressed video is tested first, since it needs no call into mEncoder at all.
        if (IsUncompressed(input.mMediaSubType))
            return DeliverUncompressedVideo(input, samples, pBuffer, *pBytes, pDone);
        if (mEncoder->IsAsynchronous(input.mMediaSubType)) {
            // The encoder gets a copy of the input, because the original may be changed by other
            // threads as soon as the lock is released.
            const WriterInput snapshot = input;
            // The lock must be free during the call: an encoder thread that needs mWriteLock to
            // store a finished frame could otherwise block while the encoder waits for it. It is
            // taken again before the result is looked at, since AddSamples goes on to change
            // shared state.
            guard.unlock();
            const ReturnCode rc = mEncoder->EncodeVideoAsynchronous(pBuffer, *pBytes, snapshot);
            guard.lock();
            if (rc != ReturnCodeOk)
                Trace(OMEK_QT_SOURCE "Writer::AddSamples - Encoder::EncodeVideoAsynchronous() failed", rc);
            *pDone = bool(mEncodeVideoTo);
            *pSkipWrite = true;
            // The frame may not be encoded yet at this point, so skipWrite was set to keep
            // AddSamples from writing a chunk for it.
            return rc;
        }
        return DeliverEncodedVideo(input, sampleOffset, pBuffer, *pBytes, pSkipWrite, pDone);
    default:
        return ReturnCodeUnknownMediaType;
    }
}

// Stores one delivery of sound. In bulk mode the tracks are appended one after another to a shared
// buffer, which goes to disk in a single write; otherwise the delivery is a whole chunk of its own
// track and is written by the same AddSamples call.
ReturnCode Writer::DeliverSound(WriterInput& input, const void* pBuffer, std::int32_t bytes, bool* pSkipWrite)
{
    const std::int32_t id = input.mId;
    if (mBulkAudio) {
        // Three conditions are checked together: the delivery fits the chunk size planned by
        // InitAudioChunk, it fits the rest of the shared buffer, and the track has not delivered
        // already in this round. A second delivery before the round is written would break the one
        // block per track layout.
        if (bytes > mChunkSize[id] || bytes > mBulkAudioSize - mBulkAudioFill || mBulkAudioBytes[id] != 0) {
            Error(OMEK_QT_SOURCE "Writer::AddSamples - audio does not fit the bulk audio buffer", __LINE__);
            return ReturnCodeAtomTooSmall;
        }
        Sse2CopyMemory(mBulkAudioBuffer.p + mBulkAudioFill, pBuffer, std::size_t(bytes));
        mBulkAudioBytes[id] = bytes;
        mBulkAudioFill += bytes;
        ++mBulkAudioDeliveries;
        // The round is written when as many deliveries as audio tracks have come in and the
        // current one belongs to the last track in mAudioIds. With tracks 2 and 3, track 2 is held
        // back and track 3 triggers the write of both. The last track therefore has to be
        // delivered last.
        const bool last = id == mAudioIds.mIds[mAudioIds.mCount - 1];
        *pSkipWrite = !(mBulkAudioDeliveries >= mAudioIds.mCount && last);
        return ReturnCodeOk;
    }
    return CopyIntoChunk(id, pBuffer, bytes);
}

// Copies to the start of the chunk, replacing what was there, and leaves the cached counts alone.
// It suits data that arrives as a complete chunk: WriteCachedChunk then sees no cached bytes and
// uses the caller's offset, sample count and size.
ReturnCode Writer::CopyIntoChunk(std::int32_t id, const void* pBuffer, std::int32_t bytes)
{
    if (bytes > mChunkSize[id]) {
        Error(OMEK_QT_SOURCE "Writer::AddSamples - bytes > mChunkSize[ id ]", __LINE__);
        return ReturnCodeAtomTooSmall;
    }
    Sse2CopyMemory(mChunk[id].p, pBuffer, std::size_t(bytes));
    return ReturnCodeOk;
}

// Turns a BCD timecode into the frame number that a timecode track stores, then either collects it
// with others in the chunk or places it there alone for an immediate write.
ReturnCode Writer::DeliverTimeCode(WriterInput& input, std::int64_t sampleOffset, const void* pBuffer,
                                   std::int32_t* pBytes, bool* pSkipWrite)
{
    const std::int32_t id = input.mId;
    // The BCD value is read as exactly 4 bytes; a shorter buffer would be read past its end.
    // Further bytes are ignored.
    if (*pBytes < 4) {
        Error(OMEK_QT_SOURCE "Writer::AddSamples - timecode sample below 4 bytes", __LINE__);
        return ReturnCodeInvalidParameter;
    }
    // Applies when audio is modified and the first audio track has a lower id than the first video
    // track. A failure here is logged and the timecode is still stored.
    if (mModifyAudio && mAudioIds.mCount > 0 && mAudioIds.First() < mVideoIds.First()) {
        const ReturnCode prime = PrimeAudioDiskStorage(input, sampleOffset);
        if (prime != ReturnCodeOk)
            Trace(OMEK_QT_SOURCE "Writer::AddSamples(): ERROR - PrimeAudioDiskStorage() failed! See 'mInt' for "
                                 "return code.",
                  prime);
    }
    // memcpy is used because pBuffer has no guaranteed alignment for a 32 bit read.
    std::uint32_t bcd = 0;
    std::memcpy(&bcd, pBuffer, 4);
    std::int32_t sample = 0;
    ReturnCode rc = CreateTimeCodeSampleFromBcdTimeCode(id, bcd, &sample);
    if (rc != ReturnCodeOk) {
        Trace(OMEK_QT_SOURCE "Writer::AddSamples(): ERROR - CreateTimeCodeSampleFromBcdTimeCode() failed! See "
                             "'mInt' for return code.",
              rc);
        return rc;
    }
    // Collecting is needed as soon as a chunk can hold more than one sample or its sample count
    // can vary. Just a fixed chunking of one sample goes the direct way below.
    if (input.mMediaSamplesPerChunk > 1 || !input.mFixedChunking) {
        rc = AddTimeCodeSampleToChunk(input, sampleOffset, &sample, 4, pSkipWrite);
        if (rc != ReturnCodeOk) {
            Trace(OMEK_QT_SOURCE "Writer::AddSamples - AddTimeCodeSampleToChunk() failed", rc);
            return rc;
        }
    } else {
        // The sample is the whole chunk. The cached counts stay at 0, so WriteCachedChunk takes
        // its size from bytes, which is why the size of the caller's buffer is replaced by 4.
        std::memcpy(mChunk[id].p, &sample, 4);
        *pBytes = 4;
    }
    return ReturnCodeOk;
}

// Hands raw frames to the callback if there is one, or places them in the chunk. One delivery
// makes up a whole chunk here, whatever number of samples it has.
ReturnCode Writer::DeliverUncompressedVideo(WriterInput& input, std::int32_t samples, const void* pBuffer,
                                            std::int32_t bytes, bool* pDone)
{
    const std::int32_t id = input.mId;
    if (mEncodeVideoTo) {
        *pDone = true;
        // The size passed on is cut to the chunk size, so a larger buffer, for instance one with
        // padding at its end, reaches the callback without the excess.
        if (!OmekCallback::Invoke(mEncodeVideoTo, pBuffer, std::min(mChunkSize[id], bytes), samples)) {
            Error(OMEK_QT_SOURCE "Writer::AddSamples - mEncodeVideoTo() failed", __LINE__);
            return ReturnCodeFailure;
        }
        return ReturnCodeOk;
    }
    return CopyIntoChunk(id, pBuffer, bytes);
}

// Encodes one frame into mScratch and passes it on to the callback or the chunk. The encoder may
// place the frame behind some leading bytes, so the data starts at outOffset and not at the start
// of mScratch.
ReturnCode Writer::DeliverEncodedVideo(WriterInput& input, std::int64_t sampleOffset, const void* pBuffer,
                                       std::int32_t bytes, bool* pSkipWrite, bool* pDone)
{
    std::int32_t encoded = 0, outOffset = 0;
    ReturnCode rc =
        mEncoder->EncodeVideo(mScratch.data, &encoded, &outOffset, mScratch.allocated, pBuffer, bytes, input);
    if (rc != ReturnCodeOk) {
        Trace(OMEK_QT_SOURCE "Writer::AddSamples - Encoder::EncodeVideo() failed", rc);
        return rc;
    }
    // The encoder's results are used for pointer arithmetic below, so they are checked against the
    // buffer first. The addition is done in 64 bits because two large int32 values could wrap and
    // pass the test.
    if (encoded < 0 || outOffset < 0 || std::int64_t(outOffset) + encoded > mScratch.allocated) {
        Error(OMEK_QT_SOURCE "Writer::AddSamples - encoded frame outside the scratch buffer", __LINE__);
        return ReturnCodeFailure;
    }
    if (mEncodeVideoTo) {
        *pDone = true;
        if (!OmekCallback::Invoke(mEncodeVideoTo, mScratch.data + outOffset, mScratch.allocated, encoded)) {
            Error(OMEK_QT_SOURCE "Writer::AddSamples - mEncodeVideoTo() failed", __LINE__);
            return ReturnCodeFailure;
        }
        return ReturnCodeOk;
    }
    // The encoder took the frame but produced no output for this call. That is no error; there is
    // just nothing to add to the chunk.
    if (encoded == 0) {
        *pSkipWrite = true;
        return ReturnCodeOk;
    }
    std::int32_t length = encoded;
    if (mWriteForcedCbr) {
        // With forced constant size a frame is padded up to mMediaSampleSize. Both the padded
        // frame must fit behind outOffset and the encoded one must not be larger than the constant
        // size, or the length passed to memset would be negative and turn into a huge unsigned
        // value.
        if (input.mMediaSampleSize > mScratch.allocated - outOffset || encoded > input.mMediaSampleSize) {
            Error(OMEK_QT_SOURCE "Writer::AddSamples - p_input->mIsForcedCbr && p_input->mMediaSampleSize > "
                                 "mScratch.GetCapacity()",
                  __LINE__);
            return ReturnCodeAtomTooSmall;
        }
        // mScratch is reused, so without the zeros the padding would hold remains of an earlier
        // frame. A frame of 900 bytes in a sample size of 1000 gets 100 zero bytes and is stored
        // with length 1000.
        std::memset(mScratch.data + outOffset + encoded, 0, std::size_t(input.mMediaSampleSize - encoded));
        length = input.mMediaSampleSize;
    }
    std::lock_guard<std::recursive_mutex> lock(mWriteLock);
    rc = AddVideoSampleToChunk(input, sampleOffset, mScratch.data + outOffset, length, pSkipWrite);
    if (rc != ReturnCodeOk)
        Trace(OMEK_QT_SOURCE "Writer::AddSamples - AddVideoSampleToChunk() failed", rc);
    return rc;
}

// Asks SidecarUpdateControl whether the sidecar is due and starts its update. Failures are logged
// and not returned: the movie goes on even if its sidecar cannot be refreshed.
void Writer::UpdateSidecarAfterDelivery(const WriterInput& input)
{
    bool update = false, incremental = false;
    std::int32_t count = 0;
    const ReturnCode control = SidecarUpdateControl(&update, &incremental, &count, input.mId);
    if (control != ReturnCodeOk)
        Trace(OMEK_QT_SOURCE "Writer::AddSamples - SidecarUpdateControl() failed", control);
    else if (update) {
        // Records the state the sidecar is written for, before WriteSidecar starts. AddSamples
        // calls this ahead of its own chunk write, so the number excludes samples which that write
        // is about to add.
        mSidecarFullWritten = input.mMediaSampleWritten;
        mSidecarFullCount = count;
        const ReturnCode started = WriteSidecar(incremental, count, mFinalSidecarDuration);
        if (started != ReturnCodeOk)
            Trace(OMEK_QT_SOURCE "Writer::AddSamples - WriteSidecar() failed", started);
    }
}

// Chooses where the data of a write comes from: samples collected in the chunk, the shared audio
// buffer, or a single delivery that fills the chunk. The order of the tests matters, because
// collected samples have their own first offset and count, and the values of the latest delivery
// would be wrong for them.
ReturnCode Writer::WriteCachedChunk(WriterInput& in, std::int64_t sampleOffset, std::int32_t samples,
                                    std::int32_t bytes)
{
    const std::int32_t id = in.mId;
    if (mChunkCachedBytes[id] > 0) {
        // A limit above 0 is set when more samples were collected than the chunk of the followed
        // track has. With 13 collected and a limit of 12, the chunk is written as 12 samples. A
        // limit of 0 means that the collected count is used.
        const std::int32_t n = mChunkCachedSamplesLimit[id] > 0 ? mChunkCachedSamplesLimit[id] : mChunkCachedSamples[id];
        // The size is rounded up for unbuffered file access, but not beyond the chunk size. The
        // same is done for a single delivery below.
        const std::int32_t b = std::int32_t(std::min<std::int64_t>(mChunkSize[id], Aligned(mChunkCachedBytes[id])));
        return WriteSamples(in, mChunkFirstSampleOffset[id], n, mChunk[id].p, b);
    }
    // The whole round of audio tracks goes out in one write, on behalf of the track that completed
    // it.
    if (in.mMediaType == MajorTypeSound && mBulkAudio && mBulkAudioFill > 0)
        return WriteSamples(in, sampleOffset, samples, mBulkAudioBuffer.p, std::int32_t(Aligned(mBulkAudioFill)));
    const std::int32_t b = std::int32_t(std::min<std::int64_t>(mChunkSize[id], Aligned(bytes)));
    return WriteSamples(in, sampleOffset, samples, mChunk[id].p, b);
}

// Appends an encoded frame to the chunk and decides whether the chunk is due. It is due when the
// frame no longer fits, when it reaches mSamplesPerChunkLimit frames, or while a frame is pending.
// With a limit of 14, frames 1 to 13 set pSkipWrite and frame 14 clears it.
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
    // The frame fits an empty chunk but not the space left in this one. The frames collected so
    // far must be written first, and the new one waits in mScratch.
    if (std::int64_t(mChunkCachedBytes[id]) + bytes > mChunkSize[id]) {
        // With constant sample sizes the chunk is laid out for a whole number of frames, so
        // running out of space means that the counts no longer agree with the layout.
        if (mWriteForcedCbr) {
            Error(OMEK_QT_SOURCE "Writer::AddVideoSampleToChunk - mWriteForcedCbr && mChunkCachedBytes[ id ] + bytes "
                                 "> mChunkSize[ id ]",
                  __LINE__);
            return ReturnCodeWrongState;
        }
        // mPending keeps a size and a sample number but no address, so the frame has to stand at
        // the start of mScratch. Source and target can overlap when the encoder left a small
        // offset, hence memmove and not memcpy.
        if (sample != mScratch.data) {
            Error(OMEK_QT_SOURCE "Writer::AddVideoSampleToChunk - pBuffer != mScratch.GetBuffer()", __LINE__);
            std::memmove(mScratch.data, sample, std::size_t(bytes));
        }
        // The frame is not counted as cached and gets no table entries here. Clearing pSkipWrite
        // makes AddSamples write the chunk that was too full for it.
        mPending.mBytes = bytes;
        mPending.mSampleOffset = sampleOffset;
        *pSkipWrite = false;
        return ReturnCodeOk;
    }
    Sse2CopyMemory(mChunk[id].p + mChunkCachedBytes[id], sample, std::size_t(bytes));
    // Must run before mChunkCachedSamples is raised: the table index of the frame is derived from
    // the written and cached counts, and a count that already included this frame would move its
    // entry one place on.
    const ReturnCode rc = UpdateVideoSampleMetadata(in, sampleOffset, sample, bytes);
    // The chunk is written under the number of its first sample, so the number is kept when the
    // chunk is empty and left alone for the frames after it.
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

// Records what the movie's sample tables need to know about one frame: its size, and for long GOP
// codecs its sync, composition offset and dependency entries. It has to be called once per frame
// in storage order, because the sync and offset tables are appended to.
ReturnCode Writer::UpdateVideoSampleMetadata(WriterInput& in, std::int64_t sampleOffset, const void* pSample,
                                             std::int32_t bytes)
{
    if (!pSample || sampleOffset < 1 || bytes == 0) {
        Error(OMEK_QT_SOURCE "Writer::UpdateVideoSampleMetadata - invalid parameter(s)", __LINE__);
        return ReturnCodeInvalidParameter;
    }
    const std::int32_t id = in.mId;
    // Zero based position in the track, one less than the sample number when frames arrive without
    // gaps: with 10 written and 3 cached it is 13 for sample 14.
    const std::int64_t index = std::int64_t(in.mMediaSampleWritten) + mChunkCachedSamples[id];
    if (mFileData.mpSampleSize[id]) {
        // mSampleSizeBytes is in bytes and an entry takes 4, so the division gives the number of
        // entries.
        if (index >= mFileData.mSampleSizeBytes[id] / 4) {
            Error(OMEK_QT_SOURCE "Writer::UpdateVideoSampleMetadata - sample size table full", __LINE__);
            return ReturnCodeAtomTooSmall;
        }
        mFileData.mpSampleSize[id][index] = bytes;
    }
    const std::uint32_t codec = in.mMediaSubType;
    // Other codecs get neither sync, offset nor dependency entries, and the frame is not examined
    // further.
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
    // A frame with neither a GOP type nor a frame type cannot be placed in the tables. One of the
    // two is enough to continue.
    if (gopType == Encoder::GopTypeUnknown && frameType == Encoder::FrameTypeUnknown) {
        Error(OMEK_QT_SOURCE "Writer::UpdateVideoSampleMetadata - gop_type == GopTypeUnknown && frame_type == "
                             "FrameTypeUnknown",
              __LINE__);
        return ReturnCodeFailure;
    }
    // gopType is a set of bits. Closed wins over open and is stored as 1; without the closed bit
    // the open bit or 0 is stored.
    in.mGopType = (gopType & Encoder::GopTypeClosed) ? 1 : (gopType & Encoder::GopTypeOpen);
    auto& stbl = mFileData.mStbl[id];
    // An I-frame starts a new GOP, so its zero based position becomes the base for the offsets of
    // the frames after it. This comes before the offset is computed, since the I-frame's own
    // offset refers to the new base too.
    if (frameType == Encoder::FrameTypeI) {
        in.mGopStartIndex = std::int32_t(sampleOffset - 1);
        rc = AddSyncSample(stbl, id, in.mGopType == 1, sampleOffset);
        if (rc != ReturnCodeOk)
            return rc;
    }
    if (temporal >= 0) {
        // Display position minus storage position, in time units. For a GOP starting at sample 1
        // with a duration of 1001, an I-frame with temporal 2 gets (0 + 2 - 1 + 1) * 1001 = 2002,
        // and sample 2 with temporal 0 gets -1001.
        const std::int32_t offset =
            std::int32_t((in.mGopStartIndex + temporal - sampleOffset + 1) * std::int64_t(in.mMediaSampleDuration));
        rc = AddCompositionOffset(stbl, id, offset);
        if (rc != ReturnCodeOk)
            return rc;
    }
    if (frameType != Encoder::FrameTypeUnknown)
        return SetDependencyFlags(stbl, id, index, frameType, sampleOffset);
    return ReturnCodeOk;
}

// Appends a sample number to the sync table, or to the partial sync table if the GOP is not
// closed. Frames of an open GOP can refer to the GOP before it, so its I-frame is no clean entry
// point and must not be listed as a full one.
ReturnCode AddSyncSample(FileData::Stbl& stbl, std::int32_t id, bool closedGop, std::int64_t sampleNumber)
{
    auto& table = closedGop ? stbl.mStss : stbl.mStps;
    // The table is allocated on the first I-frame that needs it, so a track with one kind of GOP
    // has no storage for the other. It has a fixed size and is not enlarged.
    if (!table.mpData) {
        table.mpData.reset(new (std::nothrow) std::uint32_t[TableEntries]());
        if (!table.mpData) {
            Error(closedGop ? OMEK_QT_SOURCE "Writer::UpdateVideoSampleMetadata - !p_stss->mpData"
                            : OMEK_QT_SOURCE "Writer::UpdateVideoSampleMetadata - !p_stps->mpData",
                  __LINE__);
            return ReturnCodeOutOfMemory;
        }
        table.mAllocated = TableEntries;
        GlobalOmekLog.Logf(OmekLogTrace, 0,
                           closedGop ? OMEK_QT_SOURCE "Writer::UpdateVideoSampleMetadata - Allocated %d bytes (%.02f "
                                                      "MB / %.02f MiB) of sync sample table storage for track #%d"
                                     : OMEK_QT_SOURCE "Writer::UpdateVideoSampleMetadata - Allocated %d bytes (%.02f "
                                                      "MB / %.02f MiB) of partial sync sample table storage for "
                                                      "track #%d",
                           TableEntries * 4, MBOf(TableEntries * 4), MiBOf(TableEntries * 4), id);
    }
    if (table.mEntries >= table.mAllocated) {
        Error(OMEK_QT_SOURCE "Writer::UpdateVideoSampleMetadata - p_stss->mEntries >= p_stss->mAllocated", __LINE__);
        return ReturnCodeAtomTooSmall;
    }
    table.mpData[table.mEntries++] = std::uint32_t(sampleNumber);
    Trace(closedGop ? OMEK_QT_SOURCE "Writer::UpdateVideoSampleMetadata - added new sync sample"
                    : OMEK_QT_SOURCE "Writer::UpdateVideoSampleMetadata - added new partial sync sample",
          sampleNumber);
    return ReturnCodeOk;
}

// Adds the composition offset of one sample. The table is run length coded, and the least and
// greatest offsets are tracked alongside in mCslg.
ReturnCode AddCompositionOffset(FileData::Stbl& stbl, std::int32_t id, std::int32_t offset)
{
    auto& cslg = stbl.mCslg;
    // The first offset sets both bounds. Starting from 0 would be wrong for a track whose offsets
    // are all above or all below 0.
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
    // A repeated offset extends the last run and needs no new entry, so it succeeds even when the
    // table is full. The offsets 0, 0, 1001 give the entries {2, 0} and {1, 1001}. Negative
    // offsets are stored as unsigned, so they are cast back before the comparison.
    if (ctts.mEntries > 0 && std::int32_t(ctts.mpData[ctts.mEntries - 1].mSampleDuration) == offset)
        ++ctts.mpData[ctts.mEntries - 1].mSampleCount;
    else if (ctts.mEntries >= ctts.mAllocated) {
        Error(OMEK_QT_SOURCE "Writer::UpdateVideoSampleMetadata - p_ctts->mEntries >= p_ctts->mAllocated", __LINE__);
        return ReturnCodeAtomTooSmall;
    } else
        ctts.mpData[ctts.mEntries++] = {1, std::uint32_t(offset)};
    return ReturnCodeOk;
}

// Stores one flag byte per sample, picked by frame type. Unlike the sync and offset tables this
// one is addressed by index, so the position must come from the caller.
ReturnCode SetDependencyFlags(FileData::Stbl& stbl, std::int32_t id, std::int64_t index, std::int32_t frameType,
                              std::int64_t sampleNumber)
{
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
    // The frame type is used as an index into both tables, so a value outside 0 to 4 is treated as
    // unknown and does not read beyond them.
    const int k = (frameType >= 0 && frameType <= 4) ? frameType : 0;
    sdtp.mpData[index] = flags[k];
    // mEntries is the highest position written plus 1. Taking the maximum keeps it from shrinking
    // if an earlier sample is set again.
    sdtp.mEntries = std::max(sdtp.mEntries, std::int32_t(index + 1));
    Trace(texts[k], sampleNumber);
    return ReturnCodeOk;
}

// Collects timecode samples until the chunk matches the last one of the followed track, so that
// both tracks are cut at the same samples. Without a followed track n stays 0 and the sample is
// due for writing at once.
ReturnCode Writer::AddTimeCodeSampleToChunk(WriterInput& in, std::int64_t sampleOffset, const void* sample,
                                            std::int32_t bytes, bool* pSkipWrite)
{
    const std::int32_t id = in.mId;
    std::int32_t n = 0;
    const std::int32_t followed = in.mAssociatedTrackId;
    if (ValidId(followed)) {
        const auto& stsc = mFileData.mStbl[followed].mStsc;
        if (stsc.mEntries > 0)
            n = std::int32_t(stsc.mpData[stsc.mEntries - 1].mSamplesPerChunk);
    }
    // The sample to be added is included: a chunk of 4096 bytes holds 1024 samples of 4 bytes, and
    // the next one is refused.
    if ((std::int64_t(mChunkCachedSamples[id]) + 1) * 4 > mChunkSize[id]) {
        Error(OMEK_QT_SOURCE "Writer::AddTimeCodeSampleToChunk - timecode sample does not fit the chunk", __LINE__);
        return ReturnCodeAtomTooSmall;
    }
    std::memcpy(mChunk[id].p + mChunkCachedBytes[id], sample, std::size_t(std::min(bytes, 4)));
    if (mChunkCachedSamples[id] == 0)
        mChunkFirstSampleOffset[id] = sampleOffset;
    ++mChunkCachedSamples[id];
    mChunkCachedBytes[id] += 4;
    // With equal chunk counts the followed track has not yet written the chunk that this one
    // should match, so n still describes an older chunk. The samples wait until the followed track
    // is ahead, even if n of them are there already.
    const bool sameCount =
        ValidId(followed) && mFileData.mPhysicalChunkCount[followed] == mFileData.mPhysicalChunkCount[id];
    *pSkipWrite = sameCount || mChunkCachedSamples[id] < n;
    // Samples went on arriving while this track waited. If the followed chunk has 12 samples and
    // 13 are collected, the limit makes WriteCachedChunk pass 12. With n at 0 the limit is 0,
    // which means no limit there.
    if (!*pSkipWrite && mChunkCachedSamples[id] > n)
        mChunkCachedSamplesLimit[id] = n;
    return ReturnCodeOk;
}

// Wraps a caption packet in an atom with an 8 byte header and adds it to the chunk. The first
// usable packet fixes the track's format if it was unknown, and the chunk is cut like that of the
// followed track.
ReturnCode Writer::AddClosedCaptionSampleToChunk(WriterInput& in, std::int64_t sampleOffset, const void* sample,
                                                 std::int32_t bytes, bool* pSkipWrite)
{
    const std::int32_t id = in.mId;
    // The format is detected from the data: a packet of 7 bytes or more that decodes is 'c708',
    // and exactly 2 bytes are 'c608', with a sample size of 8 + 2 = 10. Other data is dropped with
    // success, so that a bad packet does not stop the recording.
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
    // The space for the packet without its header. With forced constant size it comes from the
    // sample size, so 263 gives 255 bytes and 10 gives 2; otherwise the packet takes just its own
    // length.
    const std::int32_t slot = mWriteForcedCbr ? in.mMediaSampleSize - 8 : bytes;
    if (std::int64_t(mChunkCachedBytes[id]) + 8 + slot > mChunkSize[id] || bytes > slot) {
        Error(OMEK_QT_SOURCE "Writer::AddClosedCaptionSampleToChunk - mChunkCachedBytes[ id ] + bytes >= mChunkSize[ "
                             "id ]",
              __LINE__);
        return ReturnCodeAtomTooSmall;
    }
    // The atom's size field covers the header and the real packet. Padding behind it is zeroed and
    // lies outside the atom, so a reader of the atom sees no filler as caption data.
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
    // Advances by the slot and not by the packet length, so that with forced constant size the
    // next sample starts at a fixed distance.
    mChunkCachedBytes[id] += 8 + slot;
    if (mChunkCachedSamples[id] == 0)
        mChunkFirstSampleOffset[id] = sampleOffset;
    ++mChunkCachedSamples[id];
    std::int32_t n = 0;
    const std::int32_t followed = in.mAssociatedTrackId;
    if (ValidId(followed)) {
        const auto& stsc = mFileData.mStbl[followed].mStsc;
        if (stsc.mEntries > 0)
            n = std::int32_t(stsc.mpData[stsc.mEntries - 1].mSamplesPerChunk);
    }
    // The same rule as in AddTimeCodeSampleToChunk: wait while the followed track has no newer
    // chunk, then write as many samples as that chunk has.
    const bool sameCount =
        ValidId(followed) && mFileData.mPhysicalChunkCount[followed] == mFileData.mPhysicalChunkCount[id];
    *pSkipWrite = sameCount || mChunkCachedSamples[id] < n;
    if (!*pSkipWrite && mChunkCachedSamples[id] > n)
        mChunkCachedSamplesLimit[id] = n;
    return ReturnCodeOk;
}

// Converts a BCD timecode into a frame number at the track's rate. pSample is set to 0 first, so
// it has a defined value on failure as well.
ReturnCode Writer::CreateTimeCodeSampleFromBcdTimeCode(std::int32_t id, std::uint32_t bcd, std::int32_t* pSample)
{
    *pSample = 0;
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
    // The rate is the quotient of the two values, for example 30000 / 1001 = 29.97. The frame
    // number depends on it as well as on the drop frame state found in the timecode.
    if (!OmekIo::TcToFrame(&frame, &drop, std::int32_t(bcd), double(scale) / duration)) {
        Error(OMEK_QT_SOURCE "Writer::CreateTimeCodeSampleFromBcdTimeCode(): ERROR - OmekIo::TcToFrame() failed!",
              __LINE__);
        return ReturnCodeInvalidParameter;
    }
    // Kept in the input because the number alone no longer tells how it was counted. The latest
    // timecode decides.
    in->mDropFrame = drop;
    // The number is laid out as file bytes and copied unchanged into pSample. The result is data
    // to be stored, not a value for further arithmetic.
    std::uint8_t be[4];
    P32(be, std::uint32_t(frame));
    std::memcpy(pSample, be, 4);
    return ReturnCodeOk;
}

}  // namespace Native
}  // namespace QemQuickTime
