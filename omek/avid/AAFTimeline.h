// One AAF composition reduced to what the media library plays: the
// flattened video segments, the audio tracks with their segments, the
// default frame rate, the audio frequency and the picture format; and the
// table from AAF picture compression labels to pixel types.
#pragma once

#include "omek/avid/AAFSegment.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class AAFTimeline {
public:
    bool Parse(const std::wstring& path, const AAF_Composition* composition);
    bool IsValid() const { return mIsValid; }
    double GetDefaultFrameRate() const { return mDefaultFrameRate; }
    std::vector<AAFVideoSegment>& GetVideoSegments() { return mVideoSegments; }
    std::vector<std::vector<AAFAudioSegment>>& GetAudioTracks() { return mAudioTracks; }
    // The audio track of the index; an empty track when out of range.
    const std::vector<AAFAudioSegment>& GetAudioTrack(std::size_t index) const;
    std::int32_t GetAudioPieceCount() const { return mAudioPieceCount; }
    void AddAudioSegment(std::size_t index, const AAFAudioSegment& segment);
    bool HasBlackGaps() const;
    bool ApplyVideoPropertiesToFillers();
    bool ApplyRatesToAudio();
    bool AlignAudioTracks();

    bool mIsValid = false;
    bool mAudioAligned = false;
    bool mIsTopLevelSequence = true;
    std::int32_t mAudioPieceCount = 0;
    std::vector<AAFVideoSegment> mVideoSegments;
    std::vector<std::vector<AAFAudioSegment>> mAudioTracks;
    double mDefaultFrameRate = 0;
    double mAudioFrequency = 1.0;
    std::int32_t mX = 0;
    std::int32_t mY = 0;
    std::int32_t mPixel = 0;
    std::int32_t mFields = 0;  // the summary's field layout (1 progressive, 2 interlaced, 0 not known)

    // Held by a clip-list conversion while it completes the timeline
    // (probed format and rates, aligned audio), so that two openings of one
    // cached timeline do not write it at the same time.
    std::mutex mCompleteLock;
};

using AAFTimelinePtr = std::shared_ptr<AAFTimeline>;

// The pixel type of an AAF picture compression (an AUID holding a label:
// Data1..Data3 most significant byte first, then Data4); 0 when unknown.
std::int32_t PixelTypeFromCompression(const aafsdk::aafUID_t& compression, std::int32_t resolutionID);
