// The channel heard, end to end: two channels on test engines send MPEG-2
// previews with tones of their own; a double click on a tile of the display
// makes the stream manager's audio output play that channel, through OpenAL
// Soft's wave-file back-end (chosen by GlTestMain.cpp), which records what
// was played, and the tile heard wears a green frame. Each step ends the audio output thread, so that the device
// completes its file, reads it and starts the thread again.

#include "broadcast/view/AudioOutputThread.h"
#include "broadcast/view/ViewChannelManager.h"
#include "broadcast/view/ViewConfigHandler.h"
#include "broadcast/view/ViewGLWidget.h"
#include "broadcast/view/ViewGLWidgetItem.h"
#include "broadcast/view/ViewStreamManager.h"
#include "broadcast/view/tests/ChannelTestSupport.h"
#include "testing/openal/OpenAlTestBackend.h"

#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

using bc::ViewGLWidgetItem;
using viewgltest::TestChannel;

constexpr double kToneA = 440.0;
constexpr double kToneB = 1000.0;

// The display with the buffer swap reachable: the test paints into the back
// buffer and reads it there.
class TestDisplay : public bc::ViewGLWidget {
public:
    using ViewGLWidget::ViewGLWidget;
    using ViewGLWidget::setAutoBufferSwap;
};

struct Heard {
    double a = 0.0;
    double b = 0.0;
    int peak = 0;
};

class ListeningTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        bc::ViewConfig& config = bc::ViewConfigHandler::Instance().GetConfig();
        config.mPreset.mItemsPerRow = 2;
        config.mPreset.mChannelMode = bc::ViewPreset::ChannelModeAuto;
        display = std::make_unique<TestDisplay>(nullptr, streams.GetShareWidget());
        display->resize(800, 300);
        display->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(display.get()));
        for (double tone : {kToneA, kToneB}) {
            qemtest::PatternOptions options;
            options.toneHz = tone;
            channels.push_back(std::make_unique<TestChannel>(viewgltest::PlayingState(std::to_string(int(tone))),
                                                             qemtest::PatternPreviewPackets(352, 288, 25, options),
                                                             viewgltest::Mpeg2StreamAnswer()));
            display->SlotAdd(channels.back()->channel);
            channels.back()->channel->Start();
        }
    }
    void TearDown() override
    {
        display.reset();
        channels.clear();
        streams.Shutdown();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    ViewGLWidgetItem& TileOf(int channel)
    {
        for (const auto& item : display->GetItems())
            if (item->GetChannelInfo() == channels[channel]->channel)
                return *item;
        throw std::logic_error("no tile");
    }

    void DoubleClick(int channel)
    {
        const QPoint centre = TileOf(channel).GetPictureRect().center().toPoint();
        QTest::mouseDClick(display.get(), Qt::LeftButton, Qt::NoModifier, centre);
    }

    // Whether the tile of a channel wears the green frame of the channel
    // heard (probed on the picture's top edge, in the grabbed back buffer).
    bool MarkedAsHeard(int channel)
    {
        display->updateGL();
        display->setAutoBufferSwap(false);
        display->updateGL();
        const QImage image = display->grabFrameBuffer();
        display->setAutoBufferSwap(true);
        const QRectF picture = TileOf(channel).GetPictureRect();
        const QRgb p = image.pixel(static_cast<int>(picture.center().x()), static_cast<int>(picture.top()) + 1);
        return viewgltest::Distance(p, QColor(40, 200, 90)) <= 20;
    }

    // The newest output levels the audio output thread published for a
    // channel: their sequence (0: none).
    std::int64_t MixedSequence(int channel)
    {
        const auto* consumers = streams.Find(channels[channel]->channel->GetAddress());
        if (!consumers || consumers->audioOutput.isEmpty())
            return 0;
        auto reader = consumers->audioOutput.first();
        QemCore::AudioPeaks* peaks = nullptr;
        if (!reader.SelectLatest(&peaks))
            return 0;
        return reader.Sequence();
    }

    // Ends the output thread, makes the choice, starts the thread on a new
    // device and lets the display run until the channel was mixed `passes`
    // times (for -1: about a second); then ends the thread again and reads
    // what the device played.
    Heard Play(const std::function<void()>& choose, int channel, int passes = 25)
    {
        bc::AudioOutputThread& output = *streams.GetAudioOutputThread();
        output.Stop();
        choose();
        EXPECT_TRUE(output.Start());
        if (channel >= 0) {
            const std::int64_t start = MixedSequence(channel);
            EXPECT_TRUE(viewgltest::WaitFor([&] { return MixedSequence(channel) >= start + passes; }))
                << "channel " << channel << " was not mixed";
        } else {
            QTest::qWait(1000);
        }
        output.Stop();
        qemtest::WaveFile wave;
        EXPECT_TRUE(qemtest::ReadWave(qemtest::WaveBackendFile(), wave));
        Heard heard;
        for (int c = 0; c < wave.channels && c < 2; ++c) {
            heard.a += qemtest::TonePower(wave, c, kToneA);
            heard.b += qemtest::TonePower(wave, c, kToneB);
            heard.peak = std::max(heard.peak, qemtest::PeakOf(wave, c));
        }
        EXPECT_TRUE(output.Start());
        return heard;
    }

    bc::ViewStreamManager& streams = bc::ViewStreamManager::Instance();
    std::unique_ptr<TestDisplay> display;
    std::vector<std::unique_ptr<TestChannel>> channels;
};

TEST_F(ListeningTest, TheChosenChannelIsHeardAndOnlyIt)
{
    EXPECT_EQ(streams.GetAudioOutputThread()->GetLeftMask(), 0x5555u) << "even channels to the left";
    EXPECT_EQ(streams.GetAudioOutputThread()->GetRightMask(), 0xAAAAu) << "odd channels to the right";
    ASSERT_TRUE(viewgltest::WaitFor([&] { return channels[0]->InUse() && channels[1]->InUse(); }));

    const Heard first = Play([&] { DoubleClick(0); }, 0);
    EXPECT_TRUE(streams.IsListening(channels[0]->channel));
    EXPECT_TRUE(MarkedAsHeard(0));
    EXPECT_FALSE(MarkedAsHeard(1));
    EXPECT_GT(first.peak, 500) << "a tone was played";
    // The test tones come in 24 ms blocks every 40 ms; the gaps spread a
    // little of each tone's power over the spectrum.
    EXPECT_GT(first.a, 10.0 * first.b) << "channel A is heard, not B";

    const Heard second = Play([&] { DoubleClick(1); }, 1);
    EXPECT_TRUE(streams.IsListening(channels[1]->channel));
    EXPECT_FALSE(streams.IsListening(channels[0]->channel));
    EXPECT_TRUE(MarkedAsHeard(1));
    EXPECT_FALSE(MarkedAsHeard(0));
    EXPECT_GT(second.peak, 500);
    EXPECT_GT(second.b, 10.0 * second.a) << "the sound moved to channel B";

    // Closing B removes its sound; nothing else is chosen.
    const Heard closed = Play([&] { bc::ViewChannelManager::Instance().Remove(channels[1]->channel); }, -1);
    EXPECT_EQ(display->GetItems().size(), 1);
    EXPECT_TRUE(streams.GetListeningAddress().isEmpty());
    EXPECT_LT(closed.peak, 50) << "silence once the heard channel is closed";

    // A second double click on the tile heard silences it.
    DoubleClick(0);
    EXPECT_TRUE(streams.IsListening(channels[0]->channel));
    DoubleClick(0);
    EXPECT_FALSE(streams.IsListening(channels[0]->channel));
    EXPECT_FALSE(MarkedAsHeard(0));
}

}  // namespace
