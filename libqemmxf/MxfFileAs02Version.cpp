/*
 * Builds an MXF file that holds no essence of its own but points at separate component files.
 * PrepareFileStructure reads the header metadata of the listed files, moves one file package out
 * of each component that has essence into the new header, and gives the material package a track
 * that plays it. Edit rate and start timecode are then derived from those components. Prepare
 * wraps the base preparation, after which PatchGenerationUIDs ties the adopted descriptors to the
 * new file's generation. The phases share the header partition's metadata, so the bundle folder,
 * file names and optional material ID must be set before the structure is prepared.
 */
#include "libqemmxf/MxfFileAs02Version.h"

#include "libqemmxf/MxfFileOp1a.h"
#include "libqemmxf/MxfLog.h"
#include "libqemmxf/MxfTimecodeTrack.h"
#include "platform/mxflib/Identifiers.h"

#include <new>

namespace QemMxf {

namespace {

constexpr const char* kSource = "vrel/libqemmxf/mxf_file_as02_version";

// The parameter set does not carry this label unchanged: PrepareFileStructure replaces the byte at
// index 14 after building the UL from it.
const mxflib::UInt8 kOp1bLabel[16] = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01,
                                      0x0D, 0x01, 0x02, 0x01, 0x01, 0x02, 0x01, 0x00};

// The order is also the priority: a component is classified by the first kind found, and the
// timecode and edit rate searches run through their arrays in this order. KindCount sizes those
// arrays and doubles as "no kind yet", so new kinds belong before it.
enum ComponentKind { KindPicture, KindSound, KindData, KindCount };

// The path of a component file: the bundle folder, a separator and the
// name (the folder may end with either separator already).
std::string ComponentPath(const std::string& folder, const std::string& name)
{
    // With the name "a.mxf", an empty folder gives "a.mxf", while "b" and "b/" both give
    // "b/a.mxf".
    if (folder.empty())
        return name;
    const char last = folder.back();
    return last == '/' || last == '\\' ? folder + name : folder + "/" + name;
}

// 0/1 is the "nothing found" marker that PrepareFileStructure stores before its search. A zero
// denominator counts as unset too, which keeps it out of the division that rounds the frame rate.
bool IsSet(mxflib::Rational r)
{
    return !(r.Numerator == 0 && r.Denominator == 1) && r.Denominator != 0;
}

} // namespace

MxfFileAs02Version::MxfFileAs02Version() = default;

MxfFileAs02Version::~MxfFileAs02Version() = default;

bool MxfFileAs02Version::PrepareFileStructure()
{
    static const char* const kFunction = "QemMxf::MxfFileAs02Version::PrepareFileStructure";
    return Guarded(kSource, kFunction, [&] {
        mpHeaderPartition.reset(CreateHeaderPartition(1, 4, true, 1));
        if (!mpHeaderPartition) {
            QEMMXF_ERROR(kFunction, "CreateHeaderPartition() failed");
            return false;
        }
        // The header is rewritten in place at the end, grown by the
        // GenerationUIDs and durations set after it was first written.
        mpHeaderPartition->SetPadding(mHeaderPadding > 0 ? mHeaderPadding : 0x2000);
        MxfMetadata* metadata = mpHeaderPartition->GetMetadata();
        if (!metadata) {
            QEMMXF_ERROR(kFunction, "!p_header_metadata");
            return false;
        }
        // There is no template for body partitions, since this file carries no essence; the SIDs
        // are set to 0 below for the same reason.
        mpBasePartition.reset();
        std::unique_ptr<MxfMaterialPackage> material(CreateMaterialPackage(true));
        if (!material) {
            QEMMXF_ERROR(kFunction, "CreateMaterialPackage() failed");
            return false;
        }
        if (mHasMaterialId)
            material->SetMaterialId(mMaterialId);
        // Ownership moves to the metadata on the next line and leaves the unique_ptr empty, so the
        // loop reaches the material package through this raw pointer.
        MxfMaterialPackage* mp = material.get();
        metadata->SetMaterialPackage(std::move(material));

        // Both arrays hold non-owning pointers, indexed by kind, to the first track found for
        // picture, sound and data. They point into packages that the header metadata takes over at
        // the end of each pass, so they are still usable in the edit rate search after the loop.
        MxfTimecodeTrack* timecode[KindCount] = {};
        MxfFpTrack* firstTrack[KindCount] = {};
        int packages = 0;
        for (const std::string& name : mEssenceFileNames) {
            const std::string path = ComponentPath(mBundleFolder, name);
            // A component that cannot be read fails the version file: a
            // version file that leaves out part of its bundle would play
            // wrongly without a word.
            MxfFileOp1a reader;
            if (!reader.ReadMetadata(path)) {
                QEMMXF_ERROR(kFunction, ("Could not read essence file " + name).c_str());
                return false;
            }
            MxfPartition* partition = reader.GetHeaderPartition();
            if (!partition) {
                QEMMXF_ERROR(kFunction, "!p_essence_header_partition");
                return false;
            }
            MxfMetadata* essenceMetadata = partition->GetMetadata();
            if (!essenceMetadata) {
                QEMMXF_ERROR(kFunction, "!p_essence_metadata");
                return false;
            }
            // The package is detached because the reader, which owns the rest of the component's
            // metadata, is destroyed at the end of this pass. Only the package at index 0 is taken
            // from a component.
            std::unique_ptr<MxfFilePackage> package = essenceMetadata->DetachFilePackage(0);
            if (!package) {
                QEMMXF_ERROR(kFunction, ("!p_file_package: " + name).c_str());
                return false;
            }
            // The first match wins: a component with both picture and sound tracks counts as
            // picture, and only its first picture track is referenced. The kind stays KindCount
            // only when no essence track is found, and that case leaves the pass before the kind
            // is used as an index.
            int kind = KindCount;
            MxfFpTrack* essence = nullptr;
            if ((essence = package->GetTrack<MxfFpPictureEssenceTrack>(0)))
                kind = KindPicture;
            else if ((essence = package->GetTrack<MxfFpSoundEssenceTrack>(0)))
                kind = KindSound;
            else if ((essence = package->GetTrack<MxfFpDataEssenceTrack>(0)))
                kind = KindData;
            // Unlike an unreadable file, a component without an essence track does not end the
            // preparation. Its package is dropped with this pass, before any pointer into it is
            // stored, and it is not counted in packages.
            if (!essence) {
                QEMMXF_ERROR(kFunction, "Essence file without any essence found. Skipping...");
                continue;
            }
            std::unique_ptr<MxfTrack> track;
            if (kind == KindPicture)
                track.reset(new (std::nothrow) MxfMpPictureEssenceTrack());
            else if (kind == KindSound)
                track.reset(new (std::nothrow) MxfMpSoundEssenceTrack());
            else
                track.reset(new (std::nothrow) MxfMpDataEssenceTrack());
            if (!track) {
                QEMMXF_ERROR(kFunction, kind == KindPicture ? "new MxfMpPictureEssenceTrack() failed"
                                        : kind == KindSound ? "new MxfMpSoundEssenceTrack() failed"
                                                            : "new MxfMpDataEssenceTrack() failed");
                return false;
            }
            // A component without a timecode track leaves the slot null, so a later component of
            // the same kind can still fill it.
            if (!timecode[kind])
                timecode[kind] = package->GetTrack<MxfTimecodeTrack>(0);
            if (!firstTrack[kind])
                firstTrack[kind] = essence;
            // The descriptor becomes a set of this file; the track is
            // named after its file and points at it.
            if (const mxflib::MDObjectPtr& descriptor = essence->GetDescriptor()) {
                // Each adopted descriptor gets a fresh UUID, so descriptors that had the same
                // InstanceUID in their component files are told apart in this header.
                mxflib::UInt8 uid[16];
                mxflib::MakeUUID(uid);
                mxflib::MDObjectPtr instance = descriptor->Child(std::string("InstanceUID"));
                if (!instance)
                    instance = descriptor->AddChild(std::string("InstanceUID"));
                if (instance)
                    instance->SetValue(uid, 16);
            }
            essence->SetName(name);
            essence->SetLocatorUrl(name);
            // The new track's own source clip plays the component: a second
            // one would make the track a sequence of two clips (OP2b) whose
            // first names no file.
            auto* mpTrack = static_cast<MxfMpTrack*>(mp->AddTrack(std::move(track)));
            MxfMpSourceClip* clip = mpTrack ? mpTrack->GetComponent<MxfMpSourceClip>(0) : nullptr;
            if (!clip && mpTrack)
                clip = static_cast<MxfMpSourceClip*>(
                    mpTrack->AddComponent(std::unique_ptr<MxfComponent>(new (std::nothrow) MxfMpSourceClip())));
            if (!clip) {
                QEMMXF_ERROR(kFunction, "new MxfMpSourceClip() failed");
                return false;
            }
            // The clip keeps referring to the track inside the package. Moving the unique_ptr
            // below changes the owner but not the track's address.
            clip->SetFpTrack(essence);
            if (metadata->AddFilePackage(std::move(package)) < 0) {
                QEMMXF_ERROR(kFunction, "AddFilePackage() failed");
                return false;
            }
            ++packages;
        }
        // Reached when the name list is empty or when every listed component was skipped for lack
        // of essence.
        if (packages == 0) {
            QEMMXF_ERROR(kFunction, "No valid essence file found");
            return false;
        }

        // Clearing the rate first ensures that a rate configured earlier is not mistaken for one
        // found in the components.
        mParameterSet.mEditRate = mxflib::Rational(0, 1);
        // Only the first timecode track present is used, picture before sound before data, and its
        // edit rate is taken even if unset. The loop below then falls back to the essence tracks.
        for (MxfTimecodeTrack* track : timecode) {
            if (!track)
                continue;
            mParameterSet.mEditRate = track->GetEditRate();
            if (MxfTimecodeComponent* component = track->GetTimecodeComponent(0)) {
                mParameterSet.mRoundedFrameRate = static_cast<mxflib::Int16>(component->GetRoundedTimecodeBase());
                mParameterSet.mDropFrame = component->GetDropFrame() != 0;
                mParameterSet.mStartTimecode = static_cast<mxflib::Int32>(component->GetStartPosition());
            }
            break;
        }
        if (!IsSet(mParameterSet.mEditRate))
            for (MxfFpTrack* track : firstTrack)
                if (track && IsSet(track->GetEditRate())) {
                    mParameterSet.mEditRate = track->GetEditRate();
                    break;
                }
        // A missing rate is logged but does not fail the preparation, which goes on with 25/1.
        if (!IsSet(mParameterSet.mEditRate)) {
            QEMMXF_ERROR(kFunction, "No valid edit rate found");
            mParameterSet.mEditRate = mxflib::Rational(25, 1);
        }
        // Adding half the denominator rounds to the nearest whole rate: 30000/1001 gives (30000 +
        // 500) / 1001 = 30, and 25/1 gives 25. A base above 1, such as one read from the timecode
        // component, is kept.
        if (mParameterSet.mRoundedFrameRate <= 1 && mParameterSet.mEditRate.Denominator > 0)
            mParameterSet.mRoundedFrameRate = static_cast<mxflib::Int16>(
                (mParameterSet.mEditRate.Numerator + mParameterSet.mEditRate.Denominator / 2) /
                mParameterSet.mEditRate.Denominator);
        mParameterSet.mSoundEditRate = mParameterSet.mEditRate;

        mpFooterPartition.reset(CreateFooterPartition(4, 4, false, 1));
        if (!mpFooterPartition) {
            QEMMXF_ERROR(kFunction, "new MxfPartition() failed");
            return false;
        }
        mParameterSet.mOperationalPatternKind = 3;
        mParameterSet.mOperationalPattern.reset(new (std::nothrow) mxflib::UL(kOp1bLabel));
        if (!mParameterSet.mOperationalPattern) {
            QEMMXF_ERROR(kFunction, "new UL( MXFOP1b_UL ) failed");
            return false;
        }
        mParameterSet.mOperationalPattern->Value()[14] = 0x07;
        // In MXF a SID of 0 means that no essence, or no index table, is present.
        mParameterSet.mBodySID = 0;
        mParameterSet.mIndexSID = 0;
        mParameterSet.mCreationTime = CurrentTimeStamp();
        // These assignments override whatever the owner configured. The KAG size matches the 1
        // passed when the header and footer partitions were created above.
        mKagSize = 1;
        mFullHeaderRewrite = true;
        mIndexSharesWithMetadata = false;
        mEssenceSharesWithMetadata = false;
        return true;
    });
}

bool MxfFileAs02Version::PrepareBodyWriter()
{
    if (!MxfFile::PrepareBodyWriter()) {
        QEMMXF_ERROR("QemMxf::MxfFileAs02Version::PrepareBodyWriter", "MxfFile::CreateBodyWriter() failed");
        return false;
    }
    return true;
}

// The base class leaves this phase pure virtual, so it must exist here, but a file with index SID
// 0 has nothing to index.
bool MxfFileAs02Version::PrepareIndexing()
{
    return true;
}

bool MxfFileAs02Version::Prepare()
{
    static const char* const kFunction = "QemMxf::MxfFileAs02Version::Prepare";
    return Guarded(kSource, kFunction, [&] {
        // This has to run first: the steps below need the header's Identification set and
        // dereference mpBodyWriter without a check of their own.
        if (!MxfFile::Prepare()) {
            QEMMXF_ERROR(kFunction, "MxfFile::Create() failed");
            return false;
        }
        // The descriptors must not name a generation the file does not
        // hold.
        if (!PatchGenerationUIDs()) {
            QEMMXF_ERROR(kFunction, "PatchGenerationUIDs() failed");
            return false;
        }
        mpBodyWriter->EndPartition();
        return true;
    });
}

// Copies the ThisGenerationUID of the newest Identification into the descriptors taken over from
// the components. It fails if the header metadata has no Identification yet, so it cannot run
// before the mxflib objects have been generated.
bool MxfFileAs02Version::PatchGenerationUIDs()
{
    static const char* const kFunction = "QemMxf::MxfFileAs02Version::PatchGenerationUIDs";
    return Guarded(kSource, kFunction, [&] {
        if (!mpHeaderPartition) {
            QEMMXF_ERROR(kFunction, "!mpHeaderPartition");
            return false;
        }
        MxfMetadata* metadata = mpHeaderPartition->GetMetadata();
        if (!metadata) {
            QEMMXF_ERROR(kFunction, "!metadata");
            return false;
        }
        const mxflib::MetadataPtr& mxflibMetadata = metadata->GetMxflibMetadata();
        if (!mxflibMetadata || !mxflibMetadata->Object) {
            QEMMXF_ERROR(kFunction, "!p_mxflib_metadata");
            return false;
        }
        mxflib::MDObjectPtr identifications = mxflibMetadata->Object->Child(std::string("Identifications"));
        if (!identifications || identifications->empty()) {
            QEMMXF_ERROR(kFunction, "!identifications || identifications->size() == 0");
            return false;
        }
        // The loop leaves the last entry in iteration order, the Identification added most
        // recently. The entry is only a reference, and GetLink follows it to the set itself.
        mxflib::MDObjectPtr last;
        for (auto& entry : *identifications)
            last = entry.second;
        if (!last) {
            QEMMXF_ERROR(kFunction, "!identifications->back().second");
            return false;
        }
        mxflib::MDObjectPtr identification = last->GetLink();
        if (!identification) {
            QEMMXF_ERROR(kFunction, "!last_identification");
            return false;
        }
        mxflib::MDObjectPtr generation = identification->Child(std::string("ThisGenerationUID"));
        // The size is checked here because exactly 16 bytes are copied from this buffer into each
        // descriptor below.
        if (!generation || generation->GetData().Size != 16) {
            QEMMXF_ERROR(kFunction, "this_generation_uid.Size != 16");
            return false;
        }
        for (MxfFilePackage* package : metadata->GetFilePackages()) {
            MxfFpTrack* track = package->GetTrack<MxfFpTrack>(0);
            const mxflib::MDObjectPtr descriptor = track ? track->GetDescriptor() : mxflib::MDObjectPtr();
            // A package without an essence track or descriptor is passed over and does not make
            // the call fail.
            if (!descriptor)
                continue;
            mxflib::MDObjectPtr uid = descriptor->Child(std::string("GenerationUID"));
            if (!uid)
                uid = descriptor->AddChild(std::string("GenerationUID"));
            if (!uid || !uid->SetValue(generation->GetData().Data, 16)) {
                QEMMXF_ERROR(kFunction, "the descriptor's GenerationUID could not be set");
                return false;
            }
        }
        return true;
    });
}

} // namespace QemMxf
