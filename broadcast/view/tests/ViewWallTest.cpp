// The wall of tiles when one source or the network misbehaves, on the GL
// display with test engines on loopback: an engine that stops answering
// beside eight live ones (no tile and no paint waits for it, its tile says
// why from its first failed request, every line of its connection names it)
// and channels behind a link emulator (a TCP relay that delays, jitters,
// loses segments and goes down): the pictures that arrive are shown, and
// after an outage the tile says why and pictures come again.
//
// A watchdog on the GUI thread (a timer every 5 ms) measures the longest
// time the thread did not come round: no stall may last over 100 ms.

#include "broadcast/view/ViewGLWidget.h"

#include "broadcast/lib/preview/DecoderThread.h"
#include "broadcast/lib/preview/PresentationPace.h"
#include "broadcast/view/ViewConfigHandler.h"
#include "broadcast/view/ViewGLWidgetItem.h"
#include "broadcast/view/ViewStreamManager.h"
#include "broadcast/view/tests/ChannelTestSupport.h"
#include "platform/qemlog/LogCapture.h"
#include "platform/qemlog/OmekLog.h"
#include "testing/common/LinkRelay.h"
#include "testing/common/TestSupport.h"
#include "testing/engine/MediaFixtures.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using bc::ViewGLWidget;
using bc::ViewGLWidgetItem;

bc::ViewConfig& WallConfig()
{
    return bc::ViewConfigHandler::Instance().GetConfig();
}

// The GUI thread's longest absence: a timer every 5 ms notes the time
// between its ticks, and what a test hooks in runs at every tick.
class GuiWatchdog {
public:
    GuiWatchdog()
    {
        mTimer.setInterval(5);
        mTimer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&mTimer, &QTimer::timeout, [this] {
            const qint64 now = mClock.nsecsElapsed();
            if (mLast >= 0)
                mLongestNs = std::max(mLongestNs, now - mLast);
            mLast = now;
            for (const auto& tick : mTicks)
                tick(now / 1000000);
        });
        mClock.start();
        mTimer.start();
    }
    // The longest gap since the last Reset, in milliseconds.
    double LongestMs() const { return static_cast<double>(mLongestNs) * 1e-6; }
    void Reset() { mLongestNs = 0; }
    // Runs at every tick with the milliseconds since the watchdog began.
    void OnTick(std::function<void(qint64)> tick) { mTicks.push_back(std::move(tick)); }

private:
    QTimer mTimer;
    QElapsedTimer mClock;
    qint64 mLast = -1;
    qint64 mLongestNs = 0;
    std::vector<std::function<void(qint64)>> mTicks;
};

// The live MPEG-2 stream of a numbered channel: a loop of flat grey
// pictures at 25 a second (GOP 10, two B-pictures between references),
// picture n of the loop in the grey of FixtureLuma(n), a grey no other
// picture of the loop has (at least 10 levels apart), so that a paint's
// picture tells which it is. Each packet carries a running timecode.
constexpr int kLoop = 20;
const std::vector<std::string>& NumberedPackets()
{
    static const std::vector<std::string> packets =
        qemtest::MpegPreviewPackets(qemtest::EncodeMpeg2Video(160, 96, kLoop, 10, 2), 160, 96, 25, 1000.0);
    return packets;
}

// The picture of the loop whose grey a pixel shows (-1: none).
int NumberedPicture(const std::uint8_t* rgba)
{
    for (int n = 0; n < kLoop; ++n) {
        const int level = (qemtest::FixtureLuma(n) - 16) * 255 / 219;
        if (std::abs(rgba[0] - level) <= 4 && std::abs(rgba[1] - level) <= 4 && std::abs(rgba[2] - level) <= 4)
            return n;
    }
    return -1;
}

// The display, noting after each paint the picture each noted tile drew
// (read back from the centre of its picture before the buffers swap).
class NotingDisplay : public ViewGLWidget {
public:
    using ViewGLWidget::ViewGLWidget;
    // Tiles' pictures to note, by tile; painted[k] receives the loop's
    // picture tile k drew at each paint (-1: none of them).
    std::vector<const ViewGLWidgetItem*> noted;
    std::vector<std::vector<int>> painted;

protected:
    void paintGL() override
    {
        ViewGLWidget::paintGL();
        painted.resize(noted.size());
        for (size_t k = 0; k < noted.size(); ++k) {
            const QPoint centre = noted[k]->GetPictureRect().center().toPoint();
            std::uint8_t rgba[4] = {};
            glReadPixels(centre.x(), height() - 1 - centre.y(), 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
            painted[k].push_back(NumberedPicture(rgba));
        }
    }
};

// What a tile's paints showed of a numbered stream: the pictures painted
// (each change of picture from one paint to the next), the pictures passed
// over (a change that skips some), and the changes back to a picture older
// than the one shown (more than half the loop back).
struct Painted {
    std::int64_t pictures = 0;
    std::int64_t passedOver = 0;
    std::int64_t older = 0;
};
Painted CountPainted(const std::vector<int>& paints)
{
    Painted counted;
    int last = -1;
    for (int shown : paints) {
        if (shown < 0 || shown == last)
            continue;
        if (last >= 0) {
            const int step = (shown - last + kLoop) % kLoop;
            if (step > kLoop / 2)
                ++counted.older;
            else
                counted.passedOver += step - 1;
        }
        ++counted.pictures;
        last = shown;
    }
    return counted;
}

// A channel in use playing flat raw pictures at 25 a second (or, numbered,
// the live MPEG-2 stream above), its engine reached directly or through a
// relay.
struct WallChannel {
    WallChannel(const std::string& name, bool relayed, std::uint8_t y, bool numbered = false)
    {
        EXPECT_TRUE(engine.StartTcp());
        engine.SetChannelState(viewgltest::PlayingState(name));
        if (numbered) {
            engine.SetStreamAnswer(viewgltest::Mpeg2StreamAnswer());
            engine.SetStreamPackets(NumberedPackets(), qemtest::TestEngine::StreamEnd::Loop, 40ms);
            engine.SetLiveStream(true);
            engine.SetRunningTimecode(25);
        } else {
            engine.SetStreamAnswer(viewgltest::RawStreamAnswer());
            engine.SetStreamPackets({viewgltest::FlatPicture(160, 120, y, 90, 240)},
                                    qemtest::TestEngine::StreamEnd::Loop, 40ms);
        }
        engine.SetStreamRate(25.0);
        std::string address = engine.TcpAddress();
        if (relayed) {
            relay = std::make_unique<qemtest::LinkRelay>(engine.Port(), y);
            EXPECT_TRUE(relay->Start());
            address = relay->TcpAddress();
        }
        channel = std::make_shared<bc::ViewChannelInfo>(QString::fromStdString(address));
    }

    qemtest::TestEngine engine;
    std::unique_ptr<qemtest::LinkRelay> relay;
    std::shared_ptr<bc::ViewChannelInfo> channel;
};

class ViewWallTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        mRequestTimeout = bc::ViewClientInterface::RequestTimeout();
        WallConfig().mPreset.mItemsPerRow = 3;
        WallConfig().mPreset.mChannelMode = bc::ViewPreset::ChannelModeAuto;
        WallConfig().mServiceMode = false;
        display = std::make_unique<NotingDisplay>(nullptr, streams.GetShareWidget());
        display->resize(900, 660);
        display->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(display.get()));
    }
    void TearDown() override
    {
        display.reset();
        channels.clear();
        streams.Shutdown();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(bc::DecoderThread::WaitForRetirements(5000));
        bc::ViewClientInterface::SetRequestTimeout(mRequestTimeout);
        bc::ViewChannelInfo::SetRetryTimes(bc::ViewChannelInfo::RetryDelayMs, bc::ViewChannelInfo::SummaryMs);
    }

    WallChannel& Add(const std::string& name, bool relayed = false, bool numbered = false)
    {
        channels.push_back(std::make_unique<WallChannel>(name, relayed, static_cast<std::uint8_t>(60 + 10 * channels.size()),
                                                         numbered));
        display->SlotAdd(channels.back()->channel);
        channels.back()->channel->Start();
        return *channels.back();
    }

    // Every tile has shown that many pictures at least.
    bool EveryTileShows(std::int64_t pictures) const
    {
        for (const auto& wall : channels)
            if (display->GetPicturesShown(wall->channel) < pictures)
                return false;
        return true;
    }

    ViewGLWidgetItem& TileOf(const WallChannel& wall) const
    {
        for (const auto& item : display->GetItems())
            if (item->GetChannelInfo() == wall.channel)
                return *item;
        throw std::logic_error("no tile");
    }

    // The program's own event loop (the test library's waits sleep between
    // their rounds of events).
    static void RunLoop(std::chrono::milliseconds time)
    {
        QEventLoop loop;
        QTimer::singleShot(static_cast<int>(time.count()), &loop, &QEventLoop::quit);
        loop.exec();
    }
    static bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
    {
        QElapsedTimer clock;
        clock.start();
        while (!done()) {
            if (clock.elapsed() > limit.count())
                return false;
            RunLoop(10ms);
        }
        return true;
    }

    // The paints from now on note the pictures of these channels' tiles.
    void Note(const std::vector<const WallChannel*>& walls)
    {
        display->noted.clear();
        display->painted.clear();
        for (const WallChannel* wall : walls)
            display->noted.push_back(&TileOf(*wall));
    }

    bc::ViewStreamManager& streams = bc::ViewStreamManager::Instance();
    std::unique_ptr<NotingDisplay> display;
    std::vector<std::unique_ptr<WallChannel>> channels;
    int mRequestTimeout = 0;
};

// Eight live channels and one whose engine stops answering (its state
// requests and its stream both): the dark channel's rebuilds (a request
// that times out, a new client interface, its decoder stopped while its
// stream's open hangs: the stream is lost after 1.2 s and opened again
// before the rebuild, the requests waiting 1.5 s) hold up neither the GUI
// thread nor any live tile,
// whose pictures keep coming without a gap over 100 ms; the dark tile says
// why from its first failed request on; every line its connection logs
// names the channel and its address.
TEST_F(ViewWallTest, AnEngineThatStopsAnsweringHoldsNoOtherTile)
{
    const int requestMs = 1500;
    bc::ViewClientInterface::SetRequestTimeout(requestMs);
    bc::ViewChannelInfo::SetRetryTimes(100, bc::ViewChannelInfo::SummaryMs);
    for (int i = 0; i < 8; ++i)
        Add("Live" + std::to_string(i + 1));
    WallChannel& dark = Add("Dark");
    ASSERT_TRUE(RunUntil([&] { return EveryTileShows(5); }, 20s));

    GuiWatchdog watchdog;
    std::vector<qint64> lastShownAt(8, -1), longestGap(8, 0);
    std::vector<std::int64_t> shown(8, 0);
    qint64 offlineAt = -1, stalledAt = -1;
    bool offlineLeft = false;
    watchdog.OnTick([&](qint64 now) {
        for (size_t k = 0; k < 8; ++k) {
            const std::int64_t count = display->GetPicturesShown(channels[k]->channel);
            if (count != shown[k]) {
                if (lastShownAt[k] >= 0)
                    longestGap[k] = std::max(longestGap[k], now - lastShownAt[k]);
                lastShownAt[k] = now;
                shown[k] = count;
            }
        }
        if (stalledAt < 0)
            return;
        const bool offline = TileOf(dark).LossMessage() == "OFFLINE\nTHE ENGINE DOES NOT ANSWER IN TIME";
        if (offline && offlineAt < 0)
            offlineAt = now;
        offlineLeft = offlineLeft || (offlineAt >= 0 && !offline);
    });
    RunLoop(500ms);
    watchdog.Reset();
    std::fill(longestGap.begin(), longestGap.end(), 0);

    QemLog::Capture capture;
    const int rebuildsBefore = dark.engine.Connections();
    dark.engine.StallReplies(true);
    dark.engine.SetStreamFault(qemtest::TestEngine::StreamFault::Stall);
    QElapsedTimer since;
    since.start();
    stalledAt = 0;
    RunLoop(qemtest::kUnderThreadSanitizer ? 12s : 6s);
    const int rebuilds = dark.engine.Connections() - rebuildsBefore;

    std::printf("GUI thread: longest gap %.1f ms; dark channel: %d connections in %.1f s, offline text after %lld ms\n",
                watchdog.LongestMs(), rebuilds, static_cast<double>(since.elapsed()) / 1000.0,
                static_cast<long long>(offlineAt));
    for (size_t k = 0; k < 8; ++k)
        std::printf("live tile %zu: longest gap between pictures %lld ms\n", k + 1,
                    static_cast<long long>(longestGap[k]));
    EXPECT_GE(rebuilds, 3) << "the dark channel rebuilt, its stream opened again";
    const double bound = static_cast<double>(qemtest::Stretched(100ms).count());
    if (!qemtest::kUnderThreadSanitizer) {
        EXPECT_LE(watchdog.LongestMs(), bound);
        for (size_t k = 0; k < 8; ++k)
            EXPECT_LE(longestGap[k], bound) << "live tile " << k + 1;
    }
    // The words from the first failed request (within the request time-out
    // and a refresh of the stall), and they stay.
    ASSERT_GE(offlineAt, 0) << TileOf(dark).LossMessage().toStdString();
    EXPECT_LE(offlineAt, requestMs + 500 + qemtest::Stretched(500ms).count());
    EXPECT_FALSE(offlineLeft);

    // Every failure line names a channel with its address; the dark one's
    // connection says what failed, as the transport and the request cycle
    // see it, with its name.
    const std::string label = dark.channel->GetChannelName().toStdString() + " (" + dark.engine.TcpAddress() + ")";
    int named = 0;
    for (const std::string& line : capture.OmekTexts(OmekLogError)) {
        EXPECT_NE(line.find("(tcp:127.0.0.1:"), std::string::npos) << line;
        named += line.find(label) != std::string::npos;
    }
    EXPECT_GT(named, 0);
    EXPECT_TRUE(capture.HasPart("OmekClient::GetChannelState - " + label +
                                ": no reply within the receive time-out (1500 ms), connection closed"));
    EXPECT_TRUE(capture.HasPart("OmekClientIoNet::Read - " + label + ": "));
    dark.engine.StallReplies(false);
}

// Channels behind a link of 100 ms +- 30 ms: the pictures come in bursts
// (a late segment holds up those behind it); the tiles show what arrives.
// Counted at the decoder (the pictures stored for the tile, against those
// that arrived: at least 95 %) and on the display (the pictures painted,
// reported beside; AJitteryLinkCostsLatencyNotPictures holds the display
// to them, by what each paint drew). One channel besides,
// on a link that loses 1 % of its segments, goes through an outage of 10 s
// (QEM_LINK_OUTAGE_MS sets another by hand), long enough for the state
// requests to time out too:
// its tile says why while the link is down, and pictures come again within
// 2 s of its return.
TEST_F(ViewWallTest, TilesBehindABadLinkShowWhatArrives)
{
    for (int i = 0; i < 4; ++i)
        Add("Far" + std::to_string(i + 1), true).relay->SetLink({100ms, 30ms, 0.0, 200ms});
    WallChannel& lossy = Add("Lossy", true);
    lossy.relay->SetLink({20ms, 5ms, 0.01, 200ms});
    ASSERT_TRUE(RunUntil([&] { return EveryTileShows(5); }, 20s));
    auto decoder = [](const WallChannel& wall) { return wall.channel->GetMedia()->GetDecoder(); };
    auto stored = [](const WallChannel& wall) {
        auto consumer = wall.channel->GetVideoConsumer();
        return consumer.GetPool() ? consumer.GetPool()->LatestSequence() : 0;
    };
    std::vector<std::int64_t> received0, stored0, shown0;
    for (size_t k = 0; k < 4; ++k) {
        received0.push_back(static_cast<std::int64_t>(decoder(*channels[k])->PacketsReceived()));
        stored0.push_back(stored(*channels[k]));
        shown0.push_back(display->GetPicturesShown(channels[k]->channel));
    }

    GuiWatchdog watchdog;
    ViewGLWidgetItem& lossyTile = TileOf(lossy);
    QString said;
    qint64 outageEndedAt = -1, picturesAgainAt = -1;
    std::int64_t shownAtEnd = 0;
    watchdog.OnTick([&](qint64 now) {
        if (lossy.relay->InOutage() && said.isEmpty())
            said = lossyTile.LossMessage();
        if (outageEndedAt >= 0 && picturesAgainAt < 0 && display->GetPicturesShown(lossy.channel) > shownAtEnd)
            picturesAgainAt = now;
    });
    const char* hand = std::getenv("QEM_LINK_OUTAGE_MS");
    const auto outage = std::chrono::milliseconds(hand ? std::atoi(hand) : 10000);
    RunLoop(1500ms);
    lossy.relay->SetOutage(true);
    // The tile says why once the stream is lost (1.2 s without a picture).
    RunLoop(std::max(outage, 1500ms));
    said = lossyTile.LossMessage();
    shownAtEnd = display->GetPicturesShown(lossy.channel);
    QElapsedTimer sinceEnd;
    lossy.relay->SetOutage(false);
    sinceEnd.start();
    outageEndedAt = 0;
    RunUntil([&] { return picturesAgainAt >= 0; }, 10s);
    const qint64 returned = picturesAgainAt >= 0 ? sinceEnd.elapsed() : -1;
    RunLoop(1500ms);

    std::int64_t received = 0, kept = 0, shown = 0;
    for (size_t k = 0; k < 4; ++k) {
        const std::int64_t r = static_cast<std::int64_t>(decoder(*channels[k])->PacketsReceived()) - received0[k];
        const std::int64_t s = stored(*channels[k]) - stored0[k];
        const std::int64_t p = display->GetPicturesShown(channels[k]->channel) - shown0[k];
        std::printf("tile %zu at 100 +- 30 ms: %lld pictures arrived, %lld stored (%.1f %%), %lld painted (%.1f %%)\n",
                    k + 1, static_cast<long long>(r), static_cast<long long>(s), 100.0 * s / std::max<std::int64_t>(r, 1),
                    static_cast<long long>(p), 100.0 * p / std::max<std::int64_t>(r, 1));
        received += r;
        kept += s;
        shown += p;
        EXPECT_EQ(decoder(*channels[k])->PacketsLost(), 0u) << "tile " << k + 1;
    }
    std::printf("all: %.1f %% stored, %.1f %% painted; the lossy tile during the outage: \"%s\", pictures again "
                "%lld ms after it\n",
                100.0 * kept / std::max<std::int64_t>(received, 1), 100.0 * shown / std::max<std::int64_t>(received, 1),
                QString(said).replace(QLatin1Char('\n'), QLatin1String(" - ")).toStdString().c_str(),
                static_cast<long long>(returned));
    EXPECT_GT(received, 200);
    if (!qemtest::kUnderThreadSanitizer) {
        EXPECT_GE(kept * 100, received * 95);
    }
    // The stream is lost first ("NO PICTURE FOR 2 S", or once its opens fail
    // "NO PICTURE" and why); a long outage outlasts the state request's
    // time-out too ("OFFLINE" and why).
    EXPECT_TRUE(said.startsWith(QLatin1String("NO PICTURE")) || said.startsWith(QLatin1String("OFFLINE\n")))
        << said.toStdString();
    ASSERT_GE(returned, 0) << "no picture after the outage";
    if (!qemtest::kUnderThreadSanitizer) {
        EXPECT_LE(returned, qemtest::Stretched(2s).count());
    }
    EXPECT_TRUE(lossyTile.LossMessage().isEmpty()) << lossyTile.LossMessage().toStdString();
}

// MPEG-2 channels of small pictures (each a packet of one or two segments)
// behind links of 100 ms +- 30 ms: the pictures come in bursts (a late
// segment holds up those behind it, so two arrive together), and the tiles
// paint them at the stream's pace: at least 95 % of the pictures that
// arrive are painted, counted by what each paint drew, in order, none older
// than one painted before, the latency bounded by the queue's.
TEST_F(ViewWallTest, AJitteryLinkCostsLatencyNotPictures)
{
    for (int i = 0; i < 4; ++i)
        Add("Jitter" + std::to_string(i + 1), true, true).relay->SetLink({100ms, 30ms, 0.0, 200ms});
    ASSERT_TRUE(RunUntil([&] { return EveryTileShows(5); }, 20s));
    auto decoder = [](const WallChannel& wall) { return wall.channel->GetMedia()->GetDecoder(); };
    std::vector<const WallChannel*> walls;
    std::vector<std::int64_t> received0;
    for (const auto& wall : channels) {
        walls.push_back(wall.get());
        received0.push_back(static_cast<std::int64_t>(decoder(*wall)->PacketsReceived()));
    }
    Note(walls);
    int deepest = 0;
    const int seconds = qemtest::kUnderThreadSanitizer ? 10 : 6;
    for (int t = 0; t < seconds * 10; ++t) {
        RunLoop(100ms);
        for (const auto& wall : channels)
            deepest = std::max(deepest, decoder(*wall)->QueueDepthMs());
    }
    std::int64_t received = 0, painted = 0;
    for (size_t k = 0; k < channels.size(); ++k) {
        const std::int64_t r = static_cast<std::int64_t>(decoder(*channels[k])->PacketsReceived()) - received0[k];
        const Painted p = CountPainted(display->painted[k]);
        std::printf("tile %zu at 100 +- 30 ms: %lld pictures arrived, %lld painted (%.1f %%), %lld passed over, %lld "
                    "older than one painted, over %zu paints\n",
                    k + 1, static_cast<long long>(r), static_cast<long long>(p.pictures),
                    100.0 * p.pictures / std::max<std::int64_t>(r, 1), static_cast<long long>(p.passedOver),
                    static_cast<long long>(p.older), display->painted[k].size());
        EXPECT_EQ(p.older, 0) << "tile " << k + 1;
        received += r;
        painted += p.pictures;
    }
    std::printf("all: %.1f %% of the pictures that arrived painted; the queues at most %d ms deep\n",
                100.0 * painted / std::max<std::int64_t>(received, 1), deepest);
    EXPECT_GT(received, 400);
    if (!qemtest::kUnderThreadSanitizer) {
        EXPECT_GE(painted * 100, received * 95);
    }
    EXPECT_LE(deepest, bc::PresentationPace::BoundMs);
}

// Watches a wall for a test of a tile that is not live: the other tiles'
// longest gap between two pictures they showed, and when the watched
// tile's words first held and first held no more after a time.
struct NotLiveWatch {
    explicit NotLiveWatch(size_t steady) : lastShownAt(steady, -1), longestGap(steady, 0), shown(steady, 0) {}

    // At each tick: the steady tiles' counts of pictures shown (shownOf(k)),
    // and the watched tile's words (saying: the words looked for).
    template <typename ShownOf, typename Saying>
    void Tick(qint64 now, ShownOf shownOf, const QString& words, const QString& loss, Saying saying)
    {
        for (size_t k = 0; k < shown.size(); ++k) {
            const std::int64_t count = shownOf(k);
            if (count != shown[k]) {
                if (lastShownAt[k] >= 0)
                    longestGap[k] = std::max(longestGap[k], now - lastShownAt[k]);
                lastShownAt[k] = now;
                shown[k] = count;
            }
        }
        if (from >= 0 && saidAt < 0 && saying(words)) {
            saidAt = now - from;
            said = words;
        }
        if (clearFrom >= 0 && clearedAt < 0 && words.isEmpty() && loss.isEmpty())
            clearedAt = now - clearFrom;
    }
    void ForgetGaps() { std::fill(longestGap.begin(), longestGap.end(), 0); }
    void PrintGaps() const
    {
        for (size_t k = 0; k < longestGap.size(); ++k)
            std::printf("steady tile %zu: longest gap between pictures %lld ms\n", k + 1,
                        static_cast<long long>(longestGap[k]));
    }
    // The words within 3 s, gone within 2 s, the steady tiles' pictures
    // without a gap (not under ThreadSanitizer, whose pace is its own).
    void CheckTimes() const
    {
        if (qemtest::kUnderThreadSanitizer)
            return;
        EXPECT_LE(saidAt, qemtest::Stretched(3s).count());
        EXPECT_LE(clearedAt, qemtest::Stretched(2s).count());
        for (size_t k = 0; k < longestGap.size(); ++k)
            EXPECT_LE(longestGap[k], qemtest::Stretched(100ms).count()) << "steady tile " << k + 1;
    }

    std::vector<qint64> lastShownAt, longestGap;
    std::vector<std::int64_t> shown;
    qint64 saidAt = -1;     // the words first held, from `from` on
    qint64 clearedAt = -1;  // they first held no more, from `clearFrom` on
    qint64 from = -1, clearFrom = -1;
    QString said;
};

// One channel of four whose engine sends a quarter of its pictures' rate
// for 10 s (its preview falls behind the channel) and then catches up: its
// tile says "SLOW: 6 OF 25 A SECOND" within 3 s (and, as it falls behind,
// how far), the words go within 2 s of the pictures coming at their rate
// and live again, the log says it once with the channel's name and address
// and once when it is over; the other tiles' pictures come without a gap.
TEST_F(ViewWallTest, ATileThatComesSlowlySaysSo)
{
    for (int i = 0; i < 3; ++i)
        Add("Steady" + std::to_string(i + 1), false, true);
    WallChannel& slow = Add("Slow", false, true);
    ASSERT_TRUE(RunUntil([&] { return EveryTileShows(5); }, 20s));
    ViewGLWidgetItem& tile = TileOf(slow);
    GuiWatchdog watchdog;
    NotLiveWatch watch(3);
    QElapsedTimer clock;
    clock.start();
    watchdog.OnTick([&](qint64) {
        watch.Tick(
            clock.elapsed(), [&](size_t k) { return display->GetPicturesShown(channels[k]->channel); },
            tile.LiveMessage(), tile.LossMessage(),
            [](const QString& words) { return words.startsWith(QLatin1String("SLOW: ")); });
    });
    RunLoop(1s);
    EXPECT_TRUE(tile.LiveMessage().isEmpty()) << tile.LiveMessage().toStdString();
    watch.ForgetGaps();
    QemLog::Capture capture;
    slow.engine.SetLivePace(0.25);
    watch.from = clock.elapsed();
    RunLoop(10s);
    const QString late = tile.LiveMessage();
    slow.engine.SetLivePace(1.0);
    slow.engine.CatchUpLive();
    watch.clearFrom = clock.elapsed();
    RunUntil([&] { return watch.clearedAt >= 0; }, 5s);
    RunLoop(500ms);

    std::printf("slow tile: \"%s\" after %lld ms; at the end of the slow 10 s \"%s\"; cleared %lld ms after the "
                "pictures came at their rate again\n",
                QString(watch.said).replace(QLatin1Char('\n'), QLatin1String(" - ")).toStdString().c_str(),
                static_cast<long long>(watch.saidAt),
                QString(late).replace(QLatin1Char('\n'), QLatin1String(" - ")).toStdString().c_str(),
                static_cast<long long>(watch.clearedAt));
    watch.PrintGaps();
    ASSERT_GE(watch.saidAt, 0) << "no words";
    int perSecond = 0;
    ASSERT_EQ(std::sscanf(watch.said.toStdString().c_str(), "SLOW: %d OF 25 A SECOND", &perSecond), 1)
        << watch.said.toStdString();
    EXPECT_GE(perSecond, 5);
    EXPECT_LE(perSecond, 8);
    EXPECT_TRUE(late.contains(QLatin1String(" S BEHIND LIVE"))) << late.toStdString();
    ASSERT_GE(watch.clearedAt, 0) << tile.LiveMessage().toStdString();
    EXPECT_TRUE(tile.LiveMessage().isEmpty()) << tile.LiveMessage().toStdString();
    watch.CheckTimes();
    // Said once, with the channel as its tile names it and its address, and
    // once when it was over.
    const std::string label = "Slow (" + slow.engine.TcpAddress() + ")";
    int begun = 0;
    for (const std::string& line : capture.OmekTexts(OmekLogWarning))
        begun += line.find(label) != std::string::npos && line.find("the tile says it is slow") != std::string::npos;
    EXPECT_EQ(begun, 1);
    EXPECT_TRUE(capture.HasPart(label + ": pictures at the stream's rate again"));
}

// One channel of four whose engine's preview pauses 5 s and goes on from
// where it was (5 s behind its channel), then catches up: while nothing
// comes the tile says NO PICTURE, once pictures come again "5 S BEHIND
// LIVE" within 3 s (measured against the channel's timecode in the
// engine's timeline report), the words go within 2 s of the pictures being
// live again, the log says it once with the channel's name and address
// and once when it is over; the other tiles' pictures come without a gap.
TEST_F(ViewWallTest, ATileBehindLiveSaysSo)
{
    for (int i = 0; i < 3; ++i)
        Add("Steady" + std::to_string(i + 1), false, true);
    WallChannel& paused = Add("Paused", false, true);
    ASSERT_TRUE(RunUntil([&] { return EveryTileShows(5); }, 20s));
    ViewGLWidgetItem& tile = TileOf(paused);
    GuiWatchdog watchdog;
    NotLiveWatch watch(3);
    QElapsedTimer clock;
    clock.start();
    QString duringPause;
    qint64 pausedAt = -1;
    watchdog.OnTick([&](qint64) {
        if (pausedAt >= 0 && duringPause.isEmpty())
            duringPause = tile.LossMessage();
        watch.Tick(
            clock.elapsed(), [&](size_t k) { return display->GetPicturesShown(channels[k]->channel); },
            tile.LiveMessage(), tile.LossMessage(),
            [](const QString& words) { return words.contains(QLatin1String(" S BEHIND LIVE")); });
    });
    // Live first: the channel's timecode runs and the tile keeps up.
    ASSERT_TRUE(RunUntil([&] { return paused.channel->GetSecondsBehindLive() == 0; }, 5s));
    RunLoop(1500ms);
    EXPECT_TRUE(tile.LiveMessage().isEmpty()) << tile.LiveMessage().toStdString();
    watch.ForgetGaps();
    QemLog::Capture capture;
    paused.engine.SetLivePace(0.0);
    pausedAt = clock.elapsed();
    RunLoop(5s);
    paused.engine.SetLivePace(1.0);
    watch.from = clock.elapsed();
    RunUntil([&] { return watch.saidAt >= 0; }, 6s);
    RunLoop(2s);
    const QString behind = tile.LiveMessage();
    paused.engine.CatchUpLive();
    watch.clearFrom = clock.elapsed();
    RunUntil([&] { return watch.clearedAt >= 0; }, 5s);
    RunLoop(500ms);

    std::printf("paused tile: \"%s\" while paused; \"%s\" %lld ms after the pause; cleared %lld ms after the "
                "preview caught up\n",
                QString(duringPause).replace(QLatin1Char('\n'), QLatin1String(" - ")).toStdString().c_str(),
                QString(watch.said).replace(QLatin1Char('\n'), QLatin1String(" - ")).toStdString().c_str(),
                static_cast<long long>(watch.saidAt), static_cast<long long>(watch.clearedAt));
    watch.PrintGaps();
    EXPECT_TRUE(duringPause.startsWith(QLatin1String("NO PICTURE"))) << duringPause.toStdString();
    ASSERT_GE(watch.saidAt, 0) << "no words";
    int seconds = 0;
    ASSERT_EQ(std::sscanf(watch.said.toStdString().c_str(), "%d S BEHIND LIVE", &seconds), 1)
        << watch.said.toStdString();
    EXPECT_GE(seconds, 4);
    EXPECT_LE(seconds, 6);
    EXPECT_TRUE(behind.contains(QLatin1String(" S BEHIND LIVE"))) << behind.toStdString();
    ASSERT_GE(watch.clearedAt, 0) << tile.LiveMessage().toStdString();
    watch.CheckTimes();
    const std::string label = "Paused (" + paused.engine.TcpAddress() + ")";
    int begun = 0;
    for (const std::string& line : capture.CoreTexts())
        begun += line.find(label) != std::string::npos && line.find("the tile says it is behind live") != std::string::npos;
    EXPECT_EQ(begun, 1);
    EXPECT_TRUE(capture.HasPart(label + ": the pictures are live again"));
}

// ---- A channel's day: the scripted engine's channel through the states a
// playout channel goes through (TestEngine::EnableScriptedChannel: status,
// timeline report and preview on one clock, the preview three pictures
// behind as an IBBP encoder's).

// The numbered loop at another frame rate: the sequence header's
// frame_rate_code (ISO/IEC 13818-2, 6.2.2.1: the low four bits of the byte
// after the picture sizes; 4 is 30000/1001, 7 is 60000/1001).
std::vector<std::string> NumberedPacketsAt(int frameRateCode)
{
    std::vector<std::string> packets = NumberedPackets();
    const std::string start("\0\0\1\xB3", 4);
    for (std::string& packet : packets)
        for (size_t at = packet.find(start); at != std::string::npos && at + 7 < packet.size();
             at = packet.find(start, at + 4))
            packet[at + 7] = static_cast<char>((packet[at + 7] & 0xF0) | frameRateCode);
    return packets;
}

using Scripted = qemtest::TestEngine::ScriptedState;
using Still = qemtest::TestEngine::StillKind;

Scripted Playing(const std::string& clip = "clip1", double speed = 1.0, const std::string& operation = "Play",
                 const std::string& display = std::string())
{
    Scripted state;
    state.operation = operation;
    state.display = display;
    state.clip = clip;
    state.speed = speed;
    return state;
}
Scripted Standing(const std::string& operation, const std::string& display, Still still,
                  const std::string& clip = "clip1")
{
    Scripted state = Playing(clip, 0.0, operation, display);
    state.still = still;
    return state;
}

// One tile's script: what its engine does when, and the words the tile is
// to say when (from `from` on, said within 3 s; after `to` gone within 2 s;
// any other word at any time is a false one).
struct DayScript {
    struct Step {
        qint64 atMs;
        std::function<void(qemtest::TestEngine&)> act;
    };
    // The words that may show from `from` to `to` (and as they clear), and
    // those that are to come.
    struct Words {
        qint64 from, to;
        std::function<bool(const QString&)> fits;
        std::function<bool(const QString&)> due;
        const char* what;
        // Once said, they stay until `to`.
        bool hold = false;
        qint64 saidAt = -1;
        // Ticks after they came, before `to`, without them; the last tick
        // after `to` with them.
        int gaps = 0;
        qint64 lastAt = -1;
    };
    std::string name;
    qemtest::TestEngine::ScriptedChannelSetup setup;
    std::vector<Step> steps;
    std::vector<Words> words;
    // What the watch saw: the first false word and when, the words seen.
    QString falseWord;
    qint64 falseAt = -1;
    int falseCount = 0;
};

bool SaysNoPicture(const QString& words)
{
    return words.startsWith(QLatin1String("NO PICTURE FOR "));
}

// Each line of the words says the pictures come slowly (perSecond of 25
// in low .. high) or lag (seconds in behindLow .. behindHigh).
bool SaysSlow(const QString& words, int low, int high, int behindLow, int behindHigh);

bool SaysBehind(const QString& words, int low, int high)
{
    int seconds = 0;
    for (const QString& line : words.split(QLatin1Char('\n')))
        if (std::sscanf(line.toStdString().c_str(), "%d S BEHIND LIVE", &seconds) == 1 && seconds >= low &&
            seconds <= high && line.endsWith(QLatin1String(" S BEHIND LIVE")))
            return true;
    return false;
}

bool SaysSlow(const QString& words, int low, int high, int behindLow, int behindHigh)
{
    for (const QString& line : words.split(QLatin1Char('\n'))) {
        int perSecond = 0;
        const bool slow = std::sscanf(line.toStdString().c_str(), "SLOW: %d OF 25 A SECOND", &perSecond) == 1 &&
                          perSecond >= low && perSecond <= high;
        if (!slow && (behindHigh <= 0 || !SaysBehind(line, behindLow, behindHigh)))
            return false;
    }
    return true;
}

// Nine channels on the wall, each through its part of a day at once,
// beside two busy threads: pauses whose still comes every picture, once a
// second or not at all; a stop with a still and an eject with nothing; a
// shuttle at 2x, -1x and 8x; cuts of an hour forward and back (a new clip
// or the same one's timecode jumping), spread over the state requests'
// cycle; midnight at 25, and at 59.94 with drop frame; and, as the words
// that must come, a preview that falls 5 s behind across midnight, one at
// 29.97 drop frame 3 s behind across midnight, and one that comes at a
// quarter of its rate. No tile says a word it should not at any of the
// watch's ticks (every 5 ms); the late and slow ones say theirs within 3 s
// and the figure is right.
TEST_F(ViewWallTest, ATilesWordsFollowItsChannelThroughTheDay)
{
    const std::int64_t day25 = std::int64_t{86400} * 25;
    const std::int64_t hour25 = std::int64_t{3600} * 25;
    auto setup = [](const std::string& name, std::int64_t start) {
        qemtest::TestEngine::ScriptedChannelSetup s;
        s.name = name;
        s.packets = NumberedPackets();
        s.startFrames = start;
        return s;
    };
    std::vector<DayScript> scripts(9);
    // Pauses: a still every picture, once a second, none.
    scripts[0].name = "Pause";
    scripts[0].setup = setup("Pause", 10 * hour25);
    scripts[0].steps = {
        {1000, [](auto& e) { e.ScriptChannel(Standing("Play", "PAUSE", Still::EveryPicture)); }},
        {3000, [](auto& e) { e.ScriptChannel(Playing()); }},
        {4500, [](auto& e) { e.ScriptChannel(Standing("Play", "PAUSE", Still::OncePerSecond)); }},
        {8500, [](auto& e) { e.ScriptChannel(Playing()); }},
        {9500, [](auto& e) { e.ScriptChannel(Standing("Play", "PAUSE", Still::None)); }},
        {13000, [](auto& e) { e.ScriptChannel(Playing()); }},
    };
    // Stop with a still, eject with nothing, then another clip.
    scripts[1].name = "Stop";
    scripts[1].setup = setup("Stop", 11 * hour25);
    scripts[1].steps = {
        {1000, [](auto& e) { e.ScriptChannel(Standing("Stop", "", Still::EveryPicture)); }},
        {3500, [](auto& e) { e.ScriptChannel(Playing()); }},
        {5500, [](auto& e) { e.ScriptChannel(Standing("Stop", "EJECT", Still::None, "")); }},
        {9500,
         [hour25](auto& e) {
             e.ScriptChannel(Playing("clip2"));
             e.ScriptCut("clip2", 15 * hour25);
         }},
    };
    // Shuttle: 2x, backwards at 1x, 8x.
    scripts[2].name = "Shuttle";
    scripts[2].setup = setup("Shuttle", 12 * hour25);
    scripts[2].steps = {
        {1000, [](auto& e) { e.ScriptChannel(Playing("clip1", 2.0, "Shuffle", "SHUTTLE 2X")); }},
        {4000, [](auto& e) { e.ScriptChannel(Playing("clip1", -1.0, "Play", "REVERSE")); }},
        {7000, [](auto& e) { e.ScriptChannel(Playing("clip1", 8.0, "Shuffle", "SHUTTLE 8X")); }},
        {11000, [](auto& e) { e.ScriptChannel(Playing()); }},
    };
    // Cuts of an hour, forward and back, a little later in the state
    // requests' cycle each time; every other one to a new clip.
    scripts[3].name = "Cuts";
    scripts[3].setup = setup("Cuts", 13 * hour25);
    for (int i = 0; i < 13; ++i)
        scripts[3].steps.push_back({600 + i * 1037, [i, hour25](qemtest::TestEngine& e) {
                                        const std::int64_t now = e.ScriptedChannelFrames();
                                        e.ScriptCut(i % 2 ? "clip1" : "clip" + std::to_string(i + 2),
                                                    now + (i % 4 < 2 ? hour25 : -hour25));
                                    }});
    // Midnight at 25, on time.
    scripts[4].name = "Midnight";
    scripts[4].setup = setup("Midnight", 0);
    scripts[4].steps = {{0, [day25](auto& e) { e.ScriptCut("clip1", day25 - 4 * 25); }}};
    // Midnight at 59.94 with drop frame, on time.
    scripts[5].name = "Drop 59.94";
    scripts[5].setup = setup("Drop 59.94", 0);
    scripts[5].setup.packets = NumberedPacketsAt(7);
    scripts[5].setup.rate = 60000.0 / 1001.0;
    scripts[5].setup.dropFrame = true;
    scripts[5].setup.tcType = "LTC";
    scripts[5].steps = {{0, [](auto& e) { e.ScriptCut("clip1", std::int64_t{17982} * 144 * 2 - 5 * 60); }}};
    // 5 s behind across midnight: the preview pauses 5 s (no picture
    // meanwhile), goes on 5 s late while the channel passes midnight, then
    // catches up.
    scripts[6].name = "Late";
    scripts[6].setup = setup("Late", 0);
    scripts[6].steps = {
        {0, [day25](auto& e) { e.ScriptCut("clip1", day25 - 9 * 25); }},
        {500, [](auto& e) { e.SetScriptedPreviewPace(0.0); }},
        {5500, [](auto& e) { e.SetScriptedPreviewPace(1.0); }},
        {12000, [](auto& e) { e.CatchUpScriptedPreview(); }},
    };
    // (While the preview stands still the picture falls behind until the
    // stream counts as lost.)
    scripts[6].words = {
        {500, 5500, [](const QString& w) { return SaysNoPicture(w) || SaysBehind(w, 1, 6); }, SaysNoPicture,
         "no picture"},
        {5500, 12000, [](const QString& w) { return SaysBehind(w, 4, 6); }, nullptr, "5 s behind", true},
    };
    // 3 s behind at 29.97 drop frame across midnight.
    scripts[7].name = "Late 29.97";
    scripts[7].setup = setup("Late 29.97", 0);
    scripts[7].setup.packets = NumberedPacketsAt(4);
    scripts[7].setup.rate = 30000.0 / 1001.0;
    scripts[7].setup.dropFrame = true;
    scripts[7].setup.tcType = "LTC";
    scripts[7].steps = {
        {0, [](auto& e) { e.ScriptCut("clip1", std::int64_t{17982} * 144 - 8 * 30); }},
        {500, [](auto& e) { e.SetScriptedPreviewPace(0.0); }},
        {3500, [](auto& e) { e.SetScriptedPreviewPace(1.0); }},
        {11000, [](auto& e) { e.CatchUpScriptedPreview(); }},
    };
    scripts[7].words = {
        {500, 3500, [](const QString& w) { return SaysNoPicture(w) || SaysBehind(w, 1, 4); }, SaysNoPicture,
         "no picture"},
        {3500, 11000, [](const QString& w) { return SaysBehind(w, 2, 4); }, nullptr, "3 s behind", true},
    };
    // A quarter of the rate, falling behind, then at the rate and caught up.
    scripts[8].name = "Slow";
    scripts[8].setup = setup("Slow", 14 * hour25);
    scripts[8].steps = {
        {1000, [](auto& e) { e.SetScriptedPreviewPace(0.25); }},
        {7000, [](auto& e) { e.CatchUpScriptedPreview(); }},
    };
    // (Slow words say the rate of the last second: as it comes back, more.)
    scripts[8].words = {
        {1000, 7000, [](const QString& w) { return SaysSlow(w, 1, 18, 1, 6); },
         [](const QString& w) { return w.startsWith(QLatin1String("SLOW: ")) && SaysSlow(w, 4, 9, 1, 6); },
         "slow", true},
    };
    const qint64 scriptMs = 14500;

    std::vector<std::unique_ptr<qemtest::TestEngine>> engines;
    std::vector<std::shared_ptr<bc::ViewChannelInfo>> infos;
    for (DayScript& script : scripts) {
        engines.push_back(std::make_unique<qemtest::TestEngine>());
        qemtest::TestEngine& engine = *engines.back();
        ASSERT_TRUE(engine.StartTcp());
        engine.SetStreamAnswer(viewgltest::Mpeg2StreamAnswer());
        engine.EnableScriptedChannel(script.setup);
        infos.push_back(std::make_shared<bc::ViewChannelInfo>(QString::fromStdString(engine.TcpAddress())));
        display->SlotAdd(infos.back());
        infos.back()->Start();
    }
    ASSERT_TRUE(RunUntil(
        [&] {
            for (const auto& info : infos)
                if (display->GetPicturesShown(info) < 5)
                    return false;
            return true;
        },
        20s));
    auto tileOf = [&](const std::shared_ptr<bc::ViewChannelInfo>& info) -> ViewGLWidgetItem& {
        for (const auto& item : display->GetItems())
            if (item->GetChannelInfo() == info)
                return *item;
        throw std::logic_error("no tile");
    };
    // Live and quiet before the day begins.
    RunLoop(1500ms);

    const qemtest::SpinningThreads busy(2);
    GuiWatchdog watchdog;
    QElapsedTimer clock;
    clock.start();
    std::vector<size_t> nextStep(scripts.size(), 0);
    watchdog.OnTick([&](qint64) {
        const qint64 now = clock.elapsed();
        for (size_t c = 0; c < scripts.size(); ++c) {
            DayScript& script = scripts[c];
            while (nextStep[c] < script.steps.size() && script.steps[nextStep[c]].atMs <= now)
                script.steps[nextStep[c]++].act(*engines[c]);
            const ViewGLWidgetItem& tile = tileOf(infos[c]);
            QString said = tile.LossMessage();
            if (said.isEmpty())
                said = tile.LiveMessage();
            for (DayScript::Words& words : script.words)
                if (words.hold && words.saidAt >= 0 && now < words.to && !words.fits(said))
                    ++words.gaps;
            if (said.isEmpty())
                continue;
            bool fits = false;
            for (DayScript::Words& words : script.words) {
                const bool within = now >= words.from && now < words.to + qemtest::Stretched(2s).count();
                if (within && words.fits(said)) {
                    fits = true;
                    if (words.saidAt < 0 && now < words.to && (!words.due || words.due(said)))
                        words.saidAt = now - words.from;
                    if (now >= words.to)
                        words.lastAt = now - words.to;
                }
            }
            if (!fits) {
                if (script.falseAt < 0) {
                    script.falseAt = now;
                    script.falseWord = said;
                }
                ++script.falseCount;
            }
        }
    });
    RunLoop(std::chrono::milliseconds(scriptMs));

    for (const DayScript& script : scripts) {
        std::printf("%-11s", script.name.c_str());
        for (const DayScript::Words& words : script.words)
            if (words.hold)
                std::printf(" %s after %lld ms (%d ticks without), gone %lld ms after it was over;", words.what,
                            static_cast<long long>(words.saidAt), words.gaps, static_cast<long long>(words.lastAt + 5));
            else
                std::printf(" %s after %lld ms;", words.what, static_cast<long long>(words.saidAt));
        if (script.falseAt >= 0)
            std::printf(" FALSE \"%s\" at %lld ms (%d ticks)",
                        QString(script.falseWord).replace(QLatin1Char('\n'), QLatin1String(" - ")).toStdString().c_str(),
                        static_cast<long long>(script.falseAt), script.falseCount);
        std::printf("\n");
        EXPECT_LT(script.falseAt, 0) << script.name << ": \"" << script.falseWord.toStdString() << "\" at "
                                     << script.falseAt << " ms";
        for (const DayScript::Words& words : script.words) {
            EXPECT_GE(words.saidAt, 0) << script.name << ": " << words.what;
            EXPECT_EQ(words.gaps, 0) << script.name << ": " << words.what << " did not stay";
            if (!qemtest::kUnderThreadSanitizer)
                EXPECT_LE(words.saidAt, qemtest::Stretched(3s).count()) << script.name << ": " << words.what;
        }
    }
    infos.clear();
}

}  // namespace
