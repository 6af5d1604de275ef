#include "libqemmxf/MxfTimecodeTrack.h"

#include "libqemmxf/MxfLog.h"
#include "libqemmxf/MxfPackage.h"
#include "platform/mxflib/ULMap.h"

#include <algorithm>
#include <new>

namespace QemMxf {

namespace {
constexpr const char* kSource = "vrel/libqemmxf/mxf_timecode_track";
}

mxflib::Int64 TimecodeLengthFor(mxflib::Int64 length, mxflib::Rational reference, mxflib::Rational timecodeRate)
{
    if (timecodeRate == reference || reference.Numerator == 0 || length < 0)
        return length;
    return ConvertEditUnits(length, reference, timecodeRate);
}

// ---------------------------------------------------------------------------
// MxfTimecodeComponent

bool MxfTimecodeComponent::GenerateMxflibObjects(MxfTrack* pTrack, const MxfParameterSet& rParameterSet)
{
    static const char* const kFunction = "QemMxf::MxfTimecodeComponent::GenerateMxflibObjects";
    return Guarded(kSource, kFunction, [&] {
        if (!pTrack || !pTrack->GetMxflibTrack()) {
            QEMMXF_ERROR(kFunction, "!pTrack || !pTrack->GetMxflibTrack()");
            return false;
        }
        // A parsed or preset value stays when the parameter set has none.
        if (rParameterSet.mRoundedFrameRate != 0)
            mRoundedTimecodeBase = static_cast<mxflib::UInt16>(rParameterSet.mRoundedFrameRate);
        if (rParameterSet.mDropFrame)
            mDropFrame = 1;
        mpMxflibComponent = pTrack->GetMxflibTrack()->AddTimecodeComponent(
            mRoundedTimecodeBase, mDropFrame != 0, rParameterSet.mStartTimecode, rParameterSet.mDuration);
        if (!mpMxflibComponent) {
            QEMMXF_ERROR(kFunction, "pTrack->GetMxflibTrack()->AddTimecodeComponent() failed");
            return false;
        }
        return true;
    });
}

bool MxfTimecodeComponent::FinalizeMxflibObjects()
{
    if (!mpMxflibComponent) {
        QEMMXF_ERROR("QemMxf::MxfTimecodeComponent::FinalizeMxflibObjects", "!mpMxflibTimecodeComponent");
        return false;
    }
    mpMxflibComponent->SetDuration(mLength);
    return true;
}

bool MxfTimecodeComponent::Parse(const mxflib::ComponentPtr& pComponent)
{
    static const char* const kFunction = "QemMxf::MxfTimecodeComponent::Parse";
    return Guarded(kSource, kFunction, [&] {
        if (!MxfTimeComponent::Parse(pComponent)) {
            QEMMXF_ERROR(kFunction, "!MxfTimeComponent::Parse( pComponent )");
            return false;
        }
        mDropFrame = pComponent->GetUInt(mxflib::DropFrame_UL, 0) != 0 ? 1 : 0;
        mRoundedTimecodeBase = static_cast<mxflib::UInt16>(pComponent->GetUInt(mxflib::RoundedTimecodeBase_UL, 0));
        mStartPosition = pComponent->GetInt64(mxflib::StartTimecode_UL, 0);
        return true;
    });
}

// ---------------------------------------------------------------------------
// MxfTimecodeTrack

MxfTimecodeTrack::MxfTimecodeTrack() : MxfTimeTrack("Timecode track")
{
    AddComponent(std::unique_ptr<MxfComponent>(new MxfTimecodeComponent()));
}

MxfTimecodeTrack::MxfTimecodeTrack(MxfParseForm) : MxfTimeTrack("Timecode track (coarse) ") {}

bool MxfTimecodeTrack::GenerateMxflibObjects(MxfPackage* pPackage, const MxfParameterSet& rParameterSet)
{
    static const char* const kFunction = "QemMxf::MxfTimecodeTrack::GenerateMxflibObjects";
    return Guarded(kSource, kFunction, [&] {
        if (!pPackage || !pPackage->GetMxflibPackage()) {
            QEMMXF_ERROR(kFunction, "!pPackage || !pPackage->GetMxflibPackage()");
            return false;
        }
        if (IsUnset(mEditRate))
            mEditRate = rParameterSet.mEditRate;
        mpMxflibTrack = pPackage->GetMxflibPackage()->AddTimecodeTrack(mEditRate, "Timecode Track", 0);
        if (!mpMxflibTrack) {
            QEMMXF_ERROR(kFunction, "pPackage->GetMxflibPackage()->AddTimecodeTrack() failed");
            return false;
        }
        if (!MxfTrack::GenerateMxflibObjects(pPackage, rParameterSet)) {
            QEMMXF_ERROR(kFunction, "MxfTimeTrack::GenerateMxflibObjects() failed");
            return false;
        }
        return true;
    });
}

bool MxfTimecodeTrack::AddTimecodeComponent(const mxflib::ComponentPtr& pComponent)
{
    std::unique_ptr<MxfTimecodeComponent> component(new (std::nothrow) MxfTimecodeComponent());
    if (!component) {
        QEMMXF_ERROR("QemMxf::MxfTimecodeTrack::AddTimecodeComponent", "new MxfTimecodeComponent() failed");
        return false;
    }
    MxfTimecodeComponent* added = component.get();
    AddComponent(std::move(component));
    return added->Parse(pComponent);
}

mxflib::Int64 MxfTimecodeTrack::GetComponentLength()
{
    MxfTimeComponent* first = GetComponent<MxfTimeComponent>(0);
    return first ? first->GetLength() : -1;
}

void MxfTimecodeTrack::SetComponentLength(mxflib::Int64 length)
{
    MxfTimeComponent* first = GetComponent<MxfTimeComponent>(0);
    if (first)
        first->SetLength(length);
}

bool MxfTimecodeTrack::FinalizeMxflibObjects()
{
    static const char* const kFunction = "QemMxf::MxfTimecodeTrack::FinalizeMxflibObjects";
    return Guarded(kSource, kFunction, [&] {
        // One TimecodeComponent per timecode run, at most the limit. With one
        // run, or none recorded, the track's own component takes the
        // package's length, so that the timecode covers the essence.
        if (mpTimecodeComponents && mpTimecodeComponents->GetCount() > 1 && mMaxTimecodeComponents > 1) {
            MxfTimecodeComponent* first = GetTimecodeComponent(0);
            if (!first) {
                QEMMXF_ERROR(kFunction, "GetTimecodeComponent() failed");
                return false;
            }
            if (!mpMxflibTrack) {
                QEMMXF_ERROR(kFunction, "!mpMxflibTrack");
                return false;
            }
            const int count = std::min<int>(mpTimecodeComponents->GetCount(), TimecodeComponents::kMaxComponents);
            const int written = std::min<int>(count, mMaxTimecodeComponents);
            for (int i = 0; i < written; ++i) {
                const TimecodeComponent entry = mpTimecodeComponents->GetComponent(i);
                const mxflib::UInt32 start = static_cast<mxflib::UInt32>(entry.mStart);
                mxflib::Int64 duration = entry.mDuration;
                if (i == written - 1) {
                    // Runs beyond the limit lengthen the last component, so
                    // that the timecode covers the whole essence.
                    for (int k = written; k < count && duration >= 0; ++k) {
                        const mxflib::Int32 more = mpTimecodeComponents->GetComponent(k).mDuration;
                        duration = more < 0 ? -1 : duration + more;
                    }
                }
                if (i == 0) {
                    const mxflib::ComponentPtr& component = first->GetMxflibComponent();
                    if (!component) {
                        QEMMXF_ERROR(kFunction,
                                     "!p_tc_track_component || !p_tc_track_component->GetMxflibComponent()");
                        continue;
                    }
                    component->SetInt64(mxflib::StartTimecode_UL, start);
                    component->SetDuration(duration);
                } else if (!mpMxflibTrack->AddTimecodeComponent(first->GetRoundedTimecodeBase(),
                                                                first->GetDropFrame() != 0, start, duration)) {
                    QEMMXF_ERROR(kFunction, "mpMxflibTrack->AddTimecodeComponent(() failed");
                }
            }
            mpMxflibTrack->UpdateDuration();
        } else if (!MxfTrack::FinalizeMxflibObjects()) {
            QEMMXF_ERROR(kFunction, "!MxfTimeTrack::FinalizeMxflibObjects()");
            return false;
        }
        return UpdateEditRate();
    });
}

} // namespace QemMxf
