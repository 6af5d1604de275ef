#include "omek/client/OmekStreamClient.h"
#include "testing/engine/ScriptedIo.h"

#include "platform/qemlog/LogCapture.h"
#include "platform/qemlog/OmekLog.h"
#include "testing/common/TestSupport.h"
#include "testing/engine/StreamPackets.h"
#include "testing/engine/TestEngine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <random>
#include <set>
#include <thread>
#include <unistd.h>

namespace {

using qemtest::PacketSpec;
using qemtest::SerializePacket;

const char kPath[] = "vrel/omek/omek_stream_client: OmekStreamClient - GetNextPacket(): ";

struct RawClient {
    ScriptedIo* io;
    OmekStreamClient client;
    RawClient() : io(new ScriptedIo), client(std::unique_ptr<OmekClientIo>(io)) {}
};

std::unique_ptr<OmekStreamBuffer> MakeBuffer(int imageSize = 4096)
{
    auto buffer = std::make_unique<OmekStreamBuffer>();
    EXPECT_TRUE(buffer->Allocate(imageSize, 80));
    return buffer;
}

PacketSpec Payload(int bytes, std::uint32_t headerSize = 80)
{
    PacketSpec spec;
    spec.headerSize = headerSize;
    spec.payload.assign(static_cast<size_t>(bytes), 0x5A);
    return spec;
}

TEST(StreamPacket, HeaderSizesAndLengths)
{
    struct Case {
        const char* name;
        PacketSpec spec;
        bool ok;
        int headerSize;  // buffer's header size afterwards
        int imageSize;
        const char* error;
    };
    PacketSpec headerOnly;
    headerOnly.headerSize = 0;
    headerOnly.autoTotal = false;
    headerOnly.total = 16;
    PacketSpec noPayload = Payload(0);
    PacketSpec small = Payload(100, 16);
    PacketSpec hugeHeader = Payload(10);
    hugeHeader.headerSize = 4097;
    PacketSpec shortHeader = Payload(88, 16);
    shortHeader.headerSize = 12;
    PacketSpec tooBig = Payload(5000);
    const Case cases[] = {
        {"header only, 16 bytes", headerOnly, true, 16, 0, nullptr},
        {"extended header without payload", noPayload, true, 80, 0, nullptr},
        {"fixed header with payload", small, true, 16, 100, nullptr},
        {"header larger than the buffer", hugeHeader, false, 80, 0,
         "header_size > buffer.GetMaxHeaderSize() || data_size > buffer.GetMaxImageSize()"},
        {"header shorter than the fixed part", shortHeader, false, 80, 0,
         "!ReadRawBlock( static_cast< char *const >(buffer.GetHeaderStart()) + header_min_size, header_size - "
         "header_min_size )"},
        {"payload larger than the buffer", tooBig, false, 80, 0,
         "header_size > buffer.GetMaxHeaderSize() || data_size > buffer.GetMaxImageSize()"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QemLog::Capture capture;
        RawClient raw;
        raw.io->chunk = 7;  // packets arrive in small pieces
        raw.io->AddRaw(SerializePacket(c.spec));
        raw.io->AddRaw(SerializePacket(Payload(3)));  // the next packet must still be readable
        auto buffer = MakeBuffer();
        EXPECT_EQ(raw.client.GetNextPacket(*buffer), c.ok);
        if (c.ok) {
            EXPECT_EQ(buffer->GetHeaderSize(), c.headerSize);
            EXPECT_EQ(buffer->GetImageSize(), c.imageSize);
        } else {
            EXPECT_TRUE(capture.Has(std::string(kPath) + c.error)) << capture.OmekTexts().front();
        }
        ASSERT_TRUE(raw.client.GetNextPacket(*buffer));
        EXPECT_EQ(buffer->GetImageSize(), 3);
        EXPECT_EQ(buffer->GetImageStart()[2], 0x5A);
    }
}

TEST(StreamPacket, ExtendedHeaderIsConvertedToHostOrder)
{
    PacketSpec spec = Payload(8);
    spec.first = 0xA1B2;
    spec.type = 3;
    spec.code = 0x01020304;
    spec.streamFormat = 8;
    spec.streamLayout = 1;
    spec.width = 0x0102;
    spec.height = 720;
    spec.audioKind = 1;
    spec.audioBlockCount = 2;
    spec.audioBlockSize = 3;
    for (int i = 0; i < 24; ++i)
        spec.reserved[i] = static_cast<std::uint8_t>(0xC0 + i);
    RawClient raw;
    raw.io->AddRaw(SerializePacket(spec));
    auto buffer = MakeBuffer();
    ASSERT_TRUE(raw.client.GetNextPacket(*buffer));
    OmekStreamPacketFields fields;
    ASSERT_TRUE(OmekReadPacketFields(*buffer, fields));
    EXPECT_EQ(fields.first, 0xA1B2);
    EXPECT_EQ(fields.type, 3);
    EXPECT_EQ(fields.totalSize, 88u);
    EXPECT_EQ(fields.headerSize, 80u);
    EXPECT_EQ(fields.code, 0x01020304u);
    ASSERT_TRUE(fields.extended);
    EXPECT_EQ(fields.streamFormat, 8u);
    EXPECT_EQ(fields.streamLayout, 1u);
    EXPECT_EQ(fields.width, 0x0102);
    EXPECT_EQ(fields.height, 720);
    EXPECT_EQ(fields.words[0], 0x01020304u);
    EXPECT_EQ(fields.words[3], 0x0D0E0F10u);
    EXPECT_EQ(fields.audioKind, 1u);
    EXPECT_EQ(fields.audioBlockCount, 2u);
    EXPECT_EQ(fields.audioBlockSize, 3u);
    EXPECT_EQ(static_cast<std::uint8_t>(buffer->GetHeaderStart()[56]), 0xC0);  // reserved: as received
    EXPECT_EQ(static_cast<std::uint8_t>(buffer->GetHeaderStart()[79]), 0xD7);

    OmekStreamPayload payload;
    ASSERT_TRUE(OmekSplitPacketPayload(*buffer, fields, payload));
    EXPECT_EQ(payload.videoSize, 2);
    EXPECT_EQ(payload.audio, payload.video + 2);
    EXPECT_EQ(payload.audioBlockCount, 2);
}

TEST(StreamPacket, AudioBlocksMustLieInsideThePayload)
{
    auto buffer = MakeBuffer();
    ASSERT_TRUE(buffer->AdjustImageSize(BufferFormats::Proprietary, 100, 1));
    OmekStreamPacketFields fields;
    fields.extended = true;
    fields.audioKind = 1;
    OmekStreamPayload payload;
    struct Case {
        std::uint32_t count, size, kind;
        bool ok;
        int video;
    };
    const Case cases[] = {
        {4, 25, 1, true, 0},     {3, 25, 7, true, 25},         {5, 25, 1, false, 0},
        {0x10000, 0x10000, 1, false, 0},  // 2^32 bytes: must not wrap to 0
        {1, 1, 8, false, 0},     {0, 0, 1, true, 100},
    };
    for (const auto& c : cases) {
        fields.audioBlockCount = c.count;
        fields.audioBlockSize = c.size;
        fields.audioKind = c.kind;
        EXPECT_EQ(OmekSplitPacketPayload(*buffer, fields, payload), c.ok) << c.count << " x " << c.size;
        EXPECT_EQ(payload.videoSize, c.video);
    }
}

TEST(StreamBufferRing, TakeFreeWhenNoneIsAvailableKeepsTheHeldBuffer)
{
    OmekStreamBufferRing ring(1);
    OmekStreamBuffer* held = nullptr;
    OmekStreamBuffer* first = ring.TakeFree(held, true);
    ASSERT_NE(first, nullptr);
    held = first;
    EXPECT_EQ(ring.TakeFree(held, true), first);  // nothing free: keep filling the same buffer
    EXPECT_EQ(held, first);
    int free = 0, filled = 0, taken = 0;
    ring.GetCounts(free, filled, taken);
    EXPECT_EQ(filled, 0);
    EXPECT_EQ(ring.TakeFree(held, false), nullptr);  // handed in, nothing free
    EXPECT_EQ(held, nullptr);
    ring.GetCounts(free, filled, taken);
    EXPECT_EQ(filled, 1);

    OmekStreamBuffer stranger;
    OmekStreamBuffer* bad = &stranger;
    try {
        ring.ReturnFree(bad);
        FAIL() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "OmekStreamBufferRing broken -- passed buffer is not in list!");
    }
}

TEST(StreamBufferRing, ProducerAndConsumerKeepEveryBufferInOnePlace)
{
    OmekStreamBufferRing ring(3);
    std::atomic<int> filledCalls{0}, freedCalls{0};
    ring.SetOnFilled([&](OmekStreamBuffer*) { ++filledCalls; });
    ring.SetOnFreed([&](OmekStreamBuffer*) { ++freedCalls; });
    std::atomic<bool> done{false};
    std::atomic<int> consumed{0};
    std::thread producer([&] {
        OmekStreamBuffer* held = nullptr;
        std::mt19937 random(1);
        for (int i = 0; i < 20000; ++i) {
            held = ring.TakeFree(held, random() % 2 == 0);
            if (random() % 50 == 0 && held)
                ring.ReturnFree(held);
        }
        if (held)
            ring.ReturnFree(held);
        done = true;
    });
    std::thread consumer([&] {
        OmekStreamBuffer* held = nullptr;
        for (;;) {
            const bool last = done;
            held = ring.TakeFilled(held);
            if (held)
                ++consumed;
            else if (last)
                break;  // the producer is done and nothing is left
        }
    });
    std::set<OmekStreamBuffer*> seen;
    while (!done) {
        int free = 0, filled = 0, taken = 0;
        ring.GetCounts(free, filled, taken);
        ASSERT_EQ(free + filled + taken, 3);
        ASSERT_LE(taken, 2);
    }
    producer.join();
    consumer.join();
    int free = 0, filled = 0, taken = 0;
    ring.Reset(true);
    ring.GetCounts(free, filled, taken);
    EXPECT_EQ(free, 3);
    EXPECT_EQ(filled + taken, 0);
    EXPECT_GT(consumed, 0);
    EXPECT_GT(filledCalls, 0);
    EXPECT_GT(freedCalls, 0);
}

TEST(StreamAnswer, ParsesItemsInAnyOrderAndBoundsValues)
{
    struct Case {
        const char* answer;
        int major, minor, protocol, stream, raw, layout, tc;
    };
    const Case cases[] = {
        {"version=256,protocol=1,streamformat=8,rawformat=2,streamlayout=1,tctype=1", 1, 0, 1, 8, 2, 1, 1},
        {"tctype=22,streamlayout=0,rawformat=6,streamformat=7,protocol=1,version=258", 1, 2, 1, 7, 6, 0, 22},
        {"{version={256},protocol=1,streamformat=12,rawformat=-1,streamlayout=2,tctype=23}", 1, 0, 1, 0, 0, 0, 0},
        {"formats={8,7},version=256,protocol", 1, 0, 0, 0, 0, 0, 0},
        {"", 0, 0, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        OmekStreamInfo info;
        OmekParseStreamAnswer(c.answer, info);
        EXPECT_EQ(info.versionMajor, c.major);
        EXPECT_EQ(info.versionMinor, c.minor);
        EXPECT_EQ(info.protocol, c.protocol);
        EXPECT_EQ(info.streamFormat, c.stream);
        EXPECT_EQ(info.rawFormat, c.raw);
        EXPECT_EQ(info.streamLayout, c.layout);
        EXPECT_EQ(info.tcType, c.tc);
    }
    EXPECT_STREQ(BufferFormats::ToString(8), "MPEG2");
    EXPECT_STREQ(BufferFormats::ToString(9), "unknown");
    EXPECT_STREQ(OmekStreamProtocolName(2), "Udefined/Unknown");
    EXPECT_STREQ(OmekStreamLayoutName(1), "unmuxed");
}

TEST(StreamClient, OpenAndCloseWriteOnlyWhenTheyShould)
{
    RawClient raw;
    raw.io->Add("@ERROR@ no preview on this channel");
    raw.io->Add("@READY@");
    EXPECT_FALSE(raw.client.OpenStream(OmekStreamRequest::Viewer()));
    EXPECT_EQ(raw.client.GetStreamErrorText(), " no preview on this channel");
    raw.client.CloseStream();  // not streaming: writes nothing
    // An answer too long for the line is refused and read to its end marker.
    raw.io->Add(std::string(3000, 'v'));
    raw.io->Add("more");
    raw.io->Add("@READY@");
    EXPECT_FALSE(raw.client.OpenStream(OmekStreamRequest::Viewer()));
    EXPECT_EQ(raw.io->Pending(), 0u);
    raw.io->Add("version=256,protocol=1,streamformat=8,rawformat=2,streamlayout=1,tctype=1@READY@");
    ASSERT_TRUE(raw.client.OpenStream(OmekStreamRequest::Viewer()));
    EXPECT_TRUE(raw.client.GetStreamErrorText().empty());
    EXPECT_FALSE(raw.client.OpenStream(OmekStreamRequest::Viewer()));  // already streaming
    const std::string request = "#COMMAND=streamopen version=256,protocols={1},streamformats={8,7,2,6},"
                                "rawformats={2,6},streamlayouts={1,0},tctype=1,ostrel=0";
    EXPECT_EQ(std::vector<std::string>(raw.io->writes.begin(), raw.io->writes.begin() + 3),
              (std::vector<std::string>{request, request, request}));
    ASSERT_TRUE(raw.client.SetAudioMixer({"-6", "", "0,5"}));
    EXPECT_EQ(raw.io->writes.back(), "command=audiomixer volume=[-6,\"\",0\\0545]");
    ASSERT_TRUE(raw.client.SetAudioMixer({}));
    EXPECT_EQ(raw.io->writes.back(), "command=audiomixer");
    raw.client.CloseStream();
    EXPECT_EQ(raw.io->writes.back(), "stop");
    EXPECT_TRUE(raw.io->closed);
    EXPECT_FALSE(raw.client.IsStreaming());
}

class StreamClientOverTransport : public ::testing::TestWithParam<const char*> {};

TEST_P(StreamClientOverTransport, ReceivesPacketsFromTheEngineAndCloseWakesTheReceiver)
{
    qemtest::TestEngine engine;
    const bool pipe = std::string(GetParam()) == "pipe";
    ASSERT_TRUE(pipe ? engine.StartPipe("omek-stream-" + std::to_string(getpid())) : engine.StartTcp());
    // A control packet follows every data packet.
    engine.SetStreamPackets(qemtest::RawPreviewPackets(64, 32, 3, 50), qemtest::TestEngine::StreamEnd::Stall);

    OmekStreamClient client((pipe ? engine.PipeAddress() : engine.TcpAddress()).c_str());
    ASSERT_TRUE(client.IsValid());
    ASSERT_TRUE(client.OpenStream(OmekStreamRequest::Viewer()));
    EXPECT_EQ(client.GetStreamInfo().streamFormat, BufferFormats::MPEG2);
    EXPECT_EQ(client.GetStreamInfo().streamLayout, 1);
    ASSERT_TRUE(client.QueryNextFrame());

    auto buffer = MakeBuffer(64 * 32 * 2);
    std::vector<std::uint16_t> types;
    std::vector<std::uint32_t> timecodes;
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(client.GetNextPacket(*buffer));
        OmekStreamPacketFields fields;
        ASSERT_TRUE(OmekReadPacketFields(*buffer, fields));
        types.push_back(fields.type);
        if (fields.type == 3) {
            EXPECT_EQ(fields.streamFormat, static_cast<std::uint32_t>(BufferFormats::YUV422));
            EXPECT_EQ(buffer->GetImageSize(), 64 * 32 * 2);
            // The timecode word at byte 56 stays as the engine wrote it.
            std::uint32_t timecode;
            std::memcpy(&timecode, buffer->GetHeaderStart() + 56, 4);
            timecodes.push_back(timecode);
        } else {
            EXPECT_EQ(fields.code, 4u);
        }
    }
    EXPECT_EQ(types, (std::vector<std::uint16_t>{3, 1, 3, 1, 3, 1}));
    // One frame per packet at 50 fps: two fields share a frame number.
    EXPECT_EQ(timecodes, (std::vector<std::uint32_t>{0x10000000, 0x90000000, 0x10000001}));

    // The stream has stalled: a receiver waits until the stream is closed.
    std::atomic<int> result{-1};
    std::thread receiver([&] { result = client.GetNextPacket(*buffer) ? 1 : 0; });
    client.CloseStream();
    receiver.join();
    EXPECT_EQ(result, 0);
    ASSERT_TRUE(qemtest::WaitUntil([&] { return engine.Requests().size() >= 3; }));
    EXPECT_EQ(engine.Requests()[1], "current");
    EXPECT_EQ(engine.Requests()[2], "stop");
}

// A stream client whose owner can cut its connection from another thread,
// as a viewer that stops a stream while it opens does.
class CutStreamClient : public OmekStreamClient {
public:
    using OmekStreamClient::OmekStreamClient;
    void Cut() { GetIo()->Close(); }
};

// A stream that its owner cuts (before its open, during the open's answer
// or while a packet is awaited) fails at once with trace lines only: the
// cut is what the owner asked for. A stream whose engine ends the
// connection, or one that never connected, still logs its errors.
TEST_P(StreamClientOverTransport, AStreamItsOwnerCutsLogsNoErrorsAndOneThatFailsDoes)
{
    qemtest::TestEngine engine;
    const bool pipe = std::string(GetParam()) == "pipe";
    ASSERT_TRUE(pipe ? engine.StartPipe("omek-cut-" + std::to_string(getpid())) : engine.StartTcp());
    engine.SetStreamPackets(qemtest::RawPreviewPackets(64, 32, 1, 50), qemtest::TestEngine::StreamEnd::Stall);
    const std::string address = pipe ? engine.PipeAddress() : engine.TcpAddress();
    const std::string open = "#COMMAND=streamopen " + OmekStreamRequestText(OmekStreamRequest::Viewer());
    const std::string lines = "vrel/omek/omek_stream_client: OmekStreamClient - ";

    enum class When { BeforeTheOpen, DuringTheOpen, DuringAPacket, EngineEndsTheOpen, NeverConnected };
    const struct {
        const char* name;
        When when;
        bool errors;  // whether the failure is logged as errors
        std::string line;  // a line of the failure, at either level
    } cases[] = {
        {"cut before the open", When::BeforeTheOpen, false,
         lines + address + ": OpenStream(): Cannot send streamopen command!"},
        {"cut during the open's answer", When::DuringTheOpen, false,
         lines + address + ": ReadAsciiResponse(): GetResponse() failed!"},
        {"cut while a packet is awaited", When::DuringAPacket, false, ""},
        {"the engine ends the open", When::EngineEndsTheOpen, true,
         lines + address + ": ReadAsciiResponse(): GetResponse() failed!"},
        {"never connected", When::NeverConnected, true,
         "vrel/omek/omek_client_base: OmekClientBase::Write - " + address + ": !IsValid()"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        engine.SetCommand(open, nullptr);
        CutStreamClient client(address.c_str(), c.when == When::NeverConnected ? OmekConnect::Later : OmekConnect::Now);
        ASSERT_EQ(client.IsValid(), c.when != When::NeverConnected);
        const std::size_t asked = engine.Requests().size();
        QemLog::Capture capture;
        bool result = true;
        switch (c.when) {
        case When::BeforeTheOpen:
            client.Cut();
            result = client.OpenStream(OmekStreamRequest::Viewer());
            EXPECT_FALSE(client.QueryNextFrame());
            EXPECT_FALSE(client.SetAudioMixer({}));
            break;
        case When::DuringTheOpen:
        case When::EngineEndsTheOpen: {
            // The answer is held back until the cut (or the engine closes
            // the connection at once).
            engine.SetCommand(open, [&](qemtest::EngineSession& session, const std::string&) {
                if (c.when == When::EngineEndsTheOpen)
                    session.Close();
            });
            std::atomic<int> opened{-1};
            std::thread opener([&] { opened = client.OpenStream(OmekStreamRequest::Viewer()) ? 1 : 0; });
            ASSERT_TRUE(qemtest::WaitUntil([&] { return engine.Requests().size() > asked; }));
            if (c.when == When::DuringTheOpen)
                client.Cut();
            opener.join();
            result = opened == 1;
            break;
        }
        case When::DuringAPacket: {
            ASSERT_TRUE(client.OpenStream(OmekStreamRequest::Viewer()));
            ASSERT_TRUE(client.QueryNextFrame());
            auto buffer = MakeBuffer(64 * 32 * 2);
            ASSERT_TRUE(client.GetNextPacket(*buffer));
            ASSERT_TRUE(client.GetNextPacket(*buffer)); // its control packet; the stream stalls now
            std::atomic<int> received{-1};
            std::thread receiver([&] { received = client.GetNextPacket(*buffer) ? 1 : 0; });
            client.Cut();
            receiver.join();
            result = received == 1;
            client.CloseStream();
            break;
        }
        case When::NeverConnected:
            result = client.OpenStream(OmekStreamRequest::Viewer());
            break;
        }
        EXPECT_FALSE(result);
        EXPECT_EQ(client.IsClosed(), !c.errors);
        const std::vector<std::string> errors = capture.OmekTexts(OmekLogError);
        if (c.errors) {
            EXPECT_FALSE(errors.empty());
        } else {
            for (const std::string& error : errors)
                ADD_FAILURE() << "error line: " << error;
        }
        if (!c.line.empty()) {
            EXPECT_TRUE(capture.Has(c.line)) << c.line;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Transports, StreamClientOverTransport, ::testing::Values("tcp", "pipe"));

}  // namespace
