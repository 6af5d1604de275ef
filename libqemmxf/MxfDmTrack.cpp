/*
 * Builds descriptive-metadata tracks, segments and fillers in MXFLib when a file is written, and
 * rebuilds them from MXFLib components when one is read. On the write side a track first makes its
 * MXFLib track through AddDmTrack and then runs the base class step; segments and fillers attach
 * themselves to that track, so it must exist before they generate. A segment passes itself to its
 * framework, which makes its own set, and forwards finalizing to it. On the read side AddDmSegment
 * and AddFiller put an empty component into the track and let it parse itself.
 */
#include "libqemmxf/MxfDmTrack.h"

#include "libqemmxf/MxfLog.h"
#include "libqemmxf/MxfPackage.h"
#include "platform/mxflib/ULMap.h"

#include <new>

namespace QemMxf {

namespace {
constexpr const char* kSource = "vrel/libqemmxf/mxf_dm_track_classes";

// Shared by both track kinds, which pass their own mpMxflibTrack as out. A missing package leaves
// out untouched, while a failed AddDMTrack leaves it empty.
bool AddDmTrack(MxfTrack* track, MxfPackage* pPackage, bool timeline, mxflib::Rational rate,
                mxflib::TrackPtr& out, const char* function)
{
    if (!pPackage || !pPackage->GetMxflibPackage()) {
        QEMMXF_ERROR(function, "!pPackage || !pPackage->GetMxflibPackage()");
        return false;
    }
    out = pPackage->GetMxflibPackage()->AddDMTrack(track->GetName(), track->GetWantedTrackId(), timeline, rate);
    if (!out) {
        QEMMXF_ERROR(function, "pPackage->GetMxflibPackage()->AddDMTrack() failed");
        return false;
    }
    return true;
}
} // namespace

// -- segments

MxfDmSegment::~MxfDmSegment() = default;

// The framework runs last because it is given this segment with mpMxflibComponent already set. If
// it fails, the call returns false but the component stays set. A segment without a framework is
// written bare and counts as a success.
bool MxfDmSegment::Generate(MxfTrack* pTrack, const MxfParameterSet& rParameterSet, mxflib::Int64 start,
                            mxflib::Int64 duration, const char* function)
{
    if (!pTrack || !pTrack->GetMxflibTrack()) {
        QEMMXF_ERROR(function, "!pTrack || !pTrack->GetMxflibTrack()");
        return false;
    }
    mpMxflibComponent = pTrack->GetMxflibTrack()->AddDMSegment(start, duration);
    if (!mpMxflibComponent) {
        QEMMXF_ERROR(function, "pTrack->GetMxflibTrack()->AddDMSegment() failed");
        return false;
    }
    // The segment applies to every track of the package.
    mpMxflibComponent->Object->RemoveChild(mxflib::TrackIDs_UL);
    if (mpFramework && !mpFramework->GenerateMxflibObjects(this, rParameterSet)) {
        QEMMXF_ERROR(function, "!mpFramework->GenerateMxflibObjects( this, rParameterSet )");
        return false;
    }
    return true;
}

// A plain segment has no place on a timeline, so start and duration are both passed as -1.
bool MxfDmSegment::GenerateMxflibObjects(MxfTrack* pTrack, const MxfParameterSet& rParameterSet)
{
    static const char* const kFunction = "QemMxf::MxfDmSegment::GenerateMxflibObjects";
    return Guarded(kSource, kFunction, [&] { return Generate(pTrack, rParameterSet, -1, -1, kFunction); });
}

bool MxfDmSegment::FinalizeMxflibObjects()
{
    return !mpFramework || mpFramework->FinalizeMxflibObjects();
}

bool MxfDmSegment::Parse(const mxflib::ComponentPtr& pComponent)
{
    static const char* const kFunction = "QemMxf::MxfDmSegment::Parse";
    return Guarded(kSource, kFunction, [&] {
        if (!MxfComponent::Parse(pComponent)) {
            QEMMXF_ERROR(kFunction, "!MxfComponent::Parse( pComponent )");
            return false;
        }
        // The framework set is reached in two steps: the child is a reference and GetLink gives
        // the set it points to. A missing or unresolved reference is accepted, and mpFramework
        // then stays as it was.
        mxflib::MDObjectPtr ref = pComponent->Child(mxflib::DMFramework_UL);
        mxflib::MDObjectPtr set = ref ? ref->GetLink() : mxflib::MDObjectPtr();
        if (!set)
            return true;
        mxflib::ULPtr key = set->GetUL();
        // A set without a UL is looked up with a default UL, and MakeFrameworkForClass decides
        // what to make of it. A null result fails the parse.
        mpParsedFramework.reset(MakeFrameworkForClass(key ? *key : mxflib::UL()));
        if (!mpParsedFramework) {
            QEMMXF_ERROR(kFunction, "new MxfFramework failed");
            return false;
        }
        // mpParsedFramework owns the object and mpFramework is a plain pointer to it. The
        // framework therefore lives as long as this segment, unless another Parse replaces it.
        mpFramework = mpParsedFramework.get();
        if (!mpFramework->Parse(set)) {
            QEMMXF_ERROR(kFunction, "mpFramework->Parse() failed");
            return false;
        }
        return true;
    });
}

bool MxfDmTimeSegment::GenerateMxflibObjects(MxfTrack* pTrack, const MxfParameterSet& rParameterSet)
{
    static const char* const kFunction = "QemMxf::MxfDmTimeSegment::GenerateMxflibObjects";
    return Guarded(kSource, kFunction,
                   [&] { return Generate(pTrack, rParameterSet, mEventStart, mDuration, kFunction); });
}

bool MxfDmTimeSegment::Parse(const mxflib::ComponentPtr& pComponent)
{
    static const char* const kFunction = "QemMxf::MxfDmTimeSegment::Parse";
    return Guarded(kSource, kFunction, [&] {
        if (!MxfDmSegment::Parse(pComponent)) {
            QEMMXF_ERROR(kFunction, "!MxfDmSegment::Parse( pComponent )");
            return false;
        }
        // An absent property reads as 0 here, not as the -1 that a newly made segment holds.
        mEventStart = pComponent->GetInt64(mxflib::EventStartPosition_UL, 0);
        mDuration = pComponent->GetInt64(mxflib::ComponentLength_UL, 0);
        return true;
    });
}

bool MxfFiller::GenerateMxflibObjects(MxfTrack* pTrack, const MxfParameterSet&)
{
    static const char* const kFunction = "QemMxf::MxfFiller::GenerateMxflibObjects";
    return Guarded(kSource, kFunction, [&] {
        if (!pTrack || !pTrack->GetMxflibTrack()) {
            QEMMXF_ERROR(kFunction, "!pTrack || !pTrack->GetMxflibTrack()");
            return false;
        }
        mpMxflibComponent = pTrack->GetMxflibTrack()->AddFiller(mLength);
        if (!mpMxflibComponent) {
            QEMMXF_ERROR(kFunction, "pTrack->GetMxflibTrack()->AddFiller() failed");
            return false;
        }
        return true;
    });
}

// -- tracks

bool MxfDmStaticTrack::GenerateMxflibObjects(MxfPackage* pPackage, const MxfParameterSet& rParameterSet)
{
    static const char* const kFunction = "QemMxf::MxfDmStaticTrack::GenerateMxflibObjects";
    return Guarded(kSource, kFunction, [&] {
        // Segments refuse to generate while GetMxflibTrack gives nothing, so the MXFLib track is
        // made before the base class step. A static track has no edit rate and passes a default
        // one.
        if (!AddDmTrack(this, pPackage, false, mxflib::Rational(), mpMxflibTrack, kFunction))
            return false;
        return MxfTrack::GenerateMxflibObjects(pPackage, rParameterSet);
    });
}

bool MxfDmStaticTrack::AddDmSegment(const mxflib::ComponentPtr& pComponent)
{
    static const char* const kFunction = "QemMxf::MxfDmStaticTrack::AddDmSegment";
    std::unique_ptr<MxfComponent> segment(new (std::nothrow) MxfDmSegment());
    if (!segment) {
        QEMMXF_ERROR(kFunction, "new MxfDmSegment() failed");
        return false;
    }
    // The track owns the segment before it is parsed, so a segment whose parse fails stays in the
    // track.
    return AddComponent(std::move(segment))->Parse(pComponent);
}

bool MxfDmTimelineTrack::GenerateMxflibObjects(MxfPackage* pPackage, const MxfParameterSet& rParameterSet)
{
    static const char* const kFunction = "QemMxf::MxfDmTimelineTrack::GenerateMxflibObjects";
    return Guarded(kSource, kFunction, [&] {
        // An unset rate, or one with numerator 0, is replaced by the writer's edit rate. The
        // result is stored, so mEditRate afterwards shows the rate that was used.
        if (IsUnset(mEditRate) || mEditRate.Numerator == 0)
            mEditRate = rParameterSet.mEditRate;
        if (!AddDmTrack(this, pPackage, true, mEditRate, mpMxflibTrack, kFunction))
            return false;
        return MxfTrack::GenerateMxflibObjects(pPackage, rParameterSet);
    });
}

bool MxfDmTimelineTrack::AddDmSegment(const mxflib::ComponentPtr& pComponent)
{
    static const char* const kFunction = "QemMxf::MxfDmTimelineTrack::AddDmSegment";
    // A timeline track makes the timed kind of segment, so that event start and duration are read
    // as well.
    std::unique_ptr<MxfComponent> segment(new (std::nothrow) MxfDmTimeSegment());
    if (!segment) {
        QEMMXF_ERROR(kFunction, "new MxfDmTimeSegment() failed");
        return false;
    }
    return AddComponent(std::move(segment))->Parse(pComponent);
}

bool MxfDmTimelineTrack::AddFiller(const mxflib::ComponentPtr& pComponent)
{
    static const char* const kFunction = "QemMxf::MxfDmTimelineTrack::AddFiller";
    std::unique_ptr<MxfComponent> filler(new (std::nothrow) MxfFiller());
    if (!filler) {
        QEMMXF_ERROR(kFunction, "new MxfFiller() failed");
        return false;
    }
    return AddComponent(std::move(filler))->Parse(pComponent);
}

// A filler of 100, a segment of 50 and a filler of 25 give 175. Components of other kinds add
// nothing.
mxflib::Int64 MxfDmTimelineTrack::GetComponentLength()
{
    mxflib::Int64 total = 0;
    for (std::size_t i = 0; i < GetComponentCount(); ++i) {
        MxfComponent* c = GetComponent(i);
        if (auto* segment = dynamic_cast<MxfDmTimeSegment*>(c))
            total += segment->GetDuration();
        else if (auto* filler = dynamic_cast<MxfFiller*>(c))
            total += filler->GetLength();
    }
    return total;
}

// Segments without a framework are skipped, so positions in the result need not match segment
// positions. A null track passes neither cast and gives an empty list.
std::vector<mxflib::ULPtr> DmSchemesOfTrack(const MxfTrack* track)
{
    std::vector<mxflib::ULPtr> out;
    if (!dynamic_cast<const MxfDmStaticTrack*>(track) && !dynamic_cast<const MxfDmTimelineTrack*>(track))
        return out;
    for (MxfDmSegment* segment : track->GetComponents<MxfDmSegment>())
        if (segment->GetFramework())
            out.push_back(segment->GetFramework()->GetSchemeLabel());
    return out;
}

} // namespace QemMxf
