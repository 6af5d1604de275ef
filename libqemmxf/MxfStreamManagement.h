// The edit-unit cache of the MXF writer: the owner hands the pieces of an
// edit unit (video, audio, ANC data, timecode) over one by one, in any
// order of kinds; the cache copies each into a reusable edit-unit record,
// keeps the records in arrival order, tells the write thread when the
// front records are complete and recycles written records. At most 200
// records hold data. Called under the writer's cache lock only. The
// records of a cache that ends are kept (up to 200, and 256 MiB of their
// memory) for the caches made after it, so that a recording that follows
// another copies into memory it has touched before.
#pragma once

#include "libqemmxf/MxfParameterSet.h"
#include "qemcore/Blob.h"

#include <deque>
#include <memory>
#include <vector>

namespace QemMxf {

class InputStreamBuffer {
public:
    explicit InputStreamBuffer(EditUnitKind kind) : mKind(kind) {}

    // Copies the data; false (logged) for a null buffer or no memory.
    bool CacheData(const EditUnitData& rEditUnitData);
    // The cached data as an edit unit (pointing into this buffer).
    EditUnitData GetData() const;
    EditUnitKind GetKind() const { return mKind; }

    QemCore::Blob mBuffer;
    mxflib::Int32 mFilledSize = 0;
    mxflib::Int32 mItemCount = 0;
    std::vector<mxflib::Int32> mOffsets;

private:
    EditUnitKind mKind;
};

class InputEditUnit {
public:
    InputEditUnit(bool video, bool audio, bool anc, bool tc)
        : mVideoExpected(video), mAudioExpected(audio), mAncExpected(anc), mTcExpected(tc)
    {
    }

    bool CacheData(const EditUnitData& rEditUnitData, EditUnitKind kind);
    // Every expected stream has data.
    bool IsComplete() const;
    // Marks every buffer empty; the memory is kept for reuse.
    void Reset();
    // The kinds the record is complete with, for a record that serves
    // another cache.
    void Expect(bool video, bool audio, bool anc, bool tc);
    // The memory of its buffers.
    std::size_t MemoryBytes() const;
    // The buffer of a kind; null when none was made.
    InputStreamBuffer* GetStream(EditUnitKind kind) const;
    // The buffer of a kind holds data.
    bool Has(EditUnitKind kind) const;

private:
    bool InitVideo();
    bool InitAudio();
    bool InitAnc();
    bool InitTc();

    std::unique_ptr<InputStreamBuffer> mpVideoStream;
    std::unique_ptr<InputStreamBuffer> mpAncStream;
    std::unique_ptr<InputStreamBuffer> mpAudioStream;
    std::unique_ptr<InputStreamBuffer> mpTcStream;
    bool mVideoExpected;
    bool mAudioExpected;
    bool mAncExpected;
    bool mTcExpected;
};

class InputStreamManager {
public:
    static constexpr std::size_t kMaxEditUnits = 200;

    InputStreamManager(bool video, bool audio, bool anc, bool tc)
        : mVideoExpected(video), mAudioExpected(audio), mAncExpected(anc), mTcExpected(tc)
    {
    }
    // Gives its records to the caches that come after it.
    ~InputStreamManager();
    InputStreamManager(const InputStreamManager&) = delete;
    InputStreamManager& operator=(const InputStreamManager&) = delete;

    // Stores one piece in the oldest record that lacks that kind. False
    // with full set: 200 records hold data, try again later (not logged);
    // false without: the data was refused (logged).
    bool CacheData(const EditUnitData& rEditUnitData, EditUnitKind kind, bool& full);
    // At least n records are cached and the first n are complete.
    bool FrontComplete(std::size_t n) const;
    // Takes the first record off the filled list (null when empty); the
    // caller gives it back with Recycle.
    std::unique_ptr<InputEditUnit> TakeFront();
    void Recycle(std::unique_ptr<InputEditUnit> unit);

    std::deque<std::unique_ptr<InputEditUnit>> mEmptyEditUnits;
    std::deque<std::unique_ptr<InputEditUnit>> mFilledEditUnits;
    mxflib::Int32 mEuWritten = 0;

private:
    // A record a cache that ended left, set up for this one; null when none
    // is kept.
    std::unique_ptr<InputEditUnit> FromPool() const;

    bool mVideoExpected;
    bool mAudioExpected;
    bool mAncExpected;
    bool mTcExpected;
};

} // namespace QemMxf
