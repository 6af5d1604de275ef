// The render tree: construction and rewiring, node access, deactivation and
// completeness, render order, sub-tree replacement and the Graphviz dump
// (checked by Graphviz's own dot).
#include "pcf/pcf/BufferMemory.h"
#include "pcf/pcf/pcf_tree.h"
#include "platform/qemlog/LogCapture.h"
#include "testing/pcf/HostMemoryPool.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace {

using namespace ProcessingCoreFramework;
using namespace ProcessingCoreFramework::DataFormats;
using SourceList = std::vector<std::optional<RenderNodeId>>;

// Operation parameters with a chosen number of sources; they run on the
// CPU or the board.
class TestOperation final : public OperationParameters {
public:
    // With both defaults an operation is valid and needs one input. A count of zero builds an
    // operation that can take no source, and valid = false one that AddOperation must refuse.
    explicit TestOperation(std::uint32_t sources = 1, bool valid = true) : mSources(sources), mValid(valid) {}
    bool IsValid() const override { return mValid; }
    // Goes through the copy constructor, so the source count, the validity flag and the base class
    // state all carry over into the clone.
    std::unique_ptr<OperationParameters> Clone() const override { return std::make_unique<TestOperation>(*this); }
    std::unique_ptr<RenderOperation> CreateRenderOperation(const RenderResource&,
                                                           std::vector<std::shared_ptr<BufferContext>>,
                                                           std::shared_ptr<BufferContext>,
                                                           const boost::shared_ptr<DataSetCEC const>&,
                                                           const ImageParameters&) const override
    {
        // No render operation is ever built: these tests exercise the graph around an operation,
        // not its execution.
        return nullptr;
    }
    bool GetImageParameters(const std::vector<ImageParameters>&, const std::optional<ImageParameters>&,
                            const ImageParameters&, std::vector<ImageParameters>&, ImageParameters&) const override
    {
        return false;
    }
    std::uint32_t GetNumberOfRequiredSources() const override { return mSources; }
    bool GetSupportedDevices(std::vector<int>& rDevices) const override
    {
        // DeviceGPU is left out on purpose of the fallback check in
        // NodeCopiesCloneParametersAndShareContexts; adding it here would change that test's
        // outcome.
        rDevices = {Resource::DeviceCPU, Resource::DeviceQEMHW};
        return true;
    }
    bool IsEqual(const OperationParameters& rOther) const override
    {
        // Equality looks at the type alone, so two instances with different source counts compare
        // equal.
        return dynamic_cast<const TestOperation*>(&rOther) != nullptr;
    }

private:
    std::uint32_t mSources;
    bool mValid;
};

// A buffer context that is valid for a given number of checks, then not.
class FadingContext final : public BufferContext {
public:
    explicit FadingContext(int validChecks) : mValidChecks(validChecks) {}
    std::shared_ptr<BufferImage> GetBufferImage(std::int32_t) const override { return nullptr; }
    // Each call uses up one check. With a start of 1 the first call tests 1 > 0 and succeeds, the
    // second tests 0 > 0 and fails, as do later ones. An additional validity check anywhere in the
    // tree code therefore shifts the point of failure.
    bool IsValid() const override { return mValidChecks-- > 0; }

private:
    // Mutable because IsValid is const but has to count its own calls.
    mutable int mValidChecks;
};

const BitFormat kEightBit(NumeralINT, 8, BitTypeNormal, AlignmentNone, EndiannessLittle);

// The default of 16 x 4 is what Host allocates; a test that must tell two images apart passes
// another size, such as 32 x 8.
ImageParameters Rgba(std::uint64_t width = 16, std::uint64_t height = 4)
{
    return ImageParameters(ImageFormat(width, height), ColorEncoding(DataFormat(kEightBit, ComponentFormat(OrderRGBA)),
                                                                     ColorFormat::CreateColorFormatRGB()));
}

// Besides the format tests, the text serves as a fingerprint: equal dumps before and after a
// refused call show that nodes and edges are unchanged.
std::string Dump(const RenderTree& rTree, bool includeInactive)
{
    std::ostringstream out;
    rTree.DumpGraphvizTree(out, includeInactive);
    return out.str();
}

// Graphviz's dot reads the text without complaint.
bool DotAccepts(const std::string& rText)
{
    // A writable array, not a string literal, because mkstemp replaces the six X characters in
    // place with the name it chose.
    char path[] = "/tmp/render_tree_dot_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return false;
    // mkstemp has already created and opened the file. Only its name is needed from here on, so
    // the descriptor is closed to avoid leaking one per call.
    close(fd);
    // The stream is a temporary that dies at the end of this statement, which flushes and closes
    // the file before dot reads it.
    std::ofstream(path) << rText;
    // Only the exit status matters, so both output streams are discarded.
    const std::string command = std::string("dot -Tcanon '") + path + "' > /dev/null 2>&1";
    // A shell that can't find dot also gives a non-zero status, so the tests that call this need
    // Graphviz on the path.
    const int rc = std::system(command.c_str());
    std::remove(path);
    return rc == 0;
}

// Records one (sub-tree, level, node ID) triple per callback, in the order of the calls, so that a
// whole walk can be compared with a literal list. The walk's own return value goes to pResult if
// the caller passes one.
std::vector<std::tuple<std::uint32_t, std::uint32_t, RenderNodeId>> Walk(const RenderTree& rTree, bool* pResult = nullptr)
{
    std::vector<std::tuple<std::uint32_t, std::uint32_t, RenderNodeId>> visits;
    const bool result = rTree.VisitByRenderOrder(
        [&](std::uint32_t subtree, std::uint32_t level, RenderNodeId id, const RenderNode&) {
            visits.emplace_back(subtree, level, id);
            // True asks for the next node; false would end the walk early.
            return true;
        });
    if (pResult)
        *pResult = result;
    return visits;
}

class RenderTreeTest : public ::testing::Test {
protected:
    std::shared_ptr<BufferContext> Host()
    {
        std::shared_ptr<BufferContext> context;
        // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that
        // returns void.
        EXPECT_EQ(BufferMemory::AllocateMemory(context, DeviceHandleCPU(), Rgba()), StatusSuccess);
        return context;
    }
    // A buffer context whose image has no valid memory.
    std::shared_ptr<BufferContext> Broken() { return std::make_shared<BufferContextSimple>(nullptr); }

    // source -> name -> sink; the operation's ID.
    RenderNodeId Chain(RenderTree& rTree, const std::string& name)
    {
        // Takes three consecutive IDs: on a tree of N nodes the operation gets N, its source N + 1
        // and its sink N + 2. Tests rely on this when they name nodes by plain numbers.
        const auto id = rTree.AddOperation(name, TestOperation(), Host(), Host());
        EXPECT_TRUE(id);
        return *id;
    }

    // As a fixture member it is built before the test body and destroyed after the body's local
    // trees, and also after the tree member of a derived fixture, so it outlives the buffers they
    // hold.
    qemtest::HostMemory mHost;
    TestOperation mOne;
};

TEST_F(RenderTreeTest, AddOperationNumbersAndNamesItsNodes)
{
    RenderTree tree;
    const auto op = tree.AddOperation("Scale", mOne, Host(), Host());
    ASSERT_TRUE(op);
    // The operation is numbered first, then its source, then its sink: 0, 1 and 2.
    EXPECT_EQ(*op, 0u);
    EXPECT_EQ(tree.GetNodeById(1)->GetName(), "Scale_Source0");
    EXPECT_EQ(tree.GetNodeById(1)->GetType(), RenderNodeTypeSourceSink);
    EXPECT_EQ(tree.GetNodeById(2)->GetName(), "Scale_Sink0");
    EXPECT_EQ(tree.GetNodeById(0)->GetType(), RenderNodeTypeOperation);

    // A second sink counts the first; the temporary sink is marked for return.
    const auto second = tree.AddSink(0, Rgba(), Resource::DeviceQEMHW);
    ASSERT_TRUE(second);
    EXPECT_EQ(tree.GetNodeById(*second)->GetName(), "Scale_Sink1");
    EXPECT_TRUE(tree.GetNodeById(*second)->IsMarkedForReturn());
    EXPECT_EQ(tree.GetNodeById(*second)->GetDeviceType(), Resource::DeviceQEMHW);

    // On a tree of N nodes the next chain starts at N.
    const auto next = tree.AddOperation("Grade", mOne, Host(), Host());
    ASSERT_TRUE(next);
    // Nodes 0 to 3 exist by now, the added sink being 3, so Grade gets 4, its source 5 and its
    // sink 6. The counter in the names belongs to each operation, which is why node 6 is Sink0
    // again.
    EXPECT_EQ(*next, 4u);
    EXPECT_EQ(tree.GetNodeById(6)->GetName(), "Grade_Sink0");
}

TEST_F(RenderTreeTest, FailedAddsLeaveTheTreeAsItWas)
{
    struct Case {
        const char* what;
        std::shared_ptr<BufferContext> source;
        std::shared_ptr<BufferContext> sink;
        std::uint32_t sources;
        const char* text;
    };
    // A null context is not an error, it just asks for no node; a context that is present but
    // invalid is. With zero inputs even index 0 is out of range, so the source can't be attached.
    const std::vector<Case> cases = {
        {"invalid source", Broken(), nullptr, 1, "source context is invalid"},
        {"invalid sink", nullptr, Broken(), 1, "sink context is invalid"},
        {"operation without inputs", Host(), nullptr, 0, "adding source context failed"},
        // Valid when AddOperation checks it, no longer when AddSink does.
        {"sink fails late", Host(), std::make_shared<FadingContext>(1), 1, "adding sink context failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RenderTree tree;
        Chain(tree, "First");
        // The tree already holds a chain, so a failed add has to remove just its own nodes and
        // leave the earlier ones with their IDs.
        const std::string before = Dump(tree, true);
        // A new capture for each case keeps a message of an earlier case from satisfying the
        // check.
        QemLog::Capture log;
        EXPECT_FALSE(tree.AddOperation("Op", TestOperation(c.sources), c.source, c.sink));
        EXPECT_TRUE(log.Has(c.text));
        EXPECT_EQ(tree.GetNodeCount(), 3u);
        EXPECT_EQ(Dump(tree, true), before);
    }
    RenderTree tree;
    QemLog::Capture log;
    // Both contexts are null here, so the parameters alone can be the reason for the refusal.
    EXPECT_FALSE(tree.AddOperation("Op", TestOperation(1, false), nullptr, nullptr));
    EXPECT_TRUE(log.Has("operationparameters instance is invalid"));
}

TEST_F(RenderTreeTest, SourcesAndConnectionsKeepTheirInputIndex)
{
    RenderTree tree;
    const auto mix = *tree.AddOperation("Mix", TestOperation(2), nullptr, nullptr);
    QemLog::Capture log;
    // Index 2 is beyond the two inputs for AddSource, allowed for ConnectSource.
    EXPECT_FALSE(tree.AddSource(mix, Host(), 2));
    EXPECT_TRUE(log.Has("Requested source index higher than number of required sources."));
    const auto a = *tree.AddSource(mix, Host(), 0);
    // One node may feed several inputs of the same operation, each through its own edge. Index 2
    // is accepted although the operation asks for two inputs; CheckIfComplete is where the number
    // of edges is compared with the requirement.
    EXPECT_TRUE(tree.ConnectSource(mix, a, 2));
    EXPECT_FALSE(tree.AddSource(mix, Host(), 0));
    // The index is taken even though the same node already holds it: repeating a connection is an
    // error, not a no-op.
    EXPECT_FALSE(tree.ConnectSource(mix, a, 2));
    EXPECT_TRUE(log.Has("Render operation node already has a source node at the requested index."));

    SourceList sources;
    ASSERT_TRUE(tree.GetSourceList(mix, sources));
    // The list is addressed by input index and reaches up to the highest index in use. Edges at 0
    // and 2 give three entries, with an empty one for the unfed input 1.
    EXPECT_EQ(sources, (SourceList{a, std::nullopt, a}));
    ASSERT_TRUE(tree.GetSourceList(a, sources));
    // A source has no inputs, which is a success with an empty list; the entries left from the
    // call before must be gone.
    EXPECT_TRUE(sources.empty());

    const auto sink = *tree.AddSink(mix, Host());
    EXPECT_FALSE(tree.AddSource(sink, Host(), 1));
    EXPECT_TRUE(log.Has("!node.GetOperationParameters()"));
    EXPECT_FALSE(tree.ConnectSource(sink, a, 0));
    EXPECT_TRUE(log.Has("rNodeId argument is not a render operation node"));

    // Unknown IDs are refused, never used as an index.
    log.Clear();
    EXPECT_FALSE(tree.GetSourceList(99, sources));
    // Starts with an entry so that the check below proves the list is cleared on failure too.
    std::vector<RenderNodeId> sinks{7};
    EXPECT_FALSE(tree.GetSinkList(99, sinks));
    EXPECT_TRUE(sinks.empty());
    EXPECT_FALSE(tree.DeactivateNode(99));
    // Input 1 of Mix is free, so the unknown source ID is the only reason left to refuse.
    EXPECT_FALSE(tree.ConnectSource(mix, 99, 1));
    EXPECT_TRUE(log.Has("source operation node not found in tree"));
    EXPECT_TRUE(log.Has("invalid nodeId used"));
}

TEST_F(RenderTreeTest, InsertsAndReconnectsKeepTheConsumersIndex)
{
    RenderTree tree;
    const auto a = Chain(tree, "A");  // 0, source 1, sink 2
    const auto b = *tree.AddOperation("B", TestOperation(3), nullptr, Host());  // 3, sink 4
    // B is fed by A at input 1 and by source 1 at both 0 and 2. The three edges together show
    // whether an insert touches only the one it was asked for.
    ASSERT_TRUE(tree.ConnectSource(b, a, 1));
    tree.ConnectSource(b, 1, 0);
    tree.ConnectSource(b, 1, 2);

    // Splits the edge from A to B: A now feeds the temporary at its input 0, and the temporary
    // feeds B at input 1, where A was.
    const auto temp = tree.InsertTemporary("T", Rgba(), a, b);
    ASSERT_TRUE(temp);
    SourceList sources;
    tree.GetSourceList(*temp, sources);
    EXPECT_EQ(sources, (SourceList{a}));
    tree.GetSourceList(b, sources);
    EXPECT_EQ(sources, (SourceList{1, *temp, 1}));
    // The temporary counts as a sink of A.
    std::string name;
    EXPECT_TRUE(tree.GetNextSinkname(a, name));
    // A already had Sink0, and the temporary is the second node it feeds, so the next free number
    // is 2.
    EXPECT_EQ(name, "A_Sink2");

    const auto op = tree.InsertOperation("Ins", mOne, 1, b, 0);  // source 1 fed b at input 0
    ASSERT_TRUE(op);
    tree.GetSourceList(*op, sources);
    EXPECT_EQ(sources, (SourceList{1}));
    tree.GetSourceList(b, sources);
    // Source 1 had two parallel edges to B. Only the one at input 0 now runs through the new
    // operation; the one at input 2 still comes straight from the source.
    EXPECT_EQ(sources, (SourceList{*op, *temp, 1}));

    QemLog::Capture log;
    // Node 2 is the sink of A, and a temporary can only be inserted in front of an operation.
    EXPECT_FALSE(tree.InsertTemporary("T2", Rgba(), a, 2));
    EXPECT_TRUE(log.Has("Child node type is not RenderNodeTypeOperation"));
    // A and B are both still there, but since the temporary went in between them no direct edge
    // joins them.
    EXPECT_FALSE(tree.InsertOperation("X", mOne, a, b, 0));
    EXPECT_TRUE(log.Has("Edge is not present in tree."));

    // ReconnectNode: a source/sink node takes only an operation as producer.
    struct Case {
        RenderNodeId sink, current, fresh;
        bool ok;
        const char* text;
    };
    // The cases share one tree and run in order. The refusals come first and must leave it alone;
    // the last two succeed and change the edges, so a case added after them starts from a
    // different graph.
    const std::vector<Case> cases = {
        {2, a, *temp, false, "New parent node has unsupported type."},
        {2, a, 1, false, "New parent node has unsupported type."},
        {2, b, *op, false, "There is no connection between rCurrentNodeId and rSinkNodeId"},
        {99, a, b, false, "Sink node does not exist in tree."},
        {2, 99, b, false, "Current render node does not exist in tree."},
        {2, a, 99, false, "New render node does not exist in tree."},
        {*temp, a, 1, true, nullptr},  // a temporary takes any producer
        {2, a, *op, true, nullptr},
    };
    for (const auto& c : cases) {
        log.Clear();
        EXPECT_EQ(tree.ReconnectNode(c.sink, c.current, c.fresh), c.ok) << c.sink << " " << c.current;
        if (c.text) {
            EXPECT_TRUE(log.Has(c.text)) << c.text;
        }
    }
    tree.GetSourceList(*temp, sources);
    // The temporary's producer has changed from A to source 1, still at input 0.
    EXPECT_EQ(sources, (SourceList{1}));
}

TEST_F(RenderTreeTest, NodeCopiesCloneParametersAndShareContexts)
{
    RenderTree tree;
    const auto context = Host();
    const auto op = *tree.AddOperation("Op", mOne, context, nullptr);
    // The tree's node gets a known device first, so that a change leaking back from the copy would
    // show.
    ASSERT_TRUE(tree.SetRenderNodeDeviceType(op, Resource::DeviceCPU));

    auto copy = tree.GetNodeById(op);
    ASSERT_TRUE(copy);
    ASSERT_TRUE(copy->GetOperationParameters()->SetDeviceType(Resource::DeviceQEMHW));
    // The copy was switched to the board, the tree's own node was not: GetNodeById hands out a
    // copy with cloned parameters. To change a node, go through the tree's setters.
    EXPECT_EQ(tree.GetNodeById(op)->GetOperationParameters()->GetDeviceType(), Resource::DeviceCPU);
    // Buffer contexts are shared, not cloned: the pointer is the very one passed to AddOperation.
    EXPECT_EQ(tree.GetNodeById(1)->GetBufferContext().get(), context.get());

    QemLog::Capture log;
    // IDs run from 0 to count - 1, so the count is the first unknown one.
    EXPECT_FALSE(tree.GetNodeById(tree.GetNodeCount()));
    EXPECT_TRUE(log.Has("invalid nodeId used"));
    EXPECT_FALSE(tree.SetRenderNodeDeviceType(op, Resource::DeviceUnknown));
    EXPECT_TRUE(log.Has("Error setting device type"));
    // Node 1 is a source and has no operation whose device could be set.
    EXPECT_FALSE(tree.SetRenderNodeDeviceType(1, Resource::DeviceCPU));
    EXPECT_TRUE(log.Has("RenderNode referenced by nodeid has wrong type."));
    // An unsupported device gives the fallback.
    EXPECT_TRUE(tree.SetRenderNodeDeviceType(op, Resource::DeviceGPU));
    // The call reported success although the GPU was not chosen, so a caller who cares must read
    // the device back.
    EXPECT_EQ(tree.GetNodeById(op)->GetOperationParameters()->GetDeviceType(), Resource::DeviceCPU);

    // Temporary contexts: an empty one is taken, an invalid one refused.
    const auto temp = *tree.AddSink(op, Rgba(), Resource::DeviceUnknown);
    EXPECT_TRUE(tree.SetTempNodeBufferContext(temp, context));
    log.Clear();
    EXPECT_FALSE(tree.SetTempNodeBufferContext(temp, Broken()));
    EXPECT_TRUE(log.Has("buffer context is invalid"));
    // The refused context did not displace the one set before.
    EXPECT_EQ(tree.GetNodeById(temp)->GetBufferContext().get(), context.get());
    // Null is allowed and clears the context, unlike an invalid one, which is refused.
    EXPECT_TRUE(tree.SetTempNodeBufferContext(temp, nullptr));
    EXPECT_FALSE(tree.GetNodeById(temp)->GetBufferContext());
    EXPECT_FALSE(tree.SetTempNodeBufferContext(op, context));
}

TEST_F(RenderTreeTest, ImageParametersMapsOfSourcesAndSinks)
{
    RenderTree tree;
    const auto a = Chain(tree, "A");                                               // 0, 1, 2
    const auto mix = *tree.AddOperation("Mix", TestOperation(3), nullptr, nullptr);  // 3
    tree.ConnectSource(mix, a, 0);
    tree.ConnectSource(mix, 1, 1);
    const auto temp = *tree.AddSink(mix, Rgba(32, 8), Resource::DeviceCPU);

    // Both maps start with a foreign key; the exact sizes checked below prove that old entries are
    // dropped.
    RenderTree::OptImageParametersMap sources{{42, std::nullopt}}, sinks{{42, std::nullopt}};
    ASSERT_TRUE(tree.GetImageParametersMaps(mix, sources, sinks));
    // Mix asks for three inputs and only 0 and 1 are fed, yet the call succeeds. An unfed input at
    // the end is tolerated; one below a fed input is not, as the next tree shows.
    ASSERT_EQ(sources.size(), 2u);
    EXPECT_FALSE(sources.at(a));  // an operation feeds it directly
    EXPECT_EQ(sources.at(1)->mImageFormat.GetXSize(), 16u);
    ASSERT_EQ(sinks.size(), 1u);
    // The width of 32 identifies the temporary's own parameters, since the host buffers are 16
    // wide.
    EXPECT_EQ(sinks.at(temp)->mImageFormat.GetXSize(), 32u);

    // Input 2 fed, input 1 not.
    RenderTree gap;
    const auto g = *gap.AddOperation("G", TestOperation(3), nullptr, nullptr);
    gap.AddSource(g, Host(), 0);
    gap.AddSource(g, Host(), 2);
    QemLog::Capture log;
    EXPECT_FALSE(gap.GetImageParametersMaps(g, sources, sinks));
    EXPECT_TRUE(log.Has("Incomplete tree: not all sources defined."));
    // The maps still held the entries of the successful call above, so a failure must clear them.
    EXPECT_TRUE(sources.empty());
    EXPECT_TRUE(sinks.empty());
    EXPECT_FALSE(gap.GetImageParametersMaps(77, sources, sinks));
    EXPECT_TRUE(log.Has("Error getting source node list"));
}

TEST_F(RenderTreeTest, CompletenessCountsActiveNeighbours)
{
    QemLog::Capture log;
    RenderTree empty;
    // An empty tree is incomplete, but that is no error worth a message.
    EXPECT_FALSE(empty.CheckIfComplete());
    EXPECT_TRUE(log.CoreTexts().empty());

    RenderTree tree;
    Chain(tree, "Op");
    EXPECT_TRUE(tree.CheckIfComplete());
    // The connection itself is accepted. Source 1 now feeds the operation twice, and edges are
    // counted, not distinct nodes, which gives 2 against the required 1.
    EXPECT_TRUE(tree.ConnectSource(0, 1, 1));  // a second input for a one-input operation
    EXPECT_FALSE(tree.CheckIfComplete());
    EXPECT_TRUE(log.Has("Node 'Op' has incorrect number of source nodes: 2 != 1"));

    RenderTree lone;
    lone.AddOperation("Lone", mOne, Host(), nullptr);
    EXPECT_FALSE(lone.CheckIfComplete());
    EXPECT_TRUE(log.Has("Node 'Lone' has no sink nodes"));

    // Deactivation: the node leaves the active list, and an operation whose
    // only sink is inactive is not complete.
    RenderTree chain;
    Chain(chain, "Op");
    EXPECT_TRUE(chain.DeactivateNode(1));
    EXPECT_EQ(chain.GetNodeList(false), (std::vector<RenderNodeId>{0, 2}));
    EXPECT_EQ(chain.GetNodeList(true), (std::vector<RenderNodeId>{0, 1, 2}));
    log.Clear();
    // A second deactivation is an error, not a silent success.
    EXPECT_FALSE(chain.DeactivateNode(1));
    EXPECT_TRUE(log.Has("Node already deactivated"));
    EXPECT_FALSE(chain.CheckIfComplete());
    EXPECT_TRUE(log.Has("Node 'Op' has incorrect number of source nodes: 0 != 1"));

    RenderTree sinkless;
    Chain(sinkless, "Op");
    sinkless.DeactivateNode(2);
    EXPECT_FALSE(sinkless.CheckIfComplete());
    EXPECT_TRUE(log.Has("Node 'Op' has no sink nodes"));
    // The whole graph still lists the inactive sink.
    std::vector<RenderNodeId> sinks;
    EXPECT_TRUE(sinkless.GetSinkList(0, sinks));
    EXPECT_EQ(sinks, (std::vector<RenderNodeId>{2}));
    std::string name;
    EXPECT_TRUE(sinkless.GetNextSinkname(0, name));
    // The number counts inactive sinks as well, so a new sink can't get the name of one that is
    // still in the graph.
    EXPECT_EQ(name, "Op_Sink1");

    sinkless.DeactivateNode(0);
    sinkless.DeactivateNode(1);
    log.Clear();
    // With each node inactive nothing is left to fail a check, so this tree is complete, whereas
    // the tree without nodes above is not.
    EXPECT_TRUE(sinkless.CheckIfComplete());
    EXPECT_TRUE(log.CoreTexts().empty());
}

TEST_F(RenderTreeTest, CopiesAndAssignmentsOutliveTheOriginal)
{
    std::unique_ptr<RenderTree> copy;
    // Declared outside the block so that it outlives the original it is assigned from.
    RenderTree assigned;
    {
        RenderTree original;
        Chain(original, "A");
        Chain(original, "B");
        // Node 5 is the sink of B, so both the copy and the assignment have to carry over an
        // inactive node.
        original.DeactivateNode(5);
        copy = std::make_unique<RenderTree>(original);
        assigned = original;
        // Self-assignment must leave the tree intact. Going through a reference keeps compilers
        // from warning about it.
        RenderTree& self = assigned;
        assigned = self;
        // The copy has its own set: deactivating there leaves the original.
        EXPECT_TRUE(copy->DeactivateNode(4));
        EXPECT_EQ(original.GetNodeList(false), (std::vector<RenderNodeId>{0, 1, 2, 3, 4}));
    }
    // Node 5 was inactive when the copy was made and 4 was deactivated in the copy alone, so only
    // the copy lacks both.
    EXPECT_EQ(copy->GetNodeList(false), (std::vector<RenderNodeId>{0, 1, 2, 3}));
    EXPECT_EQ(assigned.GetNodeList(false), (std::vector<RenderNodeId>{0, 1, 2, 3, 4}));
    // B lost its sink: incomplete in both.
    EXPECT_FALSE(copy->CheckIfComplete());

    RenderTree whole;
    Chain(whole, "A");
    Chain(whole, "B");
    assigned = whole;
    RenderTree second(whole);
    // Only operations are visited: A is node 0 in sub-tree 0, B is node 3 in sub-tree 1, and each
    // is at level 0 of its own.
    const auto expected = std::vector<std::tuple<std::uint32_t, std::uint32_t, RenderNodeId>>{{0, 0, 0}, {1, 0, 3}};
    { RenderTree gone(std::move(whole)); }
    // The tree both were made from has been moved away and destroyed by now, so neither may still
    // refer to its nodes.
    EXPECT_EQ(Walk(assigned), expected);
    EXPECT_EQ(Walk(second), expected);
}

TEST_F(RenderTreeTest, RenderOrderLevelsAndSubtrees)
{
    // Two chains: sub-trees in order of their first nodes.
    RenderTree two;
    Chain(two, "A");
    Chain(two, "B");
    bool result = false;
    EXPECT_EQ(Walk(two, &result),
              (std::vector<std::tuple<std::uint32_t, std::uint32_t, RenderNodeId>>{{0, 0, 0}, {1, 0, 3}}));
    EXPECT_TRUE(result);

    // C fed by A (level 0) and by B at level 2 (through A2 and a temporary).
    RenderTree levels;
    const auto a = Chain(levels, "A");                                          // 0, 1, 2
    const auto a2 = *levels.AddOperation("A2", mOne, Host(), nullptr);          // 3, 4
    const auto b = *levels.AddOperation("B", mOne, nullptr, nullptr);           // 5
    levels.ConnectSource(b, a2, 0);
    const auto b2 = *levels.AddOperation("B2", mOne, nullptr, Host());          // 6, 7
    levels.ConnectSource(b2, b, 0);
    // A temporary does not add a level: B is at 1 and B2 at 2, although T sits between them.
    levels.InsertTemporary("T", Rgba(), b, b2);                                 // 8
    const auto c = *levels.AddOperation("C", TestOperation(2), nullptr, Host());  // 9, 10
    levels.ConnectSource(c, a2, 0);
    // The level of an operation is one more than that of its deepest producer. C is fed by A2 at
    // level 0 and B2 at level 2, hence 3.
    levels.ConnectSource(c, b2, 1);
    // Moves the sink of A over to C; A then gets a sink of its own, so it stays a separate
    // sub-tree without any edge to the other group.
    levels.ReconnectNode(2, a, c);
    levels.AddSink(a, Host());
    RenderTree::RendermapList list;
    ASSERT_TRUE(levels.GetRendermapList(list));
    ASSERT_EQ(list.size(), 2u);  // A alone; the A2 group
    // Turns the maps, which go from level to node ID, round for lookup by node. Levels start at 0
    // in each sub-tree, so merging them loses only which sub-tree a node was in.
    std::map<RenderNodeId, std::uint32_t> level_of;
    for (const auto& map : list)
        for (const auto& entry : map)
            level_of[entry.second] = entry.first;
    EXPECT_EQ(level_of[a], 0u);
    EXPECT_EQ(level_of[a2], 0u);
    EXPECT_EQ(level_of[b], 1u);
    EXPECT_EQ(level_of[b2], 2u);
    EXPECT_EQ(level_of[c], 3u);

    // A false callback stops the walk.
    int calls = 0;
    // The first call returns 1 < 2, true; the second returns 2 < 2, false. The walk stops there
    // and passes the false on, although more operations remain.
    EXPECT_FALSE(levels.VisitByRenderOrder([&](std::uint32_t, std::uint32_t, RenderNodeId, const RenderNode&) {
        return ++calls < 2;
    }));
    EXPECT_EQ(calls, 2);
    QemLog::Capture log;
    // An empty callback is logged but still counts as success.
    EXPECT_TRUE(levels.VisitByRenderOrder(RenderTree::RenderOrderCallback()));
    EXPECT_TRUE(log.Has("!rFunc"));

    // Two sources of one mixer make one sub-tree: the second search meets
    // nodes the first has numbered.
    RenderTree mixer;
    const auto mix = *mixer.AddOperation("Mix", TestOperation(2), Host(), Host());
    mixer.AddSource(mix, Host(), 1);
    RenderTree::SubtreeMap mixer_map;
    std::uint32_t mixer_count = 0;
    ASSERT_TRUE(mixer.GetSubtreeMap(mixer_map, mixer_count));
    EXPECT_EQ(mixer_count, 1u);
    // Unlike the render order, this map covers the sources and the sink too: Mix, its two sources
    // and its sink.
    EXPECT_EQ(mixer_map.size(), 4u);

    // A later source that joins two numbered groups.
    RenderTree joined;
    const auto x = Chain(joined, "X");
    const auto y = Chain(joined, "Y");
    const auto z = *joined.AddOperation("Z", TestOperation(2), nullptr, nullptr);
    // Z feeds both X and Y, which otherwise have nothing in common. The sources of X and Y give
    // each group a number of its own before the source of Z reaches both.
    joined.ConnectSource(x, z, 1);
    joined.ConnectSource(y, z, 1);
    const auto source = *joined.AddSource(z, Host(), 0);
    // Guards the setup: the source must have a higher ID than both chains, or it would not be the
    // last one searched from.
    ASSERT_GT(source, y);
    // The map and the count start with junk so that the checks below prove both are reset on
    // failure.
    RenderTree::SubtreeMap map{{1, 1}};
    std::uint32_t count = 9;
    EXPECT_FALSE(joined.GetSubtreeMap(map, count));
    EXPECT_TRUE(log.Has("Node with unexpected subtree found"));
    EXPECT_TRUE(map.empty());
    EXPECT_EQ(count, 0u);

    RenderTree empty;
    log.Clear();
    // A tree without nodes is not valid, so the walk fails before its first callback.
    EXPECT_FALSE(empty.VisitByRenderOrder([](auto...) { return true; }));
    EXPECT_TRUE(log.Has("!IsValid()"));
}

TEST_F(RenderTreeTest, CyclesAreRefusedWithAReason)
{
    RenderTree tree;
    const auto a = Chain(tree, "A");
    const auto b = *tree.AddOperation("B", TestOperation(2), nullptr, Host());
    tree.ConnectSource(b, a, 0);
    // Closing the loop is accepted here; it is found when the tree is validated or its render
    // order is asked for.
    tree.ConnectSource(a, b, 1);
    EXPECT_FALSE(tree.IsValid());
    QemLog::Capture log;
    // Starts with one empty map, so that the list must be cleared to pass the check below.
    RenderTree::RendermapList list{RenderTree::Rendermap{}};
    EXPECT_FALSE(tree.GetRendermapList(list));
    EXPECT_TRUE(list.empty());
    EXPECT_FALSE(log.CoreTexts().empty());
    EXPECT_FALSE(tree.VisitByRenderOrder([](auto...) { return true; }));

    // A cycle among deactivated nodes still makes the tree invalid.
    tree.DeactivateNode(a);
    tree.DeactivateNode(b);
    EXPECT_FALSE(tree.IsValid());
    RenderTree self;
    const auto s = *self.AddOperation("S", mOne, nullptr, Host());
    // The smallest cycle, an operation that feeds itself.
    self.ConnectSource(s, s, 0);
    EXPECT_FALSE(self.IsValid());
}

class ReplaceTest : public RenderTreeTest {
protected:
    // S(1) -> A(0) -> B(2) -> K(3)
    void SetUp() override
    {
        // The order of these two calls fixes the IDs: A is 0, its source 1, B is 2 and its sink 3.
        // The tests below use 1 and 3 as plain numbers.
        mA = *mTree.AddOperation("A", mOne, Host(), nullptr);
        mB = *mTree.AddOperation("B", mOne, nullptr, Host());
        mTree.ConnectSource(mB, mA, 0);
    }
    RenderTree mTree;
    RenderNodeId mA = 0, mB = 0;
};

TEST_F(ReplaceTest, OneNodeTakesTheGroupsPlace)
{
    // A connection names the producer, the old node it fed and the input of the new node that
    // takes over the edge. The node after the list is the exit, whose outgoing edge moves to the
    // new node.
    const auto n = mTree.Replace("N", {{1, mA, 0}}, mB, mOne);
    ASSERT_TRUE(n);
    EXPECT_EQ(*n, 4u);
    // A and B are only deactivated, not erased, so the remaining nodes keep their IDs and the new
    // one gets 4.
    EXPECT_EQ(mTree.GetNodeList(false), (std::vector<RenderNodeId>{1, 3, 4}));
    SourceList sources;
    mTree.GetSourceList(*n, sources);
    EXPECT_EQ(sources, (SourceList{1}));
    mTree.GetSourceList(3, sources);
    EXPECT_EQ(sources, (SourceList{*n}));
    EXPECT_TRUE(mTree.CheckIfComplete());
    EXPECT_EQ(Walk(mTree), (std::vector<std::tuple<std::uint32_t, std::uint32_t, RenderNodeId>>{{0, 0, 4}}));
}

TEST_F(ReplaceTest, TheExitEdgeEntersItsConsumerAtZero)
{
    const auto c = *mTree.AddOperation("C", TestOperation(3), nullptr, Host());  // 4, 5
    // B may feed only one node when it is the exit, so its sink is handed to C before B is
    // connected to C.
    ASSERT_TRUE(mTree.ReconnectNode(3, mB, c));
    mTree.ConnectSource(c, mB, 2);
    const auto n = mTree.Replace("N", {{1, mA, 0}}, mB, mOne);
    ASSERT_TRUE(n);
    SourceList sources;
    mTree.GetSourceList(c, sources);
    // B fed input 2 of C, but the new node arrives at input 0, so the list has one entry instead
    // of three.
    EXPECT_EQ(sources, (SourceList{*n}));

    // An exit index reset onto an input already fed makes the source list corrupt.
    RenderTree tree;
    const auto a = *tree.AddOperation("A", mOne, Host(), nullptr);
    const auto mix = *tree.AddOperation("Mix", TestOperation(2), nullptr, Host());
    tree.AddSource(mix, Host(), 0);
    tree.ConnectSource(mix, a, 1);
    // A is a group of one, both entry and exit. It fed Mix at input 1; the new edge goes to input
    // 0, which the added source already holds. Replace still reports success, and the clash shows
    // only when the sources of Mix are read.
    ASSERT_TRUE(tree.Replace("N", {{1, a, 0}}, a, mOne));
    QemLog::Capture log;
    EXPECT_FALSE(tree.GetSourceList(mix, sources));
    EXPECT_TRUE(log.Has("At least two edges share a targetindex, graph corrupt"));
    EXPECT_TRUE(sources.empty());
}

TEST_F(ReplaceTest, MissingOrAmbiguousEdgesChangeNothing)
{
    struct Case {
        const char* what;
        std::vector<ReplaceConnection> connections;
        RenderNodeId exit;
        const char* text;
    };
    // Each row breaks one rule: a connection must name an existing edge, an edge may be used once,
    // and the exit must feed exactly one node. Node 3 is a sink and feeds nothing, while A feeds
    // two nodes after the sink is added below.
    const std::vector<Case> cases = {
        {"no such input edge", {{4, mA, 0}}, mB, "Input edge not found"},
        {"same edge twice", {{1, mA, 0}, {1, mA, 1}}, mB, "Input edge not found"},
        {"unknown source", {{77, mA, 0}}, mB, "Input edge not found"},
        {"exit without out-edge", {{1, mA, 0}}, 3, "Output edge not found"},
        {"unknown exit", {{1, mA, 0}}, 99, "Output edge not found"},
        {"exit with two consumers", {{1, mA, 0}}, mA, "Exit node feeds more than one node"},
    };
    // The new sink gets ID 4. The first case therefore names a node that exists but has no edge to
    // A.
    mTree.AddSink(mA, Host());  // A now feeds B and a sink
    const std::string before = Dump(mTree, true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QemLog::Capture log;
        EXPECT_FALSE(mTree.Replace("N", c.connections, c.exit, mOne));
        EXPECT_TRUE(log.Has(c.text));
        EXPECT_EQ(Dump(mTree, true), before);
        // All nodes are still active, so a refused replacement did not deactivate part of the
        // group either.
        EXPECT_EQ(mTree.GetNodeList(false).size(), mTree.GetNodeCount());
    }
}

// Compared character for character, so spacing and order count: nodes by ascending ID, then the
// edges. Operations are boxes and source or sink nodes bold ellipses. The quotes inside the
// comment attribute are escaped once for dot and again for C++.
const char* const kSample =
    "digraph G {\n"
    "0 [ shape=\"box\" width=0.5 label=\"Op(CPU)\" "
    "comment=\"name=\\\"Op\\\",typestring=\\\"RenderNodeTypeOperation\\\",devicetype=\\\"DeviceCPU\\\"\" ];\n"
    "1 [ shape=\"ellipse\",style=\"bold\" width=0.5 label=\"Op_Source0(CPU)\" "
    "comment=\"name=\\\"Op_Source0\\\",typestring=\\\"RenderNodeTypeSourceSink\\\",devicetype=\\\"DeviceCPU\\\"\" ];\n"
    "2 [ shape=\"ellipse\",style=\"bold\" width=0.5 label=\"Op_Sink0(CPU)\" "
    "comment=\"name=\\\"Op_Sink0\\\",typestring=\\\"RenderNodeTypeSourceSink\\\",devicetype=\\\"DeviceCPU\\\"\" ];\n"
    "1->0 [ label=\" 0\" comment=\"targetindex=\\\"0\\\"\" ];\n"
    "0->2 [ label=\" 0\" comment=\"targetindex=\\\"0\\\"\" ];\n"
    "}\n";

TEST_F(RenderTreeTest, DumpMatchesTheSampleAndDotReadsIt)
{
    RenderTree tree;
    Chain(tree, "Op");
    // The expected label reads Op(CPU), so the operation needs a device before the dump.
    tree.SetRenderNodeDeviceType(0, Resource::DeviceCPU);
    EXPECT_EQ(Dump(tree, false), kSample);
    // Nothing is inactive, so both kinds of dump must give the same text.
    EXPECT_EQ(Dump(tree, true), kSample);
    EXPECT_TRUE(DotAccepts(kSample));

    RenderTree empty;
    EXPECT_EQ(Dump(empty, false), "digraph G {\n}\n");
    EXPECT_TRUE(DotAccepts(Dump(empty, true)));
}

TEST_F(RenderTreeTest, DumpShowsDevicesInactiveNodesAndEscapedNames)
{
    RenderTree tree;
    const auto a = *tree.AddOperation("A", mOne, Host(), nullptr);
    const auto b = *tree.AddOperation("B \"quoted\\", TestOperation(3), nullptr, Host());
    // Inputs 0 and 1 of B stay unfed: the dump does not need a complete tree.
    tree.ConnectSource(b, a, 2);
    tree.SetRenderNodeDeviceType(b, Resource::DeviceQEMHW);
    const auto board = *tree.AddSink(a, Rgba(), Resource::DeviceQEMHW);
    const auto bare = *tree.AddSink(a, Rgba(), Resource::DeviceUnknown);

    const std::string all = Dump(tree, true);
    EXPECT_NE(all.find(std::to_string(board) + " [ shape=\"ellipse\" width=0.5 label=\"A_Sink0(QEMHW)\""),
              std::string::npos);
    // A temporary without a known device gets no suffix in its label, but its comment attribute
    // still says DeviceUnknown. The missing bold style sets temporaries apart from source and sink
    // nodes.
    EXPECT_NE(all.find(std::to_string(bare) + " [ shape=\"ellipse\" width=0.5 label=\"A_Sink1\" "), std::string::npos);
    EXPECT_NE(all.find("typestring=\\\"RenderNodeTypeTemporary\\\",devicetype=\\\"DeviceUnknown\\\"\" ];"),
              std::string::npos);
    // The edge label is the input index at the consumer, here 2, not a running number.
    EXPECT_NE(all.find("0->2 [ label=\" 2\" comment=\"targetindex=\\\"2\\\"\" ];"), std::string::npos);
    // The name holds a quote and ends in a backslash. Each gets a backslash in front; without that
    // the text would break out of the label or swallow what follows.
    EXPECT_NE(all.find("label=\"B \\\"quoted\\\\(QEMHW)\""), std::string::npos);
    EXPECT_TRUE(DotAccepts(all));

    // After a replacement the active dump leaves the old group out.
    const auto n = tree.Replace("N", {{1, a, 0}}, b, mOne);
    ASSERT_TRUE(n);
    tree.DeactivateNode(board);
    tree.DeactivateNode(bare);
    // With the two temporaries off as well, the active nodes are source 1, the sink of B and the
    // new node.
    const std::string active = Dump(tree, false);
    // The newline in front ties the match to the start of a line, so an ID that merely ends in 0
    // would not count.
    EXPECT_EQ(active.find("\n0 ["), std::string::npos);
    EXPECT_NE(active.find("\n1 ["), std::string::npos);
    EXPECT_NE(active.find("\n" + std::to_string(*n) + " [ shape=\"box\" width=0.5 label=\"N\""), std::string::npos);
    EXPECT_EQ(active.find("0->"), std::string::npos);
    EXPECT_NE(active.find("1->" + std::to_string(*n) + " "), std::string::npos);
    EXPECT_TRUE(DotAccepts(active));
    const std::string everything = Dump(tree, true);
    // The replaced nodes are still in the graph and reappear once inactive ones are included.
    EXPECT_NE(everything.find("\n0 ["), std::string::npos);
    EXPECT_TRUE(DotAccepts(everything));
}

}  // namespace
