/*
 * Builds the playable model of an AAF composition: Parse flattens the reader's tracks into video
 * segments and audio tracks and turns pieces without media into gaps. Black gaps then borrow a
 * picture format from their neighbours, while audio pieces carry the composition's rates until
 * ApplyRatesToAudio replaces them. AlignAudioTracks cuts the audio tracks at common points, so
 * that one index means the same time span in all of them. These steps rewrite the segments in
 * place, which is why the clip-list conversion holds mCompleteLock around them.
 */
#include "omek/avid/AAFTimeline.h"

#include "platform/qemlog/OmekLog.h"

#include <cstring>
#include <set>
#include <vector>

#define AAF_TIMELINE_SOURCE "vrel/omek/AAFTimeline: "

std::int32_t PixelTypeFromCompression(const aafsdk::aafUID_t& compression, std::int32_t resolutionID)
{
    // Swaps the two halves of the AUID, bytes 8 to 15 first and 0 to 7 last, so that the tests
    // below read the label in order. The first half must match head, with three values allowed at
    // l[7]; t then points at the second half.
    std::uint8_t l[16];
    for (int i = 0; i < 8; ++i) {
        l[i] = compression.bytes[8 + i];
        l[8 + i] = compression.bytes[i];
    }
    static const std::uint8_t head[7] = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01};
    if (std::memcmp(l, head, 7) != 0 || (l[7] != 0x01 && l[7] != 0x03 && l[7] != 0x0A))
        return 0;
    const std::uint8_t* t = l + 8;
    auto is = [t](std::initializer_list<int> prefix) {
        int i = 0;
        for (int b : prefix)
            if (t[i++] != b)
                return false;
        return true;
    };
    // This label does not settle the type alone, so resolutionID picks it: 1251 and 1259 both give
    // 100, and an id not listed gives 0.
    if (is({0x0E, 0x04, 0x02, 0x01, 0x02, 0x04, 0x01, 0x00})) {
        switch (resolutionID) {
        case 1235: return 96;
        case 1237: return 97;
        case 1238: return 98;
        case 1241: return 102;
        case 1242: return 103;
        case 1243: return 104;
        case 1250: return 99;
        case 1251:
        case 1259: return 100;
        case 1252: return 101;
        case 1253: return 106;
        default: return 0;
        }
    }
    if (!is({0x04, 0x01, 0x02, 0x02}))
        return 0;
    // With four bytes matched, the last four choose the type: 02 02 03 00 gives 128 and 02 02 05
    // 00 gives 127. A combination not listed falls through to 0.
    const std::uint8_t a = t[4], b = t[5], c = t[6], d = t[7];
    if (a == 0x01) {
        if (b == 0x01 && c == 0x11 && d == 0x00) return 138;
        if (b == 0x02 && c == 0x01 && (d == 0x01 || d == 0x02)) return 122;
        if (b == 0x02 && c == 0x01 && (d == 0x03 || d == 0x04)) return 123;
        if (b == 0x02 && c == 0x01 && (d == 0x05 || d == 0x06)) return 124;
        if (b == 0x03 && c == 0x03 && d == 0x00) return 166;
        if (b == 0x04 && c == 0x03 && d == 0x00) return 126;
        bool avc = (d >= 0x01 && d <= 0x04) || d == 0x08 || d == 0x09;
        if (b == 0x32 && c == 0x21 && avc) return 142;
        if (b == 0x32 && c == 0x31 && avc) return 143;
        return 0;
    }
    if (a == 0x02 && d == 0x00) {
        if (b == 0x01 && (c == 0x01 || c == 0x02)) return 133;
        if (b == 0x02 && (c == 0x01 || c == 0x02)) return 129;
        if (b == 0x02 && (c == 0x03 || c == 0x04)) return 128;
        if (b == 0x02 && c >= 0x05 && c <= 0x08) return 127;
    }
    return 0;
}

bool AAFTimeline::Parse(const std::wstring& path, const AAF_Composition* composition)
{
    (void)path;
    // Checked before anything is cleared, so a refused call leaves an earlier result as it was.
    if (!composition || !composition->trackList) {
        GlobalOmekLog.Log(OmekLogError, __LINE__, AAF_TIMELINE_SOURCE "AAFTimeline::Parse - pAafComposition == nullptr");
        return false;
    }
    // Resets the state so that a second Parse does not add to the first. A frequency of 1 and a
    // frame rate of 0 stand for not known; the clip list's audio fallback looks for values above
    // 1.
    mVideoSegments.clear();
    mAudioTracks.clear();
    mAudioFrequency = 1.0;
    mDefaultFrameRate = 0;
    mIsValid = mAudioAligned = false;
    mAudioPieceCount = mX = mY = mPixel = mFields = 0;
    mIsTopLevelSequence = composition->mode == 1;
    const AAF_EssenceInfo& video = composition->videoInfo;
    if (video.sampleRate.denominator > 0)
        mDefaultFrameRate = static_cast<double>(video.sampleRate.numerator) / video.sampleRate.denominator;
    const AAF_EssenceInfo& audio = composition->audioInfo;
    if (audio.sampleRate.denominator > 0)
        mAudioFrequency = static_cast<double>(audio.sampleRate.numerator) / audio.sampleRate.denominator;
    mX = static_cast<std::int32_t>(video.width);
    mY = static_cast<std::int32_t>(video.height);
    mPixel = PixelTypeFromCompression(video.compression, video.resolutionID);
    mFields = AafFieldsOfFrameLayout(video.frameLayout);

    auto pathOf = [composition](const AAF_SegmentInfo& s) {
        const wchar_t* p = composition->GetMediaPath(s.sourceMobID, s.sourceSlotID);
        return p ? aafsdk::AafNarrowPath(p) : std::string();
    };
    // A piece the sequence keeps whose media cannot be found is said once
    // and played as black or silence for its length, as a gap.
    auto playable = [composition](const AAF_SegmentInfo& s, const std::string& p, bool audio) {
        if (s.isFiller || !p.empty())
            return true;
        GlobalOmekLog.Logf(OmekLogWarning, __LINE__,
                           AAF_TIMELINE_SOURCE "AAFTimeline::Parse - %s: the %s piece of slot %d at %lld (length "
                           "%lld) has no media: %s; it is %s for its length",
                           composition->FileName().c_str(), audio ? "sound" : "picture", s.slotNumber,
                           static_cast<long long>(s.position), static_cast<long long>(s.length),
                           composition->WhyNoMedia(s).c_str(), audio ? "silent" : "black");
        return false;
    };
    if (composition->videoTrack) {
        for (const auto& s : composition->videoTrack->segments) {
            std::string p = pathOf(s);
            if (s.length <= 0)
                continue;
            // A piece with missing media is stored as a filler with source start 0 and an empty
            // path, so it is opened like a real gap yet keeps its position and length.
            const bool missing = !playable(s, p, false);
            aafsdk::aafRational_t rate{0, 0};
            std::uint32_t w = 0, h = 0;
            aafsdk::aafUID_t compression;
            std::int32_t resolution = 0;
            double frameRate = 0;
            // The layout starts at -1 because 0 would mean full frame; AafFieldsOfFrameLayout
            // turns -1 into 0, not known.
            std::int32_t pixel = 0, layout = -1;
            if (composition->GetEssenceInfo(s.sourceMobID, s.sourceSlotID, &rate, &w, &h, &compression,
                                            &resolution, &layout)) {
                frameRate = rate.denominator > 0 ? static_cast<double>(rate.numerator) / rate.denominator : 0;
                pixel = PixelTypeFromCompression(compression, resolution);
            }
            mVideoSegments.emplace_back(missing || s.isFiller, s.position, s.length, missing ? 0 : s.sourceStart, p,
                                        frameRate, pixel,
                                        static_cast<std::int32_t>(w), static_cast<std::int32_t>(h),
                                        AafFieldsOfFrameLayout(layout));
            mIsValid = true;
        }
        // Has to wait until the loop is done, as a gap looks at the segments behind it.
        ApplyVideoPropertiesToFillers();
    }
    // Counts audio tracks only, so a video track in the list does not shift the index.
    std::size_t audioIndex = 0;
    for (const auto& track : composition->trackList->tracks) {
        if (!track->isAudio)
            continue;
        // A track whose pieces all have length 0 stays as an empty track, so
        // the indexes of the tracks after it stay right.
        if (mAudioTracks.size() == audioIndex)
            mAudioTracks.emplace_back();
        for (const auto& s : track->segments) {
            std::string p = pathOf(s);
            if (s.length <= 0)
                continue;
            const bool missing = !playable(s, p, true);
            AddAudioSegment(audioIndex,
                            AAFAudioSegment(missing || s.isFiller, s.position, s.length, missing ? 0 : s.sourceStart, p,
                                            mDefaultFrameRate, mAudioFrequency));
            mIsValid = true;
        }
        ++audioIndex;
    }
    return mIsValid;
}

const std::vector<AAFAudioSegment>& AAFTimeline::GetAudioTrack(std::size_t index) const
{
    // Static, so that the returned reference outlives the call.
    static const std::vector<AAFAudioSegment> empty;
    return index < mAudioTracks.size() ? mAudioTracks[index] : empty;
}

void AAFTimeline::AddAudioSegment(std::size_t index, const AAFAudioSegment& segment)
{
    if (index == mAudioTracks.size())
        mAudioTracks.emplace_back();
    if (index < mAudioTracks.size())
        mAudioTracks[index].push_back(segment);
}

// Pieces with missing media count too, since Parse stores them as fillers without a path.
bool AAFTimeline::HasBlackGaps() const
{
    for (const auto& s : mVideoSegments)
        if (s.mIsFiller && s.mPath.empty())
            return true;
    return false;
}

bool AAFTimeline::ApplyVideoPropertiesToFillers()
{
    // A black gap takes the picture format of the media that follows it (the
    // last gaps that of the media before them): its raster, rate, pixel type
    // and field layout, so that the black can be replaced by that media's
    // pictures; the composition's summary serves when no segment around it
    // has a known format.
    auto known = [](const AAFVideoSegment& s) {
        return !(s.mIsFiller && s.mPath.empty()) && s.mBlackMockupPixelType != 0 && s.mX > 0 && s.mY > 0 &&
               s.mFrameRate > 0;
    };
    // The extra null slot lets the last segment read after[i + 1]. For gap, A, gap, B, gap with A
    // and B known, after starts A, A, B, B, null, so the gaps take A, B and, through before, B
    // again. The pointers hold because the vector is not resized here, and a gap is never a source
    // because known() refuses it.
    std::vector<const AAFVideoSegment*> after(mVideoSegments.size() + 1, nullptr);
    for (std::size_t i = mVideoSegments.size(); i-- > 0;)
        after[i] = known(mVideoSegments[i]) ? &mVideoSegments[i] : after[i + 1];
    const AAFVideoSegment* before = nullptr;
    for (std::size_t i = 0; i < mVideoSegments.size(); ++i) {
        AAFVideoSegment& s = mVideoSegments[i];
        if (known(s))
            before = &s;
        if (!s.mIsFiller || !s.mPath.empty())
            continue;
        const AAFVideoSegment* from = after[i] ? after[i] : before;
        if (from)
            s.SetVideoProperties(from->mX, from->mY, from->mFrameRate, from->mBlackMockupPixelType, from->mFields);
        else
            s.SetVideoProperties(mX, mY, mDefaultFrameRate, mPixel, mFields);
    }
    return true;
}

// Segments copy the rates when they are built, so rates found later must be written into them
// before their options are generated.
bool AAFTimeline::ApplyRatesToAudio()
{
    for (auto& track : mAudioTracks)
        for (auto& s : track)
            s.SetRates(mDefaultFrameRate, mAudioFrequency);
    return true;
}

// Cuts the tracks at every start and end found in any of them. With one track 0-100 and another
// 0-40, 40-100, the cuts are 40 and 100: the first track is split into 0-40 and 40-100, and both
// have two pieces. A repeated call returns at once after a success.
bool AAFTimeline::AlignAudioTracks()
{
    if (mAudioAligned)
        return true;
    std::set<std::int64_t> cuts;
    for (const auto& track : mAudioTracks)
        for (const auto& s : track) {
            // 0 is left out because no piece ends there; the number of cuts is then the number of
            // pieces in a track without holes.
            if (s.mPosition != 0)
                cuts.insert(s.mPosition);
            cuts.insert(s.mPosition + s.mLength);
        }
    mAudioPieceCount = static_cast<std::int32_t>(cuts.size());
    bool result = true;
    for (auto& track : mAudioTracks) {
        if (!result)
            break;
        std::vector<AAFAudioSegment> pieces;
        for (const auto& s : track) {
            std::int64_t p = s.mPosition, e = p + s.mLength, q = s.mSourceStart;
            // Starts at the first cut behind the segment's start and stops before its end; the
            // remainder up to e is added after the loop.
            for (auto c = cuts.upper_bound(p); c != cuts.end() && *c < e; ++c) {
                AAFAudioSegment piece = s;
                piece.mPosition = p;
                piece.mLength = *c - p;
                piece.mSourceStart = q;
                pieces.push_back(piece);
                // Must come before p moves, as the step is measured from the old p; it keeps the
                // second part playing where the first stopped.
                q += *c - p;
                p = *c;
            }
            if (e > p) {
                AAFAudioSegment piece = s;
                piece.mPosition = p;
                piece.mLength = e - p;
                piece.mSourceStart = q;
                pieces.push_back(piece);
            }
        }
        // A track with a hole, or one that ends before the longest, has fewer pieces than there
        // are cuts, and its indexes would no longer match the others in time.
        if (static_cast<std::int32_t>(pieces.size()) != mAudioPieceCount)
            result = false;
        track = std::move(pieces);
    }
    mAudioAligned = result;
    return result;
}
