// Essence sources and body streams: what the body writer pulls essence
// from. A source hands out the data of one edit unit at a time and says how
// it is to be wrapped in the generic container; a body stream is the
// essence container of one body SID.
#pragma once

#include "platform/mxflib/DataChunk.h"
#include "platform/mxflib/Index.h"

#include <cstddef>
#include <vector>

namespace mxflib {

class GCWriter;
using GCWriterPtr = SmartPtr<GCWriter>;

class EssenceSource {
public:
    virtual ~EssenceSource() = default;

    // Bytes of the data the next GetEssenceData hands out.
    virtual std::size_t GetEssenceDataSize() = 0;
    // The data of the next edit unit; empty when there is none.
    virtual DataChunkPtr GetEssenceData(std::size_t size = 0, std::size_t maxSize = 0) = 0;
    // The data handed out ends an edit unit (wrapping item).
    virtual bool EndOfItem() = 0;
    // No more data will come.
    virtual bool EndOfData() = 0;
    // Generic container item type and element type of the essence.
    virtual UInt8 GetGCEssenceType() = 0;
    virtual UInt8 GetGCElementType() = 0;
    virtual Rational GetEditRate() = 0;
    // Edit units handed out so far.
    virtual Position GetCurrentPosition() = 0;
    // BER length size of the essence KLVs, 0 to let the writer choose.
    virtual int GetBERSize() { return 0; }
    // Bytes per edit unit at a KLV alignment grid, 0 when not constant.
    virtual UInt32 GetBytesPerEditUnit(UInt32 kagSize = 1) { return 0; }
    // The source can feed an index manager.
    virtual bool CanIndex() { return false; }
};

using EssenceSourcePtr = SmartPtr<EssenceSource>;

struct WrappingOption {
    enum WrapType { None = 0, Frame = 1, Clip = 2, Line = 3, Other = 4 };
};

// The essence container of one body SID, fed by its source and any
// sub-stream sources (the other elements of its content packages).
class BodyStream {
public:
    // Where the stream stands in the body writer's sequence.
    enum StateType {
        BodyStreamStart = 0,
        BodyStreamHeadIndex,
        BodyStreamPreBodyIndex,
        BodyStreamBodyWithIndex,
        BodyStreamBodyNoIndex,
        BodyStreamPostBodyIndex,
        BodyStreamFootIndex,
        BodyStreamDone
    };
    // Index types (bits).
    enum IndexType : UInt32 {
        StreamIndexNone = 0,
        StreamIndexFullFooter = 1,
        StreamIndexSparseFooter = 2,
        StreamIndexSprinkled = 4,
        StreamIndexSprinkledIsolated = 8,
        StreamIndexCBRHeader = 16,
        StreamIndexCBRHeaderIsolated = 32,
        StreamIndexCBRFooter = 64,
        StreamIndexCBRBody = 128,
        StreamIndexCBRIsolated = 256,
        StreamIndexCBRPreIsolated = 512,
    };

    BodyStream(UInt32 bodySid, const EssenceSourcePtr& source) : mBodySid(bodySid)
    {
        if (source)
            mSources.push_back(source);
    }
    virtual ~BodyStream() = default;

    void SetWrapType(WrappingOption::WrapType type) { mWrapType = type; }
    WrappingOption::WrapType GetWrapType() const { return mWrapType; }
    UInt32 GetBodySID() const { return mBodySid; }
    // The main source (empty without one).
    EssenceSourcePtr GetSource() const { return mSources.empty() ? EssenceSourcePtr() : mSources.front(); }
    // A further element of the content packages.
    void AddSubStream(const EssenceSourcePtr& source)
    {
        if (source)
            mSources.push_back(source);
    }
    // Main source first, then the sub-streams in the order added.
    const std::vector<EssenceSourcePtr>& GetSources() const { return mSources; }

    void SetIndexType(UInt32 type) { mIndexType = type; }
    UInt32 GetIndexType() const { return mIndexType; }
    void SetIndexSID(UInt32 sid) { mIndexSid = sid; }
    UInt32 GetIndexSID() const { return mIndexSid; }
    const IndexManagerPtr& GetIndexManager() const { return mIndexManager; }
    void SetIndexManager(const IndexManagerPtr& manager) { mIndexManager = manager; }
    const GCWriterPtr& GetGCWriter() const { return mGCWriter; }
    void SetGCWriter(const GCWriterPtr& writer) { mGCWriter = writer; }
    // KLV alignment grid and 4-byte BER lengths of this stream; 0 / false:
    // the body writer's.
    void SetKAG(UInt32 kag) { mKag = kag; }
    UInt32 GetKAG() const { return mKag; }
    void SetForceBER4(bool value) { mForceBer4 = value; }
    bool GetForceBER4() const { return mForceBer4; }

    StateType GetState() const { return mState; }
    void SetState(StateType state) { mState = state; }
    // The state after the present one: the body (with index when an index
    // is written in the body), after the body the footer index, then done.
    // A CBR index in or after the header comes first, then one before the
    // essence; isolated index types get a partition of their own after the
    // body.
    StateType GetNextState() const
    {
        const StateType body = (mIndexType & (StreamIndexSprinkled | StreamIndexSprinkledIsolated |
                                              StreamIndexCBRBody | StreamIndexCBRIsolated | 0x400))
                                   ? BodyStreamBodyWithIndex
                                   : BodyStreamBodyNoIndex;
        switch (mState) {
        case BodyStreamStart:
            if (mIndexType & (StreamIndexCBRHeader | StreamIndexCBRHeaderIsolated))
                return BodyStreamHeadIndex;
            // fall through
        case BodyStreamHeadIndex:
            if (mIndexType & StreamIndexCBRPreIsolated)
                return BodyStreamPreBodyIndex;
            // fall through
        case BodyStreamPreBodyIndex:
            return body;
        case BodyStreamBodyWithIndex:
        case BodyStreamBodyNoIndex:
            if (mIndexType & (StreamIndexSprinkledIsolated | StreamIndexCBRIsolated))
                return BodyStreamPostBodyIndex;
            return BodyStreamFootIndex;
        case BodyStreamPostBodyIndex:
            return BodyStreamFootIndex;
        default:
            return BodyStreamDone;
        }
    }
    // Leaves the start state for the body.
    void LeaveStart()
    {
        if (mState == BodyStreamStart)
            mState = GetNextState();
    }
    // Advances to the next state.
    void Advance() { mState = GetNextState(); }

    void SetEndOfStream(bool value) { mEndOfStream = value; }
    bool GetEndOfStream() const { return mEndOfStream; }
    // The first edit unit not yet in a body index segment.
    Position GetNextSprinkled() const { return mNextSprinkled; }
    void SetNextSprinkled(Position position) { mNextSprinkled = position; }
    // Footer index types already written.
    UInt32 GetFooterIndexWritten() const { return mFooterIndexWritten; }
    void SetFooterIndexWritten(UInt32 types) { mFooterIndexWritten = types; }
    // First edit units of the body partitions of this stream: the entries
    // of a sparse index.
    void AddSparseEntry(Position editUnit)
    {
        if (mSparse.empty() || mSparse.back() != editUnit)
            mSparse.push_back(editUnit);
    }
    const std::vector<Position>& GetSparseList() const { return mSparse; }

private:
    UInt32 mBodySid;
    std::vector<EssenceSourcePtr> mSources;
    WrappingOption::WrapType mWrapType = WrappingOption::None;
    UInt32 mIndexType = StreamIndexNone;
    UInt32 mIndexSid = 0;
    IndexManagerPtr mIndexManager;
    GCWriterPtr mGCWriter;
    UInt32 mKag = 0;
    bool mForceBer4 = false;
    StateType mState = BodyStreamStart;
    bool mEndOfStream = false;
    Position mNextSprinkled = 0;
    UInt32 mFooterIndexWritten = 0;
    std::vector<Position> mSparse;
};

using BodyStreamPtr = SmartPtr<BodyStream>;

} // namespace mxflib
