// The shared-memory message queue as another process writes it: a queue is
// created, then the input overwrites its segment behind the message count
// and size (rings, slot records, buffers), as a peer that is faulty or
// hostile may leave them. Receiving, taking free slots and sending on the
// creator, and opening the queue by name and receiving there, must neither
// read nor write outside the segment. The lock words are left free, as
// between two operations of a peer; a peer that keeps a lock is the unit
// tests' business (it costs seconds).
//
// Input: byte 0 picks the message count (1..8), byte 1 the message size
// (1..64); the rest is written into the segment from byte 16 on.
#include "qemcore/ipcmq/MessageQueue.h"
#include "platform/os/SharedMemory.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

// Receives every message the ring offers (at most count + 1 tries) and
// looks at each buffer.
void Drain(ipcmq::MessageQueue& queue, std::uint32_t count)
{
    for (std::uint32_t i = 0; i <= count; ++i) {
        ipcmq::MessagePtr message = queue.ReceiveIpcMessage();
        if (!message)
            return;
        Check(message->GetIndex() < count);
        const auto* bytes = static_cast<const unsigned char*>(message->GetBuffer());
        unsigned sum = 0;
        for (std::uint32_t b = 0; b < queue.GetMsgSize(); ++b)
            sum += bytes[b];
        (void)sum;
        message->Free();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::uint32_t count = 1 + data[0] % 8;
    const std::uint32_t messageSize = 1 + data[1] % 64;
    static int serial = 0;
    const std::string name = "qemfuzz_ipcmq_" + std::to_string(getpid()) + "_" + std::to_string(++serial);

    ipcmq::ErrorHolder error;
    ipcmq::MessageQueue creator(count, messageSize, name, error);
    if (error)
        return 0;  // no shared memory here: nothing to judge

    // The peer's writes.
    {
        qemos::SharedMemoryObject object;
        const char* failedCall = nullptr;
        const std::string objectName = qemos::SharedMemoryObjectName(name);
        // The layout of MessageQueue.h: 104 header bytes, then 24 + size bytes
        // per message; the lock words of the slots and of both rings.
        const std::uint64_t bytes = 104 + static_cast<std::uint64_t>(count) * (24 + messageSize);
        if (qemos::OpenSharedMemory(objectName, bytes, false, object, failedCall) != qemos::ShmStatus::Ok)
            return 0;
        auto* base = static_cast<unsigned char*>(qemos::MapSharedMemory(object.fd, static_cast<std::size_t>(bytes)));
        qemos::CloseSharedMemory(object);
        if (!base)
            return 0;
        const std::size_t room = static_cast<std::size_t>(bytes) - 16;
        std::memcpy(base + 16, data + 2, std::min(room, size - 2));
        for (std::size_t lock : {16, 24, 28, 64, 68})
            std::memset(base + lock, 0, 4);
        qemos::UnmapMemory(base, static_cast<std::size_t>(bytes));
    }

    Drain(creator, count);
    if (ipcmq::MessagePtr message = creator.GetFreeMessage()) {
        Check(message->GetIndex() < count);
        std::memset(message->GetBuffer(), 0x5A, creator.GetMsgSize());
        (void)creator.SendIpcMessage(std::move(message));
    }
    ipcmq::ErrorHolder openError;
    ipcmq::MessageQueue opener(name, openError);
    if (!openError) {
        Check(opener.GetMsgSize() == messageSize);
        Drain(opener, count);
    }
    return 0;
}
