/*
 * Writes timed records into a ring buffer in named shared memory that other processes can read
 * meanwhile. Create prepares the section and its header, and both Append and the media-library
 * entry function end in AppendLocked, which wraps to the buffer start when a record does not fit.
 * The state is shared between the RingLog and the global receiver pointer, so an entry arriving
 * during Close still finds a live mutex and, once the mapping is gone, is dropped. The receiver
 * lock and a state's mutex are not held together.
 */
#include "platform/qemlog/RingLog.h"

#include "platform/os/PerformanceCounter.h"
#include "platform/os/SharedMemory.h"
#include "platform/qemlog/OmekLog.h"
#include "platform/qemlog/QemLog.h"
#include "platform/qemlog/RingLogOmek.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace QemLog {

namespace {

constexpr const char* kModule = "qemlog";
constexpr std::uint32_t kMagic = 0x4F4D454B;
constexpr std::int32_t kLayoutVersion = 5;
constexpr std::uint32_t kHeaderSize = 128;
constexpr std::uint32_t kRecordHead = 32;
constexpr std::uint32_t kIdentifierBytes = 4;
// The smallest record: 32 bytes of head, a NUL and a 4-byte identifier make 37, rounded up to 40.
constexpr std::uint32_t kMinRecord = 40;

enum HeaderOffset : std::uint32_t {
    kOffMagic = 0,
    kOffVersion = 8,
    kOffHeaderSize = 12,
    kOffBufferSize = 16,
    kOffFill = 20,
    kOffWrapped = 24,
    kOffFrequency = 32,
    kOffCreation = 40,
    kOffServerVersion = 108,
};

// Call this without a state mutex held: the log handler runs in the calling thread, and one that
// appends to the same ring would lock that mutex twice.
void Fail(int line, const char* function, const std::string& text)
{
    QemCore::Log(QemCore::LogWarning, 0, kModule, text.c_str(), __FILE__, line, function);
}

void Put32(std::uint8_t* at, std::uint32_t value)
{
    std::memcpy(at, &value, 4);
}

void Put64(std::uint8_t* at, std::uint64_t value)
{
    std::memcpy(at, &value, 8);
}

// The two fields a reader polls are stored whole, after what they cover.
void Publish(std::uint8_t* at, std::int32_t value)
{
    __atomic_store_n(reinterpret_cast<std::int32_t*>(at), value, __ATOMIC_RELEASE);
}

std::int32_t Peek(const std::uint8_t* at)
{
    return __atomic_load_n(reinterpret_cast<const std::int32_t*>(at), __ATOMIC_ACQUIRE);
}

// Guards the pointer below, not the state it points to. Users copy the pointer under this lock,
// release it, then lock the state's own mutex.
std::mutex gOmekLock;
std::shared_ptr<RingLog::State> gOmekRing;

}  // namespace

// The methods ending in Locked expect the caller to hold the mutex. A null mapping means the log
// is closed.
struct RingLog::State {
    std::mutex mutex;
    std::string name;
    std::string objectName;
    qemos::SharedMemoryObject object;
    std::uint8_t* mapping = nullptr;
    std::size_t mapSize = 0;
    std::uint32_t bufferSize = 0;

    bool AppendLocked(std::uint32_t type, std::uint64_t start, std::uint64_t end, std::int32_t value,
                      const char* text, std::uint32_t identifier);
    void CloseLocked();
};

// Clearing the lowest set bit must leave zero, so 0x300 fails because 0x200 remains. A single bit
// can fail too: 0x4000 lies above RingWrite and is not RingContentManager.
bool IsRingRecordType(std::uint32_t type)
{
    return type != 0 && (type & (type - 1)) == 0 && (type <= RingWrite || type == RingContentManager);
}

RingLog::RingLog() : mState(std::make_shared<State>()) {}

RingLog::~RingLog()
{
    Close();
}

std::uint64_t RingLog::Counter()
{
    return qemos::PerformanceCounter();
}

std::uint64_t RingLog::Frequency()
{
    return qemos::PerformanceFrequency();
}

bool RingLog::IsOpen() const
{
    std::lock_guard lock(mState->mutex);
    return mState->mapping != nullptr;
}

const std::string& RingLog::Name() const
{
    return mState->name;
}

bool RingLog::Create(const std::string& name, std::uint32_t bufferSize)
{
    // An earlier log is given up even if the new one then fails. Closing also ends media-library
    // reception, so ReceiveOmekEntries(true) belongs after Create.
    Close();
    // Rounding comes before the range check: 263 becomes 256 and passes, 255 becomes 248 and is
    // refused. A multiple of 8 keeps the buffer's end aligned with the records.
    bufferSize &= ~7u;
    if (bufferSize < kMinBufferSize || bufferSize > kMaxBufferSize) {
        Fail(__LINE__, __func__, "ring log " + name + ": a buffer of " + std::to_string(bufferSize) +
                                     " bytes is out of range");
        return false;
    }
    const std::string objectName = qemos::SharedMemoryObjectName(name);
    if (objectName.empty()) {
        Fail(__LINE__, __func__, "ring log without a name");
        return false;
    }
    const std::size_t total = kHeaderSize + bufferSize;
    qemos::SharedMemoryObject object;
    const char* call = "";
    qemos::ShmStatus status = qemos::CreateSharedMemory(objectName, total, true, object, call);
    if (status == qemos::ShmStatus::Exists) {
        // Left behind by a program that ended without removing it?
        const qemos::ShmStatus stale = qemos::RemoveStaleSharedMemory(objectName, call);
        if (stale == qemos::ShmStatus::InUse) {
            Fail(__LINE__, __func__, "ring log " + name + " is held by a running program");
            return false;
        }
        if (stale == qemos::ShmStatus::Ok || stale == qemos::ShmStatus::Missing)
            status = qemos::CreateSharedMemory(objectName, total, true, object, call);
    }
    if (status != qemos::ShmStatus::Ok) {
        // Saved at once, since building the message may change errno.
        const int error = errno;
        Fail(__LINE__, __func__, "ring log " + name + " cannot be created: " + call + " " + std::strerror(error));
        return false;
    }
    auto* mapping = static_cast<std::uint8_t*>(qemos::MapSharedMemory(object.fd, total));
    if (!mapping) {
        const int error = errno;
        qemos::RemoveSharedMemoryName(objectName, object.fd);
        qemos::CloseSharedMemory(object);
        Fail(__LINE__, __func__, "ring log " + name + " cannot be mapped: " + std::strerror(error));
        return false;
    }
    // The object is zero-filled: only the header's own fields are set. The
    // magic comes last, so that a reader never takes a half-made header.
    Put32(mapping + kOffVersion, kLayoutVersion);
    Put32(mapping + kOffHeaderSize, kHeaderSize);
    Put32(mapping + kOffBufferSize, bufferSize);
    Put64(mapping + kOffFrequency, Frequency());
    Put64(mapping + kOffCreation, Counter());
    __atomic_store_n(reinterpret_cast<std::uint32_t*>(mapping + kOffMagic), kMagic, __ATOMIC_RELEASE);

    // The state is filled in only when the header is complete, so a concurrent append finds either
    // no mapping or a finished section.
    std::lock_guard lock(mState->mutex);
    mState->name = name;
    mState->objectName = objectName;
    mState->object = object;
    mState->mapping = mapping;
    mState->mapSize = total;
    mState->bufferSize = bufferSize;
    return true;
}

bool RingLog::CreateFirstFree(const std::string& prefix, int first, int last, std::uint32_t bufferSize)
{
    for (int n = first; n <= last; ++n) {
        const std::string name = prefix + std::to_string(n);
        const std::string objectName = qemos::SharedMemoryObjectName(name);
        const char* call = "";
        const qemos::ShmStatus stale = qemos::RemoveStaleSharedMemory(objectName, call);
        // Names in use are passed over here, before Create would log a warning for each of them.
        if (stale == qemos::ShmStatus::InUse)
            continue;
        if (Create(name, bufferSize))
            return true;
    }
    Fail(__LINE__, __func__, "no free ring log from " + prefix + std::to_string(first) + " to " + prefix +
                                 std::to_string(last));
    return false;
}

void RingLog::State::CloseLocked()
{
    if (!mapping)
        return;
    // The name is removed while the descriptor is still open, because the call needs it.
    qemos::RemoveSharedMemoryName(objectName, object.fd);
    qemos::UnmapMemory(mapping, mapSize);
    qemos::CloseSharedMemory(object);
    mapping = nullptr;
    mapSize = 0;
    bufferSize = 0;
}

void RingLog::Close()
{
    // Detaches from the media library before taking the state mutex. A log that is not the current
    // receiver leaves the other one attached.
    ReceiveOmekEntries(false);
    std::lock_guard lock(mState->mutex);
    mState->CloseLocked();
}

// Without a mapping the version is not remembered, so a call before Create has no effect.
void RingLog::SetServerVersion(std::uint32_t version)
{
    std::lock_guard lock(mState->mutex);
    if (mState->mapping)
        Put32(mState->mapping + kOffServerVersion, version);
}

bool RingLog::State::AppendLocked(std::uint32_t type, std::uint64_t start, std::uint64_t end, std::int32_t value,
                                  const char* text, std::uint32_t identifier)
{
    if (!mapping)
        return false;
    std::size_t length = text ? strnlen(text, kMaxText) : 0;
    // The longest text that still fits an empty buffer: with 256 bytes this is 219, and the record
    // then fills the buffer exactly.
    const std::size_t room = bufferSize - kRecordHead - kIdentifierBytes - 1;
    length = std::min(length, room);
    // A text of 5 bytes needs 32 + 5 + 1 + 4 = 42 bytes, rounded up to 48.
    const std::uint32_t size = std::max<std::uint32_t>(
        kMinRecord, static_cast<std::uint32_t>((kRecordHead + length + 1 + kIdentifierBytes + 7) & ~std::size_t{7}));
    std::uint8_t* buffer = mapping + kHeaderSize;
    std::uint32_t fill = static_cast<std::uint32_t>(Peek(mapping + kOffFill));
    // The first test keeps the subtraction from wrapping below zero. With a 256-byte buffer and a
    // fill of 232, a 40-byte record does not fit in the remaining 24 bytes, so they are cleared
    // and the record goes to offset 0.
    if (fill > bufferSize || size > bufferSize - fill) {
        // The next lap: what lies behind the fill is two laps old.
        if (fill < bufferSize)
            std::memset(buffer + fill, 0, bufferSize - fill);
        // The fill returns to 0 before the old records are overwritten, so it does not cover bytes
        // being rewritten.
        Publish(mapping + kOffFill, 0);
        Publish(mapping + kOffWrapped, 1);
        fill = 0;
    }
    std::uint8_t* record = buffer + fill;
    // This zeroing also supplies the text's NUL and the padding, as the copy below brings only the
    // text's own bytes.
    std::memset(record + 4, 0, size - 4);
    Put32(record + 4, type);
    Put64(record + 8, start);
    Put64(record + 16, end);
    Put32(record + 24, size);
    Put32(record + 28, static_cast<std::uint32_t>(value));
    if (length)
        std::memcpy(record + kRecordHead, text, length);
    // Placed from the record's end, so a reader finds it through the size field whatever the text
    // length.
    Put32(record + size - kIdentifierBytes, identifier);
    __atomic_store_n(reinterpret_cast<std::uint32_t*>(record), kMagic, __ATOMIC_RELEASE);
    // Stored last: a reader that acquires the new fill also sees the whole record it covers.
    Publish(mapping + kOffFill, static_cast<std::int32_t>(fill + size));
    return true;
}

bool RingLog::Append(std::uint32_t type, std::uint64_t startCounter, std::uint64_t endCounter, std::int32_t value,
                     const char* text, std::uint32_t identifier)
{
    if (!IsRingRecordType(type)) {
        Fail(__LINE__, __func__, "ring log " + mState->name + ": " + std::to_string(type) + " is no record type");
        return false;
    }
    std::unique_lock lock(mState->mutex);
    if (mState->AppendLocked(type, startCounter, endCounter, value, text, identifier))
        return true;
    // Released before logging, since the handler may come back to this log.
    lock.unlock();
    Fail(__LINE__, __func__, "ring log is not open");
    return false;
}

void RingLog::ReceiveOmekEntries(bool on)
{
    {
        std::lock_guard lock(gOmekLock);
        if (on)
            gOmekRing = mState;
        else if (gOmekRing == mState)
            gOmekRing.reset();
    }
    // A version announced earlier reached only the log receiving at that time, so a new receiver
    // fetches it here.
    if (on && GlobalOmekLog.ServerVersion() != 0)
        SetServerVersion(GlobalOmekLog.ServerVersion());
}

void RingLogOmekServerVersion(std::uint32_t version)
{
    std::shared_ptr<RingLog::State> state;
    {
        std::lock_guard lock(gOmekLock);
        state = gOmekRing;
    }
    // The copied pointer keeps the state alive even if its RingLog is destroyed meanwhile.
    if (!state)
        return;
    std::lock_guard lock(state->mutex);
    if (state->mapping)
        Put32(state->mapping + kOffServerVersion, version);
}

// A media-library entry: a record when a log receives them and the type is
// a record type. Never logs (the caller is the log).
void RingLogOmekEntry(unsigned type, std::int64_t number, const char* text, std::int64_t startMicros,
                      std::int64_t endMicros)
{
    if (!IsRingRecordType(type))
        return;
    std::shared_ptr<RingLog::State> state;
    {
        std::lock_guard lock(gOmekLock);
        state = gOmekRing;
    }
    if (!state)
        return;
    // Numbers beyond 32 bits stick at the limit instead of wrapping: 3000000000 is stored as
    // 2147483647.
    const std::int32_t value = static_cast<std::int32_t>(
        std::clamp<std::int64_t>(number, INT32_MIN, INT32_MAX));
    // Microseconds become nanosecond ticks, so 5 gives 5000; a negative stamp becomes 0 rather
    // than a huge unsigned value.
    const auto ticks = [](std::int64_t micros) { return static_cast<std::uint64_t>(micros < 0 ? 0 : micros) * 1000u; };
    std::lock_guard lock(state->mutex);
    // The result is ignored on purpose: a closed log drops the entry, and reporting that would log
    // from within the log.
    state->AppendLocked(type, ticks(startMicros), ticks(endMicros), value, text, 0);
}

}  // namespace QemLog
