// Timeline samples to physical samples through the edit list and the
// time-to-sample table of a track.
#include "omek/quicktime/OmekQuickTimeLog.h"
#include "omek/quicktime/QTNativeReader.h"
#include "qemcore/BlobPool.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#define EL_ERROR(text) GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_QEM_QT_SOURCE text)
#define EL_TRACE(value, text) GlobalOmekLog.Log(OmekLogTrace, (value), text)

namespace QemQuickTime {
namespace Native {

namespace {

bool ValidId(std::int32_t id) { return id >= 1 && id <= Reader::mConstMaxOutputCount; }

QemCore::BlobPool& ScratchPool()
{
    static QemCore::BlobPool pool;
    return pool;
}

}  // namespace

const EditListEntry* EditListHandler::Edits(std::int32_t id, std::int32_t* count)
{
    const auto& elst = mpFileData->mTrak[id].mElst;
    if (elst.mpData && elst.mEntries > 0) {
        *count = elst.mEntries;
        return elst.mpData.get();
    }
    // No 'elst': the whole media plays once at rate 1.
    std::int64_t duration = mpFileData->mTrak[id].mTkhd.mDuration;
    const std::int32_t mediaScale = mpFileData->mMdia[id].mMdhd.mTimeScale;
    if (duration <= 0 && mediaScale > 0)
        duration = std::int64_t(double(mpFileData->mMdia[id].mMdhd.mDuration) / mediaScale *
                                    mpFileData->mMoov.mMvhd.mTimeScale +
                                0.5);
    mWholeTrack.mTrackDuration = std::int32_t(std::min<std::int64_t>(duration, INT32_MAX));
    mWholeTrack.mMediaTime = 0;
    mWholeTrack.mMediaRate = 1.0;
    *count = 1;
    return &mWholeTrack;
}

std::int32_t EditListHandler::SilentRun(std::int32_t id, std::int64_t n, std::int32_t count)
{
    if (!ValidId(id) || !mpFileData || mpFileData->mMediaType[id] != MajorTypeSound || n <= 0 || count < 1)
        return 0;
    const double movieScale = mpFileData->mMoov.mMvhd.mTimeScale;
    const double mediaScale = mpFileData->mMdia[id].mMdhd.mTimeScale;
    double rate = 0.0;
    const ReturnCode rc = mpFileData->DetermineMediaRate(&rate, id);
    if ((rc != ReturnCodeOk && rc != ReturnCodeNotFound) || rate <= 0.0 || movieScale <= 0 || mediaScale <= 0)
        return 0;
    const double t = TimelineSampleOffsetToMovieTime(id, n);
    if (t < 0)
        return 0;
    // The timeline samples from n up to movie time `end`.
    const auto until = [&](double end) {
        const double k = std::ceil((end - t) / movieScale * rate - 1e-6);
        return std::int32_t(std::max(1.0, std::min(double(count), k)));
    };
    std::int32_t edits = 0;
    const EditListEntry* e = Edits(id, &edits);
    double start = 0;
    std::int32_t i = 0;
    for (; i < edits && t >= start + e[i].mTrackDuration; ++i)
        start += e[i].mTrackDuration;
    if (i >= edits)
        return count;
    const double end = start + e[i].mTrackDuration;
    if (e[i].mMediaTime == -1)
        return until(end);
    if (e[i].mMediaRate <= 0.0)
        return 0;
    // The media time of sample n as the lookup forms it, against the end
    // of the stored samples.
    double media = e[i].mMediaRate * ((t - start) / movieScale * mediaScale) + 0.5 + e[i].mMediaTime;
    const std::int32_t first = mpFileData->mStbl[id].mFirstCompositionOffset;
    if (first > 0 && e[i].mMediaTime >= first)
        media -= first;
    if (std::floor(media) < double(StoredMediaTime(id)))
        return 0;
    return until(end);
}

std::int64_t EditListHandler::StoredMediaTime(std::int32_t id) const
{
    const auto& stts = mpFileData->mStbl[id].mStts;
    std::uint64_t stored = 0;
    for (std::int32_t k = 0; stts.mpData && k < stts.mEntries; ++k)
        stored += std::uint64_t(stts.mpData[k].mSampleCount) * stts.mpData[k].mSampleDuration;
    return std::int64_t(std::min<std::uint64_t>(stored, INT64_MAX));
}

double EditListHandler::TimelineSampleOffsetToMovieTime(std::int32_t id, std::int64_t n)
{
    if (!ValidId(id)) {
        EL_ERROR("QemQuickTime::Native::EditListHandler::TimelineSampleOffsetToMovieTime - !(id >= 1 && id <= "
                 "Reader::mConstMaxOutputCount)");
        return -1.0;
    }
    if (n <= 0) {
        EL_ERROR("QemQuickTime::Native::EditListHandler::TimelineSampleOffsetToMovieTime - logical <= 0");
        return -1.0;
    }
    if (!mpFileData || mpFileData->mMoov.mMvhd.mTimeScale <= 0) {
        EL_ERROR("QemQuickTime::Native::EditListHandler::TimelineSampleOffsetToMovieTime - !mpFileData || "
                 "mpFileData->mMoov.mMvhd.mTimeScale <= 0");
        return -1.0;
    }
    double rate = 0.0;
    const ReturnCode rc = mpFileData->DetermineMediaRate(&rate, id);
    if (rc != ReturnCodeOk && rc != ReturnCodeNotFound) {
        EL_TRACE(rc, "EditListHandler::TimelineSampleOffsetToMovieTime - DetermineMediaRate() failed");
        return -1.0;
    }
    if (rate <= 0.0) {
        EL_ERROR("QemQuickTime::Native::EditListHandler::TimelineSampleOffsetToMovieTime - media_rate <= 0");
        return -1.0;
    }
    // The track's timeline starts at its first media edit.
    return double(n - 1) / rate * mpFileData->mMoov.mMvhd.mTimeScale + double(mpFileData->LeadingEmptyEdits(id));
}

ReturnCode EditListHandler::FindMovieTimeInElst(EditHit* hit, std::int32_t id, double t)
{
    *hit = EditHit();
    if (t < 0) {
        EL_ERROR("QemQuickTime::Native::EditListHandler::FindMovieTimeInElst - movieTime < 0");
        return ReturnCodeInvalidParameter;
    }
    if (!mpFileData || !ValidId(id)) {
        EL_ERROR("QemQuickTime::Native::EditListHandler::FindMovieTimeInElst - !mpFileData || "
                 "!mpFileData->mTrak[ id ].mElst.mpData");
        return ReturnCodeWrongState;
    }
    std::int32_t count = 0;
    const EditListEntry* edits = Edits(id, &count);
    std::int64_t start = 0;
    std::int32_t i = 0;
    for (; i < count; ++i) {
        if (t < double(start + edits[i].mTrackDuration))
            break;
        start += edits[i].mTrackDuration;
    }
    if (i >= count) {
        EL_ERROR("QemQuickTime::Native::EditListHandler::FindMovieTimeInElst - i >= p_elst->mEntries");
        return ReturnCodeNotFound;
    }
    hit->mIndex = i;
    hit->mStart = std::int32_t(std::min<std::int64_t>(start, INT32_MAX));
    hit->mEntry = edits[i];
    if (edits[i].mMediaTime == -1) {
        EL_ERROR("QemQuickTime::Native::EditListHandler::FindMovieTimeInElst - p_elst->mpData[ i ].mMediaTime == -1");
        return ReturnCodeNotFound;
    }
    if (edits[i].mMediaRate <= 0.0) {
        EL_ERROR("QemQuickTime::Native::EditListHandler::FindMovieTimeInElst - p_elst->mpData[ i ].mMediaRate <= "
                 "0.0");
        return ReturnCodeFailure;
    }
    return ReturnCodeOk;
}

std::int32_t EditListHandler::MovieTimeToMediaTime(EditHit* hit, std::int32_t id, double t)
{
    *hit = EditHit();
    if (!ValidId(id)) {
        EL_ERROR("QemQuickTime::Native::EditListHandler::MovieTimeToMediaTime - !(id >= 1 && id <= "
                 "Reader::mConstMaxOutputCount)");
        return -1;
    }
    if (t < 0) {
        EL_ERROR("QemQuickTime::Native::EditListHandler::MovieTimeToMediaTime - movieTime < 0");
        return -1;
    }
    EditHit found;
    const ReturnCode rc = FindMovieTimeInElst(&found, id, t);
    if (rc != ReturnCodeOk) {
        EL_TRACE(rc, "EditListHandler::MovieTimeToMediaTime - FindMovieTimeInEditList() failed");
        return -1;
    }
    const double local = t - found.mStart;
    if (local < 0) {
        EL_ERROR("QemQuickTime::Native::EditListHandler::MovieTimeToMediaTime - local_movie_time < 0");
        return -1;
    }
    const double movieScale = mpFileData->mMoov.mMvhd.mTimeScale;
    const double mediaScale = mpFileData->mMdia[id].mMdhd.mTimeScale;
    const double m = found.mEntry.mMediaRate * (local / movieScale * mediaScale) + 0.5;
    if (m < 0 || m + found.mEntry.mMediaTime > double(INT32_MAX)) {
        EL_ERROR("QemQuickTime::Native::EditListHandler::MovieTimeToMediaTime - local_media_time < 0");
        return -1;
    }
    *hit = found;
    // An edit that starts at or after the composition time of the first
    // sample (which starts the presentation) addresses composition times, as
    // ffmpeg and other ISO writers make them: that offset takes it to the
    // decode times of the stts. An edit that starts before it addresses
    // decode times (the movies of our own writer: media time 0).
    const std::int32_t first = mpFileData->mStbl[id].mFirstCompositionOffset;
    std::int64_t media = std::int64_t(m) + found.mEntry.mMediaTime;
    if (first > 0 && found.mEntry.mMediaTime >= first)
        media -= first;
    return std::int32_t(media);
}

ReturnCode EditListHandler::FindMediaTimeInStts(SttsHit* hit, std::int32_t id, std::int32_t m)
{
    *hit = SttsHit();
    if (m < 0) {
        EL_ERROR("QemQuickTime::Native::EditListHandler::FindMediaTimeInStts - mediaTime < 0");
        return ReturnCodeInvalidParameter;
    }
    if (!mpFileData || !ValidId(id) || !mpFileData->mStbl[id].mStts.mpData) {
        EL_ERROR("QemQuickTime::Native::EditListHandler::FindMediaTimeInStts - !mpFileData || !mpFileData->mStbl[ "
                 "id ].mStts.mpData");
        return ReturnCodeWrongState;
    }
    const auto& stts = mpFileData->mStbl[id].mStts;
    std::int64_t start = 0, before = 0;
    for (std::int32_t i = 0; i < stts.mEntries; ++i) {
        // Two 32-bit factors: the product fits 64 bits unsigned.
        const std::uint64_t duration = std::uint64_t(stts.mpData[i].mSampleCount) * stts.mpData[i].mSampleDuration;
        if (duration < 1) {
            EL_ERROR("QemQuickTime::Native::EditListHandler::FindMediaTimeInStts - item_duration <= 0");
            return ReturnCodeWrongState;
        }
        // start never passes m: m - start is the time still to find, and an
        // entry not hit is shorter than that.
        if (std::uint64_t(m - start) < duration) {
            hit->mIndex = i;
            hit->mStart = std::int32_t(start);
            hit->mSamplesBefore = before;
            hit->mSampleCount = stts.mpData[i].mSampleCount;
            hit->mSampleDuration = stts.mpData[i].mSampleDuration;
            return ReturnCodeOk;
        }
        start += std::int64_t(duration);
        before += stts.mpData[i].mSampleCount;
        if (start > INT32_MAX)
            break;
    }
    EL_ERROR("QemQuickTime::Native::EditListHandler::FindMediaTimeInStts - i >= p_stts->mEntries");
    return ReturnCodeNotFound;
}

std::int64_t EditListHandler::MediaTimeToPhysicalSampleOffset(SttsHit* hit, std::int32_t id, std::int32_t m)
{
    if (!ValidId(id)) {
        EL_ERROR("QemQuickTime::Native::EditListHandler::MediaTimeToPhysicalSampleOffset - !(id >= 1 && id <= "
                 "Reader::mConstMaxOutputCount)");
        return -1;
    }
    if (m < 0) {
        EL_ERROR("QemQuickTime::Native::EditListHandler::MediaTimeToPhysicalSampleOffset - mediaTime < 0");
        return -1;
    }
    if (!mpFileData || !mpFileData->mStbl[id].mStts.mpData) {
        EL_ERROR("QemQuickTime::Native::EditListHandler::MediaTimeToPhysicalSampleOffset - !mpFileData || "
                 "!mpFileData->mStbl[ id ].mStts.mpData");
        return -1;
    }
    const ReturnCode rc = FindMediaTimeInStts(hit, id, m);
    if (rc != ReturnCodeOk) {
        EL_TRACE(rc, "EditListHandler::MediaTimeToPhysicalSampleOffset - FindMediaTimeInStts() failed");
        return -1;
    }
    if (m == hit->mStart)
        return hit->mSamplesBefore + 1;
    if (m > hit->mStart)
        return hit->mSamplesBefore + (m - hit->mStart) / hit->mSampleDuration + 1;
    EL_ERROR("QemQuickTime::Native::EditListHandler::MediaTimeToPhysicalSampleOffset - mediaTime < hit.mStart");
    return -1;
}

ReturnCode EditListHandler::LookUp(std::int64_t* physical, std::int32_t* run, bool* oneByOne, std::int32_t id,
                                   std::int64_t n, std::int32_t count)
{
    *physical = 0;
    *run = 0;
    *oneByOne = false;
    if (!ValidId(id)) {
        EL_ERROR("QemQuickTime::Native::EditListHandler::LookUp - !(id >= 1 && id <= Reader::mConstMaxOutputCount)");
        return ReturnCodeInvalidParameter;
    }
    if (!mpFileData || !mpReader) {
        EL_ERROR("QemQuickTime::Native::EditListHandler::LookUp - !mpFileData || !mpReader");
        return ReturnCodeWrongState;
    }
    if (n <= 0 || count < 1) {
        EL_ERROR("QemQuickTime::Native::EditListHandler::LookUp - sampleOffset <= 0 || samples <= 0");
        return ReturnCodeInvalidParameter;
    }
    double rate = 0.0;
    ReturnCode rc = mpFileData->DetermineMediaRate(&rate, id);
    if (rc != ReturnCodeOk && rc != ReturnCodeNotFound) {
        EL_TRACE(rc, "EditListHandler::TimelineSampleOffsetToMovieTime - DetermineMediaRate() failed");
        return rc;
    }
    if (rate <= 0.0) {
        EL_ERROR("QemQuickTime::Native::EditListHandler::LookUp - media_rate <= 0");
        return ReturnCodeFailure;
    }
    const double t1 = TimelineSampleOffsetToMovieTime(id, n);
    if (t1 < 0) {
        EL_ERROR("QemQuickTime::Native::EditListHandler::LookUp - movie_time_first_sample < 0");
        return ReturnCodeNotFound;
    }
    EditHit e1;
    const std::int32_t m1 = MovieTimeToMediaTime(&e1, id, t1);
    if (m1 < 0) {
        EL_ERROR("QemQuickTime::Native::EditListHandler::LookUp - media_time_first < 0");
        return ReturnCodeNotFound;
    }
    SttsHit s1;
    std::int64_t p1 = MediaTimeToPhysicalSampleOffset(&s1, id, m1);
    if (p1 <= 0) {
        EL_ERROR("QemQuickTime::Native::EditListHandler::LookUp - sample_offset_first_sample <= 0");
        return ReturnCodeNotFound;
    }
    const auto& stsd = mpFileData->mStbl[id].mStsd;
    if (mpFileData->mMediaType[id] == MajorTypeTimeCode && s1.mSampleCount == 1 && stsd.mpData) {
        std::int32_t index = 0;
        if (stsd.mEntries > 1) {
            rc = mpFileData->GetMediaSampleDescriptionIndex(&index, id, p1);
            if (rc != ReturnCodeOk) {
                EL_TRACE(rc, "EditListHandler::MediaTimeToPhysicalSampleOffset - "
                             "FileData::GetMediaSampleDescriptionIndex() failed");
                return rc;
            }
            if (index < 0 || index >= stsd.mEntries)
                index = 0;
        }
        const auto& tc = stsd.mpData[index].mTimeCode;
        if (tc.mTimeScale < 1) {
            EL_ERROR("QemQuickTime::Native::EditListHandler::LookUp - mpFileData->mStbl[ id ].mStsd.mpData[ "
                     "stsd_index ].mTimeCode.mTimeScale <= 0");
            return ReturnCodeFailure;
        }
        const std::int64_t frame = std::int64_t(double(tc.mFrameDuration) / tc.mTimeScale *
                                                    mpFileData->mMdia[id].mMdhd.mTimeScale +
                                                0.5);
        if (frame < std::int64_t(s1.mSampleDuration))
            p1 = n;
    }
    if (count == 1) {
        *physical = p1;
        *run = 1;
        return ReturnCodeOk;
    }
    if (e1.mEntry.mMediaRate != 1.0) {
        *physical = p1;
        *run = count;
        *oneByOne = true;
        return ReturnCodeOk;
    }
    double tl = TimelineSampleOffsetToMovieTime(id, n + count - 1);
    if (tl < 0) {
        EL_ERROR("QemQuickTime::Native::EditListHandler::LookUp - movie_time_last_sample < 0");
        return ReturnCodeNotFound;
    }
    const double editEnd = double(e1.mStart) + e1.mEntry.mTrackDuration;
    const bool clamped = tl >= editEnd;
    if (clamped)
        tl = editEnd - mpFileData->mMoov.mMvhd.mTimeScale / rate;
    EditHit el;
    const std::int32_t ml = MovieTimeToMediaTime(&el, id, tl);
    if (ml < 0) {
        EL_ERROR("QemQuickTime::Native::EditListHandler::LookUp - media_time_last_sample < 0");
        return ReturnCodeNotFound;
    }
    SttsHit h1, hl;
    rc = FindMediaTimeInStts(&h1, id, m1);
    if (rc != ReturnCodeOk) {
        EL_TRACE(rc, "EditListHandler::GetSamples - FindMediaTimeInStts() failed [1]");
        return rc;
    }
    const auto& stts = mpFileData->mStbl[id].mStts;
    if (mpFileData->mMediaType[id] == MajorTypeSound && h1.mIndex == stts.mEntries - 1 &&
        std::int64_t(ml) >= StoredMediaTime(id)) {
        // The edit reaches past the stored sound: the run ends with the
        // last stored sample, and the samples behind it are silence.
        *physical = p1;
        const std::int64_t last = h1.mSamplesBefore + h1.mSampleCount;
        *run = std::int32_t(std::max<std::int64_t>(1, std::min<std::int64_t>(last - p1 + 1, count)));
        return ReturnCodeOk;
    }
    rc = FindMediaTimeInStts(&hl, id, ml);
    if (rc != ReturnCodeOk) {
        EL_TRACE(rc, "EditListHandler::GetSamples - FindMediaTimeInStts() failed [2]");
        return rc;
    }
    *physical = p1;
    if (h1.mIndex != hl.mIndex) {
        *run = count;
        *oneByOne = true;
    } else if (clamped) {
        SttsHit last;
        const std::int64_t pl = MediaTimeToPhysicalSampleOffset(&last, id, ml);
        if (pl <= 0) {
            EL_ERROR("QemQuickTime::Native::EditListHandler::LookUp - sample_offset_last_sample <= 0");
            return ReturnCodeNotFound;
        }
        *run = std::int32_t(std::max<std::int64_t>(0, std::min<std::int64_t>(pl - p1 + 1, count)));
    } else {
        *run = count;
    }
    return ReturnCodeOk;
}

ReturnCode EditListHandler::GetSamples(std::uint8_t* buffer, std::int32_t* filled, std::int32_t* dataOffset,
                                       std::int32_t allocated, std::int32_t id, std::int64_t n, std::int32_t count)
{
    if (filled)
        *filled = 0;
    if (dataOffset)
        *dataOffset = 0;
    if (!mpFileData || !mpReader) {
        EL_ERROR("QemQuickTime::Native::EditListHandler::GetSamples - !mpFileData || !mpReader");
        return ReturnCodeWrongState;
    }
    if (!buffer || !filled || !dataOffset || allocated <= 0 || n <= 0 || count <= 0) {
        EL_ERROR("QemQuickTime::Native::EditListHandler::GetSamples - !pOut || allocated <= 0 || sampleOffset <= 0 "
                 "|| samples <= 0");
        return ReturnCodeInvalidParameter;
    }
    // Appends a piece read into the scratch; the caller's buffer bounds it.
    auto append = [&](const QemCore::Blob& scratch, std::int32_t got, std::int32_t offset) -> bool {
        if (std::int64_t(*filled) + got > allocated) {
            EL_ERROR("QemQuickTime::Native::EditListHandler::GetSamples - allocated < filled + sample bytes");
            return false;
        }
        std::memcpy(buffer + *filled, scratch.data + offset, std::size_t(got));
        *filled += got;
        return true;
    };
    // Sound without stored samples behind it (past the track's edits, in an
    // empty edit, past the last stored sample) is silence; the samples
    // after it are read on.
    const std::int32_t silent = SilentRun(id, n, count);
    if (silent > 0) {
        const auto& stsd = mpFileData->mStbl[id].mStsd;
        const std::int64_t frameBytes =
            stsd.mpData && stsd.mEntries > 0
                ? std::int64_t(std::max(0, stsd.mpData[0].mAudio.mBits / 8)) * std::max(0, stsd.mpData[0].mAudio.mChannels)
                : 0;
        if (frameBytes <= 0 || std::int64_t(silent) * frameBytes > allocated) {
            EL_ERROR("QemQuickTime::Native::EditListHandler::GetSamples - allocated < silence bytes");
            return ReturnCodeBufferTooSmall;
        }
        std::memset(buffer, 0, std::size_t(std::int64_t(silent) * frameBytes));
        *filled = std::int32_t(std::int64_t(silent) * frameBytes);
        GlobalOmekLog.Logf(OmekLogTrace, id,
                           "EditListHandler::GetSamples - %d samples from %lld without stored sound: silence",
                           int(silent), static_cast<long long>(n));
        if (silent == count)
            return ReturnCodeOk;
        QemCore::PooledBlob scratch(ScratchPool());
        if (!scratch.Request(allocated)) {
            EL_ERROR("QemQuickTime::Native::EditListHandler::GetSamples - !scratch.Request( allocated )");
            *filled = 0;
            return ReturnCodeOutOfMemory;
        }
        std::int32_t got = 0, offset = 0;
        ReturnCode rc = GetSamples(reinterpret_cast<std::uint8_t*>(scratch.data), &got, &offset, allocated, id,
                                   n + silent, count - silent);
        if (rc == ReturnCodeOk && !append(scratch, got, offset))
            rc = ReturnCodeBufferTooSmall;
        if (rc != ReturnCodeOk) {
            EL_TRACE(rc, "EditListHandler::GetSamples - GetSamples() failed");
            *filled = 0;
        }
        return rc;
    }
    std::int64_t p1 = 0;
    std::int32_t run = 0;
    bool oneByOne = false;
    ReturnCode rc = LookUp(&p1, &run, &oneByOne, id, n, count);
    if (rc != ReturnCodeOk) {
        EL_TRACE(rc, "EditListHandler::GetSamples - LookUp() failed");
        return rc;
    }
    const bool iFrameOnly = mpReader->mOutputs[id].mControl.mDoIFrameOnlyDecoding;
    if (oneByOne) {
        EL_ERROR("QemQuickTime::Native::EditListHandler::GetSamples - performance warning: one_by_one!");
        QemCore::PooledBlob scratch(ScratchPool());
        if (!scratch.Request(allocated)) {
            EL_ERROR("QemQuickTime::Native::EditListHandler::GetSamples - !scratch.Request( allocated )");
            return ReturnCodeOutOfMemory;
        }
        for (std::int32_t i = 0; i < count; ++i) {
            std::int32_t got = 0, offset = 0;
            rc = GetSamples(reinterpret_cast<std::uint8_t*>(scratch.data), &got, &offset, allocated, id, n + i, 1);
            if (rc != ReturnCodeOk) {
                EL_TRACE(rc, "EditListHandler::GetSamples - GetSamples() failed");
                *filled = 0;
                return rc;
            }
            if (!append(scratch, got, offset)) {
                *filled = 0;
                return ReturnCodeBufferTooSmall;
            }
        }
        return ReturnCodeOk;
    }
    if (run < count) {
        if (iFrameOnly) {
            EL_ERROR("QemQuickTime::Native::EditListHandler::GetSamples - mpReader->mOutputs[ id "
                     "].mControl.mDoIFrameOnlyDecoding");
            return ReturnCodeUnsupported;
        }
        if (run < 1) {
            EL_ERROR("QemQuickTime::Native::EditListHandler::GetSamples - samples_this_run < 1");
            return ReturnCodeUnsupported;
        }
        QemCore::PooledBlob scratch(ScratchPool());
        if (!scratch.Request(allocated)) {
            EL_ERROR("QemQuickTime::Native::EditListHandler::GetSamples - !scratch.Request( allocated )");
            return ReturnCodeOutOfMemory;
        }
        std::uint8_t* s = reinterpret_cast<std::uint8_t*>(scratch.data);
        std::int32_t got = 0, offset = 0;
        rc = mpReader->GetSamplesInternal(s, &got, &offset, allocated, id, p1, run);
        if (rc == ReturnCodeOk && !append(scratch, got, offset))
            rc = ReturnCodeBufferTooSmall;
        if (rc == ReturnCodeOk) {
            rc = GetSamples(s, &got, &offset, allocated, id, n + run, count - run);
            if (rc == ReturnCodeOk && !append(scratch, got, offset))
                rc = ReturnCodeBufferTooSmall;
        }
        if (rc != ReturnCodeOk) {
            EL_TRACE(rc, "EditListHandler::GetSamples - mpReader->GetSamplesInternal() failed");
            *filled = 0;
            return rc;
        }
        return ReturnCodeOk;
    }
    if (iFrameOnly) {
        std::int64_t sync = 0;
        rc = mpFileData->GetNearestSyncSample(&sync, id, p1);
        if (rc != ReturnCodeOk) {
            EL_ERROR("QemQuickTime::Native::EditListHandler::GetSamples - mpFileData->GetNearestSyncSample() failed");
            return rc;
        }
        if (sync <= 0) {
            EL_ERROR("QemQuickTime::Native::EditListHandler::GetSamples - sync_sample_offset <= 0");
            return ReturnCodeFailure;
        }
        p1 = sync;
        EL_TRACE(p1, "sample_offset (I-frame-only)");
    }
    return mpReader->GetSamplesInternal(buffer, filled, dataOffset, allocated, id, p1, run);
}

}  // namespace Native
}  // namespace QemQuickTime
