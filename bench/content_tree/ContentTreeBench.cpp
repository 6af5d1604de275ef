// The content tree's costs on one peer with 1,000 folders of 1,000 contents
// each, against the plain structures a program without counted handles and
// node locks would use:
//
// - HandleCopy: copying and dropping a handle on 8 threads against
//   std::shared_ptr (each thread on a node of its own, and all on one node);
// - FindChild: a lookup by id in a folder of 100,000 children against a
//   QHash lookup of the same ids;
// - SetStateRecursive and Collect (collectFilteredNodes of every content
//   through the folders) against a plain recursive walk without locks over
//   the same shape; both report the time per node.
#include "cms/browser/core/tree/ContentFilter.h"
#include "cms/browser/core/tree/DataNode.h"
#include "cms/browser/core/tree/DataRootPool.h"

#include "bench/common/RatioReporter.h"

#include <benchmark/benchmark.h>

#include <QHash>
#include <QString>

#include <memory>
#include <vector>

namespace {

using namespace cms;

// With these sizes the first tree has 1,000 * 1,000 = 1,000,000 contents, and the lookup folder
// has 100,000 children.
constexpr int kFolders = 1000;
constexpr int kContents = 1000;
constexpr int kBigFolder = 100000;

DataNodeInfo Info(std::uint32_t type, const QString& id)
{
    return DataNodeInfo(type, id, id.toLower(), id);
}

// The same shape without handles or locks.
struct PlainNode {
    std::uint32_t type = 0;
    std::uint32_t flags = 0;
    int state = DataNodeInfo::NotAccessible;
    // Each child is an allocation of its own, so the plain walk follows one pointer per node
    // instead of reading an array of nodes.
    std::vector<std::unique_ptr<PlainNode>> children;
};

// Holds the handle tree and its plain mirror, both filled in the constructor and shared by the
// benchmarks below. The order of the members matters: they are destroyed in reverse, so the
// handles in peer, big, contents and bigChildren are released before the pool they came from.
struct Tree {
    Tree()
    {
        peer = pool.GetBrowseRoot()->CreateChild(Info(NodeType::Peer, QStringLiteral("peer")));
        {
            // The flags are set under the node's lock. The inner block releases it before the loop
            // below starts to create children under the same node.
            DataNodeLocker locker(peer.GetNode());
            peer->SetFlags(NodeFlag::Internal);
        }
        plain.type = NodeType::Peer;
        // Room for all 1,000,000 handles up front; otherwise the growing vector would move them to
        // new storage several times.
        contents.reserve(kFolders * kContents);
        for (int f = 0; f < kFolders; ++f) {
            const Content folder = peer->CreateChild(Info(NodeType::Folder, QStringLiteral("folder%1").arg(f)));
            auto plainFolder = std::make_unique<PlainNode>();
            plainFolder->type = NodeType::Folder;
            for (int c = 0; c < kContents; ++c) {
                // Folder f's contents lie together, so content c of folder f is contents[f *
                // kContents + c]: contents[2000] is clip0 of folder2.
                contents.push_back(folder->CreateChild(Info(NodeType::Video, QStringLiteral("clip%1").arg(c))));
                auto plainContent = std::make_unique<PlainNode>();
                plainContent->type = NodeType::Video;
                plainFolder->children.push_back(std::move(plainContent));
            }
            plain.children.push_back(std::move(plainFolder));
        }
        nodes = 1 + kFolders + kFolders * kContents;

        big = peer->CreateChild(Info(NodeType::Folder, QStringLiteral("big")));
        for (int i = 0; i < kBigFolder; ++i) {
            // The factor spreads the ids but keeps them distinct. The largest is 99,999 * 7919 =
            // 791,892,081, which still fits an int; a much larger kBigFolder would overflow it.
            const QString id = QStringLiteral("id%1").arg(i * 7919);
            ids.push_back(id);
            bigChildren.push_back(big->CreateChild(Info(NodeType::Video, id)));
            // The hash keeps bare node pointers; the handles to the same nodes stay in bigChildren
            // beside it.
            hash.insert(id, bigChildren.back().GetNode());
        }
        videos.AddType(NodeType::Video);
        videos.stateMask = 0xF;
        folders.AddType(0x8FFFFFF);
    }

    DataRootPool pool;
    Content peer;
    Content big;
    std::vector<Content> contents;
    std::vector<Content> bigChildren;
    std::vector<QString> ids;
    QHash<QString, DataNode*> hash;
    PlainNode plain;
    std::int64_t nodes = 0;
    ContentFilter videos;
    ContentFilter folders;
};

Tree& GetTree()
{
    // A function static: the first call builds the tree, and a thread that arrives meanwhile waits
    // until it is complete.
    static Tree tree;
    return tree;
}

void HandleCopyOurs(benchmark::State& state)
{
    Tree& tree = GetTree();
    const bool shared = state.range(0) != 0;
    // Unshared, thread t takes the first content of folder t, so thread 7 copies contents[7000]
    // and no two threads count on the same node. Shared, all eight take contents[0]. This handle
    // lives through the loop, so dropping a copy never releases the node.
    const Content handle = tree.contents[shared ? 0 : state.thread_index() * kContents];
    for (auto _ : state) {
        Content copy = handle;
        benchmark::DoNotOptimize(copy);
    }
}

// The pointers are made in one go and picked eight apart, so that threads do not work on
// neighbouring allocations. 64 entries serve exactly eight threads: the last index is 7 * 8 = 56,
// and a ninth thread would need entry 64. Raise the count here along with Threads().
std::vector<std::shared_ptr<PlainNode>>& PeerPointers()
{
    static std::vector<std::shared_ptr<PlainNode>> pointers = [] {
        std::vector<std::shared_ptr<PlainNode>> made;
        for (int i = 0; i < 64; ++i)
            made.push_back(std::make_shared<PlainNode>());
        return made;
    }();
    return pointers;
}

void HandleCopyPeer(benchmark::State& state)
{
    const bool shared = state.range(0) != 0;
    const std::shared_ptr<PlainNode> pointer = PeerPointers()[shared ? 0 : state.thread_index() * 8];
    for (auto _ : state) {
        std::shared_ptr<PlainNode> copy = pointer;
        benchmark::DoNotOptimize(copy);
    }
}

void FindChildOurs(benchmark::State& state)
{
    Tree& tree = GetTree();
    std::size_t i = 0;
    Content found;
    for (auto _ : state) {
        benchmark::DoNotOptimize(tree.big.FindChild(tree.ids[i], found));
        // The step of 7 shares no factor with 100,000, so every id is looked up once before one
        // repeats, and not in the order of insertion. The peer steps the same way, so both see the
        // same sequence.
        i = (i + 7) % tree.ids.size();
    }
}

void FindChildPeer(benchmark::State& state)
{
    Tree& tree = GetTree();
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(tree.hash.value(tree.ids[i]));
        i = (i + 7) % tree.ids.size();
    }
}

// Writes the node before its children and only ever adds flags: after the first pass the flag bits
// stay as they are, while the state changes with each call.
void SetPlainState(PlainNode& node, int value, std::uint32_t setMask)
{
    node.state = value;
    node.flags |= setMask;
    for (auto& child : node.children)
        SetPlainState(*child, value, setMask);
}

// Tests the children but not the node it is given, so the walk can start at the peer, which is
// neither folder nor video. The folder test compares the top eight bits of the type only; folders
// are entered but not put in the list.
void CollectPlain(const PlainNode& node, std::vector<const PlainNode*>& out)
{
    for (const auto& child : node.children) {
        if ((child->type & 0xFF000000) == NodeCategory::Folder)
            CollectPlain(*child, out);
        else if (child->type == NodeType::Video)
            out.push_back(child.get());
    }
}

// The invariant rate multiplies the node count by the iterations and divides by the time, and the
// inversion turns that into time per node: 10 iterations over 1,000 nodes in 1 ms give 100 ns.
void PerNode(benchmark::State& state, std::int64_t nodes)
{
    // Seconds per node, printed with its prefix ("250n": 250 ns per node).
    state.counters["per_node"] = benchmark::Counter(
        static_cast<double>(nodes), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void SetStateRecursiveOurs(benchmark::State& state)
{
    Tree& tree = GetTree();
    int round = 0;
    for (auto _ : state) {
        // Odd rounds set Busy and even ones Accessible, so within a run no pass finds the state it
        // is about to set. The peer alternates in the same way.
        const auto value = (++round & 1) ? DataNodeInfo::Busy : DataNodeInfo::Accessible;
        tree.peer->SetStateRecursive(value, 0, NodeFlag::Offline, false, false);
    }
    PerNode(state, tree.nodes);
}

void SetStateRecursivePeer(benchmark::State& state)
{
    Tree& tree = GetTree();
    int round = 0;
    for (auto _ : state) {
        SetPlainState(tree.plain, (++round & 1) ? DataNodeInfo::Busy : DataNodeInfo::Accessible, NodeFlag::Offline);
        benchmark::ClobberMemory();
    }
    PerNode(state, tree.nodes);
}

void CollectOurs(benchmark::State& state)
{
    Tree& tree = GetTree();
    for (auto _ : state) {
        // The list is destroyed inside the loop, so releasing its entries is part of the measured
        // time, as freeing the vector is for the peer.
        DataNodeShellList shells = collectFilteredNodes(tree.peer.GetNode(), tree.videos, tree.folders);
        benchmark::DoNotOptimize(shells.size());
    }
    PerNode(state, tree.nodes);
}

void CollectPeer(benchmark::State& state)
{
    Tree& tree = GetTree();
    for (auto _ : state) {
        std::vector<const PlainNode*> out;
        CollectPlain(tree.plain, out);
        benchmark::DoNotOptimize(out.size());
    }
    PerNode(state, tree.nodes);
}

BENCHMARK(HandleCopyOurs)->ArgName("shared")->Arg(0)->Arg(1)->Threads(8)->UseRealTime();
BENCHMARK(HandleCopyPeer)->ArgName("shared")->Arg(0)->Arg(1)->Threads(8)->UseRealTime();
BENCHMARK(FindChildOurs);
BENCHMARK(FindChildPeer);
BENCHMARK(SetStateRecursiveOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(SetStateRecursivePeer)->Unit(benchmark::kMillisecond);
BENCHMARK(CollectOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(CollectPeer)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    GetTree();  // built once, before any timing
    // Made here as well, so that the eight copying threads find the pointers ready.
    PeerPointers();
    return qembench::RunWithRatios(argc, argv, true);
}
