/*
 * Adds AS-11 descriptive metadata to an OP1a file and reads it back. Elements and segmentation
 * markers are collected first; PrepareFileStructure then lets the base class build the packages
 * and hangs two static tracks and an optional segmentation timeline on the material package. The
 * segments on these tracks refer to frameworks that this object owns, so the frameworks have to
 * outlive the header partition. On reading, the timeline becomes markers again, and the frameworks
 * are looked up in the header metadata by set key.
 */
#include "libqemmxf/MxfFileOp1aAs11.h"

#include "libqemmxf/MxfLog.h"

#include <new>

namespace QemMxf {

namespace {
constexpr const char* kSource = "vrel/libqemmxf/mxf_file_op1a_as11";

const mxflib::UInt8 kPartNumber[16] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x01,
                                       0x0D, 0x01, 0x07, 0x01, 0x0B, 0x02, 0x01, 0x01};
const mxflib::UInt8 kPartTotal[16] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x01,
                                      0x0D, 0x01, 0x07, 0x01, 0x0B, 0x02, 0x01, 0x02};
} // namespace

MxfFileOp1aAs11::MxfFileOp1aAs11() = default;

// The model's segments refer to the frameworks: it goes first.
MxfFileOp1aAs11::~MxfFileOp1aAs11()
{
    mpHeaderPartition.reset();
}

// Makes whichever framework is still missing and keeps one that exists, so elements added by
// earlier calls survive. Errors are logged under the name of AddDmElement, which calls it.
bool MxfFileOp1aAs11::EnsureFrameworks()
{
    static const char* const kFunction = "QemMxf::MxfFileOp1aAs11::AddDmElement";
    if (!mpCoreFramework)
        mpCoreFramework.reset(new (std::nothrow) MxfFrameworkAs11Core());
    if (!mpCoreFramework) {
        QEMMXF_ERROR(kFunction, "!mpCoreFramework");
        return false;
    }
    if (!mpUkDppFramework)
        mpUkDppFramework.reset(new (std::nothrow) MxfFrameworkAs11UkDpp());
    if (!mpUkDppFramework) {
        QEMMXF_ERROR(kFunction, "!mpUkDppFramework");
        return false;
    }
    return true;
}

bool MxfFileOp1aAs11::AddDmElement(const std::string& name, const std::string& value)
{
    if (!EnsureFrameworks())
        return false;
    // The core framework is asked first and UK DPP only if it refuses, so a name known to both
    // lands in the core. False means that neither took the element.
    return mpCoreFramework->AddElement(name, value) || mpUkDppFramework->AddElement(name, value);
}

// Replaces the whole marker list with a copy. The total is taken as given and not counted from the
// markers, so the caller has to keep the two in step. Both take effect when PrepareFileStructure
// runs.
void MxfFileOp1aAs11::SetSegmentation(const std::vector<As11SegmentationMarker>& markers, mxflib::Int32 partTotal)
{
    mSegmentationMarkers = markers;
    mPartTotal = partTotal;
}

bool MxfFileOp1aAs11::PrepareFileStructure()
{
    static const char* const kFunction = "QemMxf::MxfFileOp1aAs11::PrepareFileStructure";
    return Guarded(kSource, kFunction, [&] {
        // The base class goes first: it makes the material package that the tracks are added to,
        // and it sets a partition interval that is replaced at the end.
        if (!MxfFileOp1a::PrepareFileStructure()) {
            QEMMXF_ERROR(kFunction, "MxfFileOp1a::CreateFileStructure() failed");
            return false;
        }
        if (!GetHeaderPartition() || !GetHeaderPartition()->GetMetadata()) {
            QEMMXF_ERROR(kFunction, "!GetHeaderPartition() || !GetHeaderPartition()->GetMetadata()");
            return false;
        }
        MxfMaterialPackage* package = GetHeaderPartition()->GetMetadata()->GetMaterialPackage();
        if (!package) {
            QEMMXF_ERROR(kFunction, "!p_package");
            return false;
        }
        // Numbers the material package's sound tracks 1, 2, 3 and so on, in the order the package
        // returns them.
        mxflib::UInt32 number = 1;
        for (MxfMpSoundEssenceTrack* track : package->GetTracks<MxfMpSoundEssenceTrack>())
            track->SetTrackNumber(number++);
        // Frameworks filled through AddDmElement are reused. If none was added, empty ones are
        // made, so both static tracks are present either way.
        if (!mpCoreFramework)
            mpCoreFramework.reset(new (std::nothrow) MxfFrameworkAs11Core());
        if (!mpCoreFramework) {
            QEMMXF_ERROR(kFunction, "new MxfFrameworkAs11Core failed");
            return false;
        }
        if (!mpUkDppFramework)
            mpUkDppFramework.reset(new (std::nothrow) MxfFrameworkAs11UkDpp());
        if (!mpUkDppFramework) {
            QEMMXF_ERROR(kFunction, "new MxfFrameworkAs11UkDpp failed");
            return false;
        }
        const struct {
            const char* name;
            MxfFramework* framework;
            const char* failure;
        } statics[] = {{"AS_11_Core", mpCoreFramework.get(), " new MxfDmStaticTrack failed"},
                       {"UK_DPP", mpUkDppFramework.get(), "new MxfDmStaticTrack failed"}};
        for (const auto& s : statics) {
            std::unique_ptr<MxfDmStaticTrack> track(new (std::nothrow) MxfDmStaticTrack(s.name));
            if (!track) {
                QEMMXF_ERROR(kFunction, s.failure);
                return false;
            }
            // The segment gets a plain pointer, and the framework stays with this object.
            std::unique_ptr<MxfComponent> segment(new (std::nothrow) MxfDmSegment(s.framework));
            if (!segment) {
                QEMMXF_ERROR(kFunction, "new MxfDmSegment failed");
                return false;
            }
            track->AddComponent(std::move(segment));
            package->AddTrack(std::move(track));
        }
        // Without markers the file gets no segmentation track at all.
        if (!mSegmentationMarkers.empty()) {
            std::unique_ptr<MxfDmTimelineTrack> timeline(new (std::nothrow) MxfDmTimelineTrack("AS_11_Segmentation"));
            if (!timeline) {
                QEMMXF_ERROR(kFunction, "new MxfDmTimelineTrack failed");
                return false;
            }
            // Counts programme segments only. The markers segment, gap, segment with a total of 2
            // give part 1 of 2 and part 2 of 2.
            mxflib::Int32 part = 1;
            // Frameworks of an earlier call can go now, because the base call has already replaced
            // the header partition whose segments referred to them.
            mSegmentFrameworks.clear();
            for (const As11SegmentationMarker& marker : mSegmentationMarkers) {
                if (marker.mKind == As11SegmentationMarker::ProgrammeSegment) {
                    std::unique_ptr<MxfFrameworkAs11Segmentation> framework(
                        new (std::nothrow) MxfFrameworkAs11Segmentation());
                    if (!framework) {
                        QEMMXF_ERROR(kFunction, "new MxfFrameworkAs11Segmentation failed");
                        return false;
                    }
                    framework->AddElement(mxflib::UL(kPartNumber), part++);
                    framework->AddElement(mxflib::UL(kPartTotal), mPartTotal);
                    std::unique_ptr<MxfDmTimeSegment> segment(new (std::nothrow) MxfDmTimeSegment(framework.get()));
                    if (!segment) {
                        QEMMXF_ERROR(kFunction, "new MxfDmTimeSegment failed");
                        return false;
                    }
                    // Only the length is passed on. mPosition is not read here: a segment's place
                    // follows from the lengths before it, so pauses need gap markers of their own.
                    segment->SetDuration(marker.mLength);
                    timeline->AddComponent(std::move(segment));
                    // Moving the unique_ptr leaves the framework at the same address, so the
                    // segment's pointer stays valid. Without this list the framework would be
                    // destroyed at the end of the loop pass.
                    mSegmentFrameworks.push_back(std::move(framework));
                } else if (marker.mKind == As11SegmentationMarker::Gap) {
                    std::unique_ptr<MxfComponent> filler(new (std::nothrow) MxfFiller(marker.mLength));
                    if (!filler) {
                        QEMMXF_ERROR(kFunction, "new MxfFiller failed");
                        return false;
                    }
                    timeline->AddComponent(std::move(filler));
                } else {
                    // An unknown kind is logged and adds no component, and the remaining markers
                    // are still handled.
                    QEMMXF_ERROR(kFunction, "Unknown marker type");
                }
            }
            package->AddTrack(std::move(timeline));
        }
        // Has to follow the base call, which would otherwise put its own interval back.
        mParameterSet.mPartitionInterval = 0;
        mIndexSharesWithMetadata = false;
        mEssenceSharesWithMetadata = false;
        return true;
    });
}

bool MxfFileOp1aAs11::ReadMetadata(const std::string& fileName)
{
    static const char* const kFunction = "QemMxf::MxfFileOp1aAs11::ReadMetadata";
    if (!MxfFile::ReadMetadata(fileName)) {
        QEMMXF_ERROR(kFunction, "!MxfFile::ReadMetadata()");
        return false;
    }
    // A file without a segmentation timeline still counts as read: the failure is only logged.
    if (!ParseSegmentationTrack())
        QEMMXF_ERROR(kFunction, "!ParseSegmentationTrack");
    return true;
}

// Rebuilds markers from the first descriptive timeline track of the material package. False means
// that there is no such track.
bool MxfFileOp1aAs11::ParseSegmentationTrack()
{
    MxfMetadata* metadata = mpHeaderPartition ? mpHeaderPartition->GetMetadata() : nullptr;
    MxfMaterialPackage* package = metadata ? metadata->GetMaterialPackage() : nullptr;
    MxfDmTimelineTrack* track = package ? package->GetTrack<MxfDmTimelineTrack>(0) : nullptr;
    if (!track)
        return false;
    // The components carry lengths only, so each start is the sum of the lengths before it. A
    // segment of 1000, a gap of 250 and a segment of 500 start at 0, 1000 and 1250.
    mxflib::Int64 position = 0;
    for (std::size_t i = 0; i < track->GetComponentCount(); ++i) {
        As11SegmentationMarker marker;
        marker.mPosition = position;
        MxfComponent* c = track->GetComponent(i);
        if (auto* filler = dynamic_cast<MxfFiller*>(c)) {
            marker.mKind = As11SegmentationMarker::Gap;
            marker.mLength = filler->GetLength();
        } else if (auto* segment = dynamic_cast<MxfDmTimeSegment*>(c)) {
            marker.mKind = As11SegmentationMarker::ProgrammeSegment;
            marker.mLength = segment->GetDuration();
        } else {
            continue;
        }
        position += marker.mLength;
        mSegmentationMarkers.push_back(marker);
    }
    return true;
}

// Searches the header metadata and not the framework members, so it serves files that were read as
// well as files being built. Only the first segment of each static track is examined. Null means
// that there is no header, no material package or no match; the caller does not own the result.
MxfFramework* MxfFileOp1aAs11::FindFramework(const mxflib::UL& setKey) const
{
    MxfMetadata* metadata = mpHeaderPartition ? mpHeaderPartition->GetMetadata() : nullptr;
    MxfMaterialPackage* package = metadata ? metadata->GetMaterialPackage() : nullptr;
    if (!package)
        return nullptr;
    for (MxfDmStaticTrack* track : package->GetTracks<MxfDmStaticTrack>()) {
        MxfDmSegment* segment = track->GetComponent<MxfDmSegment>(0);
        MxfFramework* framework = segment ? segment->GetFramework() : nullptr;
        if (framework && framework->GetSetKey() == setKey)
            return framework;
    }
    return nullptr;
}

MxfFramework* MxfFileOp1aAs11::GetCoreFramework() const
{
    // A temporary framework supplies the set key. It lives until the call has returned, so the
    // reference passed stays valid.
    return FindFramework(MxfFrameworkAs11Core().GetSetKey());
}

MxfFramework* MxfFileOp1aAs11::GetUkDppFramework() const
{
    return FindFramework(MxfFrameworkAs11UkDpp().GetSetKey());
}

} // namespace QemMxf
