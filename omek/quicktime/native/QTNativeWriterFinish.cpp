// The native movie writer: Finish.
#include "omek/quicktime/native/QTNativeWriterShared.h"

namespace QemQuickTime {
namespace Native {

// Ends a recording by flushing what is still held in memory and then giving the movie file its
// closing metadata. Finish runs FlushTracks over the inputs, and for each one any encoder frames
// still under way are drained before the last chunks are written. WriteClosingMetadata then fixes
// the extent of the sample data, places and writes the movie atom, and sets the size of the sample
// data atom last. The steps share mFileData, whose offsets and sizes each one refines for the
// next, so their order matters. A returned error stops the work, while lost frames are noted in a
// separate result and the file is still completed.
ReturnCode Writer::Finish()
{
    // Set before any step can fail, so the destructor does not start a second Finish after this
    // one has returned an error and left mDirty set.
    mFinishTried = true;
    WaitForSidecar();
    Trace(OMEK_QT_SOURCE "Writer::Finish - flushing caches", 0);
    // Two codes run side by side: rc stops Finish at once, while result keeps a loss that still
    // lets the movie be completed, such as an encoder timeout, and is returned at the very end.
    ReturnCode result = ReturnCodeOk;
    ReturnCode rc = FlushTracks(&result);
    if (rc != ReturnCodeOk)
        return rc;
    // With a callback target FlushTracks has written no chunks, so there is no movie atom to write
    // and Finish ends before it looks at mMovie.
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
    // A negative mMvhd offset means there is no known place in the sidecar to update. A failure in
    // this block is only traced, because the movie itself can still be finished.
    if (mSidecar.IsOpen() && mSidecarFinalUpdate && mAtomLocations.mMvhd.mOffset >= 0) {
        Trace(OMEK_QT_SOURCE "Writer::Finish - updating file duration", 0);
        std::int32_t longest = 0;
        FindLongestTrack(&longest);
        rc = UpdateFileDuration(mSidecarName, 0, true);
        if (rc != ReturnCodeOk)
            Trace(OMEK_QT_SOURCE "Writer::Finish - UpdateFileDuration() failed", rc);
    }
    if (!mMovie.IsOpen()) {
        Error(OMEK_QT_SOURCE "Writer::Finish - !mMovie.IsOpen()", __LINE__);
        return ReturnCodeWrongState;
    }
    // This test has to come before WriteClosingMetadata, which would otherwise write over the
    // file. The results of the two closes are not looked at, since Finish returns an I/O failure
    // here in any case.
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
    rc = WriteClosingMetadata();
    if (rc != ReturnCodeOk)
        return rc;
    Trace(OMEK_QT_SOURCE "Writer::Finish(): Closing file...", 0);
    // The recording is good only once its files are closed and, for a
    // clip's, synced: a sync or close the system refuses (logged, with the
    // reason, and noted in the clip's ledger) fails it.
    const bool closed = mMovie.Close();
    // The sidecar is closed even when the movie's close was refused, so neither file is left open.
    // A sidecar that was not open counts as closed.
    const bool sidecarClosed = !mSidecar.IsOpen() || mSidecar.Close();
    mDirty = false;
    if (!closed || !sidecarClosed) {
        Error(OMEK_QT_SOURCE "Writer::Finish - the system refused the close of the movie's file", __LINE__);
        return ReturnCodeIoFailed;
    }
    Trace(OMEK_QT_SOURCE "Writer::Finish(): File closed.", 0);
    // The file is complete at this point, yet result can still be an error: after a drain timeout
    // the movie is closed with its metadata and the caller gets ReturnCodeFailure.
    return result;
}

// Handles the inputs one after another and stops at the first returned error, leaving later inputs
// unflushed. Losses that should not stop the others go into pResult instead.
ReturnCode Writer::FlushTracks(ReturnCode* pResult)
{
    for (WriterInput& in : mInputs) {
        in.mClosed = true;
        const std::uint32_t type = in.mMediaType;
        // Only compressed video with an asynchronous encoder can have frames still under way. They
        // must arrive before WriteLastChunks runs for the same input, or they would miss the last
        // chunk.
        if (type == MajorTypeVideo && !IsUncompressed(in.mMediaSubType) && mEncoder->IsAsynchronous(in.mMediaSubType)) {
            const ReturnCode rc = DrainEncoder(in, pResult);
            if (rc != ReturnCodeOk)
                return rc;
        }
        if (mEncodeVideoTo)
            continue;
        // Sound inputs are marked closed above but get no last chunk from this loop.
        if (type == MajorTypeVideo || type == MajorTypeTimeCode || type == MajorTypeClosedCaption) {
            const ReturnCode rc = WriteLastChunks(in);
            if (rc != ReturnCodeOk)
                return rc;
        }
    }
    return ReturnCodeOk;
}

// Flushes the encoder, then polls until every sample passed in is accounted for, the encoder
// reports a failure, or the wait runs out. Only a failed Flush is returned as an error; the other
// two go into pResult so that the remaining tracks are still written.
ReturnCode Writer::DrainEncoder(WriterInput& in, ReturnCode* pResult)
{
    const std::int32_t id = in.mId;
    ReturnCode rc = mEncoder->Flush(in);
    if (rc != ReturnCodeOk) {
        Trace(OMEK_QT_SOURCE "Writer::Finish - Encoder::Flush() failed", rc);
        return rc;
    }
    if (mEncodeVideoTo)
        return ReturnCodeOk;
    Trace(OMEK_QT_SOURCE "Writer::Finish - it->mMediaSampleWritten", in.mMediaSampleWritten);
    Trace(OMEK_QT_SOURCE "Writer::Finish - mChunkCachedSamples", mChunkCachedSamples[id]);
    Trace(OMEK_QT_SOURCE "Writer::Finish - it->mMediaSamplePassed", in.mMediaSamplePassed);
    std::int32_t waits = 0;
    for (;;) {
        std::int32_t have = 0;
        {
            // The lock covers the count alone and is released before the sleep, so that other
            // threads that need mWriteLock can go on storing frames between two polls.
            std::lock_guard<std::recursive_mutex> lock(mWriteLock);
            // A sample is in one of three places: written, cached in the chunk, or pending, which
            // counts as one whatever its bytes. With 100 passed, 97 written, 1 cached and 1
            // pending, have is 99 and the loop waits for one more.
            have = in.mMediaSampleWritten + mChunkCachedSamples[id] + (mPending.mBytes > 0 ? 1 : 0);
            if (mEncoderFailure != ReturnCodeOk)
                break;
        }
        if (have >= in.mMediaSamplePassed)
            break;
        // The limit counts sleeps of 50 ms, and the samples are counted once more after the last
        // one. With mEncoderWaitSteps at 20 the loop sleeps 20 times, about one second, and gives
        // up on the 21st count.
        if (waits++ >= mEncoderWaitSteps) {
            // Frames that never arrived are lost: the movie is not what the
            // client delivered.
            Error(OMEK_QT_SOURCE "Writer::Finish - timeout!", __LINE__);
            *pResult = ReturnCodeFailure;
            break;
        }
        Trace(OMEK_QT_SOURCE "Writer::Finish - waiting...", waits);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::lock_guard<std::recursive_mutex> lock(mWriteLock);
    // The first loss noted wins: a timeout, or a failure from an earlier input, is not replaced by
    // the encoder's code.
    if (mEncoderFailure != ReturnCodeOk && *pResult == ReturnCodeOk) {
        Trace(OMEK_QT_SOURCE "Writer::Finish - an encoded frame could not be written", mEncoderFailure);
        *pResult = mEncoderFailure;
    }
    return ReturnCodeOk;
}

// Empties the chunk cache and, for video, the pending sample as well. It can take two writes: the
// cached chunk first, then the pending sample once it has become a chunk of its own. The lock is
// held throughout, so no sample is added by another holder in between.
ReturnCode Writer::WriteLastChunks(WriterInput& in)
{
    const std::int32_t id = in.mId;
    std::lock_guard<std::recursive_mutex> lock(mWriteLock);
    while (mChunkCachedSamples[id] > 0 || (in.mMediaType == MajorTypeVideo && mPending.mBytes > 0)) {
        if (mChunkCachedSamples[id] == 0) {
            const ReturnCode rc = ResetChunk(in);  // the pending sample becomes the chunk
            if (rc != ReturnCodeOk)
                return rc;
            continue;
        }
        mChunkCachedSamplesLimit[id] = 0;
        // The write is padded to the aligned length but never reaches past the chunk buffer. If
        // Aligned() gives 1,052,672 and mChunkSize is 1,048,576, then 1,048,576 bytes are passed
        // on.
        const std::int32_t bytes = std::int32_t(std::min<std::int64_t>(mChunkSize[id], Aligned(mChunkCachedBytes[id])));
        const ReturnCode rc =
            WriteSamples(in, mChunkFirstSampleOffset[id], mChunkCachedSamples[id], mChunk[id].p, bytes);
        if (rc != ReturnCodeOk) {
            Trace(OMEK_QT_SOURCE "Writer::Finish - WriteSamples() failed", rc);
            return rc;
        }
    }
    return ReturnCodeOk;
}

// Works out where the last chunk ends and brings mSampleDataSize into line with it. It must run
// before PlaceMovieAtom, which puts the movie atom behind that size.
ReturnCode Writer::SampleDataEnd(std::int64_t* pEnd)
{
    std::int32_t longest = 0;
    const ReturnCode rc = FindLongestTrack(&longest);
    if (rc != ReturnCodeOk) {
        Trace(OMEK_QT_SOURCE "Writer::Finish(): ERROR - FindLongestTrack() failed! See 'mInt' for return code. "
                             "Returning failure.",
              rc);
        return rc;
    }
    // With slots, the end follows from the longest track's chunk count: 10 chunks in groups of
    // 1,000,000 bytes from offset 4,096 end at 10,004,096. Without slots it is the data offset
    // plus the bytes counted so far.
    const std::int64_t end = SlotLayout() ? std::int64_t(mFileData.mPhysicalChunkCount[longest]) * mInterleaveGroupSize +
                                                mFileData.mSampleDataOffset
                                          : std::int64_t(mFileData.mSampleDataOffset) + mFileData.mSampleDataSize;
    // The sample data atom reaches from its own start to the end of the
    // last chunk.
    const std::int64_t size = end - mFileData.mSampleDataAtomOffset;
    // A file being modified only ever grows its sample data, since older chunks may lie behind the
    // computed end. With 5,000 stored and 4,000 computed it keeps 5,000, while a new file takes
    // 4,000.
    if (size != mFileData.mSampleDataSize && (size > mFileData.mSampleDataSize || !mModifying)) {
        GlobalOmekLog.Logf(OmekLogTrace, 0,
                           OMEK_QT_SOURCE "Writer::Finish(): Patching FileData::mSampleDataSize from 0x%08llX to "
                                          "0x%08llX bytes.",
                           static_cast<unsigned long long>(mFileData.mSampleDataSize),
                           static_cast<unsigned long long>(size));
        mFileData.mSampleDataSize = size;
    }
    *pEnd = end;
    return ReturnCodeOk;
}

// Chooses the movie atom's offset and returns true when it lies behind the sample data. When it
// returns false, mMetaDataAtomOffset is left alone and the atom goes into the reserved area.
bool Writer::PlaceMovieAtom(const AtomizerState& state, std::int64_t end)
{
    const std::int64_t moovSize = MovieAtomSize(state);
    bool atEnd = mMetaDataAtEnd;
    // A negative size counts as not fitting, and an atom of exactly the reserved size still fits.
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
        // The largest of the three ends is taken so that nothing is overwritten. A length of
        // 9,000, a data end of 8,000 and an old atom at 7,000 of 500 bytes give 9,000, which is
        // then aligned.
        mFileData.mMetaDataAtomOffset =
            Aligned(std::max<std::int64_t>({length, end, mOldMoovOffset + mOldMoovSize}));
    } else if (atEnd)
        mFileData.mMetaDataAtomOffset = Aligned(mFileData.mSampleDataAtomOffset + mFileData.mSampleDataSize);
    return atEnd;
}

ReturnCode Writer::WriteClosingMetadata()
{
    std::int64_t end = 0;
    ReturnCode rc = SampleDataEnd(&end);
    if (rc != ReturnCodeOk)
        return rc;
    // The state points at mFileData rather than copying it, so the offset that PlaceMovieAtom sets
    // next is seen when the metadata is written.
    const AtomizerState state = MakeAtomizerState();
    const bool atEnd = PlaceMovieAtom(state, end);
    QemCore::Blob blob;
    std::int64_t offset = mFileData.mMetaDataAtomOffset;
    rc = WriteFileMetadata(blob, offset, mMovie, state, -1, -1);
    if (rc != ReturnCodeOk) {
        Trace(OMEK_QT_SOURCE "Writer::Finish(): ERROR - WriteFileMetadata() failed! See 'mInt' for return code.", rc);
        return rc;
    }
    // Freeing the old atom before the new one is written would leave a moment in which the file
    // has no movie atom at all.
    if (mModifying && mOldMoovOffset >= 0) {
        // Now the old movie atom becomes free space.
        rc = UpdateAtomSize(blob, mOldMoovOffset, FourCC("free"), false, mOldMoovSize, mMovie);
        if (rc != ReturnCodeOk) {
            Trace(OMEK_QT_SOURCE "Writer::Finish - UpdateAtomSize('free') failed", rc);
            return rc;
        }
        // Marks that no old atom is left, so it is not freed a second time.
        mOldMoovOffset = -1;
    }
    const std::int64_t written = offset - mFileData.mMetaDataAtomOffset;
    // The rest of the reserve must be covered by an atom so that a reader can step over it. With
    // 65,536 reserved and 50,000 written, a free atom of 15,536 bytes follows; an exact fit needs
    // none.
    if (!atEnd && written < mFileData.mMetaDataSize) {
        rc = WriteFreeSpaceHeader(blob, offset, mFileData.mMetaDataSize - written, mMovie);
        if (rc != ReturnCodeOk) {
            Trace(OMEK_QT_SOURCE "Writer::Finish(): ERROR - WriteFreeSpaceHeader() failed! See 'mInt' for return code.",
                  rc);
            return rc;
        }
    }
    return CloseSampleDataAtom(blob, atEnd);
}

ReturnCode Writer::CloseSampleDataAtom(QemCore::Blob& blob, bool atEnd)
{
    // Alignment can leave a gap before the movie atom, and atoms have to follow each other without
    // one. Data from 4,096 with size 10,000 ends at 14,096; with the movie atom at 16,384 the size
    // becomes 12,288.
    if (atEnd && mFileData.mMetaDataAtomOffset > mFileData.mSampleDataAtomOffset + mFileData.mSampleDataSize) {
        // The sample data atom reaches up to the movie atom.
        mFileData.mSampleDataSize = mFileData.mMetaDataAtomOffset - mFileData.mSampleDataAtomOffset;
    }
    // Below 4 GiB a 32-bit size is enough, and 8 bytes are taken off the size. QuickTime files
    // keep an 8-byte 'wide' atom ahead of 'mdat' as room for a 64-bit size, which is then part of
    // the atom instead.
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
    const ReturnCode rc = UpdateAtomSize(blob, mFileData.mSampleDataAtomOffset, FourCC("mdat"), wide,
                                         wide ? mFileData.mSampleDataSize - 8 : mFileData.mSampleDataSize, mMovie);
    if (rc != ReturnCodeOk)
        Trace(OMEK_QT_SOURCE "Writer::Finish(): ERROR - UpdateAtomSize('mdat') failed! See 'mInt' for return code.",
              rc);
    return rc;
}

}  // namespace Native
}  // namespace QemQuickTime
