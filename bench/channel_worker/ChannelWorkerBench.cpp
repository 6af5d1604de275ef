// The auto-edit order of a batch ingest playlist of 10,000 entries on 40
// reels against std::stable_sort of the entry indexes by (reel rank, VTR in
// point, index), which gives the same order.
#include "broadcast/lib/ClientCore.h"

#include "bench/common/RatioReporter.h"

#include <QHash>

#include <algorithm>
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
        QHash<QString, int> rank;
        std::vector<int> rankOf(kItems);
        for (int i = 0; i < kItems; ++i)
            rankOf[static_cast<size_t>(i)] = *rank.insert(playlist.GetItem(i)->mReel,
                                                          rank.value(playlist.GetItem(i)->mReel, rank.size()));
        std::vector<int> order(kItems);
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            const int ra = rankOf[static_cast<size_t>(a)], rb = rankOf[static_cast<size_t>(b)];
            if (ra != rb)
                return ra < rb;
            return playlist.GetItem(a)->mVtrInpoint < playlist.GetItem(b)->mVtrInpoint;
        });
        benchmark::DoNotOptimize(order.data());
    }
}

BENCHMARK(AutoEditOrderOurs)->Unit(benchmark::kMicrosecond);
BENCHMARK(AutoEditOrderPeer)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    return qembench::RunWithRatios(argc, argv, true);
}
