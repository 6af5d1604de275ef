// The render tree optimiser: its walk over the pass list (null entries,
// failing passes, passes whose set-up failed, the empty list), the passes'
// ownership, the system's pass list (the board pass), and a subset pass that folds a chain of two operations, run
// through the render task issuer the way the render manager runs it.
#include "pcf/pcf/pcf_manager_utils.h"
#include "pcf/pcf/pcf_operation_cc_primary.h"
#include "pcf/pcf/pcf_operation_scaler.h"
#include "pcf/pcf/pcf_tree_optimizer.h"
#include "pcf/pcf/tests/RenderManagerTestSupport.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/pcf/HostMemoryPool.h"

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace managertest;
using namespace ProcessingCoreFramework::RenderTreeOptimization;
using Graph = RenderTree::Graph;

const char* const kNullPass = "!pPass";
const char* const kPassFailed = "!pPass->Apply( rInputTree, rResultTree ) ";
const char* const kSkipped = "Optimizer pass skipped, its set-up failed: its operations stay unfolded";

std::size_t Count(const QemLog::Capture& rLog, const std::string& rText)
{
    const auto texts = rLog.CoreTexts();
    return static_cast<std::size_t>(std::count(texts.begin(), texts.end(), rText));
}

// Names of the active nodes of a tree, in ID order.
std::vector<std::string> Names(const RenderTree& rTree)
{
    std::vector<std::string> names;
    for (RenderNodeId id : rTree.GetNodeList(false))
        names.push_back(rTree.GetNodeById(id)->GetName());
    return names;
}

// What the test passes did, in order.
using Journal = std::vector<std::string>;

// A pass that notes its calls and destruction. On success its result is
// the input it was given plus one operation named after the pass; on
// failure it leaves the result alone.
class ScriptedPass final : public OptimizerPass {
public:
    enum Script { Succeeds, Fails, SetupFailed };
    ScriptedPass(Journal& rJournal, std::string name, Script script = Succeeds)
        : mrJournal(rJournal), mName(std::move(name)), mScript(script)
    {
        if (script == SetupFailed)
            SetInvalid();
    }
    ~ScriptedPass() override { mrJournal.push_back("delete " + mName); }
    bool Apply(const RenderTree& rInputTree, RenderTree& rResultTree) override
    {
        mrJournal.push_back("apply " + mName);
        mpSeenInput = &rInputTree;
        if (mScript == Fails)
            return false;
        rResultTree = rInputTree;
        return rResultTree.AddOperation(mName, CopyParameters(), nullptr, nullptr).has_value();
    }
    const RenderTree* mpSeenInput = nullptr;

private:
    Journal& mrJournal;
    std::string mName;
    Script mScript;
};

// A pass whose allocation always yields null.
class UnallocatablePass final : public OptimizerPass {
public:
    static void* operator new(std::size_t, const std::nothrow_t&) noexcept { return nullptr; }
    static void operator delete(void* p) noexcept { ::operator delete(p); }
    static void operator delete(void* p, const std::nothrow_t&) noexcept { ::operator delete(p); }
    bool Apply(const RenderTree&, RenderTree&) override { return false; }
};

// An optimiser with a pass list of the test's own, in the order given.
class TestOptimizer final : public RenderTreeOptimizer {
public:
    explicit TestOptimizer(std::vector<std::unique_ptr<OptimizerPass>> passes) : RenderTreeOptimizer(EmptyPassList{})
    {
        for (auto& p_pass : passes)
            AppendPass(std::move(p_pass));
    }
    template <class Pass>
    void AppendNew(const char* pText)
    {
        AppendNewPass<Pass>(pText);
    }
};

// One input operation; the result starts as a tree of its own.
struct Trees {
    Trees()
    {
        input.AddOperation("op", CopyParameters(), nullptr, nullptr);
        result.AddOperation("previous", CopyParameters(), nullptr, nullptr);
    }
    RenderTree input;
    RenderTree result;
};

TEST(TreeOptimizer, WalksThePassList)
{
    struct Case {
        const char* what;
        // Passes by name; "null" is an empty entry, a suffix "!" a pass that
        // fails, "~" one whose set-up failed.
        std::vector<std::string> passes;
        bool result;
        Journal calls;
        std::vector<std::string> resultNames;
        const char* message;
    };
    const Case cases[] = {
        {"empty list: the input passes through", {}, true, {}, {"op"}, nullptr},
        {"null head", {"null", "a"}, false, {}, {"previous"}, kNullPass},
        {"first pass fails", {"a!", "b"}, false, {"apply a"}, {"previous"}, kPassFailed},
        {"second pass fails", {"a", "b!", "c"}, false, {"apply a", "apply b"}, {"op", "a"}, kPassFailed},
        {"null after a pass", {"a", "null", "b"}, false, {"apply a"}, {"op", "a"}, kNullPass},
        {"passes are not chained", {"a", "b"}, true, {"apply a", "apply b"}, {"op", "b"}, nullptr},
        {"set-up failed: the input passes through", {"a~"}, true, {}, {"op"}, kSkipped},
        {"set-up failed, then a pass", {"a~", "b"}, true, {"apply b"}, {"op", "b"}, kSkipped},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Journal journal;
        std::vector<ScriptedPass*> scripted;
        std::vector<std::unique_ptr<OptimizerPass>> passes;
        for (std::string name : c.passes) {
            if (name == "null") {
                passes.emplace_back();
                continue;
            }
            ScriptedPass::Script script = ScriptedPass::Succeeds;
            if (name.back() == '!' || name.back() == '~') {
                script = name.back() == '!' ? ScriptedPass::Fails : ScriptedPass::SetupFailed;
                name.pop_back();
            }
            passes.push_back(std::make_unique<ScriptedPass>(journal, name, script));
            scripted.push_back(static_cast<ScriptedPass*>(passes.back().get()));
        }
        TestOptimizer optimizer(std::move(passes));
        EXPECT_EQ(optimizer.GetPassCount(), c.passes.size());
        Trees trees;
        QemLog::Capture log;
        EXPECT_EQ(optimizer.ApplyPasses(trees.input, trees.result), c.result);
        EXPECT_EQ(journal, c.calls);
        EXPECT_EQ(Names(trees.result), c.resultNames);
        for (const ScriptedPass* p_pass : scripted) {
            if (p_pass->mpSeenInput) {
                EXPECT_EQ(p_pass->mpSeenInput, &trees.input);
            }
        }
        if (c.message) {
            EXPECT_EQ(Count(log, c.message), 1u);
            EXPECT_EQ(log.CoreTexts().size(), 1u);
        } else {
            EXPECT_TRUE(log.CoreTexts().empty());
        }
        // A skipped pass is reported once for the optimiser's life, not once
        // per render task.
        if (c.message == kSkipped) {
            log.Clear();
            EXPECT_TRUE(optimizer.ApplyPasses(trees.input, trees.result));
            EXPECT_TRUE(log.CoreTexts().empty());
        }
    }
}

TEST(TreeOptimizer, OwnsItsPasses)
{
    Journal journal;
    {
        std::vector<std::unique_ptr<OptimizerPass>> passes;
        passes.push_back(std::make_unique<ScriptedPass>(journal, "a"));
        passes.push_back(std::make_unique<ScriptedPass>(journal, "b"));
        TestOptimizer optimizer(std::move(passes));
        // A pass that cannot be allocated is reported and left out.
        QemLog::Capture log;
        optimizer.AppendNew<UnallocatablePass>("Out of memory allocating UnallocatablePass");
        EXPECT_TRUE(log.Has("Out of memory allocating UnallocatablePass"));
        EXPECT_EQ(optimizer.GetPassCount(), 2u);
        EXPECT_TRUE(journal.empty());
    }
    EXPECT_EQ(journal, (Journal{"delete a", "delete b"}));
    // An optimiser whose list stayed empty deletes nothing and passes the
    // input through.
    TestOptimizer empty(std::vector<std::unique_ptr<OptimizerPass>>{});
    empty.AppendNew<UnallocatablePass>("Out of memory allocating UnallocatablePass");
    EXPECT_EQ(empty.GetPassCount(), 0u);
    Trees trees;
    EXPECT_TRUE(empty.ApplyPasses(trees.input, trees.result));
    EXPECT_EQ(Names(trees.result), (std::vector<std::string>{"op"}));
}

TEST(TreeOptimizer, SystemOptimizerFoldsBoardChainsAndLeavesTheRestAlone)
{
    QemLog::Capture log;
    RenderTreeOptimizer optimizer;
    EXPECT_EQ(optimizer.GetPassCount(), 1u) << "the board pass";

    // Host operations only: the result is the input.
    RenderTree input;
    const auto a = *input.AddOperation("A", CopyParameters(), nullptr, nullptr);
    const auto b = *input.AddOperation("B", CopyParameters(), nullptr, nullptr);
    ASSERT_TRUE(input.ConnectSource(b, a, 0));
    RenderTree result;
    ASSERT_TRUE(optimizer.ApplyPasses(input, result));
    EXPECT_EQ(Names(result), Names(input));
    EXPECT_EQ(result.GetNodeCount(), input.GetNodeCount());

    // Source -> board grade -> temporary -> board scaler -> sink beside
    // them: folded into one combined board node; the host operations stay.
    class Image final : public BufferContext {
    public:
        std::shared_ptr<BufferImage> GetBufferImage(std::int32_t) const override { return nullptr; }
        bool IsValid() const override { return true; }
    };
    const auto cc = *input.AddOperation("cc", OperationParametersCCPrimary(ColorCorrection::CCPrimary::InputParameters()),
                                        std::make_shared<Image>(), nullptr);
    const auto scaler = *input.AddOperation(
        "scaler", OperationParametersScaler(1.0, 1.0, 0.0, 0.0, false, false, 0.0, 4, 64, 0.0, 1, 3, 1, 1, 1, 3, false),
        nullptr, std::make_shared<Image>());
    for (const auto id : {cc, scaler})
        ASSERT_TRUE(input.SetRenderNodeDeviceType(id, Resource::DeviceQEMHW));
    ASSERT_TRUE(input.ConnectSource(scaler, cc, 0));
    ASSERT_TRUE(input.InsertTemporary("T", Working(64, 16), cc, scaler));
    ASSERT_TRUE(optimizer.ApplyPasses(input, result));
    std::vector<std::string> operations;
    for (RenderNodeId id : result.GetNodeList(false)) {
        if (result.GetNodeById(id)->GetType() == RenderNodeTypeOperation)
            operations.push_back(result.GetNodeById(id)->GetName());
    }
    EXPECT_EQ(operations, (std::vector<std::string>{"A", "B", "QEMHW_PS_Op0"}));
    EXPECT_TRUE(log.CoreTexts().empty()) << ::testing::PrintToString(log.CoreTexts());
}

// ------------------------------------------- a subset pass in the issuer

// Copy operations match copy operations, temporaries by their numbers of
// inputs and outputs, edges by input index.
class CopyComparator final : public TreeSubsets::TreeComparator {
public:
    bool CompareNodes(const Graph& rPattern, std::size_t p, const Graph& rTarget, std::size_t t) const override
    {
        const RenderNode& a = rPattern[p];
        const RenderNode& b = rTarget[t];
        if (a.GetType() != b.GetType())
            return false;
        if (a.GetType() == RenderNodeTypeTemporary) {
            if (boost::in_degree(p, rPattern) && boost::in_degree(p, rPattern) != boost::in_degree(t, rTarget))
                return false;
            if (boost::out_degree(p, rPattern) && boost::out_degree(p, rPattern) != boost::out_degree(t, rTarget))
                return false;
            return !b.IsMarkedForReturn();
        }
        return a.GetType() == RenderNodeTypeOperation &&
               dynamic_cast<const CopyParameters*>(b.GetOperationParameters()) != nullptr;
    }
    bool CompareEdges(const Graph& rPattern, const RenderTree::Edge& e1, const Graph& rTarget,
                      const RenderTree::Edge& e2) const override
    {
        return rPattern[e1].targetindex == rTarget[e2].targetindex;
    }
};

// Folds every copy -> temporary -> copy chain into one copy operation
// "Folded"; lone copies stay as they are.
class FoldingPass final : public OptimizerPassSubsets {
public:
    explicit FoldingPass(bool withTemplate)
    {
        RenderTree templ;
        if (withTemplate) {
            const auto a = *templ.AddOperation("a", CopyParameters(), nullptr, nullptr);
            const auto b = *templ.AddOperation("b", CopyParameters(), nullptr, nullptr);
            templ.ConnectSource(b, a, 0);
        }
        SetupTemplateSubsetMatchers(templ, boost::make_shared<CopyComparator>());
    }
    bool OnMatchingTemplateSubset(const RenderTree& rInputTree, RenderTree& rResultTree,
                                  CandidateMap& candidate_map) override
    {
        RenderTree result = rInputTree;
        for (const auto& entry : candidate_map) {
            const RenderTree& pattern = entry.second.second;
            if (pattern.GetNodeCount() != 3)
                continue;
            // Pattern nodes: a, b, then the temporary between them.
            const RenderNodeId first = entry.first.at(0);
            const RenderNodeId last = entry.first.at(1);
            std::vector<std::optional<RenderNodeId>> sources;
            if (!rInputTree.GetSourceList(first, sources) || sources.size() != 1 || !sources[0])
                return false;
            if (!result.Replace("Folded", {{*sources[0], first, 0}}, last, CopyParameters(mDevices, mpControl, Resource::DeviceCPU)))
                return false;
        }
        rResultTree = result;
        return true;
    }
    std::vector<int> mDevices{Resource::DeviceCPU};
    OpControl* mpControl = nullptr;
};

class IssuingWithPasses : public ::testing::Test {
protected:
    IssuingWithPasses() : mHost(64u << 20)
    {
        RenderConfig config(8);
        EXPECT_TRUE(config.AppendDevice(DeviceHandleCPU(), 0.0));
        mResources = std::make_unique<RenderResourceManager>(config);
        EXPECT_TRUE(mResources->IsValid());
    }
    // Source -> A -> B -> sink, two copies on the host; the issuer puts a
    // temporary between A and B.
    RenderTree Chain(const std::shared_ptr<BufferContext>& rSource, const std::shared_ptr<BufferContext>& rSink)
    {
        RenderTree tree;
        const CopyParameters copy({Resource::DeviceCPU}, &mControl);
        const auto a = *tree.AddOperation("A", copy, rSource, nullptr);
        const auto b = *tree.AddOperation("B", copy, nullptr, rSink);
        EXPECT_TRUE(tree.ConnectSource(b, a, 0));
        return tree;
    }
    std::unique_ptr<RenderTaskIssuer> Issuer(const RenderTree& rTree, RenderTreeOptimizer& rOptimizer)
    {
        const auto task = std::make_shared<RenderTask>(++mTaskId, RenderMessage(rTree, Resource::DeviceCPU,
                                                                                   Working(64, 16)));
        mTasks.push_back(task);
        return std::make_unique<RenderTaskIssuer>(task, *mResources, DataSetCEC::GetInstance(), rOptimizer);
    }
    // Sets the issuer up and runs every render operation of its tree in
    // render order on this thread; the names of the operations run.
    std::vector<std::string> Render(RenderTaskIssuer& rIssuer)
    {
        std::vector<std::string> ran;
        QemLog::Capture log;
        EXPECT_TRUE(rIssuer.Setup()) << ::testing::PrintToString(log.CoreTexts());
        const RenderTree& tree = rIssuer.GetIssueTree();
        const bool visited = tree.VisitByRenderOrder(
            [&](std::uint32_t, std::uint32_t, RenderNodeId id, const RenderNode& rNode) {
                if (rNode.GetType() != RenderNodeTypeOperation)
                    return true;
                const auto operation = rIssuer.GetRenderOperation(id);
                EXPECT_TRUE(operation && operation->IsValid()) << rNode.GetName();
                if (!operation)
                    return false;
                while (RenderJob* job = operation->GetRenderJob()) {
                    job->IssueRenderJob();
                    RenderJob::ReturnRenderJob(job);
                }
                EXPECT_TRUE(operation->IsReady());
                ran.push_back(rNode.GetName());
                return true;
            });
        EXPECT_TRUE(visited);
        return ran;
    }

    qemtest::HostMemory mHost;
    std::unique_ptr<RenderResourceManager> mResources;
    std::vector<std::shared_ptr<RenderTask>> mTasks;
    std::uint64_t mTaskId = 0;
    OpControl mControl;
    const DeviceHandleCPU mCpu;
};

TEST_F(IssuingWithPasses, FoldedChainRendersAsOneOperation)
{
    std::vector<std::unique_ptr<OptimizerPass>> passes;
    passes.push_back(std::make_unique<FoldingPass>(true));
    auto* p_fold = static_cast<FoldingPass*>(passes.back().get());
    p_fold->mpControl = &mControl;
    ASSERT_TRUE(p_fold->IsValid());
    TestOptimizer optimizer(std::move(passes));

    const auto source = Image(mCpu, Working(64, 16), 7.0f);
    const auto sink = Image(mCpu, Working(64, 16));
    const auto issuer = Issuer(Chain(source, sink), optimizer);
    EXPECT_EQ(Render(*issuer), (std::vector<std::string>{"Folded"}));
    EXPECT_EQ(mControl.mCreations.load(), 1);
    EXPECT_EQ(Probe(sink), Probe(source));
    // The folded operations stay in the tree, inactive, without operations.
    const RenderTree& tree = issuer->GetIssueTree();
    for (const char* name : {"A", "B"}) {
        const auto id = FindNode(tree, name);
        ASSERT_TRUE(id) << name;
        EXPECT_FALSE(issuer->GetIssueMap().count(*id)) << name;
    }
}

TEST_F(IssuingWithPasses, PassWithFailedSetupLeavesTheChainUnfolded)
{
    std::vector<std::unique_ptr<OptimizerPass>> passes;
    QemLog::Capture log;
    passes.push_back(std::make_unique<FoldingPass>(false));
    EXPECT_FALSE(passes.back()->IsValid());
    EXPECT_TRUE(log.Has("mSubtreeList empty"));
    TestOptimizer optimizer(std::move(passes));

    // Two render tasks: both render their operations one by one, and the
    // skip is reported once.
    log.Clear();
    for (int task = 0; task < 2; ++task) {
        SCOPED_TRACE(task);
        const auto source = Image(mCpu, Working(64, 16), 3.0f + task);
        const auto sink = Image(mCpu, Working(64, 16));
        const auto issuer = Issuer(Chain(source, sink), optimizer);
        EXPECT_EQ(Render(*issuer), (std::vector<std::string>{"A", "B"}));
        EXPECT_EQ(Probe(sink), Probe(source));
    }
    EXPECT_EQ(mControl.mCreations.load(), 4);
    EXPECT_EQ(log.CoreTexts(), (std::vector<std::string>{kSkipped}));
}

TEST_F(IssuingWithPasses, FailingPassFailsTheTaskSetup)
{
    // A subset pass that was never set up fails every Apply.
    class NeverSetUp final : public OptimizerPassSubsets {
    public:
        bool OnMatchingTemplateSubset(const RenderTree&, RenderTree&, CandidateMap&) override { return true; }
    };
    std::vector<std::unique_ptr<OptimizerPass>> passes;
    passes.push_back(std::make_unique<NeverSetUp>());
    TestOptimizer optimizer(std::move(passes));
    const auto source = Image(mCpu, Working(64, 16), 1.0f);
    const auto sink = Image(mCpu, Working(64, 16));
    const auto issuer = Issuer(Chain(source, sink), optimizer);
    QemLog::Capture log;
    EXPECT_FALSE(issuer->Setup());
    EXPECT_EQ(issuer->GetErrorStatus(), StatusErrorSetup);
    EXPECT_EQ(Count(log, "!mSubsets.Match( rInputTree, candidate_map )"), 1u);
    EXPECT_EQ(Count(log, kPassFailed), 1u);
    EXPECT_TRUE(log.Has("Error during optimization pass."));
    EXPECT_EQ(mControl.mCreations.load(), 0);
}

}  // namespace
