// QemCore::Stash2: a fixed pool of N objects of one type shared by tokens.
// A token claims a slot (re-locking the slot it held last when nobody took
// it over, else taking a free slot or the least recently used unlocked one),
// uses the slot's object while it holds a reference, and suspends the slot
// when its last reference goes: the slot stays the token's until another
// token takes it over. Expensive objects (open files of a decoder kit) are
// shared that way by many more users than the pool holds.
//
// Thread-safe: the pool's lock guards the slot records; a token is used by
// one thread at a time. Failures are logged through GlobalOmekLog with the
// pool's name ("QemCore::Stash2<class R3DSDK::Clip>") behind the log source.
#pragma once

#include "platform/qemlog/OmekLog.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace QemCore {

template <class T>
class Stash2 {
public:
    // One slot as the pool keeps it and as a token remembers it.
    struct Slot {
        T* stuff = nullptr;
        std::int32_t identity = -1;  // owner's identity; -1 none
        std::uint32_t stamp = 0;     // use counter at the last lock or unlock
        std::int32_t index = -1;
        bool owned = false;
        bool locked = false;
    };

    // A user's claim on the pool. UpdateStashToken runs after every claim,
    // told whether the token re-locked its own slot (false: the slot was
    // newly taken and its object may hold another user's state).
    class Token2 {
    public:
        explicit Token2(Stash2& stash) : mpStash(&stash) {}
        // A token that still holds a slot gives it up, so the slot is free for
        // the next request instead of waiting to be taken over.
        virtual ~Token2() { Release(); }
        Token2(const Token2&) = delete;
        Token2& operator=(const Token2&) = delete;

        virtual bool UpdateStashToken(bool relocked) = 0;

        // Claims a slot when no reference is held, counts the reference and
        // hands out the slot's object (null, logged, when there is none).
        T* IncrementReferenceCount()
        {
            if (mReferenceCount == 0) {
                bool relocked = false;
                if (!Claim(&relocked))
                    mpStash->Error("::Token2::IncrementReferenceCount - Claim() failed");
                else if (!UpdateStashToken(relocked))
                    mpStash->Error("::Token2::IncrementReferenceCount - UpdateStashToken() failed");
            }
            ++mReferenceCount;
            T* stuff = GetStuff();
            if (!stuff)
                mpStash->Error("::Token2::IncrementReferenceCount - GetStuff() failed");
            return stuff;
        }
        // Drops a reference; the last one suspends the slot.
        void DecrementReferenceCount()
        {
            if (mReferenceCount > 0 && --mReferenceCount == 0 && !mpStash->Suspend(mSlot))
                mpStash->Error("::Token2::DecrementReferenceCount - Suspend() failed");
        }
        // Re-locks the token's own slot, else requests one.
        bool Claim(bool* relocked)
        {
            *relocked = false;
            if (mSlot.index >= 0 && mpStash->Lock(mSlot)) {
                *relocked = true;
            } else if (!mpStash->Request(mSlot)) {
                mSlot = Slot();
                mpStash->Error("::Token2::Claim - Request() failed");
                return false;
            }
            if (!mSlot.stuff) {
                mpStash->Release(mSlot);
                mSlot = Slot();
                mpStash->Error("::Token2::Claim - GetStuff() failed");
                return false;
            }
            return true;
        }
        // The object of the slot the token holds locked; null otherwise.
        T* GetStuff() const { return mSlot.index >= 0 && mSlot.owned && mSlot.locked ? mSlot.stuff : nullptr; }
        // Re-locks the token's own slot without taking another (teardown).
        bool Relock() { return mSlot.index >= 0 && mpStash->Lock(mSlot); }
        // Gives the slot up and forgets it.
        void Release()
        {
            if (mSlot.index >= 0)
                mpStash->Release(mSlot);
            mSlot = Slot();
            mReferenceCount = 0;
        }
        const Slot& Held() const { return mSlot; }
        int ReferenceCount() const { return mReferenceCount; }

        // A reference for the life of the object.
        class Locker {
        public:
            explicit Locker(Token2& token) : mToken(token), mStuff(token.IncrementReferenceCount()) {}
            ~Locker() { mToken.DecrementReferenceCount(); }
            Locker(const Locker&) = delete;
            Locker& operator=(const Locker&) = delete;
            T* Get() const { return mStuff; }

        private:
            Token2& mToken;
            T* mStuff;
        };

    private:
        Slot mSlot;
        Stash2* mpStash;
        int mReferenceCount = 0;
    };

    // count objects, each made by make (null allowed: that slot has none).
    template <class Make>
    Stash2(int count, std::string source, Make make) : mSource(std::move(source))
    {
        for (int i = 0; i < count; ++i) {
            mObjects.emplace_back(make());
            Slot slot;
            slot.stuff = mObjects.back().get();
            slot.index = i;
            mSlots.push_back(slot);
        }
    }
    ~Stash2()
    {
        for (const Slot& slot : mSlots)
            if (slot.locked)
                Error("::Free - mpToken[ i ].mLocked! Unsafe call!");
    }
    Stash2(const Stash2&) = delete;
    Stash2& operator=(const Stash2&) = delete;

    // The slot still carries the token's identity and object, is owned and
    // not locked: locks and stamps it.
    bool Lock(Slot& token)
    {
        std::lock_guard<std::mutex> lock(mLock);
        Slot* s = Match(token);
        if (!s || !s->owned || s->locked)
            return false;
        s->locked = true;
        s->stamp = ++mUseCounter;
        token = *s;
        return true;
    }
    // Owned and locked: unlocks and stamps it, ownership kept.
    bool Suspend(Slot& token)
    {
        std::lock_guard<std::mutex> lock(mLock);
        Slot* s = Match(token);
        if (!s || !s->owned || !s->locked)
            return false;
        s->locked = false;
        s->stamp = ++mUseCounter;
        token = *s;
        return true;
    }
    // Owned: gives it up.
    bool Release(Slot& token)
    {
        std::lock_guard<std::mutex> lock(mLock);
        Slot* s = Match(token);
        if (!s || !s->owned)
            return false;
        s->identity = -1;
        s->owned = false;
        if (s->locked) {
            s->locked = false;
            s->stamp = ++mUseCounter;
        }
        token = *s;
        return true;
    }
    // The first free slot, else the least recently used unlocked one; it
    // becomes owned and locked under a new identity.
    bool Request(Slot& token)
    {
        std::lock_guard<std::mutex> lock(mLock);
        Slot* taken = nullptr;
        for (Slot& s : mSlots)
            if (!s.owned) {
                taken = &s;
                break;
            }
        if (!taken)
            for (Slot& s : mSlots)
                if (!s.locked && (!taken || s.stamp < taken->stamp))
                    taken = &s;
        if (!taken)
            return false;
        taken->owned = true;
        taken->locked = true;
        taken->identity = ++mIdentityCounter;
        taken->stamp = ++mUseCounter;
        token = *taken;
        return true;
    }

    int Count() const { return static_cast<int>(mSlots.size()); }
    // A copy of slot i's record (tests, diagnostics).
    Slot At(int i)
    {
        std::lock_guard<std::mutex> lock(mLock);
        return mSlots.at(static_cast<std::size_t>(i));
    }

private:
    Slot* Match(const Slot& token)
    {
        if (token.index < 0 || token.index >= static_cast<int>(mSlots.size()))
            return nullptr;
        Slot& s = mSlots[static_cast<std::size_t>(token.index)];
        return s.identity == token.identity && s.stuff == token.stuff ? &s : nullptr;
    }
    void Error(const char* what) const
    {
        GlobalOmekLog.Logf(OmekLogError, 0, "%s%s", mSource.c_str(), what);
    }

    std::mutex mLock;
    std::vector<std::unique_ptr<T>> mObjects;
    std::vector<Slot> mSlots;
    std::uint32_t mUseCounter = 0;
    std::int32_t mIdentityCounter = 0;
    std::string mSource;
};

}  // namespace QemCore
