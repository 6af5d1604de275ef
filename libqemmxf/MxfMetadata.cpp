/*
 * Drives the material package and the file packages through the steps that write or read header
 * metadata. Generate creates the MXFLib metadata object, has the packages generate, gathers their
 * labels and attaches the result to the partition. Arrange and Finalize then pass the call on to
 * the packages, so they count on Generate or Parse having run. Parse goes the other way: it builds
 * packages from an MXFLib metadata object and afterwards links material-package clips to
 * file-package tracks by UMID and track ID. The steps stop at the first failure and return false,
 * without undoing what was already done.
 */
#include "libqemmxf/MxfMetadata.h"

#include "libqemmxf/MxfLog.h"
#include "libqemmxf/MxfTimecodeTrack.h"
#include "platform/mxflib/ULMap.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace QemMxf {

namespace {
constexpr const char* kSource = "vrel/libqemmxf/mxf_metadata";
}

MxfMetadata::MxfMetadata() = default;

MxfMetadata::~MxfMetadata() = default;

// Takes ownership. A package set earlier is destroyed here, which ends the validity of pointers to
// it and to its tracks.
void MxfMetadata::SetMaterialPackage(std::unique_ptr<MxfMaterialPackage> package)
{
    mpMaterialPackage = std::move(package);
}

int MxfMetadata::AddFilePackage(std::unique_ptr<MxfFilePackage> package)
{
    mFilePackages.push_back(std::move(package));
    // The new package stands last, so with two packages already present the third gets index 2.
    // The index holds until DetachFilePackage removes a package in front of it.
    return static_cast<int>(mFilePackages.size()) - 1;
}

MxfFilePackage* MxfMetadata::GetFilePackage(std::size_t index) const
{
    // An index past the end is an ordinary answer here, null without a log entry, whereas
    // DetachFilePackage logs it.
    return index < mFilePackages.size() ? mFilePackages[index].get() : nullptr;
}

std::vector<MxfFilePackage*> MxfMetadata::GetFilePackages() const
{
    std::vector<MxfFilePackage*> out;
    for (const auto& p : mFilePackages)
        out.push_back(p.get());
    return out;
}

std::unique_ptr<MxfFilePackage> MxfMetadata::DetachFilePackage(std::size_t index)
{
    if (mFilePackages.size() <= index) {
        QEMMXF_ERROR("QemMxf::MxfMetadata::DetachFilePackage", "mFilePackages.size() <= packageNr");
        return std::unique_ptr<MxfFilePackage>();
    }
    // The package is moved out before the erase, so the erase destroys just an empty pointer. The
    // gap closes: after detaching index 0 of three, the former index 1 is index 0.
    std::unique_ptr<MxfFilePackage> package = std::move(mFilePackages[index]);
    mFilePackages.erase(mFilePackages.begin() + static_cast<std::ptrdiff_t>(index));
    return package;
}

void MxfMetadata::SetPrimaryPackage(MxfPackage* package)
{
    // Containment is tested by address, so hand the package over with SetMaterialPackage or
    // AddFilePackage before naming it primary; otherwise an error is logged.
    bool contained = package && package == mpMaterialPackage.get();
    for (const auto& p : mFilePackages)
        contained = contained || p.get() == package;
    if (!contained)
        QEMMXF_ERROR("QemMxf::MxfMetadata::SetPrimaryPackage",
                     "package which shall be used as primary package is not contained in metadata");
    mpPrimaryPackage = package;
}

MxfPackage* MxfMetadata::FindPackage(const mxflib::UMIDPtr& umid) const
{
    if (!umid)
        return nullptr;
    // UMIDs are compared by value, not by pointer. A package that has no UMID yet is passed over,
    // so a lookup works only after MakeUmid, Arrange or Parse has set one.
    if (mpMaterialPackage && mpMaterialPackage->GetUmid() && *mpMaterialPackage->GetUmid() == *umid)
        return mpMaterialPackage.get();
    for (const auto& p : mFilePackages)
        if (p->GetUmid() && *p->GetUmid() == *umid)
            return p.get();
    return nullptr;
}

void MxfMetadata::SetUpSourceClipReferences(MxfMpTrack* pMpTrack)
{
    if (!pMpTrack) {
        QEMMXF_ERROR("QemMxf::MxfMetadata::SetUpSourceClipReferences", "!pMpTrack");
        return;
    }
    for (MxfMpSourceClip* clip : pMpTrack->GetSourceClips()) {
        // FindPackage may return the material package or null. The cast turns both into null, and
        // the loop goes on to the next clip, since just a file package can supply the track.
        MxfFilePackage* package = dynamic_cast<MxfFilePackage*>(FindPackage(clip->GetSourcePackageID()));
        MxfFpTrack* track = package ? package->GetFpTrackById(clip->GetSourceTrackID()) : nullptr;
        if (track) {
            clip->SetFpTrack(track);
            return;
        }
    }
}

bool MxfMetadata::GenerateMxflibObjects(const mxflib::PartitionPtr& pPartition, const MxfParameterSet& rParameterSet)
{
    static const char* const kFunction = "QemMxf::MxfMetadata::GenerateMxflibObjects";
    return Guarded(kSource, kFunction, [&] {
        if (!pPartition) {
            QEMMXF_ERROR(kFunction, "!pPartition");
            return false;
        }
        if (!pPartition->Object) {
            QEMMXF_ERROR(kFunction, "!p_mxflib_partition");
            return false;
        }
        // A repeated Generate starts from a fresh metadata object in place of the former one. It
        // must exist before the labels and the primary package can be set on it below.
        mpMxflibMetadata.reset(new (std::nothrow) mxflib::Metadata(TimeStampText(rParameterSet.mCreationTime),
                                                                   rParameterSet.mMxfVersion));
        if (!mpMxflibMetadata || !mpMxflibMetadata->Object) {
            QEMMXF_ERROR(kFunction, "new mxflib::Metadata() failed");
            return false;
        }
        if (mpMaterialPackage) {
            if (!mpMaterialPackage->GenerateMxflibObjects(this, rParameterSet)) {
                QEMMXF_ERROR(kFunction, "mpMaterialPackage->GenerateMxflibObjects() failed");
                return false;
            }
            // Read after the material package has generated, because that call rebuilds its scheme
            // list. Schemes of file packages are not collected here.
            mDmSchemes = mpMaterialPackage->GetDmSchemes();
        }
        // The list is rebuilt from the file packages when there are some. Without them it is left
        // alone, so labels given through SetEssenceContainers reach the metadata.
        if (!mFilePackages.empty()) {
            mEssenceContainers.clear();
            for (const auto& package : mFilePackages) {
                if (!package->GenerateMxflibObjects(this, rParameterSet)) {
                    QEMMXF_ERROR(kFunction, "mFilePackages[i]->GenerateMxflibObjects() failed");
                    return false;
                }
                const std::vector<mxflib::ULPtr> labels = package->GetEssenceContainers();
                mEssenceContainers.insert(mEssenceContainers.end(), labels.begin(), labels.end());
            }
            // std::unique drops only neighbouring equals, so the sort has to come first: labels A,
            // B, A become A, A, B and then A, B. Both steps compare through the UL helpers,
            // because the elements are pointers and equal labels may be separate objects.
            std::sort(mEssenceContainers.begin(), mEssenceContainers.end(), ULLess);
            mEssenceContainers.erase(std::unique(mEssenceContainers.begin(), mEssenceContainers.end(), ULEqual),
                                     mEssenceContainers.end());
        }
        if (!rParameterSet.mOperationalPattern) {
            QEMMXF_ERROR(kFunction, "!rParameterSet.mOperationalPattern");
            return false;
        }
        mpMxflibMetadata->SetOP(*rParameterSet.mOperationalPattern);
        for (const mxflib::ULPtr& label : mEssenceContainers)
            if (label)
                mpMxflibMetadata->AddEssenceType(*label);
        for (const mxflib::ULPtr& scheme : mDmSchemes)
            if (scheme)
                mpMxflibMetadata->AddDMScheme(*scheme);
        pPartition->AddMetadata(mpMxflibMetadata->Object);
        // Without an explicit choice the material package is the primary one. The MXFLib package
        // is tested too, since it exists only once the chosen package has been generated or
        // parsed.
        MxfPackage* primary = mpPrimaryPackage ? mpPrimaryPackage : mpMaterialPackage.get();
        if (primary && primary->GetMxflibPackage())
            mpMxflibMetadata->SetPrimaryPackage(primary->GetMxflibPackage());
        return true;
    });
}

bool MxfMetadata::ArrangeMxflibObjects()
{
    return Guarded(kSource, "QemMxf::MxfMetadata::ArrangeMxflibObjects", [&] {
        for (const auto& package : mFilePackages)
            if (!package->ArrangeMxflibObjects())
                return false;
        // A missing material package counts as success, so metadata holding just file packages can
        // be arranged.
        return mpMaterialPackage ? mpMaterialPackage->ArrangeMxflibObjects() : true;
    });
}

void MxfMetadata::ShareTimecodeBreaks()
{
    // The timecode runs are handed to one timecode track; the material
    // package's and the first file package's timecode tracks write them
    // alike.
    MxfTimecodeTrack* material = mpMaterialPackage ? mpMaterialPackage->GetTrack<MxfTimecodeTrack>(0) : nullptr;
    // Only the first timecode track of the first file package takes part; further file packages
    // keep what they have.
    MxfTimecodeTrack* file = mFilePackages.empty() ? nullptr : mFilePackages[0]->GetTrack<MxfTimecodeTrack>(0);
    if (!material || !file)
        return;
    // Runs are passed on just when one side has them and the other has none. If both have runs,
    // each keeps its own, and if neither has, nothing happens.
    if (file->GetTimecodeComponents() && !material->GetTimecodeComponents())
        material->SetTimecodeComponents(file->GetTimecodeComponents(), file->GetMaxTimecodeComponents());
    else if (material->GetTimecodeComponents() && !file->GetTimecodeComponents())
        file->SetTimecodeComponents(material->GetTimecodeComponents(), material->GetMaxTimecodeComponents());
}

bool MxfMetadata::FinalizeMxflibObjects()
{
    static const char* const kFunction = "QemMxf::MxfMetadata::FinalizeMxflibObjects";
    return Guarded(kSource, kFunction, [&] {
        // Has to come before the packages finalize, so that both timecode tracks hold the runs by
        // the time their package is finalized.
        ShareTimecodeBreaks();
        for (const auto& package : mFilePackages) {
            if (!package->FinalizeMxflibObjects()) {
                QEMMXF_ERROR(kFunction, "mFilePackages[i]->FinalizeMxflibObjects() failed");
                return false;
            }
        }
        if (mpMaterialPackage && !mpMaterialPackage->FinalizeMxflibObjects()) {
            QEMMXF_ERROR(kFunction, "mpMaterialPackage->FinalizeMxflibObjects() failed");
            return false;
        }
        return true;
    });
}

bool MxfMetadata::Parse(const mxflib::MetadataPtr& pMetadata)
{
    static const char* const kFunction = "QemMxf::MxfMetadata::Parse";
    return Guarded(kSource, kFunction, [&] {
        if (!pMetadata) {
            QEMMXF_ERROR(kFunction, "!pMetadata");
            return false;
        }
        for (const mxflib::PackagePtr& package : pMetadata->Packages) {
            if (package->IsA(mxflib::MaterialPackage_UL)) {
                // Should the metadata list a second material package, it replaces the first,
                // whereas file packages accumulate.
                mpMaterialPackage.reset(new (std::nothrow) MxfMaterialPackage());
                if (!mpMaterialPackage) {
                    QEMMXF_ERROR(kFunction, "new MxfMaterialPackage() failed");
                    return false;
                }
                if (!mpMaterialPackage->Parse(package)) {
                    QEMMXF_ERROR(kFunction, "mpMaterialPackage->Parse() failed");
                    return false;
                }
            } else if (package->IsA(mxflib::SourcePackage_UL)) {
                mxflib::MDObjectPtr ref = package->Child(mxflib::Descriptor_UL);
                // A source package whose descriptor reference is absent or leads nowhere is left
                // out of the model, and parsing continues. It is therefore missing from
                // GetFilePackages and cannot be found by FindPackage.
                if (!ref || !ref->GetLink())
                    continue;
                std::unique_ptr<MxfFilePackage> filePackage(new (std::nothrow) MxfFilePackage());
                if (!filePackage) {
                    QEMMXF_ERROR(kFunction, "new MxfFilePackage() failed");
                    return false;
                }
                if (!filePackage->Parse(package)) {
                    QEMMXF_ERROR(kFunction, "file_package->Parse() failed");
                    return false;
                }
                // Parsed packages are appended to those already held. MxfPartition::Parse creates
                // a new MxfMetadata for each run, so its list starts empty.
                mFilePackages.push_back(std::move(filePackage));
            }
        }
        // Done after the loop because a clip may name a file package that comes later in the list
        // than the material package.
        if (mpMaterialPackage)
            for (MxfMpTrack* track : mpMaterialPackage->GetTracks<MxfMpTrack>())
                SetUpSourceClipReferences(track);
        // Assigned last, so after a failed Parse GetMxflibMetadata still returns what it did
        // before, null on a new object.
        mpMxflibMetadata = pMetadata;
        return true;
    });
}

} // namespace QemMxf
