// ipcmq::MessageQueue: fixed-size messages between two processes of one
// machine without copying. One named shared-memory segment holds N message
// buffers and two rings of buffer indices, one per direction: the process
// that creates the queue sends on ring B and receives on ring A; every
// process that opens it by name does the opposite.
//
// Segment layout (little-endian; N messages of S bytes; 104 + N x (24 + S)
// bytes in all), fixed because the receiving program relies on it:
//
//   0   N (8 bytes)              8   S (8 bytes)
//   16  slot lock (4)            20  reserved, 0 (4)
//   24  ring A (40): openers -> creator
//   64  ring B (40): creator -> openers
//   104 slot records, 8 bytes each: slot index (4), owner (4; 0 = free)
//   104 + 8N   storage of ring A: N 64-bit slot indices
//   104 + 16N  storage of ring B
//   104 + 24N  message buffers; buffer i at 104 + 24N + i x S
//
//   ring: lock (4), condition entry lock (4), condition command (4; 0 sleep,
//   1 notify one, 2 notify all), waiting receivers (4), capacity (8), read
//   position (8), write counter (8; the ring holds write - read entries)
//
// Locks are spin locks (compare-and-exchange 0 -> 1 to take, 1 -> 0 to
// release); the condition is the spin condition of boost.interprocess. The
// owner word of a slot holds a non-zero 32-bit token of the queue handle
// that holds the message (a 64-bit address does not fit the word).
//
// The segment is a POSIX shared-memory object named "/" + the queue name,
// mode 0600. Every handle holds a shared lock on the object (an
// open-file-description lock on its first byte) while it maps it; a creator
// removes an earlier segment of its name only when no process holds that
// lock, so that a segment a live peer still uses is never taken away.
//
// Operations never wait for a message; a spin lock that a peer holds for
// seconds (a peer that died holding it) fails the operation instead of
// hanging the caller.
#pragma once

#include <boost/interprocess/exceptions.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace ipcmq {

namespace detail {
struct Segment;
}

// A message of a queue: one slot, held by the handle that took it until it
// is sent or freed. Destroying a message that was not sent frees its slot.
class Message {
public:
    ~Message();
    Message(const Message&) = delete;
    Message& operator=(const Message&) = delete;

    // The message's buffer in this process (S bytes).
    void* GetBuffer() const;
    // Returns the slot to the free ones.
    void Free();
    std::uint32_t GetIndex() const { return mIndex; }

private:
    friend class MessageQueue;
    Message(std::shared_ptr<detail::Segment> segment, std::uint32_t index, std::uint32_t owner);

    std::shared_ptr<detail::Segment> mSegment;  // keeps the mapping while the message lives
    std::uint32_t mIndex;
    std::uint32_t mOwner;
    bool mHeld = true;
};

using MessagePtr = std::unique_ptr<Message>;

// Where the constructors report failure: empty on success.
using ErrorHolder = std::unique_ptr<boost::interprocess::interprocess_exception>;

class MessageQueue {
public:
    // Creates the queue of count messages of size bytes under the name. An
    // earlier segment of that name is removed first when no process uses it
    // any more; one in use makes the creation fail.
    MessageQueue(std::uint32_t count, std::uint32_t size, const std::string& name, ErrorHolder& error);
    // Opens an existing queue by name.
    MessageQueue(const std::string& name, ErrorHolder& error);
    // Unmaps; the creator removes the segment's name first.
    ~MessageQueue();
    MessageQueue(const MessageQueue&) = delete;
    MessageQueue& operator=(const MessageQueue&) = delete;

    // The first free slot (lowest index), held by this queue; empty when
    // every slot is taken.
    MessagePtr GetFreeMessage();
    // Appends the message to the send ring and wakes one waiting receiver.
    // A full ring frees the message and gives false.
    bool SendIpcMessage(MessagePtr message);
    // The oldest message of the receive ring, held by this queue; empty when
    // the ring is empty. Never waits.
    MessagePtr ReceiveIpcMessage();

    std::uint32_t GetMsgSize() const;
    const std::string& GetName() const;

private:
    struct Private;
    std::unique_ptr<Private> mp;
};

}  // namespace ipcmq
