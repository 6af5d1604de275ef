// QemMemoryManagement::QemMemoryDeviceContext: which device a memory region
// belongs to (CPU with a NUMA node or -1 for all, a GPU, a board), with the
// memory alignment of that device. Every device handle of the processing
// framework embeds one; requests and regions carry clones.
#pragma once

#include <cstdint>
#include <memory>

namespace QemMemoryManagement {

enum QemMemoryDeviceType : std::int32_t {
    MemoryDeviceUnknown = 0,
    MemoryDeviceCPU = 1,
    MemoryDeviceGPU = 2,
    MemoryDeviceQEMHW = 3,
};

class QemMemoryDeviceContext {
public:
    virtual ~QemMemoryDeviceContext() = default;
    virtual std::uint64_t GetMemoryAlignment() const = 0;
    virtual std::unique_ptr<QemMemoryDeviceContext> Clone() const = 0;
    virtual bool IsValid() const = 0;
    virtual bool IsCompatible(const QemMemoryDeviceContext& other) const = 0;

    std::int32_t GetDeviceType() const { return mDeviceType; }
    std::int32_t GetDeviceId() const { return mDeviceId; }
    std::int32_t GetGPUDeviceId() const { return mDeviceId; }

protected:
    QemMemoryDeviceContext(std::int32_t deviceType, std::int32_t deviceId) : mDeviceType(deviceType), mDeviceId(deviceId) {}
    QemMemoryDeviceContext(const QemMemoryDeviceContext&) = default;
    QemMemoryDeviceContext& operator=(const QemMemoryDeviceContext&) = default;

    std::int32_t mDeviceType;
    std::int32_t mDeviceId;
};

// Host memory of a NUMA node, or of the whole system for node -1. Alignment:
// the page size (4096 when the system reports none).
class QemMemoryDeviceContextCPU final : public QemMemoryDeviceContext {
public:
    explicit QemMemoryDeviceContextCPU(std::int32_t numaNode = -1) : QemMemoryDeviceContext(MemoryDeviceCPU, numaNode) {}
    std::uint64_t GetMemoryAlignment() const override;
    std::unique_ptr<QemMemoryDeviceContext> Clone() const override;
    bool IsValid() const override;
    // Another CPU context whose node is the same, or either node is -1.
    bool IsCompatible(const QemMemoryDeviceContext& other) const override;
};

// Memory of one CUDA device; alignment 65536.
class QemMemoryDeviceContextGPU final : public QemMemoryDeviceContext {
public:
    explicit QemMemoryDeviceContextGPU(std::int32_t cudaDevice) : QemMemoryDeviceContext(MemoryDeviceGPU, cudaDevice) {}
    std::uint64_t GetMemoryAlignment() const override { return 65536; }
    std::unique_ptr<QemMemoryDeviceContext> Clone() const override;
    bool IsValid() const override;
    bool IsCompatible(const QemMemoryDeviceContext& other) const override;
};

// Memory of one board (its card number); alignment 4096.
class QemMemoryDeviceContextQEMHW final : public QemMemoryDeviceContext {
public:
    explicit QemMemoryDeviceContextQEMHW(std::int32_t cardNumber) : QemMemoryDeviceContext(MemoryDeviceQEMHW, cardNumber) {}
    std::uint64_t GetMemoryAlignment() const override { return 4096; }
    std::unique_ptr<QemMemoryDeviceContext> Clone() const override;
    bool IsValid() const override;
    bool IsCompatible(const QemMemoryDeviceContext& other) const override;
};

// Equal device types, equal alignments, and a compatible with b.
bool operator==(const QemMemoryDeviceContext& a, const QemMemoryDeviceContext& b);
inline bool operator!=(const QemMemoryDeviceContext& a, const QemMemoryDeviceContext& b) { return !(a == b); }

namespace QemMemoryUtils {
// size rounded up to a multiple of alignment (a power of two).
inline std::uint64_t AlignedSize(std::uint64_t size, std::uint64_t alignment)
{
    return (size + alignment - 1) & ~(alignment - 1);
}
}  // namespace QemMemoryUtils

}  // namespace QemMemoryManagement
