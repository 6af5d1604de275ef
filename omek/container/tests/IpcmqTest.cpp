// The message-queue sink: what one message carries for each "essence"
// value, the header layout a consumer reads, the queue's name, oversized
// frames and the closing "MRET" message, read by a consumer on its own
// thread as the overlay process would.

#include "omek/container/OmekIpcmq.h"
#include "platform/qemlog/LogCapture.h"
#include "qemcore/ipcmq/MessageQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

std::string UniqueName(const char* tag)
{
    static int serial = 0;
    return "qemtest_omekipcmq_" + std::string(tag) + "_" + std::to_string(getpid()) + "_" + std::to_string(++serial);
}

std::int32_t I32(const std::string& m, std::size_t at)
{
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | static_cast<unsigned char>(m[at + i]);
    return static_cast<std::int32_t>(v);
}

// Reads every message of the queue on its own thread (copies of the bytes
// each message says it uses, at least the header), frees them, and stops
// after the closing message.
class Consumer {
public:
    explicit Consumer(const std::string& name)
    {
        ipcmq::ErrorHolder error;
        mQueue.reset(new ipcmq::MessageQueue(name, error));
        if (error)
            mQueue.reset();
        mThread = std::thread([this] { Run(); });
    }
    ~Consumer() { Join(); }
    void Join()
    {
        if (mThread.joinable())
            mThread.join();
    }
    bool Opened() const { return mQueue != nullptr; }
    std::vector<std::string> Messages()
    {
        std::lock_guard<std::mutex> hold(mLock);
        return mMessages;
    }

private:
    void Run()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (mQueue && std::chrono::steady_clock::now() < deadline) {
            ipcmq::MessagePtr m = mQueue->ReceiveIpcMessage();
            if (!m) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            const char* p = static_cast<const char*>(m->GetBuffer());
            const std::string head(p, OmekIpcmq::kHeaderSize);
            const bool closing = std::memcmp(p, "MRET", 4) == 0;
            const std::int32_t used = closing ? OmekIpcmq::kHeaderSize : I32(head, 4);
            {
                std::lock_guard<std::mutex> hold(mLock);
                mMessages.emplace_back(p, static_cast<std::size_t>(used > OmekIpcmq::kHeaderSize ? used
                                                                                                  : OmekIpcmq::kHeaderSize));
            }
            m->Free();
            if (closing)
                return;
        }
    }
    std::unique_ptr<ipcmq::MessageQueue> mQueue;
    std::thread mThread;
    std::mutex mLock;
    std::vector<std::string> mMessages;
};

class IpcmqTest : public ::testing::Test {
protected:
    IpcmqTest() { OmekFormatRegistry::Register(OmekIpcmqFormat()); }
    ~IpcmqTest() override
    {
        if (HasFailure())
            for (const std::string& line : log.OmekTexts())
                std::printf("log: %s\n", line.c_str());
        OmekFormatRegistry::Unregister(OmekIpcmqFormat());
    }
    std::unique_ptr<OmekIo> Create(const std::string& file, const std::string& options, int x = 16, int y = 4)
    {
        std::unique_ptr<OmekIo> clip(OmekIo::New("ipcmq"));
        EXPECT_NE(clip, nullptr);
        if (clip && !clip->CreateSequence(file.c_str(), 0, -1, x, y, options.c_str()))
            clip.reset();
        return clip;
    }
    QemLog::Capture log;
};

const std::string kSource = "vrel/omek/omek_ipcmq: ";

}  // namespace

TEST_F(IpcmqTest, VideoAndAudioShareOneMessageInEitherOrder)
{
    for (bool audioFirst : { false, true }) {
        SCOPED_TRACE(audioFirst ? "audio first" : "video first");
        const std::string name = UniqueName("both");
        std::unique_ptr<OmekIo> clip =
            Create("feed.ipcmq", "essence=3,pixel=3,channels=2,bits=24,frequency=48000,eye=1,ipcmq_name=" + name +
                                     ",ipcmq_device=card1,ipcmq_jack=out2,ipcmq_msize=65536");
        ASSERT_NE(clip, nullptr);
        Consumer consumer(name);
        ASSERT_TRUE(consumer.Opened());
        const int frameBytes = OmekIo::GetLinePitch(3, 16) * 4;
        std::vector<char> frame(static_cast<std::size_t>(frameBytes), 'v');
        const int samples[] = { 0x11223344, 0x55667788, 0x01020304, 0x05060708, 0x0A0B0C0D, 0x0E0F1011 };
        auto video = [&] { return clip->PutFrame(frame.data(), frameBytes, 0, frameBytes); };
        auto audio = [&] { return clip->SaveAudioFrames(0, 3, 2, 0, samples, sizeof(samples)); };
        if (audioFirst) {
            ASSERT_TRUE(audio());
            ASSERT_TRUE(video());
        } else {
            ASSERT_TRUE(video());
            ASSERT_TRUE(audio());
        }
        clip.reset();  // sends "MRET"
        consumer.Join();
        const std::vector<std::string> messages = consumer.Messages();
        ASSERT_EQ(messages.size(), 2u);
        const std::string& m = messages[0];
        const int audioBytes = 3 * 2 * 3;
        const int videoAt = audioFirst ? 2209 + audioBytes : 2209;
        const int audioAt = audioFirst ? 2209 : 2209 + frameBytes;
        EXPECT_EQ(I32(m, 0), 0x414F4D32);
        EXPECT_EQ(m.compare(0, 4, "2MOA"), 0);
        EXPECT_EQ(I32(m, 4), 2209 + frameBytes + audioBytes);
        EXPECT_EQ(I32(m, 8), frameBytes);
        EXPECT_EQ(I32(m, 12), videoAt);
        EXPECT_EQ(I32(m, 16), 1);
        EXPECT_EQ(I32(m, 20), -1);
        EXPECT_STREQ(m.c_str() + 24, "card1");
        EXPECT_STREQ(m.c_str() + 1048, "out2");
        EXPECT_EQ(I32(m, 2072), 3);
        EXPECT_EQ(I32(m, 2092), 16);
        EXPECT_EQ(I32(m, 2096), 4);
        EXPECT_EQ(I32(m, 2108), OmekIo::GetLinePitch(3, 16));
        EXPECT_EQ(I32(m, 2113), audioBytes);
        EXPECT_EQ(I32(m, 2117), audioAt);
        double rate = 0;
        std::memcpy(&rate, m.data() + 2121, 8);
        EXPECT_EQ(rate, 48000.0);
        EXPECT_EQ(I32(m, 2129), 2);
        EXPECT_EQ(I32(m, 2133), 24);
        for (int i = 0; i < 17; ++i)
            EXPECT_EQ(I32(m, 2141 + 4 * i), -1);
        EXPECT_EQ(m.substr(static_cast<std::size_t>(videoAt), 3), "vvv");
        // 24-bit little-endian: the top three bytes of each 32-bit sample.
        EXPECT_EQ(static_cast<unsigned char>(m[static_cast<std::size_t>(audioAt)]), 0x33);
        EXPECT_EQ(static_cast<unsigned char>(m[static_cast<std::size_t>(audioAt) + 2]), 0x11);
        EXPECT_EQ(messages[1].compare(0, 4, "MRET"), 0);
    }
}

TEST_F(IpcmqTest, WithoutEssenceNothingIsSentAndTheSecondFrameIsRefused)
{
    const std::string name = UniqueName("none");
    std::unique_ptr<OmekIo> clip = Create("x.ipcmq", "ipcmq_name=" + name + ",ipcmq_msize=16384");
    ASSERT_NE(clip, nullptr);
    Consumer consumer(name);
    std::vector<char> frame(100, 'f');
    EXPECT_TRUE(clip->PutFrame(frame.data(), 100, 0, 100));
    EXPECT_FALSE(clip->PutFrame(frame.data(), 100, 0, 100));
    EXPECT_TRUE(log.Has(kSource + "OmekIpcmq::PutFrame - mHeader.mVideo.mDataFilled > 0"));
    clip.reset();
    consumer.Join();
    const std::vector<std::string> messages = consumer.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].compare(0, 4, "MRET"), 0);
}

TEST_F(IpcmqTest, QueueNameMessageTypeAndRequiredOptions)
{
    const std::string base = UniqueName("named");
    struct Case {
        std::string file, options;
        bool created;
        std::string queue;
        const char* logged;
    } cases[] = {
        { "/media/out/" + base + ".live.ipcmq", "", true, base + ".live", nullptr },
        { "C:\\feeds\\" + base + "w.ipcmq", "ipcmq_mtype=OverLay", true, base + "w", nullptr },
        { "feed.ipcmq", "ipcmq_mtype=underlay,ipcmq_name=" + base + "u", false, "", "unsupported message type" },
        { "feed.ipcmq", "essence=1,pixel=5,ipcmq_name=" + base + "p", false, "", "unsupported pixel" },
        { "feed.ipcmq", "essence=1,ipcmq_name=" + base + "q", false, "",
          "!OmekOption( \"pixel\", mPixel, mpOption" },
        { "feed.ipcmq", "essence=2,channels=2,bits=24,frequency=44100,ipcmq_name=" + base + "r", false, "",
          "unsupported mAudio.mFrequency" },
        { "feed.ipcmq", "essence=2,channels=2,bits=20,freq=48000,ipcmq_name=" + base + "s", false, "",
          "unsupported mAudio.mBits" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file + " " + c.options);
        log.Clear();
        std::unique_ptr<OmekIo> clip = Create(c.file, c.options + (c.options.empty() ? "" : ",") + "ipcmq_msize=8192");
        ASSERT_EQ(clip != nullptr, c.created);
        if (clip)
            EXPECT_EQ(static_cast<OmekIpcmq*>(clip.get())->QueueName(), c.queue);
        if (c.logged)
            EXPECT_TRUE(log.Has(kSource + "OmekIpcmq::CreateHeader - " + c.logged));
    }
}

TEST_F(IpcmqTest, AnOversizedFrameFailsAndTheNextFrameStartsAFreshMessage)
{
    const std::string name = UniqueName("big");
    std::unique_ptr<OmekIo> clip = Create("big.ipcmq", "essence=1,pixel=3,ipcmq_msize=4096,ipcmq_name=" + name);
    ASSERT_NE(clip, nullptr);
    Consumer consumer(name);
    std::vector<char> frame(4096, 'b');
    EXPECT_FALSE(clip->PutFrame(frame.data(), 4096, 0, 4096 - 2208));
    EXPECT_TRUE(log.HasPart("mHeader.mVideo.mDataOffset + mHeader.mVideo.mDataFilled > mIpcmq->GetMsgSize()"));
    EXPECT_TRUE(clip->PutFrame(frame.data(), 4096, 0, 4096 - 2209));
    clip.reset();
    consumer.Join();
    const std::vector<std::string> messages = consumer.Messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(I32(messages[0], 4), 4096);
    EXPECT_EQ(I32(messages[0], 12), 2209);
    EXPECT_EQ(messages[1].compare(0, 4, "MRET"), 0);
}

TEST_F(IpcmqTest, AWriterFindingNoFreeMessageTakesBackTheUnreadOnes)
{
    // No consumer: after 8 messages the queue is full of unread ones; the
    // writer takes them back and goes on.
    const std::string name = UniqueName("full");
    std::unique_ptr<OmekIo> clip = Create("full.ipcmq", "essence=1,pixel=3,ipcmq_msize=8192,ipcmq_name=" + name);
    ASSERT_NE(clip, nullptr);
    std::vector<char> frame(128, 'z');
    for (int n = 0; n < 20; ++n)
        ASSERT_TRUE(clip->PutFrame(frame.data(), 128, 0, 128)) << n;
    EXPECT_TRUE(log.Has(kSource + "OmekIpcmq::GetFreeMessageForTransfer - !msg.get()"));
}
