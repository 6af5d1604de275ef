// The ring logs of the installation's logging library: per-program ring
// buffers of timed event records in named shared memory, which the
// diagnostic tool copies and prints. One process writes a log; any process
// of the same user may read it while it is written.
//
// Section layout (little-endian, offsets from the start of the section):
//   0    magic "KEMO" (0x4F4D454B read as one 32-bit word)
//   8    int32 layout version (5)
//   12   int32 header size: offset of the record buffer (128)
//   16   int32 buffer size in bytes
//   20   int32 fill: bytes written in the current lap, from the buffer start
//   24   int32 wrapped: non-zero once older records lie behind the fill
//   32   uint64 counter frequency (ticks per second)
//   40   uint64 counter at creation
//   108  uint32 server version, one byte per part, most significant first
// Record layout (inside the buffer; records start 8-byte aligned):
//   0    the same magic
//   4    int32 record type (one bit)
//   8    uint64 counter at the start of the event
//   16   uint64 counter at the end of the event
//   24   int32 record size in bytes (a multiple of 8, at least 40)
//   28   int32 value: bytes for transfers, packed numbers for queue depths
//   32   NUL-terminated text
//   size-4  uint32 identifier (0: none)
// A record that does not fit behind the fill starts the next lap at the
// buffer start; what lay between the fill and the buffer end is cleared
// first, so that the older lap never mixes with the one before it.
//
// The counter is the machine's performance counter (CLOCK_MONOTONIC in
// nanoseconds), the one OmekLog::Counter counts in microseconds.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace QemLog {

// The record types, one bit each.
enum RingRecordType : std::uint32_t {
    RingImport = 0x1,
    RingExport = 0x2,
    RingLoad = 0x4,
    RingSave = 0x8,
    RingQueueDepth = 0x10,
    RingDrop = 0x20,
    RingDebug = 0x40,
    RingPipe = 0x80,
    RingInfo = 0x100,
    RingQemml = 0x200,
    RingMoravent = 0x400,
    RingDriver = 0x800,
    RingRead = 0x1000,
    RingWrite = 0x2000,
    RingContentManager = 0x10000,
};

// True for the types above.
bool IsRingRecordType(std::uint32_t type);

class RingLog {
public:
    // Smallest and largest buffer a log may have.
    static constexpr std::uint32_t kMinBufferSize = 256;
    static constexpr std::uint32_t kMaxBufferSize = 1u << 30;
    // Longest text a record keeps; a longer one is cut.
    static constexpr std::size_t kMaxText = 4096;

    RingLog();
    ~RingLog();
    RingLog(const RingLog&) = delete;
    RingLog& operator=(const RingLog&) = delete;

    // Creates the log of that name (for example "Global\OmekLog1") with a
    // buffer of bufferSize bytes (rounded down to a multiple of 8). False
    // (logged) when the size is out of range, when a running program holds
    // the name, or when a system call fails. A section of that name that no
    // program holds any more is replaced.
    bool Create(const std::string& name, std::uint32_t bufferSize);
    // Creates the first free of prefix + N for N from first to last
    // ("Global\OmekLog", 1, 16); Name() tells which.
    bool CreateFirstFree(const std::string& prefix, int first, int last, std::uint32_t bufferSize);
    // Removes the log: readers no longer find it. Stops receiving
    // media-library entries.
    void Close();

    bool IsOpen() const;
    const std::string& Name() const;

    // The version of the program that owns the log, shown by readers.
    void SetServerVersion(std::uint32_t version);

    // Appends one record. Thread-safe. False (logged) when the log is not
    // open or the type is not a record type.
    bool Append(std::uint32_t type, std::uint64_t startCounter, std::uint64_t endCounter, std::int32_t value,
                const char* text, std::uint32_t identifier = 0);

    // While set, every entry of GlobalOmekLog whose type is a record type
    // becomes a record of this log: its number the value, its text the
    // text, a stamped entry's stamp the start counter and the time it was
    // logged the end counter. Only one log receives them; setting it on
    // another log moves them there.
    void ReceiveOmekEntries(bool on);

    // The counter and its ticks per second.
    static std::uint64_t Counter();
    static std::uint64_t Frequency();

    struct State;

private:
    std::shared_ptr<State> mState;
};

}  // namespace QemLog
