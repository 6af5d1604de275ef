// Pools of QemCore::Blob for short-lived scratch buffers, and a reference
// counted read-only blob shared between holders.
//
// BlobPool keeps returned blobs on a stack (the warmest memory is handed out
// first); PooledBlob borrows one for its lifetime and behaves like a Blob of
// its own, giving the memory (possibly grown) back when it goes. Get and Set
// hold the pool's lock, so pooled blobs may come and go on any thread; the
// blob itself belongs to one PooledBlob at a time.
//
// MtRoBlobPtr shares one blob (a LUT, a decoded still) between holders; the
// last Release frees it. The contents are read-only once shared.
#pragma once

#include "qemcore/Blob.h"

#include <mutex>
#include <vector>

namespace QemCore {

class BlobPool {
public:
    BlobPool() = default;
    ~BlobPool();
    BlobPool(const BlobPool&) = delete;
    BlobPool& operator=(const BlobPool&) = delete;

    // The blob returned last, or a new empty one; null (logged) when none can
    // be made. The caller gives it back with Set.
    Blob* Get();
    // Takes a blob back; a blob the pool did not hand out is logged and taken
    // all the same.
    void Set(Blob* blob);

    // Blobs handed out and not yet returned; blobs on the free list.
    int HandedOut();
    int FreeCount();

private:
    std::mutex mLock;
    std::vector<Blob*> mFree;
    int mHandedOut = 0;
};

// A Blob whose memory comes from a pool and goes back to it.
class PooledBlob : public Blob {
public:
    explicit PooledBlob(BlobPool& pool);
    ~PooledBlob();
    PooledBlob(const PooledBlob&) = delete;
    PooledBlob& operator=(const PooledBlob&) = delete;

private:
    BlobPool* mpPool;
    Blob* mpBorrowed = nullptr;
};

// A shared read-only blob. Copies share the record; a holder count of 0
// means one holder.
class MtRoBlobPtr {
public:
    MtRoBlobPtr() = default;
    // A new record holding the memory of blob (which is left empty).
    explicit MtRoBlobPtr(Blob& blob);
    MtRoBlobPtr(const MtRoBlobPtr& other);
    MtRoBlobPtr& operator=(const MtRoBlobPtr& other);
    ~MtRoBlobPtr() { Reset(); }

    // One holder less; the last one frees the blob and the record.
    void Release();
    // Release when set, then forget the record.
    void Reset();

    const Blob* Get() const { return mpRecord ? &mpRecord->blob : nullptr; }
    // Holders beyond the first; -1 when unset.
    int ExtraHolders() const;

private:
    struct Record {
        std::mutex lock;
        Blob blob;
        int extra = 0;
    };
    Record* mpRecord = nullptr;
};

}  // namespace QemCore
