// OmekBaseMetaClip: the base of the meta clips, clips made of a timeline of
// member clips. The members form one clip chain (omek_io_chain.cpp): video
// segments played one after another, each with further channel clips
// (mSecondary), and an audio chain (mpAudioStub of the video head, or the
// head itself for audio-only chains) whose segments follow one another and
// whose channel clips sit side by side in the output channels.
//
// Frames are read from the member under the position; audio is mixed from
// the members with short volume ramps at every segment join (the fade
// radius of the "[METACLIP]" setting "vfade=", milliseconds). Meta clips are
// only read.
//
// Shadow mode (the [CORE] setting "vdcp_cue_up"): a suspended meta clip
// closes its members and keeps only the clip-list text of them; the next
// access reopens them from that text.
#pragma once

#include "omek/io/OmekBaseBroker.h"
#include "omek/io/OmekConfig.h"
#include "omek/io/OmekIoFactory.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class OmekMute;

// Keeps one channel per video segment of the chain at head: channel 0 keeps
// the segment clip and deletes its further channel clips; a negative
// channel leaves the chain alone. False without a head with video.
bool ChooseVideoChannel(OmekIo* head, int channel);

class OmekBaseMetaClip : public OmekBaseBroker {
public:
    OmekBaseMetaClip(bool dummyMode = false, bool useEmbeddedAudioEffects = false);
    ~OmekBaseMetaClip() override;

    // The "[METACLIP]" section: "vfade=" (milliseconds) and
    // "write_preliminary_metaclip_on_timebased_clipchunking=".
    static bool ConfigSection(OmekConfigContext* context, const char* head);
    static bool ConfigLine(const char* line);
    static void ResetSettings();
    // Fade radius from milliseconds: samples at 48 kHz; false (radius kept)
    // when the samples reach 0x3FFFFFFF.
    static bool SetAudioVfade(int milliseconds);
    static int VFadeRadius();
    static int ChunkingHack();

    // Stores the pixel type with its sampling, bit depths and Y'CbCr flag
    // from the pixel-type catalogue.
    bool SetPixel(int type);

    bool VdcpDeleteKludge(const std::string& root, const std::vector<std::string>& extensions, int levels) override;
    int GetSampling() override { return mSampling; }
    bool IsYuv() override { return mPixelIsYuv; }
    bool GetBitDepths(int* colour, int* alpha) override;
    bool AnalyzeHeader(const char* header, std::int64_t fileOffset, int filled, OmekFileCache* cache) override;
    bool ExportHeader(char* out, int allocated, int* filled) override;
    bool GetFrame(char* buffer, int allocated, int* headerOffset, int* headerSize, int* dataOffset,
                  int* dataSize) override;
    using OmekIo::GetFrame;
    bool PutFrame(const char* buffer, int allocated, int offset, int filled) override;
    using OmekIo::PutFrame;
    bool LoadAudioFrames(std::int64_t firstSample, int samples, char* pBuffer, int allocated, int* offset,
                         int* filled) override;
    bool EndWriting() override;
    bool Suspend(bool first, bool second) override;
    bool GetAudioEditUnit(OmekSound& sound, int reserved, std::int64_t frame, int flags) override;
    bool SetExtensionHeaderBuffer(void* buffer, int allocated, int* filled) override;
    bool IsSupportingQemExtensionHeader() override;
    bool GetQemExtensionHeader(char* out, int allocated, int* filled) override;
    bool CopyVideoProperties(const OmekIo* other) override;
    bool CreateHeader() override;

    // The header of the current frame's member into buffer; with copy set
    // the meta clip takes over the member's video facts.
    bool GetVideoMetadata(char* buffer, int allocated, int* filled, bool copy);
    // The meta clip's own facts from the member chain in mpClip.
    bool DetermineDerivedClipProperties();
    // A member's video facts: a member opened quickly evaluates its options
    // and takes "pixel", "x" and "y"; its start of material is refined.
    static bool UpdateVideoClipProperties(OmekIo& member);
    // A member's audio facts still unset take their options or defaults:
    // 2 channels, 24 bits, 48000 Hz, time reference 0.
    static bool UpdateAudioClipProperties(OmekIo& member);

    bool SwitchZoltShadowOn();
    bool SwitchZoltShadowOff();
    bool WakeupFromZoltShadow();

    // Slim segment switching (mSlimSwitching): the segment in the slot is
    // reopened as a substitute black or mute clip (its options plus
    // kSlimVideoSuffix or kSlimAudioSuffix) or back as its original, and
    // replaces the old clip in the chain; the slot receives the new clip.
    // Each does nothing and answers false without mSlimSwitching, without
    // mpClip, or for the head of the chain.
    static constexpr const char* kSlimVideoSuffix = ",type=black,avidseqslim=1";
    static constexpr const char* kSlimAudioSuffix = ",type=mute,avidseqslim=1";
    bool SwitchVideoSegmentOriginal2Black(OmekIo** slot);
    bool SwitchVideoSegmentBlack2Original(OmekIo** slot);
    bool SwitchAudioSegmentOriginal2Mute(OmekIo** slot);
    bool SwitchAudioSegmentMute2Original(OmekIo** slot);

    // The segment's volume ramps on the carrier: position and count in the
    // segment, segment length (samples).
    bool VFadeEffects(OmekIo& carrier, std::int64_t position, std::int64_t count, std::int64_t length);

    // Heads of the member chain.
    OmekIo* AudioHead() const;
    OmekIo* VideoHead() const;

    const bool mDummyMode;
    const bool mUseEmbeddedAudioEffects;
    bool mMixThroughMembers = false;
    bool mAssumeComplete = false;  // members are opened with OpenAssumeComplete
    bool mSlimSwitching = false;
    bool mZoltShadowEnabled = false;
    bool mZoltShadowActive = false;
    int mShadowOpenFlags = 0;
    std::string mShadowFolder;
    std::string mShadowClipList;
    // A clip list text reopens the members in shadow mode (clip-list meta
    // clips); types that keep no list stay out of shadow mode so that a
    // suspension never loses their members.
    bool mShadowKeepsList = false;

    int mSampling = 0;
    int mColourBits = 0;
    int mAlphaBits = 0;
    bool mPixelIsYuv = false;

protected:
    // Members opened for one meta clip: AutoOpen or DummyFactory.
    OmekClipFactory MemberFactory() const;

private:
    // Slim switching: may the segment in the slot be switched at all.
    bool SlimSlotUsable(OmekIo** slot);
    // The segment clip and its channel clips of an audio segment, each
    // reopened with the options the rewrite gives; true when one was
    // replaced.
    bool SwitchAudioSegment(OmekIo** slot, bool toMute);
    // Converts a frame of an image read through the GFL library (pixel type
    // 50) into a stored RGB type in the caller's buffer.
    bool ConvertGflFrame(OmekIo* member, char* buffer, int allocated, int* dataOffset, int* dataSize);
    bool LockedGetVideoMetadata(const char* name, char* buffer, int allocated, int* filled, bool copy);
    // The member and its frame under the current frame; logs with name.
    OmekIo* MemberAt(const char* name, int* memberFrame);

    std::recursive_mutex mShadowLock;
    std::vector<int> mAudioBlob;
    void* mExtBuffer = nullptr;
    int mExtAllocated = 0;
    int* mExtFilled = nullptr;
};
