// 100,000 marker-search hits of 100 contents (scene and take values, a few
// texts among the numbers) sorted by scene ascending and take descending:
// the model's rebuild on a change of its sections (ours), which reads every
// row's values under its content's lock and finds the first hit of the same
// pair, against std::stable_sort of the same values held in a plain vector
// with the same order (peer). Aim: peer/ours 1.2 or better would mean ours
// is faster; the sort itself dominates. CPU time of one thread.
#include "bench/common/RatioReporter.h"
#include "cms/browser/core/markersearch/MarkerModel.h"
#include "cms/browser/core/meta/Markers.h"
#include "cms/browser/core/tree/NodeTypes.h"
#include "cms/browser/core/system/SysInternal.h"
#include "cms/browser/core/tree/DataRootPool.h"
#include "models/DescriptiveConfig.h"

#include <QVariant>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace {

constexpr int kHits = 100000;

QString SceneOf(int i)
{
    return i % 17 == 0 ? QStringLiteral("%1a").arg(i % 50) : QString::number((i * 7919) % 500);
}

QString TakeOf(int i)
{
    return QString::number((i * 31) % 12);
}

struct Hits {
    Hits() : sys(nullptr)
    {
        const cms::Content peer =
            sys.GetRootPool()->GetBrowseRoot()->CreateChild(cms::DataNodeInfo(cms::NodeType::Peer, "p", "p", "p"));
        for (int c = 0; c < 100; ++c) {
            const QString id = QStringLiteral("c%1").arg(c);
            const cms::Content content = peer->CreateChild(cms::DataNodeInfo(0x10000004, id, id, id));
            cms::DataNodeLocker lock(content.GetNode());
            content->SetState(cms::DataNodeInfo::Accessible);
            contents.push_back(content);
        }
        for (int i = 0; i < kHits; ++i) {
            auto marker = std::make_shared<cms::TakeMarker>(QString::number(i), i, false);
            marker->SetMeta({{"Scene", SceneOf(i)}, {"Take", TakeOf(i)}});
            list.append({contents[i % 100], marker});
        }
    }
    cms::SysInternal sys;
    std::vector<cms::Content> contents;
    cms::MarkerContentPairList list;
};

Hits& Shared()
{
    static Hits* hits = new Hits;
    return *hits;
}

int Rank(const QVariant& v)
{
    bool number = false;
    v.toLongLong(&number);
    return v.isValid() ? (number ? 1 : 2) : 0;
}

int Compare(const QVariant& a, const QVariant& b)
{
    const int ra = Rank(a), rb = Rank(b);
    return ra != rb ? (ra < rb ? -1 : 1) : QemCore::CompareVariantValues(a, b);
}

void SortOurs(benchmark::State& state)
{
    Hits& hits = Shared();
    cms::MarkerModel model;
    model.SetSearch(hits.contents.front(), cms::Content());
    QMetaObject::invokeMethod(&model, "OnReceiveMarkerSearch", Q_ARG(cms::Content, hits.contents.front()),
                              Q_ARG(cms::Content, cms::Content()), Q_ARG(cms::MarkerContentPairList, hits.list),
                              Q_ARG(QString, QString(cms::MarkerModel::kRequestKey)));
    const QemCore::SortedSectionsList sections{{3, Qt::AscendingOrder}, {4, Qt::DescendingOrder}};
    for (auto _ : state) {
        model.OnSortedSectionsChanged(sections);
        benchmark::DoNotOptimize(model.rowCount());
    }
    state.SetItemsProcessed(state.iterations() * kHits);
}

void SortPeer(benchmark::State& state)
{
    struct Row {
        QVariant scene, take;
        int index;
    };
    std::vector<Row> rows;
    rows.reserve(kHits);
    for (int i = 0; i < kHits; ++i)
        rows.push_back({SceneOf(i), TakeOf(i), i});
    for (auto _ : state) {
        std::vector<Row> sorted = rows;
        std::stable_sort(sorted.begin(), sorted.end(), [](const Row& a, const Row& b) {
            const int c = Compare(a.scene, b.scene);
            if (c != 0)
                return c < 0;
            return Compare(a.take, b.take) > 0;
        });
        benchmark::DoNotOptimize(sorted.data());
    }
    state.SetItemsProcessed(state.iterations() * kHits);
}

BENCHMARK(SortOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(SortPeer)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    return qembench::RunWithRatios(argc, argv, true);
}
