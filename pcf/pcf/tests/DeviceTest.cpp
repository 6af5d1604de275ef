// CPU devices over an installed topology of 8 processors in two NUMA nodes,
// and over the machine's own; GPU devices over emulated CUDA devices; render
// configurations and their render resources.
#include "pcf/pcf/DeviceHandle.h"
#include "pcf/pcf/pcf_config.h"
#include "pcf/pcf/pcf_manager_resource.h"
#include "platform/qemlog/LogCapture.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

using namespace ProcessingCoreFramework;

// Fixed answers in place of the machine's processors, so that the counts expected below hold on
// every host.
class EightProcessors final : public CpuTopology {
public:
    bool GetProcessProcessors(std::set<int>& r) const override
    {
        r = {0, 1, 2, 3, 4, 5, 6, 7};
        return true;
    }
    bool GetHighestNodeNumber(int& r) const override
    {
        // This is the highest node index, not the number of nodes: 1 stands for nodes 0 and 1.
        r = 1;
        return true;
    }
    bool GetNodeProcessors(int node, std::set<int>& r) const override
    {
        if (node == 0)
            r = {0, 1, 2, 3};
        else if (node == 1)
            r = {4, 5, 6, 7};
        // For any other node the result is false and r keeps what the caller passed in.
        return node == 0 || node == 1;
    }
};

class FakeTopology : public ::testing::Test {
protected:
    // The topology is installed by address. The member is already constructed when this body runs,
    // and the destructor body takes the pointer out before the member is destroyed, so no test is
    // left with a dangling topology.
    FakeTopology() { CpuTopology::Install(&mTopology); }
    ~FakeTopology() override { CpuTopology::Install(nullptr); }

private:
    EightProcessors mTopology;
};

TEST_F(FakeTopology, NodesAndTheirProcessors)
{
    // Node -1 selects the processors of all nodes, 8 here; node 1 selects only 4 to 7, hence core
    // 5 is in its mask and core 3 is not.
    EXPECT_EQ(DeviceHandleCPU(-1).GetCpuCoreCount(), 8u);
    EXPECT_EQ(DeviceHandleCPU(1).GetCpuCoreCount(), 4u);
    EXPECT_TRUE(DeviceHandleCPU(1).GetCpuCoreMask().HasCore(5));
    EXPECT_FALSE(DeviceHandleCPU(1).GetCpuCoreMask().HasCore(3));
    QemLog::Capture capture;
    const DeviceHandleCPU missing(2);
    EXPECT_FALSE(missing.IsValid());
    EXPECT_EQ(missing.GetCpuCoreCount(), 0u);
    EXPECT_TRUE(capture.Has("numaNode > highest NUMA node number"));
    // Copying an invalid handle must not make it valid: the copy keeps the refused state.
    const DeviceHandleCPU copy(missing);
    EXPECT_FALSE(copy.IsValid());
}

TEST_F(FakeTopology, RenderConcurrencyFromUsage)
{
    const DeviceHandleCPU all(-1);
    // The thread count is the usage times 8 processors, rounded up, with a minimum of one: 0.8 * 8
    // = 6.4 gives 7, 0.01 * 8 = 0.08 gives 1, and 0.0 still gives 1. Outside 0.0 to 1.0 the result
    // is 0, which callers must treat as a refusal.
    struct Case {
        double usage;
        std::uint32_t threads;
        const char* text;
    } cases[] = {{0.0, 1, nullptr},  {0.8, 7, nullptr}, {1.0, 8, nullptr}, {0.01, 1, nullptr},
                 {1.5, 0, "Invalid deviceUsage value"}, {-0.1, 0, "Invalid deviceUsage value"}};
    for (const Case& c : cases) {
        QemLog::Capture capture;
        EXPECT_EQ(all.GetRenderDeviceConcurrency(c.usage), c.threads) << c.usage;
        if (c.text) {
            EXPECT_TRUE(capture.Has(c.text)) << c.usage;
            EXPECT_TRUE(capture.Has("Invalid RenderDevice concurrency")) << c.usage;
        }
    }
    QemLog::Capture capture;
    // The usage of 0.5 is in range, so the 0 comes from the handle alone: node 7 is above the
    // highest node.
    EXPECT_EQ(DeviceHandleCPU(7).GetRenderDeviceConcurrency(0.5), 0u);
    EXPECT_TRUE(capture.Has("!IsValid()"));
}

TEST_F(FakeTopology, EqualityOfHandles)
{
    const DeviceHandleCPU all(-1), node0(0), node0b(0), node1(1);
    EXPECT_TRUE(node0.IsEqual(node0b));
    EXPECT_FALSE(node0.IsEqual(node1));
    // The handle for all nodes equals each single node in both directions, although node 0 and
    // node 1 differ. IsEqual is therefore not transitive and cannot serve to group handles or as a
    // lookup key.
    EXPECT_TRUE(all.IsEqual(node0) && all.IsEqual(node1) && node1.IsEqual(all));
    const std::unique_ptr<DeviceHandle> clone = node1.Clone();
    ASSERT_TRUE(clone);
    EXPECT_TRUE(clone->IsValid());
    EXPECT_TRUE(clone->IsEqual(node1));
}

TEST(DeviceContexts, CpuThreadCounts)
{
    EXPECT_TRUE(DeviceContextCPU(1).IsValid());
    EXPECT_TRUE(DeviceContextCPU(4096).IsValid());
    EXPECT_FALSE(DeviceContextCPU(0).IsValid());
    EXPECT_FALSE(DeviceContextCPU(5000).IsValid());
    // A refused count is not kept: the context reports 0 threads instead of 5000.
    EXPECT_EQ(DeviceContextCPU(5000).GetThreadCount(), 0u);
    EXPECT_TRUE(DeviceContextCPU(3).IsEqual(*DeviceContextCPU(3).Clone()));
    EXPECT_FALSE(DeviceContextCPU(3).IsEqual(DeviceContextCPU(4)));
}

TEST(SystemTopology, WholeProcessAndPinning)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    // The expected count is the affinity mask of the calling thread, not the number of processors
    // installed, so the test also holds where the process is restricted to a few of them.
    ASSERT_EQ(::sched_getaffinity(0, sizeof set, &set), 0);
    const DeviceHandleCPU all;
    ASSERT_TRUE(all.IsValid());
    EXPECT_EQ(all.GetCpuCoreCount(), static_cast<std::uint32_t>(CPU_COUNT(&set)));
    EXPECT_TRUE(DeviceHandleCPU(0).IsValid()) << "every system has node 0";

    bool pinned = false;
    // SetDeviceActive acts on the thread that calls it. A short-lived worker takes the call so
    // that the test thread, and the tests after it, keep their own affinity. The join makes it
    // valid to read pinned afterwards.
    std::thread worker([&] { pinned = all.SetDeviceActive(); });
    worker.join();
    EXPECT_TRUE(pinned);
}

// Two emulated CUDA devices: capability 8.6 and 2.1.
class GpuProfile : public ::testing::Test {
protected:
    // The process id in the file name keeps test processes that run side by side from overwriting
    // each other's profile.
    GpuProfile() : mPath(::testing::TempDir() + "gpu_profile_" + std::to_string(::getpid()) + ".txt")
    {
        FILE* f = std::fopen(mPath.c_str(), "w");
        std::fputs("8 6\n2 1\n", f);
        std::fclose(f);
        ::setenv("QEM_CUDA_PROFILE", mPath.c_str(), 1);
        // The reload comes last, once the file is closed and the variable points to it; an earlier
        // reload would miss the two devices.
        QemCuda::ReloadProfile();
    }
    ~GpuProfile() override
    {
        ::unsetenv("QEM_CUDA_PROFILE");
        std::remove(mPath.c_str());
        // Reloading after the variable is gone drops the emulated devices, which tests without a
        // profile, such as GpuWithoutProfile, depend on.
        QemCuda::ReloadProfile();
    }

private:
    std::string mPath;
};

TEST_F(GpuProfile, HandlesByCapability)
{
    const DeviceHandleGPU gpu(0);
    EXPECT_TRUE(gpu.IsValid());
    EXPECT_EQ(gpu.GetComputeCapabilityMajor(), 8);
    // A GPU is driven by one thread whatever the usage factor; a refused GPU reports 0.
    EXPECT_EQ(gpu.GetRenderDeviceConcurrency(0.3), 1u);
    EXPECT_TRUE(gpu.SetDeviceActive());
    EXPECT_TRUE(gpu.IsEqual(*gpu.Clone()));
    EXPECT_FALSE(gpu.IsEqual(DeviceHandleCPU()));
    EXPECT_FALSE(DeviceHandleCPU().IsEqual(gpu));
    // The profile defines devices 0 and 1. Device 1 exists but its capability 2.1 is too low,
    // whereas 2 and -1 name no device, so the messages differ.
    struct Case {
        std::int32_t device;
        const char* text;
    } cases[] = {{1, "Unsupported CUDA Device"}, {2, "Invalid CUDA Device"}, {-1, "Invalid CUDA Device"}};
    for (const Case& c : cases) {
        QemLog::Capture capture;
        const DeviceHandleGPU refused(c.device);
        EXPECT_FALSE(refused.IsValid()) << c.device;
        EXPECT_TRUE(capture.Has(c.text)) << c.device;
        EXPECT_EQ(refused.GetRenderDeviceConcurrency(0.5), 0u) << c.device;
    }
    QemLog::Capture capture;
    EXPECT_EQ(DeviceHandleGPU(2).GetGPUDeviceId(), -1) << "a device that cannot be selected";
}

TEST_F(GpuProfile, StreamContexts)
{
    const DeviceHandleGPU gpu(0);
    // The same context is used throughout: empty, filled by create, emptied by destroy, then
    // offered to a refused device, where create and destroy both fail and the stream stays null.
    DeviceContextGPU context;
    EXPECT_FALSE(context.IsValid());
    ASSERT_TRUE(DeviceContextGPU::CreateContextWithStream(gpu, context));
    EXPECT_TRUE(context.IsValid());
    EXPECT_TRUE(context.IsEqual(*context.Clone()));
    EXPECT_FALSE(context.IsEqual(DeviceContextGPU()));
    EXPECT_TRUE(DeviceContextGPU::DestroyContextWithStream(gpu, context));
    EXPECT_EQ(context.GetStream(), nullptr);

    QemLog::Capture capture;
    const DeviceHandleGPU old(1);
    EXPECT_FALSE(DeviceContextGPU::CreateContextWithStream(old, context));
    EXPECT_EQ(context.GetStream(), nullptr);
    EXPECT_FALSE(DeviceContextGPU::DestroyContextWithStream(old, context));
    EXPECT_EQ(context.GetStream(), nullptr);
}

// A CPU-typed handle of another class, with a chosen thread count.
class FixedThreads final : public DeviceHandle {
public:
    // The type says DeviceCPU but the object is no DeviceHandleCPU. RenderConfig accepts that;
    // RenderResourceManager does not, which RefusedConfigurationsAndMissingTypes relies on.
    explicit FixedThreads(std::uint32_t threads) : DeviceHandle(Resource::DeviceCPU), mThreads(threads) {}
    std::unique_ptr<DeviceHandle> Clone() const override { return std::make_unique<FixedThreads>(*this); }
    bool IsValid() const override { return true; }
    bool SetDeviceActive() const override { return true; }
    // The usage factor is ignored, so a test can hand RenderConfig counts that a real CPU handle
    // would not give, such as 0 or 4097.
    std::uint32_t GetRenderDeviceConcurrency(double) const override { return mThreads; }
    const QemMemoryManagement::QemMemoryDeviceContext& GetMemoryDeviceContext() const override { return mContext; }
    bool IsEqual(const DeviceHandle&) const override { return false; }

private:
    std::uint32_t mThreads;
    QemMemoryManagement::QemMemoryDeviceContextCPU mContext;
};

TEST(RenderConfig, ThreadCountsAndQueues)
{
    // One to 4096 threads are accepted. A refused device leaves no entry behind, so the
    // configuration stays empty and therefore invalid.
    struct Case {
        std::uint32_t threads;
        bool appended;
    } cases[] = {{0, false}, {1, true}, {4096, true}, {4097, false}};
    for (const Case& c : cases) {
        QemLog::Capture capture;
        RenderConfig config(8);
        EXPECT_EQ(config.AppendDevice(FixedThreads(c.threads), 1.0), c.appended) << c.threads;
        EXPECT_EQ(config.GetRenderSetup().size(), c.appended ? 1u : 0u) << c.threads;
        EXPECT_EQ(config.IsValid(), c.appended) << c.threads;
        if (c.appended) {
            EXPECT_EQ(config.GetRenderSetup()[0].GetRenderThreadCount(), c.threads);
            // The job queue holds two jobs per render thread, for example 8192 for 4096 threads.
            EXPECT_EQ(config.GetRenderSetup()[0].GetJobQueueSize(), 2 * c.threads);
        }
    }
    QemLog::Capture capture;
    RenderConfig noTasks(0);
    ASSERT_TRUE(noTasks.AppendDevice(FixedThreads(2), 1.0));
    // Appending a device works without tasks, but the configuration is only valid with a task
    // count above zero as well.
    EXPECT_FALSE(noTasks.IsValid());
    const RenderConfig copy(noTasks);
    EXPECT_EQ(copy.GetRenderSetup().size(), 1u);
    // The handles are compared by address: the copy owns a handle object of its own instead of
    // sharing the one in the source.
    EXPECT_NE(copy.GetRenderSetup()[0].GetDeviceHandle(), noTasks.GetRenderSetup()[0].GetDeviceHandle());
}

TEST_F(FakeTopology, FactorAboveOneIsRefused)
{
    RenderConfig config(8);
    EXPECT_TRUE(config.AppendDevice(DeviceHandleCPU(-1), 0.8));
    EXPECT_EQ(config.GetRenderSetup()[0].GetRenderThreadCount(), 7u);
    QemLog::Capture capture;
    EXPECT_FALSE(config.AppendDevice(DeviceHandleCPU(-1), 1.5));
    EXPECT_TRUE(capture.Has("Invalid deviceUsage value"));
    EXPECT_FALSE(config.AppendDevice(DeviceHandleCPU(5), 0.5)) << "an invalid device";
    // Both refused appends leave the earlier entry in place, so a failed AppendDevice does not
    // spoil a configuration already built.
    EXPECT_EQ(config.GetRenderSetup().size(), 1u);
}

TEST_F(GpuProfile, ResourcesRotateByTask)
{
    RenderConfig config(8);
    ASSERT_TRUE(config.AppendDevice(DeviceHandleCPU(-1), 1.0));
    ASSERT_TRUE(config.AppendDevice(DeviceHandleGPU(0), 1.0));
    RenderResourceManager manager(config);
    ASSERT_TRUE(manager.IsValid());
    EXPECT_TRUE(manager.IsDeviceTypeSupported(Resource::DeviceCPU));
    EXPECT_TRUE(manager.IsDeviceTypeSupported(Resource::DeviceGPU));
    EXPECT_FALSE(manager.IsDeviceTypeSupported(Resource::DeviceQEMHW));

    // These pointers belong to the manager and are not freed here. Repeated requests hand out the
    // same objects, which is why the checks below can compare addresses.
    RenderResource* gpu[4];
    for (std::uint64_t task = 0; task < 4; ++task) {
        gpu[task] = manager.RequestRenderResource(Resource::DeviceGPU, task);
        ASSERT_NE(gpu[task], nullptr);
        EXPECT_TRUE(gpu[task]->IsConsistent());
    }
    EXPECT_FALSE(*gpu[0] == *gpu[1]) << "each resource has its own stream";
    EXPECT_FALSE(*gpu[1] == *gpu[2]);
    // The task number picks the resource modulo the number for that device type: tasks 0, 1 and 2
    // get different ones, and 3 % 3 = 0 returns to the first.
    EXPECT_EQ(gpu[3], gpu[0]) << "three GPU resources, the fourth task takes the first again";
    RenderResource* cpu = manager.RequestRenderResource(Resource::DeviceCPU, 5);
    ASSERT_NE(cpu, nullptr);
    // Tasks 5 and 0 receive the same object because the CPU device has a single resource.
    EXPECT_EQ(cpu, manager.RequestRenderResource(Resource::DeviceCPU, 0));
    EXPECT_TRUE(*cpu == *cpu->Clone());
}

TEST(RenderResourceManager, RefusedConfigurationsAndMissingTypes)
{
    {
        QemLog::Capture capture;
        RenderConfig config(8);
        ASSERT_TRUE(config.AppendDevice(FixedThreads(2), 1.0));
        RenderResourceManager manager(config);
        EXPECT_FALSE(manager.IsValid());
        EXPECT_TRUE(capture.Has("Device type does not fit object pointed to - !p_device_handle_cpu"));
        EXPECT_TRUE(capture.Has("RenderConfig filtering failed"));
        EXPECT_EQ(manager.RequestRenderResource(Resource::DeviceCPU, 0), nullptr);
    }
    {
        RenderConfig config(8);
        ASSERT_TRUE(config.AppendDevice(DeviceHandleCPU(), 0.5));
        RenderResourceManager manager(config);
        ASSERT_TRUE(manager.IsValid());
        // The capture starts after the manager is built, so the message has to come from the
        // request for a missing device type, not from the set-up.
        QemLog::Capture capture;
        EXPECT_EQ(manager.RequestRenderResource(Resource::DeviceGPU, 0), nullptr);
        EXPECT_TRUE(capture.Has("No RenderResource instances for requested deviceType found"));
        EXPECT_FALSE(manager.IsDeviceTypeSupported(Resource::DeviceGPU));
    }
    QemLog::Capture capture;
    // A configuration without any device is refused in the same filtering step as one with an
    // unsuitable device.
    RenderResourceManager empty{RenderConfig(8)};
    EXPECT_FALSE(empty.IsValid());
    EXPECT_TRUE(capture.Has("RenderConfig filtering failed"));
}

TEST(GpuWithoutProfile, NoDevice)
{
    QemLog::Capture capture;
    EXPECT_FALSE(DeviceHandleGPU(0).IsValid());
}

}  // namespace
