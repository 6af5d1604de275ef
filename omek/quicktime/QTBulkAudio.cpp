// Bulk audio reading of the native reader: the audio tracks of a movie whose
// chunks lie side by side are read with one aligned read per chunk group and
// interleaved into 32-bit samples in one pass.
#include "omek/pixel/AudioConvert.h"
#include "omek/quicktime/OmekQuickTimeLog.h"
#include "omek/quicktime/QTNativeReader.h"
#include "platform/os/UnbufferedFile.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

namespace QemQuickTime {
namespace Native {

namespace {

// Both macros differ in the number they log: BR_ERROR gives the source line and adds the module
// prefix, BR_TRACE gives a value chosen by the caller, such as a track id or a return code.
#define BR_ERROR(text) GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_QEM_QT_SOURCE text)
#define BR_TRACE(value, text) GlobalOmekLog.Log(OmekLogTrace, std::int64_t(value), text)

constexpr std::int64_t Unit = qemos::kTransferUnit;
constexpr std::int64_t MaxAreaSize = 12288000;

// Bits are rounded up to whole bytes for each channel: two channels of 20 or 24 bits both give 2 *
// 3 = 6 bytes.
int BytesPerFrame(const SampleDescription& d) { return d.mAudio.mChannels * ((d.mAudio.mBits + 7) / 8); }

}  // namespace

// Walks the range one chunk group at a time, with the first audio track as master, and refuses as
// soon as another track differs from it in position, run or samples left. GetBulkSamples does not
// call this itself, yet it maps only the first track's position and applies it to all tracks, so
// the question has to be asked before bulk reading is used.
ReturnCode Reader::IsBulkReadingAvailable(std::uint32_t majorType, std::int64_t n, std::int32_t count)
{
    if (majorType != MajorTypeSound) {
        BR_ERROR("QemQuickTime::Native::Reader::IsBulkReadingAvailable - unsupported");
        return ReturnCodeUnsupported;
    }
    // An empty range is answered with yes before the reader's state is looked at.
    if (count <= 0)
        return ReturnCodeOk;
    if (!mInitialized || !mpFileData || mAudioOutputCount <= 0)
        return ReturnCodeUnsupported;
    const std::int64_t started = OmekLog::Counter();
    FileData& fd = *mpFileData;
    EditListHandler handler(mpFileData.get(), this);
    std::int64_t d = 0;
    while (d < count) {
        std::int64_t masterPhysical = 0, low = 0, high = 0;
        std::int32_t masterRun = 0, masterLeft = 0;
        // One pass over the tracks gathers low and high, the file offsets of the first and last
        // chunk start in this group. The master must come first, as every later comparison uses
        // its values.
        for (std::int32_t j = 0; j < mAudioOutputCount; ++j) {
            const std::int32_t f = mAudioOutputIds[j];
            std::int64_t physical = 0;
            std::int32_t run = 0;
            bool oneByOne = false;
            ReturnCode rc = handler.LookUp(&physical, &run, &oneByOne, f, n + d, std::int32_t(count - d));
            if (rc != ReturnCodeOk) {
                BR_TRACE(f, "Reader::IsBulkReadingAvailable - inconsistent media start offset detected - refusing bulk "
                            "reading");
                return rc;
            }
            // One-by-one positions are refused for the master here and for the other tracks below,
            // because a bulk read needs samples that follow each other in the file.
            if (j == 0) {
                if (oneByOne) {
                    BR_TRACE(f, "Reader::IsBulkReadingAvailable - elh_one_by_one_master");
                    return ReturnCodeUnsupported;
                }
                masterPhysical = physical;
                masterRun = run;
            } else if (physical != masterPhysical) {
                BR_TRACE(f, "Reader::IsBulkReadingAvailable - elh_sample_offset != elh_sample_offset_master");
                return ReturnCodeUnsupported;
            } else if (run != masterRun) {
                BR_TRACE(f, "Reader::IsBulkReadingAvailable - elh_samples != elh_samples_master");
                return ReturnCodeUnsupported;
            } else if (oneByOne) {
                BR_TRACE(f, "Reader::IsBulkReadingAvailable - elh_one_by_one != elh_one_by_one_master");
                return ReturnCodeUnsupported;
            }
            // A bulk read covers all tracks with one range of the reader's own file, so a track
            // whose data is elsewhere cannot take part.
            if (!mOutputs[f].mRemoteEssencePath.empty()) {
                BR_TRACE(f, "Reader::IsBulkReadingAvailable - remote essences detected - refusing bulk reading");
                return ReturnCodeUnsupported;
            }
            // Every track must store whole frames of packed samples, or the
            // conversion would misread them.
            const SampleDescription* description = fd.mStbl[f].mStsd.mpData ? &fd.mStbl[f].mStsd.mpData[0] : nullptr;
            // Only the first description is examined, hence the demand for exactly one entry. For
            // 2 channels of 24 bits the table must say 6 bytes a sample; a fixed size is needed
            // because later offsets are computed as size times sample count.
            if (!description || fd.mStbl[f].mStsz.mSampleSize <= 0 ||
                std::int64_t(fd.mStbl[f].mStsz.mSampleSize) != BytesPerFrame(*description) ||
                fd.mStbl[f].mStsd.mEntries != 1) {
                BR_TRACE(f, "Reader::IsBulkReadingAvailable - sample layout not packed - refusing bulk reading");
                return ReturnCodeUnsupported;
            }
            std::int64_t chunk = 0;
            std::int32_t left = 0, before = 0;
            // Samples are numbered from 1, so total - physical + 1 counts those left, the current
            // one included: 48000 samples at position 47001 leave 1000. The lower bound of 1 keeps
            // the span positive past the end.
            const std::int32_t span = std::int32_t(std::min<std::int64_t>(
                count - d, std::max<std::int64_t>(1, fd.mStbl[f].mStts.mTotalSamples - physical + 1)));
            rc = fd.GetMediaSampleFileOffset(&chunk, &left, &before, f, physical, span);
            if (rc != ReturnCodeOk) {
                BR_TRACE(rc, "Reader::IsBulkReadingAvailable - FileData::GetMediaSampleFileOffset() failed");
                return rc;
            }
            if (j == 0) {
                low = high = chunk;
                masterLeft = left;
            } else {
                // The master's chunk has to be the lowest in the file, since FindBulkGroup lets
                // the area begin at the first track and rejects a track that starts before it.
                if (chunk < low) {
                    BR_TRACE(f, "Reader::IsBulkReadingAvailable - weird data order detected - refusing bulk reading");
                    return ReturnCodeUnsupported;
                }
                high = std::max(high, chunk);
                // All tracks must have the same number of samples left, because one frame count,
                // taken from the first track, is later used for every track in the group.
                if (left != masterLeft) {
                    BR_TRACE(f, "Reader::IsBulkReadingAvailable - inconsistent sample count detected - refusing bulk "
                                "reading");
                    return ReturnCodeUnsupported;
                }
            }
        }
        // This bounds the distance between chunk starts, not the full read, which also includes
        // the last chunk's samples.
        if (high - low > MaxAreaSize) {
            BR_TRACE(high - low, "Reader::IsBulkReadingAvailable - area size too big - refusing bulk reading");
            return ReturnCodeUnsupported;
        }
        // No chunk of another track may lie between the audio chunks.
        for (std::int32_t id = 1; id <= mOutputCount && id <= mConstMaxOutputCount; ++id) {
            // Audio tracks are skipped because their chunks are expected inside the area; tracks
            // without a chunk index have nothing to compare.
            if (mOutputs[id].mType == MajorTypeSound || !fd.mpChunkIndex[id])
                continue;
            // Entries take 8 bytes and slot 0 is not used, so an index of 80 bytes has 10 slots
            // and 9 as its highest usable number. The smaller of that and the recorded highest
            // index keeps the search inside the array.
            const std::int32_t max = std::min(fd.mHighestChunkIndex[id], fd.mChunkIndexSize[id] / 8 - 1);
            const std::int64_t* first = fd.mpChunkIndex[id].get() + 1;
            const std::int64_t* last = fd.mpChunkIndex[id].get() + max + 1;
            if (max < 1)
                continue;
            // The binary search relies on ascending chunk offsets and finds the first one above
            // low. With audio chunks at 1000 and 5000, another track's chunk at 3000 causes a
            // refusal, while one at 9000 lies behind the last audio chunk start and is accepted.
            const std::int64_t* hit = std::upper_bound(first, last, low);
            if (hit != last && *hit < high) {
                BR_TRACE(id, "Reader::IsBulkReadingAvailable - rogue data chunk detected - refusing bulk reading");
                return ReturnCodeUnsupported;
            }
        }
        // Without at least one sample of progress the loop over d would not end.
        if (masterLeft < 1)
            return ReturnCodeFailure;
        d += masterLeft;
    }
    GlobalOmekLog.Stamp(OmekLogTrace, 0, "Reader::IsBulkReadingAvailable - yes", started);
    return ReturnCodeOk;
}

// Checks the request and hands it to a temporary EditListHandler, which maps the position and
// calls back into GetBulkSamplesInternal. n counts from 1, allocated and *filled are in bytes, and
// count is in frames. Both outputs are cleared first, so an early refusal reports no data.
ReturnCode Reader::GetBulkSamples(std::uint8_t* buffer, std::int32_t* filled, std::int32_t* dataOffset,
                                  std::int32_t allocated, std::uint32_t majorType, std::int64_t n, std::int32_t count)
{
    if (filled)
        *filled = 0;
    if (dataOffset)
        *dataOffset = 0;
    if (!mInitialized) {
        BR_ERROR("QemQuickTime::Native::Reader::GetBulkSamples - !mInitialized");
        return ReturnCodeWrongState;
    }
    if (!buffer || !filled || !dataOffset || allocated < 1 || n < 1 || count < 1) {
        BR_ERROR("QemQuickTime::Native::Reader::GetBulkSamples - invalid parameters");
        return ReturnCodeInvalidParameter;
    }
    if (majorType != MajorTypeSound) {
        BR_ERROR("QemQuickTime::Native::Reader::GetBulkSamples - unsupported");
        return ReturnCodeUnsupported;
    }
    if (mAudioOutputCount <= 0) {
        BR_ERROR("QemQuickTime::Native::Reader::GetBulkSamples - mAudioOutputCount <= 0");
        return ReturnCodeWrongState;
    }
    EditListHandler handler(mpFileData.get(), this);
    // The first audio track speaks for all of them: its mapping alone decides which stored samples
    // are read.
    return handler.GetBulkSamples(buffer, filled, dataOffset, allocated, mAudioOutputIds[0], n, count);
}

// Turns the requested position into a stored sample number and passes the whole request on in one
// piece. It does not split requests: if the mapping covers only 1500 of 2000 samples, the call is
// refused and the caller must ask in smaller parts or read another way.
ReturnCode EditListHandler::GetBulkSamples(std::uint8_t* buffer, std::int32_t* filled, std::int32_t* dataOffset,
                                           std::int32_t allocated, std::int32_t id, std::int64_t n,
                                           std::int32_t count)
{
    *filled = 0;
    *dataOffset = 0;
    if (!mpFileData || !mpReader) {
        BR_ERROR("QemQuickTime::Native::EditListHandler::GetBulkSamples - !mpFileData || !mpReader");
        return ReturnCodeWrongState;
    }
    if (!buffer || allocated <= 0 || n <= 0 || count <= 0) {
        BR_ERROR("QemQuickTime::Native::EditListHandler::GetBulkSamples - !pOut || allocated <= 0 || sampleOffset <= "
                 "0 || samples <= 0");
        return ReturnCodeInvalidParameter;
    }
    std::int64_t physical = 0;
    std::int32_t run = 0;
    bool oneByOne = false;
    const ReturnCode rc = LookUp(&physical, &run, &oneByOne, id, n, count);
    if (rc != ReturnCodeOk) {
        BR_TRACE(rc, "EditListHandler::GetSamples - LookUp() failed");
        return rc;
    }
    if (oneByOne) {
        BR_ERROR("QemQuickTime::Native::EditListHandler::GetBulkSamples - one_by_one!");
        return ReturnCodeNotImplemented;
    }
    // Reading on past the run would take samples that follow in storage but not in the movie.
    if (run < count) {
        BR_ERROR("QemQuickTime::Native::EditListHandler::GetBulkSamples - samples_this_run != samples!");
        return ReturnCodeNotImplemented;
    }
    if (mpReader->mOutputs[id].mControl.mDoIFrameOnlyDecoding) {
        BR_ERROR("QemQuickTime::Native::EditListHandler::GetBulkSamples - mpReader->mOutputs[ id "
                 "].mControl.mDoIFrameOnlyDecoding!");
        return ReturnCodeNotImplemented;
    }
    return mpReader->GetBulkSamplesInternal(buffer, filled, dataOffset, allocated, id, physical, count);
}

ReturnCode Reader::GetBulkSamplesInternal(std::uint8_t* buffer, std::int32_t* filled, std::int32_t* dataOffset,
                                          std::int32_t allocated, std::int32_t id, std::int64_t p, std::int32_t count)
{
    *filled = 0;
    *dataOffset = 0;
    // With numbering from 1, a start equal to the total is still the last valid sample. Only the
    // start is tested here; the end of the request is not.
    if (p > mpFileData->mStbl[id].mStts.mTotalSamples) {
        BR_ERROR("QemQuickTime::Native::Reader::GetBulkSamplesInternal - sampleOffset > mpFileData->mStbl[ id "
                 "].mStts.mTotalSamples");
        return ReturnCodeBeyondTrackEnd;
    }
    // The frame count stays inside this call; the caller learns the amount from *filled.
    std::int32_t frames = 0;
    const ReturnCode rc = ReadBulkSamples(buffer, filled, dataOffset, &frames, allocated, p, count);
    if (rc != ReturnCodeOk)
        BR_TRACE(rc, "Native::Reader::GetBulkSamplesInternal - ReadSamples() failed");
    return rc;
}

// Finds the byte range holding the next frames of every audio track. The first track fixes the
// start and the frame count, the others can only move the end. With 4-byte samples, a first chunk
// at 4096 with 100 samples before s and 500 left gives, for a count of 1024, 500 frames from 4496
// to 6496. A second chunk at 8192 with the same 100 before it starts at 8592 and moves the end to
// 10592. The log flag silences failures while looking ahead, where they merely end the list.
ReturnCode Reader::FindBulkGroup(BulkGroup* g, std::int64_t s, std::int32_t count, bool log)
{
    FileData& fd = *mpFileData;
    for (std::int32_t i = 0; i < mAudioOutputCount; ++i) {
        const std::int32_t id = mAudioOutputIds[i];
        const std::int32_t span =
            std::int32_t(std::min<std::int64_t>(count, fd.mStbl[id].mStts.mTotalSamples - s + 1));
        std::int32_t left = 0;
        const ReturnCode rc =
            fd.GetMediaSampleFileOffset(&g->chunk[i], &left, &g->before[i], id, s, std::max<std::int32_t>(span, 1));
        if (rc != ReturnCodeOk) {
            if (log)
                BR_TRACE(rc, "Native::Reader::ReadBulkSamples - FileData::GetMediaSampleFileOffset() failed");
            return rc;
        }
        const std::int64_t S = fd.mStbl[id].mStsz.mSampleSize;
        if (S <= 0) {
            if (log)
                BR_ERROR("QemQuickTime::Native::Reader::ReadBulkSamples - !mpFileData->mStbl[ id ].mStsz.mSampleSize");
            return ReturnCodeUnsupported;
        }
        if (i == 0) {
            // The group ends with the first track's chunk or with the request, whichever comes
            // first; callers loop for the remainder.
            g->frames = std::min(count, left);
            if (g->frames < 1) {
                if (log)
                    BR_ERROR("QemQuickTime::Native::Reader::ReadBulkSamples - track_data_offset[ 0 ] < 0");
                return ReturnCodeFailure;
            }
            g->start = g->chunk[0] + S * g->before[0];
            g->end = g->start + S * g->frames;
        } else {
            const std::int64_t start = g->chunk[i] + S * g->before[i];
            // A track starting before the first one would lie outside the range, whose start is
            // already fixed.
            if (start < g->start) {
                if (log)
                    BR_ERROR("QemQuickTime::Native::Reader::ReadBulkSamples - track_data_offset[ i ] < 0");
                return ReturnCodeFailure;
            }
            g->end = std::max(g->end, start + S * g->frames);
        }
    }
    return ReturnCodeOk;
}

// Plans the groups from s on and gives their byte ranges to the read-ahead in one call. It uses
// the same FindBulkGroup as the real read, with the same count, so that for requests of steady
// length the planned ranges match those asked for later.
void Reader::ReadBulkAheadFrom(std::int64_t s, std::int32_t count)
{
    // The groups after the latest request, over the stretch of the file
    // that two windows' worth of the requests' bytes take.
    constexpr int kGroups = 32;
    const std::int64_t total = mpFileData->mStbl[mAudioOutputIds[0]].mStts.mTotalSamples;
    ReadAhead::Piece pieces[kGroups];
    int n = 0;
    for (; n < kGroups && s <= total; ++n) {
        BulkGroup g;
        if (FindBulkGroup(&g, s, count, false) != ReturnCodeOk)
            break;
        // The first group is accepted whatever its length; later ones must end within 12582912
        // bytes of the first group's start.
        if (n > 0 && g.end - pieces[0].from > (12 << 20))
            break;
        pieces[n].from = g.start;
        pieces[n].to = g.end;
        // FindBulkGroup succeeds only with at least one frame, so s moves forward on each pass.
        s += g.frames;
    }
    mReadAhead.StartPieces(0, mFd, pieces, n);
}

// Reads group after group until count frames are interleaved in buffer as 32-bit samples. Each
// group goes through the same steps: find its range, widen it to whole units, fill the scratch
// buffer unless it already holds that range, then convert each track into its own channels. On
// failure the groups already converted stay counted in *filled and *framesRead.
ReturnCode Reader::ReadBulkSamples(std::uint8_t* buffer, std::int32_t* filled, std::int32_t* dataOffset,
                                   std::int32_t* framesRead, std::int32_t allocated, std::int64_t p,
                                   std::int32_t count)
{
    *filled = 0;
    *dataOffset = 0;
    // k refers to the caller's counter, so progress is visible there even when a later group
    // fails.
    std::int32_t& k = *framesRead;
    k = 0;
    FileData& fd = *mpFileData;
    const std::int32_t outputs = mAudioOutputCount;
    std::int32_t totalChannels = 0;
    for (std::int32_t i = 0; i < outputs; ++i)
        totalChannels += mOutputs[mAudioOutputIds[i]].mStsd.mAudio.mChannels;
    if (totalChannels < 1) {
        BR_ERROR("QemQuickTime::Native::Reader::ReadBulkSamples - no audio channels");
        return ReturnCodeFailure;
    }
    // A request that begins where the previous one ended counts as sequential, and only then are
    // further groups read ahead after success. The expected next position is stored before
    // reading, so it moves on even if this request fails.
    const bool follows = p == mBulkNext;
    mBulkNext = p + count;
    BulkGroup g;
    while (k < count) {
        const std::int64_t started = OmekLog::Counter();
        const ReturnCode rc = FindBulkGroup(&g, p + k, count - k, true);
        if (rc != ReturnCodeOk)
            return rc;
        const std::int32_t m = g.frames;
        GlobalOmekLog.Stamp(OmekLogTrace, 0, "FileData::GetMediaSampleFileOffset()", started);
        // The start is rounded down and the length up to whole units. If the unit were 4096, a
        // range from 10000 to 21000 would become 16384 bytes from 8192, ending at 24576.
        const std::int64_t alignedStart = g.start / Unit * Unit;
        const std::int64_t alignedLength = (g.end - alignedStart + Unit - 1) / Unit * Unit;
        // The buffer request and the read take 32-bit lengths, so a longer range has to stop here
        // before the casts.
        if (alignedLength > INT_MAX) {
            BR_ERROR("QemQuickTime::Native::Reader::ReadBulkSamples - aligned_bytes_to_read_64 > INT_MAX");
            return ReturnCodeFailure;
        }
        GlobalOmekLog.Logf(OmekLogTrace, 0, "mBulkScratchOrigin: %lld, aligned_file_offset: %lld, aligned_bytes_to_read: %d",
                           static_cast<long long>(mBulkScratchOrigin), static_cast<long long>(alignedStart),
                           int(alignedLength));
        // The scratch buffer outlives the call, so short requests that start in the same unit can
        // share one read. Reuse needs the same aligned start, not just a range that lies inside
        // the buffer, because the offsets below count from alignedStart.
        if (!(mBulkScratchOrigin == alignedStart && mBulkScratchLength >= alignedLength)) {
            if (!mBulkScratch.Request(int(alignedLength))) {
                BR_ERROR("QemQuickTime::Native::Reader::ReadBulkSamples - QemCore::Blob::Request() failed");
                return ReturnCodeOutOfMemory;
            }
            if (mBulkScratch.allocated < alignedLength) {
                BR_ERROR("QemQuickTime::Native::Reader::ReadBulkSamples - buffer_size < aligned_bytes_to_read");
                return ReturnCodeFailure;
            }
            // The buffer is marked as empty before it is overwritten and marked as filled only
            // after the checks below. Without this, a failed read would leave the old range
            // attached to changed bytes.
            mBulkScratchOrigin = -1;
            mBulkScratchLength = 0;
            // The read-ahead is told the position once per request, with the first group that
            // needs a read; -1 is passed when the request does not continue the previous one.
            if (k == 0)
                mReadAhead.SetPosition(0, mFd, follows ? alignedStart : -1);
            unsigned int bytesRead = 0;
            // A negative result means the range was not available from the read-ahead, and the
            // bytes are then read directly.
            const std::int64_t ahead = mReadAhead.Take(mFd, alignedStart, alignedLength, mBulkScratch.data);
            if (ahead >= 0) {
                // Read ahead: the bytes the read gave, zeros after them.
                bytesRead = unsigned(ahead);
                std::memset(mBulkScratch.data + bytesRead, 0, std::size_t(alignedLength - bytesRead));
            } else {
                // Clearing first means that a short read is followed by zeros, not by samples of
                // an earlier group.
                std::memset(mBulkScratch.data, 0, std::size_t(alignedLength));
                if (!Seek(alignedStart)) {
                    BR_ERROR("QemQuickTime::Native::Reader::ReadBulkSamples - UnbufferedIo::Seek() failed");
                    return ReturnCodeFailure;
                }
                const std::int64_t readStart = OmekLog::Counter();
                if (!Read(mBulkScratch.data, std::int32_t(alignedLength), &bytesRead)) {
                    BR_ERROR("QemQuickTime::Native::Reader::ReadBulkSamples - UnbufferedIo::Read() failed");
                    return ReturnCodeFailure;
                }
                char text[128];
                std::snprintf(text, sizeof text, "Read(): %16lld to %16lld - %u bytes",
                              static_cast<long long>(alignedStart), static_cast<long long>(alignedStart + bytesRead),
                              bytesRead);
                GlobalOmekLog.Stamp(OmekLogReadTiming, 0, text, readStart);
            }
            // A short read is logged but not fatal by itself, since the rounded-up range may reach
            // past the end of the file.
            if (std::int64_t(bytesRead) < alignedLength)
                BR_ERROR("QemQuickTime::Native::Reader::ReadBulkSamples - bytes_read < aligned_bytes_to_read");
            // A read may end in the unit that ends the file; the samples'
            // own bytes must all be there: a table that points past the end
            // of the file gives no sound, not silence.
            if (alignedStart + std::int64_t(bytesRead) < g.end) {
                BR_ERROR("QemQuickTime::Native::Reader::ReadBulkSamples - the samples' bytes lie past the end of the "
                         "file");
                return ReturnCodeFailure;
            }
            mBulkBytesRead += bytesRead;
            // Both fields are set together, and they describe the aligned range, not the exact
            // bytes of the samples.
            mBulkScratchOrigin = alignedStart;
            mBulkScratchLength = alignedLength;
        }
        const std::int64_t convertStarted = OmekLog::Counter();
        // Each frame takes totalChannels ints, so the write position follows from the frames done
        // so far, and room is what the caller's buffer still has behind it in bytes.
        int* destination = reinterpret_cast<int*>(buffer) + std::int64_t(k) * totalChannels;
        const std::int64_t room = std::int64_t(allocated) - *filled;
        std::int32_t channelOffset = 0;
        for (std::int32_t i = 0; i < outputs; ++i) {
            const std::int32_t id = mAudioOutputIds[i];
            const SampleDescription& d = mOutputs[id].mStsd;
            const std::int64_t S = fd.mStbl[id].mStsz.mSampleSize;
            // Turns the track's file position into an offset in the scratch buffer. With an
            // aligned start of 8192, a track starting at 8592 is found at 400.
            const std::int64_t at = g.chunk[i] + S * g.before[i] - alignedStart;
            const std::int64_t available = mBulkScratchLength - at;
            // The offset must lie inside the buffer before a pointer is formed from it. Both sizes
            // are capped at INT_MAX because they are passed as int.
            if (at < 0 || available < 0 ||
                !QemCore::ImportAudioFrames(destination, int(std::min<std::int64_t>(room, INT_MAX)), channelOffset,
                                            totalChannels, reinterpret_cast<const unsigned char*>(mBulkScratch.data) + at,
                                            int(std::min<std::int64_t>(available, INT_MAX)), d.mAudio.mChannels,
                                            d.mAudio.mBits, mOutputs[id].mIsNativeSex, m)) {
                BR_ERROR("QemQuickTime::Native::Reader::ReadBulkSamples - QemCore::ImportAudioFrames() failed");
                return ReturnCodeFailure;
            }
            // Tracks are placed side by side within a frame: with 2, 2 and 1 channels they begin
            // at channels 0, 2 and 4 of 5.
            channelOffset += d.mAudio.mChannels;
        }
        GlobalOmekLog.Stamp(OmekLogTrace, 0, "QemCore::ImportAudioFrames()", convertStarted);
        *filled += m * totalChannels * 4;
        // Frames are counted only once every track has been converted. For 500 frames of 5
        // channels, *filled has just grown by 10000 bytes.
        k += m;
    }
    // Reads that run on: the groups after this one, a request's length on.
    if (follows)
        ReadBulkAheadFrom(p + count, count);
    return ReturnCodeOk;
}

}  // namespace Native
}  // namespace QemQuickTime
