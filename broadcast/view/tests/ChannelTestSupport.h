// Channels for the viewer's display tests: each runs against a test engine
// of its own on loopback, which reports a channel state and streams flat
// raw Y'CbCr pictures of one colour with a fixed timecode.
#pragma once

#include "broadcast/view/ViewChannelInfo.h"
#include "broadcast/view/ViewChannelValue.h"
#include "omek/io/omek_io.h"
#include "testing/engine/StreamPackets.h"
#include "testing/engine/TestEngine.h"

#include <QColor>
#include <QCoreApplication>
#include <QImage>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace viewgltest {

// The stream-open answers of an engine that sends raw Y'CbCr 4:2:2, and
// one that sends elementary MPEG-2 video with MPEG audio.
inline const char* RawStreamAnswer()
{
    return "version=256,protocol=1,streamformat=2,rawformat=2,streamlayout=1,tctype=1";
}
inline const char* Mpeg2StreamAnswer()
{
    return "version=256,protocol=1,streamformat=8,rawformat=2,streamlayout=1,tctype=1";
}

// The packed BCD timecode every test picture carries: 10:20:30:04.
constexpr std::uint32_t kTimecode = 0x10203004;

// A raw preview packet: a flat picture of one Y'CbCr colour.
inline std::string FlatPicture(int width, int height, std::uint8_t y, std::uint8_t cb, std::uint8_t cr)
{
    qemtest::PacketSpec spec;
    spec.streamFormat = 2;
    spec.streamLayout = 1;
    spec.width = static_cast<std::uint16_t>(width);
    spec.height = static_cast<std::uint16_t>(height);
    spec.payload.resize(static_cast<size_t>(width) * height * 2);
    for (size_t i = 0; i + 3 < spec.payload.size(); i += 4) {
        spec.payload[i] = cb;
        spec.payload[i + 1] = y;
        spec.payload[i + 2] = cr;
        spec.payload[i + 3] = y;
    }
    spec.audioKind = 2;  // no audio blocks, a valid timecode
    spec.hasTimecode = true;
    spec.timecode = kTimecode;
    return qemtest::SerializePacket(spec);
}

// The colour the decoder makes of a Y'CbCr colour.
inline QColor DecodedColour(std::uint8_t y, std::uint8_t cb, std::uint8_t cr)
{
    const std::uint8_t uyvy[4] = {cb, y, cr, y};
    std::uint8_t bgra[8] = {};
    EXPECT_TRUE(OmekIo::Yuv8_To_Bgra8(reinterpret_cast<char*>(bgra), 8, 8, reinterpret_cast<const char*>(uyvy), 4,
                                      4, 2, 1, false, 601, 2));
    return QColor(bgra[2], bgra[1], bgra[0]);
}

// One channel with its own engine.
struct TestChannel {
    // state: the channel status chunks the engine reports; with a colour,
    // the engine streams flat pictures of it.
    TestChannel(std::vector<std::string> state, int width = 640, int height = 480, std::uint8_t y = 81,
                std::uint8_t cb = 90, std::uint8_t cr = 240)
        : TestChannel(std::move(state), {FlatPicture(width, height, y, cb, cr)}, RawStreamAnswer())
    {
        colour = DecodedColour(y, cb, cr);
    }
    // The engine streams the packets in a loop, 40 ms apart, after answering
    // the stream-open request with answer.
    TestChannel(std::vector<std::string> state, std::vector<std::string> packets, const char* answer)
    {
        EXPECT_TRUE(engine.StartTcp());
        engine.SetChannelState(std::move(state));
        engine.SetStreamAnswer(answer);
        engine.SetStreamPackets(std::move(packets), qemtest::TestEngine::StreamEnd::Loop,
                                std::chrono::milliseconds(40));
        channel = std::make_shared<bc::ViewChannelInfo>(QString::fromStdString(engine.TcpAddress()));
    }
    ~TestChannel()
    {
        channel.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    bool InUse() const
    {
        const auto value = channel->GetValue();
        return value && value->IsInUse();
    }

    qemtest::TestEngine engine;
    std::shared_ptr<bc::ViewChannelInfo> channel;
    QColor colour;
};

// Processes events until pred holds or timeoutMs pass.
inline bool WaitFor(const std::function<bool()>& pred, int timeoutMs = 15000)
{
    return QTest::qWaitFor(pred, timeoutMs);
}

// The state of a channel in use that plays a clip.
inline std::vector<std::string> PlayingState(const std::string& name, const std::string& clip = "/media/news/clip01")
{
    return {"state=InUse", "opmode=Playout,operation=Play", "sichannelname=\"" + name + "\"",
            "cousername=\"editor\"", "clipname=\"" + clip + "\""};
}

// The colour distance of two colours (largest component difference).
inline int Distance(QRgb a, const QColor& b)
{
    return std::max({std::abs(qRed(a) - b.red()), std::abs(qGreen(a) - b.green()), std::abs(qBlue(a) - b.blue())});
}

}  // namespace viewgltest
