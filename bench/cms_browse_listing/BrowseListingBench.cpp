// A complete content listing of 10k and 50k objects (a few metadata values
// each) applied twice to a fresh folder by the content resolver: the first
// time every node is made, the second time every node is found again by its
// key and updated. Against QDomDocument::setContent of the same listing text
// (the resolver is handed the parsed document, so parsing is not part of
// ours). Items are nodes applied (two per object); the nodes/s of 50k should
// be at least 0.8 of those of 10k (a key index, not a search per object).
// CPU time of one thread; interleaved, five repetitions.
#include "bench/common/RatioReporter.h"
#include "cms/P2P/PeerDescription.h"
#include "cms/browser/core/resolver/ContentResolver.h"
#include "cms/browser/core/tree/DataRootPool.h"
#include "cms/browser/core/tree/NodeTypes.h"
#include "cms/browser/core/system/SysInternal.h"

#include <QDomDocument>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

QString Listing(int objects)
{
    QString xml = QStringLiteral("<result type=\"content\"><parent path=\"/m\"/>");
    for (int i = 0; i < objects; ++i)
        xml += QStringLiteral("<object type=\"content\" id=\"c%1\" name=\"Clip %1.mxf\" mediatype=\"video\">"
                              "<meta name=\"FileName\" value=\"Clip %1.mxf\"/><meta name=\"FirstFrame\" value=\"%1\"/>"
                              "<meta name=\"FrameCount\" value=\"250\"/><meta name=\"FrameRate\" value=\"25\"/>"
                              "<meta name=\"DiskSize\" value=\"%2\"/></object>")
                   .arg(i)
                   .arg(1048576 + i);
    return xml + QStringLiteral("</result>");
}

cms::P2P::PeerDescription Sender()
{
    return cms::P2P::PeerDescription("Agent", "p", "p", "g", "m", cms::P2P::PeerState::online(), "3.3.0.0", false,
                                     false, QString(), QString(), "127.0.0.1", {});
}

void ListingOurs(benchmark::State& state)
{
    const int objects = static_cast<int>(state.range(0));
    QDomDocument listing;
    listing.setContent(Listing(objects));
    cms::SysInternal sys(nullptr);
    cms::ContentResolver resolver(&sys);
    std::vector<cms::Content> kept;
    QObject::connect(&resolver, &cms::ContentResolver::NewResolved,
                     [&kept](const cms::MutableContent& node) { kept.push_back(node); });
    const cms::Content peer =
        sys.GetRootPool()->GetBrowseRoot()->CreateChild(cms::DataNodeInfo(cms::NodeType::Peer, "p", "p", "p"));
    {
        cms::DataNodeLocker lock(peer.GetNode());
        peer->SetFlags(cms::NodeFlag::Internal);
    }
    for (auto _ : state) {
        const cms::Content root = peer->CreateChild(cms::DataNodeInfo(cms::NodeType::Folder, "", "/", ""));
        const cms::Content folder = root->CreateChild(cms::DataNodeInfo(cms::NodeType::Folder, "m", "m", "m"));
        resolver.ReceivedResult(Sender(), listing);
        resolver.ReceivedResult(Sender(), listing);
        state.PauseTiming();
        if (kept.size() != static_cast<std::size_t>(objects))
            state.SkipWithError("the second listing did not find the nodes of the first");
        kept.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * objects * 2);
}

void ListingPeer(benchmark::State& state)
{
    const QString text = Listing(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        QDomDocument document;
        benchmark::DoNotOptimize(document.setContent(text));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * 2);
}

BENCHMARK(ListingOurs)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(ListingPeer)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    return qembench::RunWithRatios(argc, argv, true);
}
