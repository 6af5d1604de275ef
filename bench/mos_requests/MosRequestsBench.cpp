// The MOS device's own cost per request, on its thread, against the
// stand-in channel of testing/mos (which answers the engine's part at once,
// queued) with a newsroom peer connected on loopback: running order RO1 of
// 300 stories on air, and
// - an edit on air (roElementAction REPLACE of an item, the engine's flow
//   update and the roAck included),
// - a list query (roReq of RO1, answered with its roList; each waits for
//   its answer, and what is done off the device's thread does not count),
// - a status report made while the newsroom does not acknowledge (the
//   channel tells of another story on air).
// The device takes each request already parsed, as the transport hands it
// over; the peer of each is a QDomDocument::setContent of the same request
// (of the roList for the query), the parse the transport does before the
// device sees it. CPU time of the device's thread. The program builds on
// the code before this benchmark as it is, so that both can be run side by
// side (figures in docs/limits.md).
#include "broadcast/lib/mos/MOSConnectionSocket.h"
#include "broadcast/lib/mos/MOSInterface.h"
#include "testing/common/TestSupport.h"
#include "testing/mos/MosNcs.h"
#include "testing/mos/MosTestChannel.h"

#include "bench/common/RatioReporter.h"

#include <QCoreApplication>
#include <QDomDocument>
#include <QTimer>

#include <memory>

namespace {

constexpr int kStories = 300;

QString Item(int story, int variant)
{
    return QStringLiteral("<item><itemID>ITEM-%1</itemID><itemSlug>Item of story %1</itemSlug><objID>OBJ-%1-%2</objID>"
                          "<mosID>video.server.newsroom</mosID><objPaths><objPath techDescription=\"MXF\">"
                          "\\\\media\\clips\\story%1-%2.mxf</objPath></objPaths><itemChannel>A</itemChannel>"
                          "<itemEdStart>0</itemEdStart><itemEdDur>750</itemEdDur><itemTrigger>CHAINED</itemTrigger>"
                          "</item>")
        .arg(story)
        .arg(variant);
}

QString Story(int story)
{
    return QStringLiteral("<story><storyID>STORY-%1</storyID><storySlug>Story %1</storySlug>").arg(story) +
           Item(story, 0) + QStringLiteral("</story>");
}

QDomDocument Parsed(const QString& command, int messageId)
{
    QDomDocument document;
    document.setContent(qemtest::MosNcs::Envelope(QString::number(messageId), command));
    return document;
}

// The request under another messageID: each round sends a message of its
// own (the device answers one it has answered before as it did then).
void Renumber(QDomDocument& request, int messageId)
{
    request.documentElement().firstChildElement(QStringLiteral("messageID")).firstChild().setNodeValue(
        QString::number(messageId));
}

// The device, its channel with RO1 on air and a newsroom connected; made
// once for every case.
struct Device {
    qemtest::TempDir appData;
    qemtest::ScopedEnv userData{"QEM_USER_APPDATA", appData.Path()};
    qemtest::MosNcs ncs;
    qemtest::MosTestChannel channel;
    bc::MOSInterface* device = nullptr;
    bool ready = false;

    Device()
    {
        device = new bc::MOSInterface(&channel);
        bc::MOSSettings& s = channel.settings;
        s.mAddr = QStringLiteral("127.0.0.1");
        s.mUpperPort = qemtest::FreeLoopbackPort();
        s.mLowerPort = qemtest::FreeLoopbackPort();
        s.mNcsAddr = QStringLiteral("127.0.0.1");
        s.mNcsUpperPort = ncs.ReportPort();
        ncs.SetAckMode(qemtest::MosNcs::AckMode::None);
        channel.mosControl = true;
        emit channel.SigModeChanged();
        if (!device->GetTransport() || !ncs.Connect(qemtest::MosNcs::Link::Upper, static_cast<quint16>(s.mUpperPort)) ||
            !qemtest::WaitWithEvents([&] { return device->GetTransport()->IsConnected() && ncs.ReportConnectionCount(); }))
            return;
        bc::Playlist show(bc::Playlist::DefaultReserve, QStringLiteral("Show"));
        show.mRunningOrderId = QStringLiteral("RO1");
        show.mRunningOrderSlug = QStringLiteral("Show");
        for (int story = 0; story < kStories; ++story) {
            bc::ClipParameter clip = qemtest::MosClip(QStringLiteral("STORY-%1").arg(story),
                                                      QStringLiteral("ITEM-%1").arg(story));
            clip.mVideoNames = QStringList{QStringLiteral("//media/clips/story%1-0.mxf").arg(story)};
            show.AppendItem(clip, false);
        }
        show.SetCurrentIndex(0);
        channel.list << qemtest::MosTestChannel::Entry{QStringLiteral("Show"), show};
        channel.channelPlaylist = show;
        channel.playout = *show.GetItem(0);
        channel.currentClip = 0;
        channel.running = true;
        emit channel.SigPlaylistChanged();
        emit channel.SigState();
        QCoreApplication::processEvents();
        ready = true;
    }
};

Device& TheDevice()
{
    static Device device;
    return device;
}

void BM_OnAirEditOurs(benchmark::State& state)
{
    Device& d = TheDevice();
    if (!d.ready) {
        state.SkipWithError("the device is not connected");
        return;
    }
    // The item of story 150 replaced by one of two variants in turn.
    const QString action = QStringLiteral("<roElementAction operation=\"REPLACE\"><roID>RO1</roID><element_target>"
                                          "<storyID>STORY-150</storyID><itemID>ITEM-150</itemID></element_target>"
                                          "<element_source>%1</element_source></roElementAction>");
    QDomDocument requests[2] = {Parsed(action.arg(Item(150, 1)), 10), Parsed(action.arg(Item(150, 2)), 11)};
    int turn = 0;
    static int messageId = 100; // the device stays for every run of the case
    for (auto _ : state) {
        const int before = d.channel.flowUpdates.size();
        Renumber(requests[turn ^= 1], ++messageId);
        d.device->SlotMOSServerReceiveRequest(requests[turn]);
        // The channel's answers come queued, to this thread.
        while (d.channel.flowUpdates.size() == before)
            QCoreApplication::processEvents();
        if (d.channel.flowUpdates.size() > 64) {
            state.PauseTiming();
            d.channel.flowUpdates.clear();
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_OnAirEditOurs);

void BM_OnAirEditPeer(benchmark::State& state)
{
    const QString text = qemtest::MosNcs::Envelope(
        QStringLiteral("10"), QStringLiteral("<roElementAction operation=\"REPLACE\"><roID>RO1</roID><element_target>"
                                             "<storyID>STORY-150</storyID><itemID>ITEM-150</itemID></element_target>"
                                             "<element_source>") +
                                  Item(150, 1) + QStringLiteral("</element_source></roElementAction>"));
    for (auto _ : state) {
        QDomDocument document;
        benchmark::DoNotOptimize(document.setContent(text));
    }
}
BENCHMARK(BM_OnAirEditPeer);

void BM_ListQueryOurs(benchmark::State& state)
{
    Device& d = TheDevice();
    if (!d.ready) {
        state.SkipWithError("the device is not connected");
        return;
    }
    QDomDocument request = Parsed(QStringLiteral("<roReq><roID>RO1</roID></roReq>"), 20);
    // A roList this long is made off the device's thread and sent when it
    // is back: each query waits for the newsroom to have its answer, the
    // device's thread asleep meanwhile but for the events it serves (the
    // timer wakes it to look).
    QTimer wake;
    wake.start(1);
    for (auto _ : state) {
        const int before = d.ncs.ReceivedCount(qemtest::MosNcs::Link::Upper);
        d.device->SlotMOSServerReceiveRequest(request);
        while (d.ncs.ReceivedCount(qemtest::MosNcs::Link::Upper) == before)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}
BENCHMARK(BM_ListQueryOurs);

void BM_ListQueryPeer(benchmark::State& state)
{
    QString stories;
    for (int story = 0; story < kStories; ++story)
        stories += Story(story);
    const QString text = qemtest::MosNcs::Envelope(QStringLiteral("20"),
                                                   QStringLiteral("<roList><roID>RO1</roID><roSlug>Show</roSlug>") +
                                                       stories + QStringLiteral("</roList>"));
    for (auto _ : state) {
        QDomDocument document;
        benchmark::DoNotOptimize(document.setContent(text));
    }
}
BENCHMARK(BM_ListQueryPeer);

void BM_ReportOurs(benchmark::State& state)
{
    Device& d = TheDevice();
    if (!d.ready) {
        state.SkipWithError("the device is not connected");
        return;
    }
    int turn = 0;
    int made = 0;
    for (auto _ : state) {
        // Another story on air: a report, kept while the newsroom does not
        // acknowledge the one before.
        turn ^= 1;
        d.channel.playout = *d.channel.channelPlaylist.GetItem(turn);
        emit d.channel.SigPlayoutClipChanged();
        if (++made == 500) {
            // A new chain now and then, so that no case holds more reports
            // than the device would.
            state.PauseTiming();
            made = 0;
            d.channel.channelPlaylist.mRunningOrderId = QStringLiteral("RO2");
            emit d.channel.SigPlaylistChanged();
            d.channel.channelPlaylist.mRunningOrderId = QStringLiteral("RO1");
            emit d.channel.SigPlaylistChanged();
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_ReportOurs);

void BM_ReportPeer(benchmark::State& state)
{
    const QString text = qemtest::MosNcs::Envelope(
        QStringLiteral("30"), QStringLiteral("<roElementStat element=\"STORY\"><roID>RO1</roID><storyID>STORY-1"
                                             "</storyID><itemChannel>CH2</itemChannel><status>PLAY</status><time>"
                                             "2026-12-30T12:00:00</time></roElementStat>"));
    for (auto _ : state) {
        QDomDocument document;
        benchmark::DoNotOptimize(document.setContent(text));
    }
}
BENCHMARK(BM_ReportPeer);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return qembench::RunWithRatios(argc, argv, true);
}
