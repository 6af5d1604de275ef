// Tracks of the object model: the base and tracks with an edit rate.
#pragma once

#include "libqemmxf/MxfChildList.h"
#include "libqemmxf/MxfComponent.h"

#include <string>
#include <vector>

namespace QemMxf {

class MxfPackage;

class MxfTrack {
public:
    explicit MxfTrack(const std::string& name) : mName(name) {}
    virtual ~MxfTrack();
    MxfTrack(const MxfTrack&) = delete;
    MxfTrack& operator=(const MxfTrack&) = delete;

    // The base part: TrackName, TrackID and the components' Generate; each
    // concrete track makes its MXFLib track first.
    virtual bool GenerateMxflibObjects(MxfPackage* pPackage, const MxfParameterSet& rParameterSet);
    virtual bool ArrangeMxflibObjects();
    virtual bool FinalizeMxflibObjects();
    virtual bool Parse(const mxflib::TrackPtr& pTrack);
    // Parse-time adds of components; the base refuses them.
    virtual bool AddSourceClip(const mxflib::ComponentPtr& pComponent);
    virtual bool AddTimecodeComponent(const mxflib::ComponentPtr& pComponent);
    virtual bool AddDmSegment(const mxflib::ComponentPtr& pComponent);
    virtual bool AddFiller(const mxflib::ComponentPtr& pComponent);

    const mxflib::TrackPtr& GetMxflibTrack() const { return mpMxflibTrack; }
    // The TrackID of the MXFLib track (0 when there is none).
    mxflib::UInt32 GetTrackId() const;
    // Adds a component at the end; returns it (null for none).
    MxfComponent* AddComponent(std::unique_ptr<MxfComponent> component);
    std::size_t GetComponentCount() const { return mComponents.size(); }
    MxfComponent* GetComponent(std::size_t index) const { return mComponents[index]; }
    template <class C>
    std::vector<C*> GetComponents() const
    {
        return mComponents.template OfClass<C>();
    }
    template <class C>
    C* GetComponent(std::size_t n) const
    {
        return mComponents.template NthOfClass<C>(n);
    }

    const std::string& GetName() const { return mName; }
    void SetName(const std::string& name) { mName = name; }
    mxflib::UInt32 GetTrackNumber() const { return mTrackNumber; }
    void SetTrackNumber(mxflib::UInt32 number) { mTrackNumber = number; }
    // The TrackID to write (0: let MXFLib assign one).
    mxflib::UInt32 GetWantedTrackId() const { return mTrackId; }
    void SetTrackId(mxflib::UInt32 id) { mTrackId = id; }

protected:
    mxflib::TrackPtr mpMxflibTrack;
    mxflib::UInt32 mTrackNumber = 0;
    std::string mName;
    mxflib::UInt32 mTrackId = 0;
    MxfChildList<MxfComponent> mComponents;
};

class MxfTimeTrack : public MxfTrack {
public:
    using MxfTrack::MxfTrack;

    bool Parse(const mxflib::TrackPtr& pTrack) override;
    virtual mxflib::Int64 GetComponentLength() = 0;

    // Writes mEditRate into the MXFLib track's EditRate.
    bool UpdateEditRate();
    mxflib::Rational GetEditRate() const { return mEditRate; }
    void SetEditRate(mxflib::Rational rate) { mEditRate = rate; }

protected:
    static bool IsUnset(mxflib::Rational rate) { return rate.Numerator == 0 && rate.Denominator == 1; }
    mxflib::Rational mEditRate;
};

// n edit units at rate a as edit units at rate b: n x (a_den x b_num) /
// (a_num x b_den) + 0.5, truncated; a zero divisor counts as 1.
mxflib::Int64 ConvertEditUnits(mxflib::Int64 n, mxflib::Rational a, mxflib::Rational b);

} // namespace QemMxf
