// The header-metadata model of a partition: the material package and the
// file packages, turned into an MXFLib Preface (Generate, Arrange,
// Finalize) or filled from one (Parse). Packages are generated material
// package first and arranged and finalized file packages first, because
// material-package tracks take their lengths from the file-package tracks
// they play.
#pragma once

#include "libqemmxf/MxfFilePackage.h"
#include "libqemmxf/MxfMaterialPackage.h"
#include "platform/mxflib/Partition.h"

#include <memory>
#include <vector>

namespace QemMxf {

class MxfMetadata {
public:
    MxfMetadata();
    ~MxfMetadata();
    MxfMetadata(const MxfMetadata&) = delete;
    MxfMetadata& operator=(const MxfMetadata&) = delete;

    void SetMaterialPackage(std::unique_ptr<MxfMaterialPackage> package);
    MxfMaterialPackage* GetMaterialPackage() const { return mpMaterialPackage.get(); }
    // Takes the package; returns its index.
    int AddFilePackage(std::unique_ptr<MxfFilePackage> package);
    MxfFilePackage* GetFilePackage(std::size_t index) const;
    std::vector<MxfFilePackage*> GetFilePackages() const;
    std::unique_ptr<MxfFilePackage> DetachFilePackage(std::size_t index);
    void SetPrimaryPackage(MxfPackage* package);
    // The package of that UMID (material package first); null for none.
    MxfPackage* FindPackage(const mxflib::UMIDPtr& umid) const;
    // Points the first source clip of the track that names a file-package
    // track at that track.
    void SetUpSourceClipReferences(MxfMpTrack* pMpTrack);

    const mxflib::MetadataPtr& GetMxflibMetadata() const { return mpMxflibMetadata; }
    void SetEssenceContainers(const std::vector<mxflib::ULPtr>& labels) { mEssenceContainers = labels; }
    std::vector<mxflib::ULPtr> GetEssenceContainers() const { return mEssenceContainers; }

    bool GenerateMxflibObjects(const mxflib::PartitionPtr& pPartition, const MxfParameterSet& rParameterSet);
    bool ArrangeMxflibObjects();
    bool FinalizeMxflibObjects();
    bool Parse(const mxflib::MetadataPtr& pMetadata);

private:
    void ShareTimecodeBreaks();

    mxflib::MetadataPtr mpMxflibMetadata;
    std::unique_ptr<MxfMaterialPackage> mpMaterialPackage;
    std::vector<std::unique_ptr<MxfFilePackage>> mFilePackages;
    MxfPackage* mpPrimaryPackage = nullptr;
    std::vector<mxflib::ULPtr> mEssenceContainers;
    std::vector<mxflib::ULPtr> mDmSchemes;
};

} // namespace QemMxf
