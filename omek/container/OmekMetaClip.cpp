/*
 * Opens the members named by a clip list and links them into one meta clip, either for real or as
 * placeholders. OpenSequenceEx evaluates the options, picks the opener, reads the list into mpClip
 * and derives the clip's own properties from the members. In shadow mode it then replaces
 * placeholders whose facts are incomplete by real clips, writes the chain into mShadowClipList
 * through OmekMetaClipFile and deletes the members. The flags and folder stored on the way belong
 * to that text and must be kept with it.
 */
#include "omek/container/OmekMetaClip.h"

#include "omek/container/OmekContainerLog.h"
#include "omek/container/OmekMetaClipFile.h"
#include "omek/io/OmekClipList.h"
#include "omek/io/OmekConfig.h"
#include "omek/io/OmekIoFactory.h"
#include "qemcore/OmekOption.h"

#include <cstring>
#include <new>
#include <utility>

#define META_ERROR(text) GlobalOmekLog.Log(OmekLogError, __LINE__, OMEK_METACLIP_SOURCE text)
#define META_TRACE(text) GlobalOmekLog.Log(OmekLogTrace, __LINE__, OMEK_METACLIP_SOURCE text)

namespace {

// Null comes back both for a null text and for failed memory, so callers that need to tell them
// apart must look at their argument. The copy is made with new[] and has to be freed with
// delete[].
char* Dupe(const char* text)
{
    if (!text)
        return nullptr;
    char* copy = new (std::nothrow) char[std::strlen(text) + 1];
    if (copy)
        std::strcpy(copy, text);
    return copy;
}

// Looks at each segment, at the channels linked behind it and, by recursion, at the audio chains
// hanging from them. One effect anywhere is enough.
bool ChainHasEffects(OmekIo* head)
{
    for (OmekIo* p = head; p; p = p->NextPrimaryClip(head))
        for (OmekIo* c = p; c; c = c->mSecondary)
            if (c->mpEffect || (c->mpAudioStub && ChainHasEffects(c->mpAudioStub)))
                return true;
    return false;
}

// Opens a placeholder member for real and puts the real clip in its place
// (ring, channel link, audio chain, timeline block); the placeholder stays
// when the opening fails. The clip now in the place is returned.
OmekIo* Reopen(OmekIo*& slot, OmekIo* parent, int flags)
{
    OmekIo* old = slot;
    OmekIo* real = OmekIo::AutoOpen(old->GetFileName(), old->GetOptions(), flags, nullptr);
    if (!real) {
        META_ERROR("OmekMetaClip::OpenSequenceEx - OmekIo::AutoOpen() failed");
        return old;
    }
    // The new clip takes over the ring and link positions while the old one is still alive, since
    // both are needed for the exchange.
    old->ReplaceClip(old, real, parent);
    real->mpAudioStub = old->mpAudioStub;
    // Cleared so that the audio chain has one owner before old is deleted.
    old->mpAudioStub = nullptr;
    real->mRt.pCurrent = nullptr;
    // The list's effect moves to the real clip; whatever effect the real clip had goes to old.
    std::swap(real->mpEffect, old->mpEffect);
    // slot is the caller's own pointer; it is redirected before the delete so that it does not
    // keep pointing at freed memory.
    slot = real;
    delete old;
    return real;
}

}  // namespace

// "C:\clips\a.zolt" gives "C:/clips/", and "a.zolt" or a null name gives an empty text.
std::string OmekMetaClipFolder(const char* fileName)
{
    std::string folder = fileName ? fileName : "";
    for (char& c : folder)
        if (c == '\\')
            c = '/';
    const std::size_t slash = folder.rfind('/');
    return slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
}

// Both copies are made before the old texts are freed. A failure therefore leaves the clip
// unchanged, and name or options may point at the clip's present texts. A null name is stored as
// an empty text, while null options stay null.
bool OmekMetaClipSetNames(OmekIo& clip, const char* name, const char* options)
{
    char* newName = Dupe(name ? name : "");
    char* newOptions = options ? Dupe(options) : nullptr;
    if (!newName || (options && !newOptions)) {
        delete[] newName;
        delete[] newOptions;
        return false;
    }
    delete[] clip.mpFileTemplate;
    clip.mpFileTemplate = newName;
    delete[] clip.mOptions;
    clip.mOptions = newOptions;
    return true;
}

OmekMetaClip::OmekMetaClip() : OmekBaseMetaClip(false, false)
{
    mExpectedHeaderSize = 65536;
    mShadowKeepsList = true;
}

OmekMetaClip::~OmekMetaClip() = default;

// Returns false with no members when the list cannot be opened; the result is otherwise that of
// DetermineDerivedClipProperties. Trouble with writing the shadow text does not make the opening
// fail: the members simply stay open.
bool OmekMetaClip::OpenSequenceEx(const char* name, double start, double count, const char* options, bool quick)
{
    mIsValid = false;
    if (mpClip) {
        META_ERROR("OmekMetaClip::OpenSequenceEx - mpClip");
        delete mpClip;
        mpClip = nullptr;
    }
    if (!name || !OmekMetaClipSetNames(*this, name, options)) {
        META_ERROR("OmekMetaClip::OpenSequenceEx - Omek::StringDupe() failed");
        return false;
    }
    mClipStart = start;
    mClipCount = count;
    if (!EvaluateOptions(quick)) {
        META_ERROR("OmekMetaClip::OpenSequenceEx - EvaluateOptions() failed");
        return false;
    }
    // Set a second time so that the caller's range holds, whatever EvaluateOptions has done to
    // these members.
    mClipStart = start;
    mClipCount = count;
    // Both modes open placeholders, but dummy mode is meant to keep them, so it wins over shadow
    // mode.
    if (mDummyMode && mZoltShadowEnabled) {
        META_ERROR("OmekMetaClip::OpenSequenceEx - mDummyMode && mZoltShadowEnabled");
        mZoltShadowEnabled = false;
    }
    const std::string folder = OmekMetaClipFolder(name);
    int essence = 3;
    OmekOption("essence", essence, GetOptions());
    bool metadataOnly = false;
    OmekOption("metadata_only", metadataOnly, GetOptions());
    int flags = 0;
    if (mAssumeComplete)
        flags |= OpenAssumeComplete;
    if (metadataOnly)
        flags |= OpenMetadataOnly;
    // A missing bit asks for placeholders of that essence: essence=1 has no bit 2 and so sets
    // OpenDummyAudio alone.
    if (!(essence & 1))
        flags |= OpenDummyVideo;
    if (!(essence & 2))
        flags |= OpenDummyAudio;

    const bool shadow = mZoltShadowEnabled;
    OmekClipFactory opener = mDummyMode || shadow ? &OmekIo::DummyFactory : &OmekIo::AutoOpen;
    if (shadow) {
        META_TRACE("OmekMetaClip::OpenSequenceEx - coming up in SHADOW mode");
        // The flags and folder are the ones used for this opening; they are kept so that the
        // members can later be opened from the text in the same way.
        mZoltShadowActive = true;
        mShadowOpenFlags = flags;
        mShadowFolder = folder;
    } else {
        META_TRACE("OmekMetaClip::OpenSequenceEx - coming up in ESSENCE mode");
        mZoltShadowActive = false;
        mShadowOpenFlags = 0;
        mShadowFolder.clear();
    }
    mShadowClipList.clear();

    try {
        if (!omek_cliplist_open(&mpClip, name, nullptr, folder, opener, flags, nullptr)) {
            META_ERROR("OmekMetaClip::OpenSequenceEx - omek_cliplist_open() failed");
            mZoltShadowActive = false;
            return false;
        }
    } catch (...) {
        META_ERROR("OmekMetaClip::OpenSequenceEx - caught exception");
        mZoltShadowActive = false;
        return false;
    }
    // The members are present now, whatever the mode.
    mZoltShadowActive = false;
    if (!mpClip) {
        META_ERROR("OmekMetaClip::OpenSequenceEx - !mpClip");
        return false;
    }
    // The channel choice is left out where the members are placeholders by request or opened for
    // metadata only. A failure here closes the members again.
    if (!mDummyMode && !metadataOnly && mpClip->HasVideo() && !ChooseVideoChannel(mpClip, 0)) {
        META_ERROR("OmekMetaClip::OpenSequenceEx - OmekIo::SelectVideoChannel() failed");
        delete mpClip;
        mpClip = nullptr;
        return false;
    }
    if (shadow && mpClip->HasVideo()) {
        // The head's real facts are worth one opening: the placeholder
        // knows only what the list says.
        const char* value = nullptr;
        // The head is reopened when the setting demands it or when its options lack "pixel" or
        // "som". A head whose list line gives both stays a placeholder.
        const bool refresh = GlobalOmekCoreSettings().vdcpMetaRefresh ||
                             !OmekGetOptionValue("pixel", value, mpClip->GetOptions()) ||
                             !OmekGetOptionValue("som", value, mpClip->GetOptions());
        if (refresh) {
            META_TRACE("OmekMetaClip::OpenSequenceEx - mZoltShadowEnabled && refresh");
            // mpClip itself is passed as the slot and so follows the exchange; the head has no
            // parent. If the opening fails, the placeholder remains and the work goes on.
            Reopen(mpClip, nullptr, flags);
        }
    }
    if (shadow) {
        // Audio placeholders know their channel count only from the list.
        OmekIo* audio = mpClip->HasAudio() ? mpClip : mpClip->mpAudioStub;
        OmekIo* parent = nullptr;
        // parent trails c by one link and, because c is updated after an exchange, is the real
        // clip when the next channel is linked.
        for (OmekIo* c = audio; c; parent = c, c = c->mSecondary) {
            // A missing or negative channel count leads to a reopening; channels=0 is accepted as
            // known.
            int channels = -1;
            if (OmekOption("channels", channels, c->GetOptions()) && channels >= 0)
                continue;
            META_TRACE("OmekMetaClip::OpenSequenceEx - mZoltShadowEnabled && ( !OmekOption(\"channels\", "
                       "channels_option, p_io->GetOptionPointer() ) || channels_option < 0 )");
            OmekIo* placeholder = c;
            OmekIo* replaced = Reopen(c, parent, flags);
            // Reopen changed just the loop variable. For the first clip of the chain, the pointer
            // that owns it, mpClip or its mpAudioStub, has to be redirected as well.
            if (placeholder == audio) {
                if (audio == mpClip)
                    mpClip = replaced;
                else
                    mpClip->mpAudioStub = replaced;
                audio = replaced;
            }
            c = replaced;
        }
    }

    // Needs the members, so it must come before they are deleted below.
    const bool ok = DetermineDerivedClipProperties();
    if (shadow && ok) {
        if (ChainHasEffects(mpClip)) {
            // Effects cannot be written back into a list: the members stay.
            META_ERROR("OmekMetaClip::OpenSequenceEx - effects keep the members open");
            mShadowKeepsList = false;
        } else {
            // The empty name and the last argument make this a text-only writer that keeps full
            // names. Commit seals it, so its destructor writes no file.
            OmekMetaClipFile zolt("", false, true);
            if (!zolt.Insert(mpClip, 7))
                META_ERROR("OmekMetaClip::OpenSequenceEx - zolt.Insert() failed");
            if (!zolt.Commit(mShadowClipList, true)) {
                META_ERROR("OmekMetaClip::OpenSequenceEx - zolt.Commit() failed");
                mShadowKeepsList = false;
            } else {
                // The members go only after the text is complete, because from here on
                // mShadowClipList is the one description of them. The flag is set last to mark
                // that state.
                delete mpClip;
                mpClip = nullptr;
                mZoltShadowActive = true;
            }
        }
    }
    return ok;
}

const OmekFormatModule& OmekMetaClipFormat()
{
    static const OmekFormatModule module = [] {
        OmekFormatModule m;
        m.typeName = "MetaClip";
        m.typeKey = "MetaClip";
        m.create = OmekCreate<OmekMetaClip>;
        m.configSection = &OmekBaseMetaClip::ConfigSection;
        m.resetSettings = &OmekBaseMetaClip::ResetSettings;
        // Runs before the opening because OpenSequenceEx reads mAssumeComplete to pass the flag on
        // to the members. The cast leaves clips of another type alone.
        m.beforeOpen = [](OmekAutoOpenStep& step) {
            if (step.Flags() & OpenAssumeComplete)
                if (auto* meta = dynamic_cast<OmekMetaClip*>(step.Clip()))
                    meta->mAssumeComplete = true;
        };
        return m;
    }();
    return module;
}
