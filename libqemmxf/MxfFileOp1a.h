// The OP1a writer flavour: one material package, one file package with at
// most one picture track, any number of sound tracks and at most one data
// (ANC) track, all essence in one body stream of the generic container, an
// optional system item per content package, and index tables chosen from
// the kind of essence. Picture or data essence is frame wrapped, sound
// alone clip wrapped. The other OP1a flavours derive from it and replace
// single phases.
#pragma once

#include "libqemmxf/MxfFile.h"

namespace QemMxf {

class MxfFileOp1a : public MxfFile {
public:
    MxfFileOp1a();
    ~MxfFileOp1a() override;

    bool PrepareEssenceSources(const EditUnitData& video, const EditUnitData& audio, const EditUnitData& anc) override;
    bool PrepareFileStructure() override;
    bool PrepareBodyWriter() override;
    bool PrepareIndexing() override;

    // The material number of the file package; null changes nothing.
    void SetMaterialId(const mxflib::UInt8* id16);

    // The asset identifier of an essence component (AS-02, IMF, timed text,
    // side files): the material number of its file package UMID, which a
    // bundle and a packing list name it by. Set before the first Write;
    // without it the file makes its own.
    void SetAssetId(const mxflib::UInt8* id16) { SetMaterialId(id16); }
    bool HasAssetId() const { return mHasMaterialId; }
    const mxflib::UInt8* GetAssetId() const { return mMaterialId; }

    // ST 330 material type of two packages combined: two of one class give
    // the class's code for several components, different classes mixed
    // (13), a value outside 5 to 13 not identified (15).
    static mxflib::UInt8 CombineMaterialTypes(mxflib::UInt8 a, mxflib::UInt8 b);

    bool CreatePictureEssenceTrack(MxfMaterialPackage* pMatPackage, MxfFilePackage* pFilePackage,
                                   const mxflib::MDObjectPtr& pDescriptor, const mxflib::EssenceSourcePtr& pEssenceSource);
    bool CreateSoundEssenceTrack(MxfMaterialPackage* pMatPackage, MxfFilePackage* pFilePackage,
                                 const mxflib::MDObjectPtr& pDescriptor, const mxflib::EssenceSourcePtr& pEssenceSource);
    bool CreateDataEssenceTrack(MxfMaterialPackage* pMatPackage, MxfFilePackage* pFilePackage,
                                const mxflib::MDObjectPtr& pDescriptor, const mxflib::EssenceSourcePtr& pEssenceSource);

    // Set by the owners before the first Write.
    bool mHasMaterialId = false;
    mxflib::UInt8 mMaterialId[16] = {};
    bool mRepeatedIndex = false;
    bool mNoBasePartition = false;
    bool mAncWriteOrder = true;
    bool mMakeUmid = false;

    // -- queries for owners and tests
    MxfPartition* GetBasePartition() const { return mpBasePartition.get(); }
    MxfPartition* GetFooterPartition() const { return mpFooterPartition.get(); }
    mxflib::QEMBodyWriter* GetBodyWriter() const { return mpBodyWriter.get(); }
    mxflib::BodyStreamPtr GetBodyStream() const { return mpBodyStream; }
    const mxflib::EssenceSourcePtr& GetSystemSource() const { return mpSystemSource; }
    mxflib::Int32 GetWrapping() const { return mWrapping; }
    bool GetForceBer4() const { return mForceBer4; }

protected:
    bool CreateEssenceTrack(int kind, MxfMaterialPackage* pMatPackage, MxfFilePackage* pFilePackage,
                            const mxflib::MDObjectPtr& pDescriptor, const mxflib::EssenceSourcePtr& pEssenceSource);
    // Makes the stream's index manager for the index SID (CBR with the
    // edit-unit byte count when that is not 0) and hands it to picture
    // source 0.
    void CreateIndexManager(const mxflib::BodyStreamPtr& stream, mxflib::UInt32 cbrBytes);
    // Bytes of one edit unit of the stream as the CBR index counts them:
    // the main source's essence bytes for clip wrapping, the sum of every
    // element with its key, length and fill for frame wrapping.
    mxflib::UInt32 StreamBytesPerEditUnit(const mxflib::BodyStreamPtr& stream);
    mxflib::BodyStreamPtr FindBodyStream() const { return mpBodyStream; }

    mxflib::BodyStreamPtr mpBodyStream;
};

} // namespace QemMxf
