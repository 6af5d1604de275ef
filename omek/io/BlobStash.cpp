/*
 * Lends out a fixed array of Blobs through tokens, so that their memory can be reused. Request
 * claims and locks a slot; Suspend unlocks it but leaves the claim, after which Lock can regain it
 * unless another Request has taken the slot. Request and the state changes share mLock. Init and
 * Destroy do not take it, so they must not overlap with other calls.
 */
#include "omek/io/BlobStash.h"

#include <new>

namespace QemCore {

bool BlobStash::Token_t::Release()
{
    // The token is cleared even when Free refuses, so it cannot be used again.
    const bool result = claimed && pStash ? pStash->Free(*this) : false;
    Reset();
    return result;
}

void BlobStash::Init(int slots)
{
    Destroy();
    if (slots <= 0)
        return;
    mpBlobs = new (std::nothrow) Blob[slots];
    mpSlots = new (std::nothrow) Slot[slots];
    // If either array is missing, the stash stays at zero slots and Request returns false.
    if (!mpBlobs || !mpSlots) {
        Destroy();
        return;
    }
    mSlotCount = slots;
}

void BlobStash::Destroy()
{
    mSlotCount = 0;
    delete[] mpSlots;
    mpSlots = nullptr;
    delete[] mpBlobs;
    mpBlobs = nullptr;
}

bool BlobStash::Request(Token_t& token)
{
    std::lock_guard<std::mutex> guard(mLock);
    // The first free slot, else the unlocked claimed slot left alone longest.
    Slot* chosen = nullptr;
    for (int i = 0; i < mSlotCount && !chosen; ++i)
        if (!mpSlots[i].claimed)
            chosen = &mpSlots[i];
    // Runs only when no slot is free. Among unlocked slots with generations 7, 4 and 9 it takes
    // the 4.
    for (int i = 0; i < mSlotCount && (!chosen || chosen->claimed); ++i) {
        Slot& slot = mpSlots[i];
        if (!slot.locked && (!chosen || slot.generation < chosen->generation))
            chosen = &slot;
    }
    if (!chosen) {
        token.Reset();
        return false;
    }
    const int index = static_cast<int>(chosen - mpSlots);
    chosen->claimed = true;
    chosen->locked = true;
    // The new stamp makes a previous holder's token fail in ClaimedSlot, so it cannot touch the
    // new claim.
    chosen->stamp = ++mStamp;
    chosen->generation = ++mGeneration;
    chosen->index = index;
    chosen->pBlob = &mpBlobs[index];  // keeps memory and content of the previous claim

    token.pBlob = chosen->pBlob;
    token.stamp = chosen->stamp;
    token.generation = chosen->generation;
    token.index = index;
    token.claimed = true;
    token.locked = true;
    token.pStash = this;
    return true;
}

BlobStash::Slot* BlobStash::ClaimedSlot(const Token_t& token)
{
    Slot& slot = mpSlots[token.index];
    if (slot.stamp != token.stamp || slot.pBlob != token.pBlob || !slot.claimed)
        return nullptr;
    return &slot;
}

bool BlobStash::Change(const Token_t& token, bool mustBeLocked, bool claimed, bool locked)
{
    // ClaimedSlot indexes without a check, so the range is tested here.
    if (token.pStash != this || token.index < 0 || token.index >= mSlotCount)
        return false;
    std::lock_guard<std::mutex> guard(mLock);
    Slot* slot = ClaimedSlot(token);
    if (!slot || slot->locked != mustBeLocked)
        return false;
    slot->claimed = claimed;
    slot->locked = locked;
    // Each change renews the slot's age, so a slot just suspended is the last to be taken over.
    slot->generation = ++mGeneration;
    return true;
}

bool BlobStash::Lock(const Token_t& token)
{
    return Change(token, false, true, true);
}

bool BlobStash::Suspend(const Token_t& token)
{
    return Change(token, true, true, false);
}

bool BlobStash::Free(const Token_t& token)
{
    return Change(token, true, false, false);
}

}  // namespace QemCore
