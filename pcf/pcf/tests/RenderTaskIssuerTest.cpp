// The render task issuer and its passes: device types, colour-encoding
// conversions and temporaries, device transitions (on the emulated GPU and
// the simulated board), buffer allocation with its retry after a memory
// shortage, and the render operations.
#include "pcf/pcf/pcf_manager_utils.h"
#include "pcf/pcf/pcf_operation_cec.h"
#include "pcf/pcf/pcf_operation_device_transition.h"
#include "pcf/pcf/tests/BoardRenderTest.h"
#include "pcf/pcf/tests/RenderManagerTestSupport.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/board/BoardFixture.h"
#include "testing/pcf/HostMemoryPool.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

namespace {

using namespace managertest;
using ProcessingCoreFramework::RenderTreeOptimization::RenderTreeOptimizer;

// The sources of a node in input order (unset inputs as ~0).
std::vector<RenderNodeId> Sources(const RenderTree& rTree, RenderNodeId node)
{
    // Unset inputs are empty entries, so the position in the list stays the input number.
    std::vector<std::optional<RenderNodeId>> list;
    EXPECT_TRUE(rTree.GetSourceList(node, list));
    std::vector<RenderNodeId> result;
    for (const auto& entry : list)
        result.push_back(entry ? *entry : ~RenderNodeId(0));
    return result;
}

RenderNodeId Single(const std::vector<RenderNodeId>& rList)
{
    // An EXPECT records the failure and goes on, as a function that returns a value cannot use
    // ASSERT. That is why the empty list needs a result of its own.
    EXPECT_EQ(rList.size(), 1u);
    return rList.empty() ? ~RenderNodeId(0) : rList.front();
}

// Only for nodes with exactly one sink. A temporary read by several operations has to be looked up
// through GetSinkList.
RenderNodeId SinkOf(const RenderTree& rTree, RenderNodeId node)
{
    std::vector<RenderNodeId> sinks;
    EXPECT_TRUE(rTree.GetSinkList(node, sinks));
    return Single(sinks);
}

std::int32_t OperationDevice(const RenderTree& rTree, RenderNodeId node)
{
    const auto found = rTree.GetNodeById(node);
    // An id that is not in the tree, or a node without operation parameters such as an image,
    // gives DeviceUnknown, so a wrong id fails the comparison instead of crashing.
    return found && found->GetOperationParameters() ? found->GetOperationParameters()->GetDeviceType()
                                                     : Resource::DeviceUnknown;
}

// Names of the nodes of a tree that the input tree did not have.
std::set<std::string> Inserted(const RenderTree& rBefore, const RenderTree& rAfter)
{
    std::set<std::string> names;
    for (RenderNodeId id : rAfter.GetNodeList(true)) {
        // The issue tree keeps the ids of the input tree and appends its own nodes. For an input
        // of three nodes with ids 0 to 2, id 3 is the first inserted one.
        if (id >= rBefore.GetNodeCount())
            names.insert(rAfter.GetNodeById(id)->GetName());
    }
    return names;
}

class Issuing : public ::testing::Test {
protected:
    // The pool size is in bytes, 64 MiB by default. The host memory is set up before any device or
    // image is created.
    explicit Issuing(bool withGpu = false, std::uint64_t poolSize = 64u << 20) : mHost(poolSize)
    {
        RenderConfig config(8);
        EXPECT_TRUE(config.AppendDevice(DeviceHandleCPU(), 0.0));
        // The CUDA profile and the GPU pool have to exist before the resource manager is built
        // from the configuration below.
        if (withGpu) {
            mProfile = std::make_unique<CudaProfile>();
            mHost.AddGpuPool(0);
            EXPECT_TRUE(config.AppendDevice(DeviceHandleGPU(0), 1.0));
        }
        mResources = std::make_unique<RenderResourceManager>(config);
        EXPECT_TRUE(mResources->IsValid());
    }
    // Each task gets the next ID, starting from 1, so no two tasks of a test share one.
    std::shared_ptr<RenderTask> Task(const RenderTree& rTree, std::int32_t hint)
    {
        return std::make_shared<RenderTask>(++mTaskId, RenderMessage(rTree, hint, Working(64, 16)));
    }
    // All issuers of a test work with the fixture's resource manager and optimizer, so they have
    // to be gone before the fixture is.
    std::unique_ptr<RenderTaskIssuer> Issuer(const std::shared_ptr<RenderTask>& rpTask)
    {
        return std::make_unique<RenderTaskIssuer>(rpTask, *mResources, DataSetCEC::GetInstance(), mOptimizer);
    }
    // Every job of an operation, on this thread.
    static void RunAll(RenderOperation& rOperation)
    {
        // Each job is returned before the next one is asked for. The results are ignored here; the
        // tests look at the operation's state or at the picture.
        while (RenderJob* job = rOperation.GetRenderJob()) {
            job->IssueRenderJob();
            RenderJob::ReturnRenderJob(job);
        }
    }

    // Members are destroyed in reverse order, so the resource manager goes first, then the host
    // memory, and the profile last.
    std::unique_ptr<CudaProfile> mProfile;
    qemtest::HostMemory mHost;
    std::unique_ptr<RenderResourceManager> mResources;
    RenderTreeOptimizer mOptimizer;
    std::uint64_t mTaskId = 0;
    const DeviceHandleCPU mCpu;
};

// The plain case from set-up to pixels: both images have the working encoding and lie on the CPU,
// where the operation runs.
TEST_F(Issuing, SourceOperationSinkGetsItsRenderOperation)
{
    const auto source = Image(mCpu, Working(64, 16), 5.0f);
    const auto sink = Image(mCpu, Working(64, 16));
    RenderTree tree;
    const auto op = tree.AddOperation("Copy", CopyParameters(), source, sink);
    ASSERT_TRUE(op);
    const auto task = Task(tree, Resource::DeviceCPU);
    const auto issuer = Issuer(task);
    ASSERT_TRUE(issuer->Setup());
    EXPECT_EQ(issuer->GetErrorStatus(), StatusSuccess);
    // Nothing to convert and nothing to move: the issue tree is the input.
    EXPECT_EQ(issuer->GetIssueTree().GetNodeCount(), 3u);
    // The map is keyed by the ids of the issue tree, which are also valid for the nodes of the
    // input tree.
    EXPECT_EQ(issuer->GetIssueMap().at(*op).mDeviceType, Resource::DeviceCPU);
    const auto operation = issuer->GetRenderOperation(*op);
    ASSERT_TRUE(operation && operation->IsValid());
    RunAll(*operation);
    EXPECT_TRUE(operation->IsReady());
    EXPECT_EQ(Probe(sink), Probe(source));

    QemLog::Capture capture;
    // An id the map does not know gives an empty result and a log entry, not a crash.
    EXPECT_FALSE(issuer->GetRenderOperation(99));
    EXPECT_TRUE(capture.Has("Nodeid not found in issue map"));
}

// A set-up error cannot be repaired by another call. That sets it apart from a shortage of memory,
// after which Setup may be called again.
TEST_F(Issuing, SetUpErrorIsFinal)
{
    // A conversion as the tree's own operation derives no image parameters:
    // the conversion pass fails and the task's tree stays as it was.
    const auto source = Image(mCpu, Working(64, 16));
    const auto sink = Image(mCpu, Working(64, 16));
    RenderTree tree;
    ASSERT_TRUE(tree.AddOperation("Convert", OperationParametersCEC(), source, sink));
    const auto task = Task(tree, Resource::DeviceCPU);
    const auto issuer = Issuer(task);
    QemLog::Capture capture;
    EXPECT_FALSE(issuer->Setup());
    EXPECT_EQ(issuer->GetErrorStatus(), StatusErrorSetup);
    EXPECT_TRUE(capture.Has("Error during CECNodePass."));
    // The passes work on the issuer's own tree, so the task still has its operation, source and
    // sink.
    EXPECT_EQ(task->GetRenderMessage().GetRenderTree().GetNodeCount(), 3u);
    // Empties the log, so that the check further down sees only what the second Setup writes.
    capture.Clear();
    EXPECT_FALSE(issuer->Setup());
    // An error cannot be talked back into success from outside either.
    EXPECT_FALSE(issuer->SetErrorStatus(StatusSuccess));
    EXPECT_EQ(issuer->GetErrorStatus(), StatusErrorSetup);
    EXPECT_FALSE(capture.Has("Error during CECNodePass.")) << "no pass runs again";
    // Calling a single pass directly does not get around the recorded error.
    EXPECT_FALSE(issuer->ApplyAllocationPass());
}

// Each case builds a small tree, runs the tree passes and compares the inserted nodes by name. A
// few cases also follow the connections around them.
TEST_F(Issuing, ConversionsAndTemporaries)
{
    struct Case {
        const char* name;
        // Builds the tree; returns the operation whose neighbours are checked.
        std::function<RenderNodeId(RenderTree&)> build;
        std::set<std::string> inserted;
    };
    // Shared by all cases through the parameters, so it holds what the last operation was asked.
    // Only the case with two buffer sinks reads it.
    OpControl control;
    const CopyParameters copy({Resource::DeviceCPU}, &control);
    // Every call makes a new image, so two uses in one tree are two separate buffers.
    const auto w = [&] { return Image(mCpu, Working(64, 16), 1.0f); };
    const auto eight = [&] { return Image(mCpu, EightBit(64, 16)); };
    const Case cases[] = {
        {"encodings match", [&](RenderTree& t) { return *t.AddOperation("Op", copy, w(), w()); }, {}},
        {"between operations",
         [&](RenderTree& t) {
             const auto a = *t.AddOperation("A", copy, w(), nullptr);
             const auto b = *t.AddOperation("B", copy, nullptr, w());
             EXPECT_TRUE(t.ConnectSource(b, a, 0));
             return b;
         },
         {"A_T1ASink_TemporarySink"}},
        {"sink of another encoding (type 1c)", [&](RenderTree& t) { return *t.AddOperation("Op", copy, w(), eight()); },
         {"Op_T1CSink_CEC", "Op_T1CSinkCEC_TemporarySource"}},
        {"source of another encoding", [&](RenderTree& t) { return *t.AddOperation("Op", copy, eight(), w()); },
         {"Op_Source_CEC0", "Op_CEC_TemporarySource0"}},
        {"operations only behind one producer (hub)",
         [&](RenderTree& t) {
             const auto a = *t.AddOperation("A", copy, w(), nullptr);
             const auto b = *t.AddOperation("B", copy, nullptr, w());
             const auto c = *t.AddOperation("C", copy, nullptr, w());
             EXPECT_TRUE(t.ConnectSource(b, a, 0));
             EXPECT_TRUE(t.ConnectSource(c, a, 0));
             return a;
         },
         {"A_T2Sink_TemporarySource"}},
        {"two buffer sinks (type 2)",
         [&](RenderTree& t) {
             const auto a = *t.AddOperation("A", copy, w(), w());
             EXPECT_TRUE(t.AddSink(a, w()));
             return a;
         },
         {"A_T2Sink_CEC0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RenderTree tree;
        const RenderNodeId op = c.build(tree);
        const auto issuer = Issuer(Task(tree, Resource::DeviceCPU));
        // Only the tree is changed here. No buffer is allocated and no render operation is made.
        ASSERT_TRUE(issuer->ApplyTreesetupPasses());
        const RenderTree& out = issuer->GetIssueTree();
        EXPECT_EQ(Inserted(tree, out), c.inserted);
        for (const std::string& name : c.inserted) {
            const auto id = FindNode(out, name);
            ASSERT_TRUE(id);
            const auto node = out.GetNodeById(*id);
            // The name alone does not identify a conversion, because temporaries such as
            // Op_CEC_TemporarySource0 have CEC in theirs too. The node type settles it.
            if (name.find("CEC") != std::string::npos && node->GetType() == RenderNodeTypeOperation) {
                EXPECT_EQ(node->GetOperationParameters()->GetDeviceType(), Resource::DeviceCPU);
            } else {
                EXPECT_EQ(node->GetType(), RenderNodeTypeTemporary);
                // The temporaries are in the working encoding whichever side of the operation
                // differs, so the operation itself sees nothing else.
                EXPECT_EQ(*node->GetImageParameters(), Working(64, 16));
            }
        }
        if (std::string(c.name) == "between operations") {
            EXPECT_EQ(Single(Sources(out, op)), *FindNode(out, "A_T1ASink_TemporarySink"));
        }
        if (std::string(c.name) == "sink of another encoding (type 1c)") {
            // The operation writes the temporary, and the conversion reads it and writes the
            // eight-bit sink: Op, temporary, conversion, sink.
            const RenderNodeId temporary = SinkOf(out, op);
            EXPECT_EQ(temporary, *FindNode(out, "Op_T1CSinkCEC_TemporarySource"));
            EXPECT_EQ(SinkOf(out, temporary), *FindNode(out, "Op_T1CSink_CEC"));
        }
        if (std::string(c.name) == "operations only behind one producer (hub)") {
            // B and C read the same temporary, so A renders once for both of them.
            const RenderNodeId hub = SinkOf(out, op);
            std::vector<RenderNodeId> readers;
            ASSERT_TRUE(out.GetSinkList(hub, readers));
            EXPECT_EQ(readers.size(), 2u);
        }
        if (std::string(c.name) == "two buffer sinks (type 2)") {
            // The last suitable sink is written and proposed; the other one
            // reads it through its conversion.
            const RenderNodeId written = SinkOf(out, op);
            // The operation has id op, its source op + 1, its first sink op + 2 and the sink added
            // later op + 3.
            EXPECT_EQ(written, op + 3);
            EXPECT_EQ(Single(Sources(out, *FindNode(out, "A_T2Sink_CEC0"))), written);
            // The operation writes the proposal under this lock, so it is read under it too.
            std::lock_guard<std::mutex> hold(control.mProposedLock);
            ASSERT_TRUE(control.mProposedSink);
            EXPECT_EQ(*control.mProposedSink, tree.GetNodeById(written)->GetBufferContext()->GetBufferImage(0)->GetImageParameters());
        }
    }
}

TEST_F(Issuing, ProposedSinkIsTheSinkWritten)
{
    // Two sinks of different sizes: the operation is asked for (and writes)
    // the later one, not the one with the lowest id.
    OpControl control;
    const CopyParameters copy({Resource::DeviceCPU}, &control);
    RenderTree tree;
    // The first sink is the smaller one, 32 x 8, and has the lower id. A choice by lowest id would
    // therefore propose a width of 32.
    const auto a = *tree.AddOperation("A", copy, Image(mCpu, Working(64, 16)), Image(mCpu, Working(32, 8)));
    const auto second = *tree.AddSink(a, Image(mCpu, Working(64, 16)));
    const auto issuer = Issuer(Task(tree, Resource::DeviceCPU));
    QemLog::Capture capture;
    issuer->ApplyTreesetupPasses();
    // The operation is left with one sink, the one added last, which is also the one proposed to
    // it.
    EXPECT_EQ(SinkOf(issuer->GetIssueTree(), a), second);
    std::lock_guard<std::mutex> hold(control.mProposedLock);
    ASSERT_TRUE(control.mProposedSink);
    EXPECT_EQ(control.mProposedSink->GetImageFormat().GetXSize(), 64u);
}

// Inputs are numbered, and a gap in front of a connected one is an error. The operation must not
// run with the later source moved down to input 0.
TEST_F(Issuing, UnsetInputIsRefused)
{
    RenderTree tree;
    // The operation's one source feeds its input 1; input 0 is unset.
    const auto op = *tree.AddOperation("Op", CopyParameters(), nullptr, Image(mCpu, Working(64, 16)));
    const auto pre = *tree.AddOperation("Pre", CopyParameters(), Image(mCpu, Working(64, 16)), nullptr);
    // The third argument is the input number, so this leaves input 0 without a source.
    ASSERT_TRUE(tree.ConnectSource(op, pre, 1));
    const auto issuer = Issuer(Task(tree, Resource::DeviceCPU));
    QemLog::Capture capture;
    EXPECT_FALSE(issuer->ApplyTreesetupPasses());
    // The tree's image-parameter maps already refuse the unset input.
    EXPECT_TRUE(capture.Has("Incomplete tree: not all sources defined."));
    EXPECT_TRUE(capture.Has("Error getting ImageParameters from node \"Op\" (" + std::to_string(op) + ")"));
    EXPECT_TRUE(capture.Has("Error during CECNodePass."));
    EXPECT_EQ(issuer->GetErrorStatus(), StatusErrorSetup);
}

// A pool that holds the test's two images and then exactly room for n more
// images of 64 x 16 float RGBA, kept as ballast that a test releases.
class ShortIssuing : public Issuing {
protected:
    // A pool of 1 MiB is small enough to be filled quickly: an image of 64 x 16 pixels at 16 bytes
    // takes 16 KiB, so 64 of them would be the upper limit.
    ShortIssuing() : Issuing(false, 1u << 20) {}
    // Allocates until the first failure, so call it only after the test's own images exist.
    // Dropping one entry of the ballast then makes room for one image of this size.
    void FillPool()
    {
        for (;;) {
            std::shared_ptr<BufferContext> block;
            if (BufferMemory::AllocateMemory(block, mCpu, Working(64, 16)) != StatusSuccess)
                break;
            mBallast.push_back(block);
        }
    }
    std::vector<std::shared_ptr<BufferContext>> mBallast;
};

// Takes one tree through three calls of Setup, with room for one, again one and at last both
// temporaries, then repeats the shortage inside the making of an operation.
TEST_F(ShortIssuing, ShortageIsRetriedAllocatingOnlyWhatIsMissing)
{
    // Source -> A -> B -> C -> sink: two temporaries between the operations.
    OpControl control;
    const CopyParameters copy({Resource::DeviceCPU}, &control);
    const auto source = Image(mCpu, Working(64, 16), 3.0f);
    const auto sink = Image(mCpu, Working(64, 16));
    RenderTree tree;
    const auto a = *tree.AddOperation("A", copy, source, nullptr);
    const auto b = *tree.AddOperation("B", copy, nullptr, nullptr);
    const auto c = *tree.AddOperation("C", copy, nullptr, sink);
    ASSERT_TRUE(tree.ConnectSource(b, a, 0));
    ASSERT_TRUE(tree.ConnectSource(c, b, 0));
    const auto task = Task(tree, Resource::DeviceCPU);
    const auto issuer = Issuer(task);

    FillPool();
    // The ballast is released in two steps below, so there have to be two blocks to give back.
    ASSERT_GE(mBallast.size(), 2u);
    mBallast.pop_back();  // room for one temporary
    QemLog::Capture capture;
    EXPECT_FALSE(issuer->Setup());
    EXPECT_EQ(issuer->GetErrorStatus(), StatusErrorBufferAllocation);
    // A shortage is an expected state that a later call can clear, so it must not leave an entry
    // of level 1 in the log.
    for (const QemLog::Entry& entry : capture.Entries())
        EXPECT_NE(entry.level, 1) << entry.text;
    // The reference stays valid over the later calls of Setup, so the same two nodes can be looked
    // at before and after the retry.
    const RenderTree& out = issuer->GetIssueTree();
    const auto first = *FindNode(out, "A_T1ASink_TemporarySink");
    const auto second = *FindNode(out, "B_T1ASink_TemporarySink");
    // Keeps the context itself, so the check after the retry can compare identity and not just
    // that some buffer is there.
    const std::shared_ptr<BufferContext> kept = out.GetNodeById(first)->GetBufferContext();
    ASSERT_TRUE(kept);
    EXPECT_FALSE(out.GetNodeById(second)->GetBufferContext());
    // No render operation is made while a buffer is still lacking, although the first temporary is
    // ready.
    EXPECT_EQ(control.mCreations.load(), 0);

    // Still short: the same status again, nothing new.
    EXPECT_FALSE(issuer->Setup());
    EXPECT_EQ(issuer->GetErrorStatus(), StatusErrorBufferAllocation);

    mBallast.pop_back();
    // The allocation status gives way to success once the memory is there; a set-up error would
    // have stayed.
    ASSERT_TRUE(issuer->Setup());
    EXPECT_EQ(issuer->GetErrorStatus(), StatusSuccess);
    EXPECT_EQ(out.GetNodeById(first)->GetBufferContext(), kept) << "the first buffer was not allocated again";
    EXPECT_TRUE(out.GetNodeById(second)->GetBufferContext());
    // One creation for each of A, B and C. The two failed calls added none.
    EXPECT_EQ(control.mCreations.load(), 3);

    // An operation short of memory while it is made: the same retry.
    mBallast.clear();
    RenderTree again;
    const auto d = *again.AddOperation("D", copy, Image(mCpu, Working(64, 16)), Image(mCpu, Working(64, 16)));
    const auto retry = Issuer(Task(again, Resource::DeviceCPU));
    // The pool has room again, so this shortage comes only from the operation itself, after the
    // buffers have been dealt with.
    control.mShortOfMemory = true;
    EXPECT_FALSE(retry->Setup());
    EXPECT_EQ(retry->GetErrorStatus(), StatusErrorBufferAllocation);
    control.mShortOfMemory = false;
    ASSERT_TRUE(retry->Setup());
    EXPECT_TRUE(retry->GetRenderOperation(d));
    // Runs from the source towards the sink, because each operation reads the temporary that the
    // one before it has written.
    for (const auto& operation : {issuer->GetRenderOperation(a), issuer->GetRenderOperation(b),
                                  issuer->GetRenderOperation(c)})
        RunAll(*operation);
    EXPECT_EQ(Probe(sink), Probe(source));
}

class GpuIssuing : public Issuing {
protected:
    // Adds the emulated GPU to the CPU, with the default pool size.
    GpuIssuing() : Issuing(true) {}
};

// An explicit device wins over the hint, and the hint counts only when the operation supports that
// device.
TEST_F(GpuIssuing, DeviceHintAgainstExplicitDevice)
{
    struct Case {
        const char* name;
        std::vector<int> supported;
        std::int32_t explicitDevice;
        std::int32_t hint;
        std::int32_t expected;
    };
    const Case cases[] = {
        {"hint taken", {Resource::DeviceCPU, Resource::DeviceGPU}, Resource::DeviceUnknown, Resource::DeviceGPU,
         Resource::DeviceGPU},
        {"explicit CPU kept", {Resource::DeviceCPU, Resource::DeviceGPU}, Resource::DeviceCPU, Resource::DeviceGPU,
         Resource::DeviceCPU},
        {"explicit GPU kept", {Resource::DeviceCPU, Resource::DeviceGPU}, Resource::DeviceGPU, Resource::DeviceCPU,
         Resource::DeviceGPU},
        {"unsupported hint falls back", {Resource::DeviceCPU}, Resource::DeviceUnknown, Resource::DeviceGPU,
         Resource::DeviceCPU},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RenderTree tree;
        // The eight-bit source makes the passes insert a conversion, whose device is checked as
        // well.
        const auto op = *tree.AddOperation("Op", CopyParameters(c.supported, nullptr, c.explicitDevice),
                                           Image(mCpu, EightBit(64, 16)), Image(mCpu, Working(64, 16)));
        const auto issuer = Issuer(Task(tree, c.hint));
        ASSERT_TRUE(issuer->ApplyTreesetupPasses());
        EXPECT_EQ(OperationDevice(issuer->GetIssueTree(), op), c.expected);
        // The issue map has to agree with the tree, since both carry the device of the operation.
        EXPECT_EQ(issuer->GetIssueMap().at(op).mDeviceType, c.expected);
        // The inserted conversion takes the hint and, supporting only the
        // CPU, falls back to it.
        EXPECT_EQ(OperationDevice(issuer->GetIssueTree(), *FindNode(issuer->GetIssueTree(), "Op_Source_CEC0")),
                  Resource::DeviceCPU);
    }
}

// Two readers of one host buffer share a single copy on the GPU. The doubled line pitch shows that
// the copy keeps the layout of its source.
TEST_F(GpuIssuing, CpuBufferReadByTwoGpuOperationsMovesOnce)
{
    const DeviceHandleGPU gpu(0);
    const CopyParameters onGpu({Resource::DeviceCPU, Resource::DeviceGPU}, nullptr, Resource::DeviceGPU);
    // A host image with lines of twice the usual pitch.
    const std::uint64_t pitch = 2 * Working(64, 8).GetMinLinepitch();
    // The size given to aligned_alloc has to be a multiple of the alignment. With 16 bytes a pixel
    // the pitch is 2048, and 8 lines make 16384 bytes, four times 4096.
    std::shared_ptr<void> memory(std::aligned_alloc(4096, pitch * 8), std::free);
    // The buffer is described by a raw pointer, so the memory above has to stay alive as long as
    // the image is used.
    const auto source = std::make_shared<BufferContextSimple>(std::make_shared<BufferImage>(
        BufferDataSimple(mCpu, memory.get(), pitch * 8, pitch, 8, 1, 0), Working(64, 8)));
    RenderTree tree;
    const auto first = *tree.AddOperation("First", onGpu, source, Image(gpu, Working(64, 8)));
    const auto second = *tree.AddOperation("Second", onGpu, nullptr, Image(gpu, Working(64, 8)));
    // The id first + 1 is the source node of the first operation, so both operations read the same
    // node and not two nodes with one buffer.
    ASSERT_TRUE(tree.ConnectSource(second, first + 1, 0));
    const auto issuer = Issuer(Task(tree, Resource::DeviceGPU));
    ASSERT_TRUE(issuer->Setup()) << issuer->GetErrorStatus();
    const RenderTree& out = issuer->GetIssueTree();
    // The operation visited first gets the transition.
    const std::set<std::string> inserted = Inserted(tree, out);
    // The test does not depend on which operation is visited first; the name of the inserted node
    // tells which one it was.
    const std::string reader = inserted.count("First_DTSrc0CPUtoGPU") ? "First" : "Second";
    EXPECT_EQ(inserted, (std::set<std::string>{reader + "_DTSrc0CPUtoGPU", reader + "_DTSrc0CPUtoGPU_DTSrcTemporary"}));
    // A name that is not found becomes id 0, so the expectations below fail instead of reading an
    // empty optional.
    const auto transition = FindNode(out, reader + "_DTSrc0CPUtoGPU").value_or(0);
    const auto temporary = FindNode(out, reader + "_DTSrc0CPUtoGPU_DTSrcTemporary").value_or(0);
    // The transition runs on the GPU although its source lies in host memory.
    EXPECT_EQ(OperationDevice(out, transition), Resource::DeviceGPU);
    EXPECT_EQ(Single(Sources(out, first)), temporary);
    EXPECT_EQ(Single(Sources(out, second)), temporary) << "reconnected to the copy";
    EXPECT_TRUE(issuer->GetRenderOperation(transition));

    // The GPU copy has the host buffer's layout (its pitch, aligned for the
    // GPU), not the GPU's own for the image.
    const BufferData* host = source->GetBufferImage(0)->GetMemoryBuffer();
    const std::shared_ptr<BufferContext> copy = out.GetNodeById(temporary)->GetBufferContext();
    ASSERT_TRUE(copy);
    const BufferData* device = copy->GetBufferImage(0)->GetMemoryBuffer();
    EXPECT_EQ(device->GetDeviceHandle()->GetDeviceType(), Resource::DeviceGPU);
    EXPECT_EQ(device->GetBufferLinePitch(), host->GetBufferLinePitch());
    EXPECT_EQ(device->GetBufferLines(), host->GetBufferLines());
    // Guards the test itself: if the GPU chose the same pitch on its own, the comparison above
    // would prove nothing.
    EXPECT_NE(Image(gpu, Working(64, 8))->GetBufferImage(0)->GetMemoryBuffer()->GetBufferLinePitch(),
              host->GetBufferLinePitch())
        << "the GPU's own layout differs, so the copied one shows";
}

// The GPU and the board in one issuer.
class BoardIssuing : public GpuIssuing, protected pcftest::BoardRender {
protected:
    BoardIssuing()
        : BoardRender(qemtest::StandardBoardProfile() + R"(
[device QEMDriver2]
boardtype = 20
devicetype = 10
memory = 0x1000000
clock = manual
render = 1
)")
    {
    }
    void SetUp() override { OpenBoardRender(); }
    // The board is closed before its image memory is freed. Without a call of BoardImage the
    // pointer is null, which free accepts.
    void TearDown() override
    {
        CloseBoardRender();
        std::free(mMemory);
    }
    // A float RGBA image in host memory that the board owns.
    std::shared_ptr<BufferContext> BoardImage(const ImageParameters& rParameters)
    {
        const std::uint64_t pitch = rParameters.GetMinLinepitch();
        const std::uint64_t lines = rParameters.GetImageFormat().GetYSize();
        // Rounds the size up to a multiple of the alignment, as aligned_alloc requires. An image
        // of 16384 bytes takes 65536.
        mMemory = std::aligned_alloc(65536, (pitch * lines + 65535) / 65536 * 65536);
        const DeviceHandleQEMHW board(QEMHWRenderHandle(mSv, mRender));
        const BufferDataSimple data(board, mMemory, pitch * lines, pitch, lines, 1, 0);
        return std::make_shared<BufferContextSimple>(std::make_shared<BufferImage>(data, rParameters));
    }

    void* mMemory = nullptr;
};

// A GPU result reaches the board through host memory, so the passes insert two transitions, each
// with a temporary in front of it.
TEST_F(BoardIssuing, GpuOperationIntoBoardSinkTakesTwoLegs)
{
    const auto sink = BoardImage(Working(64, 16));
    ASSERT_TRUE(sink->IsValid());
    RenderTree tree;
    const auto op = *tree.AddOperation("Op", CopyParameters({Resource::DeviceCPU, Resource::DeviceGPU}),
                                       Image(DeviceHandleGPU(0), Working(64, 16)), sink);
    const auto issuer = Issuer(Task(tree, Resource::DeviceGPU));
    ASSERT_TRUE(issuer->ApplyTreesetupPasses());
    const RenderTree& out = issuer->GetIssueTree();
    const std::string first = "Op_DTSnkGPUtoCPU";
    // The second leg is inserted behind the first transition and carries its name as a prefix, so
    // the names show the order of the legs.
    const std::string second = first + "_DTSnkCPUtoQEMHW";
    EXPECT_EQ(Inserted(tree, out), (std::set<std::string>{first, first + "_DTSnkTemporary", second,
                                                            second + "_DTSnkTemporary"}));
    // Op -> GPU temporary -> (on the GPU) -> CPU temporary -> (on the board) -> sink.
    const RenderNodeId gpuTemporary = SinkOf(out, op);
    EXPECT_EQ(gpuTemporary, *FindNode(out, first + "_DTSnkTemporary"));
    const RenderNodeId down = SinkOf(out, gpuTemporary);
    EXPECT_EQ(down, *FindNode(out, first));
    // Each leg runs on the device that is not the CPU: the first on the GPU, the second on the
    // board.
    EXPECT_EQ(OperationDevice(out, down), Resource::DeviceGPU);
    const RenderNodeId hostTemporary = SinkOf(out, down);
    EXPECT_EQ(hostTemporary, *FindNode(out, second + "_DTSnkTemporary"));
    const RenderNodeId up = SinkOf(out, hostTemporary);
    EXPECT_EQ(up, *FindNode(out, second));
    EXPECT_EQ(OperationDevice(out, up), Resource::DeviceQEMHW);
    // The original sink keeps its id, op + 2, and is now written by the second transition instead
    // of the operation.
    EXPECT_EQ(SinkOf(out, up), op + 2);
    // For a temporary the map gives the device its buffer is meant for: the first one stays on the
    // GPU, the second is in host memory, where the two legs meet.
    EXPECT_EQ(issuer->GetIssueMap().at(gpuTemporary).mDeviceType, Resource::DeviceGPU);
    EXPECT_EQ(issuer->GetIssueMap().at(hostTemporary).mDeviceType, Resource::DeviceCPU);
}

}  // namespace
