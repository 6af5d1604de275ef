// The content core's own synchronous signals and slots, for callbacks that
// run at once in the emitting thread with typed arguments.
//
// A subscriber calls Connect on a signal with its object and a member
// function and keeps the Connection it gets back as a member: the
// subscription lasts as long as that connection (or a copy of it). The
// signal owns its slots; the subscriber owns only the connection.
//
// Threads: connecting, disconnecting and destroying connections may happen
// in any thread, also while the signal emits in another. Emissions of one
// signal run one at a time; an emission from inside one of its own slots is
// dropped. Once Disconnect or the destruction of the last connection has
// returned, the slot is never called again: they wait for a call of that
// slot that runs in another thread. A slot must therefore not wait for a
// thread that is disconnecting it.
//
// Removals asked for during an emission take effect when it ends.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

namespace cms {

class Connection;
class SlotBase;

// Every argument reaches the slots as a const reference.
template <class A>
using SlotArg = std::add_lvalue_reference_t<std::add_const_t<std::remove_reference_t<A>>>;

namespace detail {

// What a slot and all the connections on it share: the slot (null once the
// connections are detached), how many connections refer to it, and the lock
// under which the slot's state changes and its target is called.
struct SlotLink {
    std::recursive_mutex mutex;
    SlotBase* slot = nullptr;
    int connections = 0;
};

}  // namespace detail

class SignalBase {
public:
    virtual ~SignalBase() = default;
    // Removes and deletes the slot (after the emission, while one runs).
    virtual void RemoveSlot(SlotBase* slot) = 0;
};

class SlotBase {
public:
    // owner: the signal that holds the slot; null for a slot that is not
    // enabled, which deletes itself when released.
    explicit SlotBase(SignalBase* owner);
    virtual ~SlotBase();
    SlotBase(const SlotBase&) = delete;
    SlotBase& operator=(const SlotBase&) = delete;

    // Detaches every connection and asks the owner to drop the slot; once.
    void Release();
    bool IsEnabled() const;
    bool IsReleased() const;

protected:
    // Held around a call of the slot's target: active unless the slot is
    // disabled, released or in a call already; holds the slot's lock.
    class CallGuard {
    public:
        explicit CallGuard(SlotBase& slot);
        ~CallGuard();
        CallGuard(const CallGuard&) = delete;
        CallGuard& operator=(const CallGuard&) = delete;
        bool Active() const { return mActive; }

    private:
        SlotBase& mSlot;
        const std::shared_ptr<detail::SlotLink> mLink;
        bool mActive = false;
    };
    void Disable();

private:
    friend class Connection;
    std::shared_ptr<detail::SlotLink> mLink;
    SignalBase* const mOwner;
    // under mLink->mutex
    bool mReleased = false;
    bool mEnabled = true;
    bool mInCall = false;
};

template <class... Args>
class Slot : public SlotBase {
public:
    using SlotBase::SlotBase;
    virtual void operator()(SlotArg<Args>... args) = 0;
};

template <class T, class... Args>
class MemFuncSlot : public Slot<Args...> {
public:
    using Function = void (T::*)(SlotArg<Args>...);

    MemFuncSlot(SignalBase* owner, T* object, Function function)
        : Slot<Args...>(owner), mObject(object), mFunction(function)
    {
        if (!mObject || !mFunction)
            this->Disable();
    }

    void operator()(SlotArg<Args>... args) override
    {
        const typename SlotBase::CallGuard guard(*this);
        if (guard.Active())
            (mObject->*mFunction)(args...);
    }

private:
    T* const mObject;
    const Function mFunction;
};

template <class A1>
using Slot_1 = Slot<A1>;
template <class A1, class A2>
using Slot_2 = Slot<A1, A2>;
template <class A1, class A2, class A3, class A4>
using Slot_4 = Slot<A1, A2, A3, A4>;
template <class T, class A1>
using MemFunc_Slot_1 = MemFuncSlot<T, A1>;
template <class T, class A1, class A2>
using MemFunc_Slot_2 = MemFuncSlot<T, A1, A2>;
template <class T, class A1, class A2, class A3, class A4>
using MemFunc_Slot_4 = MemFuncSlot<T, A1, A2, A3, A4>;

// The handle a subscriber keeps. Copies refer to the same slot; the slot
// stays in its signal while one of them is attached.
class Connection {
public:
    Connection() = default;
    explicit Connection(SlotBase* slot);
    Connection(const Connection& other);
    Connection(Connection&& other) noexcept;
    Connection& operator=(const Connection& other);
    virtual ~Connection();

    // Releases the slot (detaching every copy) and detaches this one.
    void Disconnect();
    bool IsAttached() const;

private:
    // Gives up this connection's part: the last attached one releases the
    // slot.
    void Leave();
    std::shared_ptr<detail::SlotLink> mLink;
};

namespace detail {

// The untyped part of every signal.
class SignalCore : public SignalBase {
public:
    SignalCore() = default;
    ~SignalCore() override;
    SignalCore(const SignalCore&) = delete;
    SignalCore& operator=(const SignalCore&) = delete;

    void RemoveSlot(SlotBase* slot) override;

    void SetBlocked(bool blocked) { mBlocked.store(blocked); }
    bool IsBlocked() const { return mBlocked.load(); }
    // The slots held, and the removals waiting for the end of an emission.
    std::size_t SlotCount() const;
    std::size_t PendingRemovalCount() const;

protected:
    // Holds an emission: at most one per signal at a time.
    class Emission {
    public:
        explicit Emission(SignalCore& signal);
        ~Emission();
        Emission(const Emission&) = delete;
        Emission& operator=(const Emission&) = delete;
        bool Active() const { return mActive; }

    private:
        SignalCore& mSignal;
        bool mActive = false;
    };

    void Append(SlotBase* slot);
    // The slot at index during an emission (the list only grows then), or
    // null past the end.
    SlotBase* SlotAt(std::size_t index) const;

private:
    std::atomic<bool> mBlocked{false};
    mutable std::mutex mMutex;  // guards the lists and the flags below
    bool mEmitting = false;
    bool mDestroying = false;
    std::vector<SlotBase*> mSlots;  // owned, in connection order
    std::vector<SlotBase*> mPendingRemovals;
    std::mutex mEmissionMutex;  // held for a whole emission
    std::atomic<std::thread::id> mEmitter{};
};

}  // namespace detail

template <class... Args>
class Signal : public detail::SignalCore {
public:
    template <class T>
    Connection Connect(T* object, void (T::*function)(SlotArg<Args>...))
    {
        const bool enabled = object && function;
        auto* slot = new MemFuncSlot<T, Args...>(enabled ? this : nullptr, object, function);
        Connection connection(slot);
        if (enabled)
            Append(slot);
        return connection;
    }

    void Emit(SlotArg<Args>... args)
    {
        Emission emission(*this);
        if (!emission.Active())
            return;
        for (std::size_t i = 0; SlotBase* slot = SlotAt(i); ++i)
            (*static_cast<Slot<Args...>*>(slot))(args...);
    }
};

template <class A1>
using Signal_1 = Signal<A1>;
template <class A1, class A2>
using Signal_2 = Signal<A1, A2>;
template <class A1, class A2, class A3, class A4>
using Signal_4 = Signal<A1, A2, A3, A4>;

}  // namespace cms
