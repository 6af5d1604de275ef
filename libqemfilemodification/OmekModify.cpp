/*
 * Turns a stream of frames and sound edit units into in-place writes on the files behind an opened
 * clip. CreateHeader has to succeed first: it opens the clip, checks that its members agree and
 * loads the modify list. PutFrame and PutAudioEditUnit then each number their calls with a counter
 * of their own, ask LookupEntry whether that number is selected, resolve it to a file and a
 * position through LookupVideo or LookupAudio, and pass the bytes to that file's modifier.
 * Position comes from call order alone, so units must be handed over from 0 on without gaps,
 * including those that stay unchanged.
 */
#include "libqemfilemodification/OmekModify.h"

#include "omek/container/OmekMetaClip.h"
#include "omek/io/OmekDisplayInfo.h"
#include "omek/io/OmekIoFactory.h"
#include "platform/qemlog/OmekLog.h"
#include "qemcore/OmekOption.h"

#include <algorithm>
#include <cstring>
#include <string>

#define OMEK_MODIFY_SOURCE "vrel/omek/omek_modify: "
// The text is joined to the prefix as adjacent literals, so it has to be a string literal; a
// variable does not compile here.
#define MODIFY_ERROR(text) GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_MODIFY_SOURCE text)

namespace {

// The AVC-Intra 100 pixel type: the only essence the module rewrites.
constexpr int kAvcIntra100Pixel = 143;
// The comma belongs to the selector, so cutting it out of "type=modify,name=x" leaves "name=x"
// with no stray separator.
const char kTypeSelector[] = "type=modify,";
const char kModifierOptions[] = "write_buffer_mode=0";

bool SameVideo(OmekIo* a, OmekIo* b)
{
    return a->GetPixel() == b->GetPixel() && a->GetX() == b->GetX() && a->GetY() == b->GetY() &&
           a->GetFields() == b->GetFields() && a->GetFieldDominance() == b->GetFieldDominance() &&
           a->IsBottomUp() == b->IsBottomUp() && a->GetColorMatrix() == b->GetColorMatrix() &&
           a->GetColorRange() == b->GetColorRange() && a->GetFrameRate() == b->GetFrameRate();
}

bool SameAudio(OmekIo* reference, OmekIo* c)
{
    return c->GetAudioChannels() == reference->GetAudioChannels() &&
           c->GetAudioFrequency() == reference->GetAudioFrequency() &&
           c->GetAudioBits() == reference->GetAudioBits() &&
           c->GetAudioContainerBits() == reference->GetAudioContainerBits();
}

// Compares the names as text. A null modifier or a null name counts as a different file, which
// makes the callers create a modifier on first use.
bool SameFile(const QemFileModification::FileModification* m, const char* fileName)
{
    return m && fileName && m->GetFileName() == fileName;
}

} // namespace

OmekModify::OmekModify()
{
    mIsVirtual = true;
    mIsContainer = true;
    mHasVideo = true;
    mHasAudio = true;
    mX = -1;
    mY = -1;
    mAudioTrackCount = 0;
    mExpectedHeaderSize = 0;
}

OmekModify::~OmekModify()
{
    for (auto& m : mAudioInterface)
        m.reset();
    mVideoInterface.reset();
    mClip.reset();
}

bool OmekModify::AnalyzeHeader(const char*, std::int64_t, int, OmekFileCache*)
{
    return false;
}

// Reports success with zero bytes, since this output has no header of its own to store.
bool OmekModify::ExportHeader(char*, int, int* filled)
{
    if (filled)
        *filled = 0;
    return true;
}

// Accepts any channel count and frequency; the sound format is the opened clip's, and
// PutAudioEditUnit holds incoming sound against it.
bool OmekModify::CreateCF(int, double)
{
    return true;
}

// Describes sound as the opened clip stores it, so the result is meaningful only after
// CreateHeader has run CopyAudioFacts. The layout is reported as planar, one channel's samples
// after the other's.
OmekSoundProps* OmekModify::GetSoundProps(OmekSoundProps* out, int samples)
{
    if (!out)
        return out;
    out->Clear();
    out->mFrequency = mAudio.mFrequency;
    out->mChannels = mAudio.mChannels;
    out->mBits = mAudio.mBits;
    out->mSamples = samples;
    // Without a container size the sample size is rounded up to whole bytes: 20 bits give (20 + 7)
    // / 8 * 8 = 24, while 16 and 24 stay as they are.
    out->mContainerBits = mAudio.mContainerBits > 0 ? mAudio.mContainerBits : (mAudio.mBits + 7) / 8 * 8;
    out->mPlanar = true;
    return out;
}

bool OmekModify::CopyAudioFacts(const OmekIo* other)
{
    if (!other)
        return false;
    mAudio.mFrequency = other->mAudio.mFrequency;
    mAudio.mChannels = other->mAudio.mChannels;
    mAudio.mBits = other->mAudio.mBits;
    mAudio.mContainerBits = other->mAudio.mContainerBits;
    mAudio.mTotalFrames = other->mAudio.mTotalFrames;
    mAudio.mCurrentLength = other->mAudio.mCurrentLength;
    return true;
}

// Gives the first picture clip of a meta clip, or the single clip itself. The result is null
// before a clip is open and may be null for a meta clip, so callers test it; mClip keeps the
// ownership.
OmekIo* OmekModify::PictureHead() const
{
    if (auto* meta = dynamic_cast<OmekBaseMetaClip*>(mClip.get()))
        return meta->mpClip;
    return mClip.get();
}

// Success is remembered and later calls return at once. Each check logs its own message and
// returns false, leaving mHeaderCreated unset.
bool OmekModify::CreateHeader()
{
    if (mHeaderCreated)
        return true;
    const char* options = GetOptions() ? GetOptions() : "";
    std::string name;
    // Only the presence of a non-empty name is tested here; the clip is opened through
    // GetFileName().
    if (!OmekOption("name", name, options)) {
        MODIFY_ERROR("OmekModify::CreateHeader - OmekOption( name ) failed");
        return false;
    }
    if (name.empty()) {
        MODIFY_ERROR("OmekModify::CreateHeader - output.empty()");
        return false;
    }
    std::string clipOptions = options;
    const std::size_t selector = clipOptions.find(kTypeSelector);
    // sizeof counts the terminating zero, hence the minus one: 12 characters are removed. Left in,
    // they would name this module's own type to AutoOpen.
    if (selector != std::string::npos)
        clipOptions.erase(selector, sizeof kTypeSelector - 1);

    OmekIo* opened = OmekIo::AutoOpen(GetFileName(), clipOptions.c_str(), OpenWholeContainer | OpenFromStart, nullptr);
    // Resetting a unique_ptr to the pointer it already holds would delete the object and keep a
    // dangling pointer, so an unchanged result is left alone.
    if (opened != mClip.get())
        mClip.reset(opened);
    if (!mClip || !mClip->IsValid()) {
        MODIFY_ERROR("OmekModify::CreateHeader - !mClip.get() || !mClip->IsValid()");
        return false;
    }
    // A meta clip in shadow mode holds no members until it wakes up.
    auto* meta = dynamic_cast<OmekBaseMetaClip*>(mClip.get());
    if (meta && !meta->SwitchZoltShadowOff()) {
        MODIFY_ERROR("OmekModify::CreateHeader - SwitchZoltShadowOff() failed");
        return false;
    }
    // A single clip becomes the head of a chain of its own, so that edit
    // units resolve to its frames as they do in a meta clip's chain.
    if (!meta && mClip->mRt.outpoint <= 0 && !mClip->Append(nullptr, false)) {
        MODIFY_ERROR("OmekModify::CreateHeader - mClip->Append() failed");
        return false;
    }
    OmekIo* picture = PictureHead();
    // A single clip leaves the sound head null. LookupAudio then finds nothing, and a sound edit
    // unit selected by the list is refused.
    mpSoundHead = meta && picture ? picture->mpAudioStub : nullptr;

    if (picture) {
        // Ends on null or on arrival back at the head, so an open chain and a closed ring are both
        // walked once.
        for (OmekIo* c = picture->NextPrimaryClip(picture); c && c != picture; c = c->NextPrimaryClip(picture))
            if (!SameVideo(picture, c)) {
                MODIFY_ERROR("OmekModify::CreateHeader - video essences in metaclip are not consistent");
                return false;
            }
    }
    if (mpSoundHead) {
        OmekIo* reference = mpSoundHead;
        for (OmekIo* c = mpSoundHead; c; c = c->NextPrimaryClip(mpSoundHead)) {
            if (c != mpSoundHead && !SameAudio(reference, c)) {
                MODIFY_ERROR("OmekModify::CreateHeader - audio essences in metaclip are not consistent");
                return false;
            }
            // Secondary clips carry further channels of the same stretch. Their mClipCount must
            // match the primary's, because LookupAudio picks the stretch by the primary's length
            // and then uses the same edit unit in whichever secondary holds the channel.
            for (OmekIo* s = c->mSecondary; s; s = s->mSecondary)
                if (!SameAudio(reference, s) || s->mClipCount != c->mClipCount) {
                    MODIFY_ERROR("OmekModify::CreateHeader - audio essences in metaclip are not consistent (secondary "
                                 "channel)");
                    return false;
                }
            if (c->NextPrimaryClip(mpSoundHead) == mpSoundHead)
                break;
        }
    }
    if (!CopyVideoProperties(mClip.get())) {
        MODIFY_ERROR("OmekModify::CreateHeader - !CopyVideoClipProperties( mClip.get() )");
        return false;
    }
    if (!CopyAudioFacts(mClip.get())) {
        MODIFY_ERROR("OmekModify::CreateHeader - !CopyAudioClipProperties( mClip.get() )");
        return false;
    }
    // Has to follow CopyVideoProperties, from which this object takes the clip's picture format.
    if (mPixel != kAvcIntra100Pixel) {
        MODIFY_ERROR("OmekModify::CreateHeader - unsupported pixel type");
        return false;
    }

    std::vector<std::string> elements;
    const char* listValue = nullptr;
    // With no list given the header still succeeds with no entries, and well-formed frames are
    // then accepted and dropped.
    if (OmekGetOptionValue("modify_list", listValue, options) && OmekGetOptionValueTri(elements, listValue)) {
        for (const std::string& element : elements) {
            ModifyEntry entry;
            if (!OmekOption("start", entry.start, element.c_str())) {
                MODIFY_ERROR("OmekModify::CreateHeader - !OmekOption(start)");
                return false;
            }
            if (!OmekOption("count", entry.count, element.c_str())) {
                MODIFY_ERROR("OmekModify::CreateHeader - !OmekOption(count)");
                return false;
            }
            if (!OmekOption("essence", entry.essence, element.c_str())) {
                MODIFY_ERROR("OmekModify::CreateHeader - !OmekOption(essence)");
                return false;
            }
            mModifyList.push_back(entry);
        }
    }
    mHeaderCreated = true;
    return true;
}

// Scans in list order, so the first match hides later ones: with start 10, count 5, essence 1
// ahead of start 12, count 1, essence 2, edit unit 12 yields 1 and its sound is dropped. When
// nothing matches, essence is not written.
bool OmekModify::LookupEntry(int editUnit, int* essence) const
{
    // The range is half open: start 10 and count 5 cover 10 to 14, and a count of 0 covers
    // nothing. The sum is formed in 64 bits so that a large start plus count cannot overflow.
    for (const ModifyEntry& entry : mModifyList)
        if (entry.start <= editUnit && static_cast<std::int64_t>(editUnit) < static_cast<std::int64_t>(entry.start) + entry.count) {
            *essence = entry.essence;
            return true;
        }
    return false;
}

// Moves the picture chain to the edit unit and asks what it would display there, so each call
// changes the chain's position. The returned clip stays owned by the chain, and clipFrame is -1
// whenever null is returned.
OmekIo* OmekModify::LookupVideo(int* clipFrame, int editUnit)
{
    if (clipFrame)
        *clipFrame = -1;
    OmekIo* head = PictureHead();
    if (!head) {
        MODIFY_ERROR("OmekModify::LookupVideo - !p_head");
        return nullptr;
    }
    if (!head->JumpTo(editUnit)) {
        MODIFY_ERROR("OmekModify::LookupVideo - mpClip->JumpTo() failed");
        return nullptr;
    }
    OmekDisplayInfo info[2 * OmekDisplayInfo::MaxLayers];
    int fields = 0, layers = 0;
    double speed = 0;
    bool endReached = false;
    if (!head->DisplayPending(info, 1, &fields, &layers, &speed, &endReached, 0)) {
        MODIFY_ERROR("OmekModify::LookupVideo - DisplayPending() failed");
        return nullptr;
    }
    // Only the first entry is used; it names the member clip and the frame counted within that
    // member.
    if (!info[0].clip) {
        MODIFY_ERROR("OmekModify::LookupVideo - !info[ 0 ][ 0 ].pClip");
        return nullptr;
    }
    if (clipFrame)
        *clipFrame = info[0].clipFrame;
    return info[0].clip;
}

// Walks the primary clips, taking each one's length off the edit unit until the rest falls inside
// one. With clips of 100 and 50 edit units, number 120 becomes 20 in the second clip. The
// secondaries of that clip are then searched for the channel. A number past the last clip returns
// null without a message of its own.
OmekIo* OmekModify::LookupAudio(std::int64_t* clipEditUnit, int editUnit, int channel)
{
    if (clipEditUnit)
        *clipEditUnit = -1;
    OmekIo* head = mpSoundHead;
    if (!head) {
        MODIFY_ERROR("OmekModify::LookupAudio - !p_head");
        return nullptr;
    }
    std::int64_t p = editUnit;
    for (OmekIo* c = head; c;) {
        const std::int64_t n = c->GetAudioEditUnitCount();
        if (n <= 0) {
            MODIFY_ERROR("OmekModify::LookupAudio - edit_unit_count <= 0");
            return nullptr;
        }
        if (p < n) {
            int sum = 0;
            for (OmekIo* s = c; s; s = s->mSecondary) {
                const int channels = s->GetAudioChannels();
                // Each clip covers the channels from sum up to sum plus its own count: with mono
                // clips, channel 2 is found in the third one, where sum is 2.
                if (channel >= sum && channel < sum + channels) {
                    if (clipEditUnit)
                        *clipEditUnit = p;
                    return s;
                }
                sum += channels;
            }
            MODIFY_ERROR("OmekModify::LookupAudio - channel not found!");
            return nullptr;
        }
        p -= n;
        OmekIo* next = c->NextPrimaryClip(head);
        // Coming back to the head means the chain is used up; going on would map numbers past the
        // end onto the first clips again.
        c = next == head ? nullptr : next;
    }
    return nullptr;
}

bool OmekModify::PutFrame(const char* buffer, int allocated, int offset, int filled)
{
    // Counted before any check, so a refused or dropped frame still uses up its number and later
    // frames keep their places.
    const int e = mVideoEditUnit++;
    // The frame is the filled bytes at buffer + offset, within what was
    // allocated.
    if (!buffer || allocated <= 0 || offset < 0 || filled <= 0 ||
        static_cast<std::int64_t>(offset) + filled > allocated) {
        MODIFY_ERROR("OmekModify::PutFrame - !pBuffer || allocated <= 0 || offset < 0 || filled <= 0");
        return false;
    }
    if (!mVideo.mBypassCodec) {
        MODIFY_ERROR("OmekModify::PutFrame - !mVideo.mBypassCodec");
        return false;
    }
    int essence = 0;
    // A frame that is not selected is a success and leaves the clip and its files untouched.
    if (!LookupEntry(e, &essence) || !(essence & 1))
        return true;
    int clipFrame = -1;
    OmekIo* clip = LookupVideo(&clipFrame, e);
    if (!clip || !clip->IsValid() || !clip->GetFileTemplatePointer()) {
        MODIFY_ERROR("OmekModify::PutFrame - p_clip || !p_clip->IsValid() || !p_clip->GetFileTemplatePointer()");
        return false;
    }
    // The modifier is kept while successive frames fall into the same file and replaced when the
    // chain moves on to another, so one picture file at a time stays attached.
    if (!SameFile(mVideoInterface.get(), clip->GetFileTemplatePointer())) {
        mVideoInterface.reset(QemFileModification::CreateFileModification(
            clip->GetFileTemplatePointer(), kModifierOptions, QemFileModification::FileModification::ModifyVideoFlag));
        if (!mVideoInterface) {
            MODIFY_ERROR("OmekModify::PutFrame - !mVideoInterface.get()");
            return false;
        }
    }
    // The modifier counts from the start of its own file, so it gets the member's frame number,
    // not e.
    if (!mVideoInterface->ModifyVideo(clipFrame, reinterpret_cast<const std::uint8_t*>(buffer) + offset, filled)) {
        MODIFY_ERROR("OmekModify::PutFrame - ModifyVideo() failed");
        return false;
    }
    GlobalOmekLog.Logf(OmekLogTrace, e, OMEK_MODIFY_SOURCE "modified VIDEO at edit unit %d -> %s", e,
                       clip->GetFileTemplatePointer());
    return true;
}

bool OmekModify::PutAudioEditUnit(OmekSoundBuffer& in, OmekSoundProps& format, int, int)
{
    // Runs apart from the picture counter, so sound and picture calls may be interleaved in any
    // way as long as each kind keeps its own order.
    const int e = mAudioEditUnit++;
    if (!in.mpBuffer || in.mAllocated <= 0) {
        MODIFY_ERROR("OmekModify::PutAudioEditUnit - !rIn.GetRawBufferStart() || rIn.GetCapacity() <= 0");
        return false;
    }
    int essence = 0;
    // Tested before the format is looked at: a dropped edit unit needs only a non-empty buffer.
    if (!LookupEntry(e, &essence) || !(essence & 2))
        return true;
    if (!in.IsValid() || !format.IsValid()) {
        MODIFY_ERROR("OmekModify::PutAudioEditUnit - !rIn.IsValid() || !rFormat.IsValid()");
        return false;
    }
    const int samples = format.mSamples;
    const int channels = format.mChannels;
    if (samples <= 0) {
        MODIFY_ERROR("OmekModify::PutAudioEditUnit - samples <= 0");
        return false;
    }
    if (channels <= 0) {
        MODIFY_ERROR("OmekModify::PutAudioEditUnit - channels <= 0");
        return false;
    }
    // One modifier per sound file: more channels than modifiers are
    // refused before anything is written.
    if (channels > MaxSoundFiles) {
        MODIFY_ERROR("OmekModify::PutAudioEditUnit - channels > 32");
        return false;
    }
    OmekSoundProps fileProps;
    // The sample count is taken from the caller, so the comparison below settles the rest of the
    // format. Planar layout is left out of it and judged for each clip in the loop.
    GetSoundProps(&fileProps, samples);
    if (fileProps.mFrequency != format.mFrequency || fileProps.mChannels != format.mChannels ||
        fileProps.mBits != format.mBits || fileProps.mSamples != format.mSamples ||
        fileProps.mContainerBits != format.mContainerBits || fileProps.mAes3 != format.mAes3 ||
        fileProps.mBigEndian != format.mBigEndian) {
        MODIFY_ERROR("OmekModify::PutAudioEditUnit - rInProps != file_props");
        return false;
    }
    const int bits = format.mBits;
    // Every channel's bytes must lie inside the buffer's data.
    const std::int64_t channelBytes = static_cast<std::int64_t>(bits) * samples / 8;
    if (static_cast<std::int64_t>(in.mDataOffset) + channelBytes * channels > in.mAllocated) {
        MODIFY_ERROR("OmekModify::PutAudioEditUnit - !rIn.IsValid() || !rFormat.IsValid()");
        return false;
    }
    // c counts channels and i counts files. Giving each file its own slot lets its modifier live
    // on from one edit unit to the next; a shared slot would be recreated for every channel,
    // losing what the modifier remembers about consecutive edit units. A failure at a later
    // channel leaves the earlier channels written.
    for (int c = 0, i = 0; c < channels && i < MaxSoundFiles; ++i) {
        std::int64_t clipEditUnit = -1;
        OmekIo* clip = LookupAudio(&clipEditUnit, e, c);
        if (!clip || !clip->IsValid() || !clip->GetFileTemplatePointer()) {
            MODIFY_ERROR("OmekModify::PutAudioEditUnit - p_clip || !p_clip->IsValid() || "
                         "!p_clip->GetFileTemplatePointer()");
            return false;
        }
        // Interleaved samples pass only when both sides are mono, where the two layouts are the
        // same.
        if (!format.mPlanar && (clip->GetAudioChannels() > 1 || format.mChannels > 1)) {
            MODIFY_ERROR("OmekModify::PutAudioEditUnit - rInProps.IsPlanar() != file_props.IsPlanar()");
            return false;
        }
        if (clip->GetAudioChannels() > 1) {
            MODIFY_ERROR("OmekModify::PutAudioEditUnit - p_clip->GetAudioChannelCount() > 1 ");
            return false;
        }
        if (!SameFile(mAudioInterface[i].get(), clip->GetFileTemplatePointer())) {
            mAudioInterface[i].reset(QemFileModification::CreateFileModification(
                clip->GetFileTemplatePointer(), kModifierOptions, QemFileModification::FileModification::ModifyAudioFlag));
            if (!mAudioInterface[i]) {
                MODIFY_ERROR("OmekModify::PutAudioEditUnit - !mAudioInterface[ interface_index ].get()");
                return false;
            }
        }
        const int k = std::min(channels - c, std::max(1, clip->GetAudioChannels()));
        // Planar data places channel c after c whole channels: at 5760 bytes each, channel 2
        // starts 11520 bytes past the data offset.
        const auto* data = reinterpret_cast<const std::uint8_t*>(in.mpBuffer) + in.mDataOffset + channelBytes * c;
        if (!mAudioInterface[i]->ModifyAudio(static_cast<int>(clipEditUnit), data, static_cast<int>(channelBytes))) {
            MODIFY_ERROR("OmekModify::PutAudioEditUnit - ModifyAudio() failed");
            return false;
        }
        GlobalOmekLog.Logf(OmekLogTrace, e, OMEK_MODIFY_SOURCE "modified AUDIO for channel %d at edit unit %d -> %s", c,
                           e, clip->GetFileTemplatePointer());
        c += k;
    }
    return true;
}

// Built on the first call and kept until the program ends, so callers may hold on to the
// reference.
const OmekFormatModule& OmekModifyFormat()
{
    static const OmekFormatModule module = [] {
        OmekFormatModule m;
        m.typeName = "modify";
        m.typeKey = "MODIFY";
        m.create = OmekCreate<OmekModify>;
        return m;
    }();
    return module;
}
