/*
 * Carries out the locking and deletion behind connecting, emitting and disconnecting. A slot
 * shares a SlotLink with its connections, and the link's mutex is held while the slot's target is
 * called. When the last attached connection goes, or Disconnect is called, Release detaches the
 * link and passes the slot to its signal, which deletes it at once or, during an emission, when
 * that emission ends. Locks are taken in the order link mutex, then the signal's mMutex, so slots
 * are called and deleted only with mMutex free.
 */
#include "cms/browser/core/tree/Signals.h"

#include <algorithm>
#include <utility>

namespace cms {

// ---------------------------------------------------------------------------
// SlotBase

SlotBase::SlotBase(SignalBase* owner) : mLink(std::make_shared<detail::SlotLink>()), mOwner(owner)
{
    mLink->slot = this;
}

SlotBase::~SlotBase()
{
    const std::shared_ptr<detail::SlotLink> link = mLink;
    std::lock_guard<std::recursive_mutex> lock(link->mutex);
    mReleased = true;
    link->slot = nullptr;  // detaches every connection
    link->connections = 0;
}

void SlotBase::Release()
{
    // RemoveSlot may run the destructor, which locks this mutex again in the same thread, hence
    // the recursive type. The local copy keeps the mutex alive until the lock is dropped after
    // that.
    const std::shared_ptr<detail::SlotLink> link = mLink;  // outlives this slot
    std::lock_guard<std::recursive_mutex> lock(link->mutex);
    if (mReleased)
        return;
    mReleased = true;
    link->slot = nullptr;
    link->connections = 0;
    if (mOwner)
        mOwner->RemoveSlot(this);  // may delete this slot
    else
        delete this;
}

bool SlotBase::IsEnabled() const
{
    std::lock_guard<std::recursive_mutex> lock(mLink->mutex);
    return mEnabled;
}

bool SlotBase::IsReleased() const
{
    std::lock_guard<std::recursive_mutex> lock(mLink->mutex);
    return mReleased;
}

SlotBase::CallGuard::CallGuard(SlotBase& slot) : mSlot(slot), mLink(slot.mLink)
{
    // Locked by hand because the lock must last until the guard's destructor. The same thread can
    // pass a recursive mutex again, so mInCall is what stops a slot from re-entering itself.
    mLink->mutex.lock();
    if (!mSlot.mEnabled || mSlot.mReleased || mSlot.mInCall) {
        mLink->mutex.unlock();
        return;
    }
    mSlot.mInCall = true;
    mActive = true;
}

SlotBase::CallGuard::~CallGuard()
{
    if (!mActive)
        return;
    // A slot disconnected by its own target during an emission still exists here, since RemoveSlot
    // only queues it.
    mSlot.mInCall = false;
    mLink->mutex.unlock();
}

void SlotBase::Disable()
{
    std::lock_guard<std::recursive_mutex> lock(mLink->mutex);
    mEnabled = false;
}

// ---------------------------------------------------------------------------
// Connection

Connection::Connection(SlotBase* slot)
{
    if (!slot)
        return;
    std::lock_guard<std::recursive_mutex> lock(slot->mLink->mutex);
    if (slot->mLink->slot) {
        mLink = slot->mLink;
        ++mLink->connections;
    }
}

Connection::Connection(const Connection& other)
{
    if (!other.mLink)
        return;
    std::lock_guard<std::recursive_mutex> lock(other.mLink->mutex);
    // Copying a detached connection gives an empty one, and the count stays as it is.
    if (other.mLink->slot) {
        mLink = other.mLink;
        ++mLink->connections;
    }
}

Connection::Connection(Connection&& other) noexcept : mLink(std::move(other.mLink)) {}

Connection& Connection::operator=(const Connection& other)
{
    if (this == &other || mLink == other.mLink)
        return *this;
    // The new link is counted before the old one is given up. Moving it out of copy carries that
    // count along, so copy's destructor gives up nothing.
    Connection copy(other);
    Leave();
    mLink = std::move(copy.mLink);
    return *this;
}

Connection::~Connection()
{
    Leave();
}

void Connection::Leave()
{
    // Emptying mLink first makes a second Leave, or the destructor after Disconnect, do nothing.
    const std::shared_ptr<detail::SlotLink> link = std::move(mLink);
    if (!link)
        return;
    std::lock_guard<std::recursive_mutex> lock(link->mutex);
    SlotBase* slot = link->slot;
    if (!slot)
        return;  // detached
    // With two connections the first to leave takes the count from 2 to 1 and the slot stays; the
    // next reaches 0 and releases it.
    if (--link->connections == 0 && !slot->mReleased)
        slot->Release();
}

void Connection::Disconnect()
{
    const std::shared_ptr<detail::SlotLink> link = std::move(mLink);
    if (!link)
        return;
    // CallGuard holds this mutex during a call, so this waits for a call in another thread but
    // passes at once inside the slot's own call.
    std::lock_guard<std::recursive_mutex> lock(link->mutex);
    if (SlotBase* slot = link->slot; slot && !slot->mReleased)
        slot->Release();
}

bool Connection::IsAttached() const
{
    if (!mLink)
        return false;
    std::lock_guard<std::recursive_mutex> lock(mLink->mutex);
    return mLink->slot != nullptr;
}

// ---------------------------------------------------------------------------
// Signals

namespace detail {

SignalCore::~SignalCore()
{
    std::vector<SlotBase*> held;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // From here RemoveSlot returns without deleting, which leaves each slot to the loop below.
        mDestroying = true;
        held.swap(mSlots);
        mPendingRemovals.clear();  // they are in the slot list as well
    }
    // Deleting a slot detaches the connections that still refer to it.
    for (SlotBase* slot : held)
        delete slot;
}

void SignalCore::RemoveSlot(SlotBase* slot)
{
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (mDestroying)
            return;
        if (mEmitting) {
            // The slot stays in mSlots so that indexes hold: erasing A from A, B, C while B runs
            // at index 1 would move C to 1, and the emission would go on at 2 and miss it.
            mPendingRemovals.push_back(slot);
            return;
        }
        mSlots.erase(std::remove(mSlots.begin(), mSlots.end(), slot), mSlots.end());
    }
    delete slot;
}

std::size_t SignalCore::SlotCount() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mSlots.size();
}

std::size_t SignalCore::PendingRemovalCount() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mPendingRemovals.size();
}

void SignalCore::Append(SlotBase* slot)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mSlots.push_back(slot);
}

SlotBase* SignalCore::SlotAt(std::size_t index) const
{
    // The lock ends with this call, so a slot may connect others while it runs; those are appended
    // and reached by the same emission.
    std::lock_guard<std::mutex> lock(mMutex);
    return index < mSlots.size() ? mSlots[index] : nullptr;
}

SignalCore::Emission::Emission(SignalCore& signal) : mSignal(signal)
{
    // The emitter's id equals this thread's only if this thread is emitting already; waiting for
    // mEmissionMutex would then block it on itself. Other threads queue there.
    if (signal.mBlocked.load() || signal.mEmitter.load() == std::this_thread::get_id())
        return;  // blocked, or emitted from inside one of its own held
    signal.mEmissionMutex.lock();
    signal.mEmitter.store(std::this_thread::get_id());
    std::lock_guard<std::mutex> lock(signal.mMutex);
    signal.mEmitting = true;
    mActive = true;
}

SignalCore::Emission::~Emission()
{
    if (!mActive)
        return;
    std::vector<SlotBase*> removed;
    {
        std::lock_guard<std::mutex> lock(mSignal.mMutex);
        // Cleared under the same lock that takes the queue, so a removal is either in this batch
        // or handled directly by RemoveSlot.
        mSignal.mEmitting = false;
        removed.swap(mSignal.mPendingRemovals);
        auto& held = mSignal.mSlots;
        for (SlotBase* slot : removed)
            held.erase(std::remove(held.begin(), held.end(), slot), held.end());
    }
    for (SlotBase* slot : removed)
        delete slot;
    // Reset before unlocking; afterwards it could overwrite the id stored by the next emitting
    // thread.
    mSignal.mEmitter.store(std::thread::id());
    mSignal.mEmissionMutex.unlock();
}

}  // namespace detail

}  // namespace cms
