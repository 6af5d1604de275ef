// Essence sources and body streams: what the body writer pulls essence
// from. A source hands out the data of one edit unit at a time and says how
// it is to be wrapped in the generic container; a body stream is the
// essence container of one body SID.
#pragma once

#include "platform/mxflib/DataChunk.h"

#include <cstddef>

namespace mxflib {

// The body stream's index manager (made by the body writer).
class IndexManager;
using IndexManagerPtr = SmartPtr<IndexManager>;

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

// The essence container of one body SID, fed by its source.
class BodyStream {
public:
    BodyStream(UInt32 bodySid, const EssenceSourcePtr& source) : mBodySid(bodySid), mSource(source) {}
    virtual ~BodyStream() = default;

    void SetWrapType(WrappingOption::WrapType type) { mWrapType = type; }
    WrappingOption::WrapType GetWrapType() const { return mWrapType; }
    UInt32 GetBodySID() const { return mBodySid; }
    const EssenceSourcePtr& GetSource() const { return mSource; }

private:
    UInt32 mBodySid;
    EssenceSourcePtr mSource;
    WrappingOption::WrapType mWrapType = WrappingOption::None;
};

using BodyStreamPtr = SmartPtr<BodyStream>;

} // namespace mxflib
