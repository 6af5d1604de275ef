// Packages of the object model. A package owns its tracks, which stand in
// class order; it keeps the MXFLib package that Generate makes or Parse
// takes over, its UMID and material type.
#pragma once

#include "libqemmxf/MxfTrack.h"

#include <string>
#include <vector>

namespace QemMxf {

class MxfMetadata;

class MxfPackage {
public:
    MxfPackage();
    virtual ~MxfPackage();
    MxfPackage(const MxfPackage&) = delete;
    MxfPackage& operator=(const MxfPackage&) = delete;

    // The base part: the tracks' Generate and the DM scheme list; each
    // package class makes its MXFLib package first.
    virtual bool GenerateMxflibObjects(MxfMetadata* pMetadata, const MxfParameterSet& rParameterSet);
    virtual bool ArrangeMxflibObjects();
    virtual bool FinalizeMxflibObjects();
    virtual bool Parse(const mxflib::PackagePtr& pPackage);
    virtual bool MakeUmid();
    // Parse-time adds of tracks.
    virtual bool AddPictureEssenceTrack(const mxflib::TrackPtr& pTrack) = 0;
    virtual bool AddSoundEssenceTrack(const mxflib::TrackPtr& pTrack) = 0;
    virtual bool AddDataEssenceTrack(const mxflib::TrackPtr& pTrack) = 0;
    virtual bool AddTimecodeTrack(const mxflib::TrackPtr& pTrack);
    virtual bool AddDmStaticTrack(const mxflib::TrackPtr& pTrack);
    virtual bool AddDmTimelineTrack(const mxflib::TrackPtr& pTrack);

    // Adds a track in class order and owns it; returns it (null for none,
    // logged).
    MxfTrack* AddTrack(std::unique_ptr<MxfTrack> pTrack);
    bool SetMaterialId(const mxflib::UInt8* id16);
    const mxflib::PackagePtr& GetMxflibPackage() const { return mpMxflibPackage; }
    const mxflib::UMIDPtr& GetUmid() const { return mpUmid; }
    const mxflib::UUIDPtr& GetMaterialId() const { return mpMaterialId; }
    const std::vector<mxflib::ULPtr>& GetDmSchemes() const { return mDmSchemes; }
    mxflib::UInt8 GetMaterialType() const { return mMaterialType; }
    void SetMaterialType(mxflib::UInt8 type) { mMaterialType = type; }
    const std::string& GetName() const { return mName; }
    void SetName(const std::string& name) { mName = name; }

    std::size_t GetTrackCount() const { return mTracks.size(); }
    MxfTrack* GetTrack(std::size_t index) const { return mTracks[index]; }
    template <class C>
    std::vector<C*> GetTracks() const
    {
        return mTracks.template OfClass<C>();
    }
    template <class C>
    C* GetTrack(std::size_t n) const
    {
        return mTracks.template NthOfClass<C>(n);
    }

protected:
    bool AddParsedTrack(std::unique_ptr<MxfTrack> track, const mxflib::TrackPtr& pTrack, const char* function,
                        const char* allocationText);

    mxflib::PackagePtr mpMxflibPackage;
    mxflib::UMIDPtr mpUmid;
    std::string mName;
    mxflib::UInt8 mMaterialType = 0x0F;
    mxflib::UUIDPtr mpMaterialId;
    std::vector<mxflib::ULPtr> mDmSchemes;
    MxfChildList<MxfTrack> mTracks;
};

} // namespace QemMxf
