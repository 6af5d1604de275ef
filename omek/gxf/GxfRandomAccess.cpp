/*
 * Works out where in a file to start looking for a given field of a track, and corrects the guess
 * when it turns out wrong. Each track record holds a table of sample points (file offset plus
 * field relative to mFirst), a ring of recent points and the state of its current search.
 * SetSamplePoint feeds the table and the ring; Start turns a field into an offset, ShallBreak
 * takes the distance by which the guess missed and stores it as mError, and Next uses that error
 * to give another offset. Depending on mMethod, the guess comes from the library's estimate, from
 * interpolation between sample points or from bisection. Initialize has to succeed before any
 * search, and SetSamplePoint takes absolute fields while the search methods take relative ones.
 */
#include "omek/gxf/GxfRandomAccess.h"

#include "omek/gxf/OmekGxfLib.h"
#include "omek/gxf/OmekGxfLog.h"

#include <algorithm>
#include <cstdint>
#include <new>

#define RA_ERROR(op, text) GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_GXF_SOURCE "GxfRandomAccess::" op " - " text)

namespace {

// A 4 MiB segment from an interpolated offset still lies inside the file.
constexpr std::int64_t kSegment = 4194304;

// The value is limited while still 64 bits wide, so a sum just above INT32_MAX stays at INT32_MAX
// instead of wrapping to a negative error.
std::int32_t Saturated(std::int64_t v)
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

} // namespace

// Reads mMapTrack.mEntries and mNumberSamplePoints, so both must be set before the call. If any
// allocation fails the result is null, and whatever was already built is released with the local
// pointer.
std::unique_ptr<GxfRandomAccess::Track[]> GxfRandomAccess::NewIndex(const char* operation)
{
    std::unique_ptr<Track[]> index(new (std::nothrow) Track[mMapTrack.mEntries ? mMapTrack.mEntries : 1]);
    if (!index) {
        GlobalOmekLog.Logf(OmekLogError, __LINE__, OMEK_GXF_SOURCE "GxfRandomAccess::%s - !mpIndex", operation);
        return nullptr;
    }
    // With no sample points the tracks get no bucket array, which is why readers of the table test
    // mpSamplePoints first.
    if (mNumberSamplePoints > 0) {
        for (int i = 0; i < mMapTrack.mEntries; ++i) {
            index[i].mpSamplePoints.reset(new (std::nothrow) SamplePoint[mNumberSamplePoints]);
            if (!index[i].mpSamplePoints) {
                GlobalOmekLog.Logf(OmekLogError, __LINE__, OMEK_GXF_SOURCE "GxfRandomAccess::%s - Allocation failed",
                                   operation);
                return nullptr;
            }
        }
    }
    return index;
}

// Spreads the relative fields 0 to span - 1 evenly over the buckets. With 100 buckets over 1600
// fields, fields 800 to 815 fall into bucket 50. A field equal to the span gives 100, one past the
// last bucket, so callers must check or limit the result.
std::int32_t GxfRandomAccess::Bucket(std::uint32_t field) const
{
    // Unsigned 32-bit as the index has always computed it: exact below
    // 4,194,304 fields for 1024 buckets.
    const std::uint32_t span = mLast - mFirst;
    if (span == 0)
        return -1;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(mNumberSamplePoints) * field / span);
}

bool GxfRandomAccess::Initialize(OmekGxfLib* pGxfLib, std::uint32_t first, std::uint32_t last, std::int64_t fileSize,
                                 std::int32_t dimension, const std::uint8_t trackIndex[256], std::uint8_t entries,
                                 std::int32_t method)
{
    // An index can be set up only once; later changes of range or file size go through
    // ReInitialize.
    if (mIsInitialized || mpIndex) {
        RA_ERROR("Initialize", "mIsInitialized || mpIndex");
        return false;
    }
    // The range must not be empty: Bucket divides by its length, and GetBoundaries uses both ends
    // as fallback points.
    if (!(first < last && fileSize > 0 && pGxfLib)) {
        RA_ERROR("Initialize", "!(first < last && fileSize > 0 && pGxfLib)");
        return false;
    }
    mFirst = first;
    mLast = last;
    mFileSize = fileSize;
    mMethod = method;
    mpGxfLib = pGxfLib;
    // At most one bucket per 16 fields, capped by dimension: 1600 fields with a dimension of 1024
    // give 100 buckets. A range under 16 fields or a negative dimension gives none.
    mNumberSamplePoints = std::min<std::int64_t>(dimension, (last - first) / 16);
    if (mNumberSamplePoints < 0)
        mNumberSamplePoints = 0;
    std::copy(trackIndex, trackIndex + 256, mMapTrack.mTrackIndex);
    mMapTrack.mEntries = entries;
    mpIndex = NewIndex("Initialize");
    if (!mpIndex)
        return false;
    // Set last, so a failed allocation leaves the object uninitialized and Initialize can be tried
    // again.
    mIsInitialized = true;
    return true;
}

// Moves the index to a new range and file size while keeping the sample points that still fit. The
// number of buckets stays as Initialize chose it; only the span each one covers changes. The track
// records are built anew, so a search in progress is not carried over and needs a new Start.
bool GxfRandomAccess::ReInitialize(std::uint32_t first, std::uint32_t last, std::int64_t fileSize)
{
    if (!mIsInitialized) {
        RA_ERROR("ReInitialize", "!mIsInitialized");
        return false;
    }
    if (!(first < last && fileSize > 0)) {
        RA_ERROR("ReInitialize", "!(first < last && fileSize > 0)");
        return false;
    }
    if (first == mFirst && last == mLast && fileSize == mFileSize)
        return true;
    // The old records are kept aside because their points are read below while SetSamplePoint
    // already writes into the new mpIndex. They are freed on return.
    std::unique_ptr<Track[]> old = std::move(mpIndex);
    mFirst = first;
    mLast = last;
    mFileSize = fileSize;
    mpIndex = NewIndex("ReInitialize");
    if (!mpIndex) {
        // Clearing the flag along with the empty mpIndex makes other calls refuse to work and lets
        // Initialize run again.
        mIsInitialized = false;
        return false;
    }
    // Re-enter every known sample point: relative fields stay as they were.
    for (std::uint32_t id = 0; id < 256; ++id) {
        const std::uint8_t idx = mMapTrack.mTrackIndex[id];
        if (idx >= mMapTrack.mEntries || !old[idx].mpSamplePoints)
            continue;
        // Each track's points once, from the first id that maps to it.
        bool seen = false;
        // Several ids may share one record, and SetSamplePoint wants an id rather than a record
        // index, so the walk goes by id and skips records already copied.
        for (std::uint32_t before = 0; before < id; ++before)
            seen = seen || mMapTrack.mTrackIndex[before] == idx;
        if (seen)
            continue;
        for (int b = 0; b < mNumberSamplePoints; ++b) {
            const SamplePoint& point = old[idx].mpSamplePoints[b];
            // A negative offset or field marks a bucket that has never been filled.
            if (point.mOffset < 0 || point.mField < 0)
                continue;
            // Added in 64 bits, so a first field close to the 32-bit limit cannot wrap and slip
            // under mLast. A relative field of 40 with mFirst at 100 becomes 140, and
            // SetSamplePoint turns it back into 40.
            const std::uint64_t absolute = static_cast<std::uint64_t>(point.mField) + mFirst;
            if (absolute >= mLast)
                continue;
            if (!SetSamplePoint(static_cast<std::uint8_t>(id), point.mOffset, static_cast<std::uint32_t>(absolute))) {
                RA_ERROR("ReInitialize", "SetSamplePoint() failed");
                mpIndex.reset();
                mIsInitialized = false;
                return false;
            }
        }
    }
    return true;
}

// Maps a track id to its record, or logs and returns null when the id maps to no record. The
// record belongs to mpIndex, so the pointer must not be kept across ReInitialize.
GxfRandomAccess::Track* GxfRandomAccess::GetIndex(std::uint8_t trackId, const char* operation)
{
    const std::uint8_t idx = mMapTrack.mTrackIndex[trackId];
    if (idx >= mMapTrack.mEntries || !mpIndex) {
        GlobalOmekLog.Logf(OmekLogError, __LINE__,
                           OMEK_GXF_SOURCE "GxfRandomAccess::%s - track_idx >= mMapTrack.mEntries", operation);
        return nullptr;
    }
    return &mpIndex[idx];
}

// Records that a packet of the given absolute field lies at offset. A true result does not mean
// that the point was stored: with fewer than two buckets, or for a track that is not taken, it is
// ignored without an error.
bool GxfRandomAccess::SetSamplePoint(std::uint8_t trackId, std::int64_t offset, std::uint32_t absoluteField)
{
    // This check keeps the subtraction of mFirst below from wrapping.
    if (absoluteField < mFirst || absoluteField >= mLast) {
        RA_ERROR("SetSamplePoint", "inRealField < mFirst || inRealField >= mLast");
        return false;
    }
    if (!mIsInitialized) {
        RA_ERROR("SetSamplePoint", "!mIsInitialized");
        return false;
    }
    if (offset < 0) {
        RA_ERROR("SetSamplePoint", "offset < 0");
        return false;
    }
    if (mNumberSamplePoints < 2)
        return true;
    // Packets of tracks the reader did not take belong to no record.
    if (!IsTrackTaken(trackId))
        return true;
    const std::uint32_t field = absoluteField - mFirst;
    const std::int32_t b = Bucket(field);
    if (b < 0 || b >= mNumberSamplePoints) {
        RA_ERROR("SetSamplePoint", "index < 0 || index >= mNumberSamplePoints");
        return false;
    }
    Track* track = GetIndex(trackId, "SetSamplePoint");
    if (!track) {
        RA_ERROR("SetSamplePoint", "GetIndex() failed");
        return false;
    }
    const SamplePoint point{offset, static_cast<std::int32_t>(field)};
    // The ring keeps the 32 newest points whatever their bucket; the write position goes from 31
    // back to 0 and overwrites the oldest.
    track->mCachedSamplePoint[track->mCachedSamplePointWrPtr] = point;
    track->mCachedSamplePointWrPtr = (track->mCachedSamplePointWrPtr + 1) % 32;
    SamplePoint& bucket = track->mpSamplePoints[b];
    // A bucket keeps its lowest field. If fields 805, 801 and 803 arrive for the same bucket, 801
    // remains; a repeat of 801 at another offset does not replace it.
    if (bucket.mField < 0 || bucket.mOffset < 0 || point.mField < bucket.mField)
        bucket = point;
    return true;
}

// Finds known points on both sides of a relative field. Without any it falls back to the start of
// the file at field 0 and the end of the file at the range length. With points at fields 320 and
// 1120, a request for 800 returns those two.
bool GxfRandomAccess::GetBoundaries(SamplePoint& left, SamplePoint& right, std::uint8_t trackId, std::uint32_t field)
{
    if (!mIsInitialized) {
        RA_ERROR("GetBoundaries", "!mIsInitialized");
        return false;
    }
    Track* track = GetIndex(trackId, "GetBoundaries");
    if (!track) {
        RA_ERROR("GetBoundaries", "GetIndex() failed");
        return false;
    }
    const SamplePoint start{0, 0};
    const SamplePoint end{mFileSize, static_cast<std::int32_t>(mLast - mFirst)};
    left = start;
    right = end;
    const std::int32_t n = mNumberSamplePoints;
    if (n > 1 && track->mpSamplePoints) {
        const std::int32_t c = Bucket(field);
        const std::int64_t f = field;
        // The walk starts in the field's own bucket, whose point may still lie after the field and
        // is then passed over for an earlier bucket. The limit of n - 1 covers a field at the very
        // end of the range.
        for (std::int32_t b = std::min(c, n - 1); b >= 0; --b) {
            const SamplePoint& p = track->mpSamplePoints[b];
            if (p.mField >= 0 && p.mOffset >= 0 && p.mField <= f) {
                left = p;
                break;
            }
        }
        // The field's own bucket serves only the left side; the right side begins with the next
        // one.
        for (std::int32_t b = c + 1; b >= 0 && b < n; ++b) {
            const SamplePoint& p = track->mpSamplePoints[b];
            if (p.mField >= 0 && p.mOffset >= 0 && p.mField >= f) {
                right = p;
                break;
            }
        }
    }
    // Points whose offsets do not rise with their fields cannot enclose a search, so the request
    // fails instead of giving a backward window.
    if (left.mOffset > right.mOffset || left.mField > right.mField) {
        RA_ERROR("GetBoundaries", "rLeft.mOffset > rRight.mOffset || rFistField > rRight.mField");
        return false;
    }
    return true;
}

// Draws a straight line between the two points and moves back by mError fields' worth of bytes.
// Between offset 0 at field 0 and 16,000,000 at field 1600, a field takes 10,000 bytes: field 800
// gives 8,000,000, and an error of 5 lowers that to 7,950,000.
bool GxfRandomAccess::Interpolate(std::int64_t* offset, std::uint8_t trackId, std::uint32_t field,
                                  const SamplePoint& left, const SamplePoint& right)
{
    *offset = 0;
    if (!mIsInitialized) {
        RA_ERROR("Interpolate", "!mIsInitialized");
        return false;
    }
    Track* track = GetIndex(trackId, "Interpolate");
    if (!track) {
        RA_ERROR("Interpolate", "GetIndex() failed");
        return false;
    }
    const std::int64_t diffFields = static_cast<std::int64_t>(right.mField) - left.mField;
    // Both divisions below need a nonzero field distance.
    if (diffFields == 0) {
        RA_ERROR("Interpolate", "diff_fields == 0");
        return false;
    }
    const std::int64_t diffOffset = right.mOffset - left.mOffset;
    std::int64_t estimate = left.mOffset + (static_cast<std::int64_t>(field) - left.mField) * diffOffset / diffFields -
                            (diffOffset / diffFields) * track->mError;
    if (estimate < 0)
        estimate = 0;
    // The guess leaves a segment's room before the end of the file; a file
    // shorter than one segment is searched from its start.
    if (estimate > mFileSize - kSegment)
        estimate = mFileSize > kSegment ? mFileSize - kSegment : 0;
    *offset = estimate;
    return true;
}

// Picks the offset for one guess. newSearch matters only for bisection: true loads the window from
// the sample points, false keeps the window that Next has narrowed.
bool GxfRandomAccess::GetFileOffset(std::int64_t* offset, std::uint8_t trackId, std::uint32_t field, bool newSearch)
{
    *offset = 0;
    if (!mIsInitialized) {
        RA_ERROR("GetFileOffset", "!mIsInitialized");
        return false;
    }
    Track* track = GetIndex(trackId, "GetFileOffset");
    if (!track) {
        RA_ERROR("GetFileOffset", "GetIndex() failed");
        return false;
    }
    // A field still in the ring is answered with its recorded offset, without margin or error
    // correction.
    for (const SamplePoint& cached : track->mCachedSamplePoint) {
        if (cached.mOffset >= 0 && cached.mField >= 0 && static_cast<std::uint32_t>(cached.mField) == field) {
            *offset = cached.mOffset;
            return true;
        }
    }
    std::int64_t result = 0;
    switch (mMethod) {
    case NORMAL_FLT: {
        std::int64_t guess = mpGxfLib ? mpGxfLib->EstimateFieldOffset(field) : 0;
        // Each unit of positive error moves the guess 1,048,576 bytes towards the start, so an
        // error of 3 moves it 3,145,728 bytes. A negative error leaves the estimate alone.
        if (track->mError > 0) {
            // 64-bit: a large accumulated error must not wrap.
            const std::int64_t back = static_cast<std::int64_t>(track->mError) << 20;
            guess = guess > back ? guess - back : 0;
        }
        result = guess > track->mMargin ? guess - track->mMargin : 0;
        break;
    }
    case INTERPOLATING_FLT: {
        SamplePoint left, right;
        if (!GetBoundaries(left, right, trackId, field)) {
            RA_ERROR("GetFileOffset", "GetBoundaries() failed");
            return false;
        }
        std::int64_t estimate = 0;
        if (!Interpolate(&estimate, trackId, field, left, right)) {
            RA_ERROR("GetFileOffset", "Interpolate() failed");
            return false;
        }
        // Only the margin is taken off here, since Interpolate has already applied mError.
        result = estimate > track->mMargin ? estimate - track->mMargin : 0;
        break;
    }
    case BISECTING_FLT:
        if (newSearch) {
            SamplePoint left, right;
            if (!GetBoundaries(left, right, trackId, field)) {
                RA_ERROR("GetFileOffset", "GetBoundaries() failed");
                return false;
            }
            track->mLeftOffset = left.mOffset;
            track->mRightOffset = right.mOffset;
            // The search scans forward from the middle, so it would never
            // reach a packet that is itself the left sample point.
            if (left.mField >= 0 && static_cast<std::uint32_t>(left.mField) == field)
                track->mRightOffset = left.mOffset;
        }
        // A narrow window is only logged; the search goes on, and the middle then equals the left
        // offset.
        if (track->mRightOffset - track->mLeftOffset < 2)
            RA_ERROR("GetFileOffset", "Warning!!! p_track->mRightOffset -  p_track->mLeftOffset < 2");
        result = track->mLeftOffset + (track->mRightOffset - track->mLeftOffset) / 2;
        break;
    default:
        result = 0;
        break;
    }
    if (result > mFileSize) {
        RA_ERROR("GetFileOffset", "offset > mFileSize");
        return false;
    }
    *offset = result;
    return true;
}

// Begins a search for a relative field and gives the first offset to read from. The margin has to
// be stored before GetFileOffset is called, because the guess is moved back by it.
bool GxfRandomAccess::Start(std::int64_t* segmentStart, std::uint8_t trackId, std::uint32_t field, std::int64_t margin)
{
    *segmentStart = 0;
    if (!mIsInitialized) {
        RA_ERROR("Start", "!mIsInitialized");
        return false;
    }
    Track* track = GetIndex(trackId, "Start");
    if (!track) {
        RA_ERROR("Start", "GetIndex() failed");
        return false;
    }
    track->mSearchField = field;
    track->mMargin = margin;
    track->mIsActive = true;
    track->mIdenticalCount = 0;
    std::int64_t offset = 0;
    if (!GetFileOffset(&offset, trackId, field, true)) {
        RA_ERROR("Start", "GetFileOffset() failed");
        return false;
    }
    if (offset > mFileSize) {
        RA_ERROR("Start", "offset > mFileSize");
        return false;
    }
    // The error learned in earlier searches serves this first guess in full and then fades by a
    // tenth: 10 becomes 9, and 1 becomes 0. The product is formed in 64 bits because mError may
    // sit at the limit of its type.
    track->mError = static_cast<std::int32_t>(static_cast<std::int64_t>(track->mError) * 9 / 10);
    *segmentStart = offset;
    track->mLastOffset = offset;
    return true;
}

// Gives the next offset after a wrong guess, using the field and margin stored by Start and the
// error left by ShallBreak. False means that the search cannot go on.
bool GxfRandomAccess::Next(std::int64_t* segmentStart, std::uint8_t trackId)
{
    *segmentStart = 0;
    if (!mIsInitialized) {
        RA_ERROR("Next", "!mIsInitialized");
        return false;
    }
    Track* track = GetIndex(trackId, "Next");
    if (!track) {
        RA_ERROR("Next", "GetIndex() failed");
        return false;
    }
    if (track->mError == 0)
        return false; // no wrong guess reported: nothing to correct
    if (mMethod == BISECTING_FLT) {
        // A positive error means the guess was too late, so the left half is kept; a negative one
        // keeps the right half. For a window of 0 to 16,000,000 and an error of 40, the window
        // becomes 0 to 8,000,000 and the next guess 4,000,000.
        const std::int64_t half = (track->mRightOffset - track->mLeftOffset) / 2;
        if (track->mError > 0)
            track->mRightOffset = track->mLeftOffset + half;
        else
            track->mLeftOffset = track->mLeftOffset + half;
        if (track->mRightOffset - track->mLeftOffset <= 1)
            RA_ERROR("Next", "Warning!!! p_track->mRightOffset - p_track->mLeftOffset < 2");
    }
    std::int64_t offset = 0;
    if (!GetFileOffset(&offset, trackId, track->mSearchField, false)) {
        RA_ERROR("Next", "GetFileOffset() failed");
        return false;
    }
    // A guess can stick, for instance at offset 0. Two repeats in a row are allowed and the third
    // ends the search, which keeps a caller's loop from running forever.
    if (offset != track->mLastOffset) {
        track->mIdenticalCount = 0;
    } else if (track->mIdenticalCount < 2) {
        ++track->mIdenticalCount;
    } else {
        RA_ERROR("Next", "p_track->mIdenticalCount > 1");
        return false;
    }
    *segmentStart = offset;
    track->mLastOffset = offset;
    return true;
}

// Judges the distance between the field that was found and the one wanted. The return value
// reports success, and shallBreak tells whether to give up the current segment. Start must have
// been called for the track.
bool GxfRandomAccess::ShallBreak(bool* shallBreak, std::uint8_t trackId, std::int32_t fieldDistance)
{
    *shallBreak = false;
    if (!mIsInitialized) {
        RA_ERROR("ShallBreak", "!mIsInitialized");
        return false;
    }
    Track* track = GetIndex(trackId, "ShallBreak");
    if (!track) {
        RA_ERROR("ShallBreak", "GetIndex() failed");
        return false;
    }
    if (!track->mIsActive) {
        RA_ERROR("ShallBreak", "!p_track->mIsActive");
        return false;
    }
    if (fieldDistance == 0)
        return true;
    switch (mMethod) {
    case NORMAL_FLT:
    case INTERPOLATING_FLT:
        // The wanted field still lies ahead, so reading on can reach it: no break is asked for and
        // no error is stored.
        if (fieldDistance < 0)
            return true;
        if (mMethod == NORMAL_FLT)
            RA_ERROR("ShallBreak", "mMethod == NORMAL_FLT && error > 0");
        *shallBreak = true;
        break;
    case BISECTING_FLT:
        *shallBreak = true;
        break;
    default:
        RA_ERROR("ShallBreak", "Internal Error");
        return false;
    }
    // On failure shallBreak may already be true, so callers should test the return value first.
    if (!SetError(trackId, fieldDistance)) {
        RA_ERROR("ShallBreak", "SetError() failed");
        return false;
    }
    return true;
}

// Stores a miss for the next guess. The library and interpolating methods add it up, so misses of
// 5 and 3 correct by 8, while bisection keeps only the latest one.
bool GxfRandomAccess::SetError(std::uint8_t trackId, std::int32_t fieldDistance)
{
    if (!mIsInitialized) {
        RA_ERROR("SetError", "!mIsInitialized");
        return false;
    }
    Track* track = GetIndex(trackId, "SetError");
    if (!track) {
        RA_ERROR("SetError", "GetIndex() failed");
        return false;
    }
    if (!track->mIsActive) {
        RA_ERROR("SetError", "!p_track->mIsActive");
        return false;
    }
    if (fieldDistance == 0)
        return true;
    switch (mMethod) {
    case NORMAL_FLT:
        RA_ERROR("SetError", "mMethod == NORMAL_FLT && error > 0");
        track->mError = Saturated(std::int64_t(track->mError) + fieldDistance);
        return true;
    case INTERPOLATING_FLT:
        // The error of a damaged file's table can grow without bound: it
        // stops at the limits of its type.
        track->mError = Saturated(std::int64_t(track->mError) + fieldDistance);
        return true;
    case BISECTING_FLT:
        track->mError = fieldDistance;
        return true;
    default:
        RA_ERROR("SetError", "Internal Error");
        return false;
    }
}

// The track id plays no part in the answer. The last fallback applies only without a library,
// which Initialize does not accept.
std::uint32_t GxfRandomAccess::GetHintBorder(std::uint8_t) const
{
    if (mMethod != NORMAL_FLT)
        return 4;
    if (mpGxfLib)
        return mpGxfLib->GetHintBorder();
    return 128;
}
