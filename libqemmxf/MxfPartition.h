// The model of one partition of an MXF file the writer writes: its kind
// and statuses (first written and final), its KLV alignment grid, the
// filler reserved behind its metadata and the header-metadata model it
// carries. Generate makes the MXFLib pack and metadata, Arrange and
// Finalize run the model's phases, Parse takes an existing partition back.
//
// Statuses: 1 open incomplete, 2 open complete, 3 closed incomplete, 4
// closed complete, written into byte 14 of the pack key as 0x01, 0x03,
// 0x02, 0x04.
#pragma once

#include "libqemmxf/MxfMetadata.h"

#include <memory>

namespace QemMxf {

class MxfPartition {
public:
    enum Kind { KindUnknown = 0, KindHeader = 1, KindBody = 2, KindFooter = 3 };

    MxfPartition(mxflib::Int32 kind, mxflib::Int32 status, mxflib::Int32 finalStatus, mxflib::Int64 kagSize);
    ~MxfPartition();
    MxfPartition(const MxfPartition&) = delete;
    MxfPartition& operator=(const MxfPartition&) = delete;

    void SetMetadata(std::unique_ptr<MxfMetadata> metadata, bool writeMetadata);
    MxfMetadata* GetMetadata() const { return mpMetadata.get(); }
    void SetPadding(mxflib::UInt32 padding) { mPadding = padding; }
    mxflib::UInt32 GetPadding() const { return mPadding; }
    bool GetWriteMetadata() const { return mWriteMetadata; }
    mxflib::Int32 GetKind() const { return mKind; }
    mxflib::Int32 GetStatus() const { return mStatus; }
    mxflib::Int32 GetFinalStatus() const { return mFinalStatus; }
    mxflib::Int64 GetKagSize() const { return mKagSize; }
    const mxflib::PartitionPtr& GetMxflibPartition() const { return mpMxflibPartition; }

    bool GenerateMxflibObjects(const MxfParameterSet& rParameterSet);
    bool ArrangeMxflibObjects();
    bool FinalizeMxflibObjects(void* pWriter = nullptr);
    bool UpdateGenerations(const mxflib::MDObjectPtr& identification, const MxfTimeStamp& time);
    void SetEssenceContainers(const std::vector<mxflib::ULPtr>& labels);
    std::vector<mxflib::ULPtr> GetEssenceContainers() const;
    bool Parse(const mxflib::PartitionPtr& pPartition);
    bool SetUpFinalTypeAndStatus();
    bool SetNrtMetadataObject(const std::string& text);
    bool AddNrtMetadataObject(const std::string& text);

    // The pack key of a kind (empty, logged, for another kind).
    static mxflib::ULPtr GetTypeUL(mxflib::Int32 kind);
    // Puts a status into byte 14 of a pack key.
    static bool ChangeULStatus(const mxflib::ULPtr& label, mxflib::Int32 status);

private:
    mxflib::PartitionPtr mpMxflibPartition;
    std::unique_ptr<MxfMetadata> mpMetadata;
    mxflib::MDObjectPtr mpNrtObject;
    mxflib::UInt32 mPadding = 0;
    bool mWriteMetadata = true;
    mxflib::Int64 mKagSize;
    mxflib::Int32 mKind;
    mxflib::Int32 mStatus;
    mxflib::Int32 mFinalStatus;
};

} // namespace QemMxf
