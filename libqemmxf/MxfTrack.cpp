/*
 * Moves a track between the object model and MXFLib. On writing, the Generate, Arrange and
 * Finalize steps each run the same step on the components in list order and stop at the first
 * failure. On reading, Parse copies the track's fields and passes each component of a known kind
 * to a virtual Add method that the concrete track overrides. Both directions meet in
 * mpMxflibTrack, which has to be set before anything is generated and which Parse sets on success.
 * The time track adds the edit rate to this.
 */
#include "libqemmxf/MxfTrack.h"

#include "libqemmxf/MxfLog.h"
#include "platform/mxflib/ULMap.h"

namespace QemMxf {

namespace {
constexpr const char* kSource = "vrel/libqemmxf/mxf_track";
}

// Adding one half before the cut rounds a non-negative count to the nearest unit: 10 units at 25/1
// become 300000 / 25025 = 11.99 at 30000/1001, then 12.49, so 12. A negative count is cut towards
// zero: -1 at equal rates gives -0.5 and so 0, which means a caller has to keep an unknown length
// of -1 out of here.
mxflib::Int64 ConvertEditUnits(mxflib::Int64 n, mxflib::Rational a, mxflib::Rational b)
{
    // The products are formed in long double because a 64-bit count times two rate terms could
    // overflow an integer.
    long double divisor = static_cast<long double>(a.Numerator) * b.Denominator;
    if (divisor == 0)
        divisor = 1;
    const long double value =
        static_cast<long double>(n) * (static_cast<long double>(a.Denominator) * b.Numerator) / divisor + 0.5L;
    return static_cast<mxflib::Int64>(value);
}

MxfTrack::~MxfTrack() = default;

mxflib::UInt32 MxfTrack::GetTrackId() const
{
    // Reads the ID from the MXFLib track, not from mTrackId, which may still be 0 or hold a wish
    // not yet written.
    if (!mpMxflibTrack) {
        QEMMXF_ERROR("QemMxf::MxfTrack::GetTrackId", "!mpMxflibTrack");
        return 0;
    }
    return mpMxflibTrack->GetUInt(mxflib::TrackID_UL, 0);
}

MxfComponent* MxfTrack::AddComponent(std::unique_ptr<MxfComponent> component)
{
    return mComponents.Add(std::move(component));
}

bool MxfTrack::GenerateMxflibObjects(MxfPackage*, const MxfParameterSet& rParameterSet)
{
    static const char* const kFunction = "QemMxf::MxfTrack::GenerateMxflibObjects";
    return Guarded(kSource, kFunction, [&] {
        if (!mpMxflibTrack) {
            QEMMXF_ERROR(kFunction, "!mpMxflibTrack");
            return false;
        }
        mpMxflibTrack->SetString(mxflib::TrackName_UL, mName);
        // The ID flows either way: a wanted one is written to the MXFLib track, while 0 takes over
        // the one found there. If that is 3, mTrackId becomes 3 and a later Generate writes 3
        // again.
        if (mTrackId != 0)
            mpMxflibTrack->SetUInt(mxflib::TrackID_UL, mTrackId);
        else
            mTrackId = mpMxflibTrack->GetUInt(mxflib::TrackID_UL, 0);
        // A failure leaves the components before this one already generated; nothing is rolled
        // back.
        for (std::size_t i = 0; i < mComponents.size(); ++i) {
            if (!mComponents[i]->GenerateMxflibObjects(this, rParameterSet)) {
                QEMMXF_ERROR(kFunction, "!components[i]->GenerateMxflibObjects( this, rParameterSet )");
                return false;
            }
        }
        return true;
    });
}

bool MxfTrack::ArrangeMxflibObjects()
{
    static const char* const kFunction = "QemMxf::MxfTrack::ArrangeMxflibObjects";
    return Guarded(kSource, kFunction, [&] {
        for (std::size_t i = 0; i < mComponents.size(); ++i) {
            if (!mComponents[i]->ArrangeMxflibObjects()) {
                QEMMXF_ERROR(kFunction, "!components[i]->ArrangeMxflibObjects( )");
                return false;
            }
        }
        return true;
    });
}

bool MxfTrack::FinalizeMxflibObjects()
{
    static const char* const kFunction = "QemMxf::MxfTrack::FinalizeMxflibObjects";
    return Guarded(kSource, kFunction, [&] {
        for (std::size_t i = 0; i < mComponents.size(); ++i) {
            if (!mComponents[i]->FinalizeMxflibObjects()) {
                QEMMXF_ERROR(kFunction, "!components[i]->FinalizeMxflibObjects( )");
                return false;
            }
        }
        return true;
    });
}

bool MxfTrack::Parse(const mxflib::TrackPtr& pTrack)
{
    static const char* const kFunction = "QemMxf::MxfTrack::Parse";
    return Guarded(kSource, kFunction, [&] {
        if (!pTrack) {
            QEMMXF_ERROR(kFunction, "!pTrack");
            return false;
        }
        mTrackNumber = pTrack->GetUInt(mxflib::TrackNumber_UL, 0);
        mName = pTrack->GetString(mxflib::TrackName_UL, "");
        mTrackId = pTrack->GetUInt(mxflib::TrackID_UL, 0);
        for (const mxflib::ComponentPtr& component : pTrack->Components) {
            // The first matching class wins. A known kind whose Add method the concrete track does
            // not override reaches the refusing base version and fails the whole Parse, whereas an
            // unknown kind is only logged and skipped.
            if (component->IsA(mxflib::SourceClip_UL)) {
                if (!AddSourceClip(component)) {
                    QEMMXF_ERROR(kFunction, "AddSourceClip() failed");
                    return false;
                }
            } else if (component->IsA(mxflib::TimecodeComponent_UL)) {
                if (!AddTimecodeComponent(component)) {
                    QEMMXF_ERROR(kFunction, "AddTimecodeComponent() failed");
                    return false;
                }
            } else if (component->IsA(mxflib::DMSegment_UL)) {
                if (!AddDmSegment(component)) {
                    QEMMXF_ERROR(kFunction, "AddDmSegment() failed");
                    return false;
                }
            } else if (component->IsA(mxflib::Filler_UL)) {
                if (!AddFiller(component)) {
                    QEMMXF_ERROR(kFunction, "AddFiller() failed");
                    return false;
                }
            } else {
                QEMMXF_ERROR(kFunction, "Unknown component type. Ignoring.");
            }
        }
        // Set last, so a failed Parse leaves mpMxflibTrack as it was, although the fields and the
        // components added so far stay changed.
        mpMxflibTrack = pTrack;
        return true;
    });
}

// Reached when Parse meets a source clip on a track class without an override; the false result
// ends that Parse. The three methods below work the same way for their kinds.
bool MxfTrack::AddSourceClip(const mxflib::ComponentPtr&)
{
    QEMMXF_ERROR("QemMxf::MxfTrack::AddSourceClip", "MxfTrack::AddSourceClip should not be called directly");
    return false;
}

bool MxfTrack::AddTimecodeComponent(const mxflib::ComponentPtr&)
{
    QEMMXF_ERROR("QemMxf::MxfTrack::AddTimecodeComponent",
                 "MxfTrack::AddTimecodeComponent should not be called directly");
    return false;
}

bool MxfTrack::AddDmSegment(const mxflib::ComponentPtr&)
{
    QEMMXF_ERROR("QemMxf::MxfTrack::AddDmSegment", "MxfTrack::AddDmSegment should not be called directly");
    return false;
}

bool MxfTrack::AddFiller(const mxflib::ComponentPtr&)
{
    QEMMXF_ERROR("QemMxf::MxfTrack::AddFiller", "MxfTrack::AddFiller should not be called directly");
    return false;
}

bool MxfTimeTrack::Parse(const mxflib::TrackPtr& pTrack)
{
    static const char* const kFunction = "QemMxf::MxfTimeTrack::Parse";
    return Guarded(kSource, kFunction, [&] {
        if (!MxfTrack::Parse(pTrack)) {
            QEMMXF_ERROR(kFunction, "!MxfTrack::Parse( pTrack ");
            return false;
        }
        // Without an EditRate child the present mEditRate stays. A child that lacks its members
        // reads as 0/1, the value IsUnset recognises.
        mxflib::MDObjectPtr rate = pTrack->Child(mxflib::EditRate_UL);
        if (rate) {
            mEditRate.Numerator = rate->GetInt("Numerator", 0);
            mEditRate.Denominator = rate->GetInt("Denominator", 1);
        }
        return true;
    });
}

bool MxfTimeTrack::UpdateEditRate()
{
    static const char* const kFunction = "QemMxf::MxfTimeTrack::UpdateEditRate";
    return Guarded(kSource, kFunction, [&] {
        if (!mpMxflibTrack) {
            QEMMXF_ERROR(kFunction, "!mpMxflibTrack");
            return false;
        }
        mxflib::MDObjectPtr rate = mpMxflibTrack->AddChild(mxflib::EditRate_UL);
        if (!rate) {
            QEMMXF_ERROR(kFunction, "mpMxflibTrack->AddChild( EditRate_UL ) failed");
            return false;
        }
        rate->SetInt("Numerator", mEditRate.Numerator);
        rate->SetInt("Denominator", mEditRate.Denominator);
        return true;
    });
}

} // namespace QemMxf
