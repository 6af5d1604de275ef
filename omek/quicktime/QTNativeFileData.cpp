// The sample-level queries of the in-memory movie model.
#include "omek/quicktime/OmekQuickTimeLog.h"
#include "omek/quicktime/QTNativeWriter.h"

#include <algorithm>
#include <cstdarg>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <string>
#include <vector>

namespace QemQuickTime {
namespace Native {

namespace {

void Error(const char* text, int line) { GlobalOmekLog.Log(OmekLogError, line, text); }

bool ValidId(std::int32_t id) { return id >= 1 && id <= QEM_QUICKTIME_TRACK_LIMIT; }

// A path component taken from the file that must stay a plain name inside
// its folder.
bool PlainComponent(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos && name.find(':') == std::string::npos;
}

// A table check's refusal: *reason (when asked for) tells why; false.
__attribute__((format(printf, 2, 3))) bool Refused(std::string* reason, const char* format, ...)
{
    if (reason) {
        char text[240];
        va_list arguments;
        va_start(arguments, format);
        std::vsnprintf(text, sizeof text, format, arguments);
        va_end(arguments);
        *reason = text;
    }
    return false;
}

}  // namespace

FileData::FileData() = default;

FileData::~FileData() = default;

ReturnCode FileData::SetHighestChunkIndex(std::int32_t id, std::int32_t index)
{
    if (!ValidId(id)) {
        Error(OMEK_QT_SOURCE "Native::FileData::SetHighestChunkIndex(): ERROR - (id < 1 || id > "
                             "QEM_QUICKTIME_TRACK_LIMIT)! Returning failure.",
              __LINE__);
        return ReturnCodeInvalidParameter;
    }
    mHighestChunkIndex[id] = index;
    return ReturnCodeOk;
}

bool FileData::LookupChunk(std::int32_t id, std::int64_t sampleOffset, bool singleEntryShortcut, const char* highText,
                           const char* lowText, std::int32_t* chunk, std::int64_t* firstSample,
                           std::int32_t* stscIndex)
{
    auto& stsc = mStbl[id].mStsc;
    const StscEntry* table = stsc.mpData.get();
    const std::int32_t entries = stsc.mEntries;
    if (entries < 1) {
        Error(highText, __LINE__);
        return false;
    }
    if (entries == 1 && singleEntryShortcut) {
        const std::int64_t perChunk = table[0].mSamplesPerChunk;
        if (perChunk < 1) {
            Error(highText, __LINE__);
            return false;
        }
        const std::int64_t c = (sampleOffset - 1) / perChunk;
        *chunk = std::int32_t(std::min<std::int64_t>(c, INT_MAX));
        *firstSample = c * perChunk + 1;
        *stscIndex = 0;
        return true;
    }
    std::int32_t c = stsc.mLastChunk;
    std::int32_t k = stsc.mLastStscIndex;
    std::int64_t first = stsc.mLastChunkFirstSample;
    if (first <= 0 || k < 0 || k >= entries || c < 0) {
        c = 0;
        k = 0;
        first = 1;
    }
    // The walk moves over the run of chunks of one 'stsc' entry at a time
    // (a division within the run), so that neither a far jump nor a long
    // run costs a step per chunk.
    const std::int64_t highest = mHighestChunkIndex[id];
    std::int64_t cc = c;
    // The entry that applies to chunk cc: the last whose first chunk is at
    // or before it.
    auto canonical = [&] {
        while (k + 1 < entries && cc + 1 >= std::int64_t(table[k + 1].mFirstChunk))
            ++k;
        while (k > 0 && cc + 1 < std::int64_t(table[k].mFirstChunk))
            --k;
    };
    canonical();
    if (sampleOffset >= first) {
        for (;;) {
            canonical();
            const std::int64_t perChunk = table[k].mSamplesPerChunk;
            if (perChunk < 1) {
                Error(highText, __LINE__);
                return false;
            }
            std::int64_t runEnd = k + 1 < entries ? std::int64_t(table[k + 1].mFirstChunk) - 2 : highest;
            runEnd = std::max(std::min(runEnd, highest), cc);
            const std::int64_t chunksLeft = runEnd - cc + 1;
            if (sampleOffset < first + chunksLeft * perChunk) {
                const std::int64_t steps = (sampleOffset - first) / perChunk;
                cc += steps;
                first += steps * perChunk;
                break;
            }
            if (runEnd >= highest) {
                cc = highest + 1;
                break;
            }
            first += chunksLeft * perChunk;
            cc = runEnd + 1;
        }
    } else {
        while (first > sampleOffset) {
            const std::int64_t perChunk = table[k].mSamplesPerChunk;
            if (perChunk < 1) {
                Error(lowText, __LINE__);
                return false;
            }
            const std::int64_t runStart = std::min<std::int64_t>(k == 0 ? 0 : std::int64_t(table[k].mFirstChunk) - 1, cc);
            const std::int64_t startFirst = first - (cc - runStart) * perChunk;
            if (sampleOffset >= startFirst) {
                const std::int64_t steps = (first - sampleOffset + perChunk - 1) / perChunk;
                cc -= steps;
                first -= steps * perChunk;
                break;
            }
            if (runStart == 0) {
                Error(lowText, __LINE__);
                return false;
            }
            cc = runStart - 1;
            canonical();
            first = startFirst - std::int64_t(table[k].mSamplesPerChunk);
        }
    }
    if (cc > INT_MAX) {
        Error(highText, __LINE__);
        return false;
    }
    c = std::int32_t(cc);
    *chunk = c;
    *firstSample = first;
    *stscIndex = k;
    return true;
}

ReturnCode FileData::GetMediaSampleFileOffset(std::int64_t* chunkOffset, std::int32_t* samplesLeftInChunk,
                                              std::int32_t* indexInChunk, std::int32_t id, std::int64_t sampleOffset,
                                              std::int32_t samples)
{
    *chunkOffset = -1;
    *samplesLeftInChunk = 0;
    *indexInChunk = 0;
    if (id < 1 || id > mTrackCount || id > QEM_QUICKTIME_TRACK_LIMIT) {
        Error(OMEK_QT_SOURCE "Native::FileData::GetMediaSampleFileOffset - id < 1 || mTrackCount", __LINE__);
        return ReturnCodeInvalidParameter;
    }
    if (!mpChunkIndex[id]) {
        Error(OMEK_QT_SOURCE "Native::FileData::GetMediaSampleFileOffset - !mpChunkIndex[ id ]", __LINE__);
        return ReturnCodeWrongState;
    }
    auto& stbl = mStbl[id];
    if (sampleOffset < 1 || sampleOffset > stbl.mStts.mTotalSamples) {
        Error(OMEK_QT_SOURCE "Native::FileData::GetMediaSampleFileOffset - sampleOffset < 1 || sampleOffset > "
                             "mStbl[ id ].mStts.mTotalSamples",
              __LINE__);
        return ReturnCodeInvalidParameter;
    }
    if (samples < 1 || sampleOffset + samples - 1 > stbl.mStts.mTotalSamples) {
        Error(OMEK_QT_SOURCE "Native::FileData::GetMediaSampleFileOffset - samples < 1 || sampleOffset + samples > "
                             "mMediaSamples",
              __LINE__);
        return ReturnCodeInvalidParameter;
    }
    if (!stbl.mStsc.mpData) {
        Error(OMEK_QT_SOURCE "Native::FileData::GetMediaSampleFileOffset - !mStbl[ id ].mStsc.mpData", __LINE__);
        return ReturnCodeWrongState;
    }
    std::int32_t chunk = 0, index = 0;
    std::int64_t first = 0;
    if (!LookupChunk(id, sampleOffset, true,
                     OMEK_QT_SOURCE "Native::FileData::GetMediaSampleFileOffset - FATAL: stsc_index >= mStbl[ id "
                                    "].mStsc.mEntries",
                     OMEK_QT_SOURCE "Native::FileData::GetMediaSampleFileOffset - FATAL: stsc_index < 0", &chunk,
                     &first, &index))
        return ReturnCodeFailure;
    // Never past the last chunk, nor past the offsets the table holds.
    if (chunk > mHighestChunkIndex[id] || chunk >= mChunkIndexSize[id] / 8) {
        Error(OMEK_QT_SOURCE "Native::FileData::GetMediaSampleFileOffset - no data", __LINE__);
        return ReturnCodeFailure;
    }
    auto& stsc = stbl.mStsc;
    // A chunk may claim up to 2^32 - 1 samples: the place in it and the
    // samples left are worked out in 64 bits; the samples left are told as
    // at most 2^31 - 1 (more than any one read takes), a place beyond that
    // cannot be told and is refused.
    const std::int64_t inChunk = sampleOffset - first;
    const std::int64_t left = std::int64_t(stsc.mpData[index].mSamplesPerChunk) - inChunk;
    if (inChunk < 0 || inChunk > INT32_MAX || left < 1) {
        GlobalOmekLog.Logf(OmekLogError, sampleOffset,
                           OMEK_QT_SOURCE "Native::FileData::GetMediaSampleFileOffset - sample %lld lies %lld samples "
                                          "into a chunk of %u",
                           static_cast<long long>(sampleOffset), static_cast<long long>(inChunk),
                           unsigned(stsc.mpData[index].mSamplesPerChunk));
        return ReturnCodeFailure;
    }
    *chunkOffset = mpChunkIndex[id][chunk];
    *indexInChunk = std::int32_t(inChunk);
    *samplesLeftInChunk = std::int32_t(std::min<std::int64_t>(left, INT32_MAX));
    stsc.mLastChunk = chunk;
    stsc.mLastChunkFirstSample = first;
    stsc.mLastStscIndex = index;
    stsc.mLastChunkOffset = *chunkOffset;
    return ReturnCodeOk;
}

ReturnCode FileData::GetMediaSampleSize(std::int32_t* sizes, std::int32_t* total, std::int32_t id,
                                        std::int64_t sampleOffset, std::int32_t samples)
{
    if (total)
        *total = 0;
    if (!sizes && !total) {
        Error(OMEK_QT_SOURCE "Native::FileData::GetMediaSampleSize - !pOut && !pTotal", __LINE__);
        return ReturnCodeInvalidParameter;
    }
    if (id < 1 || id > mTrackCount || id > QEM_QUICKTIME_TRACK_LIMIT) {
        Error(OMEK_QT_SOURCE "Native::FileData::GetMediaSampleSize - id < 1 || mTrackCount", __LINE__);
        return ReturnCodeInvalidParameter;
    }
    auto& stbl = mStbl[id];
    if (sampleOffset < 1 || sampleOffset > stbl.mStts.mTotalSamples) {
        Error(OMEK_QT_SOURCE "Native::FileData::GetMediaSampleSize - sampleOffset < 1 || sampleOffset > mStbl[ id "
                             "].mStts.mTotalSamples",
              __LINE__);
        return ReturnCodeInvalidParameter;
    }
    if (samples < 1 || sampleOffset + samples - 1 > stbl.mStts.mTotalSamples) {
        Error(OMEK_QT_SOURCE "Native::FileData::GetMediaSampleSize - samples < 1 || sampleOffset + samples > mStbl[ "
                             "id ].mStts.mTotalSamples",
              __LINE__);
        return ReturnCodeInvalidParameter;
    }
    auto& stsz = stbl.mStsz;
    if (!stsz.mpData) {
        Error(OMEK_QT_SOURCE "Native::FileData::GetMediaSampleSize - !p_stsz->mpData", __LINE__);
        return ReturnCodeWrongState;
    }
    std::int64_t sum = 0;
    for (std::int32_t i = 0; i < samples; ++i) {
        const std::int64_t sample = sampleOffset + i;  // 1-based
        std::int32_t size = 0;
        if (stsz.mSampleSize != 0)
            size = stsz.mSampleSize;
        else if (sample <= stsz.mEntries)
            size = stsz.mpData[sample - 1];
        if (sizes)
            sizes[i] = size;
        sum += size;
    }
    if (total && (sum < 0 || sum > INT32_MAX)) {
        // The sizes of the file add up to more than one read can take.
        Error(OMEK_QT_SOURCE "Native::FileData::GetMediaSampleSize - the samples' sizes add up beyond 2^31 - 1 bytes "
                             "or below 0",
              __LINE__);
        return ReturnCodeFailure;
    }
    if (total)
        *total = std::int32_t(sum);
    return ReturnCodeOk;
}

ReturnCode FileData::GetMediaSampleDescriptionIndex(std::int32_t* index, std::int32_t id, std::int64_t sampleOffset)
{
    *index = -1;
    if (id < 1 || id > mTrackCount || id > QEM_QUICKTIME_TRACK_LIMIT) {
        Error(OMEK_QT_SOURCE "QemQuickTime::Native::FileData::GetMediaSampleDescriptionIndex - id < 1 || id > "
                             "mTrackCount",
              __LINE__);
        return ReturnCodeInvalidParameter;
    }
    auto& stbl = mStbl[id];
    if (sampleOffset < 1 || sampleOffset > stbl.mStts.mTotalSamples) {
        Error(OMEK_QT_SOURCE "QemQuickTime::Native::FileData::GetMediaSampleDescriptionIndex - sampleOffset < 1 || "
                             "sampleOffset > mStbl[ id ].mStts.mTotalSamples",
              __LINE__);
        return ReturnCodeInvalidParameter;
    }
    if (!stbl.mStsc.mpData) {
        Error(OMEK_QT_SOURCE "QemQuickTime::Native::FileData::GetMediaSampleDescriptionIndex - !mStbl[ id "
                             "].mStsc.mpData",
              __LINE__);
        return ReturnCodeWrongState;
    }
    if (stbl.mStsd.mEntries == 1) {
        *index = 0;
        return ReturnCodeOk;
    }
    std::int32_t chunk = 0, k = 0;
    std::int64_t first = 0;
    if (!LookupChunk(id, sampleOffset, false,
                     OMEK_QT_SOURCE "QemQuickTime::Native::FileData::GetMediaSampleDescriptionIndex - stsc_index >= "
                                    "mStbl[ id ].mStsc.mEntries",
                     OMEK_QT_SOURCE "QemQuickTime::Native::FileData::GetMediaSampleDescriptionIndex - stsc_index < 0",
                     &chunk, &first, &k))
        return ReturnCodeFailure;
    if (chunk < 0 || chunk > mHighestChunkIndex[id]) {
        Error(OMEK_QT_SOURCE "QemQuickTime::Native::FileData::GetMediaSampleDescriptionIndex - chunk < 0 || chunk > "
                             "mHighestChunkIndex[ id ]",
              __LINE__);
        return ReturnCodeFailure;
    }
    auto& stsc = stbl.mStsc;
    // An index outside the track's descriptions names none (-1).
    const std::int64_t description = std::int64_t(stsc.mpData[k].mDescriptionIndex);
    *index = description >= 1 && description <= stbl.mStsd.mEntries ? std::int32_t(description - 1) : -1;
    stsc.mLastChunk = chunk;
    stsc.mLastChunkFirstSample = first;
    stsc.mLastStscIndex = k;
    GlobalOmekLog.Logf(OmekLogTrace, id,
                       OMEK_QT_SOURCE "FileData::GetMediaSampleDescriptionIndex - sampleOffset: %lld, chunk: %d, "
                                      "stsc_index: %d -> rIndex: %d",
                       static_cast<long long>(sampleOffset), chunk, k, *index);
    return ReturnCodeOk;
}

ReturnCode FileData::GetFirstMediaSampleByDescriptionIndex(std::int64_t* sampleOffset, std::int32_t* stscIndex,
                                                           std::int32_t id, std::int32_t index)
{
    *sampleOffset = -1;
    *stscIndex = -1;
    if (id < 1 || id > mTrackCount || id > QEM_QUICKTIME_TRACK_LIMIT) {
        Error(OMEK_QT_SOURCE "QemQuickTime::Native::FileData::GetFirstMediaSampleByDescriptionIndex - id < 1 || id "
                             "> mTrackCount",
              __LINE__);
        return ReturnCodeInvalidParameter;
    }
    auto& stbl = mStbl[id];
    if (index < 0 || index > stbl.mStsd.mEntries - 1) {
        Error(OMEK_QT_SOURCE "QemQuickTime::Native::FileData::GetFirstMediaSampleByDescriptionIndex - index < 0 || "
                             "index > mStbl.mStsd.mEntries - 1",
              __LINE__);
        return ReturnCodeInvalidParameter;
    }
    if (!stbl.mStsc.mpData) {
        Error(OMEK_QT_SOURCE "QemQuickTime::Native::FileData::GetFirstMediaSampleByDescriptionIndex - !mStbl[ id "
                             "].mStsc.mpData",
              __LINE__);
        return ReturnCodeWrongState;
    }
    if (stbl.mStsd.mEntries == 1) {
        *sampleOffset = 1;
        *stscIndex = 0;
        return ReturnCodeOk;
    }
    const auto& stsc = stbl.mStsc;
    std::int64_t first = 1;
    for (std::int32_t k = 0; k < stsc.mEntries; ++k) {
        if (std::int64_t(stsc.mpData[k].mDescriptionIndex) == std::int64_t(index) + 1) {
            *sampleOffset = first;
            *stscIndex = k;
            GlobalOmekLog.Logf(OmekLogTrace, id,
                               OMEK_QT_SOURCE "FileData::GetFirstMediaSampleByDescriptionIndex - index: %d -> "
                                              "rSampleOffset: %lld, rStscIndex: %d",
                               index, static_cast<long long>(first), k);
            return ReturnCodeOk;
        }
        if (k + 1 < stsc.mEntries) {
            const std::int64_t chunks =
                std::int64_t(stsc.mpData[k + 1].mFirstChunk) - std::int64_t(stsc.mpData[k].mFirstChunk);
            if (chunks > 0)
                first += chunks * std::int64_t(stsc.mpData[k].mSamplesPerChunk);
        }
    }
    Error(OMEK_QT_SOURCE "QemQuickTime::Native::FileData::GetFirstMediaSampleByDescriptionIndex - rSampleOffset == "
                         "-1",
          __LINE__);
    return ReturnCodeFailure;
}

ReturnCode FileData::DetermineMediaRate(double* rate, std::int32_t id)
{
    *rate = -1.0;
    if (!ValidId(id)) {
        Error(OMEK_QT_SOURCE "QemQuickTime::Native::FileData::DetermineMediaRate - !(0 < id && id <= "
                             "QEM_QUICKTIME_TRACK_LIMIT)",
              __LINE__);
        return ReturnCodeInvalidParameter;
    }
    const auto& stbl = mStbl[id];
    if (!stbl.mStsd.mpData) {
        Error(OMEK_QT_SOURCE "QemQuickTime::Native::FileData::DetermineMediaRate - !mStbl[ id ].mStsd.mpData",
              __LINE__);
        return ReturnCodeWrongState;
    }
    const SampleDescription& d = stbl.mStsd.mpData[0];
    if (mMediaType[id] == MajorTypeSound) {
        *rate = d.mAudio.mSampleRate;
        return ReturnCodeOk;
    }
    const std::int32_t timeScale = mMdia[id].mMdhd.mTimeScale;
    double raw = 0;
    if (mMediaType[id] == MajorTypeTimeCode && stbl.mStts.mTotalSamples == 1) {
        if (d.mTimeCode.mFrameDuration <= 0) {
            Error(OMEK_QT_SOURCE "QemQuickTime::Native::FileData::DetermineMediaRate - mStbl[ id "
                                 "].mStsd.mpData->mTimeCode.mFrameDuration <= 0",
                  __LINE__);
            return ReturnCodeInvalidParameter;
        }
        raw = double(d.mTimeCode.mTimeScale) / d.mTimeCode.mFrameDuration;
    } else {
        const std::int32_t duration = mMdia[id].mMdhd.mDuration;
        if (duration <= 0) {
            Error(OMEK_QT_SOURCE "QemQuickTime::Native::FileData::DetermineMediaRate - mMdia[ id ].mMdhd.mDuration "
                                 "<= 0",
                  __LINE__);
            return ReturnCodeInvalidParameter;
        }
        // In floating point: a time scale of 2^31 times a count beyond 2^32
        // passes 64 bits.
        raw = double(timeScale) * double(stbl.mStts.mTotalSamples) / duration;
    }
    if (MatchFrameRate(rate, raw))
        return ReturnCodeOk;
    for (std::int32_t k = 0; k < stbl.mStts.mEntries; ++k) {
        const std::uint32_t duration = stbl.mStts.mpData[k].mSampleDuration;
        if (duration == 0)
            continue;
        if (MatchFrameRate(rate, double(timeScale) / duration))
            return ReturnCodeOk;
    }
    *rate = raw;
    return ReturnCodeNotFound;
}

ReturnCode FileData::DetermineSampleCount(std::int64_t* count, std::int32_t id)
{
    *count = 0;
    if (!ValidId(id)) {
        Error(OMEK_QT_SOURCE "QemQuickTime::Native::FileData::DetermineSampleCount - !(0 < id && id <= "
                             "QEM_QUICKTIME_TRACK_LIMIT)",
              __LINE__);
        return ReturnCodeInvalidParameter;
    }
    if (mMoov.mMvhd.mTimeScale == 0) {
        Error(OMEK_QT_SOURCE "QemQuickTime::Native::FileData::DetermineSampleCount - mMoov.mMvhd.mTimeScale <= 0",
              __LINE__);
        return ReturnCodeWrongState;
    }
    double rate = 0;
    const ReturnCode rc = DetermineMediaRate(&rate, id);
    if (rc != ReturnCodeOk) {
        GlobalOmekLog.Log(OmekLogTrace, id, OMEK_QT_SOURCE "FileData::DetermineSampleCount - DetermineMediaRate() failed");
        return rc;
    }
    // A video track has the pictures its edits show of its own media (a
    // movie whose sound outlasts its pictures has no pictures past the last
    // one); sound and timecode run to the movie's end.
    double shown = 0;
    if (mMediaType[id] == MajorTypeVideo) {
        shown = ShownMediaTime(id);
    } else {
        const double duration = std::max(mTrak[id].mTkhd.mDuration, mMoov.mMvhd.mDuration);
        shown = std::max(0.0, duration - double(LeadingEmptyEdits(id)));
    }
    *count = std::int64_t(rate * shown / double(std::uint32_t(mMoov.mMvhd.mTimeScale)) + 0.01);
    return ReturnCodeOk;
}

double FileData::ShownMediaTime(std::int32_t id) const
{
    if (!ValidId(id) || mMoov.mMvhd.mTimeScale == 0 || mMdia[id].mMdhd.mTimeScale <= 0)
        return 0;
    const double movieScale = double(std::uint32_t(mMoov.mMvhd.mTimeScale));
    const double mediaScale = mMdia[id].mMdhd.mTimeScale;
    const double media = std::max<std::int32_t>(mMdia[id].mMdhd.mDuration, 0);
    const auto& elst = mTrak[id].mElst;
    if (!elst.mpData || elst.mEntries < 1) {
        // No edits: the media plays once, as long as the track lasts.
        const double whole = media / mediaScale * movieScale;
        const std::int32_t track = mTrak[id].mTkhd.mDuration;
        return track > 0 ? std::min(double(track), whole) : whole;
    }
    // From the first media edit on, each media edit cut where the media
    // ends; the time up to the end of the last one that shows media.
    const std::int32_t first = mStbl[id].mFirstCompositionOffset;
    double at = 0, reach = 0;
    bool started = false;
    for (std::int32_t i = 0; i < elst.mEntries; ++i) {
        const EditListEntry& e = elst.mpData[i];
        const double duration = std::max<std::int32_t>(e.mTrackDuration, 0);
        if (e.mMediaTime == -1) {
            if (started)
                at += duration;
            continue;
        }
        started = true;
        // Edits at or after the first composition offset address
        // composition times, as the edit-list lookup takes them.
        double mediaTime = e.mMediaTime;
        if (first > 0 && e.mMediaTime >= first)
            mediaTime -= first;
        const double rate = e.mMediaRate > 0 ? e.mMediaRate : 1.0;
        const double left = (media - mediaTime) / mediaScale * movieScale / rate;
        const double span = std::min(duration, left);
        if (span > 0)
            reach = at + span;
        at += duration;
    }
    return reach;
}

std::int64_t FileData::LeadingEmptyEdits(std::int32_t id) const
{
    if (!ValidId(id))
        return 0;
    const auto& elst = mTrak[id].mElst;
    std::int64_t empty = 0;
    for (std::int32_t i = 0; elst.mpData && i < elst.mEntries; ++i) {
        if (elst.mpData[i].mMediaTime != -1)
            return empty;
        empty += std::max<std::int32_t>(elst.mpData[i].mTrackDuration, 0);
    }
    return 0;  // no media edit: nothing of the track is shown
}

ReturnCode FileData::GetNearestSyncSample(std::int64_t* syncSample, std::int32_t id, std::int64_t sampleNumber)
{
    *syncSample = 0;
    if (!ValidId(id)) {
        Error(OMEK_QT_SOURCE "QemQuickTime::Native::FileData::GetNearestSyncSample - id < 1 || id > "
                             "QEM_QUICKTIME_TRACK_LIMIT",
              __LINE__);
        return ReturnCodeInvalidParameter;
    }
    if (sampleNumber < 1) {
        Error(OMEK_QT_SOURCE "QemQuickTime::Native::FileData::GetNearestSyncSample - sampleNumber < 1", __LINE__);
        return ReturnCodeInvalidParameter;
    }
    if (sampleNumber > INT_MAX) {
        Error(OMEK_QT_SOURCE "QemQuickTime::Native::FileData::GetNearestSyncSample - sampleNumber > INT_MAX", __LINE__);
        return ReturnCodeInvalidParameter;
    }
    const auto& stss = mStbl[id].mStss;
    const auto& stps = mStbl[id].mStps;
    const bool haveStss = stss.mpData && stss.mEntries > 0;
    const bool haveStps = stps.mpData && stps.mEntries > 0;
    if (!haveStss && !haveStps) {
        *syncSample = sampleNumber;
        return ReturnCodeOk;
    }
    auto nearest = [sampleNumber](const std::uint32_t* table, std::int32_t entries) -> std::int64_t {
        const std::uint32_t* end = table + entries;
        const std::uint32_t* p = std::upper_bound(table, end, std::uint32_t(sampleNumber));
        if (p == end)
            return end[-1];
        if (p == table)
            return table[0];
        const std::int64_t before = p[-1], after = p[0];
        return (sampleNumber - before < after - sampleNumber) ? before : after;
    };
    const std::int64_t a = haveStss ? nearest(stss.mpData.get(), stss.mEntries) : 0;
    const std::int64_t b = haveStps ? nearest(stps.mpData.get(), stps.mEntries) : 0;
    std::int64_t answer = 0;
    if (a > 0 && b > 0) {
        const std::int64_t da = a > sampleNumber ? a - sampleNumber : sampleNumber - a;
        const std::int64_t db = b > sampleNumber ? b - sampleNumber : sampleNumber - b;
        answer = db <= da ? b : a;
    } else {
        answer = a > 0 ? a : b;
    }
    if (answer <= 0) {
        Error(OMEK_QT_SOURCE "QemQuickTime::Native::FileData::GetNearestSyncSample - stss_sample <= 0 && "
                             "stps_sample <= 0",
              __LINE__);
        return ReturnCodeFailure;
    }
    *syncSample = answer;
    return ReturnCodeOk;
}

ReturnCode FileData::GetRemoteEssencePathFromAlis(std::string* path, std::int32_t id, const char* moviePath)
{
    path->clear();
    if (!ValidId(id)) {
        Error(OMEK_QT_SOURCE "QemQuickTime::Native::FileData::GetRemoteEssencePathFromAlis - !(0 < id && id <= "
                             "QEM_QUICKTIME_TRACK_LIMIT)",
              __LINE__);
        return ReturnCodeInvalidParameter;
    }
    const auto& alis = mMdia[id].mDinf;
    if (!alis.mIsValid) {
        Error(OMEK_QT_SOURCE "QemQuickTime::Native::FileData::GetRemoteEssencePathFromAlis - !p_alis->mIsValid",
              __LINE__);
        return ReturnCodeInvalidAtoms;
    }
    const int level = alis.mNextLevelDownToTarget;
    if (level < 1) {
        Error(OMEK_QT_SOURCE "QemQuickTime::Native::FileData::GetRemoteEssencePathFromAlis - "
                             "p_alis->mNextLevelDownToTarget < 1",
              __LINE__);
        return ReturnCodeUnsupported;
    }
    if (level == 2 && !alis.mDirectoryName[0]) {
        Error(OMEK_QT_SOURCE "QemQuickTime::Native::FileData::GetRemoteEssencePathFromAlis - "
                             "p_alis->mNextLevelDownToTarget == 2 && !strlen( p_alis->mDirectoryName",
              __LINE__);
        return ReturnCodeUnsupported;
    }
    if (level > 2 && !alis.mAbsolutePath[0]) {
        Error(OMEK_QT_SOURCE "QemQuickTime::Native::FileData::GetRemoteEssencePathFromAlis - "
                             "p_alis->mNextLevelDownToTarget > 2 && !strlen( p_alis->mAbsolutePath )",
              __LINE__);
        return ReturnCodeUnsupported;
    }
    if (!moviePath) {
        Error(OMEK_QT_SOURCE "QemQuickTime::Native::FileData::GetRemoteEssencePathFromAlis - !pMoviePath", __LINE__);
        return ReturnCodeInvalidParameter;
    }
    // The folder of the movie, with '/' separators and no trailing '/'.
    std::string base = moviePath;
    std::replace(base.begin(), base.end(), '\\', '/');
    const std::size_t slash = base.rfind('/');
    base = slash == std::string::npos ? std::string(".") : base.substr(0, slash);
    if (base.empty())
        base = "/";  // a movie in the root folder
    if (base.back() == '/')
        base.pop_back();

    std::vector<std::string> components;
    if (level <= 2) {
        if (!alis.mFilename[0]) {
            Error(OMEK_QT_SOURCE "QemQuickTime::Native::FileData::GetRemoteEssencePathFromAlis - filename_length == 0",
                  __LINE__);
            return ReturnCodeInvalidAtoms;
        }
        if (level == 2)
            components.emplace_back(alis.mDirectoryName);
        components.emplace_back(alis.mFilename);
    } else {
        std::vector<std::string> all;
        std::string part;
        for (const char* c = alis.mAbsolutePath; *c; ++c) {
            if (*c == ':' || *c == '\\' || *c == '/') {
                if (!part.empty())
                    all.push_back(part);
                part.clear();
            } else {
                part += *c;
            }
        }
        if (!part.empty())
            all.push_back(part);
        if (all.size() < std::size_t(level)) {
            Error(OMEK_QT_SOURCE "QemQuickTime::Native::FileData::GetRemoteEssencePathFromAlis - fewer path "
                                 "components than levels",
                  __LINE__);
            return ReturnCodeInvalidAtoms;
        }
        components.assign(all.end() - level, all.end());
    }
    // The names come from the file: none may lead out of the movie's folder.
    for (const std::string& name : components) {
        if (!PlainComponent(name)) {
            Error(OMEK_QT_SOURCE "QemQuickTime::Native::FileData::GetRemoteEssencePathFromAlis - path leaves the "
                                 "movie's folder",
                  __LINE__);
            return ReturnCodeInvalidAtoms;
        }
    }
    std::string result = base;
    for (const std::string& name : components)
        result += "/" + name;
    *path = result;
    return ReturnCodeOk;
}

bool FileData::SampleTablesHold(std::string* reason) const
{
    for (std::int32_t id = 1; id < TrackSlots; ++id) {
        const auto& stsc = mStbl[id].mStsc;
        if (!stsc.mpData || stsc.mEntries < 1 || mStbl[id].mStsz.mEntries <= 0)
            continue;
        const std::uint64_t samples = std::uint64_t(mStbl[id].mStsz.mEntries);
        const std::uint32_t chunks = mChunkOffsetEntries[id];
        // Samples the table gives its chunks, held at the first run past
        // the track's count (no sum can pass 64 bits).
        std::uint64_t claimed = 0;
        const std::uint32_t entries = std::uint32_t(stsc.mEntries);
        std::uint32_t entry = 0;
        for (; entry < entries; ++entry) {
            const StscEntry& e = stsc.mpData[entry];
            const std::uint64_t perChunk = e.mSamplesPerChunk;
            // The last run reaches to the last chunk (at least its first
            // chunk when the chunk count is not known).
            const std::int64_t first = e.mFirstChunk;
            const std::int64_t next = entry + 1 < entries ? std::int64_t(stsc.mpData[entry + 1].mFirstChunk)
                                                          : std::max<std::int64_t>(std::int64_t(chunks) + 1, first + 1);
            const std::int64_t run = std::max<std::int64_t>(next - first, 0);
            claimed = perChunk > samples ? perChunk : claimed + std::uint64_t(run) * perChunk; // < 2^32 * 2^31
            if (claimed > samples)
                break;
        }
        if (claimed <= samples)
            continue;
        return Refused(reason,
                       "track %d: its sample-to-chunk table gives %llu or more samples to its chunks (entry %u of %u, "
                       "%u chunks), the track has %llu",
                       int(id), static_cast<unsigned long long>(claimed), entry + 1, entries, chunks,
                       static_cast<unsigned long long>(samples));
    }
    return true;
}

bool FileData::TimeToSampleHolds(std::string* reason) const
{
    for (std::int32_t id = 1; id < TrackSlots; ++id) {
        const auto& stts = mStbl[id].mStts;
        const std::int64_t header = mMdia[id].mMdhd.mDuration;
        if (mMediaType[id] != MajorTypeVideo || !stts.mpData || stts.mEntries < 1 || stts.mTotalSamples <= 0 ||
            header <= 0)
            continue;
        // The sum is held once it passes twice the header's (two 32-bit
        // factors fit 64 bits, their sums might not).
        const std::uint64_t bound = 2 * std::uint64_t(header) + 2;
        std::uint64_t lasts = 0;
        for (std::int32_t i = 0; i < stts.mEntries && lasts <= bound; ++i) {
            const std::uint64_t entry = std::uint64_t(stts.mpData[i].mSampleCount) * stts.mpData[i].mSampleDuration;
            lasts = entry > bound - lasts ? bound + 1 : lasts + entry;
        }
        // A sample period by the longer of the two.
        const double period = double(std::max<std::uint64_t>(lasts, std::uint64_t(header))) / double(stts.mTotalSamples);
        if (std::abs(double(lasts) - double(header)) <= period + 1.0)
            continue;
        return Refused(reason,
                       "track %d: its time-to-sample table lasts %s%llu, its media header %lld (%lld samples): frames "
                       "would be given the samples of others",
                       int(id), lasts > bound ? "more than " : "",
                       static_cast<unsigned long long>(lasts > bound ? bound : lasts), static_cast<long long>(header),
                       static_cast<long long>(stts.mTotalSamples));
    }
    return true;
}

bool FileData::GetTrackMediaType(std::int32_t id, std::uint32_t* type) const
{
    if (!ValidId(id)) {
        if (type)
            *type = 0;
        return false;
    }
    if (type)
        *type = mMediaType[id];
    return true;
}

bool FileData::GetTrackSampleDescription(std::int32_t id, SampleDescription* description) const
{
    if (!ValidId(id)) {
        Error("vrel/omek/QTNativeWriter: QemQuickTime::Native::FileData::GetTrackSampleDescription - !(0 < index && "
              "index <= QEM_QUICKTIME_TRACK_LIMIT)",
              __LINE__);
        if (description)
            *description = SampleDescription();
        return false;
    }
    if (!mStbl[id].mStsd.mpData || mStbl[id].mStsd.mEntries < 1) {
        Error("vrel/omek/QTNativeWriter: QemQuickTime::Native::FileData::GetTrackSampleDescription - !mStbl[ index "
              "].mStsd.mpData",
              __LINE__);
        if (description)
            *description = SampleDescription();
        return false;
    }
    if (description)
        *description = mStbl[id].mStsd.mpData[0];
    return true;
}

}  // namespace Native
}  // namespace QemQuickTime
