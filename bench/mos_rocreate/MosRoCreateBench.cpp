// Running orders sent by the newsroom peer to a MOS device over loopback in
// 1,448-byte segments: 1,000 stories of 5 items (about 3 MB in UTF-16BE)
// and 15,000 stories of one item (about 17 MB). Ours: the time until the
// roAck arrives; peer: one QDomDocument::setContent of the same bytes plus
// the device's dispatch of the parsed request (no transport). The goal is at
// most twice the peer's time. Build: the clips of the 15,000 stories made
// from the parsed document, one MOSInterface::InsertItem a MOS item, as the
// device's build does; the goal is within 1 s.
#include "broadcast/lib/mos/MOSConnectionSocket.h"
#include "broadcast/lib/mos/MOSInterface.h"
#include "testing/common/TestSupport.h"
#include "testing/mos/MosNcs.h"
#include "broadcast/lib/values/Playlist.h"
#include "testing/mos/MosTestChannel.h"

#include "bench/common/RatioReporter.h"

#include <QCoreApplication>
#include <QDomDocument>

#include <cstdint>
#include <map>
#include <utility>

namespace {

constexpr int kSegment = 1448;

QString RunningOrderText(int stories, int items)
{
    QString text = QStringLiteral("<roCreate><roID>RO1</roID><roSlug>Evening news</roSlug><roChannel>A</roChannel>"
                                  "<roEdStart>2009-04-17T17:02:00</roEdStart><roEdDur>00:58:25</roEdDur>");
    for (int s = 0; s < stories; ++s) {
        text += QStringLiteral("<story><storyID>STORY-%1</storyID><storySlug>Story %1 of the evening</storySlug>"
                               "<storyNum>A%1</storyNum>")
                    .arg(s);
        for (int i = 0; i < items; ++i)
            text += QStringLiteral("<item><itemID>ITEM-%1-%2</itemID><itemSlug>Item %2 of story %1</itemSlug>"
                                   "<objID>OBJ-%1-%2-0000000000</objID><mosID>video.server.newsroom</mosID>"
                                   "<mosAbstract>Pictures for story %1</mosAbstract><objPaths>"
                                   "<objPath techDescription=\"MXF OP1a XDCAM HD 50\">\\\\media\\clips\\story%1\\"
                                   "item%2.mxf</objPath></objPaths><itemChannel>A</itemChannel>"
                                   "<itemEdStart>%2</itemEdStart><itemEdDur>750</itemEdDur>"
                                   "<itemTrigger>CHAINED</itemTrigger></item>")
                        .arg(s)
                        .arg(i);
        text += QStringLiteral("</story>");
    }
    return text + QStringLiteral("</roCreate>");
}

// The roCreate of the benchmark's case (stories, items per story) under a
// messageID: each round sends a message of its own (the device answers one
// it has answered before as it did then, without building it again).
QByteArray Message(const benchmark::State& state, int messageId = 7)
{
    static std::map<std::pair<std::int64_t, std::int64_t>, QString> texts;
    QString& text = texts[{state.range(0), state.range(1)}];
    if (text.isEmpty())
        text = RunningOrderText(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    return qemtest::MosNcs::Encode(qemtest::MosNcs::Envelope(QString::number(messageId), text),
                                   qemtest::MosNcs::Encoding::Utf16Be);
}

void BM_RoCreateOurs(benchmark::State& state)
{
    qemtest::TempDir appData;
    qemtest::ScopedEnv userData("QEM_USER_APPDATA", appData.Path());
    qemtest::MosNcs ncs;
    qemtest::MosTestChannel channel;
    auto* device = new bc::MOSInterface(&channel);
    channel.settings.mAddr = QStringLiteral("127.0.0.1");
    channel.settings.mUpperPort = qemtest::FreeLoopbackPort();
    channel.settings.mLowerPort = qemtest::FreeLoopbackPort();
    channel.settings.mNcsAddr = QStringLiteral("127.0.0.1");
    channel.settings.mNcsUpperPort = ncs.ReportPort();
    channel.mosControl = true;
    emit channel.SigModeChanged();
    if (!device->GetTransport() || !ncs.Connect(qemtest::MosNcs::Link::Upper, channel.settings.mUpperPort) ||
        !qemtest::WaitWithEvents([&] { return device->GetTransport()->IsConnected(); })) {
        state.SkipWithError("the device does not listen");
        return;
    }
    int messageId = 0;
    for (auto _ : state) {
        state.PauseTiming();
        channel.list.clear();
        const int before = ncs.ReceivedCount(qemtest::MosNcs::Link::Upper);
        const QByteArray message = Message(state, ++messageId);
        state.ResumeTiming();
        ncs.Write(qemtest::MosNcs::Link::Upper, message, kSegment);
        if (!qemtest::WaitWithEvents([&] { return ncs.ReceivedCount(qemtest::MosNcs::Link::Upper) > before; }, 60000)) {
            state.SkipWithError("no roAck");
            return;
        }
        state.PauseTiming();
        if (ncs.Received(qemtest::MosNcs::Link::Upper).last().Text(QStringLiteral("roStatus")) != QLatin1String("OK"))
            state.SkipWithError("roAck not OK");
        state.ResumeTiming();
    }
}
BENCHMARK(BM_RoCreateOurs)->Args({1000, 5})->Args({15000, 1})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RoCreatePeer(benchmark::State& state)
{
    qemtest::MosTestChannel channel;
    bc::MOSInterface device(&channel);
    device.setParent(nullptr);
    int messageId = 0;
    for (auto _ : state) {
        state.PauseTiming();
        channel.list.clear();
        const QByteArray message = Message(state, ++messageId);
        state.ResumeTiming();
        QDomDocument document;
        document.setContent(message);
        device.SlotMOSServerReceiveRequest(document);
    }
}
BENCHMARK(BM_RoCreatePeer)->Args({1000, 5})->Args({15000, 1})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RoBuild(benchmark::State& state)
{
    QDomDocument document;
    if (!document.setContent(Message(state))) {
        state.SkipWithError("the running order does not parse");
        return;
    }
    const QDomElement roCreate = document.documentElement().firstChildElement(QStringLiteral("roCreate"));
    for (auto _ : state) {
        bc::Playlist playlist(bc::Playlist::DefaultReserve, QStringLiteral("Evening news"));
        for (QDomElement story = roCreate.firstChildElement(QStringLiteral("story")); !story.isNull();
             story = story.nextSiblingElement(QStringLiteral("story"))) {
            const QString id = story.firstChildElement(QStringLiteral("storyID")).text();
            const QString slug = story.firstChildElement(QStringLiteral("storySlug")).text();
            for (QDomElement item = story.firstChildElement(QStringLiteral("item")); !item.isNull();
                 item = item.nextSiblingElement(QStringLiteral("item")))
                if (bc::MOSInterface::InsertItem(playlist, item, id, slug, -1) != bc::MOSInterface::kStatusOk) {
                    state.SkipWithError("an item was refused");
                    return;
                }
        }
        state.PauseTiming();
        playlist = bc::Playlist();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_RoBuild)->Args({15000, 1})->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return qembench::RunWithRatios(argc, argv);
}
