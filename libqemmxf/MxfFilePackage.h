// The file package of the object model: its essence tracks with their
// descriptors and essence sources, the joined descriptor, the essence
// container labels and the material type.
#pragma once

#include "libqemmxf/MxfPackage.h"
#include "platform/mxflib/Essence.h"

#include <string>
#include <vector>

namespace QemMxf {

class MxfEssenceSource;

class MxfFpSourceClip : public MxfSourceClip {
public:
    bool FinalizeMxflibObjects() override;
};

class MxfFpTrack : public MxfTimeTrack {
public:
    MxfFpTrack(const std::string& name, const mxflib::EssenceSourcePtr& source, const mxflib::MDObjectPtr& descriptor);
    MxfFpTrack(const std::string& name, MxfParseForm);
    ~MxfFpTrack() override;

    bool ArrangeMxflibObjects() override;
    bool FinalizeMxflibObjects() override;
    bool AddSourceClip(const mxflib::ComponentPtr& pComponent) override;
    // The length of the first FP source clip (0, logged, without one).
    mxflib::Int64 GetComponentLength() override;
    virtual void SetStreamIndex(mxflib::Int32 index) { mStreamIndex = index; }
    // Adds a Locators batch with a NetworkLocator of mLocatorUrl to the
    // descriptor.
    virtual void AddLocatorToDescriptor();

    // The descriptor's EssenceContainer; empty (logged) when missing.
    mxflib::ULPtr GetEssenceContainerUl();
    bool DescriptorHas(const mxflib::UL& property);
    const mxflib::MDObjectPtr& GetDescriptor() const { return mpDescriptor; }
    void SetDescriptor(const mxflib::MDObjectPtr& descriptor) { mpDescriptor = descriptor; }
    const std::string& GetLocatorUrl() const { return mLocatorUrl; }
    void SetLocatorUrl(const std::string& url) { mLocatorUrl = url; }
    mxflib::Int32 GetStreamIndex() const { return mStreamIndex; }
    const mxflib::EssenceSourcePtr& GetEssenceSource() const { return mpEssenceSource; }
    // The source as the library's essence source; null for another kind.
    MxfEssenceSource* GetMxfEssenceSource() const;

protected:
    // Common part of the kind classes' Generate.
    bool Generate(MxfPackage* pPackage, const MxfParameterSet& rParameterSet, mxflib::Rational defaultRate,
                  int kind);

    mxflib::Int32 mStreamIndex = -1;
    mxflib::EssenceSourcePtr mpEssenceSource;
    mxflib::MDObjectPtr mpDescriptor;
    std::string mLocatorUrl;
};

class MxfFpPictureEssenceTrack : public MxfFpTrack {
public:
    MxfFpPictureEssenceTrack(const mxflib::EssenceSourcePtr& source, const mxflib::MDObjectPtr& descriptor);
    explicit MxfFpPictureEssenceTrack(MxfParseForm);
    bool GenerateMxflibObjects(MxfPackage* pPackage, const MxfParameterSet& rParameterSet) override;
};

class MxfFpSoundEssenceTrack : public MxfFpTrack {
public:
    MxfFpSoundEssenceTrack(const mxflib::EssenceSourcePtr& source, const mxflib::MDObjectPtr& descriptor);
    explicit MxfFpSoundEssenceTrack(MxfParseForm);
    bool GenerateMxflibObjects(MxfPackage* pPackage, const MxfParameterSet& rParameterSet) override;
};

class MxfFpDataEssenceTrack : public MxfFpTrack {
public:
    MxfFpDataEssenceTrack(const mxflib::EssenceSourcePtr& source, const mxflib::MDObjectPtr& descriptor);
    explicit MxfFpDataEssenceTrack(MxfParseForm);
    bool GenerateMxflibObjects(MxfPackage* pPackage, const MxfParameterSet& rParameterSet) override;
};

class MxfFilePackage : public MxfPackage {
public:
    MxfFilePackage();
    ~MxfFilePackage() override;

    bool GenerateMxflibObjects(MxfMetadata* pMetadata, const MxfParameterSet& rParameterSet) override;
    bool FinalizeMxflibObjects() override;
    bool Parse(const mxflib::PackagePtr& pPackage) override;
    bool AddPictureEssenceTrack(const mxflib::TrackPtr& pTrack) override;
    bool AddSoundEssenceTrack(const mxflib::TrackPtr& pTrack) override;
    bool AddDataEssenceTrack(const mxflib::TrackPtr& pTrack) override;
    // The UMID material type from the essence tracks.
    virtual mxflib::UInt8 UpdateMaterialType();

    // The FP track whose MXFLib track has that TrackID; null for none.
    MxfFpTrack* GetFpTrackById(mxflib::UInt32 trackId) const;
    bool HasLocatorUrl() const;
    std::vector<mxflib::ULPtr> GetEssenceContainers() const { return mEssenceContainers; }

private:
    std::vector<mxflib::ULPtr> mEssenceContainers;
};

} // namespace QemMxf
