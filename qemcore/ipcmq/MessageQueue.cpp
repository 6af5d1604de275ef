/*
 * Passes message buffers between processes by moving slot indices through two shared rings, so the
 * payload stays where it was written. A slot is claimed from the free ones by storing the handle's
 * token in its owner word, filled through the mapping, and queued on the send ring; the receiving
 * handle then replaces the token with its own and frees the slot when its Message goes. The
 * creating and the opening constructor attach the two rings in opposite roles. A constructor that
 * fails sets the error and leaves the segment null, after which the operations return empty, false
 * or zero.
 */
#include "qemcore/ipcmq/MessageQueue.h"

#include "qemcore/ipcmq/IpcmqLog.h"

#include "platform/os/ProcessId.h"
#include "platform/qemlog/QemLog.h"
#include "qemcore/ipcmq/Segment.h"
#include "qemcore/ipcmq/SpinSync.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>

namespace bip = boost::interprocess;

namespace ipcmq {

namespace detail {

// Each message costs its size plus 24 bytes: an 8-byte slot record and one 8-byte entry in each
// ring. Four messages of 1000 bytes give 4 x 1024 + 104 = 4200. The value in bytes counts only
// when the result is true.
bool SegmentBytes(std::uint64_t count, std::uint64_t size, std::uint64_t& bytes)
{
    std::uint64_t perMessage = 0;
    std::uint64_t messages = 0;
    return !__builtin_add_overflow(size, std::uint64_t{24}, &perMessage) &&
           !__builtin_mul_overflow(count, perMessage, &messages) &&
           !__builtin_add_overflow(messages, kHeaderBytes, &bytes);
}

Segment::~Segment()
{
    // Unmapping comes before closing because the object carries the shared lock that marks the
    // segment as in use. Closed first, a creator could take the segment for abandoned while it is
    // still mapped here. The base is null when mapping failed.
    if (base)
        qemos::UnmapMemory(base, bytes);
    qemos::CloseSharedMemory(object);
}

}  // namespace detail

namespace {

using detail::Ring;
using detail::Segment;

// A non-zero token for the owner word of the slots a handle holds: unique
// among the handles of this process, mixed with the process id so that the
// tokens of two processes rarely meet.
std::uint32_t NewOwnerToken()
{
    static std::atomic<std::uint32_t> serial{0};
    // The multiplier is odd, so different process ids still give different 32-bit products.
    const std::uint32_t process = static_cast<std::uint32_t>(qemos::CurrentProcessId()) * 0x9E3779B1u;
    std::uint32_t token = 0;
    // The result is zero when the serial equals the process value; zero marks a free slot, so the
    // next serial is taken.
    while (token == 0)
        token = process ^ ++serial;
    return token;
}

std::uint64_t Load64(const unsigned char* p)
{
    // Acquire pairs with the creator's release stores of the two header words.
    return __atomic_load_n(reinterpret_cast<const std::uint64_t*>(p), __ATOMIC_ACQUIRE);
}

std::unique_ptr<bip::interprocess_exception> SystemError(int error)
{
    // The int argument selects the error_info overload for system error numbers; LibraryError
    // passes an error_code_t and selects the one for the library's own codes.
    return std::make_unique<bip::interprocess_exception>(bip::error_info(error));
}

std::unique_ptr<bip::interprocess_exception> LibraryError(bip::error_code_t code, const char* text)
{
    return std::make_unique<bip::interprocess_exception>(bip::error_info(code), text);
}

// The read position and write counter of a ring, read once and checked
// against the queue's size: the segment is shared with another program and
// its values are not trusted.
struct RingState {
    std::uint64_t read = 0;
    std::uint64_t write = 0;
    bool valid = false;

    // Meaningful only when valid is set: with write below read the unsigned difference wraps to a
    // huge number.
    std::uint64_t Held() const { return write - read; }
};

RingState ReadRing(const Ring& ring, std::uint32_t count)
{
    RingState state;
    // Relaxed loads are enough because callers hold the ring lock. A valid ring has read in 0 to N
    // - 1 and at most N entries, so write stays below 2N; the position arithmetic in
    // SendIpcMessage depends on that.
    const std::uint64_t capacity = __atomic_load_n(ring.Counter(detail::kRingCapacity), __ATOMIC_RELAXED);
    state.read = __atomic_load_n(ring.Counter(detail::kRingRead), __ATOMIC_RELAXED);
    state.write = __atomic_load_n(ring.Counter(detail::kRingWrite), __ATOMIC_RELAXED);
    state.valid = capacity == count && state.write >= state.read && state.write - state.read <= count &&
                  (count == 0 ? state.read == 0 : state.read < count);
    return state;
}

// Maps the object, checks the header against the mapped size and fills in
// the segment; false with the error set.
bool MapSegment(Segment& segment, ErrorHolder& error)
{
    // Has to precede the header reads below, which would otherwise run past the end of a shorter
    // object.
    if (segment.object.size < detail::kHeaderBytes) {
        error = LibraryError(bip::size_error, "ipcmq: opened inconsistent shared memory, too small to hold header");
        return false;
    }
    if (segment.object.size > std::numeric_limits<std::size_t>::max()) {
        error = SystemError(EFBIG);
        return false;
    }
    const std::size_t bytes = static_cast<std::size_t>(segment.object.size);
    void* base = qemos::MapSharedMemory(segment.object.fd, bytes);
    if (!base) {
        error = SystemError(errno);
        return false;
    }
    // Stored before the header is checked, so that a failure below still gets the mapping undone
    // by the Segment destructor.
    segment.base = static_cast<unsigned char*>(base);
    segment.bytes = bytes;

    const std::uint64_t count = Load64(segment.base + detail::kCountOffset);
    const std::uint64_t size = Load64(segment.base + detail::kSizeOffset);
    std::uint64_t expected = 0;
    // The size must match exactly, not just suffice. With N = 4 and S = 1000 only an object of
    // 4200 bytes passes. The limits on both values make the narrowing casts below lossless.
    if (count > std::numeric_limits<std::uint32_t>::max() || size > std::numeric_limits<std::uint32_t>::max() ||
        !detail::SegmentBytes(count, size, expected) || expected != segment.object.size) {
        error = LibraryError(bip::size_error, "ipcmq: opened inconsistent shared memory, size does not match header data");
        return false;
    }
    // Slot and ring offsets are computed from these private copies from now on, so a later change
    // of the shared header cannot move them.
    segment.count = static_cast<std::uint32_t>(count);
    segment.size = static_cast<std::uint32_t>(size);
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------

Message::Message(std::shared_ptr<detail::Segment> segment, std::uint32_t index, std::uint32_t owner)
    : mSegment(std::move(segment)), mIndex(index), mOwner(owner)
{
}

Message::~Message()
{
    Free();
}

void* Message::GetBuffer() const
{
    // The pointer lasts as long as the mapping, which this Message keeps alive even after its
    // queue is gone. The contents belong to the holder only until the slot is sent or freed.
    return mSegment->Buffer(mIndex);
}

void Message::Free()
{
    // Makes a second call do nothing, and keeps the destructor from freeing a slot that was sent.
    if (!mHeld)
        return;
    mHeld = false;
    // Only a slot that this handle still holds is returned.
    std::uint32_t expected = mOwner;
    // The exchange fails when the word no longer holds this handle's token, and the slot is then
    // left alone. No slot lock is needed: a scan in GetFreeMessage sees either the old token or
    // zero. Release makes earlier buffer accesses complete before the slot can be claimed again.
    __atomic_compare_exchange_n(mSegment->SlotOwner(mIndex), &expected, 0u, false, __ATOMIC_RELEASE,
                                __ATOMIC_RELAXED);
}

// ---------------------------------------------------------------------------

struct MessageQueue::Private {
    bool creator = false;
    std::string name;
    std::string objectName;
    std::shared_ptr<Segment> segment;  // null when the handle is unusable
    Ring receive;
    Ring send;
    std::uint32_t owner = NewOwnerToken();

    // The slot must already carry this handle's token, or the Message could not free it. Plain new
    // is used because the constructor is private and make_unique is no friend.
    MessagePtr Take(std::uint32_t index) { return MessagePtr(new Message(segment, index, owner)); }
};

MessageQueue::MessageQueue(std::uint32_t count, std::uint32_t size, const std::string& name, ErrorHolder& error)
    : mp(new Private)
{
    error.reset();
    mp->creator = true;
    mp->name = name;
    mp->objectName = qemos::SharedMemoryObjectName(name);
    if (mp->objectName.empty()) {
        error = LibraryError(bip::invalid_argument, "ipcmq: empty queue name");
        return;
    }
    std::uint64_t bytes = 0;
    if (!detail::SegmentBytes(count, size, bytes) || bytes > std::numeric_limits<std::size_t>::max()) {
        error = LibraryError(bip::size_error, "ipcmq: queue too large");
        return;
    }

    // An earlier segment of this name goes only when nobody uses it any more.
    const char* failedCall = nullptr;
    switch (qemos::RemoveStaleSharedMemory(mp->objectName, failedCall)) {
    case qemos::ShmStatus::Ok:
    case qemos::ShmStatus::Missing:
        break;
    case qemos::ShmStatus::InUse:
        error = LibraryError(bip::busy_error, "ipcmq: shared memory of that name is still in use");
        return;
    default:
        error = SystemError(errno);
        return;
    }

    auto segment = std::make_shared<Segment>();
    const qemos::ShmStatus status = qemos::CreateSharedMemory(mp->objectName, bytes, true, segment->object, failedCall);
    if (status != qemos::ShmStatus::Ok) {
        // Exists means that the name appeared again after the removal above, for instance through
        // another creator.
        error = status == qemos::ShmStatus::Exists ? SystemError(EEXIST) : SystemError(errno);
        return;
    }
    const std::size_t mapped = static_cast<std::size_t>(bytes);
    void* base = qemos::MapSharedMemory(segment->object.fd, mapped);
    if (!base) {
        // The error is saved before the name is removed, since that call may change errno. The
        // descriptor is still open here; the Segment destructor closes it on return.
        error = SystemError(errno);
        qemos::RemoveSharedMemoryName(mp->objectName, segment->object.fd);
        return;
    }
    segment->base = static_cast<unsigned char*>(base);
    segment->bytes = mapped;

    // The object is new and zero-filled: slot lock, rings and slot records
    // start free; the header and the ring capacities are written here.
    std::memset(segment->base + detail::kSlotLockOffset, 0, detail::kHeaderBytes - detail::kSlotLockOffset);
    // An opener that maps the object before both words are stored is refused by the size check: N
    // = 4 with S still 0 gives 200 bytes instead of 4200.
    __atomic_store_n(reinterpret_cast<std::uint64_t*>(segment->base + detail::kCountOffset), std::uint64_t{count},
                     __ATOMIC_RELEASE);
    __atomic_store_n(reinterpret_cast<std::uint64_t*>(segment->base + detail::kSizeOffset), std::uint64_t{size},
                     __ATOMIC_RELEASE);
    // Needed before RingA and RingB are called, as the storage offsets depend on N: for N = 4 they
    // are 136 and 168, and the buffers start at 200.
    segment->count = count;
    segment->size = size;
    __atomic_store_n(segment->RingA().Counter(detail::kRingCapacity), std::uint64_t{count}, __ATOMIC_RELEASE);
    __atomic_store_n(segment->RingB().Counter(detail::kRingCapacity), std::uint64_t{count}, __ATOMIC_RELEASE);

    mp->receive = segment->RingA();
    mp->send = segment->RingB();
    // Set last, so a non-null segment means a completely prepared handle.
    mp->segment = std::move(segment);
}

MessageQueue::MessageQueue(const std::string& name, ErrorHolder& error) : mp(new Private)
{
    error.reset();
    mp->name = name;
    mp->objectName = qemos::SharedMemoryObjectName(name);
    if (mp->objectName.empty()) {
        error = LibraryError(bip::invalid_argument, "ipcmq: empty queue name");
        return;
    }
    auto segment = std::make_shared<Segment>();
    const char* failedCall = nullptr;
    switch (qemos::OpenSharedMemory(mp->objectName, 0, true, segment->object, failedCall)) {
    case qemos::ShmStatus::Ok:
        break;
    case qemos::ShmStatus::Foreign:
        error = LibraryError(bip::security_error,
                             "ipcmq: refused shared memory of another user or open to others");
        return;
    default:
        error = SystemError(errno);
        return;
    }
    if (!MapSegment(*segment, error))
        return;
    // The reverse of the creator's assignment: what one side sends on, the other receives on.
    mp->receive = segment->RingB();
    mp->send = segment->RingA();
    mp->segment = std::move(segment);
}

MessageQueue::~MessageQueue()
{
    // The segment test keeps a failed creation from removing a name that it did not create.
    if (mp->creator && mp->segment)
        qemos::RemoveSharedMemoryName(mp->objectName, mp->segment->object.fd);
    // Messages still held keep the mapping until they go.
}

MessagePtr MessageQueue::GetFreeMessage()
{
    Segment* segment = mp->segment.get();
    if (!segment)
        return nullptr;
    // The lock lets one claimant at a time scan and mark, so two handles cannot both take the same
    // zero owner word.
    if (!detail::SpinLock(segment->SlotLock(), detail::DeadlineIn(detail::kLockPatience))) {
        IPCMQ_LOG(QemCore::LogError, "ipcmq: slot lock not obtained");
        return nullptr;
    }
    for (std::uint32_t i = 0; i < segment->count; ++i) {
        if (__atomic_load_n(segment->SlotOwner(i), __ATOMIC_ACQUIRE) == 0) {
            __atomic_store_n(segment->SlotIndex(i), i, __ATOMIC_RELAXED);
            __atomic_store_n(segment->SlotOwner(i), mp->owner, __ATOMIC_RELEASE);
            detail::SpinUnlock(segment->SlotLock());
            return mp->Take(i);
        }
    }
    // Every slot is taken, or the queue has none. This is an ordinary result and is not logged,
    // unlike a lock timeout.
    detail::SpinUnlock(segment->SlotLock());
    return nullptr;
}

bool MessageQueue::SendIpcMessage(MessagePtr message)
{
    if (!message)
        return false;
    Segment* segment = mp->segment.get();
    // Compares the mapping, not the queue name: a message from a second handle on the same queue
    // is refused too. The message is consumed whatever the result; on failure its destructor frees
    // a slot still held.
    if (!segment || message->mSegment.get() != segment || !message->mHeld) {
        IPCMQ_LOG(QemCore::LogError, "ipcmq: message of another queue or no longer held");
        return false;
    }
    const Ring& ring = mp->send;
    std::uint32_t* lock = ring.Word(detail::kRingLock);
    if (!detail::SpinLock(lock, detail::DeadlineIn(detail::kLockPatience))) {
        IPCMQ_LOG(QemCore::LogError, "ipcmq: ring lock not obtained");
        return false;  // the message is freed as it goes
    }
    const RingState state = ReadRing(ring, segment->count);
    if (!state.valid) {
        detail::SpinUnlock(lock);
        IPCMQ_LOG(QemCore::LogError, "ipcmq: inconsistent send ring");
        return false;
    }
    if (state.Held() >= segment->count) {
        detail::SpinUnlock(lock);
        message->Free();
        return false;
    }
    // One subtraction is enough as write is below 2N. With N = 4, read 3 and write 5, entries lie
    // at positions 3 and 0, and the new one goes to 1.
    const std::uint64_t position = state.write >= segment->count ? state.write - segment->count : state.write;
    __atomic_store_n(ring.storage + position, std::uint64_t{message->mIndex}, __ATOMIC_RELAXED);
    __atomic_store_n(ring.Counter(detail::kRingWrite), state.write + 1, __ATOMIC_RELEASE);
    // The slot stays owned by this handle until the receiver takes it.
    message->mHeld = false;
    const detail::NotifyResult notified = detail::NotifyOne(ring, detail::DeadlineIn(detail::kNotifyPatience));
    detail::SpinUnlock(lock);
    // The message is queued even so, and the next ReceiveIpcMessage finds it; hence the result is
    // still true.
    if (notified == detail::NotifyResult::Skipped)
        IPCMQ_LOG(QemCore::LogWarning, "ipcmq: receiver not woken, its previous wake-up is still pending");
    return true;
}

MessagePtr MessageQueue::ReceiveIpcMessage()
{
    Segment* segment = mp->segment.get();
    if (!segment)
        return nullptr;
    const Ring& ring = mp->receive;
    std::uint32_t* lock = ring.Word(detail::kRingLock);
    // One deadline covers both locks, so the second gets only the time the first left over. The
    // ring lock is taken before the slot lock; any new code that needs both has to keep that
    // order.
    const detail::Deadline deadline = detail::DeadlineIn(detail::kLockPatience);
    if (!detail::SpinLock(lock, deadline)) {
        IPCMQ_LOG(QemCore::LogError, "ipcmq: ring lock not obtained");
        return nullptr;
    }
    RingState state = ReadRing(ring, segment->count);
    if (state.valid && state.Held() == 0) {
        detail::SpinUnlock(lock);
        return nullptr;
    }
    if (!state.valid) {
        detail::SpinUnlock(lock);
        IPCMQ_LOG(QemCore::LogError, "ipcmq: inconsistent receive ring");
        return nullptr;
    }
    if (!detail::SpinLock(segment->SlotLock(), deadline)) {
        detail::SpinUnlock(lock);
        IPCMQ_LOG(QemCore::LogError, "ipcmq: slot lock not obtained");
        return nullptr;
    }
    const std::uint64_t entry = __atomic_load_n(ring.storage + state.read, __ATOMIC_RELAXED);
    const std::uint32_t index = static_cast<std::uint32_t>(entry);
    // Both counters drop by N so that their difference is unchanged. With N = 4, read 3 and write
    // 5, they become 0 and 1: one entry is left. As the ring was not empty, write is at least N
    // here and cannot underflow.
    if (++state.read == segment->count) {
        state.read = 0;
        state.write -= segment->count;
    }
    __atomic_store_n(ring.Counter(detail::kRingRead), state.read, __ATOMIC_RELAXED);
    __atomic_store_n(ring.Counter(detail::kRingWrite), state.write, __ATOMIC_RELEASE);
    // Checked before the index is used to address an owner word. The entry has been consumed by
    // then, so a bad one does not block those behind it.
    const bool inRange = index < segment->count;
    if (inRange)
        __atomic_store_n(segment->SlotOwner(index), mp->owner, __ATOMIC_RELEASE);
    detail::SpinUnlock(segment->SlotLock());
    detail::SpinUnlock(lock);
    if (!inRange) {
        IPCMQ_LOG(QemCore::LogError, "ipcmq: ring entry names no slot, dropped");
        return nullptr;
    }
    return mp->Take(index);
}

std::uint32_t MessageQueue::GetMsgSize() const
{
    // Zero stands for an unusable handle, but also for a queue created with empty messages.
    return mp->segment ? mp->segment->size : 0;
}

const std::string& MessageQueue::GetName() const
{
    // The name as given to the constructor, not the object name derived from it; it is set even
    // when construction failed. The reference is valid as long as the queue.
    return mp->name;
}

}  // namespace ipcmq
