// The native movie writer: chunk writing, the chunk and file offsets, the audio priming and the encoder's delivery.
#include "omek/quicktime/native/QTNativeWriterShared.h"

namespace QemQuickTime {
namespace Native {

// Places the chunk first, then writes it, then brings the tables up to date, so that a failed
// write leaves the sample counts and the size of the sample data alone. In the slot layout the
// place follows from the sample offset and may be a chunk already in the file; otherwise the chunk
// goes behind the data written so far.
ReturnCode Writer::WriteSamples(WriterInput& in, std::int64_t sampleOffset, std::int32_t samples,
                                const void* pBuffer, std::int32_t bytes)
{
    // Sample offsets are 1-based here, so 0 is refused like a missing buffer.
    if (sampleOffset < 1 || samples == 0 || !pBuffer || bytes < 1) {
        Error(OMEK_QT_SOURCE "QemQuickTime::Native::Writer::WriteSamples - invalid parameter(s)", __LINE__);
        return ReturnCodeInvalidParameter;
    }
    std::int64_t position = 0;
    bool modified = false;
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
    // A chunk written over an earlier one was counted when it was first written. Passing it
    // through UpdateMetadata again would add a second 'stsc' entry and count its samples twice, so
    // only the dirty mark is set.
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
    // This has to follow UpdateMetadata: ResetChunk works out which samples have just been written
    // by counting back from mMediaSampleWritten, which must already include them.
    rc = ResetChunk(in);
    if (rc != ReturnCodeOk) {
        Trace(OMEK_QT_SOURCE "Writer::WriteSamples - ResetChunk() failed", rc);
        return rc;
    }
    // With the video track ahead of the audio, the audio slots of the group just begun still have
    // no contents, so they are filled with silence until the real audio arrives. The video chunk
    // is complete by now, which is why a failure here is logged and not returned.
    if (in.mMediaType == MajorTypeVideo && mModifyAudio && mAudioIds.mCount > 0 &&
        mVideoIds.First() < mAudioIds.First()) {
        const ReturnCode prime = PrimeAudioDiskStorage(in, sampleOffset);
        if (prime != ReturnCodeOk)
            Trace(OMEK_QT_SOURCE "Writer::WriteSamples - PrimeAudioDiskStorage() failed", prime);
    }
    return ReturnCodeOk;
}

// Returns true when the range is clear of the old movie atom or the atom has been moved out of its
// way. On false nothing may be written at position, and mModifyRefused makes WriteBytes turn down
// later chunks too.
bool Writer::EraseOldMovieAtomBefore(std::int64_t position, std::int32_t bytes)
{
    // A negative offset means there is no old atom to keep. Both ranges exclude their end, so a
    // chunk of 4096 bytes at 4096 does not touch an atom at 8192, while one of 4097 bytes does.
    if (mOldMoovOffset < 0 || position + bytes <= mOldMoovOffset || position >= mOldMoovOffset + mOldMoovSize)
        return true;
    // A chunk is about to overwrite the movie atom that still describes the
    // file. The atom moves behind the chunk and behind its own old place
    // first and the sample data atom grows up to it, so that the file keeps
    // one complete movie atom at every moment. When the atom cannot be read
    // or moved, the chunk is refused: the file stays as it was.
    const std::int64_t from = mOldMoovOffset / Unit * Unit;
    // The read starts on a Unit boundary and covers whole blocks, so the atom begins some way into
    // the buffer. If Unit were 4096, an atom at 10000 would be read from 8192 and found 1808 bytes
    // in.
    const std::int64_t within = mOldMoovOffset - from;
    const std::int64_t span = Aligned(mOldMoovOffset + mOldMoovSize) - from;
    // The 8 extra bytes guarantee that the padding behind the atom can hold at least the header of
    // a 'free' atom, even when the atom's size already fills whole blocks.
    const std::int64_t moved = Aligned(std::int64_t(mOldMoovSize) + 8);
    // The new place lies behind the old atom as well as behind the chunk. The copy therefore
    // cannot overwrite the original while that is still the only complete one.
    const std::int64_t to = std::max(Aligned(position + bytes), Aligned(mOldMoovOffset + mOldMoovSize));
    QemCore::Blob source, copy, saved;
    // What the move covers, to put back when it fails half-way.
    std::int64_t length = 0;
    unsigned int read = 0, savedBytes = 0;
    // Common exit for failures. With undo set it writes back the bytes that stood at the new place
    // and cuts the file to its former length, which removes whatever the copy added beyond the old
    // end. Undo is passed only once the write of the copy has been tried; before that there is
    // nothing to put back.
    auto refuse = [&](const char* text, std::int64_t at, bool undo) {
        GlobalOmekLog.Logf(OmekLogError, 0, text, static_cast<unsigned long long>(at));
        if (undo) {
            int done = 0;
            if (savedBytes > 0 && mMovie.Seek(to))
                mMovie.Write(saved.data, std::int32_t(savedBytes), &done);
            QemCore::BufferedIo file(mMovie.FileName().c_str(), O_RDWR);
            if (file.IsOpen())
                file.Truncate(length);
        }
        mModifyRefused = true;
        return false;
    };
    // The tests run in order, so the buffers exist before the read uses them. The read may come up
    // short when the file ends inside the last block; it is enough that the whole atom arrived.
    // The type is compared 4 bytes in, behind the atom's 32-bit size.
    if (span > INT_MAX || moved > INT_MAX || !source.Request(std::int32_t(span)) ||
        !copy.Request(std::int32_t(moved)) || !saved.Request(std::int32_t(moved)) || !mMovie.Seek(from) ||
        !mMovie.Read(source.data, std::int32_t(span), &read) || std::int64_t(read) < within + mOldMoovSize ||
        std::memcmp(source.data + within + 4, "moov", 4) != 0)
        return refuse(OMEK_QT_SOURCE "Writer::WriteBytes - the old movie atom at 0x%08llX could not be read; the file "
                                     "is left as it was",
                      mOldMoovOffset, false);
    // Bytes at the new place need saving only when it lies inside the file. Near the end fewer
    // than moved bytes may come back, and savedBytes remembers how many there are to restore.
    if (!mMovie.Length(&length) ||
        (to < length && (!mMovie.Seek(to) || !mMovie.Read(saved.data, std::int32_t(moved), &savedBytes))))
        return refuse(OMEK_QT_SOURCE "Writer::WriteBytes - the place for the old movie atom at 0x%08llX could not be "
                                     "read; the file is left as it was",
                      to, false);
    // Clearing the copy first leaves zeros as the contents of the padding behind the atom.
    std::memset(copy.data, 0, std::size_t(moved));
    std::memcpy(copy.data, source.data + within, std::size_t(mOldMoovSize));
    auto* u = reinterpret_cast<std::uint8_t*>(copy.data);
    // The padding becomes a 'free' atom inside the movie atom, whose own size is raised to cover
    // it. An atom of 3000 bytes moved as 4096 ends with a 'free' atom of 1096 bytes at offset
    // 3000, so a parser still finds the sizes adding up.
    const std::int64_t pad = moved - mOldMoovSize;
    P32(u, std::uint32_t(moved));
    P32(u + mOldMoovSize, std::uint32_t(pad));
    P32(u + mOldMoovSize + 4, FourCC("free"));
    int done = 0;
    // The copy has to be complete before the sample data atom grows over the old one. In the other
    // order a failure between the two steps would leave the file without a movie atom that can be
    // found.
    if (!mMovie.Seek(to) || !mMovie.Write(copy.data, std::int32_t(moved), &done) || done != moved)
        return refuse(OMEK_QT_SOURCE "Writer::WriteBytes - the old movie atom could not be moved to 0x%08llX; the file "
                                     "is left as it was",
                      to, true);
    // The size runs from the start of the sample data atom to the moved movie atom, so the old
    // place ends up inside 'mdat' and may be overwritten. The limit of 4 GiB is where a 32-bit
    // atom size no longer suffices; below it the size passed on is 8 bytes smaller.
    const std::int64_t size = to - mFileData.mSampleDataAtomOffset;
    const bool wide = std::int64_t(mFileData.mSampleDataOffset) + size < (std::int64_t(1) << 32);
    QemCore::Blob blob;
    if (UpdateAtomSize(blob, mFileData.mSampleDataAtomOffset, FourCC("mdat"), wide, wide ? size - 8 : size, mMovie) !=
        ReturnCodeOk)
        return refuse(OMEK_QT_SOURCE "Writer::WriteBytes - the sample data atom could not reach the moved movie atom at "
                                     "0x%08llX; the file is left as it was",
                      to, true);
    GlobalOmekLog.Logf(OmekLogTrace, 0,
                       OMEK_QT_SOURCE "Writer::WriteBytes - movie atom moved from 0x%08llX to 0x%08llX ahead of the "
                                      "sample data",
                       static_cast<unsigned long long>(mOldMoovOffset), static_cast<unsigned long long>(to));
    // From now on the copy is the atom to protect, at its padded size. A later chunk that reaches
    // it sends it further back in the same way.
    mOldMoovOffset = to;
    mOldMoovSize = std::int32_t(moved);
    return true;
}

// Writes the buffer completely or fails; *pWritten stays 0 unless all bytes went out. It touches
// no table, so the caller must record the chunk. Both real chunks and the silence of
// PrimeAudioDiskStorage come through here, which puts the check for the old movie atom in front of
// each.
ReturnCode Writer::WriteBytes(WriterInput&, const void* pBuffer, std::int32_t bytes, std::int64_t position,
                              std::int32_t* pWritten)
{
    *pWritten = 0;
    // A step back is only traced, because rewriting a chunk in its slot goes back in the file
    // quite legitimately. The value -1 stands for no write so far.
    if (mDebugLastFileOffset != -1 && position < mDebugLastFileOffset)
        GlobalOmekLog.Logf(OmekLogTrace, 0,
                           OMEK_QT_SOURCE "Writer::WriteSamples(): +++ STEPBACK DETECTED +++ mDebugLastFileOffset: %lld "
                                          "[0x%08llX], position: %lld [0x%08llX].",
                           static_cast<long long>(mDebugLastFileOffset),
                           static_cast<unsigned long long>(mDebugLastFileOffset), static_cast<long long>(position),
                           static_cast<unsigned long long>(position));
    mDebugLastFileOffset = position;
    // The mark stays set after a failed move of the old movie atom: going on could destroy the one
    // atom that describes the file.
    if (mModifyRefused) {
        Error(OMEK_QT_SOURCE "Writer::WriteBytes - the movie is no longer written: its old movie atom could not be "
                             "kept",
              __LINE__);
        return ReturnCodeIoFailed;
    }
    // This comes before the seek because moving the atom seeks and writes through the same mMovie
    // and would leave the file position elsewhere.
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
    // From here on a failure may have left part of the chunk in the file, so mWriteFailed is set;
    // the failures above return before any byte of this chunk is written.
    if (!mMovie.Write(pBuffer, bytes, &done)) {
        Trace(OMEK_QT_SOURCE "Writer::WriteSamples(): ERROR - mMovie.Write() failed! Returning failure.",
              ReturnCodeIoFailed);
        mWriteFailed = true;
        return ReturnCodeIoFailed;
    }
    // A write that reports success but delivers fewer bytes counts as a failure too, since the
    // chunk in the file would be incomplete.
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

// Reads exactly the requested bytes or fails. After a short read the call still fails, but the
// buffer holds what was read and *pRead tells how much that is.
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
    // An aligned buffer is read into directly and saves the copy; for another one the bounce
    // buffer must be obtained first, which can fail for lack of memory.
    const bool aligned = reinterpret_cast<std::uintptr_t>(pBuffer) % Unit == 0;
    void* target = aligned ? pBuffer : bounce.Request(bytes);
    if (!target) {
        Trace(OMEK_QT_SOURCE "Writer::ReadBytes(): ERROR - QemCore::Blob::Request() failed!", ReturnCodeOutOfMemory);
        return ReturnCodeOutOfMemory;
    }
    const bool read = mMovie.Read(target, bytes, &done);
    // Only bytes that were really read are copied, and no more than the caller asked for, so a
    // short read leaves the rest of the buffer untouched.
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

// Records a newly written chunk: the sample data grows by its bytes and each track in it gets an
// 'stsc' entry, a higher chunk count and a higher sample count. GetNextFileOffset takes the end of
// the data from this size, and the slot layout takes the next group from the chunk count.
ReturnCode Writer::UpdateMetadata(WriterInput& in, std::int32_t bytesWritten, std::int32_t samples)
{
    mFileData.mSampleDataSize += bytesWritten;
    mDirty = true;
    auto record = [&](WriterInput& t, std::int32_t n) -> ReturnCode {
        auto& stsc = mFileData.mStbl[t.mId].mStsc;
        // The table counts as full with one entry still unused: of 100 allocated entries 99 can be
        // filled. The check precedes the store, so a refused track keeps its counts.
        if (!stsc.mpData || stsc.mEntries + 1 >= stsc.mAllocated) {
            Error(OMEK_QT_SOURCE "Writer::UpdateMetadata - p_stsc->mEntries + 1 >= p_stsc->mAllocated", __LINE__);
            return ReturnCodeAtomTooSmall;
        }
        // One entry is added per chunk, even when the sample count repeats, so entry i describes
        // chunk i + 1; GetNumberOfAudioSamplesForChunk relies on that when it adds up entries.
        // Chunk numbers are 1-based, hence the + 1 on the count of chunks so far, and the last
        // value is the sample description used.
        stsc.mpData[stsc.mEntries++] = {std::uint32_t(mFileData.mPhysicalChunkCount[t.mId] + 1), std::uint32_t(n), 1};
        ++mFileData.mPhysicalChunkCount[t.mId];
        t.mMediaSampleWritten += n;
        return ReturnCodeOk;
    };
    // In bulk mode one write carried the samples of all audio tracks, so each of them gets a chunk
    // of its own, not just the track passed in.
    if (in.mMediaType == MajorTypeSound && mBulkAudio) {
        for (std::int32_t k = 0; k < mAudioIds.mCount; ++k) {
            WriterInput* t = nullptr;
            if (FindInput(mAudioIds.mIds[k], &t) != ReturnCodeOk) {
                Trace(OMEK_QT_SOURCE "Writer::UpdateMetadata - FindInput() failed", mAudioIds.mIds[k]);
                return ReturnCodeNotFound;
            }
            // The share of a track is derived from its bytes in the bulk buffer: 5760 bytes at 3
            // bytes a sample make 1920 samples. Without a usable sample size the count given by
            // the caller is taken.
            const std::int32_t n = t->mMediaSampleSize > 0 ? mBulkAudioBytes[t->mId] / t->mMediaSampleSize : samples;
            const ReturnCode rc = record(*t, n);
            if (rc != ReturnCodeOk)
                return rc;
        }
        return ReturnCodeOk;
    }
    return record(in, samples);
}

// Makes the caches ready for the next chunk once one has been written: samples that were held back
// move to the front, a waiting video frame enters the emptied chunk, and the bulk audio counters
// restart. Calling it before the chunk is written and recorded would discard data still needed.
ReturnCode Writer::ResetChunk(WriterInput& in)
{
    const std::int32_t id = in.mId;
    if (mChunkCachedBytes[id] > 0) {
        const std::int32_t limit = mChunkCachedSamplesLimit[id];
        const std::int32_t cached = mChunkCachedSamples[id];
        // A limit below the cached count means only that many samples belonged to the chunk
        // written. The remainder must survive as the beginning of the next chunk; this is done for
        // uncompressed media only.
        if (limit > 0 && limit < cached && IsUncompressed(in.mMediaSubType)) {
            std::int64_t keptFrom = 0;
            // Index of the first sample just written in the 0-based size table. With 10 samples
            // written in all and a limit of 4 it is 6, and the loop adds up the sizes at 6 to 9.
            // Indexes outside the table add nothing.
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
            // keptFrom is the length of the written part and so the place where the remainder
            // starts. With 5 cached samples of 100 bytes and a limit of 4, it is 400 and keep is
            // 100.
            const std::int64_t keep = mChunkCachedBytes[id] - keptFrom;
            if (keep > 0 && keptFrom >= 0) {
                // Source and target can overlap when more remains than was written, which memmove
                // allows. The space behind the remainder is cleared so that no old samples are
                // left there.
                std::memmove(mChunk[id].p, mChunk[id].p + keptFrom, std::size_t(keep));
                std::memset(mChunk[id].p + keep, 0, mChunk[id].bytes - std::size_t(keep));
            }
            // The cached count, the bytes and the first sample offset move on together, as the
            // buffer now begins limit samples later. The limit applied to one chunk only and is
            // cleared.
            mChunkCachedSamples[id] = cached - limit;
            mChunkCachedBytes[id] = std::int32_t(std::max<std::int64_t>(keep, 0));
            mChunkFirstSampleOffset[id] += limit;
            mChunkCachedSamplesLimit[id] = 0;
        } else {
            if (limit >= cached && limit > 0)
                Error(OMEK_QT_SOURCE "Writer::ResetChunk - mChunkCachedSamplesLimit[ id ] >= mChunkCachedSamples[ id ]",
                      __LINE__);
            // Without a limit the whole cache went into the chunk, so everything starts again from
            // zero. A limit that reaches or exceeds the cached count leaves no remainder and ends
            // the same way, with a log entry.
            mChunkCachedSamplesLimit[id] = 0;
            mChunkCachedSamples[id] = 0;
            mChunkFirstSampleOffset[id] = 0;
            mChunkCachedBytes[id] = 0;
        }
    }
    // A video frame put aside in mScratch goes into the next chunk, which is possible only now
    // that the cache above has been emptied. The byte count is cleared before the call, so that a
    // count set during it would not be wiped out afterwards.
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
    // GetNextFileOffset and UpdateMetadata read the byte counts of the individual tracks to split
    // the bulk buffer, so these may be cleared only after both have run.
    if (mBulkAudioFill > 0 && in.mMediaType == MajorTypeSound) {
        mBulkAudioFill = 0;
        mBulkAudioDeliveries = 0;
        std::fill(std::begin(mBulkAudioBytes), std::end(mBulkAudioBytes), 0);
    }
    return ReturnCodeOk;
}

// Finds the 0-based place of a chunk in the track's offset table. When modifying with fixed
// chunking it is computed from the sample offset; otherwise, or when the offset is -1, it is the
// place for the next chunk to append.
ReturnCode Writer::GetChunkIndexFromSampleOffset(WriterInput& in, std::int64_t sampleOffset, std::int32_t* pIndex)
{
    *pIndex = 0;
    const std::int32_t id = in.mId;
    std::int64_t index = 0;
    if (mModify && in.mFixedChunking && sampleOffset != -1) {
        const std::uint32_t t = in.mMediaType;
        // Sample offsets are 1-based, so with 10 samples per chunk sample 10 still gives index 0
        // and sample 11 gives 1. The lower bound of 1 prevents a division by zero or by a negative
        // count.
        if (t == MajorTypeVideo || t == MajorTypeTimeCode || t == MajorTypeClosedCaption)
            index = (sampleOffset - 1) / std::max(in.mMediaSamplesPerChunk, 1);
        else if (t == MajorTypeSound) {
            // A count of -1 marks chunks of varying length, for which the average is used.
            // Rounding to the nearest absorbs the variation: at 1601.6 samples per chunk, offset 1
            // gives 0 and offset 1603 gives 1. The offset should thus lie near the start of a
            // chunk, as one past the middle already yields the next index.
            const double spc = in.mMediaSamplesPerChunk == -1 ? in.mAudioSamplesPerChunk : in.mMediaSamplesPerChunk;
            index = spc > 0 ? std::int64_t(std::floor(double(sampleOffset) / spc + 0.5)) : 0;
        } else {
            Trace(OMEK_QT_SOURCE "Writer::GetChunkIndexFromSampleOffset(): ERROR - Invalid input stream passed! "
                                 "Returning failure.",
                  ReturnCodeInputInvalid);
            return ReturnCodeInputInvalid;
        }
    } else if (ValidId(id)) {
        // The highest index is 0 both before the first chunk and after it. The samples written
        // tell these apart: the first chunk gets index 0, the second 1.
        index = mFileData.mHighestChunkIndex[id] + (in.mMediaSampleWritten > 0 ? 1 : 0);
    }
    // Table entries are 8 bytes each. An invalid track id gives a maximum of 0, so the check below
    // refuses it before a caller can use the index.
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

// Chooses the place for an appended chunk, the next aligned offset behind the sample data, and
// enters it in the offset table before the chunk is written. The size of the data does not change
// here; that is left to UpdateMetadata, so the write has to come between the two.
ReturnCode Writer::GetNextFileOffset(WriterInput& in, std::int64_t* pOffset)
{
    *pOffset = 0;
    std::int64_t offset = Aligned(std::int64_t(mFileData.mSampleDataOffset) + mFileData.mSampleDataSize);
    auto place = [&](WriterInput& t, std::int64_t at) -> ReturnCode {
        std::int32_t index = 0;
        const ReturnCode rc = GetChunkIndexFromSampleOffset(t, -1, &index);
        if (rc != ReturnCodeOk)
            return rc;
        // The new highest index must be accepted before the entry is stored; if it is refused, the
        // table keeps its contents.
        const ReturnCode set = mFileData.SetHighestChunkIndex(t.mId, index);
        if (set != ReturnCodeOk) {
            Trace(OMEK_QT_SOURCE "Writer::GetNextFileOffset - FileData::SetHighestChunkIndex() failed", set);
            return set;
        }
        mFileData.mpChunkIndex[t.mId][index] = at;
        return ReturnCodeOk;
    };
    // The tracks lie one behind the other in a single buffer, and only its start is aligned. With
    // 5760 bytes per track and a start of 8192, the second track's chunk is entered at 13952. The
    // order must be that of mAudioIds, as in the buffer, and the caller writes everything at the
    // first offset.
    if (in.mMediaType == MajorTypeSound && mBulkAudio) {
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

// Finds the place of a chunk in the slot layout. A chunk that has its own place is overwritten
// there and *pModified is set; otherwise the chunk takes the track's slot in the next interleave
// group.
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
    // An entry that points to the shared black data is only a placeholder. Writing there would
    // change the picture for each chunk that refers to it, so such an entry is treated like an
    // empty one and gets a slot of its own.
    if (recorded != 0 && recorded != mFileData.mBlackDataOffset[id]) {
        *pOffset = recorded;
        *pModified = true;
        return ReturnCodeOk;
    }
    // The group follows from the number of chunks written, not from the index, so chunks may lie
    // in the file in another order than in the table. With 3 chunks written, groups of 1000000
    // bytes, a track offset of 800000 and data starting at 4096, the chunk goes to 3804096.
    const std::int64_t offset = std::int64_t(mFileData.mPhysicalChunkCount[id]) * mInterleaveGroupSize +
                                mChunkGroupOffset[id] + mFileData.mSampleDataOffset;
    mFileData.mpChunkIndex[id][index] = offset;
    // Filling a gap at a lower index must not reduce the highest index, or the chunks above it
    // would no longer count as available in IsDataAvailable.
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

// Writes silence into the audio slots that belong to the video chunk just written, so that those
// places in the file have defined contents before the audio is delivered. Audio tracks that
// already have a chunk of their own at this index are left alone.
ReturnCode Writer::PrimeAudioDiskStorage(WriterInput& in, std::int64_t videoSampleOffset)
{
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
        // The index is computed from the video track and its sample offset and then used for the
        // audio tables as well, so audio and video chunks are taken to correspond one to one.
        rc = GetChunkIndexFromSampleOffset(in, videoSampleOffset, &index);
        if (rc != ReturnCodeOk) {
            Trace(OMEK_QT_SOURCE "Writer::PrimeAudioDiskStorage(): ERROR - GetChunkIndexFromSampleOffset() failed! "
                                 "See 'mInt' for return code. Returning failure.",
                  rc);
            break;
        }
        const std::int32_t aid = audio->mId;
        // An index beyond the audio table counts as no entry, so the table is not read past its
        // end.
        const std::int64_t entry = index < mFileData.mChunkIndexSize[aid] / 8 ? mFileData.mpChunkIndex[aid][index] : 0;
        if (entry != 0 && entry != mFileData.mBlackDataOffset[aid]) {
            Trace(OMEK_QT_SOURCE "Writer::PrimeAudioDiskStorage(): Audio chunk already valid. Nothing to do.", aid);
            continue;
        }
        // UpdateMetadata has already counted a new video chunk. A track behind the video shares
        // its group, which is one less than the count: after the fourth video chunk that is group
        // 3. A track ahead of the video has its next slot in the following group, which is the
        // count itself.
        const std::int32_t v = mVideoIds.First();
        const std::int64_t g = ValidId(v) ? (aid < v ? mFileData.mPhysicalChunkCount[v]
                                                     : mFileData.mPhysicalChunkCount[v] - 1)
                                          : 0;
        if (g < 0)
            continue;
        std::memset(mChunk[aid].p, 0, mChunk[aid].bytes);
        const std::int64_t at = std::int64_t(mInterleaveGroupSize) * g + mChunkGroupOffset[aid] + mFileData.mSampleDataOffset;
        std::int32_t written = 0;
        // The silence goes out through WriteBytes and is entered in no table. The track's chunk
        // count stays as it was, so the real audio is later placed as a new chunk and not as a
        // modification.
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

// Tells how many audio samples the chunk at a sample offset should hold; an offset of -1 asks
// about the next chunk. Success can come with a count of -1, which means that the number cannot be
// told yet.
ReturnCode Writer::GetNumberOfExpectedAudioSamples(std::int32_t id, std::int64_t sampleOffset, std::int32_t* pSamples)
{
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
    // The lock keeps the tables and cached counts steady through both steps, the index and the
    // count derived from it.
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

// For audio chunks of varying length the count follows from the associated video: the audio
// samples of the frames in the matching video chunk are added up. A fixed count is returned
// directly, without looking up the video track.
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
    // With one frame per fixed chunk the number is known in advance. Otherwise it is taken from
    // the last video chunk recorded, and as long as there is none the answer is -1 together with
    // ReturnCodeOk, which callers must tell apart from a real count.
    if (video->mMediaSamplesPerChunk == 1 && video->mFixedChunking)
        frames = video->mMediaSamplesPerChunk;
    else if (stsc.mEntries == 0) {
        *pSamples = -1;
        return ReturnCodeOk;
    } else
        frames = std::int32_t(stsc.mpData[stsc.mEntries - 1].mSamplesPerChunk);
    // After closing, the last video chunk may be shorter than those before it, so the frames still
    // in the video cache decide.
    if (in.mClosed)
        frames = mChunkCachedSamples[v];
    // Number of frames ahead of chunk k. Adding up the first k 'stsc' entries is correct because
    // UpdateMetadata stores one entry per chunk.
    std::int64_t first = 0;
    if (video->mMediaSamplesPerChunk == 1 && video->mFixedChunking)
        first = k;
    else
        for (std::int32_t i = 0; i < k && i < stsc.mEntries; ++i)
            first += stsc.mpData[i].mSamplesPerChunk;
    const double frameRate = double(video->mTimeScale) / video->mMediaSampleDuration;
    std::int64_t samples = 0;
    // The count is taken frame by frame because it can differ between frames. At 48000 Hz and
    // 30000/1001 frames per second a frame lasts 1601.6 samples, so whole counts have to
    // alternate; five frames come to 8008.
    for (std::int32_t f = 0; f < frames; ++f)
        samples += QemCore::EditUnit::AudioSampleCount(std::int32_t(first + f), frameRate, in.mSampleRate);
    *pSamples = std::int32_t(samples);
    return ReturnCodeOk;
}

// Reports whether a chunk with contents of its own is recorded at the sample offset, and where.
// The absence of one is not an error: the call succeeds with *pAvailable false and an offset of
// -1.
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
    // An entry counts only up to the highest index, and neither an empty entry nor one pointing to
    // the black data is a chunk that was written.
    if (index <= mFileData.mHighestChunkIndex[id] && entry != 0 && entry != mFileData.mBlackDataOffset[id]) {
        *pAvailable = true;
        *pFileOffset = entry;
    }
    return ReturnCodeOk;
}

// Reads back one chunk that is already in the file. With a buffer, *pResult is a number of
// samples; without one it is the chunk size in bytes.
ReturnCode Writer::PreviewSamples(std::int32_t id, std::int64_t sampleOffset, std::int32_t samples, void* pBuffer,
                                  std::int32_t allocated, std::int32_t* pResult)
{
    if (!pResult) {
        Error(OMEK_QT_SOURCE "Writer::PreviewSamples - !pResult", __LINE__);
        return ReturnCodeInvalidParameter;
    }
    *pResult = 0;
    // A null buffer together with a size of 0 asks for the size only. Just one of the two is taken
    // as a mistake and refused.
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
    // A video frame may span a fractional number of audio samples, so the limit is rounded up:
    // 1601.6 allows 1602.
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
    // The whole chunk is read however few samples were asked for, so the buffer must have room for
    // mChunkSize bytes, not just for the samples.
    if (allocated < mChunkSize[id]) {
        Error(OMEK_QT_SOURCE "Writer::PreviewSamples - allocated < mChunkSize[ id ]", __LINE__);
        return ReturnCodeInvalidParameter;
    }
    // Without a written chunk the call succeeds with a result of 0 and leaves the buffer
    // untouched.
    if (!available)
        return ReturnCodeOk;
    std::int32_t read = 0;
    rc = ReadBytes(*in, pBuffer, mChunkSize[id], at, &read);
    if (rc != ReturnCodeOk) {
        Trace(OMEK_QT_SOURCE "Writer::PreviewSamples(): ERROR - ReadBytes() failed! See 'mInt' for return code.", rc);
        return rc;
    }
    // The length of such audio chunks varies, so the count is worked out for this chunk; it can be
    // -1 when the video does not determine it yet.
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

// Takes each delivery of the encoder under the write lock, joins a separately delivered AVC-Intra
// header to its frame and hands the result either to mEncodeVideoTo or to the chunk cache and the
// file.
void Writer::EncoderCallback(const void* pBuffer, std::int32_t size)
{
    std::lock_guard<std::recursive_mutex> lock(mWriteLock);
    Trace(OMEK_QT_SOURCE "Writer::EncoderCallback() - size_local", size);
    // The callback returns nothing, so an error is kept in mEncoderFailure. Only the first is
    // stored, as later ones may merely follow from it.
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
    // The new frame comes behind those written and those still cached, counted from 1: with 10
    // written and 2 cached it is sample 13.
    const std::int64_t sampleOffset = std::int64_t(in->mMediaSampleWritten) + mChunkCachedSamples[id] + 1;
    const void* sample = pBuffer;
    std::int32_t bytes = size;
    // Declared outside the block below because sample may point into it until the frame has been
    // passed on.
    QemCore::Blob joined;
    if (IsAvcIntra(in->mMediaSubType)) {
        // A delivery of exactly 512 bytes is a header, not a frame. It is copied, since the frame
        // it belongs to comes with a later call, and no sample is counted for it.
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
        // A frame at least 512 bytes above the encoder's largest frame size already carries its
        // header. With a largest size of 100000, a delivery of 100512 bytes stays as it is, while
        // one of 100000 gets the cached header in front. If the largest size is unknown, the
        // header is added.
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
        // A header serves one frame only. It is dropped even when the frame brought its own, so
        // that it cannot end up in front of the next one.
        if (header > 0)
            mEncoderCallbackHeaderCache.Allocate(0);
    }
    // With a receiver set, the frame goes there instead of into the movie: no sample is counted
    // and nothing is cached or written.
    if (mEncodeVideoTo) {
        if (!OmekCallback::Invoke(mEncodeVideoTo, sample, bytes, 1))
            fail(OMEK_QT_SOURCE "Writer::EncoderCallback - mEncodeVideoTo() failed", ReturnCodeFailure);
        return;
    }
    // The frame must fit into mScratch, the buffer from which ResetChunk later takes a frame that
    // was put aside.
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
    // When skipWrite is set the chunk is not written in this call, and the frame counts as
    // handled.
    if (!skipWrite) {
        rc = WriteCachedChunk(*in, sampleOffset, 1, bytes);
        if (rc != ReturnCodeOk)
            fail(OMEK_QT_SOURCE "Writer::EncoderCallback - WriteSamples() failed", rc);
    }
    Trace(OMEK_QT_SOURCE "Writer::EncoderCallback() - leaving", 0);
}

}  // namespace Native
}  // namespace QemQuickTime
