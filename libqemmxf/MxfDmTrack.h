// Descriptive-metadata tracks and components of the object model: a
// static DM track holds DM segments that apply to the whole package; a
// timeline DM track holds timed DM segments and fillers in timeline order.
// A DM segment points to a framework that fills its DM set; the writer
// flavours keep their frameworks, a segment read from a file owns the one
// its parse made.
#pragma once

#include "libqemmxf/MxfFramework.h"
#include "libqemmxf/MxfTrack.h"

#include <memory>
#include <vector>

namespace QemMxf {

class MxfDmSegment : public MxfComponent {
public:
    explicit MxfDmSegment(MxfFramework* framework = nullptr) : mpFramework(framework) {}
    ~MxfDmSegment() override;
    bool GenerateMxflibObjects(MxfTrack* pTrack, const MxfParameterSet& rParameterSet) override;
    bool FinalizeMxflibObjects() override;
    bool Parse(const mxflib::ComponentPtr& pComponent) override;
    MxfFramework* GetFramework() const { return mpFramework; }
    void SetFramework(MxfFramework* framework) { mpFramework = framework; }

protected:
    // Adds the MXFLib segment (start and duration as given, -1 not written)
    // without TrackIDs, and lets the framework make its set.
    bool Generate(MxfTrack* pTrack, const MxfParameterSet& rParameterSet, mxflib::Int64 start,
                  mxflib::Int64 duration, const char* function);

    MxfFramework* mpFramework;
    std::unique_ptr<MxfFramework> mpParsedFramework;
};

class MxfDmTimeSegment : public MxfDmSegment {
public:
    using MxfDmSegment::MxfDmSegment;
    bool GenerateMxflibObjects(MxfTrack* pTrack, const MxfParameterSet& rParameterSet) override;
    bool Parse(const mxflib::ComponentPtr& pComponent) override;
    mxflib::Int64 GetEventStart() const { return mEventStart; }
    void SetEventStart(mxflib::Int64 start) { mEventStart = start; }
    mxflib::Int64 GetDuration() const { return mDuration; }
    void SetDuration(mxflib::Int64 duration) { mDuration = duration; }

private:
    mxflib::Int64 mEventStart = -1;
    mxflib::Int64 mDuration = -1;
};

class MxfFiller : public MxfTimeComponent {
public:
    MxfFiller() = default;
    explicit MxfFiller(mxflib::Int64 length) { mLength = length; }
    bool GenerateMxflibObjects(MxfTrack* pTrack, const MxfParameterSet& rParameterSet) override;
};

class MxfDmStaticTrack : public MxfTrack {
public:
    MxfDmStaticTrack() : MxfTrack("Dm static track (coarse)") {}
    explicit MxfDmStaticTrack(const std::string& name) : MxfTrack(name) {}
    bool GenerateMxflibObjects(MxfPackage* pPackage, const MxfParameterSet& rParameterSet) override;
    bool AddDmSegment(const mxflib::ComponentPtr& pComponent) override;
};

class MxfDmTimelineTrack : public MxfTimeTrack {
public:
    MxfDmTimelineTrack() : MxfTimeTrack("Dm timeline track (coarse)") {}
    explicit MxfDmTimelineTrack(const std::string& name) : MxfTimeTrack(name) {}
    bool GenerateMxflibObjects(MxfPackage* pPackage, const MxfParameterSet& rParameterSet) override;
    bool AddDmSegment(const mxflib::ComponentPtr& pComponent) override;
    bool AddFiller(const mxflib::ComponentPtr& pComponent) override;
    // Lengths of the fillers plus durations of the time segments.
    mxflib::Int64 GetComponentLength() override;
};

// The DM scheme labels of the frameworks of a DM track's segments, in
// segment order; empty for other tracks.
std::vector<mxflib::ULPtr> DmSchemesOfTrack(const MxfTrack* track);

} // namespace QemMxf
