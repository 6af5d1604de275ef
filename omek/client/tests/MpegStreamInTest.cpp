#include "omek/codec/OmekMpegStreamIn.h"
#include "omek/client/OmekStreamClient.h"

#include "platform/qemlog/LogCapture.h"
#include "testing/engine/MediaFixtures.h"
#include "testing/engine/StreamPackets.h"
#include "testing/engine/TestEngine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

const std::string kLog = "vrel/omek/omek_mpeg_stream_in: ";
const int kWidth = 160, kHeight = 96;

// The display index of a decoded grey BGRA picture.
int IndexOf(const std::vector<std::uint8_t>& picture, int candidates)
{
    const int grey = picture[(static_cast<size_t>(kHeight) / 2 * kWidth + kWidth / 2) * 4 + 1];
    int best = -1, bestError = 7;
    for (int n = 0; n < candidates; ++n) {
        const int error = std::abs((qemtest::FixtureLuma(n) - 16) * 255 / 219 - grey);
        if (error < bestError) {
            best = n;
            bestError = error;
        }
    }
    return best;
}

TEST(MpegStreamIn, ChecksComeBeforeDecoding)
{
    QemLog::Capture capture;
    OmekMpegStreamIn input;
    auto callback = [](int, int, int, const OmekMpegStreamIn::GetFrame&) {};
    std::uint8_t data[4] = {};
    int written = 0;
    EXPECT_FALSE(input.Init(2, true));
    EXPECT_FALSE(input.AddVideoOut(0, callback, OmekMpegStreamIn::PixelBGRA));
    EXPECT_FALSE(input.AddAudioOut(0));
    EXPECT_FALSE(input.PutUnmuxedVideoData(0, 8, 8, data, 4, false));
    EXPECT_FALSE(input.PutUnmuxedAudioData(0, data, 4, written, data, 4));
    EXPECT_FALSE(input.PutVideoData(data, 4));
    for (const char* text :
         {"OmekMpegStreamIn::Init - demux=true but ffavstream codec has no demuxer. It can only decode elementary stream!",
          "OmekMpegStreamIn::AddVideoOut - demux_=true but ffavstream codec has no demuxer. It can only decode "
          "elementary stream!",
          "OmekMpegStreamIn - AddAudioOut(): audio not supported in demux mode",
          "OmekMpegStreamIn::PutUnmuxedVideoData - demux!",
          "OmekMpegStreamIn::PutUnmuxedAudioData - OmekMpegStreamIn::PutUnmuxedAudioData() - demux!",
          "OmekMpegStreamIn::PutVideoData - Sorry, ffavstream decoder can not decode muxed bitstreams!"})
        EXPECT_TRUE(capture.Has(kLog + text)) << text;

    capture.Clear();
    ASSERT_TRUE(input.Init(1, false));
    EXPECT_FALSE(input.AddVideoOut(16, callback, OmekMpegStreamIn::PixelBGRA));
    EXPECT_FALSE(input.AddVideoOut(0, nullptr, OmekMpegStreamIn::PixelBGRA));
    EXPECT_FALSE(input.AddVideoOut(0, callback, 0x59555632));
    ASSERT_TRUE(input.AddVideoOut(0, callback, OmekMpegStreamIn::PixelBGRA));
    EXPECT_FALSE(input.AddVideoOut(0, callback, OmekMpegStreamIn::PixelBGR3));
    EXPECT_TRUE(input.AddVideoOut(1, callback, OmekMpegStreamIn::PixelUYVY));
    EXPECT_FALSE(input.AddAudioOut(8));
    ASSERT_TRUE(input.AddAudioOut(7));
    EXPECT_FALSE(input.AddAudioOut(7));
    EXPECT_FALSE(input.PutUnmuxedVideoData(0, 8, 0, data, 4, false));
    EXPECT_FALSE(input.PutUnmuxedVideoData(2, 8, 8, data, 4, false));
    EXPECT_FALSE(input.PutUnmuxedAudioData(0, data, 4, written, data, 4));
    for (const char* text :
         {"OmekMpegStreamIn - AddVideoOut(): stream_idx < 0 || stream_idx >= OmekMpegStreamIn::MAX_VIDEO_STREAMS",
          "OmekMpegStreamIn - AddVideoOut(): !on_decoded_callback",
          "OmekMpegStreamIn::AddVideoOut - Unsupported pixel format!",
          "OmekMpegStreamIn::AddVideoOut - video_decs_[ stream_idx ].decoder has been in use!",
          "OmekMpegStreamIn - AddAudioOut(): stream_idx < 0 || stream_idx >= OmekMpegStreamIn::MAX_AUDIO_STREAMS",
          "OmekMpegStreamIn - AddAudioOut(): audio_decs_[ stream_idx ].decoder",
          "OmekMpegStreamIn::PutUnmuxedVideoData - w <= 0 || h <= 0",
          "OmekMpegStreamIn::PutUnmuxedVideoData - no decoder!",
          "OmekMpegStreamIn::PutUnmuxedAudioData - OmekMpegStreamIn::PutUnmuxedAudioData() - no decoder_ex!"})
        EXPECT_TRUE(capture.Has(kLog + text)) << text;
}

TEST(MpegStreamIn, FlushFeedsAgainAndGetFrameChecksTheBuffer)
{
    const auto pictures = qemtest::EncodeMpeg2Video(kWidth, kHeight, 4);
    // The sequence header alone: up to the first picture start code.
    const auto& first = pictures[0].data;
    size_t headerEnd = 0;
    for (size_t i = 0; i + 3 < first.size(); ++i)
        if (first[i] == 0 && first[i + 1] == 0 && first[i + 2] == 1 && first[i + 3] == 0) {
            headerEnd = i;
            break;
        }
    ASSERT_GT(headerEnd, 0u);

    QemLog::Capture capture;
    OmekMpegStreamIn input;
    ASSERT_TRUE(input.Init(2, false));
    int calls = 0;
    bool shortCopy = true, fullCopy = false;
    std::vector<std::uint8_t> picture(static_cast<size_t>(kWidth) * kHeight * 4);
    ASSERT_TRUE(input.AddVideoOut(
        0,
        [&](int stream, int w, int h, const OmekMpegStreamIn::GetFrame& getFrame) {
            ++calls;
            EXPECT_EQ(stream, 0);
            EXPECT_EQ(w, kWidth);
            EXPECT_EQ(h, kHeight);
            shortCopy = getFrame(picture.data(), static_cast<int>(picture.size()) - 1);
            fullCopy = getFrame(picture.data(), static_cast<int>(picture.size()));
        },
        OmekMpegStreamIn::PixelBGRA));
    EXPECT_FALSE(input.PutUnmuxedVideoData(0, kWidth, kHeight, first.data(), static_cast<int>(headerEnd), true));
    EXPECT_TRUE(capture.Has(kLog + "OmekMpegStreamIn::PutUnmuxedVideoData - !decoder->HasFrameDecoed() during flush "
                                   "call!"));
    // The first picture alone yields nothing until it is fed again.
    ASSERT_TRUE(input.PutUnmuxedVideoData(0, kWidth, kHeight, first.data(), static_cast<int>(first.size()), true));
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(shortCopy);
    EXPECT_TRUE(fullCopy);
    EXPECT_EQ(IndexOf(picture, 4), 0);
    EXPECT_TRUE(capture.Has(kLog + "OmekMpegStreamIn::GetVideoFrame - !dest_buffer or size of dest_buffer too small!"));
    input.Stop();
    EXPECT_FALSE(input.PutUnmuxedVideoData(0, kWidth, kHeight, first.data(), static_cast<int>(first.size()), true));
}

// The road of a channel's preview: the engine streams MPEG-2 pictures with
// B-pictures and MPEG audio; a receive thread fills the ring, the decoder
// thread cuts each packet and decodes it.
TEST(MpegStreamIn, PreviewFromTheEngineInDisplayOrder)
{
    const int count = 12;
    qemtest::TestEngine engine;
    ASSERT_TRUE(engine.StartTcp());
    engine.SetStreamPackets(qemtest::Mpeg2PreviewPackets(kWidth, kHeight, count),
                            qemtest::TestEngine::StreamEnd::Stall);
    OmekStreamClient client(engine.TcpAddress().c_str());
    ASSERT_TRUE(client.OpenStream(OmekStreamRequest::Viewer()));
    ASSERT_EQ(client.GetStreamInfo().streamLayout, 1);
    ASSERT_TRUE(client.QueryNextFrame());

    OmekStreamBufferRing ring(3);
    OmekStreamBuffer* prepared[3];
    OmekStreamBuffer* none = nullptr;
    for (auto*& buffer : prepared) {
        buffer = ring.TakeFree(none, false);
        ASSERT_TRUE(buffer->Allocate(0x430000, 80));
    }
    for (auto* buffer : prepared)
        ring.ReturnFree(buffer);

    std::atomic<int> received{0};
    std::atomic<bool> stopping{false};
    std::thread receiver([&] {
        OmekStreamBuffer* held = ring.TakeFree(none, false);
        while (received < count && client.GetNextPacket(*held)) {
            OmekStreamPacketFields fields;
            if (OmekReadPacketFields(*held, fields) && fields.type == 1 && fields.code == 4)
                continue;  // the engine's control packet: skipped, as the viewer does
            ++received;
            // Blocks of the ring are handed on only when a free one is there
            // to take their place: the receiver must never lose a picture
            // here, so it waits for one.
            OmekStreamBuffer* next = nullptr;
            while ((!(next = ring.TakeFree(held, true)) || next == held) && !stopping)
                std::this_thread::yield();
            if (next == held || !next)
                break;
            held = next;
        }
        if (held)
            ring.ReturnFree(held);
    });
    // Whatever happens below, the stream is closed (waking the receiver) and
    // the receiver joined.
    struct Closer {
        OmekStreamClient& client;
        std::thread& thread;
        std::atomic<bool>& stopping;
        ~Closer()
        {
            stopping = true;
            client.CloseStream();
            if (thread.joinable())
                thread.join();
        }
    } closer{client, receiver, stopping};

    OmekMpegStreamIn input;
    ASSERT_TRUE(input.Init(2, false));
    std::vector<int> order;
    std::vector<std::uint8_t> picture(static_cast<size_t>(kWidth) * kHeight * 4);
    ASSERT_TRUE(input.AddVideoOut(
        0,
        [&](int, int, int, const OmekMpegStreamIn::GetFrame& getFrame) {
            ASSERT_TRUE(getFrame(picture.data(), static_cast<int>(picture.size())));
            order.push_back(IndexOf(picture, count));
        },
        OmekMpegStreamIn::PixelBGRA));
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(input.AddAudioOut(i));

    int decoded = 0, audioBytes = 0;
    OmekStreamBuffer* held = nullptr;
    std::vector<std::uint8_t> samples(1152 * 4 * 2);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (decoded < count) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        held = ring.TakeFilled(held);
        if (!held) {
            std::this_thread::yield();
            continue;
        }
        OmekStreamPacketFields fields;
        OmekStreamPayload payload;
        ASSERT_TRUE(OmekReadPacketFields(*held, fields));
        ASSERT_TRUE(OmekSplitPacketPayload(*held, fields, payload));
        ASSERT_EQ(fields.streamFormat, static_cast<std::uint32_t>(BufferFormats::MPEG2));
        ASSERT_TRUE(input.PutUnmuxedVideoData(0, fields.width, fields.height,
                                              reinterpret_cast<const std::uint8_t*>(payload.video), payload.videoSize,
                                              false));
        for (int b = 0; b < payload.audioBlockCount; ++b) {
            int written = 0;
            ASSERT_TRUE(input.PutUnmuxedAudioData(
                b, samples.data(), static_cast<int>(samples.size()), written,
                reinterpret_cast<const std::uint8_t*>(payload.audio) + b * payload.audioBlockSize,
                payload.audioBlockSize));
            audioBytes += written;
        }
        ++decoded;
    }
    ring.ReturnFree(held);
    ASSERT_TRUE(input.PutUnmuxedVideoData(0, kWidth, kHeight, nullptr, 0, false));  // the last delayed picture

    std::vector<int> expected;
    for (int n = 0; n < count; ++n)
        expected.push_back(n);
    EXPECT_EQ(order, expected);
    EXPECT_EQ(audioBytes, count * 2 * 1152 * 4);
}

}  // namespace
