#include "omek/container/OmekBaseMetaClip.h"

#include "omek/container/OmekContainerLog.h"
#include "omek/container/OmekMute.h"
#include "omek/io/OmekIoSettings.h"
#include "omek/io/OmekClipList.h"
#include "omek/io/OmekSound.h"
#include "omek/io/OmekStillCodecs.h"
#include "omek/io/OmekType.h"
#include "omek/pixel/OmekEffect.h"
#include "qemcore/OmekOption.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <strings.h>
#include <vector>

#define META_ERROR(text) GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_BASE_METACLIP_SOURCE text)
#define META_TRACE(text) GlobalOmekLog.Log(OmekLogTrace, __LINE__, OMEK_METACLIP_SOURCE text)

namespace {

constexpr int VFadeCap = 0x3FFFFFFF;
int gChunkingHack = 0;

// The recursive lock of the member chain's head for one operation.
class ChainLock {
public:
    explicit ChainLock(OmekIo* clip) : mClip(clip && clip->Lock() ? clip : nullptr) {}
    ~ChainLock()
    {
        if (mClip)
            mClip->Unlock();
    }
    ChainLock(const ChainLock&) = delete;
    ChainLock& operator=(const ChainLock&) = delete;

private:
    OmekIo* mClip;
};

// A segment's length in samples at its speed.
std::int64_t SegmentSamples(const OmekIo* clip)
{
    if (clip->mClipSpeed > 0)
        return static_cast<std::int64_t>(clip->mClipCount / clip->mClipSpeed + 0.5);
    return static_cast<std::int64_t>(clip->mClipCount);
}

// The options of a clip as text (empty when it has none).
std::string OptionsOf(const OmekIo* clip)
{
    const char* options = clip->GetOptions();
    return options ? options : "";
}

// A clip reopened under its own file name with other options, through
// automatic opening; null when it does not open.
OmekIo* Reopen(const OmekIo* clip, const std::string& options)
{
    const char* name = clip->GetFileName();
    if (!name || !*name)
        return nullptr;
    return OmekIo::AutoOpen(name, options.c_str(), 0, nullptr);
}

bool HasTypeKey(OmekIo* clip, const char* key)
{
    const char* own = clip->GetTypeKey();
    return own && strcasecmp(own, key) == 0;
}

bool IsSubstitute(const OmekIo* clip)
{
    const char* type = OmekIo::GetType(clip->GetFileName(), clip->GetOptions());
    return type && (strncasecmp(type, "black", 5) == 0 || strncasecmp(type, "mute", 4) == 0);
}

// A member that reads silence adds nothing to a mix.
bool IsSilent(OmekIo* clip)
{
    return dynamic_cast<OmekMute*>(clip) != nullptr;
}

}  // namespace

bool ChooseVideoChannel(OmekIo* head, int channel)
{
    if (!head || !head->HasVideo())
        return false;
    if (channel < 0)
        return true;
    for (OmekIo* p = head; p; p = p->NextPrimaryClip(head)) {
        OmekIo* extra = p->mSecondary;
        p->mSecondary = nullptr;
        delete extra;
    }
    return true;
}

OmekBaseMetaClip::OmekBaseMetaClip(bool dummyMode, bool useEmbeddedAudioEffects)
    : mDummyMode(dummyMode), mUseEmbeddedAudioEffects(useEmbeddedAudioEffects)
{
    mZoltShadowEnabled = GlobalOmekCoreSettings().vdcpCueUp && !mDummyMode;
    mHasVideo = true;
    mHasAudio = true;
    mIsContainer = true;
    mIsVirtual = true;
}

OmekBaseMetaClip::~OmekBaseMetaClip() = default;

// ---------------------------------------------------------------------------
// Settings

bool OmekBaseMetaClip::ConfigSection(OmekConfigContext* context, const char* head)
{
    return OmekConfigClaimSection(context, head, "[METACLIP]", &OmekBaseMetaClip::ConfigLine,
                                  OMEK_METACLIP_SOURCE "OmekBaseMetaClip::ConfigSection - !pLine");
}

bool OmekBaseMetaClip::ConfigLine(const char* line)
{
    if (!line) {
        META_ERROR("OmekBaseMetaClip::ConfigLine - !pLine");
        return false;
    }
    static const char kVFade[] = "vfade=";
    static const char kChunking[] = "write_preliminary_metaclip_on_timebased_clipchunking=";
    if (std::strncmp(line, kVFade, sizeof kVFade - 1) == 0) {
        const bool ok = SetAudioVfade(std::atoi(line + sizeof kVFade - 1));
        GlobalOmekLog.Logf(OmekLogTrace, __LINE__, OMEK_METACLIP_SOURCE "mVFadeRadius [clocks @ 48 KHz] %d",
                           GlobalOmekIoSettings().metaClipVFadeRadius);
        return ok;
    }
    if (std::strncmp(line, kChunking, sizeof kChunking - 1) == 0) {
        gChunkingHack = std::atoi(line + sizeof kChunking - 1);
        GlobalOmekLog.Logf(OmekLogTrace, __LINE__, OMEK_METACLIP_SOURCE "OmekBaseMetaClip::mChunkingHack %d",
                           gChunkingHack);
        return false;
    }
    META_ERROR("OmekBaseMetaClip::ConfigLine - unsupported configuration");
    return false;
}

void OmekBaseMetaClip::ResetSettings()
{
    GlobalOmekIoSettings().metaClipVFadeRadius = OmekIoSettings().metaClipVFadeRadius;
    gChunkingHack = 0;
}

bool OmekBaseMetaClip::SetAudioVfade(int milliseconds)
{
    double samples = milliseconds <= 0 ? 0.0 : std::floor(milliseconds * 0.001 * 48000 + 0.5);
    if (samples > VFadeCap)
        samples = VFadeCap;
    if (samples >= VFadeCap) {
        META_ERROR("OmekBaseMetaClip::SetAudioVfade - samples >= INT_MAX / 2");
        return false;
    }
    GlobalOmekIoSettings().metaClipVFadeRadius = static_cast<int>(samples);
    return true;
}

int OmekBaseMetaClip::VFadeRadius()
{
    return GlobalOmekIoSettings().metaClipVFadeRadius;
}

int OmekBaseMetaClip::ChunkingHack()
{
    return gChunkingHack;
}

// ---------------------------------------------------------------------------
// Facts

bool OmekBaseMetaClip::SetPixel(int type)
{
    mPixel = type;
    mSampling = OmekIo::GetSampling(type);
    mColourBits = 0;
    mAlphaBits = 0;
    OmekIo::GetBitDepths(&mColourBits, &mAlphaBits, type);
    mPixelIsYuv = OmekIo::IsYuv(type);
    return true;
}

bool OmekBaseMetaClip::GetBitDepths(int* colour, int* alpha)
{
    if (colour)
        *colour = mColourBits;
    if (alpha)
        *alpha = mAlphaBits;
    return mColourBits > 0 || mAlphaBits > 0;
}

bool OmekBaseMetaClip::CopyVideoProperties(const OmekIo* other)
{
    if (!other || !OmekIo::CopyVideoProperties(other))
        return false;
    auto* source = const_cast<OmekIo*>(other);
    mSampling = source->GetSampling();
    mPixelIsYuv = source->IsYuv();
    mColourBits = 0;
    mAlphaBits = 0;
    source->GetBitDepths(&mColourBits, &mAlphaBits);
    // The clip's own timecode options win over the member's.
    const char* options = GetOptions();
    OmekOption("ltcsource", mLtcSource, options);
    OmekOption("vitcsource", mVitcSource, options);
    OmekOption("tcoffset", mTcOffset, options);
    return true;
}

OmekIo* OmekBaseMetaClip::AudioHead() const
{
    if (!mpClip)
        return nullptr;
    if (mpClip->HasAudio())
        return mpClip;
    if (mpClip->mpAudioStub && mpClip->mpAudioStub->HasAudio())
        return mpClip->mpAudioStub;
    return nullptr;
}

OmekIo* OmekBaseMetaClip::VideoHead() const
{
    return mpClip && mpClip->HasVideo() ? mpClip : nullptr;
}

OmekClipFactory OmekBaseMetaClip::MemberFactory() const
{
    return mDummyMode ? &OmekIo::DummyFactory : &OmekIo::AutoOpen;
}

bool OmekBaseMetaClip::UpdateVideoClipProperties(OmekIo& member)
{
    const char* options = member.GetOptions();
    if (member.mQuick && options && *options) {
        if (!member.EvaluateOptions(true))
            META_ERROR("OmekIo::UpdateVideoClipProperties - EvaluateOptions() failed");
        OmekOption("pixel", member.mPixel, options);
        OmekOption("x", member.mX, options);
        OmekOption("y", member.mY, options);
        member.PatchHeader();
    }
    member.RefinedStartOfMaterial(0);
    return true;
}

bool OmekBaseMetaClip::UpdateAudioClipProperties(OmekIo& member)
{
    const char* options = member.GetOptions();
    if (member.mQuick && options && *options && !member.EvaluateOptions(true))
        META_ERROR("OmekIo::UpdateAudioClipProperties - EvaluateOptions() failed");
    if (member.mAudio.mChannels == -1 && !OmekOption("channels", member.mAudio.mChannels, options))
        member.mAudio.mChannels = 2;
    if (member.mAudio.mBits == -1 && !OmekOption("bits", member.mAudio.mBits, options))
        member.mAudio.mBits = 24;
    if (member.mAudio.mFrequency == -1 && !OmekOption("frequency", member.mAudio.mFrequency, options) &&
        !OmekOption("freq", member.mAudio.mFrequency, options))
        member.mAudio.mFrequency = 48000;
    if (member.mTimeReference == -1 && !OmekOption("timereference", member.mTimeReference, options))
        member.mTimeReference = 0;
    if (member.mAudio.mChannelMask == 0)
        OmekOption("channelmask", member.mAudio.mChannelMask, options);  // default 0: none
    return true;
}

bool OmekBaseMetaClip::DetermineDerivedClipProperties()
{
    if (!SwitchZoltShadowOff())
        META_ERROR("OmekBaseMetaClip::DetermineDerivedClipProperties - SwitchZoltShadowOff() failed");
    if (!mpClip) {
        META_ERROR("OmekBaseMetaClip::DetermineDerivedClipProperties - !mpClip");
        return false;
    }
    OmekIo* audio = AudioHead();
    OmekIo* video = VideoHead();
    mHasAudio = audio != nullptr;
    mHasVideo = video != nullptr;
    mAudioTrackCount = mHasAudio ? 1 : 0;

    if (video) {
        OmekIo* source = nullptr;
        for (OmekIo* p = video; p; p = p->NextPrimaryClip(video))
            if (!IsSubstitute(p)) {
                source = p;
                break;
            }
        if (!source)
            source = mpClip;
        UpdateVideoClipProperties(*source);
        mFrameRate = source->GetFrameRate();
        CopyVideoProperties(source);
    }

    if (audio) {
        int channels = 0;
        for (OmekIo* c = audio; c; c = c->mSecondary) {
            if (!UpdateAudioClipProperties(*c))
                META_ERROR("OmekBaseMetaClip::DetermineDerivedClipProperties - p_audio->UpdateAudioClipProperties() "
                           "failed");
            if (!c->InitAudioMetadata())
                META_ERROR("OmekBaseMetaClip::DetermineDerivedClipProperties - p_audio->InitAudioMetadata() failed");
            if (c->GetAudioChannels() > 0)
                channels += c->GetAudioChannels();
        }
        mAudio = audio->mAudio;
        if (audio->mClipSpeed > 0)
            mAudio.mFrequency = audio->GetAudioFrequency() / audio->mClipSpeed;
        mAudio.mChannels = channels;
    }

    if (auto* props = dynamic_cast<OmekIoExProp*>(mpClip))
        mProperties = props->mProperties;
    OmekOption("speed", mClipSpeed, GetOptions());
    OmekOption("frequency", mAudio.mFrequency, GetOptions());

    std::int64_t audioTotal = 0;
    if (audio)
        for (OmekIo* p = audio; p; p = p->NextPrimaryClip(audio))
            if (p->mClipCount > 0 && p->mClipSpeed != 0)
                audioTotal += static_cast<std::int64_t>(std::floor(p->mClipCount / std::fabs(p->mClipSpeed) + 0.5));
    const std::int64_t videoTotal = video ? video->mRt.frames : 0;
    // The totals of the whole timeline, not those of the head member.
    mAudio.mTotalFrames = audio ? audioTotal : 0;
    mVideo.mTotalFrames = static_cast<decltype(mVideo.mTotalFrames)>(videoTotal);
    EvaluateAudioOption(GetOptions());
    // A clip with both plays its video unless the option "audio" asks for
    // its sound; the count is that of what it plays.
    if (mClipCount == -1)
        mClipCount = static_cast<double>(mHasAudio ? audioTotal : videoTotal) - mClipStart;
    mIsValid = mpClip->IsValid();
    return mIsValid;
}

// ---------------------------------------------------------------------------
// Frames

bool OmekBaseMetaClip::SetExtensionHeaderBuffer(void* buffer, int allocated, int* filled)
{
    mExtBuffer = buffer;
    mExtAllocated = allocated;
    mExtFilled = filled;
    return true;
}

OmekIo* OmekBaseMetaClip::MemberAt(const char* name, int* memberFrame)
{
    const double position = mOpenFrameId + mClipStart;
    if (!mpClip->JumpTo(position)) {
        GlobalOmekLog.Logf(OmekLogError, __LINE__, OMEK_METACLIP_SOURCE "%s - mpClip->JumpTo() failed", name);
        return nullptr;
    }
    OmekIo* member = mpClip->ResolvePosition(position, mpClip->mRt.pCurrent);
    if (!member) {
        GlobalOmekLog.Logf(OmekLogError, __LINE__, OMEK_METACLIP_SOURCE "%s - !info[0][0].pClip", name);
        return nullptr;
    }
    mpClip->mRt.pCurrent = member;
    // Slim switching: the segment played gets its real member back and the
    // one before it goes back to black.
    if (mSlimSwitching && member != mpClip) {
        OmekIo* slot = member;
        if (SwitchVideoSegmentBlack2Original(&slot)) {
            member = slot;
            OmekIo* before = member->PrevPrimaryClip(mpClip);
            if (before)
                SwitchVideoSegmentOriginal2Black(&before);
        }
    }
    // The member frame: the position inside the segment at the member's
    // speed, counted from the member's own start.
    const double rate = std::fabs(member->mClipSpeed);
    double inside = rate * (std::floor(position) - member->mRt.clipIn);
    if (member->mClipCount > 0 && inside >= member->mClipCount)
        inside = member->mClipCount - 1e-6;
    const double start = std::floor(member->mClipStart);
    *memberFrame = static_cast<int>(std::floor(member->mClipStart + inside) - start);
    if (!member->OpenFrame(*memberFrame)) {
        GlobalOmekLog.Logf(OmekLogError, __LINE__, OMEK_METACLIP_SOURCE "%s - info[0][0].pClip->OpenFrame() failed",
                           name);
        return nullptr;
    }
    return member;
}

bool OmekBaseMetaClip::GetFrame(char* buffer, int allocated, int* headerOffset, int* headerSize, int* dataOffset,
                                int* dataSize)
{
    if (!mHasVideo) {
        META_ERROR("OmekBaseMetaClip::GetFrame - !mHasVideo");
        return false;
    }
    if (!SwitchZoltShadowOff())
        META_ERROR("OmekBaseMetaClip::GetFrame - SwitchZoltShadowOff() failed");
    if (!mpClip) {
        META_ERROR("OmekBaseMetaClip::GetFrame - !mpClip");
        return false;
    }
    ChainLock lock(mpClip);
    int memberFrame = 0;
    OmekIo* member = MemberAt("OmekBaseMetaClip::GetFrame", &memberFrame);
    if (!member)
        return false;

    bool ok = false;
    {
        PlayHintsGuard hints(member->mPlayHints, mPlayHints);
        member->SetScrubSpeed(mLastSpeed);
        member->SetExtensionHeaderBuffer(mExtBuffer, mExtAllocated, mExtFilled);
        const int cooked = member->GetCooked();
        member->SetCooked(GetCooked());
        ok = member->GetFrame(buffer, allocated, headerOffset, headerSize, dataOffset, dataSize);
        member->SetCooked(cooked);
        if (!member->CloseFrame())
            META_ERROR("OmekBaseMetaClip::GetFrame - info[0][0].pClip->CloseFrame() failed");
    }
    if (!ok) {
        META_ERROR("OmekBaseMetaClip::GetFrame - info[0][0].pClip->GetFrame() failed");
        return false;
    }
    if (member->mpAuxMxf && mExtBuffer && mExtAllocated > 0 && mExtFilled) {
        int added = 0;
        const int used = *mExtFilled > 0 ? *mExtFilled : 0;
        if (used < mExtAllocated &&
            member->GetAuxMxfData(static_cast<char*>(mExtBuffer) + used, mExtAllocated - used, &added, memberFrame))
            *mExtFilled = used + added;
        else if (used < mExtAllocated)
            META_ERROR("OmekBaseMetaClip::GetFrame - OmekIo::GetAuxMxfData failed");
    }
    CopyVideoProperties(member);
    if (GetPixel() == OmekTypeGfl && !ConvertGflFrame(member, buffer, allocated, dataOffset, dataSize))
        return false;
    GlobalOmekLog.Logf(OmekLogTrace, __LINE__, OMEK_METACLIP_SOURCE "frame %d of %s: frame %d of %s", mOpenFrameId,
                       GetFileName() ? GetFileName() : "", memberFrame,
                       member->GetFileName() ? member->GetFileName() : "");
    return true;
}

bool OmekBaseMetaClip::LockedGetVideoMetadata(const char* name, char* buffer, int allocated, int* filled, bool copy)
{
    int memberFrame = 0;
    OmekIo* member = MemberAt(name, &memberFrame);
    if (!member)
        return false;
    const bool ok = member->GetHeader(buffer, filled, allocated);
    if (!ok)
        GlobalOmekLog.Logf(OmekLogError, __LINE__, OMEK_METACLIP_SOURCE "%s - info[0][0].pClip->GetHeader() failed",
                           name);
    member->CloseFrame();
    if (copy)
        CopyVideoProperties(member);
    return ok;
}

bool OmekBaseMetaClip::GetVideoMetadata(char* buffer, int allocated, int* filled, bool copy)
{
    if (!mHasVideo) {
        META_ERROR("OmekBaseMetaClip::GetVideoMetadata - !mHasVideo");
        return false;
    }
    if (!SwitchZoltShadowOff())
        META_ERROR("OmekBaseMetaClip::GetVideoMetadata - SwitchZoltShadowOff() failed");
    if (!mpClip) {
        META_ERROR("OmekBaseMetaClip::GetVideoMetadata - !mpClip");
        return false;
    }
    ChainLock lock(mpClip);
    return LockedGetVideoMetadata("OmekBaseMetaClip::GetVideoMetadata", buffer, allocated, filled, copy);
}

bool OmekBaseMetaClip::AnalyzeHeader(const char* header, std::int64_t fileOffset, int filled, OmekFileCache*)
{
    if (header || fileOffset != 0 || filled != 0) {
        META_ERROR("OmekBaseMetaClip::AnalyzeHeader - pData || fileOffset || filled");
        return false;
    }
    std::vector<char> scratch(2048);
    int used = 0;
    return GetVideoMetadata(scratch.data(), static_cast<int>(scratch.size()), &used, true);
}

bool OmekBaseMetaClip::GetQemExtensionHeader(char* out, int allocated, int* filled)
{
    if (filled)
        *filled = 0;
    if (!out || allocated <= 0) {
        META_ERROR("OmekBaseMetaClip::GetQemExtensionHeader - !pData || allocated <= 0");
        return false;
    }
    return GetVideoMetadata(out, allocated, filled, false);
}

bool OmekBaseMetaClip::IsSupportingQemExtensionHeader()
{
    if (!mHasVideo) {
        META_ERROR("OmekBaseMetaClip::IsSupportingQemExtensionHeader - !mHasVideo");
        return false;
    }
    if (!SwitchZoltShadowOff())
        META_ERROR("OmekBaseMetaClip::IsSupportingQemExtensionHeader - SwitchZoltShadowOff() failed");
    if (!mpClip) {
        META_ERROR("OmekBaseMetaClip::IsSupportingQemExtensionHeader - !mpClip");
        return false;
    }
    ChainLock lock(mpClip);
    for (OmekIo* p = mpClip; p; p = p->NextPrimaryClip(mpClip))
        if (p->IsSupportingQemExtensionHeader())
            return true;
    return false;
}

bool OmekBaseMetaClip::ExportHeader(char*, int, int* filled)
{
    if (filled)
        *filled = 0;
    META_ERROR("OmekBaseMetaClip::ExportHeader - not implemented!");
    return false;
}

bool OmekBaseMetaClip::PutFrame(const char*, int, int, int)
{
    const qemos::FailureScope scope = LedgerScope();
    META_ERROR("OmekBaseMetaClip::PutFrame - not implemented!");
    return false;
}

bool OmekBaseMetaClip::CreateHeader()
{
    META_ERROR("OmekBaseMetaClip::CreateHeader - not implemented!");
    return false;
}

bool OmekBaseMetaClip::EndWriting()
{
    const qemos::FailureScope scope = LedgerScope();
    if (!SwitchZoltShadowOff())
        META_ERROR("OmekBaseMetaClip::EndWriting - SwitchZoltShadowOff() failed");
    if (!mpClip) {
        META_ERROR("OmekBaseMetaClip::EndWriting - !mpClip");
        return false;
    }
    ChainLock lock(mpClip);
    return mpClip->EndWriting();
}

bool OmekBaseMetaClip::VdcpDeleteKludge(const std::string& root, const std::vector<std::string>& extensions,
                                        int levels)
{
    if (!SwitchZoltShadowOff())
        META_ERROR("OmekBaseMetaClip::VdcpDeleteKludge - SwitchZoltShadowOff() failed");
    if (!mpClip) {
        META_ERROR("OmekBaseMetaClip::VdcpDeleteKludge - !mpClip");
        return false;
    }
    ChainLock lock(mpClip);
    bool result = true;
    bool deleted = false;
    // A list may name any file: only members inside the list's own folder
    // tree are deleted with it.
    std::string folder = GetFileName() ? GetFileName() : "";
    const std::size_t slash = folder.find_last_of("/\\");
    folder = slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
    auto remove = [&](OmekIo* clip, const char* failure) {
        const char* name = clip->GetFileName();
        const bool inside = !folder.empty() && name && std::strncmp(name, folder.c_str(), folder.size()) == 0 &&
                            std::strstr(name + folder.size(), "..") == nullptr;
        if (!inside && !clip->mIsVirtual) {
            META_ERROR("OmekBaseMetaClip::VdcpDeleteKludge - member outside the list's folder kept");
            result = false;
            return;
        }
        if (clip->mIsVirtual)
            return;
        if (clip->VdcpDeleteKludge(root, extensions, levels)) {
            deleted = true;
        } else {
            GlobalOmekLog.Logf(OmekLogError, __LINE__, OMEK_METACLIP_SOURCE "OmekBaseMetaClip::VdcpDeleteKludge - %s",
                               failure);
            result = false;
        }
    };
    for (OmekIo* segment = mpClip; segment; segment = segment->NextPrimaryClip(mpClip)) {
        if (OmekIo* audio = segment->mpAudioStub)
            for (OmekIo* a = audio; a; a = a->NextPrimaryClip(audio))
                for (OmekIo* c = a; c; c = c->mSecondary)
                    remove(c, "p_audio_clip->VdcpDeleteKludge() failed");
        for (OmekIo* c = segment; c; c = c->mSecondary)
            remove(c, "p_video_clip->VdcpDeleteKludge() failed");
    }
    // The list itself goes only with members, and only when it lies where a
    // member could be deleted: below root.
    if (deleted && GetFileName() && *GetFileName()) {
        if (!OmekIo::VdcpDeleteKludge(root, extensions, levels)) {
            META_ERROR("OmekBaseMetaClip::VdcpDeleteKludge - vastrelon::FileOperations::DeleteFile() failed");
            result = false;
        }
    }
    return result;
}

// ---------------------------------------------------------------------------
// Shadow mode

bool OmekBaseMetaClip::Suspend(bool first, bool second)
{
    if (!mpClip) {
        if (mZoltShadowEnabled && mZoltShadowActive)
            return true;
        META_ERROR("OmekBaseMetaClip::Suspend - !mpClip");
        return false;
    }
    if (!mZoltShadowEnabled || !mShadowKeepsList) {
        ChainLock lock(mpClip);
        bool result = true;
        for (OmekIo* p = mpClip; p; p = p->NextPrimaryClip(mpClip))
            result = p->Suspend(first, second) && result;
        return result;
    }
    if (mZoltShadowActive) {
        META_ERROR("OmekBaseMetaClip::Suspend - mpClip && mZoltShadowEnabled && mZoltShadowActive");
        return true;
    }
    if (!SwitchZoltShadowOn()) {
        META_ERROR("OmekBaseMetaClip::Suspend - SwitchZoltShadowOn() failed");
        return false;
    }
    return true;
}

bool OmekBaseMetaClip::SwitchZoltShadowOn()
{
    if (!(mZoltShadowEnabled && !mZoltShadowActive))
        return true;
    std::lock_guard<std::recursive_mutex> guard(mShadowLock);
    if (!(mZoltShadowEnabled && !mZoltShadowActive)) {
        META_ERROR("OmekBaseMetaClip::SwitchZoltShadowOn - !( mZoltShadowEnabled && !mZoltShadowActive )");
        return true;
    }
    if (!mShadowKeepsList || mShadowClipList.empty()) {
        // Nothing would bring the members back: they stay open.
        META_ERROR("OmekBaseMetaClip::SwitchZoltShadowOn - mShadowClipList.empty()");
        return true;
    }
    OmekIo* chain = mpClip;
    if (chain) {
        chain->Lock();
        mpClip = nullptr;
        chain->Unlock();
        delete chain;
    }
    mZoltShadowActive = true;
    return true;
}

bool OmekBaseMetaClip::SwitchZoltShadowOff()
{
    if (!(mZoltShadowEnabled && mZoltShadowActive))
        return true;
    std::lock_guard<std::recursive_mutex> guard(mShadowLock);
    if (!(mZoltShadowEnabled && mZoltShadowActive)) {
        META_ERROR("OmekBaseMetaClip::SwitchZoltShadowOff - !( mZoltShadowEnabled && mZoltShadowActive )");
        return true;
    }
    const bool ok = WakeupFromZoltShadow();
    mZoltShadowActive = false;
    return ok;
}

bool OmekBaseMetaClip::WakeupFromZoltShadow()
{
    if (mDummyMode) {
        META_ERROR("OmekBaseMetaClip::WakeupFromZoltShadow - mDummyMode");
        return false;
    }
    if (!mZoltShadowEnabled) {
        META_ERROR("OmekBaseMetaClip::WakeupFromZoltShadow - !mZoltShadowEnabled");
        return false;
    }
    if (!mZoltShadowActive) {
        META_ERROR("OmekBaseMetaClip::WakeupFromZoltShadow - !mZoltShadowActive");
        return true;
    }
    try {
        if (mpClip) {
            META_ERROR("OmekBaseMetaClip::WakeupFromZoltShadow - mpClip");
            delete mpClip;
            mpClip = nullptr;
        }
        if (!omek_cliplist_open(&mpClip, nullptr, mShadowClipList.c_str(), mShadowFolder, &OmekIo::AutoOpen,
                                mShadowOpenFlags, nullptr)) {
            META_ERROR("OmekBaseMetaClip::WakeupFromZoltShadow - omek_cliplist_open() failed");
            return false;
        }
        if (!mpClip) {
            META_ERROR("OmekBaseMetaClip::WakeupFromZoltShadow - !mpClip");
            return false;
        }
        if (mpClip->HasVideo())
            ChooseVideoChannel(mpClip, 0);
        return mIsValid;
    } catch (...) {
        META_ERROR("OmekBaseMetaClip::WakeupFromZoltShadow - caught exception");
        return false;
    }
}

// ---------------------------------------------------------------------------
// Slim segment switching

bool OmekBaseMetaClip::SlimSlotUsable(OmekIo** slot)
{
    if (!mSlimSwitching)
        return false;
    if (!SwitchZoltShadowOff())
        META_ERROR("OmekBaseMetaClip::SlimSwitching - SwitchZoltShadowOff() failed");
    return mpClip && slot && *slot && *slot != mpClip;
}

bool OmekBaseMetaClip::SwitchVideoSegmentOriginal2Black(OmekIo** slot)
{
    if (!SlimSlotUsable(slot))
        return false;
    OmekIo* old = *slot;
    const std::string options = OptionsOf(old);
    // A substitute stays as it is: its options would gain the suffix twice.
    if (options.find(kSlimVideoSuffix) != std::string::npos)
        return false;
    OmekIo* fresh = Reopen(old, options + kSlimVideoSuffix);
    if (!fresh || !mpClip->ReplaceClip(old, fresh, nullptr)) {
        META_ERROR("OmekBaseMetaClip::SwitchVideoSegmentBlack2Original() failed to replace essence with black clip");
        delete fresh;
        return false;
    }
    delete old;
    *slot = fresh;
    return true;
}

bool OmekBaseMetaClip::SwitchVideoSegmentBlack2Original(OmekIo** slot)
{
    if (!SlimSlotUsable(slot) || !HasTypeKey(*slot, "BLACK"))
        return false;
    OmekIo* old = *slot;
    std::string options = OptionsOf(old);
    // Only a substitute has an original to go back to; a black segment of
    // the timeline itself stays.
    const std::size_t at = options.find(kSlimVideoSuffix);
    if (at == std::string::npos)
        return false;
    options.erase(at, std::strlen(kSlimVideoSuffix));
    OmekIo* fresh = Reopen(old, options);
    if (!fresh || !mpClip->ReplaceClip(old, fresh, nullptr)) {
        META_ERROR("OmekBaseMetaClip::SwitchVideoSegmentBlack2Original() failed to replace black with essence clip");
        delete fresh;
        return false;
    }
    SetAuxMxf(fresh, options.c_str());
    delete old;
    *slot = fresh;
    return true;
}

bool OmekBaseMetaClip::SwitchAudioSegment(OmekIo** slot, bool toMute)
{
    if (!SlimSlotUsable(slot) || *slot == mpClip->mSecondary)
        return false;
    OmekIo* head = AudioHead();
    // Audio segments of a chain whose segments carry the pictures too are
    // never silenced: their video would go with them.
    if (!head || (head == mpClip && mpClip->HasVideo()))
        return false;
    const std::size_t suffixLength = std::strlen(kSlimAudioSuffix);
    bool replaced = false;
    OmekIo* parent = nullptr;
    for (OmekIo* c = *slot; c;) {
        OmekIo* next = c->mSecondary;
        std::string options = OptionsOf(c);
        const std::size_t at = options.find(kSlimAudioSuffix);
        bool wanted = false;
        if (toMute) {
            wanted = at == std::string::npos;
            options += kSlimAudioSuffix;
        } else if (at != std::string::npos && HasTypeKey(c, "MUTE")) {
            wanted = true;
            options.erase(at, suffixLength);
        }
        if (wanted) {
            OmekIo* fresh = Reopen(c, options);
            const bool isHead = c == head;
            if (fresh && head->ReplaceClip(c, fresh, parent)) {
                if (isHead) {
                    // The audio head of a video chain hangs from its stub.
                    if (fresh->mRt.pCurrent == c)
                        fresh->mRt.pCurrent = fresh;
                    if (mpClip->mpAudioStub == c)
                        mpClip->mpAudioStub = fresh;
                    head = fresh;
                }
                if (*slot == c)
                    *slot = fresh;
                delete c;
                c = fresh;
                replaced = true;
            } else {
                delete fresh;
                if (toMute)
                    META_ERROR("OmekBaseMetaClip::SwitchAudioSegmentOriginal2Mute - could not replace original with "
                               "proper mute clip. Proceed track with mute.");
                else
                    META_ERROR("OmekBaseMetaClip::SwitchAudioSegmentMute2Original - could not replace mute clip "
                               "with proper original. Proceed track with mute.");
            }
        }
        parent = c;
        c = next;
    }
    return replaced;
}

bool OmekBaseMetaClip::SwitchAudioSegmentOriginal2Mute(OmekIo** slot)
{
    return SwitchAudioSegment(slot, true);
}

bool OmekBaseMetaClip::SwitchAudioSegmentMute2Original(OmekIo** slot)
{
    return SwitchAudioSegment(slot, false);
}

// ---------------------------------------------------------------------------
// Images read through the GFL library

bool OmekBaseMetaClip::ConvertGflFrame(OmekIo* member, char* buffer, int allocated, int* dataOffset, int* dataSize)
{
    int format = -1;
    const OmekStillCodecs& codecs = OmekStillCodecHooks();
    if (!codecs.gflFormatIndex || !codecs.gflFormatIndex(member, &format)) {
        META_ERROR("OmekBaseMetaClip::GetFrame - dynamic_cast<class OmekGfl *const>(info[0][0].pClip) failed");
        return true;
    }
    int colourBits = 0;
    int alphaBits = 0;
    member->GetBitDepths(&colourBits, &alphaBits);
    const int target = colourBits > 8 ? OmekTypeRgb16Be : (alphaBits > 0 ? OmekTypeRgba8 : OmekTypeRgb8);
    const int pad = static_cast<int>(SectorPadding(static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(buffer))));
    const std::int64_t need = static_cast<std::int64_t>(OmekIo::GetLinePitch(target, mX)) * mY;
    if (!dataOffset || !dataSize || need <= 0 || need > static_cast<std::int64_t>(allocated) - pad) {
        META_ERROR("OmekBaseMetaClip::GetFrame - OmekIo::GetLinePitch( ( bits_color <= 8 ? ( bits_alpha <= 0 ? "
                   "OmekTypeRgb8 : OmekTypeRgba8 ) : OmekTypeRgb16Be ), mX ) * mY > allocated - align_dest");
        return true;
    }
    if (*dataOffset < 0 || *dataSize <= 0 || static_cast<std::int64_t>(*dataOffset) + *dataSize > allocated) {
        META_ERROR("OmekBaseMetaClip::GetFrame - ImportGflKludge() failed");
        return false;
    }
    // The file bytes lie in the buffer the image is decoded into: decode
    // from a copy of them.
    std::vector<char> file;
    try {
        file.assign(buffer + *dataOffset, buffer + *dataOffset + *dataSize);
    } catch (...) {
        META_ERROR("OmekBaseMetaClip::GetFrame - ImportGflKludge() failed");
        return false;
    }
    int type = 0;
    if (!OmekIo::ImportGflKludge(buffer + pad, allocated - pad, &type, file.data(), static_cast<int>(file.size()), mX,
                                 mY, colourBits, alphaBits, format)) {
        META_ERROR("OmekBaseMetaClip::GetFrame - ImportGflKludge() failed");
        SetPixel(OmekTypeGfl);
        return false;
    }
    SetPixel(type);
    member->mPixel = type;
    mLinePitch = OmekIo::GetLinePitch(type, mX);
    mDataSize = mLinePitch * mY;
    mBottomUp = false;
    *dataOffset = pad;
    *dataSize = mDataSize;
    return true;
}

// ---------------------------------------------------------------------------
// Audio

bool OmekBaseMetaClip::VFadeEffects(OmekIo& carrier, std::int64_t position, std::int64_t count,
                                    std::int64_t length)
{
    const std::int64_t radius = GlobalOmekIoSettings().metaClipVFadeRadius;
    if (carrier.mpEffect && !carrier.SetEffect(nullptr))
        META_ERROR("OmekBaseMetaClip::VFadeEffects - no_bells.SetEffects() failed");
    const bool fadeIn = position < radius;
    const bool fadeOut = position + count > length - radius;
    if ((!fadeIn && !fadeOut) || radius <= 0)
        return true;
    double gain = 0;
    std::int64_t ramp = radius;
    if (length < 2 * radius) {
        gain = 20 * std::log10(static_cast<double>(length) * 0.5 / static_cast<double>(radius));
        ramp = length / 2;
    }
    char text[160];
    auto add = [&](const char* parameters) {
        auto* effect = new (std::nothrow) OmekEffect("volume", parameters, 1.0);
        if (!effect) {
            META_ERROR("OmekBaseMetaClip::VFadeEffects - new class OmekEffect() failed");
            return;
        }
        if (!carrier.AddEffect(effect)) {
            META_ERROR("OmekBaseMetaClip::VFadeEffects - no_bells.AddEffect() failed");
            effect->Unlink();
        }
    };
    auto plateau = [&]() {
        if (length <= 2 * ramp)
            return;
        if (gain != 0)
            std::snprintf(text, sizeof text, "start=%lld,count=%lld,vol=%f", static_cast<long long>(ramp),
                          static_cast<long long>(length - 2 * ramp), gain);
        else
            std::snprintf(text, sizeof text, "start=%lld,count=%lld,vol=0", static_cast<long long>(ramp),
                          static_cast<long long>(length - 2 * ramp));
        add(text);
    };
    if (fadeIn) {
        if (gain != 0)
            std::snprintf(text, sizeof text, "start=0,count=%lld,vol=-145:%f:lin", static_cast<long long>(ramp), gain);
        else
            std::snprintf(text, sizeof text, "start=0,count=%lld,vol=-145:0:lin", static_cast<long long>(ramp));
        add(text);
        if (position + count > ramp)
            plateau();
    } else if (fadeOut && position < length - ramp) {
        plateau();
    }
    if (fadeOut) {
        if (gain != 0)
            std::snprintf(text, sizeof text, "start=%lld,count=%lld,vol=%f:-145:lin",
                          static_cast<long long>(length - ramp), static_cast<long long>(ramp), gain);
        else
            std::snprintf(text, sizeof text, "start=%lld,count=%lld,vol=0:-145:lin",
                          static_cast<long long>(length - ramp), static_cast<long long>(ramp));
        add(text);
    }
    return true;
}

bool OmekBaseMetaClip::LoadAudioFrames(std::int64_t firstSample, int samples, char* pBuffer, int allocated,
                                       int* offset, int* filled)
{
    if (offset)
        *offset = 0;
    if (filled)
        *filled = 0;
    if (!pBuffer) {
        META_ERROR("OmekBaseMetaClip::LoadAudioFrames - !pBuffer");
        return false;
    }
    if (mAudio.mChannels <= 0 || mAudio.mBits <= 0) {
        META_ERROR("OmekBaseMetaClip::LoadAudioFrames - mAudio.mChannels <= 0 || mAudio.mBits <= 0");
        return false;
    }
    const int pad = static_cast<int>(SectorPadding(static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(pBuffer))));
    const std::int64_t outBytes = static_cast<std::int64_t>(samples) * mAudio.mChannels * 4;
    if (samples > 0 && allocated < pad + outBytes) {
        META_ERROR("OmekBaseMetaClip::LoadAudioFrames - buffer too small");
        return false;
    }
    if (samples <= 0) {
        META_ERROR("OmekBaseMetaClip::LoadAudioFrames - no samples requested");
        return false;
    }
    // The samples start at the reported offset, the buffer's padding to the
    // next 4096-byte boundary, as the other readers place them.
    if (offset)
        *offset = pad;
    if (!SwitchZoltShadowOff())
        META_ERROR("OmekBaseMetaClip::LoadAudioFrames - SwitchZoltShadowOff() failed");
    OmekIo* head = AudioHead();
    if (!mpClip || !head)
        return true;

    ChainLock lock(mpClip);
    const int channelsOut = mAudio.mChannels;
    int* out = reinterpret_cast<int*>(pBuffer + pad);
    std::memset(out, 0, static_cast<std::size_t>(outBytes));
    if (filled)
        *filled = static_cast<int>(outBytes);
    std::int64_t f = static_cast<std::int64_t>(firstSample + mClipStart);
    std::int64_t done = 0;
    bool result = true;
    std::unique_ptr<OmekIo> carrier;

    for (OmekIo* segment = head; segment && done < samples; segment = segment->NextPrimaryClip(head)) {
        const std::int64_t t = SegmentSamples(segment);
        if (f >= t) {
            f -= t;
            continue;
        }
        if (mSlimSwitching) {
            // The segment heard gets its real members back and the one
            // before it goes back to silence.
            OmekIo* slot = segment;
            if (SwitchAudioSegmentMute2Original(&slot)) {
                segment = slot;
                head = AudioHead();
                OmekIo* before = head ? segment->PrevPrimaryClip(head) : nullptr;
                if (before)
                    SwitchAudioSegmentOriginal2Mute(&before);
            }
        }
        const std::int64_t n = std::min<std::int64_t>(samples - done, t - f);
        int channelsDone = 0;
        for (OmekIo* c = segment; c; c = c->mSecondary) {
            if (!c->InitAudioMetadata())
                META_ERROR("OmekBaseMetaClip::LoadAudioFrames - p_clip->InitAudioMetadata() failed");
            const int channelsIn = c->GetAudioChannels();
            const std::int64_t length = SegmentSamples(c);
            const int channelsBefore = channelsDone;
            channelsDone += channelsIn > 0 ? channelsIn : 0;
            if (length <= f)
                continue;
            const std::int64_t k = std::min<std::int64_t>(n, length - f);
            if (k <= 0)
                continue;
            if (!mUseEmbeddedAudioEffects && channelsBefore >= channelsOut) {
                META_ERROR("OmekBaseMetaClip::LoadAudioFrames - !mUseEmbeddedAudioEffects && channels_done >= "
                           "channels_out");
                break;
            }
            if (channelsIn <= 0) {
                META_ERROR("OmekBaseMetaClip::LoadAudioFrames - channels_in <= 0");
                continue;
            }
            if (!mUseEmbeddedAudioEffects && channelsBefore + channelsIn > channelsOut) {
                META_ERROR("OmekBaseMetaClip::LoadAudioFrames - !mUseEmbeddedAudioEffects && channels_done + "
                           "channels_in > channels_out");
                break;
            }
            if (IsSilent(c))
                continue;
            // One 4096-byte boundary of room in front of the samples.
            const std::size_t need = static_cast<std::size_t>(k) * channelsIn + 1024;
            try {
                if (mAudioBlob.size() < need)
                    mAudioBlob.resize(need);
            } catch (...) {
                META_ERROR("OmekBaseMetaClip::LoadAudioFrames - mAudioBlob.Request() failed");
                return false;
            }
            char* blob = reinterpret_cast<char*>(mAudioBlob.data());
            const int blobBytes = static_cast<int>(mAudioBlob.size() * sizeof(int));
            int dataOffset = 0;
            int dataFilled = 0;
            bool read = false;
            {
                ChainLock member(c);
                PlayHintsGuard hints(c->mPlayHints, mPlayHints);
                c->SetScrubSpeed(mLastSpeed);
                read = c->LoadAudioFrames(f, static_cast<int>(k), blob, blobBytes, &dataOffset, &dataFilled);
            }
            result = read;
            if (!read) {
                META_ERROR("OmekBaseMetaClip::LoadAudioFrames - p_clip->LoadAudioFrames() failed");
                break;
            }
            if (dataFilled < static_cast<int>(sizeof(int)) * channelsIn) {
                META_ERROR("OmekBaseMetaClip::LoadAudioFrames - data_filled < sizeof(int) * channels_in");
                continue;
            }
            const int frames = static_cast<int>(std::min<std::int64_t>(k, dataFilled / (channelsIn * 4)));
            const int* in = reinterpret_cast<const int*>(blob + dataOffset);
            int* target = out + done * channelsOut;
            if (mMixThroughMembers || mUseEmbeddedAudioEffects) {
                if (!c->AudioMixer(target + (mMixThroughMembers ? channelsBefore : 0), channelsOut, in, channelsIn,
                                   frames, f)) {
                    META_ERROR("OmekBaseMetaClip::LoadAudioFrames - p_clip->AudioMixer() failed");
                    break;
                }
                continue;
            }
            if (!carrier) {
                carrier.reset(OmekIo::New("mute"));
                if (!carrier) {
                    META_ERROR("OmekBaseMetaClip::LoadAudioFrames - no_bells.OpenSequence() failed");
                    return false;
                }
            }
            char carrierOptions[32];
            std::snprintf(carrierOptions, sizeof carrierOptions, "channels=%d", channelsIn);
            if (!carrier->OpenSequenceEx("no_bells", 0, static_cast<double>(k), carrierOptions, true)) {
                META_ERROR("OmekBaseMetaClip::LoadAudioFrames - no_bells.OpenSequence() failed");
                return false;
            }
            if (!VFadeEffects(*carrier, f, k, length))
                META_ERROR("OmekBaseMetaClip::LoadAudioFrames - VFadeEffects() failed");
            if (!carrier->AudioMixer(target + channelsBefore, channelsOut, in, channelsIn, frames, f)) {
                META_ERROR("OmekBaseMetaClip::LoadAudioFrames - no_bells.AudioMixer() failed");
                break;
            }
        }
        done += n;
        f = 0;
    }
    if (carrier && carrier->mpEffect)
        carrier->SetEffect(nullptr);
    return result;
}

bool OmekBaseMetaClip::GetAudioEditUnit(OmekSound& sound, int reserved, std::int64_t frame, int flags)
{
    sound.SetUsedDataSize(0);
    if (!SwitchZoltShadowOff())
        META_ERROR("OmekBaseMetaClip::GetAudioEditUnit - SwitchZoltShadowOff() failed");
    OmekIo* head = AudioHead();
    if (!head) {
        META_ERROR("OmekBaseMetaClip::GetAudioEditUnit - !p_primary_audio");
        return false;
    }
    OmekIo* q = head;
    if (q->mClipCount == 0 && q->NextPrimaryClip(head))
        q = q->NextPrimaryClip(head);
    if (IsSilent(q))
        return true;
    std::int64_t count = q->GetAudioEditUnitCount();
    if (count < 0) {
        META_ERROR("OmekBaseMetaClip::GetAudioEditUnit - GetAudioEditUnitCount() failed");
        return false;
    }
    std::int64_t unit = static_cast<std::int64_t>(std::floor(static_cast<double>(frame) + mClipStart + 0.5));
    while (unit >= count) {
        unit -= count;
        q = q->NextPrimaryClip(head);
        if (!q) {
            META_ERROR("OmekBaseMetaClip::GetAudioEditUnit - p_primary_audio->GetSucc() failed");
            return false;
        }
        count = q->GetAudioEditUnitCount();
        if (count < 0) {
            META_ERROR("OmekBaseMetaClip::GetAudioEditUnit - GetAudioEditUnitCount() failed");
            return false;
        }
    }
    ChainLock lock(mpClip);
    if (!q->GetAudioEditUnit(sound, reserved, unit, flags)) {
        META_ERROR("OmekBaseMetaClip::GetAudioEditUnit - p_primary_audio->GetAudioEditUnit() failed");
        return false;
    }
    // The channel files of the segment follow, each right behind the data
    // so far, and join its layout.
    for (OmekIo* channel = q->mSecondary; channel; channel = channel->mSecondary) {
        const int end = sound.mDataOffset + sound.mDataSize;
        OmekSound next(sound.mpBuffer + end, sound.mAllocated - end, sound.mProps[0], sound.mProps[1]);
        if (!channel->GetAudioEditUnit(next, reserved, unit, flags)) {
            META_ERROR("OmekBaseMetaClip::GetAudioEditUnit - p_secondary_audio->GetAudioEditUnit() failed");
            return false;
        }
        if (next.mDataOffset != 0) {
            const int used = next.mDataSize;
            if (!next.IsValid() || next.mAllocated < next.mDataOffset + used) {
                META_ERROR("OmekBaseMetaClip::GetAudioEditUnit - discontiguous audio buffers");
                return false;
            }
            std::memmove(next.mpBuffer, next.mpBuffer + next.mDataOffset, static_cast<std::size_t>(used));
            next.mDataOffset = 0;
            if (!next.SetUsedDataSize(used)) {
                META_ERROR("OmekBaseMetaClip::GetAudioEditUnit - next.SetUsedDataSize() failed");
                return false;
            }
        }
        if (!sound.JoinBufferProps(next)) {
            META_ERROR("OmekBaseMetaClip::GetAudioEditUnit - rOut.JoinBufferProps() failed");
            return false;
        }
    }
    return true;
}
