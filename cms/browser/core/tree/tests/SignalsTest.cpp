/*
 * Exercises signals, their slots and the Connection objects that keep slots alive. Connect returns
 * a Connection, copies of it share one slot, and the slot goes when the last copy does, when any
 * copy disconnects or when the signal is destroyed. Emit calls the slots in the order they were
 * connected. The later tests change the slots from inside a callback and from other threads, where
 * removal has to be put off until the running emission is over.
 */
#include "cms/browser/core/tree/Signals.h"

#include "cms/browser/core/tree/DataNode.h"

#include <QString>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {

using cms::Connection;

// Records what the signals deliver. The connection is declared last and so is destroyed first,
// which detaches the slot while the other members it writes to still exist.
struct Receiver {
    void OnInt(const int& value)
    {
        ++calls;
        sum += value;
        // The hook runs after the counters are updated, so a test can connect, disconnect or emit
        // from inside a running emission.
        if (onCall)
            onCall(value);
    }
    void OnTwo(const QString& text, const int& number) { last = text + QString::number(number); }
    void OnFour(const cms::Content& content, const QString& a, const QString& b, const bool& flag)
    {
        last = a + b + (flag ? "1" : "0") + (content.IsNull() ? "null" : "node");
    }

    std::function<void(int)> onCall;
    int calls = 0;
    int sum = 0;
    QString last;
    Connection connection;
};

TEST(Signals, ConnectAndEmitWithEveryArity)
{
    cms::Signal_1<const int&> one;
    cms::Signal_2<const QString&, const int&> two;
    cms::Signal_4<const cms::Content&, const QString&, const QString&, const bool&> four;
    Receiver r;
    // The result has to be kept: a connection dropped at once would take its slot with it. c1 and
    // c2 are declared after the signals and the receiver, so they go first at the end of the test.
    Connection c1 = one.Connect(&r, &Receiver::OnInt);
    Connection c2 = two.Connect(&r, &Receiver::OnTwo);
    one.Emit(3);
    one.Emit(4);
    EXPECT_EQ(r.calls, 2);
    EXPECT_EQ(r.sum, 7);
    two.Emit(QStringLiteral("n"), 5);
    EXPECT_EQ(r.last, QStringLiteral("n5"));
    {
        Connection c4 = four.Connect(&r, &Receiver::OnFour);
        four.Emit(cms::Content::null, QStringLiteral("a"), QStringLiteral("b"), true);
        EXPECT_EQ(r.last, QStringLiteral("ab1null"));
        EXPECT_EQ(four.SlotCount(), 1u);
    }
    // Leaving the inner block destroyed c4, the only connection to this slot.
    EXPECT_EQ(four.SlotCount(), 0u);
    // Slot types of a plain argument list take const references too.
    cms::Signal_1<QString> plain;
    struct Text {
        void On(const QString& t) { got = t; }
        QString got;
    } text;
    Connection c3 = plain.Connect(&text, &Text::On);
    plain.Emit(QStringLiteral("x"));
    EXPECT_EQ(text.got, QStringLiteral("x"));
}

TEST(Signals, CopiesOfAConnection)
{
    cms::Signal_1<const int&> signal;
    Receiver r;
    // Held by pointer so that the test can choose which of the two copies goes first.
    auto first = std::make_unique<Connection>(signal.Connect(&r, &Receiver::OnInt));
    auto copy = std::make_unique<Connection>(*first);
    first.reset();  // the copy keeps the slot
    EXPECT_EQ(signal.SlotCount(), 1u);
    signal.Emit(1);
    EXPECT_EQ(r.calls, 1);
    copy.reset();  // the last one releases it
    EXPECT_EQ(signal.SlotCount(), 0u);
    signal.Emit(1);
    EXPECT_EQ(r.calls, 1);

    // Disconnect on one of two copies detaches both at once.
    Connection a = signal.Connect(&r, &Receiver::OnInt);
    Connection b = a;
    EXPECT_TRUE(b.IsAttached());
    // Unlike destroying a copy, which leaves the slot to the others, Disconnect acts on the state
    // they share: b is detached although it was not touched.
    a.Disconnect();
    EXPECT_FALSE(a.IsAttached());
    EXPECT_FALSE(b.IsAttached());
    EXPECT_EQ(signal.SlotCount(), 0u);
    b.Disconnect();  // nothing left to do

    // Assigning replaces the old subscription.
    r.connection = signal.Connect(&r, &Receiver::OnInt);
    // The new slot is connected before the assignment lets go of the old one, so the signal
    // briefly holds two and ends with one.
    r.connection = signal.Connect(&r, &Receiver::OnInt);
    EXPECT_EQ(signal.SlotCount(), 1u);
    r.connection = Connection();
    EXPECT_EQ(signal.SlotCount(), 0u);
}

TEST(Signals, SignalDestroyedFirst)
{
    Receiver r;
    {
        // The signal is declared inside the block, so it dies before r.connection, which lives on
        // in the receiver. The copy is declared after the signal and goes before it.
        cms::Signal_1<const int&> signal;
        r.connection = signal.Connect(&r, &Receiver::OnInt);
        Connection copy = r.connection;
        signal.Emit(2);
    }
    EXPECT_FALSE(r.connection.IsAttached());
    Connection later = r.connection;  // copying an inert connection is fine
    EXPECT_FALSE(later.IsAttached());
    // With the signal gone there is nothing to reach, and the call must have no effect.
    r.connection.Disconnect();
    EXPECT_EQ(r.sum, 2);
}

TEST(Signals, RemovalDuringAnEmissionIsDeferredAndTheGoneAreNotCalled)
{
    cms::Signal_1<const int&> signal;
    Receiver first, second, third;
    first.connection = signal.Connect(&first, &Receiver::OnInt);
    second.connection = signal.Connect(&second, &Receiver::OnInt);
    third.connection = signal.Connect(&third, &Receiver::OnInt);
    std::size_t slotsDuring = 0, pendingDuring = 0;
    // The first receiver runs before the others and removes the second and itself. The slot list
    // is being walked at that moment, so both slots are only marked: the count stays 3 with 2
    // pending, and falls to 1 once Emit has finished.
    first.onCall = [&](int) {
        second.connection = Connection();  // goes away before its turn
        first.connection.Disconnect();     // its own, while it runs
        slotsDuring = signal.SlotCount();
        pendingDuring = signal.PendingRemovalCount();
    };
    signal.Emit(1);
    EXPECT_EQ(slotsDuring, 3u);
    EXPECT_EQ(pendingDuring, 2u);
    EXPECT_EQ(first.calls, 1);
    EXPECT_EQ(second.calls, 0);  // released during the emission: never called
    EXPECT_EQ(third.calls, 1);
    EXPECT_EQ(signal.SlotCount(), 1u);
    EXPECT_EQ(signal.PendingRemovalCount(), 0u);
}

TEST(Signals, ReentrantEmitIsDroppedAndNewSlotsRunInTheSameEmission)
{
    cms::Signal_1<const int&> signal;
    Receiver outer, added;
    int depth = 0;
    outer.onCall = [&](int value) {
        ++depth;
        // If this nested call were not dropped it would call the same hook again without end, and
        // the sum would grow to 10 + 11 and beyond.
        signal.Emit(value + 1);  // dropped
        if (!added.connection.IsAttached())
            added.connection = signal.Connect(&added, &Receiver::OnInt);
    };
    outer.connection = signal.Connect(&outer, &Receiver::OnInt);
    signal.Emit(10);
    EXPECT_EQ(depth, 1);
    EXPECT_EQ(outer.sum, 10);
    // The value is 10, not 11, so the new slot was reached by the outer emission.
    EXPECT_EQ(added.sum, 10);  // appended behind the current position
}

TEST(Signals, NullTargetsAndBlocking)
{
    cms::Signal_1<const int&> signal;
    {
        // The receiver type is spelled out because nullptr gives the compiler nothing to deduce it
        // from. A null receiver or a null function adds no slot, so the Emit below has nothing to
        // call.
        Connection none = signal.Connect<Receiver>(nullptr, &Receiver::OnInt);
        EXPECT_EQ(signal.SlotCount(), 0u);
        Receiver r;
        Connection noFunction = signal.Connect<Receiver>(&r, nullptr);
        EXPECT_EQ(signal.SlotCount(), 0u);
        signal.Emit(1);
    }  // their slots go with them

    Receiver r;
    r.connection = signal.Connect(&r, &Receiver::OnInt);
    Receiver leaving;
    leaving.connection = signal.Connect(&leaving, &Receiver::OnInt);
    // An emission while blocked is lost, not saved up: after unblocking, the second Emit brings
    // the count to 1, not 2.
    signal.SetBlocked(true);
    signal.Emit(5);
    EXPECT_EQ(r.calls, 0);
    signal.SetBlocked(false);
    signal.Emit(5);
    EXPECT_EQ(r.calls, 1);
}

// Subscribers come and go in other threads while the signal emits: a
// subscriber whose connection is gone is never called again, and connects
// from other threads are safe.
TEST(Signals, ConnectsAndDisconnectsFromOtherThreadsWhileEmitting)
{
    // The members are atomic because On runs in an emitting thread while a worker sets and reads
    // them. A call that finds gone already set came after the connection was given up.
    struct Subscriber {
        void On(const int&)
        {
            if (gone.load())
                calledAfterGone = true;
            ++calls;
        }
        std::atomic<bool> gone{false};
        std::atomic<bool> calledAfterGone{false};
        std::atomic<int> calls{0};
        Connection connection;
    };
    cms::Signal_1<const int&> signal;
    std::atomic<bool> stop{false};
    std::atomic<bool> failed{false};
    std::atomic<int> emissions{0};
    std::thread emitter([&] {
        while (!stop.load()) {
            signal.Emit(1);
            ++emissions;
        }
    });
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t) {
        // Each of the four workers makes 300 subscribers, all on the one signal.
        workers.emplace_back([&] {
            // Connect and disconnect while the emitter runs, not before a
            // loaded machine first schedules it.
            while (emissions.load() == 0)
                std::this_thread::yield();
            for (int i = 0; i < 300; ++i) {
                auto subscriber = std::make_unique<Subscriber>();
                subscriber->connection = signal.Connect(subscriber.get(), &Subscriber::On);
                Connection copy = subscriber->connection;
                // Odd rounds detach both copies through one of them. Even rounds only drop a copy,
                // so the slot stays until the subscriber's own connection is cleared below.
                if (i % 2)
                    copy.Disconnect();
                else
                    copy = Connection();
                subscriber->connection = Connection();
                // Set only after the last connection is gone, so that a call still allowed before
                // that point is not counted as a failure. The subscriber is freed at the end of
                // the round, so no call may reach it from here on.
                subscriber->gone = true;
                if (subscriber->calledAfterGone)
                    failed = true;
            }
        });
    }
    // The emitter is still running here, so the workers' connects and disconnects all take place
    // beside it.
    for (std::thread& worker : workers)
        worker.join();
    // A second emitter thread: emissions of one signal run one at a time.
    Subscriber last;
    last.connection = signal.Connect(&last, &Subscriber::On);
    // An emission from another thread has to wait its turn and must not be dropped like a nested
    // one, or fewer than 200 calls could arrive. The first emitter adds calls of its own, hence
    // "at least" in the check below.
    std::thread second([&] {
        for (int i = 0; i < 200; ++i)
            signal.Emit(2);
    });
    second.join();
    stop = true;
    // Both emitters are joined before the checks, so the slot count is final: the workers' slots
    // are gone and the one of "last" remains.
    emitter.join();
    EXPECT_FALSE(failed);
    EXPECT_GE(last.calls.load(), 200);
    EXPECT_EQ(signal.SlotCount(), 1u);
    EXPECT_GT(emissions.load(), 0);
}

}  // namespace
