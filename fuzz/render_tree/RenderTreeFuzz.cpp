// Random render trees: construction, inserts, reconnects, replacements,
// deactivation and copies driven by the input bytes, then every check, the
// render-order walk and both dumps. Nothing may crash, and a walk must never
// visit an inactive node or an operation twice.
#include "pcf/pcf/pcf_tree.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <set>
#include <sstream>
#include <string>

namespace {

using namespace ProcessingCoreFramework;
using namespace ProcessingCoreFramework::DataFormats;

// Operation parameters with fixed answers apart from the source count. They make no render
// operation and give no image parameters, so the steps exercise the tree's structure and not
// rendering.
class FuzzOperation final : public OperationParameters {
public:
    explicit FuzzOperation(std::uint32_t sources) : mSources(sources) {}
    bool IsValid() const override { return true; }
    std::unique_ptr<OperationParameters> Clone() const override { return std::make_unique<FuzzOperation>(*this); }
    std::unique_ptr<RenderOperation> CreateRenderOperation(const RenderResource&,
                                                           std::vector<std::shared_ptr<BufferContext>>,
                                                           std::shared_ptr<BufferContext>,
                                                           const boost::shared_ptr<DataSetCEC const>&,
                                                           const ImageParameters&) const override
    {
        return nullptr;
    }
    // Returns false and leaves both output arguments as the caller passed them.
    bool GetImageParameters(const std::vector<ImageParameters>&, const std::optional<ImageParameters>&,
                            const ImageParameters&, std::vector<ImageParameters>&, ImageParameters&) const override
    {
        return false;
    }
    std::uint32_t GetNumberOfRequiredSources() const override { return mSources; }
    bool GetSupportedDevices(std::vector<int>& rDevices) const override
    {
        rDevices = {Resource::DeviceCPU, Resource::DeviceQEMHW};
        return true;
    }
    // False even for a clone or the object itself, so no two operations ever count as the same.
    bool IsEqual(const OperationParameters&) const override { return false; }

private:
    std::uint32_t mSources;
};

// A context that is valid or not, without an image behind it.
class FuzzContext final : public BufferContext {
public:
    explicit FuzzContext(bool valid) : mValid(valid) {}
    std::shared_ptr<BufferImage> GetBufferImage(std::int32_t) const override { return nullptr; }
    bool IsValid() const override { return mValid; }

private:
    bool mValid;
};

// Hands out the input byte by byte; at never passes size. Once the input is used up Byte() gives
// 0, so a step cut short still completes: the single byte 4 becomes ConnectSource(0, 0, 0).
struct Reader {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
    bool More() const { return at < size; }
    std::uint8_t Byte() { return at < size ? data[at++] : 0; }
};

ImageParameters Image()
{
    const BitFormat eight(NumeralINT, 8, BitTypeNormal, AlignmentNone, EndiannessLittle);
    return ImageParameters(ImageFormat(16, 4),
                           ColorEncoding(DataFormat(eight, ComponentFormat(OrderRGBA)), ColorFormat::CreateColorFormatRGB()));
}

}  // namespace

// Each step takes one byte to pick the operation, then as many as its case reads, all through the
// one Reader. What a byte means therefore depends on all the bytes before it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Reader in{data, size};
    RenderTree tree;
    const ImageParameters image = Image();
    // A node ID: mostly one of the tree's, now and then one past its end.
    auto node = [&]() -> RenderNodeId { return in.Byte() % (tree.GetNodeCount() + 2); };
    // Kind 0 gives a null pointer, 1 an invalid context, 2 and 3 a valid one; a byte of 5, for
    // example, gives 5 % 4 = 1, an invalid context.
    auto context = [&]() -> std::shared_ptr<BufferContext> {
        const std::uint8_t kind = in.Byte() % 4;
        if (kind == 0)
            return nullptr;
        return std::make_shared<FuzzContext>(kind != 1);
    };
    int steps = 0;
    // At most 256 steps run. The node count is tested only between steps, so a step that adds
    // several nodes can end above 200. As steps is raised in the condition, the first name built
    // from it ends in 1.
    while (in.More() && steps++ < 256 && tree.GetNodeCount() < 200) {
        const std::uint8_t op = in.Byte() % 12;
        switch (op) {
        case 0: {
            const FuzzOperation params(in.Byte() % 4);
            // Read in its own statement because C++ leaves the evaluation order of call arguments
            // open; with both context() calls in the argument list, the same input could give
            // different trees under different compilers.
            auto source = context();
            tree.AddOperation("op" + std::to_string(steps), params, source, context());
            break;
        }
        case 1: {
            const RenderNodeId id = node();
            tree.AddSource(id, context(), in.Byte() % 4);
            break;
        }
        case 2: {
            const RenderNodeId id = node();
            tree.AddSink(id, context());
            break;
        }
        case 3: {
            const RenderNodeId id = node();
            tree.AddSink(id, image, in.Byte() % 5);
            break;
        }
        case 4: {
            const RenderNodeId id = node();
            const RenderNodeId feed = node();
            tree.ConnectSource(id, feed, in.Byte() % 4);
            break;
        }
        case 5: {
            const RenderNodeId parent = node();
            const RenderNodeId child = node();
            // The double quote in the name would end a quoted Graphviz string early if a dump
            // wrote it unescaped.
            tree.InsertOperation("ins\"" + std::to_string(steps), FuzzOperation(1 + in.Byte() % 2), parent, child,
                                 in.Byte() % 3);
            break;
        }
        case 6: {
            const RenderNodeId parent = node();
            // The name ends in a single backslash, which in a quoted Graphviz string would swallow
            // the closing quote if written unescaped.
            tree.InsertTemporary("tmp\\", image, parent, node());
            break;
        }
        case 7: {
            const RenderNodeId sink = node();
            const RenderNodeId current = node();
            tree.ReconnectNode(sink, current, node());
            break;
        }
        case 8: tree.DeactivateNode(node()); break;
        case 9: {
            const RenderNodeId id = node();
            tree.SetRenderNodeDeviceType(id, in.Byte() % 5);
            break;
        }
        case 10: {
            std::vector<ReplaceConnection> connections(in.Byte() % 3);
            for (auto& connection : connections) {
                connection.mSourceNodeId = node();
                connection.mTargetNodeId = node();
                // The cast comes before the remainder, which takes the sign of its left side, so
                // the index runs from -3 to 3: byte 0xFF is -1 and stays -1, while 0xFC is -4 and
                // gives 0.
                connection.mInputIndex = static_cast<std::int8_t>(in.Byte()) % 4;
            }
            const RenderNodeId exit = node();
            // The new operation requires exactly as many sources as there are connections, from
            // none to two.
            tree.Replace("rep", connections, exit, FuzzOperation(connections.size()));
            break;
        }
        default: {
            // Exercises the copy constructor and then assignment. The copy is destroyed at the end
            // of this case while the tree goes on, so anything the tree still borrowed from it
            // would dangle in later steps.
            RenderTree copy(tree);
            tree = copy;
            break;
        }
        }
    }

    const std::vector<RenderNodeId> active = tree.GetNodeList(false);
    const std::set<RenderNodeId> active_set(active.begin(), active.end());
    // Queries every ID below the node count, not just those in the active list.
    for (RenderNodeId id = 0; id < tree.GetNodeCount(); ++id) {
        std::vector<std::optional<RenderNodeId>> sources;
        std::vector<RenderNodeId> sinks;
        tree.GetSourceList(id, sources);
        tree.GetSinkList(id, sinks);
        RenderTree::OptImageParametersMap source_map, sink_map;
        tree.GetImageParametersMaps(id, source_map, sink_map);
    }
    // The results of both checks are dropped, since random steps may well leave an invalid or
    // incomplete tree; what counts is that the calls return.
    tree.IsValid();
    tree.CheckIfComplete();
    RenderTree::RendermapList list;
    tree.GetRendermapList(list);
    std::set<RenderNodeId> visited;
    tree.VisitByRenderOrder([&](std::uint32_t, std::uint32_t, RenderNodeId id, const RenderNode& rNode) {
        // insert().second is false when the ID was already visited, which is how a repeat is
        // caught. Source and sink nodes must not be handed out either. An active operation that
        // the walk leaves out does not abort.
        if (!active_set.count(id) || !visited.insert(id).second || rNode.GetType() != RenderNodeTypeOperation)
            std::abort();
        return true;
    });
    std::ostringstream dump;
    tree.DumpGraphvizTree(dump, false);
    tree.DumpGraphvizTree(dump, true);
    return 0;
}
