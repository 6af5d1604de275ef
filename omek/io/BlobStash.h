// QemCore::BlobStash: a fixed set of slots, each holding one QemCore::Blob,
// that clips claim for a while (the PCM readers keep their read caches in
// them). A claim is requested locked, may be suspended (unlocked: another
// claimant may then take the slot over) and locked again while it still
// holds the slot, and ends with Free.
//
// Request, Lock, Suspend and Free take the stash lock around the slot they
// look at, so claims of clips on different threads are serialised. A locked
// slot is never taken over; its claimant uses the blob without the lock.
// The stash operations never log: a false result tells the caller that the
// claim is gone.
#pragma once

#include "qemcore/Blob.h"

#include <mutex>

namespace QemCore {

class BlobStash {
public:
    // A clip's claim on one slot.
    struct Token_t {
        Blob* pBlob = nullptr;  // the claimed blob
        int stamp = 0;
        int generation = 0;
        int index = -1;  // -1: no slot
        bool claimed = false;
        bool locked = false;
        BlobStash* pStash = nullptr;  // the stash that issued the claim

        // Frees the claim in its stash when it was claimed (the result of
        // Free, else false), then resets the token to its new state.
        bool Release();
        void Reset() { *this = Token_t(); }
    };

    BlobStash() = default;
    ~BlobStash() { Destroy(); }
    BlobStash(const BlobStash&) = delete;
    BlobStash& operator=(const BlobStash&) = delete;

    // Creates slots empty blobs and their slot records (none for slots <= 0
    // or when an allocation fails).
    void Init(int slots);
    // Frees the slot records and the blobs with their memory.
    void Destroy();

    // Claims the first unclaimed slot, else the unlocked claimed slot left
    // alone longest; the claim is locked. False (token reset) when every
    // slot is locked.
    bool Request(Token_t& token);
    bool Lock(const Token_t& token);     // the slot must still carry the claim, unlocked
    bool Suspend(const Token_t& token);  // ... locked; it becomes unlocked
    bool Free(const Token_t& token);     // ... locked; the slot becomes free

    int GetSlotCount() const { return mSlotCount; }

private:
    struct Slot {
        Blob* pBlob = nullptr;
        int stamp = 0;
        int generation = 0;
        int index = -1;
        bool claimed = false;
        bool locked = false;
    };

    // The slot of a token that still carries its claim, else null; the
    // caller holds mLock.
    Slot* ClaimedSlot(const Token_t& token);
    // When the token's slot still carries the claim and is locked as
    // mustBeLocked says, sets its claimed and locked flags.
    bool Change(const Token_t& token, bool mustBeLocked, bool claimed, bool locked);

    std::mutex mLock;
    Blob* mpBlobs = nullptr;
    Slot* mpSlots = nullptr;
    int mGeneration = 0;
    int mStamp = 0;
    int mSlotCount = 0;
};

}  // namespace QemCore
