// The material package of the object model and its tracks, whose source
// clips play file-package tracks.
#pragma once

#include "libqemmxf/MxfPackage.h"

namespace QemMxf {

class MxfFpTrack;

// MxfMetadata resolves the clip's source package ID and source track ID into the track pointer
// kept here, once all packages have been parsed.
class MxfMpSourceClip : public MxfSourceClip {
public:
    bool ArrangeMxflibObjects() override;
    bool FinalizeMxflibObjects() override;

    // The file-package track this clip plays (not owned).
    void SetFpTrack(MxfFpTrack* track) { mpFpTrack = track; }
    MxfFpTrack* GetFpTrack() const { return mpFpTrack; }

private:
    // Null until SetFpTrack is called, as MxfMetadata::SetUpSourceClipReferences does for a clip
    // it can resolve, so test it before use. The track belongs to a file package, and the pointer
    // is valid no longer than that package.
    MxfFpTrack* mpFpTrack = nullptr;
};

class MxfMpTrack : public MxfTimeTrack {
public:
    using MxfTimeTrack::MxfTimeTrack;
    ~MxfMpTrack() override;

    bool FinalizeMxflibObjects() override;
    bool AddSourceClip(const mxflib::ComponentPtr& pComponent) override;
    // The sum of the lengths of the MP source clips; -1 without one.
    mxflib::Int64 GetComponentLength() override;

    // Returned by value, so the vector is a snapshot: clips added later are missing from it, and
    // the pointers in it are borrowed.
    std::vector<MxfMpSourceClip*> GetSourceClips() const { return GetComponents<MxfMpSourceClip>(); }

protected:
    // Takes what GenerateMxflibObjects of the picture, sound and data tracks receives, plus a rate
    // and a kind that those signatures do not carry.
    bool Generate(MxfPackage* pPackage, const MxfParameterSet& rParameterSet, mxflib::Rational defaultRate,
                  int kind);
};

class MxfMpPictureEssenceTrack : public MxfMpTrack {
public:
    MxfMpPictureEssenceTrack();
    // The tag argument selects this constructor by overload. MxfPackage::AddTimecodeTrack passes
    // the same kind of tag for a track that is about to be parsed.
    explicit MxfMpPictureEssenceTrack(MxfParseForm);
    bool GenerateMxflibObjects(MxfPackage* pPackage, const MxfParameterSet& rParameterSet) override;
};

class MxfMpSoundEssenceTrack : public MxfMpTrack {
public:
    MxfMpSoundEssenceTrack();
    explicit MxfMpSoundEssenceTrack(MxfParseForm);
    bool GenerateMxflibObjects(MxfPackage* pPackage, const MxfParameterSet& rParameterSet) override;
};

class MxfMpDataEssenceTrack : public MxfMpTrack {
public:
    MxfMpDataEssenceTrack();
    explicit MxfMpDataEssenceTrack(MxfParseForm);
    bool GenerateMxflibObjects(MxfPackage* pPackage, const MxfParameterSet& rParameterSet) override;
};

// Supplies the three essence-track adds that MxfPackage leaves pure virtual and that
// MxfPackage::Parse calls by track type. Arrange, Parse and the timecode and descriptive-metadata
// adds are inherited.
class MxfMaterialPackage : public MxfPackage {
public:
    MxfMaterialPackage();
    ~MxfMaterialPackage() override;

    bool GenerateMxflibObjects(MxfMetadata* pMetadata, const MxfParameterSet& rParameterSet) override;
    bool FinalizeMxflibObjects() override;
    bool AddPictureEssenceTrack(const mxflib::TrackPtr& pTrack) override;
    bool AddSoundEssenceTrack(const mxflib::TrackPtr& pTrack) override;
    bool AddDataEssenceTrack(const mxflib::TrackPtr& pTrack) override;
};

} // namespace QemMxf
