// The mapped segment of a queue and the offsets of its layout (see
// MessageQueue.h). Private to the queue.
#pragma once

#include "platform/os/SharedMemory.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace ipcmq {
namespace detail {

constexpr std::uint64_t kHeaderBytes = 104;
constexpr std::size_t kCountOffset = 0;
constexpr std::size_t kSizeOffset = 8;
constexpr std::size_t kSlotLockOffset = 16;
constexpr std::size_t kRingAOffset = 24;
constexpr std::size_t kRingBOffset = 64;
constexpr std::size_t kRingBytes = 40;

// Offsets inside a ring.
constexpr std::size_t kRingLock = 0;
constexpr std::size_t kRingEntryLock = 4;
constexpr std::size_t kRingCommand = 8;
constexpr std::size_t kRingWaiters = 12;
constexpr std::size_t kRingCapacity = 16;
constexpr std::size_t kRingRead = 24;
constexpr std::size_t kRingWrite = 32;

// 104 + count x (24 + size); false when that does not fit 64 bits.
bool SegmentBytes(std::uint64_t count, std::uint64_t size, std::uint64_t& bytes);

// One ring as seen through the mapping.
struct Ring {
    unsigned char* header = nullptr;
    std::uint64_t* storage = nullptr;

    std::uint32_t* Word(std::size_t offset) const { return reinterpret_cast<std::uint32_t*>(header + offset); }
    std::uint64_t* Counter(std::size_t offset) const { return reinterpret_cast<std::uint64_t*>(header + offset); }
};

struct Segment {
    ~Segment();

    qemos::SharedMemoryObject object;
    unsigned char* base = nullptr;
    std::size_t bytes = 0;
    std::uint32_t count = 0;  // N, as checked when the segment was mapped
    std::uint32_t size = 0;   // S

    std::uint32_t* SlotLock() const { return reinterpret_cast<std::uint32_t*>(base + kSlotLockOffset); }
    std::uint32_t* SlotIndex(std::uint32_t slot) const
    {
        return reinterpret_cast<std::uint32_t*>(base + kHeaderBytes + 8ull * slot);
    }
    std::uint32_t* SlotOwner(std::uint32_t slot) const { return SlotIndex(slot) + 1; }
    Ring RingA() const { return {base + kRingAOffset, reinterpret_cast<std::uint64_t*>(base + kHeaderBytes + 8ull * count)}; }
    Ring RingB() const { return {base + kRingBOffset, reinterpret_cast<std::uint64_t*>(base + kHeaderBytes + 16ull * count)}; }
    unsigned char* Buffer(std::uint32_t slot) const
    {
        return base + kHeaderBytes + 24ull * count + static_cast<std::uint64_t>(slot) * size;
    }
};

}  // namespace detail
}  // namespace ipcmq
