/*
 * Opens the segments of an AAFTimeline as clips in one chain and hands the head of that chain to
 * the caller. Picture comes first, then sound, and for both a fallback opens a media file to fill
 * in format or rates the AAF did not give before segments are appended through Open. mpHead and
 * the last clip kind carry the state from one append to the next. In slim mode an empty chain
 * first gets zero-length head clips. A failure in either part deletes what was built.
 */
#include "omek/avid/AAFTimeline2OmekClipList.h"

#include "omek/io/OmekClipList.h"
#include "omek/io/omek_io.h"
#include "platform/qemlog/OmekLog.h"

#include <vector>

#define AAF_CLIPLIST_SOURCE "vrel/omek/AAFTimeline2OmekClipList: "

namespace {

void Error(const char* text)
{
    // The text goes through "%s" so that a percent sign in it is not read as a format. __LINE__ is
    // the one of this helper, so the method name in the text tells where an error arose.
    GlobalOmekLog.Logf(OmekLogError, __LINE__, AAF_CLIPLIST_SOURCE "%s", text);
}

void TraceAdded(const std::string& path)
{
    // A longer path is cut by snprintf, which still ends the text with a null.
    std::vector<char> buffer(16 * 1024);
    std::snprintf(buffer.data(), buffer.size(), "Added Video File to cliplist \n  filename: %s, \n", path.c_str());
    GlobalOmekLog.Log(OmekLogTrace, __LINE__, buffer.data());
}

}  // namespace

AAFTimeline2OmekClipList::AAFTimeline2OmekClipList(AAFTimelinePtr timeline)
    : mpTimeline(std::move(timeline)), mpClipFactory(&OmekIo::AutoOpen)
{
    if (!mpTimeline) {
        Error("AAFTimeline2OmekClipList::AAFTimeline2OmekClipList - AAFTimeline2OmekClipList created without a "
              "AAFTimeline.");
        // An empty timeline is not valid, so GetOmekMetaClipStructure refuses it, and the methods
        // can use mpTimeline without a null check.
        mpTimeline = std::make_shared<AAFTimeline>();
    }
}

AAFTimeline2OmekClipList::~AAFTimeline2OmekClipList() = default;

void AAFTimeline2OmekClipList::DestroyChain()
{
    // The pointer is cleared because the slim head methods take a null mpHead as a chain not yet
    // begun.
    delete mpHead;
    mpHead = nullptr;
}

// Reads the set that AppendVideoAsset fills, so it is meant to be asked after the video has been
// parsed.
bool AAFTimeline2OmekClipList::HasMpeg2PixelTypes() const
{
    for (std::int32_t t : mPixelTypes)
        if (OmekIo::IsMpeg2PixelType(t))
            return true;
    return false;
}

bool AAFTimeline2OmekClipList::Open(int& lastClipKind, const std::string& path, const std::string& options,
                                    bool parallel)
{
    int pixel = 0;
    // The head and the last kind are passed by address so that the next call continues from them;
    // the reported pixel type is not used here.
    return omek_open_single_clip(&mpHead, &lastClipKind, &pixel, path.c_str(), options.c_str(), mpClipFactory,
                                 mOpenFlags, nullptr, parallel);
}

bool AAFTimeline2OmekClipList::GetOmekMetaClipStructure(OmekIo** head, bool parseVideo, bool parseAudio, bool slim)
{
    if (!mpTimeline->IsValid() || (!parseVideo && !parseAudio)) {
        Error("AAFTimeline2OmekClipList::GetOmekMetaClipStructure - ( !mpTimeline->IsValid() || (!mParseVideo && "
              "!mParseAudio) )");
        return false;
    }
    if (mpHead) {
        Error("AAFTimeline2OmekClipList::GetOmekMetaClipStructure - Composition structure was already parsed. "
              "Enforce new parsing");
        DestroyChain();
    }
    // Set before any processing, since the head and append methods read it.
    mSlim = slim;
    int lastClipKind = 0;
    bool result = true;
    {
        // The timeline may be shared through the factory's cache.
        std::lock_guard<std::mutex> lock(mpTimeline->mCompleteLock);
        if (parseVideo)
            result = ProcessAafVideo(lastClipKind);
        // Sound is skipped once the picture has failed. Otherwise it goes on with the same
        // lastClipKind, behind the picture clips.
        if (parseAudio)
            result = result && ProcessAafAudio(lastClipKind);
    }
    if (result) {
        // Ownership passes to the caller, and mpHead is cleared so that a later parse does not
        // delete a chain given away. When nothing was opened, *head is not written although the
        // result is true, so the caller should start it at null.
        if (mpHead && head) {
            *head = mpHead;
            mpHead = nullptr;
        }
        return true;
    }
    Error("AAFTimeline2OmekClipList::GetOmekMetaClipStructure - Audio or video is broken. Abort clip parsing.");
    DestroyChain();
    return false;
}

bool AAFTimeline2OmekClipList::ProcessAafVideo(int& lastClipKind)
{
    if (!mpTimeline->IsValid()) {
        Error("AAFTimeline2OmekClipList::ProcessAafVideo - no video to parse but mParseVideo true.");
        return false;
    }
    if (!OmekFallbackDetermineVideoOptions()) {
        Error("AAFTimeline2OmekClipList::ProcessAafVideo - !PrepareVideoProcessing");
        return false;
    }
    bool result = true;
    // Copied after the fallback, which may still change the format of the gaps. A failed segment
    // does not end the loop, so the log names further failures too, but the result stays false.
    const std::vector<AAFVideoSegment> segments = mpTimeline->GetVideoSegments();
    for (const auto& segment : segments)
        if (!AppendVideoAsset(segment, lastClipKind)) {
            Error("AAFTimeline2OmekClipList::ProcessAafVideo - !AppendVideoAsset( segment, rLastClipType)");
            result = false;
        }
    return result;
}

bool AAFTimeline2OmekClipList::OmekFallbackDetermineVideoOptions()
{
    AAFTimeline& t = *mpTimeline;
    if (!t.IsValid()) {
        Error("AAFTimeline2OmekClipList::OmekFallbackDetermineVideoOptions - no video to parse but mVideo true.");
        return false;
    }
    // A complete summary needs no probe. Otherwise the first segment with a path is opened, and if
    // that fails no other one is tried.
    if (t.mPixel != 0 && t.mX != 0 && t.mY != 0)
        return true;
    for (const auto& segment : t.GetVideoSegments()) {
        if (segment.GetPath().empty())
            continue;
        std::string options;
        if (!segment.GenerateOmekOptions(options))
            Error("AAFTimeline2OmekClipList::OmekFallbackDetermineVideoOptions - !seg.GenerateOmekOptions(option).");
        OmekIo* clip = mpClipFactory(segment.GetPath().c_str(), options.c_str(), mOpenFlags | 4, nullptr);
        if (!clip) {
            Error("AAFTimeline2OmekClipList::OmekFallbackDetermineVideoOptions - !pClip.");
            return false;
        }
        t.mX = clip->GetX();
        t.mY = clip->GetY();
        t.mPixel = clip->GetPixel();
        // Gaps without a known neighbour were filled from the incomplete summary in Parse, so they
        // are filled again from the probed values.
        t.ApplyVideoPropertiesToFillers();
        delete clip;
        return true;
    }
    Error("AAFTimeline2OmekClipList::OmekFallbackDetermineVideoOptions - Shall provide data from Omek but fail. "
          "Abort processing");
    return false;
}

bool AAFTimeline2OmekClipList::PrependSlimVideoHead(int& lastClipKind)
{
    AAFTimeline& t = *mpTimeline;
    if (!t.IsValid()) {
        Error("AAFTimeline2OmekClipList::PrependSlimVideoHead - !mpTimeline->IsValid().");
        return false;
    }
    // Does something only for the first clip of a slim chain; later segments find mpHead set and
    // pass straight through.
    if (!mSlim || mpHead)
        return true;
    // A filler with no path and length 0: its options begin "count=0", leave out start and end
    // with the black clip settings. It carries the summary's format, which the video fallback has
    // completed by now.
    AAFVideoSegment head(true, 0, 0, 0, "", t.GetDefaultFrameRate(), t.mPixel, t.mX, t.mY);
    std::string options;
    if (!head.GenerateOmekOptions(options)) {
        Error("AAFTimeline2OmekClipList::PrependSlimVideoHead - !head_dummy.GenerateOmekOptions.");
        return false;
    }
    if (!Open(lastClipKind, "", options, false)) {
        Error("AAFTimeline2OmekClipList::PrependSlimVideoHead - omek_open_single_clip()failed.");
        return false;
    }
    return true;
}

bool AAFTimeline2OmekClipList::AppendVideoAsset(const AAFVideoSegment& segment, int& lastClipKind)
{
    if (!PrependSlimVideoHead(lastClipKind)) {
        Error("AAFTimeline2OmekClipList::AppendVideoAsset - PrependSlimVideoHead()()failed.");
        return false;
    }
    std::string options;
    if (!segment.GenerateOmekOptions(options)) {
        Error("AAFTimeline2OmekClipList::AppendVideoAsset - !rSegment.GenerateOmekOptions(option).");
        return false;
    }
    std::int32_t pixel = segment.mBlackMockupPixelType;
    if (pixel != 0) {
        mPixelTypes.insert(pixel);
    } else {
        Error("AAFTimeline2OmekClipList::AppendVideoAsset - appended_pixeltype == OmekTypeUnknown. Try fallbacks.");
        // With type 0 GenerateOmekOptions wrote no pixel option, so the detected one can be added.
        // If the type cannot be found, the segment fails here before anything is opened into the
        // chain.
        pixel = DetectPixelType(options, segment);
        if (!AppendPixelTypeToOption(options, pixel))
            return false;
        Error("AAFTimeline2OmekClipList::AppendVideoAsset - AppendPixelTypeToOption(option, appended_pixeltype ).");
        mPixelTypes.insert(pixel);
    }
    if (mSlim && mpHead)
        options += ",type=black,avidseqslim=1";
    if (!Open(lastClipKind, segment.GetPath(), options, false)) {
        Error("AAFTimeline2OmekClipList::AppendVideoAsset - omek_open_single_clip()failed.");
        return false;
    }
    TraceAdded(segment.GetPath());
    return true;
}

std::int32_t AAFTimeline2OmekClipList::DetectPixelType(const std::string& options, const AAFVideoSegment& segment)
{
    OmekIo* clip = mpClipFactory(segment.GetPath().c_str(), options.c_str(), mOpenFlags | 4, nullptr);
    // A file that cannot be opened gives 0, the same as an unknown type, and
    // AppendPixelTypeToOption refuses both.
    if (!clip)
        return 0;
    std::int32_t pixel = clip->GetPixel();
    delete clip;
    return pixel;
}

bool AAFTimeline2OmekClipList::AppendPixelTypeToOption(std::string& options, std::int32_t pixelType)
{
    // An option text must not carry two pixel types, so an existing one makes this fail and leaves
    // the text unchanged.
    if (options.find("pixel=") != std::string::npos)
        return false;
    if (pixelType == 0) {
        Error("AAFTimeline2OmekClipList::AppendPixelTypeToOption - cannot add OmekTypeUnknown as valid option for "
              "AAFTimeline. Abort processing");
        return false;
    }
    if (!options.empty())
        options += ',';
    options += "pixel=" + std::to_string(pixelType);
    return true;
}

bool AAFTimeline2OmekClipList::ProcessAafAudio(int& lastClipKind)
{
    AAFTimeline& t = *mpTimeline;
    if (!t.IsValid()) {
        Error("AAFTimeline2OmekClipList::ProcessAafAudio - no audio to parse but mParseAudio true.");
        return false;
    }
    // The rates come first: when they cannot be found, the tracks are left uncut.
    if (!OmekFallbackDetermineAudioOptions() || !t.AlignAudioTracks()) {
        Error("AAFTimeline2OmekClipList::ProcessAafAudio - PrepareAudioProcessing() failed.");
        return false;
    }
    const std::vector<std::vector<AAFAudioSegment>> tracks = t.GetAudioTracks();
    const std::int32_t pieces = t.GetAudioPieceCount();
    bool result = true;
    // Goes through time first and tracks second. With two tracks and two pieces the order is piece
    // 0 of track 0, piece 0 of track 1 in parallel, then piece 1 of both in the same way; this
    // relies on the equal cuts made by AlignAudioTracks.
    for (std::int32_t i = 0; i < pieces && result; ++i) {
        for (std::size_t j = 0; j < tracks.size() && result; ++j) {
            if (static_cast<std::size_t>(i) >= tracks[j].size()) {
                Error("AAFTimeline2OmekClipList::ProcessAafAudio - index out of range: ( track_index >= "
                      "tracks.size() || seg_index >= tracks.at( track_index ).size() )");
                continue;
            }
            const AAFAudioSegment& piece = tracks[j][static_cast<std::size_t>(i)];
            if (piece.mLength == 0) {
                Error("AAFTimeline2OmekClipList::ProcessAafAudio - Found ghost entry with no duration...omit...");
                continue;
            }
            if (!AppendAudioAsset(piece, lastClipKind, j != 0)) {
                Error("AAFTimeline2OmekClipList::ProcessAafAudio - !AppendAudioAsset( segment, rLastClipType, "
                      "frameRate, audioFrequency, !is_primary_audio)");
                result = false;
            }
        }
    }
    return result;
}

bool AAFTimeline2OmekClipList::OmekFallbackDetermineAudioOptions()
{
    AAFTimeline& t = *mpTimeline;
    if (!t.IsValid()) {
        Error("AAFTimeline2OmekClipList::OmekFallbackDetermineAudioOptions - no audio to parse but mParseAudio true.");
        return false;
    }
    // Both must be above 1, since 1 is the frequency's starting value and 0 the frame rate's.
    if (t.mDefaultFrameRate > 1 && t.mAudioFrequency > 1)
        return true;
    for (const auto& track : t.GetAudioTracks())
        for (const auto& segment : track) {
            // Parse marks pieces without media as fillers, so the probe gets one that has a path.
            if (segment.mIsFiller)
                continue;
            OmekIo* clip = mpClipFactory(segment.GetPath().c_str(), "", mOpenFlags | 4, nullptr);
            if (!clip) {
                Error("AAFTimeline2OmekClipList::OmekFallbackDetermineAudioOptions - !p_clip.");
                return false;
            }
            t.mDefaultFrameRate = clip->GetFrameRate();
            t.mAudioFrequency = clip->GetAudioFrequency();
            // The pieces still hold the rates from Parse and would compute their sample ranges
            // with them.
            t.ApplyRatesToAudio();
            delete clip;
            return true;
        }
    if (t.mAudioFrequency == 1.0)
        t.mAudioFrequency = 48000;
    if (t.mDefaultFrameRate == 1.0)
        Error("AAFTimeline2OmekClipList::OmekFallbackDetermineAudioOptions - needed omek audio processing.  "
              "mpTimeline->GetDefaultFrameRate() == 1");
    return false;
}

bool AAFTimeline2OmekClipList::PrependSlimAudioHead(int& lastClipKind)
{
    AAFTimeline& t = *mpTimeline;
    if (!t.IsValid()) {
        Error("AAFTimeline2OmekClipList::PrependSlimAudioHead - !mpTimeline->IsValid().");
        return false;
    }
    // After the picture has been parsed mpHead is already set, so these heads are made only when
    // sound begins the chain.
    if (!mSlim || mpHead)
        return true;
    AAFAudioSegment head(true, 0, 0, 0, "", t.GetDefaultFrameRate(), t.mAudioFrequency);
    std::string options;
    head.GenerateOmekOptions(options);
    options += ",allowzeromute=1";
    // Opens one mute head for each audio track, the first one plain and the others parallel, the
    // same pattern ProcessAafAudio uses for pieces. The test of mpHead stands before the loop,
    // because the first head already sets it.
    for (std::size_t track = 0; track < t.GetAudioTracks().size(); ++track)
        if (!Open(lastClipKind, "", options, track != 0)) {
            Error("AAFTimeline2OmekClipList::PrependSlimAudioHead - omek_open_single_clip()failed.");
            return false;
        }
    return true;
}

bool AAFTimeline2OmekClipList::AppendAudioAsset(const AAFAudioSegment& segment, int& lastClipKind, bool parallel)
{
    if (!PrependSlimAudioHead(lastClipKind)) {
        Error("AAFTimeline2OmekClipList::AppendAudioAsset - PrependSlimAudioHead()()failed.");
        return false;
    }
    std::string options;
    // The result is not tested because the audio version returns true in every case.
    segment.GenerateOmekOptions(options);
    if (mSlim && mpHead)
        options += ",type=mute,avidseqslim=1";
    if (!Open(lastClipKind, segment.GetPath(), options, parallel)) {
        Error("AAFTimeline2OmekClipList::AppendAudioAsset - omek_open_single_clip()failed.");
        return false;
    }
    TraceAdded(segment.GetPath());
    return true;
}
