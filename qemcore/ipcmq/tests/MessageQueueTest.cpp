/*
 * Drives the queue through its public calls and checks the effect in the raw bytes of the segment.
 * Most tests create a queue, open it a second time by name and map the same memory once more
 * through RawSegment, so that a change by one side can be seen, or faked, from outside. Messages
 * go from the creator to the opener on ring B, and answers come back on ring A. Two tests fork, to
 * show what a process leaves behind when it dies and that the exchange works between address
 * spaces. The layout is written out here as plain offsets, so a change to it must be repeated in
 * these constants.
 */
#include "qemcore/ipcmq/MessageQueue.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/common/TestSupport.h"

#include <boost/interprocess/sync/spin/condition.hpp>
#include <boost/interprocess/sync/spin/mutex.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using ipcmq::ErrorHolder;
using ipcmq::MessagePtr;
using ipcmq::MessageQueue;

std::string UniqueName(const char* tag)
{
    // The process id keeps parallel runs apart, and the serial number keeps the queues of one run
    // apart.
    static int serial = 0;
    return "qemtest_ipcmq_" + std::string(tag) + "_" + std::to_string(getpid()) + "_" + std::to_string(++serial);
}

// The segment as another program sees it: mapped by name, read and written
// at the offsets of the shared layout.
class RawSegment {
public:
    explicit RawSegment(const std::string& name)
    {
        const int fd = shm_open(("/" + name).c_str(), O_RDWR, 0);
        // On failure mBase stays null; callers ask Mapped() before they use an offset, since the
        // accessors do not check it.
        if (fd < 0)
            return;
        struct stat st;
        fstat(fd, &st);
        mSize = static_cast<std::size_t>(st.st_size);
        mMode = st.st_mode & 0777;
        void* p = mmap(nullptr, mSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        // The mapping outlives the descriptor, so it can be closed whether or not mmap succeeded.
        close(fd);
        mBase = p == MAP_FAILED ? nullptr : static_cast<unsigned char*>(p);
    }
    ~RawSegment()
    {
        if (mBase)
            munmap(mBase, mSize);
    }
    bool Mapped() const { return mBase != nullptr; }
    std::size_t Size() const { return mSize; }
    unsigned Mode() const { return mMode; }
    unsigned char* At(std::size_t offset) const { return mBase + offset; }
    std::uint64_t U64(std::size_t offset) const
    {
        std::uint64_t v;
        std::memcpy(&v, mBase + offset, 8);
        return v;
    }
    std::uint32_t U32(std::size_t offset) const
    {
        std::uint32_t v;
        std::memcpy(&v, mBase + offset, 4);
        return v;
    }
    void Set64(std::size_t offset, std::uint64_t v) { std::memcpy(mBase + offset, &v, 8); }
    void Set32(std::size_t offset, std::uint32_t v) { std::memcpy(mBase + offset, &v, 4); }

private:
    unsigned char* mBase = nullptr;
    std::size_t mSize = 0;
    unsigned mMode = 0;
};

// A segment left by someone else: raw bytes under the name.
struct PlantedSegment {
    PlantedSegment(const std::string& name, std::size_t size, mode_t mode = 0600) : object("/" + name)
    {
        // With O_EXCL the call fails if the name already exists, so the test never works on a
        // segment it did not plant.
        const int fd = shm_open(object.c_str(), O_RDWR | O_CREAT | O_EXCL, mode);
        EXPECT_GE(fd, 0);
        // The umask can strip bits from the mode given to shm_open; fchmod sets it exactly, which
        // the 0644 case of OpenErrors needs.
        fchmod(fd, mode);
        EXPECT_EQ(ftruncate(fd, static_cast<off_t>(size)), 0);
        close(fd);
    }
    ~PlantedSegment() { shm_unlink(object.c_str()); }
    std::string object;
};

// Ring B (creator -> openers) fields and storage of a queue of n messages.
constexpr std::size_t kRingB = 64;
// Counted from the start of a ring: for ring B the read position is at 64 + 24 = 88 and the write
// counter at 64 + 32 = 96.
constexpr std::size_t kRead = 24;
constexpr std::size_t kWrite = 32;
// The slot table and the storage of ring A, 8 bytes a message each, lie in front: with 4 messages
// ring B stores its entries from 104 + 64 = 168 on.
std::size_t RingBStorage(std::size_t n) { return 104 + 16 * n; }
// A slot record is two 32-bit words, the index and then the owner, 0 meaning free. Slot 1 starts
// at 112 and its owner word is at 116.
std::size_t Slot(std::size_t i) { return 104 + 8 * i; }

std::unique_ptr<MessageQueue> Create(std::uint32_t n, std::uint32_t s, const std::string& name)
{
    ErrorHolder error;
    auto queue = std::make_unique<MessageQueue>(n, s, name, error);
    // A failure is recorded here, but the queue is still returned, so the calling test goes on
    // with an unusable handle.
    EXPECT_FALSE(error) << (error ? error->what() : "");
    return queue;
}

std::unique_ptr<MessageQueue> Open(const std::string& name)
{
    ErrorHolder error;
    auto queue = std::make_unique<MessageQueue>(name, error);
    EXPECT_FALSE(error) << (error ? error->what() : "");
    return queue;
}

TEST(MessageQueue, SegmentLayout)
{
    const std::string name = UniqueName("layout");
    auto queue = Create(8, 1000, name);
    EXPECT_EQ(queue->GetMsgSize(), 1000u);
    EXPECT_EQ(queue->GetName(), name);

    RawSegment raw(name);
    ASSERT_TRUE(raw.Mapped());
    EXPECT_EQ(raw.Size(), 8296u);  // 104 + 8 x (24 + 1000)
    EXPECT_EQ(raw.Mode(), 0600u);
    EXPECT_EQ(raw.U64(0), 8u);
    EXPECT_EQ(raw.U64(8), 1000u);
    EXPECT_EQ(raw.U32(16), 0u);
    EXPECT_EQ(raw.U64(24 + 16), 8u);  // ring A capacity
    EXPECT_EQ(raw.U64(64 + 16), 8u);  // ring B capacity

    MessagePtr first = queue->GetFreeMessage();
    MessagePtr second = queue->GetFreeMessage();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->GetIndex(), 0u);
    EXPECT_EQ(second->GetIndex(), 1u);
    std::memcpy(first->GetBuffer(), "first", 6);
    std::memcpy(second->GetBuffer(), "second", 7);
    EXPECT_STREQ(reinterpret_cast<char*>(raw.At(296)), "first");  // buffer 0 at 104 + 24 x 8
    EXPECT_STREQ(reinterpret_cast<char*>(raw.At(1296)), "second");
    // The first word of a slot record holds the slot's own number.
    EXPECT_EQ(raw.U32(Slot(1)), 1u);
    const std::uint32_t owner = raw.U32(Slot(1) + 4);
    EXPECT_NE(owner, 0u);

    ASSERT_TRUE(queue->SendIpcMessage(std::move(second)));
    EXPECT_EQ(raw.U64(kRingB + kWrite), 1u);
    EXPECT_EQ(raw.U64(kRingB + kRead), 0u);
    // Read as 64 bits, so the check covers the upper half of the entry as well as the index.
    EXPECT_EQ(raw.U64(RingBStorage(8)), 1u);   // the slot index, high half 0
    EXPECT_EQ(raw.U32(Slot(1) + 4), owner);    // in flight: still the sender's
    EXPECT_EQ(raw.U64(24 + kWrite), 0u);       // ring A untouched

    first.reset();  // destroyed without sending: freed
    EXPECT_EQ(raw.U32(Slot(0) + 4), 0u);

    // The opener receives on ring B and becomes the owner.
    auto opener = Open(name);
    EXPECT_EQ(opener->GetMsgSize(), 1000u);
    MessagePtr received = opener->ReceiveIpcMessage();
    ASSERT_TRUE(received);
    EXPECT_EQ(received->GetIndex(), 1u);
    EXPECT_STREQ(static_cast<char*>(received->GetBuffer()), "second");
    EXPECT_NE(raw.U32(Slot(1) + 4), 0u);
    // Both queues live in this one process and still have different owner values, so an owner
    // stands for a queue handle and not just for a process.
    EXPECT_NE(raw.U32(Slot(1) + 4), owner);
    EXPECT_FALSE(opener->ReceiveIpcMessage());
    EXPECT_FALSE(queue->ReceiveIpcMessage());  // nothing on ring A
    received->Free();
    EXPECT_EQ(raw.U32(Slot(1) + 4), 0u);

    queue.reset();  // the creator removes the name; the opener keeps its mapping
    EXPECT_LT(shm_open(("/" + name).c_str(), O_RDONLY, 0), 0);
    // Both slots were freed above, so the opener can still get one from its mapping although the
    // name is gone.
    EXPECT_TRUE(opener->GetFreeMessage());
}

TEST(MessageQueue, RingWrapsInOrder)
{
    const std::string name = UniqueName("wrap");
    auto queue = Create(4, 64, name);
    auto opener = Open(name);
    RawSegment raw(name);
    int sent = 0;
    int received = 0;
    // Each message carries the running count, which lets the receiving side notice a lost,
    // repeated or reordered one. An ASSERT in here leaves only the lambda, not the test.
    auto send = [&](int count) {
        for (int i = 0; i < count; ++i) {
            MessagePtr message = queue->GetFreeMessage();
            ASSERT_TRUE(message);
            std::memcpy(message->GetBuffer(), &sent, sizeof sent);
            ASSERT_TRUE(queue->SendIpcMessage(std::move(message)));
            ++sent;
        }
    };
    auto receive = [&](int count) {
        for (int i = 0; i < count; ++i) {
            // The message is destroyed at the end of each turn, which frees its slot for the next
            // send.
            MessagePtr message = opener->ReceiveIpcMessage();
            ASSERT_TRUE(message);
            int value = -1;
            std::memcpy(&value, message->GetBuffer(), sizeof value);
            EXPECT_EQ(value, received++);
        }
    };

    send(4);
    EXPECT_EQ(raw.U64(kRingB + kWrite), 4u);
    receive(3);
    // The read position counts up within 0 .. 3, and the difference between write and read is the
    // number of messages waiting: 4 - 3 = 1 here.
    EXPECT_EQ(raw.U64(kRingB + kRead), 3u);
    receive(1);  // N sends, N receives: read position back to 0, write counter reduced by N
    EXPECT_EQ(raw.U64(kRingB + kRead), 0u);
    EXPECT_EQ(raw.U64(kRingB + kWrite), 0u);

    for (int round = 0; round < 5; ++round) {  // across the wrap point, in order
        // The number in flight goes 3, 1, 2, 0 in a round, below the capacity of 4, so a free slot
        // is there for each send.
        send(3);
        receive(2);
        send(1);
        receive(2);
    }
    EXPECT_EQ(sent, received);
    EXPECT_FALSE(opener->ReceiveIpcMessage());
}

TEST(MessageQueue, FullRingAndSlots)
{
    const std::string name = UniqueName("full");
    auto queue = Create(3, 16, name);
    RawSegment raw(name);

    std::vector<MessagePtr> held;
    for (int i = 0; i < 3; ++i)
        held.push_back(queue->GetFreeMessage());
    EXPECT_FALSE(queue->GetFreeMessage());  // every slot held
    const std::uint32_t middle = held[1]->GetIndex();
    // Destroying the message frees the only slot available, so the next request must return that
    // same index.
    held[1].reset();
    MessagePtr again = queue->GetFreeMessage();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->GetIndex(), middle);
    held[1] = std::move(again);

    for (auto& message : held)
        EXPECT_TRUE(queue->SendIpcMessage(std::move(message)));  // N sends without a receiver
    // Sending does not free a slot; it stays taken until a receiver has the message and lets go of
    // it.
    EXPECT_FALSE(queue->GetFreeMessage());
    EXPECT_FALSE(queue->SendIpcMessage(nullptr));

    // A peer that wrongly frees a slot still in flight makes one more
    // message available; the full ring refuses it and frees it.
    raw.Set32(Slot(2) + 4, 0);
    // Slot 2 is the only one whose owner word is 0, so this message reuses it while the ring still
    // holds its earlier entry.
    MessagePtr extra = queue->GetFreeMessage();
    ASSERT_TRUE(extra);
    EXPECT_FALSE(queue->SendIpcMessage(std::move(extra)));
    EXPECT_EQ(raw.U32(Slot(2) + 4), 0u);
    // Still 3: the refused send did not touch the write counter.
    EXPECT_EQ(raw.U64(kRingB + kWrite), 3u);

    // A freed message cannot be sent any more.
    MessagePtr freed = queue->GetFreeMessage();
    ASSERT_TRUE(freed);
    // The pointer stays non-null after Free(), so the refusal below comes from the lost ownership
    // and not from the null check.
    freed->Free();
    QemLog::Capture capture;
    EXPECT_FALSE(queue->SendIpcMessage(std::move(freed)));
    EXPECT_TRUE(capture.Has("ipcmq: message of another queue or no longer held"));
}

TEST(MessageQueue, OpenErrors)
{
    struct Planted {
        const char* what;
        std::uint64_t n, s;
        std::size_t size;
        mode_t mode;
        const char* error;
    };
    // The header with both rings takes 104 bytes, so 100 is too small. With 8 messages of 999
    // bytes the size would be 104 + 8 x 1023 = 8288, not 8296. In the wrapping case count times
    // (24 + size) exceeds 2^64, so plain 64-bit arithmetic would compare a wrapped value. The last
    // header matches its size exactly, which leaves the mode as the only reason to refuse.
    const Planted cases[] = {
        {"tiny", 0, 0, 100, 0600, "ipcmq: opened inconsistent shared memory, too small to hold header"},
        {"mismatch", 8, 999, 8296, 0600, "ipcmq: opened inconsistent shared memory, size does not match header data"},
        {"huge count", 1ull << 40, 1000, 8296, 0600, "ipcmq: opened inconsistent shared memory, size does not match header data"},
        {"wrapping", 0xFFFFFFFFull, 0xFFFFFFFFull, 8296, 0600, "ipcmq: opened inconsistent shared memory, size does not match header data"},
        {"open to others", 8, 1000, 8296, 0644, "ipcmq: refused shared memory of another user or open to others"},
    };
    for (const auto& c : cases) {
        const std::string name = UniqueName("planted");
        PlantedSegment planted(name, c.size, c.mode);
        // The count and the message size fill the first 16 bytes; a smaller object could not take
        // them.
        if (c.size >= 16) {
            RawSegment raw(name);
            ASSERT_TRUE(raw.Mapped());
            raw.Set64(0, c.n);
            raw.Set64(8, c.s);
        }
        ErrorHolder error;
        // Declared after the planted segment and so destroyed before it: the name is unlinked once
        // the queue is gone.
        MessageQueue queue(name, error);
        ASSERT_TRUE(error) << c.what;
        EXPECT_STREQ(error->what(), c.error) << c.what;
        // The handle is unusable but safe.
        EXPECT_FALSE(queue.GetFreeMessage());
        EXPECT_FALSE(queue.ReceiveIpcMessage());
        EXPECT_EQ(queue.GetMsgSize(), 0u);
    }

    ErrorHolder error;
    MessageQueue missing(UniqueName("missing"), error);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->get_error_code(), boost::interprocess::not_found_error);

    // Count times size is beyond 64 bits, so the request has to be turned down before a segment of
    // a wrapped size is made.
    MessageQueue tooLarge(0xFFFFFFFFu, 0xFFFFFFFFu, UniqueName("large"), error);
    ASSERT_TRUE(error);
    EXPECT_STREQ(error->what(), "ipcmq: queue too large");
    MessageQueue unnamed(1, 1, "", error);
    EXPECT_TRUE(error);
}

TEST(MessageQueue, CreateReplacesOnlyStaleSegments)
{
    // A segment that nobody keeps open is removed first.
    const std::string stale = UniqueName("stale");
    // The constructor closes its descriptor and maps nothing, so no one has this segment open when
    // Create meets it.
    PlantedSegment planted(stale, 100);
    {
        auto queue = Create(2, 10, stale);
        RawSegment raw(stale);
        // 104 + 2 x (24 + 10) = 172 bytes, where the planted segment had 100: the name now leads
        // to a new segment.
        EXPECT_EQ(raw.Size(), 104u + 2 * 34);
    }

    // A segment that a live peer still uses is kept, and the creation fails.
    const std::string name = UniqueName("live");
    auto first = Create(2, 10, name);
    MessagePtr message = first->GetFreeMessage();
    std::memcpy(message->GetBuffer(), "kept", 5);
    // The message stays in flight on ring B and serves as a mark: it is lost if the failed
    // creation below replaces or clears the segment.
    ASSERT_TRUE(first->SendIpcMessage(std::move(message)));
    auto peer = Open(name);
    {
        ErrorHolder error;
        MessageQueue second(2, 10, name, error);
        ASSERT_TRUE(error);
        EXPECT_STREQ(error->what(), "ipcmq: shared memory of that name is still in use");
        EXPECT_EQ(error->get_error_code(), boost::interprocess::busy_error);
    }  // the failed creator removes nothing
    // Opening by name once more shows that the name survived the failed creator's destructor, and
    // receiving the mark shows that the contents did too.
    auto late = Open(name);
    MessagePtr kept = late->ReceiveIpcMessage();
    ASSERT_TRUE(kept);
    EXPECT_STREQ(static_cast<char*>(kept->GetBuffer()), "kept");
}

TEST(MessageQueue, CreatorThatDiedLeavesItsSegmentToLivePeers)
{
    const std::string name = UniqueName("died");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ErrorHolder error;
        auto* queue = new MessageQueue(2, 10, name, error);  // never destroyed: the process dies with it
        // _exit runs no destructors, so the name is not removed. The temporary message would live
        // until the call returns, which it never does, so its slot is still marked as held when
        // the process ends.
        _exit(error || !queue->GetFreeMessage() ? 1 : 0);
    }
    int status = -1;
    // Polls with WNOHANG, so that a child that hangs fails the test instead of blocking it.
    ASSERT_TRUE(qemtest::WaitUntil([&] { return waitpid(child, &status, WNOHANG) == child; }));
    ASSERT_EQ(WEXITSTATUS(status), 0);

    {
        // This handle is what keeps the segment in use. It is closed at the end of the block, and
        // the same creation then succeeds.
        auto peer = Open(name);  // still reachable by name
        ErrorHolder error;
        MessageQueue replacement(2, 10, name, error);
        EXPECT_TRUE(error);
    }
    ErrorHolder error;
    MessageQueue replacement(2, 10, name, error);  // nobody holds it now
    EXPECT_FALSE(error);
}

TEST(MessageQueue, HostileRingValuesAreRefused)
{
    const std::string name = UniqueName("hostile");
    auto queue = Create(4, 8, name);
    auto opener = Open(name);
    RawSegment raw(name);

    // The difference of 1 alone would look like one waiting message; the read position 99 is what
    // cannot occur in a ring of 4.
    raw.Set64(kRingB + kRead, 99);
    raw.Set64(kRingB + kWrite, 100);
    {
        QemLog::Capture capture;
        EXPECT_FALSE(opener->ReceiveIpcMessage());
        EXPECT_TRUE(capture.Has("ipcmq: inconsistent receive ring"));
        MessagePtr message = queue->GetFreeMessage();
        EXPECT_FALSE(queue->SendIpcMessage(std::move(message)));
        EXPECT_TRUE(capture.Has("ipcmq: inconsistent send ring"));
        EXPECT_EQ(raw.U32(Slot(0) + 4), 0u);  // the refused message was freed
    }

    // The positions are plausible this time, one message waiting at entry 0, but the entry names
    // slot 77 where only 0 .. 3 exist.
    raw.Set64(kRingB + kRead, 0);
    raw.Set64(kRingB + kWrite, 1);
    raw.Set64(RingBStorage(4), 77);  // names no slot
    QemLog::Capture capture;
    EXPECT_FALSE(opener->ReceiveIpcMessage());
    EXPECT_TRUE(capture.Has("ipcmq: ring entry names no slot, dropped"));
    // The bad entry is consumed, so it cannot block the messages behind it.
    EXPECT_EQ(raw.U64(kRingB + kRead), 1u);
}

// A receiver of the other program waits on ring B with the spin condition
// of boost.interprocess; a send wakes it and leaves the condition ready for
// the next round.
TEST(MessageQueue, SendWakesAWaitingReceiver)
{
    namespace ipd = boost::interprocess::ipcdetail;
    const std::string name = UniqueName("wake");
    auto queue = Create(4, 8, name);
    RawSegment raw(name);
    // The lock is the first word of the ring. The condition takes the next three: entry lock at
    // +4, command at +8 and number of waiters at +12.
    auto* ringLock = reinterpret_cast<ipd::spin_mutex*>(raw.At(kRingB));
    auto* condition = reinterpret_cast<ipd::spin_condition*>(raw.At(kRingB + 4));

    for (int round = 0; round < 2; ++round) {
        std::atomic<bool> woke{false};
        std::thread receiver([&] {
            ringLock->lock();
            // The positions are compared again after each wake-up, with the ring lock held, as
            // do_wait releases it while waiting and takes it back before it returns.
            while (raw.U64(kRingB + kWrite) == raw.U64(kRingB + kRead))
                condition->do_wait(*ringLock);
            // Enough here because two rounds only bring the position to 2, so it never reaches the
            // capacity of 4 and need not return to 0.
            raw.Set64(kRingB + kRead, raw.U64(kRingB + kRead) + 1);  // consume it the simple way
            ringLock->unlock();
            woke = true;
        });
        // Sending before the receiver is counted as a waiter would find nobody to wake, and the
        // round would not test the wake-up.
        ASSERT_TRUE(qemtest::WaitUntil([&] { return raw.U32(kRingB + 12) == 1; }));  // one waiter
        MessagePtr message = queue->GetFreeMessage();
        ASSERT_TRUE(queue->SendIpcMessage(std::move(message)));
        EXPECT_TRUE(qemtest::WaitUntil([&] { return woke.load(); }));
        receiver.join();
        EXPECT_EQ(raw.U32(kRingB + 4), 0u);  // entry lock released by the woken receiver
        EXPECT_EQ(raw.U32(kRingB + 8), 0u);  // command back to sleep
        // The receiver works on the raw ring and frees no slot, so the owner word is cleared by
        // hand.
        raw.Set32(Slot(static_cast<std::size_t>(round)) + 4, 0);
    }
}

TEST(MessageQueue, ExchangeBetweenTwoProcesses)
{
    const std::string name = UniqueName("exchange");
    constexpr int kMessages = 50;
    auto queue = Create(4, 256, name);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The receiving program: takes each frame, answers with its number
        // on the other ring and frees the frame.
        ErrorHolder error;
        MessageQueue peer(name, error);
        int next = 0;
        MessagePtr frame;
        // The child reports by exit status: 1 for a failed open or a timeout, 2 for a wrong or
        // misplaced frame, 3 for a refused answer.
        const bool ok = !error && qemtest::WaitUntil(
                                      [&] {
                                          // The frame is kept outside the lambda: when no slot is
                                          // free for the answer, the next poll goes on with the
                                          // same frame instead of losing it.
                                          if (!frame && !(frame = peer.ReceiveIpcMessage()))
                                              return false;
                                          MessagePtr answer = peer.GetFreeMessage();
                                          if (!answer)
                                              return false;  // the creator frees our earlier answers
                                          const std::string text = static_cast<char*>(frame->GetBuffer());
                                          if (text != "frame " + std::to_string(next))
                                              _exit(2);
                                          // Frees the frame's slot; the text was copied and
                                          // checked before this point.
                                          frame.reset();
                                          std::memcpy(answer->GetBuffer(), &next, sizeof next);
                                          if (!peer.SendIpcMessage(std::move(answer)))
                                              _exit(3);
                                          return ++next == kMessages;
                                      },
                                      std::chrono::seconds(20), std::chrono::milliseconds(0));
        _exit(ok ? 0 : 1);
    }

    int sent = 0;
    int answered = 0;
    const bool done = qemtest::WaitUntil(
        [&] {
            // At most two frames outstanding, so that the peer always finds
            // a slot for its answer.
            if (sent < kMessages && sent - answered < 2) {
                // Each outstanding frame needs at most two slots, its own and that of its answer,
                // so two of them fit the 4 slots. If no slot is free at the moment, the next poll
                // tries again.
                if (MessagePtr frame = queue->GetFreeMessage()) {
                    const std::string text = "frame " + std::to_string(sent);
                    std::memcpy(frame->GetBuffer(), text.c_str(), text.size() + 1);
                    if (queue->SendIpcMessage(std::move(frame)))
                        ++sent;
                }
            }
            // Takes all the answers waiting. Each is destroyed at the end of its turn, which gives
            // the slot back to both sides.
            while (MessagePtr answer = queue->ReceiveIpcMessage()) {
                int value = -1;
                std::memcpy(&value, answer->GetBuffer(), sizeof value);
                EXPECT_EQ(value, answered);
                ++answered;
            }
            return answered == kMessages;
        },
        std::chrono::seconds(20), std::chrono::milliseconds(0));
    EXPECT_TRUE(done);
    int status = -1;
    if (!qemtest::WaitUntil([&] { return waitpid(child, &status, WNOHANG) == child; })) {
        // After SIGKILL the blocking waitpid returns soon, so the child is reaped before the test
        // fails.
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        FAIL() << "the peer process did not end";
    }
    // The exit status has a meaning only if the child ended by itself and not by a signal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(sent, kMessages);
}

}  // namespace
