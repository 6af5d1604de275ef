// Timecode tracks and timecode components of the object model.
#pragma once

#include "libqemmxf/MxfTrack.h"
#include "libqemmxf/TimecodeComponents.h"

namespace QemMxf {

class MxfTimecodeComponent : public MxfTimeComponent {
public:
    bool GenerateMxflibObjects(MxfTrack* pTrack, const MxfParameterSet& rParameterSet) override;
    bool FinalizeMxflibObjects() override;
    bool Parse(const mxflib::ComponentPtr& pComponent) override;

    mxflib::UInt8 GetDropFrame() const { return mDropFrame; }
    mxflib::UInt16 GetRoundedTimecodeBase() const { return mRoundedTimecodeBase; }

private:
    mxflib::UInt8 mDropFrame = 0;
    mxflib::UInt16 mRoundedTimecodeBase = 0;
};

class MxfTimecodeTrack : public MxfTimeTrack {
public:
    // With one timecode component.
    MxfTimecodeTrack();
    explicit MxfTimecodeTrack(MxfParseForm);

    bool GenerateMxflibObjects(MxfPackage* pPackage, const MxfParameterSet& rParameterSet) override;
    bool FinalizeMxflibObjects() override;
    bool AddTimecodeComponent(const mxflib::ComponentPtr& pComponent) override;
    // The length of the first time component, -1 without one.
    mxflib::Int64 GetComponentLength() override;
    // Sets the length of the first time component (nothing without one).
    virtual void SetComponentLength(mxflib::Int64 length);

    MxfTimecodeComponent* GetTimecodeComponent(std::size_t n) const { return GetComponent<MxfTimecodeComponent>(n); }

    // The writer's timecode runs (not owned) and the most components the
    // track may write of them.
    void SetTimecodeComponents(const TimecodeComponents* components, mxflib::Int32 maxComponents)
    {
        mpTimecodeComponents = components;
        mMaxTimecodeComponents = maxComponents;
    }
    const TimecodeComponents* GetTimecodeComponents() const { return mpTimecodeComponents; }
    mxflib::Int32 GetMaxTimecodeComponents() const { return mMaxTimecodeComponents; }

private:
    const TimecodeComponents* mpTimecodeComponents = nullptr;
    mxflib::Int32 mMaxTimecodeComponents = 0;
};

// The length a package's timecode track gets from the package's reference
// length and rate: as it is at the same rate or without a known rate,
// else converted to the timecode rate. An unknown length (-1) stays
// unknown.
mxflib::Int64 TimecodeLengthFor(mxflib::Int64 length, mxflib::Rational reference, mxflib::Rational timecodeRate);

} // namespace QemMxf
