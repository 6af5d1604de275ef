// The auto-edit order of a batch ingest playlist of 10,000 entries on 40
// reels against std::stable_sort of the entry indexes by (reel rank, VTR in
// point, index), which gives the same order.
#include "broadcast/lib/worker/ClientCore.h"

#include "bench/common/RatioReporter.h"

#include <QHash>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <vector>

namespace {

constexpr int kItems = 10000;
constexpr int kReels = 40;

const bc::Playlist& Sampled()
{
    static const bc::Playlist playlist = [] {
        bc::Playlist made;
        for (int i = 0; i < kItems; ++i) {
            bc::ClipParameter clip;
            clip.mReel = QStringLiteral("Tape %1").arg((i * 31) % kReels);
            clip.mVtrInpoint = (i * 7919) % 90000;
            made.AppendItem(clip, false);
        }
        return made;
    }();
    return playlist;
}

// The peer: entry indexes stable-sorted by (reel rank, VTR in point); the
// rank of a reel is the order of its first entry.
std::vector<int> StableSortedOrder(const bc::Playlist& playlist)
{
    QHash<QString, int> rank;
    std::vector<int> rankOf(kItems);
    for (int i = 0; i < kItems; ++i) {
        const QString& reel = playlist.GetItem(i)->mReel;
        auto at = rank.find(reel);
        if (at == rank.end())
            at = rank.insert(reel, rank.size());
        rankOf[static_cast<size_t>(i)] = *at;
    }
    std::vector<int> order(kItems);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const int ra = rankOf[static_cast<size_t>(a)], rb = rankOf[static_cast<size_t>(b)];
        if (ra != rb)
            return ra < rb;
        return playlist.GetItem(a)->mVtrInpoint < playlist.GetItem(b)->mVtrInpoint;
    });
    return order;
}

void AutoEditOrderOurs(benchmark::State& state)
{
    const bc::Playlist& playlist = Sampled();
    for (auto _ : state) {
        QVector<int> order = bc::ClientCore::BuildAutoEditOrder(playlist);
        benchmark::DoNotOptimize(order.data());
    }
}

void AutoEditOrderPeer(benchmark::State& state)
{
    const bc::Playlist& playlist = Sampled();
    for (auto _ : state) {
        std::vector<int> order = StableSortedOrder(playlist);
        benchmark::DoNotOptimize(order.data());
    }
}

BENCHMARK(AutoEditOrderOurs)->Unit(benchmark::kMicrosecond);
BENCHMARK(AutoEditOrderPeer)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    // A ratio means something only while both give the same order.
    const QVector<int> ours = bc::ClientCore::BuildAutoEditOrder(Sampled());
    const std::vector<int> peer = StableSortedOrder(Sampled());
    if (!std::equal(ours.begin(), ours.end(), peer.begin(), peer.end())) {
        std::fprintf(stderr, "auto-edit order differs from the stable sort\n");
        return 1;
    }
    return qembench::RunWithRatios(argc, argv, true);
}
