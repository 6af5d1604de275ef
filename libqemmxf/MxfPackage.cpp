/*
 * Carries the behaviour that package classes share: a list of owned tracks, the UMID and the link
 * to the MXFLib package. Generate and Arrange pass the call to the tracks in list order and then
 * refresh data derived from them or from the MXFLib package. Parse sorts MXFLib tracks by type and
 * hands each known kind to a virtual add method, so a derived package decides which track class
 * represents it. The link to the MXFLib package must be set before Arrange, which reads the
 * package UID through it.
 */
#include "libqemmxf/MxfPackage.h"

#include "libqemmxf/MxfDmTrack.h"
#include "libqemmxf/MxfLog.h"
#include "libqemmxf/MxfTimecodeTrack.h"
#include "platform/mxflib/ULMap.h"

#include <algorithm>
#include <new>

namespace QemMxf {

namespace {
constexpr const char* kSource = "vrel/libqemmxf/mxf_package";
}

MxfPackage::MxfPackage() : mName("MxfPackage") {}

MxfPackage::~MxfPackage() = default;

MxfTrack* MxfPackage::AddTrack(std::unique_ptr<MxfTrack> pTrack)
{
    if (!pTrack) {
        QEMMXF_ERROR("QemMxf::MxfPackage::AddTrack", "!pTrack ");
        return nullptr;
    }
    // The list owns the track from here on. The returned pointer is borrowed and lets the caller
    // go on setting up the track.
    return mTracks.Add(std::move(pTrack));
}

bool MxfPackage::SetMaterialId(const mxflib::UInt8* id16)
{
    // The old ID is dropped in any case. A null argument leaves no ID and is reported as a
    // failure, just like a failed allocation; otherwise id16 must point to 16 readable bytes.
    mpMaterialId.reset(id16 ? new (std::nothrow) mxflib::UUID(id16) : nullptr);
    if (!mpMaterialId) {
        QEMMXF_ERROR("QemMxf::MxfPackage::SetMaterialId", "new mxflib::UUID() failed");
        return false;
    }
    return true;
}

bool MxfPackage::MakeUmid()
{
    // Built from the current material type and material ID, so set both first; changing them later
    // does not alter the UMID until this runs again. On failure the former UMID is gone as well.
    mpUmid = mxflib::MakeUMID(mMaterialType, mpMaterialId);
    if (!mpUmid) {
        QEMMXF_ERROR("QemMxf::MxfPackage::MakeUmid", "mxflib::MakeUMID() failed");
        return false;
    }
    return true;
}

bool MxfPackage::GenerateMxflibObjects(MxfMetadata*, const MxfParameterSet& rParameterSet)
{
    static const char* const kFunction = "QemMxf::MxfPackage::GenerateMxflibObjects";
    return Guarded(kSource, kFunction, [&] {
        // Tracks generate one after the other, and the first failure ends the loop, leaving
        // earlier tracks generated and the scheme list untouched.
        for (std::size_t i = 0; i < mTracks.size(); ++i) {
            if (!mTracks[i]->GenerateMxflibObjects(this, rParameterSet)) {
                QEMMXF_ERROR(kFunction, "!tracks[i]->GenerateMxflibObjects()");
                return false;
            }
        }
        // The DM schemes of the package's descriptive-metadata tracks, in
        // byte order and each once.
        mDmSchemes.clear();
        for (std::size_t i = 0; i < mTracks.size(); ++i)
            for (const mxflib::ULPtr& scheme : DmSchemesOfTrack(mTracks[i]))
                mDmSchemes.push_back(scheme);
        // Sorting brings equal labels together, which std::unique needs in order to drop the
        // repeats.
        std::sort(mDmSchemes.begin(), mDmSchemes.end(), ULLess);
        mDmSchemes.erase(std::unique(mDmSchemes.begin(), mDmSchemes.end(), ULEqual), mDmSchemes.end());
        return true;
    });
}

bool MxfPackage::ArrangeMxflibObjects()
{
    static const char* const kFunction = "QemMxf::MxfPackage::ArrangeMxflibObjects";
    return Guarded(kSource, kFunction, [&] {
        for (std::size_t i = 0; i < mTracks.size(); ++i) {
            if (!mTracks[i]->ArrangeMxflibObjects()) {
                QEMMXF_ERROR(kFunction, "!tracks[i]->ArrangeMxflibObjects()");
                return false;
            }
        }
        // Checks the MXFLib package and its UID in one go: a package that was never generated or
        // parsed ends up in the same error as one without a UID.
        mxflib::MDObjectPtr uid = mpMxflibPackage ? mpMxflibPackage->Child(mxflib::PackageUID_UL) : mxflib::MDObjectPtr();
        if (!uid) {
            QEMMXF_ERROR(kFunction, "!mpMxflibPackage[PackageUID_UL]");
            return false;
        }
        const mxflib::DataChunk& bytes = uid->GetData();
        // A basic UMID is 32 bytes long. For another size mpUmid keeps its former value and the
        // step still succeeds. For 32 bytes the model takes over the UID in the MXFLib package,
        // which is what MxfMetadata::FindPackage then compares.
        if (bytes.Size == 32) {
            mpUmid.reset(new (std::nothrow) mxflib::UMID(bytes.Data));
            if (!mpUmid) {
                QEMMXF_ERROR(kFunction, "new UMID() failed");
                return false;
            }
        }
        return true;
    });
}

bool MxfPackage::FinalizeMxflibObjects()
{
    // The base has nothing to finalize and does not visit the tracks. A package class whose tracks
    // need finalizing has to override this, as MxfMaterialPackage does.
    return true;
}

bool MxfPackage::Parse(const mxflib::PackagePtr& pPackage)
{
    static const char* const kFunction = "QemMxf::MxfPackage::Parse";
    return Guarded(kSource, kFunction, [&] {
        if (!pPackage) {
            QEMMXF_ERROR(kFunction, "!pPackage");
            return false;
        }
        for (const mxflib::TrackPtr& track : pPackage->Tracks) {
            // A failing add aborts the whole parse, while a track of unknown type is logged and
            // left out.
            switch (track->GetType()) {
            case mxflib::TrackTypeTimecode:
                if (!AddTimecodeTrack(track)) {
                    QEMMXF_ERROR(kFunction, "AddTimecodeTrack() failed");
                    return false;
                }
                break;
            case mxflib::TrackTypeDescriptiveMetadata:
                // Static and timeline tracks get different classes. A descriptive-metadata track
                // that is neither is logged and skipped without failing the package.
                if (track->IsA(mxflib::StaticTrack_UL)) {
                    if (!AddDmStaticTrack(track)) {
                        QEMMXF_ERROR(kFunction, "AddDmStaticTrack() failed");
                        return false;
                    }
                } else if (track->IsA(mxflib::Track_UL)) {
                    if (!AddDmTimelineTrack(track)) {
                        QEMMXF_ERROR(kFunction, "AddDmTimelineTrack() failed");
                        return false;
                    }
                } else {
                    QEMMXF_ERROR(kFunction, "Unknown dm track type. Ignoring.");
                }
                break;
            case mxflib::TrackTypePictureEssence:
            // Avid's own picture track type is treated like the standard one, so it needs no
            // handling in the derived packages.
            case mxflib::TrackTypeAvidPicture:
                if (!AddPictureEssenceTrack(track)) {
                    QEMMXF_ERROR(kFunction, "AddPictureEssenceTrack() failed");
                    return false;
                }
                break;
            case mxflib::TrackTypeSoundEssence:
                if (!AddSoundEssenceTrack(track)) {
                    QEMMXF_ERROR(kFunction, "AddSoundEssenceTrack() failed");
                    return false;
                }
                break;
            case mxflib::TrackTypeDataEssence:
                if (!AddDataEssenceTrack(track)) {
                    QEMMXF_ERROR(kFunction, "AddDataEssenceTrack() failed");
                    return false;
                }
                break;
            default:
                QEMMXF_ERROR(kFunction, "Unknown track type. Ignoring.");
                break;
            }
        }
        mxflib::MDObjectPtr uid = pPackage->Child(mxflib::PackageUID_UL);
        // A missing UID or one of another size does not fail the parse, but the package then gets
        // no UMID from it, and source clips cannot be matched to it by UMID.
        if (uid && uid->GetData().Size == 32) {
            mpUmid.reset(new (std::nothrow) mxflib::UMID(uid->GetData().Data));
            if (!mpUmid) {
                QEMMXF_ERROR(kFunction, "new UMID() failed");
                return false;
            }
            // Recovers the material ID from the UMID, the reverse of MakeUmid, so that a parsed
            // package offers GetMaterialId as well.
            mpMaterialId = UmidToUuid(mpUmid);
        }
        mpMxflibPackage = pPackage;
        return true;
    });
}

bool MxfPackage::AddParsedTrack(std::unique_ptr<MxfTrack> track, const mxflib::TrackPtr& pTrack,
                                const char* function, const char* allocationText)
{
    // The callers allocate with nothrow new, so a failed allocation arrives here as null. It is
    // logged under the caller's function name.
    if (!track) {
        QEMMXF_ERROR(function, allocationText);
        return false;
    }
    // The track joins the list before it parses, so the package owns it even when its Parse fails.
    // The raw pointer is needed because the unique_ptr is empty after the move.
    MxfTrack* added = mTracks.Add(std::move(track));
    return added->Parse(pTrack);
}

bool MxfPackage::AddTimecodeTrack(const mxflib::TrackPtr& pTrack)
{
    static const char* const kFunction = "QemMxf::MxfPackage::AddTimecodeTrack";
    return Guarded(kSource, kFunction, [&] {
        if (!pTrack) {
            QEMMXF_ERROR(kFunction, "!pTrack ");
            return false;
        }
        // The parse-form tag picks the constructor meant for a track filled from a file. The
        // descriptive-metadata tracks below are made with their default constructors.
        return AddParsedTrack(std::unique_ptr<MxfTrack>(new (std::nothrow) MxfTimecodeTrack(kMxfParseForm)), pTrack,
                              kFunction, "!p_new_track");
    });
}

bool MxfPackage::AddDmStaticTrack(const mxflib::TrackPtr& pTrack)
{
    static const char* const kFunction = "QemMxf::MxfPackage::AddDmStaticTrack";
    return Guarded(kSource, kFunction, [&] {
        if (!pTrack) {
            QEMMXF_ERROR(kFunction, "!pTrack ");
            return false;
        }
        return AddParsedTrack(std::unique_ptr<MxfTrack>(new (std::nothrow) MxfDmStaticTrack()), pTrack, kFunction,
                              "!p_new_track");
    });
}

bool MxfPackage::AddDmTimelineTrack(const mxflib::TrackPtr& pTrack)
{
    static const char* const kFunction = "QemMxf::MxfPackage::AddDmTimelineTrack";
    return Guarded(kSource, kFunction, [&] {
        if (!pTrack) {
            QEMMXF_ERROR(kFunction, "!pTrack ");
            return false;
        }
        return AddParsedTrack(std::unique_ptr<MxfTrack>(new (std::nothrow) MxfDmTimelineTrack()), pTrack, kFunction,
                              "!p_new_track");
    });
}

} // namespace QemMxf
