// Turns a parsed AAF timeline into a chain of member clips: one member per
// video segment, one per aligned audio piece and track, black or mute for
// the gaps. In slim mode the chain starts with a zero-length black or mute
// head and every member is a placeholder that carries its real file name
// and "avidseqslim=1", switched to its media by the meta clip base.
#pragma once

#include "omek/avid/AAFTimeline.h"
#include "omek/io/OmekIoFactory.h"

#include <cstdint>
#include <set>
#include <string>

class OmekIo;

class AAFTimeline2OmekClipList {
public:
    explicit AAFTimeline2OmekClipList(AAFTimelinePtr timeline);
    ~AAFTimeline2OmekClipList();
    AAFTimeline2OmekClipList(const AAFTimeline2OmekClipList&) = delete;
    AAFTimeline2OmekClipList& operator=(const AAFTimeline2OmekClipList&) = delete;

    bool GetOmekMetaClipStructure(OmekIo** head, bool parseVideo, bool parseAudio, bool slim);
    bool HasMixedPixelTypes() const { return mPixelTypes.size() > 1; }
    bool HasMpeg2PixelTypes() const;

    bool ProcessAafVideo(int& lastClipKind);
    bool ProcessAafAudio(int& lastClipKind);
    bool AppendVideoAsset(const AAFVideoSegment& segment, int& lastClipKind);
    bool AppendAudioAsset(const AAFAudioSegment& segment, int& lastClipKind, bool parallel);
    bool PrependSlimVideoHead(int& lastClipKind);
    bool PrependSlimAudioHead(int& lastClipKind);
    bool OmekFallbackDetermineVideoOptions();
    bool OmekFallbackDetermineAudioOptions();
    std::int32_t DetectPixelType(const std::string& options, const AAFVideoSegment& segment);
    bool AppendPixelTypeToOption(std::string& options, std::int32_t pixelType);

    OmekIo* mpHead = nullptr;
    std::set<std::int32_t> mPixelTypes;
    AAFTimelinePtr mpTimeline;
    bool mSlim = false;
    std::int32_t mOpenFlags = 0;
    OmekClipFactory mpClipFactory;

private:
    bool Open(int& lastClipKind, const std::string& path, const std::string& options, bool parallel);
    void DestroyChain();
};
