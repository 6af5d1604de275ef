/*
 * Lends Blob objects from a locked stack and, separately, shares one blob between counted holders.
 * A PooledBlob swaps the borrowed memory into itself and swaps it back before the return, so a
 * buffer that grew in use stays large in the pool. It keeps a pointer to its pool, which must
 * therefore outlive it.
 */
#include "qemcore/BlobPool.h"

#include "qemcore/QemCoreLog.h"

#include <new>

#define BLOB_ERROR(text) GlobalOmekLog.Log(OmekLogError, __LINE__, QEMCORE_BLOB_SOURCE text)

namespace QemCore {

BlobPool::~BlobPool()
{
    std::lock_guard<std::mutex> guard(mLock);
    if (mHandedOut != 0)
        BLOB_ERROR("QemCore::BlobPool::~BlobPool - destroying BlobPool with Blobs still in use (or unexpected Blobs in "
                   "BlobPool)");
    for (Blob* blob : mFree) {
        if (!blob) {
            BLOB_ERROR("QemCore::BlobPool::~BlobPool - !p_blob");
            continue;
        }
        delete blob;
    }
    mFree.clear();
}

Blob* BlobPool::Get()
{
    std::lock_guard<std::mutex> guard(mLock);
    Blob* blob = nullptr;
    if (!mFree.empty()) {
        blob = mFree.back();
        mFree.pop_back();
    } else {
        blob = new (std::nothrow) Blob();
        if (!blob) {
            BLOB_ERROR("QemCore::BlobPool::Get - !p_blob");
            return nullptr;
        }
    }
    // Counted only once a blob exists, so a failed allocation leaves the count unchanged.
    ++mHandedOut;
    return blob;
}

void BlobPool::Set(Blob* blob)
{
    if (!blob) {
        BLOB_ERROR("QemCore::BlobPool::Set - !pBlob");
        return;
    }
    std::lock_guard<std::mutex> guard(mLock);
    if (mHandedOut <= 0)
        BLOB_ERROR("QemCore::BlobPool::Set - setting unexpected Blobs in BlobPool");
    --mHandedOut;
    mFree.push_back(blob);
}

int BlobPool::HandedOut()
{
    std::lock_guard<std::mutex> guard(mLock);
    return mHandedOut;
}

int BlobPool::FreeCount()
{
    std::lock_guard<std::mutex> guard(mLock);
    return static_cast<int>(mFree.size());
}

PooledBlob::PooledBlob(BlobPool& pool) : mpPool(&pool)
{
    // With no blob to borrow, this object works as an ordinary empty Blob and returns nothing at
    // the end.
    mpBorrowed = pool.Get();
    if (mpBorrowed)
        Swap(*mpBorrowed);
}

PooledBlob::~PooledBlob()
{
    if (mpBorrowed) {
        // The swap has to come before Set: after Set another thread may already own the blob.
        Swap(*mpBorrowed);
        mpPool->Set(mpBorrowed);
        mpBorrowed = nullptr;
    }
    // Whatever memory this object still holds goes with the Blob destructor.
}

MtRoBlobPtr::MtRoBlobPtr(Blob& blob)
{
    // When no record can be made, the caller's blob keeps its memory and this pointer stays unset.
    mpRecord = new (std::nothrow) Record();
    if (mpRecord)
        mpRecord->blob.Swap(blob);
}

MtRoBlobPtr::MtRoBlobPtr(const MtRoBlobPtr& other) : mpRecord(other.mpRecord)
{
    if (mpRecord) {
        std::lock_guard<std::mutex> guard(mpRecord->lock);
        ++mpRecord->extra;
    }
}

MtRoBlobPtr& MtRoBlobPtr::operator=(const MtRoBlobPtr& other)
{
    // Self-assignment must stop here, as Reset could free the record about to be shared.
    if (this == &other || mpRecord == other.mpRecord)
        return *this;
    Reset();
    mpRecord = other.mpRecord;
    if (mpRecord) {
        std::lock_guard<std::mutex> guard(mpRecord->lock);
        ++mpRecord->extra;
    }
    return *this;
}

void MtRoBlobPtr::Release()
{
    if (!mpRecord)
        return;
    bool last = false;
    {
        std::lock_guard<std::mutex> guard(mpRecord->lock);
        // Two holders mean extra is 1; the releases take it to 0 and then to -1, which marks the
        // last. The guard's scope ends before the delete because the mutex lives in the record.
        last = --mpRecord->extra < 0;
    }
    if (last) {
        // The last holder: nobody else can reach the record any more.
        delete mpRecord;
    }
    mpRecord = nullptr;
}

void MtRoBlobPtr::Reset()
{
    if (mpRecord)
        Release();
    mpRecord = nullptr;
}

int MtRoBlobPtr::ExtraHolders() const
{
    if (!mpRecord)
        return -1;
    std::lock_guard<std::mutex> guard(mpRecord->lock);
    return mpRecord->extra;
}

}  // namespace QemCore
