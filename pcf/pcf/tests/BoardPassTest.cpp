// The optimiser's board pass: its comparator, the folding of every kept
// shape of the board template into one combined board process node, and the
// occurrences it leaves unfolded (with a logged reason) instead of failing.
#include "pcf/pcf/BufferMemory.h"
#include "pcf/pcf/pcf_manager_optimization_qemhw.h"
#include "pcf/pcf/pcf_operation_cc_custom.h"
#include "pcf/pcf/pcf_operation_cc_lut3d.h"
#include "pcf/pcf/pcf_operation_cc_primary.h"
#include "pcf/pcf/pcf_operation_mixer.h"
#include "pcf/pcf/pcf_operation_scaler.h"
#include "pcf/pcf/pcf_step.h"
#include "pcf/pcf/tests/BoardChainOperations.h"
#include "pcf/pcf/tests/BoardRenderTest.h"
#include "platform/board/SimBoard.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/board/BoardFixture.h"
#include "testing/pcf/HostMemoryPool.h"
#include "testing/pcf/BoardLut3d.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace ProcessingCoreFramework;
using namespace ProcessingCoreFramework::DataFormats;
using namespace ProcessingCoreFramework::RenderTreeOptimization;
using Graph = RenderTree::Graph;

// The device Op gives an operation unless told otherwise. An operation on Resource::DeviceCPU is
// left alone by the pass, as the host cases below show.
constexpr std::int32_t kBoard = Resource::DeviceQEMHW;

// The default LUTs of the custom and 3D LUT grades come from the framework's
// memory.
class HostMemoryEnvironment final : public ::testing::Environment {
public:
    // The pool (16u << 20 is 16,777,216) exists only from the start of the test run, so parameters
    // that need a default LUT must be made inside a test or fixture, not in a namespace-scope
    // initialiser.
    void SetUp() override { mpHost = std::make_unique<qemtest::HostMemory>(16u << 20); }
    void TearDown() override { mpHost.reset(); }

private:
    std::unique_ptr<qemtest::HostMemory> mpHost;
};
// googletest takes ownership of the environment and deletes it. The initialiser runs before main,
// which registers it before the tests start; nothing reads the pointer afterwards, hence
// maybe_unused.
[[maybe_unused]] ::testing::Environment* const gHostMemory =
    ::testing::AddGlobalTestEnvironment(new HostMemoryEnvironment);

// Stands in for a real buffer on the sources and sinks of trees that are only optimised. It
// reports itself valid but holds no image, so it cannot feed a render.
class ValidContext final : public BufferContext {
public:
    std::shared_ptr<BufferImage> GetBufferImage(std::int32_t) const override { return nullptr; }
    bool IsValid() const override { return true; }
};

// One 16 by 8 working-format description is shared by the temporaries, the temporary sinks and the
// board buffers, so the tree and the buffers it is rendered with agree in size and format.
ImageParameters Image()
{
    return ImageParameters(
        ImageFormat(16, 8, ImageFormats::ImageFieldType()),
        ColorEncoding(DataFormat::CreateDataFormatWorkingQemHW(), ColorFormat::CreateColorFormatWorkingRGBA()));
}

using pcftest::Custom;
using pcftest::Mixer;
using pcftest::Primary;
using pcftest::Scaler;

// Default parameters carry the default LUT, so this depends on HostMemoryEnvironment being set up.
// The board render test passes its own LUT instead.
OperationParametersCCLut3d Lut3d()
{
    return OperationParametersCCLut3d(ColorCorrection::CCLut3d::InputParameters());
}

// Builds input trees as the render task issuer hands them to the optimiser:
// operations joined through temporaries, fed by sources, ending in sinks.
class TreeMaker {
public:
    // The device is set in a second step, since AddOperation is given none. The name does not
    // steer the matching: chains named "cc" or "cc_a" fold alike, and only the parameters and the
    // device count.
    RenderNodeId Op(const std::string& name, const OperationParameters& rParams, std::int32_t device = kBoard)
    {
        const auto id = tree.AddOperation(name, rParams, nullptr, nullptr);
        EXPECT_TRUE(id) << name;
        EXPECT_TRUE(tree.SetRenderNodeDeviceType(*id, device)) << name;
        return *id;
    }
    // from -> temporary -> to at input index.
    RenderNodeId Link(RenderNodeId from, RenderNodeId to, std::uint32_t index = 0)
    {
        // The direct edge has to exist first, because InsertTemporary splits the edge between the
        // two nodes it is given.
        EXPECT_TRUE(tree.ConnectSource(to, from, index));
        const auto temporary = tree.InsertTemporary("T", Image(), from, to);
        EXPECT_TRUE(temporary);
        // Zero is also a real node ID, so a caller cannot tell failure from the return value. The
        // recorded expectation is what reports it.
        return temporary.value_or(0);
    }
    // The consumer comes first here, unlike in Link. Each call makes its own context, so two
    // inputs never share a source node.
    RenderNodeId Source(RenderNodeId to, std::uint32_t index = 0)
    {
        const auto id = tree.AddSource(to, std::make_shared<ValidContext>(), index);
        EXPECT_TRUE(id);
        return id.value_or(0);
    }
    // May be called again for the same node, which then has two exits.
    // AChainThatCannotFoldStaysAndTheOthersFold relies on that.
    RenderNodeId Sink(RenderNodeId from)
    {
        const auto id = tree.AddSink(from, std::make_shared<ValidContext>());
        EXPECT_TRUE(id);
        return id.value_or(0);
    }
    // source -> cc -> T -> scaler -> sink; the cc and scaler IDs.
    std::pair<RenderNodeId, RenderNodeId> Chain(const OperationParameters& rGrade = Primary())
    {
        // Adds five nodes: two operations, a source, a temporary and a sink. Repeated calls put
        // independent chains side by side in the same tree.
        const RenderNodeId cc = Op("cc", rGrade);
        const RenderNodeId scaler = Op("scaler", Scaler());
        Source(cc);
        Link(cc, scaler);
        Sink(scaler);
        return {cc, scaler};
    }

    // Public, as tests also call it directly for what the helpers lack, such as temporary sinks
    // and temporaries with a second consumer.
    RenderTree tree;
};

// The combined nodes of a result tree: active operation nodes carrying the
// board process parameters.
std::map<std::string, RenderNodeId> CombinedNodes(const RenderTree& rTree)
{
    // Keyed by name, so two combined nodes of equal name would show up as one entry. The "_Op"
    // number in the name is what keeps equal shapes apart.
    std::map<std::string, RenderNodeId> nodes;
    for (const RenderNodeId id : rTree.GetNodeList(false)) {
        const RenderNode& node = rTree.GetGraph()[id];
        // The pointer form of the cast gives null for other parameters and also for a null
        // pointer, so nodes without operation parameters are passed over.
        if (dynamic_cast<const OperationParametersQEMHWProcess*>(node.GetOperationParameters()))
            nodes[node.GetName()] = id;
    }
    return nodes;
}

const OperationParametersQEMHWProcess& CombinedParameters(const RenderTree& rTree, RenderNodeId id)
{
    // The reference form throws std::bad_cast when the node is not a combined one, so pass only
    // IDs taken from CombinedNodes. The tree must outlive the returned reference.
    return dynamic_cast<const OperationParametersQEMHWProcess&>(*rTree.GetGraph()[id].GetOperationParameters());
}

// (source, input index) of every edge into a node.
std::map<std::uint32_t, RenderNodeId> Inputs(const RenderTree& rTree, RenderNodeId id)
{
    // Two edges into the same input would overwrite each other here, so a size check on the map
    // also shows that the inputs are distinct.
    std::map<std::uint32_t, RenderNodeId> inputs;
    const Graph& g = rTree.GetGraph();
    for (const auto& e : boost::make_iterator_range(boost::in_edges(id, g)))
        inputs[g[e].targetindex] = boost::source(e, g);
    return inputs;
}

class BoardPassTest : public ::testing::Test {
protected:
    // One pass serves all tests of a suite. The derived render suite inherits these functions, so
    // googletest builds a fresh pass for it too; setting the pointer to null in the teardown keeps
    // a stale one from being used in between.
    static void SetUpTestSuite() { spPass = new OptimizerPassQEMHW(); }
    static void TearDownTestSuite()
    {
        delete spPass;
        spPass = nullptr;
    }

    static RenderTree Apply(const RenderTree& rInput)
    {
        // The input is const and each call fills a new tree, so a test can compare both
        // afterwards. Input nodes keep their IDs in the result, which lets tests look for them
        // there.
        RenderTree result;
        EXPECT_TRUE(spPass->Apply(rInput, result));
        return result;
    }

    static OptimizerPassQEMHW* spPass;
};
OptimizerPassQEMHW* BoardPassTest::spPass = nullptr;

// ------------------------------------------------------------------- shapes

// The letters a shape's combined node must carry, from the template names
// of its members: with a mixer, the "_0" chain is input 0 and the "_1" chain
// input 1; without one, the one chain is input 0.
std::string ExpectedLetters(const std::set<std::string>& rMembers)
{
    // All six members give "PS", "PS", "M" and "L", so "PSPSML". With only cc_1 and scaler_1 there
    // is no mixer, and the second branch gives "PS".
    const auto has = [&](const char* name) { return rMembers.count(name) != 0; };
    std::string letters;
    if (has("mixer")) {
        letters += has("cc_0") ? "P" : "";
        letters += has("scaler_0") ? "S" : "";
        letters += has("cc_1") ? "P" : "";
        letters += has("scaler_1") ? "S" : "";
        letters += "M";
    } else {
        // The || binds tighter than the conditional, so either chain's grade adds one "P",
        // whatever its suffix.
        letters += has("cc_0") || has("cc_1") ? "P" : "";
        letters += has("scaler_0") || has("scaler_1") ? "S" : "";
    }
    letters += has("lut3d") ? "L" : "";
    return letters;
}

std::unique_ptr<OperationParameters> InputParametersFor(const std::string& rTemplateName)
{
    // Searching backwards from position 0 can only match at the start, so this is a prefix test
    // covering both suffixes.
    if (rTemplateName.rfind("cc_", 0) == 0)
        return Primary().Clone();
    if (rTemplateName.rfind("scaler_", 0) == 0)
        return Scaler().Clone();
    if (rTemplateName == "mixer")
        return Mixer().Clone();
    // Every other name ends up here, so a further kind of template node would need its own branch
    // above.
    return Lut3d().Clone();
}

// The cases come from the pass's own list of shapes, so a change to the template changes what is
// tested here without an edit to a table.
TEST_F(BoardPassTest, EveryKeptShapeBecomesOneCombinedNode)
{
    ASSERT_TRUE(spPass->IsValid());
    const auto& shapes = spPass->GetSubsets().GetSubtreeList();
    ASSERT_FALSE(shapes.empty());
    // The six nodes are the two grades, the two scalers, the mixer and the 3D LUT.
    EXPECT_EQ(shapes.front().first.GetNodeCount(), 6u) << "the whole template comes first";
    std::set<std::string> names_seen;
    for (const SubtreePair& shape : shapes) {
        const Graph& g = shape.first.GetGraph();
        std::set<std::string> members;
        // Node IDs in a shape run from 0 without gaps, which is why they can also index the ids
        // vector below.
        for (RenderNodeId id = 0; id < shape.first.GetNodeCount(); ++id)
            members.insert(g[id].GetName());
        SCOPED_TRACE(::testing::PrintToString(members));

        // Embed the shape: its operations on the board, a temporary on each
        // edge, a source on every free input and a sink after the last one.
        TreeMaker maker;
        std::vector<RenderNodeId> ids;
        // The push order matters: ids[n] must be the tree's node for the shape's node n, as the
        // edges and free inputs are translated through it.
        for (RenderNodeId id = 0; id < shape.first.GetNodeCount(); ++id)
            ids.push_back(maker.Op(g[id].GetName(), *InputParametersFor(g[id].GetName())));
        for (const auto& e : boost::make_iterator_range(boost::edges(g)))
            maker.Link(ids[boost::source(e, g)], ids[boost::target(e, g)], g[e].targetindex);
        // Counts the inputs that no edge of the shape feeds. For a grade and a scaler the scaler's
        // input 0 is fed by the grade, so only the grade needs a source and the count is 1.
        std::size_t sources = 0;
        for (RenderNodeId id = 0; id < shape.first.GetNodeCount(); ++id) {
            std::set<std::uint32_t> fed;
            for (const auto& e : boost::make_iterator_range(boost::in_edges(id, g)))
                fed.insert(g[e].targetindex);
            // The number of inputs comes from the template's parameters, while the tree was built
            // with those of InputParametersFor, so the two must ask for the same inputs.
            const std::uint32_t required = g[id].GetOperationParameters()->GetNumberOfRequiredSources();
            for (std::uint32_t index = 0; index < required; ++index) {
                if (!fed.count(index)) {
                    maker.Source(ids[id], index);
                    ++sources;
                }
            }
            // Only the node without a consumer gets a sink. The active node count at the end of
            // the loop relies on there being exactly one per shape.
            if (boost::out_degree(id, g) == 0)
                maker.Sink(ids[id]);
        }
        // An incomplete tree would be a mistake of the embedding, so it ends the test before the
        // pass is blamed for it.
        ASSERT_TRUE(maker.tree.CheckIfComplete());

        const RenderTree result = Apply(maker.tree);
        const auto combined = CombinedNodes(result);
        // Has to be fatal, because begin() is dereferenced next.
        ASSERT_EQ(combined.size(), 1u);
        const std::string name = combined.begin()->first;
        // The number after "_Op" counts the folded occurrences from 0, and this tree holds a
        // single one.
        EXPECT_EQ(name, "QEMHW_" + ExpectedLetters(members) + "_Op0");
        names_seen.insert(name);
        const RenderNodeId node = combined.begin()->second;
        const OperationParametersQEMHWProcess& parameters = CombinedParameters(result, node);
        EXPECT_TRUE(parameters.IsValid());
        EXPECT_EQ(parameters.GetDeviceType(), kBoard);
        // Each chain on the board input its mixer input names.
        const auto count = [&](std::initializer_list<const char*> names) {
            // A set's count is 0 or 1, so n is how many of the listed names the shape has.
            std::size_t n = 0;
            for (const char* member : names)
                n += members.count(member);
            return n;
        };
        if (members.count("mixer")) {
            EXPECT_EQ(parameters.GetInputOperations(0).size(), count({"cc_0", "scaler_0"}));
            EXPECT_EQ(parameters.GetInputOperations(1).size(), count({"cc_1", "scaler_1"}));
        } else {
            // Without a mixer a chain sits on input 0 even if its template names end in "_1": cc_1
            // with scaler_1 gives two operations on input 0 and none on input 1.
            EXPECT_EQ(parameters.GetInputOperations(0).size(), count({"cc_0", "scaler_0", "cc_1", "scaler_1"}));
            EXPECT_TRUE(parameters.GetInputOperations(1).empty());
        }
        // What runs after the inputs are joined, the mixer and the LUT, is held apart from the
        // per-input operations.
        EXPECT_EQ(parameters.GetOutputOperations().size(), count({"mixer", "lut3d"}));
        EXPECT_EQ(parameters.GetNumberOfRequiredSources(), sources);
        EXPECT_EQ(Inputs(result, node).size(), sources);
        EXPECT_TRUE(result.CheckIfComplete());
        // Only the sources, the sinks and the combined node stay active.
        EXPECT_EQ(result.GetNodeList(false).size(), sources + 2);
    }
    // The loop would also pass on a list that lacks these shapes, so the full template and the
    // plain chain are asked for by name.
    EXPECT_TRUE(names_seen.count("QEMHW_PSPSML_Op0"));
    EXPECT_TRUE(names_seen.count("QEMHW_PS_Op0"));
}

TEST_F(BoardPassTest, ChainBecomesOneNodeBetweenItsSourceAndSink)
{
    // source -> primary -> T -> scaler -> temporary sink handed back.
    TreeMaker maker;
    const RenderNodeId cc = maker.Op("cc", Primary());
    const RenderNodeId scaler = maker.Op("scaler", Scaler());
    const RenderNodeId source = maker.Source(cc);
    const RenderNodeId temporary = maker.Link(cc, scaler);
    // This overload takes an image description and a device instead of a context. The node it adds
    // must survive the folding, since the caller is handed it.
    const auto sink = maker.tree.AddSink(scaler, Image(), kBoard);
    ASSERT_TRUE(sink);

    const RenderTree result = Apply(maker.tree);
    const auto combined = CombinedNodes(result);
    ASSERT_EQ(combined.count("QEMHW_PS_Op0"), 1u);
    const RenderNodeId node = combined.at("QEMHW_PS_Op0");
    // The source feeds the combined node directly on input 0, under the ID it had in the input
    // tree.
    EXPECT_EQ(Inputs(result, node), (std::map<std::uint32_t, RenderNodeId>{{0, source}}));
    std::vector<RenderNodeId> sinks;
    ASSERT_TRUE(result.GetSinkList(node, sinks));
    EXPECT_EQ(sinks, std::vector<RenderNodeId>{*sink});
    const auto active = result.GetNodeList(false);
    for (const RenderNodeId old : {cc, scaler, temporary})
        EXPECT_EQ(std::count(active.begin(), active.end(), old), 0) << old;
    // The input has five nodes (two operations, source, temporary, sink) and the result six.
    // GetNodeCount includes deactivated nodes, unlike GetNodeList(false).
    EXPECT_EQ(result.GetNodeCount(), maker.tree.GetNodeCount() + 1) << "the old nodes stay, deactivated";
}

// --------------------------------------------------------------- comparator

TEST_F(BoardPassTest, WhatMatchesWhat)
{
    // The build function fills an empty tree, and combined is the exact set of names expected, so
    // an extra folded node fails the case as well as a lacking one.
    struct Case {
        const char* what;
        std::function<void(TreeMaker&)> build;
        std::set<std::string> combined;
    };
    const Case cases[] = {
        {"custom stands for primary", [](TreeMaker& m) { m.Chain(Custom()); }, {"QEMHW_CS_Op0"}},
        {"host operations never match",
         [](TreeMaker& m) {
             const RenderNodeId cc = m.Op("cc", Custom(), Resource::DeviceCPU);
             const RenderNodeId scaler = m.Op("scaler", Scaler(), Resource::DeviceCPU);
             m.Source(cc);
             m.Link(cc, scaler);
             m.Sink(scaler);
         },
         {}},
        {"a host grade before a board scaler",
         [](TreeMaker& m) {
             // Only the scaler is on the board, so it folds as a shape of one node and takes its
             // input from the temporary the host grade writes.
             const RenderNodeId cc = m.Op("cc", Primary(), Resource::DeviceCPU);
             const RenderNodeId scaler = m.Op("scaler", Scaler());
             m.Source(cc);
             m.Link(cc, scaler);
             m.Sink(scaler);
         },
         {"QEMHW_S_Op0"}},
        {"a temporary handed back splits the chain",
         [](TreeMaker& m) {
             const RenderNodeId cc = m.Op("cc", Primary());
             const RenderNodeId scaler = m.Op("scaler", Scaler());
             m.Source(cc);
             // The grade's result goes to the caller and also feeds the scaler. Folding both into
             // one node would leave that image unwritten, so each becomes its own node, numbered 0
             // and 1.
             const auto handed_back = m.tree.AddSink(cc, Image(), kBoard);
             ASSERT_TRUE(handed_back);
             ASSERT_TRUE(m.tree.ConnectSource(scaler, *handed_back, 0));
             m.Sink(scaler);
         },
         {"QEMHW_P_Op0", "QEMHW_S_Op1"}},
        {"a temporary with two consumers splits the chain",
         [](TreeMaker& m) {
             const RenderNodeId cc = m.Op("cc", Primary());
             const RenderNodeId scaler = m.Op("scaler", Scaler());
             // Kept on the host so that it does not fold itself, which would add a third name to
             // the expected set.
             const RenderNodeId other = m.Op("other", Scaler(), Resource::DeviceCPU);
             m.Source(cc);
             const RenderNodeId t = m.Link(cc, scaler);
             // The temporary now has a reader outside the chain, so it must still be written and
             // cannot disappear into a combined node.
             ASSERT_TRUE(m.tree.ConnectSource(other, t, 0));
             m.Sink(scaler);
             m.Sink(other);
         },
         {"QEMHW_P_Op0", "QEMHW_S_Op1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TreeMaker maker;
        c.build(maker);
        // A failed ASSERT inside a build lambda only leaves the lambda, so the test has to check
        // for it here before using a half-built tree.
        if (::testing::Test::HasFatalFailure())
            return;
        const RenderTree result = Apply(maker.tree);
        std::set<std::string> names;
        for (const auto& entry : CombinedNodes(result))
            names.insert(entry.first);
        EXPECT_EQ(names, c.combined);
        EXPECT_TRUE(result.CheckIfComplete());
    }
}

TEST_F(BoardPassTest, MixerInputsFollowTheMixersIndices)
{
    // The chain created first feeds mixer input 1, the second input 0; a key
    // feeds input 2 of a keyed mix directly.
    TreeMaker maker;
    const RenderNodeId cc_a = maker.Op("cc_a", Primary());
    // The arguments 0.5 and 2.0 mark the two scalers, so that the checks at the end can tell which
    // chain landed on which input.
    const RenderNodeId scaler_a = maker.Op("scaler_a", Scaler(0.5));
    const RenderNodeId cc_b = maker.Op("cc_b", Custom());
    const RenderNodeId scaler_b = maker.Op("scaler_b", Scaler(2.0));
    // This mix takes a third input, the key, whereas the Mixer(3) trees below connect two.
    const RenderNodeId mixer = maker.Op("mixer", Mixer(5));
    const RenderNodeId lut = maker.Op("lut", Lut3d());
    const RenderNodeId source_a = maker.Source(cc_a);
    const RenderNodeId source_b = maker.Source(cc_b);
    const RenderNodeId key = maker.Source(mixer, 2);
    maker.Link(cc_a, scaler_a);
    maker.Link(cc_b, scaler_b);
    maker.Link(scaler_a, mixer, 1);
    maker.Link(scaler_b, mixer, 0);
    maker.Link(mixer, lut);
    maker.Sink(lut);

    const RenderTree result = Apply(maker.tree);
    const auto combined = CombinedNodes(result);
    // The letters follow the mixer's inputs and not the creation order: chain b on input 0 gives
    // "CS", chain a on input 1 gives "PS", then come "M" and "L".
    ASSERT_EQ(combined.count("QEMHW_CSPSML_Op0"), 1u);
    const RenderNodeId node = combined.at("QEMHW_CSPSML_Op0");
    // The sources are crossed over in the same way as the chains, and the key keeps its index 2,
    // as no operation lies between it and the mixer.
    EXPECT_EQ(Inputs(result, node), (std::map<std::uint32_t, RenderNodeId>{{0, source_b}, {1, source_a}, {2, key}}));
    const auto& parameters = CombinedParameters(result, node);
    EXPECT_EQ(parameters.GetNumberOfRequiredSources(), 3u);
    // Checked before the lines below dereference what the lookup returns.
    ASSERT_TRUE(parameters.GetInputOperationParameters<OperationParametersScaler>(0));
    EXPECT_TRUE(parameters.GetInputOperationParameters<OperationParametersScaler>(0)->IsEqual(Scaler(2.0)));
    EXPECT_TRUE(parameters.GetInputOperationParameters<OperationParametersScaler>(1)->IsEqual(Scaler(0.5)));
    EXPECT_TRUE(result.CheckIfComplete());
}

TEST_F(BoardPassTest, EmptyCandidateMapCopiesTheInput)
{
    TreeMaker maker;
    maker.Chain();
    RenderTree result;
    CandidateMap none;
    QemLog::Capture log;
    // Calls the pass's matching step directly with no candidates. Finding nothing to fold counts
    // as success and is not worth a log entry, even though this tree holds a chain that would
    // fold.
    ASSERT_TRUE(spPass->OnMatchingTemplateSubset(maker.tree, result, none));
    EXPECT_EQ(result.GetNodeCount(), maker.tree.GetNodeCount());
    EXPECT_TRUE(CombinedNodes(result).empty());
    EXPECT_TRUE(log.Entries().empty());
}

// ------------------------------------------------------ on the simulated board

// The combined node of a whole board chain renders as one board render per
// frame.
class BoardPassRender : public BoardPassTest, protected pcftest::BoardRender {
protected:
    // The raw string begins with a line break, so the section header starts on its own line
    // however the standard profile ends. The device name has to match the one the test passes to
    // RenderLog.
    BoardPassRender()
        : BoardRender(qemtest::StandardBoardProfile() + R"(
[device QEMDriver2]
boardtype = 28
devicetype = 10
memory = 0x2000000
clock = manual
render = 1
rendercap.188 = 1
)")
    {
    }
    void SetUp() override
    {
        // Comes first, as the handles below are built from mSv and mRender. After a fatal failure
        // the test body is skipped but TearDown still runs, where resetting the empty pointers
        // does nothing.
        OpenBoardRender();
        if (HasFatalFailure())
            return;
        mEvents = std::make_unique<QEMHWRenderEventContext>(QEMHWRenderHandle(mSv, mRender), true);
        mDevice = std::make_unique<DeviceHandleQEMHW>(QEMHWRenderHandle(mSv, mRender));
        // Built last, because it is given the device handle and a raw pointer to the event
        // context; both must stay alive as long as it does.
        mResource = std::make_unique<RenderResourceQEMHW>(*mDevice, DeviceContextQEMHW(mEvents.get()));
    }
    void TearDown() override
    {
        // Taken down in the reverse order of SetUp, and all before the board they refer to is
        // closed.
        mResource.reset();
        mDevice.reset();
        mEvents.reset();
        CloseBoardRender();
    }
    std::shared_ptr<BufferContext> BoardImage()
    {
        // Each call allocates a new buffer through the device handle, so inputs, output and frames
        // do not share memory.
        std::shared_ptr<BufferContext> context;
        EXPECT_EQ(BufferMemory::AllocateMemory(context, *mDevice, Image()), StatusSuccess);
        return context;
    }

    std::unique_ptr<QEMHWRenderEventContext> mEvents;
    std::unique_ptr<DeviceHandleQEMHW> mDevice;
    std::unique_ptr<RenderResourceQEMHW> mResource;
};

using qemtest::BoardLut3d;

TEST_F(BoardPassRender, TheWholeChainIsOneBoardRenderPerFrame)
{
    // Declared before the maker and the result, so it is destroyed after the parameters that were
    // built from its LUT.
    const BoardLut3d identity;
    TreeMaker maker;
    const RenderNodeId cc_0 = maker.Op("cc_0", Primary());
    const RenderNodeId scaler_0 = maker.Op("scaler_0", Scaler());
    const RenderNodeId cc_1 = maker.Op("cc_1", Primary());
    const RenderNodeId scaler_1 = maker.Op("scaler_1", Scaler());
    const RenderNodeId mixer = maker.Op("mixer", Mixer(3));
    const RenderNodeId lut =
        maker.Op("lut3d", OperationParametersCCLut3d(ColorCorrection::CCLut3d::InputParameters(identity.lut)));
    maker.Source(cc_0);
    maker.Source(cc_1);
    maker.Link(cc_0, scaler_0);
    maker.Link(cc_1, scaler_1);
    maker.Link(scaler_0, mixer, 0);
    maker.Link(scaler_1, mixer, 1);
    maker.Link(mixer, lut);
    maker.Sink(lut);

    const RenderTree result = Apply(maker.tree);
    const auto combined = CombinedNodes(result);
    ASSERT_EQ(combined.count("QEMHW_PSPSML_Op0"), 1u);
    const OperationParametersQEMHWProcess& parameters = CombinedParameters(result, combined.at("QEMHW_PSPSML_Op0"));

    // The second round creates its operation from the same combined parameters, showing that one
    // optimised tree can serve several frames.
    for (int frame = 0; frame < 2; ++frame) {
        SCOPED_TRACE(frame);
        QemLog::Capture capture;
        // Two input images match the two sources of the tree, on inputs 0 and 1; the key input is
        // not used by this mix.
        const auto operation = parameters.CreateRenderOperation(*mResource, {BoardImage(), BoardImage()}, BoardImage(),
                                                                DataSetCEC::GetInstance(), Image());
        ASSERT_NE(operation, nullptr);
        ASSERT_EQ(operation->GetErrorStatus(), StatusSuccess) << ::testing::PrintToString(capture.CoreTexts());
        // Read after the operation is created and before any job is issued, so the difference
        // below counts only what the jobs cause.
        const std::size_t before = qemboard::SimBoard::RenderLog("QEMDriver2").size();
        // Jobs are fetched until a null pointer ends the loop. Each one is issued and then handed
        // back before the next is fetched.
        while (RenderJob* job = operation->GetRenderJob()) {
            job->IssueRenderJob();
            RenderJob::ReturnRenderJob(job);
        }
        // The wait must come before the log is read again, or the render might not be counted yet.
        ASSERT_TRUE(operation->WaitForReady([] {}));
        EXPECT_FALSE(operation->IsFailed());
        // Six operations cost a single entry in the device's render log; unfolded or split chains
        // would need more.
        EXPECT_EQ(qemboard::SimBoard::RenderLog("QEMDriver2").size(), before + 1);
    }
}

// ---------------------------------------------------- what stays unfolded

TEST_F(BoardPassTest, AChainThatCannotFoldStaysAndTheOthersFold)
{
    // Three chains; the grade of the second also feeds a second sink, so its
    // chain has two exits.
    TreeMaker maker;
    // Only the second chain gets the extra sink below, so a refusal that spread to its neighbours
    // would show up in the checks on the first and third.
    const auto first = maker.Chain();
    const auto second = maker.Chain();
    maker.Sink(second.first);
    const auto third = maker.Chain();

    QemLog::Capture log;
    const RenderTree result = Apply(maker.tree);
    const auto combined = CombinedNodes(result);
    EXPECT_EQ(combined.size(), 2u);
    // The two folded chains must be numbered 0 and 1, in whichever order they were matched; the
    // refused chain takes up neither number.
    EXPECT_EQ(combined.count("QEMHW_PS_Op0") + combined.count("QEMHW_PS_Op1"), 2u);
    const auto active = result.GetNodeList(false);
    for (const RenderNodeId id : {second.first, second.second})
        EXPECT_EQ(std::count(active.begin(), active.end(), id), 1) << "left as it was";
    for (const RenderNodeId id : {first.first, first.second, third.first, third.second})
        EXPECT_EQ(std::count(active.begin(), active.end(), id), 0) << "folded";
    EXPECT_TRUE(result.CheckIfComplete());
    // Comparing the whole list shows that the refused chain logs one reason and that the two
    // folded ones log nothing.
    EXPECT_EQ(log.CoreTexts(),
              std::vector<std::string>{"There can be only one exit (sink) for a "
                                       "OperationParametersQEMHWProcess (the match is left unfolded)"});
}

TEST(BoardPassSetupTest, TheTemplateNeedsNoFrameworkMemory)
{
    // The pass is built with its render manager, on a thread that need not
    // have the framework's memory manager.
    QemMemoryManagement::QemMemoryManager* const p_saved = BufferMemory::GetGlobalMemoryManager();
    BufferMemory::SetGlobalMemoryManager(nullptr);
    QemLog::Capture log;
    // Constructed while the manager is null. The empty log shows that building the template did
    // not stumble over the absent memory.
    const OptimizerPassQEMHW pass;
    BufferMemory::SetGlobalMemoryManager(p_saved);
    EXPECT_TRUE(pass.IsValid());
    EXPECT_TRUE(log.Entries().empty());
}

class UnusablePass final : public OptimizerPassQEMHW {
public:
    // An empty template: the subset set-up fails.
    UnusablePass() : OptimizerPassQEMHW(RenderTree()) {}
};

TEST(BoardPassSetupTest, APassWhoseSetupFailedCopiesItsInput)
{
    std::unique_ptr<UnusablePass> pass;
    {
        // This capture ends with the block, so the set-up message is not counted among the entries
        // of the later capture, which expects exactly one.
        QemLog::Capture log;
        pass = std::make_unique<UnusablePass>();
        EXPECT_TRUE(log.Has("!CreateSubsetList"));
    }
    EXPECT_FALSE(pass->IsValid());
    TreeMaker maker;
    maker.Chain();
    QemLog::Capture log;
    // Apply succeeds although the pass is unusable: the caller gets a complete copy and can go on
    // rendering unfolded. The second round checks that the reason is not logged again.
    for (int frame = 0; frame < 2; ++frame) {
        RenderTree result;
        ASSERT_TRUE(pass->Apply(maker.tree, result));
        EXPECT_EQ(result.GetNodeCount(), maker.tree.GetNodeCount());
        EXPECT_TRUE(result.CheckIfComplete());
    }
    EXPECT_EQ(log.Entries().size(), 1u) << "one reason, not one per frame";
    EXPECT_TRUE(log.Has("The board pass was not set up: render trees are left unfolded"));
}

// ------------------------------------------------------------------- helper

// The helper driven by hand over a tree of two separate board operations.
class SetupHelperTest : public ::testing::Test {
protected:
    SetupHelperTest()
    {
        // Eight nodes in all: the mixer with three sources and a sink, and the LUT with one source
        // and a sink. No edge joins the two operations.
        mixer = maker.Op("mixer", Mixer(5));
        for (std::uint32_t i = 0; i < 3; ++i)
            maker.Source(mixer, i);
        lut = maker.Op("lut", Lut3d());
        maker.Source(lut);
        maker.Sink(lut);
        maker.Sink(mixer);
    }

    TreeMaker maker;
    RenderNodeId mixer = 0;
    RenderNodeId lut = 0;
};

TEST_F(SetupHelperTest, AFourthInputLeavesTheOperationUnfolded)
{
    // The second argument states how many occurrences will be finished; going beyond it makes the
    // helper invalid.
    QEMHWSetupHelper helper(maker.tree, 1);
    // The false flag and kSinkIndexNotSet go together for a node that does not lead into a mixer
    // input. A node that does is pushed with true and the input's index.
    helper.PushNode(mixer, false, QEMHWSetupHelper::kSinkIndexNotSet);
    // Closes the occurrence. Edges are reported only afterwards, when the helper knows which nodes
    // belong to it.
    ASSERT_TRUE(helper.FinishQEMHWOperation());
    QemLog::Capture log;
    for (std::uint32_t i = 0; i < 4; ++i)
        helper.OnEdge(100 + i, mixer, i);
    helper.OnEdge(mixer, 200, 0);
    EXPECT_EQ(helper.GetOperations()[0].mInputList.size(), 3u) << "the first three stay";
    EXPECT_FALSE(helper.GetOperations()[0].mFoldable);
    // An occurrence that cannot fold does not fail the whole set-up: the result is the input tree
    // with no combined node added.
    ASSERT_TRUE(helper.SetupFinalTree());
    EXPECT_TRUE(helper.GetCombinedNodeNames().empty());
    EXPECT_EQ(helper.GetResult().GetNodeCount(), maker.tree.GetNodeCount());
    EXPECT_EQ(log.CoreTexts(), std::vector<std::string>{"An OperationParametersQEMHWProcess can have only up to 3 "
                                                        "inputs (the match is left unfolded)"});
}

TEST_F(SetupHelperTest, DirectTransitionsLeaveBothUnfolded)
{
    QEMHWSetupHelper helper(maker.tree, 2);
    helper.PushNode(mixer, false, QEMHWSetupHelper::kSinkIndexNotSet);
    ASSERT_TRUE(helper.FinishQEMHWOperation());
    helper.PushNode(lut, false, QEMHWSetupHelper::kSinkIndexNotSet);
    ASSERT_TRUE(helper.FinishQEMHWOperation());
    QemLog::Capture log;
    // Both ends belong to an occurrence and no temporary lies between them, so neither can be
    // folded on its own. The operations are listed in the order they were finished: mixer 0, LUT
    // 1.
    helper.OnEdge(mixer, lut, 0);
    EXPECT_FALSE(helper.GetOperations()[0].mFoldable);
    EXPECT_FALSE(helper.GetOperations()[1].mFoldable);
    EXPECT_TRUE(log.Has("Direct transitions between OperationParametersQEMHWProcess nodes should not exist. (the "
                        "match is left unfolded)"));
    ASSERT_TRUE(helper.SetupFinalTree());
    EXPECT_TRUE(helper.GetCombinedNodeNames().empty());
}

TEST_F(SetupHelperTest, PushesAndCountsTheHelperRefuses)
{
    // More occurrences finished than stated: the helper is spent.
    {
        QEMHWSetupHelper helper(maker.tree, 1);
        helper.PushNode(lut, false, QEMHWSetupHelper::kSinkIndexNotSet);
        EXPECT_TRUE(helper.FinishQEMHWOperation());
        QemLog::Capture log;
        // One occurrence was stated, so the second call goes over the limit. Unlike a spoilt
        // occurrence this ends the helper, and SetupFinalTree then refuses as well.
        EXPECT_FALSE(helper.FinishQEMHWOperation());
        EXPECT_TRUE(log.Has("Trying to set up more QEMHWOperationParameters than originally stated."));
        EXPECT_FALSE(helper.IsValid());
        EXPECT_FALSE(helper.SetupFinalTree());
    }
    // A node that is not in the tree spoils its occurrence only.
    {
        QEMHWSetupHelper helper(maker.tree, 2);
        QemLog::Capture log;
        // The valid push that follows does not mend the occurrence: finishing it still returns
        // false, while the helper itself stays usable.
        helper.PushNode(999, false, QEMHWSetupHelper::kSinkIndexNotSet);
        helper.PushNode(lut, false, QEMHWSetupHelper::kSinkIndexNotSet);
        EXPECT_FALSE(helper.FinishQEMHWOperation());
        EXPECT_TRUE(helper.IsValid());
        EXPECT_FALSE(helper.GetOperations()[0].mFoldable);
        EXPECT_TRUE(log.Has("!opt_node (the match is left unfolded)"));
        helper.PushNode(lut, false, QEMHWSetupHelper::kSinkIndexNotSet);
        EXPECT_TRUE(helper.FinishQEMHWOperation()) << "the next occurrence starts clean";
    }
    QEMHWSetupHelper none(maker.tree, 0);
    QemLog::Capture log;
    // With no occurrence stated, the very first call already fails.
    EXPECT_FALSE(none.FinishQEMHWOperation());
    EXPECT_TRUE(log.Has("mQEMHWList.size() == 0"));
}

TEST(SetupHelperMixerTest, AGradeLeftOverBesideAMixerInputIsRefused)
{
    // grade -> T -> mixer input 0, then a second grade pushed after it: the
    // second would sit on no input.
    TreeMaker maker;
    const RenderNodeId cc = maker.Op("cc", Primary());
    const RenderNodeId mixer = maker.Op("mixer", Mixer(3));
    const RenderNodeId extra = maker.Op("extra", Primary());
    maker.Source(cc);
    // Input 0 is kept for the chain linked below, so this source goes on input 1.
    maker.Source(mixer, 1);
    maker.Source(extra);
    maker.Sink(extra);
    const RenderNodeId t = maker.Link(cc, mixer, 0);
    maker.Sink(mixer);

    QEMHWSetupHelper helper(maker.tree, 1);
    helper.PushNode(cc, true, 0);
    // The temporary belongs to the match as well and is pushed with the same input index as the
    // grade in front of it.
    helper.PushNode(t, true, 0);
    helper.PushNode(mixer, false, QEMHWSetupHelper::kSinkIndexNotSet);
    // Pushed without an input index, the grade counts as a chain of the no-mixer case, which
    // contradicts the mixer already in the occurrence.
    helper.PushNode(extra, false, QEMHWSetupHelper::kSinkIndexNotSet);
    QemLog::Capture log;
    EXPECT_FALSE(helper.FinishQEMHWOperation());
    EXPECT_TRUE(log.Has("Lists for both mixer/no-mixer cases are set (the match is left unfolded)"));
    // Only this occurrence is lost; the helper could go on with further ones.
    EXPECT_TRUE(helper.IsValid());
    EXPECT_FALSE(helper.GetOperations()[0].mFoldable);
}

} // namespace
