#include "libqemmxf/MxfStreamManagement.h"

#include "libqemmxf/MxfLog.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>
#include <new>

namespace QemMxf {

namespace {

constexpr const char* kSource = "vrel/libqemmxf/mxf_stream_management";

// The records of caches that ended, kept for the caches that follow: a
// recording after another takes them (with their memory, already touched)
// in place of new ones. At most kMaxEditUnits records and kPooledBytes of
// their memory are kept.
constexpr std::size_t kPooledBytes = std::size_t(256) << 20;

struct RecordPool {
    std::mutex lock;
    std::vector<std::unique_ptr<InputEditUnit>> records;
    std::size_t bytes = 0;
};

RecordPool& Pool()
{
    // Never destroyed: a writer may end while the process's statics go.
    static RecordPool* pool = new RecordPool();
    return *pool;
}

// The memory a buffer takes for a piece of size bytes: a quarter more, so
// that the pieces of variable-rate essence (an I picture after B pictures)
// fit the memory a record already has instead of making it anew.
int WithHeadroom(int size)
{
    const long long more = static_cast<long long>(size) + size / 4;
    return more > INT_MAX - 65536 ? size : static_cast<int>(more);
}

}  // namespace

bool InputStreamBuffer::CacheData(const EditUnitData& rEditUnitData)
{
    static const char* const kFunction = "QemMxf::InputStreamBuffer::CacheData";
    if (!rEditUnitData.mpBuffer) {
        QEMMXF_ERROR(kFunction, "!rEditUnitData.mpBuffer");
        return false;
    }
    const int size = rEditUnitData.mFilledSize;
    const int wanted = size > 0 ? size : 1;
    if (size < 0 || !mBuffer.Request(mBuffer.allocated >= wanted ? wanted : WithHeadroom(wanted)) ||
        mBuffer.allocated < size) {
        QEMMXF_ERROR(kFunction, "Error - mBuffer.Request( rEditUnitData.mFilledSize ) || mBuffer.GetCapacity() < "
                                "rEditUnitData.mFilledSize");
        return false;
    }
    if (size > 0)
        std::memcpy(mBuffer.data, rEditUnitData.mpBuffer, static_cast<std::size_t>(size));
    mFilledSize = size;
    mItemCount = rEditUnitData.mItemCount;
    mOffsets = rEditUnitData.mOffsets;
    return true;
}

EditUnitData InputStreamBuffer::GetData() const
{
    EditUnitData data;
    data.mpBuffer = reinterpret_cast<const mxflib::UInt8*>(mBuffer.data);
    data.mFilledSize = mFilledSize;
    data.mItemCount = mItemCount;
    data.mOffsets = mOffsets;
    return data;
}

bool InputEditUnit::InitVideo()
{
    if (!mpVideoStream)
        mpVideoStream.reset(new (std::nothrow) InputStreamBuffer(EditUnitVideo));
    if (!mpVideoStream)
        QEMMXF_ERROR("QemMxf::InputEditUnit::InitVideo", "new InputStreamBuffer( MxfEssenceTypeVideo ) failed");
    return static_cast<bool>(mpVideoStream);
}

bool InputEditUnit::InitAudio()
{
    if (!mpAudioStream)
        mpAudioStream.reset(new (std::nothrow) InputStreamBuffer(EditUnitAudio));
    if (!mpAudioStream)
        QEMMXF_ERROR("QemMxf::InputEditUnit::InitAudio", "new InputStreamBuffer() failed");
    return static_cast<bool>(mpAudioStream);
}

bool InputEditUnit::InitAnc()
{
    if (!mpAncStream)
        mpAncStream.reset(new (std::nothrow) InputStreamBuffer(EditUnitAnc));
    if (!mpAncStream)
        QEMMXF_ERROR("QemMxf::InputEditUnit::InitAnc", "new InputStreamBuffer( MxfEssenceTypeAncData ) failed");
    return static_cast<bool>(mpAncStream);
}

bool InputEditUnit::InitTc()
{
    if (!mpTcStream)
        mpTcStream.reset(new (std::nothrow) InputStreamBuffer(EditUnitTimecode));
    if (!mpTcStream)
        QEMMXF_ERROR("QemMxf::InputEditUnit::InitTc", "new InputStreamBuffer( MxfEssenceTypeTc ) failed");
    return static_cast<bool>(mpTcStream);
}

bool InputEditUnit::CacheData(const EditUnitData& rEditUnitData, EditUnitKind kind)
{
    static const char* const kFunction = "QemMxf::InputEditUnit::CacheData";
    switch (kind) {
    case EditUnitVideo:
        if (!InitVideo()) {
            QEMMXF_ERROR(kFunction, "InitVideo() failed");
            return false;
        }
        if (!mpVideoStream->CacheData(rEditUnitData)) {
            QEMMXF_ERROR(kFunction, "mpVideoStream->CacheData() failed");
            return false;
        }
        return true;
    case EditUnitAudio:
        if (!InitAudio()) {
            QEMMXF_ERROR(kFunction, "InitAudio() failed");
            return false;
        }
        if (!mpAudioStream->CacheData(rEditUnitData)) {
            QEMMXF_ERROR(kFunction, "mpAudioStream->CacheData() failed");
            return false;
        }
        return true;
    case EditUnitAnc:
        if (!InitAnc()) {
            QEMMXF_ERROR(kFunction, "InitAnc() failed");
            return false;
        }
        if (!mpAncStream->CacheData(rEditUnitData)) {
            QEMMXF_ERROR(kFunction, "mpncStream->CacheData() failed");
            return false;
        }
        return true;
    case EditUnitTimecode:
        if (!InitTc()) {
            QEMMXF_ERROR(kFunction, "InitTc() failed");
            return false;
        }
        if (!mpTcStream->CacheData(rEditUnitData)) {
            QEMMXF_ERROR(kFunction, "mpTcStream->CacheData() failed");
            return false;
        }
        return true;
    }
    QEMMXF_ERROR(kFunction, "unknown edit unit kind");
    return false;
}

InputStreamBuffer* InputEditUnit::GetStream(EditUnitKind kind) const
{
    switch (kind) {
    case EditUnitVideo:
        return mpVideoStream.get();
    case EditUnitAudio:
        return mpAudioStream.get();
    case EditUnitAnc:
        return mpAncStream.get();
    case EditUnitTimecode:
        return mpTcStream.get();
    }
    return nullptr;
}

bool InputEditUnit::Has(EditUnitKind kind) const
{
    const InputStreamBuffer* stream = GetStream(kind);
    return stream && stream->mFilledSize >= 1;
}

bool InputEditUnit::IsComplete() const
{
    return (!mVideoExpected || Has(EditUnitVideo)) && (!mAudioExpected || Has(EditUnitAudio)) &&
           (!mAncExpected || Has(EditUnitAnc)) && (!mTcExpected || Has(EditUnitTimecode));
}

void InputEditUnit::Expect(bool video, bool audio, bool anc, bool tc)
{
    mVideoExpected = video;
    mAudioExpected = audio;
    mAncExpected = anc;
    mTcExpected = tc;
}

std::size_t InputEditUnit::MemoryBytes() const
{
    std::size_t bytes = 0;
    for (const InputStreamBuffer* stream : {mpVideoStream.get(), mpAudioStream.get(), mpAncStream.get(), mpTcStream.get()})
        if (stream)
            bytes += static_cast<std::size_t>(stream->mBuffer.allocated);
    return bytes;
}

void InputEditUnit::Reset()
{
    for (InputStreamBuffer* stream : {mpVideoStream.get(), mpAudioStream.get(), mpAncStream.get(), mpTcStream.get()})
        if (stream)
            stream->mFilledSize = 0;
}

bool InputStreamManager::CacheData(const EditUnitData& rEditUnitData, EditUnitKind kind, bool& full)
{
    static const char* const kFunction = "QemMxf::InputStreamManager::CacheData";
    full = false;
    for (auto& unit : mFilledEditUnits) {
        if (!unit->Has(kind)) {
            if (!unit->CacheData(rEditUnitData, kind)) {
                QEMMXF_ERROR(kFunction, "(*it)->CacheData() failed");
                return false;
            }
            return true;
        }
    }
    if (!mEmptyEditUnits.empty()) {
        if (!mEmptyEditUnits.back()->CacheData(rEditUnitData, kind)) {
            QEMMXF_ERROR(kFunction, "mEmptyEditUnits.back()->CacheData() failed");
            return false;
        }
        mFilledEditUnits.push_back(std::move(mEmptyEditUnits.back()));
        mEmptyEditUnits.pop_back();
        return true;
    }
    if (mFilledEditUnits.size() >= kMaxEditUnits) {
        full = true;
        return false;
    }
    std::unique_ptr<InputEditUnit> unit = FromPool();
    if (!unit) {
        QEMMXF_ERROR(kFunction, "Creating new InputEditUnit element");
        unit.reset(new (std::nothrow) InputEditUnit(mVideoExpected, mAudioExpected, mAncExpected, mTcExpected));
        if (!unit) {
            QEMMXF_ERROR(kFunction, "new InputEditUnit() failed");
            return false;
        }
    }
    if (!unit->CacheData(rEditUnitData, kind)) {
        QEMMXF_ERROR(kFunction, "mEmptyEditUnits.back()->CacheData() failed");
        return false;
    }
    mFilledEditUnits.push_back(std::move(unit));
    return true;
}

InputStreamManager::~InputStreamManager()
{
    RecordPool& pool = Pool();
    std::lock_guard<std::mutex> lock(pool.lock);
    for (auto* queue : {&mEmptyEditUnits, &mFilledEditUnits})
        for (std::unique_ptr<InputEditUnit>& unit : *queue) {
            if (!unit)
                continue;
            const std::size_t bytes = unit->MemoryBytes();
            if (pool.records.size() >= kMaxEditUnits || pool.bytes + bytes > kPooledBytes)
                continue;
            unit->Reset();
            pool.bytes += bytes;
            pool.records.push_back(std::move(unit));
        }
}

std::unique_ptr<InputEditUnit> InputStreamManager::FromPool() const
{
    RecordPool& pool = Pool();
    std::lock_guard<std::mutex> lock(pool.lock);
    if (pool.records.empty())
        return std::unique_ptr<InputEditUnit>();
    std::unique_ptr<InputEditUnit> unit = std::move(pool.records.back());
    pool.records.pop_back();
    pool.bytes -= std::min(pool.bytes, unit->MemoryBytes());
    unit->Expect(mVideoExpected, mAudioExpected, mAncExpected, mTcExpected);
    return unit;
}

bool InputStreamManager::FrontComplete(std::size_t n) const
{
    if (n == 0 || mFilledEditUnits.size() < n)
        return false;
    for (std::size_t i = 0; i < n; ++i)
        if (!mFilledEditUnits[i]->IsComplete())
            return false;
    return true;
}

std::unique_ptr<InputEditUnit> InputStreamManager::TakeFront()
{
    if (mFilledEditUnits.empty())
        return std::unique_ptr<InputEditUnit>();
    std::unique_ptr<InputEditUnit> unit = std::move(mFilledEditUnits.front());
    mFilledEditUnits.pop_front();
    return unit;
}

void InputStreamManager::Recycle(std::unique_ptr<InputEditUnit> unit)
{
    if (!unit)
        return;
    unit->Reset();
    mEmptyEditUnits.push_back(std::move(unit));
}

} // namespace QemMxf
