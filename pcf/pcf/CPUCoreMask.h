// ProcessingCoreFramework::CPUCoreMask: the processors a CPU device may use,
// those of one NUMA node or, for node -1, every processor of the process, as
// a cpu_set_t sized for DeviceLimitMaxConcurrency processors. A render thread
// pins itself to the mask with SetCoresActive.
//
// The processors and nodes come from a CpuTopology: by default the process
// affinity (sched_getaffinity) and the nodes of /sys/devices/system/node;
// tests install their own.
#pragma once

#include <sched.h>

#include <cstddef>
#include <cstdint>
#include <set>

namespace ProcessingCoreFramework {

class CpuTopology {
public:
    virtual ~CpuTopology() = default;
    // The processors this process may run on; false when unknown.
    virtual bool GetProcessProcessors(std::set<int>& rProcessors) const = 0;
    // The highest NUMA node number; false when unknown.
    virtual bool GetHighestNodeNumber(int& rNode) const = 0;
    // The processors of one node; false when unknown.
    virtual bool GetNodeProcessors(int node, std::set<int>& rProcessors) const = 0;

    // The topology in use; the system's unless a test installed another.
    static const CpuTopology& Current();
    // Installs a topology (null: the system's again). Not for use while
    // masks are being built in other threads.
    static void Install(const CpuTopology* pTopology);
};

class CPUCoreMask {
public:
    // The mask of NUMA node numaNode, or of the whole process for -1. Every
    // failure is logged and leaves the mask invalid.
    explicit CPUCoreMask(std::int32_t numaNode = -1);
    CPUCoreMask(const CPUCoreMask& other);
    CPUCoreMask& operator=(const CPUCoreMask& other);
    ~CPUCoreMask();

    // Buffer present, size not 0, 1..4096 processors.
    bool IsValid() const;
    std::uint32_t GetCpuCoreCount() const { return mCpuCoreCount; }
    std::size_t GetCpuCoreMaskSize() const { return mCpuCoreMaskSize; }
    // Whether the mask holds processor cpu.
    bool HasCore(int cpu) const;

    // Pins the calling thread to the mask's processors that the process
    // may use.
    bool SetCoresActive() const;

    // A zeroed mask buffer for DeviceLimitMaxConcurrency processors and its
    // size; null (logged) when the system has more processors.
    static cpu_set_t* CreateMask(std::size_t& rMaskSize);
    static bool SetCpuCoreMask(std::int32_t numaNode, cpu_set_t* pMask, std::size_t maskSize);
    // Set bits of the mask; 0 (logged) without a buffer.
    static std::uint32_t GetCpuCoreCount(const cpu_set_t* pMask, std::size_t maskSize);
    static bool SetCpuCoresActive(const cpu_set_t* pMask, std::size_t maskSize);

private:
    void Release();

    cpu_set_t* mpCpuCoreMask = nullptr;
    std::size_t mCpuCoreMaskSize = 0;
    std::uint32_t mCpuCoreCount = 0;
};

}  // namespace ProcessingCoreFramework
