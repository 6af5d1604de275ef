// A buffer whose last byte sits right before an inaccessible page, so that
// reading or writing one byte past it faults at once.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qemrendertest {

class GuardedBuffer {
public:
    explicit GuardedBuffer(std::size_t bytes);
    ~GuardedBuffer();
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;

    std::uint8_t* Data() const { return mData; }
    float* Floats() const { return reinterpret_cast<float*>(mData); }
    std::size_t Size() const { return mSize; }

private:
    void* mMapping = nullptr;
    std::size_t mMapped = 0;
    std::uint8_t* mData = nullptr;
    std::size_t mSize = 0;
};

}  // namespace qemrendertest
