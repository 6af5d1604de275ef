/*
 * Runs ParallelVideoEncoder against fake encoders and checks that the coded pictures reach the
 * callback once, in order and one call at a time. Picture() writes a number into the input,
 * FakeEncoder copies it twice into its coded bytes, and Recorder verifies and stores it for
 * comparison with the expected sequence. A FakeSetup, shared by the fake encoders of a test, sets
 * their delay, speed and failures. Install() has to come before Init(), which creates the encoders
 * through the factory, and the setup has to outlive the encoder that refers to it. The last test
 * uses real H.264 encoders and decodes their output.
 */
#include "omek/codec/ParallelVideoEncoder.h"
#include "omek/codec/tests/MediaProbe.h"

#include "platform/qemlog/LogCapture.h"
#include "testing/common/TestSupport.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <vector>

namespace {

using namespace avstreamcodec;

// What the fake encoders of one test share.
struct FakeSetup {
    int delay = 0;                  // frames an encoder keeps back
    int maxMicroseconds = 1500;     // random encoding time 0 .. max
    std::set<int> failEncode;       // EncodeFrame fails on these frames
    std::set<int> rejectCoded;      // GetCodedFrame fails (error 33) on these
    bool failInit = false;
    bool xavc = false;              // reports an XAVC type with this limit
    int limit = 0;
    // A gate that holds every EncodeFrame until opened.
    std::mutex gateLock;
    std::condition_variable gateCondition;
    bool gateOpen = true;
    // Counted before the gate, so that a call waiting there is included; this lets a test see how
    // many workers hold a picture. It is atomic because the workers raise it from their own
    // threads.
    std::atomic<int> entered{0};
};

// A stand-in for the worker's VideoEncoder: takes a random time, keeps
// `delay` frames back, and codes a frame as the number the producer wrote
// into the picture (twice). Its time stamps must run 0, 1, 2, ... without a
// gap, as a real encoder's rate control takes a gap for a long frame.
class FakeEncoder : public VideoEncoder {
public:
    // Keeps a reference to the setup, not a copy, so that opening the gate during a test reaches
    // encoders that already exist.
    FakeEncoder(FakeSetup& setup, unsigned seed) : VideoEncoder(1, false), mSetup(setup), mRandom(seed) {}

    bool Init(const VideoEncoderParams& params) override
    {
        mParams = params;
        // These two base class values decide the number and size of the output buffers, which
        // OutputBuffersAndInitFailures checks.
        mXavc = mSetup.xavc;
        mFrameSizeLimit = mSetup.limit;
        mLastError = mSetup.failInit ? ERR_VIDEO_CODEC_OPEN : ERR_SUCCESS;
        return !mSetup.failInit;
    }
    // Takes one picture and hands out at most one older one. A picture listed in failEncode is
    // refused before it is queued, so those held from earlier calls remain available to
    // EncodeDelayed.
    bool EncodeFrame(int size, const std::uint8_t* picture, std::int64_t timeStamp, bool* gotPacket) override
    {
        *gotPacket = false;
        ++mSetup.entered;
        {
            std::unique_lock<std::mutex> lock(mSetup.gateLock);
            // The lock ends with this block, before the sleep. Held any longer, it would make the
            // encoders run one after another and hide errors in the ordering.
            mSetup.gateCondition.wait(lock, [this] { return mSetup.gateOpen; });
        }
        if (mSetup.maxMicroseconds > 0)
            std::this_thread::sleep_for(std::chrono::microseconds(mRandom() % mSetup.maxMicroseconds));
        // The stamps count the pictures of this encoder alone, not those of the whole stream. With
        // four workers, picture 9 may well be stamp 2 of the encoder that gets it.
        EXPECT_EQ(timeStamp, mNextStamp) << "time stamps of one encoder with a gap";
        mNextStamp = timeStamp + 1;
        int number = -1;
        if (size >= 4)
            std::memcpy(&number, picture, 4);
        if (mSetup.failEncode.count(number)) {
            mLastError = ERR_ENCODE_VIDEO;
            return false;
        }
        mHeld.push_back({timeStamp, number});
        // With delay 2 the third call is the first to give a packet, and that packet is the first
        // picture. With delay 0 each picture comes out of its own call.
        if (static_cast<int>(mHeld.size()) > mSetup.delay) {
            mReady = mHeld.front();
            mHeld.pop_front();
            mHasReady = true;
            *gotPacket = true;
        }
        return true;
    }
    // Gives back one held picture per call, oldest first. ERR_NO_DATA tells the caller that
    // nothing is left and is the normal end of draining, not a failure of a picture.
    bool EncodeDelayed() override
    {
        if (mHeld.empty()) {
            mLastError = ERR_NO_DATA;
            return false;
        }
        mReady = mHeld.front();
        mHeld.pop_front();
        mHasReady = true;
        return true;
    }
    std::int64_t GetCodedTimeStamp() const override { return mHasReady ? mReady.first : -1; }
    void ReleaseCodedFrame() override { mHasReady = false; }
    bool GetCodedFrame(int capacity, std::uint8_t* buffer, int* size, int* padBytes, int* pictureType) override
    {
        *size = *padBytes = *pictureType = 0;
        // Cleared before the checks, so a picture that is rejected or does not fit is gone as well
        // and cannot be fetched a second time.
        mHasReady = false;
        if (mSetup.rejectCoded.count(mReady.second)) {
            mLastError = ERR_CBR_LIMIT;
            return false;
        }
        // A size of its own per frame, up to 20 bytes.
        const int bytes = 8 + mReady.second % 13;
        // The size runs from 8 to 20 bytes, for example 8 for picture 13 and 20 for picture 12, so
        // a size paired with the wrong picture is noticed by the Recorder.
        if (capacity < bytes) {
            mLastError = ERR_BUFFER_OVERFLOW;
            return false;
        }
        const std::int32_t words[2] = {mReady.second, mReady.second};
        std::memset(buffer, 0xAB, static_cast<size_t>(bytes));
        std::memcpy(buffer, words, 8);
        *size = bytes;
        *pictureType = 1;
        return true;
    }
    void Close() override {}

private:
    FakeSetup& mSetup;
    // Each encoder owns its generator, since a shared one would need a lock between the worker
    // threads.
    std::minstd_rand mRandom;
    std::deque<std::pair<std::int64_t, int>> mHeld;
    std::pair<std::int64_t, int> mReady{-1, -1};
    // The stamp expected next; it starts at 0 for each new encoder.
    std::int64_t mNextStamp = 0;
    bool mHasReady = false;
};

// Records the coded frames; fails the test when two calls overlap or a frame
// is not what its number says.
class Recorder : public ParallelEncoderCallbackIf {
public:
    void OnCodedFrame(int size, const std::uint8_t* data) override
    {
        // exchange returns the previous value, so true means that another thread is still between
        // here and the reset at the end.
        EXPECT_FALSE(mInside.exchange(true)) << "two callbacks at once";
        std::int32_t words[2] = {-1, -1};
        ASSERT_GE(size, 8);
        std::memcpy(words, data, 8);
        EXPECT_EQ(words[0], words[1]) << "the coded frame of another picture";
        EXPECT_EQ(size, 8 + words[0] % 13);
        {
            std::lock_guard<std::mutex> lock(mLock);
            mFrames.push_back(words[0]);
        }
        mInside = false;
    }
    // Returns a copy made under the lock, so a caller can walk through it while callbacks may
    // still add frames.
    std::vector<int> Frames()
    {
        std::lock_guard<std::mutex> lock(mLock);
        return mFrames;
    }

private:
    std::atomic<bool> mInside{false};
    std::mutex mLock;
    std::vector<int> mFrames;
};

const int kPictureBytes = 64;

void Install(ParallelVideoEncoder& encoder, FakeSetup& setup)
{
    // The counter is shared by pointer because the factory runs after Install has returned. The
    // encoders get the seeds 7919, 15838 and so on, and so different random times.
    auto seed = std::make_shared<std::atomic<unsigned>>(1);
    encoder.SetEncoderFactory([&setup, seed](int, bool) {
        return std::unique_ptr<VideoEncoder>(new FakeEncoder(setup, (*seed)++ * 7919u));
    });
}

std::vector<std::uint8_t> Picture(int n)
{
    std::vector<std::uint8_t> picture(kPictureBytes, 0x5A);
    std::memcpy(picture.data(), &n, 4);
    return picture;
}

// The upper bound is excluded: Sequence(0, 3) gives 0, 1, 2.
std::vector<int> Sequence(int from, int to)
{
    std::vector<int> s;
    for (int n = from; n < to; ++n)
        s.push_back(n);
    return s;
}

TEST(ParallelVideoEncoder, EveryPictureOutOnceAndInOrder)
{
    struct Row {
        int workers, delay, frames;
    };
    // With 4 workers and delay 2, up to eight pictures are still inside the encoders when the
    // producer stops. Only a Finish that drains them brings the count to 120.
    const Row rows[] = {{1, 0, 30}, {2, 1, 60}, {4, 0, 120}, {4, 2, 120}, {3, 3, 90}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.workers << " workers, delay " << r.delay);
        FakeSetup setup;
        setup.delay = r.delay;
        Recorder recorder;
        ParallelVideoEncoder encoder;
        Install(encoder, setup);
        VideoEncoderParams params;
        ASSERT_TRUE(encoder.Init(kPictureBytes, static_cast<std::uint8_t>(r.workers), 1, &params, &recorder, true));
        EXPECT_EQ(encoder.GetOutputBufferCount(), 2 * r.workers);
        for (int n = 0; n < r.frames; ++n) {
            // The vector is gone at the end of the iteration while earlier pictures may still be
            // waiting, so EncodeFrame must not depend on it after returning.
            const auto picture = Picture(n);
            ASSERT_TRUE(encoder.EncodeFrame(kPictureBytes, picture.data()));
        }
        EXPECT_TRUE(encoder.Finish());
        EXPECT_EQ(recorder.Frames(), Sequence(0, r.frames));
    }
}

TEST(ParallelVideoEncoder, FinishWithoutPicturesDeliversNothing)
{
    FakeSetup setup;
    Recorder recorder;
    ParallelVideoEncoder encoder;
    Install(encoder, setup);
    VideoEncoderParams params;
    ASSERT_TRUE(encoder.Init(kPictureBytes, 3, 1, &params, &recorder, false));
    EXPECT_TRUE(encoder.Finish());
    EXPECT_TRUE(recorder.Frames().empty());
    EXPECT_TRUE(encoder.Finish());  // a second Finish does nothing
}

TEST(ParallelVideoEncoder, RejectedCodedFramesArePassedOver)
{
    QemLog::Capture capture;
    FakeSetup setup;
    setup.delay = 1;
    // Covers the very first picture, a single one in the middle and two in a row. The ones behind
    // them must not wait for a number that will not come.
    setup.rejectCoded = {0, 5, 17, 18};
    Recorder recorder;
    ParallelVideoEncoder encoder;
    Install(encoder, setup);
    VideoEncoderParams params;
    ASSERT_TRUE(encoder.Init(kPictureBytes, 4, 1, &params, &recorder, true));
    for (int n = 0; n < 40; ++n) {
        const auto picture = Picture(n);
        ASSERT_TRUE(encoder.EncodeFrame(kPictureBytes, picture.data()));
    }
    EXPECT_FALSE(encoder.Finish());  // not every picture came out
    std::vector<int> expected;
    for (int n = 0; n < 40; ++n)
        if (!setup.rejectCoded.count(n))
            expected.push_back(n);
    EXPECT_EQ(recorder.Frames(), expected);
    EXPECT_TRUE(capture.Has(
        "vrel/omek/ffavstream_codec: avstreamcodec::VideoEncoder::Run - Error by parallel encoder: GetCodedFrame(...) "
        "failed!"));
    // Every frame that is not written is named.
    for (int n : setup.rejectCoded)
        EXPECT_TRUE(capture.Has("vrel/omek/ffavstream_codec: avstreamcodec::ParallelVideoEncoder::Deliver - frame " +
                                std::to_string(n) + " has no coded data: it is passed over and not written!"))
            << n;
}

// With two workers four calls return: two pictures are held at the closed gate and two are queued.
// The fifth call has to block until the gate opens, and then all seven pictures come out in order.
TEST(ParallelVideoEncoder, EncodeFrameBlocksAtTwiceTheWorkers)
{
    const int workers = 2;
    FakeSetup setup;
    setup.gateOpen = false;
    setup.maxMicroseconds = 0;
    Recorder recorder;
    ParallelVideoEncoder encoder;
    Install(encoder, setup);
    VideoEncoderParams params;
    ASSERT_TRUE(encoder.Init(kPictureBytes, workers, 1, &params, &recorder, true));
    std::atomic<int> returned{0};
    std::thread producer([&] {
        for (int n = 0; n < 2 * workers + 3; ++n) {
            const auto picture = Picture(n);
            EXPECT_TRUE(encoder.EncodeFrame(kPictureBytes, picture.data()));
            ++returned;
        }
    });
    // Every worker holds a picture in its encoder and as many wait in the
    // queue: all 2 x workers input buffers are in use.
    ASSERT_TRUE(qemtest::WaitUntil([&] { return setup.entered == workers && returned == 2 * workers; }));
    // The wait is expected to time out; a fifth return within 150 ms would mean that the limit
    // does not hold.
    EXPECT_FALSE(qemtest::WaitUntil([&] { return returned > 2 * workers; }, std::chrono::milliseconds(150)));
    {
        // The flag is changed under the lock that the waiting encoders use. Otherwise one could
        // test the old value, miss the notification and sleep on.
        std::lock_guard<std::mutex> lock(setup.gateLock);
        setup.gateOpen = true;
    }
    setup.gateCondition.notify_all();
    // The producer has to be done before Finish, so that no EncodeFrame call runs beside it and
    // all seven pictures are in.
    producer.join();
    EXPECT_EQ(returned, 2 * workers + 3);
    EXPECT_TRUE(encoder.Finish());
    EXPECT_EQ(recorder.Frames(), Sequence(0, 2 * workers + 3));
}

TEST(ParallelVideoEncoder, AFailedFrameEndsTheEncodeWithAnError)
{
    struct Row {
        const char* what;
        int workers, delay;
        std::set<int> fail;
    };
    const Row rows[] = {
        {"one frame fails on the worker that takes it", 4, 0, {10}},
        {"one frame fails while its worker keeps frames back", 3, 2, {10}},
        {"every worker fails in turn", 4, 1, {10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25}},
        {"the only worker fails", 1, 0, {3}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        QemLog::Capture capture;
        FakeSetup setup;
        setup.delay = r.delay;
        setup.failEncode = r.fail;
        Recorder recorder;
        ParallelVideoEncoder encoder;
        Install(encoder, setup);
        VideoEncoderParams params;
        ASSERT_TRUE(encoder.Init(kPictureBytes, static_cast<std::uint8_t>(r.workers), 1, &params, &recorder, true));
        // The producer keeps going until it is told that the encode failed:
        // it must never stay blocked.
        int given = 0;
        bool refused = false;
        // The refusal comes some calls after the failing picture, because encoding happens on the
        // workers. The bound of 200 ends the loop if no refusal comes at all.
        for (; given < 200 && !refused; ++given) {
            const auto picture = Picture(given);
            refused = !encoder.EncodeFrame(kPictureBytes, picture.data());
        }
        EXPECT_TRUE(refused);
        EXPECT_FALSE(encoder.Finish());
        const auto frames = recorder.Frames();
        // The set is sorted, so its first element is the lowest failing picture.
        const int first = *r.fail.begin();
        // Pictures a worker still held back when it failed count here too: with delay 2 and a
        // failure at 10, all of 0 to 9 must arrive. It is an ASSERT because the loop below indexes
        // up to this number.
        ASSERT_GE(frames.size(), static_cast<size_t>(first));
        // Everything before the failed frame arrived, in order; nothing
        // failed arrived; whatever came after is in order too.
        for (int n = 0; n < first; ++n)
            EXPECT_EQ(frames[static_cast<size_t>(n)], n);
        // Gaps are allowed after the failure, so only a strictly rising order is required, which
        // also rules out duplicates.
        for (size_t i = 1; i < frames.size(); ++i)
            EXPECT_LT(frames[i - 1], frames[i]);
        for (int n : frames)
            EXPECT_EQ(r.fail.count(n), 0u) << n;
        EXPECT_TRUE(capture.Has("vrel/omek/ffavstream_codec: avstreamcodec::VideoEncoder::Run - Error by parallel "
                                "encoder: EncodeFrame(...) failed!"));
    }
}

TEST(ParallelVideoEncoder, OutputBuffersAndInitFailures)
{
    struct Row {
        bool xavc;
        int limit, count, size;
    };
    // With three workers, limit 32, below the 64 byte picture, gives three buffers per worker,
    // while 256 gives two. Without XAVC the limit is ignored and the buffers have the picture's
    // size.
    const Row rows[] = {{true, 32, 9, 32}, {true, 256, 6, 256}, {false, 32, 6, kPictureBytes}};
    for (const Row& r : rows) {
        QemLog::Capture capture;
        FakeSetup setup;
        setup.xavc = r.xavc;
        setup.limit = r.limit;
        ParallelVideoEncoder encoder;
        Install(encoder, setup);
        VideoEncoderParams params;
        ASSERT_TRUE(encoder.Init(kPictureBytes, 3, 1, &params, nullptr, true));
        EXPECT_EQ(encoder.GetOutputBufferCount(), r.count);
        EXPECT_EQ(encoder.GetOutputBufferSize(), r.size);
        bool logged = false;
        // The entry is matched by text, type and number together, since the buffer count is logged
        // as a number and not as part of the text.
        for (const auto& e : capture.Entries())
            logged = logged || (e.text == "ParallelVideoEncoder::Init() - allocated output buffer number" &&
                                e.type == 256 && e.number == r.count);
        EXPECT_TRUE(logged);
    }

    QemLog::Capture capture;
    FakeSetup failing;
    failing.failInit = true;
    ParallelVideoEncoder refused;
    Install(refused, failing);
    VideoEncoderParams params;
    EXPECT_FALSE(refused.Init(kPictureBytes, 2, 1, &params, nullptr, true));
    EXPECT_TRUE(capture.Has("vrel/omek/ffavstream_codec: avstreamcodec::ParallelVideoEncoder::Init - Failed to init "
                            "VideoEncoder! p_enc->Init(...) failed!"));
    // After a failed Init a picture has to be refused at once; with no workers running, a blocking
    // call would not return.
    const auto picture = Picture(0);
    EXPECT_FALSE(refused.EncodeFrame(kPictureBytes, picture.data()));

    ParallelVideoEncoder empty;
    empty.SetEncoderFactory([](int, bool) { return std::unique_ptr<VideoEncoder>(); });
    EXPECT_FALSE(empty.Init(kPictureBytes, 2, 1, &params, nullptr, true));
    EXPECT_TRUE(capture.Has("vrel/omek/ffavstream_codec: avstreamcodec::ParallelVideoEncoder::Init - Failed to "
                            "create VideoEncoder! Null pointer returned!"));
}

// The real encoders: intra-only H.264 on three workers, the coded frames
// decoded back in order.
class Collector : public ParallelEncoderCallbackIf {
public:
    // Copies the bytes and takes no lock. This relies on callbacks not overlapping, which Recorder
    // checks in the tests above, and on frames being read only after Finish.
    void OnCodedFrame(int size, const std::uint8_t* data) override { frames.emplace_back(data, data + size); }
    std::vector<std::vector<std::uint8_t>> frames;
};

TEST(ParallelVideoEncoder, IntraH264OnThreeWorkers)
{
    const int w = 128, h = 96, count = 12;
    VideoEncoderParams params;
    params.codecKind = VIDEO_CODEC_H264;
    params.width = w;
    params.height = h;
    params.frameRate = 25.0;
    params.inputPixelKind = VIDEO_PIXEL_UYVY;
    // A GOP of one makes each picture intra-coded and independent of the others. That allows three
    // separate encoders to code neighbouring pictures and one decoder to read the joined result.
    params.gopSize = 1;
    params.speedPreset = 2;
    Collector collector;
    ParallelVideoEncoder encoder;
    ASSERT_TRUE(encoder.Init(w * h * 2, 3, 1, &params, &collector, true));
    for (int n = 0; n < count; ++n) {
        const auto picture = codectest::UyvyPicture(w, h, n);
        ASSERT_TRUE(encoder.EncodeFrame(static_cast<int>(picture.size()), picture.data()));
    }
    ASSERT_TRUE(encoder.Finish());
    ASSERT_EQ(collector.frames.size(), static_cast<size_t>(count));
    // All frames go through the decoder in the order of the callbacks, so the index into the lumas
    // is the picture number. The tolerance of 3 below allows for the loss in coding.
    const auto lumas = codectest::DecodeCentreLuma(AV_CODEC_ID_H264, collector.frames);
    ASSERT_EQ(lumas.size(), static_cast<size_t>(count));
    for (int n = 0; n < count; ++n)
        EXPECT_NEAR(lumas[static_cast<size_t>(n)], codectest::PictureLuma(n), 3) << n;
}

}  // namespace
