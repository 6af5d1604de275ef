// Structural components of the object model: the base, components with a
// start and a length, and source clips.
#pragma once

#include "libqemmxf/MxfParameterSet.h"
#include "platform/mxflib/Metadata.h"

namespace QemMxf {

class MxfTrack;

// Selects the constructor form of a track that a parse fills: it makes no
// default components and names the track "... (coarse)".
struct MxfParseForm {};
constexpr MxfParseForm kMxfParseForm{};

class MxfComponent {
public:
    MxfComponent() = default;
    virtual ~MxfComponent();
    MxfComponent(const MxfComponent&) = delete;
    MxfComponent& operator=(const MxfComponent&) = delete;

    virtual bool GenerateMxflibObjects(MxfTrack* pTrack, const MxfParameterSet& rParameterSet) = 0;
    virtual bool ArrangeMxflibObjects();
    virtual bool FinalizeMxflibObjects();
    virtual bool Parse(const mxflib::ComponentPtr& pComponent);

    const mxflib::ComponentPtr& GetMxflibComponent() const { return mpMxflibComponent; }

protected:
    mxflib::ComponentPtr mpMxflibComponent;
};

class MxfTimeComponent : public MxfComponent {
public:
    bool Parse(const mxflib::ComponentPtr& pComponent) override;
    virtual mxflib::Int64 GetLength();
    virtual void SetLength(mxflib::Int64 length);

    mxflib::Int64 GetStartPosition() const { return mStartPosition; }
    void SetStartPosition(mxflib::Int64 position) { mStartPosition = position; }

protected:
    mxflib::Int64 mStartPosition = 0;
    mxflib::Int64 mLength = -1;
};

class MxfSourceClip : public MxfTimeComponent {
public:
    bool GenerateMxflibObjects(MxfTrack* pTrack, const MxfParameterSet& rParameterSet) override;

    // SourcePackageID and SourceTrackID of the MXFLib clip.
    mxflib::UMIDPtr GetSourcePackageID();
    mxflib::UInt32 GetSourceTrackID();
};

} // namespace QemMxf
