// GxfRandomAccess: where in a GXF file to look for the media packet of a
// track and field, and where to look next after a wrong guess. It learns
// while the file is read: every media packet the packet search passes is a
// sample point (file position and field) of its track, so later guesses
// interpolate between known positions instead of relying on the field
// locator table alone.
//
// Fields are relative (absolute field - mFirst), except the absolute field
// SetSamplePoint receives.
#pragma once

#include <cstdint>
#include <memory>

class OmekGxfLib;

class GxfRandomAccess {
public:
    enum Method : std::int32_t {
        NORMAL_FLT = 0,        // FLT entry or proportional estimate, minus the margin
        INTERPOLATING_FLT = 1, // interpolation between known sample points
        BISECTING_FLT = 2,     // bisection of the interval towards the field
    };
    // Track table value of a map track id the reader did not take.
    static constexpr std::uint8_t NoTrack = 0xFF;

    struct SamplePoint {
        std::int64_t mOffset = -1; // file position of the media packet; -1 empty
        std::int32_t mField = -1;  // relative field; -1 empty
    };

    struct Track {
        std::unique_ptr<SamplePoint[]> mpSamplePoints;
        std::int32_t mError = 0;
        std::int64_t mLeftOffset = -1;
        std::int64_t mRightOffset = -1;
        std::int64_t mLastOffset = -1;
        std::int64_t mMargin = 0;
        std::int32_t mIdenticalCount = 0;
        bool mIsActive = false;
        std::uint32_t mSearchField = 0;
        std::uint32_t mCachedSamplePointWrPtr = 0;
        SamplePoint mCachedSamplePoint[32];
    };

    struct MapTrack {
        // Track index of each map track id; NoTrack (or any value not below
        // mEntries) for ids the reader did not take.
        std::uint8_t mTrackIndex[256] = {};
        std::uint8_t mEntries = 0;
    };

    GxfRandomAccess() = default;
    GxfRandomAccess(const GxfRandomAccess&) = delete;
    GxfRandomAccess& operator=(const GxfRandomAccess&) = delete;

    bool Initialize(OmekGxfLib* pGxfLib, std::uint32_t first, std::uint32_t last, std::int64_t fileSize,
                    std::int32_t dimension, const std::uint8_t trackIndex[256], std::uint8_t entries,
                    std::int32_t method);
    bool ReInitialize(std::uint32_t first, std::uint32_t last, std::int64_t fileSize);
    bool SetSamplePoint(std::uint8_t trackId, std::int64_t offset, std::uint32_t absoluteField);
    Track* GetIndex(std::uint8_t trackId, const char* operation);
    bool GetBoundaries(SamplePoint& left, SamplePoint& right, std::uint8_t trackId, std::uint32_t field);
    bool Interpolate(std::int64_t* offset, std::uint8_t trackId, std::uint32_t field, const SamplePoint& left,
                     const SamplePoint& right);
    bool GetFileOffset(std::int64_t* offset, std::uint8_t trackId, std::uint32_t field, bool newSearch);
    bool Start(std::int64_t* segmentStart, std::uint8_t trackId, std::uint32_t field, std::int64_t margin);
    bool Next(std::int64_t* segmentStart, std::uint8_t trackId);
    bool ShallBreak(bool* shallBreak, std::uint8_t trackId, std::int32_t fieldDistance);
    bool SetError(std::uint8_t trackId, std::int32_t fieldDistance);
    std::uint32_t GetHintBorder(std::uint8_t trackId) const;

    bool IsInitialized() const { return mIsInitialized; }
    // True when the map track id belongs to a track the reader took.
    bool IsTrackTaken(std::uint8_t trackId) const { return mMapTrack.mTrackIndex[trackId] < mMapTrack.mEntries; }

    std::unique_ptr<Track[]> mpIndex;
    MapTrack mMapTrack;
    bool mIsInitialized = false;
    std::uint32_t mFirst = 0;
    std::uint32_t mLast = 0;
    std::int64_t mFileSize = 0;
    std::int32_t mNumberSamplePoints = 0;
    std::int32_t mMethod = 0;
    OmekGxfLib* mpGxfLib = nullptr;

private:
    std::unique_ptr<Track[]> NewIndex(const char* operation);
    std::int32_t Bucket(std::uint32_t field) const;
};
