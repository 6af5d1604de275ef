/*
 * Passes edit units, end-of-data flags and position steps on to the essence sources of one kind of
 * essence. Sources are found by index, which is how SetData spreads a unit over several tracks, or
 * by id, which serves callers that address a single stream. The source list starts empty and is
 * left to derived types to fill, so the lookups allow for a missing source.
 */
#include "libqemmxf/MxfEssenceType.h"

#include "libqemmxf/MxfLog.h"

namespace QemMxf {

namespace {
constexpr const char* kSource = "vrel/libqemmxf/mxf_essence_type";
}

MxfEssenceType::~MxfEssenceType() = default;

mxflib::MDObjectPtr MxfEssenceType::GetDescriptor(std::size_t index) const
{
    return index < mDescriptors.size() ? mDescriptors[index] : mxflib::MDObjectPtr();
}

MxfEssenceSource* MxfEssenceType::GetEssenceSource(std::size_t index) const
{
    // The cast also gives null for an empty entry, so callers must test the result even when the
    // index is in range.
    return index < mEssenceSources.size() ? dynamic_cast<MxfEssenceSource*>(mEssenceSources[index].get()) : nullptr;
}

const mxflib::EssenceSourcePtr& MxfEssenceType::GetSourcePtr(std::size_t index) const
{
    // A static empty pointer lets the method return a reference for an index out of range too.
    static const mxflib::EssenceSourcePtr none;
    return index < mEssenceSources.size() ? mEssenceSources[index] : none;
}

// A new source has id 0 until SetId is called. When ids repeat, the source with the lowest index
// answers.
MxfEssenceSource* MxfEssenceType::GetEssenceSourceById(mxflib::Int32 id) const
{
    for (std::size_t i = 0; i < mEssenceSources.size(); ++i) {
        MxfEssenceSource* source = GetEssenceSource(i);
        if (source && source->GetId() == id)
            return source;
    }
    return nullptr;
}

void MxfEssenceType::SetEndOfDataById(bool value, mxflib::Int32 id)
{
    MxfEssenceSource* source = GetEssenceSourceById(id);
    if (source)
        source->SetEndOfData(value);
}

void MxfEssenceType::SetEndOfData(bool value)
{
    for (std::size_t i = 0; i < mEssenceSources.size(); ++i) {
        MxfEssenceSource* source = GetEssenceSource(i);
        if (source)
            source->SetEndOfData(value);
    }
}

mxflib::UInt32 MxfEssenceType::GetBytesPerEditUnit(mxflib::UInt32 kagSize)
{
    if (mEssenceSources.empty() || !mEssenceSources[0]) {
        QEMMXF_ERROR("QemMxf::MxfEssenceType::GetBytesPerEditUnit", "!mEssenceSources[0]");
        return 0;
    }
    return mEssenceSources[0]->GetBytesPerEditUnit(kagSize);
}

mxflib::Int64 MxfEssenceType::ProgressCurrentPosition(mxflib::Int64 count)
{
    // Sources ahead of a missing one have already moved when -1 is returned.
    for (std::size_t i = 0; i < mEssenceSources.size(); ++i) {
        MxfEssenceSource* source = GetEssenceSource(i);
        if (!source) {
            QEMMXF_ERROR("QemMxf::MxfEssenceType::ProgressCurrentPosition", "!mEssenceSources[i]");
            return -1;
        }
        source->ProgressCurrentPosition(count);
    }
    if (mEssenceSources.empty()) {
        QEMMXF_ERROR("QemMxf::MxfEssenceType::ProgressCurrentPosition", "!mEssenceSources[i]");
        return -1;
    }
    return mEssenceSources[0]->GetCurrentPosition();
}

bool MxfEssenceType::SetDataById(const mxflib::UInt8* data, mxflib::Int32 size, mxflib::Int32 id)
{
    MxfEssenceSource* source = GetEssenceSourceById(id);
    return source && source->SetData(data, size);
}

void MxfEssenceType::SetData(const EditUnitData& rEditUnitData)
{
    static const char* const kFunction = "QemMxf::MxfEssenceType::SetData";
    if (mEssenceSources.empty() || !rEditUnitData.mpBuffer) {
        QEMMXF_ERROR(kFunction, "mEssenceSources.size() <= 0 || !rEditUnitData.mpBuffer");
        return;
    }
    const std::vector<mxflib::Int32>& offsets = rEditUnitData.mOffsets;
    const mxflib::Int32 filled = rEditUnitData.mFilledSize;
    if (offsets.empty()) {
        MxfEssenceSource* source = GetEssenceSource(0);
        if (!source) {
            QEMMXF_ERROR(kFunction, "!mEssenceSources[0]");
            return;
        }
        source->SetData(rEditUnitData.mpBuffer, filled);
        return;
    }
    // Surplus offsets or surplus sources are ignored. A bad range ends the loop, and the sources
    // served before it keep their new data.
    for (std::size_t i = 0; i < offsets.size() && i < mEssenceSources.size(); ++i) {
        MxfEssenceSource* source = GetEssenceSource(i);
        if (!source) {
            QEMMXF_ERROR(kFunction, "!mEssenceSources[i]");
            return;
        }
        const mxflib::Int32 begin = offsets[i];
        // A track ends where the next one begins, and the last one ends at the filled size.
        // Offsets 0, 400 and 1000 with 1500 bytes filled give tracks of 400, 600 and 500 bytes.
        const mxflib::Int32 end = i + 1 < offsets.size() ? offsets[i + 1] : filled;
        // A track's bytes must lie in the buffer.
        if (begin < 0 || end < begin || end > filled) {
            QEMMXF_ERROR(kFunction, "item offsets outside the edit unit");
            return;
        }
        source->SetData(rEditUnitData.mpBuffer + begin, end - begin);
    }
}

} // namespace QemMxf
