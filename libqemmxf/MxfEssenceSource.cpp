/*
 * Holds one edit unit between the writer, which stores it with SetData, and the body writer, which
 * takes it with GetEssenceData. The mDataPending flag links the two: SetData raises it and the
 * next pull lowers it. The position moves separately, through ProgressCurrentPosition.
 */
#include "libqemmxf/MxfEssenceSource.h"

#include "libqemmxf/MxfLog.h"

#include <new>

namespace QemMxf {

namespace {
constexpr const char* kSource = "vrel/libqemmxf/mxf_essence_source";
}

// A failed allocation leaves mpData empty, which SetData reports later.
MxfEssenceSource::MxfEssenceSource(const mxflib::MDObjectPtr& descriptor, mxflib::Rational editRate)
    : mpDescriptor(descriptor), mEditRate(editRate), mpData(new (std::nothrow) mxflib::DataChunk())
{
}

MxfEssenceSource::~MxfEssenceSource() = default;

std::size_t MxfEssenceSource::GetEssenceDataSize()
{
    return mDataSize > 0 ? static_cast<std::size_t>(mDataSize) : 0;
}

mxflib::DataChunkPtr MxfEssenceSource::GetEssenceData(std::size_t, std::size_t)
{
    // The end-of-data flag wins over a pending unit. The caller gets the source's own chunk, which
    // the next SetData refills.
    if (!mDataPending || mEndOfData)
        return mxflib::DataChunkPtr();
    mDataPending = false;
    return mpData;
}

mxflib::UInt32 MxfEssenceSource::GetBytesPerEditUnit(mxflib::UInt32)
{
    return 0;
}

bool MxfEssenceSource::SetData(const mxflib::UInt8* data, mxflib::Int32 size)
{
    if (!mpData) {
        QEMMXF_ERROR("QemMxf::MxfEssenceSource::SetData", "!mpData");
        return false;
    }
    if (size < 0 || (size > 0 && !data)) {
        QEMMXF_ERROR("QemMxf::MxfEssenceSource::SetData", "size < 0 || !pData");
        return false;
    }
    mpData->Clear();
    if (!mpData->Set(static_cast<std::size_t>(size), data)) {
        QEMMXF_ERROR("QemMxf::MxfEssenceSource::SetData", "mpData->Set() failed");
        return false;
    }
    mDataSize = size;
    mDataPending = true;
    return true;
}

mxflib::Int64 MxfEssenceSource::ProgressCurrentPosition(mxflib::Int64 count)
{
    mCurrentPosition += count;
    return GetCurrentPosition();
}

mxflib::UInt32 MxfEssenceSource::CalcNextMultiple(mxflib::UInt32 size, mxflib::UInt32 multiple)
{
    if (multiple == 0) {
        QEMMXF_ERROR("QemMxf::MxfEssenceSource::CalcNextMultiple", "multiple == 0");
        return 0;
    }
    // The sum is formed in 64 bits so that a large size does not wrap. Size 1000 with multiple 512
    // gives 1511 / 512 = 2, hence 1024.
    const mxflib::UInt64 rounded = (static_cast<mxflib::UInt64>(size) + multiple - 1) / multiple * multiple;
    return static_cast<mxflib::UInt32>(rounded);
}

} // namespace QemMxf
