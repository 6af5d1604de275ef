// The base of the essence sources that feed the generic-container writer
// from the writer's edit-unit cache, push-style: the writer hands one edit
// unit of one track to the source (SetData), the body writer pulls it
// (GetEssenceData) once. Filled and pulled by the writer's thread only.
#pragma once

#include "platform/mxflib/Essence.h"
#include "platform/mxflib/MDObject.h"

namespace QemMxf {

class MxfEssenceSource : public mxflib::EssenceSource {
public:
    MxfEssenceSource(const mxflib::MDObjectPtr& descriptor, mxflib::Rational editRate);
    ~MxfEssenceSource() override;

    // -- the essence source interface
    std::size_t GetEssenceDataSize() override;
    // The pending edit unit, once per SetData; empty when nothing is pending
    // or at the end of the data.
    mxflib::DataChunkPtr GetEssenceData(std::size_t size = 0, std::size_t maxSize = 0) override;
    bool EndOfItem() override { return true; }
    bool EndOfData() override { return mEndOfData; }
    mxflib::UInt8 GetGCEssenceType() override { return mGCEssenceType; }
    mxflib::UInt8 GetGCElementType() override { return mGCElementType; }
    mxflib::Rational GetEditRate() override { return mEditRate; }
    mxflib::Position GetCurrentPosition() override { return mCurrentPosition; }
    int GetBERSize() override { return mBerSize; }
    mxflib::UInt32 GetBytesPerEditUnit(mxflib::UInt32 kagSize = 1) override;
    bool CanIndex() override { return mCanIndex; }

    // -- added operations
    // Copies size bytes as the pending edit unit.
    virtual bool SetData(const mxflib::UInt8* data, mxflib::Int32 size);
    virtual bool GetSecondFlag() { return mSecondFlag; }
    virtual void SetCurrentPosition(mxflib::Int64 position) { mCurrentPosition = position; }
    // Adds count to the position and returns the position.
    virtual mxflib::Int64 ProgressCurrentPosition(mxflib::Int64 count);
    virtual void SetSampleRate(mxflib::Rational rate) { mSampleRate = rate; }
    virtual void SetDataSize(mxflib::Int32 size) { mDataSize = size; }

    // Keeps the body stream's index manager.
    void SetIndexManager(const mxflib::IndexManagerPtr& manager) { mpIndexManager = manager; }
    // size rounded up to a multiple of multiple; 0 (logged) for multiple 0.
    static mxflib::UInt32 CalcNextMultiple(mxflib::UInt32 size, mxflib::UInt32 multiple);

    void SetEndOfData(bool value) { mEndOfData = value; }
    mxflib::Int32 GetId() const { return mId; }
    void SetId(mxflib::Int32 id) { mId = id; }
    void SetGCEssenceType(mxflib::UInt8 type) { mGCEssenceType = type; }
    void SetGCElementType(mxflib::UInt8 type) { mGCElementType = type; }
    const mxflib::MDObjectPtr& GetDescriptor() const { return mpDescriptor; }
    mxflib::Rational GetSampleRate() const { return mSampleRate; }
    const mxflib::IndexManagerPtr& GetIndexManager() const { return mpIndexManager; }

protected:
    mxflib::MDObjectPtr mpDescriptor;
    mxflib::Int64 mCurrentPosition = 0;
    mxflib::Int32 mDataSize = 0;
    int mBerSize = 4;
    mxflib::Rational mEditRate;
    mxflib::Rational mSampleRate;
    mxflib::DataChunkPtr mpData;
    mxflib::UInt8 mGCEssenceType = 0;
    mxflib::UInt8 mGCElementType = 0;
    bool mEndOfData = false;
    bool mCanIndex = true;
    bool mSecondFlag = true;
    bool mDataPending = false;
    mxflib::IndexManagerPtr mpIndexManager;
    mxflib::Int32 mId = 0;
};

} // namespace QemMxf
