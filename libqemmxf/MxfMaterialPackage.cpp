/*
 * Builds and reads back the material package, whose tracks play the tracks of file packages
 * through source clips. Work runs in phases: generation creates the mxflib package and tracks,
 * arranging links each clip to its file-package track, and finalizing copies lengths and edit
 * rates back from those tracks. Later phases depend on the mxflib objects of earlier ones. When a
 * file is read, tracks are created empty and take their clips from the parsed components instead.
 * Most operations run inside Guarded, so an exception becomes a logged false.
 */
#include "libqemmxf/MxfMaterialPackage.h"

#include "libqemmxf/MxfFilePackage.h"
#include "libqemmxf/MxfLog.h"
#include "libqemmxf/MxfMetadata.h"
#include "libqemmxf/MxfTimecodeTrack.h"
#include "platform/mxflib/ULMap.h"

#include <new>
#include <typeindex>

namespace QemMxf {

namespace {

constexpr const char* kSource = "vrel/libqemmxf/mxf_material_package";

// Passed as an int to MxfMpTrack::Generate, where it selects the mxflib track type and the error
// texts.
enum Kind { Picture, Sound, Data };

} // namespace

// ---------------------------------------------------------------------------
// MxfMpSourceClip

bool MxfMpSourceClip::ArrangeMxflibObjects()
{
    static const char* const kFunction = "QemMxf::MxfMpSourceClip::ArrangeMxflibObjects";
    return Guarded(kSource, kFunction, [&] {
        if (!mpMxflibComponent) {
            QEMMXF_ERROR(kFunction, "!mpMxflibSourceClip");
            return false;
        }
        // A clip without a file-package track has nothing to refer to, which counts as success.
        if (!mpFpTrack)
            return true;
        mxflib::SourceClipPtr clip = mxflib::SmartPtr_Cast<mxflib::SourceClip>(mpMxflibComponent);
        // The cast yields an empty pointer when the component is not a source clip, so that case
        // ends in the same error as a failed link. The clip starts at position 0 of the linked
        // track.
        if (!clip || !clip->MakeLink(mpFpTrack->GetMxflibTrack(), 0)) {
            QEMMXF_ERROR(kFunction, "MakeLink failed");
            return false;
        }
        return true;
    });
}

bool MxfMpSourceClip::FinalizeMxflibObjects()
{
    static const char* const kFunction = "QemMxf::MxfMpSourceClip::FinalizeMxflibObjects";
    return Guarded(kSource, kFunction, [&] {
        if (!mpMxflibComponent) {
            QEMMXF_ERROR(kFunction, "!mpMxflibComponent");
            return false;
        }
        // The length is copied at this moment and does not follow later changes, so the
        // file-package track must have its final length before this runs. An unlinked clip keeps
        // the mLength it already had.
        if (mpFpTrack)
            mLength = mpFpTrack->GetComponentLength();
        mpMxflibComponent->SetDuration(mLength);
        return true;
    });
}

// ---------------------------------------------------------------------------
// MxfMpTrack

MxfMpTrack::~MxfMpTrack() = default;

// Shared by the picture, sound and data tracks, which differ only in kind and default rate. The
// package must already have its mxflib object, because the track is created inside it.
bool MxfMpTrack::Generate(MxfPackage* pPackage, const MxfParameterSet& rParameterSet, mxflib::Rational defaultRate,
                          int kind)
{
    static const char* const kFunction = "QemMxf::MxfMpTrack::GenerateMxflibObjects";
    return Guarded(kSource, kFunction, [&] {
        if (!pPackage || !pPackage->GetMxflibPackage()) {
            QEMMXF_ERROR(kFunction, kind == Sound ? "!pPackage || !pPackage->MxflibPackage()"
                                                  : "!pPackage || !pPackage->GetMxflibPackage()");
            return false;
        }
        // An edit rate set beforehand wins; the default from the parameter set fills only an unset
        // one.
        if (IsUnset(mEditRate))
            mEditRate = defaultRate;
        const mxflib::PackagePtr& package = pPackage->GetMxflibPackage();
        switch (kind) {
        case Picture:
            mpMxflibTrack = package->AddPictureTrack(mTrackNumber, mEditRate, "Picture Track", 0);
            break;
        case Sound:
            mpMxflibTrack = package->AddSoundTrack(mTrackNumber, mEditRate, "Sound Track", 0);
            break;
        default:
            mpMxflibTrack = package->AddDataTrack(mTrackNumber, mEditRate, "Data Track", 0);
            break;
        }
        if (!mpMxflibTrack) {
            QEMMXF_ERROR(kFunction, kind == Picture ? "pPackage->GetMxflibPackage()->AddPictureTrack() failed"
                                    : kind == Sound ? "pPackage->GetMxflibPackage()->AddSoundTrack() failed"
                                                    : "pPackage->GetMxflibPackage()->AddDataTrack() failed");
            return false;
        }
        // The base step comes last, once mpMxflibTrack exists and is known not to be empty.
        return MxfTrack::GenerateMxflibObjects(pPackage, rParameterSet);
    });
}

bool MxfMpTrack::FinalizeMxflibObjects()
{
    static const char* const kFunction = "QemMxf::MxfMpTrack::FinalizeMxflibObjects";
    return Guarded(kSource, kFunction, [&] {
        if (!MxfTrack::FinalizeMxflibObjects()) {
            QEMMXF_ERROR(kFunction, "MxfTimeTrack->FinalizeMxflibObjects() failed");
            return false;
        }
        // The track takes over the edit rate of the file-package track it plays, replacing the one
        // used at generation. With several linked clips the last one decides; with none the rate
        // stays as it was.
        for (MxfMpSourceClip* clip : GetSourceClips()) {
            if (clip->GetFpTrack()) {
                mEditRate = clip->GetFpTrack()->GetEditRate();
                UpdateEditRate();
            }
        }
        return true;
    });
}

bool MxfMpTrack::AddSourceClip(const mxflib::ComponentPtr& pComponent)
{
    std::unique_ptr<MxfMpSourceClip> clip(new (std::nothrow) MxfMpSourceClip());
    if (!clip) {
        QEMMXF_ERROR("QemMxf::MxfMpTrack::AddSourceClip", "new MxfMpSourceClip() failed");
        return false;
    }
    // The plain pointer is taken before ownership moves into the track, as the unique_ptr is empty
    // afterwards. The clip is added before it is parsed, so it is already in the track when Parse
    // returns false.
    MxfMpSourceClip* added = clip.get();
    AddComponent(std::move(clip));
    return added->Parse(pComponent);
}

mxflib::Int64 MxfMpTrack::GetComponentLength()
{
    std::vector<MxfMpSourceClip*> clips = GetSourceClips();
    // No clips means unknown (-1), not a length of 0. Clips of 100 and 50 give 150.
    if (clips.empty())
        return -1;
    mxflib::Int64 sum = 0;
    for (MxfMpSourceClip* clip : clips) {
        // One clip of unknown length makes the track's length unknown.
        if (clip->GetLength() < 0)
            return -1;
        sum += clip->GetLength();
    }
    return sum;
}

// A track built for writing starts with one source clip, ready to be linked to a file-package
// track.
MxfMpPictureEssenceTrack::MxfMpPictureEssenceTrack() : MxfMpTrack("MP Picture track")
{
    AddComponent(std::unique_ptr<MxfComponent>(new MxfMpSourceClip()));
}
// The parse form starts without a clip, so that the clips read from the file are not preceded by a
// blank one.
MxfMpPictureEssenceTrack::MxfMpPictureEssenceTrack(MxfParseForm) : MxfMpTrack("MP Picture track (coarse)") {}
bool MxfMpPictureEssenceTrack::GenerateMxflibObjects(MxfPackage* pPackage, const MxfParameterSet& rParameterSet)
{
    return Generate(pPackage, rParameterSet, rParameterSet.mEditRate, Picture);
}

MxfMpSoundEssenceTrack::MxfMpSoundEssenceTrack() : MxfMpTrack("MP Sound track")
{
    AddComponent(std::unique_ptr<MxfComponent>(new MxfMpSourceClip()));
}
MxfMpSoundEssenceTrack::MxfMpSoundEssenceTrack(MxfParseForm) : MxfMpTrack("MP Sound track (coarse)") {}
bool MxfMpSoundEssenceTrack::GenerateMxflibObjects(MxfPackage* pPackage, const MxfParameterSet& rParameterSet)
{
    return Generate(pPackage, rParameterSet, rParameterSet.mSoundEditRate, Sound);
}

MxfMpDataEssenceTrack::MxfMpDataEssenceTrack() : MxfMpTrack("MP Data track")
{
    AddComponent(std::unique_ptr<MxfComponent>(new MxfMpSourceClip()));
}
MxfMpDataEssenceTrack::MxfMpDataEssenceTrack(MxfParseForm) : MxfMpTrack("MP Data track (coarse)") {}
bool MxfMpDataEssenceTrack::GenerateMxflibObjects(MxfPackage* pPackage, const MxfParameterSet& rParameterSet)
{
    // Data tracks default to the sound edit rate, not the picture edit rate.
    return Generate(pPackage, rParameterSet, rParameterSet.mSoundEditRate, Data);
}

// ---------------------------------------------------------------------------
// MxfMaterialPackage

MxfMaterialPackage::MxfMaterialPackage()
{
    mName.clear();
    // Timecode comes first, followed by picture, sound and data tracks.
    mTracks.SetClassOrder({typeid(MxfTimecodeTrack), typeid(MxfMpPictureEssenceTrack),
                           typeid(MxfMpSoundEssenceTrack), typeid(MxfMpDataEssenceTrack)});
}

MxfMaterialPackage::~MxfMaterialPackage() = default;

bool MxfMaterialPackage::GenerateMxflibObjects(MxfMetadata* pMetadata, const MxfParameterSet& rParameterSet)
{
    static const char* const kFunction = "QemMxf::MxfMaterialPackage::GenerateMxflibObjects";
    return Guarded(kSource, kFunction, [&] {
        if (!pMetadata) {
            QEMMXF_ERROR(kFunction, "!pMetadata");
            return false;
        }
        const mxflib::MetadataPtr& metadata = pMetadata->GetMxflibMetadata();
        if (!metadata) {
            QEMMXF_ERROR(kFunction, "!p_mxflib_metadata");
            return false;
        }
        // A UMID that is already set is kept unchanged, even for a growing file. For a new one,
        // position 12 is byte index 11, and the OR sets only its low four bits: 0x20 becomes 0x2F.
        if (!mpUmid) {
            if (!MakeUmid()) {
                QEMMXF_ERROR(kFunction, "MakeUmid() failed");
                return false;
            }
            // Growing files: the instance-number method reads 0xF.
            if (rParameterSet.mOnTheFlyCreation)
                SetUmidByte(mpUmid, 12, static_cast<mxflib::UInt8>(mpUmid->GetValue()[11] | 0x0F));
        }
        // Has to precede the base call, since MxfMpTrack::Generate refuses a package whose mxflib
        // object is missing.
        mpMxflibPackage = metadata->AddMaterialPackage(mName, mpUmid);
        if (!mpMxflibPackage) {
            QEMMXF_ERROR(kFunction, "p_mxflib_metadata->AddMaterialPackage() failed");
            return false;
        }
        if (!MxfPackage::GenerateMxflibObjects(pMetadata, rParameterSet)) {
            QEMMXF_ERROR(kFunction, "MxfPackage::GenerateMxflibObjects() failed");
            return false;
        }
        return true;
    });
}

bool MxfMaterialPackage::FinalizeMxflibObjects()
{
    static const char* const kFunction = "QemMxf::MxfMaterialPackage::FinalizeMxflibObjects";
    return Guarded(kSource, kFunction, [&] {
        mxflib::Int64 length = -1;
        mxflib::Rational rate;
        // Essence tracks are finalized before the timecode track, whose length is derived from
        // theirs.
        for (MxfMpTrack* track : GetTracks<MxfMpTrack>()) {
            if (!track->FinalizeMxflibObjects()) {
                QEMMXF_ERROR(kFunction, "!tracks[i]->FinalizeMxflibObjects()");
                return false;
            }
            // Length and rate are taken together from the first track of known length, after that
            // track's finalizing has updated both. For example, a picture track of length -1
            // followed by a sound track of 96000 at 48000/1 passes on 96000 and 48000/1. If no
            // track has a known length, -1 is passed on with the last track's rate.
            if (length == -1) {
                length = track->GetComponentLength();
                rate = track->GetEditRate();
            }
        }
        MxfTimecodeTrack* timecode = GetTrack<MxfTimecodeTrack>(0);
        // The timecode track is optional; without one the package is complete at this point.
        if (timecode) {
            timecode->SetComponentLength(TimecodeLengthFor(length, rate, timecode->GetEditRate()));
            if (!timecode->FinalizeMxflibObjects()) {
                QEMMXF_ERROR(kFunction, "p_timecode_track->FinalizeMxflibObjects() failed");
                return false;
            }
        }
        return true;
    });
}

bool MxfMaterialPackage::AddPictureEssenceTrack(const mxflib::TrackPtr& pTrack)
{
    static const char* const kFunction = "QemMxf::MxfMaterialPackage::AddPictureEssenceTrack";
    if (!pTrack) {
        QEMMXF_ERROR(kFunction, "!pTrack");
        return false;
    }
    // The result of the non-throwing new is not tested here; the text "!p_new_track" is handed
    // over with it for the error message.
    return AddParsedTrack(std::unique_ptr<MxfTrack>(new (std::nothrow) MxfMpPictureEssenceTrack(kMxfParseForm)),
                          pTrack, kFunction, "!p_new_track");
}

bool MxfMaterialPackage::AddSoundEssenceTrack(const mxflib::TrackPtr& pTrack)
{
    static const char* const kFunction = "QemMxf::MxfMaterialPackage::AddSoundEssenceTrack";
    if (!pTrack) {
        QEMMXF_ERROR(kFunction, "!pTrack");
        return false;
    }
    return AddParsedTrack(std::unique_ptr<MxfTrack>(new (std::nothrow) MxfMpSoundEssenceTrack(kMxfParseForm)), pTrack,
                          kFunction, "!p_new_track");
}

bool MxfMaterialPackage::AddDataEssenceTrack(const mxflib::TrackPtr& pTrack)
{
    static const char* const kFunction = "QemMxf::MxfMaterialPackage::AddDataEssenceTrack";
    if (!pTrack) {
        QEMMXF_ERROR(kFunction, "!pTrack");
        return false;
    }
    return AddParsedTrack(std::unique_ptr<MxfTrack>(new (std::nothrow) MxfMpDataEssenceTrack(kMxfParseForm)), pTrack,
                          kFunction, "!p_new_track");
}

} // namespace QemMxf
