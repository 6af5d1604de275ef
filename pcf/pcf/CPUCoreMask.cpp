/*
 * Builds, copies and applies processor masks for a NUMA node or for the processors the process may
 * use. Processor numbers come from the current CpuTopology, either the system one, which asks the
 * kernel, or an installed replacement, and are collected in sets before they become mask bits. All
 * masks are allocated for the same fixed number of processors, which is what lets them be copied
 * and size-checked simply. Failures are logged and leave a CPUCoreMask empty, so its validity has
 * to be tested after construction or copying.
 */
#include "pcf/pcf/CPUCoreMask.h"

#include "pcf/pcf/DeviceHandle.h"
#include "pcf/pcf/PcfLog.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace ProcessingCoreFramework {
namespace {

constexpr int kMaxCpus = static_cast<int>(Resource::DeviceLimitMaxConcurrency);

// A list such as "0-3,8,10-11" (the kernel's cpulist and node list format).
bool ParseList(const std::string& text, std::set<int>& rOut)
{
    // "0-3,8" adds 0, 1, 2, 3 and 8. Numbers are added to what rOut already holds, and a malformed
    // later part leaves the earlier ones in it. Empty text succeeds without adding anything, so
    // callers test for an empty result themselves.
    std::stringstream in(text);
    std::string part;
    while (std::getline(in, part, ',')) {
        if (part.empty() || part == "\n")
            continue;
        int first = 0, last = 0;
        char dash = 0;
        std::stringstream range(part);
        if (!(range >> first))
            return false;
        // The extraction skips white space, so a lone number with trailing blanks still counts as
        // a range of one.
        if (range >> dash) {
            if (dash != '-' || !(range >> last) || last < first)
                return false;
        } else {
            last = first;
        }
        // Checked before the loop, so that a huge range cannot fill the set.
        if (first < 0 || last >= kMaxCpus)
            return false;
        for (int cpu = first; cpu <= last; ++cpu)
            rOut.insert(cpu);
    }
    return true;
}

bool ReadLine(const std::string& path, std::string& rLine)
{
    std::ifstream file(path);
    return static_cast<bool>(std::getline(file, rLine));
}

class SystemTopology final : public CpuTopology {
public:
    bool GetProcessProcessors(std::set<int>& rProcessors) const override
    {
        cpu_set_t* set = CPU_ALLOC(kMaxCpus);
        if (!set)
            return false;
        const std::size_t size = CPU_ALLOC_SIZE(kMaxCpus);
        CPU_ZERO_S(size, set);
        // The kernel rejects a buffer smaller than its own processor mask, so this can fail when
        // kMaxCpus is too small for the system.
        const bool ok = ::sched_getaffinity(0, size, set) == 0;
        if (ok) {
            for (int cpu = 0; cpu < kMaxCpus; ++cpu) {
                if (CPU_ISSET_S(cpu, size, set))
                    rProcessors.insert(cpu);
            }
        }
        CPU_FREE(set);
        return ok;
    }
    bool GetHighestNodeNumber(int& rNode) const override
    {
        std::string line;
        std::set<int> nodes;
        if (!ReadLine("/sys/devices/system/node/online", line)) {
            // A kernel without NUMA: one node holding every processor.
            rNode = 0;
            return true;
        }
        if (!ParseList(line, nodes) || nodes.empty())
            return false;
        // The set is ordered, so its last element is the highest node. Node numbers may have gaps:
        // "0,2" gives 2, although node 1 does not exist.
        rNode = *nodes.rbegin();
        return true;
    }
    bool GetNodeProcessors(int node, std::set<int>& rProcessors) const override
    {
        std::string line;
        if (!ReadLine("/sys/devices/system/node/node" + std::to_string(node) + "/cpulist", line)) {
            // The online list is read again to tell a kernel without NUMA, where node 0 stands for
            // the process's processors, from a node whose list cannot be read, which is an error.
            if (node == 0 && !ReadLine("/sys/devices/system/node/online", line))
                return GetProcessProcessors(rProcessors);
            return false;
        }
        return ParseList(line, rProcessors);
    }
};

// Not owned: an installed topology must outlive its use here. Null selects the system topology.
std::atomic<const CpuTopology*> gInstalled{nullptr};

bool ToMask(const std::set<int>& processors, cpu_set_t* pMask, std::size_t maskSize)
{
    CPU_ZERO_S(maskSize, pMask);
    // An installed topology may return any number, so each is checked before it selects a bit.
    for (int cpu : processors) {
        if (cpu < 0 || cpu >= kMaxCpus)
            return false;
        CPU_SET_S(cpu, maskSize, pMask);
    }
    return true;
}

}  // namespace

const CpuTopology& CpuTopology::Current()
{
    static const SystemTopology system;
    const CpuTopology* installed = gInstalled.load();
    return installed ? *installed : system;
}

void CpuTopology::Install(const CpuTopology* pTopology)
{
    gInstalled.store(pTopology);
}

// The caller owns the mask and frees it with CPU_FREE. On failure the result is null and rMaskSize
// is 0.
cpu_set_t* CPUCoreMask::CreateMask(std::size_t& rMaskSize)
{
    rMaskSize = 0;
    // The number of processors configured does not change while the process
    // runs, and asking reads the system's processor list each time: masks
    // are made with every copy of a host device handle.
    static const long configured = ::sysconf(_SC_NPROCESSORS_CONF);
    if (configured > kMaxCpus) {
        PCF_FAILED("rMaskSize invalid");
        return nullptr;
    }
    cpu_set_t* mask = CPU_ALLOC(kMaxCpus);
    if (!mask) {
        PCF_FAILED("CPU_ALLOC() call failed");
        return nullptr;
    }
    rMaskSize = CPU_ALLOC_SIZE(kMaxCpus);
    CPU_ZERO_S(rMaskSize, mask);
    return mask;
}

// A negative numaNode selects the processors of the process. A node number replaces that set with
// all of the node's processors, without intersecting the two; SetCpuCoresActive does that when the
// mask is applied.
bool CPUCoreMask::SetCpuCoreMask(std::int32_t numaNode, cpu_set_t* pMask, std::size_t maskSize)
{
    if (!pMask || maskSize != CPU_ALLOC_SIZE(kMaxCpus)) {
        PCF_FAILED("!pMask || maskSize invalid");
        return false;
    }
    const CpuTopology& topology = CpuTopology::Current();
    std::set<int> processors;
    if (!topology.GetProcessProcessors(processors)) {
        PCF_FAILED("GetProcessAffinityMask() call failed");
        return false;
    }
    if (numaNode >= 0) {
        int highest = -1;
        if (!topology.GetHighestNodeNumber(highest)) {
            PCF_FAILED("GetNumaHighestNodeNumber() call failed");
            return false;
        }
        if (numaNode > highest) {
            PCF_FAILED("numaNode > highest NUMA node number");
            return false;
        }
        processors.clear();
        // This also catches numbers in a gap below the highest node, and nodes that have memory
        // but no processors.
        if (!topology.GetNodeProcessors(numaNode, processors) || processors.empty()) {
            PCF_FAILED("GetNumaNodeProcessorMask() call failed");
            return false;
        }
    }
    if (!ToMask(processors, pMask, maskSize)) {
        PCF_FAILED("processor number out of range");
        return false;
    }
    return true;
}

std::uint32_t CPUCoreMask::GetCpuCoreCount(const cpu_set_t* pMask, std::size_t maskSize)
{
    if (!pMask || maskSize == 0) {
        PCF_FAILED("!pMask || maskSize == 0");
        return 0;
    }
    return static_cast<std::uint32_t>(CPU_COUNT_S(maskSize, pMask));
}

// Affects the calling thread only. The mask is first cut down to the processors currently allowed:
// mask 0-7 with 4-11 allowed pins the thread to 4-7. An empty intersection is a failure and leaves
// the affinity as it was.
bool CPUCoreMask::SetCpuCoresActive(const cpu_set_t* pMask, std::size_t maskSize)
{
    if (!pMask || maskSize != CPU_ALLOC_SIZE(kMaxCpus)) {
        PCF_FAILED("!pMask || maskSize invalid");
        return false;
    }
    std::set<int> processors;
    if (!CpuTopology::Current().GetProcessProcessors(processors)) {
        PCF_FAILED("GetProcessAffinityMask() call failed");
        return false;
    }
    cpu_set_t* active = CPU_ALLOC(kMaxCpus);
    if (!active) {
        PCF_FAILED("CPU_ALLOC() call failed");
        return false;
    }
    CPU_ZERO_S(maskSize, active);
    for (int cpu : processors) {
        if (cpu >= 0 && cpu < kMaxCpus && CPU_ISSET_S(cpu, maskSize, pMask))
            CPU_SET_S(cpu, maskSize, active);
    }
    const bool ok = CPU_COUNT_S(maskSize, active) > 0 && ::pthread_setaffinity_np(::pthread_self(), maskSize, active) == 0;
    CPU_FREE(active);
    if (!ok)
        PCF_FAILED("Set Thread Affinity Mask failed");
    return ok;
}

// Nothing is thrown on failure; Release returns the object to the empty state that IsValid reports
// as false.
CPUCoreMask::CPUCoreMask(std::int32_t numaNode)
{
    mpCpuCoreMask = CreateMask(mCpuCoreMaskSize);
    if (!mpCpuCoreMask) {
        PCF_FAILED("CreateMask() call failed");
        Release();
        return;
    }
    if (!SetCpuCoreMask(numaNode, mpCpuCoreMask, mCpuCoreMaskSize)) {
        PCF_FAILED("SetCpuCoreMask() call failed");
        Release();
        return;
    }
    mCpuCoreCount = GetCpuCoreCount(mpCpuCoreMask, mCpuCoreMaskSize);
    if (mCpuCoreCount < 1 || mCpuCoreCount > Resource::DeviceLimitMaxConcurrency) {
        PCF_FAILED("GetCpuCoreCount() invalid");
        Release();
    }
}

CPUCoreMask::CPUCoreMask(const CPUCoreMask& other)
{
    *this = other;
}

CPUCoreMask& CPUCoreMask::operator=(const CPUCoreMask& other)
{
    // Without this test, Release would free the very mask that is about to be copied.
    if (this == &other)
        return *this;
    Release();
    // Copying an empty mask gives an empty mask and is not an error.
    if (!other.mpCpuCoreMask)
        return *this;
    mpCpuCoreMask = CreateMask(mCpuCoreMaskSize);
    if (!mpCpuCoreMask || mCpuCoreMaskSize != other.mCpuCoreMaskSize) {
        PCF_FAILED("mCpuCoreMaskSize != other.mCpuCoreMaskSize");
        Release();
        return *this;
    }
    // Both buffers have the same size at this point, so a plain byte copy carries all the bits,
    // and the count can be taken over without recounting.
    std::memcpy(mpCpuCoreMask, other.mpCpuCoreMask, mCpuCoreMaskSize);
    mCpuCoreCount = other.mCpuCoreCount;
    return *this;
}

CPUCoreMask::~CPUCoreMask()
{
    Release();
}

// Resetting the fields makes repeated calls harmless, which assignment, the failure paths and the
// destructor rely on.
void CPUCoreMask::Release()
{
    if (mpCpuCoreMask)
        CPU_FREE(mpCpuCoreMask);
    mpCpuCoreMask = nullptr;
    mCpuCoreMaskSize = 0;
    mCpuCoreCount = 0;
}

bool CPUCoreMask::IsValid() const
{
    return mpCpuCoreMask && mCpuCoreMaskSize != 0 && mCpuCoreCount >= 1 &&
           mCpuCoreCount <= Resource::DeviceLimitMaxConcurrency;
}

// False for an empty mask and for numbers outside the mask's range.
bool CPUCoreMask::HasCore(int cpu) const
{
    return mpCpuCoreMask && cpu >= 0 && cpu < kMaxCpus && CPU_ISSET_S(cpu, mCpuCoreMaskSize, mpCpuCoreMask);
}

bool CPUCoreMask::SetCoresActive() const
{
    if (!IsValid()) {
        PCF_FAILED("!IsValid( )");
        return false;
    }
    if (!SetCpuCoresActive(mpCpuCoreMask, mCpuCoreMaskSize)) {
        PCF_FAILED("SetCpuCoresActive() call failed");
        return false;
    }
    return true;
}

}  // namespace ProcessingCoreFramework
