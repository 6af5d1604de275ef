// The decoder thread against the test media engine on loopback: raw Y'CbCr
// and MPEG-2 previews end to end into the pools, the packet table, restarts
// and refused opens, timecodes, a slow draw side, pictures larger than the
// pool, the audio layout and its bounds, stopping a stuck thread, streams
// that stall, drop or send garbage (seen, logged and opened again with a
// back-off), the buffers kept across streams, planar and reduced-resolution
// MPEG pictures, and MPEG-2 long-GOP streams that lose packets (never a
// picture from a broken reference).

#include "broadcast/lib/preview/DecoderThread.h"

#include "omek/client/OmekStreamClient.h"
#include "omek/codec/AvDecoder.h"
#include "omek/io/omek_io.h"
#include "platform/qemlog/LogCapture.h"
#include "platform/qemlog/OmekLog.h"
#include "platform/qemlog/QemLog.h"
#include "testing/common/LinkRelay.h"
#include "testing/common/TestSupport.h"
#include "testing/engine/MediaFixtures.h"
#include "testing/engine/StreamPackets.h"
#include "testing/engine/TestEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using qemtest::PacketSpec;
using qemtest::SerializePacket;
using qemtest::TestEngine;
using VideoPool = bc::DecoderThread::VideoPool;
using AudioPool = bc::DecoderThread::AudioPool;
using VideoConsumer = QemCore::DataPoolConsumer<VideoPool>;
using AudioConsumer = QemCore::DataPoolConsumer<AudioPool>;

const std::string kLog = "vrel/broadcast/view/decoder_thread: DecoderThread";
const char kRawAnswer[] = "version=256,protocol=1,streamformat=2,rawformat=2,streamlayout=1,tctype=1";


std::vector<std::uint8_t> ExpectedBgra(const std::vector<std::uint8_t>& uyvy, int w, int h)
{
    std::vector<std::uint8_t> out(static_cast<size_t>(w) * h * 4);
    EXPECT_TRUE(OmekIo::Yuv8_To_Bgra8(reinterpret_cast<char*>(out.data()), static_cast<int>(out.size()), w * 4,
                                      reinterpret_cast<const char*>(uyvy.data()), static_cast<int>(uyvy.size()), w * 2,
                                      w, h, false, 601, 2));
    return out;
}

PacketSpec RawPicture(int w, int h, int n)
{
    PacketSpec spec;
    spec.streamFormat = BufferFormats::YUV422;
    spec.streamLayout = 1;
    spec.width = static_cast<std::uint16_t>(w);
    spec.height = static_cast<std::uint16_t>(h);
    spec.payload = qemtest::MakeUyvyPicture(w, h, n);
    return spec;
}

class DecoderThreadTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(engine.StartTcp()); }

    void MakeDecoder()
    {
        decoder = std::make_unique<bc::DecoderThread>(engine.TcpAddress(), video, audio, false);
        QObject::connect(decoder.get(), &bc::DecoderThread::SigEstablished, [this] { ++established; });
        QObject::connect(decoder.get(), &bc::DecoderThread::SigError, [this] { ++errors; });
        QObject::connect(decoder.get(), &bc::DecoderThread::SigPictureTooLarge, [this](int w, int h) {
            tooLargeWidth = w;
            tooLargeHeight = h;
        });
    }

    // A line of the decoder: after its dash, the channel (here the engine
    // address) and then text (" - Restart(): ...").
    std::string Log(const std::string& text) const
    {
        const std::string named = " - " + engine.TcpAddress() + ": ";
        if (text.compare(0, 3, " - ") != 0 || text.compare(0, named.size(), named) == 0)
            return kLog + text;
        return kLog + named + text.substr(3);
    }

    int Count(const std::string& prefix)
    {
        const auto requests = engine.Requests();
        return static_cast<int>(std::count_if(requests.begin(), requests.end(), [&](const std::string& r) {
            return r.compare(0, prefix.size(), prefix) == 0;
        }));
    }

    // Waits until the video pool has a frame with a sequence of at least n.
    bool WaitForFrame(std::int64_t n, std::chrono::milliseconds timeout = 10s)
    {
        return qemtest::WaitUntil(
            [&] {
                QemCore::RawBuffer* buffer = nullptr;
                return videoReader.SelectLatest(&buffer) && videoReader.Sequence() >= n;
            },
            timeout);
    }

    TestEngine engine;
    std::shared_ptr<VideoPool> video = std::make_shared<VideoPool>();
    std::shared_ptr<AudioPool> audio = std::make_shared<AudioPool>();
    VideoConsumer videoReader{video.get(), video, true};
    AudioConsumer audioReader{audio.get(), audio, true};
    std::atomic<int> established{0}, errors{0};
    std::atomic<int> tooLargeWidth{0}, tooLargeHeight{0};
    QemLog::Capture capture;
    std::unique_ptr<bc::DecoderThread> decoder;
};

TEST_F(DecoderThreadTest, RawPreviewEndToEnd)
{
    const int w = 64, h = 48;
    engine.SetStreamAnswer(kRawAnswer);
    engine.SetStreamPackets(qemtest::RawPreviewPackets(w, h, 3), TestEngine::StreamEnd::Loop, 5ms);
    MakeDecoder();
    std::uint32_t timecode = 0;
    bool valid = true;
    decoder->GetFrameTimecode(timecode, valid);
    EXPECT_EQ(timecode, 0xFFFFFFFFu);
    EXPECT_FALSE(valid);

    decoder->StartStreaming();
    ASSERT_TRUE(WaitForFrame(4));
    EXPECT_EQ(established, 1);
    EXPECT_EQ(errors, 0);
    QemCore::RawBuffer* buffer = nullptr;
    QemCore::DataPoolVideoProperties* properties = nullptr;
    ASSERT_TRUE(videoReader.SelectLatest(&buffer, &properties));
    EXPECT_EQ(properties->width, w);
    EXPECT_EQ(properties->height, h);
    EXPECT_EQ(properties->pixelFormat, 6);
    const std::vector<std::uint8_t> picture(buffer->data, buffer->data + w * h * 4);
    bool matched = false;
    for (int n = 0; n < 3; ++n)
        matched = matched || picture == ExpectedBgra(qemtest::MakeUyvyPicture(w, h, n), w, h);
    EXPECT_TRUE(matched) << "the frame is one of the sent pictures, converted";
    videoReader.ReleaseHeld();

    const auto requests = engine.Requests();
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(requests[0], "#COMMAND=streamopen version=256,protocols={1},streamformats={8,7,2,6},"
                           "rawformats={2,6},streamlayouts={1,0},tctype=1,ostrel=0");
    EXPECT_EQ(requests[1], "current");
    EXPECT_TRUE(capture.Has(Log(" - Restart(): mpeg is not configured.")));
    EXPECT_TRUE(capture.Has(Log(" - DoReceiveImageThread(): entered.")));

    // The stop returns at once; the thread closes the stream and idles.
    decoder->StopStreaming();
    EXPECT_TRUE(qemtest::WaitUntil([&] { return Count("stop") == 1; }));
    EXPECT_TRUE(qemtest::WaitUntil([&] { return capture.Has(Log(" - DoReceiveImageThread(): left (normal).")); }));
    EXPECT_FALSE(capture.HasPart("NotifyDrawThreadOnError"));
    EXPECT_EQ(decoder->PacketsLost(), 0u);
    EXPECT_GE(decoder->PacketsReceived(), 4u);
}

// The pixel code the decoder asks of the MPEG input is one it accepts: an
// MPEG-2 preview opens and decodes, pictures and sound.
TEST_F(DecoderThreadTest, Mpeg2PreviewEndToEnd)
{
    const int w = 160, h = 96;
    engine.SetStreamPackets(qemtest::Mpeg2PreviewPackets(w, h, 12), TestEngine::StreamEnd::Stall, 20ms);
    MakeDecoder();
    decoder->StartStreaming();
    ASSERT_TRUE(WaitForFrame(6, 20s)) << "pictures decode";
    EXPECT_TRUE(capture.Has(Log(" - Restart(): MPEG 2 is configured.")));
    // What the decoder does is information, not a failure.
    for (const QemLog::Entry& entry : capture.Entries())
        if (entry.text == Log(" - Restart(): MPEG 2 is configured.") ||
            entry.text == Log(" - DoReceiveImageThread(): entered."))
            EXPECT_EQ(entry.type, OmekLogInfo) << entry.text;
    QemCore::RawBuffer* buffer = nullptr;
    QemCore::DataPoolVideoProperties* properties = nullptr;
    ASSERT_TRUE(videoReader.SelectLatest(&buffer, &properties));
    EXPECT_EQ(properties->width, w);
    EXPECT_EQ(properties->height, h);
    EXPECT_EQ(properties->pixelFormat, 6);
    // A flat grey of one of the fixture's lumas, in BGRA.
    const std::uint8_t* centre = buffer->data + (static_cast<size_t>(h) / 2 * w + w / 2) * 4;
    EXPECT_EQ(centre[0], centre[1]);
    EXPECT_EQ(centre[1], centre[2]);
    EXPECT_EQ(centre[3], 255);
    bool known = false;
    for (int n = 0; n < 12; ++n)
        known = known || std::abs((qemtest::FixtureLuma(n) - 16) * 255 / 219 - centre[1]) < 7;
    EXPECT_TRUE(known) << static_cast<int>(centre[1]);
    videoReader.ReleaseHeld();

    // Sound: 8 blocks of one length; the two streams the packets carry are
    // decoded, the six without a block are silent.
    QemCore::RawBuffer* sound = nullptr;
    QemCore::DataPoolAudioProperties* layout = nullptr;
    ASSERT_TRUE(qemtest::WaitUntil([&] { return audioReader.SelectLatest(&sound, &layout) && layout->blockLength > 0; }));
    EXPECT_EQ(layout->channelCount, 8);
    EXPECT_EQ(layout->blockLength % 4, 0);  // 16-bit stereo
    const auto silent = [&](int block) {
        const std::uint8_t* b = sound->data + static_cast<size_t>(block) * layout->blockLength;
        return std::all_of(b, b + layout->blockLength, [](std::uint8_t v) { return v == 0; });
    };
    EXPECT_FALSE(silent(0));
    EXPECT_FALSE(silent(1));
    for (int block = 2; block < 8; ++block)
        EXPECT_TRUE(silent(block)) << block;
    audioReader.ReleaseHeld();
    EXPECT_FALSE(capture.HasPart("NotifyDrawThreadOnError"));
    EXPECT_EQ(errors, 0);
}

// Empty pictures, skipped control packets, BGRA pictures and pictures
// without image header are passed over; a raw picture with audio blocks
// gives a picture and no sound; any other packet ends the receive thread.
TEST_F(DecoderThreadTest, PacketTable)
{
    const int w = 16, h = 8;
    PacketSpec empty = RawPicture(w, h, 0);
    empty.payload.clear();
    PacketSpec skip;
    skip.type = 1;
    skip.code = 4;
    skip.headerSize = 16;
    PacketSpec bgra = RawPicture(w, h, 0);
    bgra.streamFormat = BufferFormats::BGRA8;
    bgra.payload.assign(static_cast<size_t>(w) * h * 4, 0x40);
    PacketSpec noHeader = RawPicture(w, h, 0);
    noHeader.headerSize = 16;
    PacketSpec withAudio = RawPicture(w, h, 1);
    withAudio.audioKind = 1;
    withAudio.audioBlockCount = 2;
    withAudio.audioBlockSize = 100;
    withAudio.payload.insert(withAudio.payload.end(), 200, 0x11);

    engine.SetStreamAnswer(kRawAnswer);
    engine.SetStreamPackets({SerializePacket(empty), SerializePacket(skip), SerializePacket(bgra),
                             SerializePacket(noHeader), SerializePacket(withAudio)},
                            TestEngine::StreamEnd::Stall);
    MakeDecoder();
    decoder->StartStreaming();
    ASSERT_TRUE(WaitForFrame(1));
    QemCore::RawBuffer* buffer = nullptr;
    QemCore::DataPoolVideoProperties* properties = nullptr;
    ASSERT_TRUE(videoReader.SelectLatest(&buffer, &properties));
    EXPECT_EQ(videoReader.Sequence(), 1) << "only the raw picture is stored";
    EXPECT_EQ(std::vector<std::uint8_t>(buffer->data, buffer->data + w * h * 4),
              ExpectedBgra(qemtest::MakeUyvyPicture(w, h, 1), w, h))
        << "the whole payload is the picture's source";
    videoReader.ReleaseHeld();
    QemCore::RawBuffer* sound = nullptr;
    EXPECT_FALSE(audioReader.SelectLatest(&sound));
    EXPECT_TRUE(capture.Has(Log(" - DoReceiveImageThread(): picture packet without image header dropped.")));
    EXPECT_FALSE(capture.HasPart("ConvertBuffer"));
    EXPECT_FALSE(capture.HasPart("NotifyDrawThreadOnError"));

    // A control packet with another code ends the receive thread: the
    // stream is lost, which the decoder logs with its reason, and opened
    // again after the back-off (no signal tells of the loss).
    PacketSpec bad;
    bad.type = 1;
    bad.code = 5;
    bad.headerSize = 16;
    engine.SetStreamPackets({SerializePacket(bad)}, TestEngine::StreamEnd::Stall);
    decoder->StartStreaming();
    ASSERT_TRUE(qemtest::WaitUntil([&] { return capture.Has(Log(" - DoReceiveImageThread(): CheckBuffer() failed.")); }));
    EXPECT_TRUE(qemtest::WaitUntil(
        [&] { return capture.Has(Log(" - DoReceiveImageThread(): left (with error/abnormal)!")); }));
    EXPECT_TRUE(capture.Has(Log("::NotifyDrawThreadOnError()")));
    EXPECT_TRUE(qemtest::WaitUntil([&] {
        return capture.Has(Log(" - " + engine.TcpAddress() +
                               ": the stream carries no pictures, the stream is opened again in 250 ms"));
    }));
    EXPECT_TRUE(qemtest::WaitUntil([&] { return Count("stop") >= 2 && established >= 3; }));
    EXPECT_EQ(errors, 0);
}

TEST_F(DecoderThreadTest, StartsAreMergedAndRestartReopens)
{
    // The first open is held by the engine until the test lets it go, so
    // that the two starts below arrive while the thread is busy with it.
    std::atomic<int> opens{0};
    std::atomic<bool> release{false};
    engine.SetCommandWord("#COMMAND=streamopen", [&](qemtest::EngineSession& session, const std::string&) {
        if (opens++ == 0)
            qemtest::WaitUntil([&] { return release.load(); });
        session.Reply({kRawAnswer});
    });
    engine.SetStreamPackets(qemtest::RawPreviewPackets(32, 16, 2), TestEngine::StreamEnd::Loop, 5ms);
    MakeDecoder();
    // Stopping a thread that never ran returns at once.
    decoder->StopStreaming();
    decoder->StartStreaming(OmekTcLtc);
    ASSERT_TRUE(qemtest::WaitUntil([&] { return opens == 1; }));
    // Two starts while the first stream is being opened: one more open.
    decoder->StartStreaming(OmekTcLtc);
    decoder->StartStreaming(OmekTcLtc);
    release = true;
    ASSERT_TRUE(qemtest::WaitUntil([&] { return established == 2; }));
    ASSERT_TRUE(WaitForFrame(1));
    EXPECT_EQ(Count("#COMMAND=streamopen"), 2);
    EXPECT_NE(engine.Requests()[0].find(",tctype=3,"), std::string::npos);
    ASSERT_TRUE(qemtest::WaitUntil([&] { return Count("stop") >= 1; }));

    // A start while streaming closes the stream and opens it again.
    decoder->StartStreaming();
    ASSERT_TRUE(qemtest::WaitUntil([&] { return established == 3; }));
    // The old stream's "stop" and the new stream's open arrive on two
    // connections of the engine, whose sessions may record them in either
    // order.
    ASSERT_TRUE(qemtest::WaitUntil([&] { return Count("stop") >= 2; }));
    EXPECT_EQ(Count("stop"), 2);
    EXPECT_EQ(Count("#COMMAND=streamopen"), 3);
    // The first stream, closed at once, may not have asked for its
    // position; the two after it have.
    EXPECT_TRUE(qemtest::WaitUntil([&] { return Count("current") >= 2; }));

    // Stopped, the object starts again.
    decoder->StopStreaming();
    // The reader takes every frame the stopped stream left in the pool first,
    // so only frames of the new stream can pass the wait below.
    QemCore::RawBuffer* latest = nullptr;
    videoReader.SelectLatest(&latest);
    const std::int64_t before = videoReader.Sequence();
    decoder->StartStreaming();
    EXPECT_TRUE(WaitForFrame(before + 2));
    EXPECT_EQ(established, 4);
}

TEST_F(DecoderThreadTest, RefusedOpenSignalsAndTheNextStartRetries)
{
    std::atomic<int> opens{0};
    engine.SetCommandWord("#COMMAND=streamopen", [&](qemtest::EngineSession& session, const std::string&) {
        if (opens++ == 0)
            session.Fail(" channel busy");
        else
            session.Reply({kRawAnswer});
    });
    engine.SetStreamPackets(qemtest::RawPreviewPackets(32, 16, 2), TestEngine::StreamEnd::Loop, 5ms);
    MakeDecoder();
    decoder->StartStreaming();
    ASSERT_TRUE(qemtest::WaitUntil([&] { return errors == 1; }));
    EXPECT_TRUE(capture.Has(Log(" - Restart(): Stream to server could not be established!")));
    EXPECT_TRUE(decoder->isRunning()) << "waiting for the reopen";
    std::string reason;
    EXPECT_TRUE(decoder->IsPictureLost(&reason));
    EXPECT_EQ(reason, "the stream could not be opened");
    EXPECT_FALSE(decoder->SetAudioMixer({"1.0"}));
    EXPECT_TRUE(capture.Has(Log(" - SetAudioMixer() failed!")));

    // The decoder opens the stream again by itself after its back-off.
    ASSERT_TRUE(WaitForFrame(1));
    EXPECT_EQ(established, 1);
    EXPECT_EQ(errors, 1);
    EXPECT_FALSE(decoder->IsPictureLost());
    // With the stream open the mixer settings go out on it.
    EXPECT_TRUE(decoder->SetAudioMixer({"0.5", "1"}));
    EXPECT_TRUE(qemtest::WaitUntil([&] { return Count("command=audiomixer volume=") == 1; }));
}

TEST_F(DecoderThreadTest, MultiplexedMpegIsRefused)
{
    engine.SetStreamAnswer("version=256,protocol=1,streamformat=8,rawformat=2,streamlayout=0,tctype=1");
    MakeDecoder();
    decoder->StartStreaming();
    ASSERT_TRUE(qemtest::WaitUntil([&] { return errors >= 1; }));
    EXPECT_TRUE(capture.Has(Log(" - Restart(): !mMpegStreamIn.Init()")));
    EXPECT_EQ(established, 0);
}

// The timecode word is valid for extension levels 2 to 7 only and is passed
// on as it came, without byte-order conversion.
TEST_F(DecoderThreadTest, TimecodeOfTheLastPacket)
{
    engine.SetStreamAnswer(kRawAnswer);
    MakeDecoder();
    struct Step {
        std::uint32_t level;
        std::uint8_t bytes[4];
        std::uint32_t expected;
        bool valid;
    };
    const Step steps[] = {
        {2, {0x12, 0x34, 0x56, 0x78}, 0x78563412u, true},  {1, {0x12, 0x34, 0x56, 0x78}, 0, false},
        {7, {0x01, 0x00, 0x00, 0x10}, 0x10000001u, true},  {8, {0x12, 0x34, 0x56, 0x78}, 0, false},
        {3, {0x21, 0x43, 0x65, 0x07}, 0x07654321u, true},  {0, {0x12, 0x34, 0x56, 0x78}, 0, false},
    };
    for (const Step& step : steps) {
        PacketSpec spec = RawPicture(16, 8, 0);
        spec.audioKind = step.level;
        std::memcpy(spec.reserved, step.bytes, 4);
        engine.SetStreamPackets({SerializePacket(spec)}, TestEngine::StreamEnd::Stall);
        decoder->StartStreaming();
        EXPECT_TRUE(qemtest::WaitUntil([&] {
            std::uint32_t timecode;
            bool valid;
            decoder->GetFrameTimecode(timecode, valid);
            return timecode == step.expected && valid == step.valid;
        })) << "level " << step.level;
        EXPECT_EQ(decoder->GetFrameTimecode(), step.expected);
        EXPECT_EQ(decoder->IsFrameTimecodeValid(), step.valid);
    }
}

// A burst while the draw side is held up waits in the ring, up to the
// ring's time of stream (a raw stream says no rate: 40 ms a picture, so 10
// pictures besides the one in hand); what comes beyond is lost, said once
// as a burst; then conversion goes on in arrival order. Which packet the
// draw side has in hand when the ring fills is the machine's: on a busy
// one the ring may fill before it takes the first, and a later packet then
// finds the room the first left. So the test holds the decoder to what it
// keeps: the first pictures of the burst up to the ring's time, each once,
// in order, none that the burst did not have, and at most one later one.
TEST_F(DecoderThreadTest, ABurstIsKeptUpToTheRingsTimeOfStream)
{
    const int w = 32, h = 16, count = 30;
    engine.SetStreamAnswer(kRawAnswer);
    engine.SetStreamPackets(qemtest::RawPreviewPackets(w, h, count), TestEngine::StreamEnd::Stall);
    MakeDecoder();
    const int kept = bc::DecoderThread::RingMs / bc::DecoderThread::DefaultIntervalMs;
    std::vector<std::vector<std::uint8_t>> sent;
    for (int n = 0; n < count; ++n)
        sent.push_back(ExpectedBgra(qemtest::MakeUyvyPicture(w, h, n), w, h));
    // The burst's picture a stored frame is (-1: none of them).
    const auto which = [&](const QemCore::RawBuffer* buffer) {
        for (int n = 0; n < count; ++n)
            if (std::equal(sent[n].begin(), sent[n].end(), buffer->data))
                return n;
        return -1;
    };
    {
        std::lock_guard<std::recursive_mutex> hold(video->Mutex());
        decoder->StartStreaming();
        ASSERT_TRUE(qemtest::WaitUntil([&] { return decoder->PacketsReceived() == count; }));
        // The first is in hand, unless the burst filled the ring before
        // the draw side took it.
        EXPECT_GE(decoder->PacketsLost(), static_cast<std::uint64_t>(count - 1 - kept));
        EXPECT_LE(decoder->PacketsLost(), static_cast<std::uint64_t>(count - kept));
    }
    const int stored = count - static_cast<int>(decoder->PacketsLost());
    // The stored pictures as they come (a look may pass over one stored
    // right behind another): each one of the burst, each after the last.
    std::vector<int> seen;
    std::int64_t sequence = 0;
    ASSERT_TRUE(qemtest::WaitUntil(
        [&] {
            QemCore::RawBuffer* buffer = nullptr;
            if (videoReader.SelectLatest(&buffer) && videoReader.Sequence() != sequence) {
                sequence = videoReader.Sequence();
                seen.push_back(which(buffer));
            }
            videoReader.ReleaseHeld();
            return sequence >= stored;
        },
        10s, 1ms));
    // None invented, none twice: as many pictures stored as were kept.
    EXPECT_EQ(sequence, stored);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(std::count(seen.begin(), seen.end(), -1), 0) << "a picture the burst did not have";
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());
    // The first kept pictures are the burst's first, so the last one seen
    // is picture stored - 1, or the one that found the room the first left.
    EXPECT_GE(seen.back(), stored - 1);
    for (size_t i = 0; i + 1 < seen.size(); ++i)
        EXPECT_LT(seen[i], kept) << "only the last kept picture may lie beyond the ring's time";
    const std::string burst = Log(" - ProcessReceivedAndFetchNext(): a burst of ");
    int said = 0;
    for (const std::string& text : capture.OmekTexts(OmekLogWarning))
        said += text.compare(0, burst.size(), burst) == 0;
    EXPECT_EQ(said, 1);
    EXPECT_TRUE(capture.HasPart(" came faster than they are decoded, the stream ring is full (" +
                                std::to_string(kept) + " packets, 400 ms of stream wait): pictures are lost"));
    EXPECT_FALSE(capture.HasPart("NotifyDrawThreadOnError"));
}

// A draw side held up for long loses packet after packet: the first loss is
// a warning, the rest are counted; once packets get through again one note
// says how many were lost.
TEST_F(DecoderThreadTest, PacketsLostOneAfterAnotherAreSaidOnce)
{
    const int w = 32, h = 16;
    engine.SetStreamAnswer(kRawAnswer);
    engine.SetStreamPackets(qemtest::RawPreviewPackets(w, h, 3), TestEngine::StreamEnd::Loop, 10ms);
    MakeDecoder();
    const std::string lost = Log(" - ProcessReceivedAndFetchNext(): ");
    {
        std::lock_guard<std::recursive_mutex> hold(video->Mutex());
        decoder->StartStreaming();
        ASSERT_TRUE(qemtest::WaitUntil([&] { return decoder->PacketsLost() >= 20; }));
    }
    EXPECT_TRUE(qemtest::WaitUntil([&] { return capture.HasPart(": the stream ring takes packets again after "); }));
    int said = 0;
    for (const std::string& text : capture.OmekTexts(OmekLogWarning))
        said += text.compare(0, lost.size(), lost) == 0;
    EXPECT_EQ(said, 1);
    int notes = 0;
    for (const std::string& text : capture.CoreTexts())
        notes += text.find(": the stream ring takes packets again after ") != std::string::npos;
    EXPECT_EQ(notes, 1);
}

// A stream whose every picture is in a format the decoder does not take is
// refused: said once, not once a packet, and the loss says why.
TEST_F(DecoderThreadTest, PicturesOfAFormatTheDecoderDoesNotTakeRefuseTheStream)
{
    PacketSpec spec = RawPicture(32, 16, 0);
    spec.streamFormat = BufferFormats::RGB8;
    engine.SetStreamAnswer(kRawAnswer);
    engine.SetStreamPackets({SerializePacket(spec)}, TestEngine::StreamEnd::Loop, 5ms);
    MakeDecoder();
    decoder->StartStreaming();
    std::string reason;
    ASSERT_TRUE(qemtest::WaitUntil([&] { return decoder->IsPictureLost(&reason); }, 10s));
    EXPECT_EQ(reason, "the decoder refuses the stream");
    const auto errors = capture.OmekTexts(OmekLogError);
    EXPECT_EQ(std::count(errors.begin(), errors.end(), Log(" - ConvertBuffer(): Unsupported format!")), 1);
    EXPECT_GT(engine.PacketsSent(), 100u) << "many packets were refused";
}

// A preview larger than the pool's entries grows the pool; a consumer that
// holds an entry of the old size keeps it until it lets go.
TEST_F(DecoderThreadTest, LargerPreviewGrowsThePool)
{
    engine.SetStreamAnswer(kRawAnswer);
    engine.SetStreamPackets(qemtest::RawPreviewPackets(64, 48, 1), TestEngine::StreamEnd::Stall);
    MakeDecoder();
    decoder->StartStreaming();
    ASSERT_TRUE(WaitForFrame(1));
    QemCore::RawBuffer* old = nullptr;
    ASSERT_TRUE(videoReader.SelectLatest(&old));
    const std::vector<std::uint8_t> before(old->data, old->data + 64 * 48 * 4);

    const int w = 720, h = 576;
    engine.SetStreamPackets(qemtest::RawPreviewPackets(w, h, 1), TestEngine::StreamEnd::Stall);
    decoder->StartStreaming();
    VideoConsumer second(video.get(), video, false);
    ASSERT_TRUE(qemtest::WaitUntil([&] {
        QemCore::RawBuffer* b = nullptr;
        return second.SelectLatest(&b) && second.Sequence() == 2;
    }));
    // The held entry of the first pool is still intact.
    EXPECT_EQ(std::vector<std::uint8_t>(old->data, old->data + 64 * 48 * 4), before);
    EXPECT_EQ(video->RetiredCount(), 1);
    videoReader.ReleaseHeld();
    EXPECT_EQ(video->RetiredCount(), 0);

    QemCore::RawBuffer* buffer = nullptr;
    QemCore::DataPoolVideoProperties* properties = nullptr;
    ASSERT_TRUE(second.SelectLatest(&buffer, &properties));
    EXPECT_EQ(properties->width, w);
    EXPECT_EQ(properties->height, h);
    EXPECT_GE(buffer->size, static_cast<std::uint32_t>(w * h * 4));
    EXPECT_EQ(std::vector<std::uint8_t>(buffer->data, buffer->data + w * h * 4),
              ExpectedBgra(qemtest::MakeUyvyPicture(w, h, 0), w, h));
    EXPECT_EQ(tooLargeWidth, 0);
}

// A picture beyond what the pool grows to is reported once, by a log line
// and a signal, and dropped; streaming goes on.
TEST_F(DecoderThreadTest, PictureBeyondThePoolIsReported)
{
    const int w = 4160, h = 2176;
    const auto pictures = qemtest::EncodeMpeg2Video(w, h, 2, 1, 0);
    ASSERT_EQ(pictures.size(), 2u);
    std::vector<std::string> packets;
    for (const auto& picture : pictures) {
        PacketSpec spec;
        spec.width = static_cast<std::uint16_t>(w);
        spec.height = static_cast<std::uint16_t>(h);
        spec.payload = picture.data;
        packets.push_back(SerializePacket(spec));
    }
    engine.SetStreamPackets(packets, TestEngine::StreamEnd::Stall);
    MakeDecoder();
    decoder->StartStreaming();
    ASSERT_TRUE(qemtest::WaitUntil([&] { return tooLargeWidth == w; }, 20s));
    EXPECT_EQ(tooLargeHeight, h);
    EXPECT_TRUE(capture.Has(Log(" - OnVideoFrameDecoded(): picture of 4160 x 2176 does not fit the video pool "
                                "(35389440 bytes at most), pictures dropped!")));
    QemCore::RawBuffer* buffer = nullptr;
    EXPECT_FALSE(videoReader.SelectLatest(&buffer));
    EXPECT_FALSE(capture.HasPart("NotifyDrawThreadOnError"));
    // The pool kept its entries.
    EXPECT_EQ(video->Count(), 3);
    EXPECT_EQ(video->EntrySize(), static_cast<std::uint32_t>(bc::DecoderThread::VideoEntryBytes));
}

// Audio parts are checked against the payload, and each decoded block stays
// within the audio entry: blocks too long for what is left of it fail.
TEST_F(DecoderThreadTest, AudioStaysWithinPayloadAndEntry)
{
    const auto pictures = qemtest::EncodeMpeg2Video(160, 96, 1);
    const auto frames = qemtest::EncodeMpegAudio(48000, 2, 40);
    std::vector<std::uint8_t> block;
    for (const auto& frame : frames)
        block.insert(block.end(), frame.begin(), frame.end());

    PacketSpec lying;  // claims more audio than the payload holds
    lying.width = 160;
    lying.height = 96;
    lying.payload = pictures[0].data;
    lying.audioKind = 1;
    lying.audioBlockCount = 2;
    lying.audioBlockSize = static_cast<std::uint32_t>(lying.payload.size());

    PacketSpec heavy = lying;  // 8 blocks of 40 frames: more than the entry holds
    heavy.audioBlockCount = 8;
    heavy.audioBlockSize = static_cast<std::uint32_t>(block.size());
    for (int i = 0; i < 8; ++i)
        heavy.payload.insert(heavy.payload.end(), block.begin(), block.end());

    engine.SetStreamPackets({SerializePacket(lying), SerializePacket(heavy)}, TestEngine::StreamEnd::Stall, 50ms);
    MakeDecoder();
    decoder->StartStreaming();
    ASSERT_TRUE(qemtest::WaitUntil([&] { return capture.HasPart("audio stream 6 could not be decoded!"); }));
    EXPECT_TRUE(capture.Has(Log(" - ConvertBuffer(): audio part larger than the payload, packet dropped!")));
    EXPECT_FALSE(capture.HasPart("audio stream 5 could not be decoded!"));
    EXPECT_TRUE(capture.Has(Log("::NotifyDrawThreadOnError()")));
}

// An engine that never answers the stream's open: StopStreaming returns at
// once and cuts the open (the thread idles, no error is signalled), a later
// start opens again, and a decoder let go while its open hangs ends off the
// caller's thread at once.
TEST_F(DecoderThreadTest, AStopCutsAnOpenTheEngineDoesNotAnswer)
{
    engine.SetStreamAnswer(kRawAnswer);
    engine.SetStreamPackets(qemtest::RawPreviewPackets(32, 16, 2), TestEngine::StreamEnd::Loop, 5ms);
    engine.StallReplies(true);
    MakeDecoder();
    decoder->StartStreaming();
    ASSERT_TRUE(qemtest::WaitUntil([&] { return Count("#COMMAND=streamopen") == 1; }));
    auto start = std::chrono::steady_clock::now();
    decoder->StopStreaming();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 100ms);
    EXPECT_TRUE(qemtest::WaitUntil(
        [&] { return capture.Has(Log(" - Restart(): the opening of the stream was ended by a stop.")); }, 2s));
    EXPECT_TRUE(decoder->isRunning()) << "idle";
    EXPECT_EQ(errors, 0);
    EXPECT_FALSE(decoder->IsPictureLost());

    engine.StallReplies(false);
    decoder->StartStreaming();
    ASSERT_TRUE(WaitForFrame(1));

    engine.StallReplies(true);
    decoder->StartStreaming();
    ASSERT_TRUE(qemtest::WaitUntil([&] { return Count("#COMMAND=streamopen") == 3; }));
    std::atomic<bool> freed{false};
    start = std::chrono::steady_clock::now();
    bc::DecoderThread::Retire(std::move(decoder), [&] { freed = true; });
    EXPECT_LT(std::chrono::steady_clock::now() - start, 100ms);
    EXPECT_TRUE(bc::DecoderThread::WaitForRetirements(2000));
    EXPECT_TRUE(freed);
    EXPECT_FALSE(capture.HasPart("did not end within 3000 ms"));
    engine.StallReplies(false);
}

}  // namespace

namespace {

// An MPEG-2 stream that changes its picture size goes on at the new size;
// when the first picture of the new size is lost on the way (here: never
// sent), the pictures that cannot be decoded without it are dropped until
// the next start of a sequence, before they reach the codec (which would
// log them as broken), and the stream does not end.
TEST_F(DecoderThreadTest, MpegStreamThatChangesItsSizeGoesOn)
{
    std::vector<std::string> packets = qemtest::PatternPreviewPackets(176, 144, 12);
    std::vector<std::string> large = qemtest::PatternPreviewPackets(352, 288, 12);
    packets.insert(packets.end(), large.begin() + 1, large.end());  // without its first picture
    packets.insert(packets.end(), large.begin(), large.end());       // a whole sequence
    engine.SetStreamAnswer("version=256,protocol=1,streamformat=8,rawformat=2,streamlayout=1,tctype=1");
    engine.SetStreamPackets(packets, TestEngine::StreamEnd::Loop, 2ms);
    MakeDecoder();
    decoder->StartStreaming();
    // Pictures of both sizes, again and again: the loop runs through the
    // broken part and the changes several times.
    int changes = 0;
    int lastWidth = 0;
    ASSERT_TRUE(qemtest::WaitUntil(
        [&] {
            QemCore::RawBuffer* buffer = nullptr;
            QemCore::DataPoolVideoProperties* properties = nullptr;
            if (videoReader.SelectLatest(&buffer, &properties) && properties && properties->width != lastWidth) {
                lastWidth = properties->width;
                ++changes;
            }
            return changes >= 5;
        },
        20s))
        << changes << " size changes seen";
    EXPECT_EQ(errors, 0);
    EXPECT_TRUE(capture.HasPart("CheckFormat(): picture size changed from 176 x 144 to 352 x 288"));
    for (const std::string& text : capture.OmekTexts(OmekLogError))
        ADD_FAILURE() << text;
    EXPECT_FALSE(capture.HasPart("NotifyDrawThreadOnError")) << "the stream did not end";
}

}  // namespace

namespace {

// A stream that stalls, drops its connection or sends garbage is lost
// within the stall limit: the decoder says so with the reason, logs the
// engine's address and the reason, and opens the stream again; once the
// engine sends pictures again they come, and the loss ends.
TEST_F(DecoderThreadTest, StalledDroppedAndGarbageStreamsAreSeenAndOpenedAgain)
{
    const struct {
        TestEngine::StreamFault fault;
        const char* reason;
    } faults[] = {
        {TestEngine::StreamFault::Stall, "no picture for 1 s"},
        {TestEngine::StreamFault::Drop, "the stream ended"},
        {TestEngine::StreamFault::Garbage, "the stream carries no pictures"},
    };
    engine.SetStreamAnswer(kRawAnswer);
    engine.SetStreamPackets(qemtest::RawPreviewPackets(32, 16, 2), TestEngine::StreamEnd::Loop, 20ms);
    MakeDecoder();
    decoder->StartStreaming();
    for (const auto& row : faults) {
        ASSERT_TRUE(WaitForFrame(videoReader.Sequence() + 2)) << row.reason;
        EXPECT_FALSE(decoder->IsPictureLost());
        const int opened = engine.StreamsOpened();
        const auto faulted = std::chrono::steady_clock::now();
        engine.SetStreamFault(row.fault);
        std::string reason;
        ASSERT_TRUE(qemtest::WaitUntil([&] { return decoder->IsPictureLost(&reason); }, 10s)) << row.reason;
        // Seen within the stall limit and a paint (under load, a little later).
        EXPECT_LT(std::chrono::steady_clock::now() - faulted, 3s) << row.reason;
        // A stall says how long no picture has come (seen at 1 s, under load
        // a little later), and the time rises while it lasts.
        const bool stall = row.fault == TestEngine::StreamFault::Stall;
        if (stall && reason == "no picture for 2 s")
            reason = row.reason;
        EXPECT_EQ(reason, row.reason);
        EXPECT_TRUE(qemtest::WaitUntil([&] {
            return capture.HasPart(" - " + engine.TcpAddress() + ": " + (stall ? "no picture for " : row.reason) +
                                   (stall ? "" : ", the stream is opened again in "));
        }));
        if (stall)
            EXPECT_TRUE(qemtest::WaitUntil([&] { return decoder->IsPictureLost(&reason) && reason == "no picture for 3 s"; }))
                << reason;
        // The stream client's reason comes in the line that names the channel.
        if (row.fault == TestEngine::StreamFault::Drop)
            EXPECT_TRUE(capture.HasPart(Log(" - DoReceiveImageThread(): GetNextPacket() failed: OmekClientIo")));
        engine.SetStreamFault(TestEngine::StreamFault::None);
        const std::int64_t before = videoReader.Sequence();
        EXPECT_TRUE(WaitForFrame(before + 2, 15s)) << "pictures again after " << row.reason;
        EXPECT_GT(engine.StreamsOpened(), opened) << "the stream was opened again";
        EXPECT_TRUE(qemtest::WaitUntil([&] { return !decoder->IsPictureLost(); }));
    }
    EXPECT_EQ(errors, 0);
}

// While an engine refuses the stream, the reopens wait 250, 500 and then at
// most 1000 ms (so that pictures come again soon after a link's return); a
// stream that delivers starts the back-off again from 250 ms.
TEST_F(DecoderThreadTest, ReopensBackOffUpToASecond)
{
    std::atomic<bool> refuse{true};
    engine.SetCommandWord("#COMMAND=streamopen", [&](qemtest::EngineSession& session, const std::string&) {
        if (refuse)
            session.Fail(" channel busy");
        else
            session.Reply({kRawAnswer});
    });
    engine.SetStreamPackets(qemtest::RawPreviewPackets(32, 16, 2), TestEngine::StreamEnd::Loop, 20ms);
    MakeDecoder();
    decoder->StartStreaming();
    const std::string line =
        Log(" - " + engine.TcpAddress() + ": the stream could not be opened, the stream is opened again in ");
    auto waits = [&] {
        std::vector<int> found;
        // The first wait is a warning, the waits of the repeats are debug
        // lines.
        for (const std::string& text : capture.OmekTexts())
            if (text.compare(0, line.size(), line) == 0)
                found.push_back(std::atoi(text.c_str() + line.size()));
        return found;
    };
    ASSERT_TRUE(qemtest::WaitUntil([&] { return waits().size() >= 5; }, 25s));
    EXPECT_EQ(waits(), (std::vector<int>{250, 500, 1000, 1000, 1000}));
    refuse = false;
    ASSERT_TRUE(WaitForFrame(1, 10s));
    // Lost again: the first reopen follows after 250 ms once more.
    refuse = true;
    engine.SetStreamFault(TestEngine::StreamFault::Drop);
    ASSERT_TRUE(qemtest::WaitUntil([&] {
        return capture.Has(Log(" - " + engine.TcpAddress() +
                               ": the stream ended, the stream is opened again in 250 ms"));
    }));
}

// The stream buffers, the pool entries and the MPEG decoders are made once:
// streams opened again and again (restarts, stops, losses) reuse them.
TEST_F(DecoderThreadTest, StreamsOpenedAgainReuseTheBuffers)
{
    engine.SetStreamPackets(qemtest::PatternPreviewPackets(176, 144, 12), TestEngine::StreamEnd::Loop, 10ms);
    MakeDecoder();
    decoder->StartStreaming();
    ASSERT_TRUE(WaitForFrame(3, 20s));
    const std::uint64_t generation = video->Generation();
    for (int round = 0; round < 4; ++round) {
        if (round % 2 == 0) {
            decoder->StartStreaming();
        } else {
            decoder->StopStreaming();
            decoder->StartStreaming();
        }
        ASSERT_TRUE(WaitForFrame(videoReader.Sequence() + 3, 20s)) << "round " << round;
    }
    engine.SetStreamFault(TestEngine::StreamFault::Drop);
    ASSERT_TRUE(qemtest::WaitUntil([&] { return decoder->IsPictureLost(); }));
    engine.SetStreamFault(TestEngine::StreamFault::None);
    ASSERT_TRUE(WaitForFrame(videoReader.Sequence() + 3, 20s));
    EXPECT_EQ(video->Generation(), generation) << "no entry was made again";
    EXPECT_EQ(video->Count(), bc::DecoderThread::VideoEntries);
    EXPECT_FALSE(capture.HasPart("ResetMpegDemuxer()")) << "the decoders were taken over, not made again";
    EXPECT_EQ(errors, 0);
}

// A video part cut into its pictures, and whether only B-pictures are in
// it, from headers made by the start codes of ISO/IEC 13818-2 (6.2.1): 00
// 00 01 then B3 sequence header, B8 GOP header, 00 picture header (10 bits
// of temporal reference, 3 of coding type: 1 I, 2 P, 3 B), 01..AF slices,
// B7 sequence end.
TEST(MpegPictures, PartsAndBPictures)
{
    auto code = [](std::uint8_t c) { return std::string{'\0', '\0', '\1', static_cast<char>(c)}; };
    auto picture = [&](int type) {
        return code(0x00) + std::string{'\0', static_cast<char>(type << 3), '\xFF', '\xF8'} + code(0x01) + "slice" +
               code(0x02) + "slice";
    };
    const std::string sequence = code(0xB3) + std::string(8, '\x11');
    const std::string gop = code(0xB8) + std::string(4, '\x08');
    const struct {
        const char* what;
        std::string video;
        std::vector<std::size_t> starts;  // where each part begins
        bool onlyB;
    } cases[] = {
        {"one I-picture with its headers and the sequence's end", sequence + gop + picture(1) + code(0xB7), {0}, false},
        {"an I- and a P-picture", sequence + gop + picture(1) + picture(2), {0, (sequence + gop + picture(1)).size()},
         false},
        {"a B-picture, then the next GOP", picture(3) + sequence + gop + picture(1), {0, picture(3).size()}, false},
        {"two B-pictures", picture(3) + picture(3), {0, picture(3).size()}, true},
        {"no picture", sequence + "no picture", {0}, false},
    };
    std::vector<std::pair<std::int64_t, std::int64_t>> parts;
    for (const auto& row : cases) {
        bc::SplitMpegPictures(row.video.data(), static_cast<std::int64_t>(row.video.size()), parts);
        ASSERT_EQ(parts.size(), row.starts.size()) << row.what;
        for (size_t i = 0; i < parts.size(); ++i) {
            EXPECT_EQ(parts[i].first, static_cast<std::int64_t>(row.starts[i])) << row.what;
            const std::int64_t end = i + 1 < parts.size() ? parts[i + 1].first : static_cast<std::int64_t>(row.video.size());
            EXPECT_EQ(parts[i].first + parts[i].second, end) << row.what;
        }
        EXPECT_EQ(bc::OnlyBPictures(row.video.data(), static_cast<std::int64_t>(row.video.size())), row.onlyB)
            << row.what;
    }
}

// The order of two pictures by their timecode words, as a stream opened
// again is held to it: no rate needed, the second field after the first,
// the drop-frame mark left aside, and only within the seconds given.
TEST(DecoderTimecodes, OrderWithinARun)
{
    const struct {
        std::uint32_t a, b;
        bool before;
    } cases[] = {
        {0x10000004, 0x10000005, true},    // frames of one second
        {0x10000005, 0x10000005, false},   // the same picture
        {0x10000006, 0x10000005, false},   // after
        {0x10000024, 0x10000100, true},    // across a second
        {0x10005924, 0x10010000, true},    // across a minute
        {0x23595924, 0x23595929, true},    // drop-frame rates count to 29
        {0x10000005, 0x10000045, false},   // the drop-frame mark is no frame
        {0x10000004, 0x10000045, true},
        {0x10000005, 0x90000005, true},    // the second field (bit 31, 50 a second)
        {0x90000005, 0x10000006, true},
        {0x10000005, 0x10008005, true},    // the second field (bit 15, 60 a second)
        {0x10000000, 0x10001000, true},    // 10 s before: within
        {0x10000000, 0x10001100, false},   // 11 s before: another run
    };
    for (const auto& row : cases)
        EXPECT_EQ(bc::DecoderThread::TimecodeBefore(row.a, row.b, 10), row.before)
            << std::hex << row.a << " before " << row.b;
}

TEST(DecoderThreadLevels, ReducedResolutionForTheShownSize)
{
    const struct {
        int width, height, shownWidth, shownHeight, level;
    } table[] = {
        {720, 576, 0, 0, 0},      {720, 576, 720, 576, 0}, {720, 576, 410, 230, 0}, {720, 576, 328, 185, 1},
        {720, 576, 180, 100, 2},  {720, 576, 10, 10, 3},   {1920, 1080, 410, 230, 2}, {1920, 1080, 328, 185, 2},
        {1920, 1080, 960, 540, 1}, {1920, 1080, 961, 540, 0}, {352, 288, 176, 1, 1},
    };
    for (const auto& row : table)
        EXPECT_EQ(bc::DecoderThread::LowResolutionFor(row.width, row.height, row.shownWidth, row.shownHeight),
                  row.level)
            << row.width << " x " << row.height << " shown at " << row.shownWidth << " x " << row.shownHeight;
}

// MPEG pictures stored planar, as the decoder makes them, and decoded at
// the reduced resolution the shown size allows: a flat grey of the fixture
// comes as a 4:2:0 picture of a quarter of the size whose luma is the
// grey's and whose chroma is neutral.
TEST_F(DecoderThreadTest, PlanarPicturesAtTheShownSize)
{
    const int w = 320, h = 192;
    engine.SetStreamPackets(qemtest::Mpeg2PreviewPackets(w, h, 12), TestEngine::StreamEnd::Loop, 20ms);
    MakeDecoder();
    decoder->SetPlanarMpegVideo(true);
    decoder->SetShownSize(80, 48);
    decoder->StartStreaming();
    ASSERT_TRUE(WaitForFrame(4, 20s));
    QemCore::RawBuffer* buffer = nullptr;
    QemCore::DataPoolVideoProperties* properties = nullptr;
    ASSERT_TRUE(videoReader.SelectLatest(&buffer, &properties));
    EXPECT_EQ(properties->pixelFormat, QemCore::DataPoolVideoProperties::Planar420);
    EXPECT_EQ(properties->width, w / 4);
    EXPECT_EQ(properties->height, h / 4);
    const int pw = properties->width, ph = properties->height;
    const std::uint8_t luma = buffer->data[static_cast<size_t>(ph) / 2 * pw + pw / 2];
    bool known = false;
    for (int n = 0; n < 12; ++n)
        known = known || std::abs(qemtest::FixtureLuma(n) - luma) < 4;
    EXPECT_TRUE(known) << static_cast<int>(luma);
    const std::uint8_t* chroma = buffer->data + static_cast<size_t>(pw) * ph;
    EXPECT_NEAR(chroma[0], 128, 2);
    EXPECT_NEAR(chroma[(pw / 2) * (ph / 2)], 128, 2);
    videoReader.ReleaseHeld();
    EXPECT_EQ(errors, 0);
}

}  // namespace

namespace {

// A stream the decoder refuses again and again (multiplexed MPEG) costs a
// few lines, not a set per reopen: the first refusal with what its attempt
// logged, a summary once a period (shortened to 600 ms) while the reopens
// go on (at 0, 0.25, 0.75, 1.75 and 3.75 s), and, once the engine sends a
// stream the decoder takes, one note that pictures came again. The
// repeats' waits are debug lines; the reason the tile shows is the
// decoder's refusal.
TEST_F(DecoderThreadTest, ARefusedStreamIsLoggedInTheBoundedForm)
{
    bc::DecoderThread::SetSummaryDelay(600);
    std::atomic<int> opens{0};
    std::atomic<bool> refuse{true};
    engine.SetCommandWord("#COMMAND=streamopen", [&](qemtest::EngineSession& session, const std::string&) {
        ++opens;
        session.Reply({refuse ? "version=256,protocol=1,streamformat=8,rawformat=2,streamlayout=0,tctype=1"
                              : kRawAnswer});
    });
    engine.SetStreamPackets(qemtest::RawPreviewPackets(32, 16, 2), TestEngine::StreamEnd::Loop, 20ms);
    auto failures = [&] {
        int n = 0;
        for (const QemLog::Entry& entry : capture.Entries())
            n += entry.source == QemLog::Entry::Omek && (entry.type == OmekLogError || entry.type == OmekLogWarning);
        return n;
    };
    MakeDecoder();
    decoder->StartStreaming();
    // The first refusal's lines are out once the second open was asked for.
    ASSERT_TRUE(qemtest::WaitUntil([&] { return opens >= 2; }, 15s));
    const int first = failures();
    EXPECT_GE(first, 2);
    ASSERT_TRUE(qemtest::WaitUntil([&] { return opens >= 5; }, 15s));
    const int seen = opens;
    std::string reason;
    EXPECT_TRUE(decoder->IsPictureLost(&reason));
    EXPECT_EQ(reason, "the decoder refuses the stream");

    auto count = [&](const std::string& part, unsigned type = 0, int level = -1) {
        int n = 0;
        for (const QemLog::Entry& entry : capture.Entries())
            if (entry.text.find(part) != std::string::npos && (type == 0 || entry.type == type) &&
                (level < 0 || (entry.source == QemLog::Entry::Core && entry.level == level)))
                ++n;
        return n;
    };
    const std::string address = engine.TcpAddress();
    EXPECT_EQ(count(" - " + engine.TcpAddress() + ": Restart(): !mMpegStreamIn.Init()"), 1);
    EXPECT_EQ(count(address + ": the decoder refuses the stream, the stream is opened again in 250 ms", OmekLogWarning),
              1);
    // Each repeat says one line: its wait as a debug line, or the summary.
    const int waits = count(address + ": the decoder refuses the stream, the stream is opened again in ", OmekLogDebug);
    const int summaries = count(address + ": still no stream (the decoder refuses the stream), ", 0,
                                QemCore::LogImportant);
    EXPECT_GE(summaries, 2);
    EXPECT_GE(waits + summaries, seen - 2);
    EXPECT_LE(waits + summaries, static_cast<int>(opens) - 1);
    EXPECT_EQ(failures(), first) << "the repeats add no failure line";

    refuse = false;
    ASSERT_TRUE(WaitForFrame(1, 10s));
    EXPECT_TRUE(qemtest::WaitUntil([&] { return count(address + ": pictures again after ", 0, QemCore::LogImportant) == 1; }));
    EXPECT_FALSE(decoder->IsPictureLost());
    bc::DecoderThread::SetSummaryDelay(QemLog::RepeatedFailure::DefaultSummaryMs);
}

}  // namespace

namespace {

// Pictures of an MPEG-2 long-GOP stream (GOP 12 with two B-pictures between
// references, libavcodec's) through the decoder, packets lost on the way:
// what reaches the pool is a picture of the stream decoded whole, or
// nothing (the last whole picture stays).
class DecoderLossTest : public DecoderThreadTest {
protected:
    static constexpr int kW = 160, kH = 96, kCount = 48;

    void SetUp() override
    {
        DecoderThreadTest::SetUp();
        pictures = qemtest::EncodeMpeg2Moving(kW, kH, kCount, 0, 12, 2);
        ASSERT_EQ(static_cast<int>(pictures.size()), kCount);
        packets = qemtest::MpegPreviewPackets(pictures, kW, kH, 25, 1000.0);
    }

    // Looks at the pool every millisecond on a thread of its own while it
    // lives: seen gets the bytes of each picture stored since the last look
    // (one stored right behind another may be passed over).
    class Collector {
    public:
        Collector(VideoConsumer& reader, std::function<void(const std::uint8_t*)> seen)
            : mThread([this, &reader, seen = std::move(seen)] {
                  std::int64_t sequence = 0;
                  while (!mStop) {
                      QemCore::RawBuffer* buffer = nullptr;
                      if (reader.SelectLatest(&buffer) && reader.Sequence() != sequence) {
                          sequence = reader.Sequence();
                          seen(buffer->data);
                      }
                      reader.ReleaseHeld();
                      std::this_thread::sleep_for(1ms);
                  }
              })
        {
        }
        ~Collector()
        {
            mStop = true;
            mThread.join();
        }

    private:
        std::atomic<bool> mStop{false};
        std::thread mThread;
    };

    // The pictures published while the engine sends stream (then stalls),
    // in order, each once, with the decoder's hooks: during(decoder) runs
    // once the stream began (with the decoder's pool); the run ends when
    // nothing new came for 600 ms
    // after the last packet.
    // stored, when given, receives how many pictures the decoder stored
    // (the collector may miss one stored right behind another).
    std::vector<std::vector<std::uint8_t>> Decode(const std::vector<std::string>& stream,
                                                  std::chrono::milliseconds interval,
                                                  const std::function<void(VideoPool&)>& during = nullptr,
                                                  std::int64_t* stored = nullptr)
    {
        auto pool = std::make_shared<VideoPool>();
        VideoConsumer reader(pool.get(), pool, true);
        engine.SetStreamPackets(stream, TestEngine::StreamEnd::Stall, interval);
        const std::uint64_t sent = engine.PacketsSent();
        bc::DecoderThread run(engine.TcpAddress(), pool, std::make_shared<AudioPool>(), false);
        run.SetChannelName("Studio A");
        std::vector<std::vector<std::uint8_t>> seen;
        std::atomic<std::int64_t> lastNewNs{0};
        auto collector = std::make_unique<Collector>(reader, [&](const std::uint8_t* picture) {
            seen.emplace_back(picture, picture + kW * kH * 4);
            lastNewNs = std::chrono::steady_clock::now().time_since_epoch().count();
        });
        run.StartStreaming();
        if (during)
            during(*pool);
        EXPECT_TRUE(qemtest::WaitUntil([&] { return engine.PacketsSent() >= sent + stream.size(); }, 20s));
        qemtest::WaitUntil(
            [&] {
                return std::chrono::steady_clock::now().time_since_epoch().count() - lastNewNs.load() >
                       std::chrono::nanoseconds(600ms).count();
            },
            10s);
        collector.reset();
        run.StopStreaming();
        if (stored) {
            QemCore::RawBuffer* buffer = nullptr;
            reader.SelectLatest(&buffer);
            *stored = reader.Sequence();
            reader.ReleaseHeld();
        }
        return seen;
    }

    // One GOP of count pictures in coding order, made of libavcodec's
    // stream with a GOP of 600 (its encoder makes none longer): the GOP
    // headers after the first go (an I-picture may stand inside a GOP), and
    // every temporal reference is the picture's place in the one GOP,
    // modulo 1,024 as its 10 bits count (ISO/IEC 13818-2, 6.2.2.6, 6.3.9).
    static std::vector<qemtest::EncodedPicture> OneLongGop(int count)
    {
        auto made = qemtest::EncodeMpeg2Moving(kW, kH, count, 0, 600, 2);
        for (size_t k = 0; k < made.size(); ++k) {
            std::vector<std::uint8_t>& b = made[k].data;
            for (size_t i = 0; i + 5 < b.size(); ++i) {
                if (b[i] != 0 || b[i + 1] != 0 || b[i + 2] != 1)
                    continue;
                if (b[i + 3] == 0xB8 && k > 0) {
                    b.erase(b.begin() + static_cast<std::ptrdiff_t>(i), b.begin() + static_cast<std::ptrdiff_t>(i) + 8);
                    --i;
                } else if (b[i + 3] == 0x00) {
                    const int tr = made[k].displayIndex & 1023;
                    b[i + 4] = static_cast<std::uint8_t>(tr >> 2);
                    b[i + 5] = static_cast<std::uint8_t>((b[i + 5] & 0x3F) | (tr & 3) << 6);
                }
            }
        }
        return made;
    }

    // The fault-free decode (libavcodec's, every picture in coding order,
    // out in display order, as BGRA): each picture's display index by its
    // bytes.
    std::map<std::vector<std::uint8_t>, int> Whole()
    {
        avstreamcodec::VideoDecoder codec(1, 8, 0);
        EXPECT_TRUE(codec.Start(avstreamcodec::VIDEO_CODEC_MPEG2, avstreamcodec::VIDEO_PIXEL_BGRA, false, 0, 0));
        std::map<std::vector<std::uint8_t>, int> whole;
        std::vector<std::uint8_t> frame(kW * kH * 4);
        auto take = [&] {
            while (codec.HasFrameDecoed()) {
                EXPECT_EQ(codec.GetQueuedFrame(static_cast<int>(frame.size()), frame.data()),
                          avstreamcodec::VideoDecoder::RESULT_OK);
                whole.emplace(frame, static_cast<int>(whole.size()));
            }
        };
        for (const auto& picture : pictures) {
            EXPECT_EQ(codec.DecodeAndQueue(static_cast<int>(picture.data.size()), picture.data.data()),
                      avstreamcodec::VideoDecoder::RESULT_OK);
            take();
        }
        codec.DecodeAndQueue(0, nullptr);
        take();
        EXPECT_EQ(whole.size(), pictures.size());
        return whole;
    }

    // The coding-order index of the n-th picture of type (from 0) at or
    // after coding index from.
    int Find(char type, int n, int from = 0) const
    {
        for (int i = from; i < kCount; ++i)
            if (pictures[i].type == type && n-- == 0)
                return i;
        return -1;
    }

    std::vector<qemtest::EncodedPicture> pictures;
    std::vector<std::string> packets;
};

TEST_F(DecoderLossTest, ALostPacketNeverBecomesAWrongPicture)
{
    const auto whole = Whole();
    const int secondI = Find('I', 1);
    const int thirdI = Find('I', 2);
    ASSERT_GT(secondI, 0);
    ASSERT_GT(thirdI, secondI);
    const int p = Find('P', 1, secondI);
    const int lastP = Find('P', 2, secondI);  // the second GOP's last reference
    ASSERT_LT(lastP, thirdI);
    const struct {
        const char* what;
        std::vector<int> lost;  // coding-order indexes
    } cases[] = {
        {"a P-picture", {p}},
        {"a B-picture", {p + 1}},
        {"an I-picture", {thirdI}},
        {"a P-picture and its B-pictures (the GOP's end)", {lastP, lastP + 1, lastP + 2}},
        {"a P-picture and the B-picture after it", {p, p + 1}},
    };
    for (const auto& row : cases) {
        std::vector<std::string> stream;
        int resumeAt = -1;  // display index of the key frame after the loss
        for (int i = 0; i < kCount; ++i) {
            if (std::find(row.lost.begin(), row.lost.end(), i) != row.lost.end())
                continue;
            stream.push_back(packets[i]);
            if (resumeAt < 0 && i > row.lost.back() && pictures[i].type == 'I')
                resumeAt = pictures[i].displayIndex;
        }
        ASSERT_GT(resumeAt, 0) << row.what;
        std::vector<int> shown;
        for (const auto& picture : Decode(stream, 30ms)) {
            const auto found = whole.find(picture);
            EXPECT_NE(found, whole.end()) << row.what << ": a picture the stream never had, after "
                                          << (shown.empty() ? -1 : shown.back());
            if (found != whole.end())
                shown.push_back(found->second);
        }
        // In display order, and from the key frame after the loss on, every
        // picture (the stream's last reference stays in the decoder).
        EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end())) << row.what;
        for (int d = resumeAt; d < kCount - 1; ++d)
            EXPECT_NE(std::find(shown.begin(), shown.end(), d), shown.end()) << row.what << ": picture " << d;
    }
}

// A stream without B-pictures that lost a P-picture: its next P-picture is
// one place further on screen than the reference before, so the pictures
// wait for the next key frame there too.
TEST_F(DecoderLossTest, WithoutBPicturesALostReferenceIsSeenToo)
{
    pictures = qemtest::EncodeMpeg2Moving(kW, kH, 30, 0, 12, 0);
    packets = qemtest::MpegPreviewPackets(pictures, kW, kH, 25, 1000.0);
    const auto whole = Whole();
    std::vector<std::string> stream = packets;
    stream.erase(stream.begin() + 5);  // P5
    std::vector<int> shown;
    std::int64_t stored = 0;
    for (const auto& picture : Decode(stream, 30ms, nullptr, &stored)) {
        const auto found = whole.find(picture);
        EXPECT_NE(found, whole.end()) << "a picture the stream never had, after " << (shown.empty() ? -1 : shown.back());
        if (found != whole.end())
            shown.push_back(found->second);
    }
    // P1 to P4 whole, P6 to P11 left out, from I12 on all again (the first
    // picture comes twice as the decoder starts, the last stays in it): 23
    // pictures stored. The collector may miss one stored right behind
    // another on a busy machine; none it sees comes twice or from the gap.
    EXPECT_EQ(stored, 2 + 4 + 17);
    for (int d = 1; d < 29; ++d) {
        const auto times = std::count(shown.begin(), shown.end(), d);
        if (d >= 5 && d < 12) {
            EXPECT_EQ(times, 0) << "picture " << d;
        } else {
            EXPECT_LE(times, 1) << "picture " << d;
        }
    }
    EXPECT_GE(shown.size(), 17u);
}

// A draw side held up again and again (its pool locked) loses packets at
// the receiver; still no picture that differs from the stream's whole
// decode reaches the pool, the decoding goes on, and the loss is logged
// with the channel's name.
TEST_F(DecoderLossTest, ASlowDrawSideShowsOnlyWholePictures)
{
    const auto whole = Whole();
    std::vector<std::string> stream;
    for (int round = 0; round < 3; ++round)
        stream.insert(stream.end(), packets.begin(), packets.end());
    const auto seen = Decode(stream, 8ms, [&](VideoPool& pool) {
        ASSERT_TRUE(qemtest::WaitUntil([&] { return capture.HasPart(": Restart(): MPEG 2 is configured."); }));
        for (int hold = 0; hold < 6; ++hold) {
            // The draw side cannot store a picture while the pool is
            // locked: the ring fills and packets are lost. Between the
            // holds, pictures get through.
            std::uint64_t sent = engine.PacketsSent();
            {
                std::lock_guard<std::recursive_mutex> held(pool.Mutex());
                qemtest::WaitUntil([&] { return engine.PacketsSent() >= sent + 5 + 3 * hold; }, 5s);
            }
            sent = engine.PacketsSent();
            qemtest::WaitUntil([&] { return engine.PacketsSent() >= sent + 10; }, 5s);
        }
    });
    int wrong = 0;
    for (const auto& picture : seen)
        wrong += whole.count(picture) == 0;
    EXPECT_EQ(wrong, 0) << seen.size() << " pictures";
    EXPECT_GT(seen.size(), 30u);
    EXPECT_TRUE(capture.HasPart("DecoderThread - Studio A (" + engine.TcpAddress() +
                                "): ProcessReceivedAndFetchNext(): a burst of "));
    EXPECT_TRUE(capture.HasPart("DecoderThread - Studio A (" + engine.TcpAddress() +
                                "): PutIntoMpegDecoder(): a picture the next ones build on was lost"));
}

// Nothing lost, two streams the picture order once read wrong: a GOP of
// 1,200 pictures (its temporal references wrap at 1,024: a P-picture after
// the wrap seemed to lie before the one it follows, and the pictures froze
// up to the next I-picture), and packets that carry two pictures each (one
// went whole to the decoder, which made pictures the stream never had).
// Every picture comes, in display order, each one the stream's own.
TEST_F(DecoderLossTest, ALongGopAndTwoPicturesInAPacketComeWhole)
{
    const struct {
        const char* what;
        int count;
        int gop;
        bool pairs;
    } cases[] = {
        {"a GOP of 1,200", 1200, 1200, false},
        {"two pictures in a packet", 48, 12, true},
    };
    for (const auto& row : cases) {
        pictures = row.gop > 600 ? OneLongGop(row.count) : qemtest::EncodeMpeg2Moving(kW, kH, row.count, 0, row.gop, 2);
        ASSERT_EQ(static_cast<int>(pictures.size()), row.count) << row.what;
        const auto whole = Whole();
        std::vector<qemtest::EncodedPicture> sent = pictures;
        if (row.pairs) {
            // Each packet holds a picture and the one after it in coding
            // order, back to back.
            sent.clear();
            for (size_t i = 0; i < pictures.size(); i += 2) {
                sent.push_back(pictures[i]);
                if (i + 1 < pictures.size())
                    sent.back().data.insert(sent.back().data.end(), pictures[i + 1].data.begin(),
                                            pictures[i + 1].data.end());
            }
        }
        std::vector<int> shown;
        int foreign = 0;
        std::int64_t stored = 0;
        // As fast as the decoder takes them (a decoder that falls behind
        // would leave pictures out, which is not what is tested here): a
        // busy machine's decoder gets them slower (one of 1,200 was left out
        // beside a full test run).
        const std::chrono::milliseconds interval =
            qemtest::kUnderThreadSanitizer
                ? 10ms
                : std::chrono::milliseconds(static_cast<int>(std::ceil(2.0 * qemtest::MachineLoad())));
        for (const auto& picture :
             Decode(qemtest::MpegPreviewPackets(sent, kW, kH, 25, 1000.0), row.pairs ? 30ms : interval, nullptr,
                    &stored)) {
            const auto found = whole.find(picture);
            if (found == whole.end())
                ++foreign;
            else
                shown.push_back(found->second);
        }
        EXPECT_EQ(foreign, 0) << row.what << ": pictures the stream never had";
        EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end())) << row.what;
        // Every picture stored (the collector may miss one stored right
        // behind another): the first twice as the decoder starts, the last
        // reference left in the decoder.
        EXPECT_EQ(stored, row.count) << row.what;
        EXPECT_FALSE(capture.HasPart("a picture the next ones build on was lost")) << row.what;
    }
}

}  // namespace

namespace {

// A live channel (its pictures on the engine's clock, a stream opened again
// beginning at the GOP it is in) through a link emulator: a TCP relay that
// delays and jitters the stream, loses segments (which come again a
// retransmission later, the rest behind them) and goes down for a while.
// The pictures are the long-GOP stream of DecoderLossTest in a loop, each
// known by its bytes, and carry a running timecode at 25 a second.
class DecoderLinkTest : public DecoderLossTest {
protected:
    static constexpr int kFps = 25;

    struct Run {
        std::int64_t received = 0;  // picture packets that reached the decoder
        std::int64_t lost = 0;      // of them, lost at a full stream ring
        std::int64_t stored = 0;    // pictures the decoder stored for the tile
        std::vector<int> shown;     // display indexes (of the loop) of the stored pictures seen, in order
        std::vector<std::chrono::steady_clock::time_point> seenAt;
        std::vector<double> latencyMs;  // from each converted packet's due time on the engine's clock
        // From the end of the outage to the first new picture stored; -1
        // without an outage or without pictures after it.
        double returnMs = -1.0;
        std::string reasonInOutage;  // why the tile had no picture during the outage
    };

    void SetUp() override
    {
        DecoderLossTest::SetUp();
        whole = Whole();
        engine.SetStreamPackets(packets, TestEngine::StreamEnd::Loop, 40ms);
        engine.SetLiveStream(true);
        engine.SetRunningTimecode(kFps);
        relay = std::make_unique<qemtest::LinkRelay>(engine.Port(), 7);
        ASSERT_TRUE(relay->Start());
    }

    // The decoder on the relay for length; an outage of outage from the
    // middle on (none when zero); with restarts, the stream is opened again
    // that many times, a prime number of pictures apart.
    Run Watch(std::chrono::milliseconds length, std::chrono::milliseconds outage = 0ms, int restarts = 0)
    {
        Run run;
        auto pool = std::make_shared<VideoPool>();
        VideoConsumer reader(pool.get(), pool, true);
        auto linked = std::make_unique<bc::DecoderThread>(relay->TcpAddress(), pool, std::make_shared<AudioPool>(),
                                                          false);
        std::atomic<std::int64_t> outageEndNs{0};
        std::mutex seenLock;
        auto collector = std::make_unique<Collector>(reader, [&](const std::uint8_t* picture) {
            const auto now = std::chrono::steady_clock::now();
            const auto found = whole.find(std::vector<std::uint8_t>(picture, picture + kW * kH * 4));
            std::uint32_t timecode = 0;
            bool valid = false;
            linked->GetFrameTimecode(timecode, valid);
            const int n = valid ? qemtest::PreviewPictureNumber(timecode, kFps) : -1;
            std::lock_guard<std::mutex> guard(seenLock);
            run.shown.push_back(found == whole.end() ? -1 : found->second);
            run.seenAt.push_back(now);
            if (n >= 0)
                run.latencyMs.push_back(
                    std::chrono::duration<double, std::milli>(now - (engine.LiveEpoch() + n * 40ms)).count());
            const std::int64_t ended = outageEndNs.load();
            if (ended != 0 && run.returnMs < 0.0 && found != whole.end())
                run.returnMs = (now.time_since_epoch().count() - ended) * 1e-6;
        });
        linked->StartStreaming();
        if (outage.count() > 0) {
            std::this_thread::sleep_for(length / 2);
            relay->SetOutage(true);
            const auto begun = std::chrono::steady_clock::now();
            // The tile says why once the stream is lost.
            qemtest::WaitUntil([&] { return linked->IsPictureLost(&run.reasonInOutage); }, outage);
            std::this_thread::sleep_until(begun + outage);
            {
                std::lock_guard<std::mutex> guard(seenLock);
                outageEndNs = std::chrono::steady_clock::now().time_since_epoch().count();
            }
            relay->SetOutage(false);
            std::this_thread::sleep_for(length / 2);
        } else if (restarts > 0) {
            for (int i = 0; i < restarts; ++i) {
                std::this_thread::sleep_for(length / restarts - 40ms * (i % 3));
                linked->StartStreaming();
            }
        } else {
            std::this_thread::sleep_for(length);
        }
        // The engine stops sending, and what arrived is drawn (the pictures
        // that wait for their turn, at most the pace's bound), before the
        // counts: what arrived is compared with what was stored of it.
        engine.SetStreamFault(TestEngine::StreamFault::Stall);
        std::this_thread::sleep_for(std::chrono::milliseconds(bc::PresentationPace::BoundMs) + 250ms);
        collector.reset();
        engine.SetStreamFault(TestEngine::StreamFault::None);
        run.received = static_cast<std::int64_t>(linked->PacketsReceived());
        run.lost = static_cast<std::int64_t>(linked->PacketsLost());
        QemCore::RawBuffer* buffer = nullptr;
        reader.SelectLatest(&buffer);
        run.stored = reader.Sequence();
        reader.ReleaseHeld();
        bc::DecoderThread::Retire(std::move(linked));
        EXPECT_TRUE(bc::DecoderThread::WaitForRetirements(5000));
        return run;
    }

    // Every picture seen is one of the stream, and each one after the
    // first comes after the one before on screen (the same picture again
    // at most: the decoder starts with its first picture twice): none is
    // older than one shown. The loop of kCount pictures wraps the indexes,
    // so pictures seen more than half a loop apart are not compared.
    static void ExpectInOrder(const Run& run, const char* what)
    {
        int older = 0, foreign = 0;
        for (size_t i = 0; i < run.shown.size(); ++i) {
            if (run.shown[i] < 0) {
                ++foreign;
                continue;
            }
            if (i == 0 || run.shown[i - 1] < 0 || run.seenAt[i] - run.seenAt[i - 1] > kCount / 2 * 40ms)
                continue;
            const int step = (run.shown[i] - run.shown[i - 1] + kCount) % kCount;
            if (step > kCount / 2) {
                ++older;
                ADD_FAILURE() << what << ": picture " << run.shown[i] << " after " << run.shown[i - 1];
            }
        }
        EXPECT_EQ(foreign, 0) << what << ": pictures the stream never had";
        EXPECT_EQ(older, 0) << what;
    }

    static void Report(const Run& run, const char* what)
    {
        std::vector<double> latency = run.latencyMs;
        std::sort(latency.begin(), latency.end());
        const double median = latency.empty() ? 0.0 : latency[latency.size() / 2];
        const double worst = latency.empty() ? 0.0 : latency.back();
        std::printf("%s: %lld picture packets arrived, %lld lost at the ring, %lld stored (%.1f %%); latency median "
                    "%.0f ms, largest %.0f ms; pictures again %.0f ms after the outage\n",
                    what, static_cast<long long>(run.received), static_cast<long long>(run.lost),
                    static_cast<long long>(run.stored),
                    run.received > 0 ? 100.0 * static_cast<double>(run.stored) / static_cast<double>(run.received)
                                     : 0.0,
                    median, worst, run.returnMs);
    }

    std::map<std::vector<std::uint8_t>, int> whole;
    std::unique_ptr<qemtest::LinkRelay> relay;
};

// 100 ms +- 30 ms: the pictures arrive in bursts (a late segment holds up
// the ones behind it); the ring keeps them all and at least 95 % of those
// that arrive are stored, in order, none older than one shown, the latency
// bounded by the link and the ring.
TEST_F(DecoderLinkTest, AJitteryLinkShowsWhatArrives)
{
    relay->SetLink({100ms, 30ms, 0.0, 200ms});
    const Run run = Watch(qemtest::kUnderThreadSanitizer ? 8s : 4s);
    Report(run, "100 +- 30 ms");
    ExpectInOrder(run, "100 +- 30 ms");
    EXPECT_GT(run.received, 50);
    EXPECT_EQ(run.lost, 0);
    if (!qemtest::kUnderThreadSanitizer) {
        EXPECT_GE(run.stored, run.received * 95 / 100);
        ASSERT_FALSE(run.latencyMs.empty());
        EXPECT_LT(*std::max_element(run.latencyMs.begin(), run.latencyMs.end()),
                  100.0 + 30.0 + bc::DecoderThread::RingMs + 200.0);
    }
}

// A stream opened again (a restart, a stall seen, a state that changed)
// begins at the key frame of the GOP the engine is in: its first pictures
// are ones the tile showed before. They are decoded (the pictures after
// them build on them) but not shown again.
TEST_F(DecoderLinkTest, AStreamOpenedAgainShowsNoPictureAgain)
{
    const Run run = Watch(qemtest::kUnderThreadSanitizer ? 8s : 4s, 0ms, 6);
    Report(run, "6 restarts");
    ExpectInOrder(run, "6 restarts");
    EXPECT_TRUE(capture.HasPart(": the stream opened again begins with pictures shown already"));
}

// The mixed case of a WAN link (delay, jitter, loss and reordering
// together) that then turns clean, round after round, each with its own
// draws of the link, on a busy machine: the draw side is held up now and
// then (here by the pool's lock, 300 ms), after which it is behind and
// leaves pictures out, as it does when a late segment releases more than
// it takes in time. A stream opened again then (a stall seen, a state that
// changed) begins at the GOP the engine is in. Here the stream is opened
// again whenever the pictures seen skip some: no picture older than one
// shown may come.
TEST_F(DecoderLinkTest, AMixedLinkThenACleanOneShowsNoPictureOlderThanOneShown)
{
    const int rounds = qemtest::kUnderThreadSanitizer ? 3 : 8;
    for (int round = 0; round < rounds; ++round) {
        relay = std::make_unique<qemtest::LinkRelay>(engine.Port(), 100 + static_cast<std::uint32_t>(round));
        ASSERT_TRUE(relay->Start());
        relay->SetLink({10ms, 5ms, 0.05, 300ms, 0.1, 30ms});
        const std::string what = "mixed, then clean, round " + std::to_string(round + 1);
        Run run;
        auto pool = std::make_shared<VideoPool>();
        VideoConsumer reader(pool.get(), pool, true);
        auto linked = std::make_unique<bc::DecoderThread>(relay->TcpAddress(), pool, std::make_shared<AudioPool>(),
                                                          false);
        std::mutex seenLock;
        std::atomic<int> skips{0};
        auto collector = std::make_unique<Collector>(reader, [&](const std::uint8_t* picture) {
            const auto found = whole.find(std::vector<std::uint8_t>(picture, picture + kW * kH * 4));
            std::lock_guard<std::mutex> guard(seenLock);
            const int shown = found == whole.end() ? -1 : found->second;
            if (shown >= 0 && !run.shown.empty() && run.shown.back() >= 0) {
                const int step = (shown - run.shown.back() + kCount) % kCount;
                if (step > 1 && step <= kCount / 2)
                    ++skips;
            }
            run.shown.push_back(shown);
            run.seenAt.push_back(std::chrono::steady_clock::now());
        });
        linked->StartStreaming();
        const auto begun = std::chrono::steady_clock::now();
        auto reopened = begun;
        int seenSkips = 0, reopens = 0;
        bool held[2] = {false, false};
        while (std::chrono::steady_clock::now() - begun < 4s) {
            std::this_thread::sleep_for(5ms);
            auto now = std::chrono::steady_clock::now();
            for (int h = 0; h < 2; ++h) {
                // Held up at 1.0 s and 2.2 s (later by a round's share of a
                // GOP, so that the rounds meet other places in it).
                if (!held[h] && now - begun >= 1000ms + h * 1200ms + round * 37ms) {
                    held[h] = true;
                    std::lock_guard<std::recursive_mutex> hold(pool->Mutex());
                    std::this_thread::sleep_for(300ms);
                    now = std::chrono::steady_clock::now();
                }
            }
            if (now - begun >= 3s)
                relay->SetLink({});
            if (skips.load() != seenSkips && now - reopened >= 300ms) {
                linked->StartStreaming();
                reopened = now;
                ++reopens;
            }
            seenSkips = skips.load();
        }
        collector.reset();
        run.received = static_cast<std::int64_t>(linked->PacketsReceived());
        run.lost = static_cast<std::int64_t>(linked->PacketsLost());
        bc::DecoderThread::Retire(std::move(linked));
        EXPECT_TRUE(bc::DecoderThread::WaitForRetirements(5000));
        std::printf("%s: %d opened again after a skip\n", what.c_str(), reopens);
        ExpectInOrder(run, what.c_str());
    }
}

// 1 % of the segments lost and an outage of the link (2 s here; docs/
// limits.md has 10 s, measured by hand with QEM_LINK_OUTAGE_MS=10000): the
// tile says why while the link is down, pictures come again within 2 s of
// its return, and the stream opened again, which begins at the GOP the
// engine is in, shows no picture older than one shown before.
TEST_F(DecoderLinkTest, LossAndAnOutageThenPicturesAgainInOrder)
{
    relay->SetLink({20ms, 5ms, 0.01, 200ms});
    const char* hand = std::getenv("QEM_LINK_OUTAGE_MS");
    const auto outage = std::chrono::milliseconds(hand ? std::atoi(hand) : 2000);
    const Run run = Watch(3s, outage);
    Report(run, "1 % loss, an outage");
    ExpectInOrder(run, "1 % loss, an outage");
    EXPECT_EQ(run.reasonInOutage.compare(0, 14, "no picture for"), 0) << run.reasonInOutage;
    ASSERT_GE(run.returnMs, 0.0) << "no picture after the outage";
    if (!qemtest::kUnderThreadSanitizer)
        EXPECT_LT(run.returnMs, 2000.0);
}

}  // namespace
