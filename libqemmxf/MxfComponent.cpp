/*
 * Connects the component classes to their mxflib objects. A component gets its object either from
 * Parse, when a file is read, or from GenerateMxflibObjects, which adds a source clip to a track.
 * The source clip getters read from that object on each call, so one of the two has to succeed
 * first; start position and length are instead kept as members.
 */
#include "libqemmxf/MxfComponent.h"

#include "libqemmxf/MxfLog.h"
#include "libqemmxf/MxfTrack.h"
#include "platform/mxflib/ULMap.h"

namespace QemMxf {

namespace {
constexpr const char* kSource = "vrel/libqemmxf/mxf_component";
}

MxfComponent::~MxfComponent() = default;

// There is nothing to arrange or finalize here, so both steps report success without touching the
// object.
bool MxfComponent::ArrangeMxflibObjects()
{
    return true;
}

bool MxfComponent::FinalizeMxflibObjects()
{
    return true;
}

// A null pointer is refused before the assignment, so an object set earlier stays in place.
bool MxfComponent::Parse(const mxflib::ComponentPtr& pComponent)
{
    if (!pComponent) {
        QEMMXF_ERROR("QemMxf::MxfComponent::Parse", "!pComponent");
        return false;
    }
    mpMxflibComponent = pComponent;
    return true;
}

bool MxfTimeComponent::Parse(const mxflib::ComponentPtr& pComponent)
{
    static const char* const kFunction = "QemMxf::MxfTimeComponent::Parse";
    return Guarded(kSource, kFunction, [&] {
        // The base call must come first: it rejects a null pointer, which the reads below would
        // dereference. A null therefore logs two errors, one from each level.
        if (!MxfComponent::Parse(pComponent)) {
            QEMMXF_ERROR(kFunction, "!MxfComponent::Parse( pComponent )");
            return false;
        }
        // The 0 is the default for a property the component lacks.
        mStartPosition = pComponent->GetInt64(mxflib::StartPosition_UL, 0);
        mLength = pComponent->GetInt64(mxflib::ComponentLength_UL, 0);
        return true;
    });
}

mxflib::Int64 MxfTimeComponent::GetLength()
{
    return mLength;
}

// Changes the member only; the mxflib object keeps its own length property.
void MxfTimeComponent::SetLength(mxflib::Int64 length)
{
    mLength = length;
}

bool MxfSourceClip::GenerateMxflibObjects(MxfTrack* pTrack, const MxfParameterSet& rParameterSet)
{
    static const char* const kFunction = "QemMxf::MxfSourceClip::GenerateMxflibObjects";
    return Guarded(kSource, kFunction, [&] {
        if (!pTrack || !pTrack->GetMxflibTrack()) {
            QEMMXF_ERROR(kFunction, "!pTrack || !pTrack->GetMxflibTrack()");
            return false;
        }
        // The track needs its own mxflib object before a clip can be added. The result is stored
        // before the check, so after a failure the getters find no object and report that.
        mpMxflibComponent = pTrack->GetMxflibTrack()->AddSourceClip(rParameterSet.mDuration);
        if (!mpMxflibComponent) {
            QEMMXF_ERROR(kFunction, "pTrack->GetMxflibTrack()->AddSourceClip() failed");
            return false;
        }
        return true;
    });
}

mxflib::UMIDPtr MxfSourceClip::GetSourcePackageID()
{
    if (!mpMxflibComponent) {
        QEMMXF_ERROR("QemMxf::MxfSourceClip::GetSourcePackageID", "!mpMxflibComponent");
        return mxflib::UMIDPtr();
    }
    return GetUMID(mpMxflibComponent->Object, mxflib::SourcePackageID_UL);
}

mxflib::UInt32 MxfSourceClip::GetSourceTrackID()
{
    if (!mpMxflibComponent) {
        QEMMXF_ERROR("QemMxf::MxfSourceClip::GetSourceTrackID", "!mpMxflibSourceClip");
        return 0;
    }
    // 0 is returned for a missing property as well as for a missing object, but only the latter
    // logs an error here.
    return mpMxflibComponent->GetUInt(mxflib::SourceTrackID_UL, 0);
}

} // namespace QemMxf
