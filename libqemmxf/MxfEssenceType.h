// The description of one kind of essence of an MXF writer (picture, sound,
// ANC data, timecode, timed text, a generic stream): its track count, one
// descriptor and one essence source per track, and whether its edit units
// have a constant size. The MXF clip writers derive the concrete types.
#pragma once

#include "libqemmxf/MxfEssenceSource.h"
#include "libqemmxf/MxfParameterSet.h"

#include <string>
#include <vector>

namespace QemMxf {

class MxfEssenceType {
public:
    MxfEssenceType() = default;
    virtual ~MxfEssenceType();
    MxfEssenceType(const MxfEssenceType&) = delete;
    MxfEssenceType& operator=(const MxfEssenceType&) = delete;

    // Builds the descriptors and sources of every track from the first edit
    // unit of this kind; wrapType 1 frame, 2 clip.
    virtual bool CreateEssenceSource(mxflib::Rational editRate, int wrapType, const mxflib::UInt8* buffer,
                                     mxflib::Int32 filledSize) = 0;
    virtual void SetEndOfDataById(bool value, mxflib::Int32 id);
    virtual void SetEndOfData(bool value);
    // Source 0's bytes per edit unit at the KLV alignment grid; 0 (logged)
    // without a source.
    virtual mxflib::UInt32 GetBytesPerEditUnit(mxflib::UInt32 kagSize);
    // Advances every source; source 0's position, -1 when a source is
    // missing.
    virtual mxflib::Int64 ProgressCurrentPosition(mxflib::Int64 count);
    virtual bool SetDataById(const mxflib::UInt8* data, mxflib::Int32 size, mxflib::Int32 id);
    // Hands one edit unit to the sources: with offsets, track i's bytes to
    // source i; without, the whole buffer to source 0.
    virtual void SetData(const EditUnitData& rEditUnitData);
    virtual mxflib::MDObjectPtr BuildEssenceDescriptor(mxflib::Rational editRate, const mxflib::UInt8* buffer,
                                                       mxflib::Int32 filledSize) = 0;

    mxflib::MDObjectPtr GetDescriptor(std::size_t index) const;
    // Source index as the library's essence source (null when out of range
    // or another kind).
    MxfEssenceSource* GetEssenceSource(std::size_t index) const;
    MxfEssenceSource* GetEssenceSourceById(mxflib::Int32 id) const;
    const mxflib::EssenceSourcePtr& GetSourcePtr(std::size_t index) const;
    mxflib::Int32 GetTrackCount() const { return mTrackCount; }
    bool IsCbr() const { return mIsCbr; }
    const std::string& GetName() const { return mName; }

protected:
    mxflib::Int32 mTrackCount = 0;
    std::vector<mxflib::MDObjectPtr> mDescriptors;
    std::vector<mxflib::EssenceSourcePtr> mEssenceSources;
    bool mIsCbr = false;
    std::string mName;
};

} // namespace QemMxf
