// The GL multi-channel display and its channel tiles on Mesa: the layout and
// its order, the tile geometry, the meter scale, the texts' placement, the
// pulse, wheel and pointer handling, and a grabbed picture of four channels
// on test engines whose decoded frames, texts and meters are probed pixel by
// pixel.

#include "broadcast/view/ViewGLWidget.h"

#include "broadcast/view/ViewConfigHandler.h"
#include "broadcast/view/ViewGLWidgetItem.h"
#include "broadcast/view/ViewStreamManager.h"
#include "broadcast/view/tests/ChannelTestSupport.h"
#include "testing/common/TestSupport.h"
#include "testing/engine/MediaFixtures.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

using bc::ViewGLWidget;
using bc::ViewGLWidgetItem;
using viewgltest::TestChannel;

bc::ViewConfig& Config()
{
    return bc::ViewConfigHandler::Instance().GetConfig();
}

// The display with the buffer swap reachable: the tests paint into the back
// buffer and read it there.
class TestDisplay : public ViewGLWidget {
public:
    using ViewGLWidget::ViewGLWidget;
    using ViewGLWidget::setAutoBufferSwap;
};

class ViewGLWidgetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Config().mPreset.mItemsPerRow = 4;
        Config().mPreset.mClipName = true;
        Config().mPreset.mChannelMode = bc::ViewPreset::ChannelModeAuto;
        Config().mServiceMode = false;
        display = std::make_unique<TestDisplay>(nullptr, streams.GetShareWidget());
    }
    void TearDown() override
    {
        display.reset();
        channels.clear();
        streams.Shutdown();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void Show(int width, int height)
    {
        display->resize(width, height);
        display->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(display.get()));
    }

    // A channel (no engine behind the address) added to the display.
    std::shared_ptr<bc::ViewChannelInfo> Add(const QString& address)
    {
        auto channel = std::make_shared<bc::ViewChannelInfo>(address);
        display->SlotAdd(channel);
        return channel;
    }

    std::vector<QString> Order() const
    {
        std::vector<QString> addresses;
        for (const auto& item : display->GetItems())
            addresses.push_back(item->GetChannelInfo()->GetAddress());
        return addresses;
    }

    // Paints and reads the picture back from the back buffer. A paint with
    // a swap comes first: the renderer takes a new window size at a swap.
    QImage Grab()
    {
        display->updateGL();
        display->setAutoBufferSwap(false);
        display->updateGL();
        QImage image = display->grabFrameBuffer();
        display->setAutoBufferSwap(true);
        return image;
    }

    ViewGLWidgetItem& Tile(int index) { return *display->GetItems()[index]; }

    bc::ViewStreamManager& streams = bc::ViewStreamManager::Instance();
    std::unique_ptr<TestDisplay> display;
    std::vector<std::unique_ptr<TestChannel>> channels;
};

// Pixels of a rectangle of the image that satisfy pred.
int Count(const QImage& image, const QRect& rect, const std::function<bool(QRgb)>& pred)
{
    int count = 0;
    const QRect area = rect.intersected(image.rect());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            count += pred(image.pixel(x, y)) ? 1 : 0;
    return count;
}

bool Bright(QRgb p)
{
    return qRed(p) > 200 && qGreen(p) > 200 && qBlue(p) > 200;
}
bool Red(QRgb p)
{
    return qRed(p) > 180 && qGreen(p) < 80 && qBlue(p) < 80;
}
bool Lighter(QRgb p)
{
    return qGray(p) > 110;
}

TEST_F(ViewGLWidgetTest, FourPerRowAtAThousandPixels)
{
    Show(1000, 300);
    const QString addresses[] = {"tcp:127.0.0.1:5", "tcp:127.0.0.1:3", "tcp:127.0.0.1:1", "tcp:127.0.0.1:4",
                                 "tcp:127.0.0.1:2"};
    for (const QString& address : addresses)
        Add(address);
    EXPECT_EQ(Order(), (std::vector<QString>{"tcp:127.0.0.1:1", "tcp:127.0.0.1:2", "tcp:127.0.0.1:3",
                                             "tcp:127.0.0.1:4", "tcp:127.0.0.1:5"}));
    EXPECT_EQ(display->height(), 357) << "two rows of 178.57 pixels";
    EXPECT_EQ(Tile(0).GetRect(), QRectF(0, 0, 250, 250.0f * 10.0f / 14.0f));
    EXPECT_NEAR(Tile(3).GetRect().x(), 750.0, 1e-9);
    EXPECT_NEAR(Tile(4).GetRect().y(), 178.57143, 1e-4) << "the fifth tile starts the second row";

    // The tile geometry of 250 x 178.57143.
    const ViewGLWidgetItem& tile = Tile(0);
    EXPECT_NEAR(tile.GetHeaderRect().height(), 38.36, 0.005);
    EXPECT_NEAR(tile.GetPictureRect().height(), 119.20, 0.005);
    EXPECT_NEAR(tile.GetPictureRect().width(), 211.90, 0.005);
    EXPECT_NEAR(tile.GetPictureRect().x(), 17.55, 0.005) << "the side margin";
    EXPECT_NEAR(tile.GetInfoRect().y(), 38.36 + 119.20, 0.01);
    EXPECT_EQ(tile.GetBar(0).left, 9.0);
    EXPECT_EQ(tile.GetBar(0).right, 9.0) << "a meter pitch of 1 pixel";
    EXPECT_EQ(tile.GetBar(7).left, 16.0);
    EXPECT_EQ(tile.GetBar(8).left, 229.0);
    EXPECT_EQ(tile.GetBar(15).left, 236.0);
    EXPECT_NEAR(tile.GetBar(3).top, 38.36, 0.005);
    EXPECT_NEAR(tile.GetBar(3).height, 119.20, 0.005);
    EXPECT_NEAR(tile.GetCloseButtonRect().width(), 9.36, 1e-9);
    EXPECT_NEAR(tile.GetCloseButtonRect().x(), 250 - 9.36 - 8, 1e-9);

    // Removing a channel no tile shows changes nothing; a known one relays.
    auto stranger = std::make_shared<bc::ViewChannelInfo>(QStringLiteral("tcp:127.0.0.1:9"));
    display->SlotRemove(stranger);
    EXPECT_EQ(display->GetItems().size(), 5);
    display->SlotRemove(display->GetItems()[4]->GetChannelInfo());
    EXPECT_EQ(display->GetItems().size(), 4);
    EXPECT_EQ(display->height(), 179);
}

TEST_F(ViewGLWidgetTest, RowsFollowTheTilesPerRowAndAddressOrder)
{
    Config().mPreset.mItemsPerRow = 3;
    Show(700, 300);
    Add("tcp:b:4711");
    Add("tcp:a:4711");
    Add("tcp:c:4711");
    const int row = static_cast<int>(700.0f / 3.0f * 10.0f / 14.0f + 0.5f);
    EXPECT_EQ(display->height(), row);
    Add("tcp:B:4711");
    EXPECT_EQ(display->height(), static_cast<int>(2 * (700.0f / 3.0f * 10.0f / 14.0f) + 0.5f));
    EXPECT_EQ(Order(), (std::vector<QString>{"tcp:B:4711", "tcp:a:4711", "tcp:b:4711", "tcp:c:4711"}))
        << "by character code: upper case first";
    EXPECT_EQ(Tile(0).GetRect().topLeft(), QPointF(0, 0)) << "the new tile takes its place in address order";
}

TEST_F(ViewGLWidgetTest, PointerFindsSelectsAndHoversTiles)
{
    Config().mPreset.mItemsPerRow = 2;
    Show(800, 300);
    Add("tcp:a:1");
    Add("tcp:b:1");
    EXPECT_EQ(display->GetItemAt(QPointF(500, 10)), display->GetItems()[1]);
    EXPECT_EQ(display->GetItemAt(QPointF(10, 900)), nullptr);
    EXPECT_EQ(display->SelectItemAt(QPointF(10, 10)), display->GetItems()[0]);
    EXPECT_TRUE(Tile(0).IsSelected());
    EXPECT_FALSE(Tile(1).IsSelected());
    EXPECT_EQ(display->SelectItemAt(QPointF(10, 900)), nullptr);
    EXPECT_FALSE(Tile(0).IsSelected());
    Tile(1).SetSelected(false, true);
    EXPECT_TRUE(Tile(1).IsSelected()) << "toggled";

    const QPointF close = Tile(1).GetCloseButtonRect().center();
    auto move = [&](const QPointF& point) {
        QMouseEvent event(QEvent::MouseMove, point, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(display.get(), &event);
    };
    Config().mPreset.mChannelMode = bc::ViewPreset::ChannelModeAuto;
    move(close);
    EXPECT_FALSE(Tile(1).IsCloseHover()) << "no close button in auto mode";
    Config().mPreset.mChannelMode = bc::ViewPreset::ChannelModeCustomized;
    move(close);
    EXPECT_TRUE(Tile(1).IsCloseHover());
    move(QPointF(10, 10));
    EXPECT_TRUE(Tile(1).IsCloseHover()) << "only the tile under the pointer changes";
    move(close + QPointF(-50, 30));
    EXPECT_FALSE(Tile(1).IsCloseHover());
}

// In the customized mode every tile shows its close button, the one under
// the pointer in its hover image; the automatic mode shows none. Tiles of
// one row sit at whole-pixel offsets, so their buttons' pixels compare
// exactly.
TEST_F(ViewGLWidgetTest, CloseButtonsShowTheirHoverState)
{
    Show(800, 300);
    for (const char* address : {"tcp:a:1", "tcp:b:1", "tcp:c:1"})
        Add(address);
    auto button = [&](const QImage& image, int tile) {
        return image.copy(Tile(tile).GetCloseButtonRect().toAlignedRect());
    };
    const QImage automatic = Grab();
    Config().mPreset.mChannelMode = bc::ViewPreset::ChannelModeCustomized;
    Tile(1).SetCloseHover(true);
    const QImage customized = Grab();
    EXPECT_NE(button(customized, 0), button(automatic, 0)) << "the button is drawn";
    EXPECT_EQ(button(customized, 0), button(customized, 2)) << "both from the close image";
    EXPECT_NE(button(customized, 1), button(customized, 0)) << "the hovered one from the hover image";
    Tile(1).SetCloseHover(false);
    EXPECT_EQ(button(Grab(), 1), button(customized, 0));
}

TEST_F(ViewGLWidgetTest, WheelStepsForTheZoomSlider)
{
    Show(400, 300);
    QSignalSpy spy(display.get(), &ViewGLWidget::SignalChangeSliderValue);
    auto wheel = [&](int delta) {
        QWheelEvent event(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(display.get(), &event);
    };
    const struct {
        int delta, steps;
    } table[] = {{120, 1}, {-240, -2}, {60, 0}, {-119, 0}, {360, 3}};
    for (const auto& row : table) {
        spy.clear();
        Config().mMouseWheelZoom = true;
        wheel(row.delta);
        ASSERT_EQ(spy.size(), 1) << row.delta;
        EXPECT_EQ(spy[0][0].toInt(), row.steps) << row.delta;
    }
    spy.clear();
    Config().mMouseWheelZoom = false;
    wheel(120);
    EXPECT_EQ(spy.size(), 0) << "zoom by wheel is off";
}

TEST(ViewGLWidgetItemStatic, PulseFactorSwingsBetween100And125)
{
    const struct {
        QTime time;
        int factor;
    } table[] = {{QTime(0, 0, 0, 0), 100},    {QTime(0, 0, 0, 999), 124}, {QTime(0, 0, 1, 0), 125},
                 {QTime(0, 0, 1, 500), 112},  {QTime(0, 0, 1, 999), 100}, {QTime(12, 30, 2, 400), 110},
                 {QTime(23, 59, 59, 40), 124}};
    for (const auto& row : table)
        EXPECT_EQ(ViewGLWidgetItem::PulseFactor(row.time), row.factor) << row.time.toString("ss.zzz").toStdString();
    for (int ms = 0; ms < 2000; ms += 7) {
        const int factor = ViewGLWidgetItem::PulseFactor(QTime(0, 0, ms / 1000, ms % 1000));
        EXPECT_GE(factor, 100);
        EXPECT_LE(factor, 125);
    }
}

TEST(ViewGLWidgetItemStatic, ClipNamesAndTextPlacement)
{
    EXPECT_EQ(ViewGLWidgetItem::ClipLabel("/media/news/clip01"), "/news/clip01");
    EXPECT_EQ(ViewGLWidgetItem::ClipLabel("/MEDIA/news/clip01"), "/MEDIA/news/clip01") << "case-sensitive";
    EXPECT_EQ(ViewGLWidgetItem::ClipLabel("news/media/clip"), "news/media/clip");
    EXPECT_EQ(ViewGLWidgetItem::ClipLabel(""), "");

    using Align = ViewGLWidgetItem::Align;
    // A box at (10, 20) of 100 x 30, a text 40 wide, a font 12 high.
    EXPECT_EQ(ViewGLWidgetItem::TextOrigin(10, 20, 100, 30, 40, 0, 12, Align::Left), QPoint(10, 41));
    EXPECT_EQ(ViewGLWidgetItem::TextOrigin(10, 20, 100, 30, 40, 0, 12, Align::Right), QPoint(70, 41));
    EXPECT_EQ(ViewGLWidgetItem::TextOrigin(10, 20, 100, 30, 40, 0, 12, Align::Centre), QPoint(37, 41));
    // With a trailing star of 6 pixels in the 40: the rest is centred, the
    // star sticks out to the right.
    EXPECT_EQ(ViewGLWidgetItem::TextOrigin(10, 20, 100, 30, 40, 6, 12, Align::Centre), QPoint(40, 41));
}

TEST_F(ViewGLWidgetTest, MeterSegmentsAtMinus18AndZeroDecibels)
{
    Show(400, 300);
    Add("tcp:a:1");
    const ViewGLWidgetItem& tile = Tile(0);
    const double h = 120.0;
    const double minus18 = std::pow(10.0, -18.0 / 20.0);

    const auto at18 = tile.MeterSegments(minus18, h);
    ASSERT_EQ(at18.size(), 41u) << "offsets 0, 3, ..., 120";
    for (const auto& segment : at18) {
        // Lit when the segment's lower edge lies below half height.
        const bool lowerEdgeBelowHalf = h - (segment.offset + 3) < h / 2;
        EXPECT_EQ(segment.lit, lowerEdgeBelowHalf) << segment.offset;
    }

    for (const auto& segment : tile.MeterSegments(1.0, h)) {
        EXPECT_TRUE(segment.lit) << segment.offset;
        const double top = (h - segment.offset) / h;  // position of the top edge
        const int expected = top >= std::sqrt(0.5) ? 2 : top >= 0.5 ? 1 : 0;
        EXPECT_EQ(segment.colourClass, expected) << segment.offset;
    }
    for (const auto& segment : tile.MeterSegments(0.0, h))
        EXPECT_FALSE(segment.lit);
    EXPECT_TRUE(tile.MeterSegments(1.0, 0.0).empty());

    QemCore::AudioPeaks peaks;
    EXPECT_EQ(ViewGLWidgetItem::DrawnBars(peaks), 16);
    peaks.channelCount = 8;
    EXPECT_EQ(ViewGLWidgetItem::DrawnBars(peaks), 8) << "bars 0 to 7 only";
    peaks.channelCount = 40;
    EXPECT_EQ(ViewGLWidgetItem::DrawnBars(peaks), 16);
    peaks.channelCount = -1;
    EXPECT_EQ(ViewGLWidgetItem::DrawnBars(peaks), 0);
    peaks.channelLevels[0] = 6.0;  // above the record's ceiling
    EXPECT_DOUBLE_EQ(tile.LevelAmplitude(peaks, 0), 1.0);
    peaks.channelLevels[1] = std::nan("");
    EXPECT_LT(tile.LevelAmplitude(peaks, 1), 1e-9) << "not a number counts as silence";
}

// A channel state with two storage entries and the reference sync.
std::vector<std::string> Storage(std::vector<std::string> state)
{
    state.push_back("statusstorageinfo=[1000,400,2000,900],statusrefsync=1");
    return state;
}

// Four channels on test engines, two per row on a 1000-pixel display: two
// play flat raw pictures of their own colour, one MPEG-2 pictures with two
// MPEG audio streams, one is free. The grabbed picture shows every decoded
// frame in its tile with the texts, the border, the meters (of the audio the
// peaks thread measured, and of a level record with known levels), the clip
// name and, on request, the debug overlay and the close buttons.
TEST_F(ViewGLWidgetTest, FourChannelsOnScreen)
{
    Config().mPreset.mItemsPerRow = 2;
    Show(1000, 714);
    struct Spec {
        std::vector<std::string> state;
        std::uint8_t y, cb, cr;
    };
    const Spec specs[] = {
        {viewgltest::PlayingState("Alpha"), 145, 54, 34},   // green
        {Storage(viewgltest::PlayingState("Bravo")), 41, 240, 110},  // blue, two storage entries
        {{"state=Free", "sichannelname=\"Charlie\""}, 0, 0, 0},
    };
    for (const Spec& spec : specs)
        channels.push_back(std::make_unique<TestChannel>(spec.state, 640, 480, spec.y, spec.cb, spec.cr));
    // Delta: grey MPEG-2 pictures, a 1 kHz tone at -12 dB in both channels
    // of both audio streams (channels 0 to 3).
    channels.push_back(std::make_unique<TestChannel>(viewgltest::PlayingState("Delta"),
                                                     qemtest::Mpeg2PreviewPackets(640, 480, 12),
                                                     viewgltest::Mpeg2StreamAnswer()));
    for (const auto& test : channels) {
        display->SlotAdd(test->channel);
        test->channel->Start();
    }
    ASSERT_EQ(display->GetItems().size(), 4);
    // The tiles follow the addresses (the engines' ports); find each one's.
    auto tileOf = [&](int channel) -> ViewGLWidgetItem& {
        for (const auto& item : display->GetItems())
            if (item->GetChannelInfo() == channels[channel]->channel)
                return *item;
        throw std::logic_error("no tile");
    };
    auto hasPicture = [&](int channel) {
        auto consumers = tileOf(channel).GetTextureConsumers();
        QemGui::TextureData* texture = nullptr;
        return !consumers.isEmpty() && consumers[0].SelectLatest(&texture);
    };
    auto hasLevels = [&](int channel) {
        auto consumers = tileOf(channel).GetAudioPeakConsumers();
        QemCore::AudioPeaks* peaks = nullptr;
        return !consumers.isEmpty() && consumers[0].SelectLatest(&peaks) && peaks && peaks->channelLevels[0] > -100.0;
    };
    // The display's own timers paint and refresh the channels meanwhile.
    ASSERT_TRUE(viewgltest::WaitFor([&] {
        return channels[0]->InUse() && channels[1]->InUse() && channels[3]->InUse() &&
               !channels[2]->channel->IsBuilding() && hasPicture(0) && hasPicture(1) && hasPicture(3) &&
               hasLevels(3) && tileOf(0).GetChannelInfo()->GetTimecodeText() == "10:20:30:04";
    }));
    EXPECT_TRUE(tileOf(2).GetTextureConsumers().isEmpty()) << "a channel not in use fetches nothing";

    // Levels for Alpha: channel 0 at 0 dB, channel 1 at -18 dB, the rest
    // silent. (The peaks thread would publish them; here the test does.)
    ViewGLWidgetItem& alpha = tileOf(0);
    ASSERT_EQ(alpha.GetAudioPeakConsumers().size(), 1);
    QemCore::DataPoolProducer<QemCore::AudioPeaksPool> levels(alpha.GetAudioPeakConsumers()[0].GetPool());
    QemCore::AudioPeaks* record = nullptr;
    ASSERT_TRUE(levels.SelectNext(&record, nullptr));
    record->channelLevels[0] = 0.0;
    record->channelLevels[1] = -18.0;
    ASSERT_TRUE(levels.Commit(1));

    const QImage image = Grab();
    for (int c : {0, 1}) {
        const QPoint centre = tileOf(c).GetPictureRect().center().toPoint();
        EXPECT_LE(viewgltest::Distance(image.pixel(centre), channels[c]->colour), 3)
            << "decoded frame of channel " << c << " at " << centre.x() << "," << centre.y();
    }
    EXPECT_EQ(viewgltest::Distance(image.pixel(tileOf(2).GetPictureRect().center().toPoint()), Qt::black), 0)
        << "no picture while the channel is not in use";
    // Delta shows one of its flat grey MPEG-2 pictures (luma 16 + 23 n).
    const QRgb grey = image.pixel(tileOf(3).GetPictureRect().center().toPoint());
    bool onePicture = false;
    for (int n = 0; n < 12; ++n) {
        const int level = (qemtest::FixtureLuma(n) - 16) * 255 / 219;
        onePicture = onePicture || viewgltest::Distance(grey, QColor(level, level, level)) <= 4;
    }
    EXPECT_TRUE(onePicture) << qRed(grey) << "," << qGreen(grey) << "," << qBlue(grey);

    // Header texts: the channel names in white over the header.
    for (int c = 0; c < 4; ++c)
        EXPECT_GT(Count(image, tileOf(c).GetHeaderRect().toRect(), Bright), 20) << "name of channel " << c;
    // The timecode below the picture.
    EXPECT_GT(Count(image, alpha.GetInfoRect().toRect(), Lighter), 20);
    // The clip name "/news/clip01" in white in the picture's lower right.
    const QRectF picture = alpha.GetPictureRect();
    const QRect clipBox(static_cast<int>(picture.center().x()), static_cast<int>(picture.bottom()) - 40,
                        static_cast<int>(picture.width() / 2), 40);
    EXPECT_GT(Count(image, clipBox, Bright), 10);

    // Borders: the active channel's in its operation's blue (dimmed by the
    // pulse), the free channel's dark grey.
    const QRectF a = alpha.GetRect();
    const QRgb activeBorder = image.pixel(static_cast<int>(a.x()) + 3, static_cast<int>(a.y()) + 40);
    EXPECT_GT(qBlue(activeBorder), 150);
    EXPECT_LT(qRed(activeBorder), 20);
    const QRectF free = tileOf(2).GetRect();
    EXPECT_EQ(viewgltest::Distance(image.pixel(static_cast<int>(free.x()) + 3, static_cast<int>(free.y()) + 40),
                                   QColor(23, 23, 23)),
              0);

    // Meters: bar 0 (0 dB) lit to the top, red there and blue at the bottom;
    // bar 1 (-18 dB) unlit at the top, lit at the bottom; bar 2 and the right
    // side unlit.
    auto segmentOf = [&](const ViewGLWidgetItem& tile, int bar, bool top) {
        const ViewGLWidgetItem::Bar& b = tile.GetBar(bar);
        const int d = static_cast<int>(b.height);
        const int offset = top ? 0 : (d - 6) / 3 * 3;
        return image.pixel(static_cast<int>(b.left), static_cast<int>(b.top + offset + 1.0));
    };
    auto segment = [&](int bar, bool top) { return segmentOf(alpha, bar, top); };
    const QColor red(255, 0, 0), blue(12, 152, 222), unlit(98, 102, 114);
    ASSERT_GE(alpha.GetBar(0).right - alpha.GetBar(0).left, 1.0) << "bars wide enough to see";
    EXPECT_EQ(viewgltest::Distance(segment(0, true), red), 0);
    EXPECT_EQ(viewgltest::Distance(segment(0, false), blue), 0);
    EXPECT_EQ(viewgltest::Distance(segment(1, true), unlit), 0);
    EXPECT_EQ(viewgltest::Distance(segment(1, false), blue), 0);
    EXPECT_EQ(viewgltest::Distance(segment(2, false), unlit), 0);
    EXPECT_EQ(viewgltest::Distance(segment(8, false), unlit), 0);
    // Delta's tone (about -12 dB) lights channels 0 to 3 to below the top;
    // its other channels stay unlit.
    for (int bar = 0; bar < 4; ++bar) {
        EXPECT_EQ(viewgltest::Distance(segmentOf(tileOf(3), bar, false), blue), 0) << "Delta bar " << bar;
        EXPECT_EQ(viewgltest::Distance(segmentOf(tileOf(3), bar, true), unlit), 0) << "Delta bar " << bar;
    }
    EXPECT_EQ(viewgltest::Distance(segmentOf(tileOf(3), 4, false), unlit), 0);
    // Bravo has no record yet: all its bars unlit.
    const ViewGLWidgetItem::Bar& bravoBar = tileOf(1).GetBar(0);
    EXPECT_EQ(viewgltest::Distance(image.pixel(static_cast<int>(bravoBar.left), static_cast<int>(bravoBar.top + 1.0)),
                                   unlit),
              0);

    // No debug overlay, no frame rate, no close buttons so far.
    const QRect fpsArea(200, 140, 300, 70);
    EXPECT_EQ(Count(image, fpsArea, Red), 0);
    const QPoint close = alpha.GetCloseButtonRect().center().toPoint();
    EXPECT_FALSE(Bright(image.pixel(close)));

    // The service mode shows the frame rate and the red overlay; the
    // customized mode the close buttons; without the clip-name switch the
    // clip name goes.
    ASSERT_TRUE(viewgltest::WaitFor([&] { return display->GetFps() > 0; }, 5000));
    EXPECT_LE(display->GetFps(), 41) << "at most 40 paints a second, and a few of the test's own";
    Config().mServiceMode = true;
    Config().mPreset.mChannelMode = bc::ViewPreset::ChannelModeCustomized;
    Config().mPreset.mClipName = false;
    const QImage service = Grab();
    EXPECT_GT(Count(service, fpsArea, Red), 50) << "Fps: n";
    // Overlay rows are a quarter header high: sync and server time, then
    // total and available of every storage entry.
    auto overlayRow = [&](int channel, int row) {
        const QRectF picture = tileOf(channel).GetPictureRect();
        const int g = static_cast<int>(tileOf(channel).GetHeaderRect().height() / 4.0);
        // The capitals of a row's label, below the descenders of the row
        // above and left of where the frame rate is drawn.
        return Count(service, QRect(static_cast<int>(picture.x()), static_cast<int>(picture.y()) + row * g + 6, 150, 8),
                     Red);
    };
    for (int row = 0; row < 6; ++row)
        EXPECT_GT(overlayRow(1, row), 20) << "row " << row << " of the channel with two storage entries";
    EXPECT_EQ(overlayRow(1, 6), 0);
    EXPECT_GT(overlayRow(3, 1), 20);
    EXPECT_EQ(overlayRow(3, 2), 0) << "no storage rows without storage entries";
    EXPECT_TRUE(Bright(service.pixel(close))) << "the close button (drawn without its picture)";
    EXPECT_EQ(Count(service, clipBox, Bright), 0);
    EXPECT_GT(display->GetFrameCount() + display->GetFps(), 0);
}

// Channels from test engines at the given rates, shown in one row: each
// tile draws every picture its engine sends, by the display's own counters.
// The figure is compared with the pictures the engine sent in the same
// time, so a loaded machine whose engines fall behind does not fail it. The
// bound is loose (10 %) for the same reason, unless QEM_VIEW_STRICT_RATES
// is set (2 %, on CPUs that keep up), and so is the share of the pictures
// the display passed over (10 %; 2 %, and 0.2 % for eight channels at 25
// and 29.97); the schedule's own test and the benchmark give the tight
// figures. Either bound is far above what a
// display capped below the channels' rate shows.
class ViewGLWidgetRateTest : public ViewGLWidgetTest {
protected:
    // strict: with QEM_VIEW_STRICT_RATES, the share of the pictures sent
    // that the display may pass over at most (a newer picture replaced
    // them in a tile's textures before a paint drew them), all channels
    // together.
    void ShowEveryPicture(const std::vector<double>& rates, int perRow = 0, double strict = 0.02)
    {
        const int count = static_cast<int>(rates.size());
        perRow = perRow > 0 ? perRow : count;
        Config().mPreset.mItemsPerRow = perRow;
        Show(300 * perRow, 220 * ((count + perRow - 1) / perRow));
        for (const double rate : rates) {
            channels.push_back(std::make_unique<TestChannel>(viewgltest::PlayingState("Rate"), 320, 240));
            channels.back()->engine.SetStreamRate(rate);
            display->SlotAdd(channels.back()->channel);
            channels.back()->channel->Start();
        }
        // Measured from a second after every tile's first pictures: the
        // schedule has the channels' intervals by then.
        ASSERT_TRUE(viewgltest::WaitFor([&] {
            for (const auto& test : channels)
                if (display->GetPicturesShown(test->channel) < 5)
                    return false;
            return true;
        }));
        RunLoop(1000);
        std::vector<std::int64_t> shown0, passed0, sent0;
        for (const auto& test : channels) {
            shown0.push_back(display->GetPicturesShown(test->channel));
            passed0.push_back(display->GetPicturesPassedOver(test->channel));
            sent0.push_back(static_cast<std::int64_t>(test->engine.PacketsSent()));
        }
        const int wakeups0 = display->GetPictureWakeups();
        const int paints0 = display->GetPaintedTicks();
        QElapsedTimer clock;
        clock.start();
        RunLoop(4000);
        const double seconds = static_cast<double>(clock.nsecsElapsed()) * 1e-9;
        const bool strictRates = std::getenv("QEM_VIEW_STRICT_RATES") != nullptr;
        const double bound = strictRates ? 0.98 : 0.9;
        double shownAll = 0.0, sentAll = 0.0, passedAll = 0.0;
        for (size_t k = 0; k < channels.size(); ++k) {
            const double shown =
                static_cast<double>(display->GetPicturesShown(channels[k]->channel) - shown0[k]) / seconds;
            const double sent =
                static_cast<double>(static_cast<std::int64_t>(channels[k]->engine.PacketsSent()) - sent0[k]) / seconds;
            const double passed =
                static_cast<double>(display->GetPicturesPassedOver(channels[k]->channel) - passed0[k]) / seconds;
            std::printf("channel at %.2f a second: sent %.2f, shown %.2f, passed over %.2f pictures a second\n",
                        rates[k], sent, shown, passed);
            shownAll += shown;
            sentAll += sent;
            passedAll += passed;
            // Each picture is shown or passed over once: since the start
            // the display counted no more of them than the engine sent
            // (counted first, so a picture sent in between only adds to
            // the engine's side). Within the window the display may count
            // more than were sent in it: the pictures the pace and the
            // decoder held at its start.
            const std::int64_t counted = display->GetPicturesShown(channels[k]->channel) +
                                         display->GetPicturesPassedOver(channels[k]->channel);
            EXPECT_LE(counted, static_cast<std::int64_t>(channels[k]->engine.PacketsSent()))
                << "a picture is shown or passed over once, channel at " << rates[k];
            if (qemtest::kUnderThreadSanitizer)
                continue;
            EXPECT_GE(shown, bound * sent) << "channel at " << rates[k];
            EXPECT_GT(sent, 0.8 * rates[k]) << "the engine keeps its rate";
        }
        std::printf("all channels: %.3f %% of the pictures sent shown, %.3f %% passed over\n",
                    100.0 * shownAll / sentAll, 100.0 * passedAll / sentAll);
        if (!qemtest::kUnderThreadSanitizer) {
            EXPECT_LE(passedAll, (strictRates ? strict : 0.1) * sentAll) << "the display's own losses";
        }
        std::printf("%.1f paints a second, %.1f picture wake-ups a second\n",
                    static_cast<double>(display->GetPaintedTicks() - paints0) / seconds,
                    static_cast<double>(display->GetPictureWakeups() - wakeups0) / seconds);
        EXPECT_GT(display->GetPictureWakeups(), wakeups0) << "pictures wake the display";
    }
    // The program's own event loop (the test library's waits sleep 10 ms
    // between their rounds of events).
    static void RunLoop(int ms)
    {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    }
};

TEST_F(ViewGLWidgetRateTest, ChannelsAt25And2997And50ShowEveryPicture)
{
    ShowEveryPicture({25.0, 29.97, 50.0});
    EXPECT_GT(display->GetSkippedTicks(), 0) << "ticks without anything new paint nothing";
}

// Four channels a hair slower than the 60 Hz screen: paints one refresh
// apart at most, each channel's pictures all shown.
TEST_F(ViewGLWidgetRateTest, FourChannelsAt5994ShowEveryPicture)
{
    ShowEveryPicture({59.94, 59.94, 59.94, 59.94});
}

// Eight channels at 25 and eight at 29.97 (of one server, their own
// phases), two rows of four: within 0.2 % of every picture on CPUs that
// keep up.
TEST_F(ViewGLWidgetRateTest, EightChannelsAt25ShowEveryPicture)
{
    ShowEveryPicture(std::vector<double>(8, 25.0), 4, 0.002);
}

TEST_F(ViewGLWidgetRateTest, EightChannelsAt2997ShowEveryPicture)
{
    ShowEveryPicture(std::vector<double>(8, 29.97), 4, 0.002);
}

// A rebuilt channel: its tile keeps its consumers (the channel's media and
// pools stay) and shows the new interface's frames.
TEST_F(ViewGLWidgetTest, RebuiltChannelShowsItsNewFrames)
{
    Show(600, 300);
    channels.push_back(std::make_unique<TestChannel>(viewgltest::PlayingState("Alpha"), 640, 480, 145, 54, 34));
    auto channel = channels.back()->channel;
    display->SlotAdd(channel);
    channel->Start();
    ViewGLWidgetItem& tile = Tile(0);
    auto picture = [&] {
        auto consumers = tile.GetTextureConsumers();
        QemGui::TextureData* texture = nullptr;
        return !consumers.isEmpty() && consumers[0].SelectLatest(&texture);
    };
    ASSERT_TRUE(viewgltest::WaitFor(picture));
    const auto* oldPool = tile.GetTextureConsumers()[0].GetPool();
    const auto oldInterface = channel->GetClientInterface();

    // The engine drops the connection: the refresh fails and the channel
    // builds a new client interface; the display's paints go on meanwhile.
    channels.back()->engine.DropNextRequest();
    ASSERT_TRUE(viewgltest::WaitFor([&] {
        const auto current = channel->GetClientInterface();
        return current && current != oldInterface && channels.back()->InUse() && picture();
    }));
    EXPECT_EQ(tile.GetTextureConsumers()[0].GetPool(), oldPool);
    const QImage image = Grab();
    EXPECT_LE(viewgltest::Distance(image.pixel(tile.GetPictureRect().center().toPoint()), channels.back()->colour), 3);
}

// How many quadrants of a tile's picture show the test pattern variant
// (each quadrant probed at its centre, as the picture area stretches it).
int PatternQuadrantsShown(const QImage& image, const ViewGLWidgetItem& tile, int variant)
{
    const QRectF picture = tile.GetPictureRect();
    int shown = 0;
    for (int q = 0; q < 4; ++q) {
        double fx = 0.0, fy = 0.0;
        qemtest::PatternProbe(q, fx, fy);
        const QPoint at(static_cast<int>(picture.x() + fx * picture.width()),
                        static_cast<int>(picture.y() + fy * picture.height()));
        const qemtest::YCbCr c = qemtest::PatternColour(variant, q);
        if (viewgltest::Distance(image.pixel(at), viewgltest::DecodedColour(c.y, c.cb, c.cr)) <= 12)
            ++shown;
    }
    return shown;
}

// Channels that send MPEG-2 previews of 352 x 288, 720 x 576, 1280 x 720
// and 1920 x 1080 each show their whole picture in their tile: every
// quadrant of the test pattern in its place.
TEST_F(ViewGLWidgetTest, EveryPreviewSizeIsShownWhole)
{
    Config().mPreset.mItemsPerRow = 2;
    Show(1000, 714);
    const QSize sizes[] = {{352, 288}, {720, 576}, {1280, 720}, {1920, 1080}};
    for (const QSize& size : sizes)
        channels.push_back(std::make_unique<TestChannel>(
            viewgltest::PlayingState(std::to_string(size.width())),
            qemtest::PatternPreviewPackets(size.width(), size.height(), 12), viewgltest::Mpeg2StreamAnswer()));
    for (const auto& test : channels) {
        display->SlotAdd(test->channel);
        test->channel->Start();
    }
    auto tileOf = [&](int channel) -> ViewGLWidgetItem& {
        for (const auto& item : display->GetItems())
            if (item->GetChannelInfo() == channels[channel]->channel)
                return *item;
        throw std::logic_error("no tile");
    };
    int shown[4] = {};
    const bool all = viewgltest::WaitFor(
        [&] {
            const QImage image = Grab();
            bool every = true;
            for (int c = 0; c < 4; ++c) {
                shown[c] = PatternQuadrantsShown(image, tileOf(c), 0);
                every = every && shown[c] == 4;
            }
            return every;
        },
        20000);
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(shown[c], 4) << sizes[c].width() << " x " << sizes[c].height();
    EXPECT_TRUE(all);
    for (int c = 0; c < 4; ++c)
        EXPECT_TRUE(tileOf(c).PictureMessage().isEmpty());
}

// A channel whose preview changes from 720 x 576 to 1920 x 1080 while it
// runs keeps showing pictures: those of the new size (another pattern
// variant) reach the tile, one after another.
TEST_F(ViewGLWidgetTest, PictureSizeChangeMidStreamKeepsShowingPictures)
{
    Show(600, 300);
    std::vector<std::string> packets = qemtest::PatternPreviewPackets(720, 576, 12);
    qemtest::PatternOptions large;
    large.variant = 1;
    for (std::string& packet : qemtest::PatternPreviewPackets(1920, 1080, 36, large))
        packets.push_back(std::move(packet));
    channels.push_back(std::make_unique<TestChannel>(viewgltest::PlayingState("Switch"), std::move(packets),
                                                     viewgltest::Mpeg2StreamAnswer()));
    display->SlotAdd(channels.back()->channel);
    channels.back()->channel->Start();
    ViewGLWidgetItem& tile = Tile(0);
    auto shows = [&](int variant) { return PatternQuadrantsShown(Grab(), tile, variant) == 4; };
    ASSERT_TRUE(viewgltest::WaitFor([&] { return shows(0); }, 20000)) << "720 x 576";
    // The next pictures of the large size, counted by the frames the tile's
    // texture carried.
    std::int64_t sequence = 0;
    ASSERT_TRUE(viewgltest::WaitFor(
        [&] {
            if (!shows(1))
                return false;
            QemGui::TextureData* texture = nullptr;
            QemGui::TextureProperties* frame = nullptr;
            auto consumer = tile.GetTextureConsumers().value(0);
            // A picture of the large stream: 16:9 (the decoder may make it
            // smaller for the small tile).
            if (!consumer.SelectLatest(&texture, &frame) || !frame || frame->width * 9 != frame->height * 16)
                return false;
            sequence = consumer.Sequence();
            return true;
        },
        20000))
        << "1920 x 1080";
    EXPECT_TRUE(viewgltest::WaitFor(
        [&] {
            QemGui::TextureData* texture = nullptr;
            auto consumer = tile.GetTextureConsumers().value(0);
            return consumer.SelectLatest(&texture) && consumer.Sequence() >= sequence + 3;
        },
        10000))
        << "the pictures go on after the change";
}

// A picture the display cannot show (its texture would be larger than the
// largest the context allows) names its size in the tile instead of
// leaving the picture black without a word.
TEST_F(ViewGLWidgetTest, PictureTooLargeForTheDisplayIsNamedInTheTile)
{
    Config().mPreset.mItemsPerRow = 2;
    Show(600, 300);
    // One picture, then the stream rests: nothing clears what is set below.
    channels.push_back(std::make_unique<TestChannel>(viewgltest::PlayingState("Large"),
                                                     qemtest::PatternPreviewPackets(352, 288, 1),
                                                     viewgltest::Mpeg2StreamAnswer()));
    channels.back()->engine.SetStreamPackets(qemtest::PatternPreviewPackets(352, 288, 1),
                                             qemtest::TestEngine::StreamEnd::Stall);
    display->SlotAdd(channels.back()->channel);
    channels.back()->channel->Start();
    ViewGLWidgetItem& tile = Tile(0);
    ASSERT_TRUE(viewgltest::WaitFor([&] { return PatternQuadrantsShown(Grab(), tile, 0) == 4; }));
    EXPECT_TRUE(tile.PictureMessage().isEmpty());

    // As the uploader marks a frame it refused.
    tile.GetTextureConsumers()[0].GetPool()->SetRefusedSize(40000, 2);
    EXPECT_EQ(tile.PictureMessage(), "PICTURE 40000 X 2\nTOO LARGE FOR THIS DISPLAY");
    const QImage image = Grab();
    const QRect middle = tile.GetPictureRect().toRect().adjusted(0, tile.GetPictureRect().height() / 3, 0,
                                                                 -tile.GetPictureRect().height() / 3);
    EXPECT_GT(Count(image, middle, [](QRgb p) { return qRed(p) > 200 && qGreen(p) > 50 && qGreen(p) < 110; }), 20)
        << "the message in the tile's colour";
    EXPECT_EQ(PatternQuadrantsShown(image, tile, 0), 0) << "no stale picture behind the message";
    tile.GetTextureConsumers()[0].GetPool()->ClearRefusedSize();
    EXPECT_TRUE(tile.PictureMessage().isEmpty());
}

// A channel whose engine stalls its stream, drops it or sends garbage: the
// tile shows the loss within the decoder's stall limit and a paint (3 s
// allowed under load), through the real display: the last picture dimmed
// under "NO PICTURE" and the reason, inside a red border. When the engine
// sends again, the pictures come back and the border is the operation's.
TEST_F(ViewGLWidgetTest, LostStreamIsShownOverItsLastPictureUntilPicturesComeAgain)
{
    QemLog::Capture capture;
    Config().mPreset.mItemsPerRow = 2;
    Show(600, 300);
    channels.push_back(std::make_unique<TestChannel>(viewgltest::PlayingState("Lossy"),
                                                     qemtest::PatternPreviewPackets(352, 288, 12),
                                                     viewgltest::Mpeg2StreamAnswer()));
    qemtest::TestEngine& engine = channels.back()->engine;
    display->SlotAdd(channels.back()->channel);
    channels.back()->channel->Start();
    ViewGLWidgetItem& tile = Tile(0);
    const QRectF rect = tile.GetRect();
    const QPoint border(static_cast<int>(rect.x()) + 3, static_cast<int>(rect.y()) + 40);
    const QRect middle = tile.GetPictureRect().toRect().adjusted(0, tile.GetPictureRect().height() / 3, 0,
                                                                 -tile.GetPictureRect().height() / 3);
    auto alarm = [](QRgb p) { return qRed(p) > 120 && qGreen(p) < 60 && qBlue(p) < 60; };
    const struct {
        qemtest::TestEngine::StreamFault fault;
        const char* reason;
    } faults[] = {
        {qemtest::TestEngine::StreamFault::Stall, "NO PICTURE FOR 1 S"},
        {qemtest::TestEngine::StreamFault::Drop, "THE STREAM ENDED"},
        {qemtest::TestEngine::StreamFault::Garbage, "THE STREAM CARRIES NO PICTURES"},
    };
    for (const auto& row : faults) {
        ASSERT_TRUE(viewgltest::WaitFor([&] { return PatternQuadrantsShown(Grab(), tile, 0) == 4; }, 20000))
            << row.reason;
        EXPECT_TRUE(tile.LossMessage().isEmpty());
        EXPECT_FALSE(alarm(Grab().pixel(border)));

        QElapsedTimer since;
        since.start();
        engine.SetStreamFault(row.fault);
        ASSERT_TRUE(viewgltest::WaitFor([&] { return !tile.LossMessage().isEmpty(); }, 10000)) << row.reason;
        EXPECT_LT(since.elapsed(), 3000) << row.reason;
        // A stall says how long no picture came (seen at 1 s, under load a
        // little later); the log names the channel as the tile does, and
        // the same reason.
        const bool stall = row.fault == qemtest::TestEngine::StreamFault::Stall;
        const QString message = tile.LossMessage();
        if (stall)
            EXPECT_TRUE(message == "NO PICTURE FOR 1 S" || message == "NO PICTURE FOR 2 S") << message.toStdString();
        else
            EXPECT_EQ(message, QString("NO PICTURE\n") + row.reason);
        const std::string named = tile.GetChannelInfo()->GetChannelName().toStdString() + " (" + engine.TcpAddress() +
                                  "): " + (stall ? std::string("no picture for ") : QString(row.reason).toLower().toStdString());
        EXPECT_TRUE(viewgltest::WaitFor([&] { return capture.HasPart(named); }, 5000)) << named;
        const QImage lost = Grab();
        EXPECT_TRUE(alarm(lost.pixel(border))) << "the border in the alarm colour";
        EXPECT_GT(Count(lost, middle, [](QRgb p) { return qRed(p) > 200 && qGreen(p) > 50 && qGreen(p) < 110; }), 20)
            << "the message";
        // The last picture is still there, dimmed: the top left quadrant's
        // red, darker.
        double fx = 0.0, fy = 0.0;
        qemtest::PatternProbe(0, fx, fy);
        const QRectF picture = tile.GetPictureRect();
        const QRgb dimmed = lost.pixel(static_cast<int>(picture.x() + fx * picture.width()),
                                       static_cast<int>(picture.y() + fy * picture.height()));
        EXPECT_GT(qRed(dimmed), 40);
        EXPECT_LT(qRed(dimmed), 150);
        EXPECT_GT(qRed(dimmed), qGreen(dimmed) + 20);

        engine.SetStreamFault(qemtest::TestEngine::StreamFault::None);
        EXPECT_TRUE(viewgltest::WaitFor([&] { return tile.LossMessage().isEmpty(); }, 15000)) << row.reason;
    }
    ASSERT_TRUE(viewgltest::WaitFor([&] { return PatternQuadrantsShown(Grab(), tile, 0) == 4; }, 20000));
    EXPECT_FALSE(alarm(Grab().pixel(border)));
}

}  // namespace

namespace {

// A tile that shows no picture says why, in the user's words, in its
// picture area, and a picture clears it: an engine that refuses the
// connection (and then comes), one that cannot be reached (a multicast
// address takes no connection), one that does not answer in time (and then
// does), and a stream the decoder refuses (multiplexed MPEG; then one it
// takes). A stream that ends is in the test above. The channels try again
// every 100 ms and wait 400 ms for a reply.
TEST_F(ViewGLWidgetTest, ADarkTileSaysWhyUntilPicturesCome)
{
    QemLog::Capture capture;
    const int requestTimeout = bc::ViewClientInterface::RequestTimeout();
    bc::ViewChannelInfo::SetRetryTimes(100, bc::ViewChannelInfo::SummaryMs);
    bc::ViewClientInterface::SetRequestTimeout(400);
    Config().mPreset.mItemsPerRow = 2;
    Show(800, 500);
    const std::string picture = viewgltest::FlatPicture(320, 240, 81, 90, 240);

    qemtest::TestEngine gone;
    ASSERT_TRUE(gone.StartTcp());
    const std::uint16_t refusedPort = gone.Port();
    const QString refused = QString::fromStdString(gone.TcpAddress());
    gone.Stop();
    auto refusing = Add(refused);
    auto nowhere = Add(QStringLiteral("tcp:224.0.0.1:4711"));
    auto silent = std::make_unique<TestChannel>(viewgltest::PlayingState("Silent"), std::vector<std::string>{picture},
                                                viewgltest::RawStreamAnswer());
    silent->engine.StallReplies(true);
    display->SlotAdd(silent->channel);
    auto refusedStream =
        std::make_unique<TestChannel>(viewgltest::PlayingState("Muxed"), std::vector<std::string>{picture},
                                      "version=256,protocol=1,streamformat=8,rawformat=2,streamlayout=0,tctype=1");
    display->SlotAdd(refusedStream->channel);
    for (const auto& channel : {refusing, nowhere, silent->channel, refusedStream->channel})
        channel->Start();

    auto tile = [&](const std::shared_ptr<bc::ViewChannelInfo>& channel) -> ViewGLWidgetItem& {
        for (const auto& item : display->GetItems())
            if (item->GetChannelInfo() == channel)
                return *item;
        throw std::logic_error("no tile");
    };
    const struct {
        std::shared_ptr<bc::ViewChannelInfo> channel;
        const char* message;
    } dark[] = {
        {refusing, "OFFLINE\nTHE ENGINE REFUSES THE CONNECTION"},
        {nowhere, "OFFLINE\nTHE ENGINE CANNOT BE REACHED"},
        {silent->channel, "OFFLINE\nTHE ENGINE DOES NOT ANSWER IN TIME"},
        {refusedStream->channel, "NO PICTURE\nTHE DECODER REFUSES THE STREAM"},
    };
    for (const auto& row : dark) {
        ViewGLWidgetItem& item = tile(row.channel);
        EXPECT_TRUE(viewgltest::WaitFor([&] { return item.LossMessage() == row.message; }, 10000))
            << row.message << " / " << item.LossMessage().toStdString();
        EXPECT_EQ(item.GetPicturesShown(), 0) << row.message;
        // The log says the same reason, naming the channel as the tile does.
        const std::string said = row.channel->GetChannelName().toStdString() + " (" +
                                 row.channel->GetAddress().toStdString() +
                                 "): " + QString(row.message).section(QLatin1Char('\n'), 1).toLower().toStdString();
        EXPECT_TRUE(viewgltest::WaitFor([&] { return capture.HasPart(said); }, 5000)) << said;
    }
    // The message is drawn in the picture area.
    const QImage image = Grab();
    for (const auto& row : dark) {
        const QRect middle = tile(row.channel).GetPictureRect().toRect().adjusted(
            0, tile(row.channel).GetPictureRect().height() / 3, 0, -tile(row.channel).GetPictureRect().height() / 3);
        EXPECT_GT(Count(image, middle, [](QRgb p) { return qRed(p) > 200 && qGreen(p) > 50 && qGreen(p) < 110; }), 20)
            << row.message;
    }

    // The engines come and answer, the stream becomes one the decoder takes:
    // pictures, and the messages go.
    qemtest::TestEngine back;
    ASSERT_TRUE(back.StartTcp(refusedPort));
    back.SetChannelState(viewgltest::PlayingState("Back"));
    back.SetStreamAnswer(viewgltest::RawStreamAnswer());
    back.SetStreamPackets({picture}, qemtest::TestEngine::StreamEnd::Loop, std::chrono::milliseconds(40));
    silent->engine.StallReplies(false);
    refusedStream->engine.SetStreamAnswer(viewgltest::RawStreamAnswer());
    for (const auto& channel : {refusing, silent->channel, refusedStream->channel}) {
        ViewGLWidgetItem& item = tile(channel);
        EXPECT_TRUE(viewgltest::WaitFor(
            [&] {
                display->updateGL();
                return item.GetPicturesShown() > 0 && item.LossMessage().isEmpty();
            },
            15000))
            << channel->GetAddress().toStdString() << ": " << item.LossMessage().toStdString();
    }
    EXPECT_EQ(tile(nowhere).LossMessage(), "OFFLINE\nTHE ENGINE CANNOT BE REACHED");

    bc::ViewChannelInfo::SetRetryTimes(bc::ViewChannelInfo::RetryDelayMs, bc::ViewChannelInfo::SummaryMs);
    bc::ViewClientInterface::SetRequestTimeout(requestTimeout);
    display->SlotRemove(refusing);
    display->SlotRemove(nowhere);
    channels.push_back(std::move(silent));
    channels.push_back(std::move(refusedStream));
}

}  // namespace
